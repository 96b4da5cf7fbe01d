/*
 * Follows a praise from the click on a teacher's tile through the course service and the room to
 * the animation and counters on the tile, and checks the cases where it has to stop on the way.
 * The client under test is the process-wide ZoneFrameWrapper; other participants join through
 * RoomHarness with wrappers of their own, and the service is a sandbox that records requests and
 * can be given faults. Each test joins the client, builds the router on its wrapper, lets the
 * others join and only then makes a tile. Praise limit and praise count are static and shared
 * between views, so init() sets them again.
 */
#include "base/lottie/lottieview.h"
#include "base/player/avplayer.h"
#include "base/player/fakebackend.h"
#include "base/player/shortsound.h"
#include "base/widgets/toastwidget.h"
#include "orvane/classroomwindow/camera/peerfunctionview.h"
#include "orvane/classroomwindow/camera/peerpraiseview.h"
#include "orvane/classroomwindow/camera/praiserouter.h"
#include "orvane/classroomwindow/classroomwindow.h"
#include "tests/support/classroomtestcontent.h"
#include "orvane/common/protocol/cmdcodec.h"
#include "tests/orvane/classroomwindow/camera/cameratestsupport.h"
#include "tests/support/crossthreadspy.h"
#include "tests/orvane/http/clienttestsupport.h"

#include <QJsonArray>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <atomic>

using namespace OV;
using namespace OV::Test;

namespace {

const QString kCourse = QStringLiteral("2026121500000000000001");
// Serves both as the key for reading recorded requests and as the place where refusedPraises()
// installs its faults.
const QString kGivePraise = QStringLiteral("/api/v1/course/give_praise");

// Takes the payload from the fourth signal argument of each row. Commands of another kind fail the
// cast and are skipped; uids stay in order of arrival with duplicates kept, so a praise sent twice
// would show.
QList<int> praisesIn(const QList<QList<QVariant>> &messages)
{
    QList<int> uids;
    for (const QList<QVariant> &m : messages) {
        if (const auto cmd = cmdCast<PraiseCmd>(parseCmd(m.at(3).toByteArray())))
            uids << cmd->uid;
    }
    return uids;
}

} // namespace

// Praise between two participants: the process's wrapper is the client, the peer a plain hub
// frame; the course service is the sandbox.
class TestPeerPraise : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void teacherPraisesStudent();
    void twoPraisesPlayOneAnimation();
    void limitReachedSendsNothing();
    void refusedPraises_data();
    void refusedPraises();
    void studentReceivesPraise();

private:
    PeerView *makeTile(const RoomWire::UserInfo &info);

    ClientTestEnvironment m_env;
    OpenedClassroom m_window;
    std::unique_ptr<RoomHarness> m_room;
    std::unique_ptr<PraiseRouter> m_router;
    // Child of the window, which deletes it along with the tiles placed on it; usable only from
    // init() until cleanup() resets the window.
    QWidget *m_strip = nullptr;
    // Raised before use, so the first test gets room 7302 and each further test or data row a room
    // of its own. Late messages from an earlier room can't reach the next test.
    uint m_roomId = 7301;
};

void TestPeerPraise::initTestCase()
{
    QString error;
    QVERIFY2(m_env.start(&error), qPrintable(error));
    QVERIFY(m_env.resetAndLogin());
    // Installed before any window or tile exists, so that players created later use the fake
    // backend. cleanupTestCase() hands back an empty factory.
    Media::AVPlayer::setBackendFactory(Media::FakeBackend::factory());
    // Reports 1920 whatever widget is passed, which makes the result independent of the screen the
    // tests run on.
    setCameraScreenWidthFunction([](const QWidget *) { return 1920; });
}

void TestPeerPraise::cleanupTestCase()
{
    PeerViewManager::destroyInstance();
    leaveClient();
    ZoneFrameWrapper::destroyInstance();
    Media::AVPlayer::setBackendFactory({});
    setCameraScreenWidthFunction({});
    m_env.stop();
}

