/*
 * Runs HTTP requests on a worker thread through one libcurl multi handle. Replies wait in a
 * process-wide queue guarded by a mutex; the loop takes them out, wraps each in a transfer that
 * owns an easy handle, and polls until no transfer is left or a stop is requested. The libcurl
 * callbacks fill the reply, and a finished transfer either starts the next hop of a redirect or
 * sets the result on the reply and signals its end. Other threads reach the loop through the
 * queue, the stop flag and a wake hook, which interrupts a poll in progress.
 */
#include "orvane/http/httpthread.h"

#include "base/crashhandler.h"
#include "orvane/http/httpreply.h"

#include <QDebug>
#include <QUrl>

#include <algorithm>
#include <chrono>

namespace OV {

namespace {

struct SlistDeleter {
    void operator()(curl_slist *list) const { curl_slist_free_all(list); }
};
struct EasyDeleter {
    void operator()(CURL *easy) const { curl_easy_cleanup(easy); }
};

int defaultPort(const QUrl &url)
{
    return url.port(url.scheme() == QLatin1String("https") ? 443 : 80);
}

bool sameOrigin(const QUrl &a, const QUrl &b)
{
    return a.scheme() == b.scheme() && a.host().compare(b.host(), Qt::CaseInsensitive) == 0
           && defaultPort(a) == defaultPort(b);
}

bool sameHost(const QUrl &a, const QUrl &b)
{
    return a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && defaultPort(a) == defaultPort(b);
}

// GET and POST bodies are gathered whole in memory, so the size limit, total time-out and
// inflation apply to them. Downloads are handed on in chunks and are held back by pausing instead.
bool isServiceMethod(int method)
{
    return method == HttpMethodGet || method == HttpMethodPost;
}

} // namespace

// Replaces the body only on success; on false it is left as it came. Any encoding other than
// exactly "gzip" passes through untouched with true.
bool HttpThread::inflateServiceBody(QByteArray &body, const QByteArray &encoding, const ServiceLimits &limits)
{
    if (encoding != "gzip" || body.isEmpty())
        return true;
    const QByteArray inflated = gunzip(body, limits.maxInflatedBytes);
    if (inflated.isEmpty()) {
        qWarning() << "gzip reply refused: damaged, cut short or inflates past" << limits.maxInflatedBytes << "bytes";
        return false;
    }
    // The ratio counts only above this floor, since small, repetitive replies compress very well.
    // With a ratio limit of 100, a 20000-byte body may grow to 2000000 bytes, while a result of
    // 500000 bytes passes whatever its ratio. The product is taken in 64 bits so that it cannot
    // overflow an int.
    constexpr int kRatioFloor = 1024 * 1024;
    if (inflated.size() > kRatioFloor
        && qint64(inflated.size()) > qint64(body.size()) * limits.maxInflateRatio) {
        qWarning() << "gzip reply refused: inflates to" << inflated.size() << "from" << body.size() << "bytes";
        return false;
    }
    body = inflated;
    return true;
}

// One libcurl transfer of a reply; the reply may need several when redirects are followed.
struct HttpThread::Transfer {
    // Not owned. libcurl holds the address of this Transfer as callback data, so the object has to
    // stay at one place on the heap until its easy handle is gone; moving the unique_ptr into the
    // map keeps the address.
    HttpReply *reply = nullptr;
    std::unique_ptr<CURL, EasyDeleter> easy;
    std::unique_ptr<curl_slist, SlistDeleter> headers;
    QByteArray url;
    QByteArray postBody; // kept alive for CURLOPT_POSTFIELDS
    int method = HttpMethodGet;
    // Redirects already followed for this reply: 0 for the first transfer, 1 for the one after the
    // first redirect.
    int hops = 0;
    bool withUserHeaders = true;
    // Set by writeFunc, so that handleCurlDone can tell a refused size from other write errors.
    bool tooLarge = false;
    bool paused = false; // a download waiting for the GUI thread to take its chunks
    QByteArray encoding; // the reply's Content-Encoding, lower-case

