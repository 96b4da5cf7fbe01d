/*
 * Drives the frameless dialog classes with synthetic events and checks position, visibility,
 * window flags and signals. The tests go from dragging and key handling through the window buttons
 * to centring over a parent, following a classroom window into full screen, darkening masks,
 * fading and rounded corners. A recording subclass shows which virtual window operations the
 * buttons reach. Tests that need a window on screen wait until it is exposed before they send
 * mouse events or compare places.
 */
#include "base/widgets/masklayerdlg.h"
#include "base/widgets/opacityanidlg.h"
#include "orvane/classroomwindow/classroomwindow.h"
#include "widgettesthelpers.h"

#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QtTest>

using namespace OV;
using OV::TestHelpers::sendMouse;

namespace {

// Records which of the virtual window operations the buttons reached.
class RecordingDlg final : public ShadowDlg
{
public:
    using ShadowDlg::ShadowDlg;
    // Holds names in call order. The button test also appends the closed signal here, so that
    // calls and signal share one sequence.
    QStringList calls;

    bool close() override
    {
        calls << QStringLiteral("close");
        return ShadowDlg::close();
    }
    // These three are recorded without calling the base class, so the window state does not change
    // under the test. close() does run the base, because hiding and the closed signal are part of
    // what is checked.
    void showMinimized() override { calls << QStringLiteral("showMinimized"); }
    void showFullScreen() override { calls << QStringLiteral("showFullScreen"); }
    void showNormal() override { calls << QStringLiteral("showNormal"); }
};

// Expected places are computed from this area, since a panel or taskbar can move its origin away
// from (0, 0).
QRect availableArea()
{
    return QGuiApplication::primaryScreen()->availableGeometry();
}

} // namespace

class TstFramelessDlg : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void pressStartsDrag_data();
    void pressStartsDrag();
    void dragMovesUntilReleaseOrLeave();
    void keys_data();
    void keys();
    void windowButtonsArePlacedFromTheRight();
    void windowButtonsUseTheVirtualOperations();
    void fullScreenPairShowsOneButton();
    void buttonsChosenByFirstBit();
    void centresOverParentWindow_data();
    void centresOverParentWindow();
    void followsClassroomFullScreen();
    void otherWindowsAreNotFollowed();
    void maskCoversParentWhileShown();
    void maskFollowsNewParent();
    void maskWidget();
    void opacityDialogFades();
    void roundCornerClipsCorners();
};

// QtTest calls this once before the other test functions, so the resources are loaded before any
// dialog is created.
void TstFramelessDlg::initTestCase()
{
    TestHelpers::loadKitResources();
}

// With the default strip height a left press at y 0 to 40 starts a drag and y 41 is just outside.
// Another button or a dialog that is not movable must not drag either.
void TstFramelessDlg::pressStartsDrag_data()
{
    QTest::addColumn<int>("y");
    QTest::addColumn<int>("button");
    QTest::addColumn<bool>("movable");
    QTest::addColumn<bool>("drags");
    QTest::newRow("left at y 40") << 40 << int(Qt::LeftButton) << true << true;
    QTest::newRow("left at y 0") << 0 << int(Qt::LeftButton) << true << true;
    QTest::newRow("left at y 41") << 41 << int(Qt::LeftButton) << true << false;
    QTest::newRow("right in strip") << 10 << int(Qt::RightButton) << true << false;
    QTest::newRow("not movable") << 10 << int(Qt::LeftButton) << false << false;
}

void TstFramelessDlg::pressStartsDrag()
{
    QFETCH(int, y);
    QFETCH(int, button);
    QFETCH(bool, movable);
    QFETCH(bool, drags);
    MovableFramelessDlg dlg;
    dlg.setMovable(movable);
    dlg.setGeometry(100, 100, 300, 200);
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    QTest::mousePress(&dlg, Qt::MouseButton(button), Qt::NoModifier, QPoint(50, y));
    QCOMPARE(dlg.isDragging(), drags);
    const QPoint before = dlg.pos();
    sendMouse(&dlg, QEvent::MouseMove, QPoint(80, y + 20), Qt::NoButton, Qt::MouseButton(button));
    // The pointer went from (50, y) to (80, y + 20), so a dragged dialog moves by (30, 20) and any
    // other stays in place.
    QCOMPARE(dlg.pos(), drags ? before + QPoint(30, 20) : before);
}

