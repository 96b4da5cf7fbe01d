/*
 * Exercises the upload record store against real SQLite files, so what is compared has been
 * written to the database and read back. Qt Test calls init() before each test function and each
 * data row, which gives every run an empty folder and therefore a new database. The tests add,
 * update and delete through the store, then compare the full row list by index, which relies on
 * rows coming back in insertion order. The last three make Init() fail in different ways and pin
 * the logged line along with the result.
 */
#include "base/loguploadrecord.h"

#include <QDateTime>
#include <QFile>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using OV::LogUploadRecord;
using Records = QVector<LogUploadRecord::UploadRecord>;

class TstLogUploadRecord : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void lifeCycle();
    void pathsWithQuotes_data();
    void pathsWithQuotes();
    void markAllUploadableLeavesCompleteRows();
    void missingFolderFailsInit();
    void corruptFileFailsInit();
    void lockedFileFailsInitThenRecovers();

private:
    // Gives a path only; the file does not exist until a store or a test creates it there.
    QString db() const { return m_dir->filePath(QStringLiteral("upload_info")); }
    // Starts from an empty list on each call, so a size compared by a caller counts rows of this
    // read alone.
    Records all(LogUploadRecord &store)
    {
        Records r;
        store.GetAllRecords(r);
        return r;
    }
    // Held by pointer so that init() can swap in a new folder; destroying the old object deletes
    // its folder and the database in it.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TstLogUploadRecord::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TstLogUploadRecord::lifeCycle()
{
    const QString runLog = m_dir->filePath(QStringLiteral("Classroom_1.txt"));
    const QString dump = m_dir->filePath(QStringLiteral("crash.dmp"));
    // Creates an empty file: the temporary QFile closes again at the end of the statement.
    QFile(runLog).open(QIODevice::WriteOnly);
    QFile(dump).open(QIODevice::WriteOnly);

    LogUploadRecord store(db());
    store.SetKey(QStringLiteral("Classroom"));
    store.SetEnvName(QStringLiteral("RD"));
    store.SetVersion(QStringLiteral("2.0.2.13"));
    QVERIFY(store.Init());

    // Nobody logged in: a run log is refused, a crash dump is taken with the stand-in phone.
    QVERIFY(!store.AddFileRecord(runLog, LogUploadRecord::RunLog, 0));
    // The refused run log must leave no row behind, not just return false.
    QCOMPARE(all(store).size(), 0);
    QVERIFY(store.AddFileRecord(dump, LogUploadRecord::CrashDump, 1));
    Records rows = all(store);
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0].logType, QStringLiteral("11"));
    QCOMPARE(rows[0].uid, QStringLiteral("0"));
    QCOMPARE(rows[0].userName, QString());
    QCOMPARE(rows[0].userPhoneNum, QStringLiteral("88888888"));
    QCOMPARE(rows[0].flag, 1);
    QCOMPARE(rows[0].platform, QStringLiteral("PC"));
    QCOMPARE(rows[0].key, QStringLiteral("Classroom"));
    QCOMPARE(rows[0].v2, QStringLiteral("RD"));
    QCOMPARE(rows[0].version, QStringLiteral("2.0.2.13"));
    QCOMPARE(rows[0].system, QSysInfo::prettyProductName());
    QCOMPARE(rows[0].model, QSysInfo::currentCpuArchitecture());
    QCOMPARE(rows[0].filePath, dump);
    // createTime is text holding seconds since the epoch; the 120 second margin absorbs a slow
    // run.
    QVERIFY(qAbs(rows[0].createTime.toLongLong() - QDateTime::currentSecsSinceEpoch()) < 120);

    store.SetUserInfo(1001, QStringLiteral("13800000020"), QStringLiteral("Ana"));
    QVERIFY(store.AddFileRecord(runLog, LogUploadRecord::RunLog, 0));
    QVERIFY(store.UpdateRecordOrderId(runLog, QStringLiteral("C-77")));
    // The same dump is added a second time, giving the order dump, run log, dump. The update just
    // before matched the run log's path, yet the last row also gets C-77, because the store keeps
    // the order id for records added later.
    QVERIFY(store.AddFileRecord(dump, LogUploadRecord::CrashDump, 1));
    rows = all(store);
    QCOMPARE(rows.size(), 3);
    QCOMPARE(rows[1].logType, QStringLiteral("4"));
    QCOMPARE(rows[1].uid, QStringLiteral("1001"));
    QCOMPARE(rows[1].userPhoneNum, QStringLiteral("13800000020"));
    QCOMPARE(rows[1].userName, QStringLiteral("Ana"));
    QCOMPARE(rows[1].v1, QStringLiteral("C-77"));
    QCOMPARE(rows[1].flag, 0);
    QCOMPARE(rows[0].v1, QString()); // another path
    QCOMPARE(rows[2].v1, QStringLiteral("C-77")); // added after the course was set

    QVERIFY(store.UpdateRecordFlag(runLog, 1));
    QCOMPARE(all(store)[1].flag, 1);
    // Deletes by path, so rows 0 and 2 both go and 3 rows become 1.
    QVERIFY(store.DeleteRecord(dump));
    rows = all(store);
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0].filePath, runLog);

    // Another store on the same file (the uploader) sees the same rows.
    store.Close();
    // The first store is closed by now, so the row this one finds comes from the file.
    LogUploadRecord uploader(db());
    QVERIFY(uploader.Init());
    QCOMPARE(all(uploader).size(), 1);
}

void TstLogUploadRecord::pathsWithQuotes_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("double quote") << "a\"b.txt";
    QTest::newRow("apostrophe") << "it's.txt";
    // Pasted into a statement as text, this would end the string and begin another command.
    // Treated as data it is a plain name, and the row counts in the test show that the table is
    // still there.
    QTest::newRow("injection") << "x'); drop table LogUploadRecord_v2; --.txt";
    QTest::newRow("percent and underscore") << "100%_a.txt";
}

