#include "tests/support/sandboxprocess.h"
#include "tests/updater/installkit.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace OV::Test;

namespace {
// Old and new contents differ, so comparing lib/core.so with these tells whether the package was
// applied.
const QByteArray kOldLib = "old library";
const QByteArray kNewLib = "new library";
// Packed with mode 0100755 and absent from the old installation, so it shows both that new files
// are added and that the execute bit survives.
const QByteArray kNewTool = "#!/bin/sh\necho tool\n";

// The test table holds these as int, because a column's type must be known to Qt's meta-type
// system and these enums are not registered there.
enum class Package { Good, Corrupt };
// What already lies under the package's name in the updater's own folder before it starts.
enum class Leftover { None, RightDigest, WrongDigest };
} // namespace

class HotfixUpdaterTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void hotfix_data();
    void hotfix();
    void runningMainProgramIsShown();

private:
    // The defaults read as a failed run: when the program cannot be copied, runUpdater() returns
    // them unchanged and the caller's check of finished stops the test.
    struct Run
    {
        int exitCode = -1;
        bool finished = false;
    };
    Run runUpdater(const QString &ownDir, const QString &appDir, const QString &infoPath,
                   const QStringList &env = {});

    SandboxProcess m_sandbox;
};

// A failure here makes QtTest skip the test functions, which could not work without the server.
void HotfixUpdaterTest::initTestCase()
{
    QString error;
    QVERIFY2(m_sandbox.start(&error), qPrintable(error));
}

// Copies the updater into ownDir, starts it from there and waits for its end. The copy matters
// because the tests put the leftover package and the information file in that same folder. The
// entries of env, written NAME=value, are added to this process's own environment.
HotfixUpdaterTest::Run HotfixUpdaterTest::runUpdater(const QString &ownDir, const QString &appDir,
                                                     const QString &infoPath, const QStringList &env)
{
    Run run;
    const QString program = copyProgram(QStringLiteral("mervik_classroom_updater"), ownDir);
    if (program.isEmpty())
        return run;
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Only the first "=" splits the pair: "A=b=c" gives the name "A" and the value "b=c", since
    // section() without an end runs to the end of the string.
    for (const QString &pair : env)
        environment.insert(pair.section(QLatin1Char('='), 0, 0), pair.section(QLatin1Char('='), 1));
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // All settings travel in one single argument, joined by "&&"; ut=1 is what picks hot-fix mode.
    process.start(program, {QStringLiteral("appDir=") + appDir + QStringLiteral("&&updateInfoPath=") + infoPath
                            + QStringLiteral("&&ut=1")});
    // False both when the program did not start and when it is still running after 60 seconds.
    run.finished = process.waitForFinished(60000);
    if (!run.finished)
        process.kill();
    // Lets a killed process really end before the QProcess is destroyed; for one that has already
    // ended it returns at once.
    process.waitForFinished();
    run.exitCode = process.exitCode();
    return run;
}

