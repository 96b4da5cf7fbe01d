/*
 * Tests the updater's parts inside this process and the finished program from outside. The
 * archive, transaction and progress bar tests call their classes directly on temporary folders.
 * The window tests share one path: preparePatches() makes an installation at "v13" and puts two
 * patches on the sandbox server, openWindow() writes the update list and shows the window, and the
 * test then clicks buttons and checks pages, files and logged requests. The last tests start the
 * updater program itself and look at its exit code and at which main program it launches. The
 * server and the two patches are made once in initTestCase(), while cleanup() drops the window and
 * the installation after each test.
 */
#include "base/locale.h"
#include "base/loguploadrecord.h"
#include "base/singleapplication.h"
#include "tests/support/sandboxprocess.h"
#include "tests/updater/installkit.h"
#include "updater/installtransaction.h"
#include "updater/myprogress.h"
#include "updater/updater.h"
#include "updater/ziputil.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using namespace OV::Test;

// One patch as the server offers it: the version is also the folder its patch.zip is stored in,
// and entryFor() takes size and digest from these same bytes.
struct PatchSpec
{
    QString version;
    QByteArray zip;
};

namespace {
// The prefix of update files in the server's request log. Paths given to putUpdateFile() leave it
// out, so "2.0.3/patch.zip" is requested as this prefix plus that path.
const QString kStore = QStringLiteral("/client/classroom-pc/");

// Lets the tests compare window texts by their key, so they hold whatever wording is loaded. The
// strings must have been loaded first, which initTestCase() does.
QString ids(const char *key)
{
    return OV::Locale::instance().GetStringFromID(QString::fromLatin1(key));
}

// Builds a list entry that agrees with the patch in size and digest unless a digest is given.
// Tests then insert or replace single keys to make the case they need.
QJsonObject entryFor(const PatchSpec &patch, const QString &md5Override = QString())
{
    QJsonObject entry;
    entry.insert(QStringLiteral("version"), patch.version);
    entry.insert(QStringLiteral("diffPatch"), QStringLiteral("patch.zip"));
    entry.insert(QStringLiteral("diffPatchSize"), patch.zip.size());
    entry.insert(QStringLiteral("md5File"), md5Override.isEmpty() ? md5Hex(patch.zip) : md5Override);
    entry.insert(QStringLiteral("updateLog"), QString(QStringLiteral("修复了若干问题 ") + patch.version));
    return entry;
}

// Keeps the patches in the order given; the callers pass them newest first, so the updater has to
// sort them itself. The latest version is 2.0.3 whichever patches are passed.
QByteArray listOf(const QJsonArray &patches)
{
    QJsonObject list;
    list.insert(QStringLiteral("latestVer"), QStringLiteral("2.0.3"));
    list.insert(QStringLiteral("installer"), QString());
    list.insert(QStringLiteral("patches"), patches);
    return QJsonDocument(list).toJson();
}

// Searches all levels below the window. The result is null for an unknown name and the callers use
// it directly, so the name must be the button's object name.
QPushButton *buttonOf(QWidget *window, const char *name)
{
    return window->findChild<QPushButton *>(QString::fromLatin1(name));
}

// A missing label gives an empty string, so the comparison in the test fails with a message
// instead of crashing.
QString labelText(QWidget *window, const char *name)
{
    const auto *label = window->findChild<QLabel *>(QString::fromLatin1(name));
    return label ? label->text() : QString();
}
} // namespace

class UpdaterTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void zipEntries_data();
    void zipEntries();
    void zipArchives_data();
    void zipArchives();
    void installRollBack_data();
    void installRollBack();
    void progressPaint_data();
    void progressPaint();

    void patchesInOrder();
    void secondPatchFails_data();
    void secondPatchFails();
    void mainProgramRunning();
    void badList_data();
    void badList();
    void configScript_data();
    void configScript();
    void fullInstaller_data();
    void fullInstaller();
    void pages();

    void startUp_data();
    void startUp();
    void secondUpdaterShowsFirst();

private:
    bool preparePatches();
    QPointer<OV::Updater> openWindow(const QByteArray &list);
    // One fixed path for all window tests. openWindow() writes it anew each time, and
    // secondPatchFails() changes it between two tries.
    static QString listFile()
    {
        return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
            + QStringLiteral("/update/update_patch/update_info");
    }

    SandboxProcess m_sandbox;
    QScopedPointer<FakeInstall> m_install;
    // Holds the list for startUp(), apart from both the installation and the updater's own folder.
    QTemporaryDir m_lists;
    PatchSpec m_first;
    PatchSpec m_second;
    // Becomes null by itself when the window closes and is deleted, which some tests wait for and
    // which keeps cleanup() from deleting it twice.
    QPointer<OV::Updater> m_window;
};

// Prepares what outlives a single test: the server, the strings and style the window needs, and
// the two patches. The data functions run after this, so they may already use the patches' sizes.
void UpdaterTest::initTestCase()
{
    QString error;
    QVERIFY2(m_sandbox.start(&error), qPrintable(error));
    OV::loadUpdaterStrings();
    OV::applyUpdaterStyle();
    // Without loaded strings, later text comparisons could pass by comparing one empty text with
    // another.
    QVERIFY(!ids("IDS_FIND_UPDATE").isEmpty());
    // Both patches replace lib/data.txt, "v13" to "v14" to "v203", so its content tells which one
    // was applied last. The file each of them adds tells whether that patch was applied at all.
    m_first = {QStringLiteral("2.0.2.14"), makeZip({{"lib/data.txt", "v14"}, {"added14.txt", "new in 14"}})};
    m_second = {QStringLiteral("2.0.3"), makeZip({{"lib/data.txt", "v203"}, {"bin/run.sh", "#!/bin/sh\n", 0100755}})};
    QVERIFY(!m_first.zip.isEmpty() && !m_second.zip.isEmpty());
}

