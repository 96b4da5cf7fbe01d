// The wait for a courseware file's conversion against the sandbox's cloud disk, logged in as its
// teacher with the push channel: the teacher's one request and what follows from its answer, push
// notices for private files and every student, the poll of public files through bad replies, and
// the notices that change nothing.

#include "orvane/classroomwindow/canvas/base/coursewarefilestatuslistener.h"
#include "orvane/http/filesystemhttphelper.h"
#include "orvane/mainwindow/filesystem/filesystemnotifier.h"
#include "orvane/websocket/globalwebsocketmanager.h"
#include "orvane/websocket/websocketlistener.h"
#include "tests/orvane/http/clienttestsupport.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>

#include <memory>

using namespace OV;
using OV::Test::ClientTestEnvironment;
using OV::Test::SandboxProcess;

namespace {

// The tests drive a courseware listener against a sandbox process and judge it by two signal
// spies, by the get_file requests the sandbox logged and by whether a FileSystemNotifier child
// exists. Such a child means the listener follows push notices; repeated requests without one mean
// it polls. The process and the push connection are set up once and shared, while init() resets
// the sandbox and cleanup() destroys the listener after each row. Within a test the order matters:
// put the record, make the listener, attach the spies, start it, confirm that it waits, and only
// then trigger a conversion or send a notice.
constexpr int kWaitMs = 15000;

// The header text comes from the locale, so the path fits whatever language the test runs in. The
// result has a leading slash but no trailing one; callers append "/waves.docx" or the like.
QString publicFolder()
{
    return QLatin1Char('/') + Locale::instance().GetStringFromID(QStringLiteral("IDS_PUBLIC_DIR_HEADER")) + "Physics";
}

// Only the path and the conversion state vary between notices. The compact form matters: the
// "state as text" row replaces the exact text "trans_status":0, which would not match if the JSON
// had a space after the colon.
QString fileStatusBody(const QString &path, int transStatus)
{
    const QJsonObject body{{"filepath", path}, {"trans_status", transStatus}, {"upload_status", 2},
                           {"trans_result_code", 0}, {"trans_url", ""}, {"trans_result_msg", ""},
                           {"trans_zip_url", ""}};
    return QString::fromUtf8(QJsonDocument(body).toJson(QJsonDocument::Compact));
}

} // namespace

class TestFileStatusListener final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void publicFiles_data();
    void publicFiles();
    void teacherRequest_data();
    void teacherRequest();
    void followsConversion_data();
    void followsConversion();
    void noticesThatChangeNothing_data();
    void noticesThatChangeNothing();
    void pollOutlastsBadReplies_data();
    void pollOutlastsBadReplies();

private:
    // A cloud file record of the sandbox at `path` in the state given.
    bool putFile(const QString &path, int transStatus, const QString &transUrl = {});
    // Counts requests from any client, so a call to fetched() adds one. Tests that compare with a
    // fixed number must read this before fetched() or allow for the extra request.
    int fileRequests() const { return m_sandbox.requests(QStringLiteral("/api/v1/netdisk/get_file")).size(); }
    // The record as the cloud disk answers it now.
    FSFileResponse fetched(const QString &path);
    void makeListener(const QString &path, const QString &convertedUrl = {});

    ClientTestEnvironment m_env;
    // Bound to m_env, which therefore has to be declared first.
    SandboxProcess &m_sandbox = m_env.sandbox();
    std::unique_ptr<QObject> m_window;
    // The listener gets this through a callback that returns a copy, so makeListener() fills it
    // before constructing the listener.
    CoursewareInfo m_info;
    CoursewareFileStatusListener *m_listener = nullptr;
};

void TestFileStatusListener::initTestCase()
{
    QString error;
    // The push port is requested as 0 and the real one is read back through pushPort() below, so
    // no fixed port is assumed.
    QVERIFY2(m_env.start(&error, {QStringLiteral("--push-port"), QStringLiteral("0")}), qPrintable(error));
    QVERIFY(m_env.resetAndLogin());
    GlobalWebSocketManager *push = GlobalWebSocketManager::instance();
    push->setServerAddress(QStringLiteral("127.0.0.1:%1/").arg(m_sandbox.pushPort()));
    // The token exists only after the login above.
    push->setToken(m_env.token());
    // Attached before connectServer(), so that an early signal is not missed.
    QSignalSpy connected(push->listener(), &WebSocketListener::connected);
    push->connectServer();
    QTRY_VERIFY_WITH_TIMEOUT(connected.count() >= 1, 20000);
}

