#pragma once

#include <QEvent>
#include <QLineF>
#include <QPointF>

#include <functional>

namespace OV {

// One sample of a pen device on its way from the classroom canvas to a board. Move and hover
// samples come in logical canvas units and are mapped to pixels (transformed) before a board
// sees them; pen down and pen up carry no position.
class PenEvent final : public QEvent
{
public:
    static constexpr QEvent::Type kType = QEvent::Type(QEvent::User + 1);

    enum Kind : int {
        PenUp = 1,
        PenDown = 2,
        PenMove = 3,  // the tip touches
        PenHover = 4, // the tip is in the air
    };

    PenEvent(int kind, const QPointF &previous, const QPointF &current, int value = 0,
             double pressure = 0.0);

    int kind() const { return m_kind; }
    QLineF line() const { return m_line; }
    QPointF previousPoint() const { return m_line.p1(); }
    QPointF currentPoint() const { return m_line.p2(); }
    int value() const { return m_value; }
    double pressure() const { return m_pressure; }
    double length() const { return m_line.length(); }
    bool isPointKind() const { return m_kind == PenMove || m_kind == PenHover; }
    // Pen down and up always; a sample only when it moved (Qt's fuzzy point compare).
    bool isSignificant() const;

    PenEvent translated(double dx, double dy) const;
    // Both points through fx (x) and fy (y); unchanged unless both functions are set.
    PenEvent transformed(const std::function<double(double)> &fx,
                         const std::function<double(double)> &fy) const;

private:
    QLineF m_line;
    int m_kind;
    int m_value;
    double m_pressure;
};

// Receives pen events (the writing layer, the pen indicator).
class IBoardPenEventHandler
{
public:
    virtual ~IBoardPenEventHandler() = default;
    virtual void handlePenEvent(PenEvent *event) = 0;
};

} // namespace OV
