// Caller latency of one log line (1 and 8 threads) and lines per second that reach the file,
// against a plain locked write-and-flush per line and a direct stream write, measured in the
// same run.

#include "base/log.h"

#include <QCoreApplication>
#include <QFile>
#include <QMutex>
#include <QTemporaryDir>
#include <QTextStream>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

namespace {

QTemporaryDir *g_dir = nullptr;
OV::Log *g_log = nullptr;

// Shared by both throughput benchmarks and by the completeness check, so their times per batch can
// be compared directly.
constexpr int kBatchLines = 20000;

// Makes a running log that writes into the given folder. The settings are made before Start, and
// the caller owns the log and has to stop it.
std::unique_ptr<OV::Log> startedLog(const QString &folder)
{
    auto log = std::make_unique<OV::Log>();
    log->SetFilePrefix(QStringLiteral("Bench"));
    log->SetLogFolder(folder);
    log->SetUploaderProgram(QString());
    log->Start(QStringList());
    return log;
}

// Times only the call itself, not the arrival of the line in the file. qInfo goes to the message
// handler installed at that moment, so main starts its log before the benchmarks run.
void BM_LogCallerLatency(benchmark::State &state)
{
    // Local to each thread, so the threads share no counter whose contention would add to the
    // time.
    int i = 0;
    for (auto _ : state)
        qInfo("bench line %d from thread %d", ++i, state.thread_index());
    state.SetItemsProcessed(state.iterations());
}

// What a caller would pay if it wrote the line itself: one lock, one formatted write, a flush.
QMutex g_syncLock;
// Both point at locals of main, opened before the benchmarks start.
QFile *g_syncFile = nullptr;
QTextStream *g_syncStream = nullptr;

void BM_BaselineSyncWrite(benchmark::State &state)
{
    int i = 0;
    for (auto _ : state) {
        // Formatted before the lock is taken, so threads compete only for the write and the flush.
        // The file and line prefix is spelled out in the text here.
        const QString line = OV::Log::formatLine(
            OV::INFO, QStringLiteral("File:(bench_log.cpp) Line:(1)  bench line %1 from thread %2")
                          .arg(++i)
                          .arg(state.thread_index()));
        QMutexLocker locker(&g_syncLock);
        *g_syncStream << line;
        // Flushed while the lock is held, so a line has left the stream before another thread can
        // write.
        g_syncStream->flush();
    }
    state.SetItemsProcessed(state.iterations());
}

// The benchmark's own lines in the file, each whole.
int linesIn(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    // A line counts if it has the benchmark's text and still ends in the carriage return that
    // splitting at the newline leaves. A line cut short fails this test. The -1 above, for a file
    // that cannot be opened, can never equal the expected count.
    int count = 0;
    for (const QByteArray &line : file.readAll().split('\n'))
        count += line.contains(":reach line ") && line.endsWith('\r');
    return count;
}

// Times queueing 20000 lines and then stopping the log, so the result covers the way to the file
// and not only the calls.
void BM_LinesReachingFile(benchmark::State &state)
{
    int run = 0;
    int highWater = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // A new folder per iteration (reach1, reach2 and so on) keeps lines of earlier batches out
        // of the count.
        auto log = startedLog(g_dir->filePath(QStringLiteral("reach%1").arg(++run)));
        state.ResumeTiming();
        for (int i = 0; i < kBatchLines; ++i)
            log->LogMsg(OV::INFO, QStringLiteral("reach line %1").arg(i));
        log->Stop(); // returns once the writer has put every queued line on disk
        state.PauseTiming();
        // Keeps the largest backlog over the iterations of this run.
        highWater = std::max(highWater, log->queueHighWaterMark());
        const int written = linesIn(log->filePath());
        if (written != kBatchLines) {
            // Lost lines would make the log look fast, so the run is reported as an error instead
            // of a time. The loop has to be left after that.
            state.SkipWithError(QStringLiteral("%1 of %2 lines in the file")
                                    .arg(written)
                                    .arg(kBatchLines)
                                    .toUtf8()
                                    .constData());
            break;
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kBatchLines);
    state.counters["queue_high_water_lines"] = highWater;
}

// The lower bound for the batch: the same formatting, but one buffered stream without a lock or a
// second thread.
void BM_BaselineDirectStream(benchmark::State &state)
{
    int run = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QFile file(g_dir->filePath(QStringLiteral("direct%1.txt").arg(++run)));
        file.open(QIODevice::WriteOnly);
        QTextStream stream(&file);
        state.ResumeTiming();
        for (int i = 0; i < kBatchLines; ++i)
            stream << OV::Log::formatLine(OV::INFO, QStringLiteral("reach line %1").arg(i));
        // The text still in the stream's buffer has to reach the file before it closes. Both steps
        // are timed, as Stop is for the log.
        stream.flush();
        file.close();
    }
    state.SetItemsProcessed(state.iterations() * kBatchLines);
}

// The thread count and "/real_time" become part of the names that main passes to printRatio.
BENCHMARK(BM_LogCallerLatency)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_BaselineSyncWrite)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_LinesReachingFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BaselineDirectStream)->Unit(benchmark::kMillisecond)->UseRealTime();

// Prints the usual table and remembers the time of each run, so that main can compare pairs
// afterwards.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &r : runs) {
            if (r.iterations > 0 && r.run_type == Run::RT_Iteration)
                m_ns[r.benchmark_name()] = r.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // Above 1 the log is faster than the baseline.
    void printRatio(const char *what, const std::string &log, const std::string &baseline) const
    {
        // Prints nothing if either side was filtered out or the log's time is not positive, since
        // that time is the divisor.
        const auto l = m_ns.find(log);
        const auto b = m_ns.find(baseline);
        if (l == m_ns.end() || b == m_ns.end() || l->second <= 0)
            return;
        // For example, 900 for the baseline and 300 for the log print 3.00.
        std::printf("%s: baseline / log time ratio = %.2f\n", what, b->second / l->second);
    }

private:
    // Times by full benchmark name, in the unit of their registration. The throughput pair is in
    // milliseconds, so only ratios within a pair mean anything.
    std::map<std::string, double> m_ns;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;

    // Declared before the files and the log so that it is destroyed after them, when nothing in
    // the folder is open any more.
    QTemporaryDir dir;
    g_dir = &dir;
    QFile syncFile(dir.filePath(QStringLiteral("sync.txt")));
    syncFile.open(QIODevice::WriteOnly);
    QTextStream syncStream(&syncFile);
    g_syncFile = &syncFile;
    g_syncStream = &syncStream;
    auto log = startedLog(dir.filePath(QStringLiteral("latency")));
    g_log = log.get();

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Stopped before the high-water mark is read, so the figure covers the whole run.
    log->Stop();
    std::printf("caller latency run: queue high-water mark %d lines\n", log->queueHighWaterMark());
    reporter.printRatio("caller latency, 1 thread", "BM_LogCallerLatency/real_time/threads:1",
                        "BM_BaselineSyncWrite/real_time/threads:1");
    reporter.printRatio("caller latency, 8 threads", "BM_LogCallerLatency/real_time/threads:8",
                        "BM_BaselineSyncWrite/real_time/threads:8");
    reporter.printRatio("lines reaching the file", "BM_LinesReachingFile/real_time",
                        "BM_BaselineDirectStream/real_time");
    benchmark::Shutdown();
    return 0;
}
