// The pre-download of courses' main coursewares against the sandbox's store: the order the
// courses download in, a class that pauses and resumes it, a window's own download of the same
// entry, course notices during a class, the entry the canvas later asks for, and log-out.

#include "orvane/classroomwindow/canvas/base/cache/coursewarecachekey.h"
#include "orvane/classroomwindow/canvas/base/cache/coursewarecachesolver.h"
#include "orvane/classroomwindow/classroomwindow.h"
#include "orvane/classroomwindow/classroomwindownotifier.h"
#include "orvane/common/currentusersession.h"
#include "orvane/common/protocol/vocabulary.h"
#include "orvane/http/downloadtask.h"
#include "orvane/http/globaldownloadmanager.h"
#include "orvane/http/globalnetworkmanager.h"
#include "orvane/mainwindow/schedule/cache/coursecachetaskqueue.h"
#include "orvane/mainwindow/schedule/cache/maincoursewarecachemanager.h"
#include "orvane/mainwindow/schedule/object/courseinfoobject.h"
#include "base/fileutility.h"
#include "tests/support/classroomtestcontent.h"
#include "tests/support/sandboxprocess.h"
#include "tests/updater/installkit.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QUrl>
#include <QtTest>

#include <memory>

using namespace OV;
using namespace OV::Test;

namespace {

// Runs the shared pre-download manager against a sandbox server and judges it by the server's
// request log, the files in the cache folder and the manager's own queue. A test reports courses,
// often with one store file stalled so that its download can be caught halfway, opens or closes a
// class window, and waits until the manager is idle. Server, session and manager are shared by all
// tests, so init resets the server and the cache folder, and cleanup closes the class and stops
// the manager.
constexpr char kAccount[] = "13800000078";
// An upper bound only: the waits end as soon as their condition holds. It has to stay well above
// the longest stall used here, 6000 ms.
constexpr int kWaitMs = 20000;
const QString kStore = QStringLiteral("/store/files/");

// Gives repeatable bytes that differ from seed to seed, so a mixed-up or damaged file shows in a
// compare. Seed 97 starts 97, 104, 111; at i = 23 the sum 258 wraps round to 5.
QByteArray pattern(int size, int seed)
{
    QByteArray out(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        out[i] = char((i * 7 + seed) % 253);
    return out;
}

MainCoursewareCacheManager &manager()
{
    return MainCoursewareCacheManager::instance();
}

} // namespace

class TestPreDownloadCache final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // Qt Test runs init and cleanup around each data row, not just each function, so every row
    // starts with its own empty cache.
    void init();
    void cleanup();
    void cleanupTestCase();

    void queueOrder();
    void downloadOrder_data();
    void downloadOrder();
    void classPausesAndResumes_data();
    void classPausesAndResumes();
    void windowRightAfterEntering();
    void cachedHeadPassedOnResume();
    void entryBusyElsewhereIsPassed();
    void noticesDuringClass_data();
    void noticesDuringClass();
    void canvasFindsTheEntry_data();
    void canvasFindsTheEntry();
    void logOutLeavesNothing_data();
    void logOutLeavesNothing();

private:
    // A PDF course; its file is the store key "<name>.pdf".
    CourseInfo course(const QString &name, qint64 time, quint32 room = 0) const;
    QString keyOf(const QString &name) const { return name + ".pdf"; }
    // Only the first character of the name sets the bytes, so contentOf("a.pdf") equals what init
    // stored for "a".
    static QByteArray contentOf(const QString &name) { return pattern(60000, name.at(0).unicode()); }
    // The path comes from mate_info alone. A course made with another time or room therefore has
    // the same entry, which lets tests ask for it with time 0.
    QString entryOf(const CourseInfo &info) const
    {
        return coursewareCachePath(CoursewareCacheKey::fromMateInfo(info.mate_info));
    }
    bool isUsable(const CourseInfo &info) const
    {
        return isCoursewareUsable(CoursewareCacheKey::fromMateInfo(info.mate_info));
    }
    // The store keys fetched so far, in order.
    QStringList fetchedKeys() const;
    // Speaks of the manager's own work only: a download started by someone else, or one still
    // ending after stopAll, does not count.
    bool idle() const { return manager().runningPaths().isEmpty() && manager().queuedCount() == 0; }
    // The download of `entry` has received its first bytes.
    bool receiving(const QString &entry) const;
    bool stall(const QString &key, int ms = 4000);
    void openClass(quint32 room);
    void closeClass();
    QStringList leftovers() const;

