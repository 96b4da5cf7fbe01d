// The classroom window with the program's parts: one window opened by open(), its first size,
// full screen and back, the strip lent out and returned, overlays, the AI item box, the Space
// key of a replay, the game, the pop-ups, the title texts, closing and the destructor's order.

#include "base/widgets/about/superswineman.h"
#include "base/widgets/commontitlebar.h"
#include "base/widgets/customaroundshadoweffect.h"
#include "base/widgets/custommsgbox.h"
#include "orvane/classroomwindow/board/boardglobaldata.h"
#include "orvane/classroomwindow/board/boardgraphrecords.h"
#include "orvane/classroomwindow/board/boardshapeobject.h"
#include "orvane/classroomwindow/board/boardviewmanager.h"
#include "orvane/classroomwindow/camera/cameraview.h"
#include "orvane/classroomwindow/camera/peerviewmanager.h"
#include "orvane/classroomwindow/camera/pkusergroupmap.h"
#include "orvane/classroomwindow/classroomwindownotifier.h"
#include "orvane/classroomwindow/gadget/gadgetsmanager.h"
#include "orvane/classroomwindow/room/classovernotificationwidget.h"
#include "orvane/classroomwindow/canvas/base/coursewarebasewidget.h"
#include "orvane/classroomwindow/canvas/hub/canvasview.h"
#include "orvane/classroomwindow/room/classroommonitor.h"
#include "orvane/classroomwindow/room/classroompenpicker.h"
#include "orvane/classroomwindow/room/classroomwndtitlebar.h"
#include "orvane/websocket/websocketjobdispatcher.h"
#include "tests/orvane/classroomwindow/classroomtestsupport.h"
#include "tests/support/classroomtestcontent.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <QWindow>

using namespace OV;
using namespace OV::Test;

namespace {

constexpr uint kRoom = 6101;

// Null if the window's bar is of another type. The callers use the result unchecked, so such a bar
// would crash the test instead of failing it.
ClassroomWndTitlebar *titlebarOf(ClassroomWindow *window)
{
    return qobject_cast<ClassroomWndTitlebar *>(window->titlebar());
}

// Searches the window's whole tree of children and gives the first box found, or null when none is
// up.
CustomMsgBox *boxOf(ClassroomWindow *window)
{
    return window->findChild<CustomMsgBox *>();
}

} // namespace

class TestClassroomWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void initialGeometry_data();
    void initialGeometry();
    void openBuildsTheWindow();
    void openTwiceReentersTheOneWindow_data();
    void openTwiceReentersTheOneWindow();
    void titles_data();
    void titles();
    void maximiseTwiceRestores();
    void titlebarDoubleClickTogglesFullScreen();
    void stripLentAndReturned();
    void overlaysCoverBelowTheTitlebar();
    void aiItemBox_data();
    void aiItemBox();
    void spaceInReplay_data();
    void spaceInReplay();
    void superSwineManOnce();
    void devicePopupBelowItsButton();
    void penPicker();
    void closeLeavesTheRoom_data();
    void closeLeavesTheRoom();
    void forcedLogoutSignalsBeforeClose();
    void destructorOrder();
    void deletedWithoutCloseIsForgotten();
    void paintedWindow();

private:
    ClassroomWindow *openLive(const CourseInfo &c, const QString &ticket = QStringLiteral("identity=9"));

    // Shared by the rows of aiItemBox() and removed from disk together with the test object.
    QTemporaryDir m_dir;
};

void TestClassroomWindow::initTestCase()
{
    setUpClassroomTests();
    QVERIFY(m_dir.isValid());
}

void TestClassroomWindow::cleanupTestCase()
{
    CurrentUserSession::destroy();
    tearDownClassroomTests();
}

void TestClassroomWindow::init()
{
    RoomWire::Control::clearFailures();
    RoomWire::Control::setIdentity(kTeacherUid, RoomWire::kIdentityTeacher);
    // Content, pen engine and user are in place before a test opens its window, because the window
    // takes them up while opening.
    registerClassroomRoomContent();
    useFakePenEngine();
    logIn(kTeacherUid);
    // Comes last, so that frameCalls() in a test counts from here and not from an earlier test or
    // the log-in.
    RoomWire::Control::clearCallLog(ZoneFrameWrapper::instance()->zoneFrame());
}

void TestClassroomWindow::cleanup()
{
    QVERIFY(closeCurrentWindow());
    // Cleared after the window has closed, so a refusal set by closeLeavesTheRoom() does not reach
    // the next test.
    RoomWire::Control::clearFailures();
}

// Hands back whatever window is current after the call. With a window already open that is the
// same one, entered again, and not a new one.
ClassroomWindow *TestClassroomWindow::openLive(const CourseInfo &c, const QString &ticket)
{
    ClassroomWindow::open(c, ticket, kClassModeLive);
    return ClassroomWindow::current();
}

void TestClassroomWindow::initialGeometry_data()
{
    // The rule is worked out from plain numbers, so these rows need neither a window nor a
    // particular screen.
    QTest::addColumn<QRect>("available");
    QTest::addColumn<int>("titlebar");
    QTest::addColumn<int>("strip");
    QTest::addColumn<QRect>("expected");
    // H = A.h - 20, W = (H - T - C) * 16 / 9, centred.
    QTest::newRow("1920x1040") << QRect(0, 0, 1920, 1040) << 26 << 150 << QRect(210, 10, 1500, 1020);
    // 980 wide, H = 150 + 26 + 980 * 9 / 16 (551.25).
    QTest::newRow("narrower than the width") << QRect(0, 0, 1000, 1040) << 26 << 150
                                              << QRect(10, 156, 980, 727);
    // H = 708, W = 532 * 16 / 9 (945.8).
    QTest::newRow("1366x728") << QRect(0, 0, 1366, 728) << 26 << 150 << QRect(210, 10, 945, 708);
    // Same size as the first row, so the result is the same 1500 by 1020, shifted by the area's
    // origin: 210 + 1920 = 2130 and 10 + 40 = 50.
    QTest::newRow("area not at the origin") << QRect(1920, 40, 1920, 1040) << 26 << 150
                                            << QRect(2130, 50, 1500, 1020);
    // Without the strip the canvas gets 1020 - 26 = 994 of the height, which gives 994 * 16 / 9 =
    // 1767 in width. The left edge is (1920 - 1767) / 2 = 76, rounded down.
    QTest::newRow("no strip") << QRect(0, 0, 1920, 1040) << 26 << 0 << QRect(76, 10, 1767, 1020);
}

