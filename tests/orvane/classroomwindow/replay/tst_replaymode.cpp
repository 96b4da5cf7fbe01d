// A replay window's handling of its recording, over the room stand-in's player and the
// sandbox: getting the file (MD5 checked off the GUI thread, downloaded anew otherwise), the
// panels, the mask and its seeks, Space, the stored positions, the statistic of an opened
// replay, and course ids that would name files outside the replay folder.

#include "tests/orvane/http/clienttestsupport.h"
#include "tests/support/classroomtestcontent.h"
#include "tests/support/classroomwindowclose.h"

#include "base/widgets/custommsgbox.h"
#include "orvane/classroomwindow/classroomwindow.h"
#include "orvane/classroomwindow/board/boardgraphrecords.h"
#include "orvane/classroomwindow/launcher/classroomlauncher.h"
#include "orvane/classroomwindow/replay/classroomreplaymode.h"
#include "orvane/classroomwindow/canvas/mm/mmmasklayer.h"
#include "orvane/classroomwindow/canvas/mm/mmtoolbarslider.h"
#include "orvane/classroomwindow/replay/replaypanels.h"
#include "orvane/classroomwindow/replay/replayrecord.h"
#include "orvane/classroomwindow/room/classroomroomcontent.h"
#include "orvane/common/protocol/cmdcodec.h"
#include "orvane/common/room/zoneframewrapper.h"
#include "orvane/http/coursehttphelper.h"
#include "sdk/roomwire/recording.h"
#include "sdk/roomwire/roomwirecontrol.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include <QScreen>
#include <QtTest>

using namespace OV;
using namespace OV::Test;
namespace Rec = RoomWire::Recording;

namespace {

// The path under which the sandbox keeps the posted statistic events; statisticEvents() reads its
// request list from here.
const QString kStatisticPath = QStringLiteral("/api/v1/statics/new_event");
constexpr qint64 kRecordingStartS = 1765800000; // the class began recording then
// One second after the recording began, so the toolbar's key time comes out as 1765800001 -
// 1765800000 = 1.
constexpr qint64 kCourseTimeS = kRecordingStartS + 1;

// A short class: two chat lines and its end at `lengthMs`.
QByteArray recordingBytes(const QString &courseId, uint32_t lengthMs)
{
    // Room 7100 and the course id repeat what course() puts in the CourseInfo, so the header and
    // the course agree unless a test passes different ids on purpose.
    Rec::Header header;
    header.roomId = 7100;
    // The header counts in milliseconds while course_time counts in seconds, hence the factor
    // 1000.
    header.startMs = kRecordingStartS * 1000;
    header.courseId = courseId.toStdString();
    std::string bytes = Rec::encodeHeader(header);
    bytes += Rec::encodeRecord(Rec::Kind::Chat, 100, Rec::chatPayload(10001, 0, R"({"msg":"早上好"})"));
    // Half of the length puts this line between the first one at 100 ms and the end. With the
    // shortest class used here, 1500 ms, it falls at 750 ms, so the records stay in time order.
    bytes += Rec::encodeRecord(Rec::Kind::Chat, lengthMs / 2, Rec::chatPayload(10002, 0, R"({"msg":"老师好"})"));
    // This record's time is what gives the class its length: an end at 3000 ms makes the slider's
    // maximum 3.
    bytes += Rec::encodeRecord(Rec::Kind::ClassOver, lengthMs, std::string());
    return QByteArray::fromStdString(bytes);
}

// Lowercase hex, the form in which record_md5 and the upload's X-Ferry-Md5 header carry the
// checksum.
QString md5Of(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

// True only when the file opened and took all the bytes. The QFile closes on return, so the file
// is complete on disk before a window is opened on it.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// A file that cannot be opened and an empty one both give an empty array, so callers compare with
// content that is not empty.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A player whose state the test chooses, noting what the window asks of it.
class ScriptedPlayer final : public RoomWire::IReplayPlayer
{
public:
    // Only notes the request, in milliseconds. No answer follows by itself: a test must call
    // OnReplaySeekNotify() on the window, which lets it look at the state while the seek is still
    // running.
    void seek(uint32_t ms) override { seeks.append(ms); }
    void pause() override { ++pauses; }
    void resume() override { ++resumes; }
    int state() override { return currentState; }

    // pause() and resume() leave this untouched. What state() answers is the test's choice alone,
    // set before the window asks.
    int currentState = kPlaying;
    QVector<uint32_t> seeks;
    int pauses = 0;
    int resumes = 0;
};

// The stored position in seconds, or -1 when the course has no row. -1 also comes back when the
// store cannot be opened or read.
int storedPosition(const QString &courseId)
{
    ReplayRecord store;
    QHash<QString, ReplayRecord::Record> rows;
    if (!store.Init() || !store.records(rows) || !rows.contains(courseId))
        return -1;
    return rows.value(courseId).pos;
}

// Writes the position in seconds through a store of its own. Tests call it before opening the
// window, which has to find the row when the recording is read. Nothing is written if Init()
// fails.
void storePosition(const QString &courseId, int pos)
{
    ReplayRecord store;
    if (store.Init())
        store.SaveRecord({courseId, pos});
}

} // namespace

// Each test opens a replay window on a course id of its own, so request counts and stored rows do
// not mix. There are two ways to drive it: with the recording written to the replay folder first,
// the real player runs; with the download held back for 3 s, the test puts in a ScriptedPlayer and
// calls the window's On... notifications itself. init() empties the replay folder and cleanup()
// closes whatever window is left.
class TestReplayMode final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void fileWithTheRightMd5OpensWithoutDownload();
    void fileIsDownloadedUnlessItsMd5Matches_data();
    void fileIsDownloadedUnlessItsMd5Matches();
    void badDownloadShowsTheFailurePanelAndReloadStartsAtZero_data();
    void badDownloadShowsTheFailurePanelAndReloadStartsAtZero();
    void downloadProgress();
    void unreadableFileClosesWithTheBox();
    void courseIdThatIsNoPlainName_data();
    void courseIdThatIsNoPlainName();
    void resumeSeek_data();
    void resumeSeek();
    void resumeSeekNotWhileSeeking();
    void seekFromTheMask();
    void goodSeekRebuildsStripAndCanvas();
    void refusedSeekFollowsThePlayerAgain_data();
    void refusedSeekFollowsThePlayerAgain();
    void refusedSeekOfTheRealPlayer();
    void spaceTogglesPlayAndPause_data();
    void spaceTogglesPlayAndPause();
    void closingStoresOrForgetsThePosition_data();
    void closingStoresOrForgetsThePosition();
    void programPartsUnderThePanelsAndTheMask();
    void seededHistoryHoldsARealClass();
    void aClassTaughtHereReplaysFromTheHistory();
    void uploadedRecordingBecomesTheCourses();
    void publicAddressIsSignedAndServesRanges();

private:
    CourseInfo course(const QString &id, const QByteArray &bytes, bool withMd5 = true);
    ClassroomReplayMode *openReplay(const CourseInfo &course);
    // The cast holds because m_parts.makeReplay builds a ClassroomReplayMode for the window. Gives
    // null without a window, and null too for a window that has no replay.
    static ClassroomReplayMode *replayOf(ClassroomWindow *window)
    {
        return window ? static_cast<ClassroomReplayMode *>(window->replay()) : nullptr;
    }
    QJsonArray statisticEvents(int eventId) const;
    // Belongs to the logged-in user, so it is asked for anew each time and not kept across the
    // login in init().
    QString replayDir() const { return CurrentUserSession::instance()->replayDir(); }
    // The course record as the course service gives it now; empty id on failure.
    CourseInfo fetchCourse(const QString &courseId);
    ClassroomLauncher *newLauncher(QObject *owner);
    // One request to the sandbox: the status and the body; status 0 when no answer came.
    QPair<int, QByteArray> http(const QByteArray &verb, const QString &url, const QByteArray &body = {},
                                const QList<QPair<QByteArray, QByteArray>> &headers = {});
    // The three calls of a store upload; the finish's answer.
    QPair<int, QByteArray> uploadToStore(const QString &key, const QByteArray &bytes, const QString &recordCourse);
    QString publicAddressOf(const QString &privateUrl, int expireSec);

