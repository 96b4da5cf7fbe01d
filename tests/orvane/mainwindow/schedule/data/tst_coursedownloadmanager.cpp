// The course download manager against the sandbox: one download and one tag per save path,
// every asker told through the tag, outcomes for unknown paths ignored, tags gone once the
// event loop has turned.

#include "orvane/mainwindow/schedule/data/coursedownloadmanager.h"

#include "orvane/http/downloadhelper.h"
#include "orvane/http/globalnetworkmanager.h"
#include "tests/support/sandboxprocess.h"

#include <QFile>
#include <QPointer>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <vector>

using namespace OV;
using OV::Test::SandboxProcess;

namespace {

// An asker as a course card is one: reads the picture's path from the sending tag.
class Asker final : public QObject
{
public:
    // Gets one entry per signal, not per path, so comparing with a one-entry list also catches an
    // asker that is told twice.
    QStringList finished;
    QStringList failed;

    // Connects only once download() has returned, so an outcome emitted inside that call would be
    // missed. The asker is the context object of both connections, which end with it. The slots
    // read filePath from the captured tag while it is emitting, since it is deleted later. Returns
    // null, with nothing connected, when the manager hands out no tag.
    CourseDownloadTag *ask(CourseDownloadManager &manager, const QString &url, const QString &path)
    {
        CourseDownloadTag *tag = manager.download(url, path);
        if (!tag)
            return nullptr;
        connect(tag, &CourseDownloadTag::downloadFinished, this, [this, tag] { finished << tag->filePath; });
        connect(tag, &CourseDownloadTag::downloadNetError, this, [this, tag] { failed << tag->filePath; });
        return tag;
    }
};

} // namespace

// Holds one sandbox process and one temporary directory for the whole run, while the test
// functions make their own manager, so outstanding counts start at zero.
class TestCourseDownloadManager final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void askers_data();
    void askers();
    void emptyUrlStartsNothing();
    void outcomeForAnUnknownPathChangesNothing();
    void tagIsReadInTheSlotAndGoneAfterTheLoop();
    void finishedPathDownloadsAgain();
    void askingAgainInTheSlotIsToldToo();
    void pathBusyElsewhereIsToldAfterTheAskerConnected();

private:
    // The base URL is joined to "download/" without a slash between them, so it has to end in one.
    // The default size of 4096 with a chunk of 1024 makes four chunks.
    QString url(const QString &name, int size = 4096) const
    {
        return m_sandbox.baseUrl(0) + QStringLiteral("download/%1?size=%2&chunk=1024&delay_ms=5").arg(name).arg(size);
    }
    // Counts by request path without the query. Test rows therefore use names of their own, so
    // that one row's requests can't be taken for another's.
    int downloadsOf(const QString &name) const
    {
        return m_sandbox.requests("/download/" + name).size();
    }

    SandboxProcess m_sandbox;
    // Lives as long as the test object, so files saved by one test are still there for the next.
    // Save paths must differ between tests, or the checks on file existence would see old files.
    QTemporaryDir m_dir;
};

// Test mode comes first, before anything can ask for a standard path. A sandbox that fails to
// start returns from here before the network thread is started.
void TestCourseDownloadManager::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(m_dir.isValid());
    QString error;
    QVERIFY2(m_sandbox.start(&error), qPrintable(error));
    GlobalNetworkManager::instance()->startThread();
}

// The network thread ends first, so that it isn't left talking to a server that has gone.
void TestCourseDownloadManager::cleanupTestCase()
{
    GlobalNetworkManager::instance()->exitThread();
    m_sandbox.stop();
}

// Runs before each data row as well as before each plain test function, so faults and requests of
// one row don't reach the next.
void TestCourseDownloadManager::init()
{
    QVERIFY(m_sandbox.reset());
}

