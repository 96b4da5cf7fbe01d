#pragma once

#include "orvane/classroomwindow/board/boarditemtypes.h"
#include "orvane/classroomwindow/board/boardlayer.h"

namespace OV {

// The parent of audio and video objects.
class BoardMultimediaLayer final : public BoardLayer
{
    Q_OBJECT

public:
    enum { Type = BoardItemMultimediaLayer };

    explicit BoardMultimediaLayer(QGraphicsScene *scene);
    int type() const override { return Type; }
};

} // namespace OV
