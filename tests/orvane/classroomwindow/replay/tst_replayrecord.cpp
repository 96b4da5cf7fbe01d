// Where replays stopped, per course, in the user's replay folder; and the two panels that lie
// over the canvas while a recording loads or when it failed to.

#include "base/locale.h"
#include "orvane/classroomwindow/replay/replaypanels.h"
#include "orvane/classroomwindow/replay/replayrecord.h"
#include "orvane/common/currentusersession.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QtTest>

using namespace OV;

namespace {

// The table's rows as another connection reads them: course id → position.
QMultiMap<QString, int> tableRows()
{
    // A multimap, because a plain map would fold two rows of one course into a single entry and
    // hide the very duplicate the tests look for.
    QMultiMap<QString, int> rows;
    {
        // The connection and its query live in this inner block so that both are gone before
        // removeDatabase(); Qt warns when a connection is removed while something still uses it.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
        db.setDatabaseName(ReplayRecord::databasePath());
        // A failed open or select leaves the map empty. The callers expect at least one row, so
        // that ends as a failed comparison and not as a silent pass.
        if (db.open()) {
            QSqlQuery query(QStringLiteral("select course_id, pos from replay_record"), db);
            while (query.next())
                rows.insert(query.value(0).toString(), query.value(1).toInt());
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("check"));
    return rows;
}

} // namespace

// Each test and each data row starts with a logged-in user and no database file, so the expected
// tables hold just the rows that test wrote itself.
class TestReplayRecord final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void oneRowPerCourse();
    void idsAreBoundNotSpliced_data();
    void idsAreBoundNotSpliced();
    void deletingAMissingIdSucceeds();
    void recordsAfterInitOnAnExistingFile();
    void failedStatementLeavesTheCache();
    void closedStoreAnswersFalse_data();
    void closedStoreAnswersFalse();
    void downloadPanel();
    void failPanelReloadsOncePerClick();
};

void TestReplayRecord::initTestCase()
{
    // Switched before any test asks for a path, so that QStandardPaths answers with its test
    // directories.
    QStandardPaths::setTestModeEnabled(true);
    // The panel tests compare literal Chinese texts, so the zh-CN table has to be loaded before a
    // panel is built.
    Locale::instance().Load(QStringLiteral(":/Locales/zh-CN.txt"));
}

void TestReplayRecord::init()
{
    // The session exists before the path is asked for; cleanup() keeps the same rule by removing
    // the file before it destroys the session.
    CurrentUserSession::create(QStringLiteral("13800000001"));
    // Clears what an aborted run may have left. Removing a missing file just returns false, which
    // is ignored.
    QFile::remove(ReplayRecord::databasePath());
}

void TestReplayRecord::cleanup()
{
    // Stores are locals of the tests, so they are already destroyed when their file is removed
    // here.
    QFile::remove(ReplayRecord::databasePath());
    CurrentUserSession::destroy();
}

void TestReplayRecord::oneRowPerCourse()
{
    ReplayRecord store;
    QVERIFY(store.Init());
    QVERIFY(QFile::exists(ReplayRecord::databasePath()));
    QVERIFY(QFileInfo(ReplayRecord::databasePath()).fileName() == QStringLiteral("replay_record"));
    QVERIFY(store.SaveRecord({QStringLiteral("C1"), 10}));
    // Read over a second connection while the store is still open, so the row must really have
    // reached the file.
    QCOMPARE(tableRows(), (QMultiMap<QString, int>{{"C1", 10}}));
    // The same course again moves the position from 10 to 25 in its one row, while C2 is new and
    // gets a row of its own.
    QVERIFY(store.SaveRecord({QStringLiteral("C1"), 25}));
    QVERIFY(store.SaveRecord({QStringLiteral("C2"), 3}));
    QCOMPARE(tableRows(), (QMultiMap<QString, int>{{"C1", 25}, {"C2", 3}}));
    // The store's own copy is checked apart from the file, since a save has to bring both up to
    // date.
    QHash<QString, ReplayRecord::Record> cached;
    QVERIFY(store.records(cached));
    QCOMPARE(cached.size(), 2);
    QCOMPARE(cached.value("C1").pos, 25);
    QCOMPARE(cached.value("C2").pos, 3);
}

