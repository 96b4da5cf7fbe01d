// Latency of recognize() per stroke, p50 and p95, for strokes the geometry settles (lines)
// and strokes the model decides (circles) at 25, 250 and 2500 points, and of loading the
// model; against rasterising and fitting the same strokes alone, measured in the same run.
// Percentiles are of the thread's CPU time per stroke, so a busy machine's scheduling does not
// count; the wall-clock p95 is printed beside them.

#include "recognizer/recognizerengine.h"
#include "recognizer/strokegeometry.h"

#include <benchmark/benchmark.h>
#include "bench/benchsmoke.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using OV::Plugin::RecognizeInput;

// OV_BIN_DIR has to be a string literal, since it is joined to the path when the code is compiled.
const std::string ModelFolder = OV_BIN_DIR "/Assets/Recognizer/";

// n points 2 units apart, relative to the bounding box, as the whiteboard sends them.
RecognizeInput lineStroke(int n)
{
    // The first point is the origin and both cos(0.4) and sin(0.4) are positive, so the last point
    // is also the far corner of the bounding box. With 25 points the line is 48 units long, about
    // 44.2 wide and 18.7 high. An angle outside the first quadrant would break this way of getting
    // the size.
    RecognizeInput input;
    const double angle = 0.4;
    for (int i = 0; i < n; ++i)
        input.points.push_back({2.0 * i * std::cos(angle), 2.0 * i * std::sin(angle)});
    input.width = input.points.back().x;
    input.height = input.points.back().y;
    return input;
}

RecognizeInput circleStroke(int n)
{
    RecognizeInput input;
    // The radius comes from a circumference of 2n units, so neighbouring points are 2 units apart
    // along the arc at any count. For 25 points it is about 7.96 and the step is 14.4 degrees; the
    // last point stops one step short of the first.
    const double radius = 2.0 * n / (2 * M_PI);
    for (int i = 0; i < n; ++i) {
        const double a = 2.0 * i / radius;
        input.points.push_back({radius + radius * std::cos(a), radius + radius * std::sin(a)});
    }
    input.width = input.height = 2 * radius;
    return input;
}

// Values are in microseconds. p50 and p95 are CPU time, wallP95 is elapsed time.
struct Percentiles
{
    double p50 = 0.0;
    double p95 = 0.0;
    double wallP95 = 0.0;
};

// Counts the calling thread only: work handed to another thread would not show here, though it
// would still show in the wall time.
double threadCpuUs()
{
    timespec now;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e6 + now.tv_nsec / 1e3;
}

// Filled by timed() and read by main() once the benchmarks have finished.
std::map<std::string, Percentiles> &results()
{
    static std::map<std::string, Percentiles> all;
    return all;
}