// The first two rows are good cases and the later ones mostly change one input, so that a failing
// row points at one check.
void HotfixUpdaterTest::hotfix_data()
{
    QTest::addColumn<QString>("packageName");
    QTest::addColumn<int>("package");
    QTest::addColumn<int>("leftover");
    QTest::addColumn<QString>("infoOverride"); // raw information text instead of the built one
    QTest::addColumn<QString>("fileInfoMd5");  // digest given for lib/core.so, "" = the right one
    QTest::addColumn<QString>("fileInfoName");
    QTest::addColumn<QString>("packageMd5");   // "" = the right one
    QTest::addColumn<QString>("targetVersion");
    QTest::addColumn<bool>("stall");
    QTest::addColumn<bool>("installed");
    // Tells how far the updater got: 0 with installed false means it refused before downloading, 1
    // means it fetched the package and refused it afterwards.
    QTest::addColumn<int>("expectedRequests");

    const QString none;
    const QString right;
    QTest::newRow("named after the version") << "hotfix_2.0.3.1.zip" << int(Package::Good) << int(Leftover::None)
        << none << right << "lib/core.so" << right << "2.0.3.1" << false << true << 1;
    QTest::newRow("any other name") << "fix.zip" << int(Package::Good) << int(Leftover::None)
        << none << right << "lib/core.so" << right << "2.0.3.1" << false << true << 1;
    // The leftover has the digest the information names, so the installation succeeds without a
    // single request.
    QTest::newRow("right leftover reused") << "fix.zip" << int(Package::Good) << int(Leftover::RightDigest)
        << none << right << "lib/core.so" << right << "2.0.3.1" << false << true << 0;
    QTest::newRow("wrong leftover fetched again") << "fix.zip" << int(Package::Good) << int(Leftover::WrongDigest)
        << none << right << "lib/core.so" << right << "2.0.3.1" << false << true << 1;
    QTest::newRow("file digest mismatch") << "fix.zip" << int(Package::Good) << int(Leftover::None)
        << none << "0123456789abcdef0123456789abcdef" << "lib/core.so" << right << "2.0.3.1" << false << false << 1;
    QTest::newRow("named file missing from package") << "fix.zip" << int(Package::Good) << int(Leftover::None)
        << none << right << "lib/absent.so" << right << "2.0.3.1" << false << false << 1;
    QTest::newRow("named file outside the installation") << "fix.zip" << int(Package::Good) << int(Leftover::None)
        << none << right << "../outside.so" << right << "2.0.3.1" << false << false << 0;
    QTest::newRow("package digest mismatch") << "fix.zip" << int(Package::Good) << int(Leftover::None)
        << none << right << "lib/core.so" << "ffffffffffffffffffffffffffffffff" << "2.0.3.1" << false << false << 1;
    // The digest is taken from the damaged bytes, so the digest check passes and the failure has
    // to come from unpacking.
    QTest::newRow("corrupt package") << "fix.zip" << int(Package::Corrupt) << int(Leftover::None)
        << none << right << "lib/core.so" << right << "2.0.3.1" << false << false << 1;
    // The bytes are a good zip with a matching digest; only the suffix of the name is wrong.
    QTest::newRow("not a zip") << "fix.rar" << int(Package::Good) << int(Leftover::None)
        << none << right << "lib/core.so" << right << "2.0.3.1" << false << false << 1;
    QTest::newRow("version not of digits") << "fix.zip" << int(Package::Good) << int(Leftover::None)
        << none << right << "lib/core.so" << right << "2.0;rm -rf" << false << false << 0;
    QTest::newRow("stalled download") << "fix.zip" << int(Package::Good) << int(Leftover::None)
        << none << right << "lib/core.so" << right << "2.0.3.1" << true << false << 1;
    QTest::newRow("not json") << "fix.zip" << int(Package::Good) << int(Leftover::None)
        << "{target_version" << right << "lib/core.so" << right << "2.0.3.1" << false << false << 0;
    QTest::newRow("no file_info") << "fix.zip" << int(Package::Good) << int(Leftover::None)
        << "{\"target_version\":\"2.0.3.1\",\"package_url\":\"http://127.0.0.1:1/x.zip\",\"file_info\":[]}"
        << right << "lib/core.so" << right << "2.0.3.1" << false << false << 0;
}

