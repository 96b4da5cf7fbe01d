// The board's drawing and picking costs against plain Qt doing the same work, each measured
// in turns with its baseline in the same run (thread CPU time):
// - BM_LayerPaint: 5,000 board objects painted through a layer scaled by 0.5, against a raw
//   QPainter drawing the same rectangles with the same transform (target: at most 1.3x);
// - BM_SelectPress: the lookup of the items at a point that a select-mode press makes, over
//   5,000 framed board objects, against the same lookup over 5,000 plain QGraphicsRectItems
//   (target: at most 2x);
// - BM_SelectPressRelease: a whole select-mode click through the board's view, against the same
//   click through a plain view over the plain items (no target: board objects take hover
//   events, so Qt looks up the items under the point again after each release, and each of
//   the board's items sits on a scaled layer);
// - BM_InkRecordCodec: an ink record encoded, decoded and a received one widened, against a
//   memcpy of the same bytes (target: at least 0.1x the memcpy's speed);
// - BM_UnitSegment/n: one segment added to a shown stroke of n segments and the view's repaint
//   of it, against QPainterPath::lineTo alone (target: the cost at 10,000 at most 2x the cost
//   at 100).

#include "orvane/classroomwindow/board/boardboundingbox.h"
#include "orvane/classroomwindow/board/boardcontext.h"
#include "orvane/classroomwindow/board/boardgraphrecords.h"
#include "orvane/classroomwindow/board/boardwritinglayer.h"
#include "orvane/classroomwindow/board/boardwritingunit.h"
#include "orvane/classroomwindow/board/boardlayers.h"
#include "orvane/classroomwindow/board/boardscene.h"
#include "orvane/classroomwindow/board/boardstandardobject.h"
#include "orvane/classroomwindow/board/boardview.h"

#include <QApplication>
#include <QGraphicsRectItem>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsView>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <benchmark/benchmark.h>
#include "bench/benchsmoke.h"
#include "bench/benchtimes.h"
#include "tests/support/boardharness.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