void TestReplayRecord::idsAreBoundNotSpliced_data()
{
    QTest::addColumn<QString>("courseId");
    QTest::newRow("single quote") << "it's";
    QTest::newRow("double quotes") << "say \"hi\"";
    // Pasted into a quoted SQL literal, this id would close the quote and run a delete that also
    // takes the "other" row.
    QTest::newRow("statement") << "x'); delete from replay_record; --";
    // A percent sign matters to text formatting and a question mark to prepared statements; here
    // both must stay plain text.
    QTest::newRow("percent and question mark") << "50% ?";
}

void TestReplayRecord::idsAreBoundNotSpliced()
{
    QFETCH(QString, courseId);
    ReplayRecord store;
    QVERIFY(store.Init());
    // A witness row: an update or delete that reaches too far would change its 7 or remove it.
    QVERIFY(store.SaveRecord({QStringLiteral("other"), 7}));
    QVERIFY(store.SaveRecord({courseId, 1}));
    // The second save finds the course present, so the odd id passes through the update as well as
    // the insert.
    QVERIFY(store.SaveRecord({courseId, 2}));
    QCOMPARE(tableRows(), (QMultiMap<QString, int>{{"other", 7}, {courseId, 2}}));
    QVERIFY(store.DeleteRecord(courseId));
    QCOMPARE(tableRows(), (QMultiMap<QString, int>{{"other", 7}}));
    QHash<QString, ReplayRecord::Record> cached;
    QVERIFY(store.records(cached));
    QVERIFY(!cached.contains(courseId));
}

void TestReplayRecord::deletingAMissingIdSucceeds()
{
    ReplayRecord store;
    QVERIFY(store.Init());
    QVERIFY(store.SaveRecord({QStringLiteral("C1"), 4}));
    // A delete that matches no row still counts as success, and C1 stays.
    QVERIFY(store.DeleteRecord(QStringLiteral("no such course")));
    QCOMPARE(tableRows(), (QMultiMap<QString, int>{{"C1", 4}}));
}

void TestReplayRecord::recordsAfterInitOnAnExistingFile()
{
    {
        // This store ends with the block, so the next one can know the five rows only from the
        // file.
        ReplayRecord store;
        QVERIFY(store.Init());
        for (int i = 0; i < 5; ++i)
            QVERIFY(store.SaveRecord({QStringLiteral("C%1").arg(i), i * 60}));
    }
    ReplayRecord again;
    QVERIFY(again.Init());
    QHash<QString, ReplayRecord::Record> cached;
    QVERIFY(again.records(cached));
    QCOMPARE(cached.size(), 5);
    for (int i = 0; i < 5; ++i)
        QCOMPARE(cached.value(QStringLiteral("C%1").arg(i)).pos, i * 60);
    // Rows read at the start are updated, not added again.
    QVERIFY(again.SaveRecord({QStringLiteral("C3"), 1}));
    // The count shows that no second C3 row appeared; the value shows that 1 replaced the earlier
    // 3 * 60 = 180.
    QCOMPARE(tableRows().count(QStringLiteral("C3")), 1);
    QCOMPARE(tableRows().value(QStringLiteral("C3")), 1);
}

void TestReplayRecord::failedStatementLeavesTheCache()
{
    ReplayRecord store;
    QVERIFY(store.Init());
    // AddRecord() is a plain insert, unlike SaveRecord(), which also accepts a course that is
    // already there.
    QVERIFY(store.AddRecord({QStringLiteral("C1"), 5}));
    // A second insert of the same course breaks the key.
    QVERIFY(!store.AddRecord({QStringLiteral("C1"), 9}));
    QHash<QString, ReplayRecord::Record> cached;
    QVERIFY(store.records(cached));
    // Still 5, not 9: a refused insert must leave the cache in step with the table.
    QCOMPARE(cached.value(QStringLiteral("C1")).pos, 5);
    QCOMPARE(tableRows(), (QMultiMap<QString, int>{{"C1", 5}}));
}

void TestReplayRecord::closedStoreAnswersFalse_data()
{
    QTest::addColumn<bool>("loggedIn");
    QTest::newRow("before Init") << true;
    QTest::newRow("nobody logged in") << false;
}

