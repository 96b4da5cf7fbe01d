// The PDF courseware window of a teacher who operates and a student who only reads, each with
// a canvas of its own size, the room's entries handed to the windows as the canvas will: the
// page bar, the shared reading place as page + offset, states that come before the board is
// laid out, bad states, load failures with their panel and reload, a missing plug-in, the
// reader released with the window, and grabs at both screen sizes.

#include "base/locale.h"
#include "base/widgets/customlineedit.h"
#include "orvane/classroomwindow/board/boardpagetoolbar.h"
#include "orvane/classroomwindow/board/boardpenevent.h"
#include "orvane/classroomwindow/board/boardscene.h"
#include "orvane/classroomwindow/board/boardwritinglayer.h"
#include "orvane/classroomwindow/board/boardwritingunit.h"
#include "orvane/classroomwindow/canvas/base/loadfailpanel.h"
#include "orvane/classroomwindow/canvas/pdf/pdfboardview.h"
#include "orvane/classroomwindow/canvas/pdf/pdfbook.h"
#include "orvane/classroomwindow/canvas/pdf/pdfpage.h"
#include "orvane/classroomwindow/canvas/pdf/pdfpluginloader.h"
#include "orvane/classroomwindow/canvas/pdf/pdfview.h"
#include "orvane/common/protocol/cmdcodec.h"
#include "orvane/common/protocol/kvkeys.h"
#include "orvane/common/protocol/vocabulary.h"
#include "tests/orvane/classroomwindow/canvas/pdf/countingplugin.h"
#include "tests/support/coursewareharness.h"
#include "tests/support/logcapture.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace OV;
using namespace OV::Test;

namespace {

// Seats a teacher and Ben in a new harness for each test and compares their windows on a
// twelve-page lesson. openWindow() registers a window with its participant's router and opens the
// local file directly, with no download. Scrolling the teacher's window writes states to the room;
// drain() then writes a marker and runs the harness until Ben's StateLog has it, so what was
// written earlier can be checked. Pages count from 0 in states, books and board points, but from 1
// in the page bar and bandOf().
constexpr uint kTeacher = 1000;
constexpr uint kBen = 2002; // reads only, on a smaller canvas
constexpr ushort kPdfId = 11;
// A key apart from the PDF's state key, so markers do not count as states in StateLog.
constexpr uint kMarkerKey = 0x00000FFEu;
const QSize kTeacherCanvas(1280, 720);
// Same 16:9 shape at 0.8 of the teacher's size: a place passed on in raw pixels would come out
// wrong here, while a fraction of the page carries over.
const QSize kBenCanvas(1024, 576);

// The band along the top of page n (1-based) of the twelve-page lesson.
QColor bandOf(int page)
{
    static const double bands[12][3] = {
        {0.91, 0.30, 0.24}, {0.95, 0.61, 0.07}, {0.95, 0.77, 0.06}, {0.55, 0.76, 0.29},
        {0.18, 0.80, 0.44}, {0.10, 0.74, 0.61}, {0.20, 0.60, 0.86}, {0.16, 0.50, 0.73},
        {0.56, 0.27, 0.68}, {0.91, 0.12, 0.39}, {0.47, 0.33, 0.28}, {0.50, 0.55, 0.55},
    };
    // Page 7 reads row 6, {0.20, 0.60, 0.86}, about RGB 51, 153, 219.
    const double *b = bands[(page - 1) % 12];
    return QColor::fromRgbF(b[0], b[1], b[2]);
}

// Compares channel by channel, so with a tolerance of 10 a red of 51 matches 41 to 61. This leaves
// room for rounding and smoothing when the page is drawn.
bool near(const QColor &a, const QColor &b, int tolerance = 10)
{
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance
           && qAbs(a.blue() - b.blue()) <= tolerance;
}

QString ids(const char *key)
{
    return Locale::instance().GetStringFromID(QString::fromLatin1(key));
}

// One flag sets both operable and writable: true for the teacher's window, false for a reader's.
CoursewareInfo pdfInfo(bool operable, int type = CoursewarePDF)
{
    CoursewareInfo info;
    info.id = kPdfId;
    info.zOrder = 3;
    info.operable = operable;
    info.writable = operable;
    info.uid = int(kTeacher);
    info.type = type;
    info.name = QStringLiteral("第1课 numbered.pdf");
    info.netPath = QStringLiteral("/numbered.pdf");
    // Nobody is logged in: the cache and the plain download find nothing, and the tests open
    // the file themselves.
    info.originUrl = QStringLiteral("http://127.0.0.1/store/files/seed-numbered.pdf");
    return info;
}

// The page counts from 0 and the offset is in logical units, not pixels. The default order of 3
// equals the one in pdfInfo().
std::shared_ptr<BaseCmd> pdfState(int page, int offset, int zOrder = 3)
{
    auto state = std::make_shared<PDFSyncCommand>();
    state->cw_id = kPdfId;
    state->cw_zorder = zOrder;
    state->page = page;
    state->offset = offset;
    return state;
}

// A smart-pen stroke in logical canvas units, as the canvas hands it on: `count` steps of
// `step` from `start`, every other one shifted down by `wobble`.
void dispatchStroke(CoursewareBaseWidget *window, QPointF start, QPointF step, int count, qreal wobble)
{
    // The down and up events carry empty points; the positions travel in the moves between them.
    const PenEvent down(PenEvent::PenDown, QPointF(), QPointF());
    window->DispatchPenEvent(&down);
    QPointF last = start;
    for (int i = 1; i <= count; ++i) {
        // From (4800, 2700) with steps of (500, 0) and a wobble of 200, the points run (5300,
        // 2900), (5800, 2700) and so on; the tenth is (9800, 2700).
        const QPointF next = start + step * i + QPointF(0, (i % 2) * wobble);
        const PenEvent move(PenEvent::PenMove, last, next, 0, 1.0);
        window->DispatchPenEvent(&move);
        last = next;
    }
    const PenEvent up(PenEvent::PenUp, QPointF(), QPointF());
    window->DispatchPenEvent(&up);
}

// Where a board draws its one stroke, as a page and a point on it; page -1 without one.
BoardPagePoint strokeOn(PDFView *view)
{
    const QList<BoardAbstractWritingUnit *> units = view->pdfBoardView()->boardScene()->writingLayer()->units();
    // Two strokes also give -1, so a duplicated stroke fails a test just as a lost one does.
    if (units.size() != 1)
        return BoardPagePoint{-1, QPointF()};
    // The centre of the stroke's bounds stands for the whole stroke, so its ends do not decide
    // which page it counts for.
    const QRectF path = units.first()->mapToScene(units.first()->path()).boundingRect();
    return view->pdfBoardView()->sceneToPagePoint(path.center());
}

// Counts lines, not occurrences: a line that holds the text twice adds one.
int countOf(const QStringList &lines, const QString &needle)
{
    int n = 0;
    for (const QString &line : lines)
        n += line.contains(needle) ? 1 : 0;
    return n;
}

// The PDF's state entries one participant saw, in order, and the drain marker.
class StateLog final : public QObject
{
public:
    explicit StateLog(CoursewareParticipant *p)
    {
        // The log is the connection's context object, so the lambda is disconnected when the log
        // is destroyed.
        connect(p->wrapper(), &ZoneFrameWrapper::signal_on_kv_op_notify, this,
                [this](uint op, uint key, const QByteArray &value) {
                    if (op == 1 && key == coursewareStateKey(kPdfId))
                        states << value;
                    if (op == 1 && key == kMarkerKey)
                        marker = value;
                });
    }
    // Values as they came from the room, still encoded; the tests decode them with parseCmd().
    QList<QByteArray> states;
    QByteArray marker;
};

} // namespace

