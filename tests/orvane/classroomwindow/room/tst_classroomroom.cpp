// A class inside the program's classroom window on the hub, with the sandbox's room and course
// services: entering, the rebuild after a lost connection (back-off, new ticket, the mask),
// leaving (moved out, locked, class over, the teacher's end) and the network report.

// Both helpers name their users kTeacherUid and kStudentUid: here the sandbox's accounts count.
#define kTeacherUid kHubTeacherUid
// While these names are defined, the constants in the classroom helper are declared as
// kHubTeacherUid and kHubStudentUid. After the #undef lines the plain names come from the client
// helper, so the order of these includes matters.
#define kStudentUid kHubStudentUid
#include "tests/orvane/classroomwindow/classroomtestsupport.h"
#undef kTeacherUid
#undef kStudentUid
#include "tests/orvane/http/clienttestsupport.h"

#include "base/widgets/custommsgbox.h"
#include "base/widgets/toastwidget.h"
#include "orvane/classroomwindow/canvas/hub/canvasview.h"
#include "orvane/classroomwindow/room/classroomrouting.h"
#include "orvane/classroomwindow/room/classroomwndtitlebar.h"
#include "orvane/http/httperrortext.h"
#include "tests/sdk/roomwire/redisserver.h"
#include "tests/support/roomharness.h"

#include <QJsonDocument>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

using namespace OV;
using namespace OV::Test;

namespace {

// The window and the extra participants of the harness both use this number, which is what puts
// them in the same room.
constexpr uint kRoom = 60001;
const QString kCourseId = QStringLiteral("2026121500000000000001");

// Counts visible boxes alone, since a closed one can stay a child of the window until it is
// deleted. A null window gives an empty list, so a caller may pass a guarded pointer that has been
// cleared.
QStringList boxTexts(QWidget *window)
{
    QStringList out;
    if (!window)
        return out;
    for (CustomMsgBox *box : window->findChildren<CustomMsgBox *>()) {
        if (box->isVisible())
            out << box->contentLabel()->text();
    }
    return out;
}

// The whole text has to match. It returns null when the window is gone or no visible box fits,
// which lets the waiting macros call it again and again.
CustomMsgBox *boxWith(QWidget *window, const QString &text)
{
    if (!window)
        return nullptr;
    for (CustomMsgBox *box : window->findChildren<CustomMsgBox *>()) {
        if (box->isVisible() && box->contentLabel()->text() == text)
            return box;
    }
    return nullptr;
}

// Unlike boxTexts() this does not ask whether a toast is visible, so a message still counts after
// it has faded, for as long as its widget exists.
QStringList toastTexts(QWidget *window)
{
    QStringList out;
    if (!window)
        return out;
    for (ToastWidget *toast : window->findChildren<ToastWidget *>())
        out << toast->text();
    return out;
}

// Expected messages are looked up by id in the program's own string table, so the checks hold in
// whichever language is loaded.
QString text(const char *id)
{
    return Locale::instance().GetStringFromID(QString::fromLatin1(id));
}

// tst_classroomroom_redis runs the same rows with every frame on a redis-server of its own.
bool onRoomServer()
{
    return qgetenv("ROOMWIRE_TEST_BACKEND") == "redis";
}

} // namespace

// Most tests open a real window with a ticket from the sandbox and then act on its routing object,
// either through the room or by calling its slots directly. The extra participants live in
// m_others.
class tst_ClassroomRoom : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void ticketCarriesTheCourseIdentity();
    void entersWithTitleAndAccountName();
    void refusedConnectShowsTheReasonAndCloses();
    void teacherGetsEndClassButton();
    void rebuildBacksOffAndReentersWithNewTicket();
    void rebuildRefusalShowsRoomErrorAndCloses();
    void kickedStudentLeavesOthersStay();
    void lockedRoomCloses();
    void classOverEndsAtOnceAndCloses();
    void teacherEndsTheClass();
    void studentEndClassClickDoesNothing();
    void networkLabel_data();
    void networkLabel();
    void networkReportThatIsNoObjectChangesNothing();
    void penNoticesAndIndicator();
    void errorsBoxOrToast_data();
    void errorsBoxOrToast();
    void studentCountFollowsTheRoom();
    void looks_data();
    void looks();