    SandboxProcess m_sandbox;
    Test::OpenedClassroom m_window;
    QByteArray m_package;
};

void TestPreDownloadCache::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QString error;
    QVERIFY2(m_sandbox.start(&error), qPrintable(error));
    GlobalNetworkManager::instance()->startThread();
    // Done once for the whole run; stopAll between tests empties the manager but leaves it fit for
    // use.
    MainCoursewareCacheManager::init();
    // index.html lies at the root of the package, where canvasFindsTheEntry looks for it in the
    // unpacked entry.
    m_package = makeZip({{"index.html", "<html>slides</html>"}, {"slides/1.svg", pattern(4000, 1)}});
    QVERIFY(!m_package.isEmpty());
}

void TestPreDownloadCache::init()
{
    QVERIFY(m_sandbox.reset());
    CurrentUserSession::destroy();
    // The cache folder is asked of the session, so the session has to exist before the folder can
    // be emptied.
    CurrentUserSession::create(QString::fromLatin1(kAccount));
    const QString dir = CurrentUserSession::instance()->coursewareCacheDir();
    // An entry left by an earlier row would count as cached, and its course would never be
    // fetched.
    QVERIFY(FileUtility::RemoveDirectory(QDir(dir).absolutePath()));
    QVERIFY(QDir().mkpath(dir));
    for (const char *name : {"a", "b", "c", "d", "e"})
        QVERIFY(!m_sandbox.putStoreFile(keyOf(QString::fromLatin1(name)), contentOf(QString::fromLatin1(name))).isEmpty());
}

void TestPreDownloadCache::cleanup()
{
    // Closing a class resumes the manager, which may start waiting courses, so stopAll has to come
    // after it.
    closeClass();
    MainCoursewareCacheManager::stopAll();
    // Every stopped download has ended before the next test.
    QTRY_VERIFY_WITH_TIMEOUT(leftovers().isEmpty(), kWaitMs);
}

void TestPreDownloadCache::cleanupTestCase()
{
    GlobalNetworkManager::instance()->exitThread();
    CurrentUserSession::destroy();
    m_sandbox.stop();
}

CourseInfo TestPreDownloadCache::course(const QString &name, qint64 time, quint32 room) const
{
    CourseInfo info;
    // Without a room the first letter gives one, such as 7000 + 97 = 7097 for "a". That lies clear
    // of the 9000s used for the open classes, so the course is not taken for the class's own.
    info.room_id = room ? room : 7000 + quint32(name.at(0).unicode());
    info.course_time = time;
    info.host_uid = 10001;
    info.mate_info.net_path = "/Lessons/" + name + ".pdf";
    info.mate_info.origin_url = m_sandbox.baseUrl(0) + "store/files/" + keyOf(name);
    return info;
}

QStringList TestPreDownloadCache::fetchedKeys() const
{
    QStringList keys;
    for (const QJsonValue &request : m_sandbox.requests()) {
        const QString path = request.toObject().value("path").toString();
        // The log's path is percent-encoded: 50%25%20%231%3F.pdf becomes the key "50% #1?.pdf".
        // Repeated requests stay in the list, so a second fetch of the same file shows.
        if (path.startsWith(kStore))
            keys << QUrl::fromPercentEncoding(path.mid(kStore.size()).toUtf8());
    }
    return keys;
}

