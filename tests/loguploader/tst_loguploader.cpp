/*
 * Checks that queued log files are offered for upload, that their rows leave the table at the
 * right moment and that the uploader ends when nothing is left. Rows go into an SQLite table
 * through the test's own store object, and the uploader opens the same database by its path. Most
 * tests drive the uploader inside this process, with a scripted library and with passes run by
 * hand; the last three start the real program, two of them reading its requests back from the
 * sandbox. The database is made anew before each test, while the scratch folder for files lasts
 * for the whole run. A row ends by a result code or by a progress report, and the tests look at
 * the table again after either.
 */
#include "base/appchannel.h"
#include "base/loguploadrecord.h"
#include "base/singleapplication.h"
#include "loguploader/uploader.h"
#include "tests/support/sandboxprocess.h"
#include "tests/updater/installkit.h"

#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>

using namespace OV::Test;
using Row = OV::LogUploadRecord::UploadRecord;

namespace {
// An upload library that records what it is offered and answers as scripted.
class FakeLibrary final : public OV::UploadLibrary
{
public:
    // The first two arguments are ignored. The environment name is kept for finishing() to
    // compare, and initResult set to false plays a library that won't start.
    bool init(const std::string &, const std::string &, const char *env) override
    {
        envName = env;
        return initResult;
    }
    // The second argument is dropped, and report() hands the callback null in its third place.
    void registerProgress(FerryboxProgressCallback cb, void *) override { callback = cb; }
    // The headers are copied before any spoiling, so allHeaders shows what the uploader passed in,
    // not what the library made of it. One path and one header set are added per call, which keeps
    // offers and allHeaders at the same index.
    int uploadFile(const char *path, FerryboxHeaders &headers) override
    {
        offers << QString::fromUtf8(path);
        lastHeaders = headers;
        allHeaders.push_back(headers);
        // A library may consume what it is handed.
        if (spoilHeaders) {
            // Three kinds of damage: one header removed, one added, one emptied. The header just
            // added guarantees that begin() points at an entry.
            headers.erase("X-Mervik-Uid");
            headers["X-Extra"] = "x";
            headers.begin()->second.clear();
        }
        // A result set for this very path wins over the general one, so a single file can be made
        // to behave differently from the rest.
        return resultFor.value(QString::fromUtf8(path), result);
    }
    void destroy() override { ++destroyed; }
    // Plays the library's progress call. The callback is null until the uploader has registered
    // it, so call this after init(). The percent argument also carries failure codes, as
    // oneOfferInFlight() shows.
    void report(const QString &path, int percent) { callback(path.toUtf8().constData(), percent, nullptr); }

    bool initResult = true;
    // Accepted means the transfer has begun but not ended: the row stays until a report of 100
    // arrives.
    int result = kFerryboxAccepted;
    QHash<QString, int> resultFor;
    QStringList offers;
    FerryboxHeaders lastHeaders;
    std::vector<FerryboxHeaders> allHeaders;
    bool spoilHeaders = false;
    FerryboxProgressCallback callback = nullptr;
    std::string envName;
    int destroyed = 0;
};

// A row that is due at once: created now, so not too old, and with flag 1. Flag 0 marks a row that
// waits for the main program to end. An empty v1 makes the uploader build the order id from the
// phone number and the date.
Row rowFor(const QString &path, int flag = 1, const QString &v1 = QString())
{
    Row row;
    row.logType = QStringLiteral("4");
    row.createTime = QString::number(QDateTime::currentSecsSinceEpoch());
    row.platform = QStringLiteral("PC");
    row.key = QStringLiteral("k");
    row.v1 = v1;
    row.v2 = QStringLiteral("pd");
    row.uid = QStringLiteral("1001");
    row.userName = QStringLiteral("老师");
    row.userPhoneNum = QStringLiteral("88888888");
    row.system = QStringLiteral("Debian 12");
    row.version = QStringLiteral("2.0.3");
    row.model = QStringLiteral("pc");
    row.filePath = path;
    row.flag = flag;
    return row;
}

// The folder depends on the application name, so initTestCase() has to set that before the first
// call.
QString databasePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/log/upload_info");
}
} // namespace

// Qt Test runs the private slots in the order they are declared, with init() and cleanup() around
// each data row. A slot ending in _data fills the table for the slot it is named after.
class LogUploaderTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void headers_data();
    void headers();
    void headersOfEachOffer_data();
    void headersOfEachOffer();
    void finishing_data();
    void finishing();
    void filesAfterUpload_data();
    void filesAfterUpload();
    void oneOfferInFlight();
    void manyRowsInOneFolder();
    void storedRowsEndOnce();
    void folderChangeSeenNextPass();
    void failingRowBacksOffThenGoes();
    void oldRowGoes();
    void flagZeroGoesAfterMainProgram();
    void emptyTableEnds();
    void lockedTableDoesNotEnd();
    void unopenableTable_data();
    void unopenableTable();

    void programUploadsToStore();
    void secondInstanceAndExit();
    void programUnderWriteLocks();