private:
    QPointer<ClassroomWindow> openClass(uint uid, uint identity, const QString &nick = QStringLiteral("王老师"),
                                        int classmode = 0);
    ClassroomRoomRouting *routing() const;
    QString ticketFor(uint uid);

    ClientTestEnvironment m_env;
    // Stays null unless the tests run on the room server, and several places use it as the test
    // for that mode.
    std::unique_ptr<RedisServer> m_server;
    std::unique_ptr<RoomHarness> m_others;
    // Filled by the rebuild test from reconnectScheduled and emptied in init(), so one run's
    // delays do not mix with the next.
    QVector<int> m_retryDelays;
};

void tst_ClassroomRoom::initTestCase()
{
    QString error;
    // The sandbox comes up first because both the ticket requests and the program's own calls go
    // to it.
    QVERIFY2(m_env.start(&error), qPrintable(error));
    if (onRoomServer()) {
        QVERIFY2(RedisServer::available(), "redis-server is not installed");
        m_server = std::make_unique<RedisServer>();
        QVERIFY2(m_server->start(), m_server->output().constData());
        // Address and password go into the environment before the classroom set-up and before any
        // window opens, so each connection made later can find the server.
        qputenv("ROOMWIRE_SERVER", m_server->url());
        qputenv("ROOMWIRE_PASSWORD", m_server->password());
    }
    setUpClassroomTests();
}

void tst_ClassroomRoom::cleanupTestCase()
{
    // Taken down in the reverse order: the classroom first, while the services it talks to still
    // answer, then the sandbox and the server.
    tearDownClassroomTests();
    m_env.stop();
    if (m_server) {
        m_server->stop();
        qunsetenv("ROOMWIRE_SERVER");
        qunsetenv("ROOMWIRE_PASSWORD");
    }
}

void tst_ClassroomRoom::init()
{
    QVERIFY(m_env.sandbox().reset());
    RoomWire::Control::resetHub();
    // Each row in a fresh room: nobody moved out or locked before.
    if (m_server)
        QVERIFY(!rawCommand(m_server->port(), QByteArray(), m_server->password(), {"FLUSHALL"}).error);
    RoomWire::Control::clearFailures();
    m_retryDelays.clear();
    // The seams are defaults for routing objects yet to be made, so they have to be in place
    // before a test opens its window. cleanup() puts the empty ones back.
    ClassroomRoomRouting::Seams seams;
    // Short pauses: the doubling and its cap are what is checked. On the room server the
    // pauses add up to more than its lease margin (3 s), after which the uid that left while
    // the server was down counts as gone and may join again.
    seams.retryFirstMs = onRoomServer() ? 1000 : 40;
    seams.retryMaxMs = onRoomServer() ? 1500 : 160;
    // The service is made with the parent it is handed, which then owns it. Pointing it at the
    // sandbox sends the requests of a rebuild to the same place as those of ticketFor().
    seams.roomServiceFactory = [this](QObject *parent) {
        auto *service = new QtHttpRoomService(parent);
        service->setServiceHost(m_env.sandbox().baseUrl(0));
        return service;
    };
    ClassroomRoomRouting::setDefaultSeams(seams);
    // Built after the hub and the server were emptied, so the harness starts on the same fresh
    // room as the window.
    m_others = std::make_unique<RoomHarness>(kRoom);
}

void tst_ClassroomRoom::cleanup()
{
    // The window goes first, while the other participants and the seams it was opened with are
    // still there.
    QVERIFY(closeCurrentWindow());
    m_others.reset();
    ClassroomRoomRouting::setDefaultSeams({});
    RoomWire::Control::clearFailures();
}

// Sends a real request and waits up to 10 s for its reply. A timeout and a reply with a code other
// than 0 both give an empty string, which openClass() takes as a failure.
QString tst_ClassroomRoom::ticketFor(uint uid)
{
    QtHttpRoomService service;
    service.setServiceHost(m_env.sandbox().baseUrl(0));
    // The spy is connected before the request goes out, so a quick reply cannot be missed.
    QSignalSpy replies(&service, &QtHttpRoomService::signal_connectRoomResponse);
    ConnectRoomRequest request;
    request.roomid = int(kRoom);
    request.uid = int(uid);
    request.course_id = kCourseId;
    service.ConnectRoom(request);
    if (!replies.wait(10000))
        return QString();
    const auto reply = replies.at(0).at(0).value<QSharedPointer<ConnectRoomResponse>>();
    return reply && reply->code == 0 ? reply->data : QString();
}