void TstFramelessDlg::dragMovesUntilReleaseOrLeave()
{
    MovableFramelessDlg dlg;
    // Replaces the default strip height. The limit is inclusive again: y 35 is outside and y 34 is
    // inside.
    dlg.setDragAreaHeight(34);
    dlg.setGeometry(100, 100, 300, 200);
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));

    QTest::mousePress(&dlg, Qt::LeftButton, Qt::NoModifier, QPoint(20, 35));
    QVERIFY(!dlg.isDragging());

    QTest::mousePress(&dlg, Qt::LeftButton, Qt::NoModifier, QPoint(20, 34));
    QVERIFY(dlg.isDragging());
    // Each step moves by the pointer's travel since the previous step.
    QPoint global = dlg.mapToGlobal(QPoint(20, 34));
    // The global point is carried along separately because the dialog moves under the pointer, so
    // the local position must be mapped anew for each step. From (100, 100) the dialog would go to
    // (105, 100), (105, 107) and (102, 105).
    for (const QPoint step : {QPoint(5, 0), QPoint(0, 7), QPoint(-3, -2)}) {
        const QPoint before = dlg.pos();
        global += step;
        QMouseEvent move(QEvent::MouseMove, dlg.mapFromGlobal(global), global, Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&dlg, &move);
        QCOMPARE(dlg.pos(), before + step);
    }
    QTest::mouseRelease(&dlg, Qt::LeftButton, Qt::NoModifier, QPoint(20, 34));
    QVERIFY(!dlg.isDragging());
    const QPoint released = dlg.pos();
    // After the release, a move without buttons must leave the dialog where it is.
    sendMouse(&dlg, QEvent::MouseMove, QPoint(60, 60), Qt::NoButton, Qt::NoButton);
    QCOMPARE(dlg.pos(), released);

    // A Leave event must end the drag as well, even though no release arrives.
    QTest::mousePress(&dlg, Qt::LeftButton, Qt::NoModifier, QPoint(20, 10));
    QVERIFY(dlg.isDragging());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&dlg, &leave);
    QVERIFY(!dlg.isDragging());
}

// Esc and the two enter keys do nothing unless enabled. Return and Enter are separate Qt key
// codes, for the main keys and the keypad, so each has its own pair of rows.
void TstFramelessDlg::keys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("escapeEnabled");
    QTest::addColumn<bool>("enterEnabled");
    QTest::addColumn<bool>("rejected");
    QTest::addColumn<bool>("defaultClicked");
    QTest::newRow("Esc swallowed") << int(Qt::Key_Escape) << false << false << false << false;
    QTest::newRow("Esc enabled rejects") << int(Qt::Key_Escape) << true << false << true << false;
    QTest::newRow("Return swallowed") << int(Qt::Key_Return) << false << false << false << false;
    QTest::newRow("Return enabled") << int(Qt::Key_Return) << false << true << false << true;
    QTest::newRow("Enter swallowed") << int(Qt::Key_Enter) << false << false << false << false;
    QTest::newRow("Enter enabled") << int(Qt::Key_Enter) << false << true << false << true;
}

void TstFramelessDlg::keys()
{
    QFETCH(int, key);
    QFETCH(bool, escapeEnabled);
    QFETCH(bool, enterEnabled);
    QFETCH(bool, rejected);
    QFETCH(bool, defaultClicked);
    MovableFramelessDlg dlg;
    auto *button = new QPushButton(&dlg);
    button->setDefault(true);
    // Without focus the button cannot take the key itself, so a click can come just from the
    // dialog passing it to its default button.
    button->setFocusPolicy(Qt::NoFocus);
    dlg.setEscapeEnabled(escapeEnabled);
    dlg.setEnterEnabled(enterEnabled);
    dlg.show();
    QSignalSpy rejectedSpy(&dlg, &QDialog::rejected);
    QSignalSpy clickedSpy(button, &QPushButton::clicked);
    QTest::keyClick(&dlg, Qt::Key(key));
    QCOMPARE(rejectedSpy.count(), rejected ? 1 : 0);
    QCOMPARE(clickedSpy.count(), defaultClicked ? 1 : 0);
    // Nothing is connected to the button's click, so rejecting is the one outcome that hides the
    // dialog.
    QCOMPARE(dlg.isVisible(), !rejected);
}

