// The column of pages on a PDF board: its layout by page 0, the page under a scroll position,
// at most three pixmaps, one refresh after a burst of scrolling, the reading position kept on
// a resize, separators, pages of another shape, records the program refuses, and strokes
// that land on the same page of every participant's board.

#include "orvane/classroomwindow/board/boardcontext.h"
#include "orvane/classroomwindow/board/boardscene.h"
#include "orvane/classroomwindow/board/boardviewmanager.h"
#include "orvane/classroomwindow/board/boardwritinglayer.h"
#include "orvane/classroomwindow/board/boardwritingunit.h"
#include "orvane/classroomwindow/canvas/pdf/pdfboardview.h"
#include "orvane/classroomwindow/canvas/pdf/pdfbook.h"
#include "orvane/classroomwindow/canvas/pdf/pdfpage.h"
#include "sdk/roomwire/roomwirecontrol.h"
#include "tests/orvane/classroomwindow/canvas/pdf/pdftestreader.h"
#include "tests/support/boardroomrouter.h"
#include "tests/support/roomharness.h"
#include "tests/support/testpdf.h"

#include <QElapsedTimer>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdlib>
#include <limits>
#include <memory>

using namespace OV;
using namespace OV::Test;

namespace {

// The default view. An A4 page of 595 by 842 points at this width is qRound(1280 * 842 / 595) =
// 1811 pixels high, so one page is taller than the view; the worked numbers below use that height.
const QSize kView(1280, 720);

// Warnings of the program while a test runs.
QStringList g_warnings;
// The handler that was in place before init(); null outside a running test.
QtMessageHandler g_previous = nullptr;

// Keeps only warnings, but passes messages of every type on, so they still reach the test's
// output.
void collectWarnings(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (type == QtWarningMsg)
        g_warnings.append(text);
    if (g_previous)
        g_previous(type, context, text);
}

// Compares whole lines, so a warning logged twice counts as 2 and one with another reason counts
// as 0.
int countOf(const QStringList &lines, const QString &text)
{
    return int(std::count(lines.begin(), lines.end(), text));
}

QColor colourAt(const QImage &image, int x, int y)
{
    return QColor(image.pixel(x, y));
}

// Compares channel by channel: with the default tolerance 220 matches 212 but not 211. This
// absorbs small rounding in rendering and painting.
bool near(const QColor &a, const QColor &b, int tolerance = 8)
{
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance
           && qAbs(a.blue() - b.blue()) <= tolerance;
}

} // namespace

// The views are given the address of m_reader, so the reader is a member that outlives each test's
// local view. It is replaced only when the next view is about to be made.
class TestPdfBook : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void firstLayoutMeasuresTheFirstPage();
    void readyOnlyOnceShown();
    void scrollPositionNamesThePage_data();
    void scrollPositionNamesThePage();
    void atMostThreePagesHoldAPixmap();
    void burstOfScrollingGivesOneRefresh();
    void resizeKeepsTheReadingPosition();
    void separatorOnlyBetweenPages_data();
    void separatorOnlyBetweenPages();
    void pageOfAnotherShapeFitsItsSlot();
    void refusedRecordsLeaveThePageEmpty_data();
    void refusedRecordsLeaveThePageEmpty();
    void failedMeasureLeavesNoLayout();
    void pageSizeGivesTheLayersTheirRatio_data();
    void pageSizeGivesTheLayersTheirRatio();
    void strokeLandsOnTheSamePageEverywhere();

private:
    // Null when the plug-in or the document does not load, or when the window is not exposed in
    // time; callers check it before use.
    std::unique_ptr<PDFBoardView> shownView(const QString &pdf, const QSize &size = kView);

    QTemporaryDir m_dir;
    QString m_mixed;
    QString m_single;
    QSharedPointer<Plugin::IPDFReader> m_reader;
    // Points into the object that m_reader owns, and is valid only while m_reader holds that
    // reader.
    CountingPDFReader *m_counting = nullptr;
};