private:
    Row addRow(const QString &name, int flag = 1, const QByteArray &data = "log text", const QString &v1 = QString());
    QVector<Row> rows();
    OV::Uploader::Options options() const;

    // One folder for the whole run. Files left by one test are still there in the next, so a
    // leftover file means nothing unless a row points at it.
    QTemporaryDir m_files;
    // The test's own access to the table, under a name of its own beside the one the uploader
    // opens.
    QScopedPointer<OV::LogUploadRecord> m_store;
    SandboxProcess m_sandbox;
};

void LogUploaderTest::initTestCase()
{
    // Must come before anything asks for databasePath(), which is derived from this name.
    QCoreApplication::setApplicationName(QStringLiteral("Pelora"));
    QString error;
    // A failure here makes Qt Test skip all the tests, including those that don't need the
    // sandbox.
    QVERIFY2(m_sandbox.start(&error), qPrintable(error));
}

void LogUploaderTest::init()
{
    // SQLite creates a missing database file but not a missing folder.
    QDir().mkpath(QFileInfo(databasePath()).path());
    // Each test starts from an empty table. On the first run there may be no file to remove, so
    // the result is not looked at.
    QFile::remove(databasePath());
    m_store.reset(new OV::LogUploadRecord(databasePath(), QStringLiteral("test_side")));
    QVERIFY(m_store->Init());
}

void LogUploaderTest::cleanup()
{
    // Lets go of the store before the next init() removes the database file under it.
    m_store.reset();
}

// The file is written before its row, since a row whose file is missing is dropped by the
// uploader's next pass. The result of AddRecord isn't checked here; the tests notice a lost row by
// the offers they count.
Row LogUploaderTest::addRow(const QString &name, int flag, const QByteArray &data, const QString &v1)
{
    const QString path = m_files.filePath(name);
    writeFile(path, data);
    const Row row = rowFor(path, flag, v1);
    m_store->AddRecord(row);
    return row;
}

// Read from the database at each call, so it shows what the uploader really stored or deleted, not
// what it holds in memory.
QVector<Row> LogUploaderTest::rows()
{
    QVector<Row> all;
    m_store->GetAllRecords(all);
    return all;
}

// Uploader::init() runs a first pass itself, so tests find offers right after it, and each call of
// OnUploadFileTimer() adds one more pass. With an hour between timed passes, none slips in
// between.
OV::Uploader::Options LogUploaderTest::options() const
{
    OV::Uploader::Options options;
    options.databasePath = databasePath();
    options.dataDir = m_files.filePath(QStringLiteral("library"));
    options.configDir = m_files.path();
    options.passIntervalMs = 60 * 60 * 1000; // passes are run by hand
    // The number of failed offers after which a row is given up; failingRowBacksOffThenGoes()
    // counts on three.
    options.maxFailures = 3;
    return options;
}

void LogUploaderTest::headers_data()
{
    QTest::addColumn<QString>("v1");
    QTest::addColumn<QString>("orderId");
    // Eight digits of phone number and eight of date give an order id of sixteen digits.
    QTest::newRow("empty v1") << QString() << QStringLiteral("88888888") + QDate::currentDate().toString(QStringLiteral("yyyyMMdd"));
    // A v1 that isn't empty is used as the order id unchanged, with no date added.
    QTest::newRow("course id") << QStringLiteral("C2026") << QStringLiteral("C2026");
}

void LogUploaderTest::headers()
{
    QFETCH(QString, v1);
    QFETCH(QString, orderId);
    const Row row = rowFor(QStringLiteral("/x/run.txt"), 1, v1);
    const FerryboxHeaders headers = OV::Uploader::headersFor(row, QDate::currentDate());
    const FerryboxHeaders expected{
        {"X-Key-Biz", "orVane"}, {"X-Key-Order-Id", orderId.toStdString()}, {"X-File-Type", "4"},
        {"X-Mervik-Create-Time", row.createTime.toStdString()}, {"X-Mervik-Platform", "PC"}, {"X-Mervik-Key", "k"},
        {"X-Mervik-V1", v1.toStdString()}, {"X-Mervik-V2", "pd"}, {"X-Mervik-Uid", "1001"},
        {"X-Mervik-User-Name", "老师"}, {"X-Key-Telephone", "88888888"}, {"X-Mervik-Os", "Debian 12"},
        {"X-Mervik-App", "2.0.3"}, {"X-Mervik-Model", "pc"}, {"Forward-Service-Name", "default"}};
    // A header too many or too few fails here with both counts shown; the comparison of the whole
    // maps below would just say false.
    QCOMPARE(headers.size(), size_t(15));
    QVERIFY(headers == expected);
}

