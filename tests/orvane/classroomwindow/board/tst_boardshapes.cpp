// Shapes: the shape tool and its settings, drawing lines, arrows and box shapes with the
// mouse (the snap guide among it), their pens, heads, points and frames, hit bands,
// polylines and their point moves, and what a board of shapes looks like.

#include "orvane/classroomwindow/board/boardboundingbox.h"
#include "orvane/classroomwindow/board/boardboxshapeobject.h"
#include "orvane/classroomwindow/board/boardglobaldata.h"
#include "orvane/classroomwindow/board/boardlayers.h"
#include "orvane/classroomwindow/board/boardlineshapeobject.h"
#include "orvane/classroomwindow/board/boardpolylineshapeobject.h"
#include "orvane/classroomwindow/board/boardscene.h"
#include "orvane/classroomwindow/board/boardshapeobject.h"
#include "tests/orvane/classroomwindow/board/boardtestobjects.h"

#include <QDir>
#include <QGraphicsEllipseItem>
#include <QGraphicsLineItem>
#include <QGraphicsPolygonItem>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QSignalSpy>
#include <QtTest>

#include <cmath>
#include <limits>

using namespace OV;
using namespace OV::Test;

namespace {

// Red is the colour that resetShapeToolDefaults() gives the tool, so a test that leaves the colour
// alone after init() can expect kRed on its outline. Blue is the one
// resetShapeToolDefaultsForTheme(false) gives.
const QColor kRed(0xEC, 0x34, 0x50);
const QColor kBlue(0x33, 0x81, 0xFF);

// Looks only at direct children of the object layer and keeps those that cast to a shape. A shape
// still being drawn is listed too, since it is on the layer from the press on.
QList<BoardShapeObject *> shapesOn(BoardScene *scene)
{
    QList<BoardShapeObject *> out;
    const QList<QGraphicsItem *> children = scene->objectLayer()->childItems();
    for (QGraphicsItem *item : children) {
        if (auto *shape = boardItemCast<BoardShapeObject>(item))
            out.append(shape);
    }
    return out;
}

// Plays a whole mouse gesture: press at the first point, a move to each later one, release at the
// last. The last point therefore gets a move and then the release. The path must not be empty, and
// a path of one point is a plain click without a move.
void drag(BoardScene *scene, const QVector<QPointF> &path)
{
    scene->inputPress(path.first());
    for (int i = 1; i < path.size(); ++i)
        scene->inputMove(path[i]);
    scene->inputRelease(path.last());
}

// Only the release is sent, with no press before it. sendEvent() delivers at once, so what the
// scene does on the key is done when this returns. It does not take the event over, which is why
// one on the stack will do.
void sendKeyRelease(BoardScene *scene, int key)
{
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QCoreApplication::sendEvent(scene, &release);
}

double distance(const QPointF &a, const QPointF &b)
{
    return QLineF(a, b).length();
}

// An empty polygon counts as finite, which the arrow of no length relies on: it passes here before
// its head is checked to be empty.
bool isFinitePolygon(const QPolygonF &p)
{
    for (const QPointF &q : p) {
        if (!std::isfinite(q.x()) || !std::isfinite(q.y()))
            return false;
    }
    return true;
}

// Renders the object layer (frames hidden) without antialiasing, so outline pixels carry the
// pen colour exactly.
QImage renderObjects(BoardScene *scene, const QSize &size, bool antialiased = false)
{
    QImage image(size, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels. White is also the colour that the tests take for blank,
    // so the fill and those comparisons must stay the same.
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, antialiased);
    const QRectF area(QPointF(0, 0), QSizeF(size));
    // Source and target are the same rectangle, so one scene unit is one pixel and scene point
    // (503, 503) is read back at pixel (503, 503). The pixel checks depend on this scale.
    scene->render(&painter, area, area);
    return image;
}

// Writes a picture only when the environment variable names a directory, which has to exist as
// save() makes none. The result of save() is not checked, so it has no say in whether a test
// passes.
void saveForViewing(const QImage &image, const QString &name)
{
    const QString dir = qEnvironmentVariable("OV_BOARD_PNG_DIR");
    if (!dir.isEmpty())
        image.save(QDir(dir).filePath(name));
}

// toPoint() rounds to the nearest pixel rather than cutting off, so (351.5, 200) reads pixel (352,
// 200). The point has to lie inside the image.
QColor pixel(const QImage &image, const QPointF &p)
{
    return image.pixelColor(p.toPoint());
}

} // namespace

// Each slot builds its own Board, drives it through press, move and release or sets shapes up
// directly, then checks signals, geometry or rendered pixels. A slot with a partner ending in
// _data runs once for each row of it. Boards are not shared between runs, but the shape tool
// settings are, so init() has to put them back.
class TestBoardShapes : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void toolCreatesShapes_data();
    void toolCreatesShapes();
    void clickWithoutDragLeavesNothing_data();
    void clickWithoutDragLeavesNothing();
    void escapeDropsTheShapeBeingDrawn();
    void noFreeIdMakesNoShape();
    void toolDefaults();

    void dragDrawsLine_data();
    void dragDrawsLine();
    void penStyle_data();
    void penStyle();
    void arrowHeadIsEquilateralOnTheTip_data();
    void arrowHeadIsEquilateralOnTheTip();
    void setPointsNeedsExactlyTwo_data();
    void setPointsNeedsExactlyTwo();
    void lineFrameDragMovesTheEnd();

    void boxSnapGuide_data();
    void boxSnapGuide();
    void boxPointsAreItsCorners_data();
    void boxPointsAreItsCorners();
    void boxDrawnPointsAreTheDragCorners();
    void boxWithoutFrameHasNoPoints();
    void boxResizeKeepsOutlineOnFrame();
    void polygonsForRect();
    void hitBands_data();
    void hitBands();
    void hitBandsFollowChanges_data();
    void hitBandsFollowChanges();

    void polylinePoints();
    void polylineMovePoint();
    void polylineRefusesBadPoints_data();
    void polylineRefusesBadPoints();

    void rendersOutlinesInPenColour_data();
    void rendersOutlinesInPenColour();
    void rendersSnapMarkerMidDrag();
};

// Qt Test calls this before each test function and again for each data row. The tool settings
// outlive a Board and the tests change type, width, style and colour without restoring them.
// Without the reset a result would depend on which test ran before.
void TestBoardShapes::init()
{
    resetShapeToolDefaults();
}

// An itemType of 0 stands for no shape at all. The rows 0, 7 and -1 lie just outside the range 1
// to 6 that the tool draws, while 51 is a type that createShapeForType() does build but the tool
// must turn down.
void TestBoardShapes::toolCreatesShapes_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("itemType");

    QTest::newRow("0") << 0 << 0;
    QTest::newRow("1 line") << 1 << int(BoardLineShapeObject::Type);
    QTest::newRow("2 arrow") << 2 << int(BoardArrowShapeObject::Type);
    QTest::newRow("3 ellipse") << 3 << int(BoardCircleShapeObject::Type);
    QTest::newRow("4 rectangle") << 4 << int(BoardRectangleShapeObject::Type);
    QTest::newRow("5 triangle") << 5 << int(BoardTriangleShapeObject::Type);
    QTest::newRow("6 diamond") << 6 << int(BoardDiamondShapeObject::Type);
    QTest::newRow("7") << 7 << 0;
    QTest::newRow("51 (polylines are not drawn)") << 51 << 0;
    QTest::newRow("-1") << -1 << 0;
}

