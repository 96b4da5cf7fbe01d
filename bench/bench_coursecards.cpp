// Building the schedule's cards as a list scrolls: 30 coming and 30 past course cards made,
// polished and painted, against 60 frames of plain labels with the same texts and sizes, in
// the same run.

#include "benchtimes.h"

#include "base/locale.h"
#include "orvane/mainwindow/schedule/courseinfoboxwidget.h"
#include "orvane/mainwindow/schedule/courseinfohistoryboxwidget.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QStandardPaths>
#include <QThreadPool>
#include <QVBoxLayout>

#include <cstdio>
#include <memory>

namespace {

constexpr int kCardsEach = 30;

// Values vary by index so that the cards meet different states. Of the 30 courses, six (0, 5, 10
// and so on) get status_flag 2, the 15 odd ones get a record_url, and the ten multiples of 3 have
// an empty net_path. Course 0 has the flag but neither address; course 1 has both addresses and no
// flag.
QVector<QSharedPointer<OV::CourseInfoObject>> courses()
{
    QVector<QSharedPointer<OV::CourseInfoObject>> list;
    for (int i = 0; i < kCardsEach; ++i) {
        OV::CourseInfo info;
        info.course_id = QString::number(2026121500000000000LL + i);
        info.course_name = QStringLiteral("高一数学 第%1讲 函数与方程").arg(i + 1);
        info.course_time = 1765760400 + i * 3600;
        info.duration = 2700;
        info.record_dura = 2650000;
        info.invite_code = QString::number(4200000 + i);
        info.status_flag = i % 5 == 0 ? 2 : 0;
        info.is_record = 1;
        info.record_url = i % 2 ? QStringLiteral("https://records.example.com/r.mp4") : QString();
        info.mate_info.net_path = i % 3 ? QStringLiteral("/Lessons/第%1课.pdf").arg(i) : QString();
        info.teacher_info.nick_name = QStringLiteral("李老师");
        list << QSharedPointer<OV::CourseInfoObject>::create(info);
    }
    return list;
}

// The page is never shown, so it is polished and sized by hand. Polishing comes first because the
// style sheet can change the fonts and margins that adjustSize() measures. The fill wipes what the
// previous iteration left in the shared image.
void paint(QWidget &page, QImage &image)
{
    page.ensurePolished();
    page.adjustSize();
    image.fill(Qt::white);
    QPainter painter(&image);
    page.render(&painter);
}

void BM_BuildCards(benchmark::State &state)
{
    // The records and the image are made once, outside the timed loop, so neither counts towards
    // the cost of a card.
    const auto list = courses();
    QImage image(900, 9000, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        // The page owns its layout and every card, and dies at the end of the iteration.
        // Destroying the cards is therefore timed along with building them, as it is for the
        // labels below.
        QWidget page;
        auto *layout = new QVBoxLayout(&page);
        for (const auto &course : list) {
            auto *future = new OV::CourseInfoBoxWidget(&page);
            future->setCourse(course);
            layout->addWidget(future);
            auto *past = new OV::CourseInfoHistoryBoxWidget(&page);
            past->setCourse(course);
            layout->addWidget(past);
        }
        paint(page, image);
        benchmark::DoNotOptimize(image.bits());
    }
}
BENCHMARK(BM_BuildCards)->Unit(benchmark::kMillisecond);

// The same texts in the same sizes: a frame of 272 x 154 with five labels each.
void BM_PlainLabels(benchmark::State &state)
{
    const auto list = courses();
    QImage image(900, 9000, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QWidget page;
        auto *layout = new QVBoxLayout(&page);
        // Two passes over the 30 courses give 60 frames, matching the one coming and one past card
        // made for each course above.
        for (int copy = 0; copy < 2; ++copy) {
            for (const auto &course : list) {
                auto *frame = new QFrame(&page);
                frame->setFixedSize(272, 154);
                auto *inner = new QVBoxLayout(frame);
                for (const QString &text : {course->info.course_name, QStringLiteral("09:00"),
                                            course->info.invite_code, course->info.teacher_info.nick_name,
                                            course->info.mate_info.net_path})
                    inner->addWidget(new QLabel(text, frame));
                layout->addWidget(frame);
            }
        }
        paint(page, image);
        benchmark::DoNotOptimize(image.bits());
    }
}
BENCHMARK(BM_PlainLabels)->Unit(benchmark::kMillisecond);

// One card and one label painted before timing: fonts, pictures and the style sheet load
// once per process, as in the running program, not in whichever benchmark runs first.
void warmUp()
{
    QWidget page;
    auto *layout = new QVBoxLayout(&page);
    const auto list = courses();
    auto *future = new OV::CourseInfoBoxWidget(&page);
    future->setCourse(list.first());
    layout->addWidget(future);
    auto *past = new OV::CourseInfoHistoryBoxWidget(&page);
    // The second course is used here because it has a record_url and a net_path, which the first
    // one lacks.
    past->setCourse(list.at(1));
    layout->addWidget(past);
    layout->addWidget(new QLabel(list.first()->info.course_name, &page));
    QImage image(900, 400, QImage::Format_ARGB32_Premultiplied);
    paint(page, image);
    // The default avatar is scaled on a pool thread and cached when its result arrives.
    QThreadPool::globalInstance()->waitForDone();
    // Results queued to this thread by pool work cannot arrive while waitForDone() blocks it, so
    // they are delivered here, after the wait.
    QCoreApplication::processEvents();
}

} // namespace

int main(int argc, char **argv)
{
    // Set before anything asks for a standard path, so that files go to the test locations and not
    // to the user's own.
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    // Messages are dropped so that writing them does not add to the times.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    OV::Locale::instance().Load(QStringLiteral(":/Locales/zh-CN.txt"));
    QFile skin(QStringLiteral(":/skin.css"));
    if (skin.open(QIODevice::ReadOnly | QIODevice::Text))
        app.setStyleSheet(QString::fromUtf8(skin.readAll()));
    // This must follow the locale and the style sheet, or the warm-up would load things for cards
    // unlike the measured ones.
    warmUp();
    benchmark::Initialize(&argc, argv);
    OV::Bench::TimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    double cards = 0;
    double labels = 0;
    // The comparison needs both times from this run, so it is printed only when pair() can supply
    // them. With cards at 30 ms and labels at 20 ms it shows 1.50x and "met".
    if (reporter.pair("BM_BuildCards", "BM_PlainLabels", &cards, &labels)) {
        std::printf("\n%d coming and %d past cards: %.2f ms, 60 frames of plain labels %.2f ms, %.2fx; "
                    "target at most 2x: %s\n",
                    kCardsEach, kCardsEach, cards, labels, cards / labels, cards <= 2 * labels ? "met" : "missed");
    }
    return 0;
}
