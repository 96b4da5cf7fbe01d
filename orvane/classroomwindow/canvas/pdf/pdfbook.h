#pragma once

#include "orvane/classroomwindow/board/boarditemtypes.h"
#include "orvane/classroomwindow/board/boardobject.h"

#include <QHash>
#include <QSet>
#include <QSharedPointer>
#include <QVector>

class QTimer;

namespace OV {
namespace Plugin {
class IPDFReader;
}

class PDFPage;

// The document's pages as one column under the board's layers. Every page has a slot of the
// size measured on page 0 at the book's width; a page of another shape is drawn at its own
// ratio, centred in its slot. Only the page at the top of the view and its two neighbours hold
// pixmaps; scrolling asks for them again 100 ms after the last step. The reader holder belongs
// to the window and outlives the book.
class PDFBook final : public BoardObject
{
    Q_OBJECT

public:
    enum { Type = BoardItemPDFBook };
    static constexpr int kRefreshDelayMs = 100;
    static constexpr int kSeparatorColor = 0x808080;

    explicit PDFBook(QSharedPointer<Plugin::IPDFReader> *reader, QGraphicsItem *parent = nullptr);
    ~PDFBook() override;
    int type() const override { return Type; }

    QRectF boardBoundingRect() const override;
    void boardPaint(QPainter *painter) override;
    void onAddedToScene(QGraphicsScene *scene) override;

    // Measures page 0 at this width; the slots take its size. A failed measure leaves them.
    void setWidth(int width);
    // The view's scroll position, without a refresh.
    void setPosition(int value);

    int pageCount() const { return m_pages.size(); }
    int pageWidth() const { return m_pageWidth; }
    int pageHeight() const { return m_pageHeight; }
    int renderWidth() const { return m_renderWidth; }
    int contentHeight() const { return m_pages.size() * m_pageHeight; }
    // The page at the top of the view and how far the view is scrolled into it.
    int currentPage() const { return m_currentPage; }
    int position() const { return m_position; }
    int offsetInPage() const { return m_position - pageTop(m_currentPage); }
    // The page whose slot holds content row y, within the document; 0 while nothing is
    // measured.
    int pageAt(int y) const;
    int pageTop(int page) const { return page * m_pageHeight; }
    // Where page i's pixmap is drawn: its slot, or the part of it that the page's own ratio
    // fills, centred.
    QRectF pageRect(int page) const;

    const PDFPage *page(int index) const;
    QSet<int> keptPages() const { return m_kept; }
    int pagesWithPixmap() const;
    qint64 pixmapBytes() const;
    QTimer *refreshTimer() const { return m_refreshTimer; }

public slots:
    // Renders the pages around the current one and drops the pixmaps of the others.
    void executeRefresh();
    // The view scrolled to content row value: the current page follows at once, the pixmaps
    // 100 ms after the last call.
    void scheduleRefresh(int value);

signals:
    // A refresh decided which pages to keep (their renders may follow on the next turn of the
    // event loop).
    void refreshed();

private:
    void createPages();
    bool renderPage(int index);
    void renderNeighbours();
    bool pageVisible(int index) const;
    bool sameShapeAsFirst(int index) const;
    void reportRefused(int index, const char *why);

    QSharedPointer<Plugin::IPDFReader> *m_reader = nullptr;
    int m_currentPage = 0;
    int m_position = 0;
    int m_renderWidth = 0;
    int m_pageWidth = 0;
    int m_pageHeight = 0;
    QTimer *m_refreshTimer = nullptr;
    bool m_neighboursPending = false;
    QSet<int> m_kept;
    QVector<PDFPage *> m_pages;
    // The render width at which a page was refused: not asked again at that width.
    QHash<int, int> m_refusedAt;
    QSet<int> m_reported;
};

} // namespace OV
