// The coming-course store: day keys and their order, the course list into days, notices
// changing the days, the incomplete-course count, the lookups, and the hand-over to the
// courseware pre-download; driven with replies and notices directly.

#include "orvane/mainwindow/schedule/data/coursedataholder.h"

#include "orvane/common/currentusersession.h"

#include "coursetestsupport.h"
#include "tests/support/logcapture.h"

#include <QtTest>

#include <ctime>

using namespace OV;
using namespace OV::Test;

Q_DECLARE_METATYPE(QVector<OV::CourseInfo>)

namespace {

constexpr quint32 kMe = 10001;
// Equal to the default host of course(), so a course built without a host argument belongs to
// somebody else.
constexpr quint32 kOther = 20001;

// Each of the three is 09:00 in the display zone, so the offsets the tests add, from an hour less
// to six hours more, stay on the same date: kDay1 + 6 * 3600 is 15:00 on the 20th.
const qint64 kDay1 = displayTime(2026, 12, 20, 9, 0);
const qint64 kDay2 = displayTime(2026, 12, 21, 9, 0);
const qint64 kDay3 = displayTime(2026, 12, 22, 9, 0);

// The list is marked present even when it is empty or the code is a failure; a test that needs it
// absent clears the flag afterwards.
QSharedPointer<CourseListResponse> listReply(const QVector<CourseInfo> &courses, int code = 0)
{
    auto reply = QSharedPointer<CourseListResponse>::create();
    reply->code = code;
    reply->course_list = courses;
    reply->course_list_present = true;
    return reply;
}

CourseInfo withHost(CourseInfo info, quint32 host)
{
    info.host_uid = host;
    return info;
}

// Records what the store tells, in order.
class HolderLog final : public QObject
{
public:
    // Signals emitted before this object is built are not logged, so tests that start from held
    // courses load their list first and create the log after it.
    explicit HolderLog(CourseDataHolder *holder)
    {
        connect(holder, &CourseDataHolder::refreshFinished, this, [this] { lines << "refreshFinished"; });
        connect(holder, &CourseDataHolder::refreshNetError, this,
                [this](int code, const QString &msg) { lines << QStringLiteral("refreshNetError:%1:%2").arg(code).arg(msg); });
        connect(holder, &CourseDataHolder::refreshErrorRespond, this,
                [this](int code) { lines << "refreshErrorRespond:" + QString::number(code); });
        connect(holder, &CourseDataHolder::courseAdded, this, [this](QSharedPointer<CourseInfoObject> obj) {
            lines << "courseAdded:" + obj->info.course_id;
            added << obj;
        });
        connect(holder, &CourseDataHolder::courseDeleted, this, [this](QSharedPointer<const CourseInfoObject> obj) {
            lines << "courseDeleted:" + obj->info.course_id;
            removed << obj;
        });
        // The name is read while the signal runs, because a later update can change the same
        // object: two updates in a row log as "A:first" and "A:second".
        connect(holder, &CourseDataHolder::courseUpdated, this, [this](QSharedPointer<const CourseInfoObject> obj) {
            lines << "courseUpdated:" + obj->info.course_id + ':' + obj->info.course_name;
        });
        // The object already carries the new courseware when this arrives, so the old address has
        // to come as an argument of its own.
        connect(holder, &CourseDataHolder::courseMateUpdated, this,
                [this](const QString &oldUrl, QSharedPointer<const CourseInfoObject> obj) {
                    lines << "courseMateUpdated:" + obj->info.course_id + ':' + oldUrl + "->"
                                 + obj->info.mate_info.origin_url;
                });
        connect(holder, &CourseDataHolder::courseOver, this, [this] { lines << "courseOver"; });
        connect(holder, &CourseDataHolder::incompleteCountChanged, this,
                [this](int inc) { lines << "incompleteCountChanged:" + QString::number(inc); });
        connect(holder, &CourseDataHolder::incompleteCourseReset, this,
                [this](int count) { lines << "incompleteCourseReset:" + QString::number(count); });
    }

