// Download tasks, the download manager and the download client against the sandbox.
#include "httptestsupport.h"

#include "base/fileutility.h"
#include "orvane/classroomwindow/canvas/base/cache/coursecachetask.h"
#include "orvane/http/downloadhelper.h"
#include "orvane/http/downloadtask.h"
#include "orvane/http/globaldownloadmanager.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace OV;
using namespace OV::Test;

namespace {

// Expected content of a sandbox download: byte i is i modulo 251. The period does not divide the
// chunk sizes used here, so a lost, repeated or swapped chunk changes the bytes. With chunks of
// 8192, for example, the second chunk starts at 160, not at 0.
QByteArray pattern(int size)
{
    // The buffer may start uninitialized because the loop writes each byte.
    QByteArray out(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        out[i] = char(i % 251);
    return out;
}

// An unreadable file gives a marker text, so a failed comparison tells a missing file from an
// empty one.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// True only if the file took all the bytes; a short write counts as failure.
bool writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

} // namespace

// The tests share one sandbox process, one temporary folder, the network thread and the global
// download manager. The manager knows downloads by their target path, so each test uses file names
// of its own. init puts back the sandbox state and the stall timeout between tests.
class TestDownload final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void outcomes_data();
    void outcomes();
    void twoClientsShareOneTransfer();
    void otherUrlForBusyPathRefused();
    void stalledServerDetected();
    void destroyingClientAbortsTransfer();
    void sharedTaskSurvivesOneClientLeaving();
    void targetSurvivesFailedRedownload();
    void existingFileSkippedWithoutForce();
    void failedMoveReportsError();
    void pathWithBlanksRequestedEncoded();
    void courseCacheTaskRenamedAndForgotten();
    void byteLimit_data();
    void byteLimit();
    void exitWithQueuedReleaseDoesNotHang();

private:
    // Paths are passed without a leading slash, but the sandbox lists its requests with one.
    QString url(const QString &pathAndQuery) const { return m_sandbox.baseUrl(0) + pathAndQuery; }
    QString target(const QString &name) const { return m_dir.filePath(name); }

    SandboxProcess m_sandbox;
    QTemporaryDir m_dir;
};

// Sets up what all tests share. A failed check here makes Qt Test skip the test functions, since
// none could work without the folder and the sandbox.
void TestDownload::initTestCase()
{
    // Comes first so that standard locations already point to the test folders when the network
    // code starts.
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(m_dir.isValid());
    QString error;
    QVERIFY2(m_sandbox.start(&error), qPrintable(error));
    GlobalNetworkManager::instance()->startThread();
}

// Runs before each test and also before each data row.
void TestDownload::init()
{
    // Several tests count the requests the sandbox has seen, which works only if those of earlier
    // tests are gone.
    QVERIFY(m_sandbox.reset());
    // stalledServerDetected shortens this value. Restoring it here works even if that test ended
    // early.
    DownloadTask::setDefaultStallTimeoutMs(DownloadTask::kDefaultStallTimeoutMs);
}

// The network thread ends before the server its transfers talk to.
void TestDownload::cleanupTestCase()
{
    GlobalNetworkManager::instance()->exitThread();
    m_sandbox.stop();
}

// "code" is compared only for the netError outcome; the zeros in the other rows are placeholders.
void TestDownload::outcomes_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("stop");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<int>("code");
    QTest::newRow("success") << "download/a?size=70000&chunk=10000" << false << "succeed" << 0;
    // Large and slow, so that the transfer is still running when the stop arrives.
    QTest::newRow("stopped") << "download/b?size=5000000&chunk=8192&delay_ms=20" << true << "stopped" << 0;
    QTest::newRow("404") << "files/none.txt" << false << "netError" << 404;
}

