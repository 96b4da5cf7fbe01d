/*
 * Draws a frame with drag handles around a board object and turns handle drags into changes of
 * that object. The base class decides when the frame is shown and runs the mouse sequence: a press
 * picks a handle, each move goes to dragHandle() in the object's coordinates and emits resizing(),
 * and the release emits resized(). The derived classes supply outline, handle places, cursors and
 * the drag itself for rectangles, lines and polylines, while the static frame has no handles.
 * After the object changes, syncWithObject() reads its position and geometry back into the frame.
 * Frames that are not shown are parked under hidden shelf items and return to their layer before
 * they appear.
 */
#include "orvane/classroomwindow/board/boardboundingbox.h"

#include "orvane/classroomwindow/board/boardgeometry.h"
#include "orvane/classroomwindow/board/boardglobaldata.h"
#include "orvane/classroomwindow/board/boardlayers.h"
#include "orvane/classroomwindow/board/boardscene.h"
#include "orvane/classroomwindow/board/boardstandardobject.h"

#include <QCursor>
#include <QGraphicsScene>
#include <QGraphicsSceneHoverEvent>
#include <QGraphicsSceneMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace OV {

namespace {

const QColor kFrameColor(QStringLiteral("#2A3554"));

// Null when there is no object or it has no board scene; the frame is then made without a parent
// and is never shelved.
QGraphicsItem *boundingLayerOf(const BoardStandardObject *object)
{
    const BoardScene *s = object ? object->boardScene() : nullptr;
    return s ? s->boundingLayer() : nullptr;
}

// Null when the object is null or is not a line, so callers have to test the result.
IBoardLineShape *lineOf(BoardStandardObject *shape)
{
    return dynamic_cast<IBoardLineShape *>(shape);
}

IBoardPolylineShape *polylineOf(BoardStandardObject *shape)
{
    return dynamic_cast<IBoardPolylineShape *>(shape);
}

// Hidden frames of a layer are kept under hidden items of that layer, a few dozen to each:
// Qt's item lookup (every press and hover move) then passes each group in one step, where it
// would visit each of the layer's children, and a board has a frame for every object. Small
// groups keep a frame's coming and going cheap: Qt renumbers the children of the item a child
// left from the middle of when the next one joins.
class HiddenFrameShelf final : public QGraphicsItem
{
public:
    enum { Type = BoardItemHiddenFrameShelf };
    static constexpr int kRoom = 32;
    explicit HiddenFrameShelf(QGraphicsItem *layer)
        : QGraphicsItem(layer)
    {
        setFlag(ItemHasNoContents, true);
        // Frames parked here are hidden along with the shelf, since Qt shows no child of an
        // invisible item.
        setVisible(false);
    }
    int type() const override { return Type; }
    QRectF boundingRect() const override { return QRectF(); }
    void paint(QPainter *, const QStyleOptionGraphicsItem *, QWidget *) override {}
    // With 31 frames there is room for one more; with 32 the shelf is full until one leaves.
    bool hasRoom() const { return m_frames < kRoom; }

protected:
    // Qt reports every child that joins or leaves here, so the count needs no help from the
    // frames. A child may still be under construction when it is added, so it is counted and not
    // looked at.
    QVariant itemChange(GraphicsItemChange change, const QVariant &value) override
    {
        if (change == ItemChildAddedChange)
            ++m_frames;
        else if (change == ItemChildRemovedChange)
            --m_frames;
        return QGraphicsItem::itemChange(change, value);
    }

private:
    int m_frames = 0;
};

// Finds the first shelf of the layer with room and makes another only when all are full, so 100
// hidden frames need at least 4 shelves. The layer owns the shelves as their parent, and emptied
// ones stay for reuse. A null layer gives null.
QGraphicsItem *shelfOf(QGraphicsItem *layer)
{
    if (!layer)
        return nullptr;
    const QList<QGraphicsItem *> children = layer->childItems();
    for (QGraphicsItem *child : children) {
        if (child->type() == HiddenFrameShelf::Type
            && static_cast<HiddenFrameShelf *>(child)->hasRoom()) {
            return child;
        }
    }
    return new HiddenFrameShelf(layer);
}

// The square cap carries the stroke half its width past each end, so a line of width 10 can be hit
// up to 5 units beyond its end points.
void setUpStroker(QPainterPathStroker &stroker, double width, Qt::PenJoinStyle join)
{
    stroker.setWidth(width);
    stroker.setCapStyle(Qt::SquareCap);
    stroker.setJoinStyle(join);
}

} // namespace