void TestClassroomWindow::initialGeometry()
{
    QFETCH(QRect, available);
    QFETCH(int, titlebar);
    QFETCH(int, strip);
    QFETCH(QRect, expected);
    QCOMPARE(ClassroomWindow::initialGeometry(available, titlebar, strip), expected);
}

void TestClassroomWindow::openBuildsTheWindow()
{
    int announced = 0;
    // Context of the connection below. The notifier outlives this test and the lambda refers to a
    // local counter, so the connection has to end with the function.
    QObject guard;
    connect(&ClassroomWindowNotifier::instance(), &ClassroomWindowNotifier::currentClassroomWindowChanged,
            &guard, [&announced] { ++announced; });
    ClassroomWindow *window = openLive(course(QStringLiteral("c-1"), kRoom));
    QVERIFY(window);
    QVERIFY(ClassroomWindow::isOpen());
    // Closing therefore also destroys the window; a pointer kept across a close must be a QPointer
    // or be fetched again.
    QVERIFY(window->testAttribute(Qt::WA_DeleteOnClose));
    QVERIFY(window->isVisible());
    QCOMPARE(window->objectName(), QStringLiteral("ClassroomWindow"));
    QCOMPARE(announced, 1);

    // Title bar, strip, canvas frame, in this order, under the bordered back frame.
    QVBoxLayout *inner = window->innerLayout();
    QVERIFY(inner);
    // The layout's parent widget is the frame it is set on, so this shows that the three parts lie
    // inside the border and not directly in the window.
    QCOMPARE(inner->parentWidget()->objectName(), QStringLiteral("ClassroomBackFrame"));
    QCOMPARE(inner->count(), 3);
    QCOMPARE(inner->itemAt(0)->widget(), window->titlebar());
    QCOMPARE(inner->itemAt(1)->widget(), window->cameraView());
    QCOMPARE(inner->itemAt(2)->widget(), window->canvasFrame());
    QVERIFY(qobject_cast<CameraView *>(window->cameraView()));
    // The pop-up is built along with the window and stays hidden until its button is clicked.
    QVERIFY(window->devicePopup() && window->devicePopup()->isHidden());
    QVERIFY(qobject_cast<ClassroomMonitor *>(window->monitor()));

    // The first size follows the 16:9 rule on the screen's available area.
    const int T = window->titlebar()->height();
    // Measured from the strip itself, as its height goes into the rule together with that of the
    // title bar.
    const int C = window->cameraView()->height();
    QCOMPARE(T, 26);
    QCOMPARE(window->geometry(),
             ClassroomWindow::initialGeometry(window->screen()->availableGeometry(), T, C));

    // The accessors answer from the parts.
    QTRY_VERIFY(window->canvasSize().width() > 0);
    QCOMPARE(window->titlebarSize(), window->titlebar()->size());
    QCOMPARE(window->cameraViewSize(), window->cameraView()->size());
    QCOMPARE(window->canvasSize(), window->canvas()->size());
    QCOMPARE(window->canvasPos(), window->canvas()->pos());
    const QSize canvas = window->canvasSize();
    // Whole pixels cannot always hit 16:9 exactly, so an error of one pixel in height is allowed,
    // which counts 16 here. A canvas of 1500 by 844 gives 13500 - 13504, that is 4.
    QVERIFY(qAbs(canvas.width() * 9 - canvas.height() * 16) <= 16);
    // The room is entered asynchronously: the id, the local user and the strip's tiles arrive
    // through the event loop, hence the waiting checks.
    QTRY_COMPARE(window->roomId(), kRoom);
    QVERIFY(waitForLocalUser(kTeacherUid));
    QTRY_COMPARE(window->cameraUidOrder(), QVector<unsigned int>{kTeacherUid});
}

void TestClassroomWindow::openTwiceReentersTheOneWindow_data()
{
    QTest::addColumn<int>("secondMode");
    QTest::newRow("live again") << int(kClassModeLive);
    QTest::newRow("replay asked") << int(kClassModeReplay);
}

void TestClassroomWindow::openTwiceReentersTheOneWindow()
{
    QFETCH(int, secondMode);
    int announced = 0;
    QObject guard;
    connect(&ClassroomWindowNotifier::instance(), &ClassroomWindowNotifier::currentClassroomWindowChanged,
            &guard, [&announced] { ++announced; });
    ClassroomWindow *first = openLive(course(QStringLiteral("c-a"), kRoom, QStringLiteral("语文")),
                                      QStringLiteral("identity=9;a"));
    // The first entry has to be complete before the second open, so that the window really changes
    // from one room to another.
    QVERIFY(waitForLocalUser(kTeacherUid));
    // Counted so that a second top-level window would be noticed even if current() still gave the
    // first.
    const int windowsBefore = QApplication::topLevelWidgets().size();

    ClassroomWindow::open(course(QStringLiteral("c-b"), kRoom + 1, QStringLiteral("英语")),
                          QStringLiteral("identity=9;b"), secondMode);
    QCOMPARE(ClassroomWindow::current(), first);
    QCOMPARE(QApplication::topLevelWidgets().size(), windowsBefore);
    // The mode is fixed by the first open. Asking for a replay changes course, ticket and title,
    // but the window goes on as a live class.
    QCOMPARE(first->mode(), kClassModeLive);
    QCOMPARE(first->courseInfo().course_id, QStringLiteral("c-b"));
    QCOMPARE(first->ticket(), QStringLiteral("identity=9;b"));
    QCOMPARE(titlebarOf(first)->titleLabel()->text(), QStringLiteral("英语"));
    // Both entries are in the log in order, room 6101 and then 6102, so the second open connects
    // anew even in the row that asks for a replay.
    QCOMPARE(frameCalls("connectRoom"),
             (QStringList{QStringLiteral("connectRoom(%1,%2)").arg(kRoom).arg(kTeacherUid),
                          QStringLiteral("connectRoom(%1,%2)").arg(kRoom + 1).arg(kTeacherUid)}));
    QTRY_COMPARE(first->roomId(), kRoom + 1);
    // Announced once, when it opened.
    QCOMPARE(announced, 1);
}

