// The schedule's day trees over long schedules fed in process: 2,000 coming courses over 200
// days and 10,000 past courses over 1,000 days (pages of 10 answered at once), the first page
// shown, then wheel steps, each painted, until the last day shows; each against a plain
// QListView over a QStandardItemModel of the same courses whose delegate paints the card's
// texts in a 290 x 182 grid, shown and scrolled the same way, in turns on the thread's CPU
// clock. At the end it prints the ratios, the live cards and the resident memory added
// since the first page. A smoke run uses a twentieth of the courses.

#include "benchsmoke.h"
#include "benchtimes.h"

#include "base/locale.h"
#include "orvane/http/timecalibrator.h"
#include "orvane/mainwindow/schedule/courseinfoboxwidget.h"
#include "orvane/mainwindow/schedule/coursepagedtreewidget.h"
#include "orvane/mainwindow/schedule/coursetreewidget.h"
#include "orvane/mainwindow/schedule/data/coursedataholder.h"
#include "orvane/mainwindow/schedule/data/coursepageddataholder.h"

#include <QApplication>
#include <QFile>
#include <QListView>
#include <QPainter>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QStandardPaths>
#include <QStyledItemDelegate>
#include <QThreadPool>
#include <QWheelEvent>

#include <cstdio>
#include <memory>
#include <unistd.h>

