// Lottie views under load: frames per second per view and how long the GUI thread waits on the
// renderer's lock, with 1, 8 and 32 views playing at once. Baselines from the same run: one
// frame drawn directly with rlottie on this thread (what a lock held over a frame build would
// cost the GUI thread per frame, and the single-thread frame rate).
#include "base/lottie/batchrenderer.h"
#include "base/lottie/lottieview.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include "bench/benchsmoke.h"
#include <rlottie.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// Counts the paints that moved the animation on. A repaint of the same frame, for example after an
// expose, leaves the count alone, so the figures are animation frames and not paint events.
class CountingView final : public OV::LottieView
{
public:
    using OV::LottieView::LottieView;
    long long painted = 0;

protected:
    void paintEvent(QPaintEvent *event) override
    {
        // Read before the base class paints, because that call is where the shown frame may
        // change.
        const int before = currentFrame();
        OV::LottieView::paintEvent(event);
        if (currentFrame() != before)
            ++painted;
    }
};

// The sped-up animation, set in main: the direct rendering reads this text, while the views load
// the same text from g_path.
QByteArray g_json;
QString g_path;
double g_rawFrameUs = 0;

struct ViewResult
{
    double fpsPerView = 0;
    double meanWaitUs = 0;
    double p99WaitUs = 0;
    double maxWaitUs = 0;
};
// Keyed by the number of views, so main prints the rows in rising order, and a repeated run
// replaces its earlier result.
std::map<int, ViewResult> g_results;