    // Mutable so that the const statisticEvents() can reach the sandbox's request list.
    mutable ClientTestEnvironment m_env;
    // Kept for the whole run: tests that register the program's own content put these parts back
    // afterwards, and the expected panel geometry uses its titlebarHeight.
    TestClassroomParts m_parts;
};

// A failure in here makes Qt Test skip all the tests, since none can run without the sandbox, the
// skin and the room frame.
void TestReplayMode::initTestCase()
{
    QString error;
    QVERIFY2(m_env.start(&error), qPrintable(error));
    QApplication::setFont(QFont(Locale::instance().GetStringFromID(QStringLiteral("IDS_MICROSOFT_YAHEI"))));
    QFile skin(QStringLiteral(":/skin.css"));
    QVERIFY(skin.open(QIODevice::ReadOnly | QIODevice::Text));
    qApp->setStyleSheet(QString::fromUtf8(skin.readAll()));
    QVERIFY(ZoneFrameWrapper::instance()->init());
    // The test content supplies simple window parts, but the replay mode is the real one; it is
    // what the tests look at.
    m_parts.makeReplay = [](ClassroomWindow &window) { return std::make_unique<ClassroomReplayMode>(window); };
    installTestContent(m_parts);
}

// Undoes the setup: the content factory is emptied, the room frame is shut down before its
// instance is destroyed, and the sandbox stops last.
void TestReplayMode::cleanupTestCase()
{
    ClassroomWindow::setContentFactory({});
    ZoneFrameWrapper::instance()->uninit();
    ZoneFrameWrapper::destroyInstance();
    m_env.stop();
}

// The login comes first because the replay folder is taken from the current user's session.
// Emptying it removes earlier recordings and the replay_record file, so no test starts with a file
// left by another.
void TestReplayMode::init()
{
    QVERIFY(m_env.resetAndLogin());
    QVERIFY(!replayDir().isEmpty());
    QDir dir(replayDir());
    for (const QString &name : dir.entryList(QDir::Files))
        QVERIFY(dir.remove(name));
}

// Runs after a failed test as well, so a window left open by an early return does not become the
// current window of the next test. Several tests end with their window open and rely on this.
void TestReplayMode::cleanup()
{
    QVERIFY(closeCurrentWindow());
}

// Puts the bytes into the sandbox as a media file named after the id, which is why tests count
// requests at /media/<id>.rec. Without withMd5, record_md5 stays empty and the replay has nothing
// to check a local file against. Nothing is written to the replay folder here.
CourseInfo TestReplayMode::course(const QString &id, const QByteArray &bytes, bool withMd5)
{
    CourseInfo c;
    c.course_id = id;
    c.room_id = 7100;
    c.course_name = QStringLiteral("回放课");
    c.course_time = kCourseTimeS;
    c.record_url = m_env.sandbox().putMediaFile(id + QStringLiteral(".rec"), bytes,
                                                QStringLiteral("application/octet-stream"));
    if (withMd5)
        c.record_md5 = md5Of(bytes);
    return c;
}

// Returns as soon as the window is made. Checking, downloading and opening the recording go on
// afterwards, so callers wait for the mask, the failure panel or the message box.
ClassroomReplayMode *TestReplayMode::openReplay(const CourseInfo &c)
{
    ClassroomWindow::open(c, QString(), kClassModeReplay);
    return replayOf(ClassroomWindow::current());
}

// Blocks in an event loop for up to 10 s. An unanswered request, a null reply and a code other
// than 0 all end in the same default CourseInfo.
CourseInfo TestReplayMode::fetchCourse(const QString &courseId)
{
    CourseHttpHelper client;
    // Listening starts before the request is sent, so the reply cannot slip by.
    QSignalSpy replies(&client, &CourseHttpHelper::fetchCourseInfoReply);
    FetchCourseInfoRequest request;
    request.course_id = courseId;
    client.fetchCourseInfo(request);
    if (!replies.wait(10000))
        return CourseInfo();
    const auto reply = replies.at(0).at(0).value<QSharedPointer<FetchCourseInfoResponse>>();
    return reply && reply->code == 0 ? reply->info : CourseInfo();
}

// The launcher belongs to the owner and goes with it. Its room client is pointed at the sandbox
// before anything is entered; otherwise it would look for its service elsewhere.
ClassroomLauncher *TestReplayMode::newLauncher(QObject *owner)
{
    auto *launcher = new ClassroomLauncher(owner);
    launcher->roomClient()->setServiceHost(m_env.sandbox().baseUrl(0));
    return launcher;
}

// Uses a network manager of its own, so these requests share no connections or cookies with the
// program under test. An error status such as 403 is returned like any other, with its body.
QPair<int, QByteArray> TestReplayMode::http(const QByteArray &verb, const QString &url, const QByteArray &body,
                                            const QList<QPair<QByteArray, QByteArray>> &headers)
{
    QNetworkAccessManager network;
    QNetworkRequest request{QUrl(url)};
    for (const auto &header : headers)
        request.setRawHeader(header.first, header.second);
    // Returns before the transfer runs. The finished signal comes from the event loop, which first
    // turns in wait(), so a spy made after this line still catches it.
    QNetworkReply *reply = network.sendCustomRequest(request, verb, body);
    QSignalSpy finished(reply, &QNetworkReply::finished);
    if (!finished.wait(10000)) {
        delete reply;
        return {0, {}};
    }
    // Status and body are copied out before the reply is deleted. A connection that failed without
    // an HTTP answer has no status attribute, and toInt() turns that into 0.
    const QPair<int, QByteArray> out{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll()};
    delete reply;
    return out;
}

// The order is fixed: ask for the offset, send the bytes, then finish. If one of the first two
// does not answer 200, the upload stops and the result is status 0, so a refusal seen by the
// caller comes from the finish.
QPair<int, QByteArray> TestReplayMode::uploadToStore(const QString &key, const QByteArray &bytes,
                                                    const QString &recordCourse)
{
    const QString upload = m_env.sandbox().baseUrl(0) + QStringLiteral("store/upload");
    QList<QPair<QByteArray, QByteArray>> headers{{"X-Key-Biz", "orVane"},
                                                  {"Forward-Service-Name", "record"},
                                                  {"X-Ferry-Key", key.toUtf8()},
                                                  {"X-Ferry-Total", QByteArray::number(bytes.size())}};
    if (http("POST", upload + QStringLiteral("?op=offset"), {}, headers).first != 200)
        return {0, {}};
    // The common headers are copied for each call, so the offset goes only with the PUT, and the
    // checksum and course only with the finish.
    auto piece = headers;
    // The whole recording goes as a single piece from offset 0, matching the X-Ferry-Total sent
    // with each call.
    piece << qMakePair(QByteArray("X-Ferry-Offset"), QByteArray("0"));
    if (http("PUT", upload, bytes, piece).first != 200)
        return {0, {}};
    auto finish = headers;
    finish << qMakePair(QByteArray("X-Ferry-Md5"), md5Of(bytes).toLatin1());
    finish << qMakePair(QByteArray("X-Record-Course"), recordCourse.toUtf8());
    return http("POST", upload + QStringLiteral("?op=finish"), {}, finish);
}

