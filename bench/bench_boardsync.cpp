// The board's strokes as a class sees them, each against a baseline measured in the same run:
// - BM_PaintStrokes: a plain board holding 10,000 strokes of 30 segments (six colours, four
//   widths): one new segment and the frame that shows it (target: at most 16 ms offscreen),
//   and a cold frame of the whole page against a raw QPainter drawing the same polylines with
//   the same pens (target: at most 1.5x);
// - BM_LiveSegment/n: one ink record through the view manager to painted pixels on a stroke of
//   n segments (target: the cost at 10,000 at most 2x the cost at 100; the repainted area is
//   reported against the segment's own);
// - BM_JoinSnapshot: 100,000 kept records of 20 writers, 10 % of the strokes erased, applied to
//   a ready board, against decoding them to QPainterPaths alone (target: at most 1 s);
// - BM_LiveSegmentOnFullBoard/n: the same live segment onto a board that already holds n
//   strokes (target: at most 1.3x from 0 to 50,000: the pen never slows as a class goes on).
// A smoke run (OV_BENCH_SMOKE=1) uses a twentieth of the strokes and records.

#include "orvane/classroomwindow/board/boardcontext.h"
#include "orvane/classroomwindow/board/boardglobaldata.h"
#include "orvane/classroomwindow/board/boardgraphrecords.h"
#include "orvane/classroomwindow/board/boardindicators.h"
#include "orvane/classroomwindow/board/boardlayers.h"
#include "orvane/classroomwindow/board/boardplainview.h"
#include "orvane/classroomwindow/board/boardscene.h"
#include "orvane/classroomwindow/board/boardviewmanager.h"
#include "orvane/classroomwindow/board/boardwritinglayer.h"
#include "orvane/classroomwindow/board/boardwritingunit.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>
#include <QSet>
#include <QTest>

#include <benchmark/benchmark.h>
#include "bench/benchsmoke.h"
#include "bench/benchtimes.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <vector>

