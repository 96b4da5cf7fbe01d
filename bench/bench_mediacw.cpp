// A video courseware opening: from the file handed to the media window to the first frame in
// its video output, against the player with a video output alone on the same file, measured
// alternately in the same run.
#include "base/player/avplayer.h"
#include "base/player/videooutput.h"
#include "orvane/classroomwindow/canvas/mm/mmvideoplayerqtavview.h"

#include <benchmark/benchmark.h>
#include "bench/benchsmoke.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

using namespace OV;
using namespace OV::Media;

namespace {

// Set by main before the benchmarks run; both measurements open this same file.
QString g_video;
double g_ratio = 0;

// Three seconds at 25 pictures a second, so 75 frames. False when ffmpeg can't be started, takes
// over a minute or exits with an error.
bool makeVideo(const QString &path)
{
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                            "testsrc=size=1280x720:rate=25", "-t", "3", "-pix_fmt", "yuv420p", "-c:v",
                            "mpeg4", "-q:v", "5", path});
    return ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0;
}

// Runs the event loop until done() holds or the limit passes. The condition is asked once more at
// the end, so something that came true in the last round still counts.
template<typename Done>
bool spin(Done done, int limitMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < limitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    return done();
}

// The player and an output widget of the window's size; negative without a frame in 10 s.
double playerAloneMs()
{
    AVPlayer player;
    VideoOutput output;
    QWidget *widget = output.widget();
    widget->resize(1280, 720);
    // The widget is shown and the renderer attached before the clock starts, so only opening,
    // decoding and delivering the first frame are measured.
    widget->show();
    player.setRenderer(&output);
    QElapsedTimer clock;
    clock.start();
    player.play(g_video);
    if (!spin([&] { return !output.currentImage().isNull(); }, 10000))
        return -1;
    return clock.nsecsElapsed() / 1e6;
}

// The counterpart of playerAloneMs: same size, same way of noticing the frame, same limit.
// Building and showing the window stay outside the clock here too, which keeps the two comparable.
double windowMs()
{
    CoursewareInfo info;
    info.id = 40;
    info.type = 6;
    info.name = QStringLiteral("720p.mp4");
    MMVideoPlayerQtAVView window(kClassModeLive, info);
    window.resize(1280, 720);
    window.show();
    QElapsedTimer clock;
    clock.start();
    window.OpenFileOnDownloadSucceed(g_video);
    if (!spin([&] { return !window.output()->currentImage().isNull(); }, 10000))
        return -1;
    return clock.nsecsElapsed() / 1e6;
}

void BM_MediaOpenToFirstFrame(benchmark::State &state)
{
    double windowTotal = 0;
    double aloneTotal = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The baseline runs inside each iteration, next to the window's run, so a change in the
        // machine's load affects both sides alike.
        const double alone = playerAloneMs();
        state.ResumeTiming();
        const double ms = windowMs();
        // A missing frame on either side ends the benchmark, as a -1 in the totals would distort
        // the averages.
        if (alone < 0 || ms < 0) {
            state.SkipWithError("no frame within 10 s");
            return;
        }
        aloneTotal += alone;
        windowTotal += ms;
        // The benchmark uses manual time, so this value in seconds is what gets reported, not the
        // loop's own clock.
        state.SetIterationTime(ms / 1e3);
    }
    const double n = double(state.iterations());
    state.counters["first_frame_ms"] = windowTotal / n;
    state.counters["baseline_player_ms"] = aloneTotal / n;
    // A ratio of totals, not a mean of ratios: runs of 150 and 220 ms against 100 and 200 ms give
    // 370 / 300 = 1.23.
    g_ratio = aloneTotal > 0 ? windowTotal / aloneTotal : 0;
    state.counters["ratio_vs_player"] = g_ratio;
}
BENCHMARK(BM_MediaOpenToFirstFrame)->Apply(OV::Bench::iterations<5>)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // The platform has to be chosen before QApplication is constructed. Values the caller has set
    // are kept, so the run can also be made on a real screen or audio device.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("OV_PLAYER_AO"))
        qputenv("OV_PLAYER_AO", "null");
    QApplication app(argc, argv);
    // Lives until main returns and then removes the video with it.
    QTemporaryDir dir;
    g_video = dir.filePath("720p.mp4");
    if (!dir.isValid() || !makeVideo(g_video)) {
        std::fprintf(stderr, "cannot make the 720p test video (is ffmpeg installed?)\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    std::printf("media window first frame: ratio %.2f against the player alone\n", g_ratio);
    return 0;
}
