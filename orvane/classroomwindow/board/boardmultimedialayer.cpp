#include "orvane/classroomwindow/board/boardmultimedialayer.h"

namespace OV {

BoardMultimediaLayer::BoardMultimediaLayer(QGraphicsScene *scene)
    : BoardLayer(true, scene)
{
}

} // namespace OV