// Runs after every test and every row, also after a failed check, so that nothing leaks into the
// next one. The window goes before the installation it works on.
void UpdaterTest::cleanup()
{
    if (m_window)
        delete m_window.data();
    m_install.reset();
    // Only the stalled row sets this; left in place it would shorten the limit for all later
    // downloads in this process.
    qunsetenv("OV_UPDATER_STALL_MS");
}

// ---------------------------------------------------------------------------- archives

void UpdaterTest::zipEntries_data()
{
    // Each row is a whole archive. The last three columns count only for accepted ones and are
    // filled with placeholders otherwise.
    QTest::addColumn<QVector<ZipMember>>("members");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("file");      // checked when accepted
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("executable");

    // A folder is a member with a trailing slash, no data and the folder type in its mode.
    QTest::newRow("folder then file") << QVector<ZipMember>{{"a/", "", 040755}, {"a/b.txt", "bee"}} << true
                                      << "a/b.txt" << QByteArray("bee") << false;
    // The name has a single backslash, c\d.txt, and must come out as file d.txt in folder c.
    QTest::newRow("backslash folders") << QVector<ZipMember>{{"c\\d.txt", "dee"}} << true << "c/d.txt"
                                       << QByteArray("dee") << false;
    QTest::newRow("execute bit kept") << QVector<ZipMember>{{"bin/run", "#!/bin/sh\n", 0100755}} << true << "bin/run"
                                      << QByteArray("#!/bin/sh\n") << true;
    // The harmless first member matters: one bad name must refuse the whole archive, so ok.txt
    // must not stay behind either.
    QTest::newRow("parent reference") << QVector<ZipMember>{{"ok.txt", "ok"}, {"../x", "evil"}} << false << ""
                                      << QByteArray() << false;
    QTest::newRow("absolute name") << QVector<ZipMember>{{"/abs", "evil"}} << false << "" << QByteArray() << false;
    QTest::newRow("backslash parent") << QVector<ZipMember>{{"..\\x", "evil"}} << false << "" << QByteArray() << false;
    // Mode 0120777 marks a symbolic link, and the member's data is the link's target.
    QTest::newRow("symbolic link") << QVector<ZipMember>{{"link", "/etc/passwd", 0120777}} << false << ""
                                   << QByteArray() << false;
    // Longer than the 255 bytes common Linux file systems allow for one name, so the file cannot
    // be created.
    QTest::newRow("300-byte name") << QVector<ZipMember>{{QByteArray(300, 'n'), "long"}} << false << ""
                                   << QByteArray() << false;
}

// Packs the members, unpacks them with zipUncompress() and checks both the result and the places a
// bad name could have reached.
void UpdaterTest::zipEntries()
{
    QFETCH(QVector<ZipMember>, members);
    QFETCH(bool, accepted);
    QFETCH(QString, file);
    QFETCH(QByteArray, content);
    QFETCH(bool, executable);

    QTemporaryDir dir;
    // The extra folder keeps escapes inside the temporary folder: "../x" from deep/patch lands at
    // deep/x, and one level further up is still x in the temporary folder.
    const QString zipPath = dir.filePath(QStringLiteral("deep/patch.zip"));
    QVERIFY(writeFile(zipPath, makeZip(members)));
    QString unpackDir;
    QCOMPARE(OV::zipUncompress(zipPath, unpackDir), accepted);
    // The target folder is the archive's path without its suffix, and it is reported for refused
    // archives too.
    QCOMPARE(unpackDir, dir.filePath(QStringLiteral("deep/patch")));
    // Nothing lands beside the archive or above it, whatever the outcome.
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("deep/x"))));
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("x"))));
    QVERIFY(!QFileInfo::exists(QStringLiteral("/abs")));
    if (!accepted) {
        // A refused archive must not leave a partly filled folder.
        QVERIFY(!QFileInfo::exists(unpackDir));
        return;
    }
    const QString path = unpackDir + QLatin1Char('/') + file;
    QCOMPARE(readFile(path), content);
    const QFile::Permissions permissions = QFile::permissions(path);
    // Works in both directions: members without an execute bit, such as the default mode 0100644,
    // must not gain one.
    QCOMPARE(bool(permissions & QFile::ExeOwner), executable);
    QVERIFY(permissions & QFile::WriteOwner);
}

// Here the archive's name and its outer form vary, while the single member stays the same wherever
// there is one.
void UpdaterTest::zipArchives_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("accepted");

    const QByteArray good = makeZip({{"f.txt", "eff"}});
    QTest::newRow("upper-case suffix") << "patch.ZIP" << good << true;
    // The bytes are the good archive, so in this row and the next the name alone leads to the
    // refusal.
    QTest::newRow("rar suffix") << "patch.rar" << good << false;
    QTest::newRow("no suffix") << "patch" << good << false;
    // A zip keeps its central directory at the end, so the first half has lost it.
    QTest::newRow("truncated") << "patch.zip" << good.left(good.size() / 2) << false;
    QTest::newRow("not an archive") << "patch.zip" << QByteArray("plain text, not a zip") << false;
    // 0106755 is a regular file with the set-user and set-group bits on top of 0755; it is
    // accepted, but without those two bits.
    QTest::newRow("setuid dropped") << "s.zip" << makeZip({{"f.txt", "eff", 0106755}}) << true;
}

