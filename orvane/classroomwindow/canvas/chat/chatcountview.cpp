/*
 * Counts messages and paints the number on a small disc; increase and reset change the count and
 * schedule the repaint that shows it.
 */
#include "orvane/classroomwindow/canvas/chat/chatcountview.h"

#include <QPainter>

namespace OV {

ChatCountView::ChatCountView(QWidget *parent)
    : QWidget(parent)
{
    setFixedSize(26, 26);
    // Clicks pass through to whatever lies under the badge.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

ChatCountView::~ChatCountView() = default;

void ChatCountView::increase()
{
    ++m_count;
    update();
}

void ChatCountView::reset()
{
    m_count = 0;
    update();
}

void ChatCountView::paintEvent(QPaintEvent *)
{
    if (m_count <= 0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xff, 0x4f, 0x4f, 0xe6));
    painter.drawEllipse(rect());
    painter.setPen(QColor(0xff, 0xff, 0xff));
    // Only the drawn number is capped: after 150 messages count() returns 150 and the disc reads
    // 99.
    painter.drawText(rect(), Qt::AlignCenter, QString::number(qMin(m_count, kMaxShown)));
}

} // namespace OV