    QStringList lines;
    QVector<QSharedPointer<const CourseInfoObject>> added;
    // The shared pointers keep removed objects alive after the store lets go of them, so tests can
    // still compare their identity.
    QVector<QSharedPointer<const CourseInfoObject>> removed;
};

// Stands in for the courseware pre-download.
class FakePreDownload final : public QObject
{
public:
    QStringList calls;

    // Each method writes its own prefix, so the log tells a course taken from a list ("addCourse")
    // from one that came by a notice ("added").
    void addCourse(const CourseInfo &course) { calls << "addCourse:" + course.course_id; }
    void slotCourseAdded(QSharedPointer<const CourseInfoObject> obj) { calls << "added:" + obj->info.course_id; }
    void slotCourseUpdated(QSharedPointer<const CourseInfoObject> obj) { calls << "updated:" + obj->info.course_id; }
    // The arguments stand in the reverse order of the store's courseMateUpdated signal, so the two
    // can't be connected directly; attaching has to swap them.
    void slotCourseMateUpdated(QSharedPointer<const CourseInfoObject> obj, const QString &oldOriginUrl)
    {
        calls << "mate:" + obj->info.course_id + ':' + oldOriginUrl;
    }
};

// An empty zone stands for an unset TZ, which is what qgetenv() gives when the variable is
// missing, so passing the saved value back restores that case too.
void setTimeZone(const QByteArray &zone)
{
    if (zone.isEmpty())
        qunsetenv("TZ");
    else
        qputenv("TZ", zone);
    // The C library keeps its zone data from an earlier read; this makes it look at the changed
    // variable.
    tzset();
}

} // namespace

class TestCourseDataHolder final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void dayKeyOrder_data();
    void dayKeyOrder();
    void daysInTheDisplayZone_data();
    void daysInTheDisplayZone();
    void listReplies_data();
    void listReplies();
    void noticesChangeTheDays_data();
    void noticesChangeTheDays();
    void timeChangeMakesANewObject();
    void incompleteCount_data();
    void incompleteCount();
    void noticesBeforeTheFirstList();
    void collectorCountsACourseOnce();
    void lookups();
    void preDownloadIsToldOfEveryCourseware();

private:
    // TZ as it was before the first test, needed to put the process back after a zone has been
    // forced.
    QByteArray m_zone;
};

void TestCourseDataHolder::initTestCase()
{
    LogCapture::install();
    m_zone = qgetenv("TZ");
    CurrentUserSession::create(QStringLiteral("13800000001"));
    // The incomplete-course checks compare a course's host with this uid, so it has to be the kMe
    // that the test courses use.
    CurrentUserSession::instance()->setUid(int(kMe));
}

void TestCourseDataHolder::cleanupTestCase()
{
    CurrentUserSession::destroy();
    // A failing comparison leaves a test function at once, before its own restore, so the zone is
    // put back here as well.
    setTimeZone(m_zone);
}

void TestCourseDataHolder::init()
{
    // Runs before each data row too, so a line found in the captured log was written by the
    // current row.
    LogCapture::clear();
}

void TestCourseDataHolder::dayKeyOrder_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<int>("ascending");
    QTest::addColumn<bool>("aFirst");
    QTest::addColumn<bool>("equal");

    QTest::newRow("ascending, earlier first") << "2026-12-20" << "2026-12-21" << 1 << true << false;
    QTest::newRow("ascending, later second") << "2026-12-21" << "2026-12-20" << 1 << false << false;
    // A comparison of the day number alone would fail here: 30 is greater than 01, yet 2026-11-30
    // comes first.
    QTest::newRow("ascending, month boundary") << "2026-11-30" << "2026-12-01" << 1 << true << false;
    QTest::newRow("descending, later first") << "2026-12-21" << "2026-12-20" << 0 << true << false;
    QTest::newRow("descending, year boundary") << "2027-01-01" << "2026-12-31" << 0 << true << false;
    QTest::newRow("same day") << "2026-12-20" << "2026-12-20" << 0 << false << true;
}