// Asks the course service for a signed address valid for expireSec seconds. An empty string means
// no answer within 10 s or a code other than 0.
QString TestReplayMode::publicAddressOf(const QString &privateUrl, int expireSec)
{
    CourseHttpHelper client;
    // The reply signal passes a reference, which QSignalSpy cannot hold.
    QSharedPointer<GetCourseReplayPublicUrlResponse> reply;
    // The lambda writes into a local variable. That is sound because the client is local too: no
    // events run between leaving the wait loop and the client's end, and the connection ends with
    // it.
    connect(&client, &CourseHttpHelper::getCourseReplayPublicUrlReply, this,
            [&reply](QSharedPointer<GetCourseReplayPublicUrlResponse> &response) { reply = response; });
    GetCourseReplayPublicUrlRequest request;
    request.src_url = privateUrl;
    request.expire_sec = expireSec;
    client.getCourseReplayPublicUrl(request);
    QElapsedTimer waited;
    waited.start();
    while (!reply && waited.elapsed() < 10000)
        QTest::qWait(20);
    return reply && reply->code == 0 ? reply->public_url : QString();
}

// Picks the posted events by the EventID in their JSON body, in the order of the request list. A
// body without an EventID counts as 0, so ask only for ids other than 0.
QJsonArray TestReplayMode::statisticEvents(int eventId) const
{
    QJsonArray out;
    for (const QJsonValue &request : m_env.sandbox().requests(kStatisticPath)) {
        const QJsonObject event = QJsonDocument::fromJson(rawBody(request)).object();
        if (event.value("EventID").toInt() == eventId)
            out.append(event);
    }
    return out;
}

void TestReplayMode::fileWithTheRightMd5OpensWithoutDownload()
{
    const QByteArray bytes = recordingBytes(QStringLiteral("R100"), 3000);
    const CourseInfo c = course(QStringLiteral("R100"), bytes);
    // Written before the window opens, with the same bytes the course's MD5 was taken from, so the
    // check succeeds and the download is skipped.
    QVERIFY(writeFile(ClassroomReplayMode::replayFilePathFor(c.course_id), bytes));

    ClassroomReplayMode *replay = openReplay(c);
    QVERIFY(replay);
    // The MD5 is computed off the GUI thread: the window is back before it is known.
    QVERIFY(replay->isHashing());
    QVERIFY(replay->downloadPanel() && replay->downloadPanel()->isVisible());
    QCOMPARE(replay->downloadPanel()->tipText(), QStringLiteral("正在加载中"));

    QTRY_VERIFY_WITH_TIMEOUT(replay->mask()->isVisible(), 10000);
    QVERIFY(!replay->downloadPanel());
    QVERIFY(ClassroomWindow::current()->replayPlayer());
    // The toolbar works in whole seconds: 3000 ms give 3.
    QCOMPARE(replay->mask()->toolbar()->slider()->maximum(), 3);
    QCOMPARE(replay->mask()->toolbar()->keyTimeSecond(), 1);
    QCOMPARE(replay->mask()->endToast()->text(), QStringLiteral("课程回放结束"));
    // An empty request list proves that the local file was opened; had it been fetched, the
    // sandbox would list the request.
    QVERIFY(m_env.sandbox().requests(QStringLiteral("/media/R100.rec")).isEmpty());

    // The event is posted on its own and may arrive after the mask is up, so its count is waited
    // for.
    QTRY_COMPARE_WITH_TIMEOUT(statisticEvents(ClassroomReplayMode::kOpenedStatisticEvent).size(), 1, 10000);
    const QJsonObject event = statisticEvents(ClassroomReplayMode::kOpenedStatisticEvent).at(0).toObject();
    QCOMPARE(event.value("UID").toInt(), kTeacherUid);
    // The event names the user but not the class: room 0 and an empty course id, although this is
    // R100 in room 7100. Fields left out of the JSON would read the same.
    QCOMPARE(event.value("RoomID").toInt(), 0);
    QCOMPARE(event.value("CourseID").toString(), QString());
}

// Of the four cases, the first is the subtle one: the local file is right, but without an MD5
// nothing says so, and it is fetched all the same.
void TestReplayMode::fileIsDownloadedUnlessItsMd5Matches_data()
{
    QTest::addColumn<bool>("withMd5");
    QTest::addColumn<bool>("staleLocalFile");
    QTest::newRow("no md5 in the course, the same file present") << false << false;
    QTest::newRow("no md5, a stale file present") << false << true;
    QTest::newRow("md5, a stale file present") << true << true;
    QTest::newRow("md5, no file") << true << false;
}

void TestReplayMode::fileIsDownloadedUnlessItsMd5Matches()
{
    QFETCH(bool, withMd5);
    QFETCH(bool, staleLocalFile);
    const QByteArray bytes = recordingBytes(QStringLiteral("R101"), 3000);
    const CourseInfo c = course(QStringLiteral("R101"), bytes, withMd5);
    const QString path = ClassroomReplayMode::replayFilePathFor(c.course_id);
    // The stale file lasts 9 s and the right one 3 s, so the slider's maximum of 3 below also
    // tells which of them was opened.
    if (staleLocalFile)
        QVERIFY(writeFile(path, recordingBytes(QStringLiteral("R101"), 9000)));
    else if (!withMd5)
        QVERIFY(writeFile(path, bytes));

    ClassroomReplayMode *replay = openReplay(c);
    QTRY_VERIFY_WITH_TIMEOUT(replay->mask()->isVisible(), 10000);
    QCOMPARE(m_env.sandbox().requests(QStringLiteral("/media/R101.rec")).size(), 1);
    // The download takes the place of the local file under the same path, so the next opening can
    // use it.
    QCOMPARE(readFile(path), bytes);
    QCOMPARE(replay->mask()->toolbar()->slider()->maximum(), 3);
    QVERIFY(!replay->failPanel());
}

void TestReplayMode::badDownloadShowsTheFailurePanelAndReloadStartsAtZero_data()
{
    QTest::addColumn<bool>("wrongMd5");
    QTest::newRow("wrong md5") << true;
    QTest::newRow("not found") << false;
}

void TestReplayMode::badDownloadShowsTheFailurePanelAndReloadStartsAtZero()
{
    QFETCH(bool, wrongMd5);
    const QByteArray bytes = recordingBytes(QStringLiteral("R102"), 3000);
    CourseInfo c = course(QStringLiteral("R102"), bytes);
    // The two failures differ on reload. A wrong MD5 in the course fails every download, so the
    // reload fails again; the 404 is set for one request only, so the reload gets the file.
    if (wrongMd5)
        c.record_md5 = md5Of("another file");
    else
        QVERIFY(m_env.sandbox().setFault(QStringLiteral("/media/R102.rec"), {{"status", 404}, {"count", 1}}));

    ClassroomReplayMode *replay = openReplay(c);
    QTRY_VERIFY_WITH_TIMEOUT(replay->failPanel() && replay->failPanel()->isVisible(), 10000);
    // The download panel is hidden, not deleted: the reload shows the same panel again.
    QVERIFY(!replay->downloadPanel()->isVisible());
    QVERIFY(!ClassroomWindow::current()->replayPlayer());
    QCOMPARE(ClassroomWindow::current()->overlay(ClassroomWindow::Overlay::ReplayDownloadFailPanel),
             replay->failPanel());
    QCOMPARE(replay->failPanel()->geometry(),
             QRect(0, m_parts.titlebarHeight, ClassroomWindow::current()->width(),
                   ClassroomWindow::current()->height() - m_parts.titlebarHeight));

    // The reload runs the download again from 0 %.
    auto *reload = replay->failPanel()->findChild<QPushButton *>(QStringLiteral("CommonBtn1"));
    QVERIFY(reload);
    QTest::mouseClick(reload, Qt::LeftButton);
    // Looked at without waiting, because the click itself must swap the panels and put the
    // progress back to 0.
    QVERIFY(!replay->failPanel()->isVisible());
    QVERIFY(replay->downloadPanel()->isVisible());
    QCOMPARE(replay->downloadPanel()->progress(), 0);
    QCOMPARE(replay->downloadPanel()->progressText(), QStringLiteral("0%"));
    QCOMPARE(replay->downloadPanel()->tipText(), QStringLiteral("正在下载回放文件"));
    if (wrongMd5) {
        // Still not the course's file.
        QTRY_VERIFY_WITH_TIMEOUT(replay->failPanel() && replay->failPanel()->isVisible(), 10000);
        // One request from the opening and one from the reload; no further attempt is made
        // unasked.
        QCOMPARE(m_env.sandbox().requests(QStringLiteral("/media/R102.rec")).size(), 2);
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(replay->mask()->isVisible(), 10000);
        QCOMPARE(m_env.sandbox().requests(QStringLiteral("/media/R102.rec")).size(), 2);
    }
}