void LogUploaderTest::headersOfEachOffer_data()
{
    QTest::addColumn<bool>("spoil");
    QTest::newRow("kept by the library") << false;
    QTest::newRow("changed by the library") << true;
}

// The three rows differ in uid and user name, and just the middle one has a v1. A header carried
// over from one offer to the next would therefore show, and with spoiling on, so would a header
// map reused between offers.
void LogUploaderTest::headersOfEachOffer()
{
    QFETCH(bool, spoil);
    QVector<Row> added;
    for (int i = 0; i < 3; ++i) {
        Row row = rowFor(m_files.filePath(QStringLiteral("each%1.txt").arg(i)), 1, i == 1 ? QStringLiteral("C7") : QString());
        row.uid = QString::number(2000 + i);
        row.userName = QStringLiteral("user %1").arg(i);
        writeFile(row.filePath, "x");
        QVERIFY(m_store->AddRecord(row));
        added << row;
    }
    FakeLibrary library;
    library.spoilHeaders = spoil;
    OV::Uploader uploader(&library, options());
    QVERIFY(uploader.init());
    QCOMPARE(library.offers.size(), 3);
    for (int i = 0; i < library.offers.size(); ++i) {
        // Looked up by path, so the test doesn't depend on the order in which the uploader takes
        // the rows.
        const auto row = std::find_if(added.cbegin(), added.cend(),
                                      [&](const Row &r) { return r.filePath == library.offers.at(i); });
        QVERIFY(row != added.cend());
        QVERIFY(library.allHeaders.at(size_t(i)) == OV::Uploader::headersFor(*row, QDate::currentDate()));
    }
}

// The limit lies between 99 and 100, and an accepted offer with no report at all must leave the
// row too.
void LogUploaderTest::finishing_data()
{
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("progress"); // reported after the offer; 0 = none
    QTest::addColumn<bool>("rowGone");
    QTest::newRow("store holds it") << int(kFerryboxStored) << 0 << true;
    QTest::newRow("progress 100") << int(kFerryboxAccepted) << 100 << true;
    QTest::newRow("progress 99") << int(kFerryboxAccepted) << 99 << false;
    QTest::newRow("accepted, no report yet") << int(kFerryboxAccepted) << 0 << false;
}

void LogUploaderTest::finishing()
{
    QFETCH(int, result);
    QFETCH(int, progress);
    QFETCH(bool, rowGone);
    // This row is accepted but never reported on, so it stays in the table and keeps the uploader
    // from finishing in any of the cases.
    const Row kept = addRow(QStringLiteral("other.txt"));
    const Row row = addRow(QStringLiteral("run.txt"));
    FakeLibrary library;
    library.resultFor.insert(row.filePath, result);
    OV::Uploader uploader(&library, options());
    QSignalSpy finished(&uploader, &OV::Uploader::finished);
    QVERIFY(uploader.init());
    QCOMPARE(library.envName, std::string("pd"));
    // Rows are offered in the order they were added.
    QCOMPARE(library.offers, (QStringList{kept.filePath, row.filePath}));
    if (progress)
        library.report(row.filePath, progress);
    // A report for a path without a row changes nothing.
    library.report(m_files.filePath(QStringLiteral("unknown.txt")), 100);
    // Gives the uploader's event loop time to act on the reports. A fixed wait is needed because
    // some cases expect that nothing happens, which can't be waited for.
    QTest::qWait(50);
    QStringList left;
    for (const Row &r : rows())
        left << r.filePath;
    QCOMPARE(left.contains(row.filePath), !rowGone);
    QVERIFY(left.contains(kept.filePath));
    // A .txt file outlives its row, whether the row is gone or not.
    QVERIFY(QFileInfo::exists(row.filePath));
    QCOMPARE(finished.size(), 0);
}

// The suffix is compared without regard to case: .crash files are deleted after the upload, others
// stay on the disk.
void LogUploaderTest::filesAfterUpload_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("fileKept");
    QTest::newRow("crash") << "a.crash" << false;
    QTest::newRow("CRASH") << "b.CRASH" << false;
    QTest::newRow("txt") << "c.txt" << true;
    QTest::newRow("dmp") << "d.dmp" << true;
}

void LogUploaderTest::filesAfterUpload()
{
    QFETCH(QString, name);
    QFETCH(bool, fileKept);
    const Row row = addRow(name);
    FakeLibrary library;
    OV::Uploader uploader(&library, options());
    // The spy is attached before init(), because the first pass may already emit finished().
    QSignalSpy finished(&uploader, &OV::Uploader::finished);
    QVERIFY(uploader.init());
    // Completing the one row empties the table, and that is what makes the uploader finish.
    library.report(row.filePath, 100);
    QTRY_COMPARE(finished.size(), 1);
    QVERIFY(rows().isEmpty());
    QCOMPARE(QFileInfo::exists(row.filePath), fileKept);
}