// Writes the documents that need special pages once for all tests; the temporary folder removes
// them at the end.
void TestPdfBook::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(QFile::exists(QStringLiteral(OV_NUMBERED_PDF)));
    m_mixed = m_dir.filePath(QStringLiteral("mixed.pdf"));
    // Each page has a colour of its own, so a grabbed pixel tells which page was drawn. Index 2 is
    // the only landscape page.
    QVERIFY(writeTestPdf(m_mixed, {{a4Portrait(), QColor(220, 40, 40), QString(), false},
                                   {a4Portrait(), QColor(40, 170, 60), QString(), false},
                                   {a4Landscape(), QColor(40, 80, 220), QString(), false},
                                   {a4Portrait(), QColor(240, 180, 20), QString(), false}}));
    m_single = m_dir.filePath(QStringLiteral("single.pdf"));
    QVERIFY(writeTestPdf(m_single, {{a4Portrait(), QColor(Qt::white), QString(), false}}));
}

// Starts each test, and each data row, with an empty list, so counts of warnings do not carry
// over.
void TestPdfBook::init()
{
    g_warnings.clear();
    g_previous = qInstallMessageHandler(collectWarnings);
}

// Runs after a failed test too. Without restoring the handler, the next init() would save
// collectWarnings as its own predecessor, and the first message would then call it without end.
void TestPdfBook::cleanup()
{
    qInstallMessageHandler(g_previous);
    g_previous = nullptr;
    RoomWire::Control::resetHub();
}

// Opens a fresh counting reader, then shows a view on it. The book gets its page height only once
// the view is shown, so the wait for exposure must come before any caller computes positions.
std::unique_ptr<PDFBoardView> TestPdfBook::shownView(const QString &pdf, const QSize &size)
{
    m_counting = nullptr;
    m_reader = countingReader(pdf, &m_counting);
    if (!m_reader)
        return {};
    auto view = std::make_unique<PDFBoardView>(&m_reader);
    view->resize(size);
    view->show();
    if (!QTest::qWaitForWindowExposed(view.get()))
        return {};
    return view;
}

// Builds the view by hand instead of through shownView(), because the spy must be connected before
// the window is shown or it would miss the signal.
void TestPdfBook::firstLayoutMeasuresTheFirstPage()
{
    m_reader = countingReader(QStringLiteral(OV_NUMBERED_PDF), &m_counting);
    QVERIFY(m_reader);
    PDFBoardView view(&m_reader);
    QSignalSpy ready(&view, &BoardView::ready);
    view.resize(kView);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QCOMPARE(ready.count(), 1);
    QVERIFY(view.isReady());
    PDFBook *book = view.book();
    QCOMPARE(book->pageCount(), 12);
    const Plugin::PDFPageSize points = m_reader->pageSize();
    QCOMPARE(book->pageWidth(), kView.width());
    // Page 0's ratio sets the height of every slot: 1811 pixels here, and 12 * 1811 = 21732 for
    // the whole column.
    QCOMPARE(book->pageHeight(), qRound(kView.width() * points.height / points.width));
    QCOMPARE(book->contentHeight(), 12 * book->pageHeight());
    QCOMPARE(view.boardScene()->sceneRect(), QRectF(0, 0, book->pageWidth(), book->contentHeight()));
    QCOMPARE(view.yOffset(), 0);
    // The measure is page 0's pixmap; its neighbour follows on the next turn of the loop.
    QTRY_COMPARE(book->keptPages(), QSet<int>({0, 1}));
    QTRY_COMPARE(book->pagesWithPixmap(), 2);
    // Page 0 appears once: the render that measured it also supplied its pixmap. A second 0 would
    // mean the measure was thrown away.
    QCOMPARE(m_counting->renders, QVector<int>({0, 1}));
    // The base's canvas size does not shrink the scene to one screen.
    view.setSceneSize(kView);
    QCOMPARE(view.boardScene()->sceneRect().height(), qreal(book->contentHeight()));
}

// The ready signal must come exactly once, at the first show, and not again when a later resize
// lays the pages out anew.
void TestPdfBook::readyOnlyOnceShown()
{
    m_reader = countingReader(QStringLiteral(OV_NUMBERED_PDF), &m_counting);
    QVERIFY(m_reader);
    QWidget host;
    // Made as a child of a hidden host, the view stays hidden through both resizes and is shown
    // together with the host.
    auto *view = new PDFBoardView(&m_reader, &host);
    QSignalSpy ready(view, &BoardView::ready);
    host.resize(kView);
    view->resize(kView);
    // Lets posted events run first, so that the zero count below is not merely a signal still on
    // its way.
    QCoreApplication::processEvents();
    // A hidden window lays nothing out: no page height to apply a position against.
    QCOMPARE(ready.count(), 0);
    QVERIFY(!view->isReady());
    QCOMPARE(view->book()->pageHeight(), 0);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    QCOMPARE(ready.count(), 1);
    QVERIFY(view->book()->pageHeight() > 0);
    view->resize(QSize(960, 540));
    QCOMPARE(ready.count(), 1);
}