void TestReplayMode::downloadProgress()
{
    // Holding the answer back for 3 s keeps the download panel up with no progress of its own, so
    // the values below come from the direct calls alone.
    QVERIFY(m_env.sandbox().setFault(QStringLiteral("/media/R103.rec"), {{"delay_ms", 3000}, {"count", 1}}));
    ClassroomReplayMode *replay = openReplay(course(QStringLiteral("R103"), recordingBytes("R103", 3000)));
    QVERIFY(replay->downloadPanel());
    replay->onDownloadProgress(QString(), 37, 100);
    QCOMPARE(replay->downloadPanel()->progress(), 37);
    QCOMPARE(replay->downloadPanel()->progressText(), QStringLiteral("37%"));
    // A total of 0 means no percentage can be worked out. The panel has to keep its 37 and must
    // not divide by it.
    replay->onDownloadProgress(QString(), 5, 0);
    QCOMPARE(replay->downloadPanel()->progress(), 37);
    // 64-bit arithmetic: sizes past 2^31 bytes.
    replay->onDownloadProgress(QString(), qint64(3) << 31, qint64(4) << 31);
    // 6442450944 of 8589934592 bytes are three quarters. Neither number fits into 32 bits.
    QCOMPARE(replay->downloadPanel()->progress(), 75);
}

void TestReplayMode::unreadableFileClosesWithTheBox()
{
    QByteArray bytes = recordingBytes(QStringLiteral("R104"), 3000);
    // Spoiled before course() takes the MD5, so the checksum matches and the file passes the
    // check. Only opening it as a recording can fail.
    bytes[0] = 'X';
    const CourseInfo c = course(QStringLiteral("R104"), bytes);
    QVERIFY(writeFile(ClassroomReplayMode::replayFilePathFor(c.course_id), bytes));
    openReplay(c);
    // Confirming the box deletes the window. The QPointer turns null then, which is what
    // waitDeleted() looks for.
    QPointer<ClassroomWindow> window = ClassroomWindow::current();
    QTRY_VERIFY_WITH_TIMEOUT(window->findChild<CustomMsgBox *>(), 10000);
    auto *box = window->findChild<CustomMsgBox *>();
    QVERIFY(!window->replayPlayer());
    QVERIFY(box->findChild<QLabel *>(QString(), Qt::FindChildrenRecursively));
    // The box has several labels and the text may be in any of them, so all are compared.
    bool saysFailed = false;
    for (QLabel *label : box->findChildren<QLabel *>())
        saysFailed = saysFailed || label->text() == QStringLiteral("进入课堂失败");
    QVERIFY(saysFailed);
    // Posted all the same.
    QTRY_COMPARE_WITH_TIMEOUT(statisticEvents(ClassroomReplayMode::kOpenedStatisticEvent).size(), 1, 10000);
    // Takes the visible button, since the box can hold hidden ones that a click would not work on.
    // With more than one visible, the last found would be used.
    QPushButton *confirm = nullptr;
    for (QPushButton *button : box->findChildren<QPushButton *>()) {
        if (button->isVisible())
            confirm = button;
    }
    QVERIFY(confirm);
    QTest::mouseClick(confirm, Qt::LeftButton);
    QVERIFY(waitDeleted(window));
}

void TestReplayMode::courseIdThatIsNoPlainName_data()
{
    QTest::addColumn<QString>("courseId");
    QTest::newRow("parent folder") << "../outside";
    QTest::newRow("dot dot") << "..";
    QTest::newRow("separator") << "sub/R1";
    QTest::newRow("backslash") << "sub\\R1";
    QTest::newRow("space") << "R 1";
    QTest::newRow("quote") << "R'1";
    QTest::newRow("empty") << "";
}

void TestReplayMode::courseIdThatIsNoPlainName()
{
    QFETCH(QString, courseId);
    // A file the id would name outside the replay folder stays as it is.
    const QString outside = QDir(replayDir()).absoluteFilePath(QStringLiteral("../outside.rec"));
    QVERIFY(writeFile(outside, "keep"));
    // The recording is offered under a plain id and only then is course_id replaced. The address
    // therefore works, and a download that should not happen would show up in the requests for
    // R105.rec.
    CourseInfo c = course(QStringLiteral("R105"), recordingBytes(QStringLiteral("R105"), 3000));
    c.course_id = courseId;
    // An empty path is the refusal: a caller that gets one has no file to read, write or replace.
    QVERIFY(ClassroomReplayMode::replayFilePathFor(courseId).isEmpty());

    ClassroomReplayMode *replay = openReplay(c);
    QPointer<ClassroomWindow> window = ClassroomWindow::current();
    // No waiting here: the id is refused while the window opens, before any hashing or download
    // starts.
    QVERIFY(window->findChild<CustomMsgBox *>());
    QVERIFY(!replay->downloadPanel());
    QVERIFY(!window->replayPlayer());
    QCOMPARE(readFile(outside), QByteArray("keep"));
    // Lies outside the replay folder, so init() would not remove it.
    QVERIFY(QFile::remove(outside));
    // Lets a request that was only queued go out, so that the empty list after it means something.
    QCoreApplication::processEvents();
    QVERIFY(m_env.sandbox().requests(QStringLiteral("/media/R105.rec")).isEmpty());
    QVERIFY(closeCurrentWindow());
    // After closing, the folder holds the position store and nothing else, so no recording was
    // saved under some altered name.
    QCOMPARE(QDir(replayDir()).entryList(QDir::Files), QStringList{QStringLiteral("replay_record")});
}

// -1 stands for no row at all; the test then skips storePosition(). A stored 0 is a row but leads
// to no seek, as playing starts there anyway.
void TestReplayMode::resumeSeek_data()
{
    QTest::addColumn<int>("stored");
    QTest::addColumn<bool>("seeks");
    QTest::newRow("nothing stored") << -1 << false;
    QTest::newRow("stored 0") << 0 << false;
    QTest::newRow("stored 20 s") << 20 << true;
}

void TestReplayMode::resumeSeek()
{
    QFETCH(int, stored);
    QFETCH(bool, seeks);
    if (stored >= 0)
        storePosition(QStringLiteral("R106"), stored);
    // 40 s leave enough recording behind the stored 20 s for playing to go on after the seek.
    const QByteArray bytes = recordingBytes(QStringLiteral("R106"), 40000);
    const CourseInfo c = course(QStringLiteral("R106"), bytes);
    QVERIFY(writeFile(ClassroomReplayMode::replayFilePathFor(c.course_id), bytes));
    ClassroomReplayMode *replay = openReplay(c);
    QTRY_VERIFY_WITH_TIMEOUT(replay->mask()->isVisible(), 10000);
    if (seeks) {
        // Playing from the start would take 20 s to get there.
        QTRY_VERIFY_WITH_TIMEOUT(replay->mask()->sliderValue() >= 20, 10000);
        QVERIFY(!replay->isSeeking());
        QCOMPARE(replay->mask()->state(), int(MMMaskLayer::Playing));
    } else {
        // Waiting for 1 shows that playing has begun. A seek to a later place would have carried
        // the slider past 20.
        QTRY_VERIFY_WITH_TIMEOUT(replay->mask()->sliderValue() >= 1, 10000);
        QVERIFY(replay->mask()->sliderValue() < 20);
        QVERIFY(!replay->isSeeking());
    }
}