// init() makes the first offer, and the two passes after it must not repeat it while the transfer
// is still running.
void LogUploaderTest::oneOfferInFlight()
{
    const Row row = addRow(QStringLiteral("slow.txt"));
    FakeLibrary library;
    OV::Uploader uploader(&library, options());
    QVERIFY(uploader.init());
    uploader.OnUploadFileTimer();
    uploader.OnUploadFileTimer();
    QCOMPARE(library.offers, QStringList{row.filePath});
    QVERIFY(uploader.inFlight(row.filePath));
    // A failed transfer frees the file for a later pass.
    library.report(row.filePath, kFerryboxNetworkFailed);
    QTRY_VERIFY(!uploader.inFlight(row.filePath));
    // One of these passes makes the second offer, which is accepted and in flight again, so the
    // others add none. Several passes are run because a failed file may have to sit some out
    // first.
    for (int i = 0; i < 3; ++i)
        uploader.OnUploadFileTimer();
    QCOMPARE(library.offers.size(), 2);
}

void LogUploaderTest::manyRowsInOneFolder()
{
    // Enough rows for the folder to be read whole; every kind of entry a row may point at.
    QStringList expected;
    for (int i = 0; i < 24; ++i) {
        const Row row = addRow(QStringLiteral("many/run%1.txt").arg(i));
        // Numbers 1, 7, 13 and 19 are broken below, which leaves 20 of the 24 rows to be offered.
        if (i % 6 != 1)
            expected << row.filePath;
    }
    const QString folder = m_files.filePath(QStringLiteral("many/"));
    // Must exist before run2.txt is linked to it, or that link would dangle.
    writeFile(m_files.filePath(QStringLiteral("elsewhere.txt")), "x");
    // The four kinds of row with nothing to upload begin here: run1.txt is deleted, run7.txt
    // becomes a folder, and run13.txt and run19.txt become links to files that don't exist.
    QVERIFY(QFile::remove(folder + QStringLiteral("run1.txt")));
    QVERIFY(QFile::remove(folder + QStringLiteral("run7.txt")));
    QVERIFY(QDir(folder).mkdir(QStringLiteral("run7.txt")));
    QVERIFY(QFile::remove(folder + QStringLiteral("run13.txt")));
    QVERIFY(QFile::link(m_files.filePath(QStringLiteral("missing.txt")), folder + QStringLiteral("run13.txt")));
    QVERIFY(QFile::remove(folder + QStringLiteral("run19.txt")));
    QVERIFY(QFile::link(m_files.filePath(QStringLiteral("run19-target")), folder + QStringLiteral("run19.txt")));
    // A link to a file is a file.
    QVERIFY(QFile::remove(folder + QStringLiteral("run2.txt")));
    QVERIFY(QFile::link(m_files.filePath(QStringLiteral("elsewhere.txt")), folder + QStringLiteral("run2.txt")));
    // A row outside the folder is looked up on its own.
    const Row single = addRow(QStringLiteral("single.txt"));
    expected << single.filePath;

    FakeLibrary library;
    OV::Uploader uploader(&library, options());
    QVERIFY(uploader.init());
    QStringList offered = library.offers;
    // Sorted on both sides, since this test is about which files are offered and not about their
    // order.
    offered.sort();
    expected.sort();
    QCOMPARE(offered, expected);
    // The four rows without a file are gone after one pass. The other 21 were accepted but not
    // reported complete, so they remain.
    QStringList kept;
    for (const Row &row : rows())
        kept << row.filePath;
    kept.sort();
    QCOMPARE(kept, expected);
}

// A listing of the folder kept from an earlier pass must not hide a deletion made since.
void LogUploaderTest::folderChangeSeenNextPass()
{
    QStringList paths;
    for (int i = 0; i < 20; ++i)
        paths << addRow(QStringLiteral("settled/run%1.txt").arg(i)).filePath;
    // A folder untouched for a while, whose reading later passes may reuse.
    const QByteArray folder = QFile::encodeName(m_files.filePath(QStringLiteral("settled")));
    // Access time and modification time, both a minute back. This is set after the files are
    // written, because creating a file renews the folder's modification time.
    const timespec old[2] = {{QDateTime::currentSecsSinceEpoch() - 60, 0}, {QDateTime::currentSecsSinceEpoch() - 60, 0}};
    QCOMPARE(::utimensat(AT_FDCWD, folder.constData(), old, 0), 0);
    FakeLibrary library;
    // Every offer is refused, so nothing stays in flight and each pass offers the rows anew.
    library.result = kFerryboxBadHeaders;
    OV::Uploader::Options opts = options();
    // With a back-off of at most one pass and room for 100 failures, no row is skipped or given
    // up: 20 offers after the first pass, 40 after the second.
    opts.maxBackoffPasses = 1;
    opts.maxFailures = 100;
    OV::Uploader uploader(&library, opts);
    QVERIFY(uploader.init());
    QCOMPARE(library.offers.size(), 20);
    uploader.OnUploadFileTimer();
    QCOMPARE(library.offers.size(), 40);
    // Deleting a file changes the folder's modification time, which tells the uploader to read it
    // again.
    QVERIFY(QFile::remove(paths.at(5)));
    library.offers.clear();
    uploader.OnUploadFileTimer();
    // 20 rows less the deleted one. Its row must leave the table as well, not just be passed over.
    QCOMPARE(library.offers.size(), 19);
    QVERIFY(!library.offers.contains(paths.at(5)));
    QCOMPARE(rows().size(), 19);
}

