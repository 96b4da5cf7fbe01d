#pragma once

#include "orvane/websocket/websocketmsgid.h"

#include <QObject>
#include <QString>

#include <functional>

class QTimer;

namespace OV {

class WebSocketListener;

// The process-wide push channel: connects after login and keeps reconnecting, logs the user
// in on every connection, reports whether the user is in a classroom, hands every message to
// the push dispatcher and logs out when the main window goes. GUI thread only.
class GlobalWebSocketManager final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(GlobalWebSocketManager)

public:
    static constexpr int kDefaultRetryIntervalMs = 2000;

    static GlobalWebSocketManager *instance();
    ~GlobalWebSocketManager() override;

    // Connects without waiting for the network, retrying every retry interval until a
    // connection is made.
    void connectServer();
    // Sends the log-out message (when a user is logged in) and closes the channel.
    void logout();
    // The token the library sends with heartbeats and re-logins; empty: the current user's.
    void setToken(const QString &token = QString());
    void sendUserStatusChanged(OV::WSUserStatus status);

    WebSocketListener *listener() const { return m_listener; }

    // The push address ("host:port/"); read from the server environment at construction.
    void setServerAddress(const QString &address);
    // Interval of the connect retries and of the reconnect timer.
    void setRetryIntervalMs(int intervalMs);
    int retryIntervalMs() const { return m_retryIntervalMs; }
    bool isReconnectTimerActive() const;
    bool isConnectRetryPending() const;

    // The classroom window lives in a higher library: the program tells the channel how to
    // ask whether one is open, and hands over the notifier whose signals
    // currentClassroomWindowChanged, classroomWindowClosed and classroomCourseOver follow it.
    void setClassroomOpenProbe(std::function<bool()> probe);
    bool watchClassroomNotifier(QObject *notifier);

signals:
    void websocketFatalError(const QString &detail);

public slots:
    void onConnected();
    void onDisConnected();
    void onMessageReceived(uint msgid, const QString &msg);
    void onError(uint code);
    void onReconnectFailed();
    void onReconnectSucceed();
    void slotEnterRoom();
    void slotLeaveRoom();

private:
    explicit GlobalWebSocketManager(QObject *parent = nullptr);

    bool isClassroomOpen() const;
    void sendJson(unsigned short msgid, const QByteArray &json);
    void passTokenToLibrary(const QString &token);

    WebSocketListener *m_listener = nullptr;
    QTimer *m_reconnectTimer = nullptr;
    QTimer *m_connectRetry = nullptr;
    int m_retryIntervalMs = kDefaultRetryIntervalMs;
    std::function<bool()> m_classroomOpen;
    bool m_wanted = false; // between connectServer and logout
};

} // namespace OV