// The stored 30 s would normally be sought once the recording is read. Here the user has already
// asked for 12 s by then, and that wish must win.
void TestReplayMode::resumeSeekNotWhileSeeking()
{
    storePosition(QStringLiteral("R107"), 30);
    QVERIFY(m_env.sandbox().setFault(QStringLiteral("/media/R107.rec"), {{"delay_ms", 3000}, {"count", 1}}));
    ClassroomReplayMode *replay = openReplay(course(QStringLiteral("R107"), recordingBytes("R107", 3000)));
    ScriptedPlayer player;
    ClassroomWindow::current()->setReplayPlayer(&player);
    ClassroomWindow::current()->OnReplayMaskPosChanged(12);
    QCOMPARE(player.seeks, QVector<uint32_t>{12000});
    // With no seek running, this notice would add 30000 to the list. The list stays at 12000 and
    // the mask goes on loading until that seek is answered.
    ClassroomWindow::current()->OnReplayReadNotify(60000, kRecordingStartS);
    QCOMPARE(player.seeks, QVector<uint32_t>{12000});
    QCOMPARE(replay->mask()->state(), int(MMMaskLayer::Loading));
    QVERIFY(replay->isSeeking());
    // The player lives on this function's stack while the window lives until cleanup(), so the
    // pointer is taken back before the function returns.
    ClassroomWindow::current()->setReplayPlayer(nullptr);
}

void TestReplayMode::seekFromTheMask()
{
    const QByteArray bytes = recordingBytes(QStringLiteral("R108"), 6000);
    const CourseInfo c = course(QStringLiteral("R108"), bytes);
    QVERIFY(writeFile(ClassroomReplayMode::replayFilePathFor(c.course_id), bytes));
    ClassroomReplayMode *replay = openReplay(c);
    QTRY_VERIFY_WITH_TIMEOUT(replay->mask()->isVisible(), 10000);
    // A drag of the slider: the mask loads, its controls wait, the player goes there.
    emit replay->mask()->toolbar()->slider()->sliderPressed();
    replay->mask()->toolbar()->slider()->setValue(4);
    emit replay->mask()->toolbar()->slider()->sliderReleased();
    QCOMPARE(replay->mask()->state(), int(MMMaskLayer::Loading));
    QVERIFY(!replay->mask()->controlsEnabled());
    QVERIFY(replay->isSeeking());
    // The real player answers the seek from the event loop. Only this answer ends the loading and
    // gives the controls back.
    QTRY_VERIFY_WITH_TIMEOUT(!replay->isSeeking(), 10000);
    QVERIFY(replay->mask()->controlsEnabled());
    QCOMPARE(replay->mask()->state(), int(MMMaskLayer::Playing));
    QTRY_VERIFY_WITH_TIMEOUT(replay->position() >= 4, 10000);
}

// Covers what a seek that worked must renew: the finished mark, the camera strip and the canvas
// all show the old place and have to start afresh.
void TestReplayMode::goodSeekRebuildsStripAndCanvas()
{
    QVERIFY(m_env.sandbox().setFault(QStringLiteral("/media/R109.rec"), {{"delay_ms", 3000}, {"count", 1}}));
    ClassroomReplayMode *replay = openReplay(course(QStringLiteral("R109"), recordingBytes("R109", 3000)));
    ClassroomWindow *window = ClassroomWindow::current();
    ScriptedPlayer player;
    window->setReplayPlayer(&player);
    // Marks the replay as finished first, so that the check after the seek can show that seeking
    // back clears it.
    replay->onFinished();
    QPointer<QWidget> strip = window->cameraView();
    QVERIFY(strip);
    window->OnReplayMaskPosChanged(5);
    // A second request while seeking only changes the mask.
    window->OnReplayMaskPosChanged(7);
    // Only 5000 went out; the 7 asked for in the meantime was not sent. The canvas is still the
    // old one, as the player could yet refuse.
    QCOMPARE(player.seeks, QVector<uint32_t>{5000});
    QVERIFY(!lastTestContent()->calls().contains(QStringLiteral("resetCanvas")));
    // 0 reports success; the other tests answer with 1 or get 2, and both are refusals.
    window->OnReplaySeekNotify(0);
    QVERIFY(!replay->isSeeking());
    QVERIFY(!replay->isFinished());
    QVERIFY(window->cameraView());
    // The old strip was replaced by a new one and not just cleared.
    QVERIFY(window->cameraView() != strip.data());
    QVERIFY(lastTestContent()->calls().contains(QStringLiteral("resetCanvas")));
    QVERIFY(replay->mask()->controlsEnabled());
    QCOMPARE(replay->mask()->state(), int(MMMaskLayer::Playing));
    window->OnReplayPlaying(6400);
    // 6400 ms count as 6: positions are cut down to whole seconds.
    QCOMPARE(replay->position(), 6);
    window->setReplayPlayer(nullptr);
}

// After a refusal the mask has to show what the player is really doing, so the expected mask state
// follows from the player's state and from whether the end was reached.
void TestReplayMode::refusedSeekFollowsThePlayerAgain_data()
{
    QTest::addColumn<int>("playerState");
    QTest::addColumn<bool>("finished");
    QTest::addColumn<int>("maskState");
    QTest::newRow("playing") << int(RoomWire::IReplayPlayer::kPlaying) << false << int(MMMaskLayer::Playing);
    QTest::newRow("paused") << int(RoomWire::IReplayPlayer::kPaused) << false << int(MMMaskLayer::Paused);
    QTest::newRow("at the end") << int(RoomWire::IReplayPlayer::kStopped) << true << int(MMMaskLayer::Ended);
}

void TestReplayMode::refusedSeekFollowsThePlayerAgain()
{
    QFETCH(int, playerState);
    QFETCH(bool, finished);
    QFETCH(int, maskState);
    QVERIFY(m_env.sandbox().setFault(QStringLiteral("/media/R110.rec"), {{"delay_ms", 3000}, {"count", 1}}));
    ClassroomReplayMode *replay = openReplay(course(QStringLiteral("R110"), recordingBytes("R110", 3000)));
    ClassroomWindow *window = ClassroomWindow::current();
    ScriptedPlayer player;
    player.currentState = playerState;
    window->setReplayPlayer(&player);
    window->OnReplayReadNotify(60000, kRecordingStartS);
    // Gives the mask a known place, 3 s, to which the slider must return after the refused jump to
    // 40.
    window->OnReplayPlaying(3000);
    if (finished)
        window->OnReplayFinishedNotify();
    window->OnReplayMaskPosChanged(40);
    window->OnReplaySeekNotify(1);
    QVERIFY(!replay->isSeeking());
    QVERIFY(replay->mask()->controlsEnabled());
    QCOMPARE(replay->mask()->state(), maskState);
    // The slider is back at the last position the player reported, not left at the refused 40.
    QCOMPARE(replay->mask()->sliderValue(), 3);
    // Positions are followed again and the next seek goes out.
    window->OnReplayPlaying(8000);
    QCOMPARE(replay->position(), 8);
    QCOMPARE(replay->mask()->sliderValue(), 8);
    window->OnReplayMaskPosChanged(20);
    // Both requests reached the player, so the refusal did not leave the seeking mark behind to
    // block the second.
    QCOMPARE(player.seeks, (QVector<uint32_t>{40000, 20000}));
    window->setReplayPlayer(nullptr);
}