bool TestPreDownloadCache::receiving(const QString &entry) const
{
    // No task is registered before the download starts or after it ends, and the answer is then
    // false. Tests wait for this so that a stop meets a download which already has a part file.
    const QSharedPointer<DownloadTask> task = GlobalDownloadManager::instance()->registeredTask(entry);
    return task && QFileInfo(task->tempFilePath()).size() > 0;
}

bool TestPreDownloadCache::stall(const QString &key, int ms)
{
    // The count of 1 limits the stall to a single request, so a course fetched again after a stop
    // is not held up a second time.
    return m_sandbox.setFault(kStore + key, {{"stall_ms", ms}, {"count", 1}});
}

void TestPreDownloadCache::openClass(quint32 room)
{
    CourseInfo info;
    // The room number is all these tests need, since it is what tells the class's own course from
    // others.
    info.room_id = room;
    m_window = Test::openTestClassroom(Test::TestClassroomParts(), info);
}

void TestPreDownloadCache::closeClass()
{
    // With no class open there is nothing to do, so cleanup can call this after every test,
    // including those that closed their class themselves.
    if (!m_window)
        return;
    m_window->close();
    QTRY_VERIFY(!m_window);
}

QStringList TestPreDownloadCache::leftovers() const
{
    QStringList out;
    const QString dir = CurrentUserSession::instance()->coursewareCacheDir();
    // Hidden names are listed too, and folders as well as files, so that no unfinished download or
    // unpacking is overlooked.
    for (const QString &name : QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
        if (name.endsWith(".tmp") || name.endsWith(".unpack"))
            out << name;
    }
    return out;
}

void TestPreDownloadCache::queueOrder()
{
    CourseCacheTaskQueue queue;
    // A queue counts as blocked when it is empty as well as when it is paused; the end of this
    // test meets the first case again.
    QVERIFY(queue.isBlocked());
    QVERIFY(!queue.takeNext());
    auto task = [](const QString &name) {
        return QSharedPointer<CourseCacheTask>::create("/tmp/" + name, "http://h/" + name, CourseCacheTask::Naming::KeepName);
    };
    queue.enqueue(30, task("30"));
    queue.enqueue(10, task("10-first"));
    queue.enqueue(20, task("20"));
    queue.enqueue(10, task("10-second"));
    queue.setPaused(true);
    QVERIFY(queue.isBlocked());
    QVERIFY(!queue.takeNext());
    // Pausing holds tasks back but loses none of them.
    QCOMPARE(queue.size(), 4);
    queue.setPaused(false);
    // A task can be taken out by its path from the middle of the queue; the second attempt finds
    // nothing.
    QCOMPARE(queue.take("/tmp/20")->filePath(), QStringLiteral("/tmp/20"));
    QVERIFY(!queue.take("/tmp/20"));
    QStringList order;
    while (const auto next = queue.takeNext())
        order << next->filePath().mid(5);
    // Lowest time first, and of the two at 10 the one queued last comes first. The task at 20 is
    // missing because it was taken by path.
    QCOMPARE(order, (QStringList{"10-second", "10-first", "30"}));
    QVERIFY(queue.isBlocked());
}