void TestBoardShapes::toolCreatesShapes()
{
    QFETCH(int, type);
    QFETCH(int, itemType);

    Board board;
    setShapeToolType(type);
    shapeToolSettings().width = 8;
    shapeToolSettings().style = kBoardLineDashed;
    shapeToolSettings().color = kBlue;
    // The shape is a child of the object layer and also owned here. It is declared after the
    // board, so it is destroyed first and leaves its parent. The other way round the layer would
    // delete it and the pointer would delete it again.
    std::unique_ptr<BoardShapeObject> shape(createShapeForTool(board.scene()->objectLayer()));
    if (itemType == 0) {
        QVERIFY(!shape);
        // Nor does the shape tool start anything.
        board.scene()->setToolMode(BoardToolShape);
        QSignalSpy added(board.scene(), &BoardScene::elementAdded);
        drag(board.scene(), {QPointF(100, 100), QPointF(200, 200)});
        QCOMPARE(added.count(), 0);
        QVERIFY(shapesOn(board.scene()).isEmpty());
        return;
    }
    QVERIFY(shape);
    QCOMPARE(shape->type(), itemType);
    QCOMPARE(shape->shapeType(), type);
    QCOMPARE(shape->width(), 8);
    QCOMPARE(shape->lineStyle(), kBoardLineDashed);
    QCOMPARE(shape->color(), kBlue);
    // Qt counts dash patterns in pen widths, so {2, 2} at width 8 means dashes of 16 pixels and
    // gaps of 16.
    QCOMPARE(shape->pen().dashPattern(), QVector<qreal>({2, 2}));
}

// The second path moves away to (500, 380) and returns to its start. It shows that the extent at
// the release decides, not whether the mouse moved in between.
void TestBoardShapes::clickWithoutDragLeavesNothing_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QVector<QPointF>>("path");

    const QVector<QPointF> click{QPointF(400, 300)};
    const QVector<QPointF> back{QPointF(400, 300), QPointF(500, 380), QPointF(400, 300)};
    for (int type = 1; type <= 6; ++type) {
        QTest::addRow("type %d, click", type) << type << click;
        QTest::addRow("type %d, drag back to the start", type) << type << back;
    }
}

void TestBoardShapes::clickWithoutDragLeavesNothing()
{
    QFETCH(int, type);
    QFETCH(QVector<QPointF>, path);

    Board board;
    setShapeToolType(type);
    board.scene()->setToolMode(BoardToolShape);
    QSignalSpy added(board.scene(), &BoardScene::elementAdded);
    QSignalSpy removed(board.scene(), &BoardScene::elementRemoved);
    board.scene()->inputPress(path.first());
    // The shape is added on the press, before there is any extent. That is why a click has
    // something to clean up again.
    QCOMPARE(added.count(), 1);
    // A guarded pointer, as the test outlives the shape and has to see it become null when the
    // shape is deleted.
    QPointer<BoardStandardObject> shape = added.at(0).at(0).value<BoardStandardObject *>();
    QVERIFY(shape);
    QSignalSpy created(shape.data(), &BoardStandardObject::created);
    for (int i = 1; i < path.size(); ++i)
        board.scene()->inputMove(path[i]);
    board.scene()->inputRelease(path.last());

    QCOMPARE(created.count(), 0);
    // Never in the store, so no removal is announced either.
    QCOMPARE(removed.count(), 0);
    QVERIFY(shapesOn(board.scene()).isEmpty());
    // The shape has already left the layer, but its deletion may still be waiting for the event
    // loop. QTRY_VERIFY runs events until the pointer is null or the time is up, where a plain
    // check could come too early.
    QTRY_VERIFY(!shape);
    // A handler left behind would still own the mouse and get the next press.
    QVERIFY(!board.scene()->mouseHandler());
}

// Two halves: Escape in the middle of a drag throws the shape away, and Escape after a finished
// drag, in text mode, leaves the finished shape alone.
void TestBoardShapes::escapeDropsTheShapeBeingDrawn()
{
    Board board;
    setShapeToolType(BoardShapeRectangle);
    board.scene()->setToolMode(BoardToolShape);
    board.scene()->inputPress(QPointF(100, 100));
    board.scene()->inputMove(QPointF(300, 200));
    QCOMPARE(shapesOn(board.scene()).size(), 1);
    QPointer<BoardShapeObject> shape = shapesOn(board.scene()).first();
    QSignalSpy created(shape.data(), &BoardStandardObject::created);
    sendKeyRelease(board.scene(), Qt::Key_Escape);
    QVERIFY(!board.scene()->mouseHandler());
    QVERIFY(shapesOn(board.scene()).isEmpty());
    // The button is still down when Escape comes, so a release follows with no handler to take it.
    // It must not finish the dropped shape or announce it as created.
    board.scene()->inputRelease(QPointF(300, 200));
    QCOMPARE(created.count(), 0);
    QTRY_VERIFY(!shape);

    // In another mode Escape drops nothing.
    board.scene()->inputPress(QPointF(100, 100));
    board.scene()->inputMove(QPointF(300, 200));
    QPointer<BoardShapeObject> second = shapesOn(board.scene()).first();
    board.scene()->inputRelease(QPointF(300, 200));
    board.scene()->setToolMode(BoardToolText);
    sendKeyRelease(board.scene(), Qt::Key_Escape);
    // Lets work posted by the key run before the shape is checked, so that a late effect of Escape
    // is not missed.
    QCoreApplication::processEvents();
    QVERIFY(second);
    QCOMPARE(shapesOn(board.scene()).size(), 1);
}

// With the range set to 10 to 10 the board has no id to give. The tool then has to give up on the
// press: nothing is announced, and no shape without an id stays on the layer. The type is the
// default one from init(), which draws when ids are to be had.
void TestBoardShapes::noFreeIdMakesNoShape()
{
    Board board;
    board.context.globalData()->setObjectIdRange(10, 10);
    board.scene()->setToolMode(BoardToolShape);
    QSignalSpy added(board.scene(), &BoardScene::elementAdded);
    drag(board.scene(), {QPointF(100, 100), QPointF(300, 200)});
    QCOMPARE(added.count(), 0);
    QVERIFY(shapesOn(board.scene()).isEmpty());
}

// Type, width and style are first set to values that differ from the defaults, so that the checks
// for 1, 2 and 1 prove a reset rather than an untouched setting.
void TestBoardShapes::toolDefaults()
{
    setShapeToolType(5);
    shapeToolSettings().width = 14;
    shapeToolSettings().style = 2;
    resetShapeToolDefaultsForTheme(false);
    QCOMPARE(shapeToolSettings().type, 1);
    QCOMPARE(shapeToolSettings().width, 2);
    QCOMPARE(shapeToolSettings().style, 1);
    QCOMPARE(shapeToolSettings().color, kBlue);
    resetShapeToolDefaults();
    QCOMPARE(shapeToolSettings().color, kRed);
}

