/*
 * Runs DiskSpaceManager on a throwaway folder tree, with clock, free space, entry times and, in
 * some tests, entry removal supplied through Hooks, so age and space rules can be checked without
 * waiting or filling a disk. Before each test init() rebuilds two accounts with three folders
 * each, and hooks() hands out lambdas that read the fixture's members. The manager works on other
 * threads, so semaphores inside the hooks hold a pass or a clear task at a known point while the
 * test thread acts on the manager. Signals are counted by CrossThreadCounter objects, created
 * before the work starts, and awaited with QTRY_COMPARE.
 */
#include "orvane/common/diskspacemanager.h"
#include "tests/support/crossthreadcounter.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QMutex>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <memory>
#include <thread>

using OV::DiskSpaceManager;

namespace {

constexpr qint64 kGiB = qint64(1) << 30;
constexpr qint64 kMiB = qint64(1) << 20;

// Makes the parent folders too, so touching "pkg0/inner/page.png" also creates the folder entry
// pkg0. False means the file could not be opened or its one byte not written.
bool touch(const QString &path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write("x") == 1;
}

} // namespace

class TstDiskSpaceManager : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cacheDirs();
    void ageRules_data();
    void ageRules();
    void clearAllSparesTemp();
    void clearTwiceStartsOne();
    void stopThenClearAgain();
    void startCleanupWhileRunning();
    void destructionWaitsForPass();
    void destructionStopsClearTask();

private:
    // The returned lambdas capture this and read the members when called, so a manager built from
    // them must be gone before the fixture or its m_root is.
    DiskSpaceManager::Hooks hooks();
    QString dir(const QString &account, const QString &kind) const
    {
        return m_root->filePath(account + "/" + kind);
    }

    std::unique_ptr<QTemporaryDir> m_root;
    // Written only in init(), before a manager exists, so worker threads can read it without a
    // lock.
    QDateTime m_now;
    // Atomic because the manager asks for free space from its own thread.
    std::atomic<qint64> m_free{5 * kGiB};
    QMutex m_timesLock;
    // Keyed by bare file name, not by path: two entries of the same name in different folders
    // share one time. Guarded by m_timesLock in the hook.
    QHash<QString, QDateTime> m_times;
};

DiskSpaceManager::Hooks TstDiskSpaceManager::hooks()
{
    DiskSpaceManager::Hooks h;
    // The stated return type forces a real QString even where string concatenation yields a
    // builder expression.
    h.cacheRoot = [this]() -> QString { return m_root->path() + "/"; };
    h.now = [this] { return m_now; };
    h.bytesAvailable = [this](const QString &) { return m_free.load(); };
    h.entryTime = [this](const QFileInfo &entry) {
        QMutexLocker locker(&m_timesLock);
        // An entry without a listed time counts as created now, so its age is zero days.
        return m_times.value(entry.fileName(), m_now);
    };
    return h;
}

void TstDiskSpaceManager::init()
{
    m_root = std::make_unique<QTemporaryDir>();
    QVERIFY(m_root->isValid());
    // One minute past midnight makes calendar days and 24-hour spans differ: 23:59 on the 14th is
    // two minutes ago but already one day old.
    m_now = QDateTime(QDate(2026, 6, 15), QTime(0, 1));
    m_free = 5 * kGiB;
    m_times.clear();
    for (const QString &account : {QStringLiteral("13800000040"), QStringLiteral("13800000041")})
        for (const QString &kind : {QStringLiteral("coursewares"), QStringLiteral("replays"), QStringLiteral("temp")})
            QVERIFY(QDir().mkpath(dir(account, kind)));
}

void TstDiskSpaceManager::cacheDirs()
{
    DiskSpaceManager manager(hooks());
    const QString a = m_root->path() + "/13800000040/";
    const QString b = m_root->path() + "/13800000041/";
    // The flag decides whether temp folders are listed. The order is part of the check: account by
    // account, and by folder name within each.
    QCOMPARE(manager.cacheDirs(true), (QStringList{a + "coursewares", a + "replays", a + "temp",
                                                   b + "coursewares", b + "replays", b + "temp"}));
    QCOMPARE(manager.cacheDirs(false), (QStringList{a + "coursewares", a + "replays",
                                                    b + "coursewares", b + "replays"}));

    // A cache root that does not exist gives an empty list.
    DiskSpaceManager::Hooks missing = hooks();
    missing.cacheRoot = [this] { return m_root->filePath(QStringLiteral("nowhere")); };
    DiskSpaceManager none(missing);
    QCOMPARE(none.cacheDirs(true), QStringList());
}

