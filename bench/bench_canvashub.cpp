// The canvas hub against the plain work it stands on, each pair run in turns on this thread's
// CPU clock:
// - BM_CanvasJoinSnapshot: a joining client's store of 50 board coursewares, 20,000 board
//   strokes spread over them, a camera layout and an answer sheet, applied to a fresh canvas
//   until its front window is painted, against parsing the same entries with OV::parseCmd and
//   applying the strokes straight to 50 plain board views, the front one painted (target: at
//   most 1.3x);
// - BM_CanvasLiveEntry: one live stroke entry through the canvas's routing to its window,
//   against parsing it and applying it straight to a plain board view (target: at most 1.5x).
// A smoke run (OV_BENCH_SMOKE=1) uses a tenth of the strokes.

#include "benchsmoke.h"
#include "benchtimes.h"

#include "orvane/classroomwindow/board/boardcontext.h"
#include "orvane/classroomwindow/board/boardplainview.h"
#include "orvane/classroomwindow/canvas/base/coursewarebasewidget.h"
#include "orvane/classroomwindow/canvas/hub/canvascontext.h"
#include "orvane/classroomwindow/canvas/hub/canvasstandard.h"
#include "orvane/classroomwindow/canvas/hub/canvasview.h"
#include "orvane/common/protocol/cmdcodec.h"
#include "orvane/common/protocol/kvkeys.h"
#include "orvane/common/protocol/vocabulary.h"
#include "orvane/common/room/zoneframewrapper.h"

#include <QApplication>
#include <QImage>
#include <QMap>
#include <QPainter>
#include <QStandardPaths>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int kCoursewares = 50;
// Courseware ids run from 11 to 60, clear of the main board's id 1. PlainRig finds a stroke's view
// by subtracting this value from the id.
constexpr int kFirstId = 11;
constexpr int kStrokes = 20000;
constexpr int kPoints = 12;
constexpr int kTeacher = 1000;
const QSize kFrame(1600, 900);

OV::Bench::PairTimes g_join;
OV::Bench::PairTimes g_live;

// Both counts divide evenly by the 50 coursewares: 20,000 strokes give 400 each, the 2,000 of a
// smoke run give 40 each.
int strokeCount()
{
    return OV::Bench::smoke() ? kStrokes / 10 : kStrokes;
}

// The same arguments give the same stroke, and only x depends on shift. For object 1 with shift 1
// the first point is x = 100 + (37 + 0 + 1) = 138 and y = 100 + 53 = 153. The remainders keep x
// within 100 to 9099 and y within 100 to 5099, whatever the object id.
QByteArray strokeEntry(int coursewareId, int objectId, int shift = 0)
{
    OV::BoardShapeSyncEvent stroke;
    stroke.object_type = OV::BoardObjectMultiPointShape;
    stroke.cw_id = coursewareId;
    stroke.object_id = qint16(objectId);
    stroke.creator_id = kTeacher;
    stroke.z = objectId;
    stroke.type = 0;
    stroke.width = 2 + objectId % 4;
    stroke.color = objectId % 6;
    for (int i = 0; i < kPoints; ++i) {
        OV::ShapePoint p;
        p.p = 0;
        p.x = 100 + (objectId * 37 + i * 23 + shift) % 9000;
        p.y = 100 + (objectId * 53 + i * 11) % 5000;
        stroke.points.append(p);
    }
    return OV::serializeCmd(&stroke);
}