// The row names count pages from 1, the expected index from 0. At a page height of 1811, position
// 1810 still belongs to index 0 and 1811 is the first row of index 1.
void TestPdfBook::scrollPositionNamesThePage_data()
{
    QTest::addColumn<double>("pages"); // position in page heights
    QTest::addColumn<int>("extra");    // pixels beyond it
    QTest::addColumn<int>("page");

    QTest::newRow("top") << 0.0 << 0 << 0;
    QTest::newRow("last row of page 1") << 1.0 << -1 << 0;
    QTest::newRow("first row of page 2") << 1.0 << 0 << 1;
    QTest::newRow("one row into page 2") << 1.0 << 1 << 1;
    QTest::newRow("six rows into page 7") << 6.0 << 6 << 6;
    QTest::newRow("a third into page 5") << 4.0 + 1.0 / 3 << 0 << 4;
    QTest::newRow("top of page 12") << 11.0 << 0 << 11;
}

void TestPdfBook::scrollPositionNamesThePage()
{
    QFETCH(double, pages);
    QFETCH(int, extra);
    QFETCH(int, page);
    // A view shorter than a page, so that page 12's top can reach the view's top.
    std::unique_ptr<PDFBoardView> view = shownView(QStringLiteral(OV_NUMBERED_PDF), QSize(1280, 400));
    QVERIFY(view);
    PDFBook *book = view->book();
    // The cast drops the fraction: 4 1/3 pages of 1811 give 7847, which is index 4 with 603 pixels
    // into the page.
    const int position = int(pages * book->pageHeight()) + extra;
    // The scroll bar would clamp a position beyond its maximum, and the checks below would then
    // test another place than the row names.
    QVERIFY(position <= view->verticalScrollBar()->maximum());
    view->setYOffset(position);
    QCOMPARE(view->yOffset(), position);
    QCOMPARE(book->currentPage(), page);
    QCOMPARE(book->offsetInPage(), position - page * book->pageHeight());
    // The last two checks are a round trip: a scene point becomes a page and a point on it, and
    // that pair must lead back to the same scene point.
    QCOMPARE(view->sceneToPagePoint(QPointF(10, position)).page, page);
    QCOMPARE(view->pagePointToScene(BoardPagePoint{page, QPointF(10, book->offsetInPage())}),
             QPointF(10, position));
}

// Walks the document in steps of a third of a page and checks at each stop that just the current
// page and its direct neighbours are kept.
void TestPdfBook::atMostThreePagesHoldAPixmap()
{
    std::unique_ptr<PDFBoardView> view = shownView(QStringLiteral(OV_NUMBERED_PDF));
    QVERIFY(view);
    PDFBook *book = view->book();
    // Four bytes a pixel: 1280 * 1811 * 4 = 9272320 bytes for one page, and three times that as
    // the bound for all pixmaps.
    const qint64 pageBytes = qint64(book->pageWidth()) * book->pageHeight() * 4;
    int most = 0;
    qint64 mostBytes = 0;
    const int step = book->pageHeight() / 3;
    for (int position = 0; position <= view->verticalScrollBar()->maximum(); position += step) {
        view->setYOffset(position);
        // Refreshes at once instead of waiting for the timer that scrolling starts.
        book->executeRefresh();
        const int current = book->currentPage();
        QSet<int> expected;
        for (int i : {current - 1, current, current + 1}) {
            // The first and last pages have one neighbour only, so two pages are expected there
            // and three elsewhere.
            if (i >= 0 && i < 12)
                expected.insert(i);
        }
        QCOMPARE(book->keptPages(), expected);
        // What the view shows has its pixmap at once; the rest after one turn of the loop.
        QVERIFY(book->page(current)->hasImage());
        // Counted both before and after the wait, so an old pixmap still held while new ones are
        // being made would show up too.
        most = qMax(most, book->pagesWithPixmap());
        QTRY_COMPARE(book->pagesWithPixmap(), expected.size());
        most = qMax(most, book->pagesWithPixmap());
        mostBytes = qMax(mostBytes, book->pixmapBytes());
    }
    // Exactly three, not just at most: a book that never filled its neighbours would fail here.
    QCOMPARE(most, 3);
    QVERIFY(mostBytes <= 3 * pageBytes);
    // The walk did reach the end: the last stop, 34 * 603 = 20502, lies beyond page 11's top at 11
    // * 1811 = 19921.
    QCOMPARE(book->currentPage(), 11);
}

