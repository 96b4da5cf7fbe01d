// Video into the board's graphics item: time to the first frame and CPU per second of a
// 720p video, each against a baseline from the same run (time to loaded; the same playback
// into a renderer that drops every frame).
#include "base/player/avplayer.h"
#include "base/player/graphicsitemrenderer.h"
#include "base/player/videorenderer.h"

#include <benchmark/benchmark.h>
#include "bench/benchsmoke.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGraphicsScene>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <mpv/client.h>
#include <mpv/render.h>

#include <chrono>
#include <clocale>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <vector>

using namespace OV::Media;

namespace {

QString g_video;
double g_firstFrameRatio = 0;
double g_firstFrameMs = 0;
double g_libmpvMs = 0;
// Used both for the length of the generated video and as the divisor for CPU per second, so the
// two can't drift apart.
constexpr double VideoSeconds = 3.0;

// CPU time of the whole process, so decoding on other threads counts as well. 2 s and 500000000 ns
// give 2500 ms.
double cpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

bool makeVideo(const QString &path)
{
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                            "testsrc=size=1280x720:rate=25", "-t", QString::number(VideoSeconds),
                            "-pix_fmt", "yuv420p", "-c:v", "mpeg4", "-q:v", "5", path});
    return ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0;
}

// The baseline for the CPU measurement: it takes frames and does nothing with them, so what
// remains is the cost of the player itself.
class DroppingRenderer final : public VideoRenderer
{
public:
    VideoRendererId id() const override { return 900; }
    bool receiveFrame(const VideoFrame &frame) override
    {
        // Adds 1 for a valid frame and 0 otherwise.
        frames += frame.isValid();
        return true;
    }
    int frames = 0;
};

// libmpv alone, set up as the player sets it up: milliseconds from loadfile to the first
// picture drawn by its software renderer; negative when none came within 10 s.
double libmpvFirstFrameMs()
{
    // libmpv needs the C numeric locale and refuses to create a handle under another one.
    // QApplication may have set the user's locale by now.
    std::setlocale(LC_NUMERIC, "C");
    mpv_handle *mpv = mpv_create();
    if (!mpv)
        return -1;
    const QByteArray ao = qgetenv("OV_PLAYER_AO");
    // The "libmpv" output is what lets the render context below draw the pictures, and hardware
    // decoding is off so that software decoding is measured. An unset OV_PLAYER_AO gives a null
    // value, which the loop skips, leaving libmpv's default.
    const std::pair<const char *, const char *> options[] = {
        {"config", "no"}, {"terminal", "no"}, {"vo", "libmpv"}, {"hwdec", "no"},
        {"idle", "yes"}, {"keep-open", "yes"}, {"audio-fallback-to-null", "yes"},
        {"ao", ao.isEmpty() ? nullptr : ao.constData()},
    };
    for (const auto &option : options) {
        if (option.second)
            mpv_set_option_string(mpv, option.first, option.second);
    }
    double result = -1;
    mpv_render_context *render = nullptr;
    mpv_render_param create[] = {
        {MPV_RENDER_PARAM_API_TYPE, const_cast<char *>(MPV_RENDER_API_TYPE_SW)},
        {MPV_RENDER_PARAM_INVALID, nullptr},
    };
    // The options have to be set before this point. If either call fails, the result stays -1 and
    // only the handle is destroyed below.
    if (mpv_initialize(mpv) >= 0 && mpv_render_context_create(&render, mpv, create) >= 0) {
        // Carries the wake-up from libmpv's thread to this one. The flag matters because a wake-up
        // can come before the wait begins and would otherwise be lost.
        struct Wake
        {
            std::mutex mutex;
            std::condition_variable cv;
            bool due = false;
        } wake;
        // The callback may not call back into libmpv, so it only sets the flag and wakes the loop,
        // which does the drawing.
        mpv_render_context_set_update_callback(
            render,
            [](void *data) {
                auto *w = static_cast<Wake *>(data);
                {
                    std::lock_guard<std::mutex> lock(w->mutex);
                    w->due = true;
                }
                w->cv.notify_one();
            },
            &wake);
        // One 32-bit pixel each, matching the 4-byte format "bgr0": a row is 1280 * 4 = 5120
        // bytes. Size, stride and buffer have to agree, as libmpv writes straight into this
        // memory.
        std::vector<uint32_t> pixels(1280 * 720);
        int size[2] = {1280, 720};
        size_t stride = 1280 * 4;
        mpv_render_param params[] = {
            {MPV_RENDER_PARAM_SW_SIZE, size},
            {MPV_RENDER_PARAM_SW_FORMAT, const_cast<char *>("bgr0")},
            {MPV_RENDER_PARAM_SW_STRIDE, &stride},
            {MPV_RENDER_PARAM_SW_POINTER, pixels.data()},
            {MPV_RENDER_PARAM_INVALID, nullptr},
        };
        const QByteArray file = g_video.toUtf8();
        const char *command[] = {"loadfile", file.constData(), nullptr};
        // Taken before the command is sent, so opening the file is part of the time.
        const auto start = std::chrono::steady_clock::now();
        const auto limit = start + std::chrono::seconds(10);
        mpv_command(mpv, command);
        while (std::chrono::steady_clock::now() < limit) {
            {
                std::unique_lock<std::mutex> lock(wake.mutex);
                // Waits against one fixed deadline, so repeated wake-ups without a picture don't
                // extend the 10 seconds. A timeout leaves the result at -1.
                if (!wake.cv.wait_until(lock, limit, [&] { return wake.due; }))
                    break;
                wake.due = false;
            }
            // Empties the event queue without waiting; the events themselves are not needed.
            while (mpv_wait_event(mpv, 0)->event_id != MPV_EVENT_NONE) {
            }
            // A wake-up need not mean a new picture. Without the frame flag the loop waits again,
            // and the time is taken only after the drawing has succeeded.
            if ((mpv_render_context_update(render) & MPV_RENDER_UPDATE_FRAME)
                && mpv_render_context_render(render, params) >= 0) {
                result = std::chrono::duration<double, std::milli>(
                             std::chrono::steady_clock::now() - start)
                             .count();
                break;
            }
        }
        // The callback is removed before wake goes out of scope, and the render context is freed
        // before the handle, the order libmpv requires.
        mpv_render_context_set_update_callback(render, nullptr, nullptr);
        mpv_render_context_free(render);
    }
    mpv_terminate_destroy(mpv);
    return result;
}

