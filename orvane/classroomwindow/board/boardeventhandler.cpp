/*
 * Carries a board's objects between its scene and the room's store, in both directions. An object
 * announced by the scene is wired by its kind to the matching sender here, which turns its state
 * into an event in logical canvas units and writes it with sendObjectEvent(). A received event
 * takes the opposite path: applyObjectEvent() picks the kind by type, drops copies of this board's
 * own writes, then creates or updates the object through that kind. Both paths meet in m_objects,
 * the table by id, and several steps below depend on its entry being removed before the object is
 * discarded.
 */
#include "orvane/classroomwindow/board/boardeventhandler.h"

#include "orvane/classroomwindow/board/boardcontext.h"
#include "orvane/classroomwindow/board/boardgeometry.h"
#include "orvane/classroomwindow/board/boardglobaldata.h"
#include "orvane/classroomwindow/board/boardmediaobject.h"
#include "orvane/classroomwindow/board/boardmediaplayer.h"
#include "orvane/classroomwindow/board/boardobjectfactory.h"
#include "orvane/classroomwindow/board/boardpictureobject.h"
#include "orvane/classroomwindow/board/boardpolylineshapeobject.h"
#include "orvane/classroomwindow/board/boardscene.h"
#include "orvane/classroomwindow/board/boardshapeobject.h"
#include "orvane/classroomwindow/board/boardstickerobject.h"
#include "orvane/classroomwindow/board/boardtextobject.h"
#include "orvane/classroomwindow/board/boardview.h"
#include "orvane/common/protocol/commands.h"
#include "orvane/common/protocol/vocabulary.h"
#include "orvane/common/room/zoneframewrapper.h"

#include <QLoggingCategory>

#include <cmath>