void TestPdfBook::burstOfScrollingGivesOneRefresh()
{
    std::unique_ptr<PDFBoardView> view = shownView(QStringLiteral(OV_NUMBERED_PDF));
    QVERIFY(view);
    PDFBook *book = view->book();
    QTRY_COMPARE(book->pagesWithPixmap(), 2);
    // The first layout's renders and refresh must be over before the counters start, or they would
    // be taken for results of the burst.
    QTRY_VERIFY(!book->refreshTimer()->isActive());
    m_counting->renders.clear();
    QSignalSpy refreshed(book, &PDFBook::refreshed);
    // The extra pixel carries the last step onto page 4: 20 * 363 = 7260 is past its top at 4 *
    // 1811 = 7244, while 20 * 362 = 7240 would still be on page 3.
    const int step = book->pageHeight() / 5 + 1;
    for (int i = 1; i <= 20; ++i)
        view->setYOffset(i * step);
    // Started after the last scroll step, so the elapsed time shows that the delay counts from the
    // end of the burst.
    QElapsedTimer sinceLast;
    sinceLast.start();
    // The current page follows the scroll position at once; only the refresh and its renders wait.
    QCOMPARE(book->currentPage(), 4);
    QCOMPARE(refreshed.count(), 0);
    QVERIFY(m_counting->renders.isEmpty());
    QTRY_COMPARE(refreshed.count(), 1);
    // The 5 ms allow for a timer that fires slightly early.
    QVERIFY2(sinceLast.elapsed() >= PDFBook::kRefreshDelayMs - 5,
             qPrintable(QString::number(sinceLast.elapsed())));
    QVERIFY(!book->refreshTimer()->isActive());
    QTRY_COMPARE(book->keptPages(), QSet<int>({3, 4, 5}));
    QTRY_COMPARE(book->pagesWithPixmap(), 3);
    // Pages 3, 4 and 5 once each, nothing for the pages passed on the way.
    QVector<int> rendered = m_counting->renders;
    // The order in which the three pages are rendered is left open.
    std::sort(rendered.begin(), rendered.end());
    QCOMPARE(rendered, QVector<int>({3, 4, 5}));
    // Checked again after the renders, which must not have set off another refresh.
    QCOMPARE(refreshed.count(), 1);
}

void TestPdfBook::resizeKeepsTheReadingPosition()
{
    std::unique_ptr<PDFBoardView> view = shownView(QStringLiteral(OV_NUMBERED_PDF));
    QVERIFY(view);
    PDFBook *book = view->book();
    const int oldHeight = book->pageHeight();
    // A third of the way into page 4: 4 * 1811 + 603 = 7847.
    const int oldPosition = 4 * oldHeight + oldHeight / 3;
    view->setYOffset(oldPosition);
    // Must be read before the resize, since the new position is scaled by the ratio of new to old
    // content height.
    const int oldContent = book->contentHeight();
    view->resize(1920, 1080);
    QCOMPARE(book->pageWidth(), 1920);
    QVERIFY(book->pageHeight() > oldHeight);
    // At width 1920 a page is 2717 high and the content 32604, so 32604 * 7847 / 21732 gives
    // 11772. That is 904 pixels into page 4, still a third of the page.
    const int expected = int(double(book->contentHeight()) * oldPosition / oldContent);
    // Compared without waiting: the resize itself must restore the position, not a later refresh.
    QCOMPARE(view->yOffset(), expected);
    QCOMPARE(book->currentPage(), 4);
    QVERIFY(qAbs(double(book->offsetInPage()) / book->pageHeight() - 1.0 / 3) < 0.01);
    // The pages around it are rendered anew at the new width.
    QTRY_COMPARE(book->pagesWithPixmap(), 3);
    for (int i : book->keptPages()) {
        // Both widths are checked, so a pixmap kept from the old width cannot pass.
        QCOMPARE(book->page(i)->renderWidth(), 1920);
        QCOMPARE(book->page(i)->pixmap().width(), 1920);
    }
}