class TestPdfView final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void pageBar();
    void scrollPositionNamesThePage_data();
    void scrollPositionNamesThePage();
    void teacherScrollReachesEveryone();
    void readerScrollingWritesNothing();
    void ownEchoesDoNotPullBack();
    void lateJoinerLandsAtTheTeachersPlace();
    void earlyStatesWaitForTheLayout();
    void badStates_data();
    void badStates();
    void strokeOnThePageOfEveryBoard();
    void failedOpenShowsThePanel_data();
    void failedOpenShowsThePanel();
    void missingPluginReportedOnce();
    void closingReleasesTheReader();
    void wordWithoutConversionWaits();
    void grabs_data();
    void grabs();

private:
    // A window for the participant, opened on the lesson (shown and laid out when `show`).
    PDFView *openWindow(CoursewareParticipant *p, bool operable, const QSize &canvas, bool show = true);
    PDFView *window(uint uid) const { return m_windows.value(uid); }
    // The teacher's and Ben's windows, shown and laid out, every entry so far delivered.
    bool openBoth();
    bool drain();
    QString grabPath(const QString &name) const;

    std::unique_ptr<CoursewareHarness> m_class;
    // Plain pointers for finding a window by uid. The windows belong to m_owned, and cleanup()
    // empties this map first.
    QMap<uint, PDFView *> m_windows;
    std::vector<std::unique_ptr<PDFView>> m_owned;
    std::unique_ptr<StateLog> m_log; // Ben's
    // Goes on counting from test to test, so no two drains wait for the same marker value.
    int m_marker = 0;
};

