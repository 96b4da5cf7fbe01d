// The cloud disk: a 10 000-entry listing from the reply body to the sorted folder model,
// against a plain QJsonDocument walk of the same body that touches every value once.
#include "bench/benchtimes.h"
#include "base/locale.h"
#include "orvane/http/filesystemhttphelper.h"
#include "orvane/mainwindow/filesystem/filesystemtablemodel.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

namespace {

QByteArray listingText(int entries)
{
    QJsonArray files;
    for (int i = 0; i < entries - 100; ++i) {
        files.append(QJsonObject{
            {"fileurl", QStringLiteral("https://cdn.example.com/netdisk/10001/slides %1.pptx").arg(i)},
            {"filepath", QStringLiteral("/Lessons/slides %1.%2").arg(i).arg(i % 3 ? "pptx" : "pdf")},
            {"transurl", QStringLiteral("https://cdn.example.com/trans/10001/slides %1/index.html").arg(i)},
            {"trans_status", i % 4},
            // Shuffled times, with runs of equal minutes so names decide too.
            {"create_time", 1765000000 + (i * 7919 % 5000) * 60},
            {"file_size", 400000 + i},
            {"upload_status", 2},
            {"trans_result_code", 0},
            {"trans_zip_url", QStringLiteral("https://cdn.example.com/trans/10001/%1.zip").arg(i)},
            {"public", false},
        });
    }
    QJsonArray dirs;
    for (int i = 0; i < 100; ++i)
        dirs.append(QJsonObject{{"dir", QStringLiteral("/Lessons/unit %1").arg(i * 37 % 100)},
                                {"create_time", 1765000000}, {"public", i < 3}});
    return QJsonDocument(QJsonObject{{"code", 0}, {"msg", "ok"}, {"cd_dir", "/Lessons/"}, {"files", files},
                                     {"dirs", dirs}, {"public", false}})
        .toJson(QJsonDocument::Compact);
}

const QByteArray &listing()
{
    static const QByteArray text = listingText(10000);
    return text;
}

qint64 walk(const QJsonValue &value)
{
    if (value.isObject()) {
        qint64 sum = 0;
        const QJsonObject object = value.toObject();
        for (auto it = object.constBegin(); it != object.constEnd(); ++it)
            sum += walk(it.value());
        return sum;
    }
    if (value.isArray()) {
        qint64 sum = 0;
        for (const QJsonValue &element : value.toArray())
            sum += walk(element);
        return sum;
    }
    if (value.isString())
        return value.toString().size();
    return qint64(value.toDouble());
}

void BM_ListingPlainWalk(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(walk(QJsonDocument::fromJson(listing()).object()));
}

void BM_ListingToSortedModel(benchmark::State &state)
{
    OV::FileSystemTableModel model;
    for (auto _ : state) {
        auto resp = QSharedPointer<OV::FSCDResponse>::create();
        OV::readFSListing(listing(), resp.data());
        model.slotCdReply(resp);
        model.sort();
        if (model.rowCount() != 10000)
            state.SkipWithError("listing not shown");
        benchmark::DoNotOptimize(model.itemAt(0));
    }
}

// The reader's share alone: the reply body to its record.
void BM_ListingRead(benchmark::State &state)
{
    for (auto _ : state) {
        OV::FSCDResponse resp;
        OV::readFSListing(listing(), &resp);
        benchmark::DoNotOptimize(resp.files.size());
    }
}

// The model's share alone: the same reply already read into its record.
void BM_RecordToSortedModel(benchmark::State &state)
{
    OV::FileSystemTableModel model;
    auto parsed = QSharedPointer<OV::FSCDResponse>::create();
    OV::readFSListing(listing(), parsed.data());
    for (auto _ : state) {
        model.slotCdReply(parsed);
        model.sort();
        benchmark::DoNotOptimize(model.itemAt(0));
    }
}

} // namespace

BENCHMARK(BM_ListingPlainWalk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListingToSortedModel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListingRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecordToSortedModel)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    OV::Locale::instance().Load(QStringLiteral(":/Locales/zh-CN.txt"));
    benchmark::Initialize(&argc, argv);
    // The body is built before timing, not inside the walk's first iteration.
    benchmark::DoNotOptimize(listing().size());
    OV::Bench::TimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    double ours = 0;
    double base = 0;
    if (reporter.pair("BM_ListingToSortedModel", "BM_ListingPlainWalk", &ours, &base)) {
        // Speed against the walk: 1.0 is as fast, the target is 0.5 or more.
        std::printf("\nlisting to sorted model against a plain QJsonDocument walk: %.2fx (%.2f ms against %.2f ms)\n",
                    base / ours, ours, base);
    }
    benchmark::Shutdown();
    return 0;
}
