/*
 * Draws the track first and the done part over it, replacing the style's own painting.
 */
#include "updater/myprogress.h"

#include <QPainter>

#include <cmath>

MyProgress::MyProgress(QWidget *parent)
    : QProgressBar(parent)
{
    setTextVisible(false);
}

void MyProgress::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRect area = rect();
    painter.fillRect(area, QColor(0x15, 0x25, 0x35));
    const int span = maximum() - minimum();
    if (span <= 0)
        return;
    // With range 0 to 100, value 25 and a 520 pixel bar, 130 pixels are filled.
    const double done = double(value() - minimum()) / span;
    const int width = int(std::lround(area.width() * qBound(0.0, done, 1.0)));
    if (width > 0)
        painter.fillRect(QRect(area.left(), area.top(), width, area.height()), QColor(0x1A, 0xA5, 0xFF));
}
