// The teacher's statistics window taking a new status of a full class (200 students, five
// questions answered), against reading that status from its JSON, in the same run.

#include "benchtimes.h"

#include "orvane/classroomwindow/gadget/answercard/answerstatistics.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

#include <cstdio>
#include <memory>

namespace {

constexpr int kStudents = 200;
constexpr int kQuestions = 5;
constexpr qint64 kStart = 1765790000000LL;

// Builds the same status on every run. Times add up per student, so each answer is later than the
// one before: student 0 answers at kStart + 1000, then at + 2101. The slowest student ends at +
// 42825, well before the server time of + 600000.
QJsonObject classStatus()
{
    static const char *const options[] = {"ABCD", "ABC", "ABCDEF", "AB", "ABCDE"};
    static const char *const results[] = {"AC", "B", "DF", "A", "BCE"};
    static const char *const picks[] = {"A", "B", "C", "AC", "BD", "DF", "E", "BCE"};
    QJsonObject map;
    for (int s = 0; s < kStudents; ++s) {
        QJsonArray answers;
        qint64 ts = kStart;
        for (int q = 0; q < kQuestions; ++q) {
            ts += 1000 + (s * 37 + q * 101) % 20000;
            answers.append(QJsonObject{{"answer", picks[(s + q) % 8]}, {"answer_ts", ts}});
        }
        // arg() replaces both %1, giving keys such as "100000/Student 100000".
        map.insert(QStringLiteral("%1/Student %1").arg(100000 + s), answers);
    }
    QJsonArray o, r;
    for (int q = 0; q < kQuestions; ++q) {
        o.append(options[q]);
        r.append(results[q]);
    }
    return QJsonObject{{"card_flag", 1}, {"card_option", o}, {"card_result", r}, {"card_start_ts", kStart},
                       {"server_now_ts", kStart + 600000}, {"user_answers_map", map}};
}

// Both benchmarks share this one object, so they work on the same input and building it is not
// timed.
const QJsonObject &statusJson()
{
    static const QJsonObject json = classStatus();
    return json;
}

void BM_ReadAnswerCardStatus(benchmark::State &state)
{
    const QJsonObject &json = statusJson();
    for (auto _ : state) {
        OV::AnswerCardGadgetStatus status = OV::readAnswerCardStatus(json);
        // Keeps the compiler from dropping the otherwise unused result.
        benchmark::DoNotOptimize(status);
    }
}
BENCHMARK(BM_ReadAnswerCardStatus)->Unit(benchmark::kMillisecond);

void BM_UpdateStatus(benchmark::State &state)
{
    // Reading the status, building the window and its first show all happen before the loop, so
    // they stay out of the timing. The loop does not run the event loop itself, so repaints posted
    // for later are not counted.
    const OV::AnswerCardGadgetStatus status = OV::readAnswerCardStatus(statusJson());
    OV::AnswerStatisticsWidget window(status);
    window.show();
    QCoreApplication::processEvents();
    for (auto _ : state) {
        window.updateStatus(status);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_UpdateStatus)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // Set before anything asks for a path, so that the run uses Qt's test locations instead of the
    // user's own.
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    // Discards Qt's log messages, which would otherwise mix with the results.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    benchmark::Initialize(&argc, argv);
    OV::Bench::TimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    double update = 0;
    double read = 0;
    // An update of 4 ms against a read of 2 ms prints 2.00x and "met"; exactly 10 ms counts as
    // missed. The verdict is only printed: the exit code is 0 either way.
    if (reporter.pair("BM_UpdateStatus", "BM_ReadAnswerCardStatus", &update, &read)) {
        std::printf("\nStatistics of %d students x %d questions: updateStatus %.3f ms, reading the status %.3f ms, "
                    "%.2fx; target under 10 ms: %s\n",
                    kStudents, kQuestions, update, read, update / read, update < 10.0 ? "met" : "missed");
    }
    return 0;
}