// A stored result ends a row during the pass itself, with no report. All 20 rows end within
// init(), and still finished() is emitted once, not once per row.
void LogUploaderTest::storedRowsEndOnce()
{
    for (int i = 0; i < 20; ++i)
        addRow(QStringLiteral("stored/run%1.txt").arg(i));
    FakeLibrary library;
    library.result = kFerryboxStored;
    OV::Uploader uploader(&library, options());
    QSignalSpy finished(&uploader, &OV::Uploader::finished);
    QVERIFY(uploader.init());
    QCOMPARE(library.offers.size(), 20);
    QVERIFY(rows().isEmpty());
    QCOMPARE(finished.size(), 1);
}

void LogUploaderTest::failingRowBacksOffThenGoes()
{
    const Row row = addRow(QStringLiteral("refused.txt"));
    FakeLibrary library;
    library.result = kFerryboxBadHeaders;
    OV::Uploader uploader(&library, options());
    QSignalSpy finished(&uploader, &OV::Uploader::finished);
    QVERIFY(uploader.init());
    // Twenty passes is a ceiling that keeps a broken back-off from looping for ever; the loop
    // normally stops at finished().
    for (int i = 0; i < 20 && finished.isEmpty(); ++i)
        uploader.OnUploadFileTimer();
    // Three failed offers spread over the passes, then the row goes and the file stays.
    QCOMPARE(library.offers.size(), 3);
    // Offers in consecutive passes would need just three. More than four shows that some passes
    // went by without an offer.
    QVERIFY(uploader.passes() > 4);
    QCOMPARE(finished.size(), 1);
    QVERIFY(rows().isEmpty());
    QVERIFY(QFileInfo::exists(row.filePath));
}

void LogUploaderTest::oldRowGoes()
{
    Row row = rowFor(m_files.filePath(QStringLiteral("ancient.txt")));
    writeFile(row.filePath, "old");
    // Thirty days back, 2592000 seconds. The time has to be set before the row is added, which is
    // why addRow() isn't used here.
    row.createTime = QString::number(QDateTime::currentSecsSinceEpoch() - 30 * 24 * 3600);
    QVERIFY(m_store->AddRecord(row));
    FakeLibrary library;
    OV::Uploader uploader(&library, options());
    QSignalSpy finished(&uploader, &OV::Uploader::finished);
    QVERIFY(uploader.init());
    // An outdated row is dropped without being offered, and its file is left alone.
    QVERIFY(library.offers.isEmpty());
    QCOMPARE(finished.size(), 1);
    QVERIFY(QFileInfo::exists(row.filePath));
}

// Flag 0 belongs to a log the main program may still be writing, so it is held back while that
// program runs.
void LogUploaderTest::flagZeroGoesAfterMainProgram()
{
    FakeInstall install;
    QVERIFY(install.isValid());
    // The fake install stands in for the running main program.
    QVERIFY(install.startRunning());
    const Row row = addRow(QStringLiteral("current.txt"), 0);
    FakeLibrary library;
    OV::Uploader uploader(&library, options());
    QSignalSpy finished(&uploader, &OV::Uploader::finished);
    QVERIFY(uploader.init());
    uploader.OnUploadFileTimer();
    QVERIFY(library.offers.isEmpty());
    // value(0) gives a default row when the table is empty, where at(0) would stop the test
    // program.
    QCOMPARE(rows().value(0).flag, 0);
    install.stopRunning();
    // The main program may take a moment to go. A pass run before that would still see it and
    // leave the flag at 0.
    QTRY_VERIFY_WITH_TIMEOUT(!OV::AppChannel::IsAppRunning(QStringLiteral("mervik_classroom")), 10000);
    // The pass that sees the main program gone marks the row; the next one offers it.
    uploader.OnUploadFileTimer();
    QVERIFY(library.offers.isEmpty());
    QCOMPARE(rows().value(0).flag, 1);
    uploader.OnUploadFileTimer();
    QCOMPARE(library.offers, QStringList{row.filePath});
    // The offer has just been accepted, so the row is still there and the uploader goes on.
    QCOMPARE(finished.size(), 0);
    library.report(row.filePath, 100);
    QTRY_COMPARE(finished.size(), 1);
}