void TestClassroomWindow::titles_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("classmode");
    QTest::addColumn<QString>("barTitle");
    QTest::addColumn<QString>("windowTitle");
    // Holds what could be taken for something else than text: tags and an ampersand for a label
    // that guesses rich text, and "[*]", which QWidget reads in a window title as the place of the
    // modified mark.
    const QString markup = QStringLiteral("<b>数学</b> & <i>x</i> [*]");
    QTest::newRow("live") << int(kClassModeLive) << QStringLiteral("三年级数学") << 0
                          << QStringLiteral("三年级数学") << QStringLiteral("三年级数学");
    // Class mode 2 adds the invitation code to the bar's title; the window title keeps the bare
    // name.
    QTest::newRow("invite code in the bar only")
        << int(kClassModeLive) << QStringLiteral("口语课") << 2
        << QStringLiteral("口语课 【邀请码：4200001】") << QStringLiteral("口语课");
    QTest::newRow("replay") << int(kClassModeReplay) << QStringLiteral("三年级数学") << 0
                            << QStringLiteral("三年级数学 - 课程回放")
                            << QStringLiteral("三年级数学 - 课程回放");
    QTest::newRow("markup stays text") << int(kClassModeLive) << markup << 0 << markup << markup;
    QTest::newRow("markup in a replay") << int(kClassModeReplay) << markup << 0
                                        << markup + QStringLiteral(" - 课程回放")
                                        << markup + QStringLiteral(" - 课程回放");
}

void TestClassroomWindow::titles()
{
    QFETCH(int, mode);
    QFETCH(QString, name);
    QFETCH(int, classmode);
    QFETCH(QString, barTitle);
    QFETCH(QString, windowTitle);
    CourseInfo c = course(QStringLiteral("c-t"), kRoom, name);
    c.classmode = classmode;
    // Set in all rows, so that those with class mode 0 show that the code is left out because of
    // the mode and not because it is missing.
    c.invite_code = QStringLiteral("4200001");
    ClassroomWindow::open(c, QStringLiteral("identity=9"), mode);
    ClassroomWindow *window = ClassroomWindow::current();
    QLabel *label = titlebarOf(window)->titleLabel();
    QCOMPARE(label->text(), barTitle);
    // Plain text has to be set explicitly, since a QLabel by default guesses the format and would
    // render the tags.
    QCOMPARE(label->textFormat(), Qt::PlainText);
    // What the platform window shows.
    QVERIFY(window->windowHandle());
    // Read from the platform window and not from windowTitle(), because QWidget handles "[*]" on
    // the way there. A name containing it must still arrive whole.
    QCOMPARE(window->windowHandle()->title(), windowTitle);
}