namespace {

constexpr qint64 kNow = 1797611400; // 2026-12-19 00:30 in the display zone
// Noon of that day: a day's ten courses, half an hour apart, stay on their day.
constexpr qint64 kNoon = kNow + 41400;
// History pages and days coincide: pastPage() builds this many courses while the page answer
// announces kPageSize, so the two constants have to stay equal.
constexpr int kPerDay = 10;
constexpr int kPageSize = 10;
// Both the tree and the plain list get this size, so each repaint covers the same area on either
// side.
const QSize kView(960, 600);

// The first page takes three days, so a count above three leaves the scroll run days to append: 7
// in a smoke run, 197 in a full one.
int futureDays() { return OV::Bench::smoke() ? 10 : 200; }
int pastDays() { return OV::Bench::smoke() ? 50 : 1000; }

// Builds one course from its day and its place in the day. Day 0 is tomorrow for coming courses
// and yesterday for past ones, and a higher day lies further from now.
OV::CourseInfo course(int day, int n, bool past)
{
    OV::CourseInfo info;
    // The kind digit, eight digits of day and two of place keep ids unique across both lists:
    // coming day 3, n 7 gives 10000000307. The two-digit field allows for at most 100 courses a
    // day.
    info.course_id = QStringLiteral("%1%2%3").arg(past ? 2 : 1).arg(day, 8, 10, QLatin1Char('0')).arg(n, 2, 10, QLatin1Char('0'));
    info.course_name = QStringLiteral("高一数学 第%1讲 函数与方程").arg(day * kPerDay + n + 1);
    // Coming courses run forward from noon and past ones backward, so a higher n is always further
    // from now. Coming day 3, n 7 starts four days ahead at 15:30; past day 0, n 9 started
    // yesterday at 07:30. The offset is computed in int, which 1,000 days (86,400,000 seconds) fit
    // easily.
    info.course_time = kNoon + (past ? -(day + 1) : (day + 1)) * 86400 + (past ? -n : n) * 1800;
    info.duration = 1500;
    info.invite_code = QString::number(400000 + n);
    info.host_uid = 10009;
    info.is_record = 1;
    info.record_url = QStringLiteral("https://records.example.com/r.rec");
    info.record_dura = 1500;
    info.status_flag = past ? 1 : 0;
    info.teacher_info.nick_name = QStringLiteral("李老师");
    // Places 0, 3, 6 and 9 get an empty path, so four of a day's ten cards have no material and
    // six do.
    info.mate_info.net_path = n % 3 ? QStringLiteral("/Lessons/第%1课.pdf").arg(n) : QString();
    return info;
}

QVector<OV::CourseInfo> futureCourses()
{
    QVector<OV::CourseInfo> list;
    for (int d = 0; d < futureDays(); ++d)
        for (int n = 0; n < kPerDay; ++n)
            list << course(d, n, false);
    return list;
}

// Page `index` of the history, pages numbered from the oldest: one day each, newest first.
QVector<OV::CourseInfo> pastPage(int index)
{
    QVector<OV::CourseInfo> list;
    // Turns the page number round, because day 0 is the newest: with 1,000 days, page 999 is day 0
    // (yesterday) and page 0 is day 999, the oldest.
    const int day = pastDays() - 1 - index;
    for (int n = 0; n < kPerDay; ++n)
        list << course(day, n, true);
    return list;
}

// Hands the whole coming list to the shared holder as a successful reply, without a request. The
// holder is a singleton, so one call before the timed turns serves each tree built in them.
void feedFuture()
{
    auto reply = QSharedPointer<OV::CourseListResponse>::create();
    reply->code = 0;
    reply->course_list = futureCourses();
    reply->course_list_present = true;
    OV::CourseDataHolder::instance()->onCourseListReply(reply);
}

void feedHistoryFirstPage()
{
    OV::CoursePagedDataHolder *holder = OV::CoursePagedDataHolder::instance();
    // The refresh has to come before the answer below: the holder outlives the trees, and an
    // earlier run may have left it with its pages already loaded.
    holder->refresh();
    auto meta = QSharedPointer<OV::GetCoursePagedMetaResponse>::create();
    meta->code = 0;
    // Widened before multiplying. Totals and page count must agree with pastPage(): 1,000 pages of
    // 10 make 10,000 courses, or 50 pages and 500 courses in a smoke run.
    meta->course_total = qint64(pastDays()) * kPerDay;
    meta->page_total = quint32(pastDays());
    meta->page_size = kPageSize;
    // The first answer already carries the newest page, the one with the highest index, which
    // leaves 999 pages for answerPage() in a full run.
    meta->course_list = pastPage(pastDays() - 1);
    meta->course_list_present = true;
    emit holder->httpHelper()->getCoursePagedMetaReply(meta);
}

// Answers the page the tree asked for, at once.
void answerPage()
{
    OV::CoursePagedDataHolder *holder = OV::CoursePagedDataHolder::instance();
    auto page = QSharedPointer<OV::GetPageIndexCoursesResponse>::create();
    page->code = 0;
    // The index comes from the holder, so this is called only while the tree is waiting for a
    // page; the scroll loop checks isLoadingMore() first.
    page->course_list = pastPage(holder->nextPageIndex());
    page->course_list_present = true;
    emit holder->httpHelper()->getPageIndexCoursesReply(page);
}

void wheelDown(QWidget *viewport)
{
    const QPointF at(viewport->width() / 2.0, viewport->height() / 2.0);
    // An angle delta of 120 is one notch of an ordinary wheel, and the minus sign scrolls towards
    // the end. sendEvent() delivers it before returning, so the event can live on the stack.
    QWheelEvent event(at, viewport->mapToGlobal(at.toPoint()), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewport, &event);
}

// Pending events go first so that delayed layouts and scroll ranges are up to date. repaint() then
// paints at once, whereas update() could merge several steps into one paint and make scrolling
// look cheaper.
void paintNow(QAbstractScrollArea *view)
{
    QCoreApplication::processEvents();
    view->viewport()->repaint();
}

// Reads the resident set from the second field of statm, which counts pages: 25,600 pages of 4,096
// bytes give 102,400 KB. A file that can't be opened or parsed yields 0.
long residentKb()
{
    long pages = 0;
    long resident = 0;
    if (FILE *f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Filled by the scroll benchmarks at the end of the tree's turn and printed by main() after the
// runs; a later turn overwrites an earlier one.
struct EndState
{
    int liveCards = 0;
    long addedKb = 0;
};
EndState g_futureEnd;
EndState g_historyEnd;

// ------------------------------------------------------------ the baseline

class CardTextDelegate final : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // The 10 px inset leaves a 270 x 162 card in each 290 x 182 cell. The text offsets below
        // are relative to this card, and the roles they read are those rowOf() sets.
        const QRect card = option.rect.adjusted(10, 10, -10, -10);
        painter->fillRect(card, Qt::white);
        painter->setPen(QColor(0x33, 0x33, 0x33));
        painter->drawText(card.adjusted(18, 16, -60, 0), Qt::AlignLeft | Qt::AlignTop, index.data(Qt::DisplayRole).toString());
        painter->drawText(card.adjusted(18, 50, 0, 0), Qt::AlignLeft | Qt::AlignTop, index.data(Qt::UserRole).toString());
        painter->drawText(card.adjusted(100, 50, 0, 0), Qt::AlignLeft | Qt::AlignTop, index.data(Qt::UserRole + 1).toString());
        painter->drawText(card.adjusted(200, 80, 0, 0), Qt::AlignLeft | Qt::AlignTop, index.data(Qt::UserRole + 2).toString());
        painter->drawText(card.adjusted(18, 130, 0, 0), Qt::AlignLeft | Qt::AlignTop, index.data(Qt::UserRole + 3).toString());
    }
    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override { return {290, 182}; }
};

// Formats the texts once, when the row is built, so painting only fetches finished strings. The
// caller must pass the row to a model, which then owns the item.
QList<QStandardItem *> rowOf(const OV::CourseInfo &info)
{
    auto *item = new QStandardItem(info.course_name);
    item->setData(OV::TimeCalibrator::fromTime_t(unsigned(info.course_time)).toString(QStringLiteral("HH:mm")), Qt::UserRole);
    item->setData(info.invite_code, Qt::UserRole + 1);
    item->setData(info.teacher_info.nick_name, Qt::UserRole + 2);
    item->setData(info.mate_info.net_path, Qt::UserRole + 3);
    return {item};
}

// The view owns neither its model nor its delegate; all three are members and end together when a
// turn's clean-up resets the struct.
struct PlainList
{
    QStandardItemModel model;
    QListView view;
    CardTextDelegate delegate;