// The directions matter because a line keeps which end is which while its position is the top-left
// corner of the two. The vertical row adds a line whose extent has no width.
void TestBoardShapes::dragDrawsLine_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QPointF>("from");
    QTest::addColumn<QPointF>("to");

    for (int type : {1, 2}) {
        const char *name = type == 1 ? "line" : "arrow";
        QTest::addRow("%s, down right", name) << type << QPointF(100, 100) << QPointF(300, 200);
        QTest::addRow("%s, up left", name) << type << QPointF(300, 200) << QPointF(100, 100);
        QTest::addRow("%s, up right", name) << type << QPointF(100, 400) << QPointF(500, 50);
        QTest::addRow("%s, vertical", name) << type << QPointF(250, 500) << QPointF(250, 90);
    }
}

// Follows one drag from press to release. For the row from (300, 200) up left to (100, 100), the
// finished shape sits at (100, 100), yet points() still gives (300, 200) first. Sorting the ends
// would turn an arrow round.
void TestBoardShapes::dragDrawsLine()
{
    QFETCH(int, type);
    QFETCH(QPointF, from);
    QFETCH(QPointF, to);

    Board board;
    setShapeToolType(type);
    board.scene()->setToolMode(BoardToolShape);
    QSignalSpy added(board.scene(), &BoardScene::elementAdded);
    board.scene()->inputPress(from);
    // The argument of elementAdded is the object under construction. The cast takes arrows as
    // well, since the arrow class derives from the line class.
    auto *shape = qobject_cast<BoardLineShapeObject *>(
        added.at(0).at(0).value<BoardStandardObject *>());
    QVERIFY(shape);
    QCOMPARE(shape->creatorUid(), board.context.localUid());
    QVERIFY(shape->id() != 0);
    QSignalSpy created(shape, &BoardStandardObject::created);
    // Stops halfway so that the state in the middle of the drag can be checked before the last
    // move and the release.
    board.scene()->inputMove((from + to) / 2);
    // While drawn the shape sits at the origin: it has no frame and nothing to send yet.
    QCOMPARE(shape->pos(), QPointF(0, 0));
    QVERIFY(!shape->boundingBox());
    board.scene()->inputMove(to);
    board.scene()->inputRelease(to);

    QCOMPARE(created.count(), 1);
    QCOMPARE(shape->pos(), QPointF(std::min(from.x(), to.x()), std::min(from.y(), to.y())));
    QCOMPARE(shape->points(), QVector<QPointF>({from, to}));
    QVERIFY(qgraphicsitem_cast<BoardLinearBoundingBox *>(shape->boundingBox()));
    QCOMPARE(shape->boundingBox()->pos(), shape->pos());
}

// Widths 2, 4, 8 and 14 have their own dash pattern, head size and level. Others, such as 3 and 0,
// get level 0, head size 10 and, when dashed, Qt's own dash style. Patterns count in pen widths:
// {5, 5} at width 2 is 10 pixels on and 10 off, {3, 3} at width 4 is 12 and 12. An empty pattern
// means that it is not compared.
void TestBoardShapes::penStyle_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("style");
    QTest::addColumn<int>("penStyle");
    QTest::addColumn<QVector<qreal>>("pattern");
    QTest::addColumn<int>("headSize");
    QTest::addColumn<int>("level");

    const QVector<qreal> none;
    QTest::newRow("2 dashed") << 2 << 2 << int(Qt::CustomDashLine) << QVector<qreal>{5, 5} << 10 << 1;
    QTest::newRow("4 dashed") << 4 << 2 << int(Qt::CustomDashLine) << QVector<qreal>{3, 3} << 20 << 2;
    QTest::newRow("8 dashed") << 8 << 2 << int(Qt::CustomDashLine) << QVector<qreal>{2, 2} << 28 << 3;
    QTest::newRow("14 dashed") << 14 << 2 << int(Qt::CustomDashLine) << QVector<qreal>{2, 2} << 42 << 4;
    QTest::newRow("3 dashed") << 3 << 2 << int(Qt::DashLine) << none << 10 << 0;
    QTest::newRow("8, style 7 is dashed") << 8 << 7 << int(Qt::CustomDashLine) << QVector<qreal>{2, 2} << 28 << 3;
    QTest::newRow("8 solid") << 8 << 1 << int(Qt::SolidLine) << none << 28 << 3;
    QTest::newRow("14 solid") << 14 << 1 << int(Qt::SolidLine) << none << 42 << 4;
    QTest::newRow("3 solid") << 3 << 1 << int(Qt::SolidLine) << none << 10 << 0;
    QTest::newRow("0 solid") << 0 << 1 << int(Qt::SolidLine) << none << 10 << 0;
}

void TestBoardShapes::penStyle()
{
    QFETCH(int, width);
    QFETCH(int, style);
    QFETCH(int, penStyle);
    QFETCH(QVector<qreal>, pattern);
    QFETCH(int, headSize);
    QFETCH(int, level);

    Board board;
    BoardLineShapeObject line(board.scene()->objectLayer());
    BoardArrowShapeObject arrow(board.scene()->objectLayer());
    // The cast gives both entries the same pointer type, without which the braced list has no
    // single element type to loop over.
    for (BoardLineShapeObject *shape : {&line, static_cast<BoardLineShapeObject *>(&arrow)}) {
        shape->setStyle(width, style, kBlue);
        QCOMPARE(int(shape->pen().style()), penStyle);
        QCOMPARE(shape->lineItem()->pen().style(), shape->pen().style());
        if (!pattern.isEmpty())
            QCOMPARE(shape->lineItem()->pen().dashPattern(), pattern);
        QCOMPARE(shape->pen().capStyle(), Qt::RoundCap);
        QCOMPARE(shape->pen().joinStyle(), Qt::RoundJoin);
        // Style 1 is solid and the other styles tried here read back as 2, so the 7 that was set
        // is not kept as 7.
        QCOMPARE(shape->lineStyle(), style == 1 ? 1 : 2);
        QCOMPARE(shape->width(), width);
        QCOMPARE(shape->color(), kBlue);
        // What travels: the width as its level, and what a receiver makes of that level.
        QCOMPARE(boardPenLevelForWidth(shape->width()), level);
        // The way through the level is exact for the four known widths only. Width 8 becomes level
        // 3 and comes back as 8, whereas width 3 becomes level 0 and comes back as 0.
        QCOMPARE(boardPenWidthForLevel(level), level == 0 ? 0 : width);
    }
    // The band of a line grows with its pen and that of an arrow with its head. At width 8 the
    // line is hit over 28 pixels, and the arrow, with a head of 28, over 38.
    QCOMPARE(line.hitWidth(), width + 20);
    QCOMPARE(arrow.headSize(), headSize);
    QCOMPARE(arrow.hitWidth(), headSize + 10);
    QCOMPARE(arrow.headItem()->brush().color(), kBlue);
    // The head keeps a solid outline one pixel wide even when the shaft is dashed, so its edge has
    // no gaps.
    QCOMPARE(arrow.headItem()->pen().style(), Qt::SolidLine);
    QCOMPARE(arrow.headItem()->pen().widthF(), 1.0);
}

