/*
 * Checks GlobalConfig, a settings store over an INI file: defaults, tolerance of hand-edited or
 * damaged files, what is kept of a login, the choice of cache folder, and use from two threads.
 * Most tests write an INI file into a fresh temporary folder, open a store of their own on it, and
 * then read the file back with a separate QSettings or as raw bytes. Destroying the store with
 * config.reset() is what guarantees that pending values are in the file, so it comes before such
 * checks. The shared instance() is used only by main(), which reads two flags before the
 * application object exists, and by the test that looks at those results.
 */
#include "orvane/common/globalconfig.h"
#include "orvane/common/passwordprotection.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <memory>
#include <thread>

// Lets a vector of volumes be a column of test data and be fetched by type.
Q_DECLARE_METATYPE(QVector<OV::GlobalConfig::Volume>)

using OV::GlobalConfig;

namespace {

// Read by main() before the application object exists.
bool g_autoOpenGlBeforeApp = false;
bool g_highDpiBeforeApp = false;

// Replaces the whole file and creates missing parent folders. A failure to open is not reported
// here; it shows up in the checks that follow.
void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(content);
}

} // namespace

class TstGlobalConfig : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void graphicsFlagsBeforeApplication();
    void defaults();
    void flushedKeysReadBackAtOnce();
    void handWrittenValues_data();
    void handWrittenValues();
    void badValueLosesNothing();
    void malformedFileEndsInDefaults();
    void encodedObjectsNeitherDecodedNorLost();
    void loginInfoKeepsNoPassword();
    void loginInfoKeepsSealedPassword();
    void cacheRootInDataFolder();
    void cacheRootKeptWhenUsable();
    void cacheRootReplacedWhenDeleted();
    void volumeRule_data();
    void volumeRule();
    void volumeRuleThroughQuery();
    void concurrentAccess();

private:
    // Builds a store apart from the shared instance. An empty path stands for userdata.ini in the
    // temporary folder, so calling it again after config.reset() acts like a restart on the same
    // file.
    std::unique_ptr<GlobalConfig> open(const QString &ini = QString(),
                                       GlobalConfig::VolumeQuery volumes = {});
    QString ini() const { return m_dir->filePath(QStringLiteral("userdata.ini")); }
    QString dataFolder() const { return m_dir->filePath(QStringLiteral("data")); }

    std::unique_ptr<QTemporaryDir> m_dir;
};

std::unique_ptr<GlobalConfig> TstGlobalConfig::open(const QString &iniPath,
                                                    GlobalConfig::VolumeQuery volumes)
{
    GlobalConfig::Options options;
    options.iniPath = iniPath.isEmpty() ? ini() : iniPath;
    // Only named here, not created: the store has to make the folder itself when it needs it.
    options.dataFolder = dataFolder();
    options.volumes = std::move(volumes);
    return std::make_unique<GlobalConfig>(options);
}

void TstGlobalConfig::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

// The flags were read in main(), since by the time a test runs the application object already
// exists.
void TstGlobalConfig::graphicsFlagsBeforeApplication()
{
    QVERIFY(g_autoOpenGlBeforeApp);
    QVERIFY(g_highDpiBeforeApp);
    QCOMPARE(GlobalConfig::instance().fileName(), GlobalConfig::defaultIniPath());
}

void TstGlobalConfig::defaults()
{
    auto config = open();
    QCOMPARE(config->GetFaceBeautyEnabled(), true);
    QCOMPARE(config->GetAutoOpenGL(), false);
    QCOMPARE(config->GetHighDpiScaling(), false);
    QCOMPARE(config->GetFaceMirror(), false);
    QCOMPARE(config->GetDeviceDetectedFlag(), 0);
    QCOMPARE(config->GetHighestSuperSwineScore(), 0);
    QCOMPARE(config->GetCamera(), QString());
    QCOMPARE(config->GetMic(), QString());
    QCOMPARE(config->GetSpeaker(), QString());
    QCOMPARE(config->GetUploadOpenDir(), QString());
    QCOMPARE(config->GetAvatar(), QString());
    QCOMPARE(config->GetNickName(), QString());
    // Filled with values that are not the defaults, so the checks prove that GetLoginInfo()
    // overwrites all three arguments when nothing is stored.
    QString account = QStringLiteral("x");
    QByteArray pwd("x");
    int flag = 7;
    config->GetLoginInfo(account, pwd, flag);
    QCOMPARE(account, QString());
    QCOMPARE(pwd, QByteArray());
    QCOMPARE(flag, 0);
}