namespace syncbench {

namespace {

constexpr quint16 kBoard = 3;
const QSize kCanvas(960, 540);
const int kWidthCodes[] = {1, 2, 3, 4};

int scaled(int n)
{
    return OV::Bench::smoke() ? std::max(1, n / 20) : n;
}

using OV::Bench::threadCpuNs;

// A logical point on the page (19200 × 10800).
struct Logical
{
    qint32 x;
    qint32 y;
};

// One stroke of segments random-walking from a random start, the same every run.
std::vector<Logical> walk(QRandomGenerator &random, int segments)
{
    std::vector<Logical> points;
    points.reserve(size_t(segments) + 1);
    Logical p{qint32(random.bounded(200, 19000)), qint32(random.bounded(200, 10600))};
    points.push_back(p);
    for (int i = 0; i < segments; ++i) {
        p.x = qBound(0, p.x + int(random.bounded(-300, 300)), 19199);
        p.y = qBound(0, p.y + int(random.bounded(-300, 300)), 10799);
        points.push_back(p);
    }
    return points;
}

OV::BoardInkRecord segmentRecord(qint32 writer, qint32 serial, int colour, int widthLevel,
                                 const Logical &a, const Logical &b)
{
    OV::BoardInkRecord r;
    r.boardId = qint16(kBoard);
    r.flags = 0;
    r.color = quint8(colour);
    r.serial = serial;
    r.x1 = a.x;
    r.y1 = a.y;
    r.x2 = b.x;
    r.y2 = b.y;
    r.width = quint8(widthLevel);
    r.writerUid = writer;
    return r;
}

// A participant's plain board, shown offscreen, with its manager.
struct PlainBoard
{
    PlainBoard()
        : context(nullptr, 1)
        , manager(&context)
    {
        context.setViewManager(&manager);
        context.setCanvasSize(kCanvas);
        view = std::make_unique<OV::PlainBoardView>(&context);
        view->resize(kCanvas);
        view->show();
        QCoreApplication::processEvents();
        view->setViewId(kBoard);
        QCoreApplication::processEvents();
    }
    OV::BoardScene *scene() const { return view->boardScene(); }
    OV::BoardWritingLayer *layer() const { return scene()->writingLayer(); }
    // count strokes of segments segments, applied as received records (no writer marker).
    void fill(int count, int segments, quint32 seed)
    {
        QRandomGenerator random(seed);
        for (int s = 0; s < count; ++s) {
            const std::vector<Logical> points = walk(random, segments);
            const int colour = s % OV::kBoardPaletteSize;
            const int level = kWidthCodes[s % 4];
            for (int i = 0; i < segments; ++i) {
                view->replayInkRecord(
                    segmentRecord(100 + s % 20, 1 + s / 20, colour, level, points[i], points[i + 1]));
            }
        }
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
    OV::BoardContext context;
    OV::BoardViewManager manager;
    std::unique_ptr<OV::PlainBoardView> view;
};

// The viewport's repainted area, summed over the paint events it gets.
class PaintWatch final : public QObject
{
public:
    double area = 0;
    int paints = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            const QRect r = static_cast<QPaintEvent *>(event)->region().boundingRect();
            area += double(r.width()) * r.height();
            ++paints;
        }
        return false;
    }
};

void settleFrame()
{
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

struct Results
{
    double frameMs = 0;
    double frameMaxMs = 0;
    double coldBoardMs = 0;
    double coldRawMs = 0;
    std::map<int, double> liveNs;
    std::map<int, double> liveArea;
    std::map<int, double> strokeArea;
    double segmentArea = 0;
    double joinMs = 0;
    double decodeMs = 0;
    int joinRecords = 0;
    std::map<int, double> fullNs;
};
Results g_results;

// --- BM_PaintStrokes -------------------------------------------------------------------------

// Small steps to and fro along a zigzag around the middle of the page (logical units).
Logical penPoint(int i)
{
    const int along = i % 80;
    const int x = along < 40 ? along : 79 - along;
    return Logical{qint32(8000 + x * 90), qint32(5000 + (i / 80 % 10) * 120 + (i % 2) * 80)};
}

void BM_PaintStrokes(benchmark::State &state)
{
    const int strokes = scaled(10000);
    constexpr int kSegments = 30;
    PlainBoard board;
    board.fill(strokes, kSegments, 20261217);

    // The raw baseline draws the same paths with the same pens through the same transform.
    const QList<OV::BoardAbstractWritingUnit *> units = board.layer()->units();
    const QTransform transform = board.layer()->sceneTransform();
    QImage image(kCanvas, QImage::Format_ARGB32_Premultiplied);
    const QRectF page(QPointF(0, 0), kCanvas);

    // The pen goes on writing a stroke of its own in the middle of the page, a segment at a
    // time, as a writer's stroke grows.
    constexpr qint32 kPen = 9999;
    int step = 0;
    int64_t frameNs = 0;
    int64_t boardNs = 0;
    int64_t rawNs = 0;
    // The stroke is started before it is measured: its first frame shows a new item.
    board.view->replayInkRecord(segmentRecord(kPen, 1, 2, 2, penPoint(0), penPoint(1)));
    settleFrame();
    step = 1;
    constexpr int kFrames = 20;
    int64_t frames = 0;
    for (auto _ : state) {
        for (int f = 0; f < kFrames; ++f) {
            QElapsedTimer frame;
            frame.start();
            board.view->replayInkRecord(
                segmentRecord(kPen, 1, 2, 2, penPoint(step), penPoint(step + 1)));
            settleFrame();
            const int64_t ns = frame.nsecsElapsed();
            frameNs += ns;
            g_results.frameMaxMs = std::max(g_results.frameMaxMs, ns / 1e6);
            ++frames;
            ++step;
        }

        image.fill(Qt::white);
        int64_t t0 = threadCpuNs();
        {
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            board.scene()->render(&painter, page, page);
        }
        boardNs += threadCpuNs() - t0;

        image.fill(Qt::white);
        t0 = threadCpuNs();
        {
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setTransform(transform);
            for (OV::BoardAbstractWritingUnit *u : units) {
                painter.setPen(u->pen());
                painter.drawPath(u->path());
            }
        }
        rawNs += threadCpuNs() - t0;
    }
    const double n = double(state.iterations());
    g_results.frameMs = frames > 0 ? frameNs / double(frames) / 1e6 : 0;
    g_results.coldBoardMs = boardNs / n / 1e6;
    g_results.coldRawMs = rawNs / n / 1e6;
    state.counters["frame_ms"] = g_results.frameMs;
    state.counters["cold_ms"] = g_results.coldBoardMs;
    state.counters["raw_ms"] = g_results.coldRawMs;
}

// --- live segments ---------------------------------------------------------------------------

// A snake over the middle of the page in logical units; its first points are retraced by the
// measured segments, so the stroke's bounds never grow while it is measured.
Logical snake(int i)
{
    const int row = (i / 60) % 40;
    const int col = row % 2 == 0 ? i % 60 : 59 - i % 60;
    return Logical{qint32(3000 + col * 200), qint32(1500 + row * 200 + (i % 2) * 60)};
}

// Live records through the manager onto a stroke of n segments; the painted area per record
// goes to *area.
double liveSegments(benchmark::State &state, PlainBoard &board, int n, double *area)
{
    constexpr qint32 kWriter = 4242;
    for (int i = 0; i < n; ++i)
        board.view->replayInkRecord(segmentRecord(kWriter, 1, 1, 2, snake(i), snake(i + 1)));
    settleFrame();
    PaintWatch watch;
    board.view->viewport()->installEventFilter(&watch);
    int64_t ns = 0;
    int next = 0;
    for (auto _ : state) {
        const QByteArray record =
            segmentRecord(kWriter, 1, 1, 2, snake(next % n), snake(next % n + 1)).encodeWide();
        ++next;
        const int64_t t0 = threadCpuNs();
        board.manager.dispatchGraphEvent(record, quint32(kWriter));
        settleFrame();
        ns += threadCpuNs() - t0;
    }
    board.view->viewport()->removeEventFilter(&watch);
    *area = watch.paints > 0 ? watch.area / double(state.iterations()) : 0;
    return ns / double(state.iterations());
}

// The area the stroke alone repaints for one more segment (replayed: no writer's marker),
// over a few segments once the stroke is shown.
double strokeRepaintArea(PlainBoard &board, int n)
{
    constexpr qint32 kWriter = 4242;
    PaintWatch watch;
    board.view->viewport()->installEventFilter(&watch);
    constexpr int kSteps = 20;
    for (int i = 0; i < kSteps; ++i) {
        board.view->replayInkRecord(
            segmentRecord(kWriter, 1, 1, 2, snake((n / 2 + i) % n), snake((n / 2 + i) % n + 1)));
        settleFrame();
    }
    board.view->viewport()->removeEventFilter(&watch);
    return watch.area / kSteps;
}

void BM_LiveSegment(benchmark::State &state)
{
    const int n = int(state.range(0));
    PlainBoard board;
    double area = 0;
    g_results.liveNs[n] = liveSegments(state, board, n, &area);
    g_results.liveArea[n] = area;
    // Once the writer's marker has faded, the stroke's own repaint.
    QTest::qWait(OV::BoardWritingIndicator::kHideDelay + 100);
    g_results.strokeArea[n] = strokeRepaintArea(board, n);
    // One snake step on this page with the pen around it (the marker's own rectangle is
    // 250 x 200, repainted where it was and where it goes).
    const double px = kCanvas.width() / 19200.0;
    g_results.segmentArea = (200 * px + 8) * (260 * px + 8);
    state.counters["us"] = g_results.liveNs[n] / 1000.0;
    state.counters["area_px"] = area;
    state.counters["stroke_area_px"] = g_results.strokeArea[n];
}

void BM_LiveSegmentOnFullBoard(benchmark::State &state)
{
    const int strokes = int(state.range(0));
    PlainBoard board;
    board.fill(scaled(strokes), 20, 777);
    double area = 0;
    g_results.fullNs[strokes] = liveSegments(state, board, 200, &area);
    state.counters["us"] = g_results.fullNs[strokes] / 1000.0;
}

// --- the join snapshot -----------------------------------------------------------------------

struct Snapshot
{
    QMultiMap<qint32, QByteArray> map;
    int records = 0;
};

const Snapshot &joinSnapshot()
{
    static const Snapshot snapshot = [] {
        Snapshot s;
        constexpr int kWriters = 20;
        constexpr int kSegments = 25;
        const int strokesPerWriter = scaled(100000) / kWriters / kSegments;
        QRandomGenerator random(4711);
        for (int w = 0; w < kWriters; ++w) {
            const qint32 writer = 3000 + w;
            for (int stroke = 1; stroke <= strokesPerWriter; ++stroke) {
                const std::vector<Logical> points = walk(random, kSegments);
                for (int i = 0; i < kSegments; ++i) {
                    s.map.insert(writer, segmentRecord(0, stroke, w % 6, 1 + w % 4, points[i],
                                                       points[i + 1])
                                             .encode());
                    ++s.records;
                }
                if (stroke % 10 == 0) {
                    OV::BoardEraseRecord erase;
                    erase.boardId = qint16(kBoard);
                    erase.uniqueId = OV::boardStrokeId(stroke, writer);
                    s.map.insert(writer, erase.encode());
                    ++s.records;
                }
            }
        }
        return s;
    }();
    return snapshot;
}

// Decoding alone: every record widened and read, erased strokes left out, one path a stroke.
size_t decodeToPaths(const Snapshot &snapshot)
{
    QSet<quint64> erased;
    std::vector<std::pair<quint64, QPointF>> ends;
    QHash<quint64, QPainterPath> paths;
    char wide[OV::kBoardInkRecordWideSize];
    OV::BoardInkRecord r;
    for (auto it = snapshot.map.constBegin(); it != snapshot.map.constEnd(); ++it) {
        if (OV::boardRecordKind(it.value()) == OV::BoardRecordErase) {
            OV::BoardEraseRecord e;
            if (OV::BoardEraseRecord::decode(it.value(), &e))
                erased.insert(e.uniqueId);
        }
    }
    for (auto it = snapshot.map.constBegin(); it != snapshot.map.constEnd(); ++it) {
        if (!OV::widenBoardInkRecord(it.value().constData(), it.value().size(), it.key(), wide)
            || !OV::BoardInkRecord::readWide(wide, int(sizeof wide), &r)
            || erased.contains(r.uniqueId())) {
            continue;
        }
        QPainterPath &path = paths[r.uniqueId()];
        path.moveTo(r.x1 * 0.05, r.y1 * 0.05);
        path.lineTo(r.x2 * 0.05, r.y2 * 0.05);
    }
    return size_t(paths.size());
}

void BM_JoinSnapshot(benchmark::State &state)
{
    const Snapshot &snapshot = joinSnapshot();
    int64_t joinNs = 0;
    int64_t decodeNs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto board = std::make_unique<PlainBoard>();
        state.ResumeTiming();
        int64_t t0 = threadCpuNs();
        board->manager.applyGraphSnapshot(snapshot.map);
        joinNs += threadCpuNs() - t0;
        t0 = threadCpuNs();
        benchmark::DoNotOptimize(decodeToPaths(snapshot));
        decodeNs += threadCpuNs() - t0;
        state.PauseTiming();
        board.reset();
        state.ResumeTiming();
    }
    const double n = double(state.iterations());
    g_results.joinMs = joinNs / n / 1e6;
    g_results.decodeMs = decodeNs / n / 1e6;
    g_results.joinRecords = snapshot.records;
    state.counters["join_ms"] = g_results.joinMs;
    state.counters["decode_ms"] = g_results.decodeMs;
}

void printResults()
{
    const Results &r = g_results;
    if (r.frameMs > 0)
        std::printf("plain board of %d strokes: frame after one new segment %.2f ms, at most "
                    "%.2f ms (target <= 16)\n",
                    scaled(10000), r.frameMs, r.frameMaxMs);
    if (r.coldBoardMs > 0 && r.coldRawMs > 0)
        std::printf("cold frame of %d strokes: %.1f ms (raw QPainter %.1f ms), ratio %.2f "
                    "(target <= 1.5)\n",
                    scaled(10000), r.coldBoardMs, r.coldRawMs, r.coldBoardMs / r.coldRawMs);
    for (const auto &entry : r.liveNs) {
        std::printf("live segment through the manager onto a stroke of %d: %.1f us, repainted "
                    "%.0f px a record with the writer's marker; the stroke alone %.0f px (one "
                    "segment with its pen: %.0f px)\n",
                    entry.first, entry.second / 1000.0, r.liveArea.at(entry.first),
                    r.strokeArea.count(entry.first) ? r.strokeArea.at(entry.first) : 0.0,
                    r.segmentArea);
    }
    if (r.liveNs.count(100) && r.liveNs.count(10000) && r.liveNs.at(100) > 0)
        std::printf("live segment at 10000 against 100: ratio %.2f (target <= 2.0)\n",
                    r.liveNs.at(10000) / r.liveNs.at(100));
    if (r.joinMs > 0)
        std::printf("join snapshot of %d records: %.0f ms (decoding to paths alone %.0f ms), "
                    "ratio %.2f (target <= 1000 ms)\n",
                    r.joinRecords, r.joinMs, r.decodeMs, r.decodeMs > 0 ? r.joinMs / r.decodeMs : 0.0);
    for (const auto &entry : r.fullNs)
        std::printf("live segment on a board of %d strokes: %.1f us\n", scaled(entry.first),
                    entry.second / 1000.0);
    if (r.fullNs.count(0) && r.fullNs.count(50000) && r.fullNs.at(0) > 0)
        std::printf("live segment on 50000 strokes against an empty board: ratio %.2f "
                    "(target <= 1.3)\n",
                    r.fullNs.at(50000) / r.fullNs.at(0));
}

const bool g_printer = [] {
    std::atexit(printResults);
    return true;
}();

} // namespace

} // namespace syncbench

BENCHMARK(syncbench::BM_PaintStrokes)->Unit(benchmark::kMillisecond)->Apply(OV::Bench::minTime<2000>);
BENCHMARK(syncbench::BM_LiveSegment)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond)->Apply(OV::Bench::minTime<1000>);
BENCHMARK(syncbench::BM_JoinSnapshot)->Unit(benchmark::kMillisecond)->Apply(OV::Bench::iterations<3>);
BENCHMARK(syncbench::BM_LiveSegmentOnFullBoard)->Arg(0)->Arg(10000)->Arg(50000)->Unit(benchmark::kMicrosecond)->Apply(OV::Bench::minTime<1000>);
