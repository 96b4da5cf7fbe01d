// The end-of-class warning: when the monitor signals it for a teacher, how a far-off or
// absurd end is waited for, and the banner it brings up in the window: its countdown, where it
// sits in both window states, its fade and shadow, and when it goes.

#include "base/widgets/customaroundshadoweffect.h"
#include "orvane/classroomwindow/room/classovernotificationwidget.h"
#include "orvane/classroomwindow/room/classroommonitor.h"
#include "orvane/http/timecalibrator.h"
#include "tests/orvane/classroomwindow/classroomtestsupport.h"
#include "tests/support/logcapture.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <limits>

using namespace OV;
using namespace OV::Test;

namespace {

// The constants here name the room and the moment at which the tests' clock stands. Course times
// are written as offsets from kNow, so an expected end or warning time can be worked out by hand.
constexpr uint kRoom = 6161;
constexpr qint64 kNow = 1700000000;
// The two ends of the 64-bit range feed the rows whose start time is so extreme that adding the
// duration would leave the range.
constexpr qint64 kMax = std::numeric_limits<qint64>::max();
constexpr qint64 kMin = std::numeric_limits<qint64>::min();

// Searches the window's whole child tree and gives null when there is no banner, so the tests use
// it both to get the banner and to show that none was made.
ClassOverNotificationWidget *bannerOf(ClassroomWindow *window)
{
    return window->findChild<ClassOverNotificationWidget *>();
}

} // namespace

// QtTest runs the private slots in the order declared and calls init() and cleanup() around each
// data row. The helpers sit under plain private so that they are not run as tests.
class TestClassroomMonitor : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void warning_data();
    void warning();
    void farEndWaitedForInSteps();
    void startAgainRearms();
    void serverCorrectedClock();
    void warningBringsUpTheBanner();

    void countdownText_data();
    void countdownText();
    void countsDownThenCloses();
    void ticksOnItsOwn();
    void placement();
    void noStripNoBanner();
    void rebuildClosesIt();
    void fadesInThenCastsAShadow();

private:
    ClassroomWindow *openAs(uint uid, uint identity, const CourseInfo &c = course(QStringLiteral("m-1"), kRoom));
    ClassroomMonitor *monitorOf(ClassroomWindow *window);
    // A teacher's window, shown, with a banner brought up for remainingSecs.
    ClassOverNotificationWidget *bannerShown(int remainingSecs, ClassroomWindow **window = nullptr);
};

void TestClassroomMonitor::initTestCase()
{
    // The capture goes in before the classroom set-up and comes out last in cleanupTestCase(), so
    // log lines from set-up and tear-down also pass through it.
    LogCapture::install();
    setUpClassroomTests();
}

void TestClassroomMonitor::cleanupTestCase()
{
    CurrentUserSession::destroy();
    tearDownClassroomTests();
    LogCapture::uninstall();
}

void TestClassroomMonitor::init()
{
    RoomWire::Control::clearFailures();
    // The tick interval is static and so outlives a banner. It is set back here and in cleanup()
    // because ticksOnItsOwn() shortens it to 20 ms.
    ClassOverNotificationWidget::setTickIntervalMs(1000);
}

void TestClassroomMonitor::cleanup()
{
    // An empty function takes away the fixed clock that serverCorrectedClock() installs; left in
    // place, it would hold for the tests that follow.
    TimeCalibrator::setClockForTest({});
    ClassOverNotificationWidget::setTickIntervalMs(1000);
    // The next test finds its window through ClassroomWindow::current(), so this one has to be
    // gone first. A window that does not close fails the test that left it behind.
    QVERIFY(closeCurrentWindow());
}

// Identity and login are set before the window opens, and the ticket text names the same identity.
// The result is null when no window came up or the local user did not appear in the room, so
// callers check it before going on.
ClassroomWindow *TestClassroomMonitor::openAs(uint uid, uint identity, const CourseInfo &c)
{
    RoomWire::Control::setIdentity(uid, identity);
    logIn(uid);
    ClassroomWindow::open(c, QStringLiteral("identity=%1").arg(identity), kClassModeLive);
    ClassroomWindow *window = ClassroomWindow::current();
    if (window && !waitForLocalUser(uid))
        return nullptr;
    return window;
}

