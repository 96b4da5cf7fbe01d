// The paged history and its search: pages asked from the newest down, days merged, failures
// putting the page back, the history notices, and replies of a superseded refresh or search
// dropped; driven with replies through the stores' own clients (nothing goes on the wire:
// the HTTP thread is not started).

#include "orvane/mainwindow/schedule/data/coursepageddataholder.h"
#include "orvane/websocket/websocketjobdispatcher.h"

#include "coursetestsupport.h"
#include "tests/support/logcapture.h"

#include <QPointer>
#include <QtTest>

using namespace OV;
using namespace OV::Test;

namespace {

// Must match the logged text exactly, since the tests look it up as a whole line.
const QString kEmptyPageLine = QStringLiteral("CoursePagedDataHolder::increase next page data is empty");

// `count` past courses, the newest first, two a day from `newestDay` backwards (18:00 and
// 09:00 in the display zone), ids "<prefix><n>".
QVector<CourseInfo> history(const QString &prefix, int count, int newestDay = 20, int first = 0)
{
    // The index runs on from `first`, so a second call can continue a series: history("c", 3, 20,
    // 11) yields c11 at 09:00 on the 15th, then c12 and c13 on the 14th. The day isn't wrapped
    // into an earlier month, so newestDay must exceed the last index divided by two.
    QVector<CourseInfo> list;
    for (int i = first; i < first + count; ++i) {
        const int day = newestDay - i / 2;
        const qint64 time = displayTime(2026, 11, day, i % 2 ? 9 : 18, 0);
        list << course(prefix + QString::number(i), time);
    }
    return list;
}

// Builds a good reply to a refresh, carrying the newest page along with the totals. Tests that
// need a bad one spoil a field afterwards. The list must be marked present, because a reply
// without that mark is refused.
QSharedPointer<GetCoursePagedMetaResponse> meta(qint64 total, int pages, const QVector<CourseInfo> &list,
                                                int size = 10)
{
    auto r = QSharedPointer<GetCoursePagedMetaResponse>::create();
    r->code = 0;
    r->course_total = total;
    r->page_total = quint32(pages);
    r->page_size = quint32(size);
    r->course_list = list;
    r->course_list_present = true;
    return r;
}

// A code other than 0 makes it a refusal by the service; the list stays marked present, so the
// code alone is at fault.
QSharedPointer<GetPageIndexCoursesResponse> page(const QVector<CourseInfo> &list, int code = 0)
{
    auto r = QSharedPointer<GetPageIndexCoursesResponse>::create();
    r->code = code;
    r->course_list = list;
    r->course_list_present = true;
    return r;
}

// The page size is fixed at 10, which the tests use to make a newest page short (3 courses) or
// full (10).
QSharedPointer<SearchCoursePagedResponse> searchReply(qint64 total, int pages, const QVector<CourseInfo> &list)
{
    auto r = QSharedPointer<SearchCoursePagedResponse>::create();
    r->code = 0;
    r->course_list_present = true;
    r->course_total = total;
    r->page_total = quint32(pages);
    r->page_size = 10;
    r->course_list = list;
    return r;
}

QSharedPointer<GetPageIndexSearchResultResponse> searchPage(const QVector<CourseInfo> &list)
{
    auto r = QSharedPointer<GetPageIndexSearchResultResponse>::create();
    r->code = 0;
    r->course_list_present = true;
    r->course_list = list;
    return r;
}

// Flattens the days in map order and keeps the order within a day, so comparing the result checks
// the sorting and the content at once.
QStringList ids(const CourseDataMap &days)
{
    QStringList out;
    for (const CourseObjectList &day : days) {
        for (const QSharedPointer<CourseInfoObject> &c : day)
            out << c->info.course_id;
    }
    return out;
}

// What a store tells: its signals in order, and each dataModify's own days.
class PagedLog final : public QObject
{
public:
    // Connects at construction, so a test decides by where it creates the log which signals are
    // recorded. Creating it late leaves out the steps that merely set the scene.
    explicit PagedLog(CoursePagedDataHolder *holder)
    {
        connect(holder, &CoursePagedDataHolder::refreshDone, this, [this] { lines << "refreshDone"; });
        // The days come by reference from the emitter, so a copy of the map is kept to be read
        // after the signal.
        connect(holder, &CoursePagedDataHolder::dataModify, this, [this](CourseDataMap &days) {
            lines << "dataModify:" + dayLines(days).join('|');
            modified << days;
        });
        connect(holder, &CoursePagedDataHolder::netError, this,
                [this](int code, const QString &) { lines << "netError:" + QString::number(code); });
        connect(holder, &CoursePagedDataHolder::fetchDataError, this,
                [this](int code) { lines << "fetchDataError:" + QString::number(code); });
        // Only the search has this signal. For a plain holder the cast gives null and the
        // connection is left out.
        if (auto *filter = qobject_cast<CoursePagedDataFilter *>(holder))
            connect(filter, &CoursePagedDataFilter::searchResultEmpty, this, [this] { lines << "searchResultEmpty"; });
    }