void TestFileStatusListener::cleanupTestCase()
{
    // The listener goes with its window before the push channel it may use is logged out.
    m_window.reset();
    GlobalWebSocketManager::instance()->logout();
    // Neither the session's token nor a password reached the log.
    const QString leak = m_env.lineWithSecret();
    // QVERIFY2 returns from the function when it fails, so the environment is stopped first and
    // the leak is judged last. The log line has already been read by then.
    m_env.stop();
    QVERIFY2(leak.isEmpty(), qPrintable(leak));
}

void TestFileStatusListener::init()
{
    // The reset forgets the sandbox's tokens: log in again (the push channel stays).
    QVERIFY(m_env.resetAndLogin());
    // Conversions end as soon as they start; the test says when one starts.
    QVERIFY(m_sandbox.control(QStringLiteral("conversion"), {{"delay_ms", 0}}).toObject().value("ok").toBool());
}

void TestFileStatusListener::cleanup()
{
    // The window is the listener's parent and deletes it, which leaves m_listener dangling until
    // it is cleared. Qt Test also calls this after a failed row, so no listener carries over to
    // the next one.
    m_window.reset();
    m_listener = nullptr;
}

// The listener's own isPublicFile() decides where the sandbox stores the record, so both sides
// agree on public and private paths. That rule is checked separately in publicFiles(). An answer
// without "ok" counts as false.
bool TestFileStatusListener::putFile(const QString &path, int transStatus, const QString &transUrl)
{
    const QJsonObject entry{{"filepath", path}, {"fileurl", QString(m_sandbox.baseUrl(0) + "store/files/origin")},
                            {"trans_status", transStatus}, {"upload_status", 2}, {"transurl", transUrl},
                            {"file_size", 1243}};
    const QJsonObject args{{"entry", entry}, {"public", CoursewareFileStatusListener::isPublicFile(path)}};
    return m_sandbox.control(QStringLiteral("netdisk_file"), args).toObject().value("ok").toBool();
}

// Uses its own client, so the listener under test is not involved. On a timeout it returns an
// empty record, which the callers' comparisons then expose.
FSFileResponse TestFileStatusListener::fetched(const QString &path)
{
    FileSystemHttpHelper client;
    QSignalSpy replies(&client, &FileSystemHttpHelper::fetchFileReply);
    client.fetchFile(path);
    // wait() reports only signals emitted while it runs, so the reply has to arrive through the
    // event loop it spins.
    if (!replies.wait(kWaitMs))
        return {};
    return replies.at(0).at(0).value<QSharedPointer<FSGetFileResponse>>()->file;
}

// An empty convertedUrl stands for a window that has no converted file yet. Replacing m_window
// also destroys an earlier listener.
void TestFileStatusListener::makeListener(const QString &path, const QString &convertedUrl)
{
    m_window = std::make_unique<QObject>();
    m_info = CoursewareInfo();
    m_info.netPath = path;
    m_info.convertedUrl = convertedUrl;
    m_listener = new CoursewareFileStatusListener(m_window.get(), [this] { return m_info; });
    // Short enough for many polls to fit into one kWaitMs wait.
    m_listener->setPollIntervalMs(50);
}

// A path is public when it begins with a slash directly followed by the whole header. What comes
// after is free, and may be nothing at all.
void TestFileStatusListener::publicFiles_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("isPublic");
    const QString header = Locale::instance().GetStringFromID(QStringLiteral("IDS_PUBLIC_DIR_HEADER"));
    QTest::newRow("public folder") << "/" + header + "Physics/waves.pptx" << true;
    QTest::newRow("right after the header") << "/" + header << true;
    QTest::newRow("no leading slash") << header + "Physics/waves.pptx" << false;
    QTest::newRow("header deeper down") << "/mine/" + header + "Physics/waves.pptx" << false;
    // Drops the header's last character: with a header "ABC" the path is "/AB", which must not
    // count as a match.
    QTest::newRow("header cut short") << "/" + header.left(header.size() - 1) << false;
    QTest::newRow("private file") << "/lessons/waves.pptx" << false;
    QTest::newRow("empty") << QString() << false;
}