// Whatever happens, a download must end with exactly one of three signals and leave neither a
// temporary file nor an entry in the manager.
void TestDownload::outcomes()
{
    QFETCH(QString, path);
    QFETCH(bool, stop);
    const QString file = target(QString::fromLatin1(QTest::currentDataTag()) + ".bin");
    DownloadHelper helper;
    QSignalSpy succeed(&helper, &DownloadHelper::signal_downloadFileSucceed);
    QSignalSpy netError(&helper, &DownloadHelper::signal_downloadFileNetError);
    QSignalSpy stopped(&helper, &DownloadHelper::signal_downloadFileStopped);
    QSignalSpy progress(&helper, &DownloadHelper::signal_downloadFileProgress);
    // Stops from inside the progress handler once bytes have arrived, so the row covers a running
    // transfer and not one that has yet to begin.
    if (stop)
        connect(&helper, &DownloadHelper::signal_downloadFileProgress, &helper, [&helper](const QString &, qint64 sent) {
            if (sent > 0)
                helper.stopAllTasks();
        });
    helper.DownloadFile(url(path), file);
    // Waits for any final signal. A wrong outcome then fails at once in the comparisons below
    // instead of running into the timeout.
    QTRY_COMPARE(succeed.count() + netError.count() + stopped.count(), 1);
    QFETCH(QString, outcome);
    QCOMPARE(succeed.count(), int(outcome == QLatin1String("succeed")));
    QCOMPARE(stopped.count(), int(outcome == QLatin1String("stopped")));
    QCOMPARE(netError.count(), int(outcome == QLatin1String("netError")));
    if (outcome == QLatin1String("succeed")) {
        QCOMPARE(succeed.at(0).at(0).toString(), file);
        QCOMPARE(readAll(file), pattern(70000));
        QVERIFY(!progress.isEmpty());
        // Argument 1 is the number of bytes received and argument 2 the total; both must reach the
        // full size.
        QCOMPARE(progress.last().at(1).toLongLong(), qint64(70000));
        QCOMPARE(progress.last().at(2).toLongLong(), qint64(70000));
    } else if (outcome == QLatin1String("stopped")) {
        QCOMPARE(stopped.at(0).at(0).toString(), file);
        QVERIFY(!QFile::exists(file));
    } else {
        QCOMPARE(netError.at(0).at(0).toString(), file);
        // QTEST compares with the "code" column of the current row.
        QTEST(netError.at(0).at(1).toInt(), "code");
        QCOMPARE(netError.at(0).at(2).toString(), QStringLiteral("task net error"));
        QVERIFY(!QFile::exists(file));
    }
    // Data is collected under this name beside the target, and it must be gone after success, stop
    // and error alike.
    QVERIFY(!QFile::exists(file + ".tmp"));
    QCOMPARE(helper.taskCount(), 0);
    QVERIFY(!GlobalDownloadManager::instance()->isDownloading(file));
}

// Two clients asking for the same address and path are served by one transfer, and both hear about
// its progress and its end.
void TestDownload::twoClientsShareOneTransfer()
{
    const QString file = target("shared.bin");
    const QString source = url("download/shared?size=300000&chunk=30000&delay_ms=20");
    DownloadHelper first;
    DownloadHelper second;
    QSignalSpy firstDone(&first, &DownloadHelper::signal_downloadFileSucceed);
    QSignalSpy secondDone(&second, &DownloadHelper::signal_downloadFileSucceed);
    QSignalSpy secondProgress(&second, &DownloadHelper::signal_downloadFileProgress);
    first.DownloadFile(source, file);
    // Follows the first call without returning to the event loop, so the first download cannot
    // have finished yet.
    second.DownloadFile(source, file);
    QTRY_COMPARE(firstDone.count(), 1);
    QTRY_COMPARE(secondDone.count(), 1);
    QVERIFY(secondProgress.count() > 0);
    // One request for two clients is the proof of sharing; two finished signals alone would not
    // show it.
    QCOMPARE(m_sandbox.requests("/download/shared").size(), 1);
    QCOMPARE(readAll(file), pattern(300000));
    QVERIFY(!QFile::exists(file + ".tmp"));
}