// Logs in, sets the identity and fetches a ticket before opening, in that order. Null means that
// the ticket, the window or the local user did not come. The guarded pointer lets tests watch the
// window being deleted.
QPointer<ClassroomWindow> tst_ClassroomRoom::openClass(uint uid, uint identity, const QString &nick, int classmode)
{
    logIn(uid, nick);
    RoomWire::Control::setIdentity(uid, identity);
    CourseInfo c = course(kCourseId, kRoom, QStringLiteral("Algebra I"));
    // An invite code is set in every course opened here; the tests differ in the mode they pass.
    c.classmode = classmode;
    c.invite_code = QStringLiteral("4200001");
    c.host_uid = uint(kTeacherUid);
    const QString ticket = ticketFor(uid);
    if (ticket.isEmpty())
        return nullptr;
    ClassroomWindow::open(c, ticket, kClassModeLive);
    QPointer<ClassroomWindow> window = ClassroomWindow::current();
    if (!window || !waitForLocalUser(uid))
        return nullptr;
    return window;
}

// Looked up afresh on each call, because the routing object belongs to the window and goes with
// it.
ClassroomRoomRouting *tst_ClassroomRoom::routing() const
{
    ClassroomWindow *window = ClassroomWindow::current();
    return window ? window->findChild<ClassroomRoomRouting *>() : nullptr;
}

void tst_ClassroomRoom::ticketCarriesTheCourseIdentity()
{
    const auto identity = [this](uint uid) {
        // The ticket is itself a JSON text, so the identity can be read straight from it. An empty
        // ticket parses to an empty object and gives 0.
        return QJsonDocument::fromJson(ticketFor(uid).toUtf8()).object().value(QStringLiteral("identity")).toInt();
    };
    QCOMPARE(identity(uint(kTeacherUid)), int(RoomWire::kIdentityTeacher));
    QCOMPARE(identity(uint(kStudentUid)), int(RoomWire::kIdentityStudent));
}

void tst_ClassroomRoom::entersWithTitleAndAccountName()
{
    QPointer<ClassroomWindow> window = openClass(uint(kStudentUid), RoomWire::kIdentityStudent, QString(), 2);
    QVERIFY(window);
    auto *bar = qobject_cast<ClassroomWndTitlebar *>(window->titlebar());
    QVERIFY(bar);
    // The title bar adds the invite code to the course name, while the window title in the next
    // line stays the bare name.
    QCOMPARE(bar->titleLabel()->text(), QStringLiteral("Algebra I 【邀请码：4200001】"));
    QCOMPARE(window->windowTitle(), QStringLiteral("Algebra I"));
    RoomWire::JoinInfo join;
    window->buildJoinInfo(window->courseInfo(), window->ticket(), join);
    // The login had an empty nickname, so the name sent to the room falls back to the account. The
    // check after it rules out that the two are equal just because both are empty.
    QCOMPARE(QString::fromStdString(join.user_name), CurrentUserSession::instance()->account());
    QVERIFY(!join.user_name.empty());
    // In the room: the student is not offered the end of class.
    QVERIFY(!bar->endClassButton()->isVisible());
    QVERIFY(boxTexts(window).isEmpty());
}

void tst_ClassroomRoom::refusedConnectShowsTheReasonAndCloses()
{
    // openClass() does not fit here, since it waits for a local user who would not arrive. The
    // refusal is set before the window opens so that the first attempt meets it.
    RoomWire::Control::setConnectResult(113);
    logIn(uint(kStudentUid), QStringLiteral("小明"));
    ClassroomWindow::open(course(kCourseId, kRoom), ticketFor(uint(kStudentUid)), kClassModeLive);
    QPointer<ClassroomWindow> window = ClassroomWindow::current();
    QVERIFY(window);
    // The box joins a general sentence and the reason for the code with a comma, and boxWith()
    // needs the exact result.
    const QString expected = text("IDS_ENTER_CLASSROOM_FAILED") + QStringLiteral(", ") + zoneErrorText(113);
    QTRY_VERIFY_WITH_TIMEOUT(boxWith(window, expected), 5000);
    // The failed attempt is also left, although the room was never entered.
    QVERIFY(!frameCalls("leaveRoom").isEmpty());
    boxWith(window, expected)->confirmButton()->click();
    QVERIFY(waitDeleted(window));
    RoomWire::Control::setConnectResult(0);
}