void TestReplayMode::refusedSeekOfTheRealPlayer()
{
    const QByteArray bytes = recordingBytes(QStringLiteral("R111"), 4000);
    const CourseInfo c = course(QStringLiteral("R111"), bytes);
    QVERIFY(writeFile(ClassroomReplayMode::replayFilePathFor(c.course_id), bytes));
    ClassroomReplayMode *replay = openReplay(c);
    QTRY_VERIFY_WITH_TIMEOUT(replay->mask()->isVisible(), 10000);
    // Past the end: the stand-in's player answers 2.
    ClassroomWindow::current()->OnReplayMaskPosChanged(500);
    QVERIFY(replay->isSeeking());
    QTRY_VERIFY_WITH_TIMEOUT(!replay->isSeeking(), 10000);
    QVERIFY(replay->mask()->controlsEnabled());
    QCOMPARE(replay->mask()->state(), int(MMMaskLayer::Playing));
    // Playing goes on from where it was, so the position passes 1 s with no further seek.
    QTRY_VERIFY_WITH_TIMEOUT(replay->position() >= 1, 10000);
}

// Only a playing or a paused player reacts. In the other two states neither call is made, and the
// mask keeps the Loading that the test sets beforehand.
void TestReplayMode::spaceTogglesPlayAndPause_data()
{
    QTest::addColumn<int>("playerState");
    QTest::addColumn<int>("pauses");
    QTest::addColumn<int>("resumes");
    QTest::addColumn<int>("maskState");
    QTest::addColumn<QString>("canvasCall");
    QTest::newRow("playing") << int(RoomWire::IReplayPlayer::kPlaying) << 1 << 0 << int(MMMaskLayer::Paused)
                             << "pauseCanvas";
    QTest::newRow("paused") << int(RoomWire::IReplayPlayer::kPaused) << 0 << 1 << int(MMMaskLayer::Playing)
                            << "resumeCanvas";
    QTest::newRow("stopped") << int(RoomWire::IReplayPlayer::kStopped) << 0 << 0 << int(MMMaskLayer::Loading)
                             << "";
    QTest::newRow("opened") << int(RoomWire::IReplayPlayer::kOpened) << 0 << 0 << int(MMMaskLayer::Loading)
                            << "";
}

void TestReplayMode::spaceTogglesPlayAndPause()
{
    QFETCH(int, playerState);
    QFETCH(int, pauses);
    QFETCH(int, resumes);
    QFETCH(int, maskState);
    QFETCH(QString, canvasCall);
    QVERIFY(m_env.sandbox().setFault(QStringLiteral("/media/R112.rec"), {{"delay_ms", 3000}, {"count", 1}}));
    ClassroomReplayMode *replay = openReplay(course(QStringLiteral("R112"), recordingBytes("R112", 3000)));
    ClassroomWindow *window = ClassroomWindow::current();
    // No player yet: nothing happens.
    QTest::keyClick(window, Qt::Key_Space);
    ScriptedPlayer player;
    player.currentState = playerState;
    window->setReplayPlayer(&player);
    // Loading is none of the states Space leads to, so a change by the key is seen, and so is its
    // absence for a stopped or merely opened player.
    replay->mask()->setState(MMMaskLayer::Loading);
    QTest::keyClick(window, Qt::Key_Space);
    QCOMPARE(player.pauses, pauses);
    QCOMPARE(player.resumes, resumes);
    QCOMPARE(replay->mask()->state(), maskState);
    // The canvas must stop and go on together with the player, otherwise drawing would run on
    // under a paused replay.
    const QStringList calls = lastTestContent()->calls();
    QCOMPARE(calls.contains(QStringLiteral("pauseCanvas")), canvasCall == QLatin1String("pauseCanvas"));
    QCOMPARE(calls.contains(QStringLiteral("resumeCanvas")), canvasCall == QLatin1String("resumeCanvas"));
    // Another key changes nothing.
    QTest::keyClick(window, Qt::Key_Return);
    // The sum would grow if Return had paused or resumed.
    QCOMPARE(player.pauses + player.resumes, pauses + resumes);
    window->setReplayPlayer(nullptr);
}

void TestReplayMode::closingStoresOrForgetsThePosition_data()
{
    QTest::addColumn<bool>("toTheEnd");
    QTest::newRow("closed early") << false;
    QTest::newRow("watched to the end") << true;
}

void TestReplayMode::closingStoresOrForgetsThePosition()
{
    QFETCH(bool, toTheEnd);
    // A row exists from the start, so the -1 expected after watching to the end means that it was
    // removed. Position 0 causes no seek, so playing begins at the start.
    storePosition(QStringLiteral("R113"), 0);
    // 1.5 s end soon enough to be waited for; 30 s cannot end while the test waits for the first
    // second.
    const QByteArray bytes = recordingBytes(QStringLiteral("R113"), toTheEnd ? 1500 : 30000);
    const CourseInfo c = course(QStringLiteral("R113"), bytes);
    QVERIFY(writeFile(ClassroomReplayMode::replayFilePathFor(c.course_id), bytes));
    ClassroomReplayMode *replay = openReplay(c);
    QTRY_VERIFY_WITH_TIMEOUT(replay->mask()->isVisible(), 10000);
    if (toTheEnd) {
        QTRY_VERIFY_WITH_TIMEOUT(replay->isFinished(), 10000);
        QCOMPARE(replay->mask()->state(), int(MMMaskLayer::Ended));
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(replay->position() >= 1, 10000);
    }
    // Taken just before closing; the stored row must hold this very second.
    const int last = replay->position();
    QVERIFY(closeCurrentWindow());
    QCOMPARE(storedPosition(QStringLiteral("R113")), toTheEnd ? -1 : last);
}

