#pragma once

// What the tests' server child processes (redis-server, janus) share: waiting until one
// answers on its loopback port, and stopping it by its pid.

#include <QByteArray>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QProcess>
#include <QTcpSocket>
#include <QThread>

// True once request sent to 127.0.0.1:port gets an answer containing expected (any answer
// when it is empty); false when the process ends first or timeoutMs pass.
inline bool waitForAnswer(const QProcess &process, quint16 port, const QByteArray &request,
                          const QByteArray &expected, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        if (socket.waitForConnected(500)) {
            socket.write(request);
            if (socket.waitForReadyRead(1000)) {
                const QByteArray answer = socket.readAll();
                if (!answer.isEmpty() && (expected.isEmpty() || answer.contains(expected)))
                    return true;
            }
        }
        if (process.state() != QProcess::Running)
            return false;
        QThread::msleep(50);
    }
    return false;
}

inline void stopChild(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}