void TestCourseDataHolder::dayKeyOrder()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, ascending);
    QFETCH(bool, aFirst);
    QFETCH(bool, equal);
    const SortableDateString ka{a, ascending};
    const SortableDateString kb{b, ascending};
    // With ascending 0 the order turns round: "2026-12-21" is less than "2026-12-20", so the later
    // day is sorted to the front. Equal dates are less in neither direction, which QMap needs to
    // recognise a key it already holds.
    QCOMPARE(ka < kb, aFirst);
    QCOMPARE(ka == kb, equal);
    QMap<SortableDateString, int> map;
    // The second key goes in first, so the first key of the map can't be explained by the order of
    // insertion. For equal dates the second insert only replaces the value.
    map.insert(kb, 2);
    map.insert(ka, 1);
    QCOMPARE(map.firstKey().date, aFirst || equal ? a : b);
}

void TestCourseDataHolder::daysInTheDisplayZone_data()
{
    QTest::addColumn<QByteArray>("zone");
    // In UTC the two courses of this test start at 16:30 and 15:30 on the 20th, and in New York at
    // 11:30 and 10:30. Grouping by the machine's local date would therefore put both on one day,
    // while the display zone splits them over two.
    QTest::newRow("TZ=UTC") << QByteArray("UTC");
    QTest::newRow("TZ=America/New_York") << QByteArray("America/New_York");
}

void TestCourseDataHolder::daysInTheDisplayZone()
{
    QFETCH(QByteArray, zone);
    setTimeZone(zone);
    CourseDataHolder holder;
    // 00:30 on the 21st is listed first: the list's order is not the days' order.
    holder.onCourseListReply(listReply({course("late", displayTime(2026, 12, 21, 0, 30)),
                                        course("early", displayTime(2026, 12, 20, 23, 30))}));
    QCOMPARE(dayLines(holder.courseData()), (QStringList{"2026-12-20: early", "2026-12-21: late"}));
    // The same key function serves lists that run backwards; the 0 is what makes
    // SortableDateString reverse its comparison.
    QCOMPARE(courseDayKey(displayTime(2026, 12, 20, 23, 30), DayOrder::Descending).ascending, 0);
    setTimeZone(m_zone);
}

void TestCourseDataHolder::listReplies_data()
{
    QTest::addColumn<bool>("withData");  // a list of two courses came first
    QTest::addColumn<int>("code");
    // Separate from an empty list: present and empty counts as a finished refresh with no courses,
    // while absent with code 0 changes nothing and emits nothing.
    QTest::addColumn<bool>("listPresent");
    // The test table stores its cells by metatype, which is why this vector type is declared to Qt
    // at the top.
    QTest::addColumn<QVector<CourseInfo>>("courses");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QStringList>("days");
    QTest::addColumn<QStringList>("preDownloads");

    const QStringList twoDays{"2026-12-20: A", "2026-12-21: B"};
    QTest::newRow("empty list") << false << 0 << true << QVector<CourseInfo>()
                                << QStringList{"incompleteCourseReset:0", "refreshFinished"} << QStringList()
                                << QStringList();
    // The failed reply carries course C on purpose: C must not turn up in the days, and the two
    // courses held before must be gone.
    QTest::newRow("code 5 clears the days") << true << 5 << true << QVector<CourseInfo>{course("C", kDay3)}
                                            << QStringList{"refreshErrorRespond:5"} << QStringList() << QStringList();
    QTest::newRow("unreadable reply clears the days")
        << true << -1 << false << QVector<CourseInfo>() << QStringList{"refreshErrorRespond:-1"} << QStringList()
        << QStringList();
    QTest::newRow("success without a list keeps the days")
        << true << 0 << false << QVector<CourseInfo>() << QStringList() << twoDays << QStringList();
    // D starts at 08:00 and C at 09:00 on the 22nd, so D leads its day although it is listed
    // later. D is the user's own course without courseware, which makes the reset count 1 and
    // keeps it out of the pre-download calls. Those calls follow the list (C, E) and not the days.
    QTest::newRow("a new list replaces the days")
        << true << 0 << true
        << QVector<CourseInfo>{course("C", kDay3), course("D", kDay3 - 3600, kMe, QString()), course("E", kDay1)}
        << QStringList{"incompleteCourseReset:1", "refreshFinished"}
        << QStringList{"2026-12-20: E", "2026-12-22: D C"} << QStringList{"addCourse:C", "addCourse:E"};
}

