/*
 * Drives movable, scalable and resizable widgets with synthetic mouse events and checks where they
 * end up and what they emit. Pointer keeps a virtual pointer in global coordinates and sends
 * press, move and release straight to the widget, so a drag is a fixed series of calls that needs
 * no timing. RecordingTile chooses at each press between scaling and dragging, and notes its
 * callbacks in order. Each test gets a fresh 800x600 parent that is deleted afterwards together
 * with its children, and many expected positions are worked out from that size.
 */
#include "base/widgets/customaroundshadoweffect.h"
#include "base/widgets/moveablewidget.h"
#include "base/widgets/resizablewidget.h"
#include "widgettesthelpers.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QtTest>

using namespace OV;

namespace {

// Drives a child widget with mouse events whose global positions follow a virtual pointer.
class Pointer
{
public:
    explicit Pointer(QWidget *target)
        : m_target(target)
    {
    }

    void press(const QPoint &local, Qt::MouseButton button = Qt::LeftButton)
    {
        // Fixed in global coordinates at the press, so later steps do not depend on how far the
        // widget has followed.
        m_global = m_target->mapToGlobal(local);
        m_buttons = button;
        send(QEvent::MouseButtonPress, button);
    }
    void moveBy(const QPoint &delta)
    {
        m_global += delta;
        send(QEvent::MouseMove, Qt::NoButton);
    }
    void hover(const QPoint &local)
    {
        m_global = m_target->mapToGlobal(local);
        m_buttons = Qt::NoButton;
        send(QEvent::MouseMove, Qt::NoButton);
    }
    void release(Qt::MouseButton button = Qt::LeftButton)
    {
        m_buttons = Qt::NoButton;
        send(QEvent::MouseButtonRelease, button);
    }
    void setButtons(Qt::MouseButtons buttons) { m_buttons = buttons; }

private:
    void send(QEvent::Type type, Qt::MouseButton button)
    {
        // The local position is worked out at sending time from where the widget is now. After a
        // drag step the widget has moved under the pointer, so a new global point can give the
        // same local one as before, as with a real mouse.
        QMouseEvent event(type, m_target->mapFromGlobal(m_global), m_global, button, m_buttons,
                          Qt::NoModifier);
        QApplication::sendEvent(m_target, &event);
    }

    QWidget *m_target;
    QPoint m_global;
    Qt::MouseButtons m_buttons = Qt::NoButton;
};

class RecordingTile final : public ScalableWidget
{
public:
    RecordingTile(const QSize &minimum, QWidget *parent)
        : ScalableWidget(minimum, parent)
    {
        // The signal goes into the same list as the two callbacks, so a test can check their order
        // and not just their number.
        connect(this, &MoveableWidget::moved, this, [this] { calls << QStringLiteral("moved"); });
    }
    QStringList calls;
    bool canScale() const override { return true; }

protected:
    void onMoveIn() override { calls << QStringLiteral("in"); }
    void onMoveOut() override { calls << QStringLiteral("out"); }
    void mousePressEvent(QMouseEvent *event) override
    {
        // beginScale() returns false when it does not take the press, as in the middle of the
        // tile; the base class then starts a drag. The release has to follow the same choice,
        // which isScaling() still tells.
        if (!beginScale(event))
            ScalableWidget::mousePressEvent(event);
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (isScaling())
            endScale(event);
        else
            ScalableWidget::mouseReleaseEvent(event);
    }
};

} // namespace

class TstMoveableWidgets : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void boundedDragCancelsTheStep_data();
    void boundedDragCancelsTheStep();
    void dragNeedsTheLeftButton();
    void boundingLine_data();
    void boundingLine();
    void pressAndReleaseWithoutMoveEmitsNothing();
    void zones_data();
    void zones();
    void cursorZones_data();
    void cursorZones();
    void scalingKeepsMinimumAndRatio();
    void scalingFromEdges_data();
    void scalingFromEdges();
    void scalingStopsAtParentEdge();
    void endScaleWithoutChange();
    void draggablePanel();
    void resizableWidget();
    void uiView();

private:
    QWidget *m_parent = nullptr;
};

void TstMoveableWidgets::initTestCase()
{
    TestHelpers::loadKitResources();
}

void TstMoveableWidgets::init()
{
    // Runs before every row of a data-driven test as well, so no widget carries over between rows.
    m_parent = new QWidget;
    m_parent->resize(800, 600);
    m_parent->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_parent));
}

void TstMoveableWidgets::cleanup()
{
    delete m_parent;
    m_parent = nullptr;
}