void TestPdfView::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(QFile::exists(QStringLiteral(OV_NUMBERED_PDF)));
    // The locale is loaded before the font is set, because the font's name is one of its strings.
    Locale::instance().Load(QStringLiteral(":/Locales/zh-CN.txt"));
    QApplication::setFont(QFont(ids("IDS_MICROSOFT_YAHEI")));
    QFile css(QStringLiteral(":/skin.css"));
    QVERIFY(css.open(QIODevice::ReadOnly));
    qApp->setStyleSheet(QString::fromUtf8(css.readAll()));
    LogCapture::install();
    PDFPluginLoader::setLibraryFolder(QStringLiteral(OV_BIN_DIR));
    // Any report from the loader fails the running test. missingPluginReportedOnce() swaps this
    // reporter out and has to put an equal one back.
    PDFPluginLoader::setReporter([](const QString &title, const QString &text) {
        QFAIL(qPrintable(QStringLiteral("unexpected report: ") + title + QStringLiteral(" / ") + text));
    });
}

void TestPdfView::init()
{
    m_class = std::make_unique<CoursewareHarness>();
    CoursewareParticipant *teacher = m_class->joinTeacher(kTeacher, kTeacherCanvas);
    CoursewareParticipant *ben = m_class->joinStudent(kBen, QStringLiteral("Ben"), kBenCanvas);
    QVERIFY(teacher && ben);
    // Attached before a window exists, so Ben's log misses none of the states that windows write.
    m_log = std::make_unique<StateLog>(ben);
    LogCapture::clear();
}

bool TestPdfView::openBoth()
{
    if (!openWindow(m_class->find(kTeacher), true, kTeacherCanvas) || !openWindow(m_class->find(kBen), false, kBenCanvas))
        return false;
    // Brings in whatever opening the windows has written, then drops what it logged, so that a
    // test counts just its own lines.
    const bool drained = drain();
    LogCapture::clear();
    return drained;
}

void TestPdfView::cleanup()
{
    // The order matters: the windows were built on the participants' contexts and the log listens
    // to Ben's wrapper, so the harness that holds the participants goes last.
    m_log.reset();
    m_windows.clear();
    m_owned.clear();
    m_class.reset();
}

PDFView *TestPdfView::openWindow(CoursewareParticipant *p, bool operable, const QSize &canvas, bool show)
{
    auto view = std::make_unique<PDFView>(p->context.get(), kClassModeLive, pdfInfo(operable));
    view->SetCanvasSize(canvas);
    // Registered with the router as the room's entries reach the window through it, and so do the
    // echoes of the window's own states.
    p->router->addWindow(view.get());
    p->router->bringToFront(view.get());
    // Takes the place of a finished download. The open is over when the call returns, so
    // isOpened() can be asked at once.
    view->OpenFileOnDownloadSucceed(QStringLiteral(OV_NUMBERED_PDF));
    if (!view->isOpened())
        return nullptr;
    if (show) {
        view->show();
        if (!QTest::qWaitForWindowExposed(view.get()))
            return nullptr;
        // Page heights and scroll positions mean nothing until the board has been laid out, and a
        // hidden window does not get that far.
        if (!QTest::qWaitFor([&] { return view->pdfBoardView()->isReady(); }))
            return nullptr;
    }
    // Taken before the move below, which leaves view empty.
    PDFView *made = view.get();
    m_windows.insert(p->uid(), made);
    m_owned.push_back(std::move(view));
    return made;
}

bool TestPdfView::drain()
{
    // The third call writes "3" and waits for exactly that value, so a marker left from the second
    // cannot end the wait early. It relies on Ben getting entries in the order they were written.
    // After 100 rounds without the marker it gives up with false.
    const QByteArray marker = QByteArray::number(++m_marker);
    if (m_class->find(kTeacher)->wrapper()->KVSet(kMarkerKey, marker) != 0)
        return false;
    for (int i = 0; i < 100; ++i) {
        m_class->settle();
        if (m_log->marker == marker)
            return true;
    }
    return false;
}

QString TestPdfView::grabPath(const QString &name) const
{
    // OV_GRAB_DIR chooses the folder; unset or empty, the pictures go to "grabs" beside the test
    // program. The folder is made if it is missing.
    QString dir = qEnvironmentVariable("OV_GRAB_DIR");
    if (dir.isEmpty())
        dir = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("grabs"));
    QDir().mkpath(dir);
    return QDir(dir).filePath(name);
}

