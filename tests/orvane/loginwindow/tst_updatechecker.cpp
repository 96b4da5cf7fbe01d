/*
 * Drives OV::UpdateChecker against a sandbox HTTP server and a dummy updater script, and checks
 * the signals it emits and what reaches the script. initTestCase() starts the server, points the
 * checker at it through an environment variable and builds a shared program folder; init() then
 * restores a known state before each test and each data row. A test plants a server answer with
 * setFault(), runs a check, waits for a signal, then looks at the script's output file or at the
 * updater copies on disk. The script runs as a separate process, so its output is polled for,
 * whereas a missing copy can be asserted at once.
 */
#include "orvane/loginwindow/updatechecker.h"

#include "base/fileutility.h"
#include "orvane/http/globalnetworkmanager.h"
#include "tests/support/sandboxprocess.h"

#include <QJsonDocument>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString kUpdateList = QStringLiteral("/client/classroom-pc/update_info");
const QString kUpdateListQa = QStringLiteral("/client/classroom-pc/update_info_qa");
const QString kHotfixInfo = QStringLiteral("/client/classroom-pc/hotfix/hotfix_info");

// Opening with WriteOnly truncates, so a short version string fully replaces a longer one. A
// partial write counts as failure, and the file is closed when the local QFile goes out of scope,
// before a checker can read it.
bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// Builds a list body in which the top-level version and the single patch entry carry the same
// version, so a test varies just one value.
QJsonObject updateList(const QString &latest)
{
    return QJsonObject{{"latestVer", latest}, {"installer", "setup.exe"},
                       {"patches", QJsonArray{QJsonObject{{"version", latest}}}}};
}

} // namespace

class TestUpdateChecker : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void testEnvironmentFetchesItsOwnList();
    void fullUpdateDecision_data();
    void fullUpdateDecision();
    void listFetchFailures_data();
    void listFetchFailures();
    void updaterLaunchFailures_data();
    void updaterLaunchFailures();
    void untrustedHostIsNotContacted();
    void hotfixDecision_data();
    void hotfixDecision();

private:
    // A failed QVERIFY here records the failure but returns from this helper only; the calling
    // test carries on.
    void writeVersion(const QByteArray &version) { QVERIFY(writeFile(m_programDir->filePath("version"), version)); }
    // The one argument the dummy updater received, or an empty list when it did not run.
    QStringList updaterArguments() const;
    QString outputPath() const { return m_outputDir.filePath(QStringLiteral("updater-args.txt")); }
    // The checker copies the updater synchronously before starting it, so a copy that is
    // absent right after the answer proves that no updater was started.
    static QStringList updaterCopies()
    {
        // The checker runs in this same process, so this location resolves to the same folder for
        // both.
        const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        QStringList copies;
        // Full updates and hotfixes use separate copy folders; looking in both catches a start by
        // either route.
        for (const QString &folder : {QStringLiteral("/update/temp/"), QStringLiteral("/update/hotfix/temp/")}) {
            const QString copy = data + folder + QStringLiteral("mervik_classroom_updater");
            if (QFileInfo::exists(copy))
                copies << copy;
        }
        return copies;
    }

    OV::Test::SandboxProcess m_sandbox;
    // Held by pointer because its path template is only supplied in initTestCase(). The folder is
    // shared by the tests, so files written into it persist until overwritten.
    std::unique_ptr<QTemporaryDir> m_programDir;
    QTemporaryDir m_outputDir;
};