void TestFileStatusListener::publicFiles()
{
    QFETCH(QString, path);
    QFETCH(bool, isPublic);
    QCOMPARE(CoursewareFileStatusListener::isPublicFile(path), isPublic);
}

// State 2 ends the wait with success, 3 and 4 end it with failure, and 0 and 1 keep it going: by
// push notices for a private path, by polling for a public one.
void TestFileStatusListener::teacherRequest_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("transStatus"); // -1: no such file
    QTest::addColumn<bool>("windowConverted");
    QTest::addColumn<QJsonObject>("fault");
    QTest::addColumn<QString>("outcome"); // succeed, failed, push or poll
    const QString mine = QStringLiteral("/lessons/waves.docx");
    const QString shared = publicFolder() + "/waves.docx";
    QTest::newRow("converted: the answer tells") << mine << 2 << false << QJsonObject() << "succeed";
    // The record is converted, but its URL is the one the window already holds, so nothing is
    // reported and the listener goes on to wait for notices.
    QTest::newRow("converted, window already has it") << mine << 2 << true << QJsonObject() << "push";
    QTest::newRow("converting: push notices") << mine << 1 << false << QJsonObject() << "push";
    QTest::newRow("not converted yet: push notices") << mine << 0 << false << QJsonObject() << "push";
    QTest::newRow("failed before the request") << mine << 3 << false << QJsonObject() << "failed";
    QTest::newRow("failed before the request (4)") << mine << 4 << false << QJsonObject() << "failed";
    QTest::newRow("no such file") << mine << -1 << false << QJsonObject() << "failed";
    // A count of 1 spoils just the first request. Losing that answer must not be reported as a
    // failed conversion.
    QTest::newRow("no answer: push notices") << mine << 1 << false << QJsonObject{{"drop", true}, {"count", 1}} << "push";
    QTest::newRow("unreadable answer: push notices")
        << mine << 1 << false << QJsonObject{{"body", QJsonObject{{"msg", "ok"}}}, {"count", 1}} << "push";
    QTest::newRow("public converting: polled") << shared << 1 << false << QJsonObject() << "poll";
    QTest::newRow("public converted") << shared << 2 << false << QJsonObject() << "succeed";
    QTest::newRow("public failed before the request") << shared << 3 << false << QJsonObject() << "failed";
}

