// 30 camera tiles at 15 pictures per second, offscreen: the stand-in's own cost (a filter that
// does nothing), libyuv alone into preallocated tile-size buffers, and the real tiles. CPU time
// of the process in each run; the real tiles are reported against libyuv alone.

#include "base/video/videodisplaywidget.h"
#include "bench/allocationcount.h"
#include "orvane/classroomwindow/camera/peerview.h"
#include "orvane/classroomwindow/camera/peerviewmanager.h"
#include "orvane/common/room/zoneframewrapper.h"
#include "sdk/roomwire/roomwirecontrol.h"

#include <benchmark/benchmark.h>
#include <libyuv/convert_argb.h>
#include <libyuv/scale_argb.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QMutex>
#include <QWidget>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <new>
#include <vector>


namespace {

constexpr unsigned kRoom = 7501;
constexpr int kTiles = 30;
constexpr int kFps = 15;
// Senders take consecutive uids from here, 5001 to 5030 for 30 tiles, clear of the local user's
// 4000.
constexpr unsigned kFirstUid = 5001;

// Length of one measured run: 10 seconds when the variable is unset, otherwise its value but at
// least 1. atof gives 0 for text that is no number, so that also ends up as 1.
double seconds()
{
    const char *s = std::getenv("OV_BENCH_SECONDS");
    return s ? std::max(1.0, std::atof(s)) : 10.0;
}

double cpuSeconds()
{
    // RUSAGE_SELF adds up all threads of the process, so the work on the video threads and the
    // painting on the GUI thread are both in the figure, as user plus system time.
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec)
           + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Takes its own copy because it sorts. The index is cut down, not interpolated: with 11 samples p
// = 0.5 picks index 5, and p = 0.99 gives 9.9, so index 9, the second largest.
double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[size_t(p * double(v.size() - 1))];
}

// Marks a surface with no frame waiting to be painted. It is the clock's lowest value, so a time
// read from now() does not collide with it.
const std::chrono::steady_clock::time_point kNone = std::chrono::steady_clock::time_point::min();

// Paint timing of the surfaces, on the GUI thread.
class TimingApp : public QApplication
{
public:
    using QApplication::QApplication;
    std::vector<double> paintMs;
    std::vector<double> frameToPaintMs;
    // Time of the first frame each surface got since its last paint. Owned by the running
    // benchmark and null outside its tile run; shared with the threads that deliver frames, so it
    // is accessed under firstMutex.
    QHash<QObject *, std::chrono::steady_clock::time_point> *firstUnpainted = nullptr;
    QMutex *firstMutex = nullptr;

    bool notify(QObject *receiver, QEvent *event) override
    {
        // Only paint events of the video surfaces are timed; everything else passes straight
        // through.
        if (event->type() != QEvent::Paint || !qobject_cast<OV::VideoDisplayGDIWidget *>(receiver))
            return QApplication::notify(receiver, event);
        const auto start = std::chrono::steady_clock::now();
        const bool r = QApplication::notify(receiver, event);
        const auto end = std::chrono::steady_clock::now();
        paintMs.push_back(std::chrono::duration<double, std::milli>(end - start).count());
        if (firstUnpainted) {
            QMutexLocker lock(firstMutex);
            auto it = firstUnpainted->find(receiver);
            if (it != firstUnpainted->end() && it.value() != kNone) {
                // Measured from the oldest unpainted frame to the end of the paint. With frames at
                // 0 and 66 ms and a paint that ends at 70 ms, it records 70, not 4. Going back to
                // kNone lets the next frame start a new interval.
                frameToPaintMs.push_back(std::chrono::duration<double, std::milli>(end - it.value()).count());
                it.value() = kNone;
            }
        }
        return r;
    }
};

TimingApp *app()
{
    // The cast holds because main() creates the application as a TimingApp.
    return static_cast<TimingApp *>(QCoreApplication::instance());
}

RoomWire::IZoneFrame *clientFrame()
{
    return OV::ZoneFrameWrapper::instance()->zoneFrame();
}

// Sets thread mode, rate and size first, then adds each student, turns its video on and starts
// playing it. Pair it with tearDownRoom() and the same count, or users stay in the room for the
// next benchmark.
void setUpRoom(int senders, bool threadPerSender)
{
    RoomWire::Control::setVideoThreadPerSender(threadPerSender);
    RoomWire::Control::setVideoRate(kFps);
    RoomWire::Control::setVideoSize(320, 240);
    for (int i = 0; i < senders; ++i) {
        RoomWire::UserInfo u;
        u.uid = kFirstUid + unsigned(i);
        u.identity = RoomWire::kIdentityStudent;
        u.state = 2;
        u.name = "S";
        RoomWire::Control::addRemoteUser(kRoom, u);
        RoomWire::Control::setVideoSending(kRoom, u.uid, 0, true);
        clientFrame()->startPlay(u.uid, 0);
    }
}