void TestPdfBook::separatorOnlyBetweenPages_data()
{
    QTest::addColumn<bool>("single");
    QTest::newRow("one page: none") << true;
    QTest::newRow("twelve pages: at the slot's last row") << false;
}

// Scrolls until the slot's last row is the view's last row, then reads the colour there and one
// row above.
void TestPdfBook::separatorOnlyBetweenPages()
{
    QFETCH(bool, single);
    std::unique_ptr<PDFBoardView> view = shownView(single ? m_single : QStringLiteral(OV_NUMBERED_PDF));
    QVERIFY(view);
    PDFBook *book = view->book();
    // The bottom of page 1 at the bottom of the view.
    const int position = book->pageHeight() - kView.height();
    view->setYOffset(position);
    book->executeRefresh();
    // With a page of 1811 the position is 1811 - 720 = 1091, which for the single page is also the
    // end of the scroll range.
    QCOMPARE(view->yOffset(), position);
    // Rows of the grabbed image equal rows of the view only at a device pixel ratio of 1.
    const QImage image = view->viewport()->grab().toImage();
    const int lastRow = book->pageHeight() - 1 - position;
    QCOMPARE(lastRow, kView.height() - 1);
    const QColor line = colourAt(image, kView.width() * 3 / 4, lastRow);
    const QColor above = colourAt(image, kView.width() * 3 / 4, lastRow - 1);
    // White directly above the last row means the separator is no more than one row high.
    QVERIFY2(near(above, Qt::white), qPrintable(above.name()));
    if (single)
        QVERIFY2(near(line, Qt::white), qPrintable(line.name()));
    else
        QCOMPARE(line, QColor(QRgb(PDFBook::kSeparatorColor)));
}

// A landscape A4 page at width 1280 is about 904 pixels high, so a slot of 1811 leaves about 453
// rows free above it and below it.
void TestPdfBook::pageOfAnotherShapeFitsItsSlot()
{
    std::unique_ptr<PDFBoardView> view = shownView(m_mixed, QSize(1280, 400));
    QVERIFY(view);
    PDFBook *book = view->book();
    const int slotHeight = book->pageHeight();
    // Page 3 lies on its side: the slot of an upright page holds it at its own ratio, centred.
    view->setYOffset(2 * slotHeight);
    book->executeRefresh();
    QVERIFY(book->page(2)->hasImage());
    // The pixmap has the page's own size, not the slot's; the free rows are no part of it.
    const QSize pixmap = book->page(2)->pixmap().size();
    QCOMPARE(pixmap.width(), book->pageWidth());
    const QSizeF a4 = a4Landscape();
    // One pixel of slack, so it does not matter which way the height was rounded.
    QVERIFY(qAbs(pixmap.height() - book->pageWidth() * a4.height() / a4.width()) <= 1);
    const QRectF drawn = book->pageRect(2);
    QCOMPARE(drawn.size(), QSizeF(pixmap));
    QVERIFY(qAbs(drawn.top() - (2 * slotHeight + (slotHeight - pixmap.height()) / 2.0)) <= 1);
    // The slot's top is backdrop, the page starts further down.
    QVERIFY(drawn.top() - 2 * slotHeight > 100);
    // Puts the page's top at row 100 of the view, so one image holds both the empty part of the
    // slot and the page.
    view->setYOffset(int(drawn.top()) - 100);
    book->executeRefresh();
    // The view's top lies above the drawn page, yet the page counts as current: the slot decides,
    // not the drawn rectangle.
    QCOMPARE(book->currentPage(), 2);
    const int pageTopInView = 100;
    const QImage image = view->viewport()->grab().toImage();
    QVERIFY2(near(colourAt(image, 640, 10), Qt::white), qPrintable(colourAt(image, 640, 10).name()));
    QVERIFY(near(colourAt(image, 640, pageTopInView + 10), QColor(40, 80, 220)));
    // An upright page still fills its slot.
    view->setYOffset(0);
    book->executeRefresh();
    QCOMPARE(book->pageRect(0), QRectF(0, 0, book->pageWidth(), slotHeight));
    QVERIFY(near(colourAt(view->viewport()->grab().toImage(), 640, 3), QColor(220, 40, 40)));
}