    QStringList lines;
    QVector<CourseDataMap> modified;
};

} // namespace

// Plays the service by emitting the reply signals of the store's own client, so replies are
// handled at once and in the order written. A new refresh or search gives the store another
// client, so httpHelper() must be asked again for each emit and not kept, except where a late
// reply is wanted.
class TestCoursePagedData final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void refresh_data();
    void refresh();
    void shortPageWithEverythingHeld();
    void pagesFromTheNewestDown();
    void failedPageIsAskedAgain_data();
    void failedPageIsAskedAgain();
    void pageContinuingAHeldDay();
    void badReplies_data();
    void badReplies();
    void searchWithoutResult();
    void searchPagesDown();
    void supersededRepliesAreDropped_data();
    void supersededRepliesAreDropped();
    void historyNotices();
};

void TestCoursePagedData::initTestCase()
{
    LogCapture::install();
}

void TestCoursePagedData::init()
{
    LogCapture::clear();
}

void TestCoursePagedData::refresh_data()
{
    QTest::addColumn<int>("pages");
    QTest::addColumn<int>("metaCourses");
    QTest::addColumn<int>("askedAtOnce"); // the page asked before refreshDone, -1 none
    QTest::addColumn<bool>("allLoaded");
    // Pages count from 0, with the highest the newest. The index is that of the page last asked
    // for or received, so 5 pages start at 4 and asking for one more gives 3.
    QTest::addColumn<int>("nextIndex");

    QTest::newRow("one page of 3") << 1 << 3 << -1 << true << 0;
    // 4 courses fall short of the page size of 10, so page 3 is fetched before the refresh counts
    // as done.
    QTest::newRow("5 pages, a short newest page of 4") << 5 << 4 << 3 << false << 3;
    QTest::newRow("5 pages, 12 courses in the newest") << 5 << 12 << -1 << false << 4;
    // Zero pages must give index 0 and not -1.
    QTest::newRow("no history") << 0 << 0 << -1 << true << 0;
}

// The total of 3 equals the courses held, which outweighs both the short page (3 of 10) and the
// pages still left. Without that rule the store would go on asking for pages that can bring
// nothing.
void TestCoursePagedData::shortPageWithEverythingHeld()
{
    // Pages are left, but every course is held (one a day): nothing to ask, the refresh ends.
    CoursePagedDataHolder holder;
    PagedLog log(&holder);
    holder.refresh();
    QVector<CourseInfo> list;
    for (int day = 1; day <= 3; ++day)
        list << course(QString::number(day), displayTime(2026, 11, day, 9, 0));
    emit holder.httpHelper()->getCoursePagedMetaReply(meta(3, 4, list));
    QCOMPARE(log.lines, QStringList{"refreshDone"});
    QVERIFY(!holder.isLoading());
    // Stays at the newest of 4 pages, index 3, because no older one was asked for.
    QCOMPARE(holder.nextPageIndex(), 3);
    QVERIFY(!holder.fetchNextPage());
}