void tearDownRoom(int senders)
{
    for (int i = 0; i < senders; ++i) {
        clientFrame()->stopPlay(kFirstUid + unsigned(i), 0);
        RoomWire::Control::removeRemoteUser(kRoom, kFirstUid + unsigned(i));
    }
    RoomWire::Control::flush(clientFrame());
}

// Waits by running the event loop, so queued repaints are carried out on this thread while the
// video threads deliver frames.
void runFor(double s)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < qint64(s * 1000))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// A filter around another one: marks the video thread as inside a filter, for the counts.
struct CountingFilter : RoomWire::IRemoteVideoFilter
{
    std::function<void(unsigned, RoomWire::VideoFrame *)> body;
    // Atomic because the video threads count here while measure() reads it on the GUI thread.
    std::atomic<unsigned long long> frames{0};
    void on_remote_video_frame(unsigned uid, unsigned char pic, RoomWire::VideoFrame *f) override
    {
        // Pictures with another index are neither processed nor counted, so frames matches the
        // calls of body.
        if (pic != 0)
            return;
        t_inFilter = true;
        if (body)
            body(uid, f);
        t_inFilter = false;
        ++frames;
    }
};

struct Measured
{
    double cpu = 0;
    unsigned long long frames = 0;
};

// Registers the filter, lets it warm up, then takes CPU time and frames as differences over s
// seconds. The filter is removed before returning, so callers can keep it on the stack. The
// allocation count is zeroed here and left for the caller, who must read it before the next
// measure().
Measured measure(CountingFilter &filter, double s)
{
    clientFrame()->addRemoteVideoFilter(&filter);
    runFor(1.0); // warm-up: sizes settle
    g_filterAllocations = 0;
    g_counting = true;
    const unsigned long long f0 = filter.frames;
    const double c0 = cpuSeconds();
    runFor(s);
    Measured m;
    m.cpu = cpuSeconds() - c0;
    m.frames = filter.frames - f0;
    g_counting = false;
    clientFrame()->removeRemoteVideoFilter(&filter);
    return m;
}

