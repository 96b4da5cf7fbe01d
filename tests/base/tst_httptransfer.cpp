/*
 * Runs OV::CHttpTransfer against a test server process and checks what lands on disk and which
 * outcome signals arrive. A typical test resets the server, starts one transfer into a temporary
 * folder and runs the event loop until an Outcome has counted a success or a failure. The spies
 * have to exist before httpDownload is called, or early signals would be lost. One server and one
 * network manager serve the whole run, so a test has to allow for leftovers. The redirect rules
 * are also checked on their own, without a request.
 */
#include "base/httptransfer.h"

#include "tests/support/sandboxprocess.h"

#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QStringList g_messages;
QtMessageHandler g_previous = nullptr;

// Collects each message for later checks but passes on critical ones alone, so that other
// messages, even expected ones, stay out of the test output.
void captureMessages(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    g_messages.append(message);
    if (type == QtCriticalMsg && g_previous)
        g_previous(type, context, message);
}

// Success and failure are counted together, so waiting for count() to reach 1 ends on either
// outcome and a wrong one shows at once, not after a timeout. A count of 2 means that a transfer
// reported twice.
struct Outcome
{
    explicit Outcome(OV::CHttpTransfer *transfer)
        : succeeded(transfer, &OV::CHttpTransfer::sig_downloadSucc)
        , failed(transfer, &OV::CHttpTransfer::sig_downloadFailed)
        , progress(transfer, &OV::CHttpTransfer::sig_downloadPro)
    {
    }
    int count() const { return succeeded.count() + failed.count(); }
    QSignalSpy succeeded;
    QSignalSpy failed;
    QSignalSpy progress;
};

// The marker for a file that cannot be opened is 9 bytes long, so it matches none of the sizes
// compared here and differs from an empty file.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

} // namespace

class TestHttpTransfer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(m_sandbox.start(&error), qPrintable(error));
    }
    void init()
    {
        // Requests seen by the server must not carry over, since some tests expect a count of
        // zero.
        QVERIFY(m_sandbox.reset());
        g_messages.clear();
        g_previous = qInstallMessageHandler(captureMessages);
    }
    void cleanup() { qInstallMessageHandler(nullptr); }

    void downloadsIntoNewFolder();
    void overwritesExistingFile();
    void emptyBodyGivesEmptyFile();
    void missingLengthStillSucceeds();
    void notFoundFailsOnce();
    void redirectKeepsRequestedName();
    void redirectToPlainHttpElsewhereIsRefused();
    void unopenableTargetFailsOnce();
    void fullDiskFailsTheDownload_data();
    void fullDiskFailsTheDownload();
    void redirectPolicy_data();
    void redirectPolicy();
    void urlWithoutPlainNameIsRefused_data();
    void urlWithoutPlainNameIsRefused();

private:
    OV::Test::SandboxProcess m_sandbox;
    QNetworkAccessManager m_manager;
};

void TestHttpTransfer::downloadsIntoNewFolder()
{
    QTemporaryDir dir;
    // Neither a nor b exists yet, so the transfer has to make the whole path. The trailing slash
    // matters because the file name is simply appended.
    const QString folder = dir.filePath(QStringLiteral("a/b/")) ;
    OV::CHttpTransfer transfer(&m_manager);
    Outcome outcome(&transfer);
    QVERIFY(transfer.httpDownload(m_sandbox.baseUrl() + "download/pkg.zip?size=70000&chunk=7000", folder));
    QTRY_COMPARE(outcome.count(), 1);
    QCOMPARE(outcome.succeeded.count(), 1);
    QCOMPARE(outcome.succeeded.at(0).at(0).toString(), folder + "pkg.zip");
    const QByteArray body = readAll(folder + "pkg.zip");
    QCOMPARE(body.size(), 70000);
    QCOMPARE(static_cast<uchar>(body.at(252)), uchar(1));
    QVERIFY(!outcome.progress.isEmpty());
    QCOMPARE(outcome.progress.last().at(0).toInt(), 100);
}

void TestHttpTransfer::overwritesExistingFile()
{
    QTemporaryDir dir;
    QFile old(dir.filePath("small.bin"));
    QVERIFY(old.open(QIODevice::WriteOnly));
    // The old file is longer than the new body: without truncation 4990 old bytes would remain and
    // the size would still be 5000.
    old.write(QByteArray(5000, 'x'));
    old.close();
    OV::CHttpTransfer transfer(&m_manager);
    Outcome outcome(&transfer);
    QVERIFY(transfer.httpDownload(m_sandbox.baseUrl() + "download/small.bin?size=10", dir.path() + "/"));
    QTRY_COMPARE(outcome.succeeded.count(), 1);
    QCOMPARE(readAll(dir.filePath("small.bin")).size(), 10);
}

void TestHttpTransfer::emptyBodyGivesEmptyFile()
{
    QTemporaryDir dir;
    OV::CHttpTransfer transfer(&m_manager);
    Outcome outcome(&transfer);
    QVERIFY(transfer.httpDownload(m_sandbox.baseUrl() + "download/empty.txt?size=0", dir.path() + "/"));
    QTRY_COMPARE(outcome.count(), 1);
    QCOMPARE(outcome.succeeded.count(), 1);
    // QFileInfo also gives size 0 for a file that does not exist, so isFile() has to be checked as
    // well.
    QVERIFY(QFileInfo(dir.filePath("empty.txt")).isFile());
    QCOMPARE(QFileInfo(dir.filePath("empty.txt")).size(), 0);
}