// With 1 GiB or more free an entry goes at 30 days; below that it goes at 3 days. The rows sit on
// both sides of each limit, and the 29-day row at exactly 1 GiB shows that the short limit does
// not yet apply there.
void TstDiskSpaceManager::ageRules_data()
{
    QTest::addColumn<qint64>("freeBytes");
    QTest::addColumn<QDateTime>("created");
    QTest::addColumn<bool>("removed");
    // Has to equal the m_now set in init(). It is repeated here because QtTest calls the data
    // function before init() runs for the first row.
    const QDateTime now(QDate(2026, 6, 15), QTime(0, 1));

    QTest::newRow("29 days, 5 GiB free") << 5 * kGiB << now.addDays(-29) << false;
    QTest::newRow("30 days, 5 GiB free") << 5 * kGiB << now.addDays(-30) << true;
    QTest::newRow("30 days, exactly 1 GiB free") << kGiB << now.addDays(-30) << true;
    QTest::newRow("29 days, exactly 1 GiB free") << kGiB << now.addDays(-29) << false;
    QTest::newRow("3 days, 500 MiB free") << 500 * kMiB << now.addDays(-3) << true;
    QTest::newRow("2 days, 500 MiB free") << 500 * kMiB << now.addDays(-2) << false;
    // Less than 72 hours, but three calendar days.
    QTest::newRow("3 calendar days, 500 MiB free")
        << 500 * kMiB << QDateTime(QDate(2026, 6, 12), QTime(23, 59)) << true;
    // Two minutes old by the clock and one day by the calendar, which is below the limit of 3.
    QTest::newRow("yesterday 23:59 is 1 day old")
        << 500 * kMiB << QDateTime(QDate(2026, 6, 14), QTime(23, 59)) << false;
    // The age comes out negative, -10 days, and the entry is kept.
    QTest::newRow("created in the future") << 500 * kMiB << now.addDays(10) << false;
}

void TstDiskSpaceManager::ageRules()
{
    QFETCH(qint64, freeBytes);
    QFETCH(QDateTime, created);
    QFETCH(bool, removed);
    m_free = freeBytes;

    // One entry of each form in every cache folder, temp included; a fresh one beside it.
    QStringList judged;
    // Runs from 0 to 5 over the six folders and keeps the entry names unique, which m_times needs
    // because it looks entries up by name alone.
    int n = 0;
    for (const QString &account : {QStringLiteral("13800000040"), QStringLiteral("13800000041")}) {
        for (const QString &kind : {QStringLiteral("coursewares"), QStringLiteral("replays"), QStringLiteral("temp")}) {
            const QString folderEntry = dir(account, kind) + "/pkg" + QString::number(n);
            const QString fileEntry = dir(account, kind) + "/file" + QString::number(n) + ".pdf";
            // Only pkgN gets an old time; page.png inside it would count as new. The folder must
            // still go as a whole, so the time of the top entry decides.
            QVERIFY(touch(folderEntry + "/inner/page.png"));
            QVERIFY(touch(fileEntry));
            QVERIFY(touch(dir(account, kind) + "/fresh" + QString::number(n)));
            m_times.insert(QFileInfo(folderEntry).fileName(), created);
            m_times.insert(QFileInfo(fileEntry).fileName(), created);
            judged << folderEntry << fileEntry;
            ++n;
        }
    }
    DiskSpaceManager manager(hooks());
    // The manager is itself a QThread, and the end of its run marks the end of the cleanup pass.
    OV::Test::CrossThreadCounter finished(&manager, &QThread::finished);
    QVERIFY(manager.startCleanup());
    QTRY_COMPARE(finished.count(), 1);
    for (const QString &path : qAsConst(judged))
        QVERIFY2(QFileInfo::exists(path) != removed, qPrintable(path));
    for (int i = 0; i < n; ++i) {
        // Rebuilds the folder from the counter, three per account: i = 4 gives the second account
        // and 4 % 3 = 1, so replays.
        const QString account = i < 3 ? QStringLiteral("13800000040") : QStringLiteral("13800000041");
        const QString kind = QStringList{"coursewares", "replays", "temp"}[i % 3];
        QVERIFY(QFileInfo::exists(dir(account, kind) + "/fresh" + QString::number(i)));
    }
}

