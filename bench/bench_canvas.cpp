// The camera strip, the canvas layout and the praise ranking, each against the plain Qt work
// it stands on, measured in the same run:
// - a strip of 50 on-stage users (tiles made, registered and laid out) against 50 plain
//   frames of the strip tile size in a box layout;
// - one received 30-entry camera layout applied to 30 canvas tiles against 30 setGeometry
//   calls;
// - a ranking of 200 users re-sorted after one praise against a QSortFilterProxyModel over a
//   QStandardItemModel of 200 rows re-sorted after one changed count.

#include "benchsmoke.h"
#include "benchtimes.h"

#include "orvane/classroomwindow/camera/cameraview.h"
#include "orvane/classroomwindow/camera/canvaspeerviewhost.h"
#include "orvane/classroomwindow/camera/peerview.h"
#include "orvane/classroomwindow/camera/peerviewmanager.h"
#include "orvane/classroomwindow/camera/praiseranking.h"
#include "orvane/classroomwindow/classroomwindow.h"
#include "orvane/common/room/zoneframewrapper.h"
#include "orvane/http/courseinfo.h"
#include "sdk/roomwire/roomwirecontrol.h"

#include <QApplication>
#include <QBoxLayout>
#include <QDeadlineTimer>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QStandardPaths>
#include <QTableView>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

namespace {

constexpr unsigned kRoom = 7901;
constexpr unsigned kMe = 1000;
constexpr unsigned kFirstStudent = 20000;

RoomWire::UserInfo student(unsigned uid, bool onStage = true)
{
    RoomWire::UserInfo u;
    u.uid = uid;
    u.identity = RoomWire::kIdentityStudent;
    u.state = onStage ? RoomWire::kStateStage : 0;
    u.name = "Student " + std::to_string(uid);
    return u;
}

bool joinRoom()
{
    OV::ZoneFrameWrapper *w = OV::ZoneFrameWrapper::instance();
    if (!w->zoneFrame() && !w->init())
        return false;
    RoomWire::Control::setIdentity(kMe, RoomWire::kIdentityStudent);
    RoomWire::JoinInfo info;
    info.uid = kMe;
    info.room_id = kRoom;
    info.course_id = "bench";
    info.user_name = "Bench";
    if (w->zoneFrame()->connectRoom(&info) != 0)
        return false;
    // A strip takes everyone on stage when it is built: 50 of the 200 are, so the strip holds 50.
    for (unsigned i = 0; i < 200; ++i)
        RoomWire::Control::addRemoteUser(kRoom, student(kFirstStudent + i, i < 50));
    QDeadlineTimer deadline(5000);
    while (!deadline.hasExpired()) {
        RoomWire::Control::flush(w->zoneFrame());
        QCoreApplication::processEvents();
        RoomWire::UserInfo last;
        if (w->findUser(kFirstStudent + 199, last))
            return true;
    }
    return false;
}

void settle()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// --- strip ---------------------------------------------------------------------------------

void BM_StripOf50(benchmark::State &state)
{
    OV::ClassroomWindow window;
    window.resize(1600, 900);
    window.show();
    for (auto _ : state) {
        auto *strip = new OV::CameraView(&window);
        strip->show();
        for (unsigned i = 0; i < 50; ++i)
            strip->addUser(student(kFirstStudent + i));
        strip->scrollContent()->layout()->activate();
        settle();
        if (strip->uidOrder().size() != 50) {
            state.SkipWithError("the strip does not hold 50 users");
            break;
        }
        state.PauseTiming();
        delete strip;
        OV::PeerViewManager::destroyInstance();
        settle();
        state.ResumeTiming();
    }
}

void BM_PlainFramesOf50(benchmark::State &state)
{
    QWidget window;
    window.resize(1600, 900);
    window.show();
    for (auto _ : state) {
        auto *content = new QFrame(&window);
        content->show();
        auto *row = new QHBoxLayout(content);
        row->setSpacing(5);
        for (int i = 0; i < 50; ++i) {
            auto *f = new QFrame(content);
            f->setFixedSize(180, 135);
            row->addWidget(f);
        }
        row->activate();
        settle();
        benchmark::DoNotOptimize(row->count());
        state.PauseTiming();
        delete content;
        settle();
        state.ResumeTiming();
    }
}

// --- canvas layout ---------------------------------------------------------------------------

struct CanvasRig
{
    OV::ClassroomWindow window;
    QWidget *canvas = nullptr;
    OV::CanvasPeerViewHost *host = nullptr;
    QVector<OV::PeerView *> tiles;

