// The camera strip, the canvas layout and the praise ranking, each against the plain Qt work
// it stands on, each pair run in turns on this thread's CPU clock:
// - a strip of 50 on-stage users across the window (tiles made, registered, laid out and the
//   window painted) against 50 plain frames of the strip tile size in a box layout, painted;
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
#include "tests/support/classroomtestcontent.h"
#include "orvane/common/room/zoneframewrapper.h"
#include "orvane/http/courseinfo.h"
#include "sdk/roomwire/roomwirecontrol.h"

#include <QAnimationDriver>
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
    u.state = onStage ? uint32_t(RoomWire::kStateStage) : 0u;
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

// The animation clock, moved by hand: a strip's tiles fade in over half a second.
class SteppedClock final : public QAnimationDriver
{
public:
    void step(qint64 ms)
    {
        m_now += ms;
        advance();
    }
    qint64 elapsed() const override { return m_now; }

private:
    qint64 m_now = 0;
};

SteppedClock &animationClock()
{
    static SteppedClock clock;
    return clock;
}

// Events handled, animations run to their end and the window painted now, as a user sees it
// once it has settled; a window's own repaint waits for the platform's next update otherwise.
void settleAndPaint(QWidget &window)
{
    settle();
    animationClock().step(1000);
    window.repaint();
}

OV::Bench::PairTimes g_strip;
OV::Bench::PairTimes g_layout;
OV::Bench::PairTimes g_ranking;

// --- strip ---------------------------------------------------------------------------------

// One strip of 50 on-stage users across the window, from nothing to painted.
void buildStrip(QWidget &window, benchmark::State &state)
{
    auto *strip = new OV::CameraView(&window);
    // Across the window, as the classroom lays it out: eight or nine tiles in view.
    strip->setGeometry(0, 0, window.width(), strip->height());
    strip->show();
    for (unsigned i = 0; i < 50; ++i)
        strip->addUser(student(kFirstStudent + i));
    strip->scrollContent()->layout()->activate();
    settleAndPaint(window);
    if (strip->uidOrder().size() != 50)
        state.SkipWithError("the strip does not hold 50 users");
}

void tearDownStrip(QWidget &window)
{
    delete window.findChild<OV::CameraView *>(QString(), Qt::FindDirectChildrenOnly);
    OV::PeerViewManager::destroyInstance();
    settle();
}

// 50 plain frames of the strip tile size in a box layout, from nothing to painted.
void buildFrames(QWidget &window)
{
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
    settleAndPaint(window);
    benchmark::DoNotOptimize(row->count());
}

void tearDownFrames(QWidget &window)
{
    delete window.findChild<QFrame *>(QString(), Qt::FindDirectChildrenOnly);
    settle();
}

void BM_StripVsFrames(benchmark::State &state)
{
    OV::Test::TestClassroomParts parts;
    parts.withStrip = false;
    OV::Test::OpenedClassroom opened = OV::Test::openTestClassroom(parts);
    OV::ClassroomWindow &classroom = *opened.get();
    classroom.resize(1600, 900);
    classroom.show();
    QWidget plain;
    plain.resize(1600, 900);
    plain.show();
    settle();
    g_strip = OV::Bench::timeInTurns(
        state, [&] { buildFrames(plain); }, [&] { buildStrip(classroom, state); },
        [&] { tearDownFrames(plain); }, [&] { tearDownStrip(classroom); });
}

// --- canvas layout ---------------------------------------------------------------------------

struct CanvasRig
{
    OV::Test::OpenedClassroom window;
    QWidget *canvas = nullptr;
    OV::CanvasPeerViewHost *host = nullptr;
    QVector<OV::PeerView *> tiles;

