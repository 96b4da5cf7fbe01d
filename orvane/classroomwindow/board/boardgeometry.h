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

} // namespace OV
