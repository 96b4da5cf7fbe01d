#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>

// The sandbox push server (tools/sandbox/push.py) as a child process on 127.0.0.1, driven by
// JSON commands over its stdin. Stopped when this object goes away.
class PushPeer
{
public:
    PushPeer();
    ~PushPeer();
    PushPeer(const PushPeer &) = delete;
    PushPeer &operator=(const PushPeer &) = delete;

    bool start(QString *error = nullptr);
    void stop();
    quint16 port() const { return m_port; }

    QJsonObject command(const QJsonObject &cmd, int timeoutMs = 15000);
    bool set(const QJsonObject &options);
    bool send(const QJsonObject &message);
    // Messages the peer received, optionally only those with one id.
    QJsonArray received(int msgid = -1);
    // Waits on the peer's side until it received `count` messages with that id.
    bool waitFor(int msgid, int count, int timeoutMs = 5000);
    bool waitConnections(int count, int timeoutMs = 5000);

private:
    QProcess m_process;
    quint16 m_port = 0;
    QByteArray m_pending;
};