void TestCourseDataHolder::listReplies()
{
    QFETCH(bool, withData);
    QFETCH(int, code);
    QFETCH(bool, listPresent);
    QFETCH(QVector<CourseInfo>, courses);
    QFETCH(QStringList, expected);
    QFETCH(QStringList, days);
    QFETCH(QStringList, preDownloads);

    CourseDataHolder holder;
    FakePreDownload preDownload;
    // The starting list goes in before the pre-download and the log are attached, so both record
    // the reply under test alone.
    if (withData)
        holder.onCourseListReply(listReply({course("A", kDay1), course("B", kDay2)}));
    holder.attachPreDownload(&preDownload);
    HolderLog log(&holder);
    auto reply = listReply(courses, code);
    reply->course_list_present = listPresent;
    holder.onCourseListReply(reply);
    QCOMPARE(log.lines, expected);
    QCOMPARE(dayLines(holder.courseData()), days);
    QCOMPARE(preDownload.calls, preDownloads);
    // The watch list follows the days.
    int held = 0;
    // "2026-12-22: D C" leaves "D C" behind the separator and adds 2; with "2026-12-20: E" the
    // notifier has to watch 3 courses. After a failed reply there are no day lines, so it has to
    // watch none.
    for (const QString &day : days)
        held += day.section(QStringLiteral(": "), 1).split(' ', Qt::SkipEmptyParts).size();
    QCOMPARE(holder.notifier()->watchedCount(), held);
}

void TestCourseDataHolder::noticesChangeTheDays_data()
{
    // In these rows 111 adds a course, 112 updates or moves it, 113 deletes it, 116 ends it and
    // 117 sets its main courseware.
    QTest::addColumn<int>("id");
    QTest::addColumn<QJsonObject>("payload");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QStringList>("days");

    // Held: day 1 A (09:00) and C (15:00), day 2 B.
    const CourseInfo b12 = course("B2", kDay1 + 3 * 3600);
    // B2 starts at 12:00, so it has to be inserted between A and C and not appended.
    QTest::newRow("added within a held day by time")
        << 111 << recordNotice(b12) << QStringList{"courseAdded:B2"}
        << QStringList{"2026-12-20: A B2 C", "2026-12-21: B"};
    QTest::newRow("added on a new day") << 111 << recordNotice(course("D", kDay3)) << QStringList{"courseAdded:D"}
                                        << QStringList{"2026-12-20: A C", "2026-12-21: B", "2026-12-22: D"};
    // The day goes together with its last course; an empty day left in the map would show up as a
    // line with a date and no ids.
    QTest::newRow("the last course of a day deleted")
        << 113 << idNotice("B") << QStringList{"courseDeleted:B"} << QStringList{"2026-12-20: A C"};
    // The end of a course is reported as a deletion first, then as over, so a listener that only
    // follows deletions still learns of it.
    QTest::newRow("over") << 116 << idNotice("A") << QStringList{"courseDeleted:A", "courseOver"}
                          << QStringList{"2026-12-20: C", "2026-12-21: B"};
    // The record repeats the held start of 15:00, so the course stays where it is and only its
    // name changes. The lambda is called on the spot to build that record within the row.
    QTest::newRow("updated without a time change")
        << 112 << recordNotice([] { CourseInfo c = course("C", kDay1 + 6 * 3600); c.course_name = "Chem"; return c; }())
        << QStringList{"courseUpdated:C:Chem"} << QStringList{"2026-12-20: A C", "2026-12-21: B"};
    // A new start time is told as a deletion and an addition, not as an update. A now starts at
    // 10:00 on the 21st and so lands behind B.
    QTest::newRow("moved to another day")
        << 112 << recordNotice(course("A", kDay2 + 3600))
        << QStringList{"courseDeleted:A", "courseAdded:A"} << QStringList{"2026-12-20: C", "2026-12-21: B A"};
    QTest::newRow("main courseware set")
        << 117 << mateNotice("B", "/Lessons/b.pdf")
        << QStringList{"courseMateUpdated:B:https://cdn.example.com/a.pdf->https://cdn.example.com/Lessons/b.pdf"}
        << QStringList{"2026-12-20: A C", "2026-12-21: B"};
    QTest::newRow("unknown course") << 113 << idNotice("nobody") << QStringList()
                                    << QStringList{"2026-12-20: A C", "2026-12-21: B"};
    // A courseid that is no string, like the course that is no object in the next row, has to
    // leave the days alone and emit nothing.
    QTest::newRow("numeric courseid") << 116 << QJsonObject{{"courseid", 42}} << QStringList()
                                      << QStringList{"2026-12-20: A C", "2026-12-21: B"};
    QTest::newRow("course is no object") << 111 << QJsonObject{{"course", 7}} << QStringList()
                                         << QStringList{"2026-12-20: A C", "2026-12-21: B"};
}

