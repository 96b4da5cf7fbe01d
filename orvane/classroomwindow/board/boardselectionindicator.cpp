/*
 * Stretches a band from the press point to the pointer and applies it to the scene under it. Press
 * and move events both end in track(), which sets the band in layer coordinates and passes the
 * same area in scene coordinates on. A selection band hands that area to the scene's own
 * selection, while an erase band dims the objects it touches and detaches them on release.
 */
#include "orvane/classroomwindow/board/boardselectionindicator.h"

#include <QBrush>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QPainterPath>
#include <QPen>

namespace OV {

namespace {

const QColor kBandPen(QStringLiteral("#3381FF"));
const QColor kSelectionFill(QStringLiteral("#4FDAE7EF"));
// A click without movement still touches a small area.
constexpr double kClickExtent = 5.0;

} // namespace

BoardSelectionIndicator::BoardSelectionIndicator(int kind, BoardLayer *layer)
    : BoardLayerObject(false, layer)
    , m_kind(kind)
{
    setFlag(ItemHasNoContents, true);
    m_band = new QGraphicsRectItem(this);
    // Width 0 makes a cosmetic pen, one pixel wide at any view scale.
    QPen pen(kBandPen, 0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    if (kind == Selection) {
        m_band->setPen(pen);
        m_band->setBrush(QBrush(kSelectionFill));
    } else if (kind == AreaErase) {
        pen.setStyle(Qt::DashLine);
        m_band->setPen(pen);
        m_band->setBrush(Qt::NoBrush);
    }
}

BoardSelectionIndicator::~BoardSelectionIndicator() = default;

QRectF BoardSelectionIndicator::bandRect() const
{
    return m_band->rect();
}

QList<BoardLayerObject *> BoardSelectionIndicator::markedObjects() const
{
    QList<BoardLayerObject *> objects;
    for (const QPointer<BoardLayerObject> &object : m_marked) {
        if (object)
            objects.append(object.data());
    }
    return objects;
}

void BoardSelectionIndicator::onMouseMove(QGraphicsSceneMouseEvent *event)
{
    track(event);
}

void BoardSelectionIndicator::onMousePress(QGraphicsSceneMouseEvent *event)
{
    // Lets an erase click without movement mark what lies under it; a selection band does nothing
    // until the first move.
    if (m_kind == AreaErase)
        track(event);
}

void BoardSelectionIndicator::onMouseRelease(QGraphicsSceneMouseEvent *)
{
    // Deletion waits for the event loop, so the members stay usable below.
    deleteLater();
    if (m_kind != AreaErase)
        return;
    const QList<BoardLayerObject *> marked = markedObjects();
    m_marked.clear();
    for (BoardLayerObject *object : marked)
        object->detachFromLayer();
}

void BoardSelectionIndicator::track(QGraphicsSceneMouseEvent *event)
{
    if (!event || !layer())
        return;
    // The bounding rect comes from the band, so the scene must be told before setRect() changes
    // it.
    prepareGeometryChange();
    const QPointF d = sceneToLayer(event->buttonDownScenePos(Qt::LeftButton));
    const QPointF p = sceneToLayer(event->scenePos());
    // Allows dragging in any direction: press (50,40) and pointer (20,60) give (20,40) to (50,60).
    const QPointF topLeft(qMin(d.x(), p.x()), qMin(d.y(), p.y()));
    QPointF bottomRight(qMax(d.x(), p.x()), qMax(d.y(), p.y()));
    m_band->setRect(QRectF(topLeft, bottomRight));
    // The drawn band keeps its zero size; only the tested area grows, from (10,20) to (15,25) for
    // a click at (10,20).
    if (topLeft == bottomRight)
        bottomRight = topLeft + QPointF(kClickExtent, kClickExtent);
    const QRectF area(layerToScene(topLeft), layerToScene(bottomRight));
    QGraphicsScene *s = scene();
    if (!s)
        return;
    if (m_kind == Selection) {
        QPainterPath path;
        path.addRect(area);
        s->setSelectionArea(path);
    } else if (m_kind == AreaErase) {
        mark(area);
    }
}

void BoardSelectionIndicator::mark(const QRectF &sceneArea)
{
    QHash<BoardLayerObject *, QPointer<BoardLayerObject>> touched;
    const QList<QGraphicsItem *> items = scene()->items(sceneArea, Qt::IntersectsItemShape,
                                                        Qt::DescendingOrder);
    for (QGraphicsItem *item : items) {
        auto *object = boardItemCast<BoardLayerObject>(item);
        if (!object || !object->isSelectable())
            continue;
        object->setDimmed(true);
        touched.insert(object, QPointer<BoardLayerObject>(object));
        // What stays in m_marked after the loop has left the band. With A and B marked and B and C
        // now touched, only A remains and is undimmed.
        m_marked.remove(object);
    }
    for (const QPointer<BoardLayerObject> &left : qAsConst(m_marked)) {
        if (left)
            left->setDimmed(false);
    }
    m_marked = touched;
}

QRectF BoardSelectionIndicator::boardBoundingRect() const
{
    return m_band ? m_band->boundingRect() : QRectF();
}

void BoardSelectionIndicator::boardPaint(QPainter *) {}

} // namespace OV