void TestUpdateChecker::initTestCase()
{
    QString error;
    QVERIFY2(m_sandbox.start(&error), qPrintable(error));
    // Set before a checker is built, so the sandbox address is in place whenever the checker reads
    // it.
    qputenv(OV::UpdateChecker::kUpdateHostVariable, m_sandbox.baseUrl().toUtf8());
    qputenv("OV_DUMMY_UPDATER_OUT", outputPath().toUtf8());
    OV::GlobalNetworkManager::instance()->startThread();

    // A program folder whose path holds blanks, with a stand-in updater that records what
    // it was given.
    m_programDir.reset(new QTemporaryDir(QDir::tempPath() + QStringLiteral("/program folder XXXXXX")));
    QVERIFY(m_programDir->isValid());
    const QString updater = m_programDir->filePath(QStringLiteral("mervik_classroom_updater"));
    // The script writes the argument count on the first line and then one argument per line. It
    // writes to a .part file and renames it at the end, so a polling test never reads a
    // half-written result.
    QVERIFY(writeFile(updater, "#!/bin/sh\nout=\"$OV_DUMMY_UPDATER_OUT\"\nprintf '%s\\n' \"$#\" \"$@\" > \"$out.part\"\n"
                               "mv \"$out.part\" \"$out\"\n"));
    QVERIFY(QFile::setPermissions(updater, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

void TestUpdateChecker::cleanupTestCase()
{
    OV::GlobalNetworkManager::instance()->exitThread();
}

void TestUpdateChecker::init()
{
    QVERIFY(m_sandbox.reset());
    // Leftovers would distort the next test: an old output file would satisfy the wait for the
    // updater immediately, and an old copy would look like an updater that had been started.
    QFile::remove(outputPath());
    for (const QString &copy : updaterCopies())
        QVERIFY(QFile::remove(copy));
    // The trailing newline means the usual installed version also exercises trimming. Tests that
    // need another version overwrite this file.
    writeVersion("2.0.2.13\n");
}

QStringList TestUpdateChecker::updaterArguments() const
{
    QFile file(outputPath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Skipping empty parts drops the one after the final newline. For one argument the result is
    // the count "1" at index 0 and the argument itself at index 1.
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

void TestUpdateChecker::testEnvironmentFetchesItsOwnList()
{
    // Only the QA list is planted. The request counts below show that the argument 3 leads to that
    // list and leaves the ordinary one untouched.
    QVERIFY(m_sandbox.setFault(kUpdateListQa, {{"body", updateList("2.0.2.14")}}));
    OV::UpdateChecker checker;
    checker.setProgramDir(m_programDir->path());
    QSignalSpy succeeded(&checker, &OV::UpdateChecker::sig_checkUpdateSucceed);
    QSignalSpy failed(&checker, &OV::UpdateChecker::sig_checkUpdateFailed);
    checker.checkUpdate(3);
    QTRY_COMPARE(succeeded.count() + failed.count(), 1);
    QCOMPARE(succeeded.at(0).at(0).toBool(), true);
    QCOMPARE(m_sandbox.requests(kUpdateListQa).size(), 1);
    QCOMPARE(m_sandbox.requests(kUpdateList).size(), 0);

    QTRY_VERIFY(!updaterArguments().isEmpty());
    const QStringList arguments = updaterArguments();
    // A count of 1 shows that the blanks in the program folder's path did not split the argument.
    QCOMPARE(arguments.value(0), QStringLiteral("1"));
    // The two-value form of arg() substitutes in a single pass, so a percent sequence inside the
    // first path is not taken for a placeholder.
    QCOMPARE(arguments.value(1), QStringLiteral("appDir=%1/&&updateInfoPath=%2")
                                     .arg(m_programDir->path(), checker.updateListPath()));
    const QString copy = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
        + QStringLiteral("/update/temp/mervik_classroom_updater");
    QVERIFY(QFileInfo(copy).isExecutable());
}

void TestUpdateChecker::fullUpdateDecision_data()
{
    QTest::addColumn<QByteArray>("installed");
    QTest::addColumn<QString>("latest");
    QTest::addColumn<bool>("due");
    QTest::newRow("one build newer") << QByteArray("2.0.2.13") << "2.0.2.14" << true;
    QTest::newRow("fewer parts but newer") << QByteArray("2.0.2.13") << "2.1" << true;
    // The line ending must be ignored, or equal versions would not compare as equal.
    QTest::newRow("same") << QByteArray("2.0.2.13\r\n") << "2.0.2.13" << false;
    QTest::newRow("installed newer") << QByteArray("2.1") << "2.0.2.13" << false;
}

void TestUpdateChecker::fullUpdateDecision()
{
    QFETCH(QByteArray, installed);
    QFETCH(QString, latest);
    QFETCH(bool, due);
    writeVersion(installed);
    QVERIFY(m_sandbox.setFault(kUpdateList, {{"body", updateList(latest)}}));
    OV::UpdateChecker checker;
    checker.setProgramDir(m_programDir->path());
    QSignalSpy succeeded(&checker, &OV::UpdateChecker::sig_checkUpdateSucceed);
    checker.checkUpdate(5);
    // Both outcomes of the decision arrive as success, with the flag telling them apart. A failed
    // fetch would show up here as a timeout.
    QTRY_COMPARE(succeeded.count(), 1);
    QCOMPARE(succeeded.at(0).at(0).toBool(), due);
    if (due)
        QTRY_VERIFY(!updaterArguments().isEmpty());
    else
        QCOMPARE(updaterCopies(), QStringList());
}

void TestUpdateChecker::listFetchFailures_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("code");
    QTest::newRow("no list published") << 404 << 5;
    QTest::newRow("server error") << 500 << 4;
    // Status 0 is a marker within this table: no error status is planted, and the body is plain
    // text instead of a JSON object.
    QTest::newRow("list unreadable") << 0 << 4;
}

void TestUpdateChecker::listFetchFailures()
{
    QFETCH(int, status);
    QFETCH(int, code);
    if (status != 0)
        QVERIFY(m_sandbox.setFault(kUpdateList, {{"status", status}}));
    else
        QVERIFY(m_sandbox.setFault(kUpdateList, {{"body", QStringLiteral("not an update list")}}));
    OV::UpdateChecker checker;
    checker.setProgramDir(m_programDir->path());
    QSignalSpy succeeded(&checker, &OV::UpdateChecker::sig_checkUpdateSucceed);
    QSignalSpy failed(&checker, &OV::UpdateChecker::sig_checkUpdateFailed);
    checker.checkUpdate(5);
    QTRY_COMPARE(failed.count(), 1);
    QCOMPARE(failed.at(0).at(0).toInt(), code);
    QCOMPARE(succeeded.count(), 0);
}

void TestUpdateChecker::updaterLaunchFailures_data()
{
    QTest::addColumn<QByteArray>("updater");
    // An empty array means that no updater file is created at all.
    QTest::newRow("updater missing") << QByteArray();
    // Copied fine, but its interpreter does not exist, so it cannot start.
    QTest::newRow("updater cannot start") << QByteArray("#!/nonexistent/interpreter\n");
}

void TestUpdateChecker::updaterLaunchFailures()
{
    QFETCH(QByteArray, updater);
    // Uses its own folder because the shared one holds a working updater.
    QTemporaryDir programDir;
    QVERIFY(writeFile(programDir.filePath("version"), "2.0.2.13"));
    if (!updater.isEmpty()) {
        const QString path = programDir.filePath(QStringLiteral("mervik_classroom_updater"));
        QVERIFY(writeFile(path, updater));
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    QVERIFY(m_sandbox.setFault(kUpdateList, {{"body", updateList("3.0")}}));
    OV::UpdateChecker checker;
    checker.setProgramDir(programDir.path());
    QSignalSpy succeeded(&checker, &OV::UpdateChecker::sig_checkUpdateSucceed);
    QSignalSpy failed(&checker, &OV::UpdateChecker::sig_checkUpdateFailed);
    checker.checkUpdate(5);
    QTRY_COMPARE(failed.count(), 1);
    QCOMPARE(failed.at(0).at(0).toInt(), 4);
    QCOMPARE(succeeded.count(), 0);
}

void TestUpdateChecker::untrustedHostIsNotContacted()
{
    qputenv(OV::UpdateChecker::kUpdateHostVariable, "http://updates.example.org/");
    OV::UpdateChecker checker;
    checker.setProgramDir(m_programDir->path());
    QSignalSpy failed(&checker, &OV::UpdateChecker::sig_checkUpdateFailed);
    QSignalSpy hotfixFailed(&checker, &OV::UpdateChecker::checkHotfixFailed);
    checker.checkUpdate(5);
    // Both checks are started before either result is awaited, so one checker has to report each
    // through its own signal.
    checker.checkHotfix();
    QTRY_COMPARE(hotfixFailed.count(), 1);
    QTRY_COMPARE(failed.count(), 1);
    QCOMPARE(failed.at(0).at(0).toInt(), 4);
    // Put back so that the tests that follow reach the sandbox again.
    qputenv(OV::UpdateChecker::kUpdateHostVariable, m_sandbox.baseUrl().toUtf8());
    QCOMPARE(m_sandbox.requests().size(), 0);
}

void TestUpdateChecker::hotfixDecision_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<bool>("digestMatches");
    QTest::addColumn<int>("outcome"); // 0 nothing due, 1 updater started, 2 failed

    QTest::newRow("digest differs") << "2.0.2.13" << "lib/plugin.so" << false << 1;
    QTest::newRow("all digests match") << "2.0.2.13" << "lib/plugin.so" << true << 0;
    QTest::newRow("other version") << "2.0.2.12" << "lib/plugin.so" << false << 0;
    // The digest is that of lib/plugin.so, but the named file does not exist; absence alone makes
    // the hotfix due.
    QTest::newRow("file missing") << "2.0.2.13" << "missing.so" << true << 1;
    // A file name that leads out of the program folder is expected to fail the whole check, not to
    // be skipped as nothing due.
    QTest::newRow("leaves program folder") << "2.0.2.13" << "../outside.so" << false << 2;
    QTest::newRow("absolute path") << "2.0.2.13" << "/etc/passwd" << false << 2;
}

void TestUpdateChecker::hotfixDecision()
{
    QFETCH(QString, target);
    QFETCH(QString, fileName);
    QFETCH(bool, digestMatches);
    QFETCH(int, outcome);

    // mkpath() also succeeds when the folder exists, which matters because each row runs this in
    // the same program folder.
    QVERIFY(QDir(m_programDir->path()).mkpath(QStringLiteral("lib")));
    const QByteArray content("plugin bytes");
    QVERIFY(writeFile(m_programDir->filePath("lib/plugin.so"), content));
    const QString digest = digestMatches ? OV::FileUtility::GetDataMd5(content) : QStringLiteral("0123456789abcdef0123456789abcdef");
    const QJsonObject info{{"target_version", target}, {"package_url", "https://u.example.org/p.zip"},
                           {"package_md5", "00"},
                           {"file_info", QJsonArray{QJsonObject{{"file_name", fileName}, {"file_md5", digest}}}}};
    QVERIFY(m_sandbox.setFault(kHotfixInfo, {{"body", info}}));

    OV::UpdateChecker checker;
    checker.setProgramDir(m_programDir->path());
    QSignalSpy succeeded(&checker, &OV::UpdateChecker::checkHotfixSucceed);
    QSignalSpy failed(&checker, &OV::UpdateChecker::checkHotfixFailed);
    checker.checkHotfix();
    // Waiting on the sum ends the wait on either signal; the checks below then establish which one
    // arrived.
    QTRY_COMPARE(succeeded.count() + failed.count(), 1);
    if (outcome == 2) {
        QCOMPARE(failed.count(), 1);
        QCOMPARE(updaterCopies(), QStringList());
        return;
    }
    QCOMPARE(succeeded.count(), 1);
    QCOMPARE(succeeded.at(0).at(0).toBool(), outcome == 1);
    if (outcome == 1) {
        QTRY_VERIFY(!updaterArguments().isEmpty());
        // Only the end of the argument is compared, since the part before it depends on the
        // machine's data location.
        QVERIFY(updaterArguments().value(1).endsWith(QLatin1String("/update/hotfix/temp/hotfix_info&&ut=1")));
    } else {
        QCOMPARE(updaterCopies(), QStringList());
    }
}

// Supplies a main() with a QCoreApplication, which gives the waits an event loop without needing a
// display.
QTEST_GUILESS_MAIN(TestUpdateChecker)
#include "tst_updatechecker.moc"