void TestPeerPraise::init()
{
    // Tests compare exact request counts and refusedPraises() installs a fault, so each one begins
    // with a reset sandbox and a new login.
    QVERIFY(m_env.sandbox().reset());
    QVERIFY(m_env.resetAndLogin());
    CourseInfo course;
    // This id has to turn up again in the body of the give_praise request, as
    // teacherPraisesStudent() checks.
    course.course_id = kCourse;
    m_window = openTestClassroom(TestClassroomParts(), course);
    QCOMPARE(ClassroomWindow::current(), m_window.get());
    m_window->hide(); // shown by the tests that need it, with what they put in it
    m_window->resize(1000, 400);
    m_strip = new QWidget(m_window.get());
    m_strip->setGeometry(0, 0, 1000, 200);
    m_room = std::make_unique<RoomHarness>(++m_roomId);
    // Static values outlive the window: without this, the 5 of 5 set by limitReachedSendsNothing()
    // would block praises in later tests.
    PeerPraiseView::setPraiseLimit(20);
    PeerPraiseView::setPraiseCount(0);
}

void TestPeerPraise::cleanup()
{
    // The router goes first, while the wrapper it was built on is still in its room. The window
    // then takes the strip and its tiles with it, before the manager that lists them is destroyed;
    // the room is closed last, after the client has left.
    m_router.reset();
    m_window.reset();
    PeerViewManager::destroyInstance();
    leaveClient();
    m_room.reset();
}

// Call it after joinClient(): a tile gets a function bar on a teacher's client but none on a
// student's. The user info is set before the tile is registered under the same uid. The strip owns
// the result, so callers must not delete it.
PeerView *TestPeerPraise::makeTile(const RoomWire::UserInfo &info)
{
    PeerViewManager *manager = PeerViewManager::instance();
    auto *tile = new PeerView(false, manager->nextIndex(), 0, m_strip);
    tile->setUserInfo(info);
    manager->addPeerView(info.uid, tile);
    tile->show();
    return tile;
}

void TestPeerPraise::teacherPraisesStudent()
{
    QVERIFY(joinClient(m_roomId, kTeacherUid, RoomWire::kIdentityTeacher, QStringLiteral("Teacher")));
    m_router = std::make_unique<PraiseRouter>(ZoneFrameWrapper::instance());
    RoomParticipant *student = m_room->joinStudent(kStudentUid, QStringLiteral("Student"));
    QVERIFY(student);
    // When the peer hears of the praise, the service has recorded it already.
    // Sampled on the room's thread as the message arrives; a queued sample could run
    // after the spy has counted the message.
    std::atomic<int> recordedAtArrival{-1};
    // The student's wrapper signals from the room's thread, hence a spy that can count across
    // threads.
    OV::Test::CrossThreadSpy peer(student->wrapper.get(), &ZoneFrameWrapper::signal_on_ctrl_message);
    connect(student->wrapper.get(), &ZoneFrameWrapper::signal_on_ctrl_message, this,
            [&] { recordedAtArrival.store(m_env.sandbox().requests(kGivePraise).size()); },
            Qt::DirectConnection);

    // isVisible() is false for any child of a hidden window, so the checks on the count label mean
    // something only with the window shown.
    m_window->show();
    PeerView *tile = makeTile(user(kStudentUid, RoomWire::kIdentityStudent, 2, "Student"));
    PeerPraiseView *praise = tile->praiseView();
    QVERIFY(praise);
    QVERIFY(!praise->countLabel()->isVisible());
    QSignalSpy started(praise, &PeerPraiseView::animationStarted);
    QTest::mouseClick(tile->functionBar()->button(PeerFunctionView::GivePraisingButton), Qt::LeftButton);
    // Busy is set within the click itself, before any answer from the service, and this is what
    // makes the second praise() below have no effect.
    QVERIFY(praise->isBusy());
    // A press while the praise is on its way does nothing.
    praise->praise();

    QTRY_COMPARE_WITH_TIMEOUT(peer.count(), 1, 10000);
    QCOMPARE(praisesIn(peer.rows()), QList<int>{kStudentUid});
    // The spy was connected first and may count the message a moment before the sampling slot has
    // stored its value, so this polls. A result of 0 would mean the room was told before the
    // service had the request.
    QTRY_COMPARE(recordedAtArrival.load(), 1);
    const QJsonArray requests = m_env.sandbox().requests(kGivePraise);
    QCOMPARE(requests.size(), 1);
    const QJsonObject body = QJsonDocument::fromJson(rawBody(requests.at(0))).object();
    QCOMPARE(body.value("uid").toInt(), kStudentUid);
    QCOMPARE(body.value("course_id").toString(), kCourse);

    // The local report plays the praise on the tile and counts it once.
    QTRY_COMPARE(started.count(), 1);
    // The shared count is already 1 when the animation starts. The tile's own count follows later,
    // which is why it is awaited below for up to three seconds.
    QCOMPARE(PeerPraiseView::praiseCount(), 1);
    QVERIFY(praise->sound());
    QCOMPARE(praise->sound()->source(), QStringLiteral("qrc:/sound/Praise.wav"));
    QTRY_COMPARE_WITH_TIMEOUT(praise->count(), 1, 3000);
    QVERIFY(!praise->isBusy());
    QVERIFY(praise->countLabel()->isVisible());
    QCOMPARE(praise->countLabel()->text(), QStringLiteral("×1"));
    QCOMPARE(m_router->praisesOf(kStudentUid), 1);
    // Leaves time for a second message, which the ignored press would have caused, to arrive
    // before the count is compared again.
    QTest::qWait(200);
    QCOMPARE(peer.count(), 1);
}

