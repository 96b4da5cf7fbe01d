// The supervision grid's cost per second of teacher video: 320 x 240 pictures at 15 a second
// from every teacher of a page, through the grid's frame callback on an SDK-like thread (box
// scale to 160 x 120 and I420 to ARGB into a buffer that goes round, the repaint request) and on
// the GUI thread (the tiles whose picture changed, painted offscreen), against libyuv's
// I420ToARGB and ARGBScale alone on the same pictures into ready buffers, in the same run.
// Process CPU time of each; the GUI thread's share of ours; the allocations per picture on the
// delivery thread.

#include "bench/allocationcount.h"
#include "orvane/supervisionwindow/peeker/supervisionpeekerservice.h"
#include "orvane/supervisionwindow/supervisioncoursedata.h"
#include "orvane/supervisionwindow/supervisionlistview.h"

#include <benchmark/benchmark.h>
#include <libyuv/convert_argb.h>
#include <libyuv/scale_argb.h>

#include <QApplication>
#include <QCoreApplication>

#include <sys/resource.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <cstdio>
#include <ctime>
#include <map>
#include <thread>
#include <vector>

namespace {

constexpr int kFps = 15;
constexpr int kWidth = 320;
constexpr int kHeight = 240;

double processCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double threadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

struct Picture {
    std::vector<uint8_t> y, u, v;
    explicit Picture(int seed)
        : y(size_t(kWidth) * kHeight)
        , u(size_t(kWidth / 2) * (kHeight / 2))
        , v(size_t(kWidth / 2) * (kHeight / 2))
    {
        for (size_t i = 0; i < y.size(); ++i)
            y[i] = uint8_t((i * 7 + size_t(seed) * 13) & 0xFF);
        for (size_t i = 0; i < u.size(); ++i) {
            u[i] = uint8_t((i + size_t(seed) * 31) & 0xFF);
            v[i] = uint8_t((i * 3 + size_t(seed)) & 0xFF);
        }
    }
    RoomWire::VideoFrame view()
    {
        RoomWire::VideoFrame f;
        f.y = y.data();
        f.u = u.data();
        f.v = v.data();
        f.width = kWidth;
        f.height = kHeight;
        f.y_stride = kWidth;
        f.u_stride = kWidth / 2;
        f.v_stride = kWidth / 2;
        return f;
    }
};

// One long-lived thread, as the SDK's delivery thread is: runs one job at a time and waits.
class Worker
{
public:
    Worker()
        : m_thread([this] { loop(); })
    {
    }
    ~Worker()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
    void run(std::function<void()> job)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_job = std::move(job);
        m_wake.notify_all();
        m_wake.wait(lock, [this] { return !m_job; });
    }

private:
    void loop()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_stop || m_job; });
            if (m_stop)
                return;
            m_job();
            m_job = nullptr;
            m_wake.notify_all();
        }
    }
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::function<void()> m_job;
    bool m_stop = false;
    std::thread m_thread;
};

std::map<int, double> g_ratio;
std::map<int, double> g_guiShare;
std::map<int, double> g_allocations;

void BM_PeekFrames(benchmark::State &state)
{
    const int teachers = int(state.range(0));
    OV::setSupervisionScreenForTest(teachers > 24 ? QSize(3840, 2100) : QSize(800, 600));
    OV::SupervisionCourseManager courses;
    OV::SupervisionPeekerService peeker(&courses, nullptr);
    OV::SupervisionListView view(&courses, &peeker, nullptr);
    view.resize(OV::supervisionGrid().window.width(), OV::supervisionGrid().window.height());
    QList<OV::SupervisionCourseInfo> page;
    std::vector<Picture> pictures;
    for (int i = 0; i < teachers; ++i) {
        OV::SupervisionCourseInfo c;
        c.host_uid = 100u + unsigned(i);
        c.room_id = 1000 + i;
        c.course_id = QString("B%1").arg(i);
        c.nick_name = QString("Teacher %1").arg(i);
        c.course_time = 1;
        page << c;
        pictures.emplace_back(i);
    }
    view.pageChanged(page);
    view.show();
    QCoreApplication::processEvents();

    std::vector<uint8_t> argb(size_t(kWidth) * kHeight * 4);
    std::vector<uint8_t> tile(160 * 120 * 4);
    double oursCpu = 0, baseCpu = 0, guiCpu = 0;
    unsigned long long peeked = 0;
    Worker sdk;
    // The first round of every tile allocates its buffers; what comes after should not.
    sdk.run([&] {
        for (int i = 0; i < teachers; ++i)
            view.on_peek_video_frame(100u + unsigned(i), 1000u + unsigned(i), pictures[size_t(i)].view());
    });
    QCoreApplication::processEvents();
    g_filterAllocations = 0;
    g_counting = true;
    for (auto _ : state) {
        // One second of video from every teacher, a round at a time.
        const double base0 = processCpuSeconds();
        sdk.run([&] {
            for (int round = 0; round < kFps; ++round) {
                for (Picture &p : pictures) {
                    libyuv::I420ToARGB(p.y.data(), kWidth, p.u.data(), kWidth / 2, p.v.data(), kWidth / 2,
                                       argb.data(), kWidth * 4, kWidth, kHeight);
                    libyuv::ARGBScale(argb.data(), kWidth * 4, kWidth, kHeight, tile.data(), 160 * 4, 160, 120,
                                      libyuv::kFilterBox);
                }
            }
        });
        baseCpu += processCpuSeconds() - base0;

        const double ours0 = processCpuSeconds();
        const double gui0 = threadCpuSeconds();
        for (int round = 0; round < kFps; ++round) {
            sdk.run([&] {
                t_inFilter = true;
                for (int i = 0; i < teachers; ++i)
                    view.on_peek_video_frame(100u + unsigned(i), 1000u + unsigned(i), pictures[size_t(i)].view());
                t_inFilter = false;
            });
            peeked += unsigned(teachers);
            // The GUI thread takes the queued images and paints the tiles asked for.
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
        guiCpu += threadCpuSeconds() - gui0;
        oursCpu += processCpuSeconds() - ours0;
    }
    g_counting = false;
    const double ratio = baseCpu > 0 ? oursCpu / baseCpu : 0;
    // On the delivery thread: the repaint request, one per round, is all it should allocate.
    g_allocations[teachers] = peeked ? double(g_filterAllocations.load()) / double(peeked) : 0;
    state.counters["allocs_per_picture"] = g_allocations[teachers];
    state.counters["base_ms"] = baseCpu * 1000 / state.iterations();
    state.counters["ours_ms"] = oursCpu * 1000 / state.iterations();
    state.counters["ratio"] = ratio;
    state.counters["gui_share"] = oursCpu > 0 ? guiCpu / oursCpu : 0;
    g_ratio[teachers] = ratio;
    g_guiShare[teachers] = oursCpu > 0 ? guiCpu / oursCpu : 0;
}

BENCHMARK(BM_PeekFrames)->Arg(24)->Arg(99)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    for (const auto &r : g_ratio)
        std::printf("BM_PeekFrames/%d: CPU %.2fx libyuv alone (limit 1.3x); GUI thread %.0f%% of ours; "
                    "%.3f allocations per picture on the delivery thread\n",
                    r.first, r.second, g_guiShare[r.first] * 100, g_allocations[r.first]);
    return 0;
}