// The program's window parts under the panels and the mask, laid over everything below the
// title bar; with OV_GRAB_DIR set each stage is also saved for a look by eye.
void TestReplayMode::programPartsUnderThePanelsAndTheMask()
{
    // Replaces the test content by the program's own window parts for this test only.
    registerClassroomRoomContent();
    // A guard, because a failing QVERIFY returns from the function at once and the later tests
    // still need the test content back.
    const auto restore = qScopeGuard([this] { installTestContent(m_parts); });
    const QString dir = qEnvironmentVariable("OV_GRAB_DIR");
    const QSize screen = QGuiApplication::primaryScreen()->size();
    const auto keep = [&](const QString &stage) {
        if (dir.isEmpty())
            return;
        // Pending layout and paint events run first, so the picture shows the current stage.
        QCoreApplication::processEvents();
        ClassroomWindow::current()->grab().save(
            QStringLiteral("%1/replay-%2x%3-%4.png").arg(dir).arg(screen.width()).arg(screen.height()).arg(stage));
    };
    const auto coversBelowTitlebar = [](QWidget *overlay) {
        ClassroomWindow *window = ClassroomWindow::current();
        // Measured from the live title bar and not taken from m_parts, since the program's own
        // parts are in the window here.
        const int T = window->titlebar()->height();
        return overlay->geometry() == QRect(0, T, window->width(), window->height() - T);
    };

    // Loading: the download is held back for a while.
    const QByteArray bytes = recordingBytes(QStringLiteral("R120"), 30000);
    CourseInfo c = course(QStringLiteral("R120"), bytes);
    QVERIFY(m_env.sandbox().setFault(QStringLiteral("/media/R120.rec"), {{"delay_ms", 4000}, {"count", 1}}));
    ClassroomReplayMode *replay = openReplay(c);
    QVERIFY(replay);
    QVERIFY(ClassroomWindow::current()->titlebar());
    QTRY_VERIFY(ClassroomWindow::current()->isVisible());
    // Sets a percentage by hand so that the held-back download panel shows some progress.
    replay->onDownloadProgress(QString(), 37, 100);
    QVERIFY(coversBelowTitlebar(replay->downloadPanel()));
    keep(QStringLiteral("download-panel"));
    // Each stage closes its window before the next opens, so ClassroomWindow::current() means the
    // new one.
    QVERIFY(closeCurrentWindow());

    // Failed.
    c = course(QStringLiteral("R121"), bytes);
    QVERIFY(m_env.sandbox().setFault(QStringLiteral("/media/R121.rec"), {{"status", 404}, {"count", 1}}));
    replay = openReplay(c);
    QTRY_VERIFY_WITH_TIMEOUT(replay->failPanel() && replay->failPanel()->isVisible(), 10000);
    QVERIFY(coversBelowTitlebar(replay->failPanel()));
    keep(QStringLiteral("fail-panel"));
    QVERIFY(closeCurrentWindow());

    // Playing, then paused, over the replayed canvas.
    c = course(QStringLiteral("R122"), bytes);
    QVERIFY(writeFile(ClassroomReplayMode::replayFilePathFor(c.course_id), bytes));
    replay = openReplay(c);
    QTRY_VERIFY_WITH_TIMEOUT(replay->mask()->isVisible(), 10000);
    // Waits until playing has moved on, so that there is a running replay to pause.
    QTRY_VERIFY_WITH_TIMEOUT(replay->mask()->sliderValue() >= 1, 10000);
    MMMaskLayer *mask = replay->mask();
    QVERIFY(coversBelowTitlebar(mask));
    QVERIFY(mask->toolbar()->isVisible());
    QCOMPARE(mask->toolbar()->width(), mask->width() * 3 / 4);
    // QRect::bottom() is the last row inside the rectangle, hence the extra 1. In a mask 700 high
    // it is 679, which leaves rows 680 to 699, the margin of 20.
    QCOMPARE(mask->toolbar()->geometry().bottom(), mask->height() - 20 - 1);
    keep(QStringLiteral("mask-playing"));
    QTest::keyClick(ClassroomWindow::current(), Qt::Key_Space);
    QCOMPARE(mask->state(), int(MMMaskLayer::Paused));
    // This is the real player, so the key is followed through to its state and not only to the
    // mask.
    QCOMPARE(ClassroomWindow::current()->replayPlayer()->state(), int(RoomWire::IReplayPlayer::kPaused));
    keep(QStringLiteral("mask-paused"));
}

// The past course of the seeded history replays a class made by the sandbox's generator: the
// recording comes through the signed address, and what it holds is what the classroom writes.
void TestReplayMode::seededHistoryHoldsARealClass()
{
    const QString seeded = QStringLiteral("2026121500000000000001");
    const CourseInfo history = fetchCourse(seeded);
    QCOMPARE(history.course_id, seeded);
    QCOMPARE(history.is_record, 1);
    QVERIFY(history.record_url.contains(QStringLiteral("/store/private/records/")));
    // In seconds; the same 120 has to come back as the slider's maximum once the file itself is
    // read.
    QCOMPARE(history.record_dura, qint64(120));

    QObject owner;
    ClassroomLauncher *launcher = newLauncher(&owner);
    // 0 means only that the launcher took the request. The signed address is fetched first, so the
    // window appears later and is waited for.
    QCOMPARE(launcher->enterReplay(history), 0);
    QTRY_VERIFY_WITH_TIMEOUT(replayOf(ClassroomWindow::current()), 10000);
    ClassroomReplayMode *replay = replayOf(ClassroomWindow::current());
    QTRY_VERIFY_WITH_TIMEOUT(replay->mask()->isVisible(), 10000);
    QCOMPARE(replay->mask()->toolbar()->slider()->maximum(), 120);
    const QString path = ClassroomReplayMode::replayFilePathFor(seeded);
    const QByteArray bytes = readFile(path);
    QCOMPARE(md5Of(bytes), history.record_md5);
    // The signed address reached no log line.
    const QString publicUrl = ClassroomWindow::current()->courseInfo().record_url;
    QVERIFY(publicUrl.contains(QStringLiteral("sig=")));
    // Everything from sig= on counts as secret. It has to be registered before lineWithSecret()
    // searches the log for it.
    m_env.addSecret(publicUrl.mid(publicUrl.indexOf(QStringLiteral("sig="))));
    const QString leak = m_env.lineWithSecret();
    QVERIFY2(leak.isEmpty(), qPrintable(leak));

    // What the class holds, read as the classroom reads it.
    Rec::Header header;
    std::string error;
    // Reads the header from the file by its path; the block below decodes it again from the bytes,
    // to learn where the first record begins.
    QVERIFY2(Rec::readHeader(QFile::encodeName(path).toStdString(), &header, &error), error.c_str());
    QCOMPARE(QString::fromStdString(header.courseId), seeded);
    size_t at = 0;
    {
        size_t headerBytes = 0;
        QVERIFY(Rec::decodeHeader(bytes.constData(), size_t(bytes.size()), &header, &headerBytes, &error));
        at = headerBytes;
    }
    QStringList seen;
    int inks = 0;
    int erases = 0;
    // Walks the records one after another. Each starts with a 4-byte payload length, has its kind
    // in byte 8 and its payload from byte 9. The condition ensures that these fixed bytes are
    // present before they are read.
    while (at + Rec::kRecordOverhead <= size_t(bytes.size())) {
        quint32 length = 0;
        // Copied with memcpy because a record can start at any offset, where reading an integer
        // through a pointer would be misaligned.
        memcpy(&length, bytes.constData() + at, 4);
        const auto kind = Rec::Kind(quint8(bytes.at(int(at) + 8)));
        const QByteArray payload = bytes.mid(int(at) + 9, int(length));
        // The step uses the stored length, so kinds not handled below are passed over correctly.
        at += Rec::kRecordOverhead + length;
        if (kind == Rec::Kind::StoreSet) {
            // The command begins after 4 leading bytes here, and after 5 in chat and whiteboard
            // records. Cutting at the wrong place would leave text that parseCmd() cannot read.
            const auto cmd = parseCmd(payload.mid(4));
            QVERIFY2(cmd, payload.constData());
            if (const auto meta = cmdCast<CWMetaSyncCmd>(cmd))
                seen << QStringLiteral("meta %1 %2").arg(meta->cw_type).arg(meta->cw_name);
            else if (const auto pdf = cmdCast<PDFSyncCommand>(cmd))
                seen << QStringLiteral("pdf page %1").arg(pdf->page);
            else if (const auto text = cmdCast<BoardTextSyncEvent>(cmd))
                seen << QStringLiteral("text %1").arg(text->value);
        } else if (kind == Rec::Kind::Chat) {
            const auto chat = cmdCast<ChatEvent>(parseCmd(payload.mid(5)));
            QVERIFY(chat);
            seen << QStringLiteral("chat %1").arg(chat->msgText());
        } else if (kind == Rec::Kind::Whiteboard) {
            // Tried as ink first, then as an erase. A record that is neither is not counted, so
            // the two totals below cover just these kinds.
            const QByteArray record = payload.mid(5);
            BoardInkRecord ink;
            BoardEraseRecord erase;
            if (BoardInkRecord::decodeWide(widenBoardInkRecord(record, 10001), &ink))
                ++inks;
            else if (BoardEraseRecord::decode(record, &erase))
                ++erases;
        } else if (kind == Rec::Kind::ClassOver) {
            seen << QStringLiteral("class over");
        }
    }
    // Equality shows that the file ends exactly with a record: leftover bytes would leave the
    // offset short, and a length reaching too far would carry it past the end.
    QCOMPARE(at, size_t(bytes.size()));
    QCOMPARE(inks, 20);
    QCOMPARE(erases, 1);
    // The order counts as well as the content, since replaying applies the records in file order.
    QCOMPARE(seen, (QStringList{"meta 1 白板", "meta 2 week 1 slides.pdf", "pdf page 0", "text 二次方程", "pdf page 2",
                                "chat 老师好", "chat 同学们好", "class over"}));
}

