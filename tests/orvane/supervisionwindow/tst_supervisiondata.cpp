// The supervision grid's metrics and the paging of running classes: replies, pushed starts and
// ends, page steps and the subject filter.

#include "orvane/supervisionwindow/supervisioncoursedata.h"
#include "orvane/websocket/websocketjobdispatcher.h"
#include "orvane/websocket/websocketmsgid.h"
#include "tests/orvane/supervisionwindow/supervisiontestsupport.h"
#include "tests/support/logcapture.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QtTest>

using namespace OV;

namespace {

// Everything follows from n, so tests can name classes by number: course(25) has host 1025, room
// 125 and id c25. A room of 0 means the derived one, and since rooms rise with n, sorting by room
// gives c1, c2, c3 in order.
SupervisionCourseInfo course(int n, int subject = 1, int room = 0)
{
    SupervisionCourseInfo info;
    info.host_uid = 1000u + unsigned(n);
    info.room_id = room ? room : 100 + n;
    info.course_id = QString("c%1").arg(n);
    info.nick_name = QString("T%1").arg(n);
    info.subject = subject;
    info.course_time = 1700000000u;
    return info;
}

void push(int id, const SupervisionCourseInfo &info) { Test::pushSupervision(id, info); }

void started(const SupervisionCourseInfo &info) { push(WS_MsgID_SupervisionCourseAdd_Noti, info); }
void ended(const SupervisionCourseInfo &info) { push(WS_MsgID_SupervisionCourseRemove_Noti, info); }

// As if the supervision service answered the class list.
void reply(SupervisionCourseManager &manager, const QVector<SupervisionCourseInfo> &courses)
{
    Test::replyCourses(manager, courses);
}

// The second argument is a count, not an end: courses(2, 3) gives c2, c3 and c4.
QVector<SupervisionCourseInfo> courses(int first, int count)
{
    QVector<SupervisionCourseInfo> out;
    for (int i = first; i < first + count; ++i)
        out << course(i);
    return out;
}

// Reduces a page to its ids, so one comparison checks both membership and order.
QStringList ids(const QList<SupervisionCourseInfo> &list)
{
    QStringList out;
    for (const SupervisionCourseInfo &info : list)
        out << info.course_id;
    return out;
}

// Every signal of the course manager.
struct Spies {
    // Counting begins at construction. Tests make it after the first reply when that reply's own
    // signal should not count.
    explicit Spies(SupervisionCourseManager &m)
        : increased(&m, &SupervisionPageManager::pageCountIncreased)
        , mate(&m, &SupervisionPageManager::pageMateUpdated)
        , current(&m, &SupervisionPageManager::currentPageUpdated)
        , content(&m, &SupervisionPageManager::currentPageUpdatedWithoutAdvance)
    {
    }
    // Lets a test state that nothing at all was sent, or that the one signal it found was the only
    // one.
    int total() const { return increased.size() + mate.size() + current.size() + content.size(); }
    void clear()
    {
        increased.clear();
        mate.clear();
        current.clear();
        content.clear();
    }
    QSignalSpy increased, mate, current, content;
};

} // namespace

class TestSupervisionData : public QObject
{
    Q_OBJECT

private slots:
    // QSignalSpy can only store the page argument if its type is known to the meta-type system,
    // and the tests read it back with value().
    void initTestCase() { qRegisterMetaType<QList<OV::SupervisionCourseInfo>>(); }
    // A small screen: pages of 24.
    void init() { setSupervisionScreenForTest(QSize(800, 600)); }
    void cleanupTestCase() { setSupervisionScreenForTest(QSize()); }