// --- base ----------------------------------------------------------------------------------

BoardBoundingBox::BoardBoundingBox(int handleCount, BoardStandardObject *object)
    // Made hidden, so it starts on the shelf (moving it there later would ask a frame that is
    // not built yet for its rectangle).
    : BoardObject(shelfOf(boundingLayerOf(object)))
    , m_object(object)
{
    // The squares all start at the origin, because layoutHandles() belongs to the derived classes
    // and cannot be reached from this constructor. They get their places with the first refresh()
    // or syncWithObject(). A negative count gives no handles.
    m_handles.fill(QRectF(0, 0, kHandleSide, kHandleSide), std::max(0, handleCount));
    // Hides the frame in its own right. Being hidden only through the shelf would let it appear as
    // soon as it moved back to a visible layer.
    setVisible(false);
    setAcceptedMouseButtons(Qt::LeftButton);
    if (object) {
        // The frame sits at the object's position, which makes its local coordinates the same as
        // the object's.
        setPos(object->pos());
        // A press on the frame outside the object (half of every handle lies there) would
        // otherwise take the focus from the object before the frame sees the press, and an
        // object without focus has no handles to drag.
        if (object->scene() == scene()) {
            setFlag(ItemIsFocusable, true);
            setFocusProxy(object);
        }
    }
}

BoardBoundingBox::~BoardBoundingBox() = default;

BoardStandardObject *BoardBoundingBox::object() const
{
    return m_object.data();
}

// Gives the real layer whether the frame is on a shelf or not; parentItem() alone would give the
// shelf for a parked frame.
QGraphicsItem *BoardBoundingBox::layer() const
{
    QGraphicsItem *parent = parentItem();
    if (parent && parent->type() == HiddenFrameShelf::Type)
        return parent->parentItem();
    return parent;
}

// Does nothing for a frame without a parent or one already on a shelf, so repeated hiding does not
// move it again.
void BoardBoundingBox::shelve()
{
    QGraphicsItem *parent = parentItem();
    if (!parent || parent->type() == HiddenFrameShelf::Type)
        return;
    // The shelf sits at the layer's origin untransformed: the frame keeps its coordinates.
    setParentItem(shelfOf(parent));
}

void BoardBoundingBox::unshelve()
{
    QGraphicsItem *parent = parentItem();
    if (parent && parent->type() == HiddenFrameShelf::Type)
        setParentItem(parent->parentItem());
}

// Every hiding passes through here, so setVisible(false) is enough to park a frame. isVisibleTo()
// the parent stays true for a frame that is invisible only because its layer is, which is how the
// two cases are told apart.
QVariant BoardBoundingBox::itemChange(GraphicsItemChange change, const QVariant &value)
{
    // Only a frame hidden itself goes to the shelf; one hidden with its layer stays, and so
    // does one being dropped (disabled first), whose object may be half destroyed.
    if (change == ItemVisibleHasChanged && !value.toBool() && isEnabled() && parentItem()
        && !isVisibleTo(parentItem())) {
        shelve();
    }
    return BoardObject::itemChange(change, value);
}

// Tells whether the handles are drawn and can be grabbed; this is not the same as m_active, which
// governs showing the frame. A running drag counts as active whatever happens to focus or
// selection. Otherwise the frame or its object must have the focus and exactly one item must be
// selected.
bool BoardBoundingBox::isActive() const
{
    if (m_currentHandle != -1)
        return true;
    const QGraphicsScene *s = scene();
    if (!s)
        return false;
    const bool focused = hasFocus() || (m_object && m_object->hasFocus());
    return focused && s->selectedItems().size() == 1;
}

