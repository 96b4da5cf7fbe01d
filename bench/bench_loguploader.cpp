// One log-uploader pass over 1000 rows (read, headers, offer to a library that does nothing)
// against a plain SELECT of the same rows, in the same run.
#include "bench/benchtimes.h"
#include "base/loguploadrecord.h"
#include "base/singleapplication.h"
#include "loguploader/uploader.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <cstdio>
#include <map>

namespace {
constexpr int kRows = 1000;
// Set in main before the benchmarks run; both benchmarks read the same database file.
QString g_database;
QString g_dataDir;

// Answers the uploader without doing any transfer, so a pass costs only the uploader's own work.
class NoopLibrary final : public OV::UploadLibrary
{
public:
    bool init(const std::string &, const std::string &, const char *) override { return true; }
    void registerProgress(FerryboxProgressCallback, void *) override {}
    int uploadFile(const char *, FerryboxHeaders &headers) override
    {
        // Using the headers keeps the work of building them from being optimised away.
        benchmark::DoNotOptimize(headers.size());
        // Refused at once, so the next pass offers the file again.
        return kFerryboxBadFile;
    }
    void destroy() override {}
};

// Calls the timer's handler directly, so one iteration is one pass and no waiting is measured.
void BM_UploaderPass(benchmark::State &state)
{
    NoopLibrary library;
    OV::Uploader::Options options;
    options.databasePath = g_database;
    options.dataDir = g_dataDir;
    options.configDir = g_dataDir;
    // One hour, far longer than the benchmark, so a scheduled pass does not mix with those called
    // by hand.
    options.passIntervalMs = 60 * 60 * 1000;
    // The library refuses all files, so without these two limits, no backoff and about a thousand
    // million failures, later passes could have fewer rows to offer than the first.
    options.maxBackoffPasses = 0;
    options.maxFailures = 1 << 30;
    OV::Uploader uploader(&library, options);
    uploader.init();
    for (auto _ : state)
        uploader.OnUploadFileTimer();
    // Counts a pass as kRows items, which holds as long as the refused rows stay in the table.
    state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_BaselineSelect(benchmark::State &state)
{
    // A connection name of its own keeps this apart from other connections in the process.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("baseline"));
    db.setDatabaseName(g_database);
    db.open();
    for (auto _ : state) {
        QSqlQuery query(db);
        query.exec(QStringLiteral("select * from LogUploadRecord_v2"));
        int rows = 0;
        // Reading a column as text makes the baseline fetch data from the rows and not just step
        // over them.
        while (query.next())
            rows += query.value(13).toString().size() > 0;
        benchmark::DoNotOptimize(rows);
    }
    db.close();
    // The last handle has to be let go before removeDatabase, or Qt warns that the connection is
    // still in use.
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("baseline"));
    state.SetItemsProcessed(state.iterations() * kRows);
}

BENCHMARK(BM_UploaderPass)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BaselineSelect)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    QTemporaryDir dir;
    g_database = dir.filePath(QStringLiteral("upload_info"));
    g_dataDir = dir.path();
    // Holding the main program's key (or finding it held) keeps the pass from its quit test, as
    // while the main program runs.
    OV::SingleApplication::create(QStringLiteral("mervik_classroom"));
    {
        // Filled inside its own scope, so the store is gone before the benchmarks open the
        // database.
        OV::LogUploadRecord store(g_database, QStringLiteral("filler"));
        store.Init();
        // Fetches the store's connection by name, so the transaction below covers the rows it
        // adds.
        QSqlDatabase db = QSqlDatabase::database(QStringLiteral("filler"));
        // One commit for 1000 rows; otherwise SQLite would commit each insert separately, which is
        // much slower.
        db.transaction();
        for (int i = 0; i < kRows; ++i) {
            OV::LogUploadRecord::UploadRecord row;
            row.logType = QStringLiteral("4");
            row.createTime = QString::number(QDateTime::currentSecsSinceEpoch());
            row.userPhoneNum = QStringLiteral("88888888");
            row.filePath = dir.filePath(QStringLiteral("run%1.txt").arg(i));
            // Opening creates an empty file, and the temporary QFile closes it at once. Each row
            // thus names a file that exists.
            QFile(row.filePath).open(QIODevice::WriteOnly);
            row.flag = 1;
            store.AddRecord(row);
        }
        db.commit();
    }
    OV::Bench::TimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    double pass = 0;
    double base = 0;
    // Needs both results, so a filtered run prints no ratio. A pass of 30 ms against a SELECT of
    // 10 ms shows 3.00.
    if (reporter.pair("BM_UploaderPass", "BM_BaselineSelect", &pass, &base))
        std::printf("uploader pass over %d rows: %.2f ms, plain SELECT: %.2f ms, ratio = %.2f\n", kRows, pass,
                    base, pass / base);
    OV::SingleApplication::destroy();
    benchmark::Shutdown();
    return 0;
}
