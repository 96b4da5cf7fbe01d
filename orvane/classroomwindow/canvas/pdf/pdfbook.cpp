/*
 * Draws a PDF as a column of equal slots and keeps pixmaps only around the reading position.
 * setWidth renders page 0 to measure the slot, setPosition turns a scroll offset into the current
 * page, and executeRefresh drops distant pixmaps and renders the current page with its two
 * neighbours. Scrolling updates the position at once but delays the refresh through a timer.
 * Nothing is rendered or painted until setWidth has succeeded, so it has to come first.
 */
#include "orvane/classroomwindow/canvas/pdf/pdfbook.h"

#include "orvane/classroomwindow/board/boardview.h"
#include "orvane/classroomwindow/canvas/pdf/pdfpage.h"
#include "sdk/pdfplugin/ipdfreader.h"

#include <QGraphicsScene>
#include <QGraphicsView>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QtDebug>

#include <cmath>
#include <cstdlib>

namespace OV {

PDFBook::PDFBook(QSharedPointer<Plugin::IPDFReader> *reader, QGraphicsItem *parent)
    : BoardObject(parent)
    , m_reader(reader)
    , m_refreshTimer(new QTimer(this))
{
    // Under every layer of the board, and never the target of a press.
    setZValue(0);
    setAcceptedMouseButtons(Qt::NoButton);
    setAcceptHoverEvents(false);
    m_refreshTimer->setInterval(kRefreshDelayMs);
    m_refreshTimer->setSingleShot(true);
    connect(m_refreshTimer, &QTimer::timeout, this, &PDFBook::executeRefresh);
    createPages();
}

PDFBook::~PDFBook()
{
    qDeleteAll(m_pages);
}

void PDFBook::createPages()
{
    const int count = m_reader && *m_reader ? qMax(0, (*m_reader)->pageCount()) : 0;
    // The pages start without a pixmap and are plain objects owned by the book, not child items; a
    // negative page count gives none.
    m_pages.reserve(count);
    for (int i = 0; i < count; ++i)
        m_pages.append(new PDFPage);
}

QRectF PDFBook::boardBoundingRect() const
{
    return QRectF(0, 0, m_pageWidth, contentHeight());
}

void PDFBook::onAddedToScene(QGraphicsScene *scene)
{
    BoardObject::onAddedToScene(scene);
    // The scroll bar is followed only if the scene already has a view at this moment.
    if (scene && !scene->views().isEmpty()) {
        connect(scene->views().first()->verticalScrollBar(), &QScrollBar::valueChanged, this,
                &PDFBook::scheduleRefresh);
    }
}

int PDFBook::pageAt(int y) const
{
    if (m_pageHeight <= 0 || m_pages.isEmpty() || y <= 0)
        return 0;
    // With three pages of height 1000, y = 2500 is page 2, and y = 9000 is limited to page 2 as
    // well.
    return qMin(y / m_pageHeight, m_pages.size() - 1);
}

const PDFPage *PDFBook::page(int index) const
{
    return index >= 0 && index < m_pages.size() ? m_pages.at(index) : nullptr;
}

QRectF PDFBook::pageRect(int index) const
{
    const QRectF slot(0, pageTop(index), m_pageWidth, m_pageHeight);
    const PDFPage *p = page(index);
    if (!p || !p->hasImage() || p->pixmap().size() == slot.size().toSize())
        return slot;
    // A pixmap of another size is scaled to fit and centred: 800 by 600 in an 800 by 1000 slot
    // starts 200 below the slot's top. One left from an earlier width is stretched this way until
    // it is rendered again.
    QSizeF fitted = QSizeF(p->pixmap().size()).scaled(slot.size(), Qt::KeepAspectRatio);
    return QRectF(slot.x() + (slot.width() - fitted.width()) / 2,
                  slot.y() + (slot.height() - fitted.height()) / 2, fitted.width(),
                  fitted.height());
}

int PDFBook::pagesWithPixmap() const
{
    int count = 0;
    for (const PDFPage *p : m_pages)
        count += p->hasImage() ? 1 : 0;
    return count;
}

qint64 PDFBook::pixmapBytes() const
{
    qint64 bytes = 0;
    for (const PDFPage *p : m_pages)
        bytes += p->pixmapBytes();
    return bytes;
}

void PDFBook::reportRefused(int index, const char *why)
{
    // One warning per page for the life of the book, even if the page is refused again at other
    // widths.
    if (m_reported.contains(index))
        return;
    m_reported.insert(index);
    qWarning("PDFBook::renderPage, page: %d stays empty: %s", index, why);
}

void PDFBook::setWidth(int width)
{
    if (width <= 0 || !m_reader || !*m_reader || m_pages.isEmpty())
        return;
    if (width == m_renderWidth && m_pageHeight > 0)
        return;
    // Must precede the change of m_pageWidth and m_pageHeight, from which the bounding rectangle
    // is computed.
    prepareGeometryChange();
    const Plugin::PDFPageImage image = (*m_reader)->renderPage(0, width, -1);
    if (const char *why = PDFPage::checkImage(image)) {
        // A refused image never reaches setImage, so its pixels are released here. The old
        // measures stay, and a later call with the same width tries again.
        std::free(image.pixels);
        reportRefused(0, why);
    } else {
        m_pageWidth = image.width;
        m_pageHeight = image.height;
        // The requested width is kept apart from image.width, which may differ; comparisons use
        // the requested one.
        m_renderWidth = width;
        // A page refused at the old width gets a new try at this one.
        m_refusedAt.clear();
        // The measure is page 0 at this width: it is kept rather than rendered again.
        if (m_pages.first()->setImage(image, width))
            m_kept.insert(0);
    }
    update();
}

bool PDFBook::sameShapeAsFirst(int index) const
{
    if (index == 0)
        return true;
    const Plugin::PDFPageSize size = (*m_reader)->pageSizeAt(index);
    if (!(size.width > 0) || !(size.height > 0) || !std::isfinite(size.width)
        || !std::isfinite(size.height)) {
        // An unusable size counts as the same shape, so the page is rendered by width alone.
        return true;
    }
    // At width 800 a page of 595 by 842 gives about 1132.1 and matches a slot of 1132; turned to
    // landscape it gives about 565.3 and does not.
    const double height = double(m_renderWidth) * size.height / size.width;
    return std::fabs(height - m_pageHeight) < 1.0;
}

bool PDFBook::renderPage(int index)
{
    if (index < 0 || index >= m_pages.size() || m_renderWidth <= 0 || !m_reader || !*m_reader)
        return false;
    PDFPage *p = m_pages.at(index);
    if (p->hasImage() && p->renderWidth() == m_renderWidth)
        return true;
    // Keeps a refused page from being rendered again on each refresh; the default of -1 never
    // equals a render width, which is positive here.
    if (m_refusedAt.value(index, -1) == m_renderWidth)
        return false;
    // A page shaped like the first fills its slot at the render width; any other is fitted
    // into the slot at its own ratio.
    const Plugin::PDFPageImage image = sameShapeAsFirst(index)
                                           ? (*m_reader)->renderPage(index, m_renderWidth, -1)
                                           : (*m_reader)->renderPage(index, m_pageWidth,
                                                                      m_pageHeight);
    const char *why = nullptr;
    // The page records the book's render width, not its pixmap's own, so a narrower fitted page
    // still counts as up to date above.
    if (!p->setImage(image, m_renderWidth, &why)) {
        m_refusedAt.insert(index, m_renderWidth);
        reportRefused(index, why ? why : "no pixmap made");
        return false;
    }
    return true;
}

bool PDFBook::pageVisible(int index) const
{
    const BoardView *view = boardView();
    if (!view)
        return true;
    const int top = pageTop(index);
    // With height 1000, position 2500 and a viewport of 700, pages 2 and 3 count as visible, while
    // page 1 ends at 2000 and does not.
    return top < m_position + view->viewport()->height() && top + m_pageHeight > m_position;
}

void PDFBook::executeRefresh()
{
    QSet<int> kept;
    for (int i : {m_currentPage, m_currentPage - 1, m_currentPage + 1}) {
        if (i >= 0 && i < m_pages.size())
            kept.insert(i);
    }
    // Pages left behind are cleared before new ones are rendered: moving from page 4 to page 7
    // drops 3, 4 and 5 and keeps 6, 7 and 8.
    for (int i : qAsConst(m_kept)) {
        if (!kept.contains(i))
            m_pages.at(i)->clear();
    }
    m_kept = kept;
    // What the view shows is rendered now; its neighbours on the next turn of the event loop,
    // so the first paint waits for no page it does not show.
    bool later = false;
    for (int i : {m_currentPage, m_currentPage + 1, m_currentPage - 1}) {
        if (!m_kept.contains(i))
            continue;
        if (pageVisible(i))
            renderPage(i);
        else
            later = true;
    }
    // The flag allows one queued call at a time, however many refreshes come before it runs.
    if (later && !m_neighboursPending) {
        m_neighboursPending = true;
        QTimer::singleShot(0, this, &PDFBook::renderNeighbours);
    }
    update();
    emit refreshed();
}

void PDFBook::renderNeighbours()
{
    m_neighboursPending = false;
    bool rendered = false;
    // Reads the kept set as it is now, so after a further refresh the newer neighbours are
    // rendered.
    for (int i : qAsConst(m_kept)) {
        const PDFPage *p = m_pages.at(i);
        // renderPage stands first in the expression; the other way round, one success would skip
        // the remaining pages.
        if (!(p->hasImage() && p->renderWidth() == m_renderWidth))
            rendered = renderPage(i) || rendered;
    }
    if (rendered)
        update();
}

void PDFBook::setPosition(int value)
{
    m_position = qMax(0, value);
    m_currentPage = pageAt(m_position);
}

void PDFBook::scheduleRefresh(int value)
{
    setPosition(value);
    // Starting a running timer restarts it, so the refresh waits until scrolling has paused for
    // the whole delay.
    m_refreshTimer->start();
}

void PDFBook::boardPaint(QPainter *painter)
{
    if (m_pageHeight <= 0)
        return;
    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
    // Stops at the next page; a slot without an image stays blank but still gets its separator.
    for (int i = m_currentPage; i <= m_currentPage + 1 && i < m_pages.size(); ++i) {
        const PDFPage *p = m_pages.at(i);
        if (p->hasImage())
            painter->drawPixmap(pageRect(i), p->pixmap(), QRectF(p->pixmap().rect()));
        if (i < m_pages.size() - 1) {
            // A crisp one-pixel line on the slot's last row.
            painter->setRenderHint(QPainter::Antialiasing, false);
            painter->setPen(QPen(QColor(QRgb(kSeparatorColor)), 1));
            // With a slot height of 1000 the first line lies at y = 999; the last page has none.
            const qreal y = pageTop(i + 1) - 1;
            painter->drawLine(QPointF(0, y), QPointF(m_pageWidth, y));
            painter->setRenderHint(QPainter::Antialiasing, true);
        }
    }
    painter->restore();
}

} // namespace OV