void TstGlobalConfig::flushedKeysReadBackAtOnce()
{
    auto config = open();
    // The comma matters: unquoted, it would separate list items in an INI value and the name would
    // not come back as one string.
    config->SetCamera(QStringLiteral("USB Camera, front"));
    config->SetHighestSuperSwineScore(4211);
    config->SetAutoOpenGL(true);
    config->SetFaceMirror(true);
    config->SetHighDpiScaling(true);
    config->SetLoginInfo(QStringLiteral("13800000001"), QByteArray(), 0);

    // Opened while the store is still alive, so the flags and the account have to be visible
    // without closing it. The camera and the score carry no such promise and are checked only
    // after the reset.
    QSettings other(ini(), QSettings::IniFormat);
    QCOMPARE(other.value("AUTO_OPENGL_V4/AUTO_OPENGL_V4").toBool(), true);
    QCOMPARE(other.value("FACE_MIRROR/FACE_MIRROR").toBool(), true);
    QCOMPARE(other.value("HIGH_DPI_SCALING/HIGH_DPI_SCALING").toBool(), true);
    QCOMPARE(other.value("user_info/account").toString(), QStringLiteral("13800000001"));

    // The rest reaches the file at the latest when the store goes.
    config.reset();
    // Makes this QSettings pick up what was written to the file since it was opened.
    other.sync();
    QCOMPARE(other.value("DEVICE/CAMERA").toString(), QStringLiteral("USB Camera, front"));
    QCOMPARE(other.value("HIGHEST_SUPER_SWINE/HIGHEST_SUPER_SWINE").toInt(), 4211);

    auto reopened = open();
    QCOMPARE(reopened->GetCamera(), QStringLiteral("USB Camera, front"));
    QCOMPARE(reopened->GetHighestSuperSwineScore(), 4211);
    QCOMPARE(reopened->GetAutoOpenGL(), true);
}

// Each row sets a single key, so the other getter has to return its default. Flags are accepted as
// a number or as a word in either case, and a quoted number still counts as an int. Text that fits
// neither gives the default and a warning.
void TstGlobalConfig::handWrittenValues_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("autoOpenGl");
    QTest::addColumn<int>("deviceFlag");
    QTest::addColumn<bool>("warned");

    QTest::newRow("number 1") << QByteArray("[AUTO_OPENGL_V4]\nAUTO_OPENGL_V4=1\n") << true << 0 << false;
    QTest::newRow("word true") << QByteArray("[AUTO_OPENGL_V4]\nAUTO_OPENGL_V4=true\n") << true << 0 << false;
    QTest::newRow("word TRUE") << QByteArray("[AUTO_OPENGL_V4]\nAUTO_OPENGL_V4=TRUE\n") << true << 0 << false;
    QTest::newRow("number 0") << QByteArray("[AUTO_OPENGL_V4]\nAUTO_OPENGL_V4=0\n") << false << 0 << false;
    QTest::newRow("not a flag") << QByteArray("[AUTO_OPENGL_V4]\nAUTO_OPENGL_V4=banana\n") << false << 0 << true;
    QTest::newRow("int as text") << QByteArray("[DEVICE]\nDEVICE_DETECTED_FLAG=\"1\"\n") << false << 1 << false;
    QTest::newRow("not an int") << QByteArray("[DEVICE]\nDEVICE_DETECTED_FLAG=abc\n") << false << 0 << true;
}

void TstGlobalConfig::handWrittenValues()
{
    QFETCH(QByteArray, line);
    QFETCH(bool, autoOpenGl);
    QFETCH(int, deviceFlag);
    QFETCH(bool, warned);
    writeFile(ini(), line);
    auto config = open();
    // Has to be set up before the getters, which raise the warning. QtTest fails the test if an
    // announced message never arrives, so this also checks that the warning is given.
    if (warned)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Setting .* is not a ")));
    QCOMPARE(config->GetAutoOpenGL(), autoOpenGl);
    QCOMPARE(config->GetDeviceDetectedFlag(), deviceFlag);
}