void TestFileStatusListener::teacherRequest()
{
    QFETCH(QString, path);
    QFETCH(int, transStatus);
    QFETCH(bool, windowConverted);
    QFETCH(QJsonObject, fault);
    QFETCH(QString, outcome);
    const QString pdf = m_sandbox.putStoreFile(QStringLiteral("converted/waves.pdf"), QByteArray("%PDF-1.4 waves"));
    // A state of -1 stores no record, which makes the sandbox answer for an unknown file. Only a
    // converted record carries a URL.
    if (transStatus >= 0)
        QVERIFY(putFile(path, transStatus, transStatus == 2 ? pdf : QString()));
    if (!fault.isEmpty())
        QVERIFY(m_sandbox.setFault(QStringLiteral("/api/v1/netdisk/get_file"), fault));
    makeListener(path, windowConverted ? pdf : QString());
    QSignalSpy succeeded(m_listener, &CoursewareFileStatusListener::fileTransSucceed);
    QSignalSpy failed(m_listener, &CoursewareFileStatusListener::fileTransFailed);
    m_listener->attemptFetchFileStatus();

    if (outcome == QLatin1String("succeed")) {
        QTRY_COMPARE_WITH_TIMEOUT(succeeded.count(), 1, kWaitMs);
        const auto info = succeeded.at(0).at(0).value<FileStatusInfo>();
        QCOMPARE(info.filepath, path);
        QCOMPARE(info.trans_status, 2);
        // This fetch is a second get_file request, which the count check further down allows for.
        QCOMPARE(info.trans_url, fetched(path).transurl);
        QVERIFY(info.trans_url.endsWith(QLatin1String("waves.pdf")));
    } else if (outcome == QLatin1String("failed")) {
        QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, kWaitMs);
    } else if (outcome == QLatin1String("push")) {
        QTRY_VERIFY_WITH_TIMEOUT(m_listener->findChild<FileSystemNotifier *>(), kWaitMs);
    } else {
        // The teacher's own request accounts for one; reaching three shows that the listener keeps
        // asking.
        QTRY_VERIFY_WITH_TIMEOUT(fileRequests() >= 3, kWaitMs);
        QVERIFY(!m_listener->findChild<FileSystemNotifier *>());
    }
    if (outcome != QLatin1String("poll") && outcome != QLatin1String("push"))
        QVERIFY(!m_listener->findChild<FileSystemNotifier *>());
    // One request, and no other signal.
    QCOMPARE(succeeded.count() + failed.count(), outcome == QLatin1String("succeed") || outcome == QLatin1String("failed") ? 1 : 0);
    // Success expects 2: the listener's request plus the one from fetched(). The other outcomes
    // expect exactly 1. Polling is left out because its count keeps growing.
    if (outcome != QLatin1String("poll"))
        QCOMPARE(m_sandbox.requests(QStringLiteral("/api/v1/netdisk/get_file")).size(), outcome == QLatin1String("succeed") ? 2 : 1);
    // Entry 0 is the listener's request, since fetched() runs later. The log keeps the body as
    // text, so it is parsed again.
    const QJsonObject sent = m_sandbox.requests(QStringLiteral("/api/v1/netdisk/get_file")).at(0).toObject();
    QCOMPARE(QJsonDocument::fromJson(sent.value("body").toString().toUtf8()).object().value("filepath").toString(), path);
}

// Polling is expected only for a teacher with a public file. A student relies on push notices even
// for a public path.
void TestFileStatusListener::followsConversion_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("teacher");
    QTest::addColumn<int>("failStatus"); // 0: the conversion succeeds
    QTest::addColumn<bool>("polled");
    const QString shared = publicFolder() + "/waves.pptx";
    QTest::newRow("teacher, private, converted") << "/lessons/waves.pptx" << true << 0 << false;
    QTest::newRow("teacher, private, failed") << "/lessons/waves.pptx" << true << 3 << false;
    QTest::newRow("teacher, private, failed (4)") << "/lessons/waves.docx" << true << 4 << false;
    QTest::newRow("student, private, converted") << "/lessons/waves.docx" << false << 0 << false;
    QTest::newRow("student, private, failed") << "/lessons/waves.docx" << false << 3 << false;
    QTest::newRow("teacher, public, converted") << shared << true << 0 << true;
    QTest::newRow("teacher, public, failed") << shared << true << 3 << true;
    QTest::newRow("teacher, public, failed (4)") << shared << true << 4 << true;
    QTest::newRow("student, public: push notices only") << shared << false << 0 << false;
}