    HttpThread::ServiceLimits limits;
};

// ---------------------------------------------------------------- GlobalHttpTaskHolder

GlobalHttpTaskHolder *GlobalHttpTaskHolder::instance()
{
    static GlobalHttpTaskHolder holder;
    return &holder;
}

GlobalHttpTaskHolder::GlobalHttpTaskHolder(QObject *parent)
    : QObject(parent)
{
}

// The capacity counts waiting replies, not running transfers: with a capacity of 2 and two
// waiting, a third is refused. On false the reply was not queued and gets no signal from here, so
// the caller has to deal with it.
bool GlobalHttpTaskHolder::addTask(HttpReply *reply)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_tasks.size() >= m_capacity) {
        ++m_refused;
        qWarning() << "http task queue full," << m_capacity << "waiting; request refused, refused so far:"
                   << m_refused;
        return false;
    }
    m_tasks.append(reply);
    m_condition.notify_all();
    // Hooks run with the mutex held, on the caller's thread. They must be short and must not call
    // back into this holder, because the mutex is not recursive.
    for (const auto &hook : m_wakeHooks)
        hook.second();
    return true;
}

void GlobalHttpTaskHolder::setCapacity(int capacity)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A negative value becomes 0, which refuses every new task. Lowering the capacity leaves the
    // replies already waiting in the queue.
    m_capacity = std::max(0, capacity);
}

int GlobalHttpTaskHolder::refusedCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_refused;
}

// Oldest first, null when empty. A caller that has just seen isEmpty() return false must still
// check for null, as another thread may empty the queue between the two calls.
HttpReply *GlobalHttpTaskHolder::takeTask()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_tasks.isEmpty() ? nullptr : m_tasks.takeFirst();
}

// True only while the reply is still waiting. False means that it was taken already or never
// queued, so a running transfer is not stopped by this.
bool GlobalHttpTaskHolder::removeTask(HttpReply *reply)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_tasks.removeOne(reply);
}

bool GlobalHttpTaskHolder::isEmpty() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_tasks.isEmpty();
}

void GlobalHttpTaskHolder::waitForTask(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // The predicate covers spurious wake-ups and also a wake() that came before the wait began:
    // m_woken is still set then, and the wait returns at once.
    m_condition.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                         [this] { return !m_tasks.isEmpty() || m_woken; });
    // Cleared whatever ended the wait, so one wake() does not cut short the waits after it.
    m_woken = false;
}

void GlobalHttpTaskHolder::wake()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_woken = true;
    m_condition.notify_all();
    for (const auto &hook : m_wakeHooks)
        hook.second();
}

void GlobalHttpTaskHolder::setWakeHook(const void *owner, std::function<void()> hook)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_wakeHooks.emplace_back(owner, std::move(hook));
}

void GlobalHttpTaskHolder::clearWakeHook(const void *owner)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Drops every hook registered under this owner. Hooks run under the same mutex, so once this
    // returns none of them is running or will run again.
    m_wakeHooks.erase(std::remove_if(m_wakeHooks.begin(), m_wakeHooks.end(),
                                     [owner](const auto &hook) { return hook.first == owner; }),
                      m_wakeHooks.end());
}

// ---------------------------------------------------------------- HttpThread

HttpThread::GlobalHttpInfo::GlobalHttpInfo()
{
    if (curl_global_init(CURL_GLOBAL_ALL) != CURLE_OK) {
        qCritical() << "curl global init failed";
        return;
    }
    // Recorded apart from the multi handle, so that the destructor undoes just the steps that
    // succeeded.
    globalInit = true;
    multi = curl_multi_init();
    if (multi)
        qInfo() << "init curl multi handle succeed";
    else
        qCritical() << "init curl multi handle failed";
}