// The road of a recorded class: taught in the program, ended, found in the course's record with
// the recording's address and checksum, and played back through the launcher.
void TestReplayMode::aClassTaughtHereReplaysFromTheHistory()
{
    registerClassroomRoomContent();
    // Besides the content, the recording settings are global and would otherwise stay on for the
    // tests that follow.
    const auto restore = qScopeGuard([this] {
        installTestContent(m_parts);
        RoomWire::Control::resetRecordingSettings();
    });
    // The folder next to the sandbox's configuration is where the sandbox looks for finished
    // recordings, so the class has to be written there.
    const QString recordings = QFileInfo(m_env.sandbox().configPath()).dir().filePath(QStringLiteral("recordings"));
    QVERIFY(QDir(recordings).exists());
    // Set before the class is entered, as recording begins with it.
    RoomWire::Control::setRecordingFolder(QFile::encodeName(recordings).toStdString());
    const QString seeded = QStringLiteral("2026121500000000000001");
    const CourseInfo before = fetchCourse(seeded);

    QObject owner;
    ClassroomLauncher *launcher = newLauncher(&owner);
    QCOMPARE(launcher->enterClassroomById(seeded), 0);
    QTRY_VERIFY_WITH_TIMEOUT(ClassroomWindow::current(), 10000);
    // Kept in a variable because it is still needed to end the class and to watch the recording
    // stop.
    const unsigned roomId = ClassroomWindow::current()->courseInfo().room_id;
    // The chat line must not be sent earlier, or it would be spoken before the recording runs and
    // be lacking in it.
    QTRY_VERIFY_WITH_TIMEOUT(RoomWire::Control::isRecording(roomId), 10000);
    RoomWire::IZoneFrame *frame = ZoneFrameWrapper::instance()->zoneFrame();
    ChatEvent hello;
    hello.uid = kTeacherUid;
    hello.setMsgText(QStringLiteral("这节课录下来了"));
    // The exact bytes are kept, to compare them with what the replay delivers.
    const QByteArray said = serializeCmd(&hello);
    QCOMPARE(frame->sendChatMessage(0, 0, said.constData(), unsigned(said.size())), 0);
    // Comes before the end of the class, so that the line is handled while the recording still
    // runs.
    RoomWire::Control::flush(frame);
    RoomWire::Control::endClass(roomId);
    // The file is complete only when recording has stopped; the window stays open until then.
    QTRY_VERIFY_WITH_TIMEOUT(!RoomWire::Control::isRecording(roomId), 10000);
    QVERIFY(closeCurrentWindow());

    // The sandbox finds the finished file and gives the course its address and checksum.
    CourseInfo after;
    // The assignment sits inside the condition, so each try fetches the course anew. The seeded
    // course already has a recording, so only a changed MD5 tells that the new one has been taken
    // in.
    QTRY_VERIFY_WITH_TIMEOUT((after = fetchCourse(seeded)).record_md5 != before.record_md5, 15000);
    QCOMPARE(after.is_record, 1);
    QVERIFY(after.record_url.contains(QStringLiteral("/store/private/records/")));

    // Made after the live class is over, so the first message it catches is from the replay and
    // not the line as it was sent.
    QSignalSpy chats(ZoneFrameWrapper::instance(), &ZoneFrameWrapper::signal_on_chat_message);
    QCOMPARE(launcher->enterReplay(after), 0);
    QTRY_VERIFY_WITH_TIMEOUT(replayOf(ClassroomWindow::current()), 10000);
    ClassroomReplayMode *replay = replayOf(ClassroomWindow::current());
    QTRY_VERIFY_WITH_TIMEOUT(replay->mask()->isVisible(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!chats.isEmpty(), 10000);
    QCOMPARE(chats.at(0).at(0).toUInt(), uint(kTeacherUid));
    QCOMPARE(chats.at(0).at(3).toByteArray(), said);
    QTRY_VERIFY_WITH_TIMEOUT(replay->isFinished(), 10000);
}

// A recording uploaded to the store with its course named becomes that course's; one whose
// header names another course is refused and changes nothing.
void TestReplayMode::uploadedRecordingBecomesTheCourses()
{
    const QString id = QStringLiteral("2026121500000000000003");
    const CourseInfo before = fetchCourse(id);
    QCOMPARE(before.course_id, id);
    QCOMPARE(before.is_record, 0);

    // The header names the course ending in 4 while the upload claims it for the one ending in 3.
    const QByteArray other = recordingBytes(QStringLiteral("2026121500000000000004"), 4000);
    const auto refused = uploadToStore(QStringLiteral("rec-other"), other, id);
    QCOMPARE(refused.first, 400);
    QCOMPARE(fetchCourse(id).is_record, 0);
    QVERIFY(fetchCourse(id).record_md5.isEmpty());

    const QByteArray bytes = recordingBytes(id, 7000);
    const auto taken = uploadToStore(QStringLiteral("rec-own"), bytes, id);
    QCOMPARE(taken.first, 200);
    // The default -1 keeps an answer without a code from passing as 0.
    QCOMPARE(QJsonDocument::fromJson(taken.second).object().value("code").toInt(-1), 0);
    const CourseInfo after = fetchCourse(id);
    QCOMPARE(after.is_record, 1);
    QCOMPARE(after.record_md5, md5Of(bytes));
    // 7000 ms in the recording become 7 s in the course, so the length is taken from the file; the
    // upload's headers do not give it.
    QCOMPARE(after.record_dura, qint64(7));
    QVERIFY(after.record_url.endsWith(QStringLiteral("/store/private/records/") + id + QStringLiteral(".rec")));
}

// The private address is never served; the signed public one answers the bytes and byte ranges
// and refuses an altered signature or path.
void TestReplayMode::publicAddressIsSignedAndServesRanges()
{
    const CourseInfo seeded = fetchCourse(QStringLiteral("2026121500000000000001"));
    QVERIFY(!seeded.record_url.isEmpty());
    // A plain request to the address from the course record, with no signature: the course service
    // may name the file, but that alone does not open it.
    QCOMPARE(http("GET", seeded.record_url).first, 403);

    const QString address = publicAddressOf(seeded.record_url, 600);
    QVERIFY(address.contains(QStringLiteral("/store/public/records/")));
    const auto whole = http("GET", address);
    QCOMPARE(whole.first, 200);
    // Compares the served bytes with the checksum in the course, so the signed address leads to
    // this very recording.
    QCOMPARE(md5Of(whole.second), seeded.record_md5);
    // Both ends of an HTTP range are included: 16 to 47 are 47 - 16 + 1 = 32 bytes, the same as
    // mid(16, 32).
    const auto part = http("GET", address, {}, {{"Range", "bytes=16-47"}});
    QCOMPARE(part.first, 206);
    QCOMPARE(part.second, whole.second.mid(16, 32));

    QString altered = address;
    // Swaps the last character for a different one whatever it was: 0 becomes 1, anything else
    // becomes 0.
    altered[altered.size() - 1] = altered.endsWith(QLatin1Char('0')) ? QLatin1Char('1') : QLatin1Char('0');
    QCOMPARE(http("GET", altered).first, 403);
    QString otherPath = address;
    // Keeps the signature and changes only the file name. The refusal shows that a signature is
    // bound to its path and cannot be carried over to another recording.
    otherPath.replace(QStringLiteral("2026121500000000000001.rec"), QStringLiteral("2026121500000000000003.rec"));
    QCOMPARE(http("GET", otherPath).first, 403);
}

// Supplies main() with a QApplication, which the windows need. The moc output is included after it
// because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(TestReplayMode)
#include "tst_replaymode.moc"
