/*
 * Draws a coloured badge with a number that can be moved by keyboard and animated. The label's
 * text and m_count together hold the number: addCount reads it through count(), stores the full
 * value and shows a capped one. Moves and bounces each animate the position and ignore new
 * requests while one of their own kind is running.
 */
#include "base/widgets/roundcornermark.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QRandomGenerator>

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

// With 150 kept and "99" shown, the result is 150. If the text was set directly to "7", it no
// longer matches the kept count and 7 is returned; text that is not a number gives 0.
int RoundCornerMark::count() const
{
    if (text().isEmpty())
        return 0;
    // The text shows at most 99; the kept count is the truth while it matches what is shown.
    const QString shown = QString::number(std::min(m_count, kMaxShownCount));
    return text() == shown ? m_count : text().toInt();
}

void RoundCornerMark::addCount(int delta)
{
    int n = count() + delta;
    if (n < 1) {
        m_count = 0;
        setText(QStringLiteral("0"));
        hide();
        return;
    }
    // Kept before the cap below, so going from 150 to 149 still shows 99 but loses nothing.
    m_count = n;
    if (n < 10) {
        setFixedSize(18, 13);
    } else {
        n = std::min(n, kMaxShownCount);
        setFixedSize(24, 15);
    }
    setText(QString::number(n));
    show();
}

void RoundCornerMark::moveAnimated(const QPoint &target)
{
    if (m_moveAnimation)
        return;
    auto *animation = new QPropertyAnimation(this, "pos", this);
    animation->setDuration(kMoveMs);
    animation->setStartValue(pos());
    animation->setEndValue(target);
    m_moveAnimation = animation;
    // The animation deletes itself when it stops, so the pointer has to be cleared for the next
    // move to be accepted.
    connect(animation, &QPropertyAnimation::finished, this, [this] { m_moveAnimation = nullptr; });
    raise();
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void RoundCornerMark::bounceTo(const QPoint &from, const QPoint &out)
{
    if (m_bounceAnimation)
        return;
    auto *animation = new QPropertyAnimation(this, "pos", this);
    animation->setDuration(kBounceMs);
    animation->setStartValue(from);
    // Halfway through the badge is at out, and it ends where it began.
    animation->setKeyValueAt(0.5, out);
    animation->setEndValue(from);
    animation->setEasingCurve(QEasingCurve::InOutCirc);
    m_bounceAnimation = animation;
    connect(animation, &QPropertyAnimation::finished, this, [this] {
        QRandomGenerator *random = QRandomGenerator::global();
        m_color = QColor(random->bounded(256), random->bounded(256), random->bounded(256), 255);
        update();
        m_bounceAnimation = nullptr;
        // Key releases go to the focused widget, so after a bounce the badge can be moved by
        // keyboard.
        setFocus();
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

bool RoundCornerMark::event(QEvent *event)
{
    if (event->type() == QEvent::KeyRelease) {
        // The first key release records where to return to, whichever key it is. Return goes back
        // there and clears the record, so the next key starts a new one. A null point means unset,
        // and (0, 0) counts as null.
        if (m_home.isNull())
            m_home = pos();
        const QPoint at = pos();
        QWidget *parent = parentWidget();
        switch (static_cast<QKeyEvent *>(event)->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            moveAnimated(m_home);
            m_home = QPoint();
            break;
        case Qt::Key_Left:
            moveAnimated(QPoint(std::max(at.x() - kKeyStep, 0), at.y()));
            break;
        case Qt::Key_Up:
            moveAnimated(QPoint(at.x(), std::max(at.y() - kKeyStep, 0)));
            break;
        case Qt::Key_Right:
            if (parent)
                moveAnimated(QPoint(std::min(at.x() + kKeyStep, parent->width() - width()), at.y()));
            break;
        case Qt::Key_Down:
            if (parent)
                moveAnimated(QPoint(at.x(), std::min(at.y() + kKeyStep, parent->height() - height())));
            break;
        default:
            break;
        }
    }
    return ClickableLabel::event(event);
}

// The inner block ends the painter before the base class paints the text, since a widget can have
// only one active painter at a time. A radius below 1 gives an ellipse.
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
