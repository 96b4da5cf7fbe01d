// Selection frames, driven through the scene's input entry in select mode: picking handles,
// edge and corner drags, line ends, polyline points, hover, and what a frame draws.

#include "orvane/classroomwindow/board/boardboundingbox.h"
#include "orvane/classroomwindow/board/boardlayers.h"
#include "orvane/classroomwindow/board/boardscene.h"
#include "tests/orvane/classroomwindow/board/boardtestobjects.h"

#include <QGraphicsSceneMouseEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QSignalSpy>
#include <QtTest>

#include <limits>

using namespace OV;
using namespace OV::Test;

namespace {

// Compared exactly, component by component, so a pixel blended with its surroundings does not
// count as frame colour. The drawing test therefore relies on the frame's lines covering whole
// pixels.
const QColor kFrame(QStringLiteral("#2A3554"));

// Selects and focuses the object by a click on a point of it.
void clickSelect(BoardScene *scene, const QPointF &on)
{
    // Nothing moves between the press and the release, so the click selects without shifting the
    // object or resizing it.
    scene->inputPress(on);
    scene->inputRelease(on);
}

// Sends two moves, the midpoint first and then the end, so a frame that added up offsets from one
// move to the next would miss the expected result. The release is at the last move's point and
// must change nothing more.
void dragFrom(BoardScene *scene, const QPointF &from, const QPointF &to)
{
    scene->inputPress(from);
    scene->inputMove((from + to) / 2);
    scene->inputMove(to);
    scene->inputRelease(to);
}

// Both bounds are inclusive because QRect's bottom() and right() name the last row and column:
// QRect(110, 100, 80, 1) covers x 110 to 189 in one row. The area must lie within the image.
int countColour(const QImage &image, const QColor &colour, const QRect &area)
{
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (image.pixelColor(x, y) == colour)
                ++count;
        }
    }
    return count;
}

// Source and target rectangles are equal, so one scene unit is one pixel and scene point (100,
// 100) is pixel (100, 100). A new QImage holds undefined pixels, hence the white fill before
// painting.
QImage render(BoardScene *scene, const QSize &size)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    scene->render(&painter, QRectF(QPointF(), QSizeF(size)), QRectF(QPointF(), QSizeF(size)));
    return image;
}

} // namespace

class TestBoardBoundingBox : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this slot before each test function and again before each data row, so each
    // row starts with the previous one's pending deletions done.
    void init();
    void pickHandle_data();
    void pickHandle();
    void edgeDrag_data();
    void edgeDrag();
    void cornerDrag_data();
    void cornerDrag();
    void dragReportsResizeAndModification();
    void fourHandleFrameHasCornersOnly();
    void inactiveFrameTakesNoDrag();
    void deleteDuringDragRemovesNothing();
    void notFiniteDragPointIgnored();
    void lineEndAboveStart();
    void polylinePoints();
    void staticFrame();
    void hoverShowsFrameInSelectModeOnly();
    void drawsDashedOutlineAndHandles();
};