void tst_ClassroomRoom::teacherGetsEndClassButton()
{
    QPointer<ClassroomWindow> window = openClass(uint(kTeacherUid), RoomWire::kIdentityTeacher);
    QVERIFY(window);
    auto *bar = qobject_cast<ClassroomWndTitlebar *>(window->titlebar());
    QTRY_VERIFY(bar->endClassButton()->isVisible());
    QSignalSpy clicks(bar, &ClassroomWndTitlebar::signal_endClassClicked);
    bar->endClassButton()->click();
    QCOMPARE(clicks.count(), 1);
    // The click leads through the routing object to a question; the class goes on until the
    // teacher confirms it, which teacherEndsTheClass() follows.
    QTRY_VERIFY(boxWith(window, text("IDS_END_CLASS_TIP")));
}

void tst_ClassroomRoom::rebuildBacksOffAndReentersWithNewTicket()
{
    QPointer<ClassroomWindow> window = openClass(uint(kStudentUid), RoomWire::kIdentityStudent);
    QVERIFY(window);
    // Kept as a copy, because a ticket that differs from it is the sign that the rebuild got its
    // answer.
    const QString firstTicket = window->ticket();
    ClassroomRoomRouting *r = routing();
    QVERIFY(r);
    // Connected before the connection is lost, so the first delay is recorded as well.
    connect(r, &ClassroomRoomRouting::reconnectScheduled, this,
            [this](int, int delayMs) { m_retryDelays.append(delayMs); });
    QSignalSpy prepare(window.data(), &ClassroomWindow::signal_prepareRebuild);
    QSignalSpy hidden(r, &ClassroomRoomRouting::rebuildMaskHidden);
    // The room service is unreachable for four requests, then answers.
    QVERIFY(m_env.sandbox().reset());
    QVERIFY(m_env.sandbox().setFault(QStringLiteral("/connectRoom"),
                                     QJsonObject{{"drop", true}, {"count", 4}}));

    // On the room server the loss is real, as the server stops. Otherwise the connection of the
    // window's own frame is cut.
    if (m_server)
        m_server->stop();
    else
        RoomWire::Control::dropConnection(ZoneFrameWrapper::instance()->zoneFrame());
    // The mask is looked for after this signal, which comes once for the whole rebuild and not for
    // each retry.
    QTRY_COMPARE_WITH_TIMEOUT(prepare.count(), 1, 15000);
    QVERIFY(window->findChild<QFrame *>(QStringLiteral("RebuildMask")));
    // The server has to be back before the fifth request is answered, or the window would have a
    // ticket and no room to enter.
    if (m_server)
        QVERIFY2(m_server->start(), m_server->output().constData());
    QTRY_VERIFY_WITH_TIMEOUT(window->ticket() != firstTicket, 20000);
    // Each delay doubles until it meets the cap. From 40 come 80 and 160, and the next, 320, is
    // held at 160. From 1000 the doubled 2000 is already held at 1500. Four dropped requests make
    // four delays.
    QCOMPARE(m_retryDelays, onRoomServer() ? (QVector<int>{1000, 1500, 1500, 1500}) : (QVector<int>{40, 80, 160, 160}));
    // Four requests were dropped and the fifth was answered. One more would mean a retry after
    // success.
    QCOMPARE(m_env.sandbox().requests(QStringLiteral("/connectRoom")).size(), 5);
    // An emptied ticket would also differ from the first one, so the wait above does not prove
    // enough by itself.
    QVERIFY(!window->ticket().isEmpty());
    // Back in the room; the mask goes 1000 ms after the snapshot, with its fade.
    QElapsedTimer sinceEntry;
    sinceEntry.start();
    // The failure message lists the open boxes and the connect calls, which tells a refused entry
    // from one that is merely slow.
    QTRY_VERIFY2_WITH_TIMEOUT(hidden.count() == 1, qPrintable(boxTexts(window).join('|') + QLatin1Char(' ')
                                                              + frameCalls("connectRoom").join(',')),
                              8000);
    QVERIFY2(sinceEntry.elapsed() >= 1000, qPrintable(QString::number(sinceEntry.elapsed())));
    // The signal can come while the mask widget still exists, so its removal is waited for
    // separately.
    QTRY_VERIFY(!window->findChild<QFrame *>(QStringLiteral("RebuildMask")));
    QVERIFY(!r->isRebuilding());
    QVERIFY(boxTexts(window).isEmpty());
}