// Times each iteration on its own so the percentiles are of single strokes.
template<typename Work>
void timed(benchmark::State &state, const std::string &name, Work work)
{
    std::vector<double> cpu, wall;
    // Room for 4096 samples keeps reallocation out of the numbers: the wall clock is read after
    // the CPU sample has been stored, so a growing cpu vector would count as stroke time.
    cpu.reserve(4096);
    wall.reserve(4096);
    for (auto _ : state) {
        // The wall interval encloses the CPU interval, so it also contains the two CPU clock
        // reads.
        const auto start = Clock::now();
        const double startCpu = threadCpuUs();
        work();
        cpu.push_back(threadCpuUs() - startCpu);
        wall.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    std::sort(cpu.begin(), cpu.end());
    std::sort(wall.begin(), wall.end());
    // Index into the sorted samples: 2000 samples give 1900, and 20 give 19, the largest. At least
    // one iteration must have run, because an empty vector has no last index.
    const size_t at95 = std::min(cpu.size() - 1, cpu.size() * 95 / 100);
    Percentiles p{cpu[cpu.size() / 2], cpu[at95], wall[at95]};
    state.counters["p50_us"] = p.p50;
    state.counters["p95_us"] = p.p95;
    state.counters["wall_p95_us"] = p.wallP95;
    results()[name] = p;
}

RecognizeInput strokeFor(bool model, int points)
{
    return model ? circleStroke(points) : lineStroke(points);
}

// Used both to store and to look up, so the two cannot drift apart; for example
// "recognize/model/250".
std::string key(const char *what, bool model, int points)
{
    return std::string(what) + (model ? "/model/" : "/geometry/") + std::to_string(points);
}

void BM_Recognize(benchmark::State &state)
{
    const bool model = state.range(0) != 0;
    const int points = static_cast<int>(state.range(1));
    // Static, so the six argument pairs share one engine and the model is loaded once, outside the
    // timed part.
    static OV::Plugin::RecognizerEngine engine;
    static const bool loaded = engine.init(ModelFolder);
    if (!loaded) {
        state.SkipWithError("no model");
        return;
    }
    const RecognizeInput input = strokeFor(model, points);
    OV::Plugin::IntStroke stroke;
    OV::Plugin::toIntStroke(input, stroke);
    OV::Plugin::StrokeGeometry geometry;
    const int decided = geometry.preClassify(stroke);
    // Checks that the stroke takes the path its row is named after: a circle must be left
    // undecided and a line must be settled. Otherwise the row would report the wrong path's
    // latency.
    if ((decided == OV::Plugin::ShapeUndecided) != model) {
        state.SkipWithError(model ? "the geometry settles the model stroke" : "the geometry leaves the line undecided");
        return;
    }
    timed(state, key("recognize", model, points), [&] {
        OV::Plugin::RecognizeOutput output;
        engine.recognize(input, output);
        benchmark::DoNotOptimize(output.code);
    });
}

// Rasterise and fit alone, the work every stroke needs whatever decides it.
void BM_RasterizeAndFit(benchmark::State &state)
{
    const bool model = state.range(0) != 0;
    const int points = static_cast<int>(state.range(1));
    OV::Plugin::IntStroke stroke;
    // Converted before timing, so the baseline holds rasterising and fitting alone, while
    // recognize() is handed the unconverted input.
    OV::Plugin::toIntStroke(strokeFor(model, points), stroke);
    OV::Plugin::StrokeGeometry geometry;
    timed(state, key("fit", model, points), [&] {
        // fit() is given no stroke and relies on the rasterize() call before it, so the order
        // matters.
        geometry.rasterize(stroke);
        OV::Plugin::FitResult result;
        geometry.fit(model ? OV::Plugin::ShapeCircle : OV::Plugin::ShapeLine, result);
        benchmark::DoNotOptimize(result.vertices.data());
    });
}

void BM_LoadModel(benchmark::State &state)
{
    // One engine is initialised again in each iteration, so samples after the first time a
    // repeated init().
    OV::Plugin::RecognizerEngine engine;
    timed(state, "load", [&] { benchmark::DoNotOptimize(engine.init(ModelFolder)); });
}

// Gives six runs, three sizes for lines and three for circles. The order inside Args must match
// range(0) and range(1) in the benchmarks.
void sizes(benchmark::internal::Benchmark *b)
{
    for (int model : {0, 1}) {
        for (int points : {25, 250, 2500})
            b->Args({model, points});
    }
    b->ArgNames({"model", "points"})->Apply(OV::Bench::iterations<2000>)->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_Recognize)->Apply(sizes);
BENCHMARK(BM_RasterizeAndFit)->Apply(sizes);
BENCHMARK(BM_LoadModel)->Apply(OV::Bench::iterations<200>)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    std::printf("\nCPU time per stroke (wall-clock p95 in brackets)\n");
    std::printf("%-10s %7s %12s %22s %12s %22s %10s\n", "strokes", "points", "recog p50", "recog p95",
                "fit p50", "fit p95", "p95 ratio");
    for (bool model : {false, true}) {
        for (int points : {25, 250, 2500}) {
            const auto r = results().find(key("recognize", model, points));
            const auto f = results().find(key("fit", model, points));
            // A run that was filtered out or skipped with an error stored nothing, so its row is
            // dropped.
            if (r == results().end() || f == results().end())
                continue;
            std::printf("%-10s %7d %10.1fus %10.1fus (%8.1fus) %10.1fus %10.1fus (%8.1fus) %10.2f\n",
                        model ? "model" : "geometry", points, r->second.p50, r->second.p95, r->second.wallP95,
                        f->second.p50, f->second.p95, f->second.wallP95, r->second.p95 / f->second.p95);
        }
    }
    const auto load = results().find("load");
    if (load != results().end())
        std::printf("model load: p50 %.1fus, p95 %.1fus\n", load->second.p50, load->second.p95);
    // The targets are only printed for the reader; the exit code does not depend on them.
    std::printf("targets: model strokes p95 under 2000us; geometry strokes p95 within 1.5x of rasterise + fit\n");
    benchmark::Shutdown();
    return 0;
}
