/*
 * Paints a level as a run of equal blocks and, separately, animates the value of an ordinary
 * progress bar. For the blocks, paintEvent takes the number that fit from blockCount and the
 * number to light from filledBlockCount, then hands each rectangle to the virtual drawBlock.
 */
#include "base/widgets/customprogressbar.h"

#include <QPainter>
#include <QPropertyAnimation>

namespace OV {

CustomProgressBar::CustomProgressBar(QWidget *parent)
    : QFrame(parent)
{
}

CustomProgressBar::~CustomProgressBar() = default;

void CustomProgressBar::setRange(int minimum, int maximum)
{
    // Only stored; unlike setValue, this schedules no repaint.
    m_minimum = minimum;
    m_maximum = maximum;
}

void CustomProgressBar::setValue(int value)
{
    m_value = value;
    update();
}

int CustomProgressBar::blockCount() const
{
    if (m_maximum - m_minimum <= 0 || m_blockWidth <= 0)
        return 0;
    const int length = (m_direction == LeftToRight || m_direction == RightToLeft) ? width() : height();
    const int step = m_blockWidth + m_spacing;
    // A negative spacing can cancel out the block width, and the division below needs a positive
    // step.
    if (step <= 0)
        return 0;
    // The last block needs no gap after it, hence the added spacing: 96 pixels with blocks of 6
    // and gaps of 4 give 100 / 10 = 10 blocks, not 9.
    return qMax(0, (length + m_spacing) / step);
}

int CustomProgressBar::filledBlockCount() const
{
    const int n = blockCount();
    if (n <= 0)
        return 0;
    // The 64-bit product cannot overflow, and the division drops the fraction: 10 blocks at 55 of
    // 100 light 5.
    return int(qint64(n) * m_value / m_maximum);
}

void CustomProgressBar::drawBlock(QPainter *painter, const QRect &rect, const QColor &color)
{
    painter->setPen(QPen(color, 1, Qt::SolidLine));
    painter->setBrush(color);
    painter->drawRect(rect);
}

void CustomProgressBar::paintEvent(QPaintEvent *event)
{
    const int n = blockCount();
    if (n > 0) {
        QPainter painter(this);
        const int filled = filledBlockCount();
        const int step = m_blockWidth + m_spacing;
        // RightToLeft and BottomToTop count from the far edge: at width 96 and step 10, block 0
        // starts at x 90 and block 1 at 80.
        auto blockAt = [this, step](int i) {
            switch (m_direction) {
            case RightToLeft:
                return QRect(width() - m_blockWidth - i * step, 0, m_blockWidth, height());
            case BottomToTop:
                return QRect(0, height() - m_blockWidth - i * step, width(), m_blockWidth);
            case TopToBottom:
                return QRect(0, i * step, width(), m_blockWidth);
            default:
                return QRect(m_startOffset + i * step, 0, m_blockWidth, height());
            }
        };
        // A value above the maximum lights blocks past the edge; stop where nothing shows.
        const int lit = qBound(0, filled, n + 1);
        for (int i = 0; i < lit; ++i)
            drawBlock(&painter, blockAt(i), m_filledColor);
        if (m_showUnfilled) {
            for (int i = qMax(0, filled); i < n; ++i)
                drawBlock(&painter, blockAt(i), m_unfilledColor);
        }
    }
    QFrame::paintEvent(event);
}

AnimatedProgressBar::AnimatedProgressBar(QWidget *parent)
    : QProgressBar(parent)
{
    m_animation = new QPropertyAnimation(this, "value", this);
    setTextVisible(false);
}

AnimatedProgressBar::~AnimatedProgressBar()
{
    m_animation->stop();
}

void AnimatedProgressBar::setValueAnimated(int value)
{
    // Stopping first lets a call made in mid-glide start again from the value now shown.
    m_animation->stop();
    m_animation->setStartValue(this->value());
    m_animation->setEndValue(value);
    m_animation->setDuration(kAnimationMs);
    m_animation->start();
}

} // namespace OV
