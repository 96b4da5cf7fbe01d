/*
 * Checks the one-program-per-key rule with real processes: the test binary starts itself again as
 * a holder, which takes a key, prints what happens to it and runs until told to exit or killed.
 * Tests read those printed lines to know when the holder is ready and what it received, and talk
 * to it through SingleApplication or the static AppChannel calls. SingleApplication keeps one
 * instance per process, so cleanup() destroys it before the next test creates its own.
 */
#include "base/appchannel.h"
#include "base/singleapplication.h"

#include <QFileInfo>
#include <QProcess>
#include <QtTest>

#include <csignal>
#include <memory>
#include <vector>
#include <cstdio>

namespace {

// Qt messages logged in this process since init(); a holder's error output is forwarded to the
// console and does not land here.
QStringList g_messages;

void captureMessages(QtMsgType, const QMessageLogContext &, const QString &message)
{
    g_messages.append(message);
}

// The process id keeps parallel runs of this binary apart: tag "race" in process 4321 gives
// tst_single_race_4321.
QString uniqueKey(const char *tag)
{
    return QStringLiteral("tst_single_%1_%2").arg(QLatin1String(tag)).arg(QCoreApplication::applicationPid());
}

// Another program holding a key: this test binary started with "--holder <key>".
class Holder
{
public:
    // Returns without waiting for the child to start, which lets the race test launch several at
    // nearly the same time. Callers wait for the "ready" line before relying on the key being
    // held.
    explicit Holder(const QString &key)
    {
        m_process.setProgram(QCoreApplication::applicationFilePath());
        m_process.setArguments({QStringLiteral("--holder"), key});
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start();
    }
    ~Holder()
    {
        // Kills the child if it still runs, so a failed check does not leave a holder behind.
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }
    // Collects output until it contains the whole line. Earlier output is kept, so a line that
    // arrived together with another is still found by a later call.
    bool waitForLine(const QString &line, int timeoutMs = 5000)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < timeoutMs) {
            m_output += QString::fromUtf8(m_process.readAllStandardOutput());
            if (m_output.split(QLatin1Char('\n')).contains(line))
                return true;
            // Gives up early once the child has ended and its output is used up, so a losing
            // holder does not cost the full timeout.
            if (m_process.state() == QProcess::NotRunning && m_process.bytesAvailable() == 0)
                return false;
            // Waits in short steps and moves pipe data into the process object without an event
            // loop.
            m_process.waitForReadyRead(50);
        }
        return false;
    }
    QProcess &process() { return m_process; }

private:
    QProcess m_process;
    QString m_output;
};

int runHolder(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    OV::SingleApplication *single = OV::SingleApplication::create(QString::fromUtf8(argv[2]));
    // Here isRunning() means that another program has the key. Exit code 3 is what the race test
    // counts as a loser.
    if (single->isRunning())
        return 3;
    QObject::connect(single, &OV::SingleApplication::messageAvailable, [](const QString &message) {
        std::printf("message:%s\n", message.toUtf8().constData());
        // Output to a pipe is buffered in blocks, so without the flush the waiting test would not
        // see the line in time.
        std::fflush(stdout);
    });
    std::printf("ready\n");
    std::fflush(stdout);
    // Messages are received while this loop runs. The handler above just prints, so it is
    // SingleApplication that ends the loop on app_exit.
    const int code = app.exec();
    std::printf("exited:%d\n", code);
    std::fflush(stdout);
    // Must come before the return, while app still exists.
    OV::SingleApplication::destroy();
    return code;
}

} // namespace

// Each test picks its own key tag, so what one leaves behind, such as a killed holder's socket
// file, cannot affect the next.
class TestSingleApplication : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        g_messages.clear();
        qInstallMessageHandler(captureMessages);
    }
    void cleanup()
    {
        // A null handler puts Qt's default message output back.
        qInstallMessageHandler(nullptr);
        OV::SingleApplication::destroy();
    }

    void firstStartHoldsKeyAndReceives();
    void secondStartSendsToHolder();
    void appExitEndsReceiverWithZero();
    void killedHolderIsReplaced();
    void sendToAbsentProgramFailsQuietly();
    void simultaneousStartsLeaveOneHolder();
};

void TestSingleApplication::firstStartHoldsKeyAndReceives()
{
    const QString key = uniqueKey("first");
    OV::SingleApplication *single = OV::SingleApplication::create(key);
    // A repeated create() in the same process returns the existing object instead of treating
    // itself as a second program.
    QCOMPARE(OV::SingleApplication::create(key), single);
    QCOMPARE(OV::SingleApplication::instance(), single);
    QVERIFY(!single->isRunning());
    QVERIFY(OV::AppChannel::IsAppRunning(key));

    // Only the owner may connect: the socket file carries no group or other rights.
    const QFileInfo socketFile(OV::SingleApplication::serverName(key));
    QVERIFY(socketFile.exists());
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
        | QFile::WriteOther | QFile::ExeOther;
    // Masks out the owner's bits; a mode of 0600 leaves zero, while 0660 would leave the group
    // bits and fail.
    QCOMPARE(socketFile.permissions() & others, QFile::Permissions());

    QSignalSpy spy(single, &OV::SingleApplication::messageAvailable);
    QVERIFY(OV::AppChannel::SendAppMsg(key, QStringLiteral("app_show")));
    // Sender and receiver share this thread, so the message arrives only once the event loop
    // turns, which this macro does while it waits.
    QTRY_COMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("app_show"));

    // A zero byte cuts the message.
    QVERIFY(OV::AppChannel::SendAppMsg(key, QStringLiteral("ab") + QChar(0) + QStringLiteral("cd")));
    QTRY_COMPARE(spy.count(), 2);
    QCOMPARE(spy.at(1).at(0).toString(), QStringLiteral("ab"));

    OV::SingleApplication::destroy();
    QCOMPARE(OV::SingleApplication::instance(), nullptr);
    QVERIFY(!OV::AppChannel::IsAppRunning(key));
}