void TestClassroomWindow::maximiseTwiceRestores()
{
    ClassroomWindow *window = openLive(course(QStringLiteral("c-f"), kRoom));
    // Button visibility and geometry are compared from here on, so the window has to be on the
    // screen first.
    QVERIFY(QTest::qWaitForWindowExposed(window));
    ClassroomWndTitlebar *bar = titlebarOf(window);
    auto *frame = qobject_cast<CanvasBGView *>(window->canvasFrame());
    QVERIFY(frame);
    // Kept to show that leaving full screen brings back this very rectangle and not a newly
    // computed first size.
    const QRect normal = window->geometry();
    QSignalSpy entered(window, &ClassroomWindow::signal_enterFullScreen);
    QSignalSpy left(window, &ClassroomWindow::signal_leaveFullScreen);
    QSignalSpy restored(window, &ClassroomWindow::signal_restoreNormalWindow);
    QVERIFY(bar->fullScreenButton()->isVisible());
    QVERIFY(!bar->leaveFullScreenButton()->isVisible());

    QTest::mouseClick(bar->fullScreenButton(), Qt::LeftButton);
    QCOMPARE(window->classroomWindowState(), int(ClassroomWindow::FullScreenWindow));
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // Full screen is one pixel lower than the screen: on 1920 by 1080 the window becomes 1920 by
    // 1079. It covers the primary screen's whole geometry, not only the available area.
    QCOMPARE(window->geometry(), screen.adjusted(0, 0, 0, -1));
    QVERIFY(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    // A full-screen window must not be dragged away by its bar; moving is allowed again once the
    // normal state is back.
    QVERIFY(!window->isMovable());
    QVERIFY(!bar->fullScreenButton()->isVisible());
    QVERIFY(bar->leaveFullScreenButton()->isVisible());
    QVERIFY(frame->hasFullScreenBackground());
    QVERIFY(frame->canvasView()->isFullScreen());
    QCOMPARE(entered.count(), 1);

    // The pointer was over the button when full screen ended.
    bar->fullScreenButton()->setAttribute(Qt::WA_UnderMouse, true);
    QTest::mouseClick(bar->leaveFullScreenButton(), Qt::LeftButton);
    QCOMPARE(window->classroomWindowState(), int(ClassroomWindow::NormalWindow));
    QCOMPARE(window->geometry(), normal);
    QVERIFY(!window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QVERIFY(window->isMovable());
    // Changing window flags hides a widget in Qt, so taking back the stay-on-top flag needs a new
    // show. This fails if that is forgotten.
    QVERIFY(window->isVisible());
    QVERIFY(bar->fullScreenButton()->isVisible());
    QVERIFY(!bar->leaveFullScreenButton()->isVisible());
    // The hover mark set above would leave the button painted as hovered. It is cleared a little
    // later, hence the wait.
    QTRY_VERIFY(!bar->fullScreenButton()->testAttribute(Qt::WA_UnderMouse));
    QVERIFY(!frame->hasFullScreenBackground());
    QVERIFY(!frame->canvasView()->isFullScreen());
    // Bar and strip must lie at positions 0 and 1 again, with the canvas frame after them.
    QCOMPARE(window->innerLayout()->indexOf(window->titlebar()), 0);
    QCOMPARE(window->innerLayout()->indexOf(window->cameraView()), 1);
    // One way back gives both signals, once each: the leaving of full screen and the restoring of
    // the normal window.
    QCOMPARE(left.count(), 1);
    QCOMPARE(restored.count(), 1);

    // The switch nobody connects does nothing while the window is hidden.
    window->hide();
    window->OnFullScreenModeChange();
    QCOMPARE(window->classroomWindowState(), int(ClassroomWindow::NormalWindow));
    window->show();
    // With the window shown the same call does switch, which proves that being hidden was what
    // stopped it before.
    window->OnFullScreenModeChange();
    QCOMPARE(window->classroomWindowState(), int(ClassroomWindow::FullScreenWindow));
}

void TestClassroomWindow::titlebarDoubleClickTogglesFullScreen()
{
    ClassroomWindow *window = openLive(course(QStringLiteral("c-d"), kRoom));
    QVERIFY(QTest::qWaitForWindowExposed(window));
    // Sent to the bar itself, halfway down its 26 pixels. The same double click goes in and out,
    // so the state decides the direction.
    QTest::mouseDClick(window->titlebar(), Qt::LeftButton, Qt::NoModifier, QPoint(300, 13));
    QCOMPARE(window->classroomWindowState(), int(ClassroomWindow::FullScreenWindow));
    QTest::mouseDClick(window->titlebar(), Qt::LeftButton, Qt::NoModifier, QPoint(300, 13));
    QCOMPARE(window->classroomWindowState(), int(ClassroomWindow::NormalWindow));
}

void TestClassroomWindow::stripLentAndReturned()
{
    ClassroomWindow *window = openLive(course(QStringLiteral("c-s"), kRoom));
    QVERIFY(waitForLocalUser(kTeacherUid));
    QTRY_COMPARE(window->cameraUidOrder(), QVector<unsigned int>{kTeacherUid});
    // The strip leaves the window with its tiles. While it is away the caller holds it, as it has
    // no parent that would delete it.
    auto *strip = qobject_cast<CameraView *>(window->detachCameraView());
    QVERIFY(strip);
    QVERIFY(!strip->parentWidget());
    // With the strip already lent out there is nothing to hand over, so a second request gets null
    // and not the same pointer again.
    QVERIFY(!window->detachCameraView());
    // Without a strip the accessors answer with empty values, so callers may ask at any time
    // during the loan.
    QVERIFY(window->cameraViewSize().isEmpty());
    QVERIFY(window->cameraUidOrder().isEmpty());
    // Only the title bar and the canvas frame remain; the strip leaves no empty item behind that
    // would shift the positions.
    QCOMPARE(window->innerLayout()->count(), 2);

    // Lent out as a vertical strip, as the screen share does.
    strip->setOrientation(1);
    window->attachCameraView(strip);
    QCOMPARE(window->cameraView(), strip);
    QVERIFY(window->isAncestorOf(strip));
    // The window resets the orientation to 0 itself, so a borrower need not undo its vertical
    // layout before giving the strip back.
    QCOMPARE(strip->orientation(), 0);
    // Back between bar and canvas frame. Appending it to the layout would put it at position 2,
    // below the canvas.
    QCOMPARE(window->innerLayout()->indexOf(strip), 1);
    QVERIFY(strip->isVisible());
    QCOMPARE(window->cameraViewSize(), strip->size());
    // The tiles travelled with the strip, so the order is there at once, with no new entry into
    // the room.
    QCOMPARE(window->cameraUidOrder(), QVector<unsigned int>{kTeacherUid});

    // Hidden and shown by the strip switch.
    window->OnVideoHideClicked(true);
    QVERIFY(strip->isHidden());
    window->OnVideoHideClicked(false);
    QVERIFY(strip->isVisible());
}

void TestClassroomWindow::overlaysCoverBelowTheTitlebar()
{
    ClassroomWindow *window = openLive(course(QStringLiteral("c-o"), kRoom));
    auto *mask = new QWidget(window);
    auto *panel = new QWidget(window);
    auto *rebuild = new QWidget(window);
    window->setOverlay(ClassroomWindow::Overlay::ReplayMask, mask);
    window->setOverlay(ClassroomWindow::Overlay::ReplayDownloadPanel, panel);
    window->setOverlay(ClassroomWindow::Overlay::RebuildMask, rebuild);
    const int T = window->titlebar()->height();
    // Two sizes, growing or shrinking, show that the overlays follow a resize. With a bar of 26,
    // the window of 1200 by 800 gives them 0, 26, 1200, 774.
    for (const QSize &size : {QSize(1200, 800), QSize(1000, 700)}) {
        window->resize(size);
        const QRect below(0, T, size.width(), size.height() - T);
        QCOMPARE(mask->geometry(), below);
        QCOMPARE(panel->geometry(), below);
        QCOMPARE(rebuild->geometry(), below);
    }
    // Full screen gives the rebuild mask the window's size where it lies.
    window->enterFullScreen();
    // Unlike the other overlay, this mask gets the full window height while still starting below
    // the bar, so it reaches past the lower edge by the bar's height.
    QCOMPARE(rebuild->geometry(), QRect(QPoint(0, T), window->size()));
    QCOMPARE(mask->geometry(), QRect(0, T, window->width(), window->height() - T));
    // A panel that has gone is no longer laid out.
    delete panel;
    // The overlay was deleted from outside, so the window must answer null here instead of a
    // dangling pointer, and the layout call below must skip it.
    QVERIFY(!window->overlay(ClassroomWindow::Overlay::ReplayDownloadPanel));
    window->layoutOverlays();
}

void TestClassroomWindow::aiItemBox_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("items");
    // A null array, not merely an empty one: isNull() keeps the test from writing a file, so the
    // path names nothing.
    QTest::newRow("no file") << QByteArray() << QStringList();
    // The line break at the end must not give a fourth, empty item.
    QTest::newRow("three items") << QByteArray("圆形\n方形\n三角形\n")
                                 << QStringList{QStringLiteral("圆形"), QStringLiteral("方形"),
                                                QStringLiteral("三角形")};
}

void TestClassroomWindow::aiItemBox()
{
    QFETCH(QByteArray, file);
    QFETCH(QStringList, items);
    // Named after the row, as the directory is shared: the row without a file cannot find the one
    // another row has written.
    const QString path = m_dir.filePath(QStringLiteral("ai-%1.txt").arg(QTest::currentDataTag()));
    if (!file.isNull()) {
        QFile out(path);
        // The file is closed and flushed when this block ends, before the window opens and the
        // items are wanted.
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(file);
    }
    // Items of an earlier row must go before the new path is set, and both must happen before the
    // window opens, because the box is expected right after that.
    BoardGlobalData::instance()->reset();
    BoardGlobalData::instance()->setAiItemsFile(path);
    ClassroomWindow *window = openLive(course(QStringLiteral("c-ai"), kRoom));
    QComboBox *box = window->aiItemBox();
    if (items.isEmpty()) {
        QVERIFY(!box);
        // Looked up by name as well, so that a box that was built but not reported would be found.
        QVERIFY(!window->findChild<QComboBox *>(QStringLiteral("ClassroomAiItemBox")));
        return;
    }
    QVERIFY(box);
    QCOMPARE(box->size(), QSize(200, 25));
    QStringList shown;
    for (int i = 0; i < box->count(); ++i)
        shown << box->itemText(i);
    QCOMPARE(shown, items);
    // The box stays centred at the top edge: (1200 - 200) / 2 = 500, and for the odd width (901 -
    // 200) / 2 = 350, rounded down.
    for (int width : {1200, 901}) {
        window->resize(width, 700);
        QCOMPARE(box->pos(), QPoint((width - 200) / 2, 0));
    }
    // Starts with 2 and not 0: a filled combo box already stands at its first item, and choosing
    // that again would signal no change.
    box->setCurrentIndex(2);
    QCOMPARE(BoardGlobalData::instance()->currentAiItem(), items.at(2));
    box->setCurrentIndex(1);
    QCOMPARE(BoardGlobalData::instance()->currentAiItem(), items.at(1));
}

void TestClassroomWindow::spaceInReplay_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("autoRepeat");
    QTest::addColumn<int>("playerState");
    QTest::addColumn<int>("pauses");
    QTest::addColumn<int>("resumes");
    const int playing = RoomWire::IReplayPlayer::kPlaying;
    const int paused = RoomWire::IReplayPlayer::kPaused;
    // One key does both: it pauses a playing replay and resumes a paused one, depending on the
    // player's state.
    QTest::newRow("replay, playing") << int(kClassModeReplay) << int(Qt::Key_Space) << false << playing << 1 << 0;
    QTest::newRow("replay, paused") << int(kClassModeReplay) << int(Qt::Key_Space) << false << paused << 0 << 1;
    // A player that is opened but neither playing nor paused gets no call at all.
    QTest::newRow("replay, opened only") << int(kClassModeReplay) << int(Qt::Key_Space) << false
                                         << int(RoomWire::IReplayPlayer::kOpened) << 0 << 0;
    // Holding the key down repeats its events; without this rule the replay would flicker between
    // pause and play.
    QTest::newRow("auto-repeat") << int(kClassModeReplay) << int(Qt::Key_Space) << true << playing << 0 << 0;
    QTest::newRow("another key") << int(kClassModeReplay) << int(Qt::Key_Return) << false << playing << 0 << 0;
    // The window has a player here too, so it is the live mode alone that stops the key.
    QTest::newRow("live class") << int(kClassModeLive) << int(Qt::Key_Space) << false << playing << 0 << 0;
}

