/*
 * Keeps the program's settings in one INI file and gives typed access to them. The constructor
 * fills in default paths, opens the file through IniSettingsFormat, sets a malformed file aside
 * and then settles the cache folders. Most getters and setters pass through readString, readInt,
 * readBool or write, which take the mutex and then call readLocked or writeLocked. The login pair
 * takes the mutex itself because several of its keys belong together. Setters change the QSettings
 * object in memory; a write with flush syncs at once, and the destructor syncs what is left.
 */
#include "orvane/common/globalconfig.h"

#include "orvane/common/inisettingsformat.h"
#include "orvane/common/passwordprotection.h"

#include "base/fileutility.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QStandardPaths>
#include <QStorageInfo>

namespace OV {

namespace {

// The two cache folders use the same word as group and as key, so each has a section of its own
// with a single entry.
const char kDataCacheDir[] = "DATACACHEDIR";
const char kMediaCacheDir[] = "MEDIACACHEDIR";
const char kDevice[] = "DEVICE";
const char kUserInfo[] = "user_info";

// A bool written by hand may be a word or a number; anything else is not a bool.
bool parseBool(const QVariant &v, bool *ok)
{
    *ok = true;
    // A value set earlier in this run can still be a real bool, while one read from the file
    // arrives as text.
    if (v.type() == QVariant::Bool)
        return v.toBool();
    const QString text = v.toString().trimmed().toLower();
    if (text == QLatin1String("true"))
        return true;
    if (text == QLatin1String("false"))
        return false;
    // Any number but 0 counts as true, so "2" is true and "0" false. Text such as "yes", or an
    // empty value, clears ok and the caller uses its default.
    const int number = text.toInt(ok);
    return *ok && number != 0;
}

} // namespace

GlobalConfig &GlobalConfig::instance()
{
    // Built on the first call with empty options: default paths and no volume query, so the cache
    // root falls in the per-user data folder.
    static GlobalConfig config{Options{}};
    return config;
}

QString GlobalConfig::dataFolder()
{
    // The path contains the organisation and application names, so both must be set before the
    // first call; setting them later would lead to another folder.
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

QString GlobalConfig::defaultIniPath()
{
    return dataFolder() + QDir::separator() + QStringLiteral("userdata.ini");
}

QVector<GlobalConfig::Volume> GlobalConfig::systemVolumes()
{
    QVector<Volume> volumes;
    for (const QStorageInfo &info : QStorageInfo::mountedVolumes()) {
        // A volume that is mounted but not ready, such as a drive without a medium, has no usable
        // free space figure and is left out.
        if (info.isValid() && info.isReady())
            volumes.append({info.rootPath(), info.bytesAvailable()});
    }
    return volumes;
}

// With D:/ at 80 free bytes, E:/ at 80 and C:/ at 50, D:/ wins, and the name "App" gives "D:/App"
// plus a separator.
QString GlobalConfig::PickCacheRoot(const QVector<Volume> &volumes, const QString &dataFolder,
                                    const QString &appName)
{
    QString root;
    // Starts below zero so that a full volume with 0 free bytes can still be chosen when it is the
    // only one.
    qint64 best = -1;
    for (const Volume &v : volumes) {
        if (v.bytesAvailable > best) {
            best = v.bytesAvailable;
            root = v.rootPath;
        }
    }
    // Compared in upper case so that "c:/" is recognised too. An empty volume list leaves root
    // empty and takes the same way to the data folder.
    const QString upper = root.toUpper();
    if (root.isEmpty() || upper == QLatin1String("C:/") || upper == QLatin1String("C:\\"))
        root = dataFolder + QDir::separator();
    else if (!root.endsWith(QLatin1Char('/')) && !root.endsWith(QLatin1Char('\\')))
        root += QDir::separator();
    return root + appName + QDir::separator();
}

GlobalConfig::GlobalConfig(const Options &options)
    : m_options(options)
{
    // Both paths are filled in here once, so the other methods can use m_options without checking
    // for empty values.
    if (m_options.iniPath.isEmpty())
        m_options.iniPath = defaultIniPath();
    if (m_options.dataFolder.isEmpty())
        m_options.dataFolder = dataFolder();

    // Our own reader of the INI text: Qt's would decode "@Variant" values of any type, and a
    // picture among them aborts the program.
    m_settings = std::make_unique<QSettings>(m_options.iniPath, IniSettingsFormat::format());
    if (m_settings->status() == QSettings::AccessError)
        qWarning() << "Settings file cannot be read, using defaults:" << m_options.iniPath;
    else
        keepMalformedFile();
    // Must come after m_settings exists, because it reads and writes settings, and after the
    // damaged file was copied, because it always writes and so leads to the file being replaced.
    InitDataSaveDir();
}

void GlobalConfig::keepMalformedFile() const
{
    // Read here once more: the format cannot tell QSettings about damage without the whole
    // file being dropped, and Qt may answer from a file it read before without calling it.
    QFile file(m_options.iniPath);
    // A file that does not exist yet ends here, so a first start makes no copy.
    if (!file.open(QIODevice::ReadOnly))
        return;
    QSettings::SettingsMap ignored;
    if (IniSettingsFormat::read(file.readAll(), ignored))
        return;
    // Keep the damaged file aside: the next write replaces it with what could be read.
    const QString keep = m_options.iniPath + QStringLiteral(".bad");
    // QFile::copy does not overwrite, so an older copy has to go first. Only the latest damaged
    // file is therefore kept.
    QFile::remove(keep);
    const bool kept = QFile::copy(m_options.iniPath, keep);
    qWarning() << "Settings file is malformed, using what could be read; copy kept:" << kept
               << keep;
}

GlobalConfig::~GlobalConfig()
{
    // Writes out values that were set without a flush; the lock waits for an access still running
    // in another thread.
    QMutexLocker locker(&m_mutex);
    m_settings->sync();
}

QString GlobalConfig::fileName() const
{
    return m_options.iniPath;
}

// The caller must hold m_mutex: beginGroup changes the state of the shared QSettings object, and a
// second thread arriving before endGroup would look under the wrong group. A missing key gives an
// invalid QVariant, which readInt and readBool use to tell "not set" from "malformed".
QVariant GlobalConfig::readLocked(const char *group, const char *key) const
{
    m_settings->beginGroup(QLatin1String(group));
    const QVariant v = m_settings->value(QLatin1String(key));
    m_settings->endGroup();
    return v;
}

// The caller must hold m_mutex, for the same reason as in readLocked. Nothing is forced to disk
// here; that takes a sync.
void GlobalConfig::writeLocked(const char *group, const char *key, const QVariant &value)
{
    m_settings->beginGroup(QLatin1String(group));
    m_settings->setValue(QLatin1String(key), value);
    m_settings->endGroup();
}

QString GlobalConfig::readString(const char *group, const char *key) const
{
    QMutexLocker locker(&m_mutex);
    const QVariant v = readLocked(group, key);
    // An unquoted value with commas comes back as a list.
    if (v.type() == QVariant::StringList)
        return v.toStringList().join(QStringLiteral(", "));
    // A missing key gives an empty string, so callers cannot tell it from a stored empty value.
    return v.toString();
}

int GlobalConfig::readInt(const char *group, const char *key, int def) const
{
    QMutexLocker locker(&m_mutex);
    const QVariant v = readLocked(group, key);
    if (!v.isValid())
        return def;
    bool ok = false;
    // Going through text treats a stored int and the file's "12" alike. A value like "1,5" was
    // read as a list, has no single text, and so ends in the default with a warning.
    const int value = v.toString().trimmed().toInt(&ok);
    if (!ok) {
        qWarning() << "Setting" << group << key << "is not a number, using" << def;
        return def;
    }
    return value;
}

bool GlobalConfig::readBool(const char *group, const char *key, bool def) const
{
    QMutexLocker locker(&m_mutex);
    const QVariant v = readLocked(group, key);
    // A missing flag gives the default silently; only a value that is present but unreadable is
    // worth a warning.
    if (!v.isValid())
        return def;
    bool ok = false;
    const bool value = parseBool(v, &ok);
    if (!ok) {
        qWarning() << "Setting" << group << key << "is not a flag, using" << def;
        return def;
    }
    return value;
}

// Takes the mutex itself, so it must not be called while the mutex is held. Without flush the
// value may stay in memory until a later sync.
void GlobalConfig::write(const char *group, const char *key, const QVariant &value, bool flush)
{
    QMutexLocker locker(&m_mutex);
    writeLocked(group, key, value);
    if (flush)
        m_settings->sync();
}

// Keeps the stored folder while it is an existing, writable directory; otherwise picks a new one,
// creates it and stores it. Every readString and write call locks on its own, so this must run
// without the mutex held.
void GlobalConfig::InitDataSaveDir()
{
    const QString current = readString(kDataCacheDir, kDataCacheDir);
    const QFileInfo currentInfo(current);
    QString chosen = current;
    if (current.isEmpty() || !currentInfo.isDir() || !currentInfo.isWritable()) {
        const QString appName = QCoreApplication::applicationName();
        const QString fallback = m_options.dataFolder + QDir::separator() + appName
                                 + QDir::separator();
        // Per machine volume choice only where the query is given: on a shared Linux system a
        // root-level folder would be shared by every user.
        chosen = m_options.volumes
                     ? PickCacheRoot(m_options.volumes(), m_options.dataFolder, appName)
                     : fallback;
        bool made = FileUtility::MakePath(chosen);
        // The picked volume may refuse a new folder at its root, so the per-user folder is tried
        // next. If that fails too, its path is still stored and the failure is only logged.
        if (!made && chosen != fallback) {
            chosen = fallback;
            made = FileUtility::MakePath(chosen);
        }
        qInfo().noquote() << "Data save dir: " + chosen + " result: "
                                 + (made ? QStringLiteral("true") : QStringLiteral("false"));
        write(kDataCacheDir, kDataCacheDir, chosen);
    }
    // Rewritten on each run from the data folder, so a folder given to SetMediaCacheDir lasts only
    // until the next run of this method.
    write(kMediaCacheDir, kMediaCacheDir, QString(chosen + QStringLiteral("/Medias")));
}

QString GlobalConfig::GetDataCacheDir() const { return readString(kDataCacheDir, kDataCacheDir); }
// The folder is stored unchecked; the next InitDataSaveDir replaces it if it is not a writable
// directory. The media folder follows only then.
void GlobalConfig::SetDataCacheDir(const QString &dir) { write(kDataCacheDir, kDataCacheDir, dir); }
QString GlobalConfig::GetMediaCacheDir() const { return readString(kMediaCacheDir, kMediaCacheDir); }
void GlobalConfig::SetMediaCacheDir(const QString &dir) { write(kMediaCacheDir, kMediaCacheDir, dir); }

int GlobalConfig::GetDeviceDetectedFlag() const { return readInt(kDevice, "DEVICE_DETECTED_FLAG", 0); }
void GlobalConfig::SetDeviceDetectedFlag(int flag) { write(kDevice, "DEVICE_DETECTED_FLAG", flag); }
QString GlobalConfig::GetCamera() const { return readString(kDevice, "CAMERA"); }
void GlobalConfig::SetCamera(const QString &name) { write(kDevice, "CAMERA", name); }
QString GlobalConfig::GetMic() const { return readString(kDevice, "MIC"); }
void GlobalConfig::SetMic(const QString &name) { write(kDevice, "MIC", name); }
QString GlobalConfig::GetSpeaker() const { return readString(kDevice, "SPEAKER"); }
void GlobalConfig::SetSpeaker(const QString &name) { write(kDevice, "SPEAKER", name); }

int GlobalConfig::GetHighestSuperSwineScore() const
{
    return readInt("HIGHEST_SUPER_SWINE", "HIGHEST_SUPER_SWINE", 0);
}
void GlobalConfig::SetHighestSuperSwineScore(int score)
{
    write("HIGHEST_SUPER_SWINE", "HIGHEST_SUPER_SWINE", score);
}
QString GlobalConfig::GetUploadOpenDir() const { return readString("UPLOAD_OPEN_DIR", "UPLOAD_OPEN_DIR"); }
void GlobalConfig::SetUploadOpenDir(const QString &dir) { write("UPLOAD_OPEN_DIR", "UPLOAD_OPEN_DIR", dir); }

bool GlobalConfig::GetAutoOpenGL() const { return readBool("AUTO_OPENGL_V4", "AUTO_OPENGL_V4", false); }
// Flushed at once, so the choice is on disk even if the process ends without reaching the
// destructor.
void GlobalConfig::SetAutoOpenGL(bool on) { write("AUTO_OPENGL_V4", "AUTO_OPENGL_V4", on, true); }
bool GlobalConfig::GetFaceBeautyEnabled() const { return readBool("FACE_BEAUTY", "FACE_BEAUTY_ENABLE_V2", true); }
void GlobalConfig::SetFaceBeautyEnabled(bool on) { write("FACE_BEAUTY", "FACE_BEAUTY_ENABLE_V2", on); }
bool GlobalConfig::GetFaceMirror() const { return readBool("FACE_MIRROR", "FACE_MIRROR", false); }
void GlobalConfig::SetFaceMirror(bool on) { write("FACE_MIRROR", "FACE_MIRROR", on, true); }
bool GlobalConfig::GetHighDpiScaling() const { return readBool("HIGH_DPI_SCALING", "HIGH_DPI_SCALING", false); }
void GlobalConfig::SetHighDpiScaling(bool on) { write("HIGH_DPI_SCALING", "HIGH_DPI_SCALING", on, true); }

int GlobalConfig::GetCoursewareUnpackMegabytes() const
{
    const int value = readInt("COURSEWARE_UNPACK", "MAX_MEGABYTES", kDefaultCoursewareUnpackMegabytes);
    // The setter stores any number, so the range is enforced here: a stored 0 or -5 reads as 2048.
    return value > 0 ? value : kDefaultCoursewareUnpackMegabytes;
}

void GlobalConfig::SetCoursewareUnpackMegabytes(int megabytes)
{
    write("COURSEWARE_UNPACK", "MAX_MEGABYTES", megabytes);
}

int GlobalConfig::GetCoursewareUnpackEntries() const
{
    const int value = readInt("COURSEWARE_UNPACK", "MAX_ENTRIES", kDefaultCoursewareUnpackEntries);
    return value > 0 ? value : kDefaultCoursewareUnpackEntries;
}

void GlobalConfig::SetCoursewareUnpackEntries(int entries)
{
    write("COURSEWARE_UNPACK", "MAX_ENTRIES", entries);
}

QStringList GlobalConfig::GetWebIdentityHosts() const
{
    QStringList hosts;
    // readString has already joined a bare comma list with ", ", so splitting and trimming handles
    // quoted and unquoted text alike. "Host1, ,host2" gives "host1" and "host2", and an unset key
    // gives an empty list.
    for (const QString &host : readString("COURSEWARE", "WEB_IDENTITY_HOSTS").split(QLatin1Char(','))) {
        const QString trimmed = host.trimmed().toLower();
        if (!trimmed.isEmpty())
            hosts << trimmed;
    }
    return hosts;
}

void GlobalConfig::SetWebIdentityHosts(const QStringList &hosts)
{
    // Stored as one string; its commas make the writer put it in quotes, so it comes back whole
    // and not as a list.
    write("COURSEWARE", "WEB_IDENTITY_HOSTS", hosts.join(QLatin1Char(',')), true);
}

void GlobalConfig::GetLoginInfo(QString &account, QByteArray &pwd, int &flag) const
{
    // Must stay ahead of the lock below: readString takes the same non-recursive mutex and would
    // deadlock after it.
    account = readString(kUserInfo, "account");
    // The bytes are the protected form made by protectRememberedPassword; they are handed
    // back as stored and only the login code turns them into a password.
    QMutexLocker locker(&m_mutex);
    pwd = readLocked(kUserInfo, "pwd").toByteArray();
    flag = readLocked(kUserInfo, "flag").toInt();
    // A missing or non-numeric flag reads as 0 and fails this test. Password and flag are reset
    // together, so a caller never gets a flag without a sealed password; the account is returned
    // either way.
    if ((flag != 1 && flag != 2) || !PasswordProtection::isSealed(pwd)) {
        pwd.clear();
        flag = 0;
    }
}

void GlobalConfig::SetLoginInfo(const QString &account, const QByteArray &pwd, int flag)
{
    // Held over all three writes and the sync, so another thread cannot read the new password with
    // the old flag.
    QMutexLocker locker(&m_mutex);
    // Only the sealed form is ever written: a password in any other form is dropped.
    const bool remembered = (flag == 1 || flag == 2) && PasswordProtection::isSealed(pwd);
    writeLocked(kUserInfo, "account", account);
    writeLocked(kUserInfo, "pwd", remembered ? pwd : QByteArray());
    // A dropped password also drops its flag: flag 2 with an unsealed password is stored as an
    // empty pwd and 0.
    writeLocked(kUserInfo, "flag", remembered ? flag : 0);
    m_settings->sync();
}

QString GlobalConfig::GetAvatar() const { return readString(kUserInfo, "avatar"); }
void GlobalConfig::SetAvatar(const QString &url) { write(kUserInfo, "avatar", url); }
QString GlobalConfig::GetNickName() const { return readString(kUserInfo, "nick_name"); }
void GlobalConfig::SetNickName(const QString &name) { write(kUserInfo, "nick_name", name); }

} // namespace OV
