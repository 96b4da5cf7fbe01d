/*
 * Runs one board: it stacks the layers, routes mouse, key, pen and remote input to them, and
 * manages local objects and their uploads. A left press picks a mouse handler by tool mode; moves
 * go to that handler until the left release drops it. Local objects need an id from the context
 * before they are announced. Objects marked lazy are resumed and suspended as the view scrolls,
 * and uploads wait in a table shared by the whole process until their URL arrives.
 */
#include "orvane/classroomwindow/board/boardscene.h"

#include "orvane/classroomwindow/board/boardboundingbox.h"
#include "orvane/classroomwindow/board/boardcontext.h"
#include "orvane/classroomwindow/board/boardgeometry.h"
#include "orvane/classroomwindow/board/boardglobaldata.h"
#include "orvane/classroomwindow/board/boardgraphrecords.h"
#include "orvane/classroomwindow/board/boardindicators.h"
#include "orvane/classroomwindow/board/boardpenevent.h"
#include "orvane/classroomwindow/board/boardlayers.h"
#include "orvane/classroomwindow/board/boardmediaobject.h"
#include "orvane/classroomwindow/board/boardmediaupload.h"
#include "orvane/classroomwindow/board/boardpictureobject.h"
#include "orvane/classroomwindow/board/boardmultimedialayer.h"
#include "orvane/classroomwindow/board/boardselectionindicator.h"
#include "orvane/classroomwindow/board/boardshapeobject.h"
#include "orvane/classroomwindow/board/boardstandardobject.h"
#include "orvane/classroomwindow/board/boardtextobject.h"
#include "orvane/classroomwindow/board/boardtoolbar.h"
#include "orvane/classroomwindow/board/boardview.h"
#include "orvane/classroomwindow/board/boardwritinglayer.h"

#include <QCoreApplication>
#include <QGraphicsSceneHelpEvent>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsSceneWheelEvent>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QToolTip>

#include <cmath>

