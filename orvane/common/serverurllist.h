#pragma once

#include <QReadWriteLock>
#include <QString>
#include <QStringList>

namespace OV {

// Ordered list of the production API bases. The first entry is the one new requests use;
// the HTTP layer moves a base that failed to the end. Every access holds the lock.
class ServerUrlList final
{
public:
    static ServerUrlList &instance();

    // The production defaults, in order.
    static QStringList defaultUrls();
    // Whether a base may carry the user's token and login body: HTTPS to any host, plain
    // HTTP only to a loopback address (127.0.0.0/8, ::1; names are not resolved).
    static bool isSecureBase(const QString &url);

    // Bases that are not secure are dropped (logged; an empty one, which forms no URL, stays);
    // with none left, the defaults stand.
    explicit ServerUrlList(const QStringList &urls = defaultUrls());
    ServerUrlList(const ServerUrlList &) = delete;
    ServerUrlList &operator=(const ServerUrlList &) = delete;

    QStringList GetUrls() const;
    QString GetCurrentUrl() const;

    // Rotates only when `url` is still in front, so several reports of the same failure
    // move the list once.
    void MoveToBackIfCurrent(const QString &url);
    // Puts `url` in front, removing every other copy of it first. A base that is not secure
    // is refused and the list stays as it was.
    void SetCurrentUrl(const QString &url);

private:
    mutable QReadWriteLock m_lock;
    QStringList m_urls;
};

} // namespace OV