// Stops the monitor's clock at kNow, so it has to be called before start() for the sums to come
// out exactly. Tests that move the time fetch the monitor themselves and give it a clock of their
// own.
ClassroomMonitor *TestClassroomMonitor::monitorOf(ClassroomWindow *window)
{
    auto *monitor = qobject_cast<ClassroomMonitor *>(window->monitor());
    monitor->setClock([] { return kNow; });
    return monitor;
}

// Goes straight to the window's slot and leaves the monitor out, so any countdown can be shown
// without arranging a course for it. The out pointer is filled once the window is exposed; on an
// earlier failure it keeps its old value.
ClassOverNotificationWidget *TestClassroomMonitor::bannerShown(int remainingSecs, ClassroomWindow **out)
{
    ClassroomWindow *window = openAs(kTeacherUid, RoomWire::kIdentityTeacher);
    if (!window || !QTest::qWaitForWindowExposed(window))
        return nullptr;
    if (out)
        *out = window;
    window->onShowClassOverNotification(remainingSecs);
    return bannerOf(window);
}

// The end is start plus duration, with 1800 s more unless the class type is 1, and the warning is
// due 1200 s before it. In the first row the end is kNow - 600 + 3600 = kNow + 3000, so the
// warning is due at kNow + 1800. With 0 to 1200 s left the signal comes at once and nothing is
// armed.
void TestClassroomMonitor::warning_data()
{
    QTest::addColumn<uint>("identity");
    QTest::addColumn<int>("classType");
    QTest::addColumn<qint64>("start");
    QTest::addColumn<int>("duration");
    QTest::addColumn<int>("shownNow");   // the countdown signalled at once, -1 for none
    QTest::addColumn<qint64>("warningAt"); // 0 when nothing is armed
    const uint teacher = RoomWire::kIdentityTeacher;
    // A one-to-one class ends on time; the others may run half an hour over.
    QTest::newRow("one-to-one, 50 min left") << teacher << 1 << kNow - 600 << 3600 << -1 << kNow + 1800;
    // Here the extra half hour counts: kNow - 600 + 3600 + 1800 is kNow + 4800, and 1200 s before
    // that is kNow + 3600. The unknown type in the next row gives the same sum.
    QTest::newRow("class, 80 min left") << teacher << 0 << kNow - 600 << 3600 << -1 << kNow + 3600;
    QTest::newRow("type unknown, 80 min left") << teacher << -1 << kNow - 600 << 3600 << -1 << kNow + 3600;
    QTest::newRow("10 min left") << teacher << 1 << kNow - 3000 << 3600 << 600 << qint64(0);
    // The limit belongs to the immediate side: exactly 1200 s left is signalled now, while 1201 s
    // in the next row arms a wait of a single second.
    QTest::newRow("exactly 20 min left") << teacher << 1 << kNow - 2400 << 3600 << 1200 << qint64(0);
    QTest::newRow("20 min and 1 s left") << teacher << 1 << kNow - 2399 << 3600 << -1 << kNow + 1;
    // Zero seconds left still counts as running and is signalled with 0; once the end has passed,
    // as in the next row, there is neither signal nor timer.
    QTest::newRow("ends this second") << teacher << 1 << kNow - 3600 << 3600 << 0 << qint64(0);
    QTest::newRow("ended") << teacher << 1 << kNow - 7200 << 3600 << -1 << qint64(0);
    // The planned end was 1000 s ago, but with the half hour added 800 s remain, which is inside
    // the warning time.
    QTest::newRow("class in its extra half hour") << teacher << 0 << kNow - 4600 << 3600 << 800 << qint64(0);
    QTest::newRow("student") << uint(RoomWire::kIdentityStudent) << 1 << kNow - 3000 << 3600 << -1 << qint64(0);
    // Records from the server: the sums stay at the ends of the range.
    QTest::newRow("end past the range") << teacher << 0 << kMax - 100 << 3600 << -1 << kMax - 1200;
    // The sum stops at the lowest value, which is long past, so nothing is signalled or armed. A
    // sum that wrapped round would land far in the future and arm the timer.
    QTest::newRow("end before the range") << teacher << 0 << kMin + 100 << -3600 << -1 << qint64(0);
}