void tst_ClassroomRoom::rebuildRefusalShowsRoomErrorAndCloses()
{
    QPointer<ClassroomWindow> window = openClass(uint(kStudentUid), RoomWire::kIdentityStudent);
    QVERIFY(window);
    // Set after the window is open, because openClass() needs a good answer from the same path.
    // Here the service does answer, with a refusal: that ends the rebuild with a box, while a
    // dropped request leads to another try.
    QVERIFY(m_env.sandbox().setFault(QStringLiteral("/connectRoom"),
                                     QJsonObject{{"body", QJsonObject{{"code", -2}, {"success", 0}, {"msg", "x"}}}}));
    RoomWire::Control::dropConnection(ZoneFrameWrapper::instance()->zoneFrame());
    QTRY_VERIFY_WITH_TIMEOUT(boxWith(window, roomErrorText(-2)), 10000);
    boxWith(window, roomErrorText(-2))->confirmButton()->click();
    QVERIFY(waitDeleted(window));
}

void tst_ClassroomRoom::kickedStudentLeavesOthersStay()
{
    QPointer<ClassroomWindow> window = openClass(uint(kStudentUid), RoomWire::kIdentityStudent);
    QVERIFY(window);
    RoomParticipant *teacher = m_others->joinTeacher(uint(kTeacherUid));
    RoomParticipant *other = m_others->joinStudent(10003, QStringLiteral("Other"));
    QVERIFY(teacher && other);
    // Another student is moved out: this window stays.
    QCOMPARE(teacher->wrapper->kickOutUser(10003), 0);
    m_others->settle();
    QCoreApplication::processEvents();
    // That a box does not appear cannot be waited for, so the test gives a wrong one 100 ms to
    // show up before it looks.
    QTest::qWait(100);
    QVERIFY(!boxWith(window, text("IDS_KICKED_OUT_ROOM")));
    // The same order now names the window's own user, and the box has to come.
    QCOMPARE(teacher->wrapper->kickOutUser(uint(kStudentUid)), 0);
    m_others->settle();
    QTRY_VERIFY(boxWith(window, text("IDS_KICKED_OUT_ROOM")));
    boxWith(window, text("IDS_KICKED_OUT_ROOM"))->confirmButton()->click();
    QVERIFY(waitDeleted(window));
}

void tst_ClassroomRoom::lockedRoomCloses()
{
    QPointer<ClassroomWindow> window = openClass(uint(kStudentUid), RoomWire::kIdentityStudent);
    QVERIFY(window);
    // The lock notice is posted to the window's own frame, so no teacher has to be in the room to
    // lock it.
    RoomWire::Control::postEvent(ZoneFrameWrapper::instance()->zoneFrame(),
                                 [](RoomWire::IWBZoneEvent *ev) { ev->on_lock_notify(); });
    QTRY_VERIFY(boxWith(window, text("IDS_ROOM_LOCKED")));
    boxWith(window, text("IDS_ROOM_LOCKED"))->confirmButton()->click();
    QVERIFY(waitDeleted(window));
}

