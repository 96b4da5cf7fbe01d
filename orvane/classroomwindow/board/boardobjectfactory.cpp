#include "orvane/classroomwindow/board/boardobjectfactory.h"

#include "orvane/classroomwindow/board/boardeventhandler.h"
#include "orvane/classroomwindow/board/boardglobaldata.h"
#include "orvane/classroomwindow/board/boardlayers.h"
#include "orvane/classroomwindow/board/boardscene.h"
#include "orvane/classroomwindow/board/boardshapeobject.h"
#include "orvane/classroomwindow/board/boardstickerobject.h"
#include "orvane/classroomwindow/board/boardtextobject.h"
#include "orvane/common/protocol/commands.h"

#include <QLoggingCategory>

namespace OV {

namespace {

Q_LOGGING_CATEGORY(lcFactory, "ov.board.objects")

template <class T>
bool isA(const BoardStandardObject *object)
{
    return qobject_cast<const T *>(object) != nullptr;
}

// --- texts ---------------------------------------------------------------------------------

BoardStandardObject *createText(const BoardSyncEvent &, BoardScene *scene)
{
    return scene->objectLayer() ? new BoardTextObject(scene->objectLayer()) : nullptr;
}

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
    shape->setStyle(boardPenWidthForLevel(e->width), e->style, boardColor(e->color & 0xFF));
    QVector<QPointF> points;
    points.reserve(e->points.size());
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

// One row per object type; shapes of both types share their class.
const BoardObjectKind kKinds[] = {
    {BoardObjectText, isA<BoardTextObject>, createText, attachText, applyText},
    {BoardObjectTwoPointShape, isA<BoardShapeObject>, createShape, attachShape, applyShape},
    {BoardObjectMultiPointShape, isA<BoardShapeObject>, createShape, attachShape, applyShape},
    {BoardObjectSticker, isA<BoardStickerObject>, createSticker, attachSticker, applySticker},
};

} // namespace

const BoardObjectKind *boardObjectKindForType(int objectType)
{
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
    for (const BoardObjectKind &kind : kKinds) {
        if (kind.holds(object))
            return &kind;
    }
    return nullptr;
}

} // namespace OV
