/*
 * Runs a real janus for tests that need a live gateway. start() settles the port, writes three
 * configuration files from m_port and m_secret, launches the process and returns true only once
 * the gateway answers over HTTP. Clients then connect with url() and secret(), which match what
 * was written. Until the first start() the port is 0, so url() is of no use before it.
 */
#pragma once

// A Janus gateway child process on a free loopback port with a configuration written to a
// temporary folder: the VideoRoom plug-in and the HTTP transport only, an API secret, no event
// handlers, loggers or recordings. Stopped by its pid (kept across stop/start: a restart comes
// back on the same port).

#include "tests/sdk/roomwire/childserver.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>

class JanusServer
{
public:
    explicit JanusServer(const QByteArray &secret = "media-test-secret") : m_secret(secret) {}
    ~JanusServer() { stop(); }

    static QString libraryFolder() { return QStringLiteral("/usr/lib/x86_64-linux-gnu/janus"); }
    // Checks the executable and the two libraries the configuration leaves enabled, so a caller
    // can tell a missing install from a failed start.
    static bool available()
    {
        return !QStandardPaths::findExecutable("janus").isEmpty()
               && QFile::exists(libraryFolder() + "/plugins/libjanus_videoroom.so")
               && QFile::exists(libraryFolder() + "/transports/libjanus_http.so");
    }

    bool start()
    {
        // Port 0 lets the system pick a free one. The probe closes at the end of this block, which
        // releases the port for janus to bind; later starts skip the block and reuse the number.
        if (m_port == 0) {
            QTcpServer probe;
            if (!probe.listen(QHostAddress::LocalHost, 0))
                return false;
            m_port = probe.serverPort();
        }
        if (!writeConfig())
            return false;
        // Merged so that output() also holds what janus writes to stderr.
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start("janus", {"-C", m_dir.filePath("janus.jcfg"), "-F", m_dir.path()});
        if (!m_process.waitForStarted(10000))
            return false;
        // A started process is not yet listening, so this polls for up to 20 seconds and gives up
        // early if janus exits.
        return waitForAnswer(m_process, m_port, "GET /janus/info HTTP/1.0\r\n\r\n", "janus", 20000);
    }

    void stop() { stopChild(m_process); }

    quint16 port() const { return m_port; }
    QByteArray secret() const { return m_secret; }
    QByteArray url() const { return "http://127.0.0.1:" + QByteArray::number(m_port) + "/janus"; }
    // Drains the buffer: a second call returns only what was printed since the first.
    QByteArray output() { return m_process.readAll(); }

private:
    // False when the file can't be opened or the write is short. The file is closed on return, so
    // its text is on disk before janus is launched.
    bool write(const QString &name, const QByteArray &text)
    {
        QFile file(m_dir.filePath(name));
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
    }

    // Every plug-in but the VideoRoom, every transport but HTTP.
    static QByteArray othersThan(const QString &folder, const QString &kept)
    {
        // Names are joined with commas for a disable setting: a folder with a.so, b.so and the
        // kept c.so gives "a.so,b.so". An empty kept matches no file, so everything is listed; a
        // missing folder gives an empty text.
        QStringList names;
        for (const QString &name : QDir(libraryFolder() + "/" + folder).entryList({"*.so"}, QDir::Files))
            if (name != kept)
                names << name;
        return names.join(',').toUtf8();
    }

    bool writeConfig()
    {
        const QByteArray lib = libraryFolder().toUtf8();
        const QByteArray core =
            "general: {\n"
            "  configs_folder = \"" + m_dir.path().toUtf8() + "\"\n"
            "  plugins_folder = \"" + lib + "/plugins\"\n"
            "  transports_folder = \"" + lib + "/transports\"\n"
            "  events_folder = \"" + lib + "/events\"\n"
            "  loggers_folder = \"" + lib + "/loggers\"\n"
            "  debug_level = 3\n"
            "  api_secret = \"" + m_secret + "\"\n"
            "  session_timeout = 60\n"
            "}\n"
            "nat: {\n  nice_debug = false\n  ice_ignore_list = \"vmnet\"\n}\n"
            "media: {\n}\n"
            "plugins: {\n  disable = \"" + othersThan("plugins", "libjanus_videoroom.so") + "\"\n}\n"
            "transports: {\n  disable = \"" + othersThan("transports", "libjanus_http.so") + "\"\n}\n"
            "loggers: {\n  disable = \"" + othersThan("loggers", QString()) + "\"\n}\n"
            "events: {\n  broadcast = false\n  disable = \"" + othersThan("events", QString()) + "\"\n}\n";
        const QByteArray http = "general: {\n  json = \"compact\"\n  base_path = \"/janus\"\n  http = true\n"
                                "  port = " + QByteArray::number(m_port) + "\n  ip = \"127.0.0.1\"\n  https = false\n}\n"
                                "admin: {\n  admin_http = false\n  admin_https = false\n}\n";
        const QByteArray room = "general: {\n  admin_key = \"" + m_secret + "\"\n  lock_rtp_forward = true\n}\n";
        return write("janus.jcfg", core) && write("janus.transport.http.jcfg", http)
               && write("janus.plugin.videoroom.jcfg", room);
    }

    QByteArray m_secret;
    // Declared before m_process, so it is destroyed after it and the folder outlives the process
    // that reads it.
    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
};