void TestCourseDataHolder::noticesChangeTheDays()
{
    QFETCH(int, id);
    QFETCH(QJsonObject, payload);
    QFETCH(QStringList, expected);
    QFETCH(QStringList, days);

    CourseDataHolder holder;
    // Listed as C, B, A, so the expected "A C" on the first day can only come from sorting by
    // start time.
    holder.onCourseListReply(listReply({course("C", kDay1 + 6 * 3600), course("B", kDay2), course("A", kDay1)}));
    HolderLog log(&holder);
    holder.notifier()->onFutureCourseNotify(id, payload);
    QCOMPARE(log.lines, expected);
    QCOMPARE(dayLines(holder.courseData()), days);
    // For a row that added a course, "courseAdded:B2" yields the id "B2". The comparison of the
    // lines has passed by now, so the log holds at least one added object.
    if (id == 111 && !expected.isEmpty()) {
        const QString added = expected.first().section(':', 1);
        QVERIFY(LogCapture::lines().contains("Course Added: " + added));
        // The notifier has to watch the very object the signal carried, since a copy would miss
        // later changes. The cast is needed because the log keeps pointers to const.
        QCOMPARE(holder.notifier()->watchedCourse(added), log.added.first().constCast<CourseInfoObject>());
    }
}

void TestCourseDataHolder::timeChangeMakesANewObject()
{
    CourseDataHolder holder;
    holder.onCourseListReply(listReply({course("A", kDay1), course("C", kDay1 + 7200)}));
    // This reference keeps the old object alive after the store drops it, so its untouched start
    // time can be read at the end.
    const QSharedPointer<CourseInfoObject> old = holder.courseData().first().first();
    HolderLog log(&holder);
    // The object's own signal goes into the same log, which fixes its place: after the store
    // reports the deletion and before it reports the addition.
    connect(old.data(), &CourseInfoObject::deleted, &log, [&log] { log.lines << "old deleted"; });

    // Half an hour later, the same day.
    holder.notifier()->onFutureCourseNotify(112, recordNotice(course("A", kDay1 + 1800)));
    QCOMPARE(log.lines, (QStringList{"courseDeleted:A", "old deleted", "courseAdded:A"}));
    QCOMPARE(log.removed.first(), old.constCast<const CourseInfoObject>());
    QVERIFY(log.added.first() != old);
    QCOMPARE(log.added.first()->info.course_time, kDay1 + 1800);
    // The move from 09:00 to 09:30 leaves A ahead of C at 11:00, so the day looks the same as
    // before; only the object's identity and time show the change.
    QCOMPARE(dayLines(holder.courseData()), QStringList{"2026-12-20: A C"});
    QCOMPARE(holder.notifier()->watchedCourse("A"), log.added.first().constCast<CourseInfoObject>());
    // The old object is no store's any more.
    QCOMPARE(old->info.course_time, kDay1);
}

