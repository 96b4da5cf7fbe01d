/*
 * Makes pen samples and moved or mapped copies of them. The two points are kept as the ends of one
 * line, and a copy is a new event with the same kind, value and pressure, so the source event
 * stays unchanged.
 */
#include "orvane/classroomwindow/board/boardpenevent.h"

namespace OV {

PenEvent::PenEvent(int kind, const QPointF &previous, const QPointF &current, int value,
                   double pressure)
    : QEvent(kType)
    , m_line(previous, current)
    , m_kind(kind)
    , m_value(value)
    , m_pressure(pressure)
{
}

bool PenEvent::isSignificant() const
{
    if (m_kind == PenUp || m_kind == PenDown)
        return true;
    return !(m_line.p1() == m_line.p2());
}

PenEvent PenEvent::translated(double dx, double dy) const
{
    const QPointF d(dx, dy);
    return PenEvent(m_kind, previousPoint() + d, currentPoint() + d, m_value, m_pressure);
}

PenEvent PenEvent::transformed(const std::function<double(double)> &fx,
                               const std::function<double(double)> &fy) const
{
    // Calling an empty std::function throws std::bad_function_call, so one missing function leaves
    // both axes unmapped.
    if (!fx || !fy)
        return PenEvent(m_kind, previousPoint(), currentPoint(), m_value, m_pressure);
    const auto map = [&fx, &fy](const QPointF &p) { return QPointF(fx(p.x()), fy(p.y())); };
    return PenEvent(m_kind, map(previousPoint()), map(currentPoint()), m_value, m_pressure);
}

} // namespace OV
