// A shared screen of 1920 x 1080 at 15 pictures a second, from the sharer's capture (the X
// grabber on a display of its own) through the hub and a viewer's filter to the frame's
// setFrame, against libyuv alone doing the same frame's two conversions (ARGBToI420 on the
// sharer, I420ToARGB on the viewer). CPU time of the process per delivered picture; the
// canvas mutex's hold per picture (p99); allocations inside the viewer's filter once sizes
// have settled. The viewer's canvas is not shown, so painting is not counted, and the room's
// own cost while nobody shares is measured first and taken off.

#include "base/video/videodisplaywidget.h"
#include "bench/allocationcount.h"
#include "bench/benchsmoke.h"
#include "bench/benchtimes.h"
#include "orvane/classroomwindow/canvas/screenshare/screensharereceiver.h"
#include "orvane/classroomwindow/canvas/screenshare/screenshareview.h"
#include "sdk/roomwire/roomwirecontrol.h"
#include "tests/deskrec/deskrectestenv.h"
#include "tests/support/roomharness.h"

#include <benchmark/benchmark.h>
#include <libyuv/convert.h>
#include <libyuv/convert_argb.h>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <new>
#include <vector>


namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

double processCpuMs()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3
           + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[size_t(p * double(v.size() - 1))];
}

// libyuv alone: the sharer's and the viewer's conversion of one frame, into kept buffers.
double libyuvMsPerFrame(int frames)
{
    std::vector<uint8_t> bgra(size_t(kWidth) * kHeight * 4);
    for (size_t i = 0; i < bgra.size(); ++i)
        bgra[i] = uint8_t(i * 7 + i / 4096);
    std::vector<uint8_t> y(size_t(kWidth) * kHeight), u(size_t(kWidth / 2) * (kHeight / 2)),
        v(size_t(kWidth / 2) * (kHeight / 2)), argb(size_t(kWidth) * kHeight * 4);
    const double start = double(OV::Bench::threadCpuNs()) / 1e6;
    for (int i = 0; i < frames; ++i) {
        libyuv::ARGBToI420(bgra.data(), kWidth * 4, y.data(), kWidth, u.data(), kWidth / 2, v.data(),
                           kWidth / 2, kWidth, kHeight);
        libyuv::I420ToARGB(y.data(), kWidth, u.data(), kWidth / 2, v.data(), kWidth / 2, argb.data(),
                           kWidth * 4, kWidth, kHeight);
        benchmark::DoNotOptimize(argb.data());
    }
    return (double(OV::Bench::threadCpuNs()) / 1e6 - start) / frames;
}

// The receiver as the room calls it, timed: its call is the canvas mutex's hold.
class TimingFilter : public RoomWire::IRemoteVideoFilter
{
public:
    explicit TimingFilter(OV::ScreenShareReceiver *receiver) : m_receiver(receiver) { holdsMs.reserve(4096); }
    void on_remote_video_frame(unsigned uid, unsigned char pic, RoomWire::VideoFrame *frame) override
    {
        const auto start = std::chrono::steady_clock::now();
        t_inFilter = true;
        m_receiver->on_remote_video_frame(uid, pic, frame);
        t_inFilter = false;
        if (g_counting.load() && holdsMs.size() < holdsMs.capacity())
            holdsMs.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        ++frames;
    }
    std::vector<double> holdsMs;
    std::atomic<int> frames{0};

private:
    OV::ScreenShareReceiver *m_receiver;
};