void TestPreDownloadCache::downloadOrder_data()
{
    // "name@time" in the order reported; "!name": that download fails.
    QTest::addColumn<QStringList>("reported");
    QTest::addColumn<QStringList>("cachedBefore");
    QTest::addColumn<QStringList>("failing");
    QTest::addColumn<QStringList>("order");
    // "a" starts although its time is the latest, because nothing else runs when it is reported;
    // the times order only those that wait.
    QTest::newRow("the first at once, then the earliest")
        << QStringList{"a@30", "b@10", "c@20"} << QStringList() << QStringList() << QStringList{"a", "b", "c"};
    QTest::newRow("equal times: the one queued last first")
        << QStringList{"a@1", "b@5", "c@5", "d@5"} << QStringList() << QStringList() << QStringList{"a", "d", "c", "b"};
    // The new report moves "b" from 10 to 30, behind "c" at 20, and does not leave a second task
    // under the old time.
    QTest::newRow("reported again: waits under its new time")
        << QStringList{"a@1", "b@10", "c@20", "b@30"} << QStringList() << QStringList() << QStringList{"a", "c", "b"};
    // Neither later report of "a" is queued, whether its time is the same or a new one.
    QTest::newRow("reported again while it downloads: fetched once")
        << QStringList{"a@1", "b@10", "a@1", "a@40"} << QStringList() << QStringList() << QStringList{"a", "b"};
    QTest::newRow("cached courses are not fetched")
        << QStringList{"a@1", "b@10", "c@20"} << QStringList{"a", "c"} << QStringList() << QStringList{"b"};
    // "b" stays in the expected order because its request reaches the server before it fails.
    QTest::newRow("a failed download is dropped, the next one runs")
        << QStringList{"a@1", "b@10", "c@20"} << QStringList() << QStringList{"b"} << QStringList{"a", "b", "c"};
}

void TestPreDownloadCache::downloadOrder()
{
    QFETCH(QStringList, reported);
    QFETCH(QStringList, cachedBefore);
    QFETCH(QStringList, failing);
    QFETCH(QStringList, order);
    // This text differs from the store's content, so a cached entry that was overwritten would
    // show at the end.
    for (const QString &name : cachedBefore)
        QVERIFY(writeFile(entryOf(course(name, 0)), "already here"));
    for (const QString &name : failing)
        QVERIFY(m_sandbox.setFault(kStore + keyOf(name), {{"status", 500}}));
    // The first one stalls a little, so that every other course is reported while it runs.
    QVERIFY(stall(keyOf(order.first()), 300));
    for (const QString &item : reported) {
        const QStringList parts = item.split('@');
        manager().addCourse(course(parts.at(0), parts.at(1).toLongLong()));
    }
    QTRY_VERIFY_WITH_TIMEOUT(idle(), kWaitMs);
    QStringList expectedKeys;
    for (const QString &name : order)
        expectedKeys << keyOf(name);
    // Comparing the whole list checks the order and also that nothing was fetched twice.
    QCOMPARE(fetchedKeys(), expectedKeys);
    for (const QString &name : order) {
        QCOMPARE(isUsable(course(name, 0)), !failing.contains(name));
        if (!failing.contains(name))
            QCOMPARE(readFile(entryOf(course(name, 0))), contentOf(name));
    }
    for (const QString &name : cachedBefore)
        QCOMPARE(readFile(entryOf(course(name, 0))), QByteArray("already here"));
    // A failed download has to clear away its part file too.
    QVERIFY(leftovers().isEmpty());
}

void TestPreDownloadCache::classPausesAndResumes_data()
{
    QTest::addColumn<bool>("closedAtOnce"); // the class closes before the stop has ended
    QTest::addColumn<qint64>("stoppedTime"); // the time of the course whose download stops
    QTest::addColumn<QStringList>("order");
    // The first "b" is the download that gets stopped. At time 20 it then waits between "a" at 10
    // and "c" at 30; at time 5, further down, it is the first to run again.
    QTest::newRow("class of some length") << false << qint64(20) << QStringList{"b", "a", "b", "c"};
    QTest::newRow("class closed at once") << true << qint64(20) << QStringList{"b", "a", "b", "c"};
    QTest::newRow("the stopped course is the earliest") << false << qint64(5) << QStringList{"b", "b", "a", "c"};
    QTest::newRow("the earliest stopped, class closed at once")
        << true << qint64(5) << QStringList{"b", "b", "a", "c"};
}

