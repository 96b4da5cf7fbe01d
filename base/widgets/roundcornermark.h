#pragma once

#include "base/widgets/labels.h"

#include <QColor>
#include <QPoint>
#include <QPointer>

class QPropertyAnimation;

namespace OV {

// A small coloured badge: a dot or a rounded rectangle with an optional number on it. Radii
// below 1 on either axis draw a circle (an ellipse over the widget). Callers size it
// themselves; addCount sizes it for its number. Some users let it bounce when clicked; after
// a bounce it has the focus and the arrow keys move it (Return brings it home).
class RoundCornerMark : public ClickableLabel
{
    Q_OBJECT

public:
    RoundCornerMark(int rx, int ry, QWidget *parent = nullptr);
    ~RoundCornerMark() override;

    static constexpr int kMaxShownCount = 99;
    static constexpr int kMoveMs = 150;
    static constexpr int kBounceMs = 500;
    static constexpr int kKeyStep = 20;

    void setColor(const QColor &color);
    QColor color() const { return m_color; }

    // Changes the count by `delta` (from 0 when the text is empty). Below 1 the mark shows "0"
    // and hides itself; otherwise it shows the count, at most 99, and itself. The count itself
    // is kept whole, so that a count above 99 comes down right.
    void addCount(int delta);
    int count() const;

    void moveAnimated(const QPoint &target);
    void bounceTo(const QPoint &from, const QPoint &out);
    bool isMoving() const { return m_moveAnimation; }
    bool isBouncing() const { return m_bounceAnimation; }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;

private:
    int m_rx = -1;
    int m_ry = -1;
    QColor m_color{241, 73, 112, 255};
    QPointer<QPropertyAnimation> m_bounceAnimation;
    QPoint m_home;
    QPointer<QPropertyAnimation> m_moveAnimation;
    int m_count = 0;

    Q_DISABLE_COPY(RoundCornerMark)
};

} // namespace OV