void TestCoursePagedData::refresh()
{
    QFETCH(int, pages);
    QFETCH(int, metaCourses);
    QFETCH(int, askedAtOnce);
    QFETCH(bool, allLoaded);
    QFETCH(int, nextIndex);

    CoursePagedDataHolder holder;
    PagedLog log(&holder);
    holder.refresh();
    QVERIFY(holder.isLoading());
    // The total is 40 in every row, far above what is held, so it is the page count that decides
    // whether everything is loaded.
    emit holder.httpHelper()->getCoursePagedMetaReply(meta(40, pages, history("m", metaCourses)));
    if (askedAtOnce >= 0) {
        QCOMPARE(holder.nextPageIndex(), askedAtOnce);
        QVERIFY(holder.isLoading());
        // refreshDone waits for the second page, so a receiver doesn't draw a half-filled list
        // first.
        QCOMPARE(log.lines, QStringList());
        // Starts on the 18th, below the 20th and 19th of the newest page, so the two don't share a
        // day and the counts simply add up: 4 + 3 = 7.
        emit holder.httpHelper()->getPageIndexCoursesReply(page(history("p", 3, 18)));
    }
    QCOMPARE(log.lines, QStringList{"refreshDone"});
    QVERIFY(!holder.isLoading());
    QCOMPARE(holder.isAllLoaded(), allLoaded);
    QCOMPARE(holder.nextPageIndex(), nextIndex);
    QCOMPARE(ids(holder.courseData()).size(), metaCourses + (askedAtOnce >= 0 ? 3 : 0));
    if (allLoaded)
        QVERIFY(!holder.fetchNextPage());
    else
        QVERIFY(holder.fetchNextPage());
    // The line is logged for the empty history and for none of the other rows.
    QCOMPARE(LogCapture::lines().contains(kEmptyPageLine), metaCourses == 0);
}

void TestCoursePagedData::pagesFromTheNewestDown()
{
    CoursePagedDataHolder holder;
    PagedLog log(&holder);
    holder.refresh();
    emit holder.httpHelper()->getCoursePagedMetaReply(meta(20, 5, history("c", 12)));
    QCOMPARE(log.lines, QStringList{"refreshDone"});
    // Two courses a day make 6 days, the 20th down to the 15th, so the 15th has index 5.
    QCOMPARE(holder.courseData().size(), 6);
    QCOMPARE(holder.dayIndex(courseDayKey(displayTime(2026, 11, 15, 9, 0), DayOrder::Descending)), 5);

    // Pages 3, 2, 1, 0: each a day of its own, older than the last.
    for (int index = 3; index >= 0; --index) {
        QVERIFY(holder.fetchNextPage());
        QCOMPARE(holder.nextPageIndex(), index);
        // Page 3 falls on the 14th, page 2 on the 13th, page 1 on the 12th and page 0 on the 11th.
        const QVector<CourseInfo> older = history("p" + QString::number(index), 2, 14 - (3 - index));
        emit holder.httpHelper()->getPageIndexCoursesReply(page(older));
        // One dataModify per page: 4 - index gives 1 for page 3 and 4 for page 0.
        QCOMPARE(log.modified.size(), 4 - index);
        QCOMPARE(ids(log.modified.last()), (QStringList{older[0].course_id, older[1].course_id}));
        // The signal carries the new page's day alone, not the whole history.
        QCOMPARE(log.modified.last().size(), 1);
    }
    QVERIFY(holder.isAllLoaded());
    QVERIFY(!holder.fetchNextPage());
    // The 6 days of the newest page plus 4 single days.
    QCOMPARE(holder.courseData().size(), 10);
    // Belongs to the refresh; older pages report through dataModify only.
    QCOMPARE(log.lines.count("refreshDone"), 1);
    // Latest day first, each day latest first.
    const QStringList all = ids(holder.courseData());
    QCOMPARE(all.mid(0, 2), (QStringList{"c0", "c1"}));
    // The prefix for page 0 is "p0", so its two courses are called p00 and p01.
    QCOMPARE(all.mid(all.size() - 2), (QStringList{"p00", "p01"}));
}