void LogUploaderTest::emptyTableEnds()
{
    FakeLibrary library;
    {
        // The inner block destroys the uploader, so that the count below can show the library was
        // shut down exactly once. The library is declared outside and outlives it.
        OV::Uploader uploader(&library, options());
        QSignalSpy finished(&uploader, &OV::Uploader::finished);
        QVERIFY(uploader.init());
        QCOMPARE(finished.size(), 1);
        QVERIFY(library.offers.isEmpty());
    }
    QCOMPARE(library.destroyed, 1);

    FakeLibrary refusing;
    refusing.initResult = false;
    OV::Uploader uploader(&refusing, options());
    // When the library won't start, init() reports that and the uploader isn't usable.
    QVERIFY(!uploader.init());
}

// A read that fails because of a lock must not be taken for an empty table, or the uploader would
// end with rows still waiting.
void LogUploaderTest::lockedTableDoesNotEnd()
{
    addRow(QStringLiteral("held.txt"));
    FakeLibrary library;
    OV::Uploader uploader(&library, options());
    QSignalSpy finished(&uploader, &OV::Uploader::finished);
    QVERIFY(uploader.init());
    QCOMPARE(library.offers.size(), 1);
    // Another writer deletes the row but holds its lock past the busy time-out.
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("locker"));
        db.setDatabaseName(databasePath());
        QVERIFY(db.open());
        QSqlQuery query(db);
        // Takes the lock at once instead of at the first write.
        QVERIFY(query.exec(QStringLiteral("begin exclusive")));
        // Until the commit, the table is empty for this connection alone.
        QVERIFY(query.exec(QStringLiteral("delete from LogUploadRecord_v2")));
        // This pass can't get at the table and has to leave things as they are.
        uploader.OnUploadFileTimer();
        QCOMPARE(finished.size(), 0);
        QVERIFY(query.exec(QStringLiteral("commit")));
        db.close();
    }
    // Comes after the block, because the database handle and the query must be gone before their
    // connection is removed.
    QSqlDatabase::removeDatabase(QStringLiteral("locker"));
    // Now the table can be read and is truly empty, so the uploader finishes, although the earlier
    // offer never got a report.
    uploader.OnUploadFileTimer();
    QCOMPARE(finished.size(), 1);
}

void LogUploaderTest::unopenableTable_data()
{
    QTest::addColumn<bool>("corrupt");
    QTest::newRow("locked at start, then released") << false;
    QTest::newRow("corrupt file") << true;
}

// A database that can't be opened is tried again in later passes. A lock goes away and the row is
// then offered; a corrupt file doesn't, and after maxOpenFailures the uploader gives up.
void LogUploaderTest::unopenableTable()
{
    QFETCH(bool, corrupt);
    const Row row = addRow(QStringLiteral("waiting.txt"));
    // The test's own store lets go first, so that it is not in the way when the file is
    // overwritten or locked.
    m_store.reset();
    // An SQLite file begins with a fixed header text. A page filled with one repeated byte lacks
    // it and is refused as no database.
    const QByteArray garbage(4096, '\x5a');
    QSqlDatabase db;
    if (corrupt) {
        QVERIFY(writeFile(databasePath(), garbage));
    } else {
        db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("starter"));
        db.setDatabaseName(databasePath());
        QVERIFY(db.open());
        QVERIFY(QSqlQuery(db).exec(QStringLiteral("begin exclusive")));
    }
    FakeLibrary library;
    OV::Uploader::Options opts = options();
    opts.maxOpenFailures = 3;
    OV::Uploader uploader(&library, opts);
    QSignalSpy finished(&uploader, &OV::Uploader::finished);
    // init() succeeds although the table can't be opened; one failure isn't enough to finish.
    QVERIFY(uploader.init());
    QCOMPARE(finished.size(), 0);
    if (corrupt) {
        for (int i = 0; i < 3; ++i)
            uploader.OnUploadFileTimer();
        QCOMPARE(finished.size(), 1);
        QVERIFY(library.offers.isEmpty());
        // Giving up leaves the file byte for byte as it was: it is neither repaired nor replaced
        // by an empty database.
        QCOMPARE(readFile(databasePath()), garbage);
        return;
    }
    QVERIFY(QSqlQuery(db).exec(QStringLiteral("rollback")));
    db.close();
    // Drops the last handle to the connection, which must happen before removeDatabase().
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("starter"));
    // The lock is gone, so this pass opens the table and makes the first offer.
    uploader.OnUploadFileTimer();
    QCOMPARE(library.offers, QStringList{row.filePath});
    QCOMPARE(finished.size(), 0);
}

// ---------------------------------------------------------------------------- the program

namespace {
// A copy of the real uploader in a folder of its own. The folder is declared before the process,
// so it is removed after the process object is gone.
struct UploaderProgram
{
    QTemporaryDir dir;
    QString path;
    QProcess process;

