/*
 * Stacks pages of the view's own size in one tall scene and shows one by setting the vertical
 * offset. setPageCount and resizeEvent keep the page size and the scene rectangle in step, and the
 * free functions convert between scene points and page points from the page height alone. Until a
 * page count is set the total height is 0, and a resize leaves the offset alone.
 */
#include "orvane/classroomwindow/board/boardlayerview.h"

#include "orvane/classroomwindow/board/boardscene.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QResizeEvent>
#include <QWheelEvent>

namespace OV {

BoardPagePoint boardSceneToPagePoint(const QPointF &point, int page, int pageHeight)
{
    // With pages 600 high, y = 1450 falls on page 2 at y = 250. A page given by the caller is kept
    // even if the point lies outside it: page 1 gives y = 850.
    if (page == -1)
        page = pageHeight > 0 ? int(point.y() / pageHeight) : 0;
    return BoardPagePoint{page, QPointF(point.x(), point.y() - double(page) * pageHeight)};
}

QPointF boardPagePointToScene(const BoardPagePoint &point, int pageHeight)
{
    return QPointF(point.point.x(), point.point.y() + double(point.page) * pageHeight);
}

int boardOffsetAfterResize(int oldOffset, int oldTotal, int newTotal)
{
    if (oldTotal == 0)
        return oldOffset;
    // Multiplying as double avoids int overflow and early rounding: offset 600 of 1200 becomes 900
    // of 1800.
    return int(double(newTotal) * oldOffset / oldTotal);
}

LayerBoardView::LayerBoardView(QWidget *parent)
    : BoardView(true, Qt::transparent, parent)
{
    init();
}

LayerBoardView::LayerBoardView(BoardContext *context, QWidget *parent)
    : BoardView(context, true, Qt::transparent, parent)
{
    init();
}

LayerBoardView::~LayerBoardView() = default;

void LayerBoardView::init()
{
    // Pages are measured from the whole widget, so a visible scroll bar would cover part of each
    // one.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

void LayerBoardView::setPageCount(int count)
{
    if (count < 1)
        return;
    m_pageCount = count;
    setAspect(count, 0);
    m_pageWidth = width();
    m_pageHeight = height();
    if (boardScene())
        boardScene()->setSceneRect(0, 0, m_pageWidth, double(m_pageHeight) * m_pageCount);
    // Sent last, so slots find the page size and scene rectangle in place. It is sent for every
    // accepted count, not just the first.
    emit ready();
}

void LayerBoardView::setCurrentPage(int page)
{
    // Before a page count is set, this turns away every index.
    if (page < 0 || page >= m_pageCount)
        return;
    m_currentPage = page;
    setYOffset(page * m_pageHeight);
}

QPointF LayerBoardView::pagePointToScene(const BoardPagePoint &point) const
{
    return boardPagePointToScene(point, m_pageHeight);
}

BoardPagePoint LayerBoardView::sceneToPagePoint(const QPointF &point, int page) const
{
    return boardSceneToPagePoint(point, page, m_pageHeight);
}

void LayerBoardView::wheelEvent(QWheelEvent *event)
{
    // Neither the board nor the widget below scrolls.
    event->accept();
}

void LayerBoardView::keyPressEvent(QKeyEvent *event)
{
    // Goes straight to the scene, past QGraphicsView's own handler, which would scroll on arrow
    // keys the scene leaves unused.
    if (boardScene())
        QCoreApplication::sendEvent(boardScene(), event);
}

void LayerBoardView::keyReleaseEvent(QKeyEvent *event)
{
    if (boardScene())
        QCoreApplication::sendEvent(boardScene(), event);
}

void LayerBoardView::resizeEvent(QResizeEvent *event)
{
    // The old total and offset are read first, while m_pageHeight still holds the old height and
    // before the base handler can move the view.
    const int oldTotal = m_pageCount * m_pageHeight;
    const int oldOffset = yOffset();
    QGraphicsView::resizeEvent(event);
    m_pageWidth = width();
    m_pageHeight = height();
    const int newTotal = m_pageCount * m_pageHeight;
    if (boardScene())
        boardScene()->setSceneRect(0, 0, m_pageWidth, newTotal);
    // The scene already has its new height here, which is the height this offset is computed for.
    if (oldTotal != 0)
        setYOffset(boardOffsetAfterResize(oldOffset, oldTotal, newTotal));
}

MultiplePageBoardView::MultiplePageBoardView(QWidget *parent)
    : LayerBoardView(parent)
{
}

MultiplePageBoardView::MultiplePageBoardView(BoardContext *context, QWidget *parent)
    : LayerBoardView(context, parent)
{
}

MultiplePageBoardView::~MultiplePageBoardView() = default;

} // namespace OV
