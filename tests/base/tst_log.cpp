/*
 * Tests the log from its start to a crash: line format, file rolling, the writer thread with its
 * bounded queue, the upload records and the crash dumps. Tests mostly start a Log in a fresh
 * folder, send lines, stop it and then read back the text files, the upload_info store and the
 * *.dmp files. Stop comes before most reads because lines are queued and written by another
 * thread. Real crashes happen in a helper process, whose log, dump and records are examined from
 * outside. Several tests rely on exact byte counts, so a change of the line format reaches them
 * too.
 */
#include "base/crashhandler.h"
#include "base/log.h"
#include "base/loguploadrecord.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <thread>
#include <vector>

using OV::Log;
using OV::LogUploadRecord;

namespace {

// Matches a stamp such as 2026-01-02 03:04:05.006, which is 23 characters long; lengths worked out
// further down depend on that.
const QString kStamp = QStringLiteral(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3})");

// Lines end in CR LF, so a finished file splits into its lines plus one empty part, which is
// dropped, while an unfinished last line stays visible. A file that cannot be opened gives one
// marker line, to show up in a failure message.
QStringList readLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {QStringLiteral("<unreadable>")};
    const QString text = QString::fromUtf8(file.readAll());
    QStringList lines = text.split(QStringLiteral("\r\n"));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// Reads the rows through a second store on the same database, in some tests while a Log is still
// running. An empty result stands both for no rows and for a store that did not open.
QVector<LogUploadRecord::UploadRecord> recordsIn(const QString &folder)
{
    QVector<LogUploadRecord::UploadRecord> rows;
    LogUploadRecord store(folder + QStringLiteral("/upload_info"), QStringLiteral("reader"));
    if (store.Init())
        store.GetAllRecords(rows);
    return rows;
}

QStringList dumpsIn(const QString &folder)
{
    return QDir(folder).entryList({QStringLiteral("*.dmp")}, QDir::Files, QDir::Name);
}

} // namespace

class TstLog : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void lineFormatPerLevel();
    void uploaderStartedWhenPresent();
    void newFilePerStart();
    void debugModeWritesNoFile();
    void runLogRegisteredOnceAfterLogin();
    void noLoginNoRunLogRecord();
    void earlierRunsReleasedAtStart();
    void corruptUploadDatabaseLogsAndGoesOn();
    void formattedLineIsCut();
    void manyThreadsKeepLinesWhole();
    void linesReachFileWhileRunning_data();
    void linesReachFileWhileRunning();
    void fullQueueDropsNewestAndSaysWhere();
    void floodKeepsOrCountsEveryLine();
    void stopWithIdleWriterIsPrompt();
    void writerThreadHasItsOwnCrashStack();
    void filesRollAtTheSizeLimit_data();
    void filesRollAtTheSizeLimit();
    void lineLongerThanAFileIsCut();
    void longValuesAreCut_data();
    void longValuesAreCut();
    void synchronousAfterCrashNotice();
    void dumpFileName();
    void crashInHelper_data();
    void crashInHelper();
    void twoCrashesKeepTwoDumps();
    void crashWithHeapLockedEndsAndIsRecordedNextStart();

private:
    std::unique_ptr<Log> startLog(const QStringList &args = {});
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_folder;
};

// Only the temporary folder is made here. The log folder in it does not exist yet, so a test that
// puts something there before the start has to create it.
void TstLog::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_folder = m_dir->filePath(QStringLiteral("log"));
}

// Prefix, folder, environment and uploader are set before Start, which opens the file and tries
// the uploader. As the uploader path leads nowhere, a log file from here holds a "Start log
// process failed" line. Stopping the log is left to the caller.
std::unique_ptr<Log> TstLog::startLog(const QStringList &args)
{
    auto log = std::make_unique<Log>();
    log->SetFilePrefix(QStringLiteral("Classroom"));
    log->SetLogFolder(m_folder);
    log->SetEnvName(QStringLiteral("PD"));
    // Never the real uploader here: a path that does not exist.
    log->SetUploaderProgram(m_dir->filePath(QStringLiteral("no-uploader")));
    log->Start(args);
    return log;
}