// A path can take only one address at a time. The later client is refused and the earlier one
// carries on.
void TestDownload::otherUrlForBusyPathRefused()
{
    const QString file = target("busy.bin");
    DownloadHelper first;
    DownloadHelper second;
    QSignalSpy firstDone(&first, &DownloadHelper::signal_downloadFileSucceed);
    QSignalSpy secondError(&second, &DownloadHelper::signal_downloadFileNetError);
    first.DownloadFile(url("download/one?size=200000&chunk=20000&delay_ms=20"), file);
    second.DownloadFile(url("download/two?size=10"), file);
    // Compared without waiting: the refusal is signalled inside the DownloadFile call.
    QCOMPARE(secondError.count(), 1);
    // -1 is not an HTTP status; the text names the reason.
    QCOMPARE(secondError.at(0).at(1).toInt(), -1);
    QCOMPARE(secondError.at(0).at(2).toString(), QStringLiteral("download path busy"));
    QTRY_COMPARE(firstDone.count(), 1);
    QCOMPARE(readAll(file), pattern(200000));
    // The refusal comes before any request goes out.
    QCOMPARE(m_sandbox.requests("/download/two").size(), 0);
}

void TestDownload::stalledServerDetected()
{
    // Must be set before the download is started for this test to finish in time.
    DownloadTask::setDefaultStallTimeoutMs(400);
    // The stall of 2500 ms is longer than both the 400 ms timeout and the 2000 ms wait below. An
    // error within that wait must therefore come from the stall check and not from the server
    // going on.
    QVERIFY(m_sandbox.setFault("/download/stall", {{"stall_ms", 2500}}));
    const QString file = target("stall.bin");
    DownloadHelper helper;
    QSignalSpy netError(&helper, &DownloadHelper::signal_downloadFileNetError);
    QSignalSpy succeed(&helper, &DownloadHelper::signal_downloadFileSucceed);
    helper.DownloadFile(url("download/stall?size=100000"), file);
    QTRY_COMPARE_WITH_TIMEOUT(netError.count(), 1, 2000);
    QCOMPARE(netError.at(0).at(1).toInt(), 0); // the transfer had not ended: status 200, curl 0
    QCOMPARE(netError.at(0).at(2).toString(), QStringLiteral("task net error"));
    QVERIFY(!QFile::exists(file + ".tmp"));
    QVERIFY(!QFile::exists(file));
    QCOMPARE(succeed.count(), 0);
}

// Deleting the only client must end the transfer and remove its partial data.
void TestDownload::destroyingClientAbortsTransfer()
{
    const QString file = target("aborted.bin");
    auto *helper = new DownloadHelper;
    bool started = false;
    connect(helper, &DownloadHelper::signal_downloadFileProgress, this,
            [&started](const QString &, qint64 sent) { started = started || sent > 0; });
    helper->DownloadFile(url("download/long?size=20000000&chunk=8192&delay_ms=20"), file);
    // Waits for real bytes, so the deletion hits a transfer under way.
    QTRY_VERIFY(started);
    QVERIFY(GlobalDownloadManager::instance()->isDownloading(file));
    delete helper;
    // The abort finishes some time after the delete, so this waits until the manager has let go of
    // the path before looking at the files.
    QTRY_VERIFY(!GlobalDownloadManager::instance()->isDownloading(file));
    QVERIFY(!QFile::exists(file + ".tmp"));
    QVERIFY(!QFile::exists(file));
}

// The client that leaves is the one that asked first. The task must live on for the other.
void TestDownload::sharedTaskSurvivesOneClientLeaving()
{
    const QString file = target("stays.bin");
    const QString source = url("download/stays?size=200000&chunk=20000&delay_ms=20");
    auto *leaving = new DownloadHelper;
    DownloadHelper staying;
    QSignalSpy done(&staying, &DownloadHelper::signal_downloadFileSucceed);
    QSignalSpy stopped(&staying, &DownloadHelper::signal_downloadFileStopped);
    leaving->DownloadFile(source, file);
    staying.DownloadFile(source, file);
    delete leaving;
    QTRY_COMPARE(done.count(), 1);
    // The remaining client must not be told of a stop it did not ask for.
    QCOMPARE(stopped.count(), 0);
    QCOMPARE(readAll(file), pattern(200000));
}