// Takes a point in the frame's coordinates and returns the handle's index, or -1. Each square is
// widened by kHandleReach on all sides, so neighbours can overlap on a small object; the lowest
// index then wins, which on a rectangle puts corners before edges.
int BoardBoundingBox::handleAt(QPointF point, bool onlyWhenActive) const
{
    if (onlyWhenActive && !isActive())
        return -1;
    for (int i = 0; i < m_handles.size(); ++i) {
        if (m_handles.at(i).adjusted(-kHandleReach, -kHandleReach, kHandleReach, kHandleReach)
                .contains(point)) {
            return i;
        }
    }
    return -1;
}

void BoardBoundingBox::setHovered(bool hovered)
{
    m_hovered = hovered;
    update();
    showIfWanted();
}

void BoardBoundingBox::setActive(bool active)
{
    m_active = active;
    update();
    showIfWanted();
}

void BoardBoundingBox::showIfWanted()
{
    const bool visible = m_hovered || m_active;
    // A child of the hidden shelf would stay hidden: back onto the layer first.
    if (visible)
        unshelve();
    // Hiding leads through itemChange(), which puts the frame back on a shelf.
    setVisible(visible);
    if (visible)
        setZValue(kShownZ);
}

// Places the handles again without moving the frame; syncWithObject() also takes over the object's
// position.
void BoardBoundingBox::refresh()
{
    layoutHandles(m_handles);
}

void BoardBoundingBox::syncWithObject()
{
    if (m_object)
        setPos(m_object->pos());
    layoutHandles(m_handles);
}

QRectF BoardBoundingBox::boardBoundingRect() const
{
    return frameRect();
}

void BoardBoundingBox::boardPaint(QPainter *painter)
{
    const QColor outline = (m_active || m_hovered) ? kFrameColor : QColor(Qt::transparent);
    // A pen of width 0 is cosmetic in Qt: it stays one pixel wide at any zoom.
    painter->setPen(QPen(outline, 0, Qt::DashLine, Qt::SquareCap, Qt::BevelJoin));
    painter->setBrush(Qt::NoBrush);
    const QPainterPath path = framePath();
    if (!path.isEmpty())
        painter->drawPath(path);
    else
        painter->drawRect(frameRect());
    // The same test guards mousePressEvent(), so handles are drawn just when they can be grabbed.
    if (!isActive())
        return;
    painter->setPen(QPen(kFrameColor, 0, Qt::SolidLine));
    painter->setBrush(Qt::white);
    for (const QRectF &handle : qAsConst(m_handles))
        painter->drawRect(handle);
}

QRectF BoardBoundingBox::handleSquareAt(QPointF centre)
{
    return QRectF(centre.x() - kHandleSide / 2, centre.y() - kHandleSide / 2, kHandleSide,
                  kHandleSide);
}

// Qt then neither paints the item outside shape() nor sends it mouse or hover events there, and
// its children are clipped as well.
void BoardBoundingBox::setClipsToShape()
{
    setFlag(ItemClipsToShape, true);
    setFlag(ItemClipsChildrenToShape, true);
}

void BoardBoundingBox::updateHovered(QGraphicsSceneHoverEvent *event)
{
    // The layer's rectangle starts at the layer origin: a point left of or above the
    // object's position does not count as over the frame.
    const QGraphicsItem *frameLayer = layer();
    setHovered(frameLayer && frameLayer->contains(event->pos()));
}

void BoardBoundingBox::handleHoverEnter(QGraphicsSceneHoverEvent *event)
{
    BoardObject::hoverEnterEvent(event);
    updateHovered(event);
}

void BoardBoundingBox::handleHoverMove(QGraphicsSceneHoverEvent *event)
{
    BoardObject::hoverMoveEvent(event);
    updateHovered(event);
    // Handles of an inactive frame are not found, so the plain arrow is shown over them.
    const int handle = handleAt(event->pos(), true);
    if (handle >= 0)
        setHandleCursor(handle);
    else
        setCursor(Qt::ArrowCursor);
    update();
}

