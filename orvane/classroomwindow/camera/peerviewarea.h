#pragma once

#include <QPoint>
#include <QSet>
#include <QSize>

#include <set>

namespace OV {

class CameraContext;

// The free cells of the canvas, each the size of the standard tile, handed out to tiles that
// fall onto the canvas by themselves. A tile keeps its cell until it leaves the canvas; cells
// held by tiles stay held across resizes, so two tiles never get the same cell.
class PeerViewArea
{
public:
    class PeerViewAreaPosition
    {
    public:
        PeerViewAreaPosition() = default;
        PeerViewAreaPosition(int row, int column) : m_row(row), m_column(column) {}
        virtual ~PeerViewAreaPosition() = default;
        PeerViewAreaPosition(const PeerViewAreaPosition &) = default;
        PeerViewAreaPosition &operator=(const PeerViewAreaPosition &) = default;

        int row() const { return m_row; }
        int column() const { return m_column; }
        void setRow(int row) { m_row = row; }
        void setColumn(int column) { m_column = column; }

        // Column first, then row: the first free cell is the top-most of the left-most column.
        bool operator<(const PeerViewAreaPosition &o) const
        {
            return m_column != o.m_column ? m_column < o.m_column : m_row < o.m_row;
        }
        bool operator==(const PeerViewAreaPosition &o) const
        {
            return m_row == o.m_row && m_column == o.m_column;
        }

    private:
        int m_row = 0;
        int m_column = 0;
    };

    // The grid of a participant's canvas; cell positions follow the context's window
    // (the program's by default).
    explicit PeerViewArea(CameraContext *context = nullptr) : m_context(context) {}
    virtual ~PeerViewArea() = default;
    PeerViewArea(const PeerViewArea &) = delete;
    PeerViewArea &operator=(const PeerViewArea &) = delete;

    static PeerViewArea &instance();

    // Cells of the tile size over the area. An empty area leaves no cell and forgets every
    // held one (a new classroom window); an empty tile size changes nothing.
    void resize(const QSize &area);
    void resize(const QSize &area, const QSize &tile);
    PeerViewAreaPosition nextPosition();
    void addPosition(const PeerViewAreaPosition &cell);
    QPoint cellPosition(const PeerViewAreaPosition &cell) const;
    QPoint cellPosition(const PeerViewAreaPosition &cell, const QSize &tile) const;

    int rows() const { return m_rows; }
    int columns() const { return m_columns; }
    int freeCount() const { return int(m_free.size()); }
    bool isFree(const PeerViewAreaPosition &cell) const { return m_free.count(cell) > 0; }
    bool isHeld(const PeerViewAreaPosition &cell) const { return m_held.count(cell) > 0; }

    // The cell inside the grid nearest to cell (rows - 1 and columns - 1 at most, 0 at least).
    PeerViewAreaPosition clamped(const PeerViewAreaPosition &cell) const;

private:
    CameraContext *m_context = nullptr;
    int m_rows = 0;
    int m_columns = 0;
    std::set<PeerViewAreaPosition> m_free;
    std::multiset<PeerViewAreaPosition> m_held;
};

} // namespace OV
