#pragma once

#include "orvane/classroomwindow/board/boarditemtypes.h"
#include "orvane/classroomwindow/board/boardlayer.h"

namespace OV {

// The parent of pen strokes and of the writing canvas.
class BoardWritingLayer final : public BoardLayer
{
    Q_OBJECT

public:
    enum { Type = BoardItemWritingLayer };

    explicit BoardWritingLayer(QGraphicsScene *scene);
    int type() const override { return Type; }
};

} // namespace OV