// Clears the hover state whatever the event's position is. The frame stays visible only if
// m_active is set.
void BoardBoundingBox::handleHoverLeave(QGraphicsSceneHoverEvent *event)
{
    m_hovered = false;
    update();
    showIfWanted();
    BoardObject::hoverLeaveEvent(event);
}

void BoardBoundingBox::hoverEnterEvent(QGraphicsSceneHoverEvent *event)
{
    handleHoverEnter(event);
}

void BoardBoundingBox::hoverMoveEvent(QGraphicsSceneHoverEvent *event)
{
    handleHoverMove(event);
}

void BoardBoundingBox::hoverLeaveEvent(QGraphicsSceneHoverEvent *event)
{
    handleHoverLeave(event);
}

void BoardBoundingBox::mousePressEvent(QGraphicsSceneMouseEvent *event)
{
    if (isActive()) {
        m_currentHandle = handleAt(event->pos(), false);
        if (m_currentHandle != -1) {
            // Accepting the press makes the frame the mouse grabber, so the moves and the release
            // of this drag come here and not to the object.
            event->accept();
            return;
        }
    }
    // Not a handle: the press goes on to the object below.
    BoardObject::mousePressEvent(event);
}

void BoardBoundingBox::mouseMoveEvent(QGraphicsSceneMouseEvent *event)
{
    if (m_currentHandle == -1) {
        BoardObject::mouseMoveEvent(event);
        return;
    }
    // A point that is not finite would pass into the object's position and the frame's geometry,
    // so the move is ignored and the drag goes on with the next one.
    if (!m_object || !isFiniteBoardPoint(event->scenePos()))
        return;
    // Qt has to hear of the change while the old bounding rectangle still holds, or the scene's
    // index goes stale; dragHandle() alters it below.
    prepareGeometryChange();
    clampSceneMouseEvent(event);
    // Converts to the object's own coordinates: with the object at (100, 50) and the pointer at
    // (130, 70) on the layer, the handle goes to (30, 20). The position is read anew for each move
    // because dragHandle() may have shifted the object.
    const QPointF point = m_object->sceneToLayer(event->scenePos()) - m_object->pos();
    dragHandle(m_currentHandle, point);
    layoutHandles(m_handles);
    emit resizing();
}

void BoardBoundingBox::mouseReleaseEvent(QGraphicsSceneMouseEvent *event)
{
    if (m_currentHandle == -1) {
        BoardObject::mouseReleaseEvent(event);
        return;
    }
    // The handle is released before the signal, so isActive() no longer counts a drag while
    // receivers of resized() run. Giving the object the focus lets the frame stay active if it is
    // the single selected item.
    m_currentHandle = -1;
    if (m_object)
        m_object->setFocus(Qt::OtherFocusReason);
    emit resized();
}

// --- rectangular ---------------------------------------------------------------------------

BoardRectangularBoundingBox::BoardRectangularBoundingBox(int handleCount,
                                                         BoardStandardObject *object)
    : BoardBoundingBox(handleCount == 8 ? 8 : 4, object)
{
    // Twice the margin as width lets the band reach one margin to each side of the object's
    // rectangle, so its outer edge meets m_frame. Any handle count other than 8 has become 4, the
    // corners alone.
    setUpStroker(m_stroker, 2 * kFrameMargin, Qt::MiterJoin);
    // No clip to the band: it ends exactly at the outer edges of the handles, whose right and
    // bottom edges would be cut off. The band still alone takes the mouse.
    if (object)
        readObject();
}

void BoardRectangularBoundingBox::readObject()
{
    const BoardStandardObject *o = object();
    if (!o)
        return;
    const QRectF r = o->boardBoundingRect();
    m_frame = r.adjusted(-kFrameMargin, -kFrameMargin, kFrameMargin, kFrameMargin);
    // A 200 by 100 object gives 2. A height of 0 gives infinity or NaN, and a width of 0 gives 0;
    // neither can be used as a ratio.
    const double aspect = r.width() / r.height();
    // A flat or empty object has no ratio to keep; 1 keeps corner drags finite.
    m_aspect = std::isfinite(aspect) && aspect > 0 ? aspect : 1.0;
}

