// The teacher's gift table: building the roster and its rows for 30 and 200 students, and one
// repaint of the table with every avatar already scaled and cached; against a QStandardItemModel
// table of the same rows (name, state text, avatar icon) built and repainted the same way.

#include "benchsmoke.h"
#include "benchtimes.h"

#include "orvane/classroomwindow/score/teacher/scoreusergiftinfomanager.h"
#include "orvane/classroomwindow/score/teacher/scoreusergifttable.h"
#include "orvane/common/currentusersession.h"

#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QStandardItemModel>
#include <QStandardPaths>
#include <QTableView>
#include <QThreadPool>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

namespace {

constexpr int kViewHeight = 600; // ten rows of 60 px

// Gives every third student a gift, 10 of 30 or 67 of 200, and leaves the others' gift fields at
// their defaults. Each photo address is different, so each student has an avatar file of their
// own.
OV::GetUserGiftInfoResponse rosterReply(int students)
{
    OV::GetUserGiftInfoResponse reply;
    reply.code = 0;
    for (int i = 0; i < students; ++i) {
        OV::UserGiftInfo info;
        info.uid = uint(30000 + i);
        info.mem_name = QStringLiteral("Student %1").arg(i);
        info.photo_url = QStringLiteral("http://127.0.0.1:1/photos/%1/avatar.png").arg(i);
        if (i % 3 == 0) {
            info.gift_name = QStringLiteral("Gift %1").arg(i);
            info.gift_id = 300 + i;
        }
        reply.infos << info;
    }
    return reply;
}

// Avatar files in the user's temporary folder, as the download sequence leaves them.
void writeAvatars(const OV::GetUserGiftInfoResponse &reply)
{
    QImage avatar(120, 120, QImage::Format_ARGB32);
    for (const OV::UserGiftInfo &info : reply.infos) {
        // The remainder keeps the hue within the 0 to 359 that fromHsv() accepts. Uid 30000 gives
        // hue 120, and 200 students run from 120 to 319 without a repeat.
        avatar.fill(QColor::fromHsv(int(info.uid % 360), 160, 220));
        avatar.save(OV::CurrentUserSession::cacheFilePathFor(info.photo_url), "PNG");
    }
}

// Members are destroyed in reverse order, so the view and its model go before the roster whose
// items the model was given. Keep the roster declared first.
struct GiftTable
{
    std::unique_ptr<OV::ScoreUserGiftInfoManager> roster;
    std::unique_ptr<OV::ScoreUserGiftTableView> view;

    explicit GiftTable(const OV::GetUserGiftInfoResponse &reply)
        : roster(std::make_unique<OV::ScoreUserGiftInfoManager>(nullptr))
        , view(std::make_unique<OV::ScoreUserGiftTableView>())
    {
        roster->setUserGiftInfos(reply);
        for (OV::ScoreUserGiftInfoItem *item : roster->items())
            item->setAbsent(false);
        view->giftModel()->setItems(roster->items());
    }
};

// The view doesn't own the model, so the model is declared first and outlives it. The rows match
// the gift table's: avatar, name, and gift or reminder text.
struct PlainTable
{
    std::unique_ptr<QStandardItemModel> model;
    std::unique_ptr<QTableView> view;

