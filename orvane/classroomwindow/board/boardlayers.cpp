/*
 * Gives the object, bounding and indicator layers what they add to the plain layer: reporting
 * edited objects after a mouse release, and holding the current rubber band.
 */
#include "orvane/classroomwindow/board/boardlayers.h"

#include "orvane/classroomwindow/board/boardselectionindicator.h"
#include "orvane/classroomwindow/board/boardstandardobject.h"

#include <QGraphicsScene>

namespace OV {

BoardObjectLayer::BoardObjectLayer(QGraphicsScene *scene)
    : BoardLayer(true, scene)
{
}

void BoardObjectLayer::onMouseMove(QGraphicsSceneMouseEvent *) {}

void BoardObjectLayer::onMousePress(QGraphicsSceneMouseEvent *) {}

void BoardObjectLayer::onMouseRelease(QGraphicsSceneMouseEvent *)
{
    const QGraphicsScene *s = scene();
    if (!s)
        return;
    // The list is a copy, so a slot of modified() that changes the selection does not disturb the
    // loop.
    const QList<QGraphicsItem *> selected = s->selectedItems();
    for (QGraphicsItem *item : selected) {
        if (auto *object = boardItemCast<BoardStandardObject>(item))
            emit object->modified();
    }
}

BoardBoundingLayer::BoardBoundingLayer(QGraphicsScene *scene)
    : BoardLayer(true, scene)
{
}

BoardSelectionIndicator *BoardBoundingLayer::currentIndicator() const
{
    return m_indicator.data();
}

BoardSelectionIndicator *BoardBoundingLayer::startSelection()
{
    return startIndicator(BoardSelectionIndicator::Selection);
}

BoardSelectionIndicator *BoardBoundingLayer::startAreaErase()
{
    return startIndicator(BoardSelectionIndicator::AreaErase);
}

BoardSelectionIndicator *BoardBoundingLayer::startIndicator(int kind)
{
    // The old band lives on until the event loop runs again, but it stops being the current one at
    // once. The guarded pointer also turns null if a band is destroyed elsewhere.
    if (m_indicator)
        m_indicator->deleteLater();
    m_indicator = new BoardSelectionIndicator(kind, this);
    return m_indicator.data();
}

// Unscaled, so updateTransform returns early and markers keep their pixel size in a view of any
// width.
BoardIndicatorLayer::BoardIndicatorLayer(QGraphicsScene *scene)
    : BoardLayer(false, scene)
{
}

} // namespace OV
