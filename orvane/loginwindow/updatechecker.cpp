/*
 * Downloads a small description file from the update host, decides from it whether the installed
 * program must change, and if so starts a copy of the updater. checkUpdate and checkHotfix both go
 * through fetch, which reuses one download helper and routes its result to the slots of the
 * requested kind. Those slots parse the file, compare it with the version file or with the hashes
 * of files in the program folder, and end in one success or failure signal. The two checks must
 * run one after the other, because a new fetch disconnects the slots of the previous one.
 */
#include "orvane/loginwindow/updatechecker.h"

#include "base/fileutility.h"
#include "base/processstart.h"
#include "base/updateinfo.h"
#include "base/updatelaunch.h"
#include "orvane/http/downloadhelper.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QUrl>
#include <QtDebug>

namespace OV {
namespace {

const char kUpdatePath[] = "client/classroom-pc/";
const char kHotfixPath[] = "client/classroom-pc/hotfix/";
constexpr int kFirstTestEnv = 1; // CONFIG, DEV and TEST read the QA list
constexpr int kLastTestEnv = 3;
constexpr int kNoUpdateListCode = 5;
constexpr int kFetchFailedCode = 4;

// Accepts https for whatever host, and plain http for the two literal loopback addresses. The name
// localhost is refused, since the text is compared and nothing is resolved.
bool isTrustedHost(const QUrl &url)
{
    if (url.scheme() == QLatin1String("https"))
        return true;
    const QString host = url.host();
    return url.scheme() == QLatin1String("http")
        && (host == QLatin1String("127.0.0.1") || host == QLatin1String("::1"));
}

// A hot-fix entry names a file inside the program folder, never outside it.
bool staysInside(const QString &relativePath)
{
    // A backslash is refused wherever the path would lead, so entries have to be written with
    // forward slashes.
    if (relativePath.isEmpty() || QDir::isAbsolutePath(relativePath) || relativePath.contains(QLatin1Char('\\')))
        return false;
    // Inner steps are resolved before the test: a/../b becomes b and passes, while a/../../b
    // becomes ../b and is refused. Testing for the slash as well lets a file named ..b through.
    const QString clean = QDir::cleanPath(relativePath);
    return clean != QLatin1String("..") && !clean.startsWith(QLatin1String("../"));
}

} // namespace

UpdateChecker::UpdateChecker(QObject *parent)
    : QObject(parent)
{
    // The data folder's path contains the application name, so that name must be set before a
    // checker is built.
    const QString folder = dataDir() + QStringLiteral("/update/update_patch/");
    QDir().mkpath(folder);
    m_updateListPath = folder + QStringLiteral("update_info");
}

QString UpdateChecker::dataDir()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

QString UpdateChecker::programDir() const
{
    return m_programDir.isEmpty() ? QCoreApplication::applicationDirPath() : m_programDir;
}

QString UpdateChecker::updateHost() const
{
    // An empty variable counts as unset. An override still has to pass the scheme test in fetch.
    QString host = qEnvironmentVariable(kUpdateHostVariable);
    if (host.isEmpty())
        host = QString::fromLatin1(kDefaultUpdateHost);
    // The paths are appended without a separator, so a host given without its final slash gets one
    // here.
    if (!host.endsWith(QLatin1Char('/')))
        host += QLatin1Char('/');
    return host;
}

QString UpdateChecker::updateListUrl(int env) const
{
    // Values 1, 2 and 3 select update_info_qa; 0, 4 or a negative value select update_info.
    const bool testList = env >= kFirstTestEnv && env <= kLastTestEnv;
    return updateHost() + QLatin1String(kUpdatePath)
        + (testList ? QStringLiteral("update_info_qa") : QStringLiteral("update_info"));
}

QString UpdateChecker::hotfixInfoUrl() const
{
    return updateHost() + QLatin1String(kHotfixPath) + QStringLiteral("hotfix_info");
}

QString UpdateChecker::localVersion() const
{
    // When the file cannot be opened, kDefaultVersion takes its place, so both checks still have a
    // version to compare.
    QFile file(programDir() + QStringLiteral("/version"));
    if (!file.open(QIODevice::ReadOnly))
        return QString::fromLatin1(kDefaultVersion);
    // A version file usually ends in a line break; it must still match a hot fix's target.
    return QString::fromUtf8(file.readAll()).trimmed();
}

void UpdateChecker::fetch(Fetch kind, const QString &url, const QString &target)
{
    // Dropping the old connections keeps the reused helper from calling a slot twice, or from
    // handing a result to the slots of the other kind.
    if (!m_download)
        m_download = new DownloadHelper(this);
    else
        m_download->disconnect(this);
    if (kind == Fetch::UpdateList) {
        connect(m_download, &DownloadHelper::signal_downloadFileSucceed, this, &UpdateChecker::slt_GetversionSucc);
        connect(m_download, &DownloadHelper::signal_downloadFileNetError, this, &UpdateChecker::slt_GetversionFailed);
    } else {
        connect(m_download, &DownloadHelper::signal_downloadFileSucceed, this,
                &UpdateChecker::onFetchHotfixInfoSucceed);
        connect(m_download, &DownloadHelper::signal_downloadFileNetError, this,
                &UpdateChecker::onFetchHotfixInfoFailed);
    }
    // A refused host is reported through the usual failure slot, but queued, so the signal comes
    // from the event loop after checkUpdate or checkHotfix has returned. Code -1 is not 404, so an
    // update check reports it as kFetchFailedCode.
    if (!isTrustedHost(QUrl(url))) {
        qCritical() << "UpdateChecker: update host must use https:" << QUrl(url).host();
        // The lambda runs after the caller's temporary string is gone, so it needs its own copy.
        const QString path = target;
        QMetaObject::invokeMethod(
            this,
            [this, kind, path] {
                if (kind == Fetch::UpdateList)
                    slt_GetversionFailed(path, -1, QStringLiteral("untrusted update host"));
                else
                    onFetchHotfixInfoFailed(path, -1, QStringLiteral("untrusted update host"));
            },
            Qt::QueuedConnection);
        return;
    }
    m_download->DownloadFile(url, target);
}

void UpdateChecker::checkUpdate(int env)
{
    fetch(Fetch::UpdateList, updateListUrl(env), m_updateListPath);
}

void UpdateChecker::checkHotfix()
{
    const QString folder = dataDir() + QStringLiteral("/update/hotfix/temp/");
    QDir().mkpath(folder);
    fetch(Fetch::HotfixInfo, hotfixInfoUrl(), folder + QStringLiteral("hotfix_info"));
}

void UpdateChecker::slt_GetversionSucc(const QString &filePath)
{
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly)) {
        emit sig_checkUpdateFailed(kFetchFailedCode, QStringLiteral("update list cannot be opened"));
        return;
    }
    UpdateInfo info;
    // A list that cannot be read says nothing about being up to date.
    if (!ParseUpdateInfo(file.readAll(), info)) {
        qWarning() << "UpdateChecker: update list unreadable";
        emit sig_checkUpdateFailed(kFetchFailedCode, QStringLiteral("update list unreadable"));
        return;
    }
    // Only a result of -1 makes an update due; otherwise the check succeeds with false.
    const bool due = CompareVersion(localVersion(), info.latestVer) == -1;
    // The updater is started before success is emitted, so sig_checkUpdateSucceed(true) means that
    // the start has already worked.
    if (due && !installUpdate(filePath)) {
        emit sig_checkUpdateFailed(kFetchFailedCode, QStringLiteral("start updater failed"));
        return;
    }
    emit sig_checkUpdateSucceed(due);
}