void UpdaterTest::zipArchives()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, accepted);

    QTemporaryDir dir;
    const QString zipPath = dir.filePath(name);
    QVERIFY(writeFile(zipPath, bytes));
    QString unpackDir;
    QCOMPARE(OV::zipUncompress(zipPath, unpackDir), accepted);
    if (accepted) {
        const QString file = unpackDir + QStringLiteral("/f.txt");
        QCOMPARE(readFile(file), QByteArray("eff"));
        // Plain stat() is needed because QFile::Permissions has no flags for the set-user,
        // set-group and sticky bits.
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(file).constData(), &st), 0);
        QCOMPARE(st.st_mode & (S_ISUID | S_ISGID | S_ISVTX), 0u);
    } else {
        // Without a suffix, the path less its suffix is the archive itself, which does exist; that
        // is why the name "patch" is exempt from this check.
        QVERIFY(unpackDir.isEmpty() || !QFileInfo::exists(unpackDir) || name == QLatin1String("patch"));
    }
}

// The number is how many files are put in place before the made-up failure; -1 turns it off.
void UpdaterTest::installRollBack_data()
{
    QTest::addColumn<int>("failAfter");
    QTest::addColumn<bool>("applied");
    QTest::newRow("before the first file") << 0 << false;
    QTest::newRow("after one file") << 1 << false;
    QTest::newRow("after two files") << 2 << false;
    QTest::newRow("no failure") << -1 << true;
}

// Applies three staged files, two that replace old ones and one in a new folder, and stops at a
// chosen point. The installation must end up either wholly new or exactly as before.
void UpdaterTest::installRollBack()
{
    QFETCH(int, failAfter);
    QFETCH(bool, applied);
    QTemporaryDir dir;
    const QString install = dir.filePath(QStringLiteral("install"));
    const QString staging = dir.filePath(QStringLiteral("staging"));
    QVERIFY(writeFile(install + QStringLiteral("/a.txt"), "old a"));
    QVERIFY(writeFile(install + QStringLiteral("/lib/b.txt"), "old b"));
    QVERIFY(writeFile(staging + QStringLiteral("/a.txt"), "new a"));
    QVERIFY(writeFile(staging + QStringLiteral("/lib/b.txt"), "new b"));
    QVERIFY(writeFile(staging + QStringLiteral("/new/c.txt"), "new c"));
    const QMap<QString, QByteArray> before = snapshot(install);

    OV::InstallTransaction transaction(staging, install);
    QVERIFY(transaction.collect());
    // The fixed order gives the failure points their meaning: after one file a.txt is already
    // replaced, after two lib/b.txt as well, and new/c.txt is still to come.
    QCOMPARE(transaction.files(),
             (QStringList{QStringLiteral("a.txt"), QStringLiteral("lib/b.txt"), QStringLiteral("new/c.txt")}));
    // Must be set between collect() and apply(), as apply() is the step that fails.
    transaction.setFailAfterForTest(failAfter);
    QCOMPARE(transaction.apply(), applied);
    if (applied) {
        // The two can be equal because both old files are also staged, and because apply() has to
        // leave the staged files in place.
        QCOMPARE(snapshot(install), snapshot(staging));
    } else {
        QCOMPARE(snapshot(install), before);
        // A snapshot lists only files, so an empty folder left by the rollback would go unnoticed
        // without this check.
        QVERIFY(!QFileInfo::exists(install + QStringLiteral("/new")));
    }
    // Must be gone after a success as well as after a rollback.
    QVERIFY(!QFileInfo::exists(install + QLatin1Char('/') + OV::InstallTransaction::backupFolderName()));
}

// The done part is the bar's width times the value over 100: 520 * 50 / 100 = 260.
void UpdaterTest::progressPaint_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("doneWidth");
    QTest::newRow("0") << 0 << 0;
    QTest::newRow("50") << 50 << 260;
    QTest::newRow("100") << 100 << 520;
}

// Draws the bar into an image and checks the pixels on both sides of the border between done part
// and track. At 50, pixels 0 and 259 have the done colour, 260 and 519 the track colour.
void UpdaterTest::progressPaint()
{
    QFETCH(int, value);
    QFETCH(int, doneWidth);
    MyProgress bar;
    bar.setRange(0, 100);
    bar.setValue(value);
    bar.setFixedSize(520, 4);
    const QImage image = bar.grab().toImage();
    const QColor done(0x1A, 0xA5, 0xFF);
    const QColor track(0x15, 0x25, 0x35);
    // At 0 there is no done pixel to look at, and at 100 the first track pixel would be x 520,
    // outside the image; each check is left out there.
    if (doneWidth > 0) {
        QCOMPARE(image.pixelColor(0, 2), done);
        QCOMPARE(image.pixelColor(doneWidth - 1, 2), done);
    }
    if (doneWidth < 520) {
        QCOMPARE(image.pixelColor(doneWidth, 2), track);
        QCOMPARE(image.pixelColor(519, 0), track);
    }
    // Kept for looking at by eye; no check reads it.
    if (value == 50)
        image.save(QDir::currentPath() + QStringLiteral("/grab_progress_50.png"));
}

// ---------------------------------------------------------------------------- the window