void TestPdfView::pageBar()
{
    QVERIFY(openBoth());
    PDFView *view = window(kTeacher);
    PageToolbarView *bar = view->pageBar();
    QCOMPARE(view->pageCount(), 12);
    QCOMPARE(bar->totalLabel()->text(), QStringLiteral("/12"));
    QCOMPARE(bar->currentPage(), 1);
    QVERIFY(bar->isEnabled());
    QVERIFY(!window(kBen)->pageBar()->isEnabled());

    // Entering 7 puts page 7 at the top, exactly.
    PDFBook *book = view->pdfBoardView()->book();
    bar->pageEdit()->setText(QStringLiteral("7"));
    QTest::keyClick(bar->pageEdit(), Qt::Key_Return);
    // The bar's page 7 is index 6, so six full page heights lie above the viewport.
    QCOMPARE(view->pdfBoardView()->verticalScrollBar()->value(), 6 * book->pageHeight());
    QCOMPARE(view->currentPage(), 6);
    QCOMPARE(bar->currentPage(), 7);
    // The page's picture may come after the scroll, so it is waited for before a pixel is read.
    QTRY_VERIFY(book->page(6) && book->page(6)->hasImage());
    const QImage shown = view->pdfBoardView()->viewport()->grab().toImage();
    // Samples the middle of the viewport, four rows from the top, inside the band that tells the
    // pages apart.
    QVERIFY2(near(shown.pixelColor(shown.width() / 2, 4), bandOf(7)),
             qPrintable(shown.pixelColor(shown.width() / 2, 4).name()));

    // Pages outside the document change nothing.
    const int before = view->pdfBoardView()->verticalScrollBar()->value();
    // The signal is sent by hand, so what is tested is the view's own range check and not that of
    // the edit field. 13 is one past the end.
    for (int outside : {13, 0, -1}) {
        emit bar->currentPageChanged(outside);
        QCOMPARE(view->pdfBoardView()->verticalScrollBar()->value(), before);
    }
}

void TestPdfView::scrollPositionNamesThePage_data()
{
    QTest::addColumn<double>("pages"); // the scroll position, in page heights
    QTest::addColumn<int>("shown");    // 1-based, in the bar
    QTest::newRow("top") << 0.0 << 1;
    QTest::newRow("first row of page 2") << 1.0 << 2;
    QTest::newRow("half into page 6") << 5.5 << 6;
    QTest::newRow("last page") << 11.0 << 12;
}

void TestPdfView::scrollPositionNamesThePage()
{
    QVERIFY(openBoth());
    QFETCH(double, pages);
    QFETCH(int, shown);
    PDFView *view = window(kTeacher);
    const int height = view->pdfBoardView()->book()->pageHeight();
    QScrollBar *scroll = view->pdfBoardView()->verticalScrollBar();
    // The last page's top can lie beyond the scroll range when the viewport is taller than the
    // page; the value then stops at the maximum.
    const int value = qMin(int(pages * height), scroll->maximum());
    scroll->setValue(value);
    // Whole-number division names the page: with pages 700 rows high, 5.5 pages is row 3850, 3850
    // / 700 is 5, and the bar shows 6.
    QCOMPARE(view->pageBar()->currentPage(), qMin(value / height + 1, 12));
    // The table's page holds just where the position was not cut down to the maximum.
    if (value == int(pages * height))
        QCOMPARE(view->pageBar()->currentPage(), shown);
    // One row above a page's top still names the page before.
    if (value > 0 && value % height == 0) {
        // With the same height, row 700 is the first of page 2 and row 699 still belongs to page
        // 1.
        scroll->setValue(value - 1);
        QCOMPARE(view->pageBar()->currentPage(), shown - 1);
    }
}

void TestPdfView::teacherScrollReachesEveryone()
{
    QVERIFY(openBoth());
    PDFView *teacher = window(kTeacher);
    PDFView *ben = window(kBen);
    const int height = teacher->pdfBoardView()->book()->pageHeight();
    const int third = height / 3;
    teacher->pdfBoardView()->verticalScrollBar()->setValue(4 * height + third);
    QVERIFY(drain());

    // One move of the scroll bar makes one entry.
    QCOMPARE(m_log->states.size(), 1);
    const auto state = cmdCast<PDFSyncCommand>(parseCmd(m_log->states.first()));
    QVERIFY(state);
    QCOMPARE(state->cw_cmd_type, 4);
    QCOMPARE(state->cw_id, int(kPdfId));
    QCOMPARE(state->cw_zorder, 3);
    QCOMPARE(state->page, 4);
    // The offset crosses the room in logical units: the teacher's pixels are turned into them here
    // and turned back with Ben's own context at his end.
    QCOMPARE(state->offset, m_class->find(kTeacher)->context->pixelToLogicalY(third));

    // Ben, on a smaller canvas, shows page 5 scrolled by the same fraction.
    const PDFBook *benBook = ben->pdfBoardView()->book();
    QCOMPARE(benBook->currentPage(), 4);
    QCOMPARE(ben->pageBar()->currentPage(), 5);
    const double fraction = double(benBook->offsetInPage()) / benBook->pageHeight();
    // Compared as a share of the page height, since the two boards differ in pixels. The hundredth
    // allows for rounding in the conversions.
    QVERIFY2(qAbs(fraction - double(third) / height) < 0.01, qPrintable(QString::number(fraction)));
    QTRY_VERIFY(benBook->page(4) && benBook->page(4)->hasImage());
    // The teacher's own entry came back and was not applied.
    QCOMPARE(m_class->find(kTeacher)->router->echoesDropped(), 1);
    QCOMPARE(teacher->pdfBoardView()->verticalScrollBar()->value(), 4 * height + third);
}

