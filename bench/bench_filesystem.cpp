// The cloud disk: a 10 000-entry listing from the reply body to the sorted folder model,
// against a plain QJsonDocument walk of the same body that touches every value once.
#include "bench/benchtimes.h"
#include "base/locale.h"
#include "orvane/http/filesystemhttphelper.h"
#include "orvane/mainwindow/filesystem/filesystemnotifier.h"
#include "orvane/mainwindow/filesystem/filesystemtablemodel.h"
#include "orvane/mainwindow/filesystem/filesystemtableview.h"

#include <QApplication>
#include <QDateTime>
#include <QHash>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTableView>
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

// ---------------------------------------------------------------- the page's table
// A 5,000-row folder from the reply to the first paint of the table, one filter keystroke to
// its repaint, and a burst of conversion-status pushes (each repainted), through the cloud
// table (its model, delegate and view) against a plain QTableView over a QStandardItemModel
// of the same rows. All on the GUI thread, painted synchronously.

constexpr int kPageRows = 5000;
constexpr int kPushes = 100;

const QByteArray &pageListing()
{
    static const QByteArray text = listingText(kPageRows);
    return text;
}

// Renders the table's visible rows now (a grab paints whether or not the window is exposed).
void paintNow(QTableView *view)
{
    benchmark::DoNotOptimize(view->viewport()->grab().cacheKey());
}

QTableView *cloudTable()
{
    static OV::FileSystemTableView *view = [] {
        auto *v = new OV::FileSystemTableView;
        v->resize(1000, 700);
        v->show();
        return v;
    }();
    return view;
}

// The cloud table with the page's listing in its model, painted once.
QTableView *listedCloudTable()
{
    QTableView *view = cloudTable();
    auto resp = QSharedPointer<OV::FSCDResponse>::create();
    OV::readFSListing(pageListing(), resp.data());
    OV::GlobalFileSystemModel::instance()->slotCdReply(resp);
    paintNow(view);
    return view;
}

// The plain table: the same reply walked with QJsonDocument into text items.
struct PlainTable
{
    QStandardItemModel model;
    QSortFilterProxyModel proxy;
    QTableView view;
    QHash<QString, int> rowOfPath;
    PlainTable()
    {
        proxy.setSourceModel(&model);
        proxy.setFilterKeyColumn(1);
        view.setModel(&proxy);
        view.resize(1000, 700);
        view.show();
    }
    void fill(const QByteArray &body)
    {
        model.clear();
        rowOfPath.clear();
        model.setColumnCount(7);
        const QJsonObject root = QJsonDocument::fromJson(body).object();
        for (const QJsonValue &value : root.value("dirs").toArray()) {
            const QJsonObject dir = value.toObject();
            const QString path = dir.value("dir").toString();
            model.appendRow({new QStandardItem, new QStandardItem(path.section('/', -1)),
                             new QStandardItem(QStringLiteral("-")), new QStandardItem,
                             new QStandardItem, new QStandardItem, new QStandardItem});
        }
        for (const QJsonValue &value : root.value("files").toArray()) {
            const QJsonObject file = value.toObject();
            const QString path = file.value("filepath").toString();
            const qint64 size = qint64(file.value("file_size").toDouble());
            const QString when = QDateTime::fromSecsSinceEpoch(qint64(file.value("create_time").toDouble()))
                                     .toString(QStringLiteral("yyyy/MM/dd hh:mm"));
            rowOfPath.insert(path, model.rowCount());
            model.appendRow({new QStandardItem, new QStandardItem(path.section('/', -1)),
                             new QStandardItem(QString::number(size / 1024.0, 'f', 1) + QStringLiteral("KB")),
                             new QStandardItem(when),
                             new QStandardItem(QString::number(file.value("trans_status").toInt())),
                             new QStandardItem, new QStandardItem});
        }
    }
};

PlainTable &plainTable()
{
    static PlainTable *table = new PlainTable;
    return *table;
}

void BM_PageFirstPaint(benchmark::State &state)
{
    QTableView *view = cloudTable();
    auto *model = OV::GlobalFileSystemModel::instance();
    for (auto _ : state) {
        auto resp = QSharedPointer<OV::FSCDResponse>::create();
        OV::readFSListing(pageListing(), resp.data());
        model->slotCdReply(resp);
        paintNow(view);
        if (model->rowCount() != kPageRows)
            state.SkipWithError("folder not shown");
    }
}

