#pragma once

#include <QColor>
#include <QFrame>
#include <QProgressBar>

class QPropertyAnimation;

namespace OV {

// A segmented level bar: a row or column of blocks, the first ones lit.
class CustomProgressBar : public QFrame
{
    Q_OBJECT

public:
    enum Direction { LeftToRight = 0, RightToLeft = 1, BottomToTop = 2, TopToBottom = 3 };

    explicit CustomProgressBar(QWidget *parent = nullptr);
    ~CustomProgressBar() override;

    void setFilledColor(const QColor &color) { m_filledColor = color; }
    void setUnfilledColor(const QColor &color) { m_unfilledColor = color; }
    void setSpacing(int spacing) { m_spacing = spacing; }
    void setBlockWidth(int width) { m_blockWidth = width; }
    void setDirection(int direction) { m_direction = direction; }
    void setShowUnfilled(bool show) { m_showUnfilled = show; }
    void setMinimum(int minimum) { m_minimum = minimum; }
    void setMaximum(int maximum) { m_maximum = maximum; }
    void setRange(int minimum, int maximum);
    void setValue(int value);
    int value() const { return m_value; }

    // How many blocks fit, and how many of them the value lights.
    int blockCount() const;
    int filledBlockCount() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    virtual void drawBlock(QPainter *painter, const QRect &rect, const QColor &color);

    int m_minimum = 0;
    int m_maximum = 100;
    int m_value = 0;
    int m_blockWidth = 6;
    bool m_showUnfilled = true;
    QColor m_filledColor = QColor(0x33, 0x81, 0xFF);
    QColor m_unfilledColor = QColor(0xD8, 0xD8, 0xD8);
    int m_direction = LeftToRight;
    int m_startOffset = 0;
    int m_spacing = 4;

private:
    Q_DISABLE_COPY(CustomProgressBar)
};

// A progress bar whose value glides to a new value.
class AnimatedProgressBar : public QProgressBar
{
public:
    explicit AnimatedProgressBar(QWidget *parent = nullptr);
    ~AnimatedProgressBar() override;

    static constexpr int kAnimationMs = 300;
    void setValueAnimated(int value);

private:
    QPropertyAnimation *m_animation = nullptr;

    Q_DISABLE_COPY(AnimatedProgressBar)
};

} // namespace OV