void TestClassroomWindow::spaceInReplay()
{
    QFETCH(int, mode);
    QFETCH(int, key);
    QFETCH(bool, autoRepeat);
    QFETCH(int, playerState);
    QFETCH(int, pauses);
    QFETCH(int, resumes);
    ClassroomWindow::open(course(QStringLiteral("c-r"), kRoom), QString(), mode);
    ClassroomWindow *window = ClassroomWindow::current();
    FakeReplayPlayer player;
    player.currentState = playerState;
    window->setReplayPlayer(&player);
    // The window acts on the release of the key. sendEvent() delivers at once, so the counters can
    // be read on the next line.
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(), autoRepeat);
    QApplication::sendEvent(window, &release);
    QCOMPARE(player.pauses, pauses);
    QCOMPARE(player.resumes, resumes);
    // Space in a replay is taken even when the player has nothing to do, as in the "opened only"
    // row. A key event starts out accepted, so false means that the window ignored it on purpose.
    QCOMPARE(release.isAccepted(), pauses + resumes > 0 || (mode == kClassModeReplay && key == Qt::Key_Space
                                                             && !autoRepeat));
    // The player lives on this function's stack while the window stays open until cleanup(), so
    // the window has to let go of it here.
    window->setReplayPlayer(nullptr);
}

void TestClassroomWindow::superSwineManOnce()
{
    ClassroomWindow *window = openLive(course(QStringLiteral("c-g"), kRoom));
    window->openSuperSwineMan();
    window->openSuperSwineMan();
    const QList<SuperSwineMan *> games = window->findChildren<SuperSwineMan *>();
    // The second call finds the first game still there and adds none.
    QCOMPARE(games.size(), 1);
    QCOMPARE(games.first()->parentWidget(), window);
    QVERIFY(games.first()->isVisible());
}

void TestClassroomWindow::devicePopupBelowItsButton()
{
    ClassroomWindow *window = openLive(course(QStringLiteral("c-p"), kRoom));
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QPushButton *button = titlebarOf(window)->deviceButton();
    QWidget *popup = window->devicePopup();
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(popup->isVisible());
    // The window takes the button's position as one of its own coordinates, and the expectation
    // does the same. The pop-up is centred under the button, 7 pixels below it: a button 30 wide
    // with a pop-up 200 wide puts it at x + 15 - 100.
    const QPoint p = window->mapToGlobal(button->pos());
    QCOMPARE(popup->pos(), QPoint(p.x() + button->width() / 2 - popup->width() / 2,
                                  p.y() + button->height() + 7));
    // Not a toggle: a second click leaves it shown.
    window->OnDevSelectClicked(button->pos(), button->size());
    QVERIFY(popup->isVisible());
    popup->hide();
}