void TstFramelessDlg::windowButtonsArePlacedFromTheRight()
{
    ShadowDlg dlg;
    dlg.initWindowButtons(MovableFramelessDlg::CloseButton | MovableFramelessDlg::MinimizeButton
                          | MovableFramelessDlg::FullScreenButtons);
    dlg.resize(400, 300);
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    QCOMPARE(dlg.closeButton()->objectName(), QStringLiteral("CommonWndCloseBtn"));
    QCOMPARE(dlg.minimizeButton()->objectName(), QStringLiteral("CommonWndMinBtn"));
    QCOMPARE(dlg.fullScreenButton()->objectName(), QStringLiteral("WndFullScreenBtn"));
    QCOMPARE(dlg.leaveFullScreenButton()->objectName(), QStringLiteral("WndLeaveFullScreenBtn"));
    // The style sheet gives the buttons their 20 px.
    QCOMPARE(dlg.closeButton()->size(), QSize(20, 20));
    QCOMPARE(dlg.closeButton()->pos(), QPoint(400 - 35, 15));
    QCOMPARE(dlg.fullScreenButton()->pos(), QPoint(400 - 63, 15));
    QCOMPARE(dlg.leaveFullScreenButton()->pos(), QPoint(400 - 63, 15));
    QCOMPARE(dlg.minimizeButton()->pos(), QPoint(400 - 91, 15));
    QCOMPARE(dlg.closeButton()->focusPolicy(), Qt::NoFocus);
    QCOMPARE(dlg.closeButton()->cursor().shape(), Qt::PointingHandCursor);
    QVERIFY(!dlg.fullScreenButton()->isHidden());
    QVERIFY(dlg.leaveFullScreenButton()->isHidden());

    // Resizing must move the buttons along with the right edge, so the close button goes from x
    // 365 to x 265.
    dlg.resize(300, 300);
    QCOMPARE(dlg.closeButton()->pos(), QPoint(300 - 35, 15));
}

// Clicks each button and compares the whole sequence, so an operation that bypasses the virtual
// function, runs twice or comes out of order fails.
void TstFramelessDlg::windowButtonsUseTheVirtualOperations()
{
    RecordingDlg dlg;
    dlg.initWindowButtons(MovableFramelessDlg::CloseButton | MovableFramelessDlg::MinimizeButton
                          | MovableFramelessDlg::FullScreenButtons);
    dlg.resize(400, 300);
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    connect(&dlg, &MovableFramelessDlg::closed, &dlg, [&dlg] { dlg.calls << QStringLiteral("closed"); });

    QTest::mouseClick(dlg.minimizeButton(), Qt::LeftButton);
    QTest::mouseClick(dlg.fullScreenButton(), Qt::LeftButton);
    // The recorded showFullScreen changes nothing, so the state is set by hand to bring up the
    // leave button for the next click.
    dlg.setFullScreenState(true);
    QTest::mouseClick(dlg.leaveFullScreenButton(), Qt::LeftButton);
    QVERIFY(dlg.isVisible());
    QTest::mouseClick(dlg.closeButton(), Qt::LeftButton);
    QCOMPARE(dlg.calls, (QStringList{"showMinimized", "showFullScreen", "showNormal", "close", "closed"}));
    QVERIFY(!dlg.isVisible());
}

// The dialog is not shown here, so isVisible() would be false for every button. isHidden() reports
// the button's own flag instead.
void TstFramelessDlg::fullScreenPairShowsOneButton()
{
    MovableFramelessDlg dlg;
    dlg.initWindowButtons(MovableFramelessDlg::CloseButton | MovableFramelessDlg::FullScreenButtons);
    dlg.setFullScreenState(true);
    QVERIFY(dlg.fullScreenButton()->isHidden());
    QVERIFY(!dlg.leaveFullScreenButton()->isHidden());

    dlg.setWindowButtonsVisible(false);
    QVERIFY(dlg.closeButton()->isHidden());
    QVERIFY(dlg.fullScreenButton()->isHidden());
    QVERIFY(dlg.leaveFullScreenButton()->isHidden());

    // Showing the buttons again must respect the full screen state set before they were hidden, so
    // just the leave button of the pair comes back.
    dlg.setWindowButtonsVisible(true);
    QVERIFY(!dlg.closeButton()->isHidden());
    QVERIFY(dlg.fullScreenButton()->isHidden());
    QVERIFY(!dlg.leaveFullScreenButton()->isHidden());

    dlg.setFullScreenState(false);
    QVERIFY(!dlg.fullScreenButton()->isHidden());
    QVERIFY(dlg.leaveFullScreenButton()->isHidden());
}