// Waits in the event loop until done() or the limit.
template<typename Done>
bool spin(Done done, int limitMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < limitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    return done();
}

// The figures of one playback. A time stays 0 when its event did not come; firstFrameMs is set
// only for a graphics item.
struct Playback
{
    double firstFrameMs = 0;
    double loadedMs = 0;
    double cpuMsPerVideoSecond = 0;
    int frames = 0;
};

// Plays the whole video once; with a scene, every frame is painted the way a view would.
Playback playOnce(VideoRenderer *renderer, QGraphicsScene *scene)
{
    Playback result;
    AVPlayer player;
    player.setRenderer(renderer);
    player.setMediaEndAction(MediaEndAction_KeepDisplay);
    bool loaded = false;
    bool firstFrame = false;
    bool ended = false;
    QElapsedTimer clock;
    // The signals are connected before play(), so none is missed, and the clock they read is
    // started just before it.
    QObject::connect(&player, &AVPlayer::loaded, [&] {
        loaded = true;
        result.loadedMs = clock.nsecsElapsed() / 1e6;
    });
    QObject::connect(&player, &AVPlayer::stopped, [&] { ended = true; });
    // One target for all frames, so that allocating an image is not charged to each of them.
    QImage target(1280, 720, QImage::Format_ARGB32_Premultiplied);
    if (auto *item = dynamic_cast<GraphicsItemRenderer *>(renderer)) {
        QObject::connect(item, &GraphicsItemRenderer::frameReceived, [&] {
            if (!firstFrame) {
                firstFrame = true;
                result.firstFrameMs = clock.nsecsElapsed() / 1e6;
            }
            QPainter painter(&target);
            scene->render(&painter);
            ++result.frames;
        });
    }
    const double cpuStart = cpuMs();
    clock.start();
    player.play(g_video);
    // Ends when the player stops, or after 20 seconds, well beyond the 3 seconds of video.
    spin([&] { return ended; }, 20000);
    // Divided by the length of the video, not by the time that passed: 600 ms of CPU over 3
    // seconds of video is 200.
    result.cpuMsPerVideoSecond = (cpuMs() - cpuStart) / VideoSeconds;
    if (auto *dropping = dynamic_cast<DroppingRenderer *>(renderer))
        result.frames = dropping->frames;
    (void)loaded;
    return result;
}

