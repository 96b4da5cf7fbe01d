#include "base/widgets/roundcornermark.h"

#include <QPainter>

namespace OV {

RoundCornerMark::RoundCornerMark(int count, int maxCount, QWidget *parent)
    : QLabel(parent)
    , m_maxCount(maxCount)
{
    setObjectName(QStringLiteral("RoundCornerMark"));
    setAlignment(Qt::AlignCenter);
    setCount(count);
}

RoundCornerMark::~RoundCornerMark() = default;

void RoundCornerMark::setCount(int count)
{
    m_count = count;
    if (count < 0)
        setText(QString());
    else if (m_maxCount >= 0 && count > m_maxCount)
        setText(QString::number(m_maxCount) + QLatin1Char('+'));
    else
        setText(QString::number(count));
    update();
}

void RoundCornerMark::paintEvent(QPaintEvent *event)
{
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(255, 77, 79));
        const qreal radius = qMin(width(), height()) / 2.0;
        painter.drawRoundedRect(QRectF(rect()), radius, radius);
    }
    if (m_count >= 0)
        QLabel::paintEvent(event);
}

} // namespace OV