namespace OV {

namespace {

Q_LOGGING_CATEGORY(lcHandler, "ov.board.handler")

bool g_syncSendEnabled = false;

// v × to / from, or v itself while the canvas axis is 0.
double scaled(double v, int to, int from)
{
    // Either side can be the canvas, so both are tested: this also keeps a canvas axis of 0 from
    // becoming a divisor. The product is formed in double, so 960 pixels on a 1920 wide canvas
    // give 960 × 19200 / 1920 = 9600 units without integer overflow.
    return to > 0 && from > 0 ? v * to / from : v;
}

template <class Event>
void setPlace(Event *event, const BoardLogicalPlace &place)
{
    event->page = qint16(place.page);
    event->pos_x = place.x;
    event->pos_y = place.y;
}

// Sizes travel as 16-bit fields: an object wider than the field holds is sent at the
// largest size, never wrapped round to a negative one.
template <class Event>
void setLogicalSize(Event *event, const QSize &size)
{
    // A width of 40000 goes out as 32767, where a bare cast would give -25536; a negative size
    // goes out as 0.
    event->width = qint16(qBound(0, size.width(), 32767));
    event->height = qint16(qBound(0, size.height(), 32767));
}

} // namespace

// The media senders consult this flag through mayWriteMedia(); the text, picture, shape and
// sticker senders below write whatever its value.
void setBoardSyncSendEnabled(bool enabled)
{
    g_syncSendEnabled = enabled;
}

bool isBoardSyncSendEnabled()
{
    return g_syncSendEnabled;
}

BoardMediaApplyPlan boardMediaApplyPlan(const BoardMultimediaSyncEvent &event)
{
    BoardMediaApplyPlan plan;
    // For a live event with pos 5000, key 0 gives (-2, false) and leaves playback alone, key 1
    // gives (5000, true), and key 2 gives (-2, true), so a pause does not also make the receiver
    // jump. A restored event ignores the key, because the stored entry is then the sole source of
    // both position and state.
    if (!event.live) {
        plan.playPosition = event.pos;
        plan.applyPlaying = true;
    } else {
        plan.playPosition = event.key == 1 ? event.pos : -2;
        plan.applyPlaying = event.key != 0;
    }
    return plan;
}

BoardEventHandler::BoardEventHandler(BoardView *view)
    : BoardEventSender(view)
{
    // The base constructor has already taken the scene from the view; without one there is nothing
    // to listen to. Objects enter the table through these signals, so one added to the scene
    // before this point is not held until it is announced.
    if (!scene())
        return;
    connect(scene(), &BoardScene::elementAdded, this, &BoardEventHandler::attach);
    connect(scene(), &BoardScene::elementRemoved, this, &BoardEventHandler::onElementRemoved);
}

BoardEventHandler::~BoardEventHandler() = default;

// --- the table -----------------------------------------------------------------------------

BoardStandardObject *BoardEventHandler::object(qint16 objectId) const
{
    BoardStandardObject *held = m_objects.value(objectId).data();
    // A discarded object leaves the scene at once and is freed later.
    return held && held->scene() == scene() ? held : nullptr;
}

QList<qint16> BoardEventHandler::objectIds() const
{
    // Going through object() leaves out entries whose object has been freed or has left the scene,
    // though they may still be in the hash. The order is that of the hash and means nothing.
    QList<qint16> ids;
    for (auto it = m_objects.constBegin(); it != m_objects.constEnd(); ++it) {
        if (object(it.key()))
            ids.append(it.key());
    }
    return ids;
}

void BoardEventHandler::attach(BoardStandardObject *object)
{
    if (!object)
        return;
    // The key is the id as a signed 16-bit number, the form events carry: id 40000 is held under
    // -25536, and setId(quint16(id)) turns it back when an object is created from an event.
    const qint16 id = qint16(object->id());
    // An object announced again keeps the connections it has.
    if (m_objects.value(id).data() == object)
        return;
    // An object of no known kind is held without connections: it can be found and deleted by id,
    // but its changes are not sent from here.
    if (const BoardObjectKind *kind = boardObjectKindOf(object))
        kind->attach(*this, object);
    m_objects.insert(id, QPointer<BoardStandardObject>(object));
}

void BoardEventHandler::onElementRemoved(BoardStandardObject *removed)
{
    if (!removed)
        return;
    const qint16 id = qint16(removed->id());
    // After an id has passed to a newer object, the removal of the older one may still be
    // announced; without the comparison below it would delete the newer object's store entry.
    const auto it = m_objects.find(id);
    // Only the object held under the id speaks for the id's entry.
    if (it == m_objects.end() || it.value().data() != removed)
        return;
    // The entry goes before the store deletion is written, so when that deletion comes back
    // removeObject() finds nothing left to discard.
    m_objects.erase(it);
    deleteObjectEvent(id);
}

void BoardEventHandler::clearObjects()
{
    // The loop runs over a copy of the ids, since a deletion that leads back into removeObject()
    // would change m_objects during the iteration. The entries stay in the table here;
    // removeObject() takes them out.
    const QList<qint16> ids = objectIds();
    for (qint16 id : ids)
        deleteObjectEvent(id);
}

void BoardEventHandler::removeObject(qint16 objectId)
{
    // Taking the entry out first matters: should discarding lead to onElementRemoved(), no entry
    // is found and no second deletion is written to the store. An object no longer in this scene
    // is left alone.
    const QPointer<BoardStandardObject> held = m_objects.take(objectId);
    if (held && scene() && held->scene() == scene())
        scene()->discardObject(held.data());
}

void BoardEventHandler::applyObjectEvent(const BoardSyncEvent *event)
{
    if (!event || !scene())
        return;
    // The kind decides everything that depends on the type: which class is held, how it is created
    // and how the event's fields are applied.
    const BoardObjectKind *kind = boardObjectKindForType(event->object_type);
    if (!kind) {
        // Tags are expected among the board objects but have no object on the scene, so they are
        // dropped without a warning.
        if (event->object_type != BoardObjectTag)
            qCWarning(lcHandler) << "dropped a board object event of unknown type"
                                 << event->object_type << "for object" << event->object_id;
        return;
    }
    // A late copy of our own write would put the object back to an older state.
    if (event->live && takeOwnEcho(*event))
        return;
    const qint16 id = event->object_id;
    BoardStandardObject *target = object(id);
    // An entry may outlive its object; clearing it here keeps the table right even if the creation
    // below fails.
    if (!target)
        m_objects.remove(id);
    if (target && !kind->holds(target)) {
        // Another kind now owns the id: the old object goes first, so none is left behind
        // that no deletion could reach.
        qCWarning(lcHandler) << "object" << id << "replaced by an object of type"
                             << event->object_type;
        // Removed before the discard so that onElementRemoved() cannot match the old object: it
        // would delete the store entry under this id, which now belongs to the new object.
        m_objects.remove(id);
        scene()->discardObject(target);
        target = nullptr;
    }
    bool created = false;
    if (!target) {
        // A kind may decline to create an object from the event; the event is then dropped and the
        // id stays free.
        target = kind->create(*event, scene());
        if (!target)
            return;
        // The id must be set before the announcement, because attach() files the object under the
        // id it has at that moment.
        target->setId(quint16(id));
        // The creator is set once, here; later events never change it.
        target->setCreatorUid(event->creator_id);
        created = true;
        // The signal is delivered directly, so attach() has connected and stored the object by the
        // time the event's state is applied below.
        scene()->emitElementAdded(target);
    }
    // `created` lets the kind tell the first state of a new object from a later change to an
    // existing one.
    kind->apply(*this, target, *event, created);
}

// --- conversions ---------------------------------------------------------------------------

BoardLogicalPlace BoardEventHandler::logicalPlaceOf(const BoardLayerObject *object,
                                                    const QPointF &layerPoint) const
{
    // Without an object or a view the result is page 0, point (0, 0), which cannot be told from a
    // real place there.
    BoardLogicalPlace place;
    if (!object || !view())
        return place;
    // The point passes from the object's layer to the scene, to a page, and then to logical units.
    // With a canvas of 960 × 540, page point (480, 270) becomes (480 × 19200 / 960, 270 × 10800 /
    // 540) = (9600, 5400). layerPointFor() runs the same steps backwards, so a change to one needs
    // the matching change in the other.
    const BoardPagePoint page = view()->sceneToPagePoint(object->layerToScene(layerPoint), -1);
    const QPointF logical = view()->boardContext()->pagePointToLogical(page.point);
    place.page = page.page;
    place.x = boardLogicalValue(logical.x());
    place.y = boardLogicalValue(logical.y());
    return place;
}

QPointF BoardEventHandler::layerPointFor(const BoardLayerObject *object, int page, qint32 x,
                                         qint32 y) const
{
    if (!object || !view())
        return QPointF();
    BoardPagePoint pagePoint;
    pagePoint.page = page;
    // A pair of negative values is a marker that the context returns unscaled, so such a place
    // does not follow the canvas size.
    pagePoint.point = view()->boardContext()->logicalToPagePoint(QPointF(x, y));
    return object->sceneToLayer(view()->pagePointToScene(pagePoint));
}

QSize BoardEventHandler::logicalSizeOf(const QSizeF &sceneSize) const
{
    // Without a view the size is QSize(), which is -1 × -1; scaled() treats that like 0 and leaves
    // the values unconverted.
    const QSize canvas = view() ? view()->boardContext()->canvasSize() : QSize();
    // A size that is infinite or not a number counts as 0. A width of 100.9 is cut to 100 first,
    // which on a 960 wide canvas gives 100 × 19200 / 960 = 2000.
    const double w = std::isfinite(sceneSize.width()) ? std::trunc(sceneSize.width()) : 0;
    const double h = std::isfinite(sceneSize.height()) ? std::trunc(sceneSize.height()) : 0;
    return QSize(boardLogicalValue(scaled(w, kLogicalCanvasWidth, canvas.width())),
                 boardLogicalValue(scaled(h, kLogicalCanvasHeight, canvas.height())));
}

QSizeF BoardEventHandler::sceneSizeFor(int logicalWidth, int logicalHeight) const
{
    // Nothing is rounded in this direction: 2010 units on a 960 wide canvas are 100.5 pixels.
    const QSize canvas = view() ? view()->boardContext()->canvasSize() : QSize();
    return QSizeF(scaled(logicalWidth, canvas.width(), kLogicalCanvasWidth),
                  scaled(logicalHeight, canvas.height(), kLogicalCanvasHeight));
}

// --- senders -------------------------------------------------------------------------------

void BoardEventHandler::fillCommon(BoardSyncEvent *event, const BoardStandardObject *object) const
{
    // The creator is the object's own, not whoever made this change, so an edit by another
    // participant does not take the object over.
    event->z = object->zOrder();
    event->object_id = qint16(object->id());
    event->creator_id = object->creatorUid();
}

void BoardEventHandler::requestZOrder()
{
    // This slot and the text, picture, shape and sticker senders find their object through
    // sender(), so they work only when invoked by a signal of that object; a direct call finds
    // none and does nothing.
    auto *object = qobject_cast<BoardStandardObject *>(sender());
    if (!object || !view())
        return;
    BoardContext *context = view()->boardContext();
    // The object joins the waiting queue before the room is asked. The answer names no object and
    // goes to the oldest one waiting, so each object must be queued with its own request.
    context->globalData()->requestZValue(object);
    if (ZoneFrameWrapper *room = context->room())
        room->requestZOrderId();
}

void BoardEventHandler::sendTextSyncEvent()
{
    auto *text = qobject_cast<BoardTextObject *>(sender());
    // A text is shared once the room has given it its place in the stack.
    if (!text || text->zOrder() == -1)
        return;
    BoardTextSyncEvent event;
    fillCommon(&event, text);
    setPlace(&event, logicalPlaceOf(text, text->position()));
    event.value = text->text();
    event.color = qint8(boardColorIndex(text->textColor()));
    event.font_size = qint8(text->fontPixelSize());
    sendObjectEvent(event.object_id, &event);
}

void BoardEventHandler::sendPictureSyncEvent()
{
    auto *picture = qobject_cast<BoardPictureObject *>(sender());
    // A file from disk is shared once its upload has given it an address.
    if (!picture || !picture->hasUrl())
        return;
    BoardPictureSyncEvent event;
    fillCommon(&event, picture);
    setPlace(&event, logicalPlaceOf(picture, picture->position()));
    event.path = picture->url();
    const QSize size = logicalSizeOf(picture->sceneSize());
    setLogicalSize(&event, size);
    event.angle = picture->angle();
    sendObjectEvent(event.object_id, &event);
}

void BoardEventHandler::sendShapeSyncEvent()
{
    auto *shape = qobject_cast<BoardShapeObject *>(sender());
    if (!shape)
        return;
    const QVector<QPointF> points = shape->points();
    if (points.size() < 2)
        return;
    BoardShapeSyncEvent event;
    fillCommon(&event, shape);
    // The receiver chooses the kind of object to build from this type, so it must follow the
    // actual class of the shape.
    event.object_type = qint8(qobject_cast<BoardPolylineShapeObject *>(shape)
                                  ? BoardObjectMultiPointShape
                                  : BoardObjectTwoPointShape);
    // A shape has no single place: each point below carries its own page, so a line may run from
    // one page to the next.
    event.page = 0;
    event.type = shape->shapeType();
    event.width = boardPenLevelForWidth(shape->width());
    event.style = shape->lineStyle();
    event.color = boardColorIndex(shape->color());
    event.points.reserve(points.size());
    for (const QPointF &p : points) {
        const BoardLogicalPlace place = logicalPlaceOf(shape, p);
        event.points.append(ShapePoint{place.page, place.x, place.y});
    }
    sendObjectEvent(event.object_id, &event);
}

void BoardEventHandler::sendStickerSyncEvent()
{
    auto *sticker = qobject_cast<BoardStickerObject *>(sender());
    if (!sticker)
        return;
    BoardStickerSyncEvent event;
    fillCommon(&event, sticker);
    setPlace(&event, logicalPlaceOf(sticker, sticker->position()));
    event.type = sticker->kind();
    event.color = qint8(boardColorIndex(sticker->color()));
    const QSize size = logicalSizeOf(sticker->sceneSize());
    setLogicalSize(&event, size);
    sendObjectEvent(event.object_id, &event);
}

// --- media --------------------------------------------------------------------------------

bool BoardEventHandler::mayWriteMedia(const BoardMediaObject *media) const
{
    // Only the creator speaks for a medium, and nothing is written back while a room's store
    // snapshot is being applied.
    return media && media->isOwn() && isBoardSyncSendEnabled();
}

void BoardEventHandler::fillMedia(BoardMultimediaSyncEvent *event, int key,
                                  BoardMediaObject *media) const
{
    // Position and playing state are filled in whatever the key is. A live receiver uses them only
    // as boardMediaApplyPlan() allows, but the stored entry has to hold the full state for whoever
    // restores it later.
    fillCommon(event, media);
    setPlace(event, logicalPlaceOf(media, media->position()));
    event->key = key;
    event->pos = media->playPosition();
    event->time = media->duration();
    event->loop = media->isLoop();
    event->play = media->isPlaying();
    event->name = media->name();
    event->url = media->url();
}

void BoardEventHandler::sendAudioSyncEvent(int key, QObject *object)
{
    auto *audio = qobject_cast<BoardAudioMediaObject *>(object);
    // A failed cast gives null, which mayWriteMedia() refuses, so this one test also covers an
    // object of another class. The object comes as an argument here, so the media senders do not
    // depend on sender().
    if (!mayWriteMedia(audio))
        return;
    BoardAudioSyncEvent event;
    fillMedia(&event, key, audio);
    sendObjectEvent(event.object_id, &event);
}

void BoardEventHandler::sendVideoSyncEvent(int key, QObject *object)
{
    auto *video = qobject_cast<BoardVideoMediaObject *>(object);
    if (!mayWriteMedia(video))
        return;
    BoardVideoSyncEvent event;
    fillMedia(&event, key, video);
    event.icon = video->iconUrl();
    sendObjectEvent(event.object_id, &event);
}

void BoardEventHandler::sendPlayerSyncEvent(int key, QObject *object)
{
    auto *player = qobject_cast<BoardPlayerMediaObject *>(object);
    if (!mayWriteMedia(player))
        return;
    BoardPlayerSyncEvent event;
    fillMedia(&event, key, player);
    event.mid = player->mediaId();
    event.max = player->isMaximized();
    const QSize size = logicalSizeOf(player->sceneSize());
    setLogicalSize(&event, size);
    sendObjectEvent(event.object_id, &event);
}

} // namespace OV
