/*
 * Keeps a board object, its selection frame and its toolbar in step. The frame is a separate item,
 * so itemChange() passes position, visibility and selection on to it, and the focus events decide
 * which of the two takes the hover. setCreatorUid() settles what the local user may do and has to
 * come before tool actions are added. Removal takes one of two paths: detachFromLayer() tells the
 * scene, discard() does not.
 */
#include "orvane/classroomwindow/board/boardstandardobject.h"

#include "orvane/classroomwindow/board/boardboundingbox.h"
#include "orvane/classroomwindow/board/boardcontext.h"
#include "orvane/classroomwindow/board/boardglobaldata.h"
#include "orvane/classroomwindow/board/boardscene.h"
#include "orvane/classroomwindow/board/boardtoolbar.h"
#include "orvane/classroomwindow/board/boardview.h"

namespace OV {

BoardStandardObject::BoardStandardObject(bool lazy, BoardLayer *layer)
    : BoardLayerObject(lazy, layer)
{
    setZValue(kUnassignedZ);
}

BoardStandardObject::~BoardStandardObject()
{
    // Each goes with a focus-out to this object, which must not reach the half-freed item.
    BoardToolBar *bar = m_toolBar.data();
    // Cleared before the delete, so a focusOutEvent() raised by it finds no toolbar and does not
    // schedule the same one for deletion again.
    m_toolBar = nullptr;
    delete bar;
    dropBoundingBox();
}

BoardBoundingBox *BoardStandardObject::boundingBox() const
{
    return m_boundingBox.data();
}

BoardToolBar *BoardStandardObject::toolBar() const
{
    return m_toolBar.data();
}

int BoardStandardObject::setZOrder(int z)
{
    // The order starts at -1, so passing -1 to a new object changes nothing and it stays at
    // kUnassignedZ, drawn above siblings with lower values.
    if (z != m_zOrder) {
        m_zOrder = z;
        setZValue(z);
    }
    return z;
}

void BoardStandardObject::setCreatorUid(int uid)
{
    m_creatorUid = uid;
    m_editable = boardContext()->globalData()->canEditObjectsOf(uid);
    setEnabled(m_editable);
    setFlag(ItemIsMovable, m_editable);
    setFlag(ItemIsFocusable, m_editable);
    setFlag(ItemIsSelectable, m_editable);
    // Qt reports position changes to itemChange() only with this flag; without it the frame and
    // the toolbar would not follow a move.
    setFlag(ItemSendsGeometryChanges, m_editable);
    setAcceptHoverEvents(m_editable);
    if (m_boundingBox)
        m_boundingBox->setOpacity(m_editable ? 1.0 : 0.0);
    setSelectedState(m_editable);
}

bool BoardStandardObject::isOwn() const
{
    return m_creatorUid == boardContext()->globalData()->localUid();
}

// Switches moving and focus without touching m_editable, the enabled state or the selectable flag.
// The next setCreatorUid() overrides it.
void BoardStandardObject::setMovable(bool movable)
{
    setFlag(ItemIsMovable, movable);
    setFlag(ItemIsFocusable, movable);
    if (m_boundingBox)
        m_boundingBox->setOpacity(movable ? 1.0 : 0.0);
}

// May be called repeatedly: an existing frame is kept. The kind of frame comes from a virtual
// call, so a call from this class's constructor would get the default, which is none.
void BoardStandardObject::buildBoundingBox()
{
    if (m_boundingBox)
        return;
    m_boundingBox = createBoundingBox();
    if (!m_boundingBox)
        return;
    // A frame made after the rights were set still shows only for an editable object.
    m_boundingBox->setOpacity(m_editable ? 1.0 : 0.0);
    m_boundingBox->refresh();
}

void BoardStandardObject::addToolAction(const BoardToolAction &action)
{
    // Objects start out not editable, so an action added before setCreatorUid() has granted the
    // right is dropped silently.
    if (m_editable)
        m_toolActions.append(action);
}

void BoardStandardObject::ensureToolBar()
{
    // focusOutEvent() removes the bar, so it is built anew from the stored actions when next
    // needed. An object without actions gets none.
    if (!m_toolBar && !m_toolActions.isEmpty())
        m_toolBar = new BoardToolBar(this, m_toolActions);
}

void BoardStandardObject::updateToolBarPosition()
{
    if (m_toolBar)
        m_toolBar->updatePosition();
}

void BoardStandardObject::centerInView()
{
    const BoardView *view = boardView();
    if (!view)
        return;
    const QRectF visible = sceneToLayer(QRectF(view->visibleRect()));
    const QSizeF size = boardBoundingRect().size();
    // Half the spare room goes on each side: a visible left of 100 and width of 800 with an object
    // 200 wide give x = 400. An object larger than the view gets a negative offset and is still
    // centred.
    setPos(visible.left() + (visible.width() - size.width()) * 0.5,
           visible.top() + (visible.height() - size.height()) * 0.5);
}

void BoardStandardObject::discard()
{
    destroy();
    dropBoundingBox();
}

void BoardStandardObject::dropBoundingBox()
{
    if (!m_boundingBox)
        return;
    BoardBoundingBox *frame = m_boundingBox.data();
    // Cleared first, so events set off by disabling, hiding or deleting the frame find no frame on
    // this object.
    m_boundingBox = nullptr;
    frame->setEnabled(false);
    frame->setVisible(false);
    delete frame;
}

// Tells whether a handle is in use, not whether the frame can be seen; -1 means no handle.
bool BoardStandardObject::isBoundingBoxShown()
{
    return m_boundingBox && m_boundingBox->currentHandle() != -1;
}

QPointF BoardStandardObject::position()
{
    return pos();
}

void BoardStandardObject::setPosition(QPointF position)
{
    setPos(position);
}

void BoardStandardObject::setSelectedState(bool) {}

BoardBoundingBox *BoardStandardObject::createBoundingBox()
{
    return nullptr;
}

void BoardStandardObject::setBoundingBoxVisible(bool visible)
{
    // Only hiding is passed on. An object that becomes visible again does not bring its frame back
    // through this call.
    if (!visible && m_boundingBox)
        m_boundingBox->setVisible(false);
}

void BoardStandardObject::setBoundingBoxActive(bool active)
{
    if (m_boundingBox)
        m_boundingBox->setActive(active);
}

void BoardStandardObject::onPositionChanged(QPointF)
{
    // The frame is given the object's own position unconverted, so both must be placed in the same
    // coordinates.
    if (m_boundingBox)
        m_boundingBox->setPos(pos());
}

void BoardStandardObject::detachFromLayer()
{
    // A frame handle in the middle of a drag keeps the object.
    if (isBoundingBoxShown())
        return;
    // Fetched before destroy(), after which the layer is no longer asked for. The object itself is
    // still used below, so destroy() must not free it at once.
    BoardScene *s = layer() ? layer()->boardScene() : nullptr;
    destroy();
    dropBoundingBox();
    if (s)
        emit s->elementRemoved(this);
}

QVariant BoardStandardObject::itemChange(GraphicsItemChange change, const QVariant &value)
{
    switch (change) {
    case ItemPositionChange:
        // Reads the position before the change; the release places the toolbar again.
        if (m_toolBar)
            m_toolBar->updatePosition();
        break;
    case ItemPositionHasChanged:
        onPositionChanged(value.toPointF());
        break;
    case ItemVisibleHasChanged:
        setBoundingBoxVisible(value.toBool());
        break;
    case ItemSelectedHasChanged:
        setBoundingBoxActive(value.toBool());
        break;
    default:
        break;
    }
    // For ItemPositionChange Qt applies the value returned here as the new position, so the base
    // class's answer must be passed back.
    return BoardLayerObject::itemChange(change, value);
}

void BoardStandardObject::focusInEvent(QFocusEvent *event)
{
    BoardLayerObject::focusInEvent(event);
    // While focused the frame, which lies above the object, takes the hover.
    setAcceptHoverEvents(false);
    if (m_boundingBox)
        m_boundingBox->setAcceptHoverEvents(true);
}

void BoardStandardObject::focusOutEvent(QFocusEvent *event)
{
    BoardLayerObject::focusOutEvent(event);
    if (m_toolBar) {
        // Deferred, so a focus change raised while the bar handles an event does not free it under
        // that code. The pointer is cleared at once, which lets ensureToolBar() build a new bar
        // straight away.
        m_toolBar->deleteLater();
        m_toolBar = nullptr;
    }
    setAcceptHoverEvents(true);
    if (m_boundingBox)
        m_boundingBox->setAcceptHoverEvents(false);
}

// Hover reaches the frame only while the select tool is on; with another tool the frame's handles
// do not react.
bool BoardStandardObject::forwardsHover() const
{
    const BoardScene *s = boardScene();
    return m_boundingBox && s && s->toolMode() == BoardToolSelect;
}

void BoardStandardObject::hoverEnterEvent(QGraphicsSceneHoverEvent *event)
{
    BoardLayerObject::hoverEnterEvent(event);
    if (forwardsHover())
        m_boundingBox->handleHoverEnter(event);
}

void BoardStandardObject::hoverMoveEvent(QGraphicsSceneHoverEvent *event)
{
    BoardLayerObject::hoverMoveEvent(event);
    if (forwardsHover())
        m_boundingBox->handleHoverMove(event);
}

void BoardStandardObject::hoverLeaveEvent(QGraphicsSceneHoverEvent *event)
{
    BoardLayerObject::hoverLeaveEvent(event);
    if (forwardsHover())
        m_boundingBox->handleHoverLeave(event);
}

void BoardStandardObject::mouseReleaseEvent(QGraphicsSceneMouseEvent *event)
{
    // The base class finishes the click or move first, so the toolbar is placed at the object's
    // final position. Only an object with an active frame gets one.
    BoardLayerObject::mouseReleaseEvent(event);
    if (!m_boundingBox || !m_boundingBox->isActive())
        return;
    ensureToolBar();
    updateToolBarPosition();
}

} // namespace OV
