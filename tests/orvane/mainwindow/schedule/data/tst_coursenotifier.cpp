// The course notifier: what each coming-course notice emits, on which watched object and in
// which order; notices held back until the first resume and applied in arrival order; bad
// payloads and floods of held-back notices.

#include "orvane/mainwindow/schedule/object/coursenotifier.h"
#include "orvane/websocket/websocketjobdispatcher.h"

#include "coursetestsupport.h"
#include "tests/support/logcapture.h"

#include <QJsonDocument>
#include <QtTest>

using namespace OV;
using namespace OV::Test;


namespace {

// Set during static initialisation, before main() creates the application object, so displayTime()
// must work without one. The two times fall on neighbouring days.
const qint64 kTimeA = displayTime(2026, 12, 20, 9, 0);
const qint64 kTimeB = displayTime(2026, 12, 21, 10, 0);

// Packs id and payload into one array, which notices() takes apart again by position: 0 is the id,
// 1 the payload.
QJsonArray notice(int id, const QJsonObject &obj)
{
    return QJsonArray{id, obj};
}

// Works on its own copy, so the record passed in keeps its name and can serve as the watched
// state.
CourseInfo renamed(CourseInfo info, const QString &name)
{
    info.course_name = name;
    return info;
}

CourseInfo moved(CourseInfo info, qint64 time)
{
    info.course_time = time;
    return info;
}

} // namespace

// Feeds notices straight into the notifier's slot, or through the dispatcher in one test, and
// compares the signals that come out. They are delivered directly in the same thread, so no test
// has to turn the event loop.
class TestCourseNotifier final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void notices_data();
    void notices();
    void heldBackUntilOneResume();
    void heldBackChangesApplyInArrivalOrder();
    void heldBackFloodKeepsTheLatest();
    void dispatcherReachesTheNotifier();
    void unwatchedObjectOutlivesItsEntry();
};

void TestCourseNotifier::initTestCase()
{
    LogCapture::install();
}

// Runs before each row too, so a count of log lines covers the current row alone.
void TestCourseNotifier::init()
{
    LogCapture::clear();
}