// The two ways to fail differ in the signal: a reply with a code gives fetchDataError, a transfer
// that broke gives netError. Both must put the page back.
void TestCoursePagedData::failedPageIsAskedAgain_data()
{
    QTest::addColumn<bool>("transferFailure");
    QTest::addColumn<QString>("signal");
    QTest::newRow("service code") << false << "fetchDataError:7";
    QTest::newRow("network error") << true << "netError:56";
}

void TestCoursePagedData::failedPageIsAskedAgain()
{
    QFETCH(bool, transferFailure);
    QFETCH(QString, signal);

    CoursePagedDataHolder holder;
    holder.refresh();
    emit holder.httpHelper()->getCoursePagedMetaReply(meta(40, 5, history("c", 12)));
    QVERIFY(holder.fetchNextPage());
    // Page 3 arrives properly, so 12 + 2 = 14 courses are held and the failure strikes page 2.
    emit holder.httpHelper()->getPageIndexCoursesReply(page(history("p", 2, 10)));
    // Created after the good pages, so the failure's signal has to be the sole entry.
    PagedLog log(&holder);
    QVERIFY(holder.fetchNextPage());
    QCOMPARE(holder.nextPageIndex(), 2);
    if (transferFailure)
        emit holder.httpHelper()->getPageIndexCoursesNetError(56, "down");
    else
        emit holder.httpHelper()->getPageIndexCoursesReply(page({}, 7));
    QCOMPARE(log.lines, QStringList{signal});
    // Asking moved the index from 3 to 2 and the failure moves it back. If it stayed at 2, the
    // next request would go to page 1 and page 2 would be missing from the history.
    QCOMPARE(holder.nextPageIndex(), 3);
    QCOMPARE(ids(holder.courseData()).size(), 14);
    // The next request asks for page 2 again.
    QVERIFY(holder.fetchNextPage());
    QCOMPARE(holder.nextPageIndex(), 2);
}

void TestCoursePagedData::pageContinuingAHeldDay()
{
    CoursePagedDataHolder holder;
    holder.refresh();
    // The newest page ends with 18:00 on the 15th.
    emit holder.httpHelper()->getCoursePagedMetaReply(meta(20, 3, history("c", 11)));
    const SortableDateString fifteenth = courseDayKey(displayTime(2026, 11, 15, 9, 0), DayOrder::Descending);
    // Eleven courses leave the last day half filled: c10 at 18:00 is there, its 09:00 neighbour is
    // not.
    QCOMPARE(holder.coursesOfDay(fifteenth)->size(), 1);
    const int index = holder.dayIndex(fifteenth);

    PagedLog log(&holder);
    QVERIFY(holder.fetchNextPage());
    emit holder.httpHelper()->getPageIndexCoursesReply(page(history("c", 3, 20, 11)));
    // The 15th is reported with c11 only, although c10 is held for that day too, so a receiver
    // must merge the days it gets and not replace its own.
    QCOMPARE(log.lines, QStringList{"dataModify:2026-11-15: c11|2026-11-14: c12 c13"});
    // The day is extended in place. A second entry for the 15th would shift the positions that a
    // view relies on.
    QCOMPARE(holder.dayIndex(fifteenth), index);
    const CourseObjectList *day = holder.coursesOfDay(fifteenth);
    QCOMPARE(day->size(), 2);
    QCOMPARE(day->at(0)->info.course_id, QStringLiteral("c10"));
    QCOMPARE(day->at(1)->info.course_id, QStringLiteral("c11"));
    // A day without courses gives a null pointer, and -1 as its index below, so callers have to
    // check before use.
    QVERIFY(!holder.coursesOfDay(courseDayKey(displayTime(2026, 10, 1, 9, 0), DayOrder::Descending)));
    QCOMPARE(holder.dayIndex(courseDayKey(displayTime(2026, 10, 1, 9, 0), DayOrder::Descending)), -1);
}