    void gridFollowsTheScreen_data()
    {
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<int>("columns");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QSize>("window");
        QTest::addColumn<int>("pageSize");
        QTest::addColumn<QPoint>("position");
        // Width: 164 per column + 4 + 32 + 1; height: 124 per row + 4 + 16 + 92, at most the screen.
        QTest::newRow("1920x1040") << QSize(1920, 1040) << 11 << 7 << QSize(1841, 980) << 77 << QPoint(40, 30);
        // Five rows would need 5 x 124 + 112 = 732, so the height is held to the screen's 728.
        // That leaves a centred y of 0, which is below 1, and the expected position is then -5.
        QTest::newRow("1366x728, y below 1") << QSize(1366, 728) << 8 << 5 << QSize(1349, 728) << 40
                                             << QPoint(9, -5);
        // A much wider screen still gets 11 columns, and 11 x 9 = 99 tiles is also the page size.
        QTest::newRow("more than 99 tiles") << QSize(3840, 2100) << 11 << 9 << QSize(1841, 1224) << 99
                                            << QPoint(1000, 438);
        // The grid has 4 x 4 = 16 tiles but a page holds 24, so tile count and page size are
        // separate values. The paging tests below count on this 24.
        QTest::newRow("small screen pages by 24") << QSize(800, 600) << 4 << 4 << QSize(693, 600) << 24
                                                  << QPoint(54, -5);
    }
    void gridFollowsTheScreen()
    {
        QFETCH(QSize, screen);
        QFETCH(int, columns);
        QFETCH(int, rows);
        QFETCH(QSize, window);
        QFETCH(int, pageSize);
        QFETCH(QPoint, position);
        // Overrides the screen set by init(), which puts the small one back before the next test.
        setSupervisionScreenForTest(screen);
        // The return value is the number of tiles, 16 on the small screen, and not the page size.
        QCOMPARE(computeSupervisionGrid(), columns * rows);
        QCOMPARE(supervisionGrid().columns, columns);
        QCOMPARE(supervisionGrid().rows, rows);
        QCOMPARE(supervisionGrid().window, window);
        QCOMPARE(supervisionPageSize(), pageSize);
        QCOMPARE(supervisionWindowPosition(), position);
    }