void TstMoveableWidgets::boundedDragCancelsTheStep_data()
{
    QTest::addColumn<QPoint>("start");
    QTest::addColumn<QPoint>("delta");
    QTest::addColumn<bool>("topLimited");
    QTest::addColumn<QPoint>("end");
    // The widget is 100x80 in bounds of 800x600. A step that would leave them is dropped for that
    // axis, not shortened: from x 695 a step of 10 would put the right side at 805, so x stays 695
    // and does not become 700.
    QTest::newRow("right edge") << QPoint(695, 100) << QPoint(10, 0) << true << QPoint(695, 100);
    QTest::newRow("left edge") << QPoint(3, 100) << QPoint(-5, 0) << true << QPoint(3, 100);
    QTest::newRow("free step") << QPoint(300, 100) << QPoint(10, -7) << true << QPoint(310, 93);
    QTest::newRow("one axis cancelled") << QPoint(695, 100) << QPoint(10, 20) << true << QPoint(695, 120);
    QTest::newRow("top held") << QPoint(300, 3) << QPoint(0, -5) << true << QPoint(300, 3);
    QTest::newRow("top free") << QPoint(300, 3) << QPoint(0, -5) << false << QPoint(300, -2);
    // 515 + 5 + 80 is exactly 600, and the step is still dropped: touching the bottom limit counts
    // as leaving.
    QTest::newRow("bottom edge") << QPoint(300, 515) << QPoint(0, 5) << false << QPoint(300, 515);
}

void TstMoveableWidgets::boundedDragCancelsTheStep()
{
    QFETCH(QPoint, start);
    QFETCH(QPoint, delta);
    QFETCH(bool, topLimited);
    QFETCH(QPoint, end);
    auto *w = new MoveableWidget(m_parent);
    w->setGeometry(QRect(start, QSize(100, 80)));
    w->setBoundingRect(QRect(0, 0, 800, 600));
    w->setTopLimited(topLimited);
    w->show();
    Pointer pointer(w);
    pointer.press(QPoint(10, 10));
    pointer.moveBy(delta);
    QCOMPARE(w->pos(), end);
    QVERIFY(w->isDragged());
}

void TstMoveableWidgets::dragNeedsTheLeftButton()
{
    auto *w = new MoveableWidget(m_parent);
    w->setGeometry(100, 100, 50, 50);
    w->show();
    Pointer pointer(w);
    pointer.press(QPoint(5, 5), Qt::RightButton);
    pointer.moveBy(QPoint(10, 10));
    QCOMPARE(w->pos(), QPoint(100, 100));
    pointer.release(Qt::RightButton);

    // The left button is used now, so only the movable flag can stop the drag.
    w->setMovable(false);
    pointer.press(QPoint(5, 5));
    pointer.moveBy(QPoint(10, 10));
    QCOMPARE(w->pos(), QPoint(100, 100));
}

void TstMoveableWidgets::boundingLine_data()
{
    QTest::addColumn<int>("startY");
    QTest::addColumn<int>("stepY");
    QTest::addColumn<bool>("disabled");
    QTest::addColumn<int>("lower");
    QTest::addColumn<int>("upper");
    QTest::addColumn<QStringList>("calls");
    // The tops after each step are 170, 190, 210 and 230. Two lie past the line at 200, which fits
    // the two lower signals, while the callback comes once and before moved. Going up, 230, 210,
    // 190 and 170 fit two upper signals in the same way.
    QTest::newRow("down across") << 150 << 20 << false << 2 << 0 << QStringList{"out", "moved"};
    QTest::newRow("up across") << 250 << -20 << false << 0 << 2 << QStringList{"in", "moved"};
    QTest::newRow("line disabled") << 150 << 20 << true << 0 << 0 << QStringList{"moved"};
}