void tst_ClassroomRoom::classOverEndsAtOnceAndCloses()
{
    if (onRoomServer())
        QSKIP("the room server carries no class-over announcement yet");
    QPointer<ClassroomWindow> window = openClass(uint(kStudentUid), RoomWire::kIdentityStudent);
    QVERIFY(window);
    // The spy is in place before the class ends, since the signal does not wait for the user to
    // answer the box.
    QSignalSpy ended(window.data(), &ClassroomWindow::signal_endClass);
    RoomWire::Control::endClass(kRoom);
    QTRY_COMPARE(ended.count(), 1);
    // Emitted while the box is still open.
    QVERIFY(boxWith(window, text("IDS_CLASS_END")));
    boxWith(window, text("IDS_CLASS_END"))->confirmButton()->click();
    QVERIFY(waitDeleted(window));
}

void tst_ClassroomRoom::teacherEndsTheClass()
{
    // The sandbox is reset and logged in to before the window opens, so the request recorded below
    // is the first of its kind.
    QVERIFY(m_env.resetAndLogin());
    QPointer<ClassroomWindow> window = openClass(uint(kTeacherUid), RoomWire::kIdentityTeacher);
    QVERIFY(window);
    ClassroomRoomRouting *r = routing();
    // Calls the slot that the button's click leads to; the click itself is covered by
    // teacherGetsEndClassButton().
    r->OnEndClassClicked();
    QTRY_VERIFY(boxWith(window, text("IDS_END_CLASS_TIP")));
    boxWith(window, text("IDS_END_CLASS_TIP"))->confirmButton()->click();
    QTRY_VERIFY(toastTexts(window).contains(text("IDS_COURSE_DONE_WAITING")));
    // Exactly one request may go out for one confirmation.
    QTRY_COMPARE_WITH_TIMEOUT(m_env.sandbox().requests(QStringLiteral("/api/v1/course/operate_course")).size(), 1,
                              10000);
    // The sandbox records the body as text inside its JSON record, so it has to be parsed a second
    // time.
    const QJsonObject body = QJsonDocument::fromJson(
        m_env.sandbox().requests(QStringLiteral("/api/v1/course/operate_course")).at(0).toObject()
            .value(QStringLiteral("body")).toString().toUtf8()).object();
    const QString key = QString::fromStdString(ZoneFrameWrapper::instance()->zoneFrame()->roomKey());
    // The id sent is the key of the room the frame is in, read here from the frame and not from
    // the course the test passed.
    QCOMPARE(body.value(QStringLiteral("course_id")).toString(), key);
    QCOMPARE(body.value(QStringLiteral("kind")).toInt(), 2);

    // A network error only tells the teacher.
    r->slotEndClassNetError(7, QStringLiteral("timeout"));
    QVERIFY(toastTexts(window).contains(text("IDS_END_CLASS_NET_ERROR")));
    QVERIFY(window->isVisible());
}

void tst_ClassroomRoom::studentEndClassClickDoesNothing()
{
    QPointer<ClassroomWindow> window = openClass(uint(kStudentUid), RoomWire::kIdentityStudent);
    QVERIFY(window);
    // The button is hidden for students, but the slot has to refuse by itself too. The event loop
    // runs once so that a box posted for later would be seen.
    routing()->OnEndClassClicked();
    QCoreApplication::processEvents();
    QVERIFY(boxTexts(window).isEmpty());
}

// The label shows when rtt is 300 or more, loss is 80 or more, or inum is 0. The first row lies
// just inside all three limits, and the next two each move one value over its limit by one.
void tst_ClassroomRoom::networkLabel_data()
{
    QTest::addColumn<QString>("report");
    QTest::addColumn<bool>("shown");
    QTest::newRow("rtt 299 loss 79 inum 1") << R"({"rtt":299,"loss":79,"inum":1})" << false;
    QTest::newRow("rtt 300") << R"({"rtt":300,"loss":79,"inum":1})" << true;
    QTest::newRow("loss 80") << R"({"rtt":299,"loss":80,"inum":1})" << true;
    QTest::newRow("inum 0") << R"({"rtt":10,"loss":0,"inum":0})" << true;
    // A missing inum reads as 0 and so counts as a bad network.
    QTest::newRow("no inum") << R"({"rtt":10,"loss":0})" << true;
}