// The GUI thread waits in its event loop, so it costs only what it handles.
void runFor(double seconds)
{
    QEventLoop loop;
    QTimer::singleShot(int(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
}

void BM_ScreenShareFramePath(benchmark::State &state)
{
    const bool smoke = OV::Bench::smoke();
    DeskRecTest::DisplayServer display;
    if (!display.start(kWidth, kHeight)) {
        state.SkipWithError("Xvfb did not start");
        return;
    }
    DeskRecTest::ColourWindow window;
    window.show(0, 0, kWidth / 2, kHeight, qRgb(40, 160, 220));
    OV::ScreenShareView::setSurfaceFactory([](QWidget *parent) { return new OV::VideoDisplayGDIWidget(parent); });
    RoomWire::Control::resetHub();
    RoomWire::Control::setVideoRate(15);
    for (auto _ : state) {
        const double baseline = libyuvMsPerFrame(smoke ? 2 : 60);
        OV::Test::RoomHarness room(7601);
        OV::Test::RoomParticipant *teacher = room.joinTeacher(1000);
        OV::Test::RoomParticipant *student = room.joinStudent(2001, QStringLiteral("S1"));
        if (!teacher || !student) {
            state.SkipWithError("the room did not open");
            return;
        }
        // The fit rectangle is 1920 wide, so the picture is shown at its own size.
        QWidget canvas;
        canvas.resize(kWidth + 100, kHeight);
        OV::ScreenShareReceiver receiver(student->frame, &canvas);
        receiver.onStartPlay(1000, 1);
        // A hidden canvas lays nothing out: the hint gives the surface the size a shown one
        // would have (the picture's own), so the frames are converted but not scaled.
        receiver.view()->surface()->SetFrameSize(QSize(kWidth, kHeight));
        // The room calls the timing wrapper, which calls the receiver.
        student->frame->removeRemoteVideoFilter(&receiver);
        TimingFilter timing(&receiver);
        student->frame->addRemoteVideoFilter(&timing);
        student->frame->startPlay(1000, 1);
        // The room's own cost without a share (its event and video threads), taken off below.
        const double idleSeconds = smoke ? 0.5 : 3;
        runFor(0.3);
        const double idleBefore = processCpuMs();
        runFor(idleSeconds);
        const double idleMsPerSecond = (processCpuMs() - idleBefore) / idleSeconds;
        const RoomWire::Rect rect{0, 0, kWidth, kHeight};
        teacher->frame->openScreenCapture(&rect);
        runFor(smoke ? 0.5 : 2); // sizes settle
        g_counting = true;
        const int framesBefore = timing.frames.load();
        const double cpuBefore = processCpuMs();
        const double shareSeconds = smoke ? 1 : 10;
        runFor(shareSeconds);
        const double cpu = std::max(0.0, processCpuMs() - cpuBefore - idleMsPerSecond * shareSeconds);
        const int frames = timing.frames.load() - framesBefore;
        g_counting = false;
        teacher->frame->closeScreenCapture();
        student->frame->removeRemoteVideoFilter(&timing);
        receiver.reset();
        const double perFrame = frames ? cpu / frames : 0;
        state.counters["frames"] = frames;
        state.counters["room_idle_ms_per_s"] = idleMsPerSecond;
        state.counters["ms_per_frame"] = perFrame;
        state.counters["libyuv_ms_per_frame"] = baseline;
        state.counters["ratio_to_libyuv"] = baseline > 0 ? perFrame / baseline : 0;
        state.counters["hold_p99_ms"] = percentile(timing.holdsMs, 0.99);
        state.counters["allocs_per_frame"] = frames ? double(g_filterAllocations.load()) / frames : 0;
        std::printf("screen share path: %.2f ms a picture (%d pictures; the idle room's %.1f ms a second "
                    "taken off), libyuv alone %.2f ms: ratio %.2f; mutex hold p99 %.3f ms; %.2f "
                    "allocations a picture in the filter\n",
                    perFrame, frames, idleMsPerSecond, baseline, baseline > 0 ? perFrame / baseline : 0,
                    percentile(timing.holdsMs, 0.99), frames ? double(g_filterAllocations.load()) / frames : 0);
    }
    display.stop();
}

} // namespace

BENCHMARK(BM_ScreenShareFramePath)->Apply(OV::Bench::iterations<1>)->Unit(benchmark::kSecond);

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
