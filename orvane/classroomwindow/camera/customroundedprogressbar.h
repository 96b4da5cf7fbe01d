#pragma once

#include "base/widgets/customprogressbar.h"

namespace OV {

// A level bar of rounded blocks (tiles, device pop-up, device check).
class CustomRoundedProgressBar : public CustomProgressBar
{
    Q_OBJECT

public:
    explicit CustomRoundedProgressBar(QWidget *parent = nullptr);
    ~CustomRoundedProgressBar() override;

    double radius() const { return m_radius; }

protected:
    void drawBlock(QPainter *painter, const QRect &rect, const QColor &color) override;

private:
    double m_radius = 3.0;

    Q_DISABLE_COPY(CustomRoundedProgressBar)
};

} // namespace OV
