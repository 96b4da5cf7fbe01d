#pragma once

#include "orvane/http/replypolicy.h"

#include <QList>
#include <QObject>
#include <QThread>
#include <QUrl>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include <curl/curl.h>

namespace OV {

class HttpReply;

// Replies waiting for the HTTP thread, oldest first. Pushed on the submitting thread,
// taken on the HTTP thread. Does not own the replies.
class GlobalHttpTaskHolder final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(GlobalHttpTaskHolder)

public:
    static GlobalHttpTaskHolder *instance();
    explicit GlobalHttpTaskHolder(QObject *parent = nullptr);

    // Tasks waiting at most; past it a new one is refused (and counted) so that a stalled
    // thread or a flood of requests cannot grow the queue without bound.
    static constexpr int kDefaultCapacity = 2000;
    // False (and the reply not queued) when the queue is full.
    bool addTask(HttpReply *reply);
    void setCapacity(int capacity);
    int refusedCount() const;
    HttpReply *takeTask();
    // Takes `reply` out of the queue; false when it was not waiting there (taken already).
    bool removeTask(HttpReply *reply);
    bool isEmpty() const;

    // Blocks up to `timeoutMs` until a task is queued or wake() is called.
    void waitForTask(int timeoutMs);
    void wake();
    // Run (under the queue's lock) whenever a task is added, so a thread blocked in
    // libcurl's poll joins the new task at once. One hook per owner.
    void setWakeHook(const void *owner, std::function<void()> hook);
    void clearWakeHook(const void *owner);

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_condition;
    QList<HttpReply *> m_tasks;
    int m_capacity = kDefaultCapacity;
    int m_refused = 0;
    std::vector<std::pair<const void *, std::function<void()>>> m_wakeHooks;
    bool m_woken = false;
};

// Runs every HTTP transfer of the program on one thread over libcurl's multi interface.
class HttpThread : public QThread
{
    Q_OBJECT
    Q_DISABLE_COPY(HttpThread)

public:
    // Redirects followed at most, and only to HTTPS or the same host.
    static constexpr int kMaxRedirects = 3;
    static constexpr int kConnectTimeoutMs = 2000;
    // Bounds and deadlines of a service request (GET or POST, not a download); a request
    // carries its client's, else the process default.
    using ServiceLimits = ReplyPolicy;
    // The process default; takes effect for transfers started afterwards (tests shorten them).
    static ServiceLimits serviceLimits() { return ReplyPolicy::processDefault(); }
    static void setServiceLimits(const ServiceLimits &limits) { ReplyPolicy::setProcessDefault(limits); }
    // The curl codes a refused reply ends with.
    static constexpr int kCodeReplyTooLarge = CURLE_WRITE_ERROR;
    static constexpr int kCodeBadInflation = CURLE_BAD_CONTENT_ENCODING;
    // Inflates a service body whose Content-Encoding (lower-case) is gzip in place, within the
    // limits; false when it was refused.
    static bool inflateServiceBody(QByteArray &body, const QByteArray &encoding, const ServiceLimits &limits);

    explicit HttpThread(QObject *parent = nullptr);
    ~HttpThread() override;

    // Ends the loop soon (within one poll) and wakes it if it sleeps.
    void requestStop();
    bool isStopRequested() const { return m_stop.load(); }

    struct Transfer;

    // Whether a redirect from `current` (the request first sent to `original`) to `target`
    // is followed after `hops` earlier ones, and whether the user's headers go along.
    struct RedirectDecision {
        bool follow = false;
        bool keepUserHeaders = false;
    };
    static RedirectDecision decideRedirect(const QUrl &original, const QUrl &current, const QUrl &target,
                                           int hops);
    // A 307 or 308 resends a POST body as it is; a body may carry a password digest or a
    // verification code, so it goes only where the user's headers may go too.
    static bool redirectMayResendBody(const RedirectDecision &decision, int method, int httpCode);

signals:
    void taskDone(int httpCode);

protected:
    void run() override;
    virtual HttpReply *takeTask();
    virtual bool hasNoTask();

private:
    struct GlobalHttpInfo {
        GlobalHttpInfo();
        ~GlobalHttpInfo();
        CURLM *multi = nullptr;
        int running = 0;
        bool globalInit = false;
    };

    void sendMultiData();
    void prepareHttpRequest();
    bool startTransfer(std::unique_ptr<Transfer> transfer);
    void addEasyHandle(std::unique_ptr<Transfer> transfer);
    void readMultiMsg();
    // Resumes paused downloads whose chunks the GUI thread has taken; true while one stays paused.
    bool resumePausedDownloads();
    // True when the transfer went on to a redirect target instead of ending.
    bool handleCurlDone(Transfer *transfer, int curlCode);
    bool followRedirect(Transfer *transfer, int httpCode);
    void removeTransfer(CURL *easy);
    // Ends a reply that never reached the network, so its caller hears of it.
    void endUnstarted(HttpReply *reply, int curlCode);

    static size_t writeFunc(char *data, size_t size, size_t count, void *user);
    static size_t headerFunc(char *data, size_t size, size_t count, void *user);
    static int progressFunc(void *user, long long dlTotal, long long dlNow, long long ulTotal,
                            long long ulNow);

    GlobalHttpInfo m_info;
    std::unordered_map<CURL *, std::unique_ptr<Transfer>> m_transfers;
    std::atomic<bool> m_stop{false};
};

} // namespace OV