void TestPreDownloadCache::classPausesAndResumes()
{
    QFETCH(bool, closedAtOnce);
    QFETCH(qint64, stoppedTime);
    QFETCH(QStringList, order);
    const CourseInfo a = course("a", 10), b = course("b", stoppedTime), c = course("c", 30);
    QVERIFY(stall(keyOf("b")));
    manager().addCourse(b);
    manager().addCourse(c);
    QTRY_VERIFY_WITH_TIMEOUT(receiving(entryOf(b)), kWaitMs);
    // Added only once "b" is receiving: an earlier course does not push a running download aside,
    // it waits.
    manager().addCourse(a);
    // Read before the class opens, because the task is no longer registered once the download has
    // stopped.
    const QString partial = GlobalDownloadManager::instance()->registeredTask(entryOf(b))->tempFilePath();

    // Entering stops the download; its part file goes and nothing else starts.
    openClass(9001);
    QVERIFY(manager().isPaused());
    // When the class closes at once the stop may still be under way, so this state in between
    // cannot be checked and only the final order counts.
    if (!closedAtOnce) {
        QTRY_VERIFY_WITH_TIMEOUT(!GlobalDownloadManager::instance()->isDownloading(entryOf(b)), kWaitMs);
        QVERIFY(!QFileInfo::exists(partial));
        QVERIFY(!isUsable(b));
        // The stopped "b" is back in the queue beside "a" and "c".
        QCOMPARE(manager().queuedCount(), 3);
        QVERIFY(manager().runningPaths().isEmpty());
        QCOMPARE(fetchedKeys(), QStringList{keyOf("b")});
    }

    // Leaving resumes with the earliest course; the stopped one is fetched again from zero.
    closeClass();
    QVERIFY(!manager().isPaused());
    QTRY_VERIFY_WITH_TIMEOUT(idle(), kWaitMs);
    QStringList keys;
    for (const QString &name : order)
        keys << keyOf(name);
    QCOMPARE(fetchedKeys(), keys);
    QVERIFY(isUsable(a) && isUsable(b) && isUsable(c));
    // The full content shows that nothing of the stopped part file got into the second download.
    QCOMPARE(readFile(entryOf(b)), contentOf("b"));
    QVERIFY(leftovers().isEmpty());
}

void TestPreDownloadCache::windowRightAfterEntering()
{
    // The class's own course downloads when the class opens: its window downloads it itself.
    const CourseInfo a = course("a", 10, 9002);
    QVERIFY(stall(keyOf("a")));
    manager().addCourse(a);
    QTRY_VERIFY_WITH_TIMEOUT(receiving(entryOf(a)), kWaitMs);
    openClass(9002);
    CoursewareInfo info;
    QVERIFY(mainCoursewareFromCourse(a, &info));
    CoursewareCacheSolver solver(&info);
    // With downloads enabled, an entry that is not there is fetched by the solver instead of being
    // reported as a miss.
    solver.setDownloadEnabled(true);
    QSignalSpy found(&solver, &CoursewareCacheSolver::cacheDownloadFinished);
    QSignalSpy missed(&solver, &CoursewareCacheSolver::cacheMiss);
    solver.solve();
    // The solver has to succeed even though the manager's stopped download of the same entry may
    // not have ended yet.
    QTRY_COMPARE_WITH_TIMEOUT(found.count(), 1, kWaitMs);
    QCOMPARE(missed.count(), 0);
    QCOMPARE(found.at(0).at(0).toString(), entryOf(a));
    QCOMPARE(QFileInfo(entryOf(a)).size(), 60000);
    // Closing the class finds nothing left to fetch.
    closeClass();
    QTRY_VERIFY_WITH_TIMEOUT(idle(), kWaitMs);
    // One request is the stopped pre-download and one is the window's. A third would mean that the
    // manager fetched the cached entry again on resuming.
    QCOMPARE(fetchedKeys(), (QStringList{keyOf("a"), keyOf("a")}));
}