HttpThread::GlobalHttpInfo::~GlobalHttpInfo()
{
    // The multi handle has to go before libcurl's global state does.
    if (multi)
        curl_multi_cleanup(multi);
    if (globalInit)
        curl_global_cleanup();
}

HttpThread::HttpThread(QObject *parent)
    : QThread(parent)
{
    qDebug() << "libcurl" << curl_version();
    // The hook runs on whichever thread adds a task or calls wake(). It captures the handle by
    // value and uses only curl_multi_wakeup, which libcurl allows from another thread while the
    // loop is in curl_multi_poll.
    CURLM *multi = m_info.multi;
    GlobalHttpTaskHolder::instance()->setWakeHook(this, [multi] {
        if (multi)
            curl_multi_wakeup(multi);
    });
}

HttpThread::~HttpThread()
{
    // Stop new work, wait for the loop (and any callback in it), then free the handles.
    requestStop();
    // The hook is still registered here, because requestStop() needs it to interrupt a poll. It is
    // cleared afterwards, but before m_info frees the multi handle the hook captured.
    wait();
    GlobalHttpTaskHolder::instance()->clearWakeHook(this);
    for (auto &entry : m_transfers) {
        // Easy handles leave the multi handle before they are freed. Transfers still open here do
        // not pass through handleCurlDone, so their replies get no terminated signal.
        curl_multi_remove_handle(m_info.multi, entry.first);
    }
    m_transfers.clear();
}

void HttpThread::requestStop()
{
    // The flag is set before the wake-up; the other way round, the loop could wake, find the flag
    // still false and go back to sleep.
    m_stop.store(true);
    GlobalHttpTaskHolder::instance()->wake();
}

HttpReply *HttpThread::takeTask()
{
    return GlobalHttpTaskHolder::instance()->takeTask();
}

bool HttpThread::hasNoTask()
{
    return GlobalHttpTaskHolder::instance()->isEmpty();
}

void HttpThread::run()
{
    prepareThreadForCrashReports();
    while (!m_stop.load()) {
        if (hasNoTask() && m_transfers.empty()) {
            // Woken at once by a new task; the time-out only bounds a missed wake-up.
            GlobalHttpTaskHolder::instance()->waitForTask(100);
            continue;
        }
        sendMultiData();
    }
}

// Stays in its loop while transfers are open and takes in newly queued tasks on every round, so a
// new request need not wait for the running ones to end.
void HttpThread::sendMultiData()
{
    if (!m_info.multi) {
        // Without a multi handle nothing can run: drop what is queued, logged.
        while (!hasNoTask()) {
            if (HttpReply *reply = takeTask())
                endUnstarted(reply, CURLE_FAILED_INIT);
            qCritical() << "curl multi handle missing, request dropped";
        }
        return;
    }
    prepareHttpRequest();
    curl_multi_perform(m_info.multi, &m_info.running);
    do {
        prepareHttpRequest();
        int events = 0;
        // A paused download is looked at often, so it resumes soon after the GUI catches up.
        const int waitMs = resumePausedDownloads() ? 20 : 500;
        if (curl_multi_poll(m_info.multi, nullptr, 0, waitMs, &events) != CURLM_OK) {
            qCritical() << "curl multi wait error";
            // In a do-while loop this goes on to the condition below, so a stop request is still
            // noticed after a failed poll.
            continue;
        }
        curl_multi_perform(m_info.multi, &m_info.running);
        readMultiMsg();
    } while (!m_transfers.empty() && !m_stop.load());
}

