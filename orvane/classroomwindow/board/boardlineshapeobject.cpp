/*
 * Builds lines and arrows from a mouse drag, from two given points or from the handles of the
 * selection frame. All three routes end in setLine, which stores the geometry in child items that
 * do the painting. The object itself caches two rectangles, the painted one and that one joined
 * with the frame, and boundingRect returns the second. Any change of line, pen or frame must
 * therefore be followed by a refresh. The arrow keeps its full line apart, since its line item
 * holds only the shaft.
 */
#include "orvane/classroomwindow/board/boardlineshapeobject.h"

#include "orvane/classroomwindow/board/boardgeometry.h"
#include "orvane/classroomwindow/board/boardlayers.h"

#include <QBrush>
#include <QGraphicsLineItem>
#include <QGraphicsPolygonItem>
#include <QGraphicsSceneMouseEvent>
#include <QPainterPath>

#include <cmath>

namespace OV {

namespace {

// Marks a drag point that has not been recorded; a point counts as set as soon as one coordinate
// differs, so (-1, 5) is set.
const QPointF kUnset(-1, -1);

bool isSet(const QPointF &p)
{
    return !qFuzzyCompare(p.x(), kUnset.x()) || !qFuzzyCompare(p.y(), kUnset.y());
}

bool isFiniteLine(const QLineF &l)
{
    return isFiniteBoardPoint(l.p1()) && isFiniteBoardPoint(l.p2());
}

// The corner may be neither end: (30, 10) and (10, 40) give (10, 10).
QPointF topLeftOf(const QPointF &a, const QPointF &b)
{
    return QPointF(std::min(a.x(), b.x()), std::min(a.y(), b.y()));
}

} // namespace

// --- line ----------------------------------------------------------------------------------

BoardLineShapeObject::BoardLineShapeObject(BoardObjectLayer *layer)
    : BoardShapeObject(layer)
    , m_lineItem(new BoardKeptShapeItem<QGraphicsLineItem>(this))
{
    setFlag(ItemHasNoContents, true);
    // The children paint inside the hit band, so a press that misses the band skips them;
    // unlike a clip this costs nothing per lookup.
    setFlag(ItemContainsChildrenInShape, true);
}

BoardLineShapeObject::~BoardLineShapeObject() = default;

QLineF BoardLineShapeObject::line() const
{
    return m_lineItem ? m_lineItem->line() : QLineF();
}

QPointF BoardLineShapeObject::p2() const
{
    return m_lineItem ? m_lineItem->line().p2() : QPointF();
}

QPointF BoardLineShapeObject::p1() const
{
    return m_lineItem ? m_lineItem->line().p1() : QPointF();
}

int BoardLineShapeObject::hitWidth() const
{
    return width() + 20;
}

void BoardLineShapeObject::setLine(const QLineF &line)
{
    // A line with an infinite or NaN coordinate is dropped and the previous one stays.
    if (m_lineItem && isFiniteLine(line)) {
        m_lineItem->setLine(line);
        refreshPaintedRect();
    }
}

void BoardLineShapeObject::refreshPaintedRect()
{
    prepareGeometryChange();
    // Measures through paintedRect, so an arrow's head is counted too; whatever is painted must be
    // updated before this call.
    m_paintedRect = paintedRect();
    refreshBounds();
}

void BoardLineShapeObject::refreshBounds()
{
    const BoardBoundingBox *frame = boundingBox();
    const QRectF bounds = frame ? m_paintedRect | frame->frameRect() : m_paintedRect;
    // Qt must hear of the change while boundingRect still returns the old value, so the notice
    // comes before the assignment. Equal bounds need no second notice.
    if (bounds != m_bounds) {
        prepareGeometryChange();
        m_bounds = bounds;
    }
}

QVector<QPointF> BoardLineShapeObject::points() const
{
    // Line ends are local, so adding the position gives layer coordinates, the same form setPoints
    // takes.
    return {pos() + p1(), pos() + p2()};
}

void BoardLineShapeObject::setPoints(const QVector<QPointF> &points)
{
    if (points.size() != 2 || !isFiniteBoardPoint(points[0]) || !isFiniteBoardPoint(points[1]))
        return;
    prepareGeometryChange();
    // The position becomes the top left corner and the line is stored relative to it: (30, 10) and
    // (10, 40) give position (10, 10) and line (20, 0) to (0, 30).
    const QPointF t = topLeftOf(points[0], points[1]);
    setPos(t);
    setLine(QLineF(points[0] - t, points[1] - t));
    if (BoardBoundingBox *frame = boundingBox())
        frame->syncWithObject();
    else
        buildBoundingBox();
    // setLine measured the old frame or none at all, so the bounds are joined again with the frame
    // as it is now.
    refreshBounds();
}

void BoardLineShapeObject::applyPen(const QPen &pen)
{
    prepareGeometryChange();
    if (m_lineItem)
        m_lineItem->setPen(pen);
    // Pen width is part of the line item's rectangle, so a new pen needs a new measurement.
    refreshPaintedRect();
}

BoardBoundingBox *BoardLineShapeObject::createBoundingBox()
{
    // Returning the existing frame keeps the signals below from being connected to a second one.
    if (BoardBoundingBox *frame = boundingBox())
        return frame;
    // The band of the frame becomes the hit shape, and with it the bounding rectangle.
    prepareGeometryChange();
    auto *frame = new BoardLinearBoundingBox(this);
    connect(frame, &BoardBoundingBox::resized, this, &BoardLineShapeObject::onBoundingBoxResized);
    connect(frame, &BoardBoundingBox::resizing, this,
            &BoardLineShapeObject::onBoundingBoxResizing);
    return frame;
}

void BoardLineShapeObject::onBoundingBoxResized() {}

void BoardLineShapeObject::onBoundingBoxResizing()
{
    prepareGeometryChange();
    if (auto *frame = qgraphicsitem_cast<BoardLinearBoundingBox *>(boundingBox()))
        setLine(frame->line());
    // Needed even if setLine refused the line, because the frame's own rectangle may have changed.
    refreshBounds();
}

QRectF BoardLineShapeObject::boardBoundingRect() const
{
    return m_lineItem ? m_lineItem->boundingRect() : QRectF();
}

QRectF BoardLineShapeObject::paintedRect() const
{
    return boardBoundingRect();
}

void BoardLineShapeObject::boardPaint(QPainter *) {}

QRectF BoardLineShapeObject::boundingRect() const
{
    return m_bounds;
}

QPainterPath BoardLineShapeObject::shape() const
{
    // With a frame, its path is the area that takes presses; without one, only the stroked line
    // is.
    if (const BoardBoundingBox *frame = boundingBox())
        return frame->framePath();
    return m_lineItem ? m_lineItem->shape() : QPainterPath();
}

void BoardLineShapeObject::onMousePress(QGraphicsSceneMouseEvent *event)
{
    m_dragStart = sceneToLayer(event->scenePos());
}

void BoardLineShapeObject::onMouseMove(QGraphicsSceneMouseEvent *event)
{
    if (!isSet(m_dragStart))
        return;
    m_dragCurrent = sceneToLayer(event->scenePos());
    prepareGeometryChange();
    // Layer coordinates are used here as local ones, which agree while the object still sits at
    // (0, 0). The release moves it and makes the line relative.
    setLine(QLineF(m_dragStart, m_dragCurrent));
}

void BoardLineShapeObject::onMouseRelease(QGraphicsSceneMouseEvent *)
{
    // A click, or a drag back to where it began, draws nothing.
    if (!isSet(m_dragStart) || !isSet(m_dragCurrent) || m_dragStart == m_dragCurrent) {
        m_dragStart = m_dragCurrent = kUnset;
        dropUndrawn();
        return;
    }
    prepareGeometryChange();
    const QPointF t = topLeftOf(m_dragStart, m_dragCurrent);
    // Position and line shift by opposite amounts, so the drawing stays put: a drag from (30, 40)
    // to (10, 90) gives position (10, 40) and line (20, 0) to (0, 50).
    setPos(t);
    setLine(QLineF(m_dragStart - t, m_dragCurrent - t));
    buildBoundingBox();
    refreshBounds();
    // Cleared before created() goes out, so a slot finds the shape complete and no drag under way.
    m_dragStart = m_dragCurrent = kUnset;
    emit created();
}

// --- arrow ---------------------------------------------------------------------------------

BoardArrowShapeObject::BoardArrowShapeObject(BoardObjectLayer *layer)
    : BoardLineShapeObject(layer)
    , m_headItem(new BoardKeptShapeItem<QGraphicsPolygonItem>(this))
{
}

BoardArrowShapeObject::~BoardArrowShapeObject() = default;

int BoardArrowShapeObject::headSizeForWidth(int width)
{
    switch (width) {
    case 4:
        return 20;
    case 8:
        return 28;
    case 14:
        return 42;
    default:
        // Every width other than 4, 8 and 14 gets this head size.
        return 10;
    }
}

QLineF BoardArrowShapeObject::line() const
{
    // The line item ends at the base of the head; reading it here would give a line that stops
    // short of the tip.
    return m_fullLine;
}

QPointF BoardArrowShapeObject::p2() const
{
    return m_fullLine.p2();
}

QPointF BoardArrowShapeObject::p1() const
{
    return m_fullLine.p1();
}

int BoardArrowShapeObject::hitWidth() const
{
    return m_headSize + 10;
}

void BoardArrowShapeObject::setLine(const QLineF &l)
{
    if (!isFiniteLine(l))
        return;
    m_fullLine = l;
    const double length = l.length();
    // Tail and tip in one place: no direction, so no head (and no division by zero).
    if (!(length > 0)) {
        // Clears the head left by an earlier line that did have a direction.
        m_headItem->setPolygon(QPolygonF());
        BoardLineShapeObject::setLine(l);
        return;
    }
    const double s = m_headSize;
    // Rounding can push the quotient just past 1 or -1, where acos returns NaN.
    double angle = std::acos(qBound(-1.0, l.dx() / length, 1.0));
    // acos covers only half a turn, so the sign of dy picks the other half. Scene y grows
    // downwards, which makes the angle run counterclockwise on screen.
    if (l.dy() >= 0)
        angle = 2 * M_PI - angle;
    const QPointF tip = l.p2();
    // The head is an equilateral triangle of side s. For a line from (0, 0) to (100, 0) with s =
    // 20, a is about (82.7, 10) and b about (82.7, -10).
    const QPointF a = tip + QPointF(std::sin(angle - M_PI / 3) * s, std::cos(angle - M_PI / 3) * s);
    const QPointF b = tip + QPointF(std::sin(angle - M_PI + M_PI / 3) * s,
                                    std::cos(angle - M_PI + M_PI / 3) * s);
    // Set before the base call, which measures the painted rectangle, head included.
    m_headItem->setPolygon(QPolygonF({tip, a, b}));
    // The shaft stops at the middle of the head's base, (82.7, 0) in that example, so a thick pen
    // does not show beside the tip.
    BoardLineShapeObject::setLine(QLineF(l.p1(), (a + b) / 2));
}

void BoardArrowShapeObject::setStyle(int width, int style, const QColor &color)
{
    BoardLineShapeObject::setStyle(width, style, color);
    prepareGeometryChange();
    // Read after the base call, so the head size follows the width the object now has.
    m_headSize = headSizeForWidth(this->width());
    m_headItem->setPen(QPen(QBrush(color), 1, Qt::SolidLine));
    m_headItem->setBrush(QBrush(color));
    refreshPaintedRect();
}

QRectF BoardArrowShapeObject::paintedRect() const
{
    const QRectF shaft = BoardLineShapeObject::paintedRect();
    // The head is wider than the shaft, so the shaft's rectangle alone would leave its corners
    // outside the bounds.
    return m_headItem ? shaft | m_headItem->boundingRect() : shaft;
}

} // namespace OV