void TestCoursePagedData::badReplies_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<int>("held");
    QTest::addColumn<int>("nextIndex");

    // Malformed replies are reported with the code -1, nothing is held and the index stays 0.
    QTest::newRow("meta with page_total -1") << "pages -1" << QStringList{"fetchDataError:-1"} << 0 << 0;
    QTest::newRow("meta with page_size -1") << "size -1" << QStringList{"fetchDataError:-1"} << 0 << 0;
    QTest::newRow("meta with a negative total") << "total -1" << QStringList{"fetchDataError:-1"} << 0 << 0;
    QTest::newRow("meta without a list") << "meta no list" << QStringList{"fetchDataError:-1"} << 0 << 0;
    // The service's own code is passed on. Unlike with the malformed replies, the index ends one
    // higher, at 1.
    QTest::newRow("meta with code 9") << "meta code" << QStringList{"fetchDataError:9"} << 0 << 1;
    // The first page came in well, so its 12 courses stay. The index went from 4 to 3 with the
    // request and returns to 4.
    QTest::newRow("page without a list") << "page no list" << QStringList{"fetchDataError:-1"} << 12 << 4;
}

void TestCoursePagedData::badReplies()
{
    QFETCH(QString, what);
    QFETCH(QStringList, expected);
    QFETCH(int, held);
    QFETCH(int, nextIndex);

    CoursePagedDataHolder holder;
    PagedLog log(&holder);
    holder.refresh();
    // Starts from a good reply and spoils one field, so the error can have no other cause.
    auto m = meta(40, 5, history("c", 12));
    if (what == "pages -1")
        m->page_total = quint32(-1);
    else if (what == "size -1")
        m->page_size = quint32(-1);
    else if (what == "total -1")
        m->course_total = -1;
    else if (what == "meta no list")
        m->course_list_present = false;
    else if (what == "meta code")
        m->code = 9;
    emit holder.httpHelper()->getCoursePagedMetaReply(m);
    if (what == "page no list") {
        // The good first page has already logged refreshDone; clearing leaves the log to the bad
        // page.
        log.lines.clear();
        QVERIFY(holder.fetchNextPage());
        auto p = page(history("p", 2, 10));
        p->course_list_present = false;
        emit holder.httpHelper()->getPageIndexCoursesReply(p);
    }
    QCOMPARE(log.lines, expected);
    QCOMPARE(ids(holder.courseData()).size(), held);
    QCOMPARE(holder.nextPageIndex(), nextIndex);
    // A refused reply must end the loading state too, or the store would look busy for good.
    QVERIFY(!holder.isLoading());
}

void TestCoursePagedData::searchWithoutResult()
{
    CoursePagedDataFilter filter;
    PagedLog log(&filter);
    // An empty search is silent: the log below holds the signals of the second search and nothing
    // before them.
    filter.search(QString());
    QCOMPARE(filter.searchText(), QString());
    filter.search("nothing like it");
    QCOMPARE(filter.searchText(), QStringLiteral("nothing like it"));
    // Totals and page count are left at their defaults, as in a reply that found nothing.
    auto reply = QSharedPointer<SearchCoursePagedResponse>::create();
    reply->code = 0;
    reply->course_list_present = true;
    reply->page_size = 10;
    emit filter.httpHelper()->searchCoursePagedReply(reply);
    // The empty result is announced first, then comes a dataModify without any days, which lets a
    // view clear what it shows.
    QCOMPARE(log.lines, (QStringList{"searchResultEmpty", "dataModify:"}));
    QVERIFY(LogCapture::lines().contains(kEmptyPageLine));
    QVERIFY(filter.isAllLoaded());
    QVERIFY(!filter.fetchNextPage());
}

