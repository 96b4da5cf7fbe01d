#include "orvane/classroomwindow/canvas/mm/mmtoolbarslider.h"

#include <QMouseEvent>

namespace OV {

MMToolbarSlider::MMToolbarSlider(Qt::Orientation orientation, QWidget *parent)
    : QSlider(orientation, parent)
{
}

int MMToolbarSlider::valueAt(int x) const
{
    if (width() <= 0)
        return minimum();
    const double span = double(maximum()) - double(minimum());
    const int value = int(double(minimum()) + span * double(x) / double(width()));
    return qBound(minimum(), value, maximum());
}

void MMToolbarSlider::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        setValue(valueAt(event->pos().x()));
        emit signal_mousePress(value());
    }
    // The handle now lies under the pointer, so the slider's own press starts a drag from here.
    QSlider::mousePressEvent(event);
}

void MMToolbarSlider::mouseReleaseEvent(QMouseEvent *event)
{
    QSlider::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton)
        emit signal_mouseRelease(value());
}

} // namespace OV