// What a late joiner's snapshot holds: the coursewares, their strokes, the camera layout, the
// answer sheet and the total.
QMap<uint, QByteArray> joinStore()
{
    // QMap iterates by key, so PlainRig::apply meets the entries in key order and not in the order
    // they are inserted here.
    QMap<uint, QByteArray> store;
    // The class's main board, so the joiner makes none of its own.
    OV::CWMetaSyncCmd mainBoard;
    mainBoard.cw_id = 1;
    mainBoard.cw_zorder = 1;
    mainBoard.cw_type = OV::CoursewareWhiteboard;
    mainBoard.cw_flags = OV::CWFlagMainBoard;
    mainBoard.cw_name = QStringLiteral("main");
    store.insert(OV::coursewareMetaKey(1), OV::serializeCmd(&mainBoard));
    for (int i = 0; i < kCoursewares; ++i) {
        OV::CWMetaSyncCmd meta;
        meta.cw_id = kFirstId + i;
        // Z-orders run from 2 to 51, above the main board's 1. The last courseware, id 60, gets
        // the highest, which is why the join benchmark expects it in front.
        meta.cw_zorder = 2 + i;
        meta.cw_type = OV::CoursewareWhiteboard;
        meta.cw_name = QStringLiteral("board %1").arg(i);
        meta.cw_netpath = QStringLiteral("/bench/board%1").arg(i);
        store.insert(OV::coursewareMetaKey(quint16(meta.cw_id)), OV::serializeCmd(&meta));
    }
    const int perCourseware = strokeCount() / kCoursewares;
    for (int i = 0; i < kCoursewares; ++i) {
        // Object ids start again at 1 for each courseware. The key carries both ids, so object 1
        // of courseware 11 and object 1 of courseware 12 stay separate entries.
        for (int o = 1; o <= perCourseware; ++o)
            store.insert(OV::coursewareBoardObjectKey(quint32(o), quint32(kFirstId + i)), strokeEntry(kFirstId + i, o));
    }
    OV::UserCameraStateCmd layout;
    for (int i = 0; i < 6; ++i) {
        OV::UserCameraState tile;
        tile.uid = 2001 + i;
        tile.x = 100 + i * 1500;
        tile.y = 400;
        tile.index = i;
        tile.width = 1200;
        tile.height = 900;
        layout.data.append(tile);
    }
    store.insert(OV::KVKeyCameraLayout, OV::serializeCmd(&layout));
    OV::AnswerSheetUserCmd user;
    user.id = 2001;
    user.page = 0;
    store.insert(OV::answerSheetUserKey(0), OV::serializeCmd(&user));
    OV::AnswerSheetBoardCmd sheet;
    sheet.boardId = 900;
    store.insert(OV::answerSheetBoardKey(), OV::serializeCmd(&sheet));
    OV::AnswerSheetActionCmd action;
    action.page = 0;
    action.action = 1;
    store.insert(OV::answerSheetActionKey(), OV::serializeCmd(&action));
    OV::CWTotalStateSyncCmd total;
    // The highest id in the store: 11 + 50 - 1 = 60.
    total.max_id = kFirstId + kCoursewares - 1;
    store.insert(OV::KVKeyCoursewareTotal, OV::serializeCmd(&total));
    return store;
}

void paint(QWidget *widget)
{
    // One image serves every call, so only the first paint pays for allocating it. Both sides of
    // the join pair draw into it at the same size.
    static QImage target(kFrame, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&target);
    widget->render(&painter);
}

// One client's canvas in a window of its own, over a wrapper with no room behind it.
struct CanvasRig
{
    // Members are destroyed in reverse order, so the window and its views go first, then the
    // context they were given, then the room the context was given.
    OV::ZoneFrameWrapper room{nullptr};
    std::unique_ptr<OV::CanvasContext> context;
    std::unique_ptr<QWidget> window;
    OV::CanvasBGView *frame = nullptr;

    // A canvas built earlier must be torn down first: the assignment to context would otherwise
    // destroy the old context while the old window's view still exists.
    void build()
    {
        context = std::make_unique<OV::CanvasContext>(&room, kTeacher);
        window = std::make_unique<QWidget>();
        frame = new OV::CanvasBGView(OV::kClassModeLive, window.get(), context.get());
        frame->resize(kFrame);
        window->resize(kFrame);
    }
    void tearDown()
    {
        // The window goes before the context because its view was built on that context. The frame
        // is the window's child and dies with it, so the pointer is only cleared.
        window.reset();
        context.reset();
        frame = nullptr;
    }
    OV::CanvasView *canvas() const { return frame->canvasView(); }
};

// The baseline: 50 plain board views of the canvas's size.
struct PlainRig
{
    OV::ZoneFrameWrapper room{nullptr};
    std::unique_ptr<OV::BoardContext> board;
    std::unique_ptr<QWidget> window;
    std::vector<OV::PlainBoardView *> views;

    void build()
    {
        board = std::make_unique<OV::BoardContext>(&room, kTeacher);
        window = std::make_unique<QWidget>();
        window->resize(kFrame);
        views.clear();
        // All 50 views cover the same rectangle, and the last one made lies on top. It stands for
        // courseware 60, as the front window does on the canvas side.
        for (int i = 0; i < kCoursewares; ++i) {
            auto *view = new OV::PlainBoardView(board.get(), window.get());
            view->setGeometry(QRect(QPoint(0, 0), OV::CanvasBGView::canvasRectFor(kFrame).size()));
            views.push_back(view);
        }
    }
    void tearDown()
    {
        // The window owns the views, so these borrowed pointers are dropped before it deletes
        // them.
        views.clear();
        window.reset();
        board.reset();
    }
    void apply(const QMap<uint, QByteArray> &store)
    {
        for (auto it = store.constBegin(); it != store.constEnd(); ++it) {
            // Parsing comes before the key test on purpose of the comparison: coursewares, camera
            // layout and answer sheet count as parsing work here too, although only strokes are
            // applied.
            const auto cmd = OV::parseCmd(it.value());
            if (!OV::isKVCategory(it.key(), OV::KVKeyCoursewareBoardObject))
                continue;
            const auto event = OV::cmdCast<OV::BoardSyncEvent>(cmd);
            // Courseware 60 gives index 49 and courseware 11 gives 0. The range test below drops
            // ids outside the 50 views, such as the main board's, which would give -10.
            const int index = int(OV::coursewareBoardCoursewareIdOf(it.key())) - kFirstId;
            if (event && index >= 0 && index < kCoursewares)
                views[size_t(index)]->applyBoardSyncEvent(OV::BoardSyncAddOrUpdate, quint16(event->object_id), event.get());
        }
    }
};