// The object's rectangle, recovered from m_frame by taking the margin off again. During a drag it
// already has the new extent.
QRectF BoardRectangularBoundingBox::innerRect() const
{
    return m_frame.adjusted(kFrameMargin, kFrameMargin, -kFrameMargin, -kFrameMargin);
}

// The object is read before the base class runs, because placing the handles depends on m_frame.
void BoardRectangularBoundingBox::syncWithObject()
{
    prepareGeometryChange();
    readObject();
    BoardBoundingBox::syncWithObject();
}

QPainterPath BoardRectangularBoundingBox::framePath() const
{
    QPainterPath path;
    path.addRect(innerRect());
    return path;
}

// Only a band along the edges, not the area inside, so presses within the rectangle are not caught
// by the frame.
QPainterPath BoardRectangularBoundingBox::shape() const
{
    return m_stroker.createStroke(framePath());
}

void BoardRectangularBoundingBox::layoutHandles(QVector<QRectF> &handles)
{
    const QRectF r = innerRect();
    // The order fixes the handle numbers: 0 to 3 are the corners, 4 top, 5 left, 6 right and 7
    // bottom. setHandleCursor() and dragHandle() rely on it, so all three must change together. A
    // frame with 4 handles uses the corners only.
    const QPointF centres[8] = {
        r.topLeft(),
        r.topRight(),
        r.bottomLeft(),
        r.bottomRight(),
        QPointF(r.center().x(), r.top()),
        QPointF(r.left(), r.center().y()),
        QPointF(r.right(), r.center().y()),
        QPointF(r.center().x(), r.bottom()),
    };
    for (int i = 0; i < handles.size() && i < 8; ++i)
        handles[i] = handleSquareAt(centres[i]);
}

void BoardRectangularBoundingBox::setHandleCursor(int handle)
{
    switch (handle) {
    case 0:
    case 3:
        setCursor(Qt::SizeFDiagCursor);
        break;
    case 1:
    case 2:
        setCursor(Qt::SizeBDiagCursor);
        break;
    case 5:
    case 6:
        setCursor(Qt::SizeHorCursor);
        break;
    case 4:
    case 7:
        setCursor(Qt::SizeVerCursor);
        break;
    default:
        break;
    }
}

// Works out the new rectangle in the object's coordinates, moves the object to its top-left corner
// and keeps the extent in m_frame. The object's size is not set here.
void BoardRectangularBoundingBox::dragHandle(int handle, QPointF p)
{
    BoardStandardObject *o = object();
    if (!o || handle < 0 || handle >= handles().size() || !isFiniteBoardPoint(p))
        return;
    QRectF r = innerRect();
    const double m = m_minimumExtent;
    if (handle < 4) {
        // Corners keep the ratio around the opposite corner, growing the smaller side.
        const QPointF anchor = handle == 0 ? r.bottomRight()
                             : handle == 1 ? r.bottomLeft()
                             : handle == 2 ? r.topRight()
                                           : r.topLeft();
        const bool towardsLeft = handle == 0 || handle == 2;
        const bool towardsTop = handle == 0 || handle == 1;
        // Distances are measured away from the anchor, so a pointer dragged past it gives a
        // negative value and the minimum applies; the rectangle cannot flip over.
        double w = std::max(m, towardsLeft ? anchor.x() - p.x() : p.x() - anchor.x());
        double h = std::max(m, towardsTop ? anchor.y() - p.y() : p.y() - anchor.y());
        // With a ratio of 2, a drag to 100 by 80 gives 1.25 and the width grows to 160; a drag to
        // 200 by 50 gives 4 and the height grows to 100.
        if (w / h > m_aspect)
            h = w / m_aspect;
        else
            w = h * m_aspect;
        // Built outwards from the anchor, so the opposite corner stays in place.
        r = QRectF(towardsLeft ? anchor.x() - w : anchor.x(), towardsTop ? anchor.y() - h : anchor.y(),
                   w, h);
    } else {
        switch (handle) {
        case 4:
            // The moving edge stops the minimum extent short of the opposite one: with a minimum
            // of 10 and the bottom at 100, a drag to 95 leaves the top at 90.
            r.setTop(std::min(p.y(), r.bottom() - m));
            break;
        case 5:
            r.setLeft(std::min(p.x(), r.right() - m));
            break;
        case 6:
            r.setRight(std::max(r.left() + m, p.x()));
            break;
        default:
            r.setBottom(std::max(r.top() + m, p.y()));
            break;
        }
        // Dragging an edge changes the ratio, and later corner drags keep the new one.
        m_aspect = r.width() / r.height();
    }
    // The top-left is an offset from the object's old position: a left edge dragged to -10 moves
    // the object 10 to the left. The frame's rectangle then starts at (0, 0) again, so the shift
    // is not applied twice.
    o->setPos(o->pos() + r.topLeft());
    m_frame = QRectF(0, 0, r.width(), r.height())
                  .adjusted(-kFrameMargin, -kFrameMargin, kFrameMargin, kFrameMargin);
}

