// Two paths of the classroom tools. One praise counted on the teacher's competition (record,
// raw entry, meta written to the room) with 30 and 128 students, against serialising the same
// meta with plain QJsonDocument; and opening a gadget view (QML load, show, one frame) against
// a minimal QML file in the same Quick widget host.

#include "orvane/classroomwindow/canvas/pk/pkkvhandler.h"
#include "orvane/classroomwindow/gadget/gadgetsview.h"
#include "orvane/common/room/zoneframewrapper.h"
#include "sdk/roomwire/roomwirecontrol.h"

#include <QApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickWidget>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include "bench/benchsmoke.h"
#include "bench/benchtimes.h"

#include <cstdio>
#include <memory>
#include <string>

namespace {

// Student uids are kFirstStudent plus an index, so 128 students take 5000 to 5127, clear of the
// teacher's 1000.
constexpr unsigned kRoomId = 93;
constexpr unsigned kTeacher = 1000;
constexpr unsigned kFirstStudent = 5000;

// Borrowed pointers: main owns the objects behind them, and the benchmark bodies may run only
// between main's setup and its teardown.
OV::ZoneFrameWrapper *g_room = nullptr;
RoomWire::IZoneFrame *g_frame = nullptr;
QTemporaryDir *g_qmlDir = nullptr;

// The room's notices of our own writes pile up while the loop runs; they are taken off the
// queue between batches, outside the timing.
void drainRoom()
{
    // The flush comes first, so that events it leaves for this thread are handled by the
    // processEvents call after it.
    RoomWire::Control::flush(g_frame);
    QCoreApplication::processEvents();
}

// Brings the room to exactly count students by adding or removing only the difference. Going from
// 30 to 128 adds indexes 30 to 127; going back to 30 removes the same ones.
void setStudents(int count)
{
    // Static because the library may call a benchmark function several times while it settles the
    // iteration count; a repeat with the same count then changes nobody.
    static int present = 0;
    for (int i = present; i < count; ++i)
        RoomWire::Control::addRemoteUser(kRoomId, {kFirstStudent + unsigned(i), 0, RoomWire::kIdentityStudent,
                                                   "Student " + std::to_string(i)});
    for (int i = count; i < present; ++i)
        RoomWire::Control::removeRemoteUser(kRoomId, kFirstStudent + unsigned(i));
    present = count;
    drainRoom();
}

void BM_PraiseOnTeacher(benchmark::State &state)
{
    const int students = int(state.range(0));
    setStudents(students);
    OV::PKKVHandler handler(g_room);
    // The handler's first write and the notices it causes are dealt with before the loop, so the
    // timing holds praises alone.
    handler.pushUserInfo();
    drainRoom();
    unsigned next = 0;
    int batch = 0;
    for (auto _ : state) {
        handler.addPraise(kFirstStudent + next);
        // Goes round the class so the praises spread evenly: with 30 students the index runs 0 to
        // 29 and then returns to 0. The count must not be 0, as it is the divisor.
        next = (next + 1) % unsigned(students);
        // Pausing the timer has a cost of its own, so the queue is drained once per 256 praises
        // and not after each one.
        if (++batch == 256) {
            state.PauseTiming();
            drainRoom();
            batch = 0;
            state.ResumeTiming();
        }
    }
    // Takes off what the last batch of fewer than 256 praises left behind.
    drainRoom();
    benchmark::DoNotOptimize(handler.praiseCount(0));
}

// What the meta is as JSON, written by Qt's own document.
void BM_MetaWithQJsonDocument(benchmark::State &state)
{
    // Grows with the iterations, so the numbers written change as they would in a running
    // competition.
    int count = 0;
    for (auto _ : state) {
        QJsonArray groups;
        groups.append(QJsonObject{{"id", 0}, {"praise_count", count}});
        groups.append(QJsonObject{{"id", 1}, {"praise_count", count / 2}});
        // The whole tree is built anew in each iteration, so the time covers making the objects as
        // well as writing the text.
        const QJsonObject data{{"available", true}, {"groups", groups}, {"user_info_length", 7}};
        const QJsonObject envelope{{"data", data}, {"to_uid", 0}, {"type", 44}, {"ver", 1}};
        QByteArray text = QJsonDocument(envelope).toJson(QJsonDocument::Compact);
        benchmark::DoNotOptimize(text.data());
        ++count;
    }
}

// Parent of the views in both opening benchmarks. It is made on first use, because a widget needs
// the QApplication that main creates, and it is then kept for the rest of the process.
QWidget *canvas()
{
    static QWidget *widget = [] {
        auto *w = new QWidget;
        w->resize(1200, 800);
        w->show();
        return w;
    }();
    return widget;
}

void BM_OpenDiceGadget(benchmark::State &state)
{
    for (auto _ : state) {
        auto *dice = new OV::DiceGadgetsView(canvas());
        dice->setOwner(true);
        dice->show();
        // Grabbing the framebuffer makes the view render now, so the iteration ends with a drawn
        // frame without waiting for the event loop.
        QImage frame = dice->grabFramebuffer();
        benchmark::DoNotOptimize(frame.bits());
        state.PauseTiming();
        // Teardown and the events it leaves are kept out of the timing and do not run into the
        // next opening.
        delete dice;
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}

void BM_OpenMinimalQml(benchmark::State &state)
{
    const QString path = g_qmlDir->filePath(QStringLiteral("Minimal.qml"));
    // Written on the first call only. The QFile closes at the end of this block, so the text is on
    // disk before the view loads it.
    if (!QFile::exists(path)) {
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write("import QtQuick 2.12\nRectangle { width: 120; height: 120; radius: 60; color: \"#1AA5FF\" }\n");
    }
    for (auto _ : state) {
        auto *view = new QQuickWidget(canvas());
        // The widget takes its size from the root item, here 120 by 120.
        view->setResizeMode(QQuickWidget::SizeViewToRootObject);
        view->setClearColor(Qt::transparent);
        view->setAttribute(Qt::WA_AlwaysStackOnTop);
        view->setSource(QUrl::fromLocalFile(path));
        view->show();
        QImage frame = view->grabFramebuffer();
        benchmark::DoNotOptimize(frame.bits());
        state.PauseTiming();
        delete view;
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}

} // namespace

// The settings become part of the reported names, such as "/30/min_time:0.500". main looks results
// up by these names, so a change here needs the same change there.
BENCHMARK(BM_PraiseOnTeacher)->Arg(30)->Arg(128)->Unit(benchmark::kMicrosecond)->Apply(OV::Bench::minTime<500>);
BENCHMARK(BM_MetaWithQJsonDocument)->Unit(benchmark::kMicrosecond)->Apply(OV::Bench::minTime<300>);
BENCHMARK(BM_OpenDiceGadget)->Unit(benchmark::kMillisecond)->Apply(OV::Bench::iterations<40>);
BENCHMARK(BM_OpenMinimalQml)->Unit(benchmark::kMillisecond)->Apply(OV::Bench::iterations<40>);

int main(int argc, char **argv)
{
    QStandardPaths::setTestModeEnabled(true);
    // The software scene graph: the same frames with and without a GPU.
    QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);
    QApplication app(argc, argv);
    // Drops Qt's messages, so printing them neither adds to the timings nor breaks up the results
    // table.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    // Has to come before a gadget view loads QML that uses these types.
    OV::registerGadgetQmlTypes();
    QTemporaryDir qmlDir;
    g_qmlDir = &qmlDir;

    g_frame = RoomWire::Control::createFrame();
    OV::ZoneFrameWrapper room(g_frame);
    room.init();
    RoomWire::JoinInfo join;
    join.room_id = kRoomId;
    join.uid = kTeacher;
    join.user_name = "Teacher";
    // Set for the same uid that the join below uses, before the connection is made.
    RoomWire::Control::setIdentity(kTeacher, RoomWire::kIdentityTeacher);
    g_frame->connectRoom(&join);
    RoomWire::Control::flush(g_frame);
    QCoreApplication::processEvents();
    // Published only once the room is connected and its first events are handled.
    g_room = &room;

    benchmark::Initialize(&argc, argv);
    OV::Bench::TimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    double ours = 0;
    double base = 0;
    std::printf("\nOne praise on the teacher (record, raw entry and meta to the room) against the meta "
                "written by QJsonDocument alone:\n");
    // The names with a min_time suffix are tried first, then the plain ones. A line is printed
    // only if both halves of a pair are found, so a filtered run leaves it out.
    for (const char *students : {"30", "128"}) {
        if (reporter.pair(std::string("BM_PraiseOnTeacher/") + students + "/min_time:0.500",
                          "BM_MetaWithQJsonDocument/min_time:0.300", &ours, &base)
            || reporter.pair(std::string("BM_PraiseOnTeacher/") + students, "BM_MetaWithQJsonDocument", &ours, &base))
            std::printf("  %3s students: %8.2f us a praise, QJsonDocument %6.2f us, %.1fx\n", students, ours, base,
                        ours / base);
    }
    std::printf("\nOpening a gadget view against a minimal QML file in the same host:\n");
    if (reporter.pair("BM_OpenDiceGadget/iterations:40", "BM_OpenMinimalQml/iterations:40", &ours, &base)
        || reporter.pair("BM_OpenDiceGadget/iterations:1", "BM_OpenMinimalQml/iterations:1", &ours, &base))
        std::printf("  dice %.2f ms, minimal %.2f ms, %.2fx\n", ours, base, ours / base);

    g_room = nullptr;
    // The wrapper is shut down while the frame it was built on still exists.
    room.uninit();
    RoomWire::Control::destroyFrame(g_frame);
    return 0;
}
