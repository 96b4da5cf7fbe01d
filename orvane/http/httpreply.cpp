#include "orvane/http/httpreply.h"

#include "orvane/common/serverurllist.h"
#include "orvane/http/httpthread.h"

#include <QDebug>
#include <QMetaMethod>
#include <QUrl>
#include <QUrlQuery>

#include <curl/curl.h>

namespace OV {

namespace {
std::atomic<int> g_liveReplies{0};
} // namespace

HttpReply::HttpReply(QObject *parent)
    : QObject(parent)
{
    g_liveReplies.fetch_add(1, std::memory_order_relaxed);
}

HttpReply::~HttpReply()
{
    g_liveReplies.fetch_sub(1, std::memory_order_relaxed);
}

int HttpReply::liveCount()
{
    return g_liveReplies.load(std::memory_order_relaxed);
}

void HttpReply::appendData(const char *data, int length)
{
    m_body.append(data, length);
}

void HttpReply::appendHeader(const char *data, int length)
{
    m_headerBytes.append(data, length);
}

QString HttpReply::errorString() const
{
    // A transfer that went through but was answered with another status: libcurl's text for
    // code 0 would read "No error".
    if (m_curlCode == 0 && m_httpCode != 200)
        return QStringLiteral("HTTP status %1").arg(m_httpCode);
    return QString::fromUtf8(curl_easy_strerror(static_cast<CURLcode>(m_curlCode)));
}

bool HttpReply::isFailed() const
{
    return (m_curlCode != 0 && m_curlCode != kCurlAborted) || m_httpCode != 200;
}

void HttpReply::setStopped(bool stopped)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stopped = stopped;
}

bool HttpReply::isStopped() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_stopped;
}

void HttpReply::setRequest(const HttpRequest &request, const QStringList &failoverList)
{
    m_request = request;
    const QString base = m_request.baseUrl();
    m_backupUrls.clear();
    if (failoverList.contains(base)) {
        m_backupUrls = failoverList;
        m_backupUrls.removeAll(base);
    }
}

bool HttpReply::retryWithBackupHost()
{
    // The retry carries the user's token and the same body: never to a base in the clear.
    while (!m_backupUrls.isEmpty() && !ServerUrlList::isSecureBase(m_backupUrls.first())) {
        qWarning() << "backup base skipped, not HTTPS:"
                   << QUrl(m_backupUrls.first()).toString(QUrl::RemoveUserInfo);
        m_backupUrls.removeFirst();
    }
    if (m_backupUrls.isEmpty())
        return false;
    const QUrl backup(m_backupUrls.first());
    QUrl url(m_request.url());
    url.setScheme(backup.scheme());
    url.setHost(backup.host(), QUrl::DecodedMode);
    url.setPort(backup.port());
    // The request's own query stays: the retry flag is added to it, once.
    QUrlQuery query(url);
    if (!query.hasQueryItem(QStringLiteral("retry")))
        query.addQueryItem(QStringLiteral("retry"), QStringLiteral("1"));
    url.setQuery(query);
    m_request.setUrl(url.toString());

    clearReceived();
    m_curlCode = 0;
    m_httpCode = 0;
    m_requestSent = false;
    setStopped(false);
    m_backupUrls.removeFirst();
    return true;
}

void HttpReply::setResult(int curlCode, int httpCode, bool requestSent)
{
    m_curlCode = curlCode;
    m_httpCode = httpCode;
    m_requestSent = requestSent;
}

void HttpReply::clearReceived()
{
    m_body.clear();
    m_headerBytes.clear();
}

void HttpReply::releaseWhenDone()
{
    // Still queued: the HTTP thread never saw it, so nothing of it runs there.
    if (m_running && GlobalHttpTaskHolder::instance()->removeTask(this))
        m_running = false;
    if (m_running) {
        m_releaseWhenDone = true;
        setStopped(true);
    } else {
        deleteLater();
    }
}

bool HttpReply::hasEndReceivers() const
{
    static const QMetaMethod finishedSignal = QMetaMethod::fromSignal(&HttpReply::finished);
    static const QMetaMethod netErrorSignal = QMetaMethod::fromSignal(&HttpReply::netError);
    static const QMetaMethod stoppedSignal = QMetaMethod::fromSignal(&HttpReply::progressStopped);
    return isSignalConnected(finishedSignal) || isSignalConnected(netErrorSignal)
           || isSignalConnected(stoppedSignal);
}

HttpProgressReply::HttpProgressReply(QObject *parent)
    : HttpReply(parent)
{
    // Queued to this object's (the GUI) thread: runs when the chunk has crossed over, just
    // before the receivers connected later get it.
    connect(this, &HttpReply::modify, this,
            [this](const QByteArray &chunk) { m_queuedBytes.fetch_sub(chunk.size()); },
            Qt::QueuedConnection);
}

void HttpProgressReply::appendData(const char *data, int length)
{
    m_body = QByteArray(data, length);
}

void HttpProgressReply::queueChunk()
{
    m_queuedBytes.fetch_add(m_body.size());
    emit modify(m_body);
}

void HttpProgressReply::setProgress(qint64 total, qint64 received)
{
    m_bytesTotal.store(total);
    m_bytesReceived.store(received);
}

qint64 HttpProgressReply::progressRatio() const
{
    const qint64 total = bytesTotal();
    return total > 0 ? bytesReceived() / total : 0;
}

} // namespace OV