void TestPeerPraise::twoPraisesPlayOneAnimation()
{
    QVERIFY(joinClient(m_roomId, kTeacherUid, RoomWire::kIdentityTeacher, QStringLiteral("Teacher")));
    m_router = std::make_unique<PraiseRouter>(ZoneFrameWrapper::instance());
    QVERIFY(m_room->joinStudent(kStudentUid, QStringLiteral("Student")));
    m_window->show();
    PeerView *tile = makeTile(user(kStudentUid, RoomWire::kIdentityStudent, 2, "Student"));
    PeerPraiseView *praise = tile->praiseView();
    // Starting from 3 shows that praises are added to an existing count: two more must end at 5.
    praise->setCount(3);
    QCOMPARE(praise->countLabel()->text(), QStringLiteral("×3"));
    QSignalSpy started(praise, &PeerPraiseView::animationStarted);
    // Reports the praises straight to the wrapper, bypassing service and room. The two calls come
    // back to back, so the second finds the first animation unfinished and joins it: pending
    // becomes 2 with one LottieView and one start.
    ZoneFrameWrapper::instance()->OnUserPraised(kStudentUid);
    ZoneFrameWrapper::instance()->OnUserPraised(kStudentUid);
    QTRY_COMPARE(started.count(), 1);
    QCOMPARE(praise->findChildren<LottieView *>().size(), 1);
    QCOMPARE(praise->pending(), 2);
    QTRY_COMPARE_WITH_TIMEOUT(praise->count(), 5, 3000);
    QCOMPARE(started.count(), 1);
    QCOMPARE(PeerPraiseView::praiseCount(), 2);
    // A praise for somebody who is not in the room counts nowhere.
    ZoneFrameWrapper::instance()->OnUserPraised(424242);
    QCoreApplication::processEvents();
    QCOMPARE(PeerPraiseView::praiseCount(), 2);
}

void TestPeerPraise::limitReachedSendsNothing()
{
    QVERIFY(joinClient(m_roomId, kTeacherUid, RoomWire::kIdentityTeacher, QStringLiteral("Teacher")));
    m_router = std::make_unique<PraiseRouter>(ZoneFrameWrapper::instance());
    RoomParticipant *student = m_room->joinStudent(kStudentUid, QStringLiteral("Student"));
    QVERIFY(student);
    OV::Test::CrossThreadSpy peer(student->wrapper.get(), &ZoneFrameWrapper::signal_on_ctrl_message);
    m_window->show();
    PeerView *tile = makeTile(user(kStudentUid, RoomWire::kIdentityStudent, 2, "Student"));
    // The count equals the limit, so this is the first refused praise: the limit is reached at 5
    // of 5, not beyond it. The toast text takes its number from the limit.
    PeerPraiseView::setPraiseLimit(5);
    PeerPraiseView::setPraiseCount(5);
    tile->praiseView()->praise();
    QVERIFY(!tile->praiseView()->isBusy());
    ToastWidget *toast = tile->praiseView()->findChild<ToastWidget *>();
    QVERIFY(toast);
    QCOMPARE(toast->text(), QStringLiteral("5次点赞已用完"));
    QCOMPARE(toast->displayTimeMs(), 3000);
    // Something that must not happen can't be polled for, so the test waits and lets the room
    // settle before it expects zero requests and zero messages.
    QTest::qWait(300);
    m_room->settle();
    QCOMPARE(m_env.sandbox().requests(kGivePraise).size(), 0);
    QCOMPARE(peer.count(), 0);
}