namespace {

constexpr int kObjects = 5000;
// Half of a 1920 x 1080 page.
const QSize kViewSize(960, 540);
const QPen kPen(QColor(0x1D, 0x1E, 0x20), 2);
const QBrush kBrush(QColor(0x48, 0xBD, 0x32));

enum Slot {
    PaintRaw,
    PaintBoard,
    LookupPlain,
    LookupBoard,
    ClickPlain,
    ClickBoard,
    CodecCopy,
    CodecBoard,
    Slots
};
double g_ns[Slots] = {};

// Rectangles in layer units, the same every run.
const std::vector<QRectF> &rectangles()
{
    static const std::vector<QRectF> rects = [] {
        QRandomGenerator random(20240611);
        std::vector<QRectF> out;
        out.reserve(kObjects);
        for (int i = 0; i < kObjects; ++i) {
            out.emplace_back(random.bounded(1860), random.bounded(1040), 20 + random.bounded(40),
                             12 + random.bounded(28));
        }
        return out;
    }();
    return rects;
}

class PaintedRect final : public OV::BoardStandardObject
{
public:
    PaintedRect(OV::BoardLayer *layer, const QRectF &rect)
        : BoardStandardObject(false, layer)
        , m_rect(0, 0, rect.width(), rect.height())
    {
        setPos(rect.topLeft());
    }
    QRectF boardBoundingRect() const override { return m_rect.adjusted(-1, -1, 1, 1); }
    void boardPaint(QPainter *painter) override
    {
        painter->setPen(kPen);
        painter->setBrush(kBrush);
        painter->drawRect(m_rect);
    }
    OV::BoardBoundingBox *createBoundingBox() override
    {
        return boundingBox() ? boundingBox() : new OV::BoardRectangularBoundingBox(4, this);
    }

private:
    QRectF m_rect;
};

struct Board
{
    Board()
        : context(nullptr, 1)
        , view(&context, kViewSize)
    {
        for (const QRectF &r : rectangles()) {
            auto *object = new PaintedRect(view.boardScene()->objectLayer(), r);
            object->setCreatorUid(1);
            object->buildBoundingBox();
        }
        QEvent activate(QEvent::WindowActivate);
        QCoreApplication::sendEvent(view.boardScene(), &activate);
        view.boardScene()->setToolMode(OV::BoardToolSelect);
    }
    OV::BoardScene *scene() { return view.boardScene(); }
    OV::BoardContext context;
    OV::Test::OnePageBoardView view;
};

// The same rectangles as plain items, in scene pixels, in a scene that indexes as the board's.
struct PlainScene
{
    PlainScene()
        : scene(0, 0, kViewSize.width(), kViewSize.height())
    {
        scene.setItemIndexMethod(QGraphicsScene::NoIndex);
        for (const QRectF &r : rectangles()) {
            auto *item = scene.addRect(QRectF(0, 0, r.width() * 0.5, r.height() * 0.5), kPen,
                                       kBrush);
            item->setPos(r.topLeft() * 0.5);
            item->setFlags(QGraphicsItem::ItemIsSelectable | QGraphicsItem::ItemIsMovable
                           | QGraphicsItem::ItemIsFocusable);
        }
        QEvent activate(QEvent::WindowActivate);
        QCoreApplication::sendEvent(&scene, &activate);
    }
    QGraphicsScene scene;
};

QPointF pressPoint()
{
    // The centre of the first rectangle, in scene pixels.
    return rectangles().front().center() * 0.5;
}

// A press or release as a view delivers it, widget and screen position included.
void sendMouse(QGraphicsScene *scene, QGraphicsView *view, QEvent::Type type, const QPointF &at,
               Qt::MouseButtons buttons)
{
    QGraphicsSceneMouseEvent event(type);
    event.setWidget(view->viewport());
    event.setScenePos(at);
    event.setScreenPos(view->viewport()->mapToGlobal(view->mapFromScene(at)));
    event.setLastScenePos(at);
    event.setButtonDownScenePos(Qt::LeftButton, at);
    event.setButton(Qt::LeftButton);
    event.setButtons(buttons);
    event.setAccepted(false);
    QCoreApplication::sendEvent(scene, &event);
}

// The baseline and the board's work in turns, their mean times kept for the ratios printed at
// the end.
template <class BaseWork, class BoardWork>
void compare(benchmark::State &state, Slot baseSlot, Slot boardSlot, BaseWork &&base,
             BoardWork &&board)
{
    const OV::Bench::PairTimes times = OV::Bench::timeInTurns(state, base, board);
    g_ns[baseSlot] = times.baseNs;
    g_ns[boardSlot] = times.oursNs;
}

void paintRaw(QImage &image)
{
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setTransform(QTransform::fromScale(0.5, 0.5));
    for (const QRectF &r : rectangles()) {
        painter.setPen(kPen);
        painter.setBrush(kBrush);
        painter.drawRect(r);
    }
}

void paintBoard(QImage &image, OV::BoardScene *scene)
{
    const QRectF area(QPointF(0, 0), QSizeF(kViewSize));
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    scene->render(&painter, area, area);
}

QList<QGraphicsItem *> itemsAt(QGraphicsScene *scene, const QPointF &at)
{
    return scene->items(at, Qt::IntersectsItemShape, Qt::DescendingOrder, QTransform());
}

void BM_LayerPaint(benchmark::State &state)
{
    Board board;
    QImage raw(kViewSize, QImage::Format_ARGB32_Premultiplied);
    QImage drawn(kViewSize, QImage::Format_ARGB32_Premultiplied);
    compare(state, PaintRaw, PaintBoard, [&] { paintRaw(raw); },
            [&] { paintBoard(drawn, board.scene()); });
}

void BM_SelectPress(benchmark::State &state)
{
    Board board;
    PlainScene plain;
    const QPointF at = pressPoint();
    compare(state, LookupPlain, LookupBoard,
            [&] { benchmark::DoNotOptimize(itemsAt(&plain.scene, at)); },
            [&] { benchmark::DoNotOptimize(itemsAt(board.scene(), at)); });
}

void BM_SelectPressRelease(benchmark::State &state)
{
    Board board;
    PlainScene plain;
    QGraphicsView view(&plain.scene);
    view.setFrameShape(QFrame::NoFrame);
    view.setAlignment(Qt::AlignLeft | Qt::AlignTop);
    view.resize(kViewSize);
    const QPointF at = pressPoint();
    compare(
        state, ClickPlain, ClickBoard,
        [&] {
            sendMouse(&plain.scene, &view, QEvent::GraphicsSceneMousePress, at, Qt::LeftButton);
            sendMouse(&plain.scene, &view, QEvent::GraphicsSceneMouseRelease, at, Qt::NoButton);
        },
        [&] {
            board.scene()->inputPress(at);
            board.scene()->inputRelease(at);
        });
}

constexpr int kRecords = 1000;

void BM_InkRecordCodec(benchmark::State &state)
{
    std::vector<OV::BoardInkRecord> records(kRecords);
    for (int i = 0; i < kRecords; ++i) {
        records[size_t(i)].flags = 1;
        records[size_t(i)].serial = i;
        records[size_t(i)].x1 = i * 7;
        records[size_t(i)].y2 = i * 3;
        records[size_t(i)].width = quint8(i);
    }
    std::vector<char> sent(size_t(kRecords) * OV::kBoardInkRecordWideSize);
    std::vector<char> wide(sent.size());
    std::vector<char> copy(sent.size() * 3);
    for (int i = 0; i < kRecords; ++i)
        records[size_t(i)].writeWide(&sent[size_t(i) * OV::kBoardInkRecordWideSize]);
    OV::BoardInkRecord back;
    compare(
        state, CodecCopy, CodecBoard,
        [&] {
            // The bytes the codec moves: a record written, read and widened.
            for (int i = 0; i < kRecords; ++i) {
                const char *from = &sent[size_t(i) * OV::kBoardInkRecordWideSize];
                char *to = &copy[size_t(i) * 3 * OV::kBoardInkRecordWideSize];
                std::memcpy(to, from, OV::kBoardInkRecordWideSize);
                std::memcpy(to + OV::kBoardInkRecordWideSize, from, OV::kBoardInkRecordWideSize);
                std::memcpy(to + 2 * OV::kBoardInkRecordWideSize, from, OV::kBoardInkRecordSize);
            }
            benchmark::DoNotOptimize(copy.data());
            benchmark::ClobberMemory();
        },
        [&] {
            for (int i = 0; i < kRecords; ++i) {
                char *at = &wide[size_t(i) * OV::kBoardInkRecordWideSize];
                records[size_t(i)].writeWide(at);
                OV::BoardInkRecord::readWide(at, OV::kBoardInkRecordWideSize, &back);
                OV::widenBoardInkRecord(&sent[size_t(i) * OV::kBoardInkRecordWideSize],
                                        OV::kBoardInkRecordSize, 1000 + i, at);
            }
            benchmark::DoNotOptimize(back);
            benchmark::DoNotOptimize(wide.data());
            benchmark::ClobberMemory();
        });
}

// The i-th point of a handwriting-like snake over the page: rows of 190 little waves, 20 layer
// units apart, so a long stroke covers the page without retracing itself.
QPointF snakePoint(int i)
{
    const int row = (i / 190) % 53;
    const int col = row % 2 == 0 ? i % 190 : 189 - i % 190;
    return QPointF(10 + col * 10, 10 + row * 20 + (i % 2) * 6);
}

std::map<int, double> g_segmentNs;
std::map<int, double> g_lineToNs;

void BM_UnitSegment(benchmark::State &state)
{
    const int n = int(state.range(0));
    OV::BoardContext context(nullptr, 1);
    OV::Test::OnePageBoardView view(&context, kViewSize);
    view.show();
    QCoreApplication::processEvents();
    OV::BoardWritingLayer *layer = view.boardScene()->writingLayer();
    OV::BoardPlainWritingUnit *unit = nullptr;
    int next = 0;
    QPainterPath path;
    const auto rebuild = [&] {
        delete unit;
        unit = new OV::BoardPlainWritingUnit(4, Qt::blue, 1, 1, layer);
        path = QPainterPath(snakePoint(0));
        for (next = 1; next <= n; ++next) {
            unit->addSegment(snakePoint(next - 1), snakePoint(next));
            path.lineTo(snakePoint(next));
        }
        unit->show();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    };
    rebuild();
    int64_t unitNs = 0;
    int64_t lineNs = 0;
    for (auto _ : state) {
        // Keep the stroke near n segments.
        if (next > n + 64) {
            state.PauseTiming();
            rebuild();
            state.ResumeTiming();
        }
        const QPointF from = snakePoint(next - 1);
        const QPointF to = snakePoint(next);
        ++next;
        const int64_t t0 = OV::Bench::threadCpuNs();
        path.lineTo(to);
        const int64_t t1 = OV::Bench::threadCpuNs();
        unit->addSegment(from, to);
        // The scene hands its dirty area to the view, which repaints it.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        unitNs += OV::Bench::threadCpuNs() - t1;
        lineNs += t1 - t0;
    }
    delete unit;
    const double count = double(state.iterations());
    g_segmentNs[n] = unitNs / count;
    g_lineToNs[n] = lineNs / count;
    state.counters["lineTo_us"] = g_lineToNs[n] / 1000.0;
    state.counters["unit_us"] = g_segmentNs[n] / 1000.0;
}

} // namespace