void TestSingleApplication::secondStartSendsToHolder()
{
    const QString key = uniqueKey("second");
    Holder holder(key);
    QVERIFY(holder.waitForLine(QStringLiteral("ready")));

    OV::SingleApplication *single = OV::SingleApplication::create(key);
    QVERIFY(single->isRunning());
    QVERIFY(single->sendMessage(QStringLiteral("app_show")));
    QVERIFY(holder.waitForLine(QStringLiteral("message:app_show")));
    // False means the 200 ms passed without an exit: app_show must not end the holder.
    QVERIFY(!holder.process().waitForFinished(200));
    QCOMPARE(holder.process().state(), QProcess::Running);
}

void TestSingleApplication::appExitEndsReceiverWithZero()
{
    const QString key = uniqueKey("exit");
    Holder holder(key);
    QVERIFY(holder.waitForLine(QStringLiteral("ready")));
    // Sent without a SingleApplication in this process; the key alone is enough to reach the
    // holder.
    QVERIFY(OV::AppChannel::SendAppMsg(key, QStringLiteral("app_exit")));
    QVERIFY(holder.waitForLine(QStringLiteral("message:app_exit")));
    QVERIFY(holder.waitForLine(QStringLiteral("exited:0")));
    QVERIFY(holder.process().waitForFinished(3000));
    QCOMPARE(holder.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(holder.process().exitCode(), 0);
}

void TestSingleApplication::killedHolderIsReplaced()
{
    const QString key = uniqueKey("killed");
    {
        Holder holder(key);
        QVERIFY(holder.waitForLine(QStringLiteral("ready")));
        ::kill(static_cast<pid_t>(holder.process().processId()), SIGKILL);
        // SIGKILL leaves the holder no chance to clean up. Waiting makes sure it is gone before
        // the key is checked.
        QVERIFY(holder.process().waitForFinished(3000));
    }
    // The killed process left its segment and socket file behind, which is no running program.
    QVERIFY(!OV::AppChannel::IsAppRunning(key));
    QVERIFY(!OV::AppChannel::SendAppMsg(key, QStringLiteral("app_show")));
    // The new start must take over the key despite the leftovers, and the message below proves
    // that its server really listens.
    OV::SingleApplication *single = OV::SingleApplication::create(key);
    QVERIFY(!single->isRunning());
    QSignalSpy spy(single, &OV::SingleApplication::messageAvailable);
    QVERIFY(OV::AppChannel::SendAppMsg(key, QStringLiteral("app_show")));
    QTRY_COMPARE(spy.count(), 1);
}

void TestSingleApplication::sendToAbsentProgramFailsQuietly()
{
    const QString key = uniqueKey("absent");
    QVERIFY(!OV::AppChannel::IsAppRunning(key));
    QVERIFY(!OV::AppChannel::SendAppMsg(key, QStringLiteral("app_show")));
    // The false result is the whole report; nothing may be logged when no program is there.
    QVERIFY(g_messages.isEmpty());
}

void TestSingleApplication::simultaneousStartsLeaveOneHolder()
{
    // Starts racing for a fresh key: one may lose between finding no segment and creating it,
    // and must then find the winner rather than run as a second holder without a server.
    for (int round = 0; round < 5; ++round) {
        // A fresh key per round, because the previous winner is killed when its round ends and may
        // leave files behind.
        const QString key = uniqueKey("race") + QString::number(round);
        std::vector<std::unique_ptr<Holder>> holders;
        for (int i = 0; i < 6; ++i)
            holders.push_back(std::make_unique<Holder>(key));
        int ready = 0;
        int second = 0;
        // The winner stays alive in the vector during the count, so a slow starter still meets a
        // held key. Six starts must give one "ready" and five exits with code 3.
        for (auto &holder : holders) {
            if (holder->waitForLine(QStringLiteral("ready"), 10000))
                ++ready;
            else if ((holder->process().state() == QProcess::NotRunning || holder->process().waitForFinished(5000))
                     && holder->process().exitCode() == 3)
                ++second;
        }
        QCOMPARE(ready, 1);
        QCOMPARE(second, 5);
    }
}

int main(int argc, char **argv)
{
    // Decided before the application object below exists, because runHolder() builds its own and a
    // process may have just one.
    if (argc == 3 && qstrcmp(argv[1], "--holder") == 0)
        return runHolder(argc, argv);
    QCoreApplication app(argc, argv);
    TestSingleApplication test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_singleapplication.moc"