    CanvasRig()
    {
        OV::Test::TestClassroomParts parts;
        parts.withStrip = false;
        parts.makeCanvas = [this](QWidget *frame) {
            canvas = new QWidget(frame);
            canvas->setGeometry(0, 0, 1487, 836);
            return canvas;
        };
        window = OV::Test::openTestClassroom(parts);
        window->resize(1600, 1000);
        window->show();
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

void BM_LayoutVsSetGeometry(benchmark::State &state)
{
    CanvasRig rig;
    const auto a = layoutOf30(0);
    const auto b = layoutOf30(300);
    bool flip = false;

    QWidget canvas;
    canvas.resize(1487, 836);
    QVector<QFrame *> frames;
    for (int i = 0; i < 30; ++i)
        frames.push_back(new QFrame(&canvas));
    canvas.show();
    bool frameFlip = false;

    g_layout = OV::Bench::timeInTurns(
        state,
        [&] {
            const int shift = frameFlip ? 23 : 0;
            for (int i = 0; i < 30; ++i) {
                frames[i]->setGeometry((i % 6) * 232 + shift, (i / 6) * 155 + shift,
                                       320 + shift, 240 + shift);
            }
            frameFlip = !frameFlip;
        },
        [&] {
            rig.host->HandlePeerViewSyncCmd(flip ? a : b);
            flip = !flip;
        },
        OV::Bench::Untimed(),
        [&] {
            for (OV::PeerView *t : rig.tiles)
                t->animation()->stopAll();
        });
}

// --- ranking -------------------------------------------------------------------------------

void BM_RankingVsProxy(benchmark::State &state)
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
    QVector<int> counts(200);
    for (int i = 0; i < 200; ++i)
        counts[i] = 1 + i % 17;
    int n = 0;

    QStandardItemModel model(200, 5);
    for (int i = 0; i < 200; ++i) {
        model.setData(model.index(i, 2), QStringLiteral("Student %1").arg(i));
        model.setData(model.index(i, 4), 1 + i % 17);
    }
    QSortFilterProxyModel proxy;
    proxy.setSourceModel(&model);
    proxy.sort(4, Qt::DescendingOrder);
    QTableView table;
    table.resize(400, 515);
    table.setModel(&proxy);
    table.show();
    int m = 0;

    g_ranking = OV::Bench::timeInTurns(
        state,
        [&] {
            const int i = (m * 37) % 200;
            ++m;
            const QModelIndex cell = model.index(i, 4);
            model.setData(cell, cell.data().toInt() + 1);
            benchmark::DoNotOptimize(proxy.index(0, 4).data());
        },
        [&] {
            const int i = (n * 37) % 200;
            ++n;
            view->rankingModel()->onUserPraised(int(kFirstStudent) + i, ++counts[i]);
            benchmark::DoNotOptimize(view->model()->index(0, 4).data());
        });
}

} // namespace

BENCHMARK(BM_StripVsFrames)->Apply(OV::Bench::iterations<40>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LayoutVsSetGeometry)->Apply(OV::Bench::iterations<4000>)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RankingVsProxy)->Apply(OV::Bench::iterations<4000>)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    QStandardPaths::setTestModeEnabled(true);
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    // Tiles of their designed size, 180 x 135, as on a 1920-pixel screen.
    OV::setCameraScreenWidthFunction([](const QWidget *) { return 1920; });
    animationClock().install();
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    if (!joinRoom()) {
        std::fprintf(stderr, "bench_canvas: could not join the stand-in's room\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    std::printf("\nAgainst plain Qt in the same run (target: within 2x):\n");
    const struct { const OV::Bench::PairTimes *times; const char *what; } pairs[] = {
        {&g_strip, "strip of 50 users vs 50 frames in a box layout"},
        {&g_layout, "30-entry layout vs 30 setGeometry calls"},
        {&g_ranking, "ranking of 200 re-sorted vs proxy over a standard model"},
    };
    for (const auto &p : pairs) {
        if (p.times->baseNs > 0)
            std::printf("  %-58s %.2fx\n", p.what, p.times->oursNs / p.times->baseNs);
        else
            std::printf("  %-58s (not measured)\n", p.what);
    }
    OV::PeerViewManager::destroyInstance();
    OV::ZoneFrameWrapper::instance()->zoneFrame()->leaveRoom();
    OV::ZoneFrameWrapper::destroyInstance();
    return 0;
}