void TestHttpTransfer::missingLengthStillSucceeds()
{
    QTemporaryDir dir;
    OV::CHttpTransfer transfer(&m_manager);
    Outcome outcome(&transfer);
    // Six pieces of 500 bytes, 20 ms apart, give the transfer time to report progress while the
    // total is still unknown.
    QVERIFY(transfer.httpDownload(m_sandbox.baseUrl() + "download/nolen.bin?size=3000&chunk=500&delay_ms=20&nolength=1",
                                  dir.path() + "/"));
    QTRY_COMPARE(outcome.count(), 1);
    QCOMPARE(outcome.succeeded.count(), 1);
    // Without a length only the final report, when the total is known, gives a percentage.
    QVERIFY(!outcome.progress.isEmpty());
    for (const QList<QVariant> &report : qAsConst(outcome.progress))
        QCOMPARE(report.at(0).toInt(), 100);
    QVERIFY(g_messages.contains(QStringLiteral("downloadProgress bytesTotal == 0.")));
    QCOMPARE(readAll(dir.filePath("nolen.bin")).size(), 3000);
}

void TestHttpTransfer::notFoundFailsOnce()
{
    QTemporaryDir dir;
    OV::CHttpTransfer transfer(&m_manager);
    Outcome outcome(&transfer);
    QVERIFY(transfer.httpDownload(m_sandbox.baseUrl() + "files/missing.bin", dir.path() + "/"));
    QTRY_COMPARE(outcome.count(), 1);
    QCOMPARE(outcome.failed.count(), 1);
    QCOMPARE(outcome.failed.at(0).at(0).toInt(), int(QNetworkReply::ContentNotFoundError));
    QCOMPARE(outcome.failed.at(0).at(1).toString(),
             QStringLiteral("httpReadFinish err : %1").arg(int(QNetworkReply::ContentNotFoundError)));
    // Finished: the reply is let go and no other outcome can follow.
    QVERIFY(transfer.isFinished());
    QCOMPARE(outcome.count(), 1);
}

void TestHttpTransfer::redirectKeepsRequestedName()
{
    QTemporaryDir dir;
    OV::CHttpTransfer transfer(&m_manager);
    Outcome outcome(&transfer);
    // Encoding keeps the target's own slashes and question mark inside the value of the "to"
    // parameter: /download becomes %2Fdownload.
    const QString target = QUrl::toPercentEncoding(QStringLiteral("/download/other.bin?size=100"));
    QVERIFY(transfer.httpDownload(m_sandbox.baseUrl() + "redirect?to=" + target, dir.path() + "/"));
    QTRY_COMPARE(outcome.count(), 1);
    QCOMPARE(outcome.succeeded.count(), 1);
    // The file is named after the last path part of the requested URL, "redirect", and not after
    // other.bin, so the caller knows the path beforehand.
    QCOMPARE(readAll(dir.filePath("redirect")).size(), 100);
}

void TestHttpTransfer::redirectToPlainHttpElsewhereIsRefused()
{
    QTemporaryDir dir;
    OV::CHttpTransfer transfer(&m_manager);
    Outcome outcome(&transfer);
    const QString target = QUrl::toPercentEncoding(
        QStringLiteral("http://127.0.0.2:%1/download/x.bin?size=10").arg(m_sandbox.port()));
    QVERIFY(transfer.httpDownload(m_sandbox.baseUrl() + "redirect?to=" + target, dir.path() + "/"));
    QTRY_COMPARE(outcome.count(), 1);
    QCOMPARE(outcome.failed.count(), 1);
    // An empty request list shows that the redirect was turned down before it was followed, not
    // after the file had been fetched.
    QCOMPARE(m_sandbox.requests(QStringLiteral("/download/x.bin")).size(), 0);
}

void TestHttpTransfer::unopenableTargetFailsOnce()
{
    QTemporaryDir dir;
    // A folder where the file should go: opening it for writing fails, whoever we are.
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("blocked.bin")));
    OV::CHttpTransfer transfer(&m_manager);
    Outcome outcome(&transfer);
    QVERIFY(transfer.httpDownload(m_sandbox.baseUrl() + "download/blocked.bin?size=20000&chunk=1000",
                                  dir.path() + "/"));
    QTRY_COMPARE(outcome.count(), 1);
    QCOMPARE(outcome.failed.count(), 1);
    // A failed open is reported as -1, which cannot be mistaken for a QNetworkReply error, as
    // those are not negative.
    QCOMPARE(outcome.failed.at(0).at(0).toInt(), -1);
    QVERIFY(outcome.failed.at(0).at(1).toString().startsWith(QLatin1String("m_pFile->open() err : ")));
    QVERIFY(transfer.isFinished());
    QCOMPARE(outcome.count(), 1);
}

