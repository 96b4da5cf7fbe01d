#include "orvane/http/globalnetworkmanager.h"

#include "orvane/common/serverconfig.h"
#include "orvane/common/serverurllist.h"
#include "orvane/http/httphelperbase.h"
#include "orvane/http/httpreply.h"
#include "orvane/http/httpthread.h"

#include <QDebug>
#include <QPointer>

#include <vector>

#include <curl/curl.h>

namespace OV {

GlobalNetworkManager *GlobalNetworkManager::instance()
{
    static GlobalNetworkManager manager;
    return &manager;
}

GlobalNetworkManager::GlobalNetworkManager(QObject *parent)
    : QObject(parent)
    , m_thread(new HttpThread(this))
    , m_failoverList(&ServerUrlList::instance())
{
    qRegisterMetaType<OV::HttpState>("OV::HttpState");
    connect(m_thread, &HttpThread::taskDone, this, &GlobalNetworkManager::onTaskDone);
}

GlobalNetworkManager::~GlobalNetworkManager()
{
    // Every thread of ours is joined first (also one a timed-out exitThread left behind as
    // a child), so none is inside a reply when the replies go.
    const QList<HttpThread *> threads = findChildren<HttpThread *>(QString(), Qt::FindDirectChildrenOnly);
    for (HttpThread *thread : threads)
        thread->requestStop();
    for (HttpThread *thread : threads)
        thread->wait();
    freeReplies(true);
}

HttpReply *GlobalNetworkManager::createReply(const HttpRequest &request, int method, QObject *owner)
{
    HttpReply *reply = method == HttpMethodDownload ? new HttpProgressReply : new HttpReply;
    reply->setRequest(request, ServerConfig(m_failoverList).GetBackupUrls(request.baseUrl()));
    reply->setMethod(method);
    {
        std::lock_guard<std::mutex> lock(m_repliesMutex);
        m_replies.insert(reply);
    }
    connect(reply, &QObject::destroyed, this, [this, reply] {
        std::lock_guard<std::mutex> lock(m_repliesMutex);
        m_replies.erase(reply);
    }, Qt::DirectConnection);
    // Queued from the HTTP thread: an end still on its way when the reply was freed (at
    // shutdown) finds the guard empty.
    const QPointer<HttpReply> guard(reply);
    connect(reply, &HttpReply::terminated, this, [this, guard](int reason) {
        if (guard)
            onReplyTerminated(guard.data(), reason);
    });
    if (owner)
        connect(owner, &QObject::destroyed, reply, [reply] { reply->releaseWhenDone(); });
    return reply;
}

void GlobalNetworkManager::freeReplies(bool all)
{
    std::vector<HttpReply *> doomed;
    {
        std::lock_guard<std::mutex> lock(m_repliesMutex);
        for (HttpReply *reply : m_replies) {
            if (all || reply->isRunning())
                doomed.push_back(reply);
        }
    }
    for (HttpReply *reply : doomed) {
        GlobalHttpTaskHolder::instance()->removeTask(reply);
        // No end is emitted: a caller that kept the reply hears only its destroyed().
        delete reply;
    }
}

void GlobalNetworkManager::submit(HttpReply *reply)
{
    if (!reply)
        return;
    reply->setRunning(true);
    if (!GlobalHttpTaskHolder::instance()->addTask(reply))
        refuseQueued(reply);
}

void GlobalNetworkManager::refuseQueued(HttpReply *reply)
{
    // Ends like a transfer that could not start: the caller hears a network error, later.
    reply->setResult(kCodeQueueFull, 0, false);
    QMetaObject::invokeMethod(reply, [reply] { emit reply->terminated(HttpTerminateNetError); },
                              Qt::QueuedConnection);
}

HttpReply *GlobalNetworkManager::get(const HttpRequest &request, QObject *owner)
{
    HttpReply *reply = createReply(request, HttpMethodGet, owner);
    submit(reply);
    return reply;
}

HttpReply *GlobalNetworkManager::post(const HttpRequest &request, QObject *owner)
{
    HttpReply *reply = createReply(request, HttpMethodPost, owner);
    submit(reply);
    return reply;
}

HttpProgressReply *GlobalNetworkManager::download(
    const HttpRequest &request, const std::function<void(HttpProgressReply *)> &connectReply, QObject *owner)
{
    auto *reply = static_cast<HttpProgressReply *>(createReply(request, HttpMethodDownload, owner));
    if (connectReply)
        connectReply(reply);
    submit(reply);
    return reply;
}

void GlobalNetworkManager::startThread()
{
    if (!m_thread)
        return;
    m_thread->start(QThread::InheritPriority);
    qInfo() << "start http thread";
}

void GlobalNetworkManager::exitThread(int waitMs)
{
    if (!m_thread)
        return;
    m_thread->requestStop();
    const bool joined = m_thread->wait(static_cast<unsigned long>(waitMs));
    if (joined) {
        qInfo() << "exit http thread ";
        delete m_thread;
    }
    // A thread still inside a callback stays a child of the manager; the destructor joins
    // it at exit before any reply is freed.
    m_thread = nullptr;
    if (joined)
        freeReplies(false);
}

void GlobalNetworkManager::setFailoverList(ServerUrlList *list)
{
    m_failoverList = list ? list : &ServerUrlList::instance();
}

bool GlobalNetworkManager::isRetryable(const HttpReply *reply)
{
    if (reply->method() == HttpMethodGet)
        return true;
    if (reply->method() != HttpMethodPost)
        return false;
    // A POST may already have been acted on once its bytes left: only a failure before
    // that (name resolution, connection) is safe to send again.
    if (reply->requestSent())
        return false;
    switch (reply->curlCode()) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
        return true;
    default:
        return false;
    }
}