bool UpdaterTest::preparePatches()
{
    // Replaces the installation of an earlier call with a fresh one. The server is reset before
    // the patches are put on it, and false comes back at the first step that fails.
    m_install.reset(new FakeInstall);
    if (!m_install->isValid() || !m_sandbox.reset())
        return false;
    // The list entries carry only file names and no server address, so the installation gets the
    // sandbox's own config.
    const QString config = QString::fromUtf8(readFile(m_sandbox.configPath()));
    return writeFile(m_install->appDir() + QStringLiteral("config"), config.toUtf8())
        && writeFile(m_install->appDir() + QStringLiteral("lib/data.txt"), "v13")
        && m_sandbox.putUpdateFile(m_first.version + QStringLiteral("/patch.zip"), m_first.zip)
        && m_sandbox.putUpdateFile(m_second.version + QStringLiteral("/patch.zip"), m_second.zip);
}

QPointer<OV::Updater> UpdaterTest::openWindow(const QByteArray &list)
{
    // Where the main program's update check leaves the list: in the patch folder.
    const QString listPath = listFile();
    // The list has to be on disk before the window is made, since the window gets only its path.
    writeFile(listPath, list);
    // Also kept in the member, so cleanup() can delete it when a test stops early; the returned
    // pointer turns null together with it.
    m_window = new OV::Updater(qMakePair(m_install->appDir(), listPath));
    m_window->show();
    return m_window;
}

void UpdaterTest::patchesInOrder()
{
    // The full good path: a click installs both patches oldest first, a running log uploader makes
    // way, and the result button starts the main program.
    QVERIFY(preparePatches());
    // The published list is newest first and holds an entry that is not newer.
    const QByteArray list = listOf({entryFor(m_second), entryFor({QStringLiteral("2.0.2.10"), "old"}),
                                    entryFor(m_first)});

    // A running log uploader is told to leave before files change; its rows stay.
    QTemporaryDir uploaderDir;
    const QString uploader = copyProgram(QStringLiteral("mervik_classroom_loguploader"), uploaderDir.path());
    QVERIFY(!uploader.isEmpty());
    QVERIFY(writeFile(uploaderDir.filePath(QStringLiteral("config")), readFile(m_sandbox.configPath())));
    // Uploads are answered with an error, so the uploader keeps its row and has a reason to stay
    // running until it is told to leave.
    QVERIFY(m_sandbox.setFault(QStringLiteral("/store/upload"), {{QStringLiteral("status"), 500}}));
    const QString logFile = uploaderDir.filePath(QStringLiteral("run.txt"));
    QVERIFY(writeFile(logFile, "a log"));
    QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/log"));
    {
        // The braces end this store before the uploader is started; the row it adds is looked up
        // again at the end of the test.
        OV::LogUploadRecord store(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
                                      + QStringLiteral("/log/upload_info"), QStringLiteral("tst_updater_rows"));
        QVERIFY(store.Init());
        OV::LogUploadRecord::UploadRecord row;
        row.logType = QStringLiteral("4");
        row.userPhoneNum = QStringLiteral("88888888");
        row.filePath = logFile;
        row.flag = 1;
        QVERIFY(store.AddRecord(row));
    }
    QProcess uploaderProcess;
    uploaderProcess.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    uploaderProcess.start(uploader, {});
    QVERIFY(uploaderProcess.waitForStarted());
    // Waiting for the process to start is not enough: it can be told to leave only once it holds
    // its key and answers.
    QTRY_VERIFY_WITH_TIMEOUT(OV::SingleApplication::holderAnswers(QStringLiteral("mervik_classroom_uploader")), 15000);

    QPointer<OV::Updater> window = openWindow(list);
    QTRY_COMPARE_WITH_TIMEOUT(window->infoText(), ids("IDS_FIND_UPDATE"), 10000);
    QVERIFY(buttonOf(window, "btnUpdate")->isVisible());
    QVERIFY(buttonOf(window, "btnNotUpdate")->isVisible());
    // Finding an update must not download anything; that waits for the click, as no entry sets
    // forceUpdate.
    QVERIFY(m_sandbox.requests(kStore + QStringLiteral("2.0.2.14/patch.zip")).isEmpty());
    buttonOf(window, "btnUpdate")->click();

    // Exit code 0 shows that the uploader left by itself and was not killed.
    QVERIFY(endsWithin(uploaderProcess, 4000));
    QCOMPARE(uploaderProcess.exitCode(), 0);
    // Page 2 shows the result, page 0 the check and page 1 the running update.
    QTRY_COMPARE_WITH_TIMEOUT(window->pages()->currentIndex(), 2, 20000);
    QVERIFY(window->succeeded());
    QCOMPARE(labelText(window, "lbUpdateResult"), ids("IDS_UPDATE_SUCCEED"));

    const QString appDir = m_install->appDir();
    // Version and lib/data.txt come from the last patch, while added14.txt proves that the first
    // one was installed too.
    QCOMPARE(readFile(appDir + QStringLiteral("version")), QByteArray("2.0.3"));
    QCOMPARE(readFile(appDir + QStringLiteral("lib/data.txt")), QByteArray("v203"));
    QCOMPARE(readFile(appDir + QStringLiteral("added14.txt")), QByteArray("new in 14"));
    QVERIFY(QFileInfo(appDir + QStringLiteral("bin/run.sh")).isExecutable());
    QVERIFY(!QFileInfo::exists(appDir + QStringLiteral(".update_backup")));
    QStringList fetched;
    for (const QJsonValue &request : m_sandbox.requests()) {
        const QString path = request.toObject().value(QStringLiteral("path")).toString();
        if (path.startsWith(kStore))
            fetched << path.mid(kStore.size());
    }
    QCOMPARE(fetched, (QStringList{QStringLiteral("2.0.2.14/patch.zip"), QStringLiteral("2.0.3/patch.zip")}));

    // The main program must not start before the button is clicked, so this check has to come
    // first.
    QVERIFY(m_install->launches().isEmpty());
    buttonOf(window, "btnResult")->click();
    QTRY_COMPARE_WITH_TIMEOUT(m_install->launches(), QStringList{QStringLiteral("noCheckUpdate=1")}, 10000);
    QTRY_VERIFY(window.isNull());

    OV::LogUploadRecord store(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
                                  + QStringLiteral("/log/upload_info"), QStringLiteral("tst_updater_rows2"));
    QVERIFY(store.Init());
    QVector<OV::LogUploadRecord::UploadRecord> rows;
    QVERIFY(store.GetAllRecords(rows));
    // The uploader was stopped without losing the row it had not been able to send.
    QCOMPARE(rows.size(), 1);
    // The store lies in the data folder, which outlives this test, so the row is removed here.
    QVERIFY(store.DeleteRecord(logFile));
}