void TestPreDownloadCache::cachedHeadPassedOnResume()
{
    const CourseInfo a = course("a", 10), b = course("b", 20);
    openClass(9003);
    manager().addCourse(a);
    manager().addCourse(b);
    // Under a class even the first course reported only waits, where otherwise it would start at
    // once.
    QCOMPARE(manager().queuedCount(), 2);
    // The class's window cached the earliest course meanwhile.
    QVERIFY(writeFile(entryOf(a), contentOf("a")));
    closeClass();
    QTRY_VERIFY_WITH_TIMEOUT(idle(), kWaitMs);
    QCOMPARE(fetchedKeys(), QStringList{keyOf("b")});
    QCOMPARE(readFile(entryOf(b)), contentOf("b"));
}

void TestPreDownloadCache::entryBusyElsewhereIsPassed()
{
    const CourseInfo a = course("a", 10), b = course("b", 20), c = course("c", 30);
    // Someone else downloads b's entry, slowly.
    QVERIFY(stall(keyOf("b"), 6000));
    const QSharedPointer<DownloadTask> other = GlobalDownloadManager::instance()->download(b.mate_info.origin_url, entryOf(b));
    QVERIFY(other);
    QTRY_VERIFY_WITH_TIMEOUT(receiving(entryOf(b)), kWaitMs);
    manager().addCourse(a);
    manager().addCourse(b);
    manager().addCourse(c);
    // b is refused and passed: c does not wait for it.
    QTRY_VERIFY_WITH_TIMEOUT(isUsable(a) && isUsable(c), kWaitMs);
    QVERIFY(GlobalDownloadManager::instance()->isDownloading(entryOf(b)));
    // "b" is neither running nor waiting in the manager: a refused course is dropped, not tried
    // again later.
    QVERIFY(idle());
    QCOMPARE(fetchedKeys(), (QStringList{keyOf("b"), keyOf("a"), keyOf("c")}));
    // The manager does not own this download and will not stop it, so the test does; cleanup then
    // need not wait out the stall.
    other->stop();
}

void TestPreDownloadCache::noticesDuringClass_data()
{
    QTest::addColumn<QString>("notice"); // added, updated, mate
    QTest::addColumn<bool>("ownRoom");
    QTest::addColumn<int>("queued");
    // Changes to the class's own course are not queued, as its window sees to that courseware
    // itself. A course newly added is queued whatever its room.
    QTest::newRow("update of the class's course") << "updated" << true << 0;
    QTest::newRow("courseware change of the class's course") << "mate" << true << 0;
    QTest::newRow("update of another course") << "updated" << false << 1;
    QTest::newRow("courseware change of another course") << "mate" << false << 1;
    QTest::newRow("the class's course added") << "added" << true << 1;
    QTest::newRow("another course added") << "added" << false << 1;
}

void TestPreDownloadCache::noticesDuringClass()
{
    QFETCH(QString, notice);
    QFETCH(bool, ownRoom);
    QFETCH(int, queued);
    openClass(9100);
    auto object = QSharedPointer<const CourseInfoObject>::create(course("d", 10, ownRoom ? 9100 : 9200));
    QCOMPARE(MainCoursewareCacheManager::isCourseInClass(object->info), ownRoom);
    // The slots are called directly, so the queue can be checked at once without waiting for a
    // notice to arrive.
    if (notice == QLatin1String("added"))
        manager().slotCourseAdded(object);
    else if (notice == QLatin1String("updated"))
        manager().slotCourseUpdated(object);
    else
        manager().slotCourseMateUpdated(object, QStringLiteral("http://old/origin.pdf"));
    QCOMPARE(manager().queuedCount(), queued);
    QVERIFY(manager().runningPaths().isEmpty());
    // What waits is fetched once the class is over.
    closeClass();
    // The room still matches in some rows, but a course is in class only while that class is open.
    QVERIFY(!MainCoursewareCacheManager::isCourseInClass(object->info));
    QTRY_VERIFY_WITH_TIMEOUT(idle(), kWaitMs);
    // A notice passed over during the class is not made up for afterwards: with 0 queued, nothing
    // is fetched at all.
    QCOMPARE(isUsable(object->info), queued == 1);
    QCOMPARE(fetchedKeys().size(), queued);
}

