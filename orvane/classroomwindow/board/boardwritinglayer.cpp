#include "orvane/classroomwindow/board/boardwritinglayer.h"

namespace OV {

BoardWritingLayer::BoardWritingLayer(QGraphicsScene *scene)
    : BoardLayer(true, scene)
{
}

} // namespace OV