void TestPdfView::readerScrollingWritesNothing()
{
    QVERIFY(openBoth());
    PDFView *ben = window(kBen);
    const int height = ben->pdfBoardView()->book()->pageHeight();
    ben->pdfBoardView()->verticalScrollBar()->setValue(3 * height);
    // Absence can only be checked after a drain; before it, an entry might simply not have arrived
    // yet.
    QVERIFY(drain());
    QCOMPARE(m_log->states.size(), 0);
    QCOMPARE(ben->pageBar()->currentPage(), 4);
    QCOMPARE(window(kTeacher)->pdfBoardView()->verticalScrollBar()->value(), 0);
}

void TestPdfView::ownEchoesDoNotPullBack()
{
    QVERIFY(openBoth());
    // The teacher scrolls on before the room has returned the earlier entries.
    PDFView *teacher = window(kTeacher);
    QScrollBar *scroll = teacher->pdfBoardView()->verticalScrollBar();
    const int height = teacher->pdfBoardView()->book()->pageHeight();
    // Half a page a step, ending at two and a half pages. Nothing is delivered between the steps,
    // so five states are still out when the loop ends.
    for (int step = 1; step <= 5; ++step)
        scroll->setValue(step * height / 2);
    QCOMPARE(teacher->waitingStateEchoes(), 5);
    QVERIFY(drain());
    // Had one of the earlier echoes been applied, the bar would have been pulled back towards it.
    QCOMPARE(scroll->value(), 5 * height / 2);
    QCOMPARE(teacher->waitingStateEchoes(), 0);
    QCOMPARE(m_class->find(kTeacher)->router->echoesDropped(), 5);
    // Ben followed every one and ends where the teacher is.
    QCOMPARE(m_log->states.size(), 5);
    // Halfway down the page at index 2, so rounding cannot carry Ben to a neighbouring page.
    QCOMPARE(window(kBen)->currentPage(), 2);
}

void TestPdfView::lateJoinerLandsAtTheTeachersPlace()
{
    QVERIFY(openBoth());
    PDFView *teacher = window(kTeacher);
    const int height = teacher->pdfBoardView()->book()->pageHeight();
    teacher->pdfBoardView()->verticalScrollBar()->setValue(8 * height + height / 4);
    QVERIFY(drain());
    QCOMPARE(m_log->states.size(), 1);

    // Cora joins with the room's state in her snapshot, before her file is open.
    CoursewareParticipant *cora = m_class->joinStudent(2003, QStringLiteral("Cora"), QSize(1600, 900));
    QVERIFY(cora);
    auto view = std::make_unique<PDFView>(cora->context.get(), kClassModeLive, pdfInfo(false));
    view->SetCanvasSize(QSize(1600, 900));
    // The state is handed over directly, as from a snapshot. With no board to scroll yet, the
    // window has to keep it.
    view->RestoreStateSyncCmd(parseCmd(m_log->states.last()));
    QVERIFY(view->hasPendingState());
    view->OpenFileOnDownloadSucceed(QStringLiteral(OV_NUMBERED_PDF));
    view->show();
    QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    QTRY_VERIFY(view->pdfBoardView()->isReady());
    QVERIFY(!view->hasPendingState());
    const PDFBook *book = view->pdfBoardView()->book();
    // Index 8 in the book is page 9 in the bar; the offset below is the quarter page the teacher
    // had scrolled.
    QCOMPARE(book->currentPage(), 8);
    QCOMPARE(view->pageBar()->currentPage(), 9);
    const double fraction = double(book->offsetInPage()) / book->pageHeight();
    QVERIFY2(qAbs(fraction - 0.25) < 0.01, qPrintable(QString::number(fraction)));
    QCOMPARE(view->ZOrder(), ushort(3));
}