void TestFileStatusListener::followsConversion()
{
    QFETCH(QString, path);
    QFETCH(bool, teacher);
    QFETCH(int, failStatus);
    QFETCH(bool, polled);
    // State 1 keeps the teacher's first request from ending the wait at once.
    QVERIFY(putFile(path, 1));
    makeListener(path);
    QSignalSpy succeeded(m_listener, &CoursewareFileStatusListener::fileTransSucceed);
    QSignalSpy failed(m_listener, &CoursewareFileStatusListener::fileTransFailed);
    if (teacher)
        m_listener->attemptFetchFileStatus();
    else
        m_listener->startListening(true);
    // Waiting: the notices are followed, or the file was asked for at least twice.
    if (polled)
        QTRY_VERIFY_WITH_TIMEOUT(fileRequests() >= 2, kWaitMs);
    else
        QTRY_VERIFY_WITH_TIMEOUT(m_listener->findChild<FileSystemNotifier *>(), kWaitMs);
    QCOMPARE(succeeded.count() + failed.count(), 0);

    // Set before the conversion starts, because with a delay of 0 it would otherwise end as a
    // success before the failure is arranged.
    if (failStatus)
        QVERIFY(m_sandbox.control(QStringLiteral("conversion"), {{"fail_code", 3001}, {"status", failStatus}, {"path", path}})
                    .toObject().value("ok").toBool());
    // Started only once waiting is confirmed; a notice sent before the notifier exists would be
    // lost.
    QVERIFY(m_sandbox.control(QStringLiteral("convert"), {{"path", path}}).toObject().value("ok").toBool());
    // Waiting for the sum lets a wrong signal end the wait too, so the checks below fail at once
    // instead of after the timeout.
    QTRY_COMPARE_WITH_TIMEOUT(succeeded.count() + failed.count(), 1, kWaitMs);
    // Must come before fetched(), which would add a request.
    if (!teacher)
        QCOMPARE(fileRequests(), 0);
    if (failStatus) {
        QCOMPARE(failed.count(), 1);
    } else {
        QCOMPARE(succeeded.count(), 1);
        const auto info = succeeded.at(0).at(0).value<FileStatusInfo>();
        // The sandbox makes the converted URLs itself, so the signal is compared with the stored
        // record instead of fixed text.
        const FSFileResponse record = fetched(path);
        QCOMPARE(info.filepath, path);
        QVERIFY(!record.transurl.isEmpty());
        QCOMPARE(info.trans_url, record.transurl);
        QCOMPARE(info.trans_zip_url, record.trans_zip_url);
    }
    if (polled)
        QVERIFY(!m_listener->findChild<FileSystemNotifier *>());
}

void TestFileStatusListener::noticesThatChangeNothing_data()
{
    QTest::addColumn<QString>("notice"); // the push body
    const QString path = QStringLiteral("/lessons/waves.pptx");
    QTest::newRow("same file, converting") << fileStatusBody(path, 1);
    QTest::newRow("same file, no conversion") << fileStatusBody(path, 0);
    QTest::newRow("same file, unknown state") << fileStatusBody(path, 7);
    QTest::newRow("other file, converted") << fileStatusBody("/lessons/tides.pptx", 2);
    QTest::newRow("other file, failed") << fileStatusBody("/lessons/tides.pptx", 3);
    // Matching has to use the whole path, not just the file name.
    QTest::newRow("same name elsewhere, converted") << fileStatusBody("/other/waves.pptx", 2);
    // Built from state 0 so that the replacement finds its text; the notice then carries
    // "trans_status":"2", a string that must not pass for the number 2.
    QTest::newRow("state as text") << QString(fileStatusBody(path, 0)).replace("\"trans_status\":0", "\"trans_status\":\"2\"");
    QTest::newRow("no path") << QStringLiteral("{\"trans_status\":2}");
    // The closing brace is left out, so the text does not parse although it names the right file
    // and state.
    QTest::newRow("not JSON") << QStringLiteral("{\"filepath\":\"/lessons/waves.pptx\",\"trans_status\":2");
}

