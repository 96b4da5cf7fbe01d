/*
 * Builds recognizer input from plain geometry. circlePolyline() produces corner points, and
 * sampledStroke() walks such a line by arc length and turns it into evenly spaced points with the
 * size of the bounding box. The polyline must not be empty.
 */
#pragma once

// Strokes as the whiteboard sends them: a point every 2 units of length along a polyline,
// relative to the polyline's bounding box.

#include "recognizer/irecognizer.h"

#include <QPointF>

#include <algorithm>
#include <cmath>
#include <vector>

namespace OV {
namespace Test {

inline Plugin::RecognizeInput sampledStroke(const std::vector<QPointF> &polyline)
{
    Plugin::RecognizeInput input;
    double left = polyline.front().x(), top = polyline.front().y(), right = left, bottom = top;
    for (const QPointF &p : polyline) {
        left = std::min(left, p.x());
        right = std::max(right, p.x());
        top = std::min(top, p.y());
        bottom = std::max(bottom, p.y());
    }
    input.width = right - left;
    input.height = bottom - top;
    // cumulative[i] is the arc length from the start to corner i.
    std::vector<double> cumulative{0.0};
    for (size_t i = 1; i < polyline.size(); ++i) {
        const QPointF d = polyline[i] - polyline[i - 1];
        cumulative.push_back(cumulative.back() + std::hypot(d.x(), d.y()));
    }
    const double length = cumulative.back();
    size_t segment = 1;
    // The end point is not added: a line of length 4 gives points at 0 and 2.
    for (double s = 0.0; s < std::ceil(length); s += 2.0) {
        while (segment + 1 < polyline.size() && cumulative[segment] < s)
            ++segment;
        const double span = cumulative[segment] - cumulative[segment - 1];
        // Repeated corners give a span of 0; t then stays 0 instead of dividing by it.
        const double t = span > 0 ? std::min(1.0, (s - cumulative[segment - 1]) / span) : 0.0;
        const QPointF p = polyline[segment - 1] + (polyline[segment] - polyline[segment - 1]) * t;
        input.points.push_back({p.x() - left, p.y() - top});
    }
    return input;
}

inline std::vector<QPointF> circlePolyline(double cx, double cy, double rx, double ry, double sweepTurns = 1.0)
{
    std::vector<QPointF> points;
    const int n = 720;
    // Runs to n inclusive, 721 points, so a full turn ends where it began.
    for (int i = 0; i <= n; ++i) {
        const double a = 2 * M_PI * sweepTurns * i / n;
        points.emplace_back(cx + rx * std::cos(a), cy + ry * std::sin(a));
    }
    return points;
}

} // namespace Test
} // namespace OV
