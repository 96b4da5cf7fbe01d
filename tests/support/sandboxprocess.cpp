/*
 * Runs the Python sandbox server as a child process and talks to it over local HTTP. A start
 * launches the script and polls a JSON file in the temporary folder until it names the ports,
 * which the URLs and control calls then depend on. Faults, uploaded files and the request log all
 * go through one blocking control call that answers with a null value on failure, so the methods
 * built on it turn any failure into false, an empty string or an empty array.
 */
#include "tests/support/sandboxprocess.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QTcpSocket>

namespace OV {
namespace Test {

namespace {
// A loaded machine can take long to start Python.
constexpr int kStartTimeoutMs = 60000;
// Applies separately to connecting, writing and reading the reply, so one control call can block
// for about 15 seconds at worst.
constexpr int kControlTimeoutMs = 5000;
} // namespace

SandboxProcess::SandboxProcess()
{
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
}

SandboxProcess::~SandboxProcess()
{
    stop();
}

bool SandboxProcess::start(QString *error, const QStringList &extraArgs)
{
    auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    if (!m_dir.isValid())
        return fail(QStringLiteral("no temporary folder"));
    const QString portsFile = m_dir.filePath(QStringLiteral("ports.json"));
    // A file left by an earlier start would be read at once and give ports of a process that is
    // gone.
    QFile::remove(portsFile);
    QStringList args{QStringLiteral(OV_SANDBOX_SCRIPT), QStringLiteral("--port"), QStringLiteral("0"),
                     QStringLiteral("--ports-file"), portsFile,
                     QStringLiteral("--config-out"), configPath(), QStringLiteral("--quiet")};
    // The default is added only when the caller did not pass the option as an argument of its own,
    // so the script sees it once.
    if (!extraArgs.contains(QStringLiteral("--push-port")))
        args << QStringLiteral("--push-port") << QStringLiteral("-1");
    args += extraArgs;
    m_process.start(QStringLiteral("python3"), args);
    if (!m_process.waitForStarted(kStartTimeoutMs))
        return fail(QStringLiteral("python3 did not start: ") + m_process.errorString());

    // The sandbox writes the file atomically once every socket listens.
    QDeadlineTimer deadline(kStartTimeoutMs);
    while (!deadline.hasExpired()) {
        QFile file(portsFile);
        // Until the file exists the open fails and the loop goes on to check the process, so a
        // script that dies early is reported with its exit code instead of after the full timeout.
        if (file.open(QIODevice::ReadOnly)) {
            const QJsonObject ports = QJsonDocument::fromJson(file.readAll()).object();
            m_ports.clear();
            for (const QJsonValue &v : ports.value(QStringLiteral("http")).toArray())
                m_ports.append(v.toInt());
            m_controlPort = ports.value(QStringLiteral("control")).toInt();
            m_pushPort = ports.value(QStringLiteral("push")).toInt();
            // Three HTTP ports and a control port are required. The push port is not, and reads as
            // 0 when the file has no entry for it.
            if (m_ports.size() >= 3 && m_controlPort > 0)
                return true;
        }
        if (m_process.state() == QProcess::NotRunning)
            return fail(QStringLiteral("sandbox exited with code %1").arg(m_process.exitCode()));
        m_process.waitForFinished(20); // also a short pause between looks at the file
    }
    stop();
    return fail(QStringLiteral("sandbox did not report its ports"));
}

void SandboxProcess::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    // The process gets 3 seconds to end by itself before it is killed, so a stop can take up to
    // about 6 seconds.
    m_process.terminate();
    if (!m_process.waitForFinished(3000)) {
        m_process.kill();
        m_process.waitForFinished(3000);
    }
}

bool SandboxProcess::isRunning() const
{
    return m_process.state() == QProcess::Running;
}

QString SandboxProcess::baseUrl(int index) const
{
    // An index out of range gives port 0 in the URL rather than an error.
    return QStringLiteral("http://127.0.0.1:%1/").arg(port(index));
}

QStringList SandboxProcess::baseUrls() const
{
    QStringList urls;
    for (int i = 0; i < m_ports.size(); ++i)
        urls << baseUrl(i);
    return urls;
}

int SandboxProcess::port(int index) const
{
    return index >= 0 && index < m_ports.size() ? m_ports.at(index) : 0;
}

QString SandboxProcess::configPath() const
{
    return m_dir.filePath(QStringLiteral("config"));
}

QJsonValue SandboxProcess::control(const QString &action, const QJsonObject &args) const
{
    if (m_controlPort <= 0)
        return QJsonValue();
    // Plain blocking socket: no event loop runs here, so nothing of the test is re-entered.
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(m_controlPort));
    if (!socket.waitForConnected(kControlTimeoutMs))
        return QJsonValue();
    const QByteArray body = QJsonDocument(args).toJson(QJsonDocument::Compact);
    // With HTTP/1.0 the end of the reply is marked by the server closing the connection, which is
    // what the read loop below waits for.
    QByteArray request = "POST /__control/" + action.toUtf8() + " HTTP/1.0\r\n"
                         "Host: 127.0.0.1\r\nContent-Type: application/json\r\n"
                         "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    socket.write(request);
    socket.waitForBytesWritten(kControlTimeoutMs);
    QByteArray reply;
    QDeadlineTimer deadline(kControlTimeoutMs);
    while (socket.state() == QAbstractSocket::ConnectedState && !deadline.hasExpired()) {
        // The deadline can run out between the loop check and this call; the wait then still gets
        // 1 ms.
        if (socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
            reply += socket.readAll();
    }
    // Picks up bytes still buffered when the connection closed, after the loop has stopped
    // reading.
    reply += socket.readAll();
    const int split = reply.indexOf("\r\n\r\n");
    // In "HTTP/1.0 200 OK" the version takes positions 0 to 7 and a space position 8, so the
    // status code starts at 9. Any status other than 200 gives a null value, as does a reply
    // without the blank line that ends the headers.
    if (!reply.startsWith("HTTP/1.") || split < 0 || !reply.mid(9, 3).startsWith("200"))
        return QJsonValue();
    const QJsonDocument doc = QJsonDocument::fromJson(reply.mid(split + 4));
    if (doc.isObject())
        return doc.object();
    if (doc.isArray())
        return doc.array();
    return QJsonValue();
}

bool SandboxProcess::setFault(const QString &path, const QJsonObject &fault, int base)
{
    QJsonObject args = fault;
    // Inserted after the copy, so the path argument replaces a "path" already in the fault. A
    // negative base is left out of the request altogether.
    args.insert(QStringLiteral("path"), path);
    if (base >= 0)
        args.insert(QStringLiteral("base"), base);
    // A null value from a failed call turns into an empty object, whose missing "ok" reads as
    // false.
    return control(QStringLiteral("fault"), args).toObject().value(QStringLiteral("ok")).toBool();
}

bool SandboxProcess::reset()
{
    return control(QStringLiteral("reset")).toObject().value(QStringLiteral("ok")).toBool();
}

bool SandboxProcess::putUpdateFile(const QString &path, const QByteArray &data)
{
    // JSON strings cannot carry arbitrary bytes, so the data travels as base64.
    const QJsonObject args{{QStringLiteral("path"), path},
                           {QStringLiteral("data"), QString::fromLatin1(data.toBase64())}};
    return control(QStringLiteral("update_file"), args).toObject().value(QStringLiteral("ok")).toBool();
}

QString SandboxProcess::putMediaFile(const QString &name, const QByteArray &data,
                                     const QString &type)
{
    const QJsonObject args{{QStringLiteral("name"), name},
                           {QStringLiteral("data"), QString::fromLatin1(data.toBase64())},
                           {QStringLiteral("type"), type}};
    const QJsonObject reply = control(QStringLiteral("put_file"), args).toObject();
    if (!reply.value(QStringLiteral("ok")).toBool())
        return QString();
    // The URL is built here from the first HTTP port, and the name goes in without
    // percent-encoding.
    return baseUrl(0) + QStringLiteral("media/") + name;
}

QString SandboxProcess::putStoreFile(const QString &key, const QByteArray &data)
{
    const QJsonObject args{{QStringLiteral("key"), key},
                           {QStringLiteral("data"), QString::fromLatin1(data.toBase64())}};
    const QJsonObject reply = control(QStringLiteral("store_put"), args).toObject();
    // Unlike the media URL, this one is taken from the sandbox's reply.
    return reply.value(QStringLiteral("ok")).toBool() ? reply.value(QStringLiteral("url")).toString() : QString();
}

QJsonArray SandboxProcess::requests() const
{
    // An empty array can mean that nothing was requested or that the control call failed.
    return control(QStringLiteral("requests")).toObject().value(QStringLiteral("requests")).toArray();
}

QJsonArray SandboxProcess::requests(const QString &path) const
{
    QJsonArray matching;
    for (const QJsonValue &v : requests()) {
        // The path must match exactly; matches keep the order of the full list, which is fetched
        // anew on each call.
        if (v.toObject().value(QStringLiteral("path")).toString() == path)
            matching.append(v);
    }
    return matching;
}

} // namespace Test
} // namespace OV