void TestClassroomWindow::penPicker()
{
    // Replaces the engine without pens from init(). It has to happen before the window opens,
    // since the window takes its engine then.
    useFakePenEngine({"RobotPen T8A", "RobotPen C7"});
    ClassroomWindow *window = openLive(course(QStringLiteral("c-pen"), kRoom));
    QVERIFY(QTest::qWaitForWindowExposed(window));
    std::shared_ptr<FakePenEngine> engine = lastPenEngine();
    // The first show scans and opens the first pen.
    QCOMPARE(engine->calls, (QStringList{"setListener", "refreshDevices", "connectDevice 0"}));
    // The found pens are reported through the event loop, after the calls themselves have been
    // made.
    QTRY_COMPARE(window->penDevices().size(), 2);
    QCOMPARE(window->penDevices().at(1).name, QStringLiteral("RobotPen C7"));
    QCOMPARE(window->openPenName(), QStringLiteral("RobotPen T8A"));
    QCOMPARE(window->selectedPenIndex(), 0);
    // State 1 marks the open pen and 0 the others; the picker's texts further down are made from
    // it.
    QCOMPARE(window->penDevices().at(0).state, 1);
    QCOMPARE(window->penDevices().at(1).state, 0);

    QPushButton *button = titlebarOf(window)->penButton();
    QTest::mouseClick(button, Qt::LeftButton);
    auto *picker = qobject_cast<ClassroomPenPicker *>(window->penPicker());
    QVERIFY(picker);
    QVERIFY(picker->isVisible());
    const QPoint p = window->mapToGlobal(button->pos());
    QCOMPARE(picker->pos(), QPoint(p.x() + button->width() / 2 - picker->width() / 2,
                                   p.y() + button->height() + 7));
    QCOMPARE(picker->list()->count(), 2);
    QCOMPARE(picker->list()->item(0)->text(), QStringLiteral("RobotPen T8A    已连接"));
    QCOMPARE(picker->list()->item(1)->text(), QStringLiteral("RobotPen C7    未连接"));

    // Emptied so that the comparison below sees only what the click causes.
    engine->calls.clear();
    // In an item view the viewport receives the mouse, so the click goes there, at the middle of
    // the second row.
    QTest::mouseClick(picker->list()->viewport(), Qt::LeftButton, Qt::NoModifier,
                      picker->list()->visualItemRect(picker->list()->item(1)).center());
    // Choosing another pen needs just this one call: no separate disconnect and no new search.
    QCOMPARE(engine->calls, QStringList{"connectDevice 1"});
    QCOMPARE(window->selectedPenIndex(), 1);
    QVERIFY(picker->list()->item(1)->text().endsWith(QStringLiteral("已连接")));
    QVERIFY(picker->list()->item(0)->text().endsWith(QStringLiteral("未连接")));

    // A pen that does not open leaves none shown connected.
    engine->refusedIndex = 0;
    window->OnBlePenSelected(0);
    // The pen that was open before is lost as well: after a refused choice the name is empty and
    // both rows read as not connected.
    QVERIFY(window->openPenName().isEmpty());
    QVERIFY(picker->list()->item(0)->text().endsWith(QStringLiteral("未连接")));
    QVERIFY(picker->list()->item(1)->text().endsWith(QStringLiteral("未连接")));
    // The refusal is lifted and the second pen opened, so that the searches below start with an
    // open pen.
    engine->refusedIndex = -1;
    window->OnBlePenSelected(1);

    // Searching again forgets the list and fills it from what the engine finds; the open pen
    // is known again by its name wherever it is listed.
    engine->pens = {"RobotPen X9", "RobotPen C7"};
    engine->calls.clear();
    QTest::mouseClick(picker->searchButton(), Qt::LeftButton);
    // No connectDevice follows the search, because the open pen is matched by name and stays open.
    QCOMPARE(engine->calls, QStringList{"refreshDevices"});
    QTRY_COMPARE(window->penDevices().size(), 2);
    // The open pen is found at index 1 of the new list, behind a pen that was not there before.
    QCOMPARE(window->selectedPenIndex(), 1);
    QCOMPARE(picker->list()->count(), 2);
    QCOMPARE(picker->list()->item(1)->text(), QStringLiteral("RobotPen C7    已连接"));
    engine->pens = {"RobotPen X9"};
    QTest::mouseClick(picker->searchButton(), Qt::LeftButton);
    QTRY_COMPARE(window->penDevices().size(), 1);
    // The open pen is not among those found, so nothing is selected; -1 stands for that.
    QCOMPARE(window->selectedPenIndex(), -1);
    QCOMPARE(picker->list()->count(), 1);
    // A choice outside the list opens nothing.
    engine->calls.clear();
    // The list holds one pen at this point, so 5 lies beyond its end and must be dropped before it
    // reaches the engine.
    window->OnBlePenSelected(5);
    QVERIFY(engine->calls.isEmpty());
    // The button toggles the picker.
    window->OnBlePenClicked(button->pos(), button->size());
    QVERIFY(!picker->isVisible());
}

void TestClassroomWindow::closeLeavesTheRoom_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("joinRefused");
    QTest::addColumn<int>("leavesBeforeClose");
    QTest::newRow("in class") << int(kClassModeLive) << false << 0;
    // A refused entry leaves the room at once, while the message box is still up, and closing
    // leaves it once more: one call before the close, two after it.
    QTest::newRow("entry refused") << int(kClassModeLive) << true << 1;
    QTest::newRow("replay") << int(kClassModeReplay) << false << 0;
}

void TestClassroomWindow::closeLeavesTheRoom()
{
    QFETCH(int, mode);
    QFETCH(bool, joinRefused);
    QFETCH(int, leavesBeforeClose);
    // Set before the window opens, as the entry is made inside open(). The rows without a refusal
    // pass false, which switches it off.
    RoomWire::Control::setFailure(RoomWire::Control::Failure::Connect, joinRefused);
    ClassroomWindow::open(course(QStringLiteral("c-x"), kRoom), QStringLiteral("identity=9"), mode);
    QPointer<ClassroomWindow> window = ClassroomWindow::current();
    QCOMPARE(frameCalls("leaveRoom").size(), leavesBeforeClose);
    if (joinRefused) {
        CustomMsgBox *box = boxOf(window);
        QVERIFY(box);
        QCOMPARE(box->findChild<CommonTitleBar *>()->title(), QStringLiteral("提示"));
        QCOMPARE(box->contentLabel()->text(), QStringLiteral("进入课堂失败"));
    } else if (mode == kClassModeLive) {
        QVERIFY(waitForLocalUser(kTeacherUid));
    } else {
        // A replay never enters the live room, yet its close still makes the one call to leave.
        QVERIFY(frameCalls("connectRoom").isEmpty());
    }
    QSignalSpy closed(window.data(), &ClassroomWindow::signal_close);
    // After a refused entry the user's way out is the box: confirming it closes the window, so
    // close() is not called here.
    if (joinRefused)
        QTest::mouseClick(boxOf(window)->confirmButton(), Qt::LeftButton);
    else
        window->close();
    QCOMPARE(closed.count(), 1);
    QCOMPARE(frameCalls("leaveRoom").size(), leavesBeforeClose + 1);
    // The window is forgotten during the close itself, while the object is deleted only later by
    // the event loop. So current() is null at once and the QPointer needs a wait.
    QVERIFY(!ClassroomWindow::current());
    QTRY_VERIFY(!window);
}