void TestReplayRecord::closedStoreAnswersFalse()
{
    QFETCH(bool, loggedIn);
    // Taken while the user is still logged in, because one of the rows destroys the session below.
    const QString path = ReplayRecord::databasePath();
    if (!loggedIn) {
        CurrentUserSession::destroy();
        ReplayRecord store;
        QVERIFY(!store.Init());
    }
    // Never initialised in either row, so each call must return false.
    ReplayRecord store;
    QHash<QString, ReplayRecord::Record> cached;
    QVERIFY(!store.AddRecord({QStringLiteral("C1"), 1}));
    QVERIFY(!store.UpdateRecord({QStringLiteral("C1"), 1}));
    QVERIFY(!store.SaveRecord({QStringLiteral("C1"), 1}));
    QVERIFY(!store.DeleteRecord(QStringLiteral("C1")));
    QVERIFY(!store.records(cached));
    // Neither the refused calls nor the failed Init() may leave a file behind.
    QVERIFY(!QFile::exists(path));
    // cleanup() asks for the path and destroys the session, so it needs one again.
    if (!loggedIn)
        CurrentUserSession::create(QStringLiteral("13800000001"));
}

void TestReplayRecord::downloadPanel()
{
    QWidget window;
    ReplayDownloadPanel panel(&window);
    QCOMPARE(panel.objectName(), QStringLiteral("ReplayDwonloadPanel"));
    // Children are found by their exact object names, as spelt here; with any other spelling
    // findChild() returns null and the check below fails.
    auto *bar = panel.findChild<QProgressBar *>(QStringLiteral("ReplayDwonloadPanelProgressBar"));
    auto *label = panel.findChild<QLabel *>(QStringLiteral("ReplayDwonloadPanelProgressLabel"));
    auto *tip = panel.findChild<QLabel *>(QStringLiteral("ReplayDwonloadPanelLoadingTip"));
    auto *icon = panel.findChild<QLabel *>(QStringLiteral("ReplayDwonloadPanelIcon"));
    QVERIFY(bar && label && tip && icon);
    QCOMPARE(bar->size(), QSize(600, 8));
    QVERIFY(!bar->isTextVisible());
    QCOMPARE(icon->size(), QSize(62, 97));
    QCOMPARE(label->text(), QStringLiteral("0%"));
    QCOMPARE(tip->text(), QStringLiteral("正在加载中"));
    // One call must move the label and the bar together; the bar's own text is off, so the label
    // alone shows the number.
    panel.setProgress(37);
    QCOMPARE(label->text(), QStringLiteral("37%"));
    QCOMPARE(bar->value(), 37);
    panel.setTipText(QStringLiteral("正在下载回放文件"));
    QCOMPARE(tip->text(), QStringLiteral("正在下载回放文件"));
}

void TestReplayRecord::failPanelReloadsOncePerClick()
{
    QWidget window;
    ReplayDownloadFailPanel panel(&window);
    window.resize(800, 600);
    // The window has no layout, so the panel gets its size by hand.
    panel.resize(800, 600);
    window.show();
    QCOMPARE(panel.objectName(), QStringLiteral("ReplayDownloadFailPanel"));
    QCOMPARE(panel.findChild<QLabel *>(QStringLiteral("ReplayDownloadFailPanelIcon"))->size(), QSize(96, 96));
    QCOMPARE(panel.findChild<QLabel *>(QStringLiteral("ReplayDownloadFailPanelTip1"))->text(), QStringLiteral("加载失败"));
    QCOMPARE(panel.findChild<QLabel *>(QStringLiteral("ReplayDownloadFailPanelTip2"))->text(),
             QStringLiteral("请检查网络是否正常"));
    QPushButton *reload = panel.reloadButton();
    QCOMPARE(reload->objectName(), QStringLiteral("CommonBtn1"));
    QCOMPARE(reload->size(), QSize(98, 36));
    QCOMPARE(reload->text(), QStringLiteral("重新加载"));
    QSignalSpy reloads(&panel, &ReplayDownloadFailPanel::signal_reload);
    QTest::mouseClick(reload, Qt::LeftButton);
    // The spy counts on across both clicks: 1 then 2 shows that a click emits once and that the
    // button still works after its first use.
    QCOMPARE(reloads.size(), 1);
    QTest::mouseClick(reload, Qt::LeftButton);
    QCOMPARE(reloads.size(), 2);
}

QTEST_MAIN(TestReplayRecord)
#include "tst_replayrecord.moc"