void TestCoursePagedData::searchPagesDown()
{
    CoursePagedDataFilter filter;
    PagedLog log(&filter);
    filter.search("Algebra");
    auto reply = searchReply(13, 2, history("s", 3));
    // A short newest page: the older one is asked for at once.
    emit filter.httpHelper()->searchCoursePagedReply(reply);
    // Of two pages the newest has index 1; 0 means that the older one has already been asked for.
    QCOMPARE(filter.nextPageIndex(), 0);
    // Unlike a refresh, a search shows its short first page at once and doesn't wait for the next.
    QCOMPARE(log.lines, QStringList{"dataModify:2026-11-20: s0 s1|2026-11-19: s2"});
    // Continues with s3, the 09:00 course of the 19th, down to s12 on the 14th: 3 + 10 = 13, the
    // announced total.
    auto older = searchPage(history("s", 10, 20, 3));
    emit filter.httpHelper()->getPageIndexSearchResultReply(older);
    QCOMPARE(log.modified.size(), 2);
    QCOMPARE(ids(filter.courseData()).size(), 13);
    QVERIFY(filter.isAllLoaded());

    auto failed = QSharedPointer<GetPageIndexSearchResultResponse>::create();
    failed->code = 8;
    failed->msg = "busy";
    emit filter.httpHelper()->getPageIndexSearchResultReply(failed);
    // A service code on a search page comes out as netError, whereas the history reports one as
    // fetchDataError.
    QCOMPARE(log.lines.last(), QStringLiteral("netError:8"));
    // The index is put back from 0 to 1, and the 13 courses already found stay.
    QCOMPARE(filter.nextPageIndex(), 1);
    QCOMPARE(ids(filter.courseData()).size(), 13);
}

void TestCoursePagedData::supersededRepliesAreDropped_data()
{
    QTest::addColumn<QString>("late");
    QTest::newRow("meta after a new refresh") << "meta";
    QTest::newRow("page after a history notice") << "page";
    QTest::newRow("page failure after a new refresh") << "page error";
    QTest::newRow("\"ab\" result after \"abc\"") << "search";
    QTest::newRow("\"ab\" page after \"abc\"") << "search page";
}

void TestCoursePagedData::supersededRepliesAreDropped()
{
    QFETCH(QString, late);
    const bool searching = late.startsWith("search");
    CoursePagedDataHolder holder;
    CoursePagedDataFilter filter;
    // Lets the checks below run unchanged for history and search. Both stores exist in each row,
    // but the log follows the chosen one.
    CoursePagedDataHolder &store = searching ? filter : holder;
    PagedLog log(&store);

    if (searching) {
        filter.search("ab");
        if (late == "search page") {
            // Ten courses fill the page size of 10, so no older page is asked for by itself and
            // fetchNextPage() makes the request that will be late.
            auto first = searchReply(30, 3, history("ab", 10));
            emit filter.httpHelper()->searchCoursePagedReply(first);
            QVERIFY(filter.fetchNextPage());
        }
    } else {
        holder.refresh();
        if (late != "meta") {
            // For "page" and "page error" the first reply is taken and an older page is left
            // pending; for "meta" the refresh itself is still unanswered.
            emit holder.httpHelper()->getCoursePagedMetaReply(meta(40, 5, history("c", 12)));
            QVERIFY(holder.fetchNextPage());
        }
    }
    // Held by a QPointer because the store disposes of this client later, and the last check waits
    // for just that.
    QPointer<CourseHttpHelper> old = store.httpHelper();

    if (searching)
        filter.search("abc");
    else if (late == "page")
        emit WebSocketJobDispatcher::instance()->courseDispatchAgent()->historyListUpdatedNotify();
    else
        holder.refresh();
    // The separate client is what tells the rounds apart: replies carry no round number, so
    // sharing one client would let late answers into the new list.
    QVERIFY(old != store.httpHelper());
    // Signals of the first round were rightly logged; from here on the log must stay empty until
    // the current reply comes.
    log.lines.clear();
    log.modified.clear();

    // The earlier round's answers arrive now.
    QVERIFY(old);
    if (late == "meta") {
        emit old->getCoursePagedMetaReply(meta(40, 5, history("old", 12)));
    } else if (late == "page") {
        emit old->getPageIndexCoursesReply(page(history("old", 4, 10)));
    } else if (late == "page error") {
        emit old->getPageIndexCoursesNetError(7, "late");
    } else if (late == "search") {
        auto stale = searchReply(2, 1, history("ab", 2));
        emit old->searchCoursePagedReply(stale);
    } else {
        auto stale = searchPage(history("ab", 10, 15));
        emit old->getPageIndexSearchResultReply(stale);
    }
    QCOMPARE(log.lines, QStringList());
    // Starting a new round empties the store at once, so data here could only have come from the
    // late reply.
    QVERIFY(store.courseData().isEmpty());

    // The current round's answer is taken, and once.
    if (searching) {
        // A single course on a single page, so no further request follows and one dataModify is
        // the whole answer.
        auto fresh = searchReply(1, 1, {course("abc0", displayTime(2026, 11, 20, 9, 0))});
        emit store.httpHelper()->searchCoursePagedReply(fresh);
        QCOMPARE(log.lines, QStringList{"dataModify:2026-11-20: abc0"});
    } else {
        emit store.httpHelper()->getCoursePagedMetaReply(meta(12, 2, history("new", 12)));
        QCOMPARE(log.lines, QStringList{"refreshDone"});
        const QStringList held = ids(store.courseData());
        QCOMPARE(held.size(), 12);
        // The late history uses the prefix "old", so 12 matches for "new" mean nothing of it was
        // mixed in.
        QCOMPARE(held.filter("new").size(), 12);
    }
    // The earlier round's client is gone once the event loop ran.
    QTRY_VERIFY(!old);
}