void TestClassroomMonitor::warning()
{
    QFETCH(uint, identity);
    QFETCH(int, classType);
    QFETCH(qint64, start);
    QFETCH(int, duration);
    QFETCH(int, shownNow);
    QFETCH(qint64, warningAt);
    const uint uid = identity == RoomWire::kIdentityTeacher ? kTeacherUid : kStudentUid;
    ClassroomWindow *window = openAs(uid, identity);
    QVERIFY(window);
    ClassroomMonitor *monitor = monitorOf(window);
    // Works on a copy of the window's own course, so the room and course id stay as they were
    // opened and the three time fields alone differ.
    CourseInfo c = window->courseInfo();
    c.class_type = classType;
    c.course_time = start;
    c.duration = duration;
    window->updateCourseInfo(c);
    // The spy has to exist before start(), which signals from inside the call when the warning is
    // already due.
    QSignalSpy shown(monitor, &ClassroomMonitor::showClassOverNotification);

    monitor->start();
    QCOMPARE(shown.count(), shownNow < 0 ? 0 : 1);
    if (shownNow >= 0)
        QCOMPARE(shown.at(0).at(0).toInt(), shownNow);
    QCOMPARE(monitor->isArmed(), warningAt != 0);
    // With nothing armed there is no warning time or timer interval left to compare.
    if (warningAt == 0)
        return;
    QCOMPARE(monitor->warningAt(), warningAt);
    const qint64 leadSecs = warningAt - kNow;
    // The seconds are compared with the cap before they are multiplied. In the row past the range
    // the lead is close to the 64-bit maximum, and turning it into milliseconds first would
    // overflow.
    const int step = leadSecs > ClassroomMonitor::kMaxStepMs / 1000 ? ClassroomMonitor::kMaxStepMs
                                                                    : int(leadSecs * 1000);
    QCOMPARE(monitor->timer()->interval(), step);
    // A wait too long for the timer's int could turn negative or zero, and a zero interval fires
    // on every pass of the event loop.
    QVERIFY(monitor->timer()->interval() > 0);
}

void TestClassroomMonitor::farEndWaitedForInSteps()
{
    ClassroomWindow *window = openAs(kTeacherUid, RoomWire::kIdentityTeacher);
    QVERIFY(window);
    auto *monitor = qobject_cast<ClassroomMonitor *>(window->monitor());
    qint64 clock = kNow;
    // The clock is captured by reference, so assigning to the variable moves the monitor's time
    // between steps.
    monitor->setClock([&clock] { return clock; });
    // With steps of 30 ms the test can watch several of them go by, although the warning is 10800
    // - 1200 = 9600 s away.
    monitor->setMaxStepMs(30);
    CourseInfo c = window->courseInfo();
    c.class_type = 1;
    c.course_time = kNow;
    c.duration = 3 * 3600;
    window->updateCourseInfo(c);
    QSignalSpy shown(monitor, &ClassroomMonitor::showClassOverNotification);
    monitor->start();
    QCOMPARE(monitor->warningAt(), kNow + 3 * 3600 - 1200);
    QCOMPARE(monitor->timer()->interval(), 30);

    // Each step finds the moment not yet come and waits again.
    QTRY_VERIFY(monitor->stepsTaken() >= 3);
    QCOMPARE(shown.count(), 0);
    QVERIFY(monitor->isArmed());

    // A step that ends a second early (a coarse timer, a corrected clock) waits that second.
    clock = monitor->warningAt() - 1;
    // The count is read after the clock was moved and with no event loop in between, so any later
    // step has seen the new time.
    const int steps = monitor->stepsTaken();
    QTRY_VERIFY(monitor->stepsTaken() > steps);
    QCOMPARE(shown.count(), 0);
    // One second is left, which is still more than the 30 ms cap, so the interval stays at the
    // cap.
    QCOMPARE(monitor->timer()->interval(), 30);

    clock = monitor->warningAt();
    QTRY_COMPARE(shown.count(), 1);
    QCOMPARE(shown.at(0).at(0).toInt(), ClassroomMonitor::kWarningSecs);
    QVERIFY(!monitor->isArmed());
}