// A value that cannot be read as its type yields the default but has to survive in the file, also
// when another key is written.
void TstGlobalConfig::badValueLosesNothing()
{
    writeFile(ini(), "[DEVICE]\nCAMERA=Cam A\nMIC=Mic B\nDEVICE_DETECTED_FLAG=oops\n"
                     "[user_info]\naccount=13800000002\nnick_name=Lin\n"
                     "[FACE_MIRROR]\nFACE_MIRROR=perhaps\n");
    auto config = open();
    // Names FACE_MIRROR because only that getter is called; the bad DEVICE_DETECTED_FLAG is never
    // read in this test.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Setting .*FACE_MIRROR")));
    QCOMPARE(config->GetFaceMirror(), false);
    // A change to another key makes the store write the file, which is when unreadable values
    // could get lost.
    config->SetSpeaker(QStringLiteral("Speaker C"));
    config.reset();

    QSettings check(ini(), QSettings::IniFormat);
    QCOMPARE(check.value("DEVICE/CAMERA").toString(), QStringLiteral("Cam A"));
    QCOMPARE(check.value("DEVICE/MIC").toString(), QStringLiteral("Mic B"));
    QCOMPARE(check.value("DEVICE/SPEAKER").toString(), QStringLiteral("Speaker C"));
    // Still the original text, not the default that a getter would return for it.
    QCOMPARE(check.value("DEVICE/DEVICE_DETECTED_FLAG").toString(), QStringLiteral("oops"));
    QCOMPARE(check.value("user_info/account").toString(), QStringLiteral("13800000002"));
    QCOMPARE(check.value("user_info/nick_name").toString(), QStringLiteral("Lin"));
    QCOMPARE(check.value("FACE_MIRROR/FACE_MIRROR").toString(), QStringLiteral("perhaps"));
}

void TstGlobalConfig::malformedFileEndsInDefaults()
{
    const QByteArray garbage("[unterminated\n\x01\x02\xff=\n[DEVICE\nCAMERA");
    writeFile(ini(), garbage);
    // Announced before open(), because the damage is noticed while the store is being built.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Settings file is malformed")));
    auto config = open();
    QCOMPARE(config->GetCamera(), QString());
    QCOMPARE(config->GetFaceBeautyEnabled(), true);
    // Causes a write after the damage was found; the copy kept aside has to stay untouched by it.
    config->SetMic(QStringLiteral("Mic"));
    config.reset();
    // The damaged original is kept aside byte for byte.
    QFile kept(ini() + QStringLiteral(".bad"));
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), garbage);
}

// A picture written by another program would abort this one (it has no GUI application
// yet when the graphics flags are read) if it were decoded.
void TstGlobalConfig::encodedObjectsNeitherDecodedNorLost()
{
    // The doubled backslashes put the escapes into the file as text, so a reader would have to
    // decode them to get at the object.
    const QByteArray picture("MIC=@Variant(\\0\\0\\0I\\0\\0\\0\\0\\0)");
    writeFile(ini(), "[DEVICE]\nCAMERA=Cam A\n" + picture + "\n[AUTO_OPENGL_V4]\nAUTO_OPENGL_V4="
                         "@Variant(\\0\\0\\0\\x7f\\0\\0\\0\\bQBitmap\\0)\n");
    auto config = open();
    QCOMPARE(config->GetCamera(), QStringLiteral("Cam A"));
    // An encoded object reads as an empty string here, and as the default with a warning where a
    // flag is expected.
    QCOMPARE(config->GetMic(), QString());
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("AUTO_OPENGL_V4.*not a flag")));
    QCOMPARE(config->GetAutoOpenGL(), false);
    // Forces the file to be written, to see whether the undecoded values come out with the same
    // bytes.
    config->SetCamera(QStringLiteral("Cam B"));
    config.reset();

    QFile file(ini());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray onDisk = file.readAll();
    QVERIFY(onDisk.contains("CAMERA=Cam B\n"));
    QVERIFY2(onDisk.contains(picture + "\n"), onDisk.constData());
    // An encoded object does not make the file malformed, so no copy is set aside.
    QVERIFY(!QFile::exists(ini() + QStringLiteral(".bad")));
}

void TstGlobalConfig::loginInfoKeepsNoPassword()
{
    // A stored password that is not sealed has to be ignored on reading, and the flag stored
    // beside it then reads as 0 instead of 1.
    writeFile(ini(), "[user_info]\npwd=@ByteArray(c2VjcmV0)\nflag=1\n");
    auto config = open();
    QString account;
    QByteArray pwd;
    int flag = -1;
    config->GetLoginInfo(account, pwd, flag);
    QCOMPARE(pwd, QByteArray());
    QCOMPARE(flag, 0);

    // The same rule when writing: bytes that are not sealed are dropped and the flag 1 is saved as
    // 0, while the account is kept.
    config->SetLoginInfo(QStringLiteral("13800000003"), QByteArray("hunter2-secret"), 1);
    config->GetLoginInfo(account, pwd, flag);
    QCOMPARE(account, QStringLiteral("13800000003"));
    QCOMPARE(pwd, QByteArray());
    QCOMPARE(flag, 0);

    QFile file(ini());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray onDisk = file.readAll();
    QVERIFY(!onDisk.contains("hunter2"));
    // Saving the login also has to remove the old unsealed value from the file.
    QVERIFY(!onDisk.contains("c2VjcmV0"));
    QSettings check(ini(), QSettings::IniFormat);
    QCOMPARE(check.value("user_info/flag").toInt(), 0);
    QCOMPARE(check.value("user_info/account").toString(), QStringLiteral("13800000003"));
}