void TestPeerPraise::refusedPraises_data()
{
    QTest::addColumn<QJsonObject>("fault");
    // Three ways to fail: an answer whose body carries an error code, an HTTP error status, and a
    // connection closed without an answer. Each must lead to the same end.
    QTest::newRow("service refuses") << QJsonObject{{"body", QJsonObject{{"code", 52}, {"msg", ""}}}};
    QTest::newRow("server error") << QJsonObject{{"status", 500}};
    QTest::newRow("connection dropped") << QJsonObject{{"drop", true}};
}

void TestPeerPraise::refusedPraises()
{
    QFETCH(QJsonObject, fault);
    QVERIFY(joinClient(m_roomId, kTeacherUid, RoomWire::kIdentityTeacher, QStringLiteral("Teacher")));
    m_router = std::make_unique<PraiseRouter>(ZoneFrameWrapper::instance());
    RoomParticipant *student = m_room->joinStudent(kStudentUid, QStringLiteral("Student"));
    QVERIFY(student);
    OV::Test::CrossThreadSpy peer(student->wrapper.get(), &ZoneFrameWrapper::signal_on_ctrl_message);
    // Set after the login in init() and before the praise, so that only the praise request runs
    // into it.
    QVERIFY(m_env.sandbox().setFault(kGivePraise, fault));
    m_window->show();
    PeerView *tile = makeTile(user(kStudentUid, RoomWire::kIdentityStudent, 2, "Student"));
    PeerPraiseView *praise = tile->praiseView();
    praise->praise();
    QVERIFY(praise->isBusy());
    // Not left busy for good: released with a notice, and the room heard nothing.
    QTRY_VERIFY_WITH_TIMEOUT(!praise->isBusy(), 15000);
    QVERIFY(praise->findChild<ToastWidget *>());
    m_room->settle();
    QCOMPARE(peer.count(), 0);
    // Neither the shared count nor the tile's own may move, since a praise counts only once it is
    // reported back, not when the button is pressed.
    QCOMPARE(PeerPraiseView::praiseCount(), 0);
    QCOMPARE(praise->count(), 0);
}

void TestPeerPraise::studentReceivesPraise()
{
    QVERIFY(joinClient(m_roomId, kStudentUid, RoomWire::kIdentityStudent, QStringLiteral("Student")));
    m_router = std::make_unique<PraiseRouter>(ZoneFrameWrapper::instance());
    RoomParticipant *teacher = m_room->joinTeacher(kTeacherUid, QStringLiteral("Teacher"));
    // Each participant needs a uid of its own; the tile belongs to kStudentUid, so the other two
    // take the next numbers.
    RoomParticipant *other = m_room->joinStudent(kStudentUid + 1, QStringLiteral("Other"));
    RoomParticipant *assistant = m_room->joinAssistant(kStudentUid + 2, QStringLiteral("Helper"));
    QVERIFY(teacher && other && assistant);
    m_window->show();
    PeerView *tile = makeTile(user(kStudentUid, RoomWire::kIdentityStudent, 2, "Student"));
    // A student's client has no function bar.
    QVERIFY(!tile->functionBar());
    PeerPraiseView *praise = tile->praiseView();
    QSignalSpy started(praise, &PeerPraiseView::animationStarted);

    // A student cannot praise: the room names the sender, not the message.
    QCOMPARE(other->wrapper->GivePraise(kStudentUid), 0);
    m_room->settle();
    QTest::qWait(100);
    m_room->settle();
    QCOMPARE(started.count(), 0);
    QCOMPARE(PeerPraiseView::praiseCount(), 0);

    // The same call from the teacher does count, which shows that the silence before came from the
    // sender's role and not from a broken connection.
    QCOMPARE(teacher->wrapper->GivePraise(kStudentUid), 0);
    QTRY_COMPARE(started.count(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(praise->count(), 1, 3000);
    QCOMPARE(PeerPraiseView::praiseCount(), 1);

    // An assistant's praise counts like a teacher's and raises the tile, the shared count and the
    // router's tally for this uid to 2.
    QCOMPARE(assistant->wrapper->GivePraise(kStudentUid), 0);
    QTRY_COMPARE_WITH_TIMEOUT(praise->count(), 2, 3000);
    QCOMPARE(PeerPraiseView::praiseCount(), 2);
    QCOMPARE(m_router->praisesOf(kStudentUid), 2);
}

// Creates the application and runs the private slots; the moc output follows because the Q_OBJECT
// class is defined in this .cpp.
QTEST_MAIN(TestPeerPraise)
#include "tst_peerpraise.moc"