void TstLog::lineFormatPerLevel()
{
    QVERIFY(!Log::dropsDebugLines());
    auto log = startLog();
    // dropsDebugLines() is static and describes the whole process: true while a log writes to its
    // file, false again after Stop. It tells callers whether formatting a debug line is wasted
    // work.
    QVERIFY(Log::dropsDebugLines());
    qDebug("debug-marker");
    // __LINE__ + 1 stands for the line right below, so the two have to stay next to each other:
    // anything put between them makes the expected number wrong. The same goes for the two pairs
    // that follow.
    const int infoLine = __LINE__ + 1;
    qInfo("info-marker");
    const int warnLine = __LINE__ + 1;
    qWarning() << "warning-marker" << QStringLiteral("quoted") << 42;
    const int critLine = __LINE__ + 1;
    qCritical("critical-marker");
    log->LogMsg(OV::INFO, QStringLiteral("direct-marker"));
    log->LogMsg(OV::DEBUG, QStringLiteral("direct-debug"));
    log->Stop();
    QVERIFY(!Log::dropsDebugLines());

    const QStringList lines = readLines(log->filePath());
    const QString file = QStringLiteral(__FILE__);
    // Demands exactly one line of the full form, from stamp to end, such as [INFO]:File:(path)
    // Line:(n) and then two blanks and the text. Everything but the stamp is escaped because
    // brackets and dots are special in a pattern.
    auto expect = [&](const QString &tag, int line, const QString &text) {
        const QRegularExpression re(QStringLiteral("^") + kStamp + QRegularExpression::escape(
            tag + ":File:(" + file + ") Line:(" + QString::number(line) + ")  " + text) + "$");
        return lines.filter(re).size() == 1;
    };
    QVERIFY2(lines.first().contains(QRegularExpression(
                 "^" + kStamp + R"(\[ERROR\]:File:\(.*\) Line:\(\d+\)  CreateConnections QThread::currentThreadId\(\)  \d+$)")),
             qPrintable(lines.first()));
    QVERIFY(expect("[INFO]", infoLine, "info-marker"));
    QVERIFY(expect("[WARNING]", warnLine, "warning-marker \"quoted\" 42"));
    QVERIFY(expect("[ERROR]", critLine, "critical-marker"));
    QVERIFY(lines.filter(QRegularExpression("^" + kStamp + R"(\[INFO\]:direct-marker$)")).size() == 1);
    QVERIFY(lines.filter(QRegularExpression(R"(\[ERROR\]:File:\(.*\) Line:\(\d+\)  Start log process failed$)")).size() == 1);
    QVERIFY(lines.filter(QStringLiteral("debug")).isEmpty());
    for (const QString &line : lines)
        QVERIFY2(line.contains(QRegularExpression("^" + kStamp + R"(\[(INFO|WARNING|ERROR)\]:)")), qPrintable(line));
}

void TstLog::uploaderStartedWhenPresent()
{
    auto log = std::make_unique<Log>();
    log->SetFilePrefix(QStringLiteral("Classroom"));
    log->SetLogFolder(m_folder);
    // A harmless stand-in that ends at once, not the real uploader.
    log->SetUploaderProgram(QStringLiteral("/bin/true"));
    log->Start(QStringList());
    log->Stop();
    const QStringList lines = readLines(log->filePath());
    QCOMPARE(lines.filter(QRegularExpression(R"(\[INFO\]:File:\(.*\) Line:\(\d+\)  Start log process succeed$)")).size(), 1);
    QCOMPARE(lines.filter(QStringLiteral("Start log process failed")).size(), 0);
}

void TstLog::newFilePerStart()
{
    auto first = startLog();
    first->Stop();
    auto second = startLog();
    second->Stop();
    QVERIFY(first->filePath() != second->filePath());
    const QStringList files = QDir(m_folder).entryList({QStringLiteral("*.txt")}, QDir::Files);
    QCOMPARE(files.size(), 2);
    // Two starts can fall within the same millisecond, so a name may carry a further number, as in
    // Classroom_2026_01_02_03_04_05_006_1.txt.
    for (const QString &name : files)
        QVERIFY2(name.contains(QRegularExpression(R"(^Classroom_\d{4}_\d\d_\d\d_\d\d_\d\d_\d\d_\d{3}(_\d+)?\.txt$)")),
                 qPrintable(name));
    QVERIFY(readLines(first->filePath()).size() >= 2);
    QVERIFY(readLines(second->filePath()).size() >= 2);
}

void TstLog::debugModeWritesNoFile()
{
    // Without the log's own handler these two messages reach the test framework. They have to be
    // announced before Start, and an announced message that does not come fails the test.
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("^CreateConnections")));
    QTest::ignoreMessage(QtCriticalMsg, "Start log process failed");
    auto log = startLog({QStringLiteral("app"), QStringLiteral("-debug")});
    QVERIFY(log->isDebugMode());
    QCOMPARE(log->filePath(), QString());
    // No handler of ours is installed.
    const QtMessageHandler current = qInstallMessageHandler(nullptr);
    qInstallMessageHandler(current);
    QVERIFY(current != &Log::QtMessageHandler);
    // Debug lines go to the console: callers must still format them.
    QVERIFY(!Log::dropsDebugLines());
    // The upload records open as usual.
    QVERIFY(log->uploadRecords() && log->uploadRecords()->isOpen());
    log->Stop();
    QCOMPARE(QDir(m_folder).entryList({QStringLiteral("*.txt")}, QDir::Files), QStringList());
}