void tst_ClassroomRoom::networkLabel()
{
    QFETCH(QString, report);
    QFETCH(bool, shown);
    QPointer<ClassroomWindow> window = openClass(uint(kStudentUid), RoomWire::kIdentityStudent);
    QVERIFY(window);
    ClassroomRoomRouting *r = routing();
    // The quality icon shows once a report came.
    r->OnStateInfo(QStringLiteral(R"({"rtt":10,"loss":0,"inum":1})"));
    auto *bar = qobject_cast<ClassroomWndTitlebar *>(window->titlebar());
    QTRY_VERIFY(!bar->qualityIconPos().isNull());
    r->OnStateInfo(report);
    QLabel *label = r->networkStateLabel();
    // The label may not exist yet when no report was bad, so a null pointer counts as not shown.
    QCOMPARE(label && label->isVisible(), shown);
    if (shown) {
        const QPoint icon = bar->qualityIconPos();
        QCOMPARE(label->size(), QSize(190, 38));
        // Half of the label's 190 px is 95, so it is centred on a point 10 px right of the icon's
        // left edge, and its top lies 20 px below the icon's.
        QCOMPARE(label->pos(), icon + QPoint(10 - 95, 20));
        QCOMPARE(label->objectName(), QStringLiteral("ClassroomWindowNetworkState"));
    }
}

void tst_ClassroomRoom::networkReportThatIsNoObjectChangesNothing()
{
    QPointer<ClassroomWindow> window = openClass(uint(kStudentUid), RoomWire::kIdentityStudent);
    QVERIFY(window);
    auto *bar = qobject_cast<ClassroomWndTitlebar *>(window->titlebar());
    ClassroomRoomRouting *r = routing();
    // Starts from a bad report on purpose: if the broken ones were taken as good or reset the
    // state, the quality would change or the label would vanish.
    r->OnStateInfo(QStringLiteral(R"({"rtt":900,"loss":500,"inum":0})"));
    const int quality = bar->quality();
    QVERIFY(r->networkStateLabel());
    // An array is valid JSON but not an object, and the second text is not JSON at all. Both have
    // to be dropped before any value is read.
    r->OnStateInfo(QStringLiteral(R"([1,2,3])"));
    r->OnStateInfo(QStringLiteral("not json"));
    QCOMPARE(bar->quality(), quality);
    QVERIFY(r->networkStateLabel()->isVisible());
}

void tst_ClassroomRoom::penNoticesAndIndicator()
{
    QPointer<ClassroomWindow> window = openClass(uint(kStudentUid), RoomWire::kIdentityStudent);
    QVERIFY(window);
    auto *bar = qobject_cast<ClassroomWndTitlebar *>(window->titlebar());
    // The engine made for the window just opened. Holding it in a shared pointer keeps its list of
    // calls readable for the whole test.
    std::shared_ptr<FakePenEngine> engine = lastPenEngine();
    QVERIFY(engine);
    // The engines call from their own threads; the window's signals queue to its slots.
    window->onDeviceConnected("pen");
    // The call above returns before the slot has run, so the button has to be waited for.
    QTRY_COMPARE(bar->penButton()->objectName(), QStringLiteral("BlePenBtnConnected"));
    QVERIFY(toastTexts(window).contains(text("IDS_PEN_CONNECTED")));
    // Emptied so that the comparison below sees just the calls caused by the status change.
    engine->calls.clear();
    const int toasts = toastTexts(window).size();
    window->onDeviceStatusChanged(1);
    // Status 1 makes the window look for devices again and connect the first one without telling
    // the user, which is why the number of toasts must not grow. Status 2 does tell the user.
    QTRY_COMPARE(engine->calls, (QStringList{QStringLiteral("refreshDevices"), QStringLiteral("connectDevice 0")}));
    QCOMPARE(toastTexts(window).size(), toasts);
    window->onDeviceStatusChanged(2);
    QTRY_COMPARE(bar->penButton()->objectName(), QStringLiteral("BlePenBtn"));
    QVERIFY(toastTexts(window).contains(text("IDS_PEN_LOST")));
    window->onDeviceConnectFailed();
    QTRY_VERIFY(toastTexts(window).contains(text("IDS_PEN_CONNECT_FAILED")));
}

