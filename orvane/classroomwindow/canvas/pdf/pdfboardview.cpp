/*
 * Shows a PDF as one scrolling column by putting a PDFBook into the board's scene and keeping the
 * scene, the scroll offset and the book's position in agreement. A resize sets the book's width,
 * takes the scene rectangle from it, restores the offset and has the visible pages rendered, in
 * that order. The show event makes up for a layout that came while the view was hidden. Without a
 * board scene there is no book, so the methods check for it before use.
 */
#include "orvane/classroomwindow/canvas/pdf/pdfboardview.h"

#include "orvane/classroomwindow/board/boardlayerview.h"
#include "orvane/classroomwindow/board/boardscene.h"
#include "orvane/classroomwindow/canvas/pdf/pdfbook.h"
#include "sdk/pdfplugin/ipdfreader.h"

#include <QResizeEvent>

namespace OV {

PDFBoardView::PDFBoardView(QSharedPointer<Plugin::IPDFReader> *reader, QWidget *parent)
    : BoardView(false, Qt::white, parent)
{
    init(reader);
}

PDFBoardView::PDFBoardView(BoardContext *context, QSharedPointer<Plugin::IPDFReader> *reader,
                           QWidget *parent)
    : BoardView(context, false, Qt::white, parent)
{
    init(reader);
}

PDFBoardView::~PDFBoardView() = default;

void PDFBoardView::init(QSharedPointer<Plugin::IPDFReader> *reader)
{
    m_reader = reader;
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    if (boardScene()) {
        // The book creates its pages in its constructor from the reader's page count, so the
        // document must be open by now; the scene owns the item once added.
        m_book = new PDFBook(reader);
        boardScene()->addItem(m_book);
    }
}

void PDFBoardView::setDocumentAspect()
{
    if (!m_reader || !*m_reader)
        return;
    const Plugin::PDFPageSize size = (*m_reader)->pageSize();
    // A height of 0 or NaN fails the comparison and gives 0.0, while 595 by 842 gives about 0.707.
    const double ratio = size.height > 0 ? double(size.width) / double(size.height) : 0.0;
    // setAspect replaces a ratio of 0 or one that is not finite by the default.
    setAspect((*m_reader)->pageCount(), ratio);
}

QPointF PDFBoardView::pagePointToScene(const BoardPagePoint &point) const
{
    return boardPagePointToScene(point, m_book ? m_book->pageHeight() : 0);
}

BoardPagePoint PDFBoardView::sceneToPagePoint(const QPointF &point, int page) const
{
    return boardSceneToPagePoint(point, page, m_book ? m_book->pageHeight() : 0);
}

void PDFBoardView::setSceneSize(const QSize &)
{
    layoutBook();
}

void PDFBoardView::layoutBook()
{
    if (m_book && boardScene())
        boardScene()->setSceneRect(m_book->boardBoundingRect());
}

void PDFBoardView::resizeEvent(QResizeEvent *event)
{
    // Both values are read before the base class and the new scene rectangle can move the scroll
    // bar.
    const int oldTotal = m_book ? m_book->contentHeight() : 0;
    const int oldOffset = yOffset();
    QGraphicsView::resizeEvent(event);
    if (width() <= 0 || !m_book)
        return;
    m_book->setWidth(width());
    // Before setYOffset, because the scene rectangle sets the scroll range and a larger offset
    // would be cut to the old one.
    layoutBook();
    // setYOffset ignores a negative offset; a first layout (old total 0) leaves the position.
    setYOffset(oldTotal == 0 ? -1 : boardOffsetAfterResize(oldOffset, oldTotal,
                                                            m_book->contentHeight()));
    // Set explicitly, since an unchanged offset makes the scroll bar emit nothing while the page
    // under it may differ: offset 3000 is page 3 at height 1000, but page 2 at height 1500.
    m_book->setPosition(yOffset());
    m_book->executeRefresh();
    becomeReady();
}

void PDFBoardView::showEvent(QShowEvent *event)
{
    // QGraphicsView re-centres on show, a row off after rounding: the position stays exact.
    const int offset = yOffset();
    BoardView::showEvent(event);
    if (yOffset() != offset)
        setYOffset(offset);
    // A child's first resize comes while it is still hidden: the layout it got is ready now.
    if (!m_ready && m_book && width() > 0) {
        if (m_book->pageHeight() <= 0 || m_book->renderWidth() != width()) {
            m_book->setWidth(width());
            layoutBook();
            m_book->setPosition(yOffset());
            m_book->executeRefresh();
        }
        becomeReady();
    }
}

void PDFBoardView::becomeReady()
{
    if (m_ready || !isVisible())
        return;
    // Set before the signal, so a slot that asks isReady() gets true; the signal is sent once per
    // view.
    m_ready = true;
    emit ready();
}

} // namespace OV