void TstLog::runLogRegisteredOnceAfterLogin()
{
    auto log = startLog();
    log->SetUserInfo(11, QStringLiteral("13800000030"), QStringLiteral("First"));
    // The second login must end up in the same row as the first, not in a row of its own, and so
    // must the course id.
    log->SetUserInfo(12, QStringLiteral("13800000031"), QStringLiteral("Second"));
    log->UpdateOrderId(QStringLiteral("course-5"));
    log->Stop();
    const auto rows = recordsIn(m_folder);
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0].filePath, log->filePath());
    QCOMPARE(rows[0].logType, QStringLiteral("4"));
    QCOMPARE(rows[0].uid, QStringLiteral("12"));
    QCOMPARE(rows[0].userPhoneNum, QStringLiteral("13800000031"));
    QCOMPARE(rows[0].userName, QStringLiteral("Second"));
    QCOMPARE(rows[0].v1, QStringLiteral("course-5"));
    QCOMPARE(rows[0].v2, QStringLiteral("PD"));
    QCOMPARE(rows[0].version, QStringLiteral("2.0.2.13"));
    QCOMPARE(rows[0].flag, 1); // complete after a regular stop
}

void TstLog::noLoginNoRunLogRecord()
{
    auto log = startLog();
    log->Stop();
    QCOMPARE(recordsIn(m_folder).size(), 0);
}

void TstLog::earlierRunsReleasedAtStart()
{
    QVERIFY(QDir().mkpath(m_folder));
    {
        // The braces close the seeding store before the log opens the same database. Its row has
        // flag 0, not yet complete.
        LogUploadRecord store(m_folder + QStringLiteral("/upload_info"), QStringLiteral("seed"));
        QVERIFY(store.Init());
        store.SetUserInfo(1, QStringLiteral("13800000032"), QString());
        QVERIFY(store.AddFileRecord(QStringLiteral("/earlier/run.txt"), LogUploadRecord::RunLog, 0));
    }
    auto log = startLog();
    // Read before Stop, so it must be the start that turned the flag from 0 to 1. With no login,
    // the run's own file adds no row.
    const auto rows = recordsIn(m_folder);
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0].flag, 1);
    log->Stop();
}

void TstLog::corruptUploadDatabaseLogsAndGoesOn()
{
    QVERIFY(QDir().mkpath(m_folder));
    const QByteArray garbage(2048, '\x13');
    {
        QFile file(m_folder + QStringLiteral("/upload_info"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(garbage);
    }
    auto log = startLog();
    log->SetUserInfo(1, QStringLiteral("13800000033"), QString());
    qInfo("still logging");
    log->Stop();
    const QStringList lines = readLines(log->filePath());
    QCOMPARE(lines.filter(QStringLiteral("]:File:(")).filter(QStringLiteral("Create log upload table failed,")).size(), 1);
    QCOMPARE(lines.filter(QStringLiteral("still logging")).size(), 1);
    QFile file(m_folder + QStringLiteral("/upload_info"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The damaged file stays byte for byte as it was, neither repaired nor replaced.
    QCOMPARE(file.readAll(), garbage);
}

void TstLog::formattedLineIsCut()
{
    auto log = startLog();
    const QByteArray longText(5000, 'x');
    log->LogMsgFormat(OV::WARNING, "%s", longText.constData());
    log->LogMsgFormat(OV::INFO, "n=%d s=%s", 7, "ok");
    log->Stop();
    const QStringList lines = readLines(log->filePath());
    const QStringList cut = lines.filter(QStringLiteral("[WARNING]:x"));
    QCOMPARE(cut.size(), 1);
    // The stamp's own colons are at 13 and 16, so a search from 20 finds the one after [WARNING],
    // at 32. What follows is the 5000-character text cut to 4095, as much as 4096 bytes hold
    // beside a closing null.
    QCOMPARE(cut[0].mid(cut[0].indexOf(QLatin1Char(':'), 20) + 1).size(), 4095);
    QCOMPARE(lines.filter(QRegularExpression(R"(\[INFO\]:n=7 s=ok$)")).size(), 1);
}

void TstLog::manyThreadsKeepLinesWhole()
{
    auto log = startLog();
    constexpr int kThreads = 8;
    constexpr int kLines = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i)
                qInfo("thread %d line %d", t, i);
        });
    }
    for (std::thread &th : threads)
        th.join();
    log->Stop();
    const QStringList lines = readLines(log->filePath()).filter(QStringLiteral(" line "));
    QCOMPARE(lines.size(), kThreads * kLines);
    // A line mixed from two threads would fail this pattern. One digit is enough for the thread
    // numbers 0 to 7.
    const QRegularExpression whole("^" + kStamp + R"(\[INFO\]:File:\(.*\) Line:\(\d+\)  thread \d line \d+$)");
    for (const QString &line : lines)
        QVERIFY2(whole.match(line).hasMatch(), qPrintable(line));
    // Per thread the order is kept.
    const QStringList third = lines.filter(QStringLiteral("thread 3 line "));
    QCOMPARE(third.size(), kLines);
    QVERIFY(third.last().endsWith(QStringLiteral("thread 3 line 499")));
}

