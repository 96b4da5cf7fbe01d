/*
 * Hands Qt's geometry and paint calls to the board's own virtuals and finds the scene, view and
 * context an item belongs to. Entering and leaving a scene is reported from itemChange(), which
 * removeItem() in destroy() also sets off. For an item in a scene, destroy() therefore runs
 * onRemovedFromScene() first and emits destroyed() after it.
 */
#include "orvane/classroomwindow/board/boardobject.h"

#include "orvane/classroomwindow/board/boardcontext.h"
#include "orvane/classroomwindow/board/boardscene.h"
#include "orvane/classroomwindow/board/boardview.h"

#include <QGraphicsScene>

namespace OV {

BoardObject::BoardObject(QGraphicsItem *parent)
    : QGraphicsObject(parent)
{
}

BoardObject::~BoardObject() = default;

void BoardObject::onAddedToScene(QGraphicsScene *) {}

void BoardObject::onRemovedFromScene(QGraphicsScene *) {}

QRectF BoardObject::boundingRect() const
{
    return boardBoundingRect();
}

void BoardObject::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    boardPaint(painter);
}

BoardScene *BoardObject::boardScene() const
{
    return qobject_cast<BoardScene *>(scene());
}

BoardView *BoardObject::boardView() const
{
    QGraphicsScene *s = scene();
    return s ? qobject_cast<BoardView *>(s->parent()) : nullptr;
}

BoardContext *BoardObject::boardContext() const
{
    const BoardScene *s = boardScene();
    return s ? s->boardContext() : BoardContext::defaultContext();
}

void BoardObject::destroy()
{
    // Only posted here: the object lives on until control is back in the event loop, so directly
    // connected slots of destroyed() can still read it.
    deleteLater();
    if (QGraphicsScene *s = scene())
        s->removeItem(this);
    emit destroyed();
}

QVariant BoardObject::itemChange(GraphicsItemChange change, const QVariant &value)
{
    // Sent before the change takes hold, so scene() is still the old one.
    if (change == ItemSceneChange) {
        QGraphicsScene *current = scene();
        auto *next = value.value<QGraphicsScene *>();
        if (current && !next)
            onRemovedFromScene(current);
        else if (!current && next)
            onAddedToScene(next);
    }
    return QGraphicsObject::itemChange(change, value);
}

} // namespace OV
