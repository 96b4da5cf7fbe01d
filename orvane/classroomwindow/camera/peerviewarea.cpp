/*
 * Splits the canvas into tile-sized cells and hands them out to tiles. A resize fixes the row and
 * column counts and refills the free set, nextPosition moves the first free cell to the held set,
 * and addPosition takes a cell back. cellPosition turns a cell into the pixel point where a tile's
 * corner goes. The grid starts empty, so resize has to run with a non-empty area before
 * nextPosition finds a free cell.
 */
#include "orvane/classroomwindow/camera/peerviewarea.h"

#include "orvane/classroomwindow/camera/cameracontext.h"
#include "orvane/classroomwindow/camera/peerview.h"

#include <QDebug>

namespace OV {

PeerViewArea &PeerViewArea::instance()
{
    static PeerViewArea area;
    return area;
}

void PeerViewArea::resize(const QSize &area)
{
    resize(area, PeerView::standardSize(m_context));
}

void PeerViewArea::resize(const QSize &area, const QSize &tile)
{
    if (tile.width() <= 0 || tile.height() <= 0)
        return;
    m_free.clear();
    if (area.width() <= 0 || area.height() <= 0) {
        m_rows = 0;
        m_columns = 0;
        m_held.clear();
        return;
    }
    // Partial rows and columns are dropped: an area of 1000 x 500 with tiles of 320 x 240 gives 2
    // rows and 3 columns.
    m_rows = area.height() / tile.height();
    m_columns = area.width() / tile.width();
    for (int row = 0; row < m_rows; ++row) {
        for (int column = 0; column < m_columns; ++column) {
            const PeerViewAreaPosition cell(row, column);
            if (!m_held.count(cell))
                m_free.insert(cell);
        }
    }
}

PeerViewArea::PeerViewAreaPosition PeerViewArea::nextPosition()
{
    if (m_free.empty())
        return PeerViewAreaPosition(0, 0);
    const PeerViewAreaPosition cell = *m_free.begin();
    m_free.erase(m_free.begin());
    m_held.insert(cell);
    return cell;
}

PeerViewArea::PeerViewAreaPosition PeerViewArea::clamped(const PeerViewAreaPosition &cell) const
{
    PeerViewAreaPosition c = cell;
    c.setRow(qBound(0, c.row(), qMax(0, m_rows - 1)));
    c.setColumn(qBound(0, c.column(), qMax(0, m_columns - 1)));
    return c;
}

void PeerViewArea::addPosition(const PeerViewAreaPosition &cell)
{
    qInfo().nospace() << "PeerViewArea::addPosition " << "row :" << cell.row() << " col :"
                      << cell.column();
    // The cell a tile held comes back under the cell it was given, even after a shrink.
    const auto held = m_held.find(cell);
    // Erasing through the iterator takes one entry; erasing by value would take all equal entries
    // of the multiset.
    if (held != m_held.end())
        m_held.erase(held);
    if (m_rows <= 0 || m_columns <= 0)
        return;
    // After a shrink to 2 rows, cell (4, 1) comes back as (1, 1), unless a tile still holds that
    // one.
    const PeerViewAreaPosition c = clamped(cell);
    if (!m_held.count(c))
        m_free.insert(c);
}

QPoint PeerViewArea::cellPosition(const PeerViewAreaPosition &cell) const
{
    return cellPosition(cell, PeerView::standardSize(m_context));
}

QPoint PeerViewArea::cellPosition(const PeerViewAreaPosition &cell, const QSize &tile) const
{
    const PeerViewAreaPosition c = clamped(cell);
    const CameraContext *context = CameraContext::orDefault(m_context);
    QPoint canvas;
    int top = 0;
    if (context->window()) {
        canvas = context->canvasPos();
        top = context->titlebarSize().height() + context->cameraViewSize().height();
    }
    return QPoint(c.column() * tile.width() + canvas.x() + 1, c.row() * tile.height() + top + 1);
}

} // namespace OV