void TstLog::linesReachFileWhileRunning_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("count");
    QTest::newRow("one line") << QStringLiteral("plain text %1") << 1;
    // Several of the writer's batches.
    QTest::newRow("a burst") << QStringLiteral("burst %1 of a long run of lines") << 6000;
    // The literal is split before the e because a hex escape takes all hex digits that follow:
    // \x9Fe would be read as one number. Each line holds characters of two, three and four UTF-8
    // bytes.
    QTest::newRow("non-ASCII")
        << QString::fromUtf8("Gr\xC3\xBC\xC3\x9F" "e \xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80 %1") << 3;
}

// Without a stop, lines still reach the disk soon, whole, in order and as UTF-8.
void TstLog::linesReachFileWhileRunning()
{
    QFETCH(QString, text);
    QFETCH(int, count);
    auto log = startLog();
    for (int i = 0; i < count; ++i)
        log->LogMsg(OV::INFO, text.arg(i));
    const QString head = QStringLiteral("[INFO]:") + text.section(QStringLiteral("%1"), 0, 0);
    const auto ours = [&] { return readLines(log->filePath()).filter(head); };
    QTRY_COMPARE_WITH_TIMEOUT(ours().size(), count, 20000);
    const QStringList lines = ours();
    for (int i = 0; i < count; ++i)
        QVERIFY2(lines.at(i).endsWith(QStringLiteral("[INFO]:") + text.arg(i)), qPrintable(lines.at(i)));
    QVERIFY(log->queueHighWaterMark() >= 1);
    log->Stop();
    QCOMPARE(ours().size(), count);
}

// No writer runs here, so nothing drains the queue: past its limit a line is dropped at
// once (a caller that waited would hang this test), and the drop is told where the gap is.
void TstLog::fullQueueDropsNewestAndSaysWhere()
{
    // OpenLogFile instead of Start gives a log with a file but no writer thread and no opening
    // lines, so line i of the file is message i.
    Log log;
    log.SetFilePrefix(QStringLiteral("Classroom"));
    QVERIFY(log.OpenLogFile(m_folder));
    constexpr int kLimit = 4096;
    constexpr int kSent = 1000;
    log.SetQueueLimitBytes(kLimit);
    // A message has at least 13 characters, so 1000 of them come to 13000 bytes or more and must
    // overflow the 4096.
    for (int i = 0; i < kSent; ++i)
        log.LogMsg(OV::INFO, QStringLiteral("queued line %1").arg(i));
    // A line far past the limit on its own, with characters of three UTF-8 bytes.
    log.LogMsg(OV::INFO, QString(3 * kLimit, QChar(0x4E2D)));
    QVERIFY2(log.queuedBytes() <= kLimit, qPrintable(QString::number(log.queuedBytes())));
    const qint64 dropped = log.droppedLineCount();
    QVERIFY(dropped > 0);

    log.SetSynchronous(true); // writes what is queued
    log.LogMsg(OV::INFO, QStringLiteral("written later"));
    const QStringList lines = readLines(log.filePath());
    const int kept = lines.filter(QStringLiteral("queued line ")).size();
    QVERIFY(kept > 0);
    // Nothing may vanish uncounted: the 1000 short lines and the long one make 1001.
    QCOMPARE(kept + dropped, qint64(kSent + 1));
    for (int i = 0; i < kept; ++i)
        QVERIFY2(lines.at(i).endsWith(QStringLiteral("[INFO]:queued line %1").arg(i)), qPrintable(lines.at(i)));
    // The two extra lines are the drop line and the one written later. Both numbers in the drop
    // line are equal because it is the first report of the run.
    QCOMPARE(lines.size(), kept + 2);
    QVERIFY2(lines.at(kept).contains(QRegularExpression(
                 "^" + kStamp + QStringLiteral(R"(\[WARNING\]:Log queue full: %1 lines dropped \(%1 since the start\)$)")
                                    .arg(dropped))),
             qPrintable(lines.at(kept)));
    QVERIFY(lines.at(kept + 1).endsWith(QStringLiteral("[INFO]:written later")));
}