void TstMoveableWidgets::boundingLine()
{
    QFETCH(int, startY);
    QFETCH(int, stepY);
    QFETCH(bool, disabled);
    QFETCH(int, lower);
    QFETCH(int, upper);
    QFETCH(QStringList, calls);
    auto *tile = new RecordingTile(QSize(40, 30), m_parent);
    tile->setGeometry(100, startY, 40, 30);
    tile->setBoundingLineY(200);
    tile->setBoundingLineDisabled(disabled);
    tile->show();
    QSignalSpy lowerSpy(tile, &MoveableWidget::moveToBoudingLower);
    QSignalSpy upperSpy(tile, &MoveableWidget::moveToBoudingUpper);
    QSignalSpy movedSpy(tile, &MoveableWidget::moved);
    Pointer pointer(tile);
    // The middle of a 40x30 tile lies outside the 10 px scaling zones, so the press starts a drag.
    pointer.press(QPoint(20, 15));
    for (int i = 0; i < 4; ++i)
        pointer.moveBy(QPoint(0, stepY));
    QCOMPARE(tile->y(), startY + 4 * stepY);
    QCOMPARE(lowerSpy.count(), lower);
    QCOMPARE(upperSpy.count(), upper);
    pointer.release();
    QCOMPARE(tile->calls, calls);
    QCOMPARE(movedSpy.count(), 1);
    QCOMPARE(movedSpy.at(0).at(0).toPoint(), tile->pos());
    QVERIFY(!tile->isDragged());
}

void TstMoveableWidgets::pressAndReleaseWithoutMoveEmitsNothing()
{
    auto *tile = new RecordingTile(QSize(40, 30), m_parent);
    tile->setGeometry(100, 100, 80, 60);
    tile->setBoundingLineY(200);
    tile->show();
    Pointer pointer(tile);
    pointer.press(QPoint(40, 30));
    pointer.release();
    QVERIFY(tile->calls.isEmpty());
}

void TstMoveableWidgets::zones_data()
{
    QTest::addColumn<QPoint>("pos");
    QTest::addColumn<int>("zone");
    // A 100 x 80 widget.
    QTest::newRow("top-left square") << QPoint(0, 0) << 1;
    // Corners count 1 to 4 clockwise from the top left and win over the strips. 5 stands for the
    // top and right strips, 6 for the left and bottom ones, 0 for the inside. The limits are not
    // symmetric: at x 90 the corner square already applies, but the right strip starts at 91.
    QTest::newRow("top-left inner corner") << QPoint(9, 9) << 1;
    QTest::newRow("top-right square") << QPoint(90, 5) << 2;
    QTest::newRow("bottom-right square") << QPoint(99, 79) << 3;
    QTest::newRow("bottom-left square") << QPoint(5, 70) << 4;
    QTest::newRow("top strip") << QPoint(50, 9) << 5;
    QTest::newRow("right strip") << QPoint(91, 40) << 5;
    QTest::newRow("left strip") << QPoint(9, 40) << 6;
    QTest::newRow("bottom strip") << QPoint(50, 71) << 6;
    QTest::newRow("inside") << QPoint(50, 40) << 0;
    QTest::newRow("just inside right") << QPoint(90, 40) << 0;
    QTest::newRow("just inside top") << QPoint(50, 10) << 0;
}

void TstMoveableWidgets::zones()
{
    QFETCH(QPoint, pos);
    QFETCH(int, zone);
    QCOMPARE(ScaleHelper::zoneAt(pos, QSize(100, 80)), zone);
}

void TstMoveableWidgets::cursorZones_data()
{
    QTest::addColumn<QPoint>("pos");
    QTest::addColumn<int>("shape");
    QTest::newRow("top-right") << QPoint(95, 3) << int(Qt::SizeBDiagCursor);
    QTest::newRow("bottom-left") << QPoint(3, 75) << int(Qt::SizeBDiagCursor);
    QTest::newRow("top-left") << QPoint(3, 3) << int(Qt::SizeFDiagCursor);
    QTest::newRow("bottom-right") << QPoint(95, 75) << int(Qt::SizeFDiagCursor);
    // Top and right share zone 5 but need different cursors, as do left and bottom with zone 6, so
    // the zone number alone cannot choose the shape.
    QTest::newRow("top") << QPoint(50, 9) << int(Qt::SizeVerCursor);
    QTest::newRow("bottom") << QPoint(50, 71) << int(Qt::SizeVerCursor);
    QTest::newRow("left") << QPoint(9, 40) << int(Qt::SizeHorCursor);
    QTest::newRow("right") << QPoint(91, 40) << int(Qt::SizeHorCursor);
    QTest::newRow("middle") << QPoint(50, 40) << int(Qt::SizeAllCursor);
}