    PlainTable(const OV::GetUserGiftInfoResponse &reply, const QPixmap &avatar)
        : model(std::make_unique<QStandardItemModel>(0, 3)), view(std::make_unique<QTableView>())
    {
        for (const OV::UserGiftInfo &info : reply.infos) {
            QList<QStandardItem *> row;
            auto *picture = new QStandardItem;
            // Each row shares the pixmap's data, so 200 rows don't hold 200 copies of the picture.
            picture->setData(avatar, Qt::DecorationRole);
            row << picture << new QStandardItem(info.mem_name)
                << new QStandardItem(info.gift_name.isEmpty() ? QStringLiteral("提醒选择礼物") : info.gift_name);
            model->appendRow(row);
        }
        view->setModel(model.get());
        view->horizontalHeader()->hide();
        view->verticalHeader()->hide();
        view->verticalHeader()->setDefaultSectionSize(60);
        // Widths are set after setModel(), because the header has no sections to resize before
        // that. Together they take 376 of the 390 px that show() gives the view.
        view->setColumnWidth(0, 88);
        view->setColumnWidth(1, 155);
        view->setColumnWidth(2, 133);
    }
};

// The repaint benchmarks need this first: repaint() does nothing on a hidden widget. Processing
// events here keeps the first layout out of the timed loop.
void show(QTableView *view)
{
    view->resize(390, kViewHeight);
    view->show();
    QCoreApplication::processEvents();
}

// Paints until every avatar scaling has ended and its result is in the cache.
void warmAvatars(QTableView *view)
{
    // Runs a fixed number of rounds. In each, the paint may start scalings on the pool, the wait
    // lets them end, and the event calls deliver what they posted, so the next paint can use it.
    for (int round = 0; round < 20; ++round) {
        view->viewport()->repaint();
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

void BM_GiftRoster(benchmark::State &state)
{
    const OV::GetUserGiftInfoResponse reply = rosterReply(int(state.range(0)));
    for (auto _ : state) {
        // The table is built and destroyed within the iteration, so the time covers both; the
        // reply is made once outside the loop. Nothing is shown or painted here.
        GiftTable table(reply);
        benchmark::DoNotOptimize(table.view->giftModel()->rowCount());
    }
}

void BM_PlainRoster(benchmark::State &state)
{
    const OV::GetUserGiftInfoResponse reply = rosterReply(int(state.range(0)));
    // Left unfilled, since this benchmark never paints it.
    const QPixmap avatar(68, 68);
    for (auto _ : state) {
        PlainTable table(reply, avatar);
        benchmark::DoNotOptimize(table.model->rowCount());
    }
}

void BM_GiftRepaint(benchmark::State &state)
{
    const OV::GetUserGiftInfoResponse reply = rosterReply(int(state.range(0)));
    // The files have to exist before the table is first painted, and the warm-up must end before
    // the timed loop, or the loop would include loading and scaling.
    writeAvatars(reply);
    GiftTable table(reply);
    show(table.view.get());
    warmAvatars(table.view.get());
    for (auto _ : state)
        table.view->viewport()->repaint();
}

void BM_PlainRepaint(benchmark::State &state)
{
    const OV::GetUserGiftInfoResponse reply = rosterReply(int(state.range(0)));
    QPixmap avatar(34, 34);
    // A new pixmap has undefined contents, and this one is painted.
    avatar.fill(Qt::gray);
    PlainTable table(reply, avatar);
    show(table.view.get());
    for (auto _ : state)
        table.view->viewport()->repaint();
}

} // namespace

// The arguments and the minimum time become part of the run's name, such as
// BM_GiftRoster/30/min_time:0.300. main() rebuilds these names to find its pairs, so a change here
// needs the same change there.
BENCHMARK(BM_GiftRoster)->Arg(30)->Arg(200)->Unit(benchmark::kMicrosecond)->Apply(OV::Bench::minTime<300>);
BENCHMARK(BM_PlainRoster)->Arg(30)->Arg(200)->Unit(benchmark::kMicrosecond)->Apply(OV::Bench::minTime<300>);
BENCHMARK(BM_GiftRepaint)->Arg(30)->Arg(200)->Unit(benchmark::kMicrosecond)->Apply(OV::Bench::minTime<300>);
BENCHMARK(BM_PlainRepaint)->Arg(30)->Arg(200)->Unit(benchmark::kMicrosecond)->Apply(OV::Bench::minTime<300>);

int main(int argc, char **argv)
{
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    // Created before the benchmarks run because writeAvatars() asks the session class for its file
    // paths; destroyed after the results are printed.
    OV::CurrentUserSession::create(QStringLiteral("bench-score"));
    benchmark::Initialize(&argc, argv);
    OV::Bench::TimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nGift table against a QStandardItemModel table (same run, microseconds):\n");
    for (const char *what : {"Roster", "Repaint"}) {
        for (int students : {30, 200}) {
            double ours = 0;
            double base = 0;
            bool found = false;
            // The name carries the run's limit: a minimum time, or one iteration in a smoke run.
            for (const char *limit : {"/min_time:0.300", "/iterations:1", ""}) {
                const std::string suffix = "/" + std::to_string(students) + limit;
                // Once a pair is found, the short circuit skips the remaining suffixes, so `ours`
                // and `base` keep the values of that match.
                found = found
                    || reporter.pair(std::string("BM_Gift") + what + suffix, std::string("BM_Plain") + what + suffix,
                                     &ours, &base);
            }
            // A benchmark left out by a command-line filter has no pair, and its line is skipped
            // rather than printed with zeros.
            if (!found)
                continue;
            // The times are in microseconds, so 16000 is 16 ms. A repaint of 8000 against 4000
            // prints 2.00x and "under 16 ms"; roster lines carry no such remark.
            std::printf("  %-7s %3d students: gift table %9.1f, plain table %9.1f, %.2fx%s\n", what, students, ours,
                        base, ours / base,
                        std::string(what) == "Repaint" ? (ours < 16000 ? " (under 16 ms)" : " (over 16 ms)") : "");
        }
    }
    OV::CurrentUserSession::destroy();
    return 0;
}