void TestCourseDownloadManager::askers_data()
{
    // names and paths run in parallel: entry i of both describes asker i.
    QTest::addColumn<QStringList>("names");   // what each asker downloads
    QTest::addColumn<QStringList>("paths");   // and where to
    QTest::addColumn<int>("tags");            // distinct tags handed out
    // Entries read "name=count" and are split at the '=' when checked.
    QTest::addColumn<QStringList>("expectedDownloads"); // per name, requests the sandbox saw
    QTest::addColumn<bool>("fails");

    QTest::newRow("two askers, one path") << QStringList{"a.png", "a.png"} << QStringList{"a1", "a1"} << 1
                                          << QStringList{"a.png=1"} << false;
    // The save path is the key, not the URL: the same picture for two paths means two tags and two
    // requests.
    QTest::newRow("one URL, two paths") << QStringList{"b.png", "b.png"} << QStringList{"b1", "b2"} << 2
                                        << QStringList{"b.png=2"} << false;
    // The repeated path comes after another one, so the manager has to find the tag among several
    // and not just compare with the last.
    QTest::newRow("three askers, two paths") << QStringList{"c.png", "d.png", "c.png"}
                                             << QStringList{"c1", "d1", "c1"} << 2
                                             << QStringList{"c.png=1", "d.png=1"} << false;
    QTest::newRow("a failed download") << QStringList{"e.png", "e.png"} << QStringList{"e1", "e1"} << 1
                                       << QStringList{"e.png=1"} << true;
}

// All askers ask before the event loop turns, so those sharing a path join a download that is
// still outstanding.
void TestCourseDownloadManager::askers()
{
    QFETCH(QStringList, names);
    QFETCH(QStringList, paths);
    QFETCH(int, tags);
    QFETCH(QStringList, expectedDownloads);
    QFETCH(bool, fails);

    // The fault has to be in place before the first request. It covers the first name alone, which
    // is why the failing row uses a single name.
    if (fails)
        QVERIFY(m_sandbox.setFault("/download/" + names.first(), {{"status", 404}}));
    CourseDownloadManager manager;
    std::vector<std::unique_ptr<Asker>> askers;
    QSet<CourseDownloadTag *> handedOut;
    for (int i = 0; i < names.size(); ++i) {
        // The row's label goes into the file name, so rows never share a file: "a failed download"
        // with "e1" gives "a_failed_downloade1".
        const QString path = m_dir.filePath(QString(QTest::currentDataTag()).replace(' ', '_') + paths[i]);
        askers.push_back(std::make_unique<Asker>());
        CourseDownloadTag *tag = askers.back()->ask(manager, url(names[i]), path);
        QVERIFY(tag);
        QCOMPARE(tag->filePath, path);
        QCOMPARE(tag->url, url(names[i]));
        handedOut << tag;
    }
    QCOMPARE(handedOut.size(), tags);
    QCOMPARE(manager.outstandingCount(), tags);
    // Turns the event loop until the outcomes have come in; the checks below rely on that.
    QTRY_COMPARE(manager.outstandingCount(), 0);

    for (size_t i = 0; i < askers.size(); ++i) {
        const QString path = m_dir.filePath(QString(QTest::currentDataTag()).replace(' ', '_') + paths[i]);
        QCOMPARE(fails ? askers[i]->failed : askers[i]->finished, QStringList{path});
        QCOMPARE(fails ? askers[i]->finished : askers[i]->failed, QStringList());
        QCOMPARE(QFile::exists(path), !fails);
    }
    for (const QString &expected : expectedDownloads)
        QCOMPARE(downloadsOf(expected.section('=', 0, 0)), expected.section('=', 1).toInt());
}

// Checks the helper's task count too, so an empty URL is shown to stop before the download layer
// and not merely to return no tag.
void TestCourseDownloadManager::emptyUrlStartsNothing()
{
    CourseDownloadManager manager;
    QVERIFY(!manager.download(QString(), m_dir.filePath("none")));
    QCOMPARE(manager.outstandingCount(), 0);
    QCOMPARE(manager.downloadHelper()->taskCount(), 0);
}

void TestCourseDownloadManager::outcomeForAnUnknownPathChangesNothing()
{
    CourseDownloadManager manager;
    Asker asker;
    const QString path = m_dir.filePath("known");
    QVERIFY(asker.ask(manager, url("known.png"), path));
    // Calls the outcome slots directly and synchronously, so the count of 1 below is read before
    // the real download can report. That download must still reach its asker afterwards.
    manager.slotDownloadSucceed(m_dir.filePath("unknown"));
    manager.slotDownloadNetError(m_dir.filePath("unknown"), 7, "refused");
    QCOMPARE(manager.outstandingCount(), 1);
    QCOMPARE(asker.finished, QStringList());
    QCOMPARE(asker.failed, QStringList());
    QTRY_COMPARE(asker.finished, QStringList{path});
}