void TestClassroomWindow::forcedLogoutSignalsBeforeClose()
{
    ClassroomWindow *window = openLive(course(QStringLiteral("c-l"), kRoom));
    QVERIFY(waitForLocalUser(kTeacherUid));
    auto *monitor = qobject_cast<ClassroomMonitor *>(window->monitor());
    // A fixed clock that equals the course's start below puts the class at its first second, with
    // 7200 seconds to go, so the monitor has something to wait for whatever the real time is.
    monitor->setClock([] { return qint64(1700000000); });
    CourseInfo c = window->courseInfo();
    c.course_time = 1700000000;
    c.duration = 7200;
    // The times have to reach the window before start(), which decides from them whether to arm.
    window->updateCourseInfo(c);
    monitor->start();
    QVERIFY(monitor->isArmed());

    QStringList order;
    connect(window, &ClassroomWindow::signal_forceLogout_close, this, [&] { order << "forceLogout_close"; });
    connect(window, &ClassroomWindow::signal_close, this, [&] { order << "close"; });
    emit WebSocketJobDispatcher::instance()->forceLogoutNotify();
    QVERIFY(window->isForceLogout());
    // The monitor stops as soon as the log-out arrives and does not wait for the box, so no notice
    // about the class comes up behind it.
    QVERIFY(!monitor->isArmed());
    CustomMsgBox *box = boxOf(window);
    QVERIFY(box);
    QCOMPARE(box->findChild<CommonTitleBar *>()->title(), QStringLiteral("警告"));
    QCOMPARE(box->contentLabel()->text(), QStringLiteral("该帐号已在其他设备上登录，请重新登录!"));
    // Nothing is signalled while the box waits for its answer; the window closes only on the
    // confirmation.
    QVERIFY(order.isEmpty());
    QTest::mouseClick(box->confirmButton(), Qt::LeftButton);
    // The order matters to listeners: whoever hears the close must already know that it was
    // forced.
    QCOMPARE(order, (QStringList{"forceLogout_close", "close"}));
}

void TestClassroomWindow::destructorOrder()
{
    QVERIFY(openLive(course(QStringLiteral("c-z"), kRoom)));
    QVERIFY(waitForLocalUser(kTeacherUid));
    QTRY_VERIFY(PeerViewManager::existing());
    // Takes the place of the real canvas in the gadgets manager. It is a local object, so the
    // manager has to drop it before this function ends, which the probe below checks.
    QWidget canvas;
    GadgetsManager::instance()->setCanvasView(&canvas);
    PKUserGroupMap::instance().setGroup(kStudentUid, 1);
    BoardGlobalData::instance()->setObjectIdRange(5001, 10000);
    // Ink for board 77, which this test never creates, is kept back for later. That gives the
    // board manager something that the window's end must discard.
    BoardInkRecord ink;
    ink.boardId = 77;
    ink.flags = BoardInkPen;
    ink.writerUid = int(kStudentUid);
    BoardViewManager::instance()->dispatchGraphEvent(ink.encodeWide(), kStudentUid);
    QCOMPARE(BoardViewManager::instance()->pendingInkTotal(), 1);
    // Differs from the default of 2, so that the probe can tell whether the tool settings have
    // been reset yet.
    shapeToolSettings().width = 9;

    // What the engine sees when the window lets it go: every class part already released, the
    // tools' defaults not yet back.
    std::shared_ptr<FakePenEngine> engine = lastPenEngine();
    // The calls made while opening are dropped, which leaves those of the release.
    engine->calls.clear();
    // The fake engine runs this on a call and writes the result in brackets behind the call's
    // name, which turns each entry into a picture of the program's state at that moment.
    engine->probe = [] {
        QStringList state;
        state << (PeerViewManager::existing() ? "tiles" : "no tiles");
        state << (PKUserGroupMap::instance().size() ? "teams" : "no teams");
        state << (GadgetsManager::instance()->canvasView() ? "gadgets" : "gadgets reset");
        state << (BoardGlobalData::instance()->hasObjectIdRange() ? "range" : "no range");
        state << QStringLiteral("pending %1").arg(BoardViewManager::instance()->pendingInkTotal());
        state << QStringLiteral("shape width %1").arg(shapeToolSettings().width);
        return state.join(QLatin1Char(','));
    };
    QVERIFY(closeCurrentWindow());
    const QString released = QStringLiteral("no tiles,no teams,gadgets reset,no range,pending 0,shape width 9");
    // Exactly two calls, the listener taken away first, so that the disconnect has no
    // half-destroyed window to report to. Both see the class parts gone and the shape width still
    // 9.
    QCOMPARE(engine->calls, (QStringList{QStringLiteral("setListener(null) [%1]").arg(released),
                                         QStringLiteral("disconnectDevice [%1]").arg(released)}));
    // The defaults come back after the engine has been let go, the last step of the order tested
    // here.
    QCOMPARE(shapeToolSettings().width, 2);
    // The test still shares the engine, so the probe is removed before it could run outside this
    // check.
    engine->probe = nullptr;
}

void TestClassroomWindow::deletedWithoutCloseIsForgotten()
{
    ClassroomWindow *window = openLive(course(QStringLiteral("c-del"), kRoom));
    QVERIFY(window);
    // Deleted by its owner without a close, the window leaves no current window behind.
    delete window;
    // No close event comes with a plain delete, so the destructor itself has to clear the current
    // window. Otherwise the next open() would enter a deleted one.
    QVERIFY(!ClassroomWindow::current());
    QVERIFY(!ClassroomWindow::isOpen());
    ClassroomWindow *next = openLive(course(QStringLiteral("c-del2"), kRoom + 2));
    QVERIFY(next);
    QCOMPARE(next->courseInfo().course_id, QStringLiteral("c-del2"));
}

namespace {

QColor pixelOf(const QImage &image, const QPoint &p)
{
    return image.pixelColor(p);
}

// The window as seen, with the pop-ups that are shown over it painted in.
QImage seen(ClassroomWindow *window, const QList<QWidget *> &popups = {})
{
    // grab() paints the window and its children only. Pop-ups are windows of their own and have to
    // be added by hand.
    QImage image = window->grab().toImage();
    QPainter painter(&image);
    for (QWidget *popup : popups) {
        // A pop-up's position is in screen coordinates, so it is mapped into the window before its
        // picture is drawn there. Hidden ones and null pointers are skipped.
        if (popup && popup->isVisible())
            painter.drawPixmap(window->mapFromGlobal(popup->pos()), popup->grab());
    }
    return image;
}

// Kept for looking at when OV_GRAB_DIR is set: the screen as it shows, where the platform can
// grab it, otherwise the window with its pop-ups painted in.
void keep(const QImage &composite, const QString &name)
{
    const QString dir = qEnvironmentVariable("OV_GRAB_DIR");
    if (dir.isEmpty())
        return;
    QScreen *screen = QGuiApplication::primaryScreen();
    // Lets pending paints reach the screen before it is grabbed.
    QCoreApplication::processEvents();
    // Window 0 stands for the whole screen, which X11 allows to be grabbed; on other platforms the
    // picture passed in is saved.
    const QImage shown = QGuiApplication::platformName() == QLatin1String("xcb")
                             ? screen->grabWindow(0).toImage()
                             : composite;
    shown.save(QStringLiteral("%1/classroom-%2x%3-%4.png")
                   .arg(dir)
                   .arg(screen->size().width())
                   .arg(screen->size().height())
                   .arg(name));
}

} // namespace