// When several flags are passed, a single button is affected. Close wins over minimize and gets
// "A", and the full screen button wins over minimize and gets "B", so the minimize button keeps
// its original name.
void TstFramelessDlg::buttonsChosenByFirstBit()
{
    MovableFramelessDlg dlg;
    dlg.initWindowButtons(MovableFramelessDlg::CloseButton | MovableFramelessDlg::MinimizeButton
                          | MovableFramelessDlg::FullScreenButtons);
    dlg.setWindowButtonsObjectName(MovableFramelessDlg::CloseButton | MovableFramelessDlg::MinimizeButton,
                                   QStringLiteral("A"));
    dlg.setWindowButtonsObjectName(MovableFramelessDlg::MinimizeButton | MovableFramelessDlg::FullScreenButtons,
                                   QStringLiteral("B"));
    dlg.setWindowButtonFixedSize(MovableFramelessDlg::MinimizeButton, QSize(34, 30));
    QCOMPARE(dlg.closeButton()->objectName(), QStringLiteral("A"));
    QCOMPARE(dlg.fullScreenButton()->objectName(), QStringLiteral("B"));
    QCOMPARE(dlg.minimizeButton()->objectName(), QStringLiteral("CommonWndMinBtn"));
    QCOMPARE(dlg.minimizeButton()->minimumSize(), QSize(34, 30));
}

void TstFramelessDlg::centresOverParentWindow_data()
{
    const QRect a = availableArea();
    QTest::addColumn<QRect>("parentGeometry");
    QTest::addColumn<QPoint>("expected");
    // A 200 x 100 dialog over its parent's window.
    QTest::newRow("inside") << QRect(a.left() + 100, a.top() + 100, 401, 300)
                            << QPoint(a.left() + 100 + 100, a.top() + 100 + 100);
    // Centring alone would put the dialog at right - 50 and bottom + 20, so it is pulled back to
    // right - 200 and bottom - 100. QRect::right() is left + width - 1: for an area 1920 px wide
    // at x 0 it is 1919, giving x 1719.
    QTest::newRow("past right and bottom")
            << QRect(a.right() - 150, a.bottom() - 80, 400, 300)
            << QPoint(a.right() - 200, a.bottom() - 100);
    // Centring alone would give left - 250 and top - 180, so both are raised to the area's own
    // corner.
    QTest::newRow("past left and top")
            << QRect(a.left() - 350, a.top() - 280, 400, 300)
            << QPoint(a.left(), a.top());
}

void TstFramelessDlg::centresOverParentWindow()
{
    QFETCH(QRect, parentGeometry);
    QFETCH(QPoint, expected);
    QWidget window;
    // Without a frame, the geometry asked for and the one the window gets can be equal, which the
    // check after showing confirms before anything is computed from it.
    window.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    auto *child = new QWidget(&window);
    window.setGeometry(parentGeometry);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.geometry(), parentGeometry);

    // The parent passed is a child widget, but the dialog must centre over the window that
    // contains it.
    MovableFramelessDlg dlg(child);
    dlg.resize(200, 100);
    dlg.show();
    QCOMPARE(dlg.pos(), expected);

    // Moved away and shown again: back at the same place.
    dlg.move(expected + QPoint(37, 41));
    dlg.hide();
    dlg.show();
    QCOMPARE(dlg.pos(), expected);
}

