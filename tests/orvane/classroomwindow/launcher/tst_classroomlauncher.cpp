// The classroom launcher against the sandbox's room and course services: its result codes,
// the one launch at a time, the texts of refusals and failures, raising an open window, and
// handing a replay window over to the next course only once the old one is gone.

#include "tests/orvane/http/clienttestsupport.h"
#include "tests/support/classroomwindowclose.h"

#include "orvane/classroomwindow/classroomwindow.h"
#include "orvane/classroomwindow/launcher/classroomlauncher.h"
#include "orvane/http/coursehttphelper.h"

#include <QCloseEvent>
#include <QPointer>
#include <QtTest>

using namespace OV;
using namespace OV::Test;

namespace {

// The same paths serve to plant faults in the sandbox and to count requests there. They must match
// what the clients really request, or a fault would miss its target and a check for zero requests
// would pass for the wrong reason.
const QString kConnectPath = QStringLiteral("/connectRoom");
const QString kFetchPath = QStringLiteral("/api/v1/course/playback_record");
const QString kReplayUrlPath = QStringLiteral("/api/v1/netdisk/get_record_url");
// A seeded course whose room is one of the course rooms.
const QString kSeededCourse = QStringLiteral("2026121500000000000001");

// The record address is built from the course id, so each test course has its own: id "CB" gives a
// path with /private/CB/ in it. The host is the teacher; a test that needs another host or record
// address changes the returned copy.
CourseInfo course(const QString &id, quint32 roomId, int classMode = 0)
{
    CourseInfo c;
    c.course_id = id;
    c.room_id = roomId;
    c.course_name = QStringLiteral("三年级数学");
    c.host_uid = quint32(kTeacherUid);
    c.classmode = classMode;
    c.record_url = QStringLiteral("https://records.example.com/private/%1/class.rec").arg(id);
    return c;
}

// The replay address replies the course client delivers (its signal passes a reference,
// which a signal spy cannot record).
class ReplayReplies final
{
public:
    // The connection has the client as its context but writes through this object, so it ends with
    // the client and not with the collector. The collector must therefore outlive every reply the
    // client may still deliver.
    explicit ReplayReplies(CourseHttpHelper *client)
    {
        QObject::connect(client, &CourseHttpHelper::getCourseReplayPublicUrlReply, client,
                         [this](QSharedPointer<GetCourseReplayPublicUrlResponse> &reply) {
                             // The response is copied by value, so tests can read it after the
                             // client has let go of its own. A null reply is skipped and leaves
                             // the count unchanged.
                             if (reply)
                                 replies.append(*reply);
                         });
    }
    QVector<GetCourseReplayPublicUrlResponse> replies;
};

// Keeps a window open when it is asked to close, as a window that refuses would.
class CloseRefuser final : public QObject
{
public:
    // Returning true keeps the close event from the window's own handler. The event must also be
    // ignored: a close event starts out accepted, and QWidget::close() would hide the window if it
    // came back that way. Other events pass through.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() != QEvent::Close)
            return false;
        event->ignore();
        return true;
    }
};

} // namespace

class TestClassroomLauncher final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void resultCodes_data();
    void resultCodes();
    void busyLaunchSendsNothing();
    void roomRefusalTexts_data();
    void roomRefusalTexts();
    void roomNetworkError();
    void liveEntryWaitsForTheOldWindow();
    void enterByIdAdmitsTheFetchedCourse();
    void fetchedCourseAlreadyOpenIsRaised();
    void fetchFailures_data();
    void fetchFailures();
    void replayWhileLiveClassStaysOpen_data();
    void replayWhileLiveClassStaysOpen();
    void replayWhenLiveClassOpensMeanwhile();
    void replayOfOtherCourseWaitsForTheOldWindow();
    void replayOfTheOpenCourseRaisesIt_data();
    void replayOfTheOpenCourseRaisesIt();
    void failedReplayAddressKeepsTheOpenReplay();
    void replayFailures_data();
    void replayFailures();
    void nameAndHostQueries();

private:
    ClassroomLauncher *newLauncher(bool checkName);
    bool waitIdle(const ClassroomLauncher &launcher) const;
    int requestCount(const QString &path) const { return m_env.sandbox().requests(path).size(); }

    // Mutable because requestCount() is const but needs the sandbox, which it reaches through this
    // member.
    mutable ClientTestEnvironment m_env;
    // Parent of each launcher that newLauncher() makes; resetting it destroys the launchers of the
    // finished test.
    std::unique_ptr<QObject> m_owner;
};

void TestClassroomLauncher::initTestCase()
{
    QString error;
    // A failure here stops the whole run: Qt Test executes no test function once initTestCase()
    // has failed.
    QVERIFY2(m_env.start(&error), qPrintable(error));
}