    PlainList()
    {
        view.setViewMode(QListView::IconMode);
        view.setMovement(QListView::Static);
        view.setResizeMode(QListView::Adjust);
        // Same size as the delegate's sizeHint(). At 960 px wide this gives three columns, so the
        // first 30 courses fill ten rows, 1,820 px, and the list can scroll.
        view.setGridSize(QSize(290, 182));
        view.setUniformItemSizes(true);
        // Makes the scroll bar count pixels; scrollToEnd() relies on it, since its step of 30
        // would otherwise mean 30 items.
        view.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        view.setItemDelegate(&delegate);
        view.setModel(&model);
        view.resize(kView);
        view.show();
    }
    // The first page as the tree shows it: three coming days or the newest page.
    void fill(const QVector<OV::CourseInfo> &courses)
    {
        // Appends without clearing, so scrollToEnd() callbacks can use it to add further days or
        // pages.
        for (const OV::CourseInfo &info : courses)
            model.appendRow(rowOf(info));
    }
    // Scrolls in 30 px steps with a paint at each one. `more` is asked only when the bar stands at
    // its end; it either appends rows and returns true, or returns false to finish.
    void scrollToEnd(const std::function<bool()> &more)
    {
        QScrollBar *bar = view.verticalScrollBar();
        for (;;) {
            // Painting first lets the view lay out new rows, which sets the bar's maximum. Without
            // it the bar could seem to be at its end too early and `more` would be asked too soon.
            paintNow(&view);
            if (bar->value() >= bar->maximum() && !more())
                break;
            bar->setValue(bar->value() + 30);
        }
    }
};

// ------------------------------------------------------------ benchmarks

void BM_FutureFirstPage(benchmark::State &state)
{
    feedFuture();
    std::unique_ptr<PlainList> plain;
    std::unique_ptr<OV::CourseTreeWidget> tree;
    const QVector<OV::CourseInfo> all = futureCourses();
    // The plain list's turn comes first, then the tree's, then a clean-up for each. The tree's
    // clean-up also delivers the deferred deletes, since processEvents() alone may leave objects
    // passed to deleteLater() alive into the next turn.
    OV::Bench::timeInTurns(
        state,
        [&] {
            plain = std::make_unique<PlainList>();
            plain->fill(all.mid(0, 3 * kPerDay));
            paintNow(&plain->view);
        },
        [&] {
            tree = std::make_unique<OV::CourseTreeWidget>();
            tree->resize(kView);
            tree->initialize();
            tree->show();
            paintNow(tree.get());
        },
        [&] { plain.reset(); }, [&] { tree.reset(); QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); });
}
BENCHMARK(BM_FutureFirstPage)->Unit(benchmark::kMillisecond)->Apply(OV::Bench::iterations<5>);