void TestCourseNotifier::notices_data()
{
    QTest::addColumn<QJsonArray>("notices");  // [[id, payload], ...], applied after resume
    QTest::addColumn<QStringList>("expected"); // notifier and object signals, in order
    QTest::addColumn<QStringList>("watchedAfter");

    // Same id and time as the course A that notices() watches, while C is never watched. Rows
    // changing A therefore differ from the watched record in exactly the field they alter.
    const CourseInfo a = course("A", kTimeA);
    const CourseInfo c = course("C", kTimeB);
    const QStringList both{"A", "B"};

    QTest::newRow("111 new course") << QJsonArray{notice(111, recordNotice(c))} << QStringList{"courseAdded:C"}
                                    << both;
    // An id already watched is not added a second time, so nothing is emitted.
    QTest::newRow("111 watched id") << QJsonArray{notice(111, recordNotice(a))} << QStringList() << both;
    // The notifier's signal comes before the object's own. The number at the end is the status
    // flag, still 0 because a change of the record doesn't touch it.
    QTest::newRow("112 same time") << QJsonArray{notice(112, recordNotice(renamed(a, "Algebra")))}
                                   << QStringList{"courseUpdated:A:Algebra", "updated:A:0"} << both;
    // A changed time takes another route even within the day: courseTimeUpdated comes alone,
    // without courseUpdated or the object's updated.
    QTest::newRow("112 another time, same day")
        << QJsonArray{notice(112, recordNotice(moved(a, kTimeA + 60)))} << QStringList{"courseTimeUpdated:A"} << both;
    QTest::newRow("112 unwatched") << QJsonArray{notice(112, recordNotice(c))} << QStringList() << both;
    // The entry is dropped along with the signals, so A is missing from the watched ids
    // afterwards.
    QTest::newRow("113") << QJsonArray{notice(113, idNotice("A"))} << QStringList{"courseDeleted:A", "deleted:A:0"}
                         << QStringList{"B"};
    // Only the object speaks here. Its flag is already 2 when the signal is logged, and 3 for
    // notice 115 below.
    QTest::newRow("114") << QJsonArray{notice(114, idNotice("A"))} << QStringList{"almostStart:A:2"} << both;
    QTest::newRow("115") << QJsonArray{notice(115, idNotice("B"))} << QStringList{"alreadyStart:B:3"} << both;
    // The flag reads 1 inside the first signal, so it is set before anything is emitted. The entry
    // goes as well, which is why the second notice finds no course A.
    QTest::newRow("116 flag first, second ignored")
        << QJsonArray{notice(116, idNotice("A")), notice(116, idNotice("A"))}
        << QStringList{"courseOver:A:1", "over:A:1"} << QStringList{"B"};
    QTest::newRow("117") << QJsonArray{notice(117, mateNotice("B", "/Lessons/b.pdf"))}
                         << QStringList{"courseMateUpdated:B:/Lessons/b.pdf"} << both;
    // A missing mate_info is still reported, with an empty path, and isn't taken as "no change".
    QTest::newRow("117 without mate_info")
        << QJsonArray{notice(117, idNotice("B"))} << QStringList{"courseMateUpdated:B:"} << both;
    // Ids just outside the handled range carry a watched course id, so it is the notice id alone
    // that makes them ignored.
    QTest::newRow("other ids ignored")
        << QJsonArray{notice(110, idNotice("A")), notice(118, idNotice("A")), notice(120, idNotice("A"))}
        << QStringList() << both;
    QTest::newRow("unknown course ids")
        << QJsonArray{notice(113, idNotice("Z")), notice(114, idNotice("")), notice(116, idNotice("Z"))}
        << QStringList() << both;
    // Bad payloads read as defaults: an empty id matches nothing.
    QTest::newRow("course is no object")
        << QJsonArray{notice(111, QJsonObject{{"course", "A"}}), notice(112, QJsonObject{{"course", QJsonArray{}}})}
        << QStringList() << both;
    // Numbers and booleans are not turned into strings: 1 and true both read as an empty id.
    QTest::newRow("numeric courseid")
        << QJsonArray{notice(113, QJsonObject{{"courseid", 1}}), notice(116, QJsonObject{{"courseid", true}})}
        << QStringList() << both;
    // The course id is good, so the notice counts; only the malformed part falls back to an empty
    // path.
    QTest::newRow("mate_info is no object")
        << QJsonArray{notice(117, QJsonObject{{"courseid", "A"}, {"mate_info", "/x.pdf"}})}
        << QStringList{"courseMateUpdated:A:"} << both;
}

void TestCourseNotifier::notices()
{
    QFETCH(QJsonArray, notices);
    QFETCH(QStringList, expected);
    QFETCH(QStringList, watchedAfter);

    CourseNotifier notifier;
    // Without this the notifier would hold back the notices and the log would stay empty.
    notifier.resume();
    // An object without id is never watched: no empty id can name it.
    auto nameless = QSharedPointer<CourseInfoObject>::create(course(QString(), kTimeA));
    notifier.watch(nameless);
    QCOMPARE(notifier.watchedCount(), 0);

    CourseEventLog log;
    for (const CourseInfo &info : {course("A", kTimeA), course("B", kTimeB)}) {
        auto object = QSharedPointer<CourseInfoObject>::create(info);
        notifier.watch(object);
        log.watchObject(object, true);
    }
    connect(&notifier, &CourseNotifier::courseAdded, &log,
            [&log](const CourseInfo &info) { log.add("courseAdded:" + info.course_id); });
    connect(&notifier, &CourseNotifier::courseDeleted, &log,
            [&log](QSharedPointer<CourseInfoObject> obj) { log.add("courseDeleted:" + obj->info.course_id); });
    connect(&notifier, &CourseNotifier::courseUpdated, &log,
            [&log](QSharedPointer<CourseInfoObject> obj, const CourseInfo &info) {
                // The notifier leaves the record to the store.
                QVERIFY(obj->info.course_name != info.course_name);
                log.add("courseUpdated:" + obj->info.course_id + ':' + info.course_name);
            });
    connect(&notifier, &CourseNotifier::courseOver, &log, [&log](QSharedPointer<CourseInfoObject> obj) {
        log.add("courseOver:" + obj->info.course_id + ':' + QString::number(obj->info.status_flag));
    });
    connect(&notifier, &CourseNotifier::courseMateUpdated, &log,
            [&log](QSharedPointer<CourseInfoObject> obj, const MateInfo &mate) {
                // Requires the watched course to start with a path that isn't empty, because two
                // rows deliver an empty one.
                QVERIFY(obj->info.mate_info.net_path != mate.net_path);
                log.add("courseMateUpdated:" + obj->info.course_id + ':' + mate.net_path);
            });
    connect(&notifier, &CourseNotifier::courseTimeUpdated, &log,
            [&log](QSharedPointer<CourseInfoObject> obj, const CourseInfo &info) {
                // The record still has the old time while the signal is out, so a receiver can
                // compare old and new.
                QVERIFY(obj->info.course_time != info.course_time);
                log.add("courseTimeUpdated:" + obj->info.course_id);
            });

    // Signals are logged during these calls, so the log is complete as soon as the loop ends.
    for (const QJsonValue &n : notices)
        notifier.onFutureCourseNotify(n.toArray().at(0).toInt(), n.toArray().at(1).toObject());
    QCOMPARE(log.lines, expected);
    QStringList watched;
    // C is looked up too: courseAdded only announces a course, and watching it is left to the
    // receiver.
    for (const QString &id : QStringList{"A", "B", "C"}) {
        if (notifier.watchedCourse(id))
            watched << id;
    }
    QCOMPARE(watched, watchedAfter);
}

