#include "base/widgets/roundcornermark.h"

#include <QPainter>

#include <algorithm>

namespace OV {

RoundCornerMark::RoundCornerMark(int rx, int ry, QWidget *parent)
    : ClickableLabel(parent)
    , m_rx(rx)
    , m_ry(ry)
{
    setObjectName(QStringLiteral("RoundCornerMark"));
    setAlignment(Qt::AlignCenter);
    setCursor(Qt::PointingHandCursor);
}

RoundCornerMark::~RoundCornerMark() = default;

void RoundCornerMark::setColor(const QColor &color)
{
    m_color = color;
    update();
}

void RoundCornerMark::addCount(int delta)
{
    int n = text().isEmpty() ? delta : text().toInt() + delta;
    if (n < 1) {
        setText(QStringLiteral("0"));
        hide();
        return;
    }
    if (n < 10) {
        setFixedSize(18, 13);
    } else {
        n = std::min(n, kMaxShownCount);
        setFixedSize(24, 15);
    }
    setText(QString::number(n));
    show();
}

void RoundCornerMark::paintEvent(QPaintEvent *event)
{
    {
        QPainter painter(this);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
        painter.setPen(Qt::transparent);
        painter.setBrush(m_color);
        if (m_rx < 1 || m_ry < 1)
            painter.drawEllipse(QRectF(rect()));
        else
            painter.drawRoundedRect(QRectF(rect()), m_rx, m_ry, Qt::AbsoluteSize);
    }
    ClickableLabel::paintEvent(event);
}

} // namespace OV
