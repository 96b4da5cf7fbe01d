#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QVector>

namespace OV {
namespace Test {

// The sandbox backend (tools/sandbox/sandbox.py) as a child process on 127.0.0.1, with its
// control endpoint for faults and the log of the requests it received.
class SandboxProcess final
{
public:
    SandboxProcess();
    ~SandboxProcess();
    SandboxProcess(const SandboxProcess &) = delete;
    SandboxProcess &operator=(const SandboxProcess &) = delete;

    // Starts the server and waits until it listens; false with the reason in `error`.
    // The push channel starts only when `extraArgs` name a "--push-port" (0 picks one).
    bool start(QString *error = nullptr, const QStringList &extraArgs = {});
    void stop();
    bool isRunning() const;

    // "http://127.0.0.1:<port>/" of base `index` (0, 1 or 2).
    QString baseUrl(int index = 0) const;
    QStringList baseUrls() const;
    int port(int index = 0) const;
    // The push channel's port; 0 when it was not started.
    int pushPort() const { return m_pushPort; }
    // The "config" file the sandbox wrote (empty unless started with a config path).
    QString configPath() const;

    // A fault for requests whose path equals `path` ("*" for every path) on base `base`
    // (-1 for all bases). Keys: status, delay_ms, drop, gzip, bomb_bytes (a gzip body that
    // inflates to that many zero bytes), stall_ms, count (how many
    // requests it hits; absent = all), body (JSON value to answer instead).
    bool setFault(const QString &path, const QJsonObject &fault, int base = -1);
    // Clears faults and the request log.
    bool reset();
    // Every request received since the last reset, oldest first: objects with
    // base, method, path, query, headers (array of [name, value]) and body.
    QJsonArray requests() const;
    QJsonArray requests(const QString &path) const;

    // Puts a file into the update store, served at /client/classroom-pc/<path>.
    bool putUpdateFile(const QString &path, const QByteArray &data);
    // Puts a media file served at /media/<name> with that content type (and byte ranges);
    // returns its URL on base 0, empty when the sandbox refused it.
    QString putMediaFile(const QString &name, const QByteArray &data, const QString &type);
    // Puts a whole file into the store under `key` (served at /store/files/<key>); returns its
    // URL on base 0 (the key percent-encoded), empty when the sandbox refused it.
    QString putStoreFile(const QString &key, const QByteArray &data);

    // A raw exchange with the control endpoint; returns the JSON reply (null on failure).
    QJsonValue control(const QString &action, const QJsonObject &args = {}) const;

private:
    QProcess m_process;
    QTemporaryDir m_dir;
    QVector<int> m_ports;
    int m_controlPort = 0;
    int m_pushPort = 0;
};

} // namespace Test
} // namespace OV
