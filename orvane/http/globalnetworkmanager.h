#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <mutex>
#include <unordered_set>

#include <curl/curl.h>

namespace OV {

class HttpHelperBase;
class HttpProgressReply;
class HttpReply;
class HttpRequest;
class HttpThread;
class ServerUrlList;

enum HttpState {
    HttpStateUsable = 0,
    HttpStateNetError = 1,
};

// The GUI side of the HTTP layer: makes and queues replies, retries failed requests on the
// other bases of the fail-over list, tracks whether the network is usable and reports
// HTTP 401 program-wide.
//
// Who frees a reply: the caller, once it took the end (finished, netError or
// progressStopped). The manager frees it when nobody is left to take the end (no receiver
// of those signals, or its owner was destroyed: a running reply is then stopped first), and
// at shutdown: exitThread frees the replies that can no longer end, the destructor all.
class GlobalNetworkManager final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(GlobalNetworkManager)

public:
    // The curl code of a request refused because the task queue was full.
    static constexpr int kCodeQueueFull = CURLE_AGAIN;

    static GlobalNetworkManager *instance();
    ~GlobalNetworkManager() override;

    // With an `owner`, the reply is given up (stopped, then freed) when the owner is destroyed.
    HttpReply *createReply(const HttpRequest &request, int method, QObject *owner = nullptr);
    HttpReply *get(const HttpRequest &request, QObject *owner = nullptr);
    HttpReply *post(const HttpRequest &request, QObject *owner = nullptr);
    // `connectReply` runs before the transfer is queued: a download's chunks and progress are
    // emitted from the HTTP thread, and a receiver that connected afterwards could miss the first.
    HttpProgressReply *download(const HttpRequest &request,
                                const std::function<void(HttpProgressReply *)> &connectReply = {},
                                QObject *owner = nullptr);
    // Queues a reply made by createReply.
    void submit(HttpReply *reply);

    void startThread();
    // Stops the HTTP thread, waiting up to `waitMs` for it; once it is joined, the replies
    // still queued or running are freed without a signal (their end can no longer come).
    void exitThread(int waitMs = 2000);
    HttpThread *thread() const { return m_thread; }

    // The fail-over list requests are retried against (the program's own by default).
    void setFailoverList(ServerUrlList *list);
    ServerUrlList *failoverList() const { return m_failoverList; }
    bool hasNetworkError() const { return m_networkError; }

signals:
    void netWorkStateChanged(OV::HttpState state);
    void httpFatalErrorOccurred();

public slots:
    void checkNetworkState(int stateCode);

private slots:
    void onTaskDone(int httpCode);

private:
    explicit GlobalNetworkManager(QObject *parent = nullptr);
    void onReplyTerminated(HttpReply *reply, int reason);
    // Frees the replies made here that are still queued or running (`all`: every one). Only
    // once no HTTP thread of the manager runs.
    void freeReplies(bool all);
    void refuseQueued(HttpReply *reply);
    // Whether a failed transfer may be sent again to another base.
    static bool isRetryable(const HttpReply *reply);

    HttpThread *m_thread = nullptr;
    bool m_networkError = false;
    ServerUrlList *m_failoverList = nullptr;
    // The replies made here and not yet destroyed; a reply may be destroyed on any thread.
    std::mutex m_repliesMutex;
    std::unordered_set<HttpReply *> m_replies;
};

// Sends a request with the user's headers; the reply reaches the client's onReply (after
// a gzip body was inflated) and, on a network failure, its onNetError first.
void httpGet(const QString &url, HttpHelperBase *client);
void httpPost(const QString &url, const QByteArray &body, HttpHelperBase *client);

} // namespace OV

Q_DECLARE_METATYPE(OV::HttpState)