// --- outlined -------------------------------------------------------------------------------

BoardOutlineBoundingBox::BoardOutlineBoundingBox(int handleCount, BoardStandardObject *shape,
                                                 int hitWidth, Qt::PenJoinStyle join)
    : BoardBoundingBox(handleCount, shape)
{
    setUpStroker(m_thinStroker, hitWidth, join);
    // Two units wider in total, so the wide outline reaches one unit further than the thin one on
    // each side.
    setUpStroker(m_wideStroker, hitWidth + 2, join);
    setClipsToShape();
}

// Both outlines come from the same path, so they stay in step. Simplifying merges stroke parts
// that overlap into a single outline.
void BoardOutlineBoundingBox::setOutlines(const QPainterPath &path, bool simplify)
{
    m_thinOutline = m_thinStroker.createStroke(path);
    m_wideOutline = m_wideStroker.createStroke(path);
    if (simplify) {
        m_thinOutline = m_thinOutline.simplified();
        m_wideOutline = m_wideOutline.simplified();
    }
}

// Outlines come first, since rebuilding them reads the shape's current geometry, which the handles
// are then placed by.
void BoardOutlineBoundingBox::refresh()
{
    prepareGeometryChange();
    rebuildOutlines();
    layoutHandles(handleRects());
}

void BoardOutlineBoundingBox::syncWithObject()
{
    prepareGeometryChange();
    rebuildOutlines();
    BoardBoundingBox::syncWithObject();
}

// --- linear --------------------------------------------------------------------------------

BoardLinearBoundingBox::BoardLinearBoundingBox(BoardStandardObject *shape)
    : BoardOutlineBoundingBox(2, shape, lineOf(shape) ? lineOf(shape)->hitWidth() : 0,
                              Qt::BevelJoin)
    , m_shape(lineOf(shape))
{
    // Called from here because the base constructor cannot reach this class's override.
    rebuildOutlines();
}

void BoardLinearBoundingBox::rebuildOutlines()
{
    // m_shape is the same object seen through another interface, so it may be used only while
    // object() is not null. Without it the last known line stays.
    if (m_shape && object())
        m_line = m_shape->line();
    outlineLine();
}

// Outlines the frame's own m_line without asking the shape, so a drag shows its new end points
// even if the shape still has the old ones.
void BoardLinearBoundingBox::outlineLine()
{
    QPainterPath path(m_line.p1());
    path.lineTo(m_line.p2());
    setOutlines(path, false);
}

void BoardLinearBoundingBox::layoutHandles(QVector<QRectF> &handles)
{
    if (handles.size() > 0)
        handles[0] = handleSquareAt(m_line.p1());
    if (handles.size() > 1)
        handles[1] = handleSquareAt(m_line.p2());
}