void BM_VideoTiles(benchmark::State &state)
{
    const double s = seconds();
    for (auto _ : state) {
        setUpRoom(kTiles, false);
        const QSize tile = OV::PeerView::stripTileSize(nullptr);

        CountingFilter nothing;
        const Measured base = measure(nothing, s);

        // libyuv alone, into buffers made once per sender.
        std::map<unsigned, std::pair<std::vector<uint8_t>, std::vector<uint8_t>>> buffers;
        std::mutex buffersMutex;
        for (int i = 0; i < kTiles; ++i) {
            // All entries are made before the filter is registered, so on the video thread find()
            // only reads a map whose shape no longer changes.
            auto &b = buffers[kFirstUid + unsigned(i)];
            b.first.resize(320 * 240 * 4);
            b.second.resize(size_t(tile.width()) * size_t(tile.height()) * 4);
        }
        CountingFilter yuv;
        yuv.body = [&](unsigned uid, RoomWire::VideoFrame *f) {
            auto it = buffers.find(uid);
            // The first buffer holds 320 * 240 * 4 = 307200 bytes; a frame that needs more is
            // skipped rather than written past its end.
            if (it == buffers.end() || f->width * f->height * 4 > int(it->second.first.size()))
                return;
            std::lock_guard<std::mutex> lock(buffersMutex);
            libyuv::I420ToARGB(f->y, f->y_stride, f->u, f->u_stride, f->v, f->v_stride,
                               it->second.first.data(), f->width * 4, f->width, f->height);
            libyuv::ARGBScale(it->second.first.data(), f->width * 4, f->width, f->height,
                              it->second.second.data(), tile.width() * 4, tile.width(),
                              tile.height(), libyuv::kFilterBox);
        };
        const Measured alone = measure(yuv, s);
        // libyuv's box scaling takes a row buffer of its own per call.
        const double yuvAllocationsPerFrame
            = alone.frames ? double(g_filterAllocations.load()) / double(alone.frames) : 0;

        // The real tiles: the manager's filter behind the counting one.
        OV::PeerViewManager *manager = OV::PeerViewManager::instance();
        // The counting filter below passes each frame on to the manager. Left registered as well,
        // the manager would get every frame twice and the tiles would look too expensive.
        clientFrame()->removeRemoteVideoFilter(manager);
        clientFrame()->removeLocalVideoFilter(manager);
        QWidget window;
        window.resize(1920, 1080);
        std::vector<OV::PeerView *> tiles;
        QHash<QObject *, std::chrono::steady_clock::time_point> firstUnpainted;
        QMutex firstMutex;
        for (int i = 0; i < kTiles; ++i) {
            auto *t = new OV::PeerView(false, manager->nextIndex(), 0, &window);
            // Ten tiles to a row: tile 23 is in column 3, row 2, at (555, 280).
            t->move((i % 10) * 185, (i / 10) * 140);
            RoomWire::UserInfo u;
            u.uid = kFirstUid + unsigned(i);
            u.identity = RoomWire::kIdentityStudent;
            u.state = 2;
            u.name = "S";
            t->setUserInfo(u);
            manager->addPeerView(u.uid, t);
            QObject *surface = t->videoSurface();
            // The direct connection runs the lambda in the thread that emits the signal, so the
            // time is that of the frame and not of a later turn of the GUI loop. Only a surface at
            // kNone is stamped, which keeps the oldest unpainted frame.
            QObject::connect(t->videoSurface(), &OV::VideoDisplayWidget::displayFrame, surface,
                             [&firstUnpainted, &firstMutex, surface] {
                                 // The key exists already: no allocation on the video thread.
                                 QMutexLocker lock(&firstMutex);
                                 auto it = firstUnpainted.find(surface);
                                 if (it != firstUnpainted.end() && it.value() == kNone)
                                     it.value() = std::chrono::steady_clock::now();
                             }, Qt::DirectConnection);
            // Every key is in place before measure() registers the filter that feeds the tiles, so
            // the lambda finds its entry and has nothing to insert.
            firstUnpainted.insert(surface, kNone);
            tiles.push_back(t);
        }
        window.show();
        app()->firstUnpainted = &firstUnpainted;
        app()->firstMutex = &firstMutex;
        // Cleared before measure(), so the paint figures also cover its warm-up second, unlike the
        // CPU time and the allocations.
        app()->paintMs.clear();
        app()->frameToPaintMs.clear();
        CountingFilter real;
        real.body = [manager](unsigned uid, RoomWire::VideoFrame *f) {
            manager->on_remote_video_frame(uid, 0, f);
        };
        const size_t paintsBefore = app()->paintMs.size();
        const Measured withTiles = measure(real, s);
        unsigned long long stored = 0, painted = 0, requested = 0;
        for (OV::PeerView *t : tiles) {
            auto *surface = static_cast<OV::VideoDisplayGDIWidget *>(t->videoSurface());
            stored += surface->framesStored();
            painted += surface->framesPainted();
            requested += surface->repaintsRequested();
        }
        // Stops notify() from using the map before it goes out of scope. firstMutex may stay set,
        // as it is only used when firstUnpainted is not null.
        app()->firstUnpainted = nullptr;
        const unsigned long long allocations = g_filterAllocations.load();
        // Puts the manager back. BM_LockWait adds no filter of its own and gets its frames through
        // this registration.
        clientFrame()->addRemoteVideoFilter(manager);
        clientFrame()->addLocalVideoFilter(manager);

        // Both figures lose the cost of the do-nothing run, so the ratio compares only the work on
        // the pictures. With 1 CPU second for the base, 3 for libyuv and 4 for the tiles it is (4
        // - 1) / (3 - 1) = 1.5.
        const double overBase = withTiles.cpu - base.cpu;
        const double yuvOverBase = alone.cpu - base.cpu;
        // CPU seconds over run seconds gives the average number of busy cores: 5 over 10 is half a
        // core.
        state.counters["cpu_cores_tiles"] = withTiles.cpu / s;
        state.counters["cpu_cores_libyuv"] = alone.cpu / s;
        state.counters["cpu_cores_standin"] = base.cpu / s;
        state.counters["ratio_tiles_vs_libyuv"] = yuvOverBase > 0 ? overBase / yuvOverBase : 0;
        state.counters["frames_delivered"] = double(withTiles.frames);
        // Uses the surfaces' own counts and not the filter's, so both sides span the same time.
        // Below 1 means some stored frames were replaced before a paint showed them.
        state.counters["painted_per_delivered"] = stored ? double(painted) / double(stored) : 0;
        state.counters["repaints_requested"] = double(requested);
        state.counters["paint_p50_ms"] = percentile(app()->paintMs, 0.5);
        state.counters["paint_p99_ms"] = percentile(app()->paintMs, 0.99);
        state.counters["frame_to_paint_p50_ms"] = percentile(app()->frameToPaintMs, 0.5);
        state.counters["frame_to_paint_p99_ms"] = percentile(app()->frameToPaintMs, 0.99);
        state.counters["video_thread_allocations"] = double(allocations);
        state.counters["allocations_per_frame"] = withTiles.frames ? double(allocations) / double(withTiles.frames) : 0;
        state.counters["libyuv_alone_allocations_per_frame"] = yuvAllocationsPerFrame;
        Q_UNUSED(paintsBefore)
        window.hide();
        // Deleted here and not left to the window: it is declared before firstUnpainted and
        // firstMutex, so it would destroy its children after those two, to which the tiles'
        // lambdas hold references.
        for (OV::PeerView *t : tiles)
            delete t;
        tearDownRoom(kTiles);
    }
}