// The old file is replaced only by a complete new one; a 404 leaves it as it was.
void TestDownload::targetSurvivesFailedRedownload()
{
    const QString file = target("kept.txt");
    QVERIFY(writeFile(file, "good old content"));
    DownloadHelper helper;
    QSignalSpy netError(&helper, &DownloadHelper::signal_downloadFileNetError);
    QSignalSpy succeed(&helper, &DownloadHelper::signal_downloadFileSucceed);
    helper.DownloadFile(url("files/none.txt"), file);
    QTRY_COMPARE(netError.count(), 1);
    QCOMPARE(readAll(file), QByteArray("good old content"));

    helper.DownloadFile(url("files/hello.txt"), file); // force download is on by default
    QTRY_COMPARE(succeed.count(), 1);
    QCOMPARE(readAll(file), QByteArray("hello from the sandbox\n"));
}

void TestDownload::existingFileSkippedWithoutForce()
{
    const QString file = target("present.txt");
    QVERIFY(writeFile(file, "present"));
    DownloadHelper helper;
    // With force on, which is the default, the file would be fetched again.
    helper.setForceDownload(false);
    QSignalSpy succeed(&helper, &DownloadHelper::signal_downloadFileSucceed);
    helper.DownloadFile(url("files/hello.txt"), file);
    QCOMPARE(succeed.count(), 1); // inside the call
    QCOMPARE(m_sandbox.requests().size(), 0);
    QCOMPARE(readAll(file), QByteArray("present"));
}

void TestDownload::failedMoveReportsError()
{
    // A folder in the way: the finished file cannot be moved there.
    const QString file = target("blocked");
    // The subfolder keeps the blocking folder from being empty, so it cannot simply be removed to
    // make room.
    QVERIFY(QDir().mkpath(file + "/inside"));
    DownloadHelper helper;
    QSignalSpy netError(&helper, &DownloadHelper::signal_downloadFileNetError);
    QSignalSpy succeed(&helper, &DownloadHelper::signal_downloadFileSucceed);
    helper.DownloadFile(url("files/hello.txt"), file);
    QTRY_COMPARE(netError.count(), 1);
    QCOMPARE(netError.at(0).at(1).toInt(), -1);
    // The transfer itself went well; this text sets a file failure apart from "task net error".
    QCOMPARE(netError.at(0).at(2).toString(), QStringLiteral("task file error"));
    QCOMPARE(succeed.count(), 0);
    QVERIFY(!QFile::exists(file + ".tmp"));
}

// Blanks and non-ASCII characters must reach the server percent-encoded: a blank as %20, the two
// Chinese characters as their six UTF-8 bytes.
void TestDownload::pathWithBlanksRequestedEncoded()
{
    const QString file = target("blank.bin");
    DownloadHelper helper;
    QSignalSpy succeed(&helper, &DownloadHelper::signal_downloadFileSucceed);
    helper.DownloadFile(url(QString::fromUtf8("download/my file 课件?size=5")), file);
    QTRY_COMPARE(succeed.count(), 1);
    const QJsonArray seen = m_sandbox.requests();
    QCOMPARE(seen.size(), 1);
    QCOMPARE(seen.at(0).toObject().value("path").toString(), QStringLiteral("/download/my%20file%20%E8%AF%BE%E4%BB%B6"));
}

// This task changes its path when it finishes, so the manager must find its entry by something
// other than the path.
void TestDownload::courseCacheTaskRenamedAndForgotten()
{
    const QString file = target("course.zip");
    // deleteLater as the deleter leaves the destruction to the event loop of the task's thread, so
    // the last reference may be dropped while one of its signals is being handled.
    QSharedPointer<DownloadTask> task(
        new CourseCacheTask(file, url("files/words.txt"), CourseCacheTask::Naming::AppendMd5), &QObject::deleteLater);
    DownloadHelper helper;
    QSignalSpy succeed(&helper, &DownloadHelper::signal_downloadFileSucceed);
    helper.DownloadFile(task);
    QVERIFY(GlobalDownloadManager::instance()->isDownloading(file));
    QTRY_COMPARE(succeed.count(), 1);
    // The digest of the content follows the path directly, with no separator after "course.zip".
    const QString expected = file + FileUtility::GetDataMd5("alpha\nbeta\ngamma\n");
    // The signal carries the new path, not the one that was asked for.
    QCOMPARE(succeed.at(0).at(0).toString(), expected);
    QCOMPARE(readAll(expected), QByteArray("alpha\nbeta\ngamma\n"));
    QVERIFY(!QFile::exists(file));
    // Found by its sender although its path changed.
    QVERIFY(!GlobalDownloadManager::instance()->isDownloading(file));
    QVERIFY(!GlobalDownloadManager::instance()->isDownloading(expected));
}