void TstDiskSpaceManager::clearAllSparesTemp()
{
    for (const QString &account : {QStringLiteral("13800000040"), QStringLiteral("13800000041")}) {
        QVERIFY(touch(dir(account, "coursewares") + "/a.pdf"));
        QVERIFY(touch(dir(account, "coursewares") + "/unzipped/index.html"));
        QVERIFY(touch(dir(account, "replays") + "/r.db"));
        QVERIFY(touch(dir(account, "temp") + "/t.png"));
    }
    DiskSpaceManager manager(hooks());
    OV::Test::CrossThreadCounter started(&manager, &DiskSpaceManager::clearAllCacheStart);
    OV::Test::CrossThreadCounter finished(&manager, &DiskSpaceManager::clearAllCacheFinished);
    manager.clearAllCache();
    // Compared without waiting: the start signal has to be out by the time clearAllCache()
    // returns.
    QCOMPARE(started.count(), 1);
    QVERIFY(manager.hasClearTask());
    QTRY_COMPARE(finished.count(), 1);
    QVERIFY(!manager.hasClearTask());
    for (const QString &account : {QStringLiteral("13800000040"), QStringLiteral("13800000041")}) {
        QCOMPARE(QDir(dir(account, "coursewares")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
        QCOMPARE(QDir(dir(account, "replays")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
        QVERIFY(QFileInfo::exists(dir(account, "temp") + "/t.png"));
        // Only the contents are cleared; the folder itself has to stay.
        QVERIFY(QFileInfo(dir(account, "coursewares")).isDir());
    }
}

void TstDiskSpaceManager::clearTwiceStartsOne()
{
    QVERIFY(touch(dir("13800000040", "coursewares") + "/a"));
    QSemaphore gate;
    std::atomic<int> entered{0};
    DiskSpaceManager::Hooks h = hooks();
    // Blocks the task in its first removal, so that the second clearAllCache() is certain to meet
    // a running one.
    h.removeEntry = [&](const QFileInfo &entry) {
        ++entered;
        gate.acquire();
        return QFile::remove(entry.absoluteFilePath());
    };
    DiskSpaceManager manager(h);
    OV::Test::CrossThreadCounter started(&manager, &DiskSpaceManager::clearAllCacheStart);
    OV::Test::CrossThreadCounter finished(&manager, &DiskSpaceManager::clearAllCacheFinished);
    manager.clearAllCache();
    manager.clearAllCache();
    QCOMPARE(started.count(), 1);
    QTRY_COMPARE(entered.load(), 1);
    // More permits than there are entries, so an unwanted second removal would show up in the
    // count instead of hanging.
    gate.release(10);
    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(entered.load(), 1);
    QCOMPARE(started.count(), 1);
}

// Holds two clear tasks at separate gates, so that the stopped one can be let go first and seen
// not to disturb its successor.
void TstDiskSpaceManager::stopThenClearAgain()
{
    for (int i = 0; i < 3; ++i)
        QVERIFY(touch(dir("13800000040", "coursewares") + "/f" + QString::number(i)));
    QSemaphore firstGate;
    QSemaphore secondGate;
    std::atomic<QThread *> firstThread{nullptr};
    std::atomic<int> firstCalls{0};
    std::atomic<int> secondCalls{0};
    DiskSpaceManager::Hooks h = hooks();
    h.removeEntry = [&](const QFileInfo &entry) {
        QThread *expected = nullptr;
        // Succeeds once, for the first thread that gets here, because the value is no longer null
        // afterwards. That thread then uses firstGate on each call, and other threads use
        // secondGate.
        firstThread.compare_exchange_strong(expected, QThread::currentThread());
        if (firstThread.load() == QThread::currentThread()) {
            ++firstCalls;
            firstGate.acquire();
        } else {
            ++secondCalls;
            secondGate.acquire();
        }
        return QFile::remove(entry.absoluteFilePath());
    };
    DiskSpaceManager manager(h);
    OV::Test::CrossThreadCounter started(&manager, &DiskSpaceManager::clearAllCacheStart);
    OV::Test::CrossThreadCounter finished(&manager, &DiskSpaceManager::clearAllCacheFinished);

    manager.clearAllCache();
    QTRY_COMPARE(firstCalls.load(), 1);
    manager.stopClearAllCache();
    // The stopped task no longer counts at once, although its thread is still blocked in the hook.
    QVERIFY(!manager.hasClearTask());
    manager.clearAllCache();
    QCOMPARE(started.count(), 2);
    QTRY_COMPARE(secondCalls.load(), 1);

    // The stopped task ends before its next entry; the new one stays current.
    firstGate.release(10);
    // A stopped task also reports its finish, so the total reaches 2 once the second task is done.
    QTRY_COMPARE(finished.count(), 1);
    QVERIFY(manager.hasClearTask());
    // Ten permits were available, so the count stays at 1 because of the stop and not because of
    // the gate.
    QCOMPARE(firstCalls.load(), 1);

    secondGate.release(10);
    QTRY_COMPARE(finished.count(), 2);
    QVERIFY(!manager.hasClearTask());
    QCOMPARE(QDir(dir("13800000040", "coursewares")).entryList(QDir::Files), QStringList());
}

void TstDiskSpaceManager::startCleanupWhileRunning()
{
    QSemaphore gate;
    std::atomic<int> passes{0};
    DiskSpaceManager::Hooks h = hooks();
    h.bytesAvailable = [&](const QString &) {
        ++passes;
        gate.acquire();
        return 5 * kGiB;
    };
    DiskSpaceManager manager(h);
    OV::Test::CrossThreadCounter finished(&manager, &QThread::finished);
    QVERIFY(manager.startCleanup());
    // Not an exact count, since a pass may ask for free space more than once. The 100 permits
    // below also cover the second pass.
    QTRY_VERIFY(passes.load() >= 1);
    QVERIFY(!manager.startCleanup());
    gate.release(100);
    QTRY_COMPARE(finished.count(), 1);
    // The ending thread emits finished() itself and may still be winding up, so wait until it no
    // longer runs before expecting a restart to succeed.
    QTRY_VERIFY(!manager.isRunning());
    QVERIFY(manager.startCleanup());
    QTRY_COMPARE(finished.count(), 2);
}

void TstDiskSpaceManager::destructionWaitsForPass()
{
    const QString old = dir("13800000041", "temp") + "/old.bin";
    QVERIFY(touch(old));
    // Forty days is over the 30-day limit that holds with 5 GiB free, so a completed pass has to
    // remove the file.
    m_times.insert(QStringLiteral("old.bin"), m_now.addDays(-40));
    QSemaphore gate;
    QSemaphore entered;
    DiskSpaceManager::Hooks h = hooks();
    h.bytesAvailable = [&](const QString &) {
        entered.release();
        gate.acquire();
        return 5 * kGiB;
    };
    auto *manager = new DiskSpaceManager(h);
    QVERIFY(manager->startCleanup());
    // Makes sure the pass is inside the hook before the delete; otherwise the destructor might
    // meet a pass that has not begun.
    QVERIFY(entered.tryAcquire(1, 5000));
    // The deleting thread blocks in the destructor, so another thread has to open the gate.
    std::thread opener([&] {
        // Let the destructor start waiting, then let the pass go on.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        gate.release(100);
    });
    delete manager;
    opener.join();
    // The pass ran to its end before the manager went.
    QVERIFY(!QFileInfo::exists(old));
}

void TstDiskSpaceManager::destructionStopsClearTask()
{
    for (int i = 0; i < 5; ++i)
        QVERIFY(touch(dir("13800000040", "replays") + "/r" + QString::number(i)));
    QSemaphore gate;
    std::atomic<int> calls{0};
    DiskSpaceManager::Hooks h = hooks();
    h.removeEntry = [&](const QFileInfo &entry) {
        ++calls;
        gate.acquire();
        return QFile::remove(entry.absoluteFilePath());
    };
    auto *manager = new DiskSpaceManager(h);
    manager->clearAllCache();
    QTRY_COMPARE(calls.load(), 1);
    std::thread opener([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        gate.release(100);
    });
    delete manager;
    opener.join();
    // Interrupted before its next entry, and joined.
    QCOMPARE(calls.load(), 1);
    // Five files less the one whose removal was already under way. The 100 permits would have let
    // all five go.
    QCOMPARE(QDir(dir("13800000040", "replays")).entryList(QDir::Files).size(), 4);
}

QTEST_GUILESS_MAIN(TstDiskSpaceManager)
#include "tst_diskspacemanager.moc"