// The reasons are compared as the exact end of the logged line, so a change of wording in the
// program must be made here as well.
void TestPdfBook::refusedRecordsLeaveThePageEmpty_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("reason");

    QTest::newRow("no pixels") << 0 << "no pixels";
    QTest::newRow("zero width") << 1 << "empty size";
    QTest::newRow("rows shorter than three bytes a pixel") << 2 << "rows shorter than the width";
    QTest::newRow("claims more than the bound") << 3 << "larger than the render bound";
    QTest::newRow("negative height") << 4 << "empty size";
}

// Spoils page 1 only. Page 0 must stay good, because the layout is measured from it.
void TestPdfBook::refusedRecordsLeaveThePageEmpty()
{
    QFETCH(int, kind);
    QFETCH(QString, reason);
    m_reader = countingReader(QStringLiteral(OV_NUMBERED_PDF), &m_counting);
    QVERIFY(m_reader);
    m_counting->renderHook = [kind](int page, int, int, const Plugin::PDFPageImage &real) {
        if (page != 1)
            return real;
        Plugin::PDFPageImage bad = real;
        switch (kind) {
        case 0:
            // The record loses its only pointer to the pixels, so they are freed here. The other
            // kinds leave the pointer in the record.
            std::free(bad.pixels);
            bad.pixels = nullptr;
            break;
        case 1:
            bad.width = 0;
            break;
        case 2:
            // One byte short of the least a row needs: for a width of 1280 that is 3839 instead of
            // 3840.
            bad.bytesPerLine = 3 * bad.width - 1;
            break;
        case 3:
            // Width and row length agree, 3 * 9000 = 27000, so the row check passes and only the
            // size bound can refuse the record.
            bad.width = 9000;
            bad.bytesPerLine = 27000;
            break;
        default:
            bad.height = -5;
            break;
        }
        return bad;
    };
    PDFBoardView view(&m_reader);
    view.resize(kView);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    PDFBook *book = view.book();
    // Half a page down, page 0 is still current and page 1 is below the view, so page 1 is asked
    // for as a neighbour only.
    view.setYOffset(book->pageHeight() / 2);
    book->executeRefresh();
    QTRY_VERIFY(book->keptPages().contains(1));
    QTRY_COMPARE(m_counting->renders.count(1), 1);
    QVERIFY(!book->page(1)->hasImage());
    QVERIFY(book->page(0)->hasImage());
    // Asked again, at the same width the page is not rendered again and logged no more.
    view.setYOffset(book->pageHeight());
    // Now page 1 is current and in view, the strongest reason to render it again; the earlier
    // refusal must hold even so.
    book->executeRefresh();
    view.setYOffset(0);
    book->executeRefresh();
    // Gives renders put off to the loop their chance, so that a count of 1 really means no second
    // try.
    QCoreApplication::processEvents();
    QCOMPARE(m_counting->renders.count(1), 1);
    const QString line = QStringLiteral("PDFBook::renderPage, page: 1 stays empty: ") + reason;
    QCOMPARE(countOf(g_warnings, line), 1);
    // The separator and the slot stay: the layout does not depend on that page.
    QCOMPARE(book->contentHeight(), 12 * book->pageHeight());
}