void HttpThread::prepareHttpRequest()
{
    while (!hasNoTask()) {
        HttpReply *reply = takeTask();
        // Possible when removeTask() takes out the last reply between the check above and the
        // take.
        if (!reply) {
            qCritical() << "prepare http reply is null ptr";
            continue;
        }
        auto transfer = std::make_unique<Transfer>();
        transfer->reply = reply;
        transfer->method = reply->method();
        transfer->url = reply->request().url().toUtf8();
        transfer->postBody = reply->request().body();
        if (transfer->method != HttpMethodGet && transfer->method != HttpMethodPost
            && transfer->method != HttpMethodDownload) {
            qCritical() << "unknown http method";
            endUnstarted(reply, CURLE_UNSUPPORTED_PROTOCOL);
            continue;
        }
        // The transfer is moved away and destroyed on failure, so the reply is reached through the
        // local pointer.
        if (!startTransfer(std::move(transfer)))
            endUnstarted(reply, CURLE_FAILED_INIT);
    }
}

// Returns false only when no easy handle could be made; the reply is then still unfinished and the
// caller must end it. Every option is set before the handle joins the multi handle. Also used for
// each redirect hop, with a fresh Transfer.
bool HttpThread::startTransfer(std::unique_ptr<Transfer> transfer)
{
    HttpReply *reply = transfer->reply;
    CURL *easy = curl_easy_init();
    if (!easy) {
        qCritical() << "curl easy init failed";
        return false;
    }
    transfer->easy.reset(easy);

    curl_slist *list = nullptr;
    for (const QByteArray &line : reply->request().headers()) {
        // After a redirect to another host, the lines naming the user or carrying credentials are
        // left out; the other headers are sent again.
        if (!transfer->withUserHeaders && isUserHeaderLine(line))
            continue;
        curl_slist *grown = curl_slist_append(list, line.constData());
        if (grown)
            list = grown;
    }
    transfer->headers.reset(list);

    const int method = transfer->method;
    if (method == HttpMethodPost) {
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        // The size is given explicitly, so a body may contain zero bytes. libcurl does not copy
        // the data set below, which is why the Transfer keeps its own postBody.
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(transfer->postBody.size()));
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, transfer->postBody.constData());
    }
    // Redirects are followed here, not by libcurl, so the rules on target and headers hold.
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, list);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &HttpThread::headerFunc);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, transfer.get());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &HttpThread::writeFunc);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, transfer.get());
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, long(kConnectTimeoutMs));
    curl_easy_setopt(easy, CURLOPT_HEADER, 0L);
    curl_easy_setopt(easy, CURLOPT_URL, transfer->url.constData());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    // Keeps libcurl from using signals for time-outs, which would not be sound in a program with
    // several threads.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // Lets readMultiMsg get from a finished easy handle back to its Transfer.
    curl_easy_setopt(easy, CURLOPT_PRIVATE, transfer.get());
    // Every transfer watches the stop flag; only downloads report progress.
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &HttpThread::progressFunc);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, transfer.get());
    // Read anew for each hop, so the total time-out starts over at a redirect: with 30 seconds
    // allowed, a reply with two redirects may take up to 90.
    transfer->limits = reply->request().replyPolicy();
    int lowSpeedSeconds = reply->request().lowSpeedTimeSeconds();
    if (isServiceMethod(method)) {
        // A server that accepts and then goes silent must not hold the caller for ever.
        if (transfer->limits.totalTimeoutMs > 0)
            curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, long(transfer->limits.totalTimeoutMs));
        // The smaller positive value wins, and zero means no limit. Request 0 and policy 20 give
        // 20, 60 and 20 give 20, 10 and 20 give 10, and 30 and 0 give 30.
        if (lowSpeedSeconds <= 0 || (transfer->limits.lowSpeedSeconds > 0
                                     && transfer->limits.lowSpeedSeconds < lowSpeedSeconds))
            lowSpeedSeconds = transfer->limits.lowSpeedSeconds;
    }
    if (lowSpeedSeconds > 0) {
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, long(lowSpeedSeconds));
    }
    addEasyHandle(std::move(transfer));
    return true;
}

