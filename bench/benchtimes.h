#pragma once

// A console reporter that also keeps each benchmark's adjusted real time per iteration (in the
// benchmark's own unit), so a program can print ratios against its baseline after the run.

#include <benchmark/benchmark.h>

#include <map>
#include <string>

namespace OV {
namespace Bench {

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
