#pragma once

#include "reliable/reliable.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

namespace OV {

// The push channel's bridge to the reliable library. Every IReliableEvent call arrives on the
// library's worker thread, returns at once and never calls back into the library; its
// arguments are copied and the matching signal is emitted on this object's thread.
// Connect, disconnect and the reconnects run on the object's own (GUI) thread.
class WebSocketListener final : public QObject, public IReliableEvent
{
    Q_OBJECT
    Q_DISABLE_COPY(WebSocketListener)

public:
    enum ConnectionStatus { Disconnected = 0, Connected = 3 };

    // `address` is "host:port", possibly with a trailing "/".
    explicit WebSocketListener(const QString &address = QString(), QObject *parent = nullptr);
    ~WebSocketListener() override;

    // The logged-in user for log lines: account and uid after their labels (empty when
    // nobody is logged in).
    static QString userText(const char *accountLabel, const char *uidLabel);

    void setAddress(const QString &address);
    QString host() const { return m_host; }
    // Digits only; empty when the address named no port.
    QString port() const { return m_port; }
    // 0 for an empty or unusable port.
    unsigned short portNumber() const;

    // Starts the library's channel without waiting for the network; the outcome arrives as
    // connected or disconnected. True as well when a channel is already connecting or up;
    // false when the address is unusable.
    bool Connect();
    // Tears the library's channel down; no callback arrives afterwards.
    void disconnect();
    void destroyAndReconncet();

    int connectionStatus() const;
    // Between a reconnect attempt of destroyAndReconncet or timedReconnect and its outcome
    // (reconnectSucceed once connected, reconnectFailed when it did not connect).
    bool isReconnecting() const { return m_reconnecting; }
    int userStatus() const;
    // The status sent in every heartbeat (2 not in a classroom, 3 in a classroom).
    void setUserStatus(int status);

    void on_connect(int result) override;
    void on_disconnect() override;
    void on_reconnect(int code) override;
    void on_error(int code) override;
    void on_message(unsigned short msgid, const char *data, int length) override;
    void get_heartbeat_data(char *buffer, int size, unsigned short *length) override;

public slots:
    void timedReconnect();

signals:
    void connected(uint result);
    void disconnected();
    void reconnected(uint notify_code);
    void reconnectFailed();
    void reconnectSucceed();
    void error(uint code);
    void messageReceived(uint msgid, const QString &msgData);

private:
    void setConnectionStatus(int status);

    // Emits `signal` on this object's thread unless the channel it came from has been
    // replaced by a newer one since. The calls wait in an inbox under a standard lock, which
    // thread checkers see (a functor queued through Qt's event queue is handed over under a
    // lock they do not see); only a call by name, which carries nothing, crosses the queue.
    void post(const std::function<void()> &signal);
    Q_INVOKABLE void deliverPosted();
    void finishReconnect(bool succeeded);

    std::atomic<int> m_channel{0}; // counts Connect calls: callbacks of older channels are dropped
    struct Posted
    {
        int channel;
        std::function<void()> signal;
    };
    std::mutex m_inboxLock;
    std::vector<Posted> m_inbox;
    bool m_reconnecting = false;   // GUI thread only
    mutable std::mutex m_statusLock;
    int m_connectionStatus = Disconnected;
    int m_userStatus = 0;
    QString m_host;
    QString m_port;
};

// "host" and "port" of a push address: split at the last ":", every "/" removed from the
// port; without a ":" after the first character the whole text is the host.
void splitPushAddress(const QString &address, QString *host, QString *port);

// The log callback handed to reliable_init: one info line "ws log :" + text, a debug line
// for the per-message level.
void logFunc(int level, const char *text);

} // namespace OV