void TestCourseDownloadManager::tagIsReadInTheSlotAndGoneAfterTheLoop()
{
    CourseDownloadManager manager;
    const QString path = m_dir.filePath("read-in-slot");
    // A QPointer turns null when the tag is deleted, which lets the test see the deletion without
    // touching a dead object.
    QPointer<CourseDownloadTag> tag = manager.download(url("slot.png"), path);
    QVERIFY(tag);
    QString seen;
    bool aliveInSlot = false;
    // With the test object as context, sender() returns the emitting tag inside the lambda. This
    // is how a slot without a captured tag finds the path.
    connect(tag.data(), &CourseDownloadTag::downloadFinished, this, [&] {
        auto *sender = qobject_cast<CourseDownloadTag *>(QObject::sender());
        seen = sender ? sender->filePath : QString();
        aliveInSlot = !tag.isNull();
    });
    QTRY_COMPARE(seen, path);
    QVERIFY(aliveInSlot);
    QTRY_VERIFY(tag.isNull());
}

void TestCourseDownloadManager::finishedPathDownloadsAgain()
{
    CourseDownloadManager manager;
    const QString path = m_dir.filePath("again");
    Asker first;
    first.ask(manager, url("again.png"), path);
    QTRY_COMPARE(first.finished.size(), 1);
    QVERIFY(QFile::exists(path));
    // The manager does not look for the file: the asker does.
    Asker second;
    second.ask(manager, url("again.png"), path);
    // The finished download has left the count, so the 1 is the new one.
    QCOMPARE(manager.outstandingCount(), 1);
    QTRY_COMPARE(second.finished, QStringList{path});
    QCOMPARE(downloadsOf("again.png"), 2);
}

void TestCourseDownloadManager::askingAgainInTheSlotIsToldToo()
{
    CourseDownloadManager manager;
    const QString path = m_dir.filePath("again-in-slot");
    CourseDownloadTag *first = manager.download(url("inslot.png"), path);
    QVERIFY(first);
    Asker again;
    QPointer<CourseDownloadTag> second;
    // Asks again while the first tag is still emitting. The manager must have let go of that tag
    // by then: joining it would leave the new asker connected to a signal already being delivered.
    connect(first, &CourseDownloadTag::downloadFinished, this,
            [&] { second = again.ask(manager, url("inslot.png"), path); });
    // Either outcome will do here; what matters is that the second asker is told exactly once.
    QTRY_COMPARE(again.finished.size() + again.failed.size(), 1);
    // Compares addresses without reading the first tag, which may be gone by now. The second was
    // made while the first was alive, so the two can't share an address.
    QVERIFY(second.data() != first);
    QTRY_VERIFY(second.isNull());
    QCOMPARE(manager.outstandingCount(), 0);
}

void TestCourseDownloadManager::pathBusyElsewhereIsToldAfterTheAskerConnected()
{
    // Another client downloads another URL to the same path: the download layer refuses at
    // once, before download() has returned the tag.
    DownloadHelper other;
    const QString path = m_dir.filePath("busy");
    // Sixteen times the default size, so this download is still running when the manager asks for
    // the same path.
    other.DownloadFile(url("other.png", 64 * 1024), path);
    CourseDownloadManager manager;
    Asker asker;
    QPointer<CourseDownloadTag> tag = asker.ask(manager, url("busy.png"), path);
    QVERIFY(tag);
    QCOMPARE(asker.failed, QStringList());
    // Arrives only if the manager puts the refusal off to a later turn of the event loop: the
    // asker connects after download() returns and would never hear an earlier signal.
    QTRY_COMPARE(asker.failed, QStringList{path});
    QCOMPARE(asker.finished, QStringList());
    QTRY_VERIFY(tag.isNull());
    QCOMPARE(manager.outstandingCount(), 0);
}

QTEST_GUILESS_MAIN(TestCourseDownloadManager)
#include "tst_coursedownloadmanager.moc"