// The widths run through the four head sizes: 14 gives 42, 4 gives 20, 8 gives 28 and 2 gives 10.
// The last row has no length and so no direction for a head to point in.
void TestBoardShapes::arrowHeadIsEquilateralOnTheTip_data()
{
    QTest::addColumn<QLineF>("line");
    QTest::addColumn<int>("width");

    QTest::newRow("right, 14") << QLineF(0, 0, 300, 0) << 14;
    QTest::newRow("left, 4") << QLineF(300, 50, 20, 50) << 4;
    QTest::newRow("down, 8") << QLineF(10, 10, 10, 400) << 8;
    QTest::newRow("up, 2") << QLineF(10, 400, 10, 10) << 2;
    QTest::newRow("diagonal down right, 14") << QLineF(0, 0, 200, 150) << 14;
    QTest::newRow("diagonal up left, 4") << QLineF(200, 150, 0, 0) << 4;
    QTest::newRow("tail on the tip") << QLineF(50, 50, 50, 50) << 14;
}

// Checks the head by its distances alone, which works for any direction. For the row to the right
// at width 14 the head has sides of 42 and is 36.37 high, so the shaft has to run from (0, 0) to
// about (263.63, 0) with the tip at (300, 0).
void TestBoardShapes::arrowHeadIsEquilateralOnTheTip()
{
    QFETCH(QLineF, line);
    QFETCH(int, width);

    Board board;
    BoardArrowShapeObject arrow(board.scene()->objectLayer());
    arrow.setStyle(width, 1, kRed);
    arrow.setLine(line);
    QCOMPARE(arrow.line(), line);
    const QPolygonF head = arrow.headItem()->polygon();
    const QLineF shaft = arrow.lineItem()->line();
    // These checks come before the early return on purpose: a line of no length is where a
    // division by the length would give values that are not finite.
    QVERIFY(isFinitePolygon(head));
    QVERIFY(std::isfinite(shaft.x2()) && std::isfinite(shaft.y2()));
    QVERIFY(std::isfinite(arrow.boundingRect().width()));
    if (line.length() == 0) {
        QVERIFY(head.isEmpty());
        return;
    }
    const double s = arrow.headSize();
    QCOMPARE(head.size(), 3);
    // The tip is the first point of the polygon. The checks below count on that order and take
    // points 1 and 2 as the base.
    QCOMPARE(head[0], line.p2());
    QVERIFY(qAbs(distance(head[0], head[1]) - s) < 1e-6);
    QVERIFY(qAbs(distance(head[1], head[2]) - s) < 1e-6);
    QVERIFY(qAbs(distance(head[2], head[0]) - s) < 1e-6);
    // The shaft starts at the tail and ends in the middle of the head's base, on the line.
    QCOMPARE(shaft.p1(), line.p1());
    const QPointF base = (head[1] + head[2]) / 2;
    QVERIFY(distance(shaft.p2(), base) < 1e-6);
    QVERIFY(qAbs(distance(line.p2(), base) - s * std::sqrt(3.0) / 2) < 1e-6);
    // The two parts add up to the whole length only if the base lies on the line between its ends.
    // A base off to one side or beyond the tip would make the sum larger. This needs a line longer
    // than the head is high, and the shortest here is 250 against 36.37.
    QVERIFY(qAbs(distance(line.p1(), base) + distance(base, line.p2()) - line.length()) < 1e-6);
}

void TestBoardShapes::setPointsNeedsExactlyTwo_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("count");

    for (int type : {1, 2, 3, 4, 5, 6}) {
        QTest::addRow("type %d, one point", type) << type << 1;
        QTest::addRow("type %d, three points", type) << type << 3;
        QTest::addRow("type %d, none", type) << type << 0;
    }
}

// A wrong number of points must leave the shape as it was: no frame, still at the origin, the same
// bounds. The shape is then shown to be usable by giving it a correct pair.
void TestBoardShapes::setPointsNeedsExactlyTwo()
{
    QFETCH(int, type);
    QFETCH(int, count);

    Board board;
    std::unique_ptr<BoardShapeObject> shape(createShapeForType(type, board.scene()->objectLayer()));
    shape->setStyle(4, 1, kRed);
    const QRectF before = shape->boardBoundingRect();
    QVector<QPointF> points;
    for (int i = 0; i < count; ++i)
        points.append(QPointF(100 + 50 * i, 80 + 30 * i));
    shape->setPoints(points);
    QVERIFY(!shape->boundingBox());
    QCOMPARE(shape->pos(), QPointF(0, 0));
    QCOMPARE(shape->boardBoundingRect(), before);
    // Two points take, and make the frame.
    shape->setPoints({QPointF(300, 200), QPointF(100, 80)});
    QVERIFY(shape->boundingBox());
    QCOMPARE(shape->pos(), QPointF(100, 80));
    // A point that is not finite is bad input.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The second point is a good one. Taking only that half would move the shape, so the position
    // staying at (100, 80) shows that the pair is refused as a whole.
    shape->setPoints({QPointF(nan, 1), QPointF(5, 5)});
    QCOMPARE(shape->pos(), QPointF(100, 80));
}

// Resizes a finished line through its frame. The order counts: setPoints() makes the frame, and
// selection and focus in select mode make it active, which is checked before the handle is
// dragged.
void TestBoardShapes::lineFrameDragMovesTheEnd()
{
    Board board;
    auto *line = new BoardLineShapeObject(board.scene()->objectLayer());
    line->setCreatorUid(board.context.localUid());
    line->setStyle(4, 1, kRed);
    line->setPoints({QPointF(100, 100), QPointF(300, 200)});
    auto *frame = qgraphicsitem_cast<BoardLinearBoundingBox *>(line->boundingBox());
    QVERIFY(frame);
    board.scene()->setToolMode(BoardToolSelect);
    line->setSelected(true);
    line->setFocus();
    QVERIFY(frame->isActive());
    // Drag the end handle from (300, 200) to (400, 50).
    drag(board.scene(), {QPointF(300, 200), QPointF(350, 120), QPointF(400, 50)});
    QCOMPARE(line->points(), QVector<QPointF>({QPointF(100, 100), QPointF(400, 50)}));
    // The frame and the drawn line each hold a line of their own, so moving a handle has to update
    // both. If they differed, the handles would no longer sit on the ends.
    QCOMPARE(line->line(), frame->line());
}