// Mean wait for the manager's lock with 1, 4 or 8 senders, each delivering from a thread of its
// own, so that they compete for it.
void BM_LockWait(benchmark::State &state)
{
    const int senders = int(state.range(0));
    for (auto _ : state) {
        setUpRoom(senders, true);
        OV::PeerViewManager *manager = OV::PeerViewManager::instance();
        QWidget window;
        std::vector<OV::PeerView *> tiles;
        for (int i = 0; i < senders; ++i) {
            auto *t = new OV::PeerView(false, manager->nextIndex(), 0, &window);
            RoomWire::UserInfo u;
            u.uid = kFirstUid + unsigned(i);
            u.identity = RoomWire::kIdentityStudent;
            u.state = 2;
            t->setUserInfo(u);
            manager->addPeerView(u.uid, t);
            tiles.push_back(t);
        }
        window.show();
        // Raised only after setUpRoom(), which sets the rate to kFps; the next setUpRoom() brings
        // it back down.
        RoomWire::Control::setVideoRate(120);
        manager->setMeasureLockWait(true);
        // The manager's totals are not reset between runs, so only the growth from here on counts.
        const quint64 w0 = manager->lockWaits(), n0 = manager->lockWaitNs();
        runFor(std::min(3.0, seconds()));
        const quint64 waits = manager->lockWaits() - w0;
        // Nanoseconds over waits, then to microseconds: 2000000 ns over 1000 waits is 2 us.
        state.counters["lock_wait_mean_us"] = waits ? double(manager->lockWaitNs() - n0) / double(waits) / 1000.0 : 0;
        state.counters["frames"] = double(waits);
        manager->setMeasureLockWait(false);
        for (OV::PeerView *t : tiles)
            delete t;
        tearDownRoom(senders);
        RoomWire::Control::setVideoThreadPerSender(false);
    }
}

// One iteration, since the body sets its own length: three runs of 1 + 10 seconds by default. The
// counters are assigned, not summed, so more iterations would keep only the last one's values.
BENCHMARK(BM_VideoTiles)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_LockWait)->Arg(1)->Arg(4)->Arg(8)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char **argv)
{
    // Has to be set before the application object exists, as Qt picks its platform plug-in while
    // constructing it.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    TimingApp application(argc, argv);
    OV::ZoneFrameWrapper *room = OV::ZoneFrameWrapper::instance();
    room->setStatisticPoster([](const OV::Statistic::EventData &) {});
    if (!room->init())
        return 1;
    RoomWire::Control::setIdentity(4000, RoomWire::kIdentityTeacher);
    RoomWire::JoinInfo info;
    info.uid = 4000;
    info.room_id = kRoom;
    info.course_id = "bench";
    info.user_name = "Teacher";
    info.ticket = "identity=9";
    if (clientFrame()->connectRoom(&info) != 0)
        return 1;
    RoomWire::UserInfo me;
    // Runs the event loop until the local user is known, for at most 200 * 20 ms = 4 seconds.
    for (int i = 0; i < 200 && clientFrame()->localUser(me) != 0; ++i)
        runFor(0.02);
    OV::PeerViewManager::instance();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    // Taken down in reverse order of creation: the manager first, then the room, then the wrapper
    // that gives access to it.
    OV::PeerViewManager::destroyInstance();
    clientFrame()->leaveRoom();
    OV::ZoneFrameWrapper::destroyInstance();
    return 0;
}