    // Puts the sandbox's configuration beside the program under the name config. Call it before
    // start(), which needs the path set here.
    bool prepare(const SandboxProcess &sandbox)
    {
        path = copyProgram(QStringLiteral("mervik_classroom_loguploader"), dir.path());
        return !path.isEmpty() && writeFile(dir.filePath(QStringLiteral("config")), readFile(sandbox.configPath()));
    }
    void start(int passMs = 200)
    {
        // Starts from the test's own environment, so the program inherits the settings this
        // process runs under; just the pass interval is added.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("OV_LOGUPLOADER_PASS_MS"), QString::number(passMs));
        process.setProcessEnvironment(env);
        // The program's output appears among the test's own, which helps when it fails.
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.start(path, {});
    }
    ~UploaderProgram()
    {
        // A failed QVERIFY returns from the test early, so the program may still be running here.
        // It is killed and waited for before its folder is removed.
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    }
};

// The completed uploads by their X-Ferry-Key, with the headers of each. The count includes
// repeats, while the map holds a key once, so a file finished twice makes the count larger than
// the map.
QMap<QString, QJsonObject> finishedUploads(const SandboxProcess &sandbox, int *count)
{
    QMap<QString, QJsonObject> byKey;
    *count = 0;
    for (const QJsonValue &value : sandbox.requests(QStringLiteral("/store/upload"))) {
        const QJsonObject request = value.toObject();
        // Other requests to this address are skipped; the finishing one marks an upload as
        // complete.
        if (request.value(QStringLiteral("query")).toString() != QLatin1String("op=finish"))
            continue;
        QJsonObject headers;
        // The headers come as pairs of name and value. If a name occurs twice, the later value
        // stays.
        for (const QJsonValue &pair : request.value(QStringLiteral("headers")).toArray())
            headers.insert(pair.toArray().at(0).toString(), pair.toArray().at(1).toString());
        byKey.insert(headers.value(QStringLiteral("X-Ferry-Key")).toString(), headers);
        ++*count;
    }
    return byKey;
}
} // namespace

void LogUploaderTest::programUploadsToStore()
{
    QVERIFY(m_sandbox.reset());
    const Row txt = addRow(QStringLiteral("run.txt"), 1, "run log");
    const Row crash = addRow(QStringLiteral("x.crash"), 1, "crash data");
    const Row dmp = addRow(QStringLiteral("y.dmp"), 1, "dump data", QStringLiteral("C77"));
    // The test closes its store while the program works on the table, and opens it again to look
    // at the result.
    m_store->Close();
    UploaderProgram program;
    QVERIFY(program.prepare(m_sandbox));
    program.start();
    // The program has to end by itself once the table is empty; the minute is a ceiling.
    QVERIFY(endsWithin(program.process, 60000));
    QCOMPARE(program.process.exitCode(), 0);
    QVERIFY(m_store->Init());
    QVERIFY(rows().isEmpty());
    QVERIFY(QFileInfo::exists(txt.filePath));
    QVERIFY(!QFileInfo::exists(crash.filePath));
    QVERIFY(QFileInfo::exists(dmp.filePath));

    int count = 0;
    const QMap<QString, QJsonObject> uploads = finishedUploads(m_sandbox, &count);
    QCOMPARE(count, 3);
    const QString today = QDate::currentDate().toString(QStringLiteral("yyyyMMdd"));
    QStringList orderIds;
    for (const QJsonObject &headers : uploads) {
        // The same fifteen names as in headers(), checked here as they reach the server. The
        // failure message is the missing name.
        for (const char *name : {"X-Key-Biz", "X-Key-Order-Id", "X-File-Type", "X-Mervik-Create-Time",
                                 "X-Mervik-Platform", "X-Mervik-Key", "X-Mervik-V1", "X-Mervik-V2", "X-Mervik-Uid",
                                 "X-Mervik-User-Name", "X-Key-Telephone", "X-Mervik-Os", "X-Mervik-App",
                                 "X-Mervik-Model", "Forward-Service-Name"})
            QVERIFY2(headers.contains(QString::fromLatin1(name)), name);
        QCOMPARE(headers.value(QStringLiteral("Forward-Service-Name")).toString(), QStringLiteral("default"));
        orderIds << headers.value(QStringLiteral("X-Key-Order-Id")).toString();
    }
    // Digits sort before letters, so the two ids made from the phone number come before C77.
    orderIds.sort();
    QCOMPARE(orderIds, (QStringList{QStringLiteral("88888888") + today, QStringLiteral("88888888") + today,
                                    QStringLiteral("C77")}));
}