// When page 0 gives no pixels there is no page height. The book must then stay empty and answer
// position queries with page 0, without dividing by a height of zero.
void TestPdfBook::failedMeasureLeavesNoLayout()
{
    m_reader = countingReader(QStringLiteral(OV_NUMBERED_PDF), &m_counting);
    QVERIFY(m_reader);
    m_counting->renderHook = [](int page, int, int, const Plugin::PDFPageImage &real) {
        if (page != 0)
            return real;
        // The empty record returned next carries no pointer to these pixels, so they have to be
        // released here.
        std::free(real.pixels);
        return Plugin::PDFPageImage();
    };
    PDFBoardView view(&m_reader);
    view.resize(kView);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    PDFBook *book = view.book();
    QCOMPARE(book->pageHeight(), 0);
    QCOMPARE(book->contentHeight(), 0);
    QCOMPARE(book->pagesWithPixmap(), 0);
    // Scrolling and refreshing an empty book must change nothing and must not log the failed page
    // a second time.
    view.setYOffset(500);
    book->executeRefresh();
    QCOMPARE(book->currentPage(), 0);
    QCOMPARE(view.sceneToPagePoint(QPointF(5, 300)).page, 0);
    QCOMPARE(countOf(g_warnings, QStringLiteral("PDFBook::renderPage, page: 0 stays empty: no pixels")), 1);
}

// Sizes that give no usable ratio, whether zero, negative, NaN or infinite, must fall back to the
// default instead of reaching the layers.
void TestPdfBook::pageSizeGivesTheLayersTheirRatio_data()
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    QTest::addColumn<float>("width"); // -1: the document's own
    QTest::addColumn<float>("height");
    QTest::addColumn<double>("ratio");
    QTest::newRow("A4") << -1.0f << -1.0f << 595.0 / 842.0;
    QTest::newRow("zero width") << 0.0f << 842.0f << BoardView::kDefaultAspectRatio;
    QTest::newRow("zero height") << 595.0f << 0.0f << BoardView::kDefaultAspectRatio;
    QTest::newRow("negative height") << 595.0f << -842.0f << BoardView::kDefaultAspectRatio;
    QTest::newRow("NaN width") << nan << 842.0f << BoardView::kDefaultAspectRatio;
    QTest::newRow("NaN height") << 595.0f << nan << BoardView::kDefaultAspectRatio;
    QTest::newRow("infinite width") << inf << 842.0f << BoardView::kDefaultAspectRatio;
}

void TestPdfBook::pageSizeGivesTheLayersTheirRatio()
{
    QFETCH(float, width);
    QFETCH(float, height);
    QFETCH(double, ratio);
    m_reader = countingReader(QStringLiteral(OV_NUMBERED_PDF), &m_counting);
    QVERIFY(m_reader);
    // Only the row with -1 in both columns keeps the document's own size. NaN differs from every
    // number, so the NaN rows install the hook too.
    if (width != -1.0f || height != -1.0f) {
        m_counting->sizeHook = [width, height](int, const Plugin::PDFPageSize &) {
            Plugin::PDFPageSize size;
            size.width = width;
            size.height = height;
            return size;
        };
    }
    PDFBoardView view(&m_reader);
    // Called before the view is shown: page count and ratio come from the reader and need no
    // layout.
    view.setDocumentAspect();
    QCOMPARE(view.aspectPageCount(), 12);
    QVERIFY2(qAbs(view.aspectRatio() - ratio) < 1e-4, qPrintable(QString::number(view.aspectRatio())));
    // The pages themselves are measured by a render, whatever the size said.
    view.resize(kView);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QVERIFY(view.book()->pageHeight() > view.book()->pageWidth());
}

