// Starts the real program under the X server the tests run on.

#include "base/appchannel.h"

#include <QProcess>
#include <QtTest>

#include <csignal>

namespace {

// AppChannel finds the running program by this key, so the checks and the app_exit messages below
// work only if the program registers under the same one.
const QString kKey = QStringLiteral("mervik_classroom");

QString programPath()
{
    return QStringLiteral(OV_BIN_DIR "/mervik_classroom");
}

// True once a top-level window with the program's title is mapped on the display.
bool windowShown()
{
    QProcess info;
    info.start(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")});
    // A missing xwininfo, or one that takes over 3 seconds, counts as no window; callers poll, so
    // they simply ask again.
    if (!info.waitForFinished(3000))
        return false;
    // The quotes belong to the search: xwininfo prints titles in quotes, so a longer title that
    // merely contains these characters does not match.
    return QString::fromUtf8(info.readAllStandardOutput()).contains(QStringLiteral("\"岚栖\""));
}

void startProgram(QProcess &process, const QStringList &arguments = {})
{
    process.setProgram(programPath());
    process.setArguments(arguments);
    // The program's output goes straight to the test's own, so no unread pipe can fill up and
    // block it.
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start();
}

// Log files of this test's runs, in the data folder the program uses.
int logFileCount()
{
    // XDG_DATA_HOME has to be set for the run; a folder that does not exist yet counts as 0 files.
    const QString folder = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Pelora/log");
    return QDir(folder).entryList({QStringLiteral("Classroom_*.txt")}, QDir::Files).size();
}

void stop(QProcess &process)
{
    // A process that has already ended is left alone, so this may follow a normal exit.
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(3000);
    }
}

} // namespace

// Each test starts the program as a child process, waits until its channel answers or its window
// is mapped, and ends it with app_exit so that the next test finds the key free.
class TestMainProgram : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // A skip in initTestCase skips the tests of the whole class.
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("needs an X display (run under xvfb-run)");
        QVERIFY(QFileInfo::exists(programPath()));
        // An instance left running would make the first start behave like a second one.
        QVERIFY(!OV::AppChannel::IsAppRunning(kKey));
    }

    void secondStartRaisesFirstAndExitsZero();
    void killedInstanceIsReplaced();
};

void TestMainProgram::secondStartRaisesFirstAndExitsZero()
{
    QProcess first;
    startProgram(first);
    QTRY_VERIFY_WITH_TIMEOUT(OV::AppChannel::IsAppRunning(kKey), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(windowShown(), 30000);
    // Counted once the window is up, as the baseline for the second start.
    const int logFiles = logFileCount();
    QVERIFY(logFiles >= 1);

    QProcess second;
    startProgram(second, {QStringLiteral("noCheckUpdate")});
    QVERIFY(second.waitForFinished(10000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    QCOMPARE(first.state(), QProcess::Running);
    // The second start wrote no log file of its own.
    QCOMPARE(logFileCount(), logFiles);

    QVERIFY(OV::AppChannel::SendAppMsg(kKey, QStringLiteral("app_exit")));
    QVERIFY(first.waitForFinished(10000));
    QCOMPARE(first.exitStatus(), QProcess::NormalExit);
    QCOMPARE(first.exitCode(), 0);
    QVERIFY(!OV::AppChannel::IsAppRunning(kKey));
}

void TestMainProgram::killedInstanceIsReplaced()
{
    QProcess killed;
    startProgram(killed);
    QTRY_VERIFY_WITH_TIMEOUT(OV::AppChannel::IsAppRunning(kKey), 30000);
    ::kill(static_cast<pid_t>(killed.processId()), SIGKILL);
    // SIGKILL cannot be caught, so the program had no chance to release its channel before the
    // next start.
    QVERIFY(killed.waitForFinished(3000));

    QProcess next;
    startProgram(next);
    // A start that took the dead instance for a live one would exit like a second start and map no
    // window.
    QTRY_VERIFY_WITH_TIMEOUT(windowShown(), 30000);
    QCOMPARE(next.state(), QProcess::Running);
    QVERIFY(OV::AppChannel::SendAppMsg(kKey, QStringLiteral("app_exit")));
    QVERIFY(next.waitForFinished(10000));
    QCOMPARE(next.exitCode(), 0);
    stop(next);
}

QTEST_GUILESS_MAIN(TestMainProgram)
#include "tst_mainprogram.moc"