// With the writer running and a small limit, threads that log faster than it writes lose no
// line silently: each is in the file or counted in a drop line.
void TstLog::floodKeepsOrCountsEveryLine()
{
    auto log = startLog();
    // 16384 bytes are little against 20000 lines, so the queue is likely to overflow, but the
    // checks also hold if it does not.
    log->SetQueueLimitBytes(16 * 1024);
    constexpr int kThreads = 4;
    constexpr int kLines = 5000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&log, t] {
            for (int i = 0; i < kLines; ++i)
                log->LogMsg(OV::INFO, QStringLiteral("flood %1 %2").arg(t).arg(i));
        });
    }
    for (std::thread &th : threads)
        th.join();
    log->Stop();
    const QStringList lines = readLines(log->filePath());
    const int kept = lines.filter(QStringLiteral("[INFO]:flood ")).size();
    qint64 told = 0;
    const QRegularExpression drop(QStringLiteral(R"(\[WARNING\]:Log queue full: (\d+) lines dropped \((\d+) since the start\)$)"));
    qint64 lastTotal = 0;
    for (const QString &line : lines) {
        const QRegularExpressionMatch match = drop.match(line);
        if (!match.hasMatch())
            continue;
        // A drop line gives the loss since the previous one and the running total: after 30 and
        // then 12 lost lines, the second reads 12 lines dropped (42 since the start).
        told += match.captured(1).toLongLong();
        QCOMPARE(match.captured(2).toLongLong(), told);
        QVERIFY(told > lastTotal);
        lastTotal = told;
    }
    QCOMPARE(told, log->droppedLineCount());
    QCOMPARE(kept + told, qint64(kThreads * kLines));
    QVERIFY(log->queueHighWaterMark() >= 1);
}

void TstLog::stopWithIdleWriterIsPrompt()
{
    auto log = startLog();
    // Waiting until the thread is up makes sure that Stop is tried on a live writer, which it has
    // to wake instead of letting it sit out a long wait.
    QTRY_VERIFY(log->isRunning());
    QElapsedTimer timer;
    timer.start();
    log->Stop();
    QVERIFY(!log->isRunning());
    QVERIFY(timer.elapsed() < 1000);
}

void TstLog::writerThreadHasItsOwnCrashStack()
{
    // The test thread's own first, which the crash handler's install gives it anyway.
    QVERIFY(OV::prepareThreadForCrashReports());
    QVERIFY(OV::prepareThreadForCrashReports());
    // Taken once the test thread is prepared, so that the rise by one can only come from the
    // writer.
    const int before = OV::CrashHandlerPosix::preparedThreadCount();
    auto log = startLog();
    QTRY_VERIFY(log->isRunning());
    QTRY_COMPARE(OV::CrashHandlerPosix::preparedThreadCount(), before + 1);
    log->Stop();
    // Given back when the writer thread ends.
    QTRY_COMPARE(OV::CrashHandlerPosix::preparedThreadCount(), before);
}

void TstLog::filesRollAtTheSizeLimit_data()
{
    QTest::addColumn<bool>("loginFirst");
    QTest::newRow("logged in first") << true;
    QTest::newRow("logged in after the files rolled") << false;
}