void TstMoveableWidgets::cursorZones()
{
    QFETCH(QPoint, pos);
    QFETCH(int, shape);
    RecordingTile tile(QSize(40, 30), nullptr);
    tile.resize(100, 80);
    tile.setCursor(Qt::ArrowCursor);
    QMouseEvent hover(QEvent::MouseMove, pos, pos, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    tile.updateScaleCursor(&hover);
    QCOMPARE(int(tile.cursor().shape()), shape);
    // Not while a button is held.
    tile.setCursor(Qt::ArrowCursor);
    QMouseEvent held(QEvent::MouseMove, pos, pos, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    tile.updateScaleCursor(&held);
    QCOMPARE(tile.cursor().shape(), Qt::ArrowCursor);
}

void TstMoveableWidgets::scalingKeepsMinimumAndRatio()
{
    auto *tile = new RecordingTile(QSize(160, 120), m_parent);
    tile->setGeometry(100, 100, 320, 240);
    tile->show();
    QSignalSpy changed(tile, &ScalableWidget::geometryChanged);
    Pointer pointer(tile);
    // Within 10 px of both the right and the bottom edge of the 320x240 tile, so the top-left
    // corner is the anchor and must stay at (100, 100).
    pointer.press(QPoint(315, 235));
    QVERIFY(tile->isScaling());
    const QPoint steps[] = {QPoint(-50, -10), QPoint(-3, -60), QPoint(-200, -5), QPoint(-90, -90),
                            QPoint(40, 3), QPoint(7, 70), QPoint(-500, -500), QPoint(13, 1)};
    for (const QPoint step : steps) {
        pointer.moveBy(step);
        const QSize s = tile->size();
        QVERIFY2(s.width() >= 160 && s.height() >= 120, qPrintable(QStringLiteral("%1x%2").arg(s.width()).arg(s.height())));
        // For an exact 4:3 size, 3 * width equals 4 * height. One pixel of rounding in the height
        // shifts the difference by 4, which is the allowance.
        QVERIFY2(qAbs(s.width() * 3 - s.height() * 4) <= 4, qPrintable(QStringLiteral("%1x%2").arg(s.width()).arg(s.height())));
        QCOMPARE(tile->pos(), QPoint(100, 100));
    }
    pointer.moveBy(QPoint(-1000, -1000));
    QCOMPARE(tile->geometry(), QRect(100, 100, 160, 120));
    pointer.release();
    QVERIFY(!tile->isScaling());
    // One signal for the whole drag, not one for each of its nine steps.
    QCOMPARE(changed.count(), 1);
}

void TstMoveableWidgets::scalingFromEdges_data()
{
    QTest::addColumn<QPoint>("press");
    QTest::addColumn<QPoint>("delta");
    QTest::addColumn<QString>("anchor");
    // The right edge keeps the bottom-left corner, just as the top-right corner does, so dragging
    // it sideways makes the tile grow upward too. The bottom edge keeps the top-right corner and
    // makes the tile grow to the left.
    QTest::newRow("right edge") << QPoint(197, 75) << QPoint(40, 0) << "bottomLeft";
    QTest::newRow("bottom edge") << QPoint(100, 147) << QPoint(0, 30) << "topRight";
    QTest::newRow("top-left corner") << QPoint(2, 2) << QPoint(-40, -30) << "bottomRight";
    QTest::newRow("bottom-left corner") << QPoint(2, 147) << QPoint(-40, 30) << "topRight";
    QTest::newRow("top-right corner") << QPoint(197, 2) << QPoint(40, -30) << "bottomLeft";
}

void TstMoveableWidgets::scalingFromEdges()
{
    QFETCH(QPoint, press);
    QFETCH(QPoint, delta);
    QFETCH(QString, anchor);
    auto *tile = new RecordingTile(QSize(160, 120), m_parent);
    const QRect start(300, 200, 200, 150);
    tile->setGeometry(start);
    tile->show();
    Pointer pointer(tile);
    pointer.press(press);
    QVERIFY(tile->isScaling());
    pointer.moveBy(delta);
    const QRect g = tile->geometry();
    QVERIFY2(g.width() > 200 && g.height() > 150,
             qPrintable(QStringLiteral("%1x%2").arg(g.width()).arg(g.height())));
    QVERIFY(qAbs(g.width() * 3 - g.height() * 4) <= 4);
    if (anchor == QLatin1String("bottomLeft"))
        QCOMPARE(g.bottomLeft(), start.bottomLeft());
    else if (anchor == QLatin1String("topRight"))
        QCOMPARE(g.topRight(), start.topRight());
    else
        QCOMPARE(g.bottomRight(), start.bottomRight());
}

void TstMoveableWidgets::scalingStopsAtParentEdge()
{
    auto *tile = new RecordingTile(QSize(160, 120), m_parent);
    tile->setGeometry(100, 100, 160, 120);
    tile->show();
    Pointer pointer(tile);
    pointer.press(QPoint(155, 115));
    // From (100, 100) there is room for 700x500. A width of 700 would need a height of 525, so the
    // height limits the size: 500 * 4 / 3 is 666, rounded down.
    pointer.moveBy(QPoint(2000, 2000));
    // The largest 4:3 size between (100, 100) and the parent's bottom-right corner.
    QCOMPARE(tile->geometry(), QRect(100, 100, 666, 500));
    QVERIFY(m_parent->rect().contains(tile->geometry()));

    // The top-left corner toward the parent's top-left.
    tile->setGeometry(300, 300, 160, 120);
    // Ends the first scaling; without it the next press would come while one is still running.
    pointer.release();
    pointer.press(QPoint(2, 2));
    pointer.moveBy(QPoint(-2000, -2000));
    const QRect g = tile->geometry();
    // QRect's right and bottom are inclusive: 300 + 160 - 1 = 459 and 300 + 120 - 1 = 419. Up to
    // the parent's top-left corner that leaves 460x420, and the width is the tighter limit: 460 *
    // 3 / 4 = 345.
    QCOMPARE(g.bottomRight(), QPoint(459, 419));
    QVERIFY(m_parent->rect().contains(g));
    QCOMPARE(g.size(), QSize(460, 345));
}

void TstMoveableWidgets::endScaleWithoutChange()
{
    auto *tile = new RecordingTile(QSize(160, 120), m_parent);
    tile->setGeometry(100, 100, 160, 120);
    tile->show();
    QSignalSpy changed(tile, &ScalableWidget::geometryChanged);
    Pointer pointer(tile);
    pointer.press(QPoint(155, 115));
    QVERIFY(tile->isScaling());
    pointer.release();
    // A press and release that leaves the size alone ends the scaling but is not reported as a
    // change.
    QCOMPARE(changed.count(), 0);
    QVERIFY(!tile->isScaling());
}

void TstMoveableWidgets::draggablePanel()
{
    auto *panel = new DraggableWidget(m_parent);
    panel->resize(200, 150);
    panel->show();
    QCOMPARE(panel->objectName(), QStringLiteral("DraggableWidget"));
    // Centred in the 800x600 parent without a call to move(): (800 - 200) / 2 = 300 and (600 -
    // 150) / 2 = 225.
    QCOMPARE(panel->pos(), QPoint(300, 225));
    QCOMPARE(panel->closeButton()->geometry(), QRect(175, 10, 12, 12));
    auto *effect = qobject_cast<CustomAroundShadowEffect *>(panel->graphicsEffect());
    QVERIFY(effect);
    QCOMPARE(effect->distance(), 0.5);

    Pointer pointer(panel);
    // Only the top 36 px drag, judged where the pointer is at each step.
    pointer.press(QPoint(50, 37));
    pointer.moveBy(QPoint(10, 0));
    QCOMPARE(panel->pos(), QPoint(300, 225));
    pointer.release();
    // Height 36 still belongs to the drag strip; 37, tried above, does not.
    pointer.press(QPoint(50, 36));
    pointer.moveBy(QPoint(10, 0));
    QCOMPARE(panel->pos(), QPoint(310, 225));
    // The panel has followed the pointer, so this step arrives at local height 30, within the
    // strip.
    pointer.moveBy(QPoint(0, -6));
    QCOMPARE(panel->pos(), QPoint(310, 219));
    pointer.release();

    QTest::mouseClick(panel->closeButton(), Qt::LeftButton);
    QVERIFY(!panel->isVisible());
}

void TstMoveableWidgets::resizableWidget()
{
    auto *w = new ResizableWidget(m_parent, 5, 25, QSize(300, 200), QSize(100, 80), QSize(500, 400));
    w->move(100, 100);
    w->show();
    QSignalSpy moved(w, &ResizableWidget::moved);
    QSignalSpy resized(w, &ResizableWidget::resized);
    Pointer pointer(w);

    pointer.hover(QPoint(2, 2));
    QCOMPARE(w->cursor().shape(), Qt::SizeFDiagCursor);
    pointer.hover(QPoint(297, 2));
    QCOMPARE(w->cursor().shape(), Qt::SizeBDiagCursor);
    pointer.hover(QPoint(150, 198));
    QCOMPARE(w->cursor().shape(), Qt::SizeVerCursor);
    pointer.hover(QPoint(298, 100));
    QCOMPARE(w->cursor().shape(), Qt::SizeHorCursor);

    // Title strip moves.
    pointer.press(QPoint(150, 10));
    pointer.moveBy(QPoint(20, 15));
    pointer.release();
    QCOMPARE(w->geometry(), QRect(120, 115, 300, 200));
    QCOMPARE(moved.count(), 1);
    QCOMPARE(resized.count(), 0);

    // Below the title strip nothing moves.
    pointer.press(QPoint(150, 100));
    pointer.moveBy(QPoint(20, 15));
    pointer.release();
    QCOMPARE(w->pos(), QPoint(120, 115));
    QCOMPARE(moved.count(), 1);

    // Left edge resizes, keeping the right edge and the limits.
    pointer.press(QPoint(1, 100));
    // The right edge is fixed at 120 + 300 - 1 = 419. The left goes from 120 to 70, so the width
    // becomes 350.
    pointer.moveBy(QPoint(-50, 0));
    QCOMPARE(w->geometry(), QRect(70, 115, 350, 200));
    // The width stops at the limit of 500, which puts the left edge at -80 with the right still at
    // 419.
    pointer.moveBy(QPoint(-1000, 0));
    QCOMPARE(w->width(), 500);
    QCOMPARE(w->geometry().right(), 419);
    pointer.release();
    QCOMPARE(resized.count(), 1);

    w->setResizeEnabled(false);
    pointer.press(QPoint(1, 100));
    pointer.moveBy(QPoint(50, 0));
    pointer.release();
    QCOMPARE(w->width(), 500);

    // Over a child the cursor returns to the arrow.
    auto *child = new QLabel(QStringLiteral("x"), w);
    child->setGeometry(50, 50, 20, 20);
    child->show();
    // A resize cursor left on the widget would also show over the child, which has no cursor of
    // its own and inherits its parent's.
    w->setCursor(Qt::SizeHorCursor);
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(child, &enter);
    QCOMPARE(w->cursor().shape(), Qt::ArrowCursor);
}

void TstMoveableWidgets::uiView()
{
    // Becomes null when the view is deleted, which the last check of the test waits for.
    QPointer<UIView> view = new UIView(m_parent, QSize(300, 200), QSize(100, 100));
    view->show();
    QVERIFY(view->testAttribute(Qt::WA_DeleteOnClose));
    QCOMPARE(view->titleBar()->objectName(), QStringLiteral("titleBar"));
    QCOMPARE(view->closeButton()->text(), Locale::instance().GetStringFromID(QStringLiteral("IDS_CLOSE_ICON")));
    view->setTitle(QStringLiteral("面板"));
    QCOMPARE(view->title(), QStringLiteral("面板"));

    auto *bottom = new QLabel(QStringLiteral("bottom"));
    auto *content = new QLabel(QStringLiteral("content"));
    // Added before the content, yet expected below it, so the place in the layout cannot depend on
    // the order of calls.
    view->setBottomWidget(bottom);
    view->setContentWidget(content);
    // A second content widget is not taken and the first stays in place. The label has the view as
    // its parent, so it is still deleted with it.
    view->setContentWidget(new QLabel(view));
    auto *layout = qobject_cast<QVBoxLayout *>(view->layout());
    QCOMPARE(layout->indexOf(view->titleBar()), 0);
    QCOMPARE(layout->indexOf(content), 1);
    QCOMPARE(layout->indexOf(bottom), 2);
    QCOMPARE(view->contentWidget(), content);

    QSignalSpy maximize(view.data(), &UIView::signal_maximizeOrRestore);
    // Lets the layout settle, so that the title bar has its real geometry before its centre is
    // used.
    QCoreApplication::processEvents();
    QTest::mouseDClick(view.data(), Qt::LeftButton, Qt::NoModifier, view->titleBar()->geometry().center());
    QCOMPARE(maximize.count(), 1);
    QTest::mouseDClick(view.data(), Qt::LeftButton, Qt::NoModifier, QPoint(150, 150));
    QCOMPARE(maximize.count(), 1);

    QSignalSpy minimize(view.data(), &UIView::signal_minimize);
    QTest::mouseClick(view->minimizeButton(), Qt::LeftButton);
    QCOMPARE(minimize.count(), 1);

    QSignalSpy closed(view.data(), &UIView::signal_close);
    QTest::mouseClick(view->closeButton(), Qt::LeftButton);
    QCOMPARE(closed.count(), 1);
    // Closing with WA_DeleteOnClose leaves the deletion to the event loop, so the pointer turns
    // null only after events have run.
    QTRY_VERIFY(!view);
}

QTEST_MAIN(TstMoveableWidgets)
#include "tst_moveablewidgets.moc"
