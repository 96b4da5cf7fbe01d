/*
 * Holds a line through many points as a board object and keeps its position, points and cached
 * rectangles consistent. The points are stored relative to the object, with the top left of their
 * rectangle at (0, 0), and the object's position carries the rest. Whatever changes the points,
 * pen or frame must announce the geometry change first and drop the cached bounds, which
 * boundingRect() then measures again when asked.
 */
#include "orvane/classroomwindow/board/boardpolylineshapeobject.h"

#include "orvane/classroomwindow/board/boardgeometry.h"
#include "orvane/classroomwindow/board/boardlayers.h"

#include <QLoggingCategory>
#include <QPainter>

#include <algorithm>

namespace OV {

namespace {

Q_LOGGING_CATEGORY(lcPolyline, "ov.board.shape")

} // namespace

BoardPolylineShapeObject::BoardPolylineShapeObject(bool closed, BoardObjectLayer *layer)
    : BoardShapeObject(layer)
    , m_closed(closed)
{
}

BoardPolylineShapeObject::~BoardPolylineShapeObject() = default;

QVector<QPointF> BoardPolylineShapeObject::points() const
{
    return m_points.translated(pos());
}

void BoardPolylineShapeObject::setPoints(const QVector<QPointF> &points)
{
    if (points.size() > kBoardPolylineMaxPoints) {
        qCWarning(lcPolyline) << "polyline with" << points.size() << "points refused (at most"
                              << kBoardPolylineMaxPoints << ")";
        return;
    }
    if (!std::all_of(points.cbegin(), points.cend(), isFiniteBoardPoint)) {
        qCWarning(lcPolyline) << "polyline with a point that is not finite refused";
        return;
    }
    // The points (10, 20) and (40, 60) become position (10, 20) with local points (0, 0) and (30,
    // 40). A refused list has returned before this, so the old line stays whole.
    prepareGeometryChange();
    m_points = QPolygonF(points);
    const QPointF t = m_points.boundingRect().topLeft();
    setPos(t);
    m_points.translate(-t);
    m_pointsRect = m_points.boundingRect();
    if (BoardBoundingBox *frame = boundingBox())
        frame->syncWithObject();
    else
        buildBoundingBox();
    // Dropped after the frame was synced or built, because the bounds include the frame's
    // rectangle.
    invalidateBounds();
}

void BoardPolylineShapeObject::movePoint(int index, QPointF point)
{
    prepareGeometryChange();
    if (index < 0 || index >= m_points.size() || !isFiniteBoardPoint(point))
        return;
    // The new point may shift the top left corner, so position and points move by opposite amounts
    // and the other points stay where they are. With (0, 0) and (30, 40), moving the first to (-5,
    // 0) shifts the position by -5 and leaves (0, 0) and (35, 40).
    m_points[index] = point;
    const QPointF t = m_points.boundingRect().topLeft();
    setPos(pos() + t);
    m_points.translate(-t);
    m_pointsRect = m_points.boundingRect();
    invalidateBounds();
    update();
}

void BoardPolylineShapeObject::applyPen(const QPen &pen)
{
    prepareGeometryChange();
    m_drawPen = pen;
    invalidateBounds();
    update();
}

BoardBoundingBox *BoardPolylineShapeObject::createBoundingBox()
{
    if (BoardBoundingBox *frame = boundingBox())
        return frame;
    prepareGeometryChange();
    invalidateBounds();
    auto *frame = new BoardPolylineBoundingBox(this);
    // A handle drag rebuilds the band after the point moved.
    connect(frame, &BoardBoundingBox::resizing, this, [this] {
        prepareGeometryChange();
        invalidateBounds();
    });
    return frame;
}

QRectF BoardPolylineShapeObject::boardBoundingRect() const
{
    if (const BoardBoundingBox *frame = boundingBox())
        return frame->frameRect();
    return m_pointsRect;
}

QRectF BoardPolylineShapeObject::boundingRect() const
{
    if (!m_boundsValid) {
        // The pen reaches half its width past the points.
        const double h = m_drawPen.widthF() / 2 + 1;
        // One unit is added to half the pen: width 4 gives a margin of 3, so a 30 x 40 line
        // measures 36 x 46. The margin also gives a flat line some height.
        m_bounds = boardBoundingRect() | m_pointsRect.adjusted(-h, -h, h, h);
        m_boundsValid = true;
    }
    return m_bounds;
}

QPainterPath BoardPolylineShapeObject::shape() const
{
    if (const BoardBoundingBox *frame = boundingBox())
        return frame->framePath();
    QPainterPath path;
    path.addRect(boundingRect());
    return path;
}

void BoardPolylineShapeObject::boardPaint(QPainter *painter)
{
    painter->setPen(m_drawPen);
    painter->setBrush(Qt::NoBrush);
    if (m_closed)
        painter->drawPolygon(m_points, Qt::OddEvenFill);
    else
        painter->drawPolyline(m_points);
}

} // namespace OV