void TestClassroomMonitor::startAgainRearms()
{
    ClassroomWindow *window = openAs(kTeacherUid, RoomWire::kIdentityTeacher);
    QVERIFY(window);
    auto *monitor = qobject_cast<ClassroomMonitor *>(window->monitor());
    qint64 clock = kNow;
    monitor->setClock([&clock] { return clock; });
    CourseInfo c = window->courseInfo();
    c.class_type = 1;
    c.course_time = kNow;
    c.duration = 3600;
    window->updateCourseInfo(c);
    monitor->start();
    // The end is kNow + 3600, so the warning is due 2400 s from now.
    QCOMPARE(monitor->warningAt(), kNow + 2400);

    // The course moved by an hour: the second start follows it.
    c.duration = 7200;
    window->updateCourseInfo(c);
    clock = kNow + 60;
    monitor->start();
    QVERIFY(monitor->isArmed());
    // The end is now kNow + 7200 and the warning is due at kNow + 6000. The clock has moved on by
    // 60 s, so the timer gets 5940 s, counted from the time of the second start and not of the
    // first.
    QCOMPARE(monitor->warningAt(), kNow + 6000);
    QCOMPARE(monitor->timer()->interval(), 5940 * 1000);
    QCOMPARE(monitor->stepsTaken(), 0);

    monitor->stop();
    QVERIFY(!monitor->isArmed());
}

void TestClassroomMonitor::serverCorrectedClock()
{
    // Without a clock of its own the monitor reads the calibrated time.
    TimeCalibrator::setClockForTest([] { return kNow; });
    // The calibrated time is the fixed clock plus this offset. The course starts 3000 s before
    // that sum and lasts 3600 s, which leaves 600 s; a monitor reading the raw clock would be out
    // by the offset.
    const qint64 offset = TimeCalibrator::instance()->offsetSeconds();
    ClassroomWindow *window = openAs(kTeacherUid, RoomWire::kIdentityTeacher);
    QVERIFY(window);
    auto *monitor = qobject_cast<ClassroomMonitor *>(window->monitor());
    CourseInfo c = window->courseInfo();
    c.class_type = 1;
    c.course_time = kNow + offset - 3000;
    c.duration = 3600;
    window->updateCourseInfo(c);
    QSignalSpy shown(monitor, &ClassroomMonitor::showClassOverNotification);
    monitor->start();
    QCOMPARE(shown.count(), 1);
    QCOMPARE(shown.at(0).at(0).toInt(), 600);
}

void TestClassroomMonitor::warningBringsUpTheBanner()
{
    ClassroomWindow *window = openAs(kTeacherUid, RoomWire::kIdentityTeacher);
    QVERIFY(window);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    ClassroomMonitor *monitor = monitorOf(window);
    CourseInfo c = window->courseInfo();
    c.class_type = 1;
    c.course_time = kNow - 3000;
    c.duration = 3600;
    window->updateCourseInfo(c);
    monitor->start();
    // No event loop runs between start() and this line, so the signal has to reach the window's
    // slot and bring up the banner within the call itself.
    ClassOverNotificationWidget *banner = bannerOf(window);
    QVERIFY(banner);
    QVERIFY(banner->isVisible());
    QCOMPARE(banner->parentWidget(), window);
    QCOMPARE(banner->size(), QSize(210, 36));
    QCOMPARE(banner->countdownLabel()->text(), QStringLiteral("10分0秒后课堂将结束"));
    QCOMPARE(banner->remainingSecs(), 600);
}

