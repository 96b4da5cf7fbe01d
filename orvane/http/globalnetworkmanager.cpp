#include "orvane/http/globalnetworkmanager.h"

#include "orvane/common/serverconfig.h"
#include "orvane/common/serverurllist.h"
#include "orvane/http/httphelperbase.h"
#include "orvane/http/httpreply.h"
#include "orvane/http/httpthread.h"

#include <QDebug>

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
    // The thread is a child: its destructor stops and joins it before it is freed.
    if (m_thread)
        m_thread->requestStop();
}

HttpReply *GlobalNetworkManager::createReply(const HttpRequest &request, int method)
{
    HttpReply *reply = method == HttpMethodDownload ? new HttpProgressReply : new HttpReply;
    reply->setRequest(request, ServerConfig(m_failoverList).GetBackupUrls(request.baseUrl()));
    reply->setMethod(method);
    connect(reply, &HttpReply::terminated, this, &GlobalNetworkManager::onHttpReplyTerminated);
    return reply;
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

HttpReply *GlobalNetworkManager::get(const HttpRequest &request)
{
    HttpReply *reply = createReply(request, HttpMethodGet);
    submit(reply);
    return reply;
}

HttpReply *GlobalNetworkManager::post(const HttpRequest &request)
{
    HttpReply *reply = createReply(request, HttpMethodPost);
    submit(reply);
    return reply;
}

HttpProgressReply *GlobalNetworkManager::download(
    const HttpRequest &request, const std::function<void(HttpProgressReply *)> &connectReply)
{
    auto *reply = static_cast<HttpProgressReply *>(createReply(request, HttpMethodDownload));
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
    if (m_thread->wait(static_cast<unsigned long>(waitMs))) {
        qInfo() << "exit http thread ";
        delete m_thread;
    }
    // A thread still inside a callback stays a child of the manager; its destructor joins
    // it at exit before anything is freed.
    m_thread = nullptr;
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

void GlobalNetworkManager::onHttpReplyTerminated(int reason)
{
    auto *reply = qobject_cast<HttpReply *>(sender());
    if (!reply)
        return;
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
    if (reason == HttpTerminateSucceeded) {
        emit reply->finished();
    } else if (reason == HttpTerminateStopped) {
        emit reply->progressStopped();
    } else {
        emit reply->netError();
        emit reply->finished();
    }
    checkNetworkState(reply->curlCode());
    if (reply->releaseRequested())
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
    HttpReply *reply = manager->createReply(client->withReplyPolicy(request), body ? HttpMethodPost : HttpMethodGet);
    // A gzip body arrives inflated: the HTTP thread did it, within its bounds.
    QObject::connect(reply, &HttpReply::finished, client, [reply, client] { client->handleReply(reply); });
    QObject::connect(reply, &HttpReply::netError, client, [reply, client] {
        client->handleNetError(reply);
    });
    // A client that goes away first must not leak the reply.
    QObject::connect(client, &QObject::destroyed, reply, [reply] { reply->releaseWhenDone(); });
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