void HttpThread::addEasyHandle(std::unique_ptr<Transfer> transfer)
{
    // Fetched before the move at the end, since it is also the key in the map.
    CURL *easy = transfer->easy.get();
    if (curl_multi_add_handle(m_info.multi, easy) != CURLM_OK)
        qCritical() << "curl multi add handle error";
    else
        qInfo() << "multi add handle suc :" << QUrl(QString::fromUtf8(transfer->url))
                                                   .toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo);
    // The map owns the transfer from here on, until removeTransfer() or the destructor.
    m_transfers[easy] = std::move(transfer);
}

void HttpThread::readMultiMsg()
{
    int left = 0;
    while (CURLMsg *message = curl_multi_info_read(m_info.multi, &left)) {
        if (message->msg != CURLMSG_DONE) {
            qCritical() << "CURL info read error :" << int(message->data.result);
            continue;
        }
        CURL *easy = message->easy_handle;
        const int code = int(message->data.result);
        Transfer *transfer = nullptr;
        // Only borrowed: m_transfers still owns the object, and the pointer dies with
        // removeTransfer() below.
        curl_easy_getinfo(easy, CURLINFO_PRIVATE, reinterpret_cast<char **>(&transfer));
        // The message points into the handle: read it before the handle goes.
        handleCurlDone(transfer, code);
        removeTransfer(easy);
    }
}

void HttpThread::removeTransfer(CURL *easy)
{
    // Must precede the erase: libcurl requires an easy handle to leave its multi handle before it
    // is cleaned up.
    curl_multi_remove_handle(m_info.multi, easy);
    m_transfers.erase(easy); // frees the easy handle and its header list
}

// Ends a reply for which no transfer ran, in the same order as a finished one: the result is set
// and published before the signal, so that a slot finds it in place.
void HttpThread::endUnstarted(HttpReply *reply, int curlCode)
{
    reply->setResult(curlCode, 0, false);
    reply->publishResult();
    emit reply->terminated(HttpTerminateNetError);
}

// Returns true when a redirect was followed: the reply then lives on in a new transfer and no
// signal is sent yet. Otherwise the reply is ended here, after the checks on size and inflation
// have had their chance to replace the curl code.
bool HttpThread::handleCurlDone(Transfer *transfer, int curlCode)
{
    if (curlCode != 0)
        qCritical() << "CURL error Code:" << curlCode;
    long status = 0;
    curl_off_t requestSize = 0;
    if (transfer) {
        curl_easy_getinfo(transfer->easy.get(), CURLINFO_RESPONSE_CODE, &status);
        long sent = 0;
        curl_easy_getinfo(transfer->easy.get(), CURLINFO_REQUEST_SIZE, &sent);
        requestSize = sent;
    }
    if (status != 200)
        qCritical() << "Http Status Code:" << status;

    // Comes first, so that the body of a redirect answer is neither inflated nor reported when the
    // redirect is followed.
    if (transfer && curlCode == 0 && followRedirect(transfer, int(status)))
        return true;

    if (transfer && transfer->tooLarge) {
        qWarning() << "reply refused: body past" << transfer->limits.maxReplyBytes << "bytes";
        curlCode = kCodeReplyTooLarge;
    }
    if (transfer && transfer->reply && curlCode == 0 && isServiceMethod(transfer->method)
        && transfer->limits.inflate) {
        // Inflated here, off the GUI thread, and within bounds.
        QByteArray body = transfer->reply->data();
        if (inflateServiceBody(body, transfer->encoding, transfer->limits))
            transfer->reply->setData(body);
        else
            curlCode = kCodeBadInflation;
    }

    if (transfer && transfer->reply) {
        HttpReply *reply = transfer->reply;
        // The last argument is true once request bytes went out, on this hop or an earlier one; a
        // hop above 0 means that a server has already answered.
        reply->setResult(curlCode, int(status), requestSize > 0 || transfer->hops > 0);
        // Looks at the curl code alone. A 404, or a redirect that was not followed, still ends as
        // HttpTerminateSucceeded, so receivers have to check the HTTP status as well.
        const int reason = curlCode == 0 ? HttpTerminateSucceeded
                           : curlCode == HttpReply::kCurlAborted ? HttpTerminateStopped
                                                                 : HttpTerminateNetError;
        reply->publishResult();
        emit reply->terminated(reason);
    } else {
        qCritical() << "easy handle cannot fetch reply";
    }
    emit taskDone(int(status));
    return false;
}