void TestClassroomWindow::paintedWindow()
{
    // Has to come before open(), so that the window finds one pen to show.
    useFakePenEngine({"RobotPen T8A"});
    ClassroomWindow::open(course(QStringLiteral("c-paint"), kRoom, QStringLiteral("三年级数学 第五课")),
                          QStringLiteral("identity=9"), kClassModeLive);
    ClassroomWindow *window = ClassroomWindow::current();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QVERIFY(waitForLocalUser(kTeacherUid));
    QTRY_COMPARE(window->cameraUidOrder(), QVector<unsigned int>{kTeacherUid});
    ClassroomWndTitlebar *bar = titlebarOf(window);
    // Sets the count, the network values and the pen state by hand, so that the bar is painted
    // with its live contents.
    bar->setStudentCount(12);
    bar->updateNetworkQuality(15, 86);
    bar->setPenConnected(true);
    QCoreApplication::processEvents();

    const QRect available = window->screen()->availableGeometry();
    QVERIFY(available.contains(window->geometry()));
    QImage normal = seen(window);
    keep(normal, QStringLiteral("normal"));
    // A spot near the bar's upper left corner that shows its plain background.
    const QPoint titleAt = window->titlebar()->mapTo(window, QPoint(8, 4));
    QCOMPARE(pixelOf(normal, titleAt), QColor(0x22, 0x30, 0x4A));
    const QRect canvas(window->canvas()->mapTo(window, QPoint(0, 0)), window->canvas()->size());
    // The canvas shows its front courseware: the class's main board.
    auto *canvasView = qobject_cast<CanvasView *>(window->canvas());
    QVERIFY(canvasView);
    QTRY_VERIFY(canvasView->frontCourseware());
    QCOMPARE(canvasView->frontCourseware()->Id(), ushort(1));
    // The expected colour comes from the courseware's own picture and not from a constant, so the
    // check holds whatever the board shows. It proves that nothing covers the canvas's centre.
    const QImage front = canvasView->frontCourseware()->grab().toImage();
    QCOMPARE(pixelOf(normal, canvas.center()), front.pixelColor(front.rect().center()));
    // The strip lies between the bar and the canvas, the canvas keeps 16:9 inside its frame.
    QVERIFY(window->cameraView()->geometry().bottom() < window->canvasFrame()->geometry().top() + 1);
    QVERIFY(qAbs(canvas.width() * 9 - canvas.height() * 16) <= 16);

    // The class-over banner under the strip and the device pop-up below its button.
    window->onShowClassOverNotification(600);
    QTest::mouseClick(bar->deviceButton(), Qt::LeftButton);
    // The banner gets its shadow only after it has been shown, so the picture waits for the
    // effect.
    QTRY_VERIFY(qobject_cast<CustomAroundShadowEffect *>(window->findChild<ClassOverNotificationWidget *>()->graphicsEffect()));
    const QImage withPopup = seen(window, {window->devicePopup()});
    keep(withPopup, QStringLiteral("device-popup"));
    QVERIFY(withPopup != normal);
    // Hidden again so that it does not lie over the pictures that follow.
    window->devicePopup()->hide();

    QTest::mouseClick(bar->penButton(), Qt::LeftButton);
    QVERIFY(window->penPicker() && window->penPicker()->isVisible());
    keep(seen(window, {window->penPicker()}), QStringLiteral("pen-picker"));
    window->penPicker()->hide();

    window->enterFullScreen();
    QCoreApplication::processEvents();
    const QImage full = seen(window);
    keep(full, QStringLiteral("fullscreen"));
    // The picture is measured in device pixels and the geometry in logical ones, hence the factor;
    // at a ratio of 2 the picture is twice as wide and high.
    QCOMPARE(full.size(), QGuiApplication::primaryScreen()->geometry().adjusted(0, 0, 0, -1).size()
                              * window->devicePixelRatioF());
    // The frame shows beside or above the 16:9 canvas, as the screen's shape leaves room.
    const QRect fullFrame(window->canvasFrame()->mapTo(window, QPoint(0, 0)), window->canvasFrame()->size());
    const QRect fullCanvas(window->canvas()->mapTo(window, QPoint(0, 0)), window->canvas()->size());
    // Picks a point one pixel inside the frame on the side where the canvas leaves room. A frame
    // of 1920 by 900 holds a canvas 1600 wide, so the left side is taken; without a gap there, it
    // is the top.
    const QPoint margin = fullCanvas.left() > fullFrame.left() + 1
                              ? QPoint(fullFrame.left() + 1, fullFrame.center().y())
                              : QPoint(fullFrame.center().x(), fullFrame.top() + 1);
    // Makes sure that the chosen point really lies on the frame, as the colour check below would
    // otherwise test the canvas.
    QVERIFY(fullFrame.contains(margin) && !fullCanvas.contains(margin));
    // The canvas's frame is #EFF0F4 in both window states.
    QCOMPARE(pixelOf(full, margin), QColor(0xEF, 0xF0, 0xF4));
    // Grabbed anew, because the courseware has another size in full screen and its centre may show
    // something else.
    const QImage fullFront = canvasView->frontCourseware()->grab().toImage();
    QCOMPARE(pixelOf(full, fullCanvas.center()), fullFront.pixelColor(fullFront.rect().center()));
    window->showNormalWindow();

    // A replay's bar keeps the title and the window buttons only.
    QVERIFY(closeCurrentWindow());
    ClassroomWindow::open(course(QStringLiteral("c-paint"), kRoom, QStringLiteral("三年级数学 第五课")), QString(),
                          kClassModeReplay);
    // The first window is gone after the close, so window, and bar further down, must be fetched
    // again before use.
    window = ClassroomWindow::current();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    const QImage replay = seen(window);
    keep(replay, QStringLiteral("replay"));
    bar = titlebarOf(window);
    // The pen button still has a place in the bar but is not painted in a replay, so the middle of
    // its area has to show the bar's background.
    const QRect penArea(bar->penButton()->mapTo(window, QPoint(0, 0)), bar->penButton()->size());
    QCOMPARE(pixelOf(replay, penArea.center()), QColor(0x22, 0x30, 0x4A));
    QCOMPARE(titlebarOf(window)->titleLabel()->text(), QStringLiteral("三年级数学 第五课 - 课程回放"));
}

QTEST_MAIN(TestClassroomWindow)
#include "tst_classroomwindow.moc"
