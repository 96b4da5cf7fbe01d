/*
 * Runs the application's one message channel to the server. The listener's signals drive it: a
 * connection sends the login, a message goes to the dispatcher, and a failure leads to one of two
 * timers. The one-shot timer repeats connectServer, while the repeating one calls the listener's
 * timedReconnect until a reconnect succeeds. connectServer and logout switch m_wanted, which
 * decides whether a lost connection is tried again. The classroom notifier's signals become status
 * messages, and a new connection repeats the in-class status if a classroom is open.
 */
#include "orvane/websocket/globalwebsocketmanager.h"

#include "base/locale.h"
#include "orvane/common/currentusersession.h"
#include "orvane/common/serverconfig.h"
#include "orvane/http/httphelperbase.h"
#include "orvane/websocket/websocketjobdispatcher.h"
#include "orvane/websocket/websocketlistener.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaMethod>
#include <QTime>
#include <QTimer>
#include <QtDebug>

namespace OV {

namespace {

constexpr int kClientType = 10;
// The server tells a first login from a re-login by this value; the client always sends 2.
constexpr int kLoginReconnect = 2;

} // namespace

// Built on the first call, when the constructor reads the host from ServerConfig, so the
// configuration must be ready by then; a later change has to go through setServerAddress.
GlobalWebSocketManager *GlobalWebSocketManager::instance()
{
    static GlobalWebSocketManager manager;
    return &manager;
}

GlobalWebSocketManager::GlobalWebSocketManager(QObject *parent)
    : QObject(parent)
{
    // Lets the status type travel through queued signals and QVariant.
    qRegisterMetaType<OV::WSUserStatus>();

    m_reconnectTimer = new QTimer(this);
    m_reconnectTimer->setInterval(m_retryIntervalMs);
    m_connectRetry = new QTimer(this);
    // One shot, because a failed connectServer starts it again itself. m_reconnectTimer repeats
    // until it is stopped.
    m_connectRetry->setSingleShot(true);
    connect(m_connectRetry, &QTimer::timeout, this, &GlobalWebSocketManager::connectServer);

    m_listener = new WebSocketListener(ServerConfig::instance().GetWebSocketHost(), this);
    connect(m_listener, &WebSocketListener::connected, this, &GlobalWebSocketManager::onConnected);
    connect(m_listener, &WebSocketListener::disconnected, this, &GlobalWebSocketManager::onDisConnected);
    connect(m_listener, &WebSocketListener::messageReceived, this,
            &GlobalWebSocketManager::onMessageReceived);
    connect(m_listener, &WebSocketListener::error, this, &GlobalWebSocketManager::onError);
    connect(m_listener, &WebSocketListener::reconnectFailed, this,
            &GlobalWebSocketManager::onReconnectFailed);
    connect(m_listener, &WebSocketListener::reconnectSucceed, this,
            &GlobalWebSocketManager::onReconnectSucceed);
    connect(m_reconnectTimer, &QTimer::timeout, m_listener, &WebSocketListener::timedReconnect);
}

GlobalWebSocketManager::~GlobalWebSocketManager()
{
    // The library may still hold the listener: stop its worker before the listener goes.
    reliable_destroy();
}

void GlobalWebSocketManager::setServerAddress(const QString &address)
{
    m_listener->setAddress(address);
}

void GlobalWebSocketManager::setRetryIntervalMs(int intervalMs)
{
    // Zero or less becomes 1 ms, since a QTimer at 0 fires on every pass of the event loop. A
    // connect retry already pending keeps its old delay; the next one uses the new value.
    m_retryIntervalMs = qMax(1, intervalMs);
    m_reconnectTimer->setInterval(m_retryIntervalMs);
}

bool GlobalWebSocketManager::isReconnectTimerActive() const
{
    return m_reconnectTimer->isActive();
}

bool GlobalWebSocketManager::isConnectRetryPending() const
{
    return m_connectRetry->isActive();
}

// Without a probe, isClassroomOpen answers false.
void GlobalWebSocketManager::setClassroomOpenProbe(std::function<bool()> probe)
{
    m_classroomOpen = std::move(probe);
}

bool GlobalWebSocketManager::watchClassroomNotifier(QObject *notifier)
{
    if (!notifier)
        return false;
    // By name, whatever arguments the notifier's signals carry.
    const auto connectByName = [this, notifier](const char *signalName, const char *slotSignature) {
        const QMetaObject *meta = notifier->metaObject();
        // The slots take no arguments, so they fit a signal with any arguments; Qt drops the extra
        // ones.
        const QMetaMethod slot =
            metaObject()->method(metaObject()->indexOfSlot(slotSignature));
        // Takes the first signal of that name, inherited ones included; overloads after it are not
        // connected.
        for (int i = 0; i < meta->methodCount(); ++i) {
            const QMetaMethod method = meta->method(i);
            if (method.methodType() == QMetaMethod::Signal && method.name() == signalName)
                return bool(connect(notifier, method, this, slot));
        }
        qWarning() << "GlobalWebSocketManager::watchClassroomNotifier, no signal:" << signalName;
        return false;
    };
    bool ok = connectByName("currentClassroomWindowChanged", "slotEnterRoom()");
    // The call stands left of && so that it runs even when an earlier one failed: one missing
    // signal does not cost the others.
    ok = connectByName("classroomWindowClosed", "slotLeaveRoom()") && ok;
    ok = connectByName("classroomCourseOver", "slotLeaveRoom()") && ok;
    return ok;
}

bool GlobalWebSocketManager::isClassroomOpen() const
{
    return m_classroomOpen && m_classroomOpen();
}

void GlobalWebSocketManager::connectServer()
{
    // From here until logout a lost connection may be retried. A pending retry is stopped so that
    // this call replaces it, and a refused Connect sets the next one.
    m_wanted = true;
    m_connectRetry->stop();
    if (!m_listener->Connect())
        m_connectRetry->start(m_retryIntervalMs);
}

void GlobalWebSocketManager::logout()
{
    // Nothing may bring the channel back once the user has gone.
    m_wanted = false;
    m_connectRetry->stop();
    m_reconnectTimer->stop();
    if (const CurrentUserSession *user = CurrentUserSession::instance()) {
        QJsonObject body;
        body.insert(QStringLiteral("uid"), user->uid());
        sendJson(WS_MsgID_Logout_Req, QJsonDocument(body).toJson(QJsonDocument::Indented));
    }
    // Comes after the logout message, which needs the channel. m_wanted is already false, so the
    // disconnected signal this may raise starts no retry.
    m_listener->disconnect();
}

void GlobalWebSocketManager::passTokenToLibrary(const QString &token)
{
    // The array lasts only for this call, and its length is passed along, so the library need not
    // look for a terminator.
    const QByteArray bytes = token.toLocal8Bit();
    reliable_set_token(reinterpret_cast<const unsigned char *>(bytes.constData()),
                       unsigned(bytes.size()));
}

// An empty token stands for the current user's own; with no session either, the library's token is
// left as it is.
void GlobalWebSocketManager::setToken(const QString &token)
{
    if (!token.isEmpty()) {
        passTokenToLibrary(token);
        return;
    }
    if (const CurrentUserSession *user = CurrentUserSession::instance())
        passTokenToLibrary(user->token());
}

void GlobalWebSocketManager::sendJson(unsigned short msgid, const QByteArray &json)
{
    // The library takes a writable pointer. data() on this copy detaches it, so the caller's bytes
    // cannot be changed.
    QByteArray bytes = json;
    reliable_send_message(msgid, reinterpret_cast<unsigned char *>(bytes.data()),
                          unsigned(bytes.size()));
}

void GlobalWebSocketManager::sendUserStatusChanged(OV::WSUserStatus status)
{
    // With nobody logged in, no status is sent.
    if (!CurrentUserSession::instance())
        return;
    QJsonObject body;
    body.insert(QStringLiteral("status"), int(status));
    const QByteArray json = QJsonDocument(body).toJson(QJsonDocument::Indented);
    sendJson(WS_MsgID_UserStatus_Req, json);
    qInfo().noquote() << QString::fromUtf8(json);
}

void GlobalWebSocketManager::onConnected()
{
    // The login goes out before the status below. Without a session the connection stays up but no
    // login is sent.
    if (const CurrentUserSession *user = CurrentUserSession::instance()) {
        QJsonObject body;
        body.insert(QStringLiteral("client_type"), kClientType);
        body.insert(QStringLiteral("reconnect"), kLoginReconnect);
        body.insert(QStringLiteral("token"), user->token());
        body.insert(QStringLiteral("uid"), user->uid());
        sendJson(WS_MsgID_Login_Req, QJsonDocument(body).toJson(QJsonDocument::Indented));
        passTokenToLibrary(user->token());
    }
    qInfo() << "GlobalWebSocket connect successful";
    // The classroom may have opened before this connection, and its signal will not come again, so
    // the status is repeated here.
    if (isClassroomOpen()) {
        m_listener->setUserStatus(WSUserStatus_InClass);
        sendUserStatusChanged(WSUserStatus_InClass);
    }
}

// start() on a running timer begins its wait anew, so several disconnects in a row lead to one
// attempt.
void GlobalWebSocketManager::onDisConnected()
{
    qInfo() << "GlobalWebSocket disconnect";
    // A first connection that failed is tried again; a failed reconnect has its own timer.
    if (m_wanted && !m_listener->isReconnecting() && !m_reconnectTimer->isActive())
        m_connectRetry->start(m_retryIntervalMs);
}

void GlobalWebSocketManager::onMessageReceived(uint msgid, const QString &msg)
{
    // A login reply may carry the token: its value stays out of the log.
    qInfo().noquote() << QStringLiteral("Msg Recevied Time: ")
                             + QTime::currentTime().toString(QStringLiteral("hh:mm:ss"))
                             + QStringLiteral("Msg Content :")
                             + QString::fromUtf8(redactSecrets(msg.toUtf8()));
    // The dispatcher gets the message whole; only the logged copy is redacted.
    WebSocketJobDispatcher::instance()->dispatch(msgid, msg);
}

void GlobalWebSocketManager::onError(uint code)
{
    qInfo().noquote() << QStringLiteral("ws on error: ") + QString::number(code);
    // Code 1 makes the listener start over, code 2 logs the user out, code 5 is only logged, and
    // any other code is reported as fatal with the wrong-version text.
    switch (code) {
    case 1:
        m_listener->destroyAndReconncet();
        qInfo().noquote() << QStringLiteral("ReconnectFailedTooManyTimes info=>")
                                 + WebSocketListener::userText("user account:", ", user uid:");
        break;
    case 2:
        // This login was replaced by another one: the same as the server's forced logout.
        WebSocketJobDispatcher::instance()->dispatch(WS_MsgID_ForceLogout_Noti, QString());
        break;
    case 5:
        qInfo().noquote() << QStringLiteral("ReconnectFailed info=>")
                                 + WebSocketListener::userText("user phone:", ", user uid:");
        break;
    default:
        emit websocketFatalError(Locale::instance().GetStringFromID(QStringLiteral("IDS_WS_WRONG_VERSION")));
        break;
    }
}

void GlobalWebSocketManager::onReconnectFailed()
{
    // Starting a running timer would reset its wait, so failures coming faster than the interval
    // could keep it from ever firing.
    if (!m_reconnectTimer->isActive())
        m_reconnectTimer->start();
}

void GlobalWebSocketManager::onReconnectSucceed()
{
    // Apart from logout, this is what ends the repeated reconnects.
    m_reconnectTimer->stop();
}

// The status goes to the listener as well as the server, and the listener gets it even when there
// is no session to send for.
void GlobalWebSocketManager::slotEnterRoom()
{
    m_listener->setUserStatus(WSUserStatus_InClass);
    sendUserStatusChanged(WSUserStatus_InClass);
}

// Reached both when the classroom window closes and when the course ends, so one class may report
// the same status twice.
void GlobalWebSocketManager::slotLeaveRoom()
{
    m_listener->setUserStatus(WSUserStatus_NotInClass);
    sendUserStatusChanged(WSUserStatus_NotInClass);
}

} // namespace OV