// Codes from 100 to 110, both ends included, open a box. The rows at 99 and 111 stand right
// outside and give a toast.
void tst_ClassroomRoom::errorsBoxOrToast_data()
{
    QTest::addColumn<uint>("code");
    QTest::addColumn<bool>("box");
    QTest::newRow("99") << 99u << false;
    QTest::newRow("100") << 100u << true;
    QTest::newRow("105") << 105u << true;
    QTest::newRow("110") << 110u << true;
    QTest::newRow("111") << 111u << false;
}

void tst_ClassroomRoom::errorsBoxOrToast()
{
    QFETCH(uint, code);
    QFETCH(bool, box);
    QPointer<ClassroomWindow> window = openClass(uint(kStudentUid), RoomWire::kIdentityStudent);
    QVERIFY(window);
    routing()->OnError(code);
    // Both places are checked, so a message shown in the two of them at once fails as well.
    QCOMPARE(boxWith(window, zoneErrorText(code)) != nullptr, box);
    QCOMPARE(toastTexts(window).contains(zoneErrorText(code)), !box);
    // A channel error stops the video and says so.
    routing()->OnVchErrorNotify(-1);
    QVERIFY(toastTexts(window).contains(text("IDS_VIDEO_ERROR")));
}

void tst_ClassroomRoom::studentCountFollowsTheRoom()
{
    QPointer<ClassroomWindow> window = openClass(uint(kTeacherUid), RoomWire::kIdentityTeacher);
    QVERIFY(window);
    auto *bar = qobject_cast<ClassroomWndTitlebar *>(window->titlebar());
    // The teacher is already in the room and the count is 0, so the teacher is not counted as a
    // student.
    QTRY_COMPARE(bar->studentCountLabel()->text(), QStringLiteral("0"));
    RoomParticipant *a = m_others->joinStudent(10003, QStringLiteral("A"));
    QVERIFY(a);
    // Joining and leaving reach the window through the room's events, so the label is waited for
    // each time.
    QTRY_COMPARE(bar->studentCountLabel()->text(), QStringLiteral("1"));
    m_others->leave(a);
    QTRY_COMPARE(bar->studentCountLabel()->text(), QStringLiteral("0"));
}

void tst_ClassroomRoom::looks_data()
{
    QTest::addColumn<QSize>("size");
    QTest::newRow("1920x1080") << QSize(1920, 1080);
    QTest::newRow("1366x768") << QSize(1366, 768);
}

// The teacher's title bar with its end-class button and the network warning, then the rebuild
// mask, grabbed into OV_GRAB_DIR when it is set.
void tst_ClassroomRoom::looks()
{
    QFETCH(QSize, size);
    const QString folder = qEnvironmentVariable("OV_GRAB_DIR");
    if (folder.isEmpty() || onRoomServer())
        QSKIP("grabs only when OV_GRAB_DIR names a folder");
    QPointer<ClassroomWindow> window = openClass(uint(kTeacherUid), RoomWire::kIdentityTeacher);
    QVERIFY(window);
    window->setGeometry(QRect(QPoint(0, 0), size));
    // The fixed pauses let the layout and the fades settle, because a grab takes whatever is
    // painted at that moment.
    QTest::qWait(300);
    // Both rtt and loss are over their limits here, so the warning label is in the picture.
    routing()->OnStateInfo(QStringLiteral(R"({"rtt":450,"loss":120,"inum":1})"));
    QTest::qWait(200);
    const QString tag = QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
    QVERIFY(window->grab().save(folder + QStringLiteral("/classroom_teacher_") + tag + QStringLiteral(".png")));
    // Dropped requests keep the rebuild from finishing, so the mask is still up when the second
    // picture is taken.
    QVERIFY(m_env.sandbox().setFault(QStringLiteral("/connectRoom"), QJsonObject{{"drop", true}}));
    RoomWire::Control::dropConnection(ZoneFrameWrapper::instance()->zoneFrame());
    QTRY_VERIFY(window->findChild<QFrame *>(QStringLiteral("RebuildMask")));
    QTest::qWait(400);
    QVERIFY(window->grab().save(folder + QStringLiteral("/classroom_rebuild_") + tag + QStringLiteral(".png")));
}

// The test class is declared in a .cpp file, so the code that moc generates for it is included at
// the end, after the full class.
QTEST_MAIN(tst_ClassroomRoom)
#include "tst_classroomroom.moc"