void TestHttpTransfer::fullDiskFailsTheDownload_data()
{
    QTest::addColumn<int>("size");
    // At 4000 bytes a piece, 200000 bytes come in 50 pieces, and a failed write must not be
    // reported again for later ones. The 10-byte body can stay in QFile's buffer, so its error may
    // show only on flush or close.
    QTest::newRow("in many chunks") << 200000;
    QTest::newRow("one small body") << 10;
}

// The file lands on a device that takes nothing (as a full disk): the download fails once,
// with the write error, never as a success.
void TestHttpTransfer::fullDiskFailsTheDownload()
{
    QFETCH(int, size);
    QTemporaryDir dir;
    // On Linux /dev/full can be opened, but writes to it fail for lack of space, so the test gets
    // past the open step without filling a disk.
    QVERIFY(QFile::link(QStringLiteral("/dev/full"), dir.filePath(QStringLiteral("full.bin"))));
    OV::CHttpTransfer transfer(&m_manager);
    Outcome outcome(&transfer);
    QVERIFY(transfer.httpDownload(m_sandbox.baseUrl() + QStringLiteral("download/full.bin?size=%1&chunk=4000").arg(size),
                                  dir.path() + "/"));
    QTRY_COMPARE(outcome.count(), 1);
    QCOMPARE(outcome.succeeded.count(), 0);
    QCOMPARE(outcome.failed.at(0).at(0).toInt(), OV::CHttpTransfer::kWriteFailedCode);
    QVERIFY2(outcome.failed.at(0).at(1).toString().startsWith(QLatin1String("httpDownload write err : ")),
             qPrintable(outcome.failed.at(0).at(1).toString()));
}

// In these rows https may lead to another https host, but not to http, another scheme or an empty
// host. Plain http is accepted only where both sides are the same loopback address; localhost does
// not count as 127.0.0.1. No row that starts from http changes the port, so the table does not
// settle that case.
void TestHttpTransfer::redirectPolicy_data()
{
    QTest::addColumn<QString>("requested");
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("allowed");
    const QString updates = QStringLiteral("https://updates.pelora.example/v2/pkg.zip");
    QTest::newRow("https elsewhere") << updates << "https://cdn.pelora.example/pkg.zip" << true;
    QTest::newRow("https on the same host") << updates << "https://updates.pelora.example/pkg.zip" << true;
    QTest::newRow("https down to http, same host") << updates << "http://updates.pelora.example/pkg.zip" << false;
    QTest::newRow("https down to http elsewhere") << updates << "http://cdn.pelora.example/pkg.zip" << false;
    QTest::newRow("http loopback, same host") << "http://127.0.0.1:9/a.zip" << "http://127.0.0.1:9/b.zip" << true;
    QTest::newRow("http loopback v6") << "http://[::1]:9/a.zip" << "http://[::1]:9/b.zip" << true;
    QTest::newRow("http to another loopback host") << "http://127.0.0.1:9/a.zip" << "http://127.0.0.2:9/b.zip" << false;
    QTest::newRow("http from loopback to a name") << "http://127.0.0.1:9/a.zip" << "http://localhost:9/b.zip" << false;
    QTest::newRow("other scheme") << updates << "ftp://updates.pelora.example/pkg.zip" << false;
    QTest::newRow("file") << updates << "file:///etc/passwd" << false;
    QTest::newRow("https without host") << updates << "https:///pkg.zip" << false;
}

void TestHttpTransfer::redirectPolicy()
{
    QFETCH(QString, requested);
    QFETCH(QString, target);
    QFETCH(bool, allowed);
    QCOMPARE(OV::CHttpTransfer::isAllowedRedirect(QUrl(requested), QUrl(target)), allowed);
}

void TestHttpTransfer::urlWithoutPlainNameIsRefused_data()
{
    QTest::addColumn<QString>("path");
    // Three ways for the last path part to give no usable name: it is empty, it turns into
    // ..\..\evil.sh once %5C is decoded, or it is the parent folder.
    QTest::newRow("trailing slash") << "download/";
    QTest::newRow("encoded backslash") << "download/..%5C..%5Cevil.sh";
    QTest::newRow("dot dot") << "download/..";
}

void TestHttpTransfer::urlWithoutPlainNameIsRefused()
{
    QFETCH(QString, path);
    QTemporaryDir dir;
    OV::CHttpTransfer transfer(&m_manager);
    Outcome outcome(&transfer);
    // Replies are children of the shared manager, and finished ones from previous tests may still
    // await deletion, so the check compares with this number and not with zero.
    const int replies = m_manager.findChildren<QNetworkReply *>().size();
    // The refusal is told by the return value; no outcome signal has been emitted when the call
    // returns.
    QVERIFY(!transfer.httpDownload(m_sandbox.baseUrl() + path, dir.path() + "/"));
    // No request was made: the manager holds no new reply.
    QCOMPARE(m_manager.findChildren<QNetworkReply *>().size(), replies);
    QCOMPARE(outcome.count(), 0);
    QCOMPARE(m_sandbox.requests().size(), 0);
}

QTEST_GUILESS_MAIN(TestHttpTransfer)
#include "tst_httptransfer.moc"