void BoardLinearBoundingBox::setHandleCursor(int handle)
{
    if (handle == 0 || handle == 1)
        setCursor(Qt::SizeAllCursor);
}

// Moves one end and leaves the other where it is on the board. The new line is kept in m_line; of
// the object only the position is changed.
void BoardLinearBoundingBox::dragHandle(int handle, QPointF p)
{
    BoardStandardObject *o = object();
    if (!o || (handle != 0 && handle != 1) || !isFiniteBoardPoint(p))
        return;
    if (handle == 0)
        m_line.setP1(p);
    else
        m_line.setP2(p);
    // The object's position stays the top-left of the line's box.
    const QPointF t(std::min(m_line.x1(), m_line.x2()), std::min(m_line.y1(), m_line.y2()));
    // If a line from (0, 0) to (50, 20) has its first end dragged to (-10, 5), t is (-10, 5). The
    // object moves by that much and the line becomes (0, 0) to (60, 15), so both ends keep their
    // places on the board.
    o->setPos(o->pos() + t);
    m_line.translate(-t);
    outlineLine();
}

// --- polyline ------------------------------------------------------------------------------

BoardPolylineBoundingBox::BoardPolylineBoundingBox(BoardStandardObject *shape)
    : BoardOutlineBoundingBox(polylineOf(shape) ? polylineOf(shape)->pointCount() : 0, shape,
                              polylineOf(shape) ? polylineOf(shape)->hitWidth() : 0,
                              Qt::MiterJoin)
    , m_shape(polylineOf(shape))
{
    rebuildOutlines();
}

void BoardPolylineBoundingBox::rebuildOutlines()
{
    QPainterPath path;
    if (m_shape && object()) {
        path.addPolygon(m_shape->polygon());
        // addPolygon() leaves the path open, so without this a closed shape would lack the outline
        // of its last side.
        if (m_shape->isClosed())
            path.closeSubpath();
    }
    // Strokes of neighbouring or crossing segments overlap, hence the simplified outlines here,
    // unlike for a single line.
    setOutlines(path, true);
}

void BoardPolylineBoundingBox::layoutHandles(QVector<QRectF> &handles)
{
    if (!m_shape || !object())
        return;
    const QPolygonF points = m_shape->polygon();
    // A shape that gained or lost points keeps the handles where they were.
    if (handles.isEmpty() || handles.size() != points.size())
        return;
    // Handle i marks point i, the pairing dragHandle() relies on when it passes the index on to
    // movePoint().
    for (int i = 0; i < handles.size(); ++i)
        handles[i] = handleSquareAt(points.at(i));
}

void BoardPolylineBoundingBox::setHandleCursor(int handle)
{
    if (handle >= 0 && handle < handles().size())
        setCursor(Qt::SizeAllCursor);
}

// The point is moved in the shape itself, and the outlines are then read back from it. Rectangular
// and linear frames instead keep the dragged geometry in the frame.
void BoardPolylineBoundingBox::dragHandle(int handle, QPointF p)
{
    if (!m_shape || !object() || !isFiniteBoardPoint(p))
        return;
    m_shape->movePoint(handle, p);
    rebuildOutlines();
}

// --- static --------------------------------------------------------------------------------

BoardStaticBoundingBox::BoardStaticBoundingBox(BoardStandardObject *object)
    : BoardBoundingBox(0, object)
{
    setUpStroker(m_stroker, 2, Qt::MiterJoin);
    setClipsToShape();
}

// Asks the object each time and stores nothing, so a changed size shows at the next call. Without
// an object the rectangle is empty.
QRectF BoardStaticBoundingBox::frameRect() const
{
    const BoardStandardObject *o = object();
    return o ? o->boardBoundingRect() : QRectF();
}

// A band 2 units wide along the edges, one to each side. The inside is not part of the shape, so
// the frame takes no mouse events there.
QPainterPath BoardStaticBoundingBox::shape() const
{
    QPainterPath path;
    path.addRect(frameRect());
    return m_stroker.createStroke(path);
}

} // namespace OV