void UpdateChecker::slt_GetversionFailed(const QString &, int code, const QString &msg)
{
    // A 404 is kept apart from other errors: it gives code 5, while a timeout or a refused host
    // gives 4.
    emit sig_checkUpdateFailed(code == 404 ? kNoUpdateListCode : kFetchFailedCode, msg);
}

void UpdateChecker::onFetchHotfixInfoSucceed(const QString &filePath)
{
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly)) {
        qInfo() << "UpdateChecker::onFetchHotfixInfoSucceed opne file failed";
        emit checkHotfixFailed();
        return;
    }
    HotfixInfo info;
    if (!ParseHotfixInfo(file.readAll(), info)) {
        qInfo() << "UpdateChecker::onFetchHotfixInfoSucceed parse file failed";
        emit checkHotfixFailed();
        return;
    }
    // The names are checked before the first hash is read, and one bad name refuses the whole hot
    // fix, even one meant for another version.
    for (const auto &entry : qAsConst(info.file_info)) {
        if (!staysInside(entry.first)) {
            qCritical() << "UpdateChecker: hot fix names a file outside the program folder:" << entry.first;
            emit checkHotfixFailed();
            return;
        }
    }
    bool due = false;
    if (info.target_version == localVersion()) {
        for (const auto &entry : qAsConst(info.file_info)) {
            // One differing file is enough. If the hashes all match, the fix is already in place
            // and nothing is started.
            if (!FileUtility::CheckFileMd5(programDir() + QLatin1Char('/') + entry.first, entry.second)) {
                due = true;
                break;
            }
        }
    }
    if (due && !installHotfix(filePath)) {
        emit checkHotfixFailed();
        return;
    }
    emit checkHotfixSucceed(due);
}

void UpdateChecker::onFetchHotfixInfoFailed(const QString &, int, const QString &)
{
    emit checkHotfixFailed();
}

bool UpdateChecker::startUpdater(const QString &folder, const QString &infoPath, bool hotfix)
{
    QDir().mkpath(folder);
    const QString updater = platformProgramName(QLatin1String(kUpdaterProgramName) + QLatin1String(".exe"));
    const QString source = programDir() + QLatin1Char('/') + updater;
    // Plain concatenation, so folder must end in a slash.
    const QString copy = folder + updater;
    // The updater replaces the program folder, so it runs from a copy of its own binary.
    if (!FileUtility::CopyFileReplacing(source, copy, true)) {
        qCritical() << "UpdateChecker: copy of the updater failed:" << source;
        return false;
    }
    QFile::setPermissions(copy, QFile::permissions(source) | QFile::ExeOwner);
    const QString argument = updaterArgument(programDir() + QLatin1Char('/'), infoPath, hotfix);
    // Results up to 32 count as failure, so 32 returns false and 33 goes on.
    if (StartProcessElevated(copy, argument, folder) <= 32) {
        qCritical() << "UpdateChecker: start of the updater failed:" << copy;
        return false;
    }
    return true;
}

bool UpdateChecker::installUpdate(const QString &updateInfoPath)
{
    return startUpdater(dataDir() + QStringLiteral("/update/temp/"), updateInfoPath, false);
}

bool UpdateChecker::installHotfix(const QString &hotfixInfoPath)
{
    return startUpdater(dataDir() + QStringLiteral("/update/hotfix/temp/"), hotfixInfoPath, true);
}

} // namespace OV