BENCHMARK(BM_InkRecordCodec)->Unit(benchmark::kMicrosecond)->Apply(OV::Bench::minTime<500>);
BENCHMARK(BM_UnitSegment)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond)->Apply(OV::Bench::minTime<1000>);
BENCHMARK(BM_LayerPaint)->Unit(benchmark::kMillisecond)->Apply(OV::Bench::minTime<1000>);
BENCHMARK(BM_SelectPress)->Unit(benchmark::kMicrosecond)->Apply(OV::Bench::minTime<1000>);
BENCHMARK(BM_SelectPressRelease)->Unit(benchmark::kMicrosecond)->Apply(OV::Bench::minTime<1000>);

int main(int argc, char **argv)
{
    QStandardPaths::setTestModeEnabled(true);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const auto ratio = [](Slot board, Slot base, const char *what, double target) {
        if (g_ns[board] > 0 && g_ns[base] > 0) {
            const double r = g_ns[board] / g_ns[base];
            std::printf("%s: %.1f us (baseline %.1f us), ratio %.2f", what, g_ns[board] / 1000.0,
                        g_ns[base] / 1000.0, r);
            if (target > 0)
                std::printf(" (target <= %.1f)", target);
            std::printf("\n");
        }
    };
    ratio(PaintBoard, PaintRaw, "layer paint, 5000 objects at scale 0.5", 1.3);
    ratio(LookupBoard, LookupPlain, "select press: items at a point, 5000 framed objects", 2.0);
    ratio(ClickBoard, ClickPlain, "select click through the view, 5000 framed objects", 0);
    if (g_ns[CodecBoard] > 0 && g_ns[CodecCopy] > 0)
        std::printf("ink record codec: %.1f ns a record (memcpy %.1f ns), speed %.2fx of memcpy "
                    "(target >= 0.1)\n",
                    g_ns[CodecBoard] / kRecords, g_ns[CodecCopy] / kRecords,
                    g_ns[CodecCopy] / g_ns[CodecBoard]);
    for (const auto &entry : g_segmentNs) {
        std::printf("segment added to a shown stroke of %d: %.1f us (lineTo alone %.3f us)\n",
                    entry.first, entry.second / 1000.0, g_lineToNs[entry.first] / 1000.0);
    }
    if (g_segmentNs.count(100) && g_segmentNs.count(10000) && g_segmentNs[100] > 0)
        std::printf("segment cost at 10000 against 100: ratio %.2f (target <= 2.0)\n",
                    g_segmentNs[10000] / g_segmentNs[100]);
    return 0;
}