// Two participants with views of different sizes share one board. A stroke drawn by the teacher
// must appear on the student's board on the same page, at the same place in proportion to the
// page.
void TestPdfBook::strokeLandsOnTheSamePageEverywhere()
{
    RoomHarness room;
    // Members are destroyed in reverse order, so the view goes first, before the reader, router,
    // manager and context it works with. Keep the view last.
    struct Participant
    {
        RoomParticipant *room = nullptr;
        std::unique_ptr<BoardContext> context;
        std::unique_ptr<BoardViewManager> manager;
        std::unique_ptr<BoardRoomRouter> router;
        QSharedPointer<Plugin::IPDFReader> reader;
        std::unique_ptr<PDFBoardView> view;
    };
    auto join = [&room](RoomParticipant *p, const QSize &canvas) {
        // On the heap, so that the addresses handed out here, such as that of the reader, stay
        // valid when the participant is returned.
        auto out = std::make_unique<Participant>();
        out->room = p;
        out->context = std::make_unique<BoardContext>(p->wrapper.get(), int(p->uid));
        out->context->setCanvasSize(canvas);
        out->manager = std::make_unique<BoardViewManager>(out->context.get());
        // The manager is built from the context and then handed back to it, so this can only
        // follow the manager's construction.
        out->context->setViewManager(out->manager.get());
        out->router = std::make_unique<BoardRoomRouter>(p, out->context.get(), out->manager.get());
        out->reader = countingReader(QStringLiteral(OV_NUMBERED_PDF), nullptr);
        out->view = std::make_unique<PDFBoardView>(out->context.get(), &out->reader);
        // Both participants use the same id, because their two views stand for one board.
        out->view->setViewId(11);
        const Plugin::PDFPageSize size = out->reader->pageSize();
        out->view->setAspect(out->reader->pageCount(), double(size.width) / double(size.height));
        out->view->resize(canvas);
        out->view->show();
        return out;
    };
    RoomParticipant *teacherRoom = room.joinTeacher(1000, QStringLiteral("Ms Li"));
    RoomParticipant *studentRoom = room.joinStudent(2001, QStringLiteral("Ana"));
    QVERIFY(teacherRoom && studentRoom);
    std::unique_ptr<Participant> teacher = join(teacherRoom, QSize(1920, 1080));
    std::unique_ptr<Participant> student = join(studentRoom, QSize(1280, 720));
    QVERIFY(QTest::qWaitForWindowExposed(teacher->view.get()));
    QVERIFY(QTest::qWaitForWindowExposed(student->view.get()));
    QVERIFY(teacher->view->isReady() && student->view->isReady());

    // The teacher writes on page 3, where the view shows it.
    const int teacherPage = teacher->view->book()->pageHeight();
    teacher->view->setYOffset(2 * teacherPage);
    teacher->manager->setToolMode(BoardToolPen);
    BoardScene *scene = teacher->view->boardScene();
    // A graphics scene turns active through this event; sending it directly makes the test
    // independent of which window the desktop activated.
    QEvent activate(QEvent::WindowActivate);
    QCoreApplication::sendEvent(scene, &activate);
    // 300 pixels below the top of page index 2. The stroke ends at an offset of (320, 80), so its
    // middle lies near (760, 340) on that page.
    const QPointF start(600, 2 * teacherPage + 300);
    scene->inputPress(BoardInputPoint(start));
    for (int i = 1; i <= 8; ++i)
        scene->inputMove(BoardInputPoint(start + QPointF(40 * i, 10 * i)));
    scene->inputRelease(BoardInputPoint(start + QPointF(320, 80)));
    room.settle();

    // Where each board draws the stroke, as a page and a point on it.
    const auto drawnAt = [](PDFBoardView *view) {
        // Anything but exactly one unit gives page -1, so a stroke not yet arrived keeps the wait
        // below going and a doubled one fails it.
        const QList<BoardAbstractWritingUnit *> units = view->boardScene()->writingLayer()->units();
        if (units.size() != 1)
            return BoardPagePoint{-1, QPointF()};
        // A unit's path is in its own coordinates and must be mapped to the scene before it can be
        // assigned to a page.
        const QRectF path = units.first()->mapToScene(units.first()->path()).boundingRect();
        return view->sceneToPagePoint(path.center());
    };
    const BoardPagePoint written = drawnAt(teacher->view.get());
    QCOMPARE(written.page, 2);
    // Points on a page are in pixels of the view that shows it, so the teacher's (760, 340)
    // becomes about (507, 227) on the narrower board.
    const double scale = 1280.0 / 1920.0;
    const QPointF expected = written.point * scale;
    // The stroke reaches the student through the event loop, so the position is read afresh on
    // each try. Less than 4 pixels of total deviation allows for rounding on both boards.
    QTRY_VERIFY2(drawnAt(student->view.get()).page == 2
                     && (drawnAt(student->view.get()).point - expected).manhattanLength() < 4,
                 qPrintable(QStringLiteral("page %1 at %2,%3 for %4,%5")
                                .arg(drawnAt(student->view.get()).page)
                                .arg(drawnAt(student->view.get()).point.x())
                                .arg(drawnAt(student->view.get()).point.y())
                                .arg(expected.x()).arg(expected.y())));
    // Both views go while the contexts, managers and routers of both participants still exist.
    teacher->view.reset();
    student->view.reset();
}

QTEST_MAIN(TestPdfBook)
#include "tst_pdfbook.moc"
