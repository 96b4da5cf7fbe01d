// A PDF courseware's two costs on a 200-page document (text and shapes on every page), each
// against poppler-qt5 used directly at the same width in the same run, timed in turns on the
// thread's CPU clock:
// - BM_PdfOpenToFirstPage: plug-in open, board view, first layout and the first page painted,
//   against loading the document and rendering page 0;
// - BM_PdfScrollPages: one page a step through the whole document, the book rendering what it
//   keeps (plug-in, record check, pixmap), per page rendered, against renderToImage of every
//   page. Counters: the most pages holding a pixmap at any step and the peak pixmap bytes.

#include "bench/benchsmoke.h"
#include "bench/benchtimes.h"
#include "bench/pdfbaseline.h"
#include "orvane/classroomwindow/canvas/pdf/pdfboardview.h"
#include "orvane/classroomwindow/canvas/pdf/pdfbook.h"
#include "orvane/classroomwindow/canvas/pdf/pdfpage.h"
#include "orvane/classroomwindow/canvas/pdf/pdfpluginloader.h"
#include "sdk/pdfplugin/ipdfreader.h"
#include "tests/orvane/classroomwindow/canvas/pdf/pdftestreader.h"
#include "tests/support/testpdf.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

namespace {

constexpr int kPages = 200;
// A smoke run scrolls through the first pages only.
constexpr int kSmokePages = 6;
// The width is also the one the baseline renders at, so both sides produce pages of comparable
// size.
const QSize kView(1280, 720);

// Times are in nanoseconds, per opening or per rendered page. They stay 0 when a benchmark didn't
// run, and main then prints no line for it.
double g_openOurs = 0;
double g_openBase = 0;
double g_pageOurs = 0;
double g_pageBase = 0;
int g_mostPixmaps = 0;
qint64 g_peakBytes = 0;
qint64 g_pageBytes = 0;

// Writes the document on the first call and returns the same path afterwards. A failure is
// remembered as an empty path, so both benchmarks skip.
QString documentPath()
{
    // Static, so the folder lasts until the process ends and both benchmarks can open the file.
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString file = dir.filePath(QStringLiteral("pages200.pdf"));
        QVector<OV::Test::TestPdfPage> pages;
        for (int i = 0; i < kPages; ++i) {
            pages << OV::Test::TestPdfPage{OV::Test::a4Portrait(),
                                           QColor::fromHsv((i * 37) % 360, 40, 250),
                                           QString::number(i + 1), true};
        }
        return OV::Test::writeTestPdf(file, pages) ? file : QString();
    }();
    return path;
}

// A null result covers both a plug-in that did not load and a document that did not open.
QSharedPointer<OV::Plugin::IPDFReader> openedReader(const QString &path)
{
    QSharedPointer<OV::Plugin::IPDFReader> reader = OV::newPDFReader();
    if (!reader || !reader->open(path.toUtf8().toStdString()))
        return {};
    return reader;
}

void BM_PdfOpenToFirstPage(benchmark::State &state)
{
    const QString path = documentPath();
    if (path.isEmpty()) {
        state.SkipWithError("the document was not written");
        return;
    }
    QImage painted(kView, QImage::Format_ARGB32_Premultiplied);
    std::unique_ptr<OV::Bench::PopplerBaseline> baseline;
    QImage first;
    // Reader and view are declared in this order because the view is given the reader's address;
    // locals are destroyed in reverse, so the view goes first.
    QSharedPointer<OV::Plugin::IPDFReader> reader;
    std::unique_ptr<OV::PDFBoardView> view;
    bool shown = true;
    // The steps are, in order, the baseline, our side, and the clean-up of each. What a step opens
    // is kept in the variables above, so its destruction falls into the clean-up and not into the
    // measured step.
    const OV::Bench::PairTimes times = OV::Bench::timeInTurns(
        state,
        [&] {
            baseline = std::make_unique<OV::Bench::PopplerBaseline>();
            baseline->load(path);
            first = baseline->render(0, kView.width());
        },
        [&] {
            reader = openedReader(path);
            view = std::make_unique<OV::PDFBoardView>(&reader);
            // Lets show() do the layout without putting a window on the screen.
            view->setAttribute(Qt::WA_DontShowOnScreen);
            view->resize(kView);
            view->show();
            // Paints at once into the image instead of waiting for a paint event, so the first
            // page's cost falls within this step.
            view->viewport()->render(&painted);
            // One failed round keeps this false for the rest, so an opening that painted nothing
            // can't pass as a fast one.
            shown = shown && view->isReady() && view->book()->page(0)->hasImage();
        },
        [&] {
            first = QImage();
            // Emptied here so that the next round's assignment has no old document to destroy
            // while it is being measured.
            baseline.reset();
        },
        [&] {
            // The view goes before the reader it works on.
            view.reset();
            reader.reset();
        });
    if (!shown)
        state.SkipWithError("the first page was not painted");
    g_openOurs = times.oursNs;
    g_openBase = times.baseNs;
}

