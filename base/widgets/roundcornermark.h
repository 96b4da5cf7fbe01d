#pragma once

#include "base/widgets/labels.h"

#include <QColor>

namespace OV {

// A small coloured badge: a dot or a rounded rectangle with an optional number on it. Radii
// below 1 on either axis draw a circle (an ellipse over the widget). Callers size it
// themselves; addCount sizes it for its number.
class RoundCornerMark : public ClickableLabel
{
    Q_OBJECT

public:
    RoundCornerMark(int rx, int ry, QWidget *parent = nullptr);
    ~RoundCornerMark() override;

    static constexpr int kMaxShownCount = 99;

    void setColor(const QColor &color);
    QColor color() const { return m_color; }

    // Changes the shown number by `delta` (from 0 when the text is empty). Below 1 the mark
    // shows "0" and hides itself; otherwise it shows the number, at most 99, and itself.
    void addCount(int delta);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_rx = -1;
    int m_ry = -1;
    QColor m_color{241, 73, 112, 255};

    Q_DISABLE_COPY(RoundCornerMark)
};

} // namespace OV
