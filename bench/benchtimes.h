#pragma once

// Paired timing against a baseline on the thread's CPU clock, and a console reporter that also
// keeps each benchmark's adjusted real time per iteration (in the benchmark's own unit), so a
// program can print ratios against its baseline after the run.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <ctime>
#include <map>
#include <string>

namespace OV {
namespace Bench {

// The calling thread's CPU time in nanoseconds: what a paired measurement compares when the
// machine is shared and wall time is not steady.
inline int64_t threadCpuNs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// The thread CPU time one call of work takes.
template <class Work>
int64_t threadCpuTimed(Work &&work)
{
    const int64_t t0 = threadCpuNs();
    work();
    return threadCpuNs() - t0;
}

// The mean thread CPU time per iteration of a baseline and of our work.
struct PairTimes
{
    double baseNs = 0;
    double oursNs = 0;
};

struct Untimed
{
    void operator()() const {}
};

// Runs the baseline and our work in turns, once each per iteration, each timed on this
// thread's CPU clock, so a busy machine slows both alike, after one untimed round of each, so
// neither pays for the first use of a font, a style or a cache. Each tidy runs untimed after
// its work. Sets the counters baseline_us, ours_us and ratio.
template <class Base, class Ours, class BaseTidy = Untimed, class OursTidy = Untimed>
PairTimes timeInTurns(benchmark::State &state, Base &&base, Ours &&ours,
                      BaseTidy &&baseTidy = {}, OursTidy &&oursTidy = {})
{
    base();
    baseTidy();
    ours();
    oursTidy();
    int64_t baseNs = 0;
    int64_t oursNs = 0;
    for (auto _ : state) {
        baseNs += threadCpuTimed(base);
        baseTidy();
        oursNs += threadCpuTimed(ours);
        oursTidy();
    }
    const double n = double(state.iterations());
    const PairTimes times{baseNs / n, oursNs / n};
    state.counters["baseline_us"] = times.baseNs / 1e3;
    state.counters["ours_us"] = times.oursNs / 1e3;
    state.counters["ratio"] = baseNs > 0 ? double(oursNs) / double(baseNs) : 0.0;
    return times;
}

class TimesReporter final : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            if (run.run_type == Run::RT_Iteration && run.iterations > 0)
                m_times[run.benchmark_name()] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // The time of both benchmarks, when both ran and the baseline took any time at all.
    bool pair(const std::string &ours, const std::string &base, double *oursTime, double *baseTime) const
    {
        const auto o = m_times.find(ours);
        const auto b = m_times.find(base);
        if (o == m_times.end() || b == m_times.end() || b->second <= 0 || o->second <= 0)
            return false;
        *oursTime = o->second;
        *baseTime = b->second;
        return true;
    }

private:
    std::map<std::string, double> m_times;
};

} // namespace Bench
} // namespace OV