void BM_PlainFirstPaint(benchmark::State &state)
{
    PlainTable &plain = plainTable();
    for (auto _ : state) {
        plain.fill(pageListing());
        paintNow(&plain.view);
    }
}

void BM_PageFilterKey(benchmark::State &state)
{
    QTableView *view = listedCloudTable();
    auto *model = OV::GlobalFileSystemModel::instance();
    int turn = 0;
    for (auto _ : state) {
        // One more character, then back: each is one keystroke's filter.
        model->setFilter(turn++ % 2 ? QStringLiteral("slides 1") : QStringLiteral("slides 12"));
        paintNow(view);
    }
    model->setFilter(QString());
}

void BM_PlainFilterKey(benchmark::State &state)
{
    PlainTable &plain = plainTable();
    plain.fill(pageListing());
    paintNow(&plain.view);
    int turn = 0;
    for (auto _ : state) {
        plain.proxy.setFilterFixedString(turn++ % 2 ? QStringLiteral("slides 1") : QStringLiteral("slides 12"));
        paintNow(&plain.view);
    }
    plain.proxy.setFilterFixedString(QString());
}

// The status of visible rows changes (converting, converted), one push at a time.
void BM_PageStatusPushes(benchmark::State &state)
{
    QTableView *view = listedCloudTable();
    auto *model = OV::GlobalFileSystemModel::instance();
    int turn = 0;
    for (auto _ : state) {
        for (int i = 0; i < kPushes; ++i, ++turn) {
            OV::FileStatusInfo info;
            info.filepath = QStringLiteral("/Lessons/slides %1.%2").arg(turn % 10).arg(turn % 10 % 3 ? "pptx" : "pdf");
            info.trans_status = 1 + turn % 2;
            info.upload_status = 2;
            model->slotFileStatusUpdated(info);
            paintNow(view);
        }
    }
}

void BM_PlainStatusPushes(benchmark::State &state)
{
    PlainTable &plain = plainTable();
    plain.fill(pageListing());
    paintNow(&plain.view);
    int turn = 0;
    for (auto _ : state) {
        for (int i = 0; i < kPushes; ++i, ++turn) {
            const QString path = QStringLiteral("/Lessons/slides %1.%2").arg(turn % 10).arg(turn % 10 % 3 ? "pptx" : "pdf");
            const int row = plain.rowOfPath.value(path, -1);
            if (row >= 0)
                plain.model.item(row, 4)->setText(QString::number(1 + turn % 2));
            paintNow(&plain.view);
        }
    }
}

} // namespace

BENCHMARK(BM_ListingPlainWalk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListingToSortedModel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListingRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecordToSortedModel)->Unit(benchmark::kMillisecond);
// After the listing: the page's tables stay alive to the end.
BENCHMARK(BM_PageFirstPaint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainFirstPaint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PageFilterKey)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainFilterKey)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PageStatusPushes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainStatusPushes)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    OV::Locale::instance().Load(QStringLiteral(":/Locales/zh-CN.txt"));
    benchmark::Initialize(&argc, argv);
    // The body is built before timing, not inside the walk's first iteration.
    benchmark::DoNotOptimize(listing().size());
    benchmark::DoNotOptimize(pageListing().size());
    OV::Bench::TimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    double ours = 0;
    double base = 0;
    if (reporter.pair("BM_ListingToSortedModel", "BM_ListingPlainWalk", &ours, &base)) {
        // Speed against the walk: 1.0 is as fast, the target is 0.5 or more.
        std::printf("\nlisting to sorted model against a plain QJsonDocument walk: %.2fx (%.2f ms against %.2f ms)\n",
                    base / ours, ours, base);
    }
    const char *const pairs[][3] = {
        {"reply to first paint", "BM_PageFirstPaint", "BM_PlainFirstPaint"},
        {"filter keystroke to repaint", "BM_PageFilterKey", "BM_PlainFilterKey"},
        {"100 status pushes, each repainted", "BM_PageStatusPushes", "BM_PlainStatusPushes"},
    };
    for (const auto &pair : pairs) {
        // Time against the plain table: the target is 2.0 or less.
        if (reporter.pair(pair[1], pair[2], &ours, &base))
            std::printf("page, %s (%d rows): %.2fx a plain QTableView (%.2f ms against %.2f ms)\n",
                        pair[0], kPageRows, ours / base, ours, base);
    }
    benchmark::Shutdown();
    return 0;
}
