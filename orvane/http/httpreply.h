#pragma once

#include "orvane/http/httprequest.h"

#include <QObject>
#include <QStringList>

#include <atomic>
#include <mutex>

namespace OV {

enum HttpMethod {
    HttpMethodGet = 0,
    HttpMethodPost = 1,
    HttpMethodDownload = 2,
};

// Why the HTTP thread ended a transfer (the argument of `terminated`).
enum HttpTerminateReason {
    HttpTerminateSucceeded = 0,
    HttpTerminateStopped = 1,
    HttpTerminateNetError = 2,
};

// One request on its way through the HTTP thread and back. Lives on the thread that made
// it; the HTTP thread writes the body, headers and result fields while the transfer runs,
// and they are read here only after `terminated` arrived (queued).
class HttpReply : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(HttpReply)

public:
    // Value of the curl code after the stop flag aborted a transfer.
    static constexpr int kCurlAborted = 42;

    explicit HttpReply(QObject *parent = nullptr);
    ~HttpReply() override;

    // Replies alive in the program, of any thread.
    static int liveCount();

    virtual void appendData(const char *data, int length);
    void appendHeader(const char *data, int length);

    QByteArray data() const { return m_body; }
    void setData(const QByteArray &body) { m_body = body; }
    QByteArray headerBytes() const { return m_headerBytes; }
    HttpRequest &request() { return m_request; }
    const HttpRequest &request() const { return m_request; }
    int method() const { return m_method; }
    void setMethod(int method) { m_method = method; }
    int curlCode() const { return m_curlCode; }
    int httpCode() const { return m_httpCode; }
    // Whether any byte of the request reached the network: a failure before that is safe
    // to retry whatever the method.
    bool requestSent() const { return m_requestSent; }
    // libcurl's text for the curl code; for a transfer answered with a status other than 200,
    // "HTTP status <n>".
    QString errorString() const;

    bool isFailed() const;
    bool isSucceeded() const { return !isFailed(); }

    void setStopped(bool stopped);
    bool isStopped() const;

    // Copies the request and takes the bases to try after a network error from
    // `failoverList` (the other entries, when the request's base is one of them).
    void setRequest(const HttpRequest &request, const QStringList &failoverList = {});
    QStringList backupUrls() const { return m_backupUrls; }
    // Points the request at the next backup base with "retry=1" added to its query; false
    // when none is left.
    bool retryWithBackupHost();

    // Called by the HTTP thread when a transfer ends.
    void setResult(int curlCode, int httpCode, bool requestSent);
    // Called by the HTTP thread before it follows a redirect.
    void clearReceived();
    // The queued `terminated` orders the HTTP thread's writes before the reads here, through
    // Qt's event queue, whose lock no thread checker sees. This pair states the same order on
    // an atomic: the HTTP thread publishes just before it emits, the receiver takes first.
    void publishResult() { m_published.fetch_add(1, std::memory_order_release); }
    void takeResult() const { m_published.load(std::memory_order_acquire); }

    // The consumer gave the reply up: freed now when it waits in the queue or has ended,
    // else stopped and freed once the HTTP thread let it go. No signal of it is delivered
    // after this to a receiver that disconnected first.
    void releaseWhenDone();
    bool releaseRequested() const { return m_releaseWhenDone; }
    bool isRunning() const { return m_running; }
    // Whether a receiver is connected to an end signal (finished, netError, progressStopped).
    bool hasEndReceivers() const;
    void setRunning(bool running) { m_running = running; }

signals:
    void modify(QByteArray data);
    void finished();
    void netError();
    void progressStopped();
    void terminated(int reason);

protected:
    QByteArray m_body;

private:
    QByteArray m_headerBytes;
    HttpRequest m_request;
    int m_method = HttpMethodGet;
    int m_curlCode = 0;
    int m_httpCode = 200;
    bool m_requestSent = false;
    QStringList m_backupUrls;
    bool m_stopped = false;
    mutable std::mutex m_mutex;
    std::atomic<unsigned> m_published{0};
    bool m_releaseWhenDone = false; // GUI thread only
    bool m_running = false;         // GUI thread only: queued or on the HTTP thread
};

// A download: reports progress and hands on each received chunk instead of collecting
// the body.
class HttpProgressReply final : public HttpReply
{
    Q_OBJECT
    Q_DISABLE_COPY(HttpProgressReply)

public:
    explicit HttpProgressReply(QObject *parent = nullptr);

    void appendData(const char *data, int length) override;

    qint64 bytesTotal() const { return m_bytesTotal.load(); }
    qint64 bytesReceived() const { return m_bytesReceived.load(); }
    void setProgress(qint64 total, qint64 received);
    // Received per total, in whole numbers; 0 while the total is unknown.
    qint64 progressRatio() const;

    // Chunks handed to the GUI thread and not yet delivered there. Past this the HTTP thread
    // pauses the transfer until the GUI thread has caught up to half of it.
    static constexpr qint64 kMaxQueuedBytes = 4 * 1024 * 1024;
    // HTTP thread: whether another chunk may be handed on now, and the hand-over itself.
    bool mayQueueChunk() const { return m_queuedBytes.load() < kMaxQueuedBytes; }
    bool mayResume() const { return m_queuedBytes.load() <= kMaxQueuedBytes / 2; }
    void queueChunk();
    qint64 queuedBytes() const { return m_queuedBytes.load(); }

signals:
    void progressChanged();

private:
    std::atomic<qint64> m_bytesTotal{0};
    std::atomic<qint64> m_bytesReceived{0};
    std::atomic<qint64> m_queuedBytes{0};
};

} // namespace OV