// Performs one table row: prepare the server and folders, run the updater once, then compare the
// installation with its state before the run. A refused hot fix must leave it byte for byte as it
// was.
void HotfixUpdaterTest::hotfix()
{
    QFETCH(QString, packageName);
    QFETCH(int, package);
    QFETCH(int, leftover);
    QFETCH(QString, infoOverride);
    QFETCH(QString, fileInfoMd5);
    QFETCH(QString, fileInfoName);
    QFETCH(QString, packageMd5);
    QFETCH(QString, targetVersion);
    QFETCH(bool, stall);
    QFETCH(bool, installed);
    QFETCH(int, expectedRequests);

    // Most rows use the same package path, so requests from an earlier row would spoil the count
    // checked below.
    QVERIFY(m_sandbox.reset());
    FakeInstall install;
    QVERIFY(install.isValid());
    QVERIFY(writeFile(install.appDir() + QStringLiteral("lib/core.so"), kOldLib));
    // Taken after the old library is written and before the updater runs, so it is the exact state
    // a refused hot fix must keep.
    const QMap<QString, QByteArray> before = snapshot(install.appDir());

    QByteArray zip = makeZip({{"lib/core.so", kNewLib, 0100644}, {"bin/tool.sh", kNewTool, 0100755}});
    QVERIFY(!zip.isEmpty());
    // Has to happen before the upload and before the digest is computed, since both use the
    // damaged bytes.
    if (package == int(Package::Corrupt))
        zip = zip.left(zip.size() / 2) + QByteArray(64, 'x');
    const QString storePath = QStringLiteral("hotfix/") + packageName;
    QVERIFY(m_sandbox.putUpdateFile(storePath, zip));
    // The server stalls for 4000 ms while the updater is started with a limit of 600 ms, so the
    // updater gives up first.
    if (stall)
        QVERIFY(m_sandbox.setFault(QStringLiteral("/client/classroom-pc/") + storePath,
                                   {{QStringLiteral("stall_ms"), 4000}}));

    // Lies beside the installation folder, not in it, so the updater's copy, the package and the
    // information file do not show up in the snapshots.
    const QString ownDir = install.root() + QStringLiteral("/data/temp");
    QDir().mkpath(ownDir);
    if (leftover == int(Leftover::RightDigest))
        QVERIFY(writeFile(ownDir + QLatin1Char('/') + packageName, zip));
    else if (leftover == int(Leftover::WrongDigest))
        QVERIFY(writeFile(ownDir + QLatin1Char('/') + packageName, "stale bytes"));

    // A raw text from the table replaces the whole built document, so the digest and name columns
    // have no effect in those rows.
    QByteArray info = infoOverride.toUtf8();
    if (info.isEmpty()) {
        QJsonObject file;
        file.insert(QStringLiteral("file_name"), fileInfoName);
        // The digest of the unpacked library, not of the archive; the archive has its own in
        // package_md5.
        file.insert(QStringLiteral("file_md5"), fileInfoMd5.isEmpty() ? md5Hex(kNewLib) : fileInfoMd5);
        QJsonObject object;
        object.insert(QStringLiteral("target_version"), targetVersion);
        // The parts are joined without a slash between them, so baseUrl() has to end with one.
        object.insert(QStringLiteral("package_url"),
                      QString(m_sandbox.baseUrl() + QStringLiteral("client/classroom-pc/") + storePath));
        object.insert(QStringLiteral("package_md5"), packageMd5.isEmpty() ? md5Hex(zip) : packageMd5);
        object.insert(QStringLiteral("file_info"), QJsonArray{file});
        info = QJsonDocument(object).toJson();
    }
    const QString infoPath = ownDir + QStringLiteral("/hotfix.json");
    QVERIFY(writeFile(infoPath, info));

    const Run run = runUpdater(ownDir, install.appDir(), infoPath, {QStringLiteral("OV_UPDATER_STALL_MS=600")});
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, installed ? 0 : 1);
    QCOMPARE(m_sandbox.requests(QStringLiteral("/client/classroom-pc/") + storePath).size(), expectedRequests);

    QMap<QString, QByteArray> after = snapshot(install.appDir());
    after.remove(QStringLiteral("launches.log"));
    if (installed) {
        QCOMPARE(after.value(QStringLiteral("lib/core.so")), kNewLib);
        QCOMPARE(after.value(QStringLiteral("bin/tool.sh")), kNewTool);
        QVERIFY(QFileInfo(install.appDir() + QStringLiteral("bin/tool.sh")).isExecutable());
        // lib/core.so is replaced and bin/tool.sh is added, hence exactly one file more.
        QCOMPARE(after.size(), before.size() + 1);
    } else {
        QCOMPARE(after, before);
    }
    // Where "../outside.so" leads when it is resolved from the installation folder.
    QVERIFY(!QFileInfo::exists(install.root() + QStringLiteral("/outside.so")));
    // Package and unpack folder are cleaned up either way; the main program restarts.
    QVERIFY(!QFileInfo::exists(ownDir + QLatin1Char('/') + packageName));
    QVERIFY(!QFileInfo::exists(ownDir + QStringLiteral("/fix")));
    QTRY_COMPARE_WITH_TIMEOUT(install.launches(), QStringList{QStringLiteral("noCheckUpdate=1")}, 10000);
}

void HotfixUpdaterTest::runningMainProgramIsShown()
{
    QVERIFY(m_sandbox.reset());
    FakeInstall install;
    QVERIFY(install.isValid());
    QVERIFY(install.startRunning());
    const QString ownDir = install.root() + QStringLiteral("/data/temp");
    const QString infoPath = ownDir + QStringLiteral("/hotfix.json");
    QVERIFY(writeFile(infoPath, "not json"));
    const Run run = runUpdater(ownDir, install.appDir(), infoPath);
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, 1);
    QTRY_COMPARE_WITH_TIMEOUT(install.messages(), QStringList{QStringLiteral("app_show")}, 10000);
    // Only the start that holds the key; no second main program.
    QCOMPARE(install.launches(), QStringList{QStringLiteral("held")});
    install.stopRunning();
}

// This process needs no windows, so a QCoreApplication is enough; the updater runs as a separate
// process.
QTEST_GUILESS_MAIN(HotfixUpdaterTest)
#include "tst_hotfixupdater.moc"
