/*
 * Turns sync events into board objects and ties those objects to the event handler that sends
 * their changes out. The table kKinds holds a row of functions for each object type: one tests an
 * object's class, one creates it under its layer, one connects its signals and one writes an event
 * into it. The two lookups at the end pick the row, by type number or by object. The create
 * functions return null when the layer is absent, and the apply functions leave the object alone
 * when event or object is of another class.
 */
#include "orvane/classroomwindow/board/boardobjectfactory.h"

#include "orvane/classroomwindow/board/boardeventhandler.h"
#include "orvane/classroomwindow/board/boardglobaldata.h"
#include "orvane/classroomwindow/board/boardlayers.h"
#include "orvane/classroomwindow/board/boardmediaobject.h"
#include "orvane/classroomwindow/board/boardmediaplayer.h"
#include "orvane/classroomwindow/board/boardmediaupload.h"
#include "orvane/classroomwindow/board/boardmultimedialayer.h"
#include "orvane/classroomwindow/board/boardpictureobject.h"
#include "orvane/classroomwindow/board/boardscene.h"
#include "orvane/classroomwindow/board/boardshapeobject.h"
#include "orvane/classroomwindow/board/boardstickerobject.h"
#include "orvane/classroomwindow/board/boardtextobject.h"
#include "orvane/common/protocol/commands.h"

#include "base/player/avtypes.h"

#include <QLoggingCategory>

#include <type_traits>