// The distance in the row names is the sum of the x and y offsets from the nearest point on the
// guide. For (300, 305) that point is (302.5, 302.5), so it is 2.5 + 2.5 = 5. The rows place the
// limit for snapping between 5 and 15 and the one for showing the guide between 40 and 50. The
// marker centre is read only in rows that expect a marker.
void TestBoardShapes::boxSnapGuide_data()
{
    QTest::addColumn<QPointF>("to");
    QTest::addColumn<bool>("guide");
    QTest::addColumn<bool>("marker");
    QTest::addColumn<QRectF>("rect");
    QTest::addColumn<QPointF>("markerCentre");

    // Drags start at (100, 100); the guide runs down-right at 45°.
    QTest::newRow("summed distance 5: snaps to a square")
        << QPointF(300, 305) << true << true << QRectF(QPointF(100, 100), QPointF(302.5, 302.5))
        << QPointF(302.5, 302.5);
    QTest::newRow("distance 15: guide only")
        << QPointF(300, 315) << true << false << QRectF(QPointF(100, 100), QPointF(300, 315))
        << QPointF();
    QTest::newRow("distance 40: guide only")
        << QPointF(300, 340) << true << false << QRectF(QPointF(100, 100), QPointF(300, 340))
        << QPointF();
    QTest::newRow("distance 50: neither")
        << QPointF(300, 350) << false << false << QRectF(QPointF(100, 100), QPointF(300, 350))
        << QPointF();
    // Here the lower right corner of the box is the start of the drag, which is on the guide at
    // distance 0. So the marker shows, but there is nothing to move and the box stays 60 by 80
    // instead of becoming a square.
    QTest::newRow("up left: the start is the corner on the guide")
        << QPointF(40, 20) << true << true << QRectF(QPointF(40, 20), QPointF(100, 100))
        << QPointF(100, 100);
}

void TestBoardShapes::boxSnapGuide()
{
    QFETCH(QPointF, to);
    QFETCH(bool, guide);
    QFETCH(bool, marker);
    QFETCH(QRectF, rect);
    QFETCH(QPointF, markerCentre);

    for (int type : {3, 4, 5, 6}) {
        Board board;
        setShapeToolType(type);
        board.scene()->setToolMode(BoardToolShape);
        board.scene()->inputPress(QPointF(100, 100));
        // value(0) gives null for an empty list, so a press that makes no shape fails at the next
        // check instead of crashing.
        auto *shape = qobject_cast<BoardBoxShapeObject *>(shapesOn(board.scene()).value(0));
        QVERIFY(shape);
        QVERIFY(shape->guideLine() && shape->snapMarker());
        QVERIFY(!shape->guideLine()->isVisible());
        QCOMPARE(shape->guideLine()->line().p1(), QPointF(100, 100));
        // QLineF counts angles counter-clockwise while y grows downwards on the scene, so 315 is
        // the direction down and to the right.
        QCOMPARE(shape->guideLine()->line().angle(), 315.0);
        QCOMPARE(shape->guideLine()->pen().color(), QColor(0xF3, 0xA7, 0xA7));
        QCOMPARE(shape->guideLine()->pen().style(), Qt::DotLine);
        board.scene()->inputMove(to);
        QCOMPARE(shape->guideLine()->isVisible(), guide);
        QCOMPARE(shape->snapMarker()->isVisible(), marker);
        // The shape stays at the origin while it is drawn, so its rectangle can be compared with
        // scene coordinates directly.
        QCOMPARE(shape->rect(), rect);
        if (marker) {
            QCOMPARE(shape->snapMarker()->rect().size(), QSizeF(16, 16));
            QCOMPARE(shape->snapMarker()->rect().center(), markerCentre);
            QCOMPARE(shape->snapMarker()->brush().color(), QColor(0xE8, 0x4F, 0x4F));
        }
        // The release comes at the raw mouse position, such as (300, 305). The corner must stay at
        // the snapped (302.5, 302.5), which the points below confirm.
        board.scene()->inputRelease(to);
        QVERIFY(!shape->guideLine() && !shape->snapMarker());
        // Unlike a line, a box gives its points as top left and bottom right, whichever way it was
        // drawn.
        QCOMPARE(shape->points(), QVector<QPointF>({rect.topLeft(), rect.bottomRight()}));
    }
}

void TestBoardShapes::boxPointsAreItsCorners_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("width");

    for (int type : {3, 4, 5, 6}) {
        for (int width : {2, 3, 4, 14})
            QTest::addRow("type %d, width %d", type, width) << type << width;
    }
}

// The points of a box are the corners of its outline without the pen, and this has to survive any
// number of trips from points to shape and back.
void TestBoardShapes::boxPointsAreItsCorners()
{
    QFETCH(int, type);
    QFETCH(int, width);

    Board board;
    const QVector<QPointF> corners{QPointF(100, 100), QPointF(300, 200)};
    std::unique_ptr<BoardShapeObject> first(createShapeForType(type, board.scene()->objectLayer()));
    first->setStyle(width, 1, kRed);
    first->setPoints(corners);
    auto *box = static_cast<BoardBoxShapeObject *>(first.get());
    QCOMPARE(box->pos(), QPointF(100, 100));
    QCOMPARE(box->rect(), QRectF(0, 0, 200, 100));
    QCOMPARE(first->points(), corners);
    // What the frame surrounds is what the outline covers.
    auto *frame = qgraphicsitem_cast<BoardRectangularBoundingBox *>(first->boundingBox());
    QVERIFY(frame);
    // The pen is centred on the outline, so half of it lies outside. At width 14 the frame begins
    // at (-7, -7) and measures 214 by 114 around a rectangle of 200 by 100.
    const double h = width / 2.0;
    QCOMPARE(frame->innerRect(), QRectF(-h, -h, 200 + width, 100 + width));

    // A receiver rebuilds it from its points, and sends it on again: nothing grows.
    std::unique_ptr<BoardShapeObject> copy(createShapeForType(type, board.scene()->objectLayer()));
    copy->setStyle(width, 1, kRed);
    QVector<QPointF> travelling = first->points();
    // Five rounds make a small error add up. If points() read the outer rectangle of the frame,
    // width 14 would make the shape 14 larger in each round and 70 larger at the end.
    for (int round = 0; round < 5; ++round) {
        copy->setPoints(travelling);
        travelling = copy->points();
    }
    QCOMPARE(travelling, corners);
    QCOMPARE(static_cast<BoardBoxShapeObject *>(copy.get())->rect(), box->rect());
    QCOMPARE(copy->boardBoundingRect(), first->boardBoundingRect());
}

void TestBoardShapes::boxDrawnPointsAreTheDragCorners()
{
    Board board;
    setShapeToolType(BoardShapeRectangle);
    shapeToolSettings().width = 4;
    board.scene()->setToolMode(BoardToolShape);
    QSignalSpy added(board.scene(), &BoardScene::elementAdded);
    // Drawn from the lower right to the upper left. The corner tested against the guide is then
    // the start itself, so snapping does not change the box.
    drag(board.scene(), {QPointF(300, 200), QPointF(200, 150), QPointF(100, 100)});
    auto *shape = qobject_cast<BoardRectangleShapeObject *>(
        added.at(0).at(0).value<BoardStandardObject *>());
    QVERIFY(shape);
    QCOMPARE(shape->pos(), QPointF(100, 100));
    QCOMPARE(shape->rect(), QRectF(0, 0, 200, 100));
    QCOMPARE(shape->points(), QVector<QPointF>({QPointF(100, 100), QPointF(300, 200)}));
}