void BM_PdfScrollPages(benchmark::State &state)
{
    const QString path = documentPath();
    OV::Test::CountingPDFReader *counting = nullptr;
    QSharedPointer<OV::Plugin::IPDFReader> reader;
    if (!path.isEmpty()) {
        QSharedPointer<OV::Plugin::IPDFReader> real = openedReader(path);
        if (real) {
            // The wrapper records each render request that reaches the reader. The shared pointer
            // owns it; the raw pointer is kept only to read the record.
            counting = new OV::Test::CountingPDFReader(real);
            reader.reset(counting);
        }
    }
    OV::Bench::PopplerBaseline baseline;
    // An empty path or a failed open leaves the reader null, so past this check counting is valid
    // too.
    if (!reader || !baseline.load(path)) {
        state.SkipWithError("the document did not open");
        return;
    }
    OV::PDFBoardView view(&reader);
    view.setAttribute(Qt::WA_DontShowOnScreen);
    view.resize(kView);
    view.show();
    OV::PDFBook *book = view.book();
    // Both sides walk the same number of pages, but the book may render more or fewer than that,
    // as it keeps some and prepares neighbours.
    const int pages = OV::Bench::smoke() ? kSmokePages : kPages;
    int baseRenders = 0;
    int oursRenders = 0;
    const OV::Bench::PairTimes times = OV::Bench::timeInTurns(
        state,
        [&] {
            for (int i = 0; i < pages; ++i) {
                const QImage image = baseline.render(i, kView.width());
                // Keeps the compiler from dropping a render whose result is not otherwise used.
                benchmark::DoNotOptimize(image.constBits());
            }
            baseRenders += pages;
        },
        [&] {
            // Only the renders of this pass are counted; those from the first layout and from
            // going back to the top are left out by taking the difference.
            const int before = counting->renders.size();
            for (int i = 0; i < pages; ++i) {
                view.setYOffset(i * book->pageHeight());
                // Refreshes right away, so each step renders its page before the next one moves
                // on.
                book->executeRefresh();
                // The neighbour pages, rendered on the next turn of the event loop.
                QCoreApplication::processEvents();
                // Read after the neighbours are rendered, when the step holds its most pages. The
                // maximum runs over all steps and passes.
                g_mostPixmaps = qMax(g_mostPixmaps, book->pagesWithPixmap());
                g_peakBytes = qMax(g_peakBytes, book->pixmapBytes());
            }
            oursRenders += counting->renders.size() - before;
        },
        [] {},
        [&] {
            // The next pass starts at the top again, with what the top keeps.
            view.setYOffset(0);
            // The return to the top is done in the clean-up step, so its renders don't enter
            // oursRenders.
            book->executeRefresh();
            QCoreApplication::processEvents();
        });
    // Four bytes a pixel. The cast comes first so that the product is computed in 64 bits.
    g_pageBytes = qint64(book->pageWidth()) * book->pageHeight() * 4;
    const double n = double(state.iterations());
    // The times are per iteration and the render counts cover all iterations, so n brings them
    // together: 4 s an iteration, 2 iterations and 400 renders give 4 * 2 / 400 = 20 ms a page.
    g_pageBase = baseRenders > 0 ? times.baseNs * n / baseRenders : 0;
    g_pageOurs = oursRenders > 0 ? times.oursNs * n / oursRenders : 0;
    state.counters["pages_with_pixmap_max"] = g_mostPixmaps;
    state.counters["peak_pixmap_MB"] = g_peakBytes / 1e6;
    state.counters["page_pixmap_MB"] = g_pageBytes / 1e6;
    state.counters["per_page_ratio"] = g_pageBase > 0 ? g_pageOurs / g_pageBase : 0;
}

} // namespace

BENCHMARK(BM_PdfOpenToFirstPage)->Unit(benchmark::kMillisecond)->Apply(OV::Bench::iterations<20>);
BENCHMARK(BM_PdfScrollPages)->Unit(benchmark::kMillisecond)->Apply(OV::Bench::iterations<2>);

int main(int argc, char **argv)
{
    // Moves the standard folders to test locations, so the run doesn't touch the user's own data.
    // It comes before anything that could ask for such a folder.
    QStandardPaths::setTestModeEnabled(true);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The folder has to be set before the first benchmark asks for a reader.
    OV::PDFPluginLoader::setLibraryFolder(QStringLiteral(OV_BIN_DIR));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Skipped when the benchmark was filtered out or failed, which also avoids dividing by zero.
    if (g_openBase > 0 && g_openOurs > 0) {
        std::printf("open to first page painted, %d x %d: %.1f ms (poppler load and render %.1f ms), "
                    "ratio %.2f (target <= 1.2)\n",
                    kView.width(), kView.height(), g_openOurs / 1e6, g_openBase / 1e6,
                    g_openOurs / g_openBase);
    }
    if (g_pageBase > 0 && g_pageOurs > 0) {
        std::printf("scrolling, per page rendered at %d px: %.1f ms (renderToImage %.1f ms), ratio %.2f "
                    "(target <= 1.2); at most %d pages held a pixmap, peak %.1f MB (a page %.1f MB)\n",
                    kView.width(), g_pageOurs / 1e6, g_pageBase / 1e6, g_pageOurs / g_pageBase,
                    g_mostPixmaps, g_peakBytes / 1e6, g_pageBytes / 1e6);
    }
    return 0;
}
