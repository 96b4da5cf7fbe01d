/*
 * Paints a block of the base progress bar as a filled, antialiased rounded rectangle, and sets the
 * base's offset and spacing.
 */
#include "orvane/classroomwindow/camera/customroundedprogressbar.h"

#include <QPainter>

namespace OV {

CustomRoundedProgressBar::CustomRoundedProgressBar(QWidget *parent)
    : CustomProgressBar(parent)
{
    m_startOffset = 1;
    m_spacing = 6;
}

CustomRoundedProgressBar::~CustomRoundedProgressBar() = default;

void CustomRoundedProgressBar::drawBlock(QPainter *painter, const QRect &rect, const QColor &color)
{
    // Save and restore keep these hints, pen and brush out of the caller's later painting.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter->setPen(QPen(color, 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter->setBrush(color);
    painter->drawRoundedRect(rect, m_radius, m_radius);
    painter->restore();
}

} // namespace OV
