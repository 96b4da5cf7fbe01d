#include "orvane/common/serverurllist.h"

#include <QReadLocker>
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
        QStringLiteral("http://203.0.113.10:9667/"),
    };
}

ServerUrlList::ServerUrlList(const QStringList &urls)
    : m_urls(urls.isEmpty() ? defaultUrls() : urls)
{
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
    QWriteLocker locker(&m_lock);
    if (m_urls.first() != url)
        return;
    m_urls.removeFirst();
    m_urls.append(url);
}

void ServerUrlList::SetCurrentUrl(const QString &url)
{
    QWriteLocker locker(&m_lock);
    m_urls.removeAll(url);
    m_urls.prepend(url);
}

} // namespace OV