namespace OV {

namespace {

// The point is mapped into the item's own coordinates, so the test also works for a parent or a
// mouse grabber that did not come from a lookup at that point.
bool shapeHolds(const QGraphicsItem *item, const QPointF &scenePos)
{
    return item->shape().contains(item->mapFromScene(scenePos));
}

const Qt::MouseButton kInputButtons[] = {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton};

Q_LOGGING_CATEGORY(lcSceneUpload, "ov.board.upload")

struct PendingUpload
{
    // A plain interface pointer cannot tell that its object was deleted. The guard beside it turns
    // null then, so it must be checked before the notifier is called.
    IBoardUploadNotifier *notifier = nullptr;
    QPointer<QObject> guard;
};

// Incremented before use, so the first id is 1 and 0 stays free to mean that no upload was
// registered. Counter and table are shared by all scenes and have no lock, so they must be used
// from one thread.
int &uploadCounter()
{
    static int counter = 0;
    return counter;
}

QHash<int, PendingUpload> &pendingUploads()
{
    static QHash<int, PendingUpload> table;
    return table;
}

} // namespace

// The view becomes the scene's parent, which is where boardView() finds it again. Without a view
// the default context is used.
BoardScene::BoardScene(BoardView *view)
    : QGraphicsScene(view)
    , m_context(view ? view->boardContext() : BoardContext::defaultContext())
{
    build(view);
}

BoardScene::BoardScene(BoardContext *context, QObject *parent)
    : QGraphicsScene(parent)
    , m_context(context ? context : BoardContext::defaultContext())
{
    // No view is passed on, so no viewport signal is connected and lazy objects are not followed
    // by scrolling.
    build(nullptr);
}

BoardScene::~BoardScene() = default;

void BoardScene::build(BoardView *view)
{
    qRegisterMetaType<BoardStandardObject *>("OV::BoardStandardObject*");
    // An explicit rectangle keeps the scene from growing with its items.
    setSceneRect(0, 0, -1, -1);
    // Without an index Qt needs no tree kept up to date as items move, but a lookup has to go
    // through the items one by one.
    setItemIndexMethod(NoIndex);

    m_objectLayer = new BoardObjectLayer(this);
    m_objectLayer->setZValue(kObjectLayerZ);
    m_writingLayer = new BoardWritingLayer(this);
    m_writingLayer->setZValue(kWritingLayerZ);
    m_boundingLayer = new BoardBoundingLayer(this);
    m_boundingLayer->setZValue(kBoundingLayerZ);
    m_indicatorLayer = new BoardIndicatorLayer(this);
    m_indicatorLayer->setZValue(kIndicatorLayerZ);
    m_multimediaLayer = new BoardMultimediaLayer(this);
    m_multimediaLayer->setZValue(kMultimediaLayerZ);

    m_layers = {m_objectLayer, m_writingLayer, m_indicatorLayer, m_multimediaLayer,
                m_boundingLayer};
    // The indicator layer is left out, so fit() does not update its transform when the scene
    // rectangle changes.
    m_scaledLayers = {m_objectLayer, m_writingLayer, m_multimediaLayer, m_boundingLayer};

    m_penIndicator = new BoardPenIndicator(m_indicatorLayer);
    m_remotePointer = new BoardMouseIndicator(m_boundingLayer);
    connect(m_writingLayer, &BoardWritingLayer::erased, this,
            [this](quint64 id) { emit writingErased(qlonglong(id)); });
    connect(m_writingLayer, &BoardWritingLayer::writed, this,
            [this](const BoardWritingData &data) { emit writingWrited(data); });

    // Connected after the rectangle was set above, so fit() first runs on a later change, such as
    // the one a view makes on resize.
    connect(this, &QGraphicsScene::sceneRectChanged, this, &BoardScene::fit);
    if (view)
        connect(view, &BoardView::yOffsetChanged, this, &BoardScene::onViewportChanged);
}

BoardView *BoardScene::boardView() const
{
    return qobject_cast<BoardView *>(parent());
}

// --- tools and state -----------------------------------------------------------------------

void BoardScene::setToolMode(int mode)
{
    // The mode is stored last, so whatever runs on clean() or the pointer signals still sees the
    // old one. Setting the same mode again clears focus and selection but neither emits a signal
    // nor touches the canvas.
    const int old = m_toolMode;
    clean();
    if (old == BoardToolPointer && mode != BoardToolPointer)
        emit pointerHide();
    else if (old != BoardToolPointer && mode == BoardToolPointer)
        emit pointerShow();
    if (old == BoardToolPen && mode != BoardToolPen && m_writingLayer)
        m_writingLayer->hideCanvas();
    else if (old != BoardToolPen && mode == BoardToolPen && m_writingLayer)
        m_writingLayer->showCanvas();
    // Other tool changes leave the current handler in place, and a drag under way keeps it until
    // the button is released.
    if (mode == BoardToolNone)
        setMouseHandler(nullptr);
    m_toolMode = mode;
}

void BoardScene::setOperable(bool on)
{
    for (BoardLayer *layer : qAsConst(m_layers))
        layer->setOperable(on);
}

void BoardScene::setWritable(bool on)
{
    for (BoardLayer *layer : qAsConst(m_layers))
        layer->setWritable(on);
}

void BoardScene::suspend()
{
    // Focus and selection go first, while layers and objects are still active. The table of
    // objects in view is kept, so resume() wakes the same ones; those deleted meanwhile have a
    // null pointer and are skipped.
    clean();
    for (BoardLayer *layer : qAsConst(m_layers))
        layer->suspend();
    for (const QPointer<BoardLayerObject> &object : qAsConst(m_inViewObjects)) {
        if (object)
            object->suspend();
    }
}

void BoardScene::resume()
{
    for (BoardLayer *layer : qAsConst(m_layers))
        layer->resume();
    for (const QPointer<BoardLayerObject> &object : qAsConst(m_inViewObjects)) {
        if (object)
            object->resume();
    }
}

void BoardScene::fit()
{
    for (BoardLayer *layer : qAsConst(m_scaledLayers))
        layer->updateTransform();
}

void BoardScene::clean()
{
    clearFocus();
    clearSelection();
    // Looked at again after both calls above, so that no item is left as the focus item.
    if (focusItem())
        setFocusItem(nullptr, Qt::OtherFocusReason);
}

void BoardScene::activate()
{
    if (m_multimediaLayer)
        m_multimediaLayer->activate();
}

QRectF BoardScene::selectionRect() const
{
    QRectF united;
    const QList<QGraphicsItem *> selected = selectedItems();
    // The rectangle uses the items' positions in their parent, not scene coordinates. A 20 x 20
    // item at (10, 10) and a 10 x 10 one at (50, 30) unite to 50 x 30 at (10, 10). With nothing
    // selected it is null.
    for (const QGraphicsItem *item : selected)
        united |= QRectF(item->pos(), item->boundingRect().size());
    return united;
}

void BoardScene::setMouseHandler(IBoardMouseEventHandler *handler)
{
    m_mouseHandler = handler;
    // The handler interface is no QObject pointer, so a cast finds the object behind it to watch
    // its lifetime. A handler that is not a QObject would get a null guard and count as absent.
    m_mouseHandlerGuard = dynamic_cast<QObject *>(handler);
}

IBoardMouseEventHandler *BoardScene::mouseHandler() const
{
    if (!m_mouseHandler)
        return nullptr;
    // Every board handler is an item; one that was freed is gone, not dangling.
    return m_mouseHandlerGuard ? m_mouseHandler : nullptr;
}

// --- objects -------------------------------------------------------------------------------

bool BoardScene::adoptLocalObject(BoardStandardObject *object)
{
    if (!object)
        return false;
    // An id of 0 means none is free: the object is left unchanged and still belongs to the caller,
    // who must delete it.
    const int id = m_context->globalData()->nextObjectId();
    if (id == 0)
        return false;
    object->setId(quint16(id));
    object->setCreatorUid(m_context->localUid());
    // Emitted after id and creator are set, because listeners may read both at once.
    emit elementAdded(object);
    return true;
}

void BoardScene::emitElementAdded(BoardStandardObject *object)
{
    emit elementAdded(object);
}

void BoardScene::discardObject(BoardStandardObject *object)
{
    if (object)
        object->discard();
}

bool BoardScene::isHeldInView(const BoardLayerObject *object) const
{
    const auto it = m_inViewObjects.constFind(object);
    // The key is a bare address, which a new object may get after an old one was freed. The entry
    // counts only while its guarded pointer is still alive.
    return it != m_inViewObjects.constEnd() && it.value();
}

QRectF BoardScene::visibleSceneRect() const
{
    const BoardView *view = boardView();
    return view ? QRectF(view->visibleRect()) : QRectF();
}

void BoardScene::registerLazyObject(BoardLayerObject *object)
{
    if (!object || !object->isLazy() || isHeldInView(object))
        return;
    QRect bounds = object->boardBoundingRect().toRect();
    // A rectangle that starts at the origin is taken as local and moved to the object's position:
    // 200 x 100 at (300, 400) is then compared there. Any other rectangle is taken as it stands.
    if (bounds.topLeft() == QPoint(0, 0))
        bounds.moveTopLeft(object->pos().toPoint());
    // The visible part is converted to the object's layer, so both rectangles are in the same
    // coordinates.
    const QRectF visible = object->sceneToLayer(visibleSceneRect());
    // One first shown outside the visible part stays suspended.
    if (!bounds.isEmpty() && !QRectF(bounds).intersects(visible))
        return;
    // An object with an empty rectangle also gets here, as there is nothing yet to compare.
    // Entering it in the table keeps the next viewport change from resuming it twice.
    object->resume();
    m_inViewObjects.insert(object, QPointer<BoardLayerObject>(object));
}

void BoardScene::onViewportChanged()
{
    const QRectF visible = visibleSceneRect();
    if (visible.isEmpty())
        return;
    // The new set is compared with the old one, so only differences cause a call. If A and B were
    // held and B and C are found now, C is resumed, A is suspended and B is not touched.
    QHash<const BoardLayerObject *, QPointer<BoardLayerObject>> now;
    const QList<QGraphicsItem *> found = items(visible, Qt::IntersectsItemShape,
                                               Qt::DescendingOrder);
    for (QGraphicsItem *item : found) {
        auto *object = boardItemCast<BoardLayerObject>(item);
        if (object && object->isLazy())
            now.insert(object, QPointer<BoardLayerObject>(object));
    }
    for (auto it = now.constBegin(); it != now.constEnd(); ++it) {
        if (!isHeldInView(it.key()) && it.value())
            it.value()->resume();
    }
    for (auto it = m_inViewObjects.constBegin(); it != m_inViewObjects.constEnd(); ++it) {
        if (it.value() && !now.contains(it.key()))
            it.value()->suspend();
    }
    // Replacing the table also drops the entries of objects that were deleted.
    m_inViewObjects = now;
}

// --- mouse path ----------------------------------------------------------------------------

bool BoardScene::pressHitsObject(const QList<QGraphicsItem *> &found,
                                 const QPointF &scenePos) const
{
    // An object's child counts through its parent, and a toolbar counts without a shape test.
    // Layers and other items under the point do not count, so a press on them can still start a
    // selection.
    for (QGraphicsItem *item : found) {
        if (boardItemCast<BoardStandardObject>(item) && shapeHolds(item, scenePos))
            return true;
        QGraphicsItem *parent = item->parentItem();
        if (boardItemCast<BoardStandardObject>(parent) && shapeHolds(parent, scenePos))
            return true;
        if (qgraphicsitem_cast<BoardToolBar *>(item))
            return true;
        if (boardItemCast<BoardBoundingBox>(item) && shapeHolds(item, scenePos))
            return true;
    }
    return false;
}

bool BoardScene::pressHitsMedia(const QList<QGraphicsItem *> &found)
{
    for (QGraphicsItem *item : found) {
        if (boardItemCast<BoardMediaObject>(item))
            return true;
        // Just the direct parent is looked at, so a control nested deeper inside a media object
        // would not be recognised here.
        if (boardItemCast<BoardMediaObject>(item->parentItem()))
            return true;
    }
    return false;
}

void BoardScene::mousePressEvent(QGraphicsSceneMouseEvent *event)
{
    // In select mode the items get the press first, for any button, so that one of them can grab
    // the mouse before it is looked up below. The other tools keep the press from the items unless
    // it hits media.
    if (m_toolMode == BoardToolSelect)
        QGraphicsScene::mousePressEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    // Media controls work in every tool: the press goes to the items and nothing is drawn.
    if (pressHitsMedia(items(event->scenePos(), Qt::IntersectsItemShape, Qt::DescendingOrder,
                             QTransform()))) {
        // In select mode the items already had this press, and a second delivery would make them
        // handle it twice.
        if (m_toolMode != BoardToolSelect)
            QGraphicsScene::mousePressEvent(event);
        return;
    }
    switch (m_toolMode) {
    case BoardToolSelect: {
        // The item that took the press is under the point: when it is an object, its child,
        // its toolbar or its frame, the answer is known without asking the scene again.
        QGraphicsItem *grabber = mouseGrabberItem();
        const bool hit = grabber ? pressHitsObject({grabber}, event->scenePos()) : false;
        if (!hit
            && !pressHitsObject(items(event->scenePos(), Qt::IntersectsItemShape,
                                      Qt::DescendingOrder, QTransform()),
                                event->scenePos())) {
            // Reached when neither the grabber nor the items under the point count as a hit: the
            // press starts a selection on the bounding layer.
            setMouseHandler(m_boundingLayer->startSelection());
        }
        break;
    }
    case BoardToolAreaErase:
        setMouseHandler(m_boundingLayer->startAreaErase());
        break;
    case BoardToolText:
        pressWithTextTool(event);
        break;
    case BoardToolShape:
        // May set null, when no shape could be made or no id was free; the press then goes
        // nowhere.
        setMouseHandler(startShape());
        break;
    case BoardToolPen:
        setMouseHandler(m_writingLayer);
        break;
    default:
        break;
    }
    // The handler chosen above gets the same press that chose it, so its gesture starts at the
    // pressed point.
    if (IBoardMouseEventHandler *handler = mouseHandler())
        handler->onMousePress(event);
}

void BoardScene::pressWithTextTool(QGraphicsSceneMouseEvent *event)
{
    clearSelection();
    // A press while a text is edited only ends that editing (which confirms it).
    if (qgraphicsitem_cast<BoardTextItem *>(focusItem())) {
        setFocusItem(nullptr, Qt::OtherFocusReason);
        return;
    }
    if (!m_objectLayer)
        return;
    auto *text = new BoardTextObject(m_objectLayer);
    if (!adoptLocalObject(text)) {
        delete text;
        return;
    }
    // The press is passed on directly and the text is not made the mouse handler, so later moves
    // do not reach it that way.
    text->onMousePress(event);
}

IBoardMouseEventHandler *BoardScene::startShape()
{
    BoardShapeObject *shape = m_objectLayer ? createShapeForTool(m_objectLayer) : nullptr;
    if (!shape)
        return nullptr;
    // The shape gets its id and is announced before the drag begins. Without an id it is deleted
    // here, as nothing else has taken it over.
    if (!adoptLocalObject(shape)) {
        delete shape;
        return nullptr;
    }
    return shape;
}

void BoardScene::mouseMoveEvent(QGraphicsSceneMouseEvent *event)
{
    QGraphicsScene::mouseMoveEvent(event);
    // The pointer position is sent before clampSceneMouseEvent() gets the event, so it is the
    // position as it arrived.
    if (m_toolMode == BoardToolPointer)
        emit pointerMove(event->scenePos());
    if (IBoardMouseEventHandler *handler = mouseHandler()) {
        clampSceneMouseEvent(event);
        handler->onMouseMove(event);
    }
}

void BoardScene::mouseReleaseEvent(QGraphicsSceneMouseEvent *event)
{
    QGraphicsScene::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    if (IBoardMouseEventHandler *handler = mouseHandler())
        handler->onMouseRelease(event);
    // Cleared after the handler saw the release, and before the object layer gets it, so the
    // finished gesture is no longer active there. Releasing another button returned earlier and
    // leaves the drag running.
    setMouseHandler(nullptr);
    if (m_toolMode == BoardToolSelect && m_objectLayer)
        m_objectLayer->onMouseRelease(event);
}

void BoardScene::mouseDoubleClickEvent(QGraphicsSceneMouseEvent *event)
{
    // Qt's default treats a double click much like a press and would hand it to the items, which
    // the other tools must avoid.
    if (m_toolMode == BoardToolSelect)
        QGraphicsScene::mouseDoubleClickEvent(event);
    else
        event->ignore();
}

void BoardScene::wheelEvent(QGraphicsSceneWheelEvent *event)
{
    // The view decides about scrolling; no item sees the wheel.
    event->ignore();
}

void BoardScene::keyReleaseEvent(QKeyEvent *event)
{
    const int key = event->key();
    // Backspace and Delete while a text is typed edit that text, not the selection.
    const auto *typing = qgraphicsitem_cast<BoardTextItem *>(focusItem());
    const bool editingText = typing && typing->isEditing();
    if ((key == Qt::Key_Delete || key == Qt::Key_Backspace) && !editingText) {
        // The selection is copied into guarded pointers first, because removing one object may
        // change the selection or delete another one in the list.
        QList<QPointer<BoardLayerObject>> doomed;
        const QList<QGraphicsItem *> selected = selectedItems();
        for (QGraphicsItem *item : selected) {
            if (auto *object = boardItemCast<BoardLayerObject>(item))
                doomed.append(QPointer<BoardLayerObject>(object));
        }
        for (const QPointer<BoardLayerObject> &object : qAsConst(doomed)) {
            if (!object)
                continue;
            // A picture deleted before its upload ended is never told the URL.
            if (auto *notifier = dynamic_cast<IBoardUploadNotifier *>(object.data()))
                forgetUploads(notifier);
            object->detachFromLayer();
        }
    } else if (key == Qt::Key_Escape && m_toolMode == BoardToolShape) {
        // The shape being drawn is dropped; it was never created in the room.
        if (auto *shape = dynamic_cast<BoardShapeObject *>(mouseHandler()))
            shape->discard();
        // The handler goes even when it was no shape, so the moves and the release that follow no
        // longer reach it.
        setMouseHandler(nullptr);
    }
    QGraphicsScene::keyReleaseEvent(event);
}

void BoardScene::helpEvent(QGraphicsSceneHelpEvent *event)
{
    const QList<QGraphicsItem *> found = items(event->scenePos(), Qt::IntersectsItemShape,
                                               Qt::DescendingOrder, QTransform());
    for (QGraphicsItem *item : found) {
        // These items can lie over an object without being what the user points at, so they must
        // not decide about the tip.
        if (boardItemCast<BoardLayer>(item) || boardItemCast<BoardBoundingBox>(item)
            || item->type() == BoardItemWritingRaster || item->type() == BoardItemWritingShelf)
            continue;
        const QString tip = item->toolTip();
        if (tip.isEmpty())
            break;
        QToolTip::showText(event->screenPos(), tip);
    }
    event->accept();
}

// --- pen and remote input ------------------------------------------------------------------

void BoardScene::handlePenEvent(PenEvent *event)
{
    if (!event)
        return;
    if (m_writingLayer)
        m_writingLayer->handlePenEvent(event);
    // The writing layer gets each pen event, the indicator just those that are points.
    if (m_penIndicator && event->isPointKind())
        m_penIndicator->handlePenEvent(event);
}

void BoardScene::showRemotePointer()
{
    if (m_remotePointer && !m_remotePointer->isVisible())
        m_remotePointer->show();
}

void BoardScene::hideRemotePointer()
{
    if (m_remotePointer && m_remotePointer->isVisible())
        m_remotePointer->hide();
}

void BoardScene::moveRemotePointer(const QPointF &scenePoint)
{
    // The 32-pixel icon is centred on the point.
    if (m_remotePointer && m_boundingLayer)
        m_remotePointer->setPos(m_boundingLayer->sceneToLayer(scenePoint - QPointF(16, 16)));
}

void BoardScene::applyInkRecord(const BoardInkRecord &record, bool showWriter)
{
    // Record coordinates need the view, as it alone knows where a page lies in the scene; without
    // one the record is dropped.
    BoardView *view = boardView();
    if (!view)
        return;
    // Two steps: the context turns logical coordinates into a point on the page, then the view
    // places that page in the scene. Both ends of a segment use the record's one page number.
    const auto toScene = [this, view, &record](qint32 x, qint32 y) {
        BoardPagePoint page;
        page.page = record.page;
        page.point = m_context->logicalToPagePoint(QPointF(x, y));
        return view->pagePointToScene(page);
    };
    const QPointF from = toScene(record.x1, record.y1);
    const QPointF to = toScene(record.x2, record.y2);
    if (!isFiniteBoardPoint(from) || !isFiniteBoardPoint(to))
        return;
    // A hover record draws no ink but can still move the writer's indicator below.
    if (!(record.flags & BoardInkHover) && m_writingLayer) {
        BoardWritingData data;
        data.flags = record.flags;
        data.width = boardInkWidth(record.flags, record.width);
        data.color = boardColor(record.color);
        data.serial = record.serial;
        data.uid = record.writerUid;
        data.previousPoint = from;
        data.currentPoint = to;
        m_writingLayer->applyRemoteSegment(data);
    }
    if (showWriter && m_indicatorLayer) {
        // The lookup inserts a null entry for a new writer, and the reference lets the indicator
        // be stored right in it. Later records of the same uid reuse that indicator.
        BoardWritingIndicator *&indicator = m_writingIndicators[record.writerUid];
        if (!indicator)
            indicator = new BoardWritingIndicator(record.writerUid, m_indicatorLayer);
        indicator->showAt(record.color, to);
    }
}

void BoardScene::applyEraseRecord(const BoardEraseRecord &record)
{
    if (m_writingLayer)
        m_writingLayer->removeWriting(record.uniqueId);
}

// --- input entry ---------------------------------------------------------------------------

void BoardScene::inputPress(const BoardInputPoint &input)
{
    sendInput(QEvent::GraphicsSceneMousePress, input);
}

void BoardScene::inputMove(const BoardInputPoint &input)
{
    sendInput(QEvent::GraphicsSceneMouseMove, input);
}

void BoardScene::inputRelease(const BoardInputPoint &input)
{
    sendInput(QEvent::GraphicsSceneMouseRelease, input);
}

void BoardScene::sendInput(QEvent::Type type, const BoardInputPoint &input)
{
    if (!isFiniteBoardPoint(input.scenePos))
        return;
    const QPointF pos = input.scenePos;
    // Pressure is kept within 0 to 1: 1.7 becomes 1, -0.2 becomes 0, and a value that is not
    // finite counts as full pressure. It is stored before the event is sent, so it belongs to the
    // event being handled.
    m_inputPressure = std::isfinite(input.pressure) ? qBound(0.0, input.pressure, 1.0) : 1.0;

    Qt::MouseButtons buttons = m_inputButtons;
    if (type == QEvent::GraphicsSceneMousePress) {
        buttons |= input.button;
        m_inputDownPos.insert(int(input.button), pos);
        // With no button held a new gesture begins, so its last position is the press itself and
        // not the end of the previous one. A second button pressed during a drag keeps the last
        // position.
        if (m_inputButtons == Qt::NoButton)
            m_inputLastPos = pos;
    } else if (type == QEvent::GraphicsSceneMouseRelease) {
        // As with Qt's own events, the released button is already missing from the held buttons
        // while the event still names it as its cause.
        buttons &= ~Qt::MouseButtons(input.button);
    }

    BoardView *view = boardView();
    QWidget *viewport = view ? view->viewport() : nullptr;
    // The scene finds the items under a view's event through its screen position.
    const auto screenOf = [view, viewport](const QPointF &p) {
        // Without a view there is no screen to map to, and the rounded scene position stands in.
        return viewport ? viewport->mapToGlobal(view->mapFromScene(p)) : p.toPoint();
    };

    QGraphicsSceneMouseEvent event(type);
    event.setWidget(viewport);
    event.setScenePos(pos);
    event.setScreenPos(screenOf(pos));
    event.setLastScenePos(m_inputLastPos);
    event.setLastScreenPos(screenOf(m_inputLastPos));
    // A scene event carries the press position per button, and drags are measured from it. Buttons
    // never pressed through this path have no entry and are left at their defaults.
    for (Qt::MouseButton b : kInputButtons) {
        const auto down = m_inputDownPos.constFind(int(b));
        if (down != m_inputDownPos.constEnd()) {
            event.setButtonDownScenePos(b, *down);
            event.setButtonDownScreenPos(b, screenOf(*down));
        }
    }
    event.setButtons(buttons);
    event.setButton(type == QEvent::GraphicsSceneMouseMove ? Qt::NoButton : input.button);
    event.setModifiers(input.modifiers);
    // Qt makes mouse events of tablet events it is not given.
    event.setSource(input.device == BoardInputDevice::Tablet ? Qt::MouseEventSynthesizedByQt
                                                              : Qt::MouseEventNotSynthesized);
    event.setAccepted(false);

    // State is updated before the event goes out, because sendEvent() delivers at once and a
    // handler that sends more input must find the current buttons and position.
    m_inputButtons = buttons;
    m_inputLastPos = pos;
    QCoreApplication::sendEvent(this, &event);
}

// --- pictures, media and uploads -----------------------------------------------------------

int BoardScene::insertPicture(const QString &pathOrUrl)
{
    if (!m_objectLayer)
        return 0;
    auto *picture = new BoardPictureObject(m_objectLayer);
    const BoardView *view = boardView();
    const QPoint scroll = view ? view->visibleRect().topLeft() : QPoint();
    // The picture starts at the top left of the visible part, converted from scene to layer
    // coordinates.
    picture->setPos(picture->sceneToLayer(QPointF(scroll)));
    clean();
    // The id must be there before the address is set, as a web picture announces its creation at
    // once.
    if (!adoptLocalObject(picture)) {
        qCWarning(lcSceneUpload) << "[Board] no free object id, picture not inserted";
        delete picture;
        return 0;
    }
    picture->show();
    if (pathOrUrl.startsWith(QLatin1String("http"))) {
        picture->setUrl(pathOrUrl);
        return 0;
    }
    picture->setLocalPath(pathOrUrl);
    // The caller gets the upload id and passes it to notifyUploaded() later. All other paths
    // return 0, for a failed insertion as well as for a web picture, which needs no upload.
    return registerUpload(picture);
}

void BoardScene::insertMedia(int kind, const QString &url, const QString &name)
{
    if (!m_multimediaLayer)
        return;
    BoardMediaObject *media = nullptr;
    if (kind == 1)
        media = new BoardAudioMediaObject(m_multimediaLayer);
    else if (kind == 2)
        media = new BoardVideoMediaObject(m_multimediaLayer);
    else
        return;
    clean();
    media->show();
    media->centerInView();
    media->setUrl(url);
    media->setName(name);
    // The medium is placed and has its address and name before it is announced, so listeners find
    // it complete. Without a free id it is deleted, and created() is not emitted.
    if (!adoptLocalObject(media)) {
        qCWarning(lcSceneUpload) << "[Board] no free object id, medium not inserted";
        delete media;
        return;
    }
    media->setSelected(true);
    emit media->created();
}

int BoardScene::registerUpload(IBoardUploadNotifier *notifier)
{
    if (!notifier)
        return 0;
    // The notifier itself must name the object whose lifetime is watched; without one nothing is
    // registered and the id is 0.
    QObject *guard = notifier->uploadGuard();
    if (!guard)
        return 0;
    const int id = ++uploadCounter();
    notifier->setUploadId(id);
    pendingUploads().insert(id, PendingUpload{notifier, QPointer<QObject>(guard)});
    return id;
}

void BoardScene::notifyUploaded(int uploadId, const QString &url)
{
    QHash<int, PendingUpload> &table = pendingUploads();
    const auto it = table.find(uploadId);
    if (it == table.end())
        return;
    // The entry is copied and removed before the call, because the notified object may register or
    // forget uploads and so change the table. An id is answered at most once; a second report
    // finds nothing.
    const PendingUpload entry = it.value();
    table.erase(it);
    // The object may have gone another way than the Delete key (a peer removed it).
    if (entry.notifier && entry.guard)
        entry.notifier->onFileUploaded(url);
}

void BoardScene::forgetUploads(IBoardUploadNotifier *notifier)
{
    QHash<int, PendingUpload> &table = pendingUploads();
    // The whole table is searched, as one notifier may have several uploads waiting under
    // different ids. erase() returns the next entry, so the loop steps on by itself only when
    // nothing was removed.
    for (auto it = table.begin(); it != table.end();) {
        if (it.value().notifier == notifier)
            it = table.erase(it);
        else
            ++it;
    }
}

bool BoardScene::isUploadPending(int uploadId)
{
    return pendingUploads().contains(uploadId);
}

void BoardScene::prepareUploadingSnapshot(QString icon)
{
    // The card is found through sender(), so this has to run as a slot of a video object's signal;
    // called directly it does nothing.
    auto *card = qobject_cast<BoardVideoMediaObject *>(sender());
    if (!card)
        return;
    // Registered before the view emits its signal, so even an upload that ends during that signal
    // finds its entry.
    const int id = registerUpload(card);
    if (id == 0)
        return;
    if (BoardView *view = boardView())
        emit view->snapshotToBeUploaded(id, icon);
}

} // namespace OV
