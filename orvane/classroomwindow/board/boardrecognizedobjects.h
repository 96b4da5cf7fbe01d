#pragma once

#include "orvane/classroomwindow/board/boardwritinglayer.h"

namespace OV {

class BoardObjectLayer;
class BoardStandardObject;

// The object a recognised stroke becomes, in the object layer: codes 101-103 a sticker (star,
// heart, cloud) over the stroke's rectangle in its colour; 1, 2, 3, 4, 51, 52 a line, arrow,
// ellipse, rectangle, closed or open polyline through the recognizer's vertices, solid, in the
// stroke's width and colour. Null for any other code. This is the writing layer's factory
// unless a test sets another.
BoardStandardObject *createRecognizedBoardObject(const BoardRecognizedShape &shape,
                                                BoardObjectLayer *layer);

} // namespace OV
