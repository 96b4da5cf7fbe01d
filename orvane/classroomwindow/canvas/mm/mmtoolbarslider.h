#pragma once

#include <QSlider>

namespace OV {

// The media tool bar's time slider: a press moves the handle straight to the pointer, so a
// click anywhere on the groove seeks there, not one page step.
class MMToolbarSlider final : public QSlider
{
    Q_OBJECT

public:
    explicit MMToolbarSlider(Qt::Orientation orientation, QWidget *parent = nullptr);
    MMToolbarSlider(const MMToolbarSlider &) = delete;
    MMToolbarSlider &operator=(const MMToolbarSlider &) = delete;

    // The value a press at x lands on (truncated towards the minimum).
    int valueAt(int x) const;

signals:
    void signal_mousePress(int pos);
    void signal_mouseRelease(int pos);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
};

} // namespace OV