void TestPdfView::earlyStatesWaitForTheLayout()
{
    CoursewareParticipant *cora = m_class->joinStudent(2003, QStringLiteral("Cora"), QSize(1600, 900));
    QVERIFY(cora);
    auto view = std::make_unique<PDFView>(cora->context.get(), kClassModeLive, pdfInfo(false));
    view->SetCanvasSize(QSize(1600, 900));
    // Three states before the file is open: only the last counts.
    for (int page : {2, 5, 9})
        QVERIFY(view->ReceiveStateSyncCmd(pdfState(page, 1350)));
    // A cached file opening in a hidden window: still no layout, the state keeps waiting.
    view->OpenFileOnDownloadSucceed(QStringLiteral(OV_NUMBERED_PDF));
    QVERIFY(view->isOpened());
    QVERIFY(!view->pdfBoardView()->isReady());
    QVERIFY(view->hasPendingState());
    // A state that arrives between opening and layout replaces the waiting one: page 9 gives way
    // to page 7.
    QVERIFY(view->ReceiveStateSyncCmd(pdfState(7, 2700)));
    QVERIFY(view->hasPendingState());

    view->show();
    QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    QTRY_VERIFY(view->pdfBoardView()->isReady());
    QVERIFY(!view->hasPendingState());
    const PDFBook *book = view->pdfBoardView()->book();
    QVERIFY(book->pageHeight() > 0);
    QCOMPARE(book->currentPage(), 7);
    // 2700 logical units are turned into pixels with Cora's context, on a canvas larger than the
    // other two.
    QCOMPARE(book->offsetInPage(), cora->context->logicalToPixelY(2700));
    QCOMPARE(view->pageBar()->currentPage(), 8);
    // Nothing was left to warn about at the end.
    view.reset();
    // The window logs this line when it is destroyed with a state still waiting, as
    // closingReleasesTheReader() shows; none here means that the state was used up.
    QCOMPARE(countOf(LogCapture::lines(), QStringLiteral("pending sync event not processed")), 0);
}

void TestPdfView::badStates_data()
{
    QTest::addColumn<int>("kind");    // 4 a PDF state, 2 a board's
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("landsOnPage"); // -1: not applied
    QTest::addColumn<int>("landsOffset"); // logical
    QTest::addColumn<QString>("logged");
    QTest::newRow("page past the end") << 4 << 40 << 0 << 11 << 0 << "clamped";
    // Page and offset are limited separately: page -3 becomes 0 and keeps its offset of 1000,
    // while in the next row page 3 stays and -500 becomes 0.
    QTest::newRow("negative page") << 4 << -3 << 1000 << 0 << 1000 << "clamped";
    QTest::newRow("negative offset") << 4 << 3 << -500 << 3 << 0 << "clamped";
    QTest::newRow("another kind") << 2 << 5 << 0 << -1 << 0 << "dropped";
}

void TestPdfView::badStates()
{
    QVERIFY(openBoth());
    QFETCH(int, kind);
    QFETCH(int, page);
    QFETCH(int, offset);
    QFETCH(int, landsOnPage);
    QFETCH(int, landsOffset);
    QFETCH(QString, logged);
    PDFView *ben = window(kBen);
    CoursewareParticipant *p = m_class->find(kBen);
    std::shared_ptr<BaseCmd> state;
    if (kind == 4) {
        state = pdfState(page, offset);
    } else {
        // A state of another kind with the right window id, so it is its kind alone that gets it
        // dropped.
        auto other = std::make_shared<MainViewSyncCommand>();
        other->cw_id = kPdfId;
        other->cw_zorder = 3;
        other->pos = 5400;
        state = other;
    }
    const int before = ben->pdfBoardView()->verticalScrollBar()->value();
    // True is returned for the dropped state too, so the result does not tell whether it was
    // applied; the log line and the scroll position do.
    QVERIFY(ben->ReceiveStateSyncCmd(state));
    QVERIFY(countOf(LogCapture::lines(), logged) >= 1);
    const PDFBook *book = ben->pdfBoardView()->book();
    if (landsOnPage < 0) {
        QCOMPARE(ben->pdfBoardView()->verticalScrollBar()->value(), before);
        return;
    }
    // Page 11 is the last, and its top may lie below the furthest scroll position, so the expected
    // value is held to the maximum as well.
    const int expected = qMin(book->pageTop(landsOnPage) + p->context->logicalToPixelY(landsOffset),
                              ben->pdfBoardView()->verticalScrollBar()->maximum());
    QCOMPARE(ben->pdfBoardView()->verticalScrollBar()->value(), expected);
    QVERIFY(!ben->hasPendingState());
}

void TestPdfView::strokeOnThePageOfEveryBoard()
{
    QVERIFY(openBoth());
    CoursewareParticipant *teacherSeat = m_class->find(kTeacher);
    QVERIFY(m_class->grantIdRange(teacherSeat));
    for (uint uid : {kTeacher, kBen})
        m_class->find(uid)->manager->setToolMode(BoardToolPen);
    PDFView *teacher = window(kTeacher);
    const int height = teacher->pdfBoardView()->book()->pageHeight();
    // Two page heights down puts the page at index 2 at the top, and the drain brings Ben to the
    // same place before the stroke is drawn.
    teacher->pdfBoardView()->verticalScrollBar()->setValue(2 * height);
    QVERIFY(drain());
    BoardScene *scene = teacher->pdfBoardView()->boardScene();
    // The writing layer does not have its canvas at once; the stroke is held back until it does.
    QVERIFY(QTest::qWaitFor([scene] { return scene->writingLayer()->canvas() != nullptr; }));

    // On page 3, where the teacher's view shows it.
    dispatchStroke(teacher, QPointF(4800, 2700), QPointF(500, 0), 10, 200);
    QVERIFY(drain());

    const BoardPagePoint written = strokeOn(teacher);
    QCOMPARE(written.page, 2);
    QTRY_COMPARE(strokeOn(window(kBen)).page, 2);
    // At the same place of the page, in proportion to its width.
    const BoardPagePoint seen = strokeOn(window(kBen));
    const double teacherWidth = teacher->pdfBoardView()->book()->pageWidth();
    const double benWidth = window(kBen)->pdfBoardView()->book()->pageWidth();
    // Relative to pages 1280 and 1024 wide, x of 600 and 480 both come to 0.469. Comparing the raw
    // values would fail for a stroke that is in the right place.
    QVERIFY(qAbs(seen.point.x() / benWidth - written.point.x() / teacherWidth) < 0.02);
}