void BM_TimeToFirstFrame(benchmark::State &state)
{
    double loadedTotal = 0;
    double frameTotal = 0;
    double libmpvTotal = 0;
    for (auto _ : state) {
        // libmpv's own run is not part of the reported time, but it is repeated in each iteration
        // so that both sides meet the same machine load.
        state.PauseTiming();
        const double alone = libmpvFirstFrameMs();
        if (alone < 0) {
            state.SkipWithError("libmpv alone drew no frame within 10 s");
            return;
        }
        libmpvTotal += alone;
        state.ResumeTiming();
        QGraphicsScene scene(0, 0, 1280, 720);
        auto *item = new GraphicsItemRenderer;
        item->resizeRenderer(1280, 720);
        // The scene takes ownership of the item, so it is not deleted here. The player is declared
        // after the scene and thus destroyed first, while its renderer still exists.
        scene.addItem(item);
        AVPlayer player;
        player.setRenderer(item);
        bool loaded = false;
        bool framed = false;
        QElapsedTimer clock;
        QObject::connect(&player, &AVPlayer::loaded, [&] {
            loaded = true;
            loadedTotal += clock.nsecsElapsed() / 1e6;
        });
        QObject::connect(item, &GraphicsItemRenderer::frameReceived, [&] {
            // Only the first frame adds to the total; more can arrive before spin() notices the
            // flag.
            if (!framed)
                frameTotal += clock.nsecsElapsed() / 1e6;
            framed = true;
        });
        // Scene, item and player are ready by now, so the time covers opening the file up to the
        // first frame, as in libmpvFirstFrameMs.
        clock.start();
        player.play(g_video);
        if (!spin([&] { return framed; }, 10000)) {
            state.SkipWithError("no frame within 10 s");
            return;
        }
        // In seconds, and read after spin() returns, so it can be slightly longer than the time
        // the counters take from the signal itself.
        state.SetIterationTime(clock.nsecsElapsed() / 1e9);
        (void)loaded;
    }
    const double n = double(state.iterations());
    state.counters["first_frame_ms"] = frameTotal / n;
    state.counters["baseline_loaded_ms"] = loadedTotal / n;
    // Tells how much comes after loading, while the ratio against libmpv tells what the player and
    // the item add. Only the latter goes to main's summary line.
    state.counters["ratio_vs_loaded"] = loadedTotal > 0 ? frameTotal / loadedTotal : 0;
    state.counters["baseline_libmpv_ms"] = libmpvTotal / n;
    state.counters["ratio_vs_libmpv"] = libmpvTotal > 0 ? frameTotal / libmpvTotal : 0;
    g_firstFrameRatio = libmpvTotal > 0 ? frameTotal / libmpvTotal : 0;
    g_firstFrameMs = frameTotal / n;
    g_libmpvMs = libmpvTotal / n;
}
BENCHMARK(BM_TimeToFirstFrame)->Apply(OV::Bench::iterations<5>)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_CpuPerVideoSecond(benchmark::State &state)
{
    double itemCpu = 0;
    double baseCpu = 0;
    int itemFrames = 0;
    for (auto _ : state) {
        DroppingRenderer dropping;
        // Both playbacks run in the same iteration, one after the other, so their CPU figures come
        // from similar conditions.
        const Playback base = playOnce(&dropping, nullptr);
        QGraphicsScene scene(0, 0, 1280, 720);
        auto *item = new GraphicsItemRenderer;
        item->resizeRenderer(1280, 720);
        scene.addItem(item);
        const Playback run = playOnce(item, &scene);
        baseCpu += base.cpuMsPerVideoSecond;
        itemCpu += run.cpuMsPerVideoSecond;
        itemFrames += run.frames;
    }
    const double n = double(state.iterations());
    state.counters["cpu_ms_per_s"] = itemCpu / n;
    state.counters["baseline_cpu_ms_per_s"] = baseCpu / n;
    // The file holds 75 frames in 3 seconds, so 25 means that each one was painted; a lower value
    // would make the CPU figure look better than it is.
    state.counters["frames_per_s"] = itemFrames / n / VideoSeconds;
    state.counters["ratio_vs_dropping"] = baseCpu > 0 ? itemCpu / baseCpu : 0;
}
// The reported wall time spans both playbacks; the CPU comparison is in the counters.
BENCHMARK(BM_CpuPerVideoSecond)->Apply(OV::Bench::iterations<2>)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // Both defaults are set before QApplication and before any player exists, and only when the
    // caller has not chosen otherwise.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("OV_PLAYER_AO"))
        qputenv("OV_PLAYER_AO", "null");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    g_video = dir.filePath("720p.mp4");
    if (!dir.isValid() || !makeVideo(g_video)) {
        std::fprintf(stderr, "cannot make the 720p test video (is ffmpeg installed?)\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Stays 0 when the benchmark was filtered out or gave up early, and then nothing is printed.
    if (g_firstFrameRatio > 0)
        std::printf("first frame: %.1f ms (libmpv alone %.1f ms), ratio %.2f\n", g_firstFrameMs,
                    g_libmpvMs, g_firstFrameRatio);
    return 0;
}