void LogUploaderTest::secondInstanceAndExit()
{
    QVERIFY(m_sandbox.reset());
    FakeInstall install;
    QVERIFY(install.isValid());
    QVERIFY(install.startRunning());
    // A row that cannot go: the store refuses every upload.
    QVERIFY(m_sandbox.setFault(QStringLiteral("/store/upload"), {{QStringLiteral("status"), 500}}));
    const Row row = addRow(QStringLiteral("stuck.txt"));
    UploaderProgram first;
    QVERIFY(first.prepare(m_sandbox));
    first.start();
    // Waits until the first program holds the instance name. Without this the second might claim
    // it first and the roles would be swapped.
    QTRY_VERIFY_WITH_TIMEOUT(OV::SingleApplication::holderAnswers(QStringLiteral("mervik_classroom_uploader")), 15000);

    UploaderProgram second;
    QVERIFY(second.prepare(m_sandbox));
    second.start();
    // The second program sees the name taken and ends with code 0, leaving the first one running.
    QVERIFY(endsWithin(second.process, 15000));
    QCOMPARE(second.process.exitCode(), 0);
    QCOMPARE(first.process.state(), QProcess::Running);

    QVERIFY(OV::AppChannel::SendAppMsg(QStringLiteral("mervik_classroom_uploader"), QStringLiteral("app_exit")));
    // Started after the message is sent, so the time to deliver it isn't counted.
    QElapsedTimer timer;
    timer.start();
    QVERIFY(endsWithin(first.process, 10000));
    // Two seconds are asked for; the other two are slack for a loaded machine.
    QVERIFY2(timer.elapsed() < 4000, "app_exit took too long");
    QCOMPARE(first.process.exitCode(), 0);
    // Being told to exit doesn't cost the row: it stays in the table for a later run.
    QCOMPARE(rows().size(), 1);
    QCOMPARE(rows().value(0).filePath, row.filePath);
    install.stopRunning();
}

void LogUploaderTest::programUnderWriteLocks()
{
    QVERIFY(m_sandbox.reset());
    FakeInstall install;
    QVERIFY(install.isValid());
    // The table is empty at this point, which alone would end an uploader, as emptyTableEnds()
    // shows. Here it has to stay up, as it does while the main program runs.
    QVERIFY(install.startRunning());
    UploaderProgram program;
    QVERIFY(program.prepare(m_sandbox));
    // A short interval, so that passes keep running into the locks held below.
    program.start(150);
    QTRY_VERIFY_WITH_TIMEOUT(OV::SingleApplication::holderAnswers(QStringLiteral("mervik_classroom_uploader")), 15000);

    // This process writes rows in batches and keeps each write lock past the busy time-out.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("writer"));
    db.setDatabaseName(databasePath());
    QVERIFY(db.open());
    QStringList files;
    for (int batch = 0; batch < 3; ++batch) {
        QSqlQuery query(db);
        // May itself have to wait for the program's access to the table, hence the error text in
        // the message.
        QVERIFY2(query.exec(QStringLiteral("begin exclusive")), qPrintable(query.lastError().text()));
        for (int i = 0; i < 4; ++i) {
            const QString name = QStringLiteral("batch%1_%2.txt").arg(batch).arg(i);
            writeFile(m_files.filePath(name), "row " + name.toUtf8());
            files << m_files.filePath(name);
            const Row row = rowFor(m_files.filePath(name));
            // Written directly and not through m_store, so that four rows share one transaction
            // and appear together at the commit. Thirteen values are bound; the flag is fixed at
            // 1.
            query.prepare(QStringLiteral("insert into LogUploadRecord_v2 (logType, createTime, platform, key, v1, v2, "
                                         "uid, userName, userPhoneNum, system, version, model, filePath, flag) "
                                         "values (?,?,?,?,?,?,?,?,?,?,?,?,?,1)"));
            // The order must follow the column list above, since the values are bound by position.
            for (const QString &value : {row.logType, row.createTime, row.platform, row.key, row.v1, row.v2,
                                         row.uid, row.userName, row.userPhoneNum, row.system, row.version,
                                         row.model, row.filePath})
                query.addBindValue(value);
            QVERIFY2(query.exec(), qPrintable(query.lastError().text()));
        }
        if (batch == 2) {
            // The main program ends while the table is locked and not empty.
            install.stopRunning();
        }
        QTest::qWait(1500);
        // Being locked out must not end the program, not even in the last batch, when the main
        // program has already gone.
        QCOMPARE(program.process.state(), QProcess::Running);
        QSqlQuery commit(db);
        QVERIFY(commit.exec(QStringLiteral("commit")));
    }
    db.close();
    // Releases the handle before the connection is removed; the queries ended with each round of
    // the loop.
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("writer"));

    QVERIFY(endsWithin(program.process, 60000));
    QCOMPARE(program.process.exitCode(), 0);
    QVERIFY(rows().isEmpty());
    int count = 0;
    const QMap<QString, QJsonObject> uploads = finishedUploads(m_sandbox, &count);
    // Three batches of four make 12 files. Both numbers must be 12: a count above the number of
    // keys would mean a file was uploaded twice, and a lower one that a file was lost.
    QCOMPARE(count, files.size());
    QCOMPARE(uploads.size(), files.size());
}

// Creates a QCoreApplication, so no display is needed. The moc include after it is required
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(LogUploaderTest)
#include "tst_loguploader.moc"