void TstGlobalConfig::loginInfoKeepsSealedPassword()
{
    auto config = open();
    const QByteArray sealed = OV::protectRememberedPassword(QStringLiteral("13800000004"), QStringLiteral("pw-1"));
    // The rest of the test depends on this, because the store keeps only sealed bytes.
    QVERIFY(OV::PasswordProtection::isSealed(sealed));
    config->SetLoginInfo(QStringLiteral("13800000004"), sealed, 2);
    // Closing and reopening shows that the sealed bytes and the flag come from the file and not
    // from memory.
    config.reset();
    config = open();
    QString account;
    QByteArray pwd;
    int flag = -1;
    config->GetLoginInfo(account, pwd, flag);
    QCOMPARE(account, QStringLiteral("13800000004"));
    QCOMPARE(pwd, sealed);
    QCOMPARE(flag, 2);
    // Unsealing takes the account as well as the bytes, the same account they were sealed with.
    QCOMPARE(OV::unprotectRememberedPassword(account, pwd), QStringLiteral("pw-1"));

    // Forgetting the password keeps the account.
    config->SetLoginInfo(account, QByteArray(), 0);
    config->GetLoginInfo(account, pwd, flag);
    QCOMPARE(account, QStringLiteral("13800000004"));
    QCOMPARE(pwd, QByteArray());
    QCOMPARE(flag, 0);
}

void TstGlobalConfig::cacheRootInDataFolder()
{
    auto config = open();
    const QString expected = dataFolder() + "/" + QCoreApplication::applicationName() + "/";
    QCOMPARE(config->GetDataCacheDir(), expected);
    // Nothing in the test created this folder, so the store made it.
    QVERIFY(QFileInfo(expected).isDir());
    // The cache root already ends in a slash and "/Medias" adds another. The comparison is on
    // plain text, so both slashes count.
    QCOMPARE(config->GetMediaCacheDir(), expected + "/Medias");
}

void TstGlobalConfig::cacheRootKeptWhenUsable()
{
    const QString own = m_dir->filePath(QStringLiteral("mine")) + "/";
    QVERIFY(QDir().mkpath(own));
    // The stored media folder is there to be ignored: the expected media path follows from the
    // data cache root.
    writeFile(ini(), QByteArray("[DATACACHEDIR]\nDATACACHEDIR=") + own.toUtf8()
                         + "\n[MEDIACACHEDIR]\nMEDIACACHEDIR=/old/Medias\n");
    auto config = open();
    QCOMPARE(config->GetDataCacheDir(), own);
    QCOMPARE(config->GetMediaCacheDir(), own + "/Medias");
}

// A stored folder that no longer exists is not created again; the store falls back to the default
// place in its data folder.
void TstGlobalConfig::cacheRootReplacedWhenDeleted()
{
    const QString gone = m_dir->filePath(QStringLiteral("gone")) + "/";
    writeFile(ini(), QByteArray("[DATACACHEDIR]\nDATACACHEDIR=") + gone.toUtf8() + "\n");
    auto config = open();
    QVERIFY(config->GetDataCacheDir() != gone);
    QVERIFY(!QFileInfo::exists(gone));
    QCOMPARE(config->GetDataCacheDir(),
             dataFolder() + "/" + QCoreApplication::applicationName() + "/");
}

// The volume with the most bytes wins, except that the system drive leads to the data folder and
// not to the runner-up: with C: at 90 and D: at 8 GiB the result is /data/Pelora plus the
// application name.
void TstGlobalConfig::volumeRule_data()
{
    using Volumes = QVector<GlobalConfig::Volume>;
    QTest::addColumn<Volumes>("volumes");
    QTest::addColumn<QString>("expected");
    const qint64 gib = qint64(1) << 30;

    QTest::newRow("second disk has most") << Volumes{{"C:/", 5 * gib}, {"D:/", 80 * gib}} << "D:/Pelora/";
    QTest::newRow("system drive has most") << Volumes{{"C:/", 90 * gib}, {"D:/", 8 * gib}}
                                           << "/data/Pelora/Pelora/";
    // The system drive has to be recognised in lower case and with a backslash too.
    QTest::newRow("system drive backslash") << Volumes{{"c:\\", 90 * gib}} << "/data/Pelora/Pelora/";
    // A later volume has to be strictly larger to win, so the order of the list settles ties.
    QTest::newRow("tie keeps the first") << Volumes{{"E:/", 7 * gib}, {"D:/", 7 * gib}} << "E:/Pelora/";
    QTest::newRow("root without separator") << Volumes{{"/mnt/big", gib}} << "/mnt/big/Pelora/";
    QTest::newRow("no volume") << Volumes{} << "/data/Pelora/Pelora/";
}