void BM_FutureScrollToEnd(benchmark::State &state)
{
    feedFuture();
    std::unique_ptr<PlainList> plain;
    std::unique_ptr<OV::CourseTreeWidget> tree;
    const QVector<OV::CourseInfo> all = futureCourses();
    OV::Bench::timeInTurns(
        state,
        [&] {
            plain = std::make_unique<PlainList>();
            int shown = 3;
            plain->fill(all.mid(0, shown * kPerDay));
            // `shown` is both the number of days in the list and the index of the next one: the
            // first call appends day 3, the last day 199, and the call after that returns false.
            plain->scrollToEnd([&] {
                if (shown >= futureDays())
                    return false;
                plain->fill(all.mid(shown++ * kPerDay, kPerDay));
                return true;
            });
        },
        [&] {
            tree = std::make_unique<OV::CourseTreeWidget>();
            tree->resize(kView);
            tree->initialize();
            tree->show();
            paintNow(tree.get());
            // Taken after the first paint, so the figure stored at the end covers only what
            // scrolling added.
            const long firstKb = residentKb();
            QScrollBar *bar = tree->verticalScrollBar();
            // Both conditions are needed: the bar can stand at its maximum before the next day has
            // been added, and the last day can be present but not yet scrolled to.
            while (tree->shownCount() < futureDays() || bar->value() < bar->maximum()) {
                wheelDown(tree->viewport());
                paintNow(tree.get());
            }
            g_futureEnd = {tree->findChildren<OV::CourseInfoBoxWidget *>().size(), residentKb() - firstKb};
        },
        [&] { plain.reset(); }, [&] { tree.reset(); QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); });
}
BENCHMARK(BM_FutureScrollToEnd)->Unit(benchmark::kMillisecond)->Apply(OV::Bench::iterations<1>);

void BM_HistoryFirstPage(benchmark::State &state)
{
    std::unique_ptr<PlainList> plain;
    std::unique_ptr<OV::CoursePagedTreeWidget> tree;
    OV::Bench::timeInTurns(
        state,
        [&] {
            plain = std::make_unique<PlainList>();
            plain->fill(pastPage(pastDays() - 1));
            paintNow(&plain->view);
        },
        [&] {
            // Fed inside the turn, unlike the coming courses, because paging changes the shared
            // holder and each new tree has to start again from the newest page.
            feedHistoryFirstPage();
            tree = std::make_unique<OV::CoursePagedTreeWidget>();
            tree->resize(kView);
            tree->initialize();
            tree->show();
            paintNow(tree.get());
        },
        [&] { plain.reset(); }, [&] { tree.reset(); QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); });
}
BENCHMARK(BM_HistoryFirstPage)->Unit(benchmark::kMillisecond)->Apply(OV::Bench::iterations<5>);