// Draws frame after frame on this thread with no view, renderer or lock in between. The last
// argument, false, turns off rlottie's cache of loaded animations.
void BM_RawRlottieFrame(benchmark::State &state)
{
    auto animation = rlottie::Animation::loadFromData(g_json.toStdString(), std::string(),
                                                      std::string(), false);
    size_t w = 0;
    size_t h = 0;
    animation->size(w, h);
    // At least 1, as it is the divisor that wraps the frame number.
    const size_t total = std::max<size_t>(1, animation->totalFrame());
    QImage image(int(w), int(h), QImage::Format_ARGB32_Premultiplied);
    size_t frame = 0;
    for (auto _ : state) {
        // Clearing is part of the timed work here, as it is in main's baseline loop.
        image.fill(Qt::transparent);
        rlottie::Surface surface(reinterpret_cast<uint32_t *>(image.bits()), w, h,
                                 size_t(image.bytesPerLine()));
        animation->renderSync(frame++ % total, surface);
        benchmark::DoNotOptimize(image.constBits());
    }
    // Holds the number of frames drawn; kIsRate divides it by the elapsed time, which gives frames
    // per second.
    const double seconds = double(state.iterations());
    state.counters["fps"] = benchmark::Counter(seconds, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RawRlottieFrame)->UseRealTime();

// Lets count views play for about a second and, between rounds of event handling, times one cache
// lookup on the GUI thread. That lookup needs the renderer's lock, so its time shows how long a
// view would be held up.
void BM_PlayingViews(benchmark::State &state)
{
    const int count = int(state.range(0));
    // The views are destroyed when the function returns, so the next count starts with only its
    // own.
    std::vector<std::unique_ptr<CountingView>> views;
    for (int i = 0; i < count; ++i) {
        views.push_back(std::make_unique<CountingView>(g_path, OV::LottieView::AutoPlay));
        views.back()->show();
    }
    BatchRenderer *renderer = BatchRenderer::instance();
    double waitTotalUs = 0;
    double waitMaxUs = 0;
    long long waits = 0;
    std::vector<double> samples;
    long long painted = 0;
    double seconds = 0;
    int next = 0;

    for (auto _ : state) {
        // The views' counters are never reset, so the frames of this window are the difference
        // between two sums.
        long long before = 0;
        for (auto &v : views)
            before += v->painted;
        QElapsedTimer clock;
        clock.start();
        // Ticks and paints run inside processEvents on this thread; without it nothing would be
        // painted. Five iterations of 200 ms make up the second.
        while (clock.elapsed() < 200) {
            QCoreApplication::processEvents();
            // Probe the lock the way a view's tick does.
            CountingView *probe = views[size_t(next++ % count)].get();
            // Only the lookup lies between the two clock readings, not the choice of view or the
            // event handling. The probes take the views in turn.
            const auto t0 = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(renderer->cachedFrame(probe, probe->currentFrame()));
            const double us = std::chrono::duration<double, std::micro>(
                                  std::chrono::steady_clock::now() - t0).count();
            waitTotalUs += us;
            waitMaxUs = std::max(waitMaxUs, us);
            samples.push_back(us);
            ++waits;
        }
        // The measured time, not 200 ms, because the last round of events can run past the limit.
        seconds += clock.nsecsElapsed() / 1e9;
        long long after = 0;
        for (auto &v : views)
            after += v->painted;
        painted += after - before;
    }

    ViewResult result;
    // 4000 frames in 1 s over 8 views are 500 per view.
    result.fpsPerView = seconds > 0 ? painted / seconds / count : 0;
    result.meanWaitUs = waits ? waitTotalUs / waits : 0;
    result.maxWaitUs = waitMaxUs;
    if (!samples.empty()) {
        // With 1000 samples this is index 990; the min keeps the index within the vector.
        const size_t at = std::min(samples.size() - 1, samples.size() * 99 / 100);
        // Puts the value that sorting would place at this index there, without a full sort. It
        // reorders the samples, which does no harm as mean and maximum are kept separately.
        std::nth_element(samples.begin(), samples.begin() + long(at), samples.end());
        result.p99WaitUs = samples[at];
    }
    g_results[count] = result;
    state.counters["fps_per_view"] = result.fpsPerView;
    state.counters["lock_wait_mean_us"] = result.meanWaitUs;
    state.counters["lock_wait_p99_us"] = result.p99WaitUs;
    state.counters["lock_wait_max_us"] = result.maxWaitUs;
}
// A fixed number of iterations gives the different view counts windows of equal length.
BENCHMARK(BM_PlayingViews)->Arg(1)->Arg(8)->Arg(32)->Apply(OV::Bench::iterations<5>)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // The platform plugin is chosen when QApplication is constructed, so this must come first. A
    // value already in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    QFile resource(QStringLiteral(":/Lottie/web_loading.json"));
    if (!resource.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "the loading animation is not in the resources\n");
        return 1;
    }
    // The same drawing at 1000 fps, so the views run as fast as frames arrive.
    g_json = resource.readAll().replace("\"fr\":30", "\"fr\":1000");
    QTemporaryDir dir;
    g_path = dir.filePath(QStringLiteral("loading_fast.json"));
    QFile fast(g_path);
    if (!fast.open(QIODevice::WriteOnly) || fast.write(g_json) != g_json.size())
        return 1;
    // Closed so that buffered bytes are on disk before a view opens the file by its path.
    fast.close();

    {
        // Baseline measured here too, so the ratios below do not depend on filter flags.
        auto animation = rlottie::Animation::loadFromData(g_json.toStdString(), std::string(),
                                                          std::string(), false);
        size_t w = 0;
        size_t h = 0;
        animation->size(w, h);
        QImage image(int(w), int(h), QImage::Format_ARGB32_Premultiplied);
        // The loop draws frames 0 to 24 eight times over, and the mean is taken across all 200.
        const int frames = 200;
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < frames; ++i) {
            image.fill(Qt::transparent);
            rlottie::Surface surface(reinterpret_cast<uint32_t *>(image.bits()), w, h,
                                     size_t(image.bytesPerLine()));
            animation->renderSync(size_t(i % 25), surface);
        }
        g_rawFrameUs = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count()
            / frames;
    }

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    // Turns the time per frame into a rate: 200 us are 5000 fps.
    const double rawFps = g_rawFrameUs > 0 ? 1e6 / g_rawFrameUs : 0;
    std::printf("\nbaseline: one rlottie frame on one thread = %.1f us (%.0f fps)\n", g_rawFrameUs, rawFps);
    // At that rate, 8 views with 500 fps each give 0.80 in the "all views/raw" column. The last
    // two columns divide the wait by the time of one frame: 2 us against 200 us is 0.01, so small
    // values mean the lock is not held while a frame is built.
    for (const auto &[count, r] : g_results) {
        std::printf("views=%-2d fps/view=%7.1f  all views/raw=%.2f  GUI lock wait mean=%.2f us p99=%.2f us"
                    " max=%.1f us  mean/one-frame-build=%.4f  p99/one-frame-build=%.4f\n",
                    count, r.fpsPerView, rawFps > 0 ? r.fpsPerView * count / rawFps : 0, r.meanWaitUs,
                    r.p99WaitUs, r.maxWaitUs, g_rawFrameUs > 0 ? r.meanWaitUs / g_rawFrameUs : 0,
                    g_rawFrameUs > 0 ? r.p99WaitUs / g_rawFrameUs : 0);
    }
    return 0;
}