void TestCourseDataHolder::incompleteCount_data()
{
    // A step is the notice's id, in some rows with a word behind it that picks the course. The
    // "card" steps use the course object's own reply signal, one of them after a deletion by
    // notice.
    QTest::addColumn<QString>("step");
    QTest::addColumn<QStringList>("expected");
    // Counting starts at 1, so the end value is 1 plus the logged change: deleting H gives 1 - 1 =
    // 0, adding an own course without courseware gives 1 + 1 = 2.
    QTest::addColumn<int>("countAfter");

    QTest::newRow("deleted") << "113" << QStringList{"incompleteCountChanged:-1", "courseDeleted:H"} << 0;
    QTest::newRow("over") << "116" << QStringList{"incompleteCountChanged:-1", "courseDeleted:H", "courseOver"} << 0;
    QTest::newRow("courseware pushed")
        << "117" << QStringList{"incompleteCountChanged:-1", "courseMateUpdated:H:->https://cdn.example.com/h.pdf"}
        << 0;
    QTest::newRow("courseware set from the card") << "card" << QStringList{"incompleteCountChanged:-1"} << 0;
    // The deletion has already lowered the count, so the late reply must not lower it again.
    QTest::newRow("card reply for an object no longer held") << "card after delete"
                                                            << QStringList{"incompleteCountChanged:-1",
                                                                           "courseDeleted:H"}
                                                            << 0;
    QTest::newRow("updated, courseware still missing")
        << "112" << QStringList{"courseUpdated:H:Course H"} << 1;
    QTest::newRow("another host's course added") << "111 other" << QStringList{"courseAdded:O"} << 1;
    QTest::newRow("own course without courseware added")
        << "111 own" << QStringList{"incompleteCountChanged:1", "courseAdded:N"} << 2;
    QTest::newRow("courseware removed by an update")
        << "112 removes" << QStringList{"incompleteCountChanged:1", "courseUpdated:M:Course M"} << 2;
}

void TestCourseDataHolder::incompleteCount()
{
    QFETCH(QString, step);
    QFETCH(QStringList, expected);
    QFETCH(int, countAfter);

    CourseDataHolder holder;
    QSignalSpy reset(&holder, &CourseDataHolder::incompleteCourseReset);
    // Only H counts as incomplete: M is the user's own but has courseware, and O2 has none but
    // belongs to another host.
    holder.onCourseListReply(listReply({course("H", kDay2, kMe, QString()), course("M", kDay1, kMe),
                                        course("O2", kDay1, kOther, QString())}));
    QCOMPARE(reset.count(), 1);
    QCOMPARE(reset.first().first().toInt(), 1);
    QCOMPARE(holder.firstIncompleteCourse()->info.course_id, QStringLiteral("H"));

    HolderLog log(&holder);
    CourseNotifier *n = holder.notifier();
    // Held here so that the object survives its deletion from the store and can still receive the
    // late reply.
    const QSharedPointer<CourseInfoObject> h = holder.firstIncompleteCourse();
    auto cardReply = QSharedPointer<CourseMateResponse>::create();
    cardReply->code = 0;
    cardReply->mate_info.net_path = "/h.pdf";
    cardReply->mate_info.origin_url = "https://cdn.example.com/h.pdf";
    if (step == "113" || step == "116") {
        n->onFutureCourseNotify(step.toInt(), idNotice("H"));
    } else if (step == "117") {
        n->onFutureCourseNotify(117, mateNotice("H", "/h.pdf"));
    } else if (step == "card") {
        // Emitting the signal takes the place of a finished request. The object has to take over
        // the courseware itself, and the count has to follow although no courseMateUpdated is
        // sent.
        emit h->mateHttpUpdated(cardReply);
        QCOMPARE(h->info.mate_info.origin_url, cardReply->mate_info.origin_url);
    } else if (step == "card after delete") {
        n->onFutureCourseNotify(113, idNotice("H"));
        emit h->mateHttpUpdated(cardReply);
        // An object the store no longer holds still takes the reply's courseware; only the store's
        // count and log stay as they were.
        QCOMPARE(h->info.mate_info.net_path, QStringLiteral("/h.pdf"));
    } else if (step == "112") {
        n->onFutureCourseNotify(112, recordNotice(course("H", kDay2, kMe, QString())));
    } else if (step == "111 other") {
        n->onFutureCourseNotify(111, recordNotice(course("O", kDay3, kOther, QString())));
    } else if (step == "111 own") {
        n->onFutureCourseNotify(111, recordNotice(course("N", kDay3, kMe, QString())));
    } else if (step == "112 removes") {
        // M keeps its start time, so this is an update in place; another time would log a deletion
        // and an addition instead.
        n->onFutureCourseNotify(112, recordNotice(course("M", kDay1, kMe, QString())));
    }
    QCOMPARE(log.lines, expected);
    QCOMPARE(holder.collector()->count(), countAfter);
}