void TestClassroomLauncher::cleanupTestCase()
{
    m_env.stop();
}

// Runs before every data row too, not just once per test function. The tests compare absolute
// request counts, so each row depends on a sandbox whose request log starts empty. The nick name
// is set again because some tests change it or destroy the session.
void TestClassroomLauncher::init()
{
    QVERIFY(m_env.resetAndLogin());
    CurrentUserSession::instance()->setNickName(QStringLiteral("王老师"));
    m_owner = std::make_unique<QObject>();
}

// The launchers go first, so none of them is still around to open a window after the current one
// has been closed. A window left open would change the result codes of the next test.
void TestClassroomLauncher::cleanup()
{
    m_owner.reset();
    QVERIFY(closeCurrentWindow());
}

// The room client is pointed at the sandbox before the launcher is handed out, so no launch can
// start with another host. The name check is only ever switched on here; with false the launcher
// keeps its default, which lets a bad name through.
ClassroomLauncher *TestClassroomLauncher::newLauncher(bool checkName)
{
    auto *launcher = new ClassroomLauncher(m_owner.get());
    launcher->roomClient()->setServiceHost(m_env.sandbox().baseUrl(0));
    if (checkName)
        launcher->setCheckUserName();
    return launcher;
}

// Spins the event loop in slices of at most 20 ms for up to 10 seconds and reports the final
// state, so a launch that ends just at the deadline still counts. Calling processEvents() like
// this, outside a running event loop, does not carry out deferred deletions;
// liveEntryWaitsForTheOldWindow() relies on that.
bool TestClassroomLauncher::waitIdle(const ClassroomLauncher &launcher) const
{
    QDeadlineTimer deadline(10000);
    while (launcher.isLaunching() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return !launcher.isLaunching();
}

// Expected codes are 0 for a launch that was sent, 1 for a course already open, 3 for a rejected
// name and 4 for no login. Code 2, a launch already running, has its own test in
// busyLaunchSendsNothing().
void TestClassroomLauncher::resultCodes_data()
{
    QTest::addColumn<bool>("loggedIn");
    QTest::addColumn<QString>("nickName");
    QTest::addColumn<bool>("checkName");
    QTest::addColumn<bool>("openFirst");
    QTest::addColumn<int>("expected");
    QTest::addColumn<bool>("entersLive");

    QTest::newRow("sent and admitted") << true << "王老师" << true << false << 0 << true;
    QTest::newRow("already open") << true << "王老师" << true << true << 1 << false;
    // Both conditions for codes 1 and 4 hold here, and 1 is expected: an open window is looked for
    // before the login is.
    QTest::newRow("already open, nobody logged in") << false << "" << true << true << 1 << false;
    QTest::newRow("nick name with a space") << true << "王 老师" << true << false << 3 << false;
    QTest::newRow("empty nick name") << true << "" << true << false << 3 << false;
    // Thirteen letters, which is over the limit, while the three characters of the usual name are
    // within it.
    QTest::newRow("nick name too long") << true << "abcdefghijklm" << true << false << 3 << false;
    QTest::newRow("bad name without the check") << true << "王 老师!" << false << false << 0 << true;
    // The empty name would give 3 if it were looked at first. Expecting 4 pins the login check
    // ahead of the name check.
    QTest::newRow("nobody logged in") << false << "" << true << false << 4 << false;
}

void TestClassroomLauncher::resultCodes()
{
    QFETCH(bool, loggedIn);
    QFETCH(QString, nickName);
    QFETCH(bool, checkName);
    QFETCH(bool, openFirst);
    QFETCH(int, expected);
    QFETCH(bool, entersLive);

    const CourseInfo c100 = course(QStringLiteral("C100"), 5001);
    QPointer<ClassroomWindow> opened;
    if (openFirst) {
        ClassroomWindow::open(c100, QStringLiteral("earlier-ticket"), kClassModeLive);
        opened = ClassroomWindow::current();
        QVERIFY(opened);
        // Hidden on purpose, so that finding the window visible after the call proves the launcher
        // showed it.
        opened->hide();
    }
    // The name goes in before the session may be destroyed, since it is set through the session
    // itself.
    CurrentUserSession::instance()->setNickName(nickName);
    if (!loggedIn)
        CurrentUserSession::destroy();

    ClassroomLauncher *launcher = newLauncher(checkName);
    QSignalSpy nameRejections(launcher, &ClassroomLauncher::checkNameRejected);
    QSignalSpy refusals(launcher, &ClassroomLauncher::enterRoomRejected);

    QCOMPARE(launcher->enterClassroom(c100), expected);
    // Only code 0 leaves a launch running. The other codes are settled before the call returns,
    // and so is the name rejection, which is counted below without any event loop in between.
    QCOMPARE(launcher->isLaunching(), expected == 0);
    QCOMPARE(nameRejections.size(), expected == 3 ? 1 : 0);
    if (expected == 3)
        QCOMPARE(nameRejections.at(0).at(0).value<CourseInfo>().course_id, c100.course_id);
    if (openFirst) {
        QCOMPARE(ClassroomWindow::current(), opened.data());
        QVERIFY(opened->isVisible());
        // The ticket of the first opening is still there, so the window was raised and not
        // reopened with a new admission.
        QCOMPARE(opened->ticket(), QStringLiteral("earlier-ticket"));
    }
    if (entersLive) {
        QTRY_VERIFY_WITH_TIMEOUT(ClassroomWindow::current(), 10000);
        ClassroomWindow *window = ClassroomWindow::current();
        QCOMPARE(window->mode(), kClassModeLive);
        QCOMPARE(window->courseInfo().course_id, c100.course_id);
        // The window's ticket is JSON text from the room service. Reading room 5001 and the
        // teacher's uid out of it shows that the admission belongs to this course and this user.
        const QJsonObject ticket = QJsonDocument::fromJson(window->ticket().toUtf8()).object();
        QCOMPARE(ticket.value("room_id").toInt(), 5001);
        QCOMPARE(ticket.value("uid").toInt(), kTeacherUid);
        QVERIFY(!launcher->isLaunching());
        const QJsonArray sent = m_env.sandbox().requests(kConnectPath);
        QCOMPARE(sent.size(), 1);
        const QJsonObject body = QJsonDocument::fromJson(rawBody(sent.at(0))).object();
        QCOMPARE(body.value("roomid").toInt(), 5001);
        QCOMPARE(body.value("uid").toInt(), kTeacherUid);
    } else {
        // With a code other than 0 the launcher stops before the room service is asked at all.
        QCOMPARE(requestCount(kConnectPath), 0);
    }
    QVERIFY(refusals.isEmpty());
}

void TestClassroomLauncher::busyLaunchSendsNothing()
{
    // The 800 ms delay keeps the first launch in flight while the three calls below are made. With
    // a count of 1 it holds up a single request.
    QVERIFY(m_env.sandbox().setFault(kConnectPath, {{"delay_ms", 800}, {"count", 1}}));
    ClassroomLauncher *launcher = newLauncher(true);
    QCOMPARE(launcher->enterClassroom(course(QStringLiteral("C100"), 5001)), 0);
    // Each of the three entry points answers 2, so live entry, entry by id and replay share one
    // busy state. Different courses are used, which rules out code 1 as the reason.
    QCOMPARE(launcher->enterClassroom(course(QStringLiteral("C101"), 5002)), 2);
    QCOMPARE(launcher->enterClassroomById(kSeededCourse), 2);
    QCOMPARE(launcher->enterReplay(course(QStringLiteral("C102"), 5003)), 2);
    QVERIFY(waitIdle(*launcher));
    QTRY_VERIFY_WITH_TIMEOUT(ClassroomWindow::current(), 10000);
    // The window shows C100, so the calls turned away did not replace the course of the running
    // launch.
    QCOMPARE(ClassroomWindow::current()->courseInfo().course_id, QStringLiteral("C100"));
    QCOMPARE(requestCount(kConnectPath), 1);
    QCOMPARE(requestCount(kFetchPath), 0);
    QCOMPARE(requestCount(kReplayUrlPath), 0);
}

// The text is chosen in steps: the service's own text first, then the unknown code with its
// number, then a hint that depends on the class mode, where mode 3 says 30 minutes and modes 0 and
// 1 say 10.
void TestClassroomLauncher::roomRefusalTexts_data()
{
    QTest::addColumn<quint32>("roomId");
    QTest::addColumn<int>("classMode");
    QTest::addColumn<QJsonValue>("answer"); // replaces the service's reply when not null
    QTest::addColumn<QString>("expected");

    // A body that is no JSON object carries no text of the service.
    const QJsonValue noText = QJsonArray{};
    // Mode 3 alone would give the 30 minute hint, so getting the service's text here proves which
    // of the two has priority.
    QTest::newRow("service text wins over mode 3") << 5002u << 3 << QJsonValue() << "课程还没开始";
    QTest::newRow("service text, unknown room") << 4040u << 0 << QJsonValue() << "课程还没开始";
    // The reply is an object with a code but no text, so the message is built from the code: -99
    // appears at its end.
    QTest::newRow("unknown code") << 5001u << 0 << QJsonValue(QJsonObject{{"code", -99}}) << "未知错误:-99";
    QTest::newRow("no text, mode 3") << 5001u << 3 << noText << "请于开课前30分钟之内进入课堂";
    QTest::newRow("no text, mode 0") << 5001u << 0 << noText << "请于开课前10分钟之内进入课堂";
    QTest::newRow("no text, mode 1") << 5001u << 1 << noText << "请于开课前10分钟之内进入课堂";
}

void TestClassroomLauncher::roomRefusalTexts()
{
    QFETCH(quint32, roomId);
    QFETCH(int, classMode);
    QFETCH(QJsonValue, answer);
    QFETCH(QString, expected);

    // A null answer plants no fault and leaves the sandbox to reply by itself. The empty array of
    // the "no text" rows is not null, so it does replace the body.
    if (!answer.isNull())
        QVERIFY(m_env.sandbox().setFault(kConnectPath, {{"body", answer}, {"count", 1}}));
    ClassroomLauncher *launcher = newLauncher(true);
    QSignalSpy refusals(launcher, &ClassroomLauncher::enterRoomRejected);
    // The call still returns 0, because the refusal is known only once the service has answered;
    // it then arrives through the signal.
    QCOMPARE(launcher->enterClassroom(course(QStringLiteral("C1"), roomId, classMode)), 0);
    QVERIFY(refusals.wait(10000));
    QCOMPARE(refusals.size(), 1);
    QCOMPARE(refusals.at(0).at(0).toString(), expected);
    QVERIFY(!ClassroomWindow::isOpen());
    // Idle again: the next launch goes out and is admitted.
    QVERIFY(!launcher->isLaunching());
    QCOMPARE(launcher->enterClassroom(course(QStringLiteral("C100"), 5001)), 0);
    QTRY_VERIFY_WITH_TIMEOUT(ClassroomWindow::current(), 10000);
}

void TestClassroomLauncher::roomNetworkError()
{
    QVERIFY(m_env.sandbox().setFault(kConnectPath, {{"drop", true}, {"count", 1}}));
    ClassroomLauncher *launcher = newLauncher(true);
    QSignalSpy refusals(launcher, &ClassroomLauncher::enterRoomRejected);
    QCOMPARE(launcher->enterClassroom(course(QStringLiteral("C100"), 5001)), 0);
    QVERIFY(refusals.wait(10000));
    QCOMPARE(refusals.at(0).at(0).toString(), QStringLiteral("获取课堂信息网络错误，请检查网络"));
    QVERIFY(!ClassroomWindow::isOpen());
    // The fault was used up by the first request, so the same course can be tried again at once on
    // the same launcher.
    QCOMPARE(launcher->enterClassroom(course(QStringLiteral("C100"), 5001)), 0);
    QTRY_VERIFY_WITH_TIMEOUT(ClassroomWindow::current(), 10000);
}

// Two windows must never overlap. The old one is closed when the launch starts, but its object
// lives on until its deletion is carried out, and the new window has to wait for that even if the
// admission comes earlier.
void TestClassroomLauncher::liveEntryWaitsForTheOldWindow()
{
    ClassroomWindow::open(course(QStringLiteral("C100"), 5001), QStringLiteral("old"), kClassModeLive);
    QPointer<ClassroomWindow> old = ClassroomWindow::current();
    QPointer<ClassroomWindow> openWhenOldWent;
    bool oldWent = false;
    // Notes which window is current at the very moment the old one is destroyed. The lambda writes
    // to locals of this function, so the old window has to be gone before the function returns.
    connect(old, &QObject::destroyed, this, [&] {
        oldWent = true;
        openWhenOldWent = ClassroomWindow::current();
    });
    ClassroomLauncher *launcher = newLauncher(true);
    QCOMPARE(launcher->enterClassroom(course(QStringLiteral("C1"), 5001)), 0);
    // Closing takes effect at once for isOpen(), although the old object still exists, as the
    // check on the pointer further down shows.
    QVERIFY(!ClassroomWindow::isOpen());
    // The admission arrives while the old window still waits for its deletion.
    QVERIFY(waitIdle(*launcher));
    QVERIFY(old);
    QVERIFY(!ClassroomWindow::isOpen());
    QVERIFY(waitDeleted(old));
    // openWhenOldWent starts out null, so its being null means something only if the handler
    // really ran. This flag proves that it did.
    QVERIFY(oldWent);
    QVERIFY(!openWhenOldWent);
    QTRY_VERIFY_WITH_TIMEOUT(ClassroomWindow::current(), 5000);
    QCOMPARE(ClassroomWindow::current()->courseInfo().course_id, QStringLiteral("C1"));
    QVERIFY(ClassroomWindow::current()->ticket() != QStringLiteral("old"));
}

void TestClassroomLauncher::enterByIdAdmitsTheFetchedCourse()
{
    // The open window of another course is closed first.
    ClassroomWindow::open(course(QStringLiteral("C100"), 5001), QStringLiteral("t"), kClassModeLive);
    QPointer<ClassroomWindow> other = ClassroomWindow::current();

    ClassroomLauncher *launcher = newLauncher(true);
    QCOMPARE(launcher->enterClassroomById(kSeededCourse), 0);
    QVERIFY(launcher->isLaunching());
    QVERIFY(waitDeleted(other));
    QTRY_VERIFY_WITH_TIMEOUT(ClassroomWindow::current(), 10000);
    ClassroomWindow *window = ClassroomWindow::current();
    QCOMPARE(window->courseInfo().course_id, kSeededCourse);
    // The launcher was given nothing but the id, so this name can only come from the fetched
    // course record.
    QCOMPARE(window->courseInfo().course_name, QStringLiteral("Algebra I"));
    const QJsonObject ticket = QJsonDocument::fromJson(window->ticket().toUtf8()).object();
    // The seeded course is recorded and hosted by the user.
    QCOMPARE(ticket.value("isrecord").toInt(), 1);
    QCOMPARE(ticket.value("identity").toInt(), 9);
    // The room asked for is the one in the fetched record, so the ticket and the window's course
    // must agree on it.
    QCOMPARE(ticket.value("room_id").toInt(), int(window->courseInfo().room_id));
    QVERIFY(!launcher->isLaunching());
    QCOMPARE(requestCount(kFetchPath), 1);
    QCOMPARE(requestCount(kConnectPath), 1);
    QCOMPARE(ClassroomLauncher::activateIfOpen(kSeededCourse), true);
    // Once the window is open, the id alone is enough for code 1.
    QCOMPARE(launcher->enterClassroomById(kSeededCourse), 1);
}

void TestClassroomLauncher::fetchedCourseAlreadyOpenIsRaised()
{
    // The 500 ms delay leaves time to open the course's window by other means while its record is
    // still being fetched.
    QVERIFY(m_env.sandbox().setFault(kFetchPath, {{"delay_ms", 500}, {"count", 1}}));
    ClassroomLauncher *launcher = newLauncher(true);
    QCOMPARE(launcher->enterClassroomById(kSeededCourse), 0);
    // The course's window opens while its record is on its way.
    CourseInfo seeded = course(kSeededCourse, 60001);
    ClassroomWindow::open(seeded, QStringLiteral("opened-meanwhile"), kClassModeLive);
    QPointer<ClassroomWindow> window = ClassroomWindow::current();
    window->hide();
    QVERIFY(waitIdle(*launcher));
    QVERIFY(window);
    QVERIFY(window->isVisible());
    QCOMPARE(window->ticket(), QStringLiteral("opened-meanwhile"));
    // The check for an open window is made again when the record arrives, so the launch ends by
    // raising that window without asking for a room.
    QCOMPARE(requestCount(kConnectPath), 0);
    QCOMPARE(launcher->enterClassroom(course(QStringLiteral("C100"), 5001)), 0);
    // Answered here, not in the next test's sandbox.
    QVERIFY(waitIdle(*launcher));
    QCOMPARE(requestCount(kConnectPath), 1);
}

// An unknown course, a dropped connection and an HTTP error all end in the same signal,
// fetchCourseInfoNetError. The empty fault of the first row leaves the sandbox to answer the
// unknown id itself.
void TestClassroomLauncher::fetchFailures_data()
{
    QTest::addColumn<QString>("courseId");
    QTest::addColumn<QJsonObject>("fault");
    QTest::newRow("unknown course") << "no-such-course" << QJsonObject();
    QTest::newRow("connection dropped") << kSeededCourse << QJsonObject{{"drop", true}, {"count", 1}};
    QTest::newRow("status 502") << kSeededCourse << QJsonObject{{"status", 502}, {"count", 1}};
}

void TestClassroomLauncher::fetchFailures()
{
    QFETCH(QString, courseId);
    QFETCH(QJsonObject, fault);
    if (!fault.isEmpty())
        QVERIFY(m_env.sandbox().setFault(kFetchPath, fault));
    ClassroomLauncher *launcher = newLauncher(true);
    QSignalSpy failures(launcher, &ClassroomLauncher::fetchCourseInfoNetError);
    QCOMPARE(launcher->enterClassroomById(courseId), 0);
    QVERIFY(failures.wait(10000));
    QVERIFY(!launcher->isLaunching());
    // A launch without a course record must end before the room service is asked.
    QCOMPARE(requestCount(kConnectPath), 0);
    QCOMPARE(launcher->enterClassroomById(kSeededCourse), 0);
    QTRY_VERIFY_WITH_TIMEOUT(ClassroomWindow::current(), 10000);
}

void TestClassroomLauncher::replayWhileLiveClassStaysOpen_data()
{
    QTest::addColumn<bool>("refusesClose");
    QTest::newRow("window that would close") << false;
    QTest::newRow("window that refuses to close") << true;
}

// A live class is not closed for a replay. Both rows expect the same outcome, because the launcher
// should refuse without even trying to close the window; whether it would have agreed must make no
// difference.
void TestClassroomLauncher::replayWhileLiveClassStaysOpen()
{
    QFETCH(bool, refusesClose);
    ClassroomWindow::open(course(QStringLiteral("C100"), 5001), QStringLiteral("t"), kClassModeLive);
    QPointer<ClassroomWindow> live = ClassroomWindow::current();
    QSignalSpy closed(live.data(), &ClassroomWindow::signal_close);
    CloseRefuser refuser;
    if (refusesClose)
        live->installEventFilter(&refuser);

    ClassroomLauncher *launcher = newLauncher(true);
    QSignalSpy refusals(launcher, &ClassroomLauncher::enterReplayRejected);
    QCOMPARE(launcher->enterReplay(course(QStringLiteral("C200"), 7001)), int(ClassroomLauncher::Refused));
    QCOMPARE(refusals.size(), 1);
    QCOMPARE(refusals.at(0).at(0).toString(), QStringLiteral("请先退出当前课堂"));
    QVERIFY(!launcher->isLaunching());
    // Let a close that was asked for run its course.
    QCoreApplication::processEvents();
    // processEvents() alone leaves deferred deletions waiting here, so they are sent explicitly.
    // Otherwise a window already marked for deletion would still look alive in the checks below.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(live);
    QCOMPARE(ClassroomWindow::current(), live.data());
    QVERIFY(live->isVisible());
    // No close signal came, so the window was not closed and then shown again.
    QCOMPARE(closed.size(), 0);
    QCOMPARE(live->mode(), kClassModeLive);
    QCOMPARE(requestCount(kReplayUrlPath), 0);
    // The window obeys a close again from here, which cleanup() needs.
    live->removeEventFilter(&refuser);
}

// No window is open at the call, so the launch starts with 0. The live class appears during the
// 500 ms the address takes, and the check has to be repeated on the reply, where it now refuses
// through the signal.
void TestClassroomLauncher::replayWhenLiveClassOpensMeanwhile()
{
    QVERIFY(m_env.sandbox().setFault(kReplayUrlPath, {{"delay_ms", 500}, {"count", 1}}));
    ClassroomLauncher *launcher = newLauncher(true);
    QSignalSpy refusals(launcher, &ClassroomLauncher::enterReplayRejected);
    QCOMPARE(launcher->enterReplay(course(QStringLiteral("C200"), 7001)), 0);
    ClassroomWindow::open(course(QStringLiteral("C100"), 5001), QStringLiteral("t"), kClassModeLive);
    QPointer<ClassroomWindow> live = ClassroomWindow::current();
    QVERIFY(refusals.wait(10000));
    QCOMPARE(refusals.at(0).at(0).toString(), QStringLiteral("请先退出当前课堂"));
    QVERIFY(!launcher->isLaunching());
    QCOMPARE(ClassroomWindow::current(), live.data());
    QCOMPARE(live->mode(), kClassModeLive);
    QCOMPARE(live->ticket(), QStringLiteral("t"));
}

void TestClassroomLauncher::replayOfOtherCourseWaitsForTheOldWindow()
{
    // openReplay() takes a finished address, so the first window opens without a request to the
    // replay service and the counts below belong to CB alone.
    ClassroomLauncher::openReplay(course(QStringLiteral("CA"), 7001), QStringLiteral("file:///a.rec"));
    QPointer<ClassroomWindow> first = ClassroomWindow::current();
    QVERIFY(first);
    QCOMPARE(first->mode(), kClassModeReplay);
    // What was open when the first window went: nothing may have opened before.
    QPointer<ClassroomWindow> openWhenFirstWent;
    bool firstWent = false;
    connect(first, &QObject::destroyed, this, [&] {
        firstWent = true;
        openWhenFirstWent = ClassroomWindow::current();
    });

    ClassroomLauncher *launcher = newLauncher(true);
    QSignalSpy refusals(launcher, &ClassroomLauncher::enterReplayRejected);
    ReplayReplies replies(launcher->courseClient());
    const CourseInfo b = course(QStringLiteral("CB"), 7002);
    QCOMPARE(launcher->enterReplay(b), 0);
    QVERIFY(waitIdle(*launcher));
    // The address is already in hand while the first window may still be waiting for its deletion;
    // the new window has to hold back until that is done.
    QCOMPARE(replies.replies.size(), 1);
    QVERIFY(waitDeleted(first));
    QTRY_VERIFY_WITH_TIMEOUT(ClassroomWindow::current(), 5000);
    QVERIFY(firstWent);
    QVERIFY(!openWhenFirstWent);

    ClassroomWindow *second = ClassroomWindow::current();
    QCOMPARE(second->mode(), kClassModeReplay);
    QCOMPARE(second->courseInfo().course_id, b.course_id);
    // A replay needs no admission from the room service, so its ticket stays empty.
    QVERIFY(second->ticket().isEmpty());
    const QString publicUrl = replies.replies.at(0).public_url;
    QVERIFY(publicUrl.contains(QStringLiteral("/public/CB/")));
    QVERIFY(publicUrl.contains(QStringLiteral("sig=")));
    // The window is given the public address from the reply in place of the private one, which was
    // only sent as the source to be exchanged, as src_url below shows.
    QCOMPARE(second->courseInfo().record_url, publicUrl);
    const QJsonObject sent = QJsonDocument::fromJson(rawBody(m_env.sandbox().requests(kReplayUrlPath).at(0))).object();
    QCOMPARE(sent.value("src_url").toString(), b.record_url);
    QCOMPARE(sent.value("expire_sec").toInt(), 3600);
    QVERIFY(refusals.isEmpty());
    QVERIFY(!launcher->isLaunching());
    // The signed address reaches no log line.
    m_env.addSecret(publicUrl.mid(publicUrl.indexOf(QStringLiteral("sig="))));
    // What was registered as a secret is the part of the address from "sig=" to its end. The
    // earlier check that "sig=" occurs ensures that a real position was found.
    const QString leak = m_env.lineWithSecret();
    QVERIFY2(leak.isEmpty(), qPrintable(leak));
}

void TestClassroomLauncher::replayOfTheOpenCourseRaisesIt_data()
{
    QTest::addColumn<bool>("refusesClose");
    QTest::newRow("window that would close") << false;
    QTest::newRow("window that refuses to close") << true;
}

// Asking again for the replay that is open shows the hidden window and returns 1. As no close is
// attempted, the row with the refusing window ends in the same way.
void TestClassroomLauncher::replayOfTheOpenCourseRaisesIt()
{
    QFETCH(bool, refusesClose);
    const CourseInfo a = course(QStringLiteral("CA"), 7001);
    ClassroomLauncher::openReplay(a, QStringLiteral("file:///a.rec"));
    QPointer<ClassroomWindow> window = ClassroomWindow::current();
    QSignalSpy closed(window.data(), &ClassroomWindow::signal_close);
    CloseRefuser refuser;
    if (refusesClose)
        window->installEventFilter(&refuser);
    window->hide();
    ClassroomLauncher *launcher = newLauncher(true);
    QSignalSpy refusals(launcher, &ClassroomLauncher::enterReplayRejected);
    QCOMPARE(launcher->enterReplay(a), int(ClassroomLauncher::AlreadyOpen));
    QVERIFY(!launcher->isLaunching());
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(window);
    QCOMPARE(ClassroomWindow::current(), window.data());
    QVERIFY(window->isVisible());
    QCOMPARE(closed.size(), 0);
    // The address is still the one given at the start, so neither a new address was fetched nor
    // the window's course replaced.
    QCOMPARE(window->courseInfo().record_url, QStringLiteral("file:///a.rec"));
    QVERIFY(refusals.isEmpty());
    QCOMPARE(requestCount(kReplayUrlPath), 0);
    window->removeEventFilter(&refuser);
}

// The open replay is closed only once the next course's address has arrived. Here the request is
// dropped, so CA must stay open and current after the refusal.
void TestClassroomLauncher::failedReplayAddressKeepsTheOpenReplay()
{
    QVERIFY(m_env.sandbox().setFault(kReplayUrlPath, {{"drop", true}, {"count", 1}}));
    ClassroomLauncher::openReplay(course(QStringLiteral("CA"), 7001), QStringLiteral("file:///a.rec"));
    QPointer<ClassroomWindow> first = ClassroomWindow::current();
    ClassroomLauncher *launcher = newLauncher(true);
    QSignalSpy refusals(launcher, &ClassroomLauncher::enterReplayRejected);
    QCOMPARE(launcher->enterReplay(course(QStringLiteral("CB"), 7002)), 0);
    QVERIFY(refusals.wait(10000));
    // Carries out any deletion that was asked for, so a window that was closed by mistake shows up
    // as a null pointer in the next check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(first);
    QCOMPARE(ClassroomWindow::current(), first.data());
    QCOMPARE(first->courseInfo().course_id, QStringLiteral("CA"));
}

void TestClassroomLauncher::replayFailures_data()
{
    QTest::addColumn<QString>("recordUrl");
    QTest::addColumn<QJsonObject>("fault");
    QTest::addColumn<QString>("expected"); // empty: the service's text of the reply

    const QString url = QStringLiteral("https://records.example.com/private/C9/class.rec");
    QTest::newRow("connection dropped") << url << QJsonObject{{"drop", true}, {"count", 1}} << "获取回放信息失败，请检查网络";
    // With no record address in the request the service itself refuses, so no fault is needed.
    QTest::newRow("refused") << QString() << QJsonObject() << QString();
    QTest::newRow("no address") << url << QJsonObject{{"body", QJsonObject{{"code", 0}, {"msg", "ok"}}}, {"count", 1}}
                                << QString();
    // An empty dest_url counts as a failure just like a missing one, even though the reply's code
    // is 0.
    QTest::newRow("empty address") << url
                                   << QJsonObject{{"body", QJsonObject{{"code", 0}, {"dest_url", ""}}}, {"count", 1}}
                                   << QString();
}

void TestClassroomLauncher::replayFailures()
{
    QFETCH(QString, recordUrl);
    QFETCH(QJsonObject, fault);
    QFETCH(QString, expected);
    if (!fault.isEmpty())
        QVERIFY(m_env.sandbox().setFault(kReplayUrlPath, fault));
    ClassroomLauncher *launcher = newLauncher(true);
    QSignalSpy refusals(launcher, &ClassroomLauncher::enterReplayRejected);
    ReplayReplies replies(launcher->courseClient());
    CourseInfo c = course(QStringLiteral("C9"), 7009);
    c.record_url = recordUrl;
    QCOMPARE(launcher->enterReplay(c), 0);
    QVERIFY(refusals.wait(10000));
    QCOMPARE(refusals.size(), 1);
    const QString detail = refusals.at(0).at(0).toString();
    // An empty expectation means that a reply did arrive. The signal must then carry that reply's
    // error_text, whereas a dropped connection gives the launcher's fixed text.
    if (expected.isEmpty()) {
        QCOMPARE(replies.replies.size(), 1);
        QCOMPARE(detail, replies.replies.at(0).error_text);
    } else {
        QCOMPARE(detail, expected);
    }
    QVERIFY(!detail.isEmpty());
    QVERIFY(!ClassroomWindow::isOpen());
    // A new launch is taken at once and opens the replay.
    QCOMPARE(launcher->enterReplay(course(QStringLiteral("C10"), 7010)), 0);
    QTRY_VERIFY_WITH_TIMEOUT(ClassroomWindow::current(), 10000);
    QCOMPARE(ClassroomWindow::current()->courseInfo().course_id, QStringLiteral("C10"));
}

void TestClassroomLauncher::nameAndHostQueries()
{
    CurrentUserSession::instance()->setNickName(QStringLiteral("王老师"));
    QVERIFY(ClassroomLauncher::isUserNameValid());
    CurrentUserSession::instance()->setNickName(QString());
    QVERIFY(!ClassroomLauncher::isUserNameValid());
    // No window is open yet, so there is no class the user could be hosting.
    QVERIFY(!ClassroomLauncher::isCurrentUserHostOfOpenClass());

    CourseInfo hosted = course(QStringLiteral("C100"), 5001);
    ClassroomWindow::open(hosted, QStringLiteral("t"), kClassModeLive);
    QVERIFY(ClassroomLauncher::isCurrentUserHostOfOpenClass());
    // Course ids are compared with case: "c100" does not match the open "C100".
    QVERIFY(!ClassroomLauncher::activateIfOpen(QStringLiteral("c100")));
    // The window must be closed and opened again for the new host to count, because the question
    // is answered from the course of the open window.
    QVERIFY(closeCurrentWindow());
    hosted.host_uid = quint32(kStudentUid);
    ClassroomWindow::open(hosted, QStringLiteral("t"), kClassModeLive);
    QVERIFY(!ClassroomLauncher::isCurrentUserHostOfOpenClass());

    CurrentUserSession::destroy();
    // Without a session the name counts as valid, although the empty name of a logged-in user did
    // not. This fits the result codes, where a missing login is reported as 4 and not as a bad
    // name.
    QVERIFY(ClassroomLauncher::isUserNameValid());
    QVERIFY(!ClassroomLauncher::isCurrentUserHostOfOpenClass());
}

// The test class with its Q_OBJECT is declared in this source file and not in a header, so the
// generated moc file has to be included below for its meta-object code to be compiled.
QTEST_MAIN(TestClassroomLauncher)
#include "tst_classroomlauncher.moc"
