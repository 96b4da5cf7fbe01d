#pragma once

#include <QGraphicsItem>
#include <QGraphicsObject>

// The one table of graphics item type ids of the board. Every concrete board item returns its
// id from type(), so qgraphicsitem_cast works for it; abstract bases have no id and are reached
// with boardItemCast (qobject_cast). New kinds take the next free number of their group; a
// number is never reused.

namespace OV {

enum BoardItemType : int {
    // Layers.
    BoardItemObjectLayer = QGraphicsItem::UserType + 1,
    BoardItemWritingLayer = QGraphicsItem::UserType + 2,
    BoardItemIndicatorLayer = QGraphicsItem::UserType + 3,
    BoardItemMultimediaLayer = QGraphicsItem::UserType + 4,
    BoardItemBoundingLayer = QGraphicsItem::UserType + 5,

    // Selection frames and the object toolbar.
    BoardItemRectangularBoundingBox = QGraphicsItem::UserType + 10,
    BoardItemLinearBoundingBox = QGraphicsItem::UserType + 11,
    BoardItemPolylineBoundingBox = QGraphicsItem::UserType + 12,
    BoardItemStaticBoundingBox = QGraphicsItem::UserType + 13,
    BoardItemHiddenFrameShelf = QGraphicsItem::UserType + 14,
    BoardItemToolBar = QGraphicsItem::UserType + 20,

    // Indicators.
    BoardItemPenIndicator = QGraphicsItem::UserType + 30,
    BoardItemWritingIndicator = QGraphicsItem::UserType + 31,
    BoardItemMouseIndicator = QGraphicsItem::UserType + 32,
    BoardItemSelectionIndicator = QGraphicsItem::UserType + 33,

    // Ink.
    BoardItemWritingUnit = QGraphicsItem::UserType + 40,
    BoardItemWritingCanvas = QGraphicsItem::UserType + 41,
    BoardItemWritingRaster = QGraphicsItem::UserType + 42,
    BoardItemWritingShelf = QGraphicsItem::UserType + 43,

    // Text, pictures and stickers.
    BoardItemTextObject = QGraphicsItem::UserType + 50,
    BoardItemTextItem = QGraphicsItem::UserType + 51,
    BoardItemPictureObject = QGraphicsItem::UserType + 60,
    BoardItemStickerObject = QGraphicsItem::UserType + 61,

    // Shapes.
    BoardItemLineShape = QGraphicsItem::UserType + 70,
    BoardItemArrowShape = QGraphicsItem::UserType + 71,
    BoardItemCircleShape = QGraphicsItem::UserType + 72,
    BoardItemRectangleShape = QGraphicsItem::UserType + 73,
    BoardItemTriangleShape = QGraphicsItem::UserType + 74,
    BoardItemDiamondShape = QGraphicsItem::UserType + 75,
    BoardItemPolylineShape = QGraphicsItem::UserType + 76,

    // Audio and video.
    BoardItemAudioMediaObject = QGraphicsItem::UserType + 80,
    BoardItemVideoMediaObject = QGraphicsItem::UserType + 81,
    BoardItemMediaPlayerObject = QGraphicsItem::UserType + 82,

    // Courseware content under the layers.
    BoardItemPDFBook = QGraphicsItem::UserType + 90,
};

// The item as T when it is a graphics object of that class (or derives from it): the cast for
// the abstract board bases, which have no type id. Null for null and for plain items.
template <class T>
T *boardItemCast(QGraphicsItem *item)
{
    if (!item)
        return nullptr;
    return qobject_cast<T *>(item->toGraphicsObject());
}

template <class T>
const T *boardItemCast(const QGraphicsItem *item)
{
    return boardItemCast<T>(const_cast<QGraphicsItem *>(item));
}

} // namespace OV