void UpdaterTest::secondPatchFails_data()
{
    // Each row breaks only the second patch. The server faults have a count of 1, so they are used
    // up by the first try and the retry can succeed.
    QTest::addColumn<QJsonObject>("fault");
    QTest::addColumn<bool>("wrongDigest");
    QTest::addColumn<bool>("stall");

    QTest::newRow("cut at half with a length") << QJsonObject{{QStringLiteral("cut_after"), m_second.zip.size() / 2},
                                                              {QStringLiteral("count"), 1}} << false << false;
    // With no length announced, the download itself cannot tell that it ended early; the mismatch
    // has to be found in the bytes received.
    QTest::newRow("cut at half without a length")
        << QJsonObject{{QStringLiteral("cut_after"), m_second.zip.size() / 2}, {QStringLiteral("nolength"), true},
                       {QStringLiteral("count"), 1}} << false << false;
    // The server behaves normally here; the list carries the wrong digest.
    QTest::newRow("wrong digest") << QJsonObject() << true << false;
    QTest::newRow("stalled") << QJsonObject{{QStringLiteral("stall_ms"), 3000}, {QStringLiteral("count"), 1}}
                             << false << true;
}

// Checks that a failure in the second patch keeps the first one installed, and that a retry
// fetches only what is still needed.
void UpdaterTest::secondPatchFails()
{
    QFETCH(QJsonObject, fault);
    QFETCH(bool, wrongDigest);
    QFETCH(bool, stall);
    // The window runs in this process, so the variable has to be set here before the window is
    // made. The server stalls for 3000 ms against this limit of 500 ms.
    if (stall)
        qputenv("OV_UPDATER_STALL_MS", "500");

    QVERIFY(preparePatches());
    const QString secondPath = kStore + QStringLiteral("2.0.3/patch.zip");
    if (!fault.isEmpty())
        QVERIFY(m_sandbox.setFault(secondPath, fault));
    const QString wrong = QStringLiteral("0123456789abcdef0123456789abcdef");
    const QByteArray list = listOf({entryFor(m_second, wrongDigest ? wrong : QString()), entryFor(m_first)});
    QPointer<OV::Updater> window = openWindow(list);
    QTRY_COMPARE_WITH_TIMEOUT(window->infoText(), ids("IDS_FIND_UPDATE"), 10000);
    buttonOf(window, "btnUpdate")->click();
    QTRY_COMPARE_WITH_TIMEOUT(window->pages()->currentIndex(), 2, 20000);
    QVERIFY(!window->succeeded());
    QCOMPARE(labelText(window, "lbUpdateResult"), ids("IDS_UPDATE_FAILED"));
    QCOMPARE(labelText(window, "lbResultText"), ids("IDS_RE_UPDATE"));
    QCOMPARE(buttonOf(window, "btnResult")->text(), ids("IDS_CONFIRM"));
    if (wrongDigest)
        window->grab().save(QDir::currentPath() + QStringLiteral("/grab_failed.png"));

    // Byte for byte what the first patch made.
    QMap<QString, QByteArray> expected;
    // The map names every file of the installation, so a leftover download, unpacked file or
    // backup would fail the comparison too.
    expected.insert(QStringLiteral("mervik_classroom"), readFile(binPath(QStringLiteral("ov_fake_main_program"))));
    expected.insert(QStringLiteral("config"), readFile(m_sandbox.configPath()));
    expected.insert(QStringLiteral("lib/data.txt"), "v14");
    expected.insert(QStringLiteral("added14.txt"), "new in 14");
    // Written per patch and not only at the end; this is what lets the retry skip the first one.
    expected.insert(QStringLiteral("version"), "2.0.2.14");
    QCOMPARE(snapshot(m_install->appDir()), expected);

    // The list stays where it was, and a retry goes on from the second patch.
    QVERIFY(QFileInfo::exists(listFile()));
    // The wrong digest is in the list itself, so the retry can succeed only if the window reads
    // the file again.
    if (wrongDigest)
        QVERIFY(writeFile(listFile(), listOf({entryFor(m_second), entryFor(m_first)})));
    // After a failure this button leads back to the check page, whereas after a success it starts
    // the main program.
    buttonOf(window, "btnResult")->click();
    QCOMPARE(window->pages()->currentIndex(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(window->infoText(), ids("IDS_FIND_UPDATE"), 10000);
    buttonOf(window, "btnUpdate")->click();
    QTRY_COMPARE_WITH_TIMEOUT(window->pages()->currentIndex(), 2, 20000);
    QVERIFY(window->succeeded());
    QCOMPARE(readFile(m_install->appDir() + QStringLiteral("version")), QByteArray("2.0.3"));
    QCOMPARE(readFile(m_install->appDir() + QStringLiteral("lib/data.txt")), QByteArray("v203"));
    // Still one request after both tries: the installed first patch was not downloaded again.
    QCOMPARE(m_sandbox.requests(kStore + QStringLiteral("2.0.2.14/patch.zip")).size(), 1);
    // Qt's network stack may send a GET again when its connection drops before the reply's first
    // byte, so the cut download can show up twice on the server's side.
    const int secondRequests = m_sandbox.requests(secondPath).size();
    QVERIFY2(secondRequests >= 2 && secondRequests <= 3, qPrintable(QString::number(secondRequests)));
}

// While the main program holds its key, a click on the update button only shows a notice. The
// window stays on the check page with the button visible, so the user can close the program and
// try again.
void UpdaterTest::mainProgramRunning()
{
    QVERIFY(preparePatches());
    QVERIFY(m_install->startRunning());
    QPointer<OV::Updater> window = openWindow(listOf({entryFor(m_second), entryFor(m_first)}));
    QTRY_COMPARE_WITH_TIMEOUT(window->infoText(), ids("IDS_FIND_UPDATE"), 10000);
    buttonOf(window, "btnUpdate")->click();
    // Compared right after the click without waiting, so the notice has to be set within the click
    // itself.
    QCOMPARE(window->infoText(), ids("IDS_APP_NAME") + ids("IDS_APP_RUNNING"));
    QCOMPARE(window->pages()->currentIndex(), 0);
    QVERIFY(buttonOf(window, "btnUpdate")->isVisible());
    // Gives a wrongly started download time to reach the server before the requests are counted.
    QTest::qWait(300);
    QCOMPARE(m_sandbox.requests(kStore + QStringLiteral("2.0.2.14/patch.zip")).size(), 0);
    m_install->stopRunning();
}

void UpdaterTest::badList_data()
{
    QTest::addColumn<QByteArray>("list");
    QTest::addColumn<bool>("removeMainProgram");

    // Size and digest match the one-byte content, so the version is the only thing wrong with this
    // entry.
    QJsonObject badVersion = entryFor({QStringLiteral("2.0.x"), "z"});
    QJsonObject pathPatch = entryFor({QStringLiteral("2.0.4"), "z"});
    // File names in the list become parts of paths, so a name with a folder in it must be refused,
    // for patches and scripts alike.
    pathPatch.insert(QStringLiteral("diffPatch"), QStringLiteral("../evil.zip"));
    QJsonObject pathConfig = entryFor({QStringLiteral("2.0.4"), "z"});
    pathConfig.insert(QStringLiteral("configUrl"), QStringLiteral("sub/setup.sh"));
    QTest::newRow("not json") << QByteArray("{\"patches\": [") << false;
    QTest::newRow("not an object") << QByteArray("[1, 2]") << false;
    QTest::newRow("version not of digits") << listOf({badVersion}) << false;
    QTest::newRow("patch name with a folder") << listOf({pathPatch}) << false;
    QTest::newRow("script name with a folder") << listOf({pathConfig}) << false;
    // The list is good here; the folder is refused because its main program file is removed first.
    QTest::newRow("no main program in the folder") << listOf({entryFor(m_first)}) << true;
}

// A list or folder that cannot be used ends in the failed check with only the button to check
// again, and the server must not see a single request.
void UpdaterTest::badList()
{
    QFETCH(QByteArray, list);
    QFETCH(bool, removeMainProgram);
    QVERIFY(preparePatches());
    if (removeMainProgram)
        QVERIFY(QFile::remove(m_install->appDir() + QStringLiteral("mervik_classroom")));
    QPointer<OV::Updater> window = openWindow(list);
    QTRY_COMPARE_WITH_TIMEOUT(window->infoText(), ids("IDS_CHECK_UPDATE_FAILED"), 10000);
    QVERIFY(buttonOf(window, "btnReCheckUpdate")->isVisible());
    QVERIFY(!buttonOf(window, "btnUpdate")->isVisible());
    QTest::qWait(200);
    QCOMPARE(m_sandbox.requests().size(), 0);
}

// The two result columns differ in the last row: the program is fetched and the update succeeds,
// but it is not run. Its upper-case suffix also covers the case of the letters.
void UpdaterTest::configScript_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("rightDigest");
    QTest::addColumn<bool>("succeeds");
    QTest::addColumn<bool>("ran");
    QTest::newRow("shell script with its digest") << "setup.sh" << true << true << true;
    QTest::newRow("shell script with a wrong digest") << "setup.sh" << false << false << false;
    QTest::newRow("windows program not run") << "setup.EXE" << true << true << false;
}

// Adds a script to the first patch and sees by a file in the installation whether it ran.
void UpdaterTest::configScript()
{
    QFETCH(QString, name);
    QFETCH(bool, rightDigest);
    QFETCH(bool, succeeds);
    QFETCH(bool, ran);
    QVERIFY(preparePatches());
    // The script expects the installation folder as its first argument, so the file also proves
    // that the right folder was passed.
    const QByteArray script = "echo ran > \"$1/script_ran\"\n";
    QVERIFY(m_sandbox.putUpdateFile(QStringLiteral("2.0.2.14/") + name, script));
    QJsonObject entry = entryFor(m_first);
    entry.insert(QStringLiteral("configUrl"), name);
    entry.insert(QStringLiteral("configMd5"), rightDigest ? md5Hex(script) : QStringLiteral("0123456789abcdef0123456789abcdef"));
    // Starts the update without a click, which is why this test goes straight to waiting for the
    // result page.
    entry.insert(QStringLiteral("forceUpdate"), true);
    QPointer<OV::Updater> window = openWindow(listOf({entry}));
    QTRY_COMPARE_WITH_TIMEOUT(window->pages()->currentIndex(), 2, 20000);
    QCOMPARE(window->succeeded(), succeeds);
    QCOMPARE(QFileInfo::exists(m_install->appDir() + QStringLiteral("script_ran")), ran);
    // The script is fetched once in every row, so the digest and the kind of program are judged
    // after the download.
    QCOMPARE(m_sandbox.requests(kStore + QStringLiteral("2.0.2.14/") + name).size(), 1);
}

void UpdaterTest::fullInstaller_data()
{
    QTest::addColumn<bool>("rightDigest");
    QTest::newRow("installer with its digest") << true;
    QTest::newRow("installer with a wrong digest") << false;
}

// An entry with totalUpdate replaces the patch chain: its installer is downloaded, checked and
// started, and the older patch in the list is passed over.
void UpdaterTest::fullInstaller()
{
    QFETCH(bool, rightDigest);
    QVERIFY(preparePatches());
    // Lies beside the installation folder; the script carries the full path in its own text and so
    // needs no argument.
    const QString marker = m_install->root() + QStringLiteral("/installer_ran");
    const QByteArray installer = "echo ran > \"" + marker.toUtf8() + "\"\n";
    QVERIFY(m_sandbox.putUpdateFile(QStringLiteral("2.0.3/setup.sh"), installer));
    QJsonObject first = entryFor(m_first);
    // Set on the older entry, yet the update starts without a click although that patch is not
    // fetched.
    first.insert(QStringLiteral("forceUpdate"), true);
    QJsonObject last = entryFor(m_second);
    last.insert(QStringLiteral("totalUpdate"), true);
    last.insert(QStringLiteral("installer"), QStringLiteral("setup.sh"));
    last.insert(QStringLiteral("installerMd5"),
                rightDigest ? md5Hex(installer) : QStringLiteral("0123456789abcdef0123456789abcdef"));
    QPointer<OV::Updater> window = openWindow(listOf({last, first}));
    if (rightDigest) {
        // The installer takes over: the window closes without relaunching the main program.
        QTRY_VERIFY_WITH_TIMEOUT(window.isNull(), 20000);
        // The installer runs on its own after the window has gone, so its file may appear a little
        // later.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(marker), 10000);
        QVERIFY(m_install->launches().isEmpty());
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(window->pages()->currentIndex(), 2, 20000);
        QVERIFY(!window->succeeded());
        // An installer started by mistake would need a moment to write its file, so its absence is
        // checked after a wait.
        QTest::qWait(300);
        QVERIFY(!QFileInfo::exists(marker));
    }
    // Only the installer is fetched, no patch.
    QCOMPARE(m_sandbox.requests(kStore + QStringLiteral("2.0.3/setup.sh")).size(), 1);
    QCOMPARE(m_sandbox.requests(kStore + QStringLiteral("2.0.2.14/patch.zip")).size(), 0);
}

// Saves a picture of each page and checks the progress bar's place and colours in the real window,
// then lets a real update run to its end.
void UpdaterTest::pages()
{
    QVERIFY(preparePatches());
    QPointer<OV::Updater> window = openWindow(listOf({entryFor(m_first)}));
    QTRY_COMPARE_WITH_TIMEOUT(window->infoText(), ids("IDS_FIND_UPDATE"), 10000);
    window->grab().save(QDir::currentPath() + QStringLiteral("/grab_check.png"));
    // The page and the progress are set by hand, without any download, so the picture is the same
    // each time.
    window->pages()->setCurrentIndex(1);
    window->OnDownloadProgress(50);
    const QImage updating = window->grab().toImage();
    updating.save(QDir::currentPath() + QStringLiteral("/grab_updating.png"));
    // The progress bar sits at 70,240 in the window (the stack starts at y 50).
    QCOMPARE(updating.pixelColor(80, 241), QColor(0x1A, 0xA5, 0xFF));
    // At 50 the border lies in the middle of the bar: x 80 is near its left end and done, x 580
    // near its right end and still track.
    QCOMPARE(updating.pixelColor(580, 241), QColor(0x15, 0x25, 0x35));
    QCOMPARE(labelText(window, "lbUpdatePercent"), ids("IDS_APP_UPDATING"));
    // click() works although the button's page is not the one shown; the update has been found
    // before, so this starts it.
    buttonOf(window, "btnUpdate")->click();
    QTRY_COMPARE_WITH_TIMEOUT(window->pages()->currentIndex(), 2, 20000);
    window->grab().save(QDir::currentPath() + QStringLiteral("/grab_result.png"));
    QVERIFY(window->succeeded());
}

// ---------------------------------------------------------------------------- the program

void UpdaterTest::startUp_data()
{
    // The launches column has three cases: the installation's main program started with
    // noCheckUpdate=1, the one beside the updater started without arguments, or none at all.
    QTest::addColumn<QString>("arguments"); // %A installation folder, %L list
    QTest::addColumn<bool>("insideDataFolder");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("launches");

    const QStringList relaunched{QStringLiteral("noCheckUpdate=1")};
    const QStringList plainStart{QString()};
    QTest::newRow("no updateInfoPath") << "appDir=%A" << false << 0 << plainStart;
    QTest::newRow("no appDir") << "updateInfoPath=%L" << false << 0 << plainStart;
    // The same missing key as in the first row, but from the temporary copy's folder, where
    // nothing may be started.
    QTest::newRow("no keys, inside the data folder") << "appDir=%A" << true << 0 << QStringList();
    // Window mode finds nothing newer, relaunches and ends; hot-fix mode refuses the list.
    QTest::newRow("ut=2 is the window") << "appDir=%A&&updateInfoPath=%L&&ut=2" << false << 0 << relaunched;
    QTest::newRow("ut empty is the window") << "appDir=%A&&updateInfoPath=%L&&ut=" << false << 0 << relaunched;
    QTest::newRow("no ut is the window") << "appDir=%A&&updateInfoPath=%L" << false << 0 << relaunched;
    // A leading zero makes no difference, so 01 leads to the same outcome as 1.
    QTest::newRow("ut=01 is the hot fix") << "appDir=%A&&updateInfoPath=%L&&ut=01" << false << 1 << relaunched;
    QTest::newRow("ut=1 is the hot fix") << "appDir=%A&&updateInfoPath=%L&&ut=1" << false << 1 << relaunched;
}

// Runs the real program with one set of arguments and finds out which of two main programs it
// started, the one in the installation or the one beside the updater.
void UpdaterTest::startUp()
{
    QFETCH(QString, arguments);
    QFETCH(bool, insideDataFolder);
    QFETCH(int, exitCode);
    QFETCH(QStringList, launches);

    m_install.reset(new FakeInstall);
    QVERIFY(m_install->isValid());
    QVERIFY(writeFile(m_install->appDir() + QStringLiteral("version"), "2.0.3"));
    const QString listPath = m_lists.filePath(QStringLiteral("startup_list.json"));
    QVERIFY(writeFile(listPath, listOf({entryFor(m_first)})));
    // The updater's own folder, with a main program beside it that must start only when the
    // folder is not the temporary copy in the data folder.
    QString ownDir = m_install->root() + QStringLiteral("/program");
    if (insideDataFolder)
        ownDir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/update/tmp");
    // The data folder outlasts a test run, and an old launches.log in it would look like a start.
    QDir(ownDir).removeRecursively();
    const QString updater = copyProgram(QStringLiteral("mervik_classroom_updater"), ownDir);
    QVERIFY(!updater.isEmpty());
    QVERIFY(!copyProgram(QStringLiteral("ov_fake_main_program"), ownDir, QStringLiteral("mervik_classroom")).isEmpty());

    QString text = arguments;
    text.replace(QLatin1String("%A"), m_install->appDir()).replace(QLatin1String("%L"), listPath);
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(updater, {text});
    QVERIFY(endsWithin(process, 30000));
    QCOMPARE(process.exitCode(), exitCode);

    // The plain start writes beside the updater, and its whole log must be one empty line, so a
    // second start would fail the comparison.
    if (launches == QStringList{QString()}) {
        QTRY_COMPARE_WITH_TIMEOUT(QString::fromUtf8(readFile(ownDir + QStringLiteral("/launches.log"))),
                                  QStringLiteral("\n"), 10000);
        QVERIFY(m_install->launches().isEmpty());
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(m_install->launches(), launches, 10000);
        // When no launch is expected the check above passes at once, so this wait gives an
        // unwanted start time to show before both logs are checked again.
        QTest::qWait(300);
        QVERIFY(!QFileInfo::exists(ownDir + QStringLiteral("/launches.log")));
        QCOMPARE(m_install->launches(), launches);
    }
    QDir(ownDir).removeRecursively();
}

void UpdaterTest::secondUpdaterShowsFirst()
{
    // This process holds the updater's key, as a first updater would.
    OV::SingleApplication *first = OV::SingleApplication::create(QStringLiteral("mervik_classroom_updater"));
    // Confirms that no other process holds the key, so this one now does; otherwise the message
    // would go elsewhere.
    QVERIFY(!first->isRunning());
    // Has to exist before the second updater starts, or its message could be missed.
    QSignalSpy messages(first, &OV::SingleApplication::messageAvailable);
    QTemporaryDir dir;
    const QString updater = copyProgram(QStringLiteral("mervik_classroom_updater"), dir.path());
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    // Neither path exists, which does not matter: the second updater must send its message and end
    // without using them.
    process.start(updater, {QStringLiteral("appDir=/nowhere/&&updateInfoPath=/nowhere/list.json")});
    QVERIFY(process.waitForStarted());
    QTRY_COMPARE_WITH_TIMEOUT(messages.size(), 1, 15000);
    QCOMPARE(messages.at(0).at(0).toString(), QStringLiteral("app_show"));
    QVERIFY(endsWithin(process, 15000));
    QCOMPARE(process.exitCode(), 0);
    // Gives the key back, as an updater started while it is held only sends app_show and ends.
    OV::SingleApplication::destroy();
}

// The window tests need widgets, so this builds a full QApplication.
QTEST_MAIN(UpdaterTest)
#include "tst_updater.moc"
