/*
 * Lets a shape be dragged out inside a rectangle and keeps its outline, hit band and frame in step
 * afterwards. A press stores the start point and makes a hidden guide and marker, moves turn start
 * and cursor into a rectangle, and release shifts that rectangle into the item's position and asks
 * for a frame. Drags, frame resizes and setPoints all end in setRect, which passes the rectangle
 * to the kind's applyRect and then strokes the kind's outlinePath into the hit band. A new kind
 * therefore supplies just those two, or polygonForRect alone when it derives from the polygon
 * class.
 */
#include "orvane/classroomwindow/board/boardboxshapeobject.h"

#include "orvane/classroomwindow/board/boardboundingbox.h"
#include "orvane/classroomwindow/board/boardgeometry.h"
#include "orvane/classroomwindow/board/boardlayers.h"
#include "orvane/classroomwindow/board/boardview.h"

#include <QGraphicsEllipseItem>
#include <QGraphicsLineItem>
#include <QGraphicsPolygonItem>
#include <QGraphicsRectItem>
#include <QGraphicsSceneMouseEvent>
#include <QPainterPathStroker>

#include <cmath>

namespace OV {

namespace {

const QColor kGuideColor(0xF3, 0xA7, 0xA7);
const QColor kMarkerColor(0xE8, 0x4F, 0x4F);

// The foot of the perpendicular from p onto the infinite line through a and b.
QPointF footOnLine(const QPointF &p, const QPointF &a, const QPointF &b)
{
    // Projects p - a onto the direction a to b. For p (10, 4) and a line from (0, 0) to (100,
    // 100), t is 1400 / 20000 = 0.07 and the foot is (7, 7).
    const QPointF d = b - a;
    const double len2 = d.x() * d.x() + d.y() * d.y();
    // Two equal points give no direction and would divide by zero; written as a negation, the test
    // catches NaN too.
    if (!(len2 > 0))
        return a;
    const double t = ((p.x() - a.x()) * d.x() + (p.y() - a.y()) * d.y()) / len2;
    return a + d * t;
}

} // namespace

BoardBoxShapeObject::BoardBoxShapeObject(BoardObjectLayer *layer)
    : BoardShapeObject(layer)
{
    // The drawing child paints the outline, so boardPaint stays empty.
    setFlag(ItemHasNoContents, true);
    // The outline lies inside the hit band: a lookup that misses the band skips the drawing
    // child, whose own shape Qt would stroke again on every lookup.
    setFlag(ItemContainsChildrenInShape, true);
}

BoardBoxShapeObject::~BoardBoxShapeObject() = default;

void BoardBoxShapeObject::setDrawingItem(QAbstractGraphicsShapeItem *item)
{
    m_drawingItem = item;
    item->setBrush(Qt::NoBrush);
    // Only the bounds are renewed here. The polygon class calls this from its constructor, where
    // rebuildHitShape would reach polygonForRect while it is still pure virtual.
    refreshBounds();
}

// A rectangle with a corner that fails the finite check is dropped and the previous one stays.
// m_rect must be stored before rebuildHitShape, because the outline paths are built from rect().
void BoardBoxShapeObject::setRect(const QRectF &rect)
{
    if (!isFiniteBoardPoint(rect.topLeft()) || !isFiniteBoardPoint(rect.bottomRight()))
        return;
    prepareGeometryChange();
    m_rect = rect;
    applyRect(rect);
    rebuildHitShape();
}

void BoardBoxShapeObject::applyPen(const QPen &pen)
{
    prepareGeometryChange();
    if (m_drawingItem)
        m_drawingItem->setPen(pen);
    // The band depends on width() and the bounds on the pen, so both are renewed although the
    // rectangle is the same.
    rebuildHitShape();
}

void BoardBoxShapeObject::rebuildHitShape()
{
    if (!m_drawingItem) {
        m_hitShape = QPainterPath();
        m_hitRect = QRectF();
        refreshBounds();
        return;
    }
    QPainterPathStroker stroker;
    // The stroke is centred on the outline: a width of 4 gives a band 54 wide, 27 to each side.
    // Only the band hits, so the middle of a large shape lets the mouse through.
    stroker.setWidth(width() + kHitBandExtra);
    stroker.setCapStyle(Qt::SquareCap);
    stroker.setJoinStyle(Qt::BevelJoin);
    m_hitShape = stroker.createStroke(outlinePath());
    m_hitRect = m_hitShape.boundingRect();
    refreshBounds();
}

void BoardBoxShapeObject::refreshBounds()
{
    // The guide and marker are children that are never moved from this item's origin, so their
    // rectangles join without mapping. They count even while hidden, so showing them needs no new
    // bounds.
    QRectF r = boardBoundingRect();
    if (m_guideLine)
        r |= m_guideLine->boundingRect();
    if (m_snapMarker)
        r |= m_snapMarker->boundingRect();
    r |= m_hitRect;
    if (r != m_bounds) {
        prepareGeometryChange();
        m_bounds = r;
    }
}

QRectF BoardBoxShapeObject::boardBoundingRect() const
{
    if (!m_drawingItem)
        return QRectF();
    // What the outline covers; the same for every kind, so a frame around a polygon is where
    // it is around a rectangle.
    const double h = pen().widthF() / 2;
    return m_rect.adjusted(-h, -h, h, h);
}

QRectF BoardBoxShapeObject::boundingRect() const
{
    return m_bounds;
}

QPainterPath BoardBoxShapeObject::shape() const
{
    return m_hitShape;
}

void BoardBoxShapeObject::boardPaint(QPainter *) {}

QVector<QPointF> BoardBoxShapeObject::points() const
{
    // Only a framed shape has been drawn to its end.
    if (!qgraphicsitem_cast<BoardRectangularBoundingBox *>(boundingBox()))
        return {};
    // Position plus rectangle gives corners in the parent's coordinates, which is what setPoints
    // takes back.
    return {pos() + m_rect.topLeft(), pos() + m_rect.bottomRight()};
}

void BoardBoxShapeObject::setPoints(const QVector<QPointF> &points)
{
    if (points.size() != 2 || !isFiniteBoardPoint(points[0]) || !isFiniteBoardPoint(points[1]))
        return;
    // The two points may be any opposite corners: (100, 80) and (20, 30) give position (20, 30)
    // and a rectangle of 80 × 50 at the origin.
    prepareGeometryChange();
    // The corners are the shape's rectangle itself: the exact inverse of points().
    const QRectF r = QRectF(points[0], points[1]).normalized();
    setPos(r.topLeft());
    setRect(QRectF(0, 0, r.width(), r.height()));
    if (BoardBoundingBox *frame = boundingBox())
        frame->syncWithObject();
    else
        buildBoundingBox();
}

BoardBoundingBox *BoardBoxShapeObject::createBoundingBox()
{
    // Returning the frame that exists keeps its signals from being connected a second time.
    if (BoardBoundingBox *frame = boundingBox())
        return frame;
    auto *frame = new BoardRectangularBoundingBox(8, this);
    connect(frame, &BoardBoundingBox::resized, this, &BoardBoxShapeObject::onBoundingBoxResized);
    connect(frame, &BoardBoundingBox::resizing, this,
            &BoardBoxShapeObject::onBoundingBoxResizing);
    return frame;
}

void BoardBoxShapeObject::onBoundingBoxResized() {}

void BoardBoxShapeObject::onBoundingBoxResizing()
{
    prepareGeometryChange();
    auto *frame = qgraphicsitem_cast<BoardRectangularBoundingBox *>(boundingBox());
    if (!frame)
        return;
    // The frame holds what the outline covers; the shape's rectangle lies half a pen inside,
    // so the frame and the points stay where the outline is.
    const double h = pen().widthF() / 2;
    // With a pen of 4, an inner rectangle of 104 × 54 at the origin becomes 100 × 50 at (2, 2),
    // undoing the growth in boardBoundingRect.
    const QRectF inner = frame->innerRect();
    QRectF r = inner.adjusted(h, h, -h, -h);
    // A frame narrower or lower than the pen would give a negative side, so the shape shrinks to a
    // point at the frame's centre.
    if (r.width() < 0 || r.height() < 0)
        r = QRectF(inner.center(), QSizeF(0, 0));
    setRect(r);
}

void BoardBoxShapeObject::onMousePress(QGraphicsSceneMouseEvent *event)
{
    m_dragStart = std::make_unique<QPointF>(sceneToLayer(event->scenePos()));
    const QPointF start = *m_dragStart;
    // The guide runs at 45° from the start to the view's right edge, or one page width along when
    // there is no view. From (100, 50) with the edge at 900 it ends at (900, 850).
    double right = start.x() + kBoardLayerPageWidth;
    if (const BoardView *view = boardView())
        right = sceneToLayer(view->mapToScene(view->rect().topRight())).x();
    // A press that follows another without a release replaces the earlier pair.
    delete m_guideLine;
    delete m_snapMarker;
    prepareGeometryChange();
    m_guideLine = new QGraphicsLineItem(QLineF(start, QPointF(right, start.y() + right - start.x())),
                                        this);
    // Width 0 is a cosmetic pen in Qt: one pixel wide at any zoom.
    m_guideLine->setPen(QPen(QBrush(kGuideColor), 0, Qt::DotLine, Qt::SquareCap, Qt::BevelJoin));
    m_guideLine->setVisible(false);
    m_snapMarker = new QGraphicsEllipseItem(this);
    m_snapMarker->setPen(QPen(QBrush(kMarkerColor), 1));
    m_snapMarker->setBrush(QBrush(kMarkerColor));
    m_snapMarker->setVisible(false);
    refreshBounds();
}

void BoardBoxShapeObject::onMouseMove(QGraphicsSceneMouseEvent *event)
{
    // The start point, guide and marker are made and cleared together, so this check also covers
    // the pointers used below.
    if (!m_dragStart)
        return;
    prepareGeometryChange();
    const QPointF c = sceneToLayer(event->scenePos());
    const QPointF &s = *m_dragStart;
    const QPointF topLeft(std::min(s.x(), c.x()), std::min(s.y(), c.y()));
    QPointF bottomRight(std::max(s.x(), c.x()), std::max(s.y(), c.y()));
    const QLineF guide = m_guideLine->line();
    const QPointF f = footOnLine(bottomRight, guide.p1(), guide.p2());
    // On a 45° line this sum equals the difference between the sides. Dragging from (0, 0) to
    // (100, 90) gives 10 and snaps to 95 × 95; dragging to (100, 70) gives 30, which shows the
    // guide but leaves the size alone.
    const double d = std::fabs(bottomRight.x() - f.x()) + std::fabs(bottomRight.y() - f.y());
    m_guideLine->setVisible(d < kGuideDistance);
    const bool snapped = d < kSnapDistance;
    m_snapMarker->setVisible(snapped);
    if (snapped) {
        m_snapMarker->setRect(QRectF(f.x() - kMarkerSide / 2, f.y() - kMarkerSide / 2,
                                     kMarkerSide, kMarkerSide));
        bottomRight = f;
    }
    setRect(QRectF(topLeft, bottomRight));
    refreshBounds();
}

void BoardBoxShapeObject::endDrag()
{
    prepareGeometryChange();
    delete m_guideLine;
    // The pointers must be cleared before refreshBounds, which reads through both.
    m_guideLine = nullptr;
    delete m_snapMarker;
    m_snapMarker = nullptr;
    m_dragStart.reset();
    refreshBounds();
}

void BoardBoxShapeObject::onMouseRelease(QGraphicsSceneMouseEvent *)
{
    // Read first, because endDrag resets the start point.
    const bool dragged = m_dragStart != nullptr;
    endDrag();
    // A click (or a drag back to its start) leaves no zero-sized shape behind.
    if (!dragged || !m_drawingItem || (m_rect.width() <= 0 && m_rect.height() <= 0)) {
        // Both sides must be zero to get here after a drag; a flat one of 80 × 0 is kept.
        dropUndrawn();
        return;
    }
    prepareGeometryChange();
    // Moves the offset from the rectangle into the position, so the outline stays put: (120, 80)
    // in the rectangle is added to pos() and the rectangle restarts at (0, 0).
    setPos(pos() + m_rect.topLeft());
    setRect(QRectF(QPointF(0, 0), m_rect.size()));
    buildBoundingBox();
    // Emitted last, since points() returns corners only once the frame exists.
    emit created();
}

// --- kinds ---------------------------------------------------------------------------------

BoardCircleShapeObject::BoardCircleShapeObject(BoardObjectLayer *layer)
    : BoardBoxShapeObject(layer)
    , m_ellipse(new BoardKeptShapeItem<QGraphicsEllipseItem>(this))
{
    setDrawingItem(m_ellipse);
}

void BoardCircleShapeObject::applyRect(const QRectF &rect)
{
    m_ellipse->setRect(rect);
}

QPainterPath BoardCircleShapeObject::outlinePath() const
{
    QPainterPath path;
    path.addEllipse(rect());
    return path;
}

BoardRectangleShapeObject::BoardRectangleShapeObject(BoardObjectLayer *layer)
    : BoardBoxShapeObject(layer)
    , m_rectItem(new BoardKeptShapeItem<QGraphicsRectItem>(this))
{
    setDrawingItem(m_rectItem);
}

void BoardRectangleShapeObject::applyRect(const QRectF &rect)
{
    m_rectItem->setRect(rect);
}

QPainterPath BoardRectangleShapeObject::outlinePath() const
{
    QPainterPath path;
    path.addRect(rect());
    return path;
}

BoardPolygonShapeObject::BoardPolygonShapeObject(BoardObjectLayer *layer)
    : BoardBoxShapeObject(layer)
    , m_polygonItem(new BoardKeptShapeItem<QGraphicsPolygonItem>(this))
{
    setDrawingItem(m_polygonItem);
}

void BoardPolygonShapeObject::applyRect(const QRectF &rect)
{
    m_polygonItem->setPolygon(polygonForRect(rect));
}

QPainterPath BoardPolygonShapeObject::outlinePath() const
{
    QPainterPath path;
    path.addPolygon(polygonForRect(rect()));
    // addPolygon leaves the path open; without this the band would miss the side from the last
    // point back to the first, for a triangle the right one.
    path.closeSubpath();
    return path;
}

BoardTriangleShapeObject::BoardTriangleShapeObject(BoardObjectLayer *layer)
    : BoardPolygonShapeObject(layer)
{
}

QPolygonF BoardTriangleShapeObject::polygonForRect(const QRectF &r) const
{
    // A 100 × 60 rectangle at the origin gives (50, 0), (0, 60) and (100, 60).
    return QPolygonF({QPointF(r.left() + r.width() * 0.5, r.top()), r.bottomLeft(),
                      r.bottomRight()});
}

BoardDiamondShapeObject::BoardDiamondShapeObject(BoardObjectLayer *layer)
    : BoardPolygonShapeObject(layer)
{
}

QPolygonF BoardDiamondShapeObject::polygonForRect(const QRectF &r) const
{
    // Clockwise from the top: a 100 × 60 rectangle at the origin gives (50, 0), (100, 30), (50,
    // 60) and (0, 30).
    return QPolygonF({QPointF(r.left() + r.width() * 0.5, r.top()),
                      QPointF(r.right(), r.top() + r.height() * 0.5),
                      QPointF(r.left() + r.width() * 0.5, r.bottom()),
                      QPointF(r.left(), r.top() + r.height() * 0.5)});
}

} // namespace OV