// No record is stored here: what the listener learns comes from the notices alone, and the final
// check confirms that it made no request.
void TestFileStatusListener::noticesThatChangeNothing()
{
    QFETCH(QString, notice);
    const QString path = QStringLiteral("/lessons/waves.pptx");
    makeListener(path);
    QSignalSpy succeeded(m_listener, &CoursewareFileStatusListener::fileTransSucceed);
    QSignalSpy failed(m_listener, &CoursewareFileStatusListener::fileTransFailed);
    m_listener->startListening(false);
    QVERIFY(m_listener->findChild<FileSystemNotifier *>());
    // Made after the listener's: when it has a notice, so has the listener.
    FileSystemNotifier witness;
    QSignalSpy seen(&witness, &FileSystemNotifier::fileStatusUpdated);
    auto send = [this](const QString &body) {
        return m_sandbox.control(QStringLiteral("push"), {{"cmd", "send"}, {"msgid", 119}, {"channel", 2}, {"body", body}})
            .toObject().value("ok").toBool();
    };
    // The channel keeps the order: once the marker for another file is in, so is the notice.
    const QString marker = QStringLiteral("/elsewhere/marker.pptx");
    QVERIFY(send(notice));
    QVERIFY(send(fileStatusBody(marker, 2)));
    // Looks at the last notice rather than a count, because an unreadable one may never reach the
    // witness.
    QTRY_VERIFY_WITH_TIMEOUT(!seen.isEmpty() && seen.last().at(0).value<FileStatusInfo>().filepath == marker, kWaitMs);
    QCOMPARE(succeeded.count() + failed.count(), 0);
    // Still listening: the notice of the conversion's end is reported, once.
    QVERIFY(send(fileStatusBody(path, 2)));
    QTRY_COMPARE_WITH_TIMEOUT(succeeded.count(), 1, kWaitMs);
    QCOMPARE(failed.count(), 0);
    QCOMPARE(fileRequests(), 0);
}

void TestFileStatusListener::pollOutlastsBadReplies_data()
{
    QTest::addColumn<QJsonObject>("fault");
    QTest::addColumn<bool>("succeeds");
    // The count is how many requests get the bad reply. After that the sandbox answers normally
    // and the poll can see the converted record.
    QTest::newRow("server errors") << QJsonObject{{"status", 503}, {"count", 3}} << true;
    QTest::newRow("dropped connections") << QJsonObject{{"drop", true}, {"count", 2}} << true;
    QTest::newRow("answers without a record")
        << QJsonObject{{"body", QJsonObject{{"code", 0}, {"msg", "ok"}}}, {"count", 2}} << true;
    // Unlike the other rows, this is a definite refusal, so a single one ends the wait as a
    // failure.
    QTest::newRow("file removed meanwhile")
        << QJsonObject{{"body", QJsonObject{{"code", 26}, {"msg", "file not found"}}}, {"count", 1}} << false;
}

void TestFileStatusListener::pollOutlastsBadReplies()
{
    QFETCH(QJsonObject, fault);
    QFETCH(bool, succeeds);
    const QString path = publicFolder() + "/waves.pptx";
    QVERIFY(putFile(path, 1));
    makeListener(path);
    QSignalSpy succeeded(m_listener, &CoursewareFileStatusListener::fileTransSucceed);
    QSignalSpy failed(m_listener, &CoursewareFileStatusListener::fileTransFailed);
    m_listener->startListening(false);
    QTRY_VERIFY_WITH_TIMEOUT(fileRequests() >= 2, kWaitMs);
    // A poll that slips in before the fault is set only raises the later total, so the lower bound
    // below still holds.
    const int before = fileRequests();
    // Set before the conversion, or a poll could fetch the converted record without ever meeting
    // the bad reply.
    QVERIFY(m_sandbox.setFault(QStringLiteral("/api/v1/netdisk/get_file"), fault));
    QVERIFY(m_sandbox.control(QStringLiteral("convert"), {{"path", path}}).toObject().value("ok").toBool());
    if (succeeds) {
        QTRY_COMPARE_WITH_TIMEOUT(succeeded.count(), 1, kWaitMs);
        QCOMPARE(failed.count(), 0);
        // Every bad reply was followed by another request.
        QVERIFY(fileRequests() >= before + fault.value("count").toInt() + 1);
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, kWaitMs);
        QCOMPARE(succeeded.count(), 0);
        // The poll ended with the refusal: no further request is due.
        QTimer *poll = m_listener->findChild<QTimer *>();
        // A stopped timer proves the end of polling only if the timer was found, so its existence
        // is checked first.
        QVERIFY(poll);
        QVERIFY(!poll->isActive());
    }
    QVERIFY(!m_listener->findChild<FileSystemNotifier *>());
}

// Provides the application object that signals and timers need, and runs the private slots, each
// with the rows of its _data function. The moc output is included below because the Q_OBJECT class
// is defined in a .cpp file.
QTEST_MAIN(TestFileStatusListener)
#include "tst_filestatuslistener.moc"