// The file rolls over before it passes its limit, only whole lines in each file; the run keeps
// its newest files, and every one of them is recorded for upload once the user is known.
void TstLog::filesRollAtTheSizeLimit()
{
    QFETCH(bool, loginFirst);
    constexpr qint64 kLimit = 64 * 1024;
    auto log = startLog();
    log->SetFileLimits(kLimit, 3);
    if (loginFirst)
        log->SetUserInfo(21, QStringLiteral("13800000040"), QStringLiteral("Roll"));
    // A line takes 243 bytes: 23 for the stamp, 7 for [INFO]:, 11 for the number part, 200 of
    // padding and 2 for CR LF. So at most 269 lines fit in 65536 bytes, and 2000 lines need far
    // more than the three files kept.
    const QString pad(200, QLatin1Char('p'));
    constexpr int kLines = 2000; // about 480 KB: seven or eight files
    for (int i = 0; i < kLines; ++i)
        log->LogMsg(OV::INFO, QStringLiteral("line %1 ").arg(i, 5, 10, QLatin1Char('0')) + pad);
    // In the late-login case the rolling must be over before the user is set, so both the empty
    // queue and the number of files are waited for.
    QTRY_COMPARE(log->queuedBytes(), 0);
    QTRY_COMPARE(log->runFiles().size(), 3);
    if (!loginFirst)
        log->SetUserInfo(21, QStringLiteral("13800000040"), QStringLiteral("Roll"));
    log->Stop();
    QCOMPARE(log->droppedLineCount(), qint64(0));

    const QStringList files = log->runFiles();
    QCOMPARE(files.size(), 3);
    QCOMPARE(log->filePath(), files.last());
    QStringList onDisk;
    // Names carry the time, so sorting by name gives the oldest first, the same order as
    // runFiles(). Equality also shows that files dropped from the run are deleted from disk.
    for (const QString &name : QDir(m_folder).entryList({QStringLiteral("*.txt")}, QDir::Files, QDir::Name))
        onDisk << m_folder + QLatin1Char('/') + name;
    QCOMPARE(onDisk, files);
    QStringList lines;
    for (const QString &file : files) {
        QVERIFY2(QFileInfo(file).size() <= kLimit, qPrintable(QString::number(QFileInfo(file).size())));
        // All but the last file must be more than half full, so rolling too early fails as well as
        // rolling too late.
        QVERIFY2(QFileInfo(file).size() > kLimit / 2 || file == files.last(), qPrintable(file));
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(f.readAll().endsWith("\r\n"));
        lines << readLines(file);
    }
    // The newest lines, whole and in order, up to the last one.
    const QRegularExpression line(QStringLiteral("^") + kStamp + QStringLiteral(R"(\[INFO\]:line (\d{5}) p{200}$)"));
    // Stays -1 until the first numbered line is met, since that number depends on how many files
    // were removed. From there each line has to be one higher, across file borders too.
    int expected = -1;
    for (const QString &text : qAsConst(lines)) {
        if (!text.contains(QLatin1String("]:line ")))
            continue; // the log's own lines
        const QRegularExpressionMatch match = line.match(text);
        QVERIFY2(match.hasMatch(), qPrintable(text));
        const int number = match.captured(1).toInt();
        QVERIFY(expected < 0 || number == expected);
        expected = number + 1;
    }
    QCOMPARE(expected, kLines);

    const auto rows = recordsIn(m_folder);
    QStringList recorded;
    for (const auto &row : rows) {
        recorded << row.filePath;
        QCOMPARE(row.flag, 1);
        QCOMPARE(row.logType, QStringLiteral("4"));
        QCOMPARE(row.uid, QStringLiteral("21"));
    }
    // The order of the rows does not matter. Equality means that removed files have no row left
    // either.
    recorded.sort();
    QCOMPARE(recorded, files);
}

void TstLog::lineLongerThanAFileIsCut()
{
    auto log = startLog();
    log->SetFileLimits(1024, 5);
    log->LogMsg(OV::WARNING, QString(5000, QLatin1Char('w')));
    log->LogMsg(OV::INFO, QStringLiteral("after the long line"));
    log->Stop();
    // The log's own opening lines may take files of their own before the long line.
    const QStringList files = log->runFiles();
    QVERIFY(files.size() >= 2);
    int cut = -1;
    for (int i = 0; i < files.size(); ++i) {
        QVERIFY2(QFileInfo(files.at(i)).size() <= 1024, qPrintable(files.at(i)));
        const QStringList lines = readLines(files.at(i));
        if (lines.size() == 1 && lines.first().contains(QLatin1String("[WARNING]:www"))) {
            QVERIFY(cut < 0);
            cut = i;
        }
    }
    QVERIFY(cut >= 0 && cut < files.size() - 1);
    // The cut fills the file to the byte: 33 bytes of stamp and tag and 2 of CR LF leave room for
    // 989 of the 5000 characters. The file is then full, so the next line goes into a new one.
    QCOMPARE(QFileInfo(files.at(cut)).size(), qint64(1024));
    QFile f(files.at(cut));
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    QVERIFY(bytes.endsWith("www\r\n"));
    const QStringList after = readLines(files.last());
    QVERIFY(!after.isEmpty());
    QVERIFY(after.last().endsWith(QLatin1String("[INFO]:after the long line")));
}

void TstLog::longValuesAreCut_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QString>("text");
    // The numbers in the rows below, such as 511 and 513, fit a limit of 512, so they have to
    // change together with kLogValueMaxBytes. The size in the suffix is that of the whole value,
    // not of the part cut off.
    const QByteArray limit(OV::kLogValueMaxBytes, 'v');
    QTest::newRow("short") << QByteArray(R"({"a":1})") << R"({"a":1})";
    QTest::newRow("empty") << QByteArray() << QString();
    QTest::newRow("exactly the limit") << limit << QString::fromLatin1(limit);
    QTest::newRow("one byte over") << limit + "w" << QString::fromLatin1(limit) + "...(513 bytes)";
    QTest::newRow("1 MiB") << QByteArray(1024 * 1024, 'm')
                           << QString(OV::kLogValueMaxBytes, QLatin1Char('m')) + "...(1048576 bytes)";
    // A three-byte character across the limit is left out whole.
    const QByteArray han = QString(QChar(0x4E2D)).toUtf8();
    // The character takes bytes 511 to 513, counted from 0, and a cut at 512 would keep one byte
    // of it; the text therefore stops after 511.
    QTest::newRow("character across the limit") << QByteArray(511, 'v') + han
                                                << QString(511, QLatin1Char('v')) + "...(514 bytes)";
    // 509 + 3 = 512, so the character just fits and only the w is left out.
    QTest::newRow("character ends at the limit") << QByteArray(509, 'v') + han + "w"
                                                 << QString(509, QLatin1Char('v')) + QChar(0x4E2D) + "...(513 bytes)";
}

