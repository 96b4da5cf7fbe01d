#pragma once

#include <QObject>
#include <QSharedMemory>
#include <QString>

class QLocalServer;

namespace OV {

// A program's own side of the single-instance guard: claims the program's key (a one-byte
// shared segment for liveness plus a local server for messages) or finds another holder.
class SingleApplication final : public QObject
{
    Q_OBJECT

public:
    static SingleApplication *create(const QString &key);
    static SingleApplication *instance();
    static void destroy();

    bool isRunning() const { return m_running; }
    bool sendMessage(const QString &message);

    // Where the local server of a key listens (per user and per session on Linux).
    static QString serverName(const QString &key);
    // The shared segment's key for a program key.
    static QString segmentKey(const QString &key);
    // True when a holder of the key listens for messages. A killed holder's System V segment
    // stays behind, so the segment alone does not prove a running program.
    static bool holderAnswers(const QString &key);

signals:
    void messageAvailable(const QString &message);

public slots:
    void receiveMessage();

private:
    explicit SingleApplication(const QString &key);
    ~SingleApplication() override;

    bool claimStaleSegment();

    bool m_running = false;
    QString m_key;
    QSharedMemory m_memory;
    QLocalServer *m_server = nullptr;
};

// Writes one message to the local server of a key; logs and returns false on failure.
bool writeAppMessage(const QString &key, const QString &message, QObject *socketParent);

} // namespace OV