void TestCourseNotifier::heldBackUntilOneResume()
{
    CourseNotifier notifier;
    // A new notifier starts out holding back; it takes a resume() to open it.
    QVERIFY(notifier.isHoldingBack());
    auto a = QSharedPointer<CourseInfoObject>::create(course("A", kTimeA));
    notifier.watch(a);
    CourseEventLog log;
    log.watchObject(a, true);
    connect(&notifier, &CourseNotifier::courseAdded, &log,
            [&log](const CourseInfo &info) { log.add("courseAdded:" + info.course_id); });
    connect(&notifier, &CourseNotifier::courseDeleted, &log,
            [&log](QSharedPointer<CourseInfoObject> obj) { log.add("courseDeleted:" + obj->info.course_id); });

    notifier.onFutureCourseNotify(114, idNotice("A"));
    notifier.onFutureCourseNotify(113, idNotice("A"));
    notifier.onFutureCourseNotify(111, recordNotice(course("B", kTimeB)));
    QCOMPARE(log.lines, QStringList());
    // The status flag is checked along with the log: a held-back notice must not change the record
    // silently either.
    QCOMPARE(a->info.status_flag, 0);
    QCOMPARE(notifier.heldBackCount(), 3);

    notifier.resume();
    // resume() applies the notices before it returns. "deleted:A:2" carries the flag set by notice
    // 114, which proves that this one was applied before the deletion.
    QCOMPARE(log.lines, (QStringList{"almostStart:A:2", "courseDeleted:A", "deleted:A:2", "courseAdded:B"}));
    QVERIFY(!notifier.isHoldingBack());
    QCOMPARE(notifier.heldBackCount(), 0);

    // Later notices apply at once; a second resume applies nothing again.
    notifier.resume();
    notifier.onFutureCourseNotify(111, recordNotice(course("C", kTimeB)));
    // Four lines came from the first resume and one from this notice. A replay by the second
    // resume would push the number higher.
    QCOMPARE(log.lines.size(), 5);
    QCOMPARE(log.lines.last(), QStringLiteral("courseAdded:C"));
}

void TestCourseNotifier::heldBackChangesApplyInArrivalOrder()
{
    CourseNotifier notifier;
    auto a = QSharedPointer<CourseInfoObject>::create(course("A", kTimeA));
    notifier.watch(a);
    QStringList names;
    connect(&notifier, &CourseNotifier::courseUpdated, this,
            [&names](QSharedPointer<CourseInfoObject>, const CourseInfo &info) { names << info.course_name; });
    QStringList starts;
    connect(a.data(), &CourseInfoObject::almostStart, this, [&starts] { starts << "almost"; });
    connect(a.data(), &CourseInfoObject::alreadyStart, this, [&starts] { starts << "started"; });

    // Two changes of the same course with a start notice between them: both changes must come
    // through, so held-back notices may be neither merged by course nor grouped by id.
    notifier.onFutureCourseNotify(112, recordNotice(renamed(course("A", kTimeA), "first")));
    notifier.onFutureCourseNotify(115, idNotice("A"));
    notifier.onFutureCourseNotify(112, recordNotice(renamed(course("A", kTimeA), "second")));
    notifier.onFutureCourseNotify(114, idNotice("A"));
    notifier.resume();
    QCOMPARE(names, (QStringList{"first", "second"}));
    QCOMPARE(starts, (QStringList{"started", "almost"}));
    // The last notice decides. 115 set the flag to 3 and 114 afterwards put it to 2, with no
    // ranking between the states.
    QCOMPARE(a->info.status_flag, 2);
}