void TestClassroomMonitor::countdownText_data()
{
    QTest::addColumn<int>("secs");
    QTest::addColumn<QString>("text");
    QTest::newRow("20 min") << 1200 << QStringLiteral("20分0秒后课堂将结束");
    QTest::newRow("10 min") << 600 << QStringLiteral("10分0秒后课堂将结束");
    QTest::newRow("2 min 5 s") << 125 << QStringLiteral("2分5秒后课堂将结束");
    QTest::newRow("1 s") << 1 << QStringLiteral("0分1秒后课堂将结束");
    // Whole hours are dropped: 3725 s is 1 h 2 min 5 s and reads as 2 min 5 s. Warnings start at
    // 1200 s, so the monitor does not send such a value.
    QTest::newRow("within the hour") << 3725 << QStringLiteral("2分5秒后课堂将结束");
}

void TestClassroomMonitor::countdownText()
{
    QFETCH(int, secs);
    QFETCH(QString, text);
    QCOMPARE(ClassOverNotificationWidget::countdownText(secs), text);
}

void TestClassroomMonitor::countsDownThenCloses()
{
    ClassroomWindow *window = openAs(kTeacherUid, RoomWire::kIdentityTeacher);
    QVERIFY(window);
    window->onShowClassOverNotification(2);
    QPointer<ClassOverNotificationWidget> banner = bannerOf(window);
    QVERIFY(banner);
    QCOMPARE(banner->countdownLabel()->text(), QStringLiteral("0分2秒后课堂将结束"));
    QCOMPARE(banner->timer()->interval(), 1000);
    QVERIFY(banner->timer()->isActive());
    // The tick is called by hand, so the test need not wait whole seconds. The first call takes 2
    // to 1 and keeps the banner; the second reaches 0 and hides it.
    banner->onTimeout();
    QCOMPARE(banner->countdownLabel()->text(), QStringLiteral("0分1秒后课堂将结束"));
    QVERIFY(banner->isVisible());
    banner->onTimeout();
    QVERIFY(!banner->isVisible());
    // The banner is hidden at once but deleted later from the event loop, so the guarded pointer
    // has to be waited for.
    QTRY_VERIFY(!banner);
}

void TestClassroomMonitor::ticksOnItsOwn()
{
    ClassroomWindow *window = openAs(kTeacherUid, RoomWire::kIdentityTeacher);
    QVERIFY(window);
    // Set before the banner is brought up, because its timer takes the interval over then.
    ClassOverNotificationWidget::setTickIntervalMs(20);
    window->onShowClassOverNotification(4);
    QPointer<ClassOverNotificationWidget> banner = bannerOf(window);
    QVERIFY(banner);
    QCOMPARE(banner->timer()->interval(), 20);
    QStringList seen{banner->countdownLabel()->text()};
    // Slots run in the order they were connected, so the banner's own slot has already changed the
    // label when this one reads it. Starting at 4, three ticks add 3, 2 and 1, and the fourth
    // finds the banner hidden.
    connect(banner->timer(), &QTimer::timeout, this, [&] {
        // The last tick closes the banner instead of counting.
        if (banner && banner->isVisible())
            seen << banner->countdownLabel()->text();
    });
    QTRY_VERIFY(!banner);
    QCOMPARE(seen, (QStringList{QStringLiteral("0分4秒后课堂将结束"), QStringLiteral("0分3秒后课堂将结束"),
                                QStringLiteral("0分2秒后课堂将结束"), QStringLiteral("0分1秒后课堂将结束")}));
}