void TestCourseDataHolder::noticesBeforeTheFirstList()
{
    CourseDataHolder holder;
    CourseNotifier *n = holder.notifier();
    CourseInfo first = course("A", kDay1);
    first.course_name = "first";
    CourseInfo second = first;
    second.course_name = "second";
    // Until the first successful list, additions and updates are held back. Both updates of A are
    // kept and not merged into the last one, as the log shows later.
    n->onFutureCourseNotify(112, recordNotice(first));
    n->onFutureCourseNotify(112, recordNotice(second));
    n->onFutureCourseNotify(111, recordNotice(course("B", kDay2)));
    // The deletion came before the course was added: it finds nothing.
    n->onFutureCourseNotify(113, idNotice("C"));
    n->onFutureCourseNotify(111, recordNotice(course("C", kDay3)));
    QVERIFY(holder.courseData().isEmpty());

    // A failed list releases nothing.
    holder.onCourseListReply(listReply({}, 3));
    QVERIFY(n->isHoldingBack());

    HolderLog log(&holder);
    // The list brings A under its plain name, then the held notices are applied in the order they
    // came. This happens between the reset of the count and refreshFinished, so whoever waits for
    // refreshFinished finds their changes already in the days.
    holder.onCourseListReply(listReply({course("A", kDay1)}));
    QCOMPARE(log.lines, (QStringList{"incompleteCourseReset:0", "courseUpdated:A:first", "courseUpdated:A:second",
                                     "courseAdded:B", "courseAdded:C", "refreshFinished"}));
    QCOMPARE(holder.courseData().first().first()->info.course_name, QStringLiteral("second"));
    QCOMPARE(dayLines(holder.courseData()), (QStringList{"2026-12-20: A", "2026-12-21: B", "2026-12-22: C"}));

    // A later list holds nothing back.
    holder.onCourseListReply(listReply({course("A", kDay1)}));
    // The second list has already dropped B and C, so the store is empty as soon as this deletion
    // is applied at once.
    n->onFutureCourseNotify(113, idNotice("A"));
    QVERIFY(holder.courseData().isEmpty());
}

void TestCourseDataHolder::collectorCountsACourseOnce()
{
    IncompleteCourseCollector collector;
    QSignalSpy changed(&collector, &IncompleteCourseCollector::incompleteCountChanged);
    const auto first = QSharedPointer<CourseInfoObject>::create(course("H", kDay1, kMe, QString()));
    const auto again = QSharedPointer<CourseInfoObject>::create(course("H", kDay2, kMe, QString()));
    collector.onCourseAdded(first);
    // The same id in another object replaces the first one: the count stays at 1, no second signal
    // is sent, and the collector gives out the newer object.
    collector.onCourseAdded(again);
    QCOMPARE(collector.count(), 1);
    QCOMPARE(collector.firstCourse(), again);
    QCOMPARE(changed.count(), 1);
    collector.onCourseRemoved("H");
    // Removing an id that is no longer there does nothing, so the total is two signals: one +1
    // from the first addition and one -1.
    collector.onCourseRemoved("H");
    QCOMPARE(changed.count(), 2);
    QCOMPARE(changed.last().first().toInt(), -1);
    // Nobody logged in: nothing is anybody's to complete.
    CurrentUserSession::destroy();
    QVERIFY(!IncompleteCourseCollector::isIncomplete(*first));
    // Later slots rely on the session made in initTestCase(), so the same user is logged in again.
    CurrentUserSession::create(QStringLiteral("13800000001"));
    CurrentUserSession::instance()->setUid(int(kMe));
    QVERIFY(IncompleteCourseCollector::isIncomplete(*first));
}