// points() depends on the frame, not on the rectangle alone. With a rectangle but no frame the
// list is empty, and building the frame is enough to fill it. Code that sends a shape has to have
// the frame made first.
void TestBoardShapes::boxWithoutFrameHasNoPoints()
{
    Board board;
    BoardRectangleShapeObject shape(board.scene()->objectLayer());
    shape.setStyle(4, 1, kRed);
    shape.setRect(QRectF(0, 0, 100, 50));
    QVERIFY(shape.points().isEmpty());
    shape.buildBoundingBox();
    QCOMPARE(shape.points(), QVector<QPointF>({QPointF(0, 0), QPointF(100, 50)}));
}

void TestBoardShapes::boxResizeKeepsOutlineOnFrame()
{
    Board board;
    auto *shape = new BoardRectangleShapeObject(board.scene()->objectLayer());
    shape->setCreatorUid(board.context.localUid());
    shape->setStyle(8, 1, kRed);
    shape->setPoints({QPointF(100, 100), QPointF(300, 200)});
    auto *frame = qgraphicsitem_cast<BoardRectangularBoundingBox *>(shape->boundingBox());
    QVERIFY(frame);
    board.scene()->setToolMode(BoardToolSelect);
    shape->setSelected(true);
    shape->setFocus();
    QVERIFY(frame->isActive());
    // The right edge handle sits on the outline's outer edge, 4 right of the corner.
    drag(board.scene(), {QPointF(304, 150), QPointF(350, 150), QPointF(404, 150)});
    QCOMPARE(shape->points(), QVector<QPointF>({QPointF(100, 100), QPointF(400, 200)}));
    QCOMPARE(frame->innerRect().translated(shape->pos()), shape->boardBoundingRect().translated(shape->pos()));
}

// The order of the points is checked too, because polygons compare point by point. For the
// rectangle from (10, 20) to (110, 80) the triangle starts at the top middle, 10 + 100 / 2 = 60,
// and the diamond goes clockwise from there with its side corners at 20 + 60 / 2 = 50.
void TestBoardShapes::polygonsForRect()
{
    Board board;
    BoardTriangleShapeObject triangle(board.scene()->objectLayer());
    BoardDiamondShapeObject diamond(board.scene()->objectLayer());
    const QRectF r(10, 20, 100, 60);
    QCOMPARE(triangle.polygonForRect(r),
             QPolygonF({QPointF(60, 20), QPointF(10, 80), QPointF(110, 80)}));
    QCOMPARE(diamond.polygonForRect(r), QPolygonF({QPointF(60, 20), QPointF(110, 50),
                                                   QPointF(60, 80), QPointF(10, 50)}));
    triangle.setRect(r);
    QCOMPARE(static_cast<QGraphicsPolygonItem *>(triangle.drawingItem())->polygon(),
             triangle.polygonForRect(r));
    // Without a brush only the outline is painted, which is why the rendering tests can expect a
    // blank middle.
    QCOMPARE(triangle.drawingItem()->brush().style(), Qt::NoBrush);
}

void TestBoardShapes::hitBands_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QPointF>("at");
    QTest::addColumn<bool>("hits");

    // Boxes from (100, 100) to (500, 400), pen 4: the band reaches 27 from the outline.
    QTest::newRow("rectangle, on the outline") << 4 << QPointF(300, 100) << true;
    QTest::newRow("rectangle, 20 outside") << 4 << QPointF(300, 80) << true;
    QTest::newRow("rectangle, 20 inside") << 4 << QPointF(300, 120) << true;
    QTest::newRow("rectangle, 35 outside") << 4 << QPointF(300, 65) << false;
    QTest::newRow("rectangle, deep inside") << 4 << QPointF(300, 250) << false;
    QTest::newRow("ellipse, on the outline") << 3 << QPointF(100, 250) << true;
    QTest::newRow("ellipse, centre") << 3 << QPointF(300, 250) << false;
    // Close to the corner of the surrounding box but about 70 pixels from the curve, so the band
    // has to follow the ellipse and not its rectangle.
    QTest::newRow("ellipse, corner of the box") << 3 << QPointF(102, 102) << false;
    QTest::newRow("triangle, apex") << 5 << QPointF(300, 95) << true;
    QTest::newRow("triangle, inside") << 5 << QPointF(300, 300) << false;
    QTest::newRow("diamond, right corner") << 6 << QPointF(510, 250) << true;
    QTest::newRow("diamond, inside") << 6 << QPointF(300, 250) << false;
    // Lines from (100, 100) to (500, 400): pen 4 + 20 wide for a line, head 20 + 10 for an
    // arrow.
    QTest::newRow("line, on it") << 1 << QPointF(300, 250) << true;
    QTest::newRow("line, 10 off") << 1 << QPointF(306, 242) << true;
    QTest::newRow("line, 20 off") << 1 << QPointF(312, 234) << false;
    QTest::newRow("arrow, 14 off") << 2 << QPointF(308.4, 238.8) << true;
    QTest::newRow("arrow, 20 off") << 2 << QPointF(312, 234) << false;
    // This point is 50 beyond the tip on the same line, so the band must end near the tip instead
    // of running on.
    QTest::newRow("arrow, past the tip") << 2 << QPointF(540, 430) << false;
}

void TestBoardShapes::hitBands()
{
    QFETCH(int, type);
    QFETCH(QPointF, at);
    QFETCH(bool, hits);

    Board board;
    BoardShapeObject *shape = createShapeForType(type, board.scene()->objectLayer());
    shape->setCreatorUid(board.context.localUid());
    shape->setStyle(4, 1, kRed);
    shape->setPoints({QPointF(100, 100), QPointF(500, 400)});
    // IntersectsItemShape tests each item's shape() and not its bounding rectangle, which is what
    // makes the empty middle of a box miss.
    const QList<QGraphicsItem *> found = board.scene()->items(at, Qt::IntersectsItemShape,
                                                              Qt::DescendingOrder, QTransform());
    QCOMPARE(found.contains(shape), hits);
    // A press there in select mode takes the shape or starts a selection rectangle.
    board.scene()->setToolMode(BoardToolSelect);
    board.scene()->inputPress(at);
    // A press on the shape leaves the scene without a mouse handler, while one on empty board
    // installs the handler for the selection rectangle. So a null handler and a hit have to go
    // together.
    QCOMPARE(board.scene()->mouseHandler() == nullptr, hits);
    board.scene()->inputRelease(at);
}

void TestBoardShapes::hitBandsFollowChanges_data()
{
    QTest::addColumn<int>("type");
    for (int type : {1, 2, 3, 4, 5, 6, 51, 52})
        QTest::addRow("type %d", type) << type;
}