// Child mode: ends the application while a task's release is still queued.
int exitWithPendingRelease(int argc, char **argv)
{
    // exec is never called, so no running event loop handles the queued release before the
    // application object is destroyed.
    QCoreApplication app(argc, argv);
    QSharedPointer<DownloadTask> task(
        new DownloadTask(QDir::temp().filePath(QStringLiteral("never-started.bin")),
                         QStringLiteral("http://127.0.0.1:9/never")),
        &QObject::deleteLater);
    GlobalDownloadManager::releaseLater(task);
    // Gives up this function's own reference before the application ends.
    task.reset();
    return 0;
}

// The limit in byteLimit is 100000, so the first row meets it exactly and must pass, while 100001
// must fail.
void TestDownload::byteLimit_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("kept");
    QTest::newRow("just fits") << "download/fits?size=100000&chunk=10000" << true;
    QTest::newRow("announced too long") << "download/long?size=3000000&chunk=65536" << false;
    // Without a length the bytes themselves tell, and no more is written than the limit.
    QTest::newRow("too long, no length") << "download/nolen?size=3000000&chunk=65536&nolength=1" << false;
    QTest::newRow("one byte over") << "download/over?size=100001&chunk=10000&nolength=1" << false;
}

// A download with a limit keeps nothing of a file that is longer: the transfer stops and the
// error says why, whether the server announced the length or not.
void TestDownload::byteLimit()
{
    QFETCH(QString, path);
    QFETCH(bool, kept);
    // Blanks in the row name become underscores, so "one byte over" is saved as one_byte_over.png.
    const QString file = target(QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_') + ".png");
    DownloadHelper helper;
    // Set before DownloadFile, so the limit is in place when the task begins.
    helper.setMaxBytes(100000);
    QSignalSpy succeed(&helper, &DownloadHelper::signal_downloadFileSucceed);
    QSignalSpy netError(&helper, &DownloadHelper::signal_downloadFileNetError);
    helper.DownloadFile(url(path), file);
    QTRY_COMPARE(succeed.count() + netError.count(), 1);
    QCOMPARE(succeed.count(), int(kept));
    QCOMPARE(QFile::exists(file), kept);
    QVERIFY(!QFile::exists(file + ".tmp"));
    if (!kept) {
        QCOMPARE(netError.at(0).at(1).toInt(), DownloadTask::kTooLargeCode);
        QCOMPARE(netError.at(0).at(2).toString(), QString::fromLatin1(DownloadTask::kTooLargeText));
    }
    QCOMPARE(helper.taskCount(), 0);
    // Waits, because the manager may still hold the entry for a moment after the error has been
    // signalled.
    QTRY_VERIFY(!GlobalDownloadManager::instance()->isDownloading(file));
}

// Shutting down an application cannot be tested from within it, so this starts the same program
// again in its child mode and watches it end.
void TestDownload::exitWithQueuedReleaseDoesNotHang()
{
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--exit-with-pending-release")});
    QVERIFY(child.waitForStarted());
    // Ten seconds is the bound that turns a hang into a failure.
    const bool ended = child.waitForFinished(10000);
    // Comes before the check, because a failing QVERIFY returns and would skip it.
    if (!ended)
        child.kill();
    QVERIFY(ended);
    // A crash also ends the child in time, so the way it ended is checked as well.
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
}

int main(int argc, char **argv)
{
    // Must come before the application object below: the child mode creates its own and a process
    // may have only one. Qt Test would also reject the unknown option.
    if (argc == 2 && qstrcmp(argv[1], "--exit-with-pending-release") == 0)
        return exitWithPendingRelease(argc, argv);
    QCoreApplication app(argc, argv);
    TestDownload test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_download.moc"
