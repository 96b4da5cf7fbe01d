#pragma once

// A participant of a room on the room server as a process of its own (roomparticipant, at
// ROOMPARTICIPANT_PATH), driven by its commands and holding every line it printed.

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QtTest>

#include <functional>

class Participant
{
public:
    // env: the process's environment (the test's own when empty).
    Participant(unsigned room, unsigned uid, unsigned identity, const QString &name,
                const QProcessEnvironment &env = QProcessEnvironment())
    {
        m_process.setProgram(QStringLiteral(ROOMPARTICIPANT_PATH));
        m_process.setArguments({QString::number(room), QString::number(uid),
                                QString::number(identity), name});
        if (!env.isEmpty())
            m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, &m_process, [this] {
            m_buffer += m_process.readAllStandardOutput();
            int end;
            while ((end = m_buffer.indexOf('\n')) >= 0) {
                m_lines << QString::fromUtf8(m_buffer.left(end));
                m_buffer.remove(0, end + 1);
            }
        });
        m_process.start();
    }
    ~Participant()
    {
        // A failed test shows what each of its processes saw last.
        if (QTest::currentTestFailed()) {
            const QStringList tail = m_lines.mid(qMax(0, m_lines.size() - 40));
            qWarning("participant %s, its last %d lines:\n  %s", qPrintable(m_process.arguments().join(' ')),
                     int(tail.size()), qPrintable(tail.join("\n  ")));
        }
        if (m_process.state() != QProcess::NotRunning) {
            send("quit");
            if (!m_process.waitForFinished(10000))
                m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    void send(const QString &command) { m_process.write((command + '\n').toUtf8()); }
    // Events that start with prefix, without the "event " mark.
    QStringList events(const QString &prefix = QString()) const
    {
        QStringList out;
        for (const QString &line : m_lines) {
            if (line.startsWith("event " + prefix))
                out << line.mid(6);
        }
        return out;
    }
    QStringList logs() const { return m_lines.filter(QRegularExpression("^log ")); }
    bool has(const QString &line) const { return m_lines.contains(line); }
    void crash()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    void clear() { m_lines.clear(); }

    // The rc of a command that answers a number (level, pictures); -1000 when none came.
    int ask(const QString &command, int timeoutMs)
    {
        const QString word = command.section(' ', 0, 0);
        const int before = results(word).size();
        send(command);
        if (!QTest::qWaitFor([&] { return results(word).size() > before; }, timeoutMs))
            return -1000;
        return results(word).last();
    }
    // Asks again until the answer passes the check.
    bool waitFor(const QString &command, const std::function<bool(int)> &check, int timeoutMs)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < timeoutMs) {
            if (check(ask(command, timeoutMs)))
                return true;
            QTest::qWait(100);
        }
        return false;
    }

private:
    QList<int> results(const QString &word) const
    {
        QList<int> out;
        const QString mark = "result(" + word + ",";
        for (const QString &line : m_lines) {
            if (line.startsWith(mark))
                out << line.mid(mark.size()).chopped(1).toInt();
        }
        return out;
    }

    QProcess m_process;
    QByteArray m_buffer;
    QStringList m_lines;
};