// Shapes keep their bounds and stroked bands between lookups: after a move and a wider pen
// a lookup must see the new place and width, not what the last lookup measured.
void TestBoardShapes::hitBandsFollowChanges()
{
    QFETCH(int, type);

    Board board;
    BoardShapeObject *shape = createShapeForType(type, board.scene()->objectLayer());
    shape->setCreatorUid(board.context.localUid());
    shape->setStyle(2, 1, kRed);
    // Polylines, types 51 and 52, get the four corners of the box in clockwise order. Their first
    // edge is then the top one, which the probe point lies on.
    const auto place = [&](const QPointF &a, const QPointF &b) {
        if (type > 50)
            shape->setPoints({a, QPointF(b.x(), a.y()), b, QPointF(a.x(), b.y())});
        else
            shape->setPoints({a, b});
    };
    const auto itemsAt = [&](const QPointF &at) {
        return board.scene()->items(at, Qt::IntersectsItemShape, Qt::DescendingOrder,
                                    QTransform());
    };
    // A lines' start, else the middle of the top edge, which every other outline runs through.
    const auto probe = [&](const QPointF &a, const QPointF &b) {
        return type <= 2 ? a : QPointF((a.x() + b.x()) / 2, a.y());
    };
    place(QPointF(100, 100), QPointF(300, 250));
    const QPointF oldProbe = probe(QPointF(100, 100), QPointF(300, 250));
    // This lookup is needed for more than its result: it makes the shape measure itself at the old
    // place, so that the lookups after the move would show a stale value.
    QVERIFY(itemsAt(oldProbe).contains(shape));

    place(QPointF(900, 500), QPointF(1160, 720));
    const QPointF newProbe = probe(QPointF(900, 500), QPointF(1160, 720));
    QVERIFY(!itemsAt(oldProbe).contains(shape));
    const QList<QGraphicsItem *> found = itemsAt(newProbe);
    QVERIFY(found.contains(shape));
    // The item that draws the outline is a separate item in the scene with bounds of its own, so
    // it has to be found at the new place as well.
    if (auto *box = boardItemCast<BoardBoxShapeObject>(shape))
        QVERIFY(found.contains(box->drawingItem()));

    // A box band is pen + 50 wide and follows the pen (line and polyline bands keep the
    // width their frame was made with). Triangles and diamonds have a corner there.
    if (type != 3 && type != 4)
        return;
    // Outside a 2-pixel pen's band and inside a 14-pixel one's.
    const QPointF above = newProbe - QPointF(0, 29);
    QVERIFY(!itemsAt(above).contains(shape));
    shape->setStyle(14, 1, kRed);
    QVERIFY(itemsAt(above).contains(shape));
}

void TestBoardShapes::polylinePoints()
{
    Board board;
    BoardPolylineShapeObject polyline(true, board.scene()->objectLayer());
    polyline.setStyle(4, 1, kRed);
    const QVector<QPointF> points{QPointF(200, 100), QPointF(400, 150), QPointF(300, 300),
                                  QPointF(150, 250)};
    polyline.setPoints(points);
    // The position is the corner of the bounding rectangle, where no point needs to be: x comes
    // from the last point and y from the first. The first point is then stored as (200 - 150, 100
    // - 100) = (50, 0).
    QCOMPARE(polyline.pos(), QPointF(150, 100));
    QCOMPARE(polyline.polygon().first(), QPointF(50, 0));
    QCOMPARE(polyline.points(), points);
    QVERIFY(qgraphicsitem_cast<BoardPolylineBoundingBox *>(polyline.boundingBox()));
    // One handle for each point, unlike the two ends of a line.
    QCOMPARE(polyline.boundingBox()->handles().size(), 4);
    QCOMPARE(polyline.hitWidth(), 24);
    QVERIFY(polyline.isClosed());
    // A polyline takes any number of points.
    BoardPolylineShapeObject open(false, board.scene()->objectLayer());
    open.setPoints({QPointF(5, 5)});
    QCOMPARE(open.pointCount(), 1);
    QVERIFY(!open.isClosed());
}

void TestBoardShapes::polylineMovePoint()
{
    Board board;
    BoardPolylineShapeObject polyline(false, board.scene()->objectLayer());
    const QVector<QPointF> points{QPointF(100, 100), QPointF(300, 120), QPointF(320, 300),
                                  QPointF(120, 280)};
    polyline.setPoints(points);

    // Valid indexes are 0 to 3. The calls try one well past the end, a negative one and, with 4,
    // the first one past the end. Each must change nothing.
    polyline.movePoint(5, QPointF(0, 0));
    polyline.movePoint(-1, QPointF(0, 0));
    polyline.movePoint(4, QPointF(0, 0));
    QCOMPARE(polyline.points(), points);
    QCOMPARE(polyline.pos(), QPointF(100, 100));

    // The top-left point up and left, in object coordinates.
    polyline.movePoint(0, QPointF(-40, -30));
    QCOMPARE(polyline.pos(), QPointF(60, 70));
    const QVector<QPointF> moved = polyline.points();
    QCOMPARE(moved[0], QPointF(60, 70));
    for (int i = 1; i < points.size(); ++i)
        QCOMPARE(moved[i], points[i]);
    // The stored polygon has to start at (0, 0) again after a move, or position and outline would
    // drift apart.
    QCOMPARE(polyline.polygon().boundingRect().topLeft(), QPointF(0, 0));
}

// The limit of 1000 is itself allowed, and 1001 is the first count to be refused.
void TestBoardShapes::polylineRefusesBadPoints_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("notFinite");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("1000 points") << 1000 << false << true;
    QTest::newRow("1001 points") << 1001 << false << false;
    QTest::newRow("100000 points") << 100000 << false << false;
    QTest::newRow("a NaN point") << 10 << true << false;
}

// A bad list is refused whole: the two points set before must still be there, not a shortened or
// partly copied list.
void TestBoardShapes::polylineRefusesBadPoints()
{
    QFETCH(int, count);
    QFETCH(bool, notFinite);
    QFETCH(bool, accepted);

    Board board;
    BoardPolylineShapeObject polyline(false, board.scene()->objectLayer());
    const QVector<QPointF> before{QPointF(10, 10), QPointF(50, 40)};
    polyline.setPoints(before);
    QVector<QPointF> points;
    for (int i = 0; i < count; ++i)
        points.append(QPointF(i % 1900, (i * 7) % 1000));
    if (notFinite)
        points[3] = QPointF(std::numeric_limits<double>::infinity(), 4);
    if (!accepted)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("polyline .* refused"));
    polyline.setPoints(points);
    QCOMPARE(polyline.points(), accepted ? points : before);
}

void TestBoardShapes::rendersOutlinesInPenColour_data()
{
    QTest::addColumn<int>("style");
    QTest::newRow("solid") << 1;
    QTest::newRow("dashed") << 2;
}