void BM_HistoryScrollToEnd(benchmark::State &state)
{
    std::unique_ptr<PlainList> plain;
    std::unique_ptr<OV::CoursePagedTreeWidget> tree;
    OV::Bench::timeInTurns(
        state,
        [&] {
            plain = std::make_unique<PlainList>();
            int page = pastDays() - 1;
            plain->fill(pastPage(page));
            plain->scrollToEnd([&] {
                if (page == 0)
                    return false;
                // Decrements before use, because the current page is already in the list: 998
                // comes first and page 0 last.
                plain->fill(pastPage(--page));
                return true;
            });
        },
        [&] {
            feedHistoryFirstPage();
            tree = std::make_unique<OV::CoursePagedTreeWidget>();
            tree->resize(kView);
            tree->initialize();
            tree->show();
            paintNow(tree.get());
            const long firstKb = residentKb();
            QScrollBar *bar = tree->verticalScrollBar();
            // The end is reached only when no page is left to fetch, the loading row is gone and
            // the bar is at its maximum; any one of these alone can hold midway.
            while (!OV::CoursePagedDataHolder::instance()->isAllLoaded() || tree->loadingRow()
                   || bar->value() < bar->maximum()) {
                wheelDown(tree->viewport());
                // The wheel step may have made the tree ask for a page. Answering before the paint
                // keeps the loop from spinning on a request nobody else would answer.
                if (tree->isLoadingMore())
                    answerPage();
                paintNow(tree.get());
            }
            g_historyEnd = {tree->findChildren<OV::CourseInfoBoxWidget *>().size(), residentKb() - firstKb};
        },
        [&] { plain.reset(); }, [&] { tree.reset(); QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); });
}
BENCHMARK(BM_HistoryScrollToEnd)->Unit(benchmark::kMillisecond)->Apply(OV::Bench::iterations<1>);

// Builds and paints one tree before the measured runs, so that first-use costs don't fall on
// whichever benchmark comes first. Waiting for the pool and then processing events also takes in
// results its workers posted.
void warmUp()
{
    feedFuture();
    OV::CourseTreeWidget tree;
    tree.resize(kView);
    tree.initialize();
    tree.show();
    paintNow(&tree);
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
}

} // namespace

int main(int argc, char **argv)
{
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    // Pins the current time to the moment the course times are derived from, so coming courses
    // stay in the future whatever day the benchmark runs. It has to precede warmUp(), which builds
    // the first tree.
    OV::TimeCalibrator::setClockForTest([] { return kNow; });
    OV::Locale::instance().Load(QStringLiteral(":/Locales/zh-CN.txt"));
    QFile skin(QStringLiteral(":/skin.css"));
    if (skin.open(QIODevice::ReadOnly | QIODevice::Text))
        app.setStyleSheet(QString::fromUtf8(skin.readAll()));
    warmUp();
    benchmark::Initialize(&argc, argv);
    OV::Bench::TimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n(ratios: the counters \"ratio\" above, our tree's CPU time over the plain list's; target at most 2x)\n");
    std::printf("coming courses, %d days: %d live cards at the end, %ld KB resident added since the first page\n",
                futureDays(), g_futureEnd.liveCards, g_futureEnd.addedKb);
    std::printf("past courses, %d days: %d live cards at the end, %ld KB resident added since the first page\n",
                pastDays(), g_historyEnd.liveCards, g_historyEnd.addedKb);
    // Both limits must hold for "met": 150 cards with 110,000 KB added counts as missed.
    std::printf("targets: at most 200 live cards and 102400 KB: coming %s, past %s\n",
                g_futureEnd.liveCards <= 200 && g_futureEnd.addedKb <= 102400 ? "met" : "missed",
                g_historyEnd.liveCards <= 200 && g_historyEnd.addedKb <= 102400 ? "met" : "missed");
    return 0;
}
