#pragma once

// A redis-server child process on a free loopback port, with a password and its data in a
// temporary folder (kept across stop/start, so a restart finds what was stored).

#include "tests/sdk/roomwire/childserver.h"

#include <QByteArray>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QElapsedTimer>
#include <QList>

#include <hiredis/hiredis.h>

#include <vector>

class RedisServer
{
public:
    explicit RedisServer(const QByteArray &password = "room-test-secret") : m_password(password) {}
    ~RedisServer() { stop(); }

    static bool available() { return !QStandardPaths::findExecutable("redis-server").isEmpty(); }

    // A node of a Redis Cluster (set before start): it talks to the other nodes on a second
    // free port, with the same password.
    void setClusterNode(bool on) { m_clusterNode = on; }

    // Starts on a free port (or the port it had before). False if it does not come up.
    bool start()
    {
        if (m_port == 0) {
            // Both probes listen at once, so they cannot be handed the same port.
            QTcpServer probe;
            QTcpServer busProbe;
            if (!probe.listen(QHostAddress::LocalHost, 0)
                || (m_clusterNode && !busProbe.listen(QHostAddress::LocalHost, 0)))
                return false;
            m_port = probe.serverPort();
            m_busPort = busProbe.serverPort();
        }
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        // Appended once a second; a stop (SIGTERM) writes the rest, so a restart has it all.
        // The password goes in on standard input, not on the command line others can read.
        QStringList arguments{"-", "--port", QString::number(m_port), "--bind", "127.0.0.1", "--save", "",
                              "--appendonly", "yes", "--dir", m_dir.path(), "--logfile", ""};
        QByteArray secrets = "requirepass " + m_password + "\n";
        if (m_clusterNode) {
            arguments << QStringList{"--cluster-enabled", "yes", "--cluster-config-file", "nodes.conf",
                                     "--cluster-port", QString::number(m_busPort)};
            secrets += "masterauth " + m_password + "\n";
        }
        m_process.start("redis-server", arguments);
        if (!m_process.waitForStarted(10000))
            return false;
        m_process.write(secrets);
        if (!m_process.waitForBytesWritten(10000))
            return false;
        m_process.closeWriteChannel();
        return waitForAnswer(m_process, m_port, "PING\r\n", QByteArray(), 20000);
    }

    void stop() { stopChild(m_process); }

    quint16 port() const { return m_port; }
    QByteArray password() const { return m_password; }
    QByteArray url() const { return "redis://127.0.0.1:" + QByteArray::number(m_port); }
    QByteArray output() { return m_process.readAll(); }

private:
    QByteArray m_password;
    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
    quint16 m_busPort = 0;
    bool m_clusterNode = false;
};

// One raw command, as redis-cli sends it, on a connection of its own to 127.0.0.1:port: AUTH
// first (user may be empty), ASKING too when asked. Replies become text: strings, statuses
// and errors as they are, integers in decimal, arrays as "array of N".
struct RawReply {
    QByteArray text;
    bool error = false;
    bool authRefused = false; // the AUTH itself failed (text says why)
};
inline RawReply rawCommand(quint16 port, const QByteArray &user, const QByteArray &password,
                           const QList<QByteArray> &args, bool asking = false)
{
    RawReply out;
    redisContext *c = redisConnect("127.0.0.1", port);
    if (!c || c->err) {
        if (c)
            redisFree(c);
        out.text = "no connection";
        out.error = true;
        return out;
    }
    auto call = [c](const QList<QByteArray> &words) {
        std::vector<const char *> argv;
        std::vector<size_t> lengths;
        for (const QByteArray &w : words) {
            argv.push_back(w.constData());
            lengths.push_back(size_t(w.size()));
        }
        auto *reply = static_cast<redisReply *>(redisCommandArgv(c, int(argv.size()), argv.data(), lengths.data()));
        RawReply r;
        if (!reply) {
            r.text = "no reply";
            r.error = true;
            return r;
        }
        if (reply->type == REDIS_REPLY_INTEGER)
            r.text = QByteArray::number(reply->integer);
        else if (reply->type == REDIS_REPLY_ARRAY)
            r.text = "array of " + QByteArray::number(qulonglong(reply->elements));
        else if (reply->str)
            r.text = QByteArray(reply->str, int(reply->len));
        r.error = reply->type == REDIS_REPLY_ERROR;
        freeReplyObject(reply);
        return r;
    };
    if (!password.isEmpty()) {
        out = user.isEmpty() ? call({"AUTH", password}) : call({"AUTH", user, password});
        if (out.error) {
            out.authRefused = true;
            redisFree(c);
            return out;
        }
    }
    if (asking)
        call({"ASKING"});
    out = call(args);
    redisFree(c);
    return out;
}
