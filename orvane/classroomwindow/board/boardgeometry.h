#pragma once

#include <QPointF>

#include <cmath>

namespace OV {

// A page ratio of at most this magnitude is no ratio.
constexpr double kBoardMinimumRatio = 1e-12;

// Points from input devices and peers are checked before use.
inline bool isFiniteBoardPoint(const QPointF &p)
{
    return std::isfinite(p.x()) && std::isfinite(p.y());
}

// A logical coordinate to send: truncated toward zero and held in 32 bits (not finite: 0).
inline qint32 boardLogicalValue(double v)
{
    if (!std::isfinite(v))
        return 0;
    const double t = std::trunc(v);
    if (t >= 2147483647.0)
        return 2147483647;
    if (t <= -2147483648.0)
        return -2147483647 - 1;
    return qint32(t);
}

} // namespace OV