void TestPreDownloadCache::canvasFindsTheEntry_data()
{
    QTest::addColumn<QString>("netPath");
    QTest::addColumn<QString>("origin");
    QTest::addColumn<QString>("converted");
    QTest::addColumn<QString>("package");
    QTest::addColumn<QString>("packageMd5");
    QTest::addColumn<QString>("fetched"); // the store key downloaded; empty: nothing to cache
    // The URLs below are the store's address followed by the origin, converted and package texts.
    const QString md5 = md5Hex(m_package);
    QTest::newRow("PDF: its origin") << "/L/a.pdf" << "a.pdf" << "" << "" << "" << "a.pdf";
    QTest::newRow("name with #, ? and %, encoded URL")
        << "/L/50% #1?.pdf" << "50%25%20%231%3F.pdf" << "" << "" << "" << "50% #1?.pdf";
    QTest::newRow("URL with a raw space") << "/L/a b.pdf" << "a b.pdf" << "" << "" << "" << "a b.pdf";
    // The ending of the net path decides the kind of courseware, and the kind decides which URL
    // counts; the store file's own ending need not match, as the video row shows.
    QTest::newRow("Word: its PDF") << "/L/essay.docx" << "essay.docx" << "b.pdf" << "" << "" << "b.pdf";
    // There is no falling back to the origin: without the converted file nothing is cached.
    QTest::newRow("Word not converted yet") << "/L/essay.docx" << "essay.docx" << "" << "" << "" << "";
    QTest::newRow("PowerPoint: its package") << "/L/deck.pptx" << "deck.pptx" << "c.pdf" << "deck.zip" << md5
                                             << "deck.zip";
    // The canvas opens the package whether or not its checksum came along.
    QTest::newRow("PowerPoint, package without checksum")
        << "/L/deck.pptx" << "deck.pptx" << "c.pdf" << "deck.zip" << "" << "deck.zip";
    // The converted PDF is there but is not taken in place of the package.
    QTest::newRow("PowerPoint without package") << "/L/deck.pptx" << "deck.pptx" << "c.pdf" << "" << "" << "";
    QTest::newRow("zip upload: itself as package") << "/L/upload.zip" << "deck.zip" << "" << "" << "" << "deck.zip";
    QTest::newRow("video: its converted file") << "/L/clip.mov" << "d.pdf" << "e.pdf" << "" << "" << "e.pdf";
    QTest::newRow("audio: its origin") << "/L/song.mp3" << "d.pdf" << "" << "" << "" << "d.pdf";
    QTest::newRow("picture: not a main courseware") << "/L/photo.png" << "a.pdf" << "" << "" << "" << "";
    QTest::newRow("no file") << "" << "a.pdf" << "" << "" << "" << "";
}