void TstLog::longValuesAreCut()
{
    QFETCH(QByteArray, value);
    QFETCH(QString, text);
    QCOMPARE(OV::logValueText(value), text);
}

void TstLog::synchronousAfterCrashNotice()
{
    auto log = startLog();
    qInfo("queued before");
    // The notice has to bring what is still queued to the file along with its own line, and switch
    // the log to synchronous writing, so that later lines no longer depend on the writer thread.
    log->OnCrashHappened(QString(), m_folder + QStringLiteral("/x.dmp"));
    QVERIFY(log->isSynchronous());
    qInfo("right after");
    // On disk before the call returned, without stopping the writer.
    const QStringList lines = readLines(log->filePath());
    QCOMPARE(lines.filter(QStringLiteral("queued before")).size(), 1);
    QCOMPARE(lines.filter(QStringLiteral("right after")).size(), 1);
    QCOMPARE(lines.filter(QStringLiteral("!!!Crash happens, file:") + m_folder + "/x.dmp").size(), 1);
    log->Stop();
}

void TstLog::dumpFileName()
{
    QCOMPARE(QString::fromStdString(OV::CrashHandlerPosix::DumpFileName(2026, 1, 2, 3, 4, 5, 6, 789)),
             QStringLiteral("2026_01_02_03_04_05_006_789.dmp"));
    // One handler can be installed in the process at a time. A second Install is refused on the
    // same object as well as on another one, until Uninstall frees the place.
    OV::CrashHandlerPosix first;
    OV::CrashHandlerPosix second;
    QVERIFY(first.Install(m_dir->path().toStdString(), nullptr));
    QVERIFY(!first.Install(m_dir->path().toStdString(), nullptr));
    QVERIFY(!second.Install(m_dir->path().toStdString(), nullptr));
    first.Uninstall();
    QVERIFY(second.Install(m_dir->path().toStdString(), nullptr));
}

// Signal 11 is SIGSEGV and 6 is SIGABRT, which comes from the abort() in qFatal. In lastLine a *
// stands for any text, as file and line are those of the helper. The recorded column is false
// where the GUI thread cannot take over the crash.
void TstLog::crashInHelper_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("recorded");
    QTest::addColumn<QString>("lastLine");
    QTest::newRow("segv on the GUI thread") << "segv-main" << 11 << true
                                            << "[INFO]:File:(*) Line:(*)  last line before crash";
    QTest::newRow("segv on a worker") << "segv-thread" << 11 << true
                                      << "[WARNING]:File:(*) Line:(*)  worker about to crash";
    QTest::newRow("segv with a blocked GUI thread")
        << "segv-thread-blocked" << 11 << false << "[WARNING]:File:(*) Line:(*)  worker about to crash";
    QTest::newRow("qFatal") << "fatal" << 6 << true << "[ERROR]:File:(*) Line:(*)  fatal marker 7";
    // The handler cannot run on a stack that has run out: each thread has a stack of its own.
    QTest::newRow("stack overflow on the GUI thread")
        << "overflow-main" << 11 << true << "[WARNING]:File:(*) Line:(*)  main about to overflow";
    QTest::newRow("stack overflow on a worker")
        << "overflow-thread" << 11 << true << "[WARNING]:File:(*) Line:(*)  worker about to overflow";
}

