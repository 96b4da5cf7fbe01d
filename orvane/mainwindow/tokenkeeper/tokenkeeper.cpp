/*
 * Keeps the login token fresh with a repeating timer. Each tick posts the user's uid to the
 * keepalive address, and the reply handler stores a returned token in the session and then in the
 * web socket manager. Network state changes switch the timer between its slow and fast interval.
 * The session is looked up anew at each step, because it may end between a request and its reply.
 */
#include "orvane/mainwindow/tokenkeeper/tokenkeeper.h"

#include "orvane/common/currentusersession.h"
#include "orvane/common/serverconfig.h"
#include "orvane/http/globalnetworkmanager.h"
#include "orvane/http/httphelperbase.h"
#include "orvane/http/httpreply.h"
#include "orvane/http/httprequest.h"
#include "orvane/http/ui/httperrorpresenter.h"
#include "orvane/websocket/globalwebsocketmanager.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <QUrl>
#include <QtDebug>

namespace OV {

// Construction only sets the interval and the connections; the timer runs after start() or a
// network state change during a session.
TokenKeeper::TokenKeeper(QObject *parent)
    : QObject(parent)
    , m_timer(new QTimer(this))
    , m_presentError([](int code) { handleHttpError(code, nullptr, QString()); })
{
    m_timer->setInterval(m_keepAliveMs);
    connect(m_timer, &QTimer::timeout, this, &TokenKeeper::slotTimeout);
    connect(GlobalNetworkManager::instance(), &GlobalNetworkManager::netWorkStateChanged, this,
            [this](OV::HttpState state) { slotNetWorkStateChanged(int(state)); });
}

TokenKeeper::~TokenKeeper()
{
    stop();
}

void TokenKeeper::start()
{
    m_timer->start();
}

void TokenKeeper::stop()
{
    m_timer->stop();
}

bool TokenKeeper::isActive() const
{
    return m_timer->isActive();
}

int TokenKeeper::intervalMs() const
{
    return m_timer->interval();
}

void TokenKeeper::setIntervals(int keepAliveMs, int netErrorMs)
{
    // The current rate has to be recognised before the members are overwritten, so that a timer on
    // the error interval moves to the new error interval.
    const bool onErrorRate = m_timer->interval() == m_netErrorMs;
    // The floor of 1 ms matters because a QTimer with interval 0 fires on every pass of the event
    // loop.
    m_keepAliveMs = qMax(1, keepAliveMs);
    m_netErrorMs = qMax(1, netErrorMs);
    m_timer->setInterval(onErrorRate ? m_netErrorMs : m_keepAliveMs);
}

void TokenKeeper::setErrorPresenter(std::function<void(int code)> presenter)
{
    m_presentError = std::move(presenter);
}

// A code above 0 selects the error interval. Starting a running timer restarts its countdown, so
// the next request comes one full interval after this signal.
void TokenKeeper::slotNetWorkStateChanged(int code)
{
    if (!CurrentUserSession::instance())
        return;
    // While the network is broken ask often, so that a fresh token is there when it returns.
    m_timer->start(code > 0 ? m_netErrorMs : m_keepAliveMs);
}

void TokenKeeper::slotTimeout()
{
    const CurrentUserSession *user = CurrentUserSession::instance();
    // Without a session the tick is skipped but the timer keeps running, so renewal resumes once
    // somebody is logged in.
    if (!user)
        return;
    HttpRequest request;
    request.setUrl(QUrl(ServerConfig::instance().GetUserApiUrl() + QStringLiteral("keepalive")).toString());
    request.addCommonHeaders();
    QJsonObject body;
    body.insert(QStringLiteral("uid"), user->uid());
    request.setBody(QJsonDocument(body).toJson(QJsonDocument::Indented));
    HttpReply *reply = GlobalNetworkManager::instance()->post(request, this);
    connect(reply, &HttpReply::finished, this, &TokenKeeper::slotTokenKeepAlive);
}

void TokenKeeper::slotTokenKeepAlive()
{
    // sender() is set only while a signal is being delivered, so calling this slot directly does
    // nothing. From here on each exit releases the reply with deleteLater, as it is still emitting
    // its signal.
    auto *reply = qobject_cast<HttpReply *>(sender());
    if (!reply)
        return;
    CurrentUserSession *user = CurrentUserSession::instance();
    if (!user) {
        reply->deleteLater();
        return;
    }
    // A transport failure leaves the old token in place and shows the user nothing; the next tick
    // tries again.
    if (reply->isFailed()) {
        qInfo().noquote() << QStringLiteral("TokenKeepAlive Error Code :") + QString::number(reply->curlCode());
        reply->deleteLater();
        return;
    }

    const QByteArray data = reply->data();
    // A body that is no JSON object gives an empty object, hence an empty token and no code, and
    // the handler then changes nothing.
    const QJsonObject object = QJsonDocument::fromJson(data).object();
    const QString token = object.value(QStringLiteral("token")).toString();
    QString logged = QString::fromUtf8(redactSecrets(data));
    // Whatever form the body takes, the token's text itself never reaches the log.
    if (!token.isEmpty())
        logged.replace(token, QString());
    qInfo().noquote() << QStringLiteral("slotTokenKeepAlive:") + logged;

    // A missing code, or one that is no number, is no answer at all: the old token stays.
    const QJsonValue code = object.value(QStringLiteral("code"));
    if (code.isDouble()) {
        if (code.toDouble() != 0) {
            // An empty presenter silences refusals. A code that is no whole int, such as 1.5, is
            // presented as -1.
            if (m_presentError)
                m_presentError(code.toInt(-1));
        } else if (!token.isEmpty()) {
            user->setToken(token);
            GlobalWebSocketManager::instance()->setToken(token);
        }
    }
    reply->deleteLater();
}

} // namespace OV