void TestPreDownloadCache::canvasFindsTheEntry()
{
    QFETCH(QString, netPath);
    QFETCH(QString, origin);
    QFETCH(QString, converted);
    QFETCH(QString, package);
    QFETCH(QString, packageMd5);
    QFETCH(QString, fetched);
    QVERIFY(!m_sandbox.putStoreFile("deck.zip", m_package).isEmpty());
    for (const QString &odd : {QStringLiteral("50% #1?.pdf"), QStringLiteral("a b.pdf")})
        QVERIFY(!m_sandbox.putStoreFile(odd, contentOf(odd)).isEmpty());
    // An empty key has to stay empty; with the prefix added, a file that is absent would look like
    // a URL to fetch.
    auto url = [this](const QString &key) { return key.isEmpty() ? key : m_sandbox.baseUrl(0) + "store/files/" + key; };
    CourseInfo info;
    info.room_id = 9300;
    info.course_time = 5;
    info.host_uid = 10001;
    info.mate_info.net_path = netPath;
    info.mate_info.origin_url = url(origin);
    info.mate_info.trans_url = url(converted);
    info.mate_info.trans_zip_url = url(package);
    info.mate_info.trans_zip_md5 = packageMd5;
    manager().addCourse(info);
    QTRY_VERIFY_WITH_TIMEOUT(idle(), kWaitMs);
    QCOMPARE(fetchedKeys(), fetched.isEmpty() ? QStringList() : QStringList{fetched});

    // The canvas's window, made from the same course, finds the entry without a download.
    CoursewareInfo window;
    // A course without a main courseware leaves the window's info as it was created, and the
    // solver below must then report a miss.
    if (!mainCoursewareFromCourse(info, &window))
        QVERIFY(fetched.isEmpty());
    completePackageUrl(&window);
    CoursewareCacheSolver solver(&window);
    QSignalSpy found(&solver, &CoursewareCacheSolver::cacheDownloadFinished);
    QSignalSpy missed(&solver, &CoursewareCacheSolver::cacheMiss);
    solver.solve();
    // Either signal ends the wait, so a wrong outcome fails at the next compare instead of running
    // into the time limit.
    QTRY_COMPARE_WITH_TIMEOUT(found.count() + missed.count(), 1, kWaitMs);
    QCOMPARE(found.count(), fetched.isEmpty() ? 0 : 1);
    if (!fetched.isEmpty()) {
        QCOMPARE(found.at(0).at(0).toString(), entryOf(info));
        // A package's entry is a folder holding the unpacked files; other entries are the
        // downloaded file itself.
        if (isZipUrl(fetched))
            QVERIFY(QFileInfo(entryOf(info) + "/index.html").isFile());
        else
            QCOMPARE(readFile(entryOf(info)), contentOf(fetched));
    }
}

void TestPreDownloadCache::logOutLeavesNothing_data()
{
    QTest::addColumn<bool>("inClass");
    QTest::newRow("while downloading") << false;
    QTest::newRow("forced out of a class") << true;
}

void TestPreDownloadCache::logOutLeavesNothing()
{
    QFETCH(bool, inClass);
    QVERIFY(stall(keyOf("a")));
    manager().addCourse(course("a", 10));
    manager().addCourse(course("b", 20));
    manager().addCourse(course("c", 30));
    QTRY_VERIFY_WITH_TIMEOUT(receiving(entryOf(course("a", 10))), kWaitMs);
    if (inClass) {
        // A forced log-out closes the class without the ordinary close notice.
        openClass(9400);
        emit m_window->signal_forceLogout_close();
        emit m_window->signal_close();
        m_window.reset();
        // Without the ordinary close nothing has resumed the manager, so stopAll has to lift the
        // pause as well as empty the queue.
        QVERIFY(manager().isPaused());
    }
    MainCoursewareCacheManager::stopAll();
    // Queue and running list are empty at once, while the transfer itself may take a moment longer
    // to end; the wait below is for that.
    QVERIFY(idle());
    QVERIFY(!manager().isPaused());
    QTRY_VERIFY_WITH_TIMEOUT(!GlobalDownloadManager::instance()->isDownloading(entryOf(course("a", 10))), kWaitMs);
    QVERIFY(leftovers().isEmpty());
    // Checked again after the end of the stopped download, which must not put "a" back or start
    // "b" or "c".
    QVERIFY(idle());
    QCOMPARE(fetchedKeys(), QStringList{keyOf("a")});
    // The next session downloads from the start.
    manager().addCourse(course("d", 40));
    // The course starts as soon as it is reported, so neither the pause nor the stopped task holds
    // up the next session.
    QCOMPARE(manager().runningPaths(), QStringList{entryOf(course("d", 40))});
    QTRY_VERIFY_WITH_TIMEOUT(idle(), kWaitMs);
    QVERIFY(isUsable(course("d", 40)));
    QCOMPARE(fetchedKeys(), (QStringList{keyOf("a"), keyOf("d")}));
}

QTEST_MAIN(TestPreDownloadCache)
#include "tst_predownloadcache.moc"