void TestCourseNotifier::heldBackFloodKeepsTheLatest()
{
    CourseNotifier notifier;
    QStringList added;
    connect(&notifier, &CourseNotifier::courseAdded, this,
            [&added](const CourseInfo &info) { added << info.course_id; });
    // Has to be larger than kMaxHeldBack, or nothing would be dropped and the warning never
    // logged.
    const int flood = 10000;
    // Each notice has its own course id, equal to its position in the flood, so the ids that
    // survive tell which notices were kept.
    for (int i = 0; i < flood; ++i)
        notifier.onFutureCourseNotify(111, recordNotice(course(QString::number(i), kTimeA + i)));
    QCOMPARE(notifier.heldBackCount(), CourseNotifier::kMaxHeldBack);
    const QString dropLine = QStringLiteral("CourseNotifier::onFutureCourseNotify, more than %1 notices held back: "
                                            "the oldest are dropped")
                                 .arg(CourseNotifier::kMaxHeldBack);
    // One warning for the whole flood, although thousands of notices may be dropped; otherwise the
    // flood would move on into the log.
    QCOMPARE(LogCapture::lines().count(dropLine), 1);

    notifier.resume();
    QCOMPARE(added.size(), CourseNotifier::kMaxHeldBack);
    // The last kMaxHeldBack notices survive, so the first id is the flood size minus that limit
    // and the last is 9999.
    QCOMPARE(added.first(), QString::number(flood - CourseNotifier::kMaxHeldBack));
    QCOMPARE(added.last(), QString::number(flood - 1));
    // Returns how many entries it removed, so 0 means no course was applied twice. It alters the
    // list, hence its place after the other checks.
    QCOMPARE(added.removeDuplicates(), 0);
}

// Nothing here connects the notifier to the dispatcher: it has hooked itself up by the time
// resume() has returned.
void TestCourseNotifier::dispatcherReachesTheNotifier()
{
    CourseNotifier notifier;
    notifier.resume();
    auto a = QSharedPointer<CourseInfoObject>::create(course("A", kTimeA));
    notifier.watch(a);
    QSignalSpy over(&notifier, &CourseNotifier::courseOver);
    QSignalSpy deleted(&notifier, &CourseNotifier::courseDeleted);
    WebSocketJobDispatcher *dispatcher = WebSocketJobDispatcher::instance();
    // A deletion of a past course goes to the history, not here.
    dispatcher->dispatch(113, QStringLiteral(R"({"courseid":"A","course_flag":1})"));
    QCOMPARE(deleted.count(), 0);
    dispatcher->dispatch(116, QStringLiteral(R"({"courseid":"A"})"));
    QCOMPARE(over.count(), 1);
    // Comparing shared pointers compares addresses: the signal hands out the watched object
    // itself, not a copy of its record.
    QCOMPARE(over.first().first().value<QSharedPointer<CourseInfoObject>>(), a);
}

void TestCourseNotifier::unwatchedObjectOutlivesItsEntry()
{
    CourseNotifier notifier;
    notifier.resume();
    QPointer<CourseInfoObject> watched;
    QSharedPointer<CourseInfoObject> holder;
    {
        // This pointer ends with the block. After it the holder and the notifier's entry are what
        // keep the object alive.
        auto a = QSharedPointer<CourseInfoObject>::create(course("A", kTimeA));
        watched = a.data();
        holder = a;
        notifier.watch(a);
    }
    // Drops the notifier's reference, while the holder still keeps the object usable for whoever
    // is showing it.
    notifier.onFutureCourseNotify(113, idNotice("A"));
    QVERIFY(!notifier.watchedCourse("A"));
    QVERIFY(watched);
    holder.reset();
    // The object dies at the moment the holder lets go, so the notifier has kept no second
    // reference anywhere.
    QVERIFY(!watched);
    QVERIFY(LogCapture::lines().contains(QStringLiteral("destroy CourseInfoObject")));
}

QTEST_GUILESS_MAIN(TestCourseNotifier)
#include "tst_coursenotifier.moc"
