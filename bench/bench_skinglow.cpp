// Frames per second of the skinglow library (upload, passes, read-back) against the CPU
// reference on the same frames. Under llvmpipe both run on the processor, so the ratio is a
// regression figure for the GL path, not a statement about graphics cards.
#include "skinglow/reference/skinglowreference.h"
#include "skinglow/skinglow.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using FaceBeauty::FilterParam;

// Runs each filter chain at each frame size twice, once through the GL library and once through
// the CPU reference, starting from identically generated frames. main registers the runs under
// names made of path, size and chain. The reporter stores seconds per frame under those names
// while the runs go by, and printRatios() rebuilds the same names afterwards to pair them. The
// naming in main and in printRatios() therefore has to stay in step.
struct Size {
    int width;
    int height;
};

struct Chain {
    const char *name;
    std::vector<FilterParam> params;
};

// main and printRatios() both loop over these two tables, so a new entry is registered and
// reported without further changes.
const Size kSizes[] = {{640, 480}, {1280, 720}};
// "off" passes a count of 0. "all" combines the settings of the three single chains unchanged, so
// its cost can be set against theirs. Names must be unique, since they are part of the key the
// times are stored under.
const Chain kChains[] = {
    {"off", {}},
    {"skin", {{0, 0.7f}}},
    {"buffing", {{1, 1.0f}}},
    {"sharpen", {{2, 0.5f}}},
    {"all", {{0, 0.7f}, {1, 1.0f}, {2, 0.5f}}},
};

void logToStderr(FaceBeauty::LogLevel level, const char *text)
{
    // Relies on the levels being ordered, with LogWarning as the lowest one printed.
    if (level >= FaceBeauty::LogWarning)
        std::fprintf(stderr, "skinglow: %s\n", text);
}

// {640, 480} becomes "640x480", used both in run names and as the key of the open instances.
std::string sizeName(const Size &size)
{
    return std::to_string(size.width) + "x" + std::to_string(size.height);
}

// One frame per size, in I420 as a camera hands it over.
struct Frame {
    explicit Frame(const Size &size)
        : planes(SkinGlowReference::toI420(SkinGlowReference::makeFrame(
              SkinGlowReference::FrameKind::SkinPatch, size.width, size.height)))
    {
    }
    unsigned char *pointers[3] = {nullptr, nullptr, nullptr};
    // The pointers are set again on every call, so they stay right even if the Frame was copied.
    // They are valid only while this Frame lives and its planes are not resized.
    unsigned char **data()
    {
        pointers[0] = planes.y.data();
        pointers[1] = planes.u.data();
        pointers[2] = planes.v.data();
        return pointers;
    }
    SkinGlowReference::Planes planes;
};

FaceBeauty::SkinGlow *openGlow(const Size &size)
{
    // One instance per size, kept until the process exits, so the chains at that size share it and
    // opening stays outside the timed loop.
    static std::map<std::string, std::unique_ptr<FaceBeauty::SkinGlow>> open;
    // A reference to the map's slot: a new size starts as null, and the assignment below stores
    // the instance for later calls.
    auto &glow = open[sizeName(size)];
    if (!glow) {
        glow = std::make_unique<FaceBeauty::SkinGlow>(logToStderr);
        if (!glow->open(size.width, size.height, nullptr, "yuv"))
            return nullptr;
    }
    return glow.get();
}

void BM_GL(benchmark::State &state, Size size, Chain chain)
{
    FaceBeauty::SkinGlow *glow = openGlow(size);
    if (!glow) {
        state.SkipWithError("open failed");
        return;
    }
    // Made once, before timing starts. Every iteration passes the same buffers, so whatever render
    // writes there is the next iteration's input.
    Frame frame(size);
    for (auto _ : state) {
        if (!glow->render(frame.data(), size.width, size.height, nullptr, chain.params.data(),
                          int(chain.params.size()))) {
            // SkipWithError does not leave a range-based loop by itself, hence the break.
            state.SkipWithError("render failed");
            break;
        }
        benchmark::DoNotOptimize(frame.planes.y.data());
    }
    // kIsRate divides by the elapsed time: 120 iterations in 2 seconds report 60 fps.
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_Reference(benchmark::State &state, Size size, Chain chain)
{
    Frame frame(size);
    for (auto _ : state) {
        SkinGlowReference::render(frame.data(), size.width, size.height, nullptr, "yuv",
                                  chain.params.data(), int(chain.params.size()));
        benchmark::DoNotOptimize(frame.planes.y.data());
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

// Keeps the time per frame of every run so the ratios can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &r : runs) {
            // Leaves out failed runs and the aggregate rows that repetitions add, such as mean and
            // median. The accumulated time is the total in seconds, so 0.5 s over 100 iterations
            // stores 0.005. A repeated run with the same name overwrites the earlier value.
            if (r.iterations > 0 && r.run_type == Run::RT_Iteration && !r.error_occurred)
                m_secondsPerFrame[r.benchmark_name()] = r.real_accumulated_time / double(r.iterations);
        }
        // The base class still prints the usual table.
        ConsoleReporter::ReportRuns(runs);
    }

    void printRatios() const
    {
        for (const Size &size : kSizes) {
            for (const Chain &chain : kChains) {
                // The library appends "/real_time" to runs registered with UseRealTime(), as in
                // "GL/640x480/skin/real_time". Without that suffix no lookup would match.
                const std::string tail = "/" + sizeName(size) + "/" + chain.name + "/real_time";
                const auto gl = m_secondsPerFrame.find("GL" + tail);
                const auto cpu = m_secondsPerFrame.find("Reference" + tail);
                // Either run can be absent, for instance through a benchmark filter or an error,
                // and then no ratio is printed.
                if (gl == m_secondsPerFrame.end() || cpu == m_secondsPerFrame.end() || gl->second <= 0)
                    continue;
                // Above 1 the GL path filters more frames per second than the reference.
                std::printf("%s %-8s GL %7.1f fps, reference %7.1f fps, GL / reference = %.2f\n",
                            sizeName(size).c_str(), chain.name, 1.0 / gl->second,
                            1.0 / cpu->second, cpu->second / gl->second);
            }
        }
    }

private:
    // Holds times, not rates, so the ratio is reference over GL: 0.020 s against 0.005 s is 50 fps
    // against 200 fps, or 4.00.
    std::map<std::string, double> m_secondsPerFrame;
};

} // namespace

int main(int argc, char **argv)
{
    for (const Size &size : kSizes) {
        for (const Chain &chain : kChains) {
            const std::string tail = "/" + sizeName(size) + "/" + chain.name;
            // Wall time is needed because llvmpipe renders on threads of its own, whose work the
            // calling thread's CPU time would miss.
            benchmark::RegisterBenchmark(("GL" + tail).c_str(), BM_GL, size, chain)
                ->UseRealTime()
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(("Reference" + tail).c_str(), BM_Reference, size, chain)
                ->UseRealTime()
                ->Unit(benchmark::kMillisecond);
        }
    }
    benchmark::Initialize(&argc, argv);
    // Initialize() has removed the flags it knows, so what is left is a mistyped or unsupported
    // argument.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
