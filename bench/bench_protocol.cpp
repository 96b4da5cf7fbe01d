// Commands parsed and serialised per second by the classroom codec, against plain
// QJsonDocument work on the same texts (parsing only / writing only), measured in the same run.

#include "orvane/common/protocol/cmdcodec.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

// A mix of what a classroom sends most: control messages, courseware state and board objects.
const std::vector<QByteArray> &sampleTexts()
{
    // Built on the first call and shared by all four benchmarks, so the codec and its baseline
    // work on the same bytes. Adjacent raw strings with no comma between them join into one text,
    // so the list holds eight texts although it spans more literals. A stray comma would split a
    // text into two broken pieces.
    static const std::vector<QByteArray> texts = {
        R"({"data":{"uid":42},"to_uid":0,"type":2,"ver":1})",
        R"({"data":{"time":300},"to_uid":0,"type":24,"ver":1})",
        R"({"data":{"cw_cmd_type":3,"cw_id":12,"cw_zorder":0,"detail":{"flag":1,"slide":3,"step":2}},"to_uid":0,"type":5,"ver":1})",
        R"({"data":{"cw_cmd_type":1,"cw_id":10,"cw_zorder":0,"detail":{"color":2,"creator_id":9,"font_size":24,"height":0,)"
        R"("object_id":101,"object_type":1,"page":1,"pos_x":960,"pos_y":540,"value":"Hello board","width":0,"z":3}},"to_uid":0,"type":5,"ver":1})",
        R"({"data":{"cw_cmd_type":1,"cw_id":10,"cw_zorder":0,"detail":{"color":4,"creator_id":9,"object_id":104,"object_type":4,"page":0,)"
        R"("points":[{"p":0,"x":1,"y":2},{"p":0,"x":3,"y":4},{"p":1,"x":5,"y":6},{"p":1,"x":7,"y":8}],"style":2,"type":52,"width":3,"z":6}},)"
        R"("to_uid":0,"type":5,"ver":1})",
        R"({"data":{"bookmark":[{"desc":"intro","pos":3}],"cw_conv_url":"https://example.com/c","cw_flags":1,"cw_id":11,)"
        R"("cw_name":"lesson.pdf","cw_netpath":"/a/b","cw_ori_url":"https://example.com/o","cw_package_url":"","cw_type":2,)"
        R"("cw_zorder":2,"uid":9},"to_uid":0,"type":4,"ver":1})",
        R"({"data":{"data":[{"height":225,"index":1,"state":2,"uid":5,"width":300,"x":9600,"y":5400},)"
        R"({"height":225,"index":2,"state":0,"uid":6,"width":300,"x":0,"y":0}]},"to_uid":0,"type":9,"ver":1})",
        R"({"data":{"available":true,"groups":[{"id":0,"praise_count":0},{"id":1,"praise_count":3}],"user_info_length":7},)"
        R"("to_uid":0,"type":44,"ver":1})",
    };
    return texts;
}

// One iteration parses all eight texts, so the printed time per iteration is for the whole set.
// Releasing each returned command is part of the measured time.
void BM_ParseCmd(benchmark::State &state)
{
    const auto &texts = sampleTexts();
    for (auto _ : state) {
        for (const QByteArray &t : texts)
            benchmark::DoNotOptimize(OV::parseCmd(t));
    }
    // Counts texts, not iterations: 1000 iterations over 8 texts give 8000 items, so items per
    // second reads as commands per second.
    state.SetItemsProcessed(state.iterations() * int64_t(texts.size()));
}

void BM_BaselineFromJson(benchmark::State &state)
{
    const auto &texts = sampleTexts();
    for (auto _ : state) {
        for (const QByteArray &t : texts)
            benchmark::DoNotOptimize(QJsonDocument::fromJson(t));
    }
    state.SetItemsProcessed(state.iterations() * int64_t(texts.size()));
}

void BM_SerializeCmd(benchmark::State &state)
{
    // Parsed once before the timed loop, so only serializeCmd() is measured. The vector owns the
    // commands and the loop passes raw pointers, so it must live until the loop ends.
    std::vector<std::shared_ptr<OV::BaseCmd>> commands;
    for (const QByteArray &t : sampleTexts())
        commands.push_back(OV::parseCmd(t));
    for (auto _ : state) {
        for (const auto &c : commands)
            benchmark::DoNotOptimize(OV::serializeCmd(c.get()));
    }
    state.SetItemsProcessed(state.iterations() * int64_t(commands.size()));
}

void BM_BaselineToJson(benchmark::State &state)
{
    // Parsed ahead as in BM_SerializeCmd, which leaves only the writing in the timed loop. Compact
    // output adds no indentation, so no time goes into extra whitespace.
    std::vector<QJsonDocument> docs;
    for (const QByteArray &t : sampleTexts())
        docs.push_back(QJsonDocument::fromJson(t));
    for (auto _ : state) {
        for (const QJsonDocument &d : docs)
            benchmark::DoNotOptimize(d.toJson(QJsonDocument::Compact));
    }
    state.SetItemsProcessed(state.iterations() * int64_t(docs.size()));
}

BENCHMARK(BM_ParseCmd);
BENCHMARK(BM_BaselineFromJson);
BENCHMARK(BM_SerializeCmd);
BENCHMARK(BM_BaselineToJson);

// Keeps the time per iteration of every run so the ratios can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    // The library calls this as results come in. It must pass the runs on to ConsoleReporter, or
    // the usual table would not be printed.
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &r : runs) {
            // Aggregate rows such as mean or median are not single runs and are left out, as are
            // runs with no iterations. With repetitions, the last one under a name replaces those
            // before it.
            if (r.iterations > 0 && r.run_type == Run::RT_Iteration)
                m_nsPerIteration[r.benchmark_name()] = r.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // Both times are for the same eight texts in the same unit, so they divide directly: 2000 for
    // the codec and 3000 for the baseline print 1.50.
    void printRatio(const char *what, const std::string &codec, const std::string &baseline) const
    {
        const auto c = m_nsPerIteration.find(codec);
        const auto b = m_nsPerIteration.find(baseline);
        // A benchmark left out by a command-line filter has no entry, so its ratio is skipped. The
        // last test keeps the division from meeting zero.
        if (c == m_nsPerIteration.end() || b == m_nsPerIteration.end() || c->second <= 0)
            return;
        // Above 1 the codec handles more commands per second than the baseline handles texts.
        std::printf("%s: codec / QJsonDocument throughput ratio = %.2f\n", what, b->second / c->second);
    }

private:
    std::map<std::string, double> m_nsPerIteration;
};

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The names must match the registered function names exactly; after a rename the lookup fails
    // and the line silently disappears.
    reporter.printRatio("parse", "BM_ParseCmd", "BM_BaselineFromJson");
    reporter.printRatio("serialise", "BM_SerializeCmd", "BM_BaselineToJson");
    benchmark::Shutdown();
    return 0;
}