    CanvasRig()
    {
        window.resize(1600, 1000);
        window.show();
        canvas = new QWidget(&window);
        canvas->setGeometry(0, 0, 1487, 836);
        window.setCanvasSize(canvas->size());
        host = new OV::CanvasPeerViewHost(canvas);
        for (unsigned i = 0; i < 30; ++i) {
            auto *tile = new OV::PeerView(false, int(i) + 1, 0, canvas);
            tile->setUserInfo(student(kFirstStudent + i));
            OV::PeerViewManager::instance()->addPeerView(kFirstStudent + i, tile);
            host->reservePeerView(tile, true);
            tile->setLocation(OV::PeerView::OnCanvas);
            tiles.push_back(tile);
        }
    }
    ~CanvasRig() { OV::PeerViewManager::destroyInstance(); }
};

std::shared_ptr<OV::UserCameraStateCmd> layoutOf30(int shift)
{
    auto cmd = std::make_shared<OV::UserCameraStateCmd>();
    for (int i = 0; i < 30; ++i) {
        OV::UserCameraState e;
        e.uid = int(kFirstStudent) + i;
        e.x = (i % 6) * 3000 + shift;
        e.y = (i / 6) * 2000 + shift;
        e.width = 320 + (shift ? 40 : 0);
        e.height = e.width * 3 / 4;
        cmd->data.push_back(e);
    }
    return cmd;
}

void BM_Layout30(benchmark::State &state)
{
    CanvasRig rig;
    const auto a = layoutOf30(0);
    const auto b = layoutOf30(300);
    bool flip = false;
    for (auto _ : state) {
        rig.host->HandlePeerViewSyncCmd(flip ? a : b);
        flip = !flip;
        state.PauseTiming();
        for (OV::PeerView *t : rig.tiles)
            t->animation()->stopAll();
        state.ResumeTiming();
    }
}

void BM_SetGeometry30(benchmark::State &state)
{
    QWidget canvas;
    canvas.resize(1487, 836);
    QVector<QFrame *> frames;
    for (int i = 0; i < 30; ++i)
        frames.push_back(new QFrame(&canvas));
    canvas.show();
    bool flip = false;
    for (auto _ : state) {
        for (int i = 0; i < 30; ++i) {
            const int shift = flip ? 23 : 0;
            frames[i]->setGeometry((i % 6) * 232 + shift, (i / 6) * 155 + shift, 320 + shift,
                                   240 + shift);
        }
        flip = !flip;
    }
}

// --- ranking -------------------------------------------------------------------------------

void BM_Ranking200(benchmark::State &state)
{
    QWidget parent;
    parent.resize(410, 558);
    auto *view = new OV::PraiseRankingTableView(&parent);
    view->resize(400, 515);
    parent.show();
    auto reply = QSharedPointer<OV::GetPraiseResponse>::create();
    for (unsigned i = 0; i < 200; ++i)
        reply->praises.append({kFirstStudent + i, quint32(1 + i % 17)});
    view->rankingModel()->slotGetPraiseReply(reply);
    int n = 0;
    QVector<int> counts(200);
    for (int i = 0; i < 200; ++i)
        counts[i] = 1 + i % 17;
    for (auto _ : state) {
        const int i = (n * 37) % 200;
        ++n;
        view->rankingModel()->onUserPraised(int(kFirstStudent) + i, ++counts[i]);
        benchmark::DoNotOptimize(view->model()->index(0, 4).data());
    }
}

void BM_ProxyOverStandardModel200(benchmark::State &state)
{
    QStandardItemModel model(200, 5);
    for (int i = 0; i < 200; ++i) {
        model.setData(model.index(i, 2), QStringLiteral("Student %1").arg(i));
        model.setData(model.index(i, 4), 1 + i % 17);
    }
    QSortFilterProxyModel proxy;
    proxy.setSourceModel(&model);
    proxy.sort(4, Qt::DescendingOrder);
    QTableView view;
    view.resize(400, 515);
    view.setModel(&proxy);
    view.show();
    int n = 0;
    for (auto _ : state) {
        const int i = (n * 37) % 200;
        ++n;
        const QModelIndex cell = model.index(i, 4);
        model.setData(cell, cell.data().toInt() + 1);
        benchmark::DoNotOptimize(proxy.index(0, 4).data());
    }
}

} // namespace

BENCHMARK(BM_StripOf50)->Apply(OV::Bench::iterations<20>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainFramesOf50)->Apply(OV::Bench::iterations<20>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Layout30)->Apply(OV::Bench::minTime<500>)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SetGeometry30)->Apply(OV::Bench::minTime<500>)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Ranking200)->Apply(OV::Bench::minTime<500>)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ProxyOverStandardModel200)->Apply(OV::Bench::minTime<500>)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    QStandardPaths::setTestModeEnabled(true);
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    if (!joinRoom()) {
        std::fprintf(stderr, "bench_canvas: could not join the stand-in's room\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    OV::Bench::TimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nAgainst plain Qt in the same run (target: within 2x):\n");
    const struct { const char *ours, *base, *what; } pairs[] = {
        {"BM_StripOf50", "BM_PlainFramesOf50", "strip of 50 users vs 50 frames in a box layout"},
        {"BM_Layout30", "BM_SetGeometry30", "30-entry layout vs 30 setGeometry calls"},
        {"BM_Ranking200", "BM_ProxyOverStandardModel200", "ranking of 200 re-sorted vs proxy over a standard model"},
    };
    for (const auto &p : pairs) {
        double ours = 0, base = 0;
        // Names carry the iteration or time suffix of their run.
        for (const char *suffix : {"", "/iterations:20", "/min_time:0.500", "/iterations:1"}) {
            if (reporter.pair(std::string(p.ours) + suffix, std::string(p.base) + suffix, &ours, &base))
                break;
        }
        if (base > 0)
            std::printf("  %-58s %.2fx\n", p.what, ours / base);
        else
            std::printf("  %-58s (not measured)\n", p.what);
    }
    OV::PeerViewManager::destroyInstance();
    OV::ZoneFrameWrapper::instance()->zoneFrame()->leaveRoom();
    OV::ZoneFrameWrapper::destroyInstance();
    return 0;
}