void GlobalNetworkManager::onReplyTerminated(HttpReply *reply, int reason)
{
    reply->takeResult();
    const bool serviceCall = reply->method() == HttpMethodGet || reply->method() == HttpMethodPost;
    if (reason == HttpTerminateNetError && serviceCall && !reply->releaseRequested()) {
        m_failoverList->MoveToBackIfCurrent(reply->request().baseUrl());
        if (isRetryable(reply) && reply->curlCode() != kCodeQueueFull && reply->retryWithBackupHost()) {
            if (!GlobalHttpTaskHolder::instance()->addTask(reply))
                refuseQueued(reply);
            return;
        }
    }
    reply->setRunning(false);
    // Nobody left to take the end (the caller went away or never listened): freed here.
    const bool unclaimed = !reply->hasEndReceivers();
    if (reason == HttpTerminateSucceeded) {
        emit reply->finished();
    } else if (reason == HttpTerminateStopped) {
        emit reply->progressStopped();
    } else {
        emit reply->netError();
        emit reply->finished();
    }
    checkNetworkState(reply->curlCode());
    if (reply->releaseRequested() || unclaimed)
        reply->deleteLater();
}

void GlobalNetworkManager::checkNetworkState(int stateCode)
{
    if (stateCode != 0) {
        if (stateCode == HttpReply::kCurlAborted || m_networkError)
            return;
        m_networkError = true;
        emit netWorkStateChanged(HttpStateNetError);
        return;
    }
    if (m_networkError) {
        m_networkError = false;
        emit netWorkStateChanged(HttpStateUsable);
    }
}

void GlobalNetworkManager::onTaskDone(int httpCode)
{
    if (httpCode == 401)
        emit httpFatalErrorOccurred();
}

namespace {

void sendWithClient(const QString &url, const QByteArray *body, HttpHelperBase *client)
{
    HttpRequest request;
    request.setUrl(url);
    request.addCommonHeaders();
    if (body)
        request.setBody(*body);
    GlobalNetworkManager *manager = GlobalNetworkManager::instance();
    // A client that goes away first must not leak the reply: it is its owner.
    HttpReply *reply =
        manager->createReply(client->withReplyPolicy(request), body ? HttpMethodPost : HttpMethodGet, client);
    // A gzip body arrives inflated: the HTTP thread did it, within its bounds.
    QObject::connect(reply, &HttpReply::finished, client, [reply, client] { client->handleReply(reply); });
    QObject::connect(reply, &HttpReply::netError, client, [reply, client] {
        client->handleNetError(reply);
    });
    manager->submit(reply);
}

} // namespace

void httpGet(const QString &url, HttpHelperBase *client)
{
    sendWithClient(url, nullptr, client);
}

void httpPost(const QString &url, const QByteArray &body, HttpHelperBase *client)
{
    sendWithClient(url, &body, client);
}

} // namespace OV