// Returns false to let the current answer stand as the final one. On true, a second transfer for
// the same reply is already in the map while the old one waits for readMultiMsg to remove it.
bool HttpThread::followRedirect(Transfer *transfer, int httpCode)
{
    if (httpCode != 301 && httpCode != 302 && httpCode != 303 && httpCode != 307 && httpCode != 308)
        return false;
    char *location = nullptr;
    // libcurl fills this in because it does not follow redirects itself. The string belongs to the
    // easy handle and is copied into a QUrl while that handle is alive.
    curl_easy_getinfo(transfer->easy.get(), CURLINFO_REDIRECT_URL, &location);
    if (!location)
        return false;
    const QUrl current(QString::fromUtf8(transfer->url));
    const QUrl target = current.resolved(QUrl(QString::fromUtf8(location)));
    const QUrl original(transfer->reply->request().url());
    const RedirectDecision decision = decideRedirect(original, current, target, transfer->hops);
    if (!decision.follow) {
        qWarning() << "redirect not followed, status" << httpCode;
        return false;
    }
    if (!redirectMayResendBody(decision, transfer->method, httpCode)) {
        qWarning() << "redirect not followed: it would send the body to another host, status" << httpCode;
        return false;
    }
    auto next = std::make_unique<Transfer>();
    next->reply = transfer->reply;
    next->url = target.toEncoded();
    next->hops = transfer->hops + 1;
    // The user's uid and token stay with the host they were issued for.
    next->withUserHeaders = transfer->withUserHeaders && decision.keepUserHeaders;
    next->method = transfer->method;
    next->postBody = transfer->postBody;
    // After 301, 302 or 303 a POST goes on as a GET without a body; 307 and 308 repeat the method
    // and the body.
    if (next->method == HttpMethodPost && httpCode != 307 && httpCode != 308) {
        next->method = HttpMethodGet;
        next->postBody.clear();
    }
    // Done before the next transfer can deliver anything, so that the bytes of the redirect answer
    // do not mix with the final reply.
    transfer->reply->clearReceived();
    // On failure handleCurlDone ends the reply with the status of the redirect.
    return startTransfer(std::move(next));
}

HttpThread::RedirectDecision HttpThread::decideRedirect(const QUrl &original, const QUrl &current,
                                                       const QUrl &target, int hops)
{
    RedirectDecision decision;
    if (hops >= kMaxRedirects || !target.isValid() || target.host().isEmpty())
        return decision;
    const bool https = target.scheme() == QLatin1String("https");
    const bool plainSameHost = target.scheme() == QLatin1String("http") && sameOrigin(current, target);
    decision.follow = https || plainSameHost;
    decision.keepUserHeaders = decision.follow && sameHost(original, target);
    return decision;
}

bool HttpThread::redirectMayResendBody(const RedirectDecision &decision, int method, int httpCode)
{
    const bool keepsBody = method == HttpMethodPost && (httpCode == 307 || httpCode == 308);
    return !keepsBody || decision.keepUserHeaders;
}

bool HttpThread::resumePausedDownloads()
{
    bool stillPaused = false;
    for (auto &entry : m_transfers) {
        Transfer &transfer = *entry.second;
        if (!transfer.paused)
            continue;
        // The cast relies on writeFunc, which sets paused only for downloads.
        auto *progress = static_cast<HttpProgressReply *>(transfer.reply);
        // A stopped download is resumed whatever its queue holds, so that it can run on and be
        // ended by progressFunc.
        if (progress->isStopped() || progress->mayResume()) {
            // Cleared before the call, because writeFunc may run inside it and set the flag again.
            // Clearing it afterwards would lose that second pause, and the download would never be
            // resumed.
            transfer.paused = false;
            // Delivers the held bytes at once, through writeFunc, which may pause again.
            curl_easy_pause(transfer.easy.get(), CURLPAUSE_CONT);
        }
        stillPaused = stillPaused || transfer.paused;
    }
    return stillPaused;
}

