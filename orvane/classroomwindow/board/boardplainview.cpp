/*
 * Shows a whiteboard of stacked pages, each as tall as the view, and keeps the scroll offset and
 * the page bar in step. A resize sets the page size and the scene's height; until the first one
 * the page height is 0 and no page can be worked out. Scroll bar moves go out as
 * boardPositionChanged and set the page on the bar, while a page picked there scrolls to that
 * page's top.
 */
#include "orvane/classroomwindow/board/boardplainview.h"

#include "orvane/classroomwindow/board/boardcontext.h"
#include "orvane/classroomwindow/board/boardlayerview.h"
#include "orvane/classroomwindow/board/boardpagetoolbar.h"
#include "orvane/classroomwindow/board/boardscene.h"
#include "orvane/common/room/zoneframewrapper.h"

#include <QLabel>
#include <QResizeEvent>
#include <QScrollBar>

namespace OV {

PlainBoardView::PlainBoardView(QWidget *parent)
    : BoardView(false, QColor(QStringLiteral("#F6F7F8")), parent)
{
    init();
}

PlainBoardView::PlainBoardView(BoardContext *context, QWidget *parent)
    : BoardView(context, false, QColor(QStringLiteral("#F6F7F8")), parent)
{
    init();
}

PlainBoardView::~PlainBoardView() = default;

void PlainBoardView::init()
{
    m_toolbar = new PageToolbarView(this);
    setAspect(kPageCount, 0);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_toolbar->setTotalPage(kPageCount);
    m_toolbar->setCurrentPage(1);
    ZoneFrameWrapper *room = boardContext()->room();
    // For the local teacher no badge is made and m_iconLabel stays null, so setOperable() has to
    // check it.
    if (!room || !room->isLocalTeacher()) {
        m_iconLabel = new QLabel(this);
        m_iconLabel->move(6, 6);
        m_iconLabel->setFixedSize(60, 26);
        m_iconLabel->setObjectName(QStringLiteral("BoardIcon"));
        m_iconLabel->setVisible(!isOperable());
    }
    connect(this, &PlainBoardView::boardPositionChanged, this,
            &PlainBoardView::onBoardPositionChanged);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this,
            &PlainBoardView::boardPositionChanged);
    connect(m_toolbar, &PageToolbarView::currentPageChanged, this,
            &PlainBoardView::onCurrentPageChanged);
}

void PlainBoardView::setOperable(bool on)
{
    BoardView::setOperable(on);
    if (m_iconLabel)
        m_iconLabel->setVisible(!on);
    if (m_toolbar)
        m_toolbar->setVisible(on);
}

void PlainBoardView::setSceneSize(const QSize &size)
{
    if (boardScene())
        boardScene()->setSceneRect(0, 0, size.width(), qint64(kPageCount) * size.height());
}

QPointF PlainBoardView::pagePointToScene(const BoardPagePoint &point) const
{
    return boardPagePointToScene(point, m_pageHeight);
}

BoardPagePoint PlainBoardView::sceneToPagePoint(const QPointF &point, int page) const
{
    return boardSceneToPagePoint(point, page, m_pageHeight);
}

void PlainBoardView::onBoardPositionChanged(int)
{
    // A height of 0 would divide by zero. With pages of 600, offset 1250 gives 1250 / 600 = 2, so
    // page 3.
    if (m_toolbar && m_pageHeight != 0)
        m_toolbar->setCurrentPage(yOffset() / m_pageHeight + 1);
}

void PlainBoardView::onCurrentPageChanged(int page)
{
    // Page 3 at height 600 starts at 1200. An offset already there is left alone, which ends the
    // round trip with the scroll bar.
    const int target = m_pageHeight * (page - 1);
    if (target != yOffset())
        setYOffset(target);
}

void PlainBoardView::resizeEvent(QResizeEvent *event)
{
    // Both old values are read before the base class handles the resize, which may move the scroll
    // bar.
    const int oldTotal = kPageCount * m_pageHeight;
    const int oldOffset = yOffset();
    QGraphicsView::resizeEvent(event);
    m_pageWidth = width();
    m_pageHeight = height();
    const int newTotal = kPageCount * m_pageHeight;
    if (boardScene())
        boardScene()->setSceneRect(0, 0, m_pageWidth, newTotal);
    // The scene already has its new height here, as the scroll range follows it and the old range
    // could clamp the offset. On the first resize the old total is 0 and there is no position to
    // carry over.
    if (oldTotal != 0)
        setYOffset(boardOffsetAfterResize(oldOffset, oldTotal, newTotal));
    if (m_toolbar) {
        m_toolbar->move((width() - m_toolbar->width()) / 2,
                        height() - m_toolbar->height() - kToolbarBottomMargin);
    }
}

} // namespace OV