void TestPdfView::failedOpenShowsThePanel_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("not a PDF") << QByteArray("<html>a proxy's error page</html>");
    QTest::newRow("zero bytes") << QByteArray();
    QFile lesson(QStringLiteral(OV_NUMBERED_PDF));
    QVERIFY(lesson.open(QIODevice::ReadOnly));
    // Keeps a genuine PDF header but loses the end of the file, where a PDF has its
    // cross-reference data.
    QTest::newRow("truncated") << lesson.readAll().left(1500);
}

void TestPdfView::failedOpenShowsThePanel()
{
    QFETCH(QByteArray, content);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("cached.pdf"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    // Closed before the window opens the path, so the reader finds the bytes on disk.
    file.close();

    PDFView view(m_class->find(kBen)->context.get(), kClassModeLive, pdfInfo(false));
    view.SetCanvasSize(kBenCanvas);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.OpenFileOnDownloadSucceed(path);
    QVERIFY(!view.isOpened());
    // A failed open leaves no board behind, so code that uses pdfBoardView() has to expect null.
    QVERIFY(!view.pdfBoardView());
    LoadFailPanel *panel = view.loadFailPanel();
    QVERIFY(panel);
    QVERIFY(panel->isVisible());
    // The panel covers the whole window.
    QCOMPARE(panel->geometry(), view.rect());

    // The reload lets go of the bad entry and asks for the file again.
    QPushButton *reload = panel->findChild<QPushButton *>();
    QVERIFY(reload);
    reload->click();
    // The file is gone as soon as the click returns; nothing is waited for.
    QVERIFY(!QFile::exists(path));
    // Nobody is logged in here, so the load finds nothing; the panel waits for a next try.
    view.OpenFileOnDownloadSucceed(QStringLiteral(OV_NUMBERED_PDF));
    QVERIFY(view.isOpened());
    // The panel is hidden by a later successful open and not deleted, so the pointer taken above
    // still serves.
    QVERIFY(!panel->isVisible());
}

void TestPdfView::missingPluginReportedOnce()
{
    QTemporaryDir empty;
    QVERIFY(empty.isValid());
    QStringList reports;
    // Without the reset, a plug-in loaded by an earlier test could go on serving readers whatever
    // the folder says.
    PDFPluginLoader::reset();
    PDFPluginLoader::setLibraryFolder(empty.path());
    // Holds a reference to the local list, so it has to be replaced before this function returns.
    PDFPluginLoader::setReporter([&reports](const QString &title, const QString &text) {
        reports << title + QStringLiteral("|") + text;
    });
    std::vector<std::unique_ptr<PDFView>> views;
    for (int i = 0; i < 3; ++i) {
        views.push_back(std::make_unique<PDFView>(m_class->find(kBen)->context.get(), kClassModeLive, pdfInfo(false)));
        views.back()->SetCanvasSize(kBenCanvas);
        views.back()->show();
        views.back()->OpenFileOnDownloadSucceed(QStringLiteral(OV_NUMBERED_PDF));
    }
    // Three windows failed, yet there is one report: it belongs to the loader and not to the
    // window.
    QCOMPARE(reports, QStringList{QStringLiteral("Error|PDF Module Missing!")});
    for (const auto &view : views) {
        QVERIFY(!view->isOpened());
        QVERIFY(view->loadFailPanel() && view->loadFailPanel()->isVisible());
    }
    views.clear();
    PDFPluginLoader::reset();
    PDFPluginLoader::setLibraryFolder(QStringLiteral(OV_BIN_DIR));
    PDFPluginLoader::setReporter([](const QString &title, const QString &text) {
        QFAIL(qPrintable(QStringLiteral("unexpected report: ") + title + QStringLiteral(" / ") + text));
    });
}

void TestPdfView::closingReleasesTheReader()
{
    PDFPluginLoader::reset();
    PDFPluginLoader::setLibraryFolder(countingPluginFolder());
    const QPair<int, int> before = countingPluginCounts();
    {
        PDFView view(m_class->find(kBen)->context.get(), kClassModeLive, pdfInfo(false));
        const QPair<int, int> made = countingPluginCounts();
        // A negative count is taken as none: from a pair of -1 and -1 the test would expect 1 made
        // and 0 destroyed. Constructing the window is enough to make its reader; no file has been
        // opened.
        QCOMPARE(made.first, qMax(0, before.first) + 1);
        QCOMPARE(made.second, qMax(0, before.second));
        // A state that never found its layout.
        QVERIFY(view.ReceiveStateSyncCmd(pdfState(3, 0)));
        // Cleared last, so the line counted below can only come from the window closing.
        LogCapture::clear();
    }
    // Read before the loader is reset, while the plug-in that keeps the counts is still in use.
    const QPair<int, int> after = countingPluginCounts();
    QCOMPARE(after.second, qMax(0, before.second) + 1);
    QCOMPARE(after.first, qMax(0, before.first) + 1);
    QCOMPARE(countOf(LogCapture::lines(), QStringLiteral("第1课 numbered.pdf : pending sync event not processed!!")), 1);
    PDFPluginLoader::reset();
    PDFPluginLoader::setLibraryFolder(QStringLiteral(OV_BIN_DIR));
}

void TestPdfView::wordWithoutConversionWaits()
{
    CoursewareInfo info = pdfInfo(false, CoursewareWord);
    info.netPath = QStringLiteral("/lesson.docx");
    info.name = QStringLiteral("lesson.docx");
    PDFView view(m_class->find(kBen)->context.get(), kClassModeLive, info);
    view.SetCanvasSize(kBenCanvas);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // Found by its object name. No conversion is known for the document, which means waiting and
    // not failure, so there must be no failure panel.
    auto *panel = view.findChild<QWidget *>(QStringLiteral("ConvertingPanel"));
    QVERIFY(panel);
    QVERIFY(panel->isVisible());
    QVERIFY(!view.loadFailPanel());
}

void TestPdfView::grabs_data()
{
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<bool>("failed");
    QTest::newRow("1920x1080") << QSize(1920, 1080) << false;
    QTest::newRow("1366x768") << QSize(1366, 768) << false;
    QTest::newRow("load failed 1920x1080") << QSize(1920, 1080) << true;
}

void TestPdfView::grabs()
{
    QFETCH(QSize, screen);
    QFETCH(bool, failed);
    CoursewareParticipant *teacherSeat = m_class->find(kTeacher);
    if (failed) {
        PDFView view(teacherSeat->context.get(), kClassModeLive, pdfInfo(true));
        view.SetCanvasSize(screen);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // A path that does not exist takes the same way to the failure panel as a damaged file.
        view.OpenFileOnDownloadSucceed(QStringLiteral("/nonexistent/lesson.pdf"));
        QVERIFY(view.loadFailPanel() && view.loadFailPanel()->isVisible());
        QVERIFY(view.grab().save(grabPath(QStringLiteral("pdfview-loadfailed-%1x%2.png").arg(screen.width()).arg(screen.height()))));
        return;
    }
    QVERIFY(openBoth());
    PDFView *teacher = window(kTeacher);
    teacher->SetCanvasSize(screen);
    // The context turns logical units into pixels, so it is given the window's new size too;
    // otherwise the stroke would be placed for the old canvas.
    teacherSeat->context->setCanvasSize(screen);
    QVERIFY(m_class->grantIdRange(teacherSeat));
    teacherSeat->manager->setToolMode(BoardToolPen);
    const int height = teacher->pdfBoardView()->book()->pageHeight();
    // Stops an eighth short of page 2: with pages 800 rows high the value is 700, so the last 100
    // rows of page 1 stay in view above it.
    teacher->pdfBoardView()->verticalScrollBar()->setValue(height - height / 8);
    BoardScene *scene = teacher->pdfBoardView()->boardScene();
    QVERIFY(QTest::qWaitFor([scene] { return scene->writingLayer()->canvas() != nullptr; }));
    // A stroke across the top of page 2.
    dispatchStroke(teacher, QPointF(3000, 5200), QPointF(700, 0), 12, 400);
    QVERIFY(drain());
    // Index 1 is page 2, the page the stroke was meant for.
    QCOMPARE(strokeOn(teacher).page, 1);
    // The picture is taken once page 2 has its image, so the grab does not catch it unpainted.
    QTRY_VERIFY(teacher->pdfBoardView()->book()->page(1)->hasImage());
    teacher->pageBar()->show();
    QVERIFY(teacher->pageBar()->isVisible());
    QVERIFY(teacher->grab().save(grabPath(QStringLiteral("pdfview-%1x%2.png").arg(screen.width()).arg(screen.height()))));
}

QTEST_MAIN(TestPdfView)
#include "tst_pdfview.moc"