// The crash ends its process, so it has to happen in a helper. That prints its log path, and the
// dump, the log and the upload record are then checked from here.
void TstLog::crashInHelper()
{
    QFETCH(QString, mode);
    QFETCH(int, signal);
    QFETCH(bool, recorded);
    QFETCH(QString, lastLine);

    QProcess helper;
    helper.start(QStringLiteral(CRASHHELPER_PATH), {mode, m_folder, QStringLiteral("300")});
    QVERIFY(helper.waitForStarted(20000));
    // The id has to be read while the helper is running, because QProcess gives 0 after the end.
    // It is compared with the pid line of the dump.
    const qint64 pid = helper.processId();
    QVERIFY(pid > 0);
    QVERIFY(helper.waitForFinished(20000));
    QCOMPARE(helper.exitStatus(), QProcess::CrashExit);
    const QString logPath = QString::fromLocal8Bit(helper.readAllStandardOutput()).trimmed();

    const QStringList dumps = dumpsIn(m_folder);
    QCOMPARE(dumps.size(), 1);
    const QString dump = m_folder + "/" + dumps[0];
    QVERIFY2(dumps[0].contains(QRegularExpression(QStringLiteral(R"(^\d{4}(_\d\d){5}_\d{3}_\d+\.dmp$)"))),
             qPrintable(dumps[0]));
    QFile dumpFile(dump);
    QVERIFY(dumpFile.open(QIODevice::ReadOnly));
    const QByteArray content = dumpFile.readAll();
    QVERIFY2(content.startsWith("OVDUMP 1\nsignal: " + QByteArray::number(signal)), content.constData());
    QVERIFY(content.contains("\nbacktrace:\n"));
    QVERIFY2(content.contains("\npid: " + QByteArray::number(pid)), content.constData());

    const QStringList lines = readLines(logPath);
    // Escaping turns each * into \*, which is then replaced by .* so that the rest of the text is
    // still matched literally.
    const QRegularExpression last(QRegularExpression::escape(lastLine).replace(QStringLiteral("\\*"), QStringLiteral(".*")) + "$");
    QVERIFY2(lines.filter(last).size() == 1, qPrintable(lines.join('\n')));
    QVERIFY(lines.filter(QStringLiteral("[ERROR]:!!!Crash happens, file:") + dump).size() >= 1);

    const auto rows = recordsIn(m_folder);
    // With a blocked GUI thread the dump and the crash line still exist, but the row is missing
    // and the log says that the hand-over timed out.
    if (!recorded) {
        QCOMPARE(rows.size(), 0);
        QCOMPARE(lines.filter(QStringLiteral("Crash hand-over to the GUI thread timed out")).size(), 1);
        return;
    }
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0].logType, QStringLiteral("11"));
    QCOMPARE(rows[0].flag, 1);
    QCOMPARE(rows[0].filePath, dump);
    QCOMPARE(rows[0].userPhoneNum, QStringLiteral("88888888"));
    QCOMPARE(rows[0].uid, QStringLiteral("0"));
    QCOMPARE(rows[0].v2, QStringLiteral("TEST"));
}

void TstLog::twoCrashesKeepTwoDumps()
{
    // Both runs share the folder. Two files show that the second dump did not replace the first,
    // and two rows that the second start did not record the first crash again.
    for (int i = 0; i < 2; ++i) {
        QProcess helper;
        helper.start(QStringLiteral(CRASHHELPER_PATH), {QStringLiteral("segv-main"), m_folder, QStringLiteral("300")});
        QVERIFY(helper.waitForFinished(20000));
        QCOMPARE(helper.exitStatus(), QProcess::CrashExit);
    }
    QCOMPARE(dumpsIn(m_folder).size(), 2);
    QCOMPARE(recordsIn(m_folder).size(), 2);
}

void TstLog::crashWithHeapLockedEndsAndIsRecordedNextStart()
{
    // The fault strikes while the heap is locked: a handler that allocates never returns.
    QProcess helper;
    helper.start(QStringLiteral(CRASHHELPER_PATH), {QStringLiteral("segv-in-new"), m_folder, QStringLiteral("300")});
    QVERIFY(helper.waitForStarted(20000));
    const qint64 pid = helper.processId();
    const bool finished = helper.waitForFinished(20000);
    // A hung helper is killed before the test is failed, so no process is left behind.
    if (!finished) {
        helper.kill();
        helper.waitForFinished(5000);
    }
    QVERIFY2(finished, "the crashed process hung in its signal handler");
    QCOMPARE(helper.exitStatus(), QProcess::CrashExit);
    const QString logPath = QString::fromLocal8Bit(helper.readAllStandardOutput()).trimmed();

    const QStringList dumps = dumpsIn(m_folder);
    QCOMPARE(dumps.size(), 1);
    const QString dump = m_folder + "/" + dumps[0];
    QFile dumpFile(dump);
    QVERIFY(dumpFile.open(QIODevice::ReadOnly));
    const QByteArray content = dumpFile.readAll();
    QVERIFY2(content.startsWith("OVDUMP 1\nsignal: 11"), content.constData());
    QVERIFY2(content.contains("\npid: " + QByteArray::number(pid)), content.constData());
    QVERIFY(content.contains("\nbacktrace:\n"));
    QVERIFY(readLines(logPath).filter(QStringLiteral("[ERROR]:!!!Crash happens, file:") + dump).size() >= 1);
    // The dump and the crash line came through, but there is no record yet: it is left to the next
    // start.
    QCOMPARE(recordsIn(m_folder).size(), 0);

    // The next run finds the dump and records it once.
    for (int run = 0; run < 2; ++run) {
        auto log = startLog();
        log->Stop();
    }
    const auto rows = recordsIn(m_folder);
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0].filePath, dump);
    QCOMPARE(rows[0].logType, QStringLiteral("11"));
    QCOMPARE(rows[0].flag, 1);
}

QTEST_GUILESS_MAIN(TstLog)
#include "tst_log.moc"
