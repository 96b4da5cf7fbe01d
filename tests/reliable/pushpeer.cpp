/*
 * Runs the push server script as a child process and talks to it in lines: a compact JSON command
 * goes to its input and one JSON line comes back on its output. start() has to succeed first,
 * since it reads the greeting that carries the port. Both start() and command() collect output in
 * m_pending and cut one line off the front, so bytes after the newline wait for the next call. The
 * remaining requests go through command() and reduce the reply to a bool or an array.
 */
#include "pushpeer.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QStandardPaths>

PushPeer::PushPeer() = default;

PushPeer::~PushPeer()
{
    stop();
}

bool PushPeer::start(QString *error)
{
    // Debian's interpreter first: a python3 found earlier in PATH may be a slow wrapper.
    QString python = QStandardPaths::findExecutable(QStringLiteral("python3"),
                                                    {QStringLiteral("/usr/bin")});
    if (python.isEmpty())
        python = QStringLiteral("python3");
    m_process.setProgram(python);
    // Port 0 leaves the choice of a free port to the system, so parallel runs do not collide. The
    // script reports the chosen port in its first line.
    m_process.setArguments({QStringLiteral(OV_SOURCE_DIR "/tools/sandbox/push.py"),
                            QStringLiteral("--port"), QStringLiteral("0")});
    // Errors of the script go straight to the test's own error output, which keeps standard output
    // for protocol lines.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start();
    if (!m_process.waitForStarted(5000)) {
        if (error)
            *error = m_process.errorString();
        return false;
    }
    QElapsedTimer timer;
    timer.start();
    // The 10 seconds cover the whole greeting, not each read: after 4000 ms the next wait gets
    // 6000.
    while (!m_pending.contains('\n') && timer.elapsed() < 10000) {
        if (!m_process.waitForReadyRead(10000 - int(timer.elapsed())))
            break;
        m_pending += m_process.readAllStandardOutput();
    }
    const int nl = m_pending.indexOf('\n');
    const QString first = QString::fromUtf8(m_pending.left(nl));
    m_pending.remove(0, nl + 1);
    const auto match = QRegularExpression(QStringLiteral("^push port (\\d+)$")).match(first);
    // Without a newline nl is -1, the remove above took 0 bytes, and the start counts as failed.
    if (nl < 0 || !match.hasMatch()) {
        if (error)
            *error = QStringLiteral("unexpected first line: ") + first;
        stop();
        return false;
    }
    m_port = quint16(match.captured(1).toUInt());
    return true;
}

void PushPeer::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    // Closing its input lets the child end by itself. It is killed only if it is still there after
    // 3 seconds.
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(3000)) {
        m_process.kill();
        m_process.waitForFinished(3000);
    }
}

QJsonObject PushPeer::command(const QJsonObject &cmd, int timeoutMs)
{
    // A failure here has the same shape as a reply, so callers just read "ok" and need no special
    // case.
    if (m_process.state() != QProcess::Running)
        return {{QStringLiteral("ok"), false}, {QStringLiteral("error"), QStringLiteral("down")}};
    m_process.write(QJsonDocument(cmd).toJson(QJsonDocument::Compact) + '\n');
    m_process.waitForBytesWritten(timeoutMs);
    QElapsedTimer timer;
    timer.start();
    while (!m_pending.contains('\n') && timer.elapsed() < timeoutMs) {
        if (!m_process.waitForReadyRead(timeoutMs - int(timer.elapsed())))
            break;
        m_pending += m_process.readAllStandardOutput();
    }
    const int nl = m_pending.indexOf('\n');
    if (nl < 0)
        return {{QStringLiteral("ok"), false}, {QStringLiteral("error"), QStringLiteral("timeout")}};
    const QByteArray line = m_pending.left(nl);
    m_pending.remove(0, nl + 1);
    return QJsonDocument::fromJson(line).object();
}

bool PushPeer::set(const QJsonObject &options)
{
    QJsonObject cmd = options;
    // Set after the copy, so a "cmd" among the options cannot change which command is sent.
    cmd[QStringLiteral("cmd")] = QStringLiteral("set");
    return command(cmd).value(QStringLiteral("ok")).toBool();
}

bool PushPeer::send(const QJsonObject &message)
{
    QJsonObject cmd = message;
    cmd[QStringLiteral("cmd")] = QStringLiteral("send");
    return command(cmd).value(QStringLiteral("ok")).toBool();
}

QJsonArray PushPeer::received(int msgid)
{
    QJsonObject cmd{{QStringLiteral("cmd"), QStringLiteral("received")}};
    // A negative id leaves the key out, which asks for the messages of every id.
    if (msgid >= 0)
        cmd[QStringLiteral("msgid")] = msgid;
    return command(cmd).value(QStringLiteral("messages")).toArray();
}

bool PushPeer::waitFor(int msgid, int count, int timeoutMs)
{
    // The peer takes seconds, so 5000 ms becomes 5.0. The extra 5 seconds on this side let the
    // peer's own answer about a missed count arrive before command() gives up.
    return command({{QStringLiteral("cmd"), QStringLiteral("wait")},
                    {QStringLiteral("msgid"), msgid},
                    {QStringLiteral("count"), count},
                    {QStringLiteral("timeout"), timeoutMs / 1000.0}},
                   timeoutMs + 5000)
        .value(QStringLiteral("ok"))
        .toBool();
}

bool PushPeer::waitConnections(int count, int timeoutMs)
{
    return command({{QStringLiteral("cmd"), QStringLiteral("wait_connections")},
                    {QStringLiteral("count"), count},
                    {QStringLiteral("timeout"), timeoutMs / 1000.0}},
                   timeoutMs + 5000)
        .value(QStringLiteral("ok"))
        .toBool();
}