// Uses one dialog that is shown and one that never is. Entering full screen must put both on top,
// keep the first visible and centre it on the new geometry, and must not make the second appear.
// Leaving full screen undoes this.
void TstFramelessDlg::followsClassroomFullScreen()
{
    const QRect a = availableArea();
    ClassroomWindow classroom(kClassModeLive);
    classroom.setGeometry(a.left() + 50, a.top() + 50, 500, 400);
    auto *panel = new QWidget(&classroom);
    classroom.show();
    QVERIFY(QTest::qWaitForWindowExposed(&classroom));

    ShadowDlg open(panel);
    open.resize(200, 100);
    open.show();
    ShadowDlg closed(panel);
    closed.resize(100, 100);

    classroom.enterFullScreen();
    QVERIFY(!classroom.isMovable());
    QVERIFY(open.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    // Changing window flags hides a widget in Qt, so the dialog has to be shown again to pass
    // this.
    QVERIFY(open.isVisible());
    const QRect g = classroom.geometry();
    QCOMPARE(open.pos(), QPoint(g.x() + (g.width() - 200) / 2, g.y() + (g.height() - 100) / 2));
    QVERIFY(closed.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QVERIFY(!closed.isVisible());

    classroom.showNormalWindow();
    QVERIFY(classroom.isMovable());
    QVERIFY(!open.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QVERIFY(open.isVisible());
    // The classroom is back at 500 x 400, 50 px into the area, so the offsets are (500 - 200) / 2
    // and (400 - 100) / 2, both 150.
    QCOMPARE(open.pos(), QPoint(a.left() + 50 + 150, a.top() + 50 + 150));
    QVERIFY(!closed.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QVERIFY(!closed.isVisible());
}

void TstFramelessDlg::otherWindowsAreNotFollowed()
{
    // Same signal names on another class: the dialog must not react.
    MovableFramelessDlg window;
    ShadowDlg dlg(&window);
    // Starts without a parent, so it follows nothing until told to. Being pointed at a window that
    // is not a classroom must have no effect.
    ShadowDlg later(nullptr);
    later.followClassroomFullScreen(&window);
    window.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    QVERIFY(!dlg.windowFlags().testFlag(Qt::WindowStaysOnTopHint));

    ClassroomWindow classroom(kClassModeLive);
    // Following can also begin after construction, and a widget inside the classroom is enough to
    // find it. The first dialog was not connected and must keep its flags.
    later.followClassroomFullScreen(new QWidget(&classroom));
    classroom.enterFullScreen();
    QVERIFY(later.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QVERIFY(!dlg.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
}

void TstFramelessDlg::maskCoversParentWhileShown()
{
    QWidget parent;
    parent.resize(400, 300);
    auto *layout = new QVBoxLayout(&parent);
    layout->setContentsMargins(5, 6, 7, 8);
    auto *before = new QWidget(&parent);
    parent.show();

    // The mask is a child of the parent, not of the dialog. The inner scope ends the dialog first,
    // and the guarded pointer then shows that it deleted its mask.
    QPointer<QFrame> mask;
    {
        MaskLayerDlg dlg(&parent);
        mask = dlg.maskFrame();
        QVERIFY(mask);
        QCOMPARE(mask->objectName(), QStringLiteral("MaskLayerFrame"));
        QCOMPARE(mask->parentWidget(), &parent);
        // The mask covers the area inside the layout margins: 400 - 5 - 7 = 388 px wide and 300 -
        // 6 - 8 = 286 px high, starting at (5, 6).
        QCOMPARE(mask->geometry(), QRect(5, 6, 400 - 12, 300 - 14));
        QVERIFY(mask->isHidden());
        // It lies above the children created before it.
        QVERIFY(parent.children().indexOf(mask) > parent.children().indexOf(before));

        dlg.show();
        QVERIFY(mask->isVisible());
        dlg.hide();
        QVERIFY(mask->isHidden());

        dlg.setMaskRect(QRect(1, 2, 3, 4));
        QCOMPARE(dlg.maskRect(), QRect(1, 2, 3, 4));
        // A disabled mask must stay hidden although the dialog itself is shown.
        dlg.setMaskEnabled(false);
        dlg.show();
        QVERIFY(mask->isHidden());
        dlg.hide();
    }
    QVERIFY(!mask);
}

void TstFramelessDlg::maskFollowsNewParent()
{
    QWidget first;
    first.resize(300, 200);
    QWidget second;
    second.resize(500, 400);
    // A child is visible just when its ancestors are, so the second parent must be shown for the
    // later mask check to succeed.
    second.show();
    MaskLayerDlg dlg(&first);
    QPointer<QFrame> mask = dlg.maskFrame();
    dlg.setMaskParent(&second);
    QCOMPARE(mask->parentWidget(), &second);
    // This parent has no layout, so the mask takes its full size.
    QCOMPARE(mask->size(), QSize(500, 400));
    QCOMPARE(dlg.parentWidget(), &second);
    // Giving a widget a new parent normally turns it into an embedded child, so the dialog must
    // keep its window flags through the change.
    QVERIFY(dlg.isWindow());
    dlg.show();
    QVERIFY(mask->isVisible());
    dlg.hide();

    // Without a parent there is nothing to darken, so the mask is deleted. The dialog must remain
    // a window that can be shown and hidden without it.
    dlg.setMaskParent(nullptr);
    QVERIFY(!mask);
    QVERIFY(dlg.isWindow());
    dlg.show();
    dlg.hide();
}

void TstFramelessDlg::maskWidget()
{
    QWidget parent;
    parent.resize(300, 200);
    parent.show();
    auto *panel = new MaskLayerWidget(&parent);
    panel->hide();
    QPointer<QFrame> mask = panel->maskFrame();
    QCOMPARE(mask->geometry(), QRect(0, 0, 300, 200));
    panel->setMaskGeometry(QRect(10, 10, 50, 50));
    QCOMPARE(mask->geometry(), QRect(10, 10, 50, 50));
    panel->show();
    QVERIFY(mask->isVisible());
    // A panel removed while shown takes its darkening along.
    delete panel;
    // Unlike the dialog's mask, this one outlives its panel as a child of the parent and is merely
    // hidden.
    QVERIFY(mask);
    QVERIFY(mask->isHidden());

    // Changing the mask parent moves the panel and its mask together, and the mask adopts the new
    // parent's size.
    QWidget other;
    other.resize(120, 90);
    auto *moved = new MaskLayerWidget(&parent);
    moved->setMaskParent(&other);
    QCOMPARE(moved->parentWidget(), &other);
    QCOMPARE(moved->maskFrame()->parentWidget(), &other);
    QCOMPARE(moved->maskFrame()->size(), QSize(120, 90));
}

void TstFramelessDlg::opacityDialogFades()
{
    QWidget parent;
    parent.show();
    OpacityAniDlg dlg(&parent);
    QSignalSpy finished(&dlg, &OpacityAniDlg::showAniFinished);
    dlg.show();
    // The fade in runs from the event loop, so the signal cannot have arrived right after show().
    // The next line runs the loop until it does.
    QCOMPARE(finished.count(), 0);
    QTRY_COMPARE(finished.count(), 1);
    auto *effect = qobject_cast<QGraphicsOpacityEffect *>(dlg.graphicsEffect());
    QVERIFY(effect);
    QCOMPARE(effect->opacity(), 1.0);
    // close() returns after the fade out has finished. The 5 ms allowance covers timer rounding.
    QElapsedTimer timer;
    timer.start();
    QVERIFY(dlg.close());
    // The close waited for the fade out.
    QVERIFY(timer.elapsed() >= OpacityAniDlg::kFadeMs - 5);
    QVERIFY(!dlg.isVisible());
    // The effect still belongs to the living dialog, so its opacity can be read after closing. The
    // bound accepts a last animation step slightly above zero.
    QVERIFY(effect->opacity() < 0.2);
}

// The corner pixels (0, 0) and (99, 79) must be cut off, while the centre and the middle of the
// top edge stay inside the mask.
void TstFramelessDlg::roundCornerClipsCorners()
{
    RoundCornerDlg dlg;
    dlg.setCornerRadius(10);
    dlg.resize(100, 80);
    dlg.show();
    const QRegion mask = dlg.mask();
    QVERIFY(!mask.contains(QPoint(0, 0)));
    QVERIFY(!mask.contains(QPoint(99, 79)));
    QVERIFY(mask.contains(QPoint(50, 40)));
    QVERIFY(mask.contains(QPoint(50, 0)));
    // The point (150, 40) lies outside the old 100 px width, so this passes just when the mask is
    // rebuilt on resize.
    dlg.resize(200, 80);
    QVERIFY(dlg.mask().contains(QPoint(150, 40)));
}

QTEST_MAIN(TstFramelessDlg)
#include "tst_framelessdlg.moc"
