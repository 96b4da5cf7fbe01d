#include "base/singleapplication.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>
#include <QtDebug>

#include <unistd.h>

namespace OV {
namespace {

constexpr int kWaitMs = 1000;
// How long a holder that just created its segment may take to start listening.
constexpr int kLivenessProbeMs = 300;
// How long a start waits for a holder that made its segment but does not listen yet.
constexpr int kStartingHolderMs = 3000;

SingleApplication *s_instance = nullptr;

QString runtimeDir()
{
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty())
        dir = QDir::tempPath() + QStringLiteral("/runtime-") + QString::number(getuid());
    QDir().mkpath(dir);
    return dir;
}

} // namespace

bool SingleApplication::holderAnswers(const QString &key)
{
    QLocalSocket probe;
    probe.connectToServer(SingleApplication::serverName(key), QIODevice::WriteOnly);
    const bool ok = probe.waitForConnected(kLivenessProbeMs);
    probe.abort();
    return ok;
}

QString SingleApplication::serverName(const QString &key)
{
    return runtimeDir() + QLatin1Char('/') + key;
}

QString SingleApplication::segmentKey(const QString &key)
{
    // Scoped by the per-user runtime folder, so other users and other sessions never collide.
    return serverName(key);
}

SingleApplication *SingleApplication::create(const QString &key)
{
    if (!s_instance)
        s_instance = new SingleApplication(key);
    return s_instance;
}

SingleApplication *SingleApplication::instance()
{
    return s_instance;
}

void SingleApplication::destroy()
{
    delete s_instance;
    s_instance = nullptr;
}

SingleApplication::SingleApplication(const QString &key)
    : QObject(nullptr)
    , m_key(key)
{
    m_memory.setKey(segmentKey(key));
    // A segment that cannot be made while none could be attached belongs to a start racing ours,
    // or to a killed holder whose key file came back under a reused number: look again.
    QElapsedTimer waited;
    waited.start();
    bool claimed = false;
    for (;;) {
        if (m_memory.attach(QSharedMemory::ReadWrite)) {
            // System V segments outlive a killed holder; a holder that no longer answers on its
            // socket is gone, and its segment is taken over.
            if (!claimStaleSegment()) {
                m_running = true;
                return;
            }
            claimed = true;
        }
        if (m_memory.create(1, QSharedMemory::ReadWrite))
            break;
        if (m_memory.error() != QSharedMemory::AlreadyExists) {
            qCritical() << "Unable to create single instance:" << m_memory.errorString();
            return;
        }
        if (waited.elapsed() > kStartingHolderMs) {
            // Another process stays attached and never listens: count it as the holder, so this
            // start only fails to reach it instead of running beside it.
            qWarning() << "SingleApplication: the holder of" << m_key << "does not answer";
            m_running = true;
            return;
        }
        QThread::msleep(20);
    }
    if (claimed)
        qWarning() << "SingleApplication: cleared the stale instance of" << m_key;
    m_running = false;
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &SingleApplication::receiveMessage);
    const QString name = serverName(key);
    if (!m_server->listen(name)) {
        // A socket file left by a crashed holder; we own the segment now, so it is ours to clear.
        QLocalServer::removeServer(name);
        if (!m_server->listen(name))
            qCritical() << "SingleApplication: listen failed," << m_server->errorString();
    }
}

bool SingleApplication::claimStaleSegment()
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (holderAnswers(m_key))
            return false;
    }
    // Detaching removes the segment only when no live process is attached any more.
    m_memory.detach();
    return true;
}

SingleApplication::~SingleApplication()
{
    if (m_memory.isAttached())
        m_memory.detach();
    if (m_server) {
        m_server->close();
        delete m_server;
        m_server = nullptr;
    }
}

bool writeAppMessage(const QString &key, const QString &message, QObject *socketParent)
{
    QLocalSocket *socket = new QLocalSocket(socketParent);
    socket->connectToServer(SingleApplication::serverName(key), QIODevice::WriteOnly);
    bool ok = false;
    if (!socket->waitForConnected(kWaitMs)) {
        qCritical() << socket->errorString().toLatin1();
    } else {
        socket->write(message.toUtf8());
        if (!socket->waitForBytesWritten(kWaitMs)) {
            qCritical() << socket->errorString().toLatin1();
        } else {
            socket->disconnectFromServer();
            ok = true;
        }
    }
    if (socketParent)
        socket->deleteLater();
    else
        delete socket;
    return ok;
}

bool SingleApplication::sendMessage(const QString &message)
{
    if (!m_running)
        return false;
    return writeAppMessage(m_key, message, this);
}

void SingleApplication::receiveMessage()
{
    if (!m_server)
        return;
    QLocalSocket *socket = m_server->nextPendingConnection();
    if (!socket)
        return;
    socket->deleteLater();
    // The sender may already have written and gone; what arrived before is still readable.
    if (socket->bytesAvailable() == 0 && !socket->waitForReadyRead(kWaitMs)) {
        // A liveness probe connects and leaves without a word.
        if (socket->error() != QLocalSocket::PeerClosedError)
            qCritical() << socket->errorString().toLatin1();
        return;
    }
    QByteArray bytes = socket->readAll();
    const int zero = bytes.indexOf('\0');
    if (zero >= 0)
        bytes.truncate(zero);
    const QString text = QString::fromUtf8(bytes);
    emit messageAvailable(text);
    socket->disconnectFromServer();
    if (text == QLatin1String("app_exit"))
        QCoreApplication::exit(0);
}

} // namespace OV