// The rule gets all it needs as arguments, so made-up volumes will do and no store is opened.
void TstGlobalConfig::volumeRule()
{
    QFETCH(QVector<GlobalConfig::Volume>, volumes);
    QFETCH(QString, expected);
    QCOMPARE(GlobalConfig::PickCacheRoot(volumes, QStringLiteral("/data/Pelora"),
                                         QStringLiteral("Pelora")),
             expected);
}

void TstGlobalConfig::volumeRuleThroughQuery()
{
    const QString small = m_dir->filePath(QStringLiteral("small")) + "/";
    const QString big = m_dir->filePath(QStringLiteral("big")) + "/";
    // With 20 against 10 bytes the second root wins. Neither folder exists yet, so the store has
    // to create the whole path.
    auto config = open(QString(), [=] {
        return QVector<GlobalConfig::Volume>{{small, 10}, {big, 20}};
    });
    const QString expected = big + QCoreApplication::applicationName() + "/";
    QCOMPARE(config->GetDataCacheDir(), expected);
    QVERIFY(QFileInfo(expected).isDir());

    // A root that cannot be created falls back to the data folder.
    std::unique_ptr<QTemporaryDir> second = std::make_unique<QTemporaryDir>();
    // A plain file in the place of the volume root: no folder can be created beneath it.
    writeFile(second->filePath(QStringLiteral("file")), "x");
    GlobalConfig::Options options;
    options.iniPath = second->filePath(QStringLiteral("userdata.ini"));
    options.dataFolder = second->filePath(QStringLiteral("data"));
    // Captures by reference, which works because the temporary folder is declared before the store
    // and so outlives it.
    options.volumes = [&] {
        return QVector<GlobalConfig::Volume>{{second->filePath(QStringLiteral("file")), 1}};
    };
    GlobalConfig fallback(options);
    QCOMPARE(fallback.GetDataCacheDir(),
             options.dataFolder + "/" + QCoreApplication::applicationName() + "/");
}

// One thread keeps reading the cache folder while another writes device names. The reader only
// counts mismatches, and the verdict is given after the join.
void TstGlobalConfig::concurrentAccess()
{
    auto config = open();
    GlobalConfig *raw = config.get();
    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0};
    std::thread reader([&] {
        const QString root = raw->GetDataCacheDir();
        while (!stop.load()) {
            if (raw->GetDataCacheDir() != root)
                ++wrong;
        }
    });
    for (int i = 0; i < 2000; ++i) {
        raw->SetCamera(QString::number(i));
        raw->SetMic(QString::number(i));
    }
    // The reader uses the store and these locals, so it has to be stopped and joined before the
    // test function can leave.
    stop = true;
    reader.join();
    QCOMPARE(wrong.load(), 0);
    // The last number written by the loop, which runs from 0 to 1999.
    QCOMPARE(raw->GetCamera(), QStringLiteral("1999"));
}

// Written out by hand instead of using a QtTest main macro, because the flags have to be read
// before the application object is built. The order matters: names and test mode first, then the
// INI file, then the first use of instance().
int main(int argc, char **argv)
{
    QCoreApplication::setOrganizationDomain(QStringLiteral("pelora.example"));
    QCoreApplication::setApplicationName(QStringLiteral("Pelora"));
    // Points QStandardPaths at test locations, and so has to come before the first path is asked
    // for.
    QStandardPaths::setTestModeEnabled(true);
    // Start-up reads the graphics flags before the application object exists.
    writeFile(GlobalConfig::defaultIniPath(),
              "[AUTO_OPENGL_V4]\nAUTO_OPENGL_V4=true\n[HIGH_DPI_SCALING]\nHIGH_DPI_SCALING=1\n");
    g_autoOpenGlBeforeApp = GlobalConfig::instance().GetAutoOpenGL();
    g_highDpiBeforeApp = GlobalConfig::instance().GetHighDpiScaling();

    QCoreApplication app(argc, argv);
    TstGlobalConfig test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_globalconfig.moc"