// Draws the eight shape types side by side and reads single pixels. The checks compare exact
// colours, so they use the image without antialiasing, and the smoothed one is only for saving.
void TestBoardShapes::rendersOutlinesInPenColour()
{
    QFETCH(int, style);

    Board board;
    const QColor colour = boardColor(2);
    const int width = 8;
    // The type is a number for createShapeForType(), and the corners of the box become the points
    // of the shape in scene coordinates.
    struct Placed {
        int type;
        QRectF box;
    };
    // Two rows of shapes, each in its own box.
    const QVector<Placed> placed{
        {1, QRectF(60, 60, 300, 200)},   {2, QRectF(460, 60, 300, 200)},
        {3, QRectF(860, 60, 300, 200)},  {4, QRectF(1260, 60, 300, 200)},
        {5, QRectF(60, 460, 300, 200)},  {6, QRectF(460, 460, 300, 200)},
        {52, QRectF(860, 460, 300, 200)}, {51, QRectF(1260, 460, 300, 200)},
    };
    for (const Placed &p : placed) {
        BoardShapeObject *shape = createShapeForType(p.type, board.scene()->objectLayer());
        shape->setCreatorUid(board.context.localUid());
        shape->setStyle(width, style, colour);
        if (p.type > 50) {
            shape->setPoints({p.box.topLeft(), p.box.topRight(), p.box.bottomRight(),
                              p.box.bottomLeft()});
        } else {
            shape->setPoints({p.box.topLeft(), p.box.bottomRight()});
        }
    }
    const QImage image = renderObjects(board.scene(), QSize(1920, 1080));
    saveForViewing(renderObjects(board.scene(), QSize(1920, 1080), true),
                   QStringLiteral("shapes-%1.png").arg(style == 1 ? "solid" : "dashed"));

    // Samples along an edge: all in the colour when solid, both colour and gaps when dashed.
    const auto checkEdge = [&](const QPointF &from, const QPointF &to, const char *what) {
        int inColour = 0;
        int blank = 0;
        const int samples = 60;
        for (int i = 5; i < samples - 5; ++i) {
            const QColor c = pixel(image, from + (to - from) * (double(i) / samples));
            if (c == colour)
                ++inColour;
            else if (c == QColor(Qt::white))
                ++blank;
        }
        if (style == 1)
            QVERIFY2(inColour == samples - 10, what);
        else
            QVERIFY2(inColour > 5 && blank > 5, what);
    };
    const auto blankAt = [&](const QPointF &p) { return pixel(image, p) == QColor(Qt::white); };

    const QRectF line = placed[0].box;
    checkEdge(line.topLeft(), line.bottomRight(), "line");
    QVERIFY(blankAt(QPointF(line.left() + 50, line.bottom() - 20)));

    // The arrow's shaft ends at the head, which is filled whatever the style.
    const QRectF arrow = placed[1].box;
    // The arrow is about 360.6 long and its head about 24.2 deep, so the shaft ends near 0.93 of
    // the length. Stopping at 0.8 keeps the samples off the head, which would hide the gaps of a
    // dashed shaft.
    checkEdge(arrow.topLeft(), arrow.topLeft() + (arrow.bottomRight() - arrow.topLeft()) * 0.8,
              "arrow shaft");
    const QPointF tip = arrow.bottomRight();
    // Steps back 10 pixels from the tip along the line, which is inside the head. The exact colour
    // is expected in the dashed row too.
    const QPointF intoHead = tip - (arrow.bottomRight() - arrow.topLeft()) / QLineF(arrow.topLeft(), tip).length() * 10;
    QCOMPARE(pixel(image, intoHead), colour);
    QVERIFY(blankAt(arrow.center() + QPointF(60, -60)));

    const QRectF ellipse = placed[2].box;
    QCOMPARE(pixel(image, QPointF(ellipse.center().x(), ellipse.top())), colour);
    QCOMPARE(pixel(image, QPointF(ellipse.left(), ellipse.center().y())), colour);
    QVERIFY(blankAt(ellipse.center()));
    QVERIFY(blankAt(ellipse.topLeft() + QPointF(6, 6)));

    const QRectF rect = placed[3].box;
    checkEdge(rect.topLeft(), rect.topRight(), "rectangle top");
    checkEdge(rect.topRight(), rect.bottomRight(), "rectangle right");
    QVERIFY(blankAt(rect.center()));

    const QRectF triangle = placed[4].box;
    checkEdge(triangle.bottomLeft(), triangle.bottomRight(), "triangle base");
    checkEdge(QPointF(triangle.center().x(), triangle.top()), triangle.bottomLeft(), "triangle side");
    QVERIFY(blankAt(triangle.center() + QPointF(0, 30)));
    QVERIFY(blankAt(triangle.topLeft() + QPointF(10, 10)));

    const QRectF diamond = placed[5].box;
    checkEdge(QPointF(diamond.center().x(), diamond.top()), QPointF(diamond.right(), diamond.center().y()), "diamond");
    QVERIFY(blankAt(diamond.center()));
    QVERIFY(blankAt(diamond.topLeft() + QPointF(10, 10)));

    // The open polyline has no closing edge; the closed one has.
    const QRectF open = placed[6].box;
    checkEdge(open.topLeft(), open.topRight(), "open polyline");
    QVERIFY(blankAt(QPointF(open.left(), open.center().y())));
    QVERIFY(blankAt(open.center()));
    const QRectF closed = placed[7].box;
    checkEdge(closed.bottomLeft(), closed.topLeft(), "closed polyline");
    QVERIFY(blankAt(closed.center()));
}

// Renders before the release, as the marker exists only during the drag. The move to (500, 506) is
// 6 away from the guide, and the corner lands at 200 + (300 + 306) / 2 = 503 in both directions.
void TestBoardShapes::rendersSnapMarkerMidDrag()
{
    Board board;
    setShapeToolType(BoardShapeEllipse);
    shapeToolSettings().width = 4;
    board.scene()->setToolMode(BoardToolShape);
    board.scene()->inputPress(QPointF(200, 200));
    board.scene()->inputMove(QPointF(500, 506));
    const QImage image = renderObjects(board.scene(), QSize(1920, 1080));
    saveForViewing(renderObjects(board.scene(), QSize(1920, 1080), true),
                   QStringLiteral("shapes-snap.png"));
    // Snapped to (503, 503): the marker's middle is in the marker colour.
    QCOMPARE(pixel(image, QPointF(503, 503)), QColor(0xE8, 0x4F, 0x4F));
    // The marker has a radius of 8, so a point 6 from its middle is still inside. It shows that
    // the marker is a filled disc and not just a dot.
    QCOMPARE(pixel(image, QPointF(503 + 6, 503)), QColor(0xE8, 0x4F, 0x4F));
    // The circle's top in the pen colour, its middle empty.
    QCOMPARE(pixel(image, QPointF(351.5, 200)), kRed);
    QCOMPARE(pixel(image, QPointF(351.5, 351.5)), QColor(Qt::white));
    board.scene()->inputRelease(QPointF(500, 506));
    const QImage after = renderObjects(board.scene(), QSize(1920, 1080));
    // The corner of the box lies about 214 from the middle, well outside the radius of 151.5. Once
    // the marker is gone nothing else paints there.
    QCOMPARE(pixel(after, QPointF(503, 503)), QColor(Qt::white));
}

// Supplies main() with the application object that events and painting need. The moc file is
// included after it because a class with Q_OBJECT declared in a .cpp file needs its generated code
// in the same file.
QTEST_MAIN(TestBoardShapes)
#include "tst_boardshapes.moc"