void TstLogUploadRecord::pathsWithQuotes()
{
    QFETCH(QString, name);
    const QString path = m_dir->filePath(name);
    const QString other = m_dir->filePath(QStringLiteral("other.txt"));
    LogUploadRecord store(db());
    QVERIFY(store.Init());
    store.SetUserInfo(5, QStringLiteral("13800000021"), QStringLiteral("O'Neil \"Q\""));
    // None of these files exist on disk, so a record needs no real file. Adding one path twice
    // gives two rows rather than replacing the first, and the flag and order updates below must
    // reach both while leaving the third row alone.
    QVERIFY(store.AddFileRecord(path, LogUploadRecord::RunLog, 0));
    QVERIFY(store.AddFileRecord(path, LogUploadRecord::RunLog, 0));
    QVERIFY(store.AddFileRecord(other, LogUploadRecord::RunLog, 0));

    QVERIFY(store.UpdateRecordFlag(path, 1));
    QVERIFY(store.UpdateRecordOrderId(path, QStringLiteral("c'1\"")));
    Records rows = all(store);
    QCOMPARE(rows.size(), 3);
    QCOMPARE(rows[0].filePath, path);
    QCOMPARE(rows[0].flag, 1);
    QCOMPARE(rows[1].flag, 1);
    QCOMPARE(rows[1].v1, QStringLiteral("c'1\""));
    QCOMPARE(rows[0].userName, QStringLiteral("O'Neil \"Q\""));
    QCOMPARE(rows[2].flag, 0);
    QCOMPARE(rows[2].v1, QString());

    QVERIFY(store.DeleteRecord(path));
    rows = all(store);
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0].filePath, other);
}

void TstLogUploadRecord::markAllUploadableLeavesCompleteRows()
{
    LogUploadRecord store(db());
    QVERIFY(store.Init());
    store.SetUserInfo(1, QStringLiteral("1"), QString());
    store.AddFileRecord(QStringLiteral("/x/a"), LogUploadRecord::RunLog, 0);
    store.AddFileRecord(QStringLiteral("/x/b"), LogUploadRecord::RunLog, 1);
    // Row a goes from 0 to 1 and row b stays at 1; the second call finds nothing to change and
    // must neither add nor drop rows.
    store.MarkAllUploadable();
    Records rows = all(store);
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows[0].flag, 1);
    QCOMPARE(rows[1].flag, 1);
    store.MarkAllUploadable();
    QCOMPARE(all(store).size(), 2);
}

void TstLogUploadRecord::missingFolderFailsInit()
{
    // SQLite creates a missing file but not missing folders, so opening itself fails here.
    LogUploadRecord store(m_dir->filePath(QStringLiteral("no/such/folder/upload_info")));
    // An expected message has to be registered before the call that logs it, and the test fails if
    // it does not arrive.
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("^Cann't open log upload database")));
    QVERIFY(!store.Init());
    QVERIFY(!store.isOpen());
    // A failed Init() must also take its named connection out of Qt's registry.
    QVERIFY(!QSqlDatabase::contains(LogUploadRecord::defaultConnectionName()));
    // Later writes fail with their own line and do not crash.
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("^Insert log record failed, reason:")));
    // Returns true although the insert fails, so the result says the record was accepted, not that
    // a row was stored. UpdateRecordFlag below does report its failure.
    QVERIFY(store.AddFileRecord(QStringLiteral("/x.dmp"), LogUploadRecord::CrashDump, 1));
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("^UpdateRecordFlag failed, filePath: /x.dmp, error: ")));
    QVERIFY(!store.UpdateRecordFlag(QStringLiteral("/x.dmp"), 1));
}

void TstLogUploadRecord::corruptFileFailsInit()
{
    const QByteArray garbage(4096, '\x5a');
    {
        // The inner scope closes the file, which flushes the bytes before the store opens it.
        QFile file(db());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(garbage);
    }
    LogUploadRecord store(db());
    // SQLite does not read the file's content on opening, so the damage shows up at the first
    // statement, creating the table, and not as an open error.
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("^Create log upload table failed,")));
    QVERIFY(!store.Init());
    QFile file(db());
    QVERIFY(file.open(QIODevice::ReadOnly));
    // A failed Init() must leave the unreadable file byte for byte as it was, neither deleted nor
    // rebuilt.
    QCOMPARE(file.readAll(), garbage);
}

void TstLogUploadRecord::lockedFileFailsInitThenRecovers()
{
    {
        // Creates a valid database first, so that the lock is the sole reason for the failure
        // below.
        LogUploadRecord first(db());
        QVERIFY(first.Init());
    }
    {
        QSqlDatabase locker = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("locker"));
        locker.setDatabaseName(db());
        QVERIFY(locker.open());
        QSqlQuery q(locker);
        // An exclusive transaction keeps other connections from reading or writing until it ends.
        QVERIFY(q.exec(QStringLiteral("BEGIN EXCLUSIVE")));

        LogUploadRecord store(db());
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("^Create log upload table failed,.*locked")));
        QVERIFY(!store.Init());

        QVERIFY(q.exec(QStringLiteral("ROLLBACK")));
        // The same object is initialised again, so a failed Init() must not leave it unusable.
        QVERIFY(store.Init());
        // Drops the query's hold on the connection before closing. removeDatabase() then runs
        // outside the block, once locker and q are gone, since Qt warns about a connection still
        // in use.
        q = QSqlQuery();
        locker.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("locker"));
}

QTEST_GUILESS_MAIN(TstLogUploadRecord)
#include "tst_loguploadrecord.moc"