void TestClassroomMonitor::placement()
{
    ClassroomWindow *window = nullptr;
    ClassOverNotificationWidget *banner = bannerShown(900, &window);
    QVERIFY(banner);
    const int T = window->titlebarSize().height();
    const int C = window->cameraViewSize().height();
    QVERIFY(T > 0 && C > 0);
    // In the normal window the banner, 210 wide, ends 60 px from the right edge and sits 42 px
    // below title bar and strip together.
    QCOMPARE(banner->pos(), QPoint(window->width() - 210 - 60, C + T + 42));

    // In full screen the margins are 80 and 40 px. The heights are read again because they may
    // differ there, while the way back has to give the first position exactly.
    window->enterFullScreen();
    QCOMPARE(banner->pos(), QPoint(window->width() - 210 - 80,
                                   window->cameraViewSize().height() + window->titlebarSize().height() + 40));
    window->showNormalWindow();
    QCOMPARE(banner->pos(), QPoint(window->width() - 210 - 60, C + T + 42));

    // With the strip lent out there is no strip to sit under.
    QWidget *strip = window->detachCameraView();
    QVERIFY(strip);
    // The slots are called directly to place the banner again without changing the window's state.
    // With no strip the normal window uses a fixed 215 px, and full screen counts the strip as
    // height 0.
    banner->onLeaveFullScreen();
    QCOMPARE(banner->pos(), QPoint(window->width() - 210 - 60, 215));
    banner->onEnetrFullScreen();
    QCOMPARE(banner->pos(), QPoint(window->width() - 210 - 80, T + 40));
    // The window gets its strip back before cleanup() closes it.
    window->attachCameraView(strip);
}

void TestClassroomMonitor::noStripNoBanner()
{
    ClassroomWindow *window = openAs(kTeacherUid, RoomWire::kIdentityTeacher);
    QVERIFY(window);
    // A detached strip belongs to the caller. The smart pointer frees it if a check below returns
    // early, and release() hands it back to the window.
    std::unique_ptr<QWidget> strip(window->detachCameraView());
    QVERIFY(strip);
    LogCapture::clear();
    window->onShowClassOverNotification(600);
    QVERIFY(!bannerOf(window));
    // The text has to match the logged line letter for letter, its spelling included.
    QVERIFY(LogCapture::lines().contains(QStringLiteral("show class over nitification failed")));
    window->attachCameraView(strip.release());
    // The same call works once the strip is back, so the refusal leaves no lasting state behind.
    window->onShowClassOverNotification(600);
    QVERIFY(bannerOf(window));
}

void TestClassroomMonitor::rebuildClosesIt()
{
    ClassroomWindow *window = openAs(kTeacherUid, RoomWire::kIdentityTeacher);
    QVERIFY(window);
    window->onShowClassOverNotification(600);
    QPointer<ClassOverNotificationWidget> banner = bannerOf(window);
    QVERIFY(banner);
    // The signal is emitted by hand, so no connection has to be lost. With 600 s left the banner
    // cannot have gone because its time ran out.
    emit window->signal_prepareRebuild();
    QTRY_VERIFY(!banner);
}

void TestClassroomMonitor::fadesInThenCastsAShadow()
{
    ClassOverNotificationWidget *banner = bannerShown(600);
    QVERIFY(banner);
    auto *fade = qobject_cast<QGraphicsOpacityEffect *>(banner->graphicsEffect());
    QVERIFY(fade);
    // The banner is brought up after the wait for the window, so the fade has hardly begun when
    // its opacity is read.
    QVERIFY(fade->opacity() < 1.0);
    // A widget holds one graphics effect at a time, and installing the shadow deletes the fade
    // effect. The fade pointer must not be used below this line.
    QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<CustomAroundShadowEffect *>(banner->graphicsEffect()), 3000);
    auto *shadow = static_cast<CustomAroundShadowEffect *>(banner->graphicsEffect());
    QCOMPARE(shadow->blurRadius(), 10.0);
    QCOMPARE(shadow->distance(), 2.0);
    QCOMPARE(shadow->color(), QColor(43, 54, 62, 20));
    // Shown again, it keeps its shadow and does not fade.
    banner->hide();
    banner->show();
    // Comparing the pointers shows that the very same effect object is still installed, not a new
    // one with equal values.
    QCOMPARE(banner->graphicsEffect(), shadow);
}

QTEST_MAIN(TestClassroomMonitor)
#include "tst_classroommonitor.moc"