void TestCourseDataHolder::lookups()
{
    CourseDataHolder holder;
    // Without a matching course the lookup returns a record with class_type -1 and an empty id,
    // not a null pointer.
    QCOMPARE(holder.ownTrialCourse().class_type, -1);
    QVERIFY(holder.ownTrialCourse().course_id.isEmpty());

    // Two courses share one invite code and the later one is listed first, so finding E shows that
    // the earliest start wins and not the list's order.
    CourseInfo later = course("L", kDay2);
    later.invite_code = "4200001";
    CourseInfo earlier = course("E", kDay1 + 3600);
    earlier.invite_code = "4200001";
    // This trial course starts before the user's own, so taking the first trial course without
    // looking at its host would return T1.
    CourseInfo othersTrial = withHost(course("T1", kDay1), kOther);
    othersTrial.class_type = 1;
    CourseInfo ownTrial = withHost(course("T2", kDay2 + 60), kMe);
    ownTrial.class_type = 1;
    holder.onCourseListReply(listReply({later, othersTrial, earlier, ownTrial}));

    QCOMPARE(holder.findCourseByInviteCode("4200001")->info.course_id, QStringLiteral("E"));
    // A prefix of a code is no match, and an empty code finds nothing.
    QVERIFY(!holder.findCourseByInviteCode("420000"));
    QVERIFY(!holder.findCourseByInviteCode(QString()));
    QVERIFY(holder.hasOwnTrialCourse());
    QCOMPARE(holder.ownTrialCourse().course_id, QStringLiteral("T2"));

    // The answer follows the held days: once T2 is deleted, T1 must not take its place.
    holder.notifier()->onFutureCourseNotify(113, idNotice("T2"));
    QVERIFY(!holder.hasOwnTrialCourse());
    QCOMPARE(holder.ownTrialCourse().class_type, -1);
}

void TestCourseDataHolder::preDownloadIsToldOfEveryCourseware()
{
    CourseDataHolder holder;
    FakePreDownload preDownload;
    holder.attachPreDownload(&preDownload);
    // B has no courseware, so there is nothing to fetch for it and it gets no call.
    holder.onCourseListReply(
        listReply({course("A", kDay1), course("B", kDay2, kOther, QString()), course("C", kDay1 + 60)}));
    QCOMPARE(preDownload.calls, (QStringList{"addCourse:A", "addCourse:C"}));

    preDownload.calls.clear();
    CourseNotifier *n = holder.notifier();
    n->onFutureCourseNotify(111, recordNotice(course("D", kDay3)));
    n->onFutureCourseNotify(112, recordNotice(course("A", kDay1)));
    // The replaced address is passed along with the course, so the receiver can tell which earlier
    // courseware the new one supersedes.
    n->onFutureCourseNotify(117, mateNotice("C", "/c.pdf"));
    // B moves by one minute and so becomes a new object, which the pre-download hears of as an
    // addition, with no call for the deletion. The record also brings the default "/a.pdf", which
    // B lacked in the list.
    n->onFutureCourseNotify(112, recordNotice(course("B", kDay2 + 60)));
    QCOMPARE(preDownload.calls, (QStringList{"added:D", "updated:A", "mate:C:https://cdn.example.com/a.pdf",
                                             "added:B"}));
}

// Nothing here needs a window, so the test runs on a core application and works without a display.
QTEST_GUILESS_MAIN(TestCourseDataHolder)
#include "tst_coursedataholder.moc"