namespace OV {

namespace {

Q_LOGGING_CATEGORY(lcFactory, "ov.board.objects")

template <class T>
bool isA(const BoardStandardObject *object)
{
    // qobject_cast also accepts subclasses. If one class in kKinds came to derive from another,
    // the row of the derived class would have to stand first, because boardObjectKindOf() takes
    // the first match.
    return qobject_cast<const T *>(object) != nullptr;
}

// --- texts ---------------------------------------------------------------------------------

BoardStandardObject *createText(const BoardSyncEvent &, BoardScene *scene)
{
    return scene->objectLayer() ? new BoardTextObject(scene->objectLayer()) : nullptr;
}

// A new object is not sent at once: created asks for a z value, and modified sends the state.
// Qt::UniqueConnection keeps a second attach from sending everything twice.
void attachText(BoardEventHandler &handler, BoardStandardObject *object)
{
    QObject::connect(object, &BoardStandardObject::created, &handler,
                     &BoardEventHandler::requestZOrder, Qt::UniqueConnection);
    QObject::connect(object, &BoardStandardObject::modified, &handler,
                     &BoardEventHandler::sendTextSyncEvent, Qt::UniqueConnection);
}

void applyText(BoardEventHandler &handler, BoardStandardObject *object,
               const BoardSyncEvent &event, bool)
{
    // The pointer form of dynamic_cast gives null for another kind of event instead of throwing,
    // and the check below then drops the event.
    const auto *e = dynamic_cast<const BoardTextSyncEvent *>(&event);
    auto *text = qobject_cast<BoardTextObject *>(object);
    if (!e || !text)
        return;
    text->setZOrder(e->z);
    text->setText(e->value);
    text->setTextColor(boardColor(e->color));
    text->setFontPixelSize(e->font_size);
    text->setPosition(handler.layerPointFor(text, e->page, e->pos_x, e->pos_y));
}

// --- shapes --------------------------------------------------------------------------------

BoardStandardObject *createShape(const BoardSyncEvent &event, BoardScene *scene)
{
    const auto *e = dynamic_cast<const BoardShapeSyncEvent *>(&event);
    if (!e || !scene->objectLayer())
        return nullptr;
    BoardShapeObject *shape = createShapeForType(e->type, scene->objectLayer());
    if (!shape)
        qCWarning(lcFactory) << "dropped a shape event of unknown shape type" << e->type;
    return shape;
}

void attachShape(BoardEventHandler &handler, BoardStandardObject *object)
{
    QObject::connect(object, &BoardStandardObject::created, &handler,
                     &BoardEventHandler::requestZOrder, Qt::UniqueConnection);
    QObject::connect(object, &BoardStandardObject::modified, &handler,
                     &BoardEventHandler::sendShapeSyncEvent, Qt::UniqueConnection);
}

void applyShape(BoardEventHandler &handler, BoardStandardObject *object,
                const BoardSyncEvent &event, bool)
{
    const auto *e = dynamic_cast<const BoardShapeSyncEvent *>(&event);
    auto *shape = qobject_cast<BoardShapeObject *>(object);
    if (!e || !shape)
        return;
    shape->setZOrder(e->z);
    // The colour counts in its low 8 bits only: 0x0103 is looked up as 3.
    shape->setStyle(boardPenWidthForLevel(e->width), e->style, boardColor(e->color & 0xFF));
    QVector<QPointF> points;
    points.reserve(e->points.size());
    // Each point carries its own page, so each is converted by itself. They are collected first
    // and handed over together, so the shape does not pass through half-built outlines.
    for (const ShapePoint &p : e->points)
        points.append(handler.layerPointFor(shape, p.p, p.x, p.y));
    shape->setPoints(points);
    shape->update();
}

// --- stickers ------------------------------------------------------------------------------

BoardStandardObject *createSticker(const BoardSyncEvent &event, BoardScene *scene)
{
    const auto *e = dynamic_cast<const BoardStickerSyncEvent *>(&event);
    if (!e || !scene->objectLayer())
        return nullptr;
    auto *sticker = new BoardStickerObject(scene->objectLayer());
    // The style is the creator's and is set once.
    sticker->setStyle(e->type, boardColor(e->color));
    return sticker;
}

void attachSticker(BoardEventHandler &handler, BoardStandardObject *object)
{
    QObject::connect(object, &BoardStandardObject::created, &handler,
                     &BoardEventHandler::requestZOrder, Qt::UniqueConnection);
    QObject::connect(object, &BoardStandardObject::modified, &handler,
                     &BoardEventHandler::sendStickerSyncEvent, Qt::UniqueConnection);
}

void applySticker(BoardEventHandler &handler, BoardStandardObject *object,
                  const BoardSyncEvent &event, bool)
{
    const auto *e = dynamic_cast<const BoardStickerSyncEvent *>(&event);
    auto *sticker = qobject_cast<BoardStickerObject *>(object);
    if (!e || !sticker)
        return;
    sticker->setZOrder(e->z);
    sticker->setStickerSize(handler.sceneSizeFor(e->width, e->height));
    sticker->setPosition(handler.layerPointFor(sticker, e->page, e->pos_x, e->pos_y));
}

// --- pictures ------------------------------------------------------------------------------

BoardStandardObject *createPicture(const BoardSyncEvent &, BoardScene *scene)
{
    return scene->objectLayer() ? new BoardPictureObject(scene->objectLayer()) : nullptr;
}

void attachPicture(BoardEventHandler &handler, BoardStandardObject *object)
{
    QObject::connect(object, &BoardStandardObject::created, &handler,
                     &BoardEventHandler::requestZOrder, Qt::UniqueConnection);
    QObject::connect(object, &BoardStandardObject::modified, &handler,
                     &BoardEventHandler::sendPictureSyncEvent, Qt::UniqueConnection);
}

void applyPicture(BoardEventHandler &handler, BoardStandardObject *object,
                  const BoardSyncEvent &event, bool created)
{
    const auto *e = dynamic_cast<const BoardPictureSyncEvent *>(&event);
    auto *picture = qobject_cast<BoardPictureObject *>(object);
    if (!e || !picture)
        return;
    picture->setZOrder(e->z);
    // Size and angle before the address, so the picture shows the sender's size.
    picture->applySync(handler.layerPointFor(picture, e->page, e->pos_x, e->pos_y),
                       handler.sceneSizeFor(e->width, e->height), e->angle);
    // Later events leave the visibility as it is; the first one shows the picture.
    if (created)
        picture->show();
    picture->applyUrl(e->path);
}

// --- audio and video cards, the player -----------------------------------------------------

template <class T>
BoardStandardObject *createMedia(const BoardSyncEvent &, BoardScene *scene)
{
    // Media go under the multimedia layer, not the object layer: BoardMultimediaLayer notices new
    // children by itself and connects them to their playback.
    return scene->multimediaLayer() ? new T(scene->multimediaLayer()) : nullptr;
}

using MediaSender = void (BoardEventHandler::*)(int, QObject *);

// T is the media class and send the handler's method for it. Which signal came is told by the
// number passed along: 0 for modified, 1 for seeked, 2 for changed and for the creation of a
// player.
template <class T, MediaSender send>
void attachMedia(BoardEventHandler &handler, BoardStandardObject *object)
{
    auto *media = qobject_cast<T *>(object);
    if (!media)
        return;
    BoardEventHandler *h = &handler;
    // The player gets no z value from the room: its creation is written at once.
    if (std::is_same<T, BoardPlayerMediaObject>::value)
        QObject::connect(media, &BoardStandardObject::created, h, [h, media] { (h->*send)(2, media); });
    else
        QObject::connect(media, &BoardStandardObject::created, h,
                         &BoardEventHandler::requestZOrder, Qt::UniqueConnection);
    // Qt::UniqueConnection does not work with lambdas, so attaching a medium twice would send each
    // of these changes twice. Attach once per object. The handler is the context, so the
    // connections end with it.
    QObject::connect(media, &BoardStandardObject::modified, h, [h, media] { (h->*send)(0, media); });
    QObject::connect(media, &BoardMediaObject::seeked, h, [h, media] { (h->*send)(1, media); });
    QObject::connect(media, &BoardMediaObject::changed, h, [h, media] { (h->*send)(2, media); });
}

void applyMedia(BoardEventHandler &handler, BoardStandardObject *object,
                const BoardSyncEvent &event, bool created)
{
    const auto *e = dynamic_cast<const BoardMultimediaSyncEvent *>(&event);
    auto *media = qobject_cast<BoardMediaObject *>(object);
    if (!e || !media)
        return;
    // Only the creator writes a medium's events: a live one for the local user's own medium
    // is the echo of an older state than the one it has.
    if (!created && e->live && media->isOwn())
        return;
    // playerEvent is set only when both the object and the event are a player's, and cardEvent
    // likewise for video cards. That is why testing the event alone is enough before player or
    // card is used below.
    auto *player = qobject_cast<BoardPlayerMediaObject *>(media);
    const auto *playerEvent = player ? dynamic_cast<const BoardPlayerSyncEvent *>(e) : nullptr;
    auto *card = qobject_cast<BoardVideoMediaObject *>(media);
    const auto *cardEvent = card ? dynamic_cast<const BoardVideoSyncEvent *>(e) : nullptr;

    media->show();
    media->setZOrder(e->z);
    if (playerEvent)
        player->setMaximized(playerEvent->max);
    media->setDuration(e->time);
    media->setLoop(e->loop);
    media->setName(e->name);
    // An empty address is taken over and clears the old one. A refused address leaves the old one
    // in place, and the rest of the event is still applied.
    if (e->url.isEmpty() || isBoardWebSource(e->url))
        media->setUrl(e->url);
    else
        qCWarning(lcFactory).noquote() << "received media address refused, not a web address:"
                                       << Media::displaySource(e->url);
    if (cardEvent)
        card->setIcon(cardEvent->icon, BoardIconOrigin::Received);
    // Set before setPlaying() below, because BoardMultimediaLayer picks the engine by media id
    // when a medium plays.
    if (playerEvent)
        player->setBoundMediaId(quint16(playerEvent->mid));
    // The plan decides which position is shown and whether the event's play flag counts; without
    // applyPlaying the medium keeps the playing state it has.
    const BoardMediaApplyPlan plan = boardMediaApplyPlan(*e);
    media->setPlayPosition(plan.playPosition);
    if (plan.applyPlaying)
        media->setPlaying(e->play);
    // Both sides must be above zero: an event with 640 × 0 leaves the player at its present size.
    if (playerEvent && playerEvent->width > 0 && playerEvent->height > 0)
        player->setPlayerSize(handler.sceneSizeFor(playerEvent->width, playerEvent->height), false);
    media->setPosition(handler.layerPointFor(media, e->page, e->pos_x, e->pos_y));
}

// One row per object type; shapes of both types share their class.
const BoardObjectKind kKinds[] = {
    {BoardObjectText, isA<BoardTextObject>, createText, attachText, applyText},
    {BoardObjectPicture, isA<BoardPictureObject>, createPicture, attachPicture, applyPicture},
    {BoardObjectTwoPointShape, isA<BoardShapeObject>, createShape, attachShape, applyShape},
    {BoardObjectMultiPointShape, isA<BoardShapeObject>, createShape, attachShape, applyShape},
    {BoardObjectSticker, isA<BoardStickerObject>, createSticker, attachSticker, applySticker},
    {BoardObjectAudio, isA<BoardAudioMediaObject>, createMedia<BoardAudioMediaObject>,
     attachMedia<BoardAudioMediaObject, &BoardEventHandler::sendAudioSyncEvent>, applyMedia},
    {BoardObjectVideo, isA<BoardVideoMediaObject>, createMedia<BoardVideoMediaObject>,
     attachMedia<BoardVideoMediaObject, &BoardEventHandler::sendVideoSyncEvent>, applyMedia},
    {BoardObjectPlayer, isA<BoardPlayerMediaObject>, createMedia<BoardPlayerMediaObject>,
     attachMedia<BoardPlayerMediaObject, &BoardEventHandler::sendPlayerSyncEvent>, applyMedia},
};

} // namespace

const BoardObjectKind *boardObjectKindForType(int objectType)
{
    // Null for a type without a row, which callers must check. The result points into the static
    // table, so it stays valid and is not to be freed.
    for (const BoardObjectKind &kind : kKinds) {
        if (kind.objectType == objectType)
            return &kind;
    }
    return nullptr;
}

const BoardObjectKind *boardObjectKindOf(const BoardStandardObject *object)
{
    if (!object)
        return nullptr;
    // The first match wins, and both shape rows test for the same class. A shape drawn with many
    // points therefore yields the BoardObjectTwoPointShape row. Its functions are the same as in
    // the other row, but its objectType does not tell which of the two types the shape is.
    for (const BoardObjectKind &kind : kKinds) {
        if (kind.holds(object))
            return &kind;
    }
    return nullptr;
}

} // namespace OV