    void repliesArePagedAndSorted_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("pages");
        QTest::addColumn<int>("firstPage");
        // Even an empty list must produce one signal, with a page count of 0. The rows 24 and 25
        // stand on both sides of a full page.
        QTest::newRow("none") << 0 << 0 << 0;
        QTest::newRow("one") << 1 << 1 << 1;
        QTest::newRow("24") << 24 << 1 << 24;
        QTest::newRow("25") << 25 << 2 << 24;
    }
    void repliesArePagedAndSorted()
    {
        QFETCH(int, count);
        QFETCH(int, pages);
        QFETCH(int, firstPage);
        SupervisionCourseManager manager;
        Spies spies(manager);
        QVector<SupervisionCourseInfo> list = courses(1, count);
        // The reply arrives in descending room order, so an ascending page can only come from the
        // manager's own sorting.
        std::reverse(list.begin(), list.end());
        reply(manager, list);
        QCOMPARE(spies.mate.size(), 1);
        // The arguments are the index of the current page counted from 0, the number of pages, and
        // the classes of that page.
        QCOMPARE(spies.mate.at(0).at(0).toInt(), 0);
        QCOMPARE(spies.mate.at(0).at(1).toInt(), pages);
        const auto page = spies.mate.at(0).at(2).value<QList<SupervisionCourseInfo>>();
        QCOMPARE(page.size(), firstPage);
        for (int i = 1; i < page.size(); ++i)
            QVERIFY(page.at(i - 1).room_id < page.at(i).room_id);
        QCOMPARE(manager.pageCount(), pages);
    }

    void aSecondReplyReplacesTheList()
    {
        SupervisionCourseManager manager;
        reply(manager, courses(1, 3));
        // The new list lacks c1 and names c3 twice, so the result shows both that old classes are
        // dropped and that duplicates are merged.
        QVector<SupervisionCourseInfo> again = courses(2, 3);
        again << course(3); // named twice
        reply(manager, again);
        QCOMPARE(ids(manager.courses()), QStringList({"c2", "c3", "c4"}));
    }

    void pushesFollowThePages()
    {
        SupervisionCourseManager manager;
        // 25 classes put c1 to c24 on the first page and c25 alone on the second.
        reply(manager, courses(1, 25));
        Spies spies(manager);
        // The 26th lands on page 2 while page 1 is current: nothing to show.
        started(course(26));
        QCOMPARE(spies.total(), 0);
        manager.gotoNextPage();
        QCOMPARE(spies.current.size(), 1);
        QCOMPARE(ids(spies.current.at(0).at(0).value<QList<SupervisionCourseInfo>>()), QStringList({"c25", "c26"}));
        spies.clear();
        started(course(27));
        QCOMPARE(spies.content.size(), 1);
        QCOMPARE(spies.content.at(0).at(0).value<QList<SupervisionCourseInfo>>().size(), 3);
        QCOMPARE(spies.total(), 1);
        spies.clear();
        // The second page holds c25 to c27. Another 21 classes fill it to 24, 48 in all, so each
        // push redraws the page and none adds one.
        for (int i = 28; i <= 48; ++i)
            started(course(i));
        QCOMPARE(spies.increased.size(), 0);
        QCOMPARE(spies.content.size(), 21);
        spies.clear();
        // The 49th class opens a third page. The current second page is full and unchanged, so
        // only the new count is announced.
        started(course(49));
        QCOMPARE(spies.increased.size(), 1);
        QCOMPARE(spies.increased.at(0).at(0).toInt(), 3);
        QCOMPARE(spies.content.size(), 0);
        // Pushed classes keep their order: no sort.
        QCOMPARE(manager.courses().last().course_id, QString("c49"));
    }

    void theLastPageEmptiedGoesBackOnePage()
    {
        SupervisionCourseManager manager;
        reply(manager, courses(1, 25));
        manager.gotoNextPage();
        Spies spies(manager);
        // c25 was alone on the second page, so that page vanishes. The manager must step back to
        // index 0 and send the 24 classes there, as the index would otherwise point past the last
        // page.
        ended(course(25));
        QCOMPARE(spies.mate.size(), 1);
        QCOMPARE(spies.mate.at(0).at(0).toInt(), 0);
        QCOMPARE(spies.mate.at(0).at(1).toInt(), 1);
        QCOMPARE(spies.mate.at(0).at(2).value<QList<SupervisionCourseInfo>>().size(), 24);
        QCOMPARE(manager.currentPage(), 0);
        // A class on the current page ending leaves the count alone.
        spies.clear();
        ended(course(3));
        QCOMPARE(spies.content.size(), 1);
        QCOMPARE(spies.content.at(0).at(0).value<QList<SupervisionCourseInfo>>().size(), 23);
        // All classes ending: an empty page list.
        spies.clear();
        // c3 has already ended, so the loop also ends a class that is no longer listed. The page
        // count changes only when the last class goes, from 1 to 0, which makes exactly one such
        // signal.
        for (int i = 1; i <= 24; ++i)
            ended(course(i));
        QCOMPARE(spies.mate.size(), 1);
        QCOMPARE(spies.mate.at(0).at(1).toInt(), 0);
        QVERIFY(spies.mate.at(0).at(2).value<QList<SupervisionCourseInfo>>().isEmpty());
    }

    void aRepeatedStartReplacesTheClass()
    {
        SupervisionCourseManager manager;
        reply(manager, courses(1, 3));
        Spies spies(manager);
        // Room, host and id are those of c2, and only the nick name differs. The entry must be
        // replaced where it stands, at index 1, not appended or moved.
        SupervisionCourseInfo again = course(2);
        again.nick_name = "Renamed";
        started(again);
        QCOMPARE(manager.courses().size(), 3);
        QCOMPARE(spies.increased.size(), 0);
        QCOMPARE(spies.content.size(), 1);
        const auto page = spies.content.at(0).at(0).value<QList<SupervisionCourseInfo>>();
        QCOMPARE(ids(page), QStringList({"c1", "c2", "c3"}));
        QCOMPARE(page.at(1).nick_name, QString("Renamed"));
    }

    void anInvalidPushIsLoggedAndUsed()
    {
        Test::LogCapture::install();
        SupervisionCourseManager manager;
        reply(manager, courses(1, 1));
        SupervisionCourseInfo broken = course(2);
        // Set after the call, because a room of 0 passed to course() would be turned into 102.
        broken.room_id = 0;
        started(broken);
        // Uninstalled before the checks: a failing check returns from the test at once and would
        // leave the capture installed for the tests after it.
        Test::LogCapture::uninstall();
        QVERIFY(Test::LogCapture::lines().filter("started info is invalid").size() >= 1);
        QCOMPARE(ids(manager.courses()), QStringList({"c1", "c2"}));
    }

    void theFilterNarrowsToOneSubject()
    {
        SupervisionCourseManager manager;
        QVector<SupervisionCourseInfo> list;
        // Odd numbers get subject 1 and even ones subject 2, so a filter on 2 leaves c2, c4 and
        // c6.
        for (int i = 1; i <= 6; ++i)
            list << course(i, i % 2 ? 1 : 2);
        reply(manager, list);
        Spies spies(manager);
        manager.setFilter(2);
        QCOMPARE(spies.mate.size(), 1);
        QCOMPARE(ids(spies.mate.at(0).at(2).value<QList<SupervisionCourseInfo>>()), QStringList({"c2", "c4", "c6"}));
        // The same subject again: nothing.
        manager.setFilter(2);
        // The spies were not cleared, so a count that is still 1 shows that the second call sent
        // nothing.
        QCOMPARE(spies.mate.size(), 1);
        // Another subject's class: the full list only.
        spies.clear();
        started(course(7, 1));
        QCOMPARE(spies.total(), 0);
        // The class is hidden by the filter but not lost: courses() returns the unfiltered list,
        // now 6 + 1 = 7 long.
        QCOMPARE(manager.courses().size(), 7);
        // The filter's subject: shown on the filtered page.
        started(course(8, 2));
        QCOMPARE(spies.content.size(), 1);
        QCOMPARE(ids(spies.content.at(0).at(0).value<QList<SupervisionCourseInfo>>()),
                 QStringList({"c2", "c4", "c6", "c8"}));
        spies.clear();
        // Ending a class under the filter has to remove it from both the filtered page and the
        // full list, as the result after clearing confirms.
        ended(course(4, 2));
        QCOMPARE(spies.content.size(), 1);
        QCOMPARE(ids(spies.content.at(0).at(0).value<QList<SupervisionCourseInfo>>()), QStringList({"c2", "c6", "c8"}));
        // Cleared: page 1 of all classes, the ones pushed meanwhile included.
        spies.clear();
        // Eight classes were seen and c4 has ended, so seven remain. They come back in one signal
        // with both pushed classes at the end.
        manager.clearFilter();
        QCOMPARE(spies.mate.size(), 1);
        QCOMPARE(ids(spies.mate.at(0).at(2).value<QList<SupervisionCourseInfo>>()),
                 QStringList({"c1", "c2", "c3", "c5", "c6", "c7", "c8"}));
    }

    void pageStepsPastTheEndsOnlyLog()
    {
        Test::LogCapture::install();
        // Drops lines kept from an earlier capture, which would upset the exact count at the end.
        Test::LogCapture::clear();
        SupervisionCourseManager manager;
        reply(manager, courses(1, 3));
        Spies spies(manager);
        // Three classes make a single page, so index 0 is both first and last. Each step is
        // refused with one log line and no signal.
        manager.gotoPrevPage();
        manager.gotoNextPage();
        Test::LogCapture::uninstall();
        QCOMPARE(spies.total(), 0);
        QCOMPARE(manager.currentPage(), 0);
        QCOMPARE(Test::LogCapture::lines().filter("wrong page").size(), 2);
    }

    void aFailedFetchIsReported()
    {
        SupervisionCourseManager manager;
        reply(manager, courses(1, 2));
        QSignalSpy failed(&manager, &SupervisionPageManager::fetchCourseFailed);
        // The HTTP helper is a direct child of the manager, so the test can find it by type and
        // send its failure signal without any network.
        auto *client = manager.findChild<SupervisionHttpHelper *>(QString(), Qt::FindDirectChildrenOnly);
        emit client->fetchCourseNetError();
        QCOMPARE(failed.size(), 1);
        // A failed fetch must leave the classes already listed in place.
        QCOMPARE(manager.courses().size(), 2);
    }
};

QTEST_MAIN(TestSupervisionData)
#include "tst_supervisiondata.moc"
