/*
 * Keeps the API bases in order of preference behind a read-write lock. Bases are filtered by
 * isSecureBase() when the list is built or a new front is set; a reported failure only reorders
 * entries. The list is never empty, which GetCurrentUrl() and MoveToBackIfCurrent() rely on when
 * they take the first entry.
 */
#include "orvane/common/serverurllist.h"

#include <QDebug>
#include <QRegularExpression>
#include <QReadLocker>
#include <QUrl>
#include <QWriteLocker>

namespace OV {

ServerUrlList &ServerUrlList::instance()
{
    static ServerUrlList list;
    return list;
}

QStringList ServerUrlList::defaultUrls()
{
    return {
        QStringLiteral("https://lb.pelora.example:9667/"),
        QStringLiteral("https://api.pelora.example/"),
        // Names only, under a domain that never resolves: a program started without the
        // sandbox's config must reach no real host. HTTPS, as the token travels to it.
        QStringLiteral("https://backup.pelora.example:9667/"),
    };
}

bool ServerUrlList::isSecureBase(const QString &url)
{
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid() || parsed.host().isEmpty())
        return false;
    const QString scheme = parsed.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    if (scheme != QLatin1String("http"))
        return false;
    static const QRegularExpression loopbackV4(
        QStringLiteral(R"(^127\.(25[0-5]|2[0-4]\d|1?\d?\d)\.(25[0-5]|2[0-4]\d|1?\d?\d)\.(25[0-5]|2[0-4]\d|1?\d?\d)$)"));
    const QString host = parsed.host();
    return host == QLatin1String("::1") || loopbackV4.match(host).hasMatch();
}

namespace {

QStringList secureOnly(const QStringList &urls)
{
    QStringList kept;
    for (const QString &url : urls) {
        // An empty base forms no URL at all, so nothing can be sent through it.
        if (url.isEmpty() || ServerUrlList::isSecureBase(url))
            kept << url;
        else
            qWarning() << "fail-over base refused, not HTTPS:" << QUrl(url).toString(QUrl::RemoveUserInfo);
    }
    return kept;
}

} // namespace

ServerUrlList::ServerUrlList(const QStringList &urls)
    : m_urls(secureOnly(urls))
{
    if (m_urls.isEmpty())
        m_urls = defaultUrls();
}

QStringList ServerUrlList::GetUrls() const
{
    QReadLocker locker(&m_lock);
    return m_urls;
}

QString ServerUrlList::GetCurrentUrl() const
{
    QReadLocker locker(&m_lock);
    return m_urls.first();
}

void ServerUrlList::MoveToBackIfCurrent(const QString &url)
{
    // The test and the move share one write lock. With A, B, C, a report on A gives B, C, A; a
    // second report on A finds B in front and changes nothing.
    QWriteLocker locker(&m_lock);
    if (m_urls.first() != url)
        return;
    m_urls.removeFirst();
    m_urls.append(url);
}

void ServerUrlList::SetCurrentUrl(const QString &url)
{
    if (!url.isEmpty() && !isSecureBase(url)) {
        qWarning() << "fail-over base refused, not HTTPS:" << QUrl(url).toString(QUrl::RemoveUserInfo);
        return;
    }
    // Taken only now, as the check above reads nothing but its argument.
    QWriteLocker locker(&m_lock);
    m_urls.removeAll(url);
    m_urls.prepend(url);
}

} // namespace OV