size_t HttpThread::writeFunc(char *data, size_t size, size_t count, void *user)
{
    const size_t bytes = size * count;
    auto *transfer = static_cast<Transfer *>(user);
    if (!transfer || !transfer->reply) {
        qCritical() << "writeFunc error";
        return bytes;
    }
    HttpReply *reply = transfer->reply;
    // Checked before appending, so the reply never holds more than the limit: with 1000 allowed
    // and 900 held, 100 more bytes are taken and 101 are refused.
    if (isServiceMethod(transfer->method)
        && qint64(reply->data().size()) + qint64(bytes) > qint64(transfer->limits.maxReplyBytes)) {
        transfer->tooLarge = true;
        return 0; // libcurl ends the transfer with a write error
    }
    if (transfer->method == HttpMethodDownload) {
        // Needs every reply with the download method to be an HttpProgressReply; progressFunc
        // relies on the same.
        auto *progress = static_cast<HttpProgressReply *>(reply);
        if (!progress->mayQueueChunk()) {
            // libcurl keeps these bytes and offers them again once resumed.
            transfer->paused = true;
            return CURL_WRITEFUNC_PAUSE;
        }
        progress->appendData(data, int(bytes));
        progress->queueChunk();
        return bytes;
    }
    reply->appendData(data, int(bytes));
    emit reply->modify(reply->data());
    return bytes;
}

size_t HttpThread::headerFunc(char *data, size_t size, size_t count, void *user)
{
    const size_t bytes = size * count;
    auto *transfer = static_cast<Transfer *>(user);
    if (!transfer || !transfer->reply) {
        qCritical() << "headerFunc error";
        return bytes;
    }
    // libcurl passes one header line per call, without a terminating zero, so the length is given.
    // Lower-casing makes the comparisons below independent of the server's spelling.
    const QByteArray line = QByteArray(data, int(bytes)).trimmed().toLower();
    // sizeof counts the terminating zero, hence the minus one: 18 - 1 = 17 characters are skipped,
    // and "content-encoding: gzip" leaves "gzip".
    if (line.startsWith("content-encoding:"))
        transfer->encoding = line.mid(int(sizeof("content-encoding:")) - 1).trimmed();
    else if (line.startsWith("http/"))
        transfer->encoding.clear(); // a new response (after a 100 or a redirect)
    // A POST keeps no header bytes; its encoding is still read, so a gzip body is inflated.
    if (transfer->method != HttpMethodPost)
        transfer->reply->appendHeader(data, int(bytes));
    return bytes;
}

int HttpThread::progressFunc(void *user, long long dlTotal, long long dlNow, long long, long long)
{
    auto *transfer = static_cast<Transfer *>(user);
    if (!transfer || !transfer->reply)
        return 0;
    HttpReply *reply = transfer->reply;
    if (reply->isStopped()) {
        qInfo() << "progress stopped :"
                << QUrl(QString::fromUtf8(transfer->url)).toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo);
        // A non-zero value makes libcurl abort the transfer, which then comes out of readMultiMsg
        // like any other finished one.
        return 1;
    }
    if (transfer->method == HttpMethodDownload) {
        auto *progress = static_cast<HttpProgressReply *>(reply);
        // libcurl calls this often, also when nothing has moved, so the signal is sent only when a
        // number has changed.
        if (progress->bytesTotal() != dlTotal || progress->bytesReceived() != dlNow) {
            progress->setProgress(dlTotal, dlNow);
            emit progress->progressChanged();
        }
    }
    return 0;
}

} // namespace OV