void TestBoardBoundingBox::init()
{
    // Objects taken off a board can outlive their removal and wait for a deferred delete. No event
    // loop runs between these tests to handle it, so it is flushed by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Points are relative to the object. Handles 0 to 3 are top-left, top-right, bottom-left and
// bottom-right; 4 to 7 are the top, left, right and bottom middles. A handle's square reaches 5
// from its centre and its hit area 5 further, so x = 10 still hits corner 0 and x = 11 misses it.
void TestBoardBoundingBox::pickHandle_data()
{
    QTest::addColumn<QSizeF>("size");
    QTest::addColumn<QPointF>("at");
    QTest::addColumn<int>("handle");

    const QSizeF wide(200, 100);
    QTest::newRow("corner 0") << wide << QPointF(0, 0) << 0;
    QTest::newRow("corner 3") << wide << QPointF(200, 100) << 3;
    QTest::newRow("5 outside corner 0's square") << wide << QPointF(10, 0) << 0;
    QTest::newRow("outside the object at corner 0") << wide << QPointF(-4, -4) << 0;
    QTest::newRow("6 outside corner 0's square") << wide << QPointF(11, 2) << -1;
    QTest::newRow("top middle") << wide << QPointF(100, -3) << 4;
    QTest::newRow("left middle") << wide << QPointF(-3, 45) << 5;
    QTest::newRow("right middle") << wide << QPointF(204, 55) << 6;
    QTest::newRow("bottom middle") << wide << QPointF(108, 102) << 7;
    QTest::newRow("on the edge between handles") << wide << QPointF(150, 1) << -1;
    // On a small object the hit areas overlap.
    const QSizeF small(14, 14);
    // Overlaps go to the lowest index, not to the nearest centre. Point (7, 0) is the very centre
    // of handle 4 and 7 away from corners 0 and 1, yet corner 0 wins. On a small object the middle
    // handles are thus hidden behind the corners.
    QTest::newRow("0, 1 and 4 overlap: 0") << small << QPointF(7, 0) << 0;
    QTest::newRow("2, 3 and 7 overlap: 2") << small << QPointF(7, 14) << 2;
    QTest::newRow("1, 3 and 6 overlap: 1") << small << QPointF(14, 7) << 1;
}

// Picks each point twice: through a real press on the scene, and by asking handleAt directly once
// the press is over. Both must agree.
void TestBoardBoundingBox::pickHandle()
{
    QFETCH(QSizeF, size);
    QFETCH(QPointF, at);
    QFETCH(int, handle);

    Board board;
    BoardScene *scene = board.scene();
    scene->setToolMode(BoardToolSelect);
    const QPointF origin(300, 300);
    RectObject *object = board.object(QRectF(origin, size));
    clickSelect(scene, origin + QPointF(size.width() / 2, size.height() / 2));
    BoardBoundingBox *frame = object->boundingBox();
    QVERIFY(frame->isActive());
    QCOMPARE(frame->handles().size(), 8);

    scene->inputPress(origin + at);
    QCOMPARE(frame->currentHandle(), handle);
    // isBoundingBoxShown tells of a handle being held, not of the frame being visible: the frame
    // is active in every row here, but the flag is set just for the rows that hit a handle.
    QCOMPARE(object->isBoundingBoxShown(), handle != -1);
    // A handle press starts no rubber band; the frame keeps the mouse.
    if (handle != -1)
        QCOMPARE(scene->mouseHandler(), nullptr);
    scene->inputRelease(origin + at);
    QCOMPARE(frame->currentHandle(), -1);
    // handleAt takes a point in the frame's own coordinates, so the origin is not added. The
    // release ended the drag but left the frame active, which the true argument requires.
    QCOMPARE(frame->handleAt(at, true), handle);
}

// An edge drag moves one edge and holds the opposite one, with a minimum of 50. Dragging the left
// edge from 100 to 500 keeps the right edge at 300, so x becomes 300 - 50 = 250. Ends at 0 lie
// past the far edge even if the clamp moves them to 10, so those results do not depend on it.
void TestBoardBoundingBox::edgeDrag_data()
{
    QTest::addColumn<QPointF>("from");
    QTest::addColumn<QPointF>("to");
    QTest::addColumn<QRectF>("result");

    // A 200 x 100 object at (100, 100); results on the layer.
    QTest::newRow("right edge past the left stops at 50") << QPointF(300, 150) << QPointF(0, 150)
                                                          << QRectF(100, 100, 50, 100);
    QTest::newRow("left edge past the right stops at 50") << QPointF(100, 150)
                                                          << QPointF(500, 150)
                                                          << QRectF(250, 100, 50, 100);
    QTest::newRow("top edge past the bottom stops at 50") << QPointF(200, 100)
                                                          << QPointF(200, 400)
                                                          << QRectF(100, 150, 200, 50);
    QTest::newRow("bottom edge past the top stops at 50") << QPointF(200, 200) << QPointF(200, 0)
                                                          << QRectF(100, 100, 200, 50);
    // Only x counts for a side edge: the pointer also goes down by 20, but the height stays 100
    // while the width becomes 400 - 100 = 300.
    QTest::newRow("right edge outward") << QPointF(300, 150) << QPointF(400, 170)
                                        << QRectF(100, 100, 300, 100);
    QTest::newRow("left edge outward") << QPointF(100, 150) << QPointF(40, 150)
                                       << QRectF(40, 100, 260, 100);
}

void TestBoardBoundingBox::edgeDrag()
{
    QFETCH(QPointF, from);
    QFETCH(QPointF, to);
    QFETCH(QRectF, result);

    Board board;
    BoardScene *scene = board.scene();
    scene->setToolMode(BoardToolSelect);
    RectObject *object = board.object(QRectF(100, 100, 200, 100));
    clickSelect(scene, QPointF(200, 150));
    auto *frame = qgraphicsitem_cast<BoardRectangularBoundingBox *>(object->boundingBox());
    QVERIFY(frame);
    dragFrom(scene, from, to);

    // The object's position takes up a moved left or top edge, so its rectangle still begins at
    // (0, 0). Frame and object must agree on both, or the next press would pick handles at stale
    // places.
    QCOMPARE(QRectF(object->pos(), object->rect().size()), result);
    QCOMPARE(object->rect().topLeft(), QPointF(0, 0));
    QCOMPARE(frame->innerRect(), object->rect());
    QCOMPARE(frame->pos(), object->pos());
    // An edge drag changes the stored ratio, for example from 2 to 0.5 when 200 x 100 becomes 50 x
    // 100. A later corner drag starts from this new ratio.
    QCOMPARE(frame->aspect(), result.width() / result.height());
    // The frame is 5 larger than the object on each side, half a handle's width, so that the
    // handles centred on the edges fit inside it.
    QCOMPARE(frame->frameRect(), QRectF(-5, -5, result.width() + 10, result.height() + 10));
    // The handles follow the new rectangle.
    QCOMPARE(frame->handles().at(3).center(), QPointF(result.width(), result.height()));
}

// A corner drag measures from the opposite corner to the pointer, raises each side to at least 50,
// then enlarges the side that is too short for the old ratio. It never shrinks one to fit. At 2:1,
// a 300 x 110 drag gives 300 x 150, and 220 x 300 gives 600 x 300.
void TestBoardBoundingBox::cornerDrag_data()
{
    QTest::addColumn<QSizeF>("size");
    QTest::addColumn<int>("handle");
    QTest::addColumn<QPointF>("to");
    QTest::addColumn<QRectF>("result");

    // Objects at (100, 100); `to` relative to the object.
    QTest::newRow("30 x 80 at aspect 1 gives 80 x 80")
        << QSizeF(100, 100) << 3 << QPointF(30, 80) << QRectF(100, 100, 80, 80);
    QTest::newRow("wider than 2:1 grows the height")
        << QSizeF(200, 100) << 3 << QPointF(300, 110) << QRectF(100, 100, 300, 150);
    QTest::newRow("taller than 2:1 grows the width")
        << QSizeF(200, 100) << 3 << QPointF(220, 300) << QRectF(100, 100, 600, 300);
    QTest::newRow("tiny gives the minimum, widened")
        << QSizeF(200, 100) << 3 << QPointF(10, 10) << QRectF(100, 100, 100, 50);
    // The anchor is (200, 100), so the drag asks for 250 x 50, and the ratio makes that 250 x 125.
    // The bottom-right stays at (300, 200) on the layer, which puts the top-left at (300 - 250,
    // 200 - 125) = (50, 75).
    QTest::newRow("corner 0 keeps the bottom-right")
        << QSizeF(200, 100) << 0 << QPointF(-50, 50) << QRectF(50, 75, 250, 125);
    QTest::newRow("corner 1 keeps the bottom-left")
        << QSizeF(200, 100) << 1 << QPointF(400, 60) << QRectF(100, 0, 400, 200);
    QTest::newRow("corner 2 keeps the top-right")
        << QSizeF(200, 100) << 2 << QPointF(-50, 120) << QRectF(50, 100, 250, 125);
    // The object does not flip over its anchor. Both sides are raised to 50 and it stays on the
    // same side of (100, 100).
    QTest::newRow("corner dragged across the anchor")
        << QSizeF(100, 100) << 3 << QPointF(-300, -300) << QRectF(100, 100, 50, 50);
}

void TestBoardBoundingBox::cornerDrag()
{
    QFETCH(QSizeF, size);
    QFETCH(int, handle);
    QFETCH(QPointF, to);
    QFETCH(QRectF, result);

    Board board;
    BoardScene *scene = board.scene();
    scene->setToolMode(BoardToolSelect);
    const QPointF origin(100, 100);
    RectObject *object = board.object(QRectF(origin, size));
    clickSelect(scene, origin + QPointF(size.width() / 2, size.height() / 2));
    auto *frame = qgraphicsitem_cast<BoardRectangularBoundingBox *>(object->boundingBox());
    // Ratio and corner are read before the drag, since the drag moves the handles. The centre is
    // relative to the frame, so the origin is added to make a scene point.
    const double aspect = frame->aspect();
    const QPointF corner = frame->handles().at(handle).center();
    // The clamp keeps points 10 pixels inside the view: stay within it.
    dragFrom(scene, origin + corner, origin + to);

    QCOMPARE(QRectF(object->pos(), object->rect().size()), result);
    QCOMPARE(frame->aspect(), aspect);
}

// Follows one drag through its signals: resizing for each move, then resized and the object's
// modified once on release. Listeners to modified thus see a finished size and no steps in
// between.
void TestBoardBoundingBox::dragReportsResizeAndModification()
{
    Board board;
    BoardScene *scene = board.scene();
    scene->setToolMode(BoardToolSelect);
    RectObject *object = board.object(QRectF(100, 100, 200, 100));
    clickSelect(scene, QPointF(200, 150));
    BoardBoundingBox *frame = object->boundingBox();
    QSignalSpy resizing(frame, &BoardBoundingBox::resizing);
    QSignalSpy resized(frame, &BoardBoundingBox::resized);
    QSignalSpy modified(object, &BoardStandardObject::modified);

    scene->inputPress(QPointF(300, 150));
    QVERIFY(object->isBoundingBoxShown());
    scene->inputMove(QPointF(320, 150));
    scene->inputMove(QPointF(340, 150));
    QCOMPARE(resizing.count(), 2);
    QCOMPARE(resized.count(), 0);
    QCOMPARE(modified.count(), 0);
    scene->inputRelease(QPointF(340, 150));
    QCOMPARE(resized.count(), 1);
    QCOMPARE(modified.count(), 1);
    // The flag drops with the release although the object keeps its selection and focus, so a
    // second drag can start without another click.
    QVERIFY(!object->isBoundingBoxShown());
    QVERIFY(object->hasFocus());
    QVERIFY(object->isSelected());
    // The last move is 40 from the press, so 200 + 40 = 240. Adding the offset from the press
    // again at each move would give 200 + 20 + 40 = 260.
    QCOMPARE(object->rect().width(), 240.0);
}

// The second argument of board.object sets the number of handles; without it the other tests get
// 8.
void TestBoardBoundingBox::fourHandleFrameHasCornersOnly()
{
    Board board;
    BoardScene *scene = board.scene();
    scene->setToolMode(BoardToolSelect);
    RectObject *object = board.object(QRectF(100, 100, 200, 100), 4);
    clickSelect(scene, QPointF(200, 150));
    BoardBoundingBox *frame = object->boundingBox();
    QCOMPARE(frame->handles().size(), 4);
    QCOMPARE(frame->handles().at(3).center(), QPointF(200, 100));
    // Where the right middle handle of an 8-handle frame would be: nothing to drag.
    scene->inputPress(QPointF(300, 150));
    QCOMPARE(frame->currentHandle(), -1);
    scene->inputRelease(QPointF(300, 150));
    // Any other count becomes 4.
    BoardRectangularBoundingBox odd(5, object);
    QCOMPARE(odd.handles().size(), 4);
    // Without an object there is no height to divide by; the ratio falls back to 1 and the
    // rectangle to a null one.
    BoardRectangularBoundingBox empty(8, nullptr);
    QCOMPARE(empty.aspect(), 1.0);
    QCOMPARE(empty.frameRect(), QRectF());
}

// A frame is active while its object is selected, has the focus and is the only one selected. Each
// of the last two conditions is broken in turn here, and a press on a handle's place must then
// pick nothing.
void TestBoardBoundingBox::inactiveFrameTakesNoDrag()
{
    Board board;
    BoardScene *scene = board.scene();
    scene->setToolMode(BoardToolSelect);
    RectObject *a = board.object(QRectF(100, 100, 200, 100));
    RectObject *b = board.object(QRectF(500, 100, 200, 100));
    clickSelect(scene, QPointF(200, 150));
    QVERIFY(a->boundingBox()->isActive());

    // Selected but without focus: dashed, no handles, no drag.
    scene->setFocusItem(nullptr);
    BoardBoundingBox *frame = a->boundingBox();
    QVERIFY(frame->isVisible());
    QVERIFY(!frame->isActive());
    // With true, handleAt answers only for an active frame; with false it looks at the geometry
    // alone, so the same corner is found although no handle is drawn there.
    QCOMPARE(frame->handleAt(QPointF(0, 0), true), -1);
    QCOMPARE(frame->handleAt(QPointF(0, 0), false), 0);

    // Two selected: no frame shows handles.
    a->setFocus();
    QVERIFY(frame->isActive());
    // Selecting by code leaves the focus with the first object, so it is the count of selected
    // objects alone that deactivates its frame.
    b->setSelected(true);
    QVERIFY(!frame->isActive());
    QVERIFY(!b->boundingBox()->isActive());
    scene->inputPress(QPointF(300, 150));
    QCOMPARE(frame->currentHandle(), -1);
    scene->inputRelease(QPointF(300, 150));
}

// Deleting the object in the middle of a drag would take away the frame that holds the mouse. The
// scene ignores the key until the release, after which the same event does remove the object.
void TestBoardBoundingBox::deleteDuringDragRemovesNothing()
{
    Board board;
    BoardScene *scene = board.scene();
    scene->setToolMode(BoardToolSelect);
    RectObject *object = board.object(QRectF(100, 100, 200, 100));
    QSignalSpy removed(scene, &BoardScene::elementRemoved);
    clickSelect(scene, QPointF(200, 150));
    scene->inputPress(QPointF(300, 150));
    scene->inputMove(QPointF(320, 150));

    QKeyEvent del(QEvent::KeyRelease, Qt::Key_Delete, Qt::NoModifier);
    QCoreApplication::sendEvent(scene, &del);
    QCOMPARE(removed.count(), 0);
    QCOMPARE(object->scene(), scene);
    QVERIFY(object->boundingBox());
    scene->inputRelease(QPointF(320, 150));

    QCoreApplication::sendEvent(scene, &del);
    QCOMPARE(removed.count(), 1);
    // The object is still read after its removal: it has left the scene, but its memory must last
    // until a deferred delete runs.
    QCOMPARE(object->scene(), nullptr);
}

// NaN compares false with every number, so a minimum size tested by comparison need not stop it,
// and one such point could spoil position and size for good. The frame has to refuse it itself.
void TestBoardBoundingBox::notFiniteDragPointIgnored()
{
    Board board;
    BoardScene *scene = board.scene();
    scene->setToolMode(BoardToolSelect);
    RectObject *object = board.object(QRectF(100, 100, 200, 100));
    clickSelect(scene, QPointF(200, 150));
    scene->inputPress(QPointF(300, 150));
    // Made after the press, so that it records nothing but what the bad move causes.
    QSignalSpy resizing(object->boundingBox(), &BoardBoundingBox::resizing);

    // Straight to the grabbing frame, past the input entry's own check.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    QGraphicsSceneMouseEvent move(QEvent::GraphicsSceneMouseMove);
    move.setScenePos(QPointF(nan, 150));
    move.setButtons(Qt::LeftButton);
    move.setButtonDownScenePos(Qt::LeftButton, QPointF(300, 150));
    QCoreApplication::sendEvent(scene, &move);
    QCOMPARE(resizing.count(), 0);
    // Handle 6 is the right middle one. This call reaches the resize code without any event, so a
    // check in the mouse handler alone would not be enough.
    object->boundingBox()->dragHandle(6, QPointF(nan, nan));
    QCOMPARE(object->rect(), QRectF(0, 0, 200, 100));
    QCOMPARE(object->pos(), QPointF(100, 100));
    scene->inputRelease(QPointF(300, 150));
}

void TestBoardBoundingBox::lineEndAboveStart()
{
    Board board;
    BoardScene *scene = board.scene();
    scene->setToolMode(BoardToolSelect);
    // The line is built directly on the layer, so the test itself sets the local user as creator
    // and asks for the frame.
    auto *line = new LineObject(scene->objectLayer(), QPointF(200, 200), QPointF(300, 300));
    line->setCreatorUid(board.context.localUid());
    line->buildBoundingBox();
    auto *frame = qgraphicsitem_cast<BoardLinearBoundingBox *>(line->boundingBox());
    QVERIFY(frame);
    QCOMPARE(frame->line(), QLineF(0, 0, 100, 100));
    QCOMPARE(frame->handles().size(), 2);
    QCOMPARE(frame->handles().at(1).center(), QPointF(100, 100));
    clickSelect(scene, QPointF(250, 250));
    QVERIFY(frame->isActive());

    // The end goes above the start: the object moves to the line's new top-left.
    dragFrom(scene, QPointF(300, 300), QPointF(250, 140));
    // The start stays at (200, 200) and the end goes to (250, 140), so the top-left of both is
    // (200, 140). Relative to it the start is (0, 60) and the end (50, 0); the ends keep their
    // roles and are not sorted.
    QCOMPARE(line->pos(), QPointF(200, 140));
    QCOMPARE(frame->line(), QLineF(0, 60, 50, 0));
    QCOMPARE(line->line(), QLineF(0, 60, 50, 0));
    QCOMPARE(frame->pos(), QPointF(200, 140));
    QCOMPARE(frame->handles().at(1).center(), QPointF(50, 0));
    // The hit band runs along the new line.
    QVERIFY(frame->shape().contains(QPointF(25, 30)));
    QVERIFY(!frame->shape().contains(QPointF(50, 60)));

    // And the start to the right of the end.
    dragFrom(scene, QPointF(200, 200), QPointF(400, 200));
    // Now the end is the top-left at (250, 140), and the start lies at (400 - 250, 200 - 140) =
    // (150, 60) from it.
    QCOMPARE(line->pos(), QPointF(250, 140));
    QCOMPARE(line->line(), QLineF(150, 60, 0, 0));
}

void TestBoardBoundingBox::polylinePoints()
{
    Board board;
    BoardScene *scene = board.scene();
    scene->setToolMode(BoardToolSelect);
    const QPolygonF square(QVector<QPointF>{QPointF(200, 200), QPointF(300, 200),
                                            QPointF(300, 300), QPointF(200, 300)});
    auto *poly = new PolylineObject(scene->objectLayer(), square, true);
    poly->setCreatorUid(board.context.localUid());
    poly->buildBoundingBox();
    auto *frame = qgraphicsitem_cast<BoardPolylineBoundingBox *>(poly->boundingBox());
    QVERIFY(frame);
    QCOMPARE(frame->handles().size(), 4);
    clickSelect(scene, QPointF(250, 250));
    QVERIFY(frame->isActive());

    // Point 0 up and left: the object's position moves with it, the others stay.
    dragFrom(scene, QPointF(200, 200), QPointF(150, 170));
    QCOMPARE(poly->pos(), QPointF(150, 170));
    // Translating by the position compares points on the layer. The position moved by (-50, -30),
    // so the other points had to move by (50, 30) within the object to stay put: the second is now
    // (150, 30).
    QCOMPARE(poly->polygon().translated(poly->pos()),
             QPolygonF(QVector<QPointF>{QPointF(150, 170), QPointF(300, 200),
                                        QPointF(300, 300), QPointF(200, 300)}));
    QCOMPARE(frame->handles().at(0).center(), QPointF(0, 0));
    QCOMPARE(frame->pos(), poly->pos());

    // A shape whose point count changed keeps the handles where they were.
    const QVector<QRectF> before = frame->handles();
    poly->setPoints(QPolygonF(QVector<QPointF>{QPointF(0, 0), QPointF(10, 10)}));
    // The object has two points and the frame four handles, so they cannot be matched one to one,
    // and the sync leaves the frame as it was.
    frame->syncWithObject();
    QCOMPARE(frame->handles(), before);
    // A frame over an object that is not a polyline has nothing to move.
    RectObject plain(scene->objectLayer(), QRectF(0, 0, 10, 10));
    BoardPolylineBoundingBox none(&plain);
    QCOMPARE(none.handles().size(), 0);
    QVERIFY(none.framePath().isEmpty());
}

// This frame has no handles, so its rectangle is the object's own without the margin of 5. Its
// shape is a band along the outline: the left edge is in it, the middle of the object is not.
void TestBoardBoundingBox::staticFrame()
{
    Board board;
    BoardScene *scene = board.scene();
    RectObject object(scene->objectLayer(), QRectF(100, 100, 80, 40));
    BoardStaticBoundingBox frame(&object);
    QCOMPARE(frame.handles().size(), 0);
    QCOMPARE(frame.frameRect(), QRectF(0, 0, 80, 40));
    QVERIFY(frame.framePath().isEmpty());
    QVERIFY(frame.shape().contains(QPointF(0, 20)));
    QVERIFY(!frame.shape().contains(QPointF(40, 20)));
    frame.dragHandle(0, QPointF(500, 500));
    QCOMPARE(object.rect(), QRectF(0, 0, 80, 40));
    QCOMPARE(object.pos(), QPointF(100, 100));
    BoardStaticBoundingBox orphan(nullptr);
    QCOMPARE(orphan.frameRect(), QRectF());
}

void TestBoardBoundingBox::hoverShowsFrameInSelectModeOnly()
{
    Board board;
    BoardScene *scene = board.scene();
    RectObject *object = board.object(QRectF(100, 100, 200, 100));
    BoardBoundingBox *frame = object->boundingBox();
    scene->setToolMode(BoardToolSelect);

    // Starts off the object, so that the next move really enters it.
    scene->inputMove(QPointF(50, 50));
    QVERIFY(!frame->isVisible());
    scene->inputMove(QPointF(150, 150));
    QVERIFY(frame->isHovered());
    QVERIFY(frame->isVisible());
    // The hovered frame is raised far above ordinary z values, so neighbouring objects do not
    // cover it.
    QCOMPARE(frame->zValue(), 10000.0);
    QVERIFY(!frame->isActive());
    scene->inputMove(QPointF(180, 160));
    QVERIFY(frame->isVisible());
    // Onto the band left of the object's origin: not hovered, hidden.
    scene->inputMove(QPointF(97, 150));
    QVERIFY(!frame->isHovered());
    QVERIFY(!frame->isVisible());

    scene->setToolMode(BoardToolPen);
    scene->inputMove(QPointF(150, 150));
    QVERIFY(!frame->isVisible());
    // Leaves the object before the mode changes back, so no hover remains to explain the visible
    // frame below.
    scene->inputMove(QPointF(50, 50));

    // A hidden object hides its frame, even when selected; showing it again does not.
    scene->setToolMode(BoardToolSelect);
    object->setSelected(true);
    QVERIFY(frame->isVisible());
    object->hide();
    QVERIFY(!frame->isVisible());
    object->show();
    QVERIFY(!frame->isVisible());
    // Asking for the frame is not enough by itself after the object was hidden: the pointer is off
    // the object and nothing has selected it again.
    object->setBoundingBoxVisible(true);
    QVERIFY(!frame->isVisible());
}

void TestBoardBoundingBox::drawsDashedOutlineAndHandles()
{
    Board board;
    BoardScene *scene = board.scene();
    scene->setToolMode(BoardToolSelect);
    RectObject *object = board.object(QRectF(100, 100, 200, 100));
    const QSize size(400, 300);

    // Idle: nothing of the frame is drawn.
    QImage idle = render(scene, size);
    QCOMPARE(countColour(idle, kFrame, idle.rect()), 0);
    QCOMPARE(idle.pixelColor(200, 150), QColor(QStringLiteral("#48BD32")));

    clickSelect(scene, QPointF(200, 150));
    QVERIFY(object->boundingBox()->isActive());
    const QImage image = render(scene, size);
    // Kept for looking at by eye. The result of saving is ignored, so an unwritable folder does
    // not fail the test.
    image.save(QDir::temp().filePath(QStringLiteral("board-frame-selected.png")));

    const QPointF centres[8] = {{100, 100}, {300, 100}, {100, 200}, {300, 200},
                                {200, 100}, {100, 150}, {300, 150}, {200, 200}};
    for (const QPointF &c : centres) {
        const int x = int(c.x());
        const int y = int(c.y());
        // White inside, edged in the frame colour on all four sides.
        QCOMPARE(image.pixelColor(x - 2, y - 2), QColor(Qt::white));
        QCOMPARE(image.pixelColor(x + 2, y + 2), QColor(Qt::white));
        QCOMPARE(image.pixelColor(x - 5, y), kFrame);
        QCOMPARE(image.pixelColor(x + 5, y), kFrame);
        QCOMPARE(image.pixelColor(x, y - 5), kFrame);
        QCOMPARE(image.pixelColor(x, y + 5), kFrame);
        // 10 units across: nothing is drawn just beyond.
        QCOMPARE(image.pixelColor(x - 7, y - 7), idle.pixelColor(x - 7, y - 7));
    }
    // The outline between the handles is dashed: frame-coloured and other pixels alternate.
    const QRect topEdge(110, 100, 80, 1);
    const int dashes = countColour(image, kFrame, topEdge);
    QVERIFY2(dashes > 20 && dashes < 70, qPrintable(QString::number(dashes)));
    const QRect leftEdge(100, 110, 1, 30);
    const int leftDashes = countColour(image, kFrame, leftEdge);
    QVERIFY2(leftDashes > 8 && leftDashes < 28, qPrintable(QString::number(leftDashes)));
    // Nothing of the frame lies away from the outline.
    QCOMPARE(countColour(image, kFrame, QRect(120, 120, 160, 60)), 0);
    QCOMPARE(countColour(image, kFrame, QRect(0, 0, 80, 300)), 0);
}

// The test class is declared in this .cpp, so its generated meta-object code has to be included
// after it; otherwise the private slots could not be found and run.
QTEST_MAIN(TestBoardBoundingBox)
#include "tst_boardboundingbox.moc"
