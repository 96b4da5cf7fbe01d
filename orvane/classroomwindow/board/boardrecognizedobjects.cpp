/*
 * Turns the code of a recognised stroke into a new sticker or shape on the object layer. Sticker
 * codes are tried first, then the accepted shape codes, and anything else gives null, so callers
 * must check the result.
 */
#include "orvane/classroomwindow/board/boardrecognizedobjects.h"

#include "orvane/classroomwindow/board/boardlayers.h"
#include "orvane/classroomwindow/board/boardshapeobject.h"
#include "orvane/classroomwindow/board/boardstickerobject.h"

namespace OV {

namespace {

int stickerKindOfCode(int code)
{
    switch (code) {
    case 101:
        return BoardStickerStar;
    case 102:
        return BoardStickerHeart;
    case 103:
        return BoardStickerCloud;
    default:
        return BoardStickerNone;
    }
}

bool isShapeCode(int code)
{
    switch (code) {
    case BoardShapeLine:
    case BoardShapeArrow:
    case BoardShapeEllipse:
    case BoardShapeRectangle:
    case 51:
    case 52:
        return true;
    default:
        return false;
    }
}

} // namespace

BoardStandardObject *createRecognizedBoardObject(const BoardRecognizedShape &shape,
                                                BoardObjectLayer *layer)
{
    if (!layer)
        return nullptr;
    // This test relies on BoardStickerNone being 0, which lets other codes fall through to the
    // shapes.
    if (const int kind = stickerKindOfCode(shape.code)) {
        auto *sticker = new BoardStickerObject(kind, shape.color, layer);
        sticker->setPos(shape.strokeRect.topLeft());
        // The rectangle is in layer coordinates: its corner serves as the position unchanged,
        // while its size is converted to scene units first.
        sticker->setStickerSize(sticker->layerToScene(shape.strokeRect.size()));
        return sticker;
    }
    if (!isShapeCode(shape.code))
        return nullptr;
    BoardShapeObject *object = createShapeForType(shape.code, layer);
    if (!object)
        return nullptr;
    // The cast drops any fraction of the width.
    object->setStyle(int(shape.width), kBoardLineSolid, shape.color);
    object->setPoints(shape.vertices);
    return object;
}

} // namespace OV