void BM_CanvasJoinSnapshot(benchmark::State &state)
{
    // The store is built once, ahead of the timing, and both sides read the same one.
    const QMap<uint, QByteArray> store = joinStore();
    PlainRig plain;
    CanvasRig canvas;
    plain.build();
    canvas.build();
    // Once false it stays false, so a single bad turn fails the whole benchmark.
    bool painted = true;
    // The first two callbacks are the plain side and the canvas side. The last two replace each
    // side's widgets after its turn, so the next snapshot again meets empty boards.
    g_join = OV::Bench::timeInTurns(
        state,
        [&] {
            plain.apply(store);
            paint(plain.views.back());
        },
        [&] {
            canvas.canvas()->applySnapshot(store);
            OV::CoursewareBaseWidget *front = canvas.canvas()->frontCourseware();
            // In front and with every stroke applied, none left waiting for the board.
            painted = painted && front && front->Id() == kFirstId + kCoursewares - 1 && front->waitingBoardEvents() == 0;
            if (front && !painted)
                std::fprintf(stderr, "front after the snapshot: %d\n", int(front->Id()));
            if (front)
                paint(front);
        },
        [&] {
            plain.tearDown();
            plain.build();
        },
        [&] {
            canvas.tearDown();
            canvas.build();
        });
    // Reported after the turns are over, so the check does not cut the paired timing short.
    if (!painted)
        state.SkipWithError("the snapshot did not bring the highest z-order to the front, its strokes applied");
    state.counters["entries"] = double(store.size());
}

void BM_CanvasLiveEntry(benchmark::State &state)
{
    const QMap<uint, QByteArray> store = joinStore();
    PlainRig plain;
    CanvasRig canvas;
    plain.build();
    // Both sides start with the full store applied, so a live stroke lands on a board that already
    // holds its share of strokes.
    plain.apply(store);
    canvas.build();
    canvas.canvas()->applySnapshot(store);
    const int front = kFirstId + kCoursewares - 1;
    OV::PlainBoardView *target = plain.views.back();
    // Both callbacks advance the same counter, so no entry repeats the one before it. Each
    // replaces object 1 with a moved stroke, so the boards do not grow and need no rebuilding
    // between turns.
    int shift = 0;
    g_live = OV::Bench::timeInTurns(
        state,
        [&] {
            const QByteArray entry = strokeEntry(front, 1, ++shift);
            const auto event = OV::cmdCast<OV::BoardSyncEvent>(OV::parseCmd(entry));
            target->applyBoardSyncEvent(OV::BoardSyncAddOrUpdate, quint16(event->object_id), event.get());
        },
        [&] {
            const QByteArray entry = strokeEntry(front, 1, ++shift);
            // The key names object 1 of courseware 60, matching the ids inside the entry.
            // Serializing the stroke is part of both sides' work.
            canvas.canvas()->handleStoreChange(1, OV::coursewareBoardObjectKey(1, quint32(front)), entry);
        });
}

} // namespace

BENCHMARK(BM_CanvasJoinSnapshot)->Unit(benchmark::kMillisecond)->Apply(OV::Bench::iterations<5>);
BENCHMARK(BM_CanvasLiveEntry)->Unit(benchmark::kMicrosecond)->Apply(OV::Bench::iterations<2000>);

int main(int argc, char **argv)
{
    QStandardPaths::setTestModeEnabled(true);
    // Qt picks its platform plugin when QApplication is constructed, so this has to come first. A
    // platform set by the caller is kept; otherwise no display is needed.
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    qputenv("QT_QUICK_BACKEND", "software");
    QApplication app(argc, argv);
    OV::registerCanvasCoursewares();
    // Drops Qt's own log output. The benchmark's messages go through stdio and still appear.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    std::printf("\nAgainst the plain work in the same run:\n");
    const struct { const OV::Bench::PairTimes *times; const char *what; double target; } pairs[] = {
        {&g_join, "join snapshot vs parse + 50 plain boards", 1.3},
        {&g_live, "live entry vs parse + direct apply", 1.5},
    };
    for (const auto &p : pairs) {
        // A benchmark left out by a command-line filter has no base time, and this test avoids
        // dividing by zero. With 200 ms plain and 240 ms canvas the line shows 1.20x. The target
        // is only printed; missing it does not change the exit code.
        if (p.times->baseNs > 0)
            std::printf("  %-46s %.2fx (target %.1fx)\n", p.what, p.times->oursNs / p.times->baseNs, p.target);
        else
            std::printf("  %-46s (not measured)\n", p.what);
    }
    return 0;
}