void TestCoursePagedData::historyNotices()
{
    CoursePagedDataHolder holder;
    CoursePagedDataFilter filter;
    holder.refresh();
    emit holder.httpHelper()->getCoursePagedMetaReply(meta(3, 1, history("h", 3)));
    filter.search("h");
    auto found = searchReply(2, 1, history("h", 2));
    emit filter.httpHelper()->searchCoursePagedReply(found);

    // A past course changed: both stores' objects take the record and say so.
    const QSharedPointer<CourseInfoObject> kept = holder.courseData().first().first();
    const QSharedPointer<CourseInfoObject> foundKept = filter.courseData().first().first();
    QSignalSpy keptUpdated(kept.data(), &CourseInfoObject::updated);
    QSignalSpy foundUpdated(foundKept.data(), &CourseInfoObject::updated);
    // A copy, so the held record keeps its old name until the notice itself changes it.
    CourseInfo changed = kept->info;
    changed.course_name = "Renamed";
    WebSocketJobDispatcher *dispatcher = WebSocketJobDispatcher::instance();
    dispatcher->dispatch(112, QString::fromUtf8(QJsonDocument(recordNotice(changed, 1)).toJson()));
    // Counted straight after dispatch(), which delivers the notice before it returns.
    QCOMPARE(keptUpdated.count(), 1);
    QCOMPARE(foundUpdated.count(), 1);
    QCOMPARE(kept->info.course_name, QStringLiteral("Renamed"));
    QCOMPARE(foundKept->info.course_name, QStringLiteral("Renamed"));
    // A change naming no course changes nothing.
    dispatcher->dispatch(112, QStringLiteral(R"({"course":{"course_info":{"flag":1,"course_name":"x"}}})"));
    dispatcher->dispatch(112, QStringLiteral(R"({"course":"h0","flag":1})"));
    QCOMPARE(keptUpdated.count(), 1);

    // A deleted past course reloads the history from its newest page; the search stays.
    PagedLog historyLog(&holder);
    PagedLog searchLog(&filter);
    dispatcher->dispatch(113, QStringLiteral(R"({"courseid":"h1","course_flag":1})"));
    QVERIFY(holder.isLoading());
    // The history is emptied before the new reply arrives, so a view must cope with an empty store
    // that is loading.
    QVERIFY(holder.courseData().isEmpty());
    // h1 is still listed: search results stay as found until the next search, even when a course
    // in them has been deleted.
    QCOMPARE(ids(filter.courseData()), (QStringList{"h0", "h1"}));
    emit holder.httpHelper()->getCoursePagedMetaReply(meta(2, 1, history("h", 2)));
    QCOMPARE(historyLog.lines, QStringList{"refreshDone"});
    // Notice 120 needs no payload; it starts the same reload as the deletion did.
    dispatcher->dispatch(120, QString());
    QVERIFY(holder.isLoading());
    QCOMPARE(searchLog.lines, QStringList());
    QCOMPARE(ids(filter.courseData()), (QStringList{"h0", "h1"}));
}

// Runs on a core application without a GUI, which provides the event loop that the wait for the
// client's deletion needs.
QTEST_GUILESS_MAIN(TestCoursePagedData)
#include "tst_coursepageddata.moc"
