/*
 * Drives an update as a chain of steps on the event loop: the first show starts a check, the check
 * picks the first entry newer than the installed version, and each finished download installs its
 * file and starts the next step. m_index marks the current entry, and running past the end of
 * m_patches means success. m_busy is set when an update starts and cleared by updateResult, so
 * checks and further starts are ignored meanwhile. If a pending entry asks for a total update, the
 * installer of the newest entry replaces the patch chain. One transfer exists at a time, owned
 * through m_transfer.
 */
#include "updater/updater.h"

#include "base/appchannel.h"
#include "base/fileutility.h"
#include "base/httptransfer.h"
#include "base/locale.h"
#include "base/singleapplication.h"
#include "base/updatelaunch.h"
#include "base/installsafety.h"
#include "updater/installtransaction.h"
#include "updater/myprogress.h"
#include "updater/updatersettings.h"
#include "updater/ziputil.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QLabel>
#include <QMouseEvent>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QPushButton>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTimer>
#include <QtDebug>

#include <algorithm>

// Resources of a static library must be registered by hand, outside any namespace.
static void initUpdaterResources()
{
    Q_INIT_RESOURCE(updater);
}

namespace OV {
namespace {
// Assumed when the version file cannot be opened, so entries above this version count as pending.
constexpr char kDefaultInstalledVersion[] = "2.0.2.13";
constexpr char kUploaderKey[] = "mervik_classroom_uploader";
constexpr int kCheckDelayMs = 500;

// Gives useful text only after loadUpdaterStrings has filled the table.
QString tr_(const char *key)
{
    return Locale::instance().GetStringFromID(QString::fromLatin1(key));
}

// Object names are what style sheet selectors match, as updateResult does for lbResultIcon;
// renaming a widget cuts it off from its styling. With no alignment given, QLabel keeps its
// default.
QLabel *label(QWidget *parent, const char *name, const QRect &geometry, Qt::Alignment alignment = {})
{
    auto *widget = new QLabel(parent);
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(geometry);
    if (alignment)
        widget->setAlignment(alignment);
    return widget;
}

QPushButton *button(QWidget *parent, const char *name, const QRect &geometry, const QString &text = {})
{
    auto *widget = new QPushButton(text, parent);
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(geometry);
    widget->setCursor(Qt::PointingHandCursor);
    return widget;
}

bool sameDigest(const QString &path, const QString &digest)
{
    // The length test refuses an entry whose digest is missing or cut short, even if hashing an
    // unreadable file gave an equally empty text. The listed digest may be in upper case; it is
    // lowered before comparing.
    return digest.size() == 32 && FileUtility::GetFileMd5(path) == digest.toLower();
}
} // namespace

void loadUpdaterStrings()
{
    // Has to come first: the string table loaded next is itself a resource, and the two names set
    // after it are read from that table.
    initUpdaterResources();
    Locale::instance().Load(QStringLiteral(":/Updater/Resources/Locales/zh-CN.txt"));
    QCoreApplication::setApplicationName(tr_("IDS_APP_NAME_EN"));
    QCoreApplication::setOrganizationDomain(tr_("IDS_ORG_DOMAIN"));
}

// Needs the application object and the loaded strings, since the font name comes from the table.
// If the style sheet cannot be opened, the widgets keep their default look.
void applyUpdaterStyle()
{
    QApplication::setFont(QFont(tr_("IDS_MICROSOFT_YAHEI")));
    QFile css(QStringLiteral(":/Updater/Resources/skin.css"));
    if (css.open(QIODevice::ReadOnly))
        qApp->setStyleSheet(QString::fromUtf8(css.readAll()));
}

Updater::Updater(const QPair<QString, QString> &paths, QWidget *parent)
    : QMainWindow(parent)
    , m_appDir(UpdaterSettings::normalizedAppDir(paths.first))
    , m_infoPath(paths.second)
    , m_manager(new QNetworkAccessManager(this))
{
    // The steps below rely on m_appDir ending in a slash, because "version" is appended to it
    // directly. m_patchDir carries its own final slash for the same reason, and removeDownloaded
    // counts on it.
    m_baseUrl = UpdaterSettings::updateBaseUrl(m_appDir);
    m_patchDir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
                 + QStringLiteral("/update/update_patch/");
    m_versionPath = m_appDir + QStringLiteral("version");
    setObjectName(QStringLiteral("Updater"));
    // The window must be created with new, since closing it deletes it. Callers that keep a
    // pointer need one that notices this, such as QPointer.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowMinimizeButtonHint
                   | Qt::WindowMaximizeButtonHint);
    setWindowTitle(tr_("IDS_APP_NAME"));
    setWindowIcon(QIcon(QStringLiteral(":/Updater/Resources/Icon/logo.ico")));
    setFixedSize(680, 397);
    buildWidgets();
    QDir().mkpath(m_patchDir);
    m_stack->setCurrentIndex(0);
    // There may be no instance object, in which case the window works without outside requests.
    // Passing this as the context ends the connection when the window is destroyed.
    if (SingleApplication *single = SingleApplication::instance()) {
        connect(single, &SingleApplication::messageAvailable, this, [this](const QString &message) {
            if (message != QLatin1String("app_show"))
                return;
            // show() alone would leave a minimized window minimized, so it is restored first.
            if (isMinimized())
                showNormal();
            show();
            raise();
            activateWindow();
        });
    }
    showCheckingState();
}

Updater::~Updater()
{
    disposeTransfer();
}

void Updater::buildWidgets()
{
    auto *central = new QWidget(this);
    central->setObjectName(QStringLiteral("centralWidget"));
    setCentralWidget(central);
    m_stack = new QStackedWidget(central);
    m_stack->setObjectName(QStringLiteral("stackedWidget"));
    m_stack->setGeometry(0, 50, 680, 331);

    // The three pages are created without a parent; addWidget below gives them to the stack, which
    // then owns them.
    auto *check = new QWidget;
    check->setObjectName(QStringLiteral("stCheckUpdate"));
    label(check, "lbLogo", {276, 10, 128, 128});
    m_lbName = label(check, "lbName", {225, 160, 230, 20}, Qt::AlignCenter);
    m_lbName->setText(tr_("IDS_APP_NAME"));
    m_lbUpdateInfo = label(check, "lbUpdateInfo", {145, 190, 390, 41}, Qt::AlignCenter);
    m_btnNotUpdate = button(check, "btnNotUpdate", {154, 260, 151, 51}, QStringLiteral("暂不更新"));
    m_btnUpdate = button(check, "btnUpdate", {370, 260, 151, 51}, QStringLiteral("立即升级"));
    m_btnReCheckUpdate = button(check, "btnReCheckUpdate", {250, 260, 180, 48}, QStringLiteral("重新检测"));

    auto *updating = new QWidget;
    updating->setObjectName(QStringLiteral("stUpdating"));
    label(updating, "lbBigIcon", {270, 10, 128, 128});
    m_lbUpdatePercent = label(updating, "lbUpdatePercent", {210, 150, 231, 31}, Qt::AlignCenter);
    m_lbUpdatePercent->setText(QStringLiteral("正在更新：0%"));
    m_progressBar = new MyProgress(updating);
    m_progressBar->setObjectName(QStringLiteral("progressBar"));
    m_progressBar->setGeometry(70, 190, 520, 4);
    m_progressBar->setFixedHeight(4);
    m_progressBar->setRange(0, 100);
    m_progressBar->setValue(0);
    m_lbUpdateText = label(updating, "lb_update_text", {140, 220, 381, 95}, Qt::AlignLeft | Qt::AlignTop);
    m_lbUpdateText->setWordWrap(true);
    m_lbUpdateText->setTextFormat(Qt::AutoText);

    auto *result = new QWidget;
    result->setObjectName(QStringLiteral("stUpdateResult"));
    m_lbResultIcon = label(result, "lbResultIcon", {130, 50, 106, 106});
    m_lbUpdateResult = label(result, "lbUpdateResult", {280, 70, 191, 41});
    m_lbResultText = label(result, "lbResultText", {280, 130, 331, 21});
    m_btnResult = button(result, "btnResult", {240, 252, 161, 51});

    // The order fixes the page numbers used elsewhere: 0 is the check, 1 the progress and 2 the
    // result.
    m_stack->addWidget(check);
    m_stack->addWidget(updating);
    m_stack->addWidget(result);

    QPushButton *min = button(central, "btnMin", {610, 10, 25, 25});
    QPushButton *close = button(central, "btnClose", {640, 10, 25, 25});
    connect(min, &QPushButton::clicked, this, &Updater::OnMinBtnClicked);
    connect(close, &QPushButton::clicked, this, &Updater::OnCloseBtnClicked);
    connect(m_btnNotUpdate, &QPushButton::clicked, this, &Updater::OnNotUpdateBtnClicked);
    connect(m_btnUpdate, &QPushButton::clicked, this, &Updater::OnUpdateBtnClicked);
    connect(m_btnReCheckUpdate, &QPushButton::clicked, this, &Updater::OnReCheckBtnClicked);
    connect(m_btnResult, &QPushButton::clicked, this, &Updater::OnUpdateReusultBtnClicked);
}

QString Updater::infoText() const
{
    return m_lbUpdateInfo->text();
}

QString Updater::installedVersion() const
{
    // Read anew on each call, so a check after a partly finished run sees the version written by
    // the last installed patch.
    QFile file(m_versionPath);
    if (!file.open(QIODevice::ReadOnly))
        return QString::fromLatin1(kDefaultInstalledVersion);
    // A trailing line break is not part of the version.
    return QString::fromUtf8(file.readAll()).trimmed();
}

void Updater::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // Showing the window again after hiding it must not start another check. The short delay lets
    // the window appear before the check runs, and the timer is dropped if the window is destroyed
    // first.
    if (m_firstShow) {
        m_firstShow = false;
        QTimer::singleShot(kCheckDelayMs, this, &Updater::checkUpdate);
    }
}

// The common starting state of a check: all three buttons are hidden, and the outcome then shows
// those it needs.
void Updater::showCheckingState()
{
    m_lbUpdateInfo->setText(tr_("IDS_CHECKING_UPDATE"));
    m_btnNotUpdate->hide();
    m_btnUpdate->hide();
    m_btnReCheckUpdate->hide();
}

void Updater::showCheckFailed()
{
    m_lbUpdateInfo->setText(tr_("IDS_CHECK_UPDATE_FAILED"));
    m_btnReCheckUpdate->show();
}

// One bad entry refuses the whole list, so an update never starts with part of it. The names are
// optional and may be empty, but a version is required because it becomes a folder in the download
// address and the content of the version file.
bool Updater::validList(const UpdateInfo &info) const
{
    for (const UpdateEntry &entry : info.patches) {
        const bool names = (entry.diffPatch.isEmpty() || InstallSafety::isPlainName(entry.diffPatch))
            && (entry.configUrl.isEmpty() || InstallSafety::isPlainName(entry.configUrl))
            && (entry.installer.isEmpty() || InstallSafety::isPlainName(entry.installer));
        if (!InstallSafety::isPlainVersion(entry.version) || !names) {
            // Cut to 40 characters, so a malformed list cannot flood the log.
            qCritical() << "updater: update list entry refused" << entry.version.left(40);
            return false;
        }
    }
    return true;
}

void Updater::checkUpdate()
{
    if (m_busy)
        return;
    showCheckingState();
    // A folder without the main program is not treated as an installation, so nothing is
    // downloaded or written for it.
    if (!UpdaterSettings::hasMainProgram(m_appDir)) {
        qCritical() << "updater: no main program in the installation folder";
        showCheckFailed();
        return;
    }
    UpdateInfo info;
    QFile file(m_infoPath);
    // Each step runs if the one before it succeeded. A failed parse may leave info partly filled,
    // which is why the fallback below sets all the fields that applyUpdateInfo reads.
    bool parsed = file.open(QIODevice::ReadOnly) && ParseUpdateInfo(file.readAll(), info) && validList(info);
    if (!parsed && m_haveList) {
        // A list read earlier in this run still tells what remains to install.
        info.latestVer = m_latestVer;
        info.installer = m_installer;
        info.patches = m_patches;
        parsed = true;
    }
    if (!parsed) {
        showCheckFailed();
        return;
    }
    applyUpdateInfo(info);
}

void Updater::applyUpdateInfo(const UpdateInfo &info)
{
    // Taken before the entries are compared. On a retry the list may be the same while this
    // version has moved on, and that is what skips patches already installed.
    const QString installed = installedVersion();
    m_index = -1;
    m_latestVer = info.latestVer;
    m_installer = info.installer;
    m_patches = info.patches;
    m_haveList = true;
    // Patches build up in ascending order, and the installer is later taken from the last entry,
    // so both paths depend on this sort. Being stable, it keeps entries of equal version in list
    // order.
    std::stable_sort(m_patches.begin(), m_patches.end(), [](const UpdateEntry &a, const UpdateEntry &b) {
        return CompareVersion(a.version, b.version) < 0;
    });
    // After sorting, everything from the first newer entry onwards is newer too. With 2.0.3
    // installed and entries 2.0.2, 2.0.3, 2.0.4 and 2.0.5, m_index becomes 2 and two entries
    // remain.
    for (int i = 0; i < m_patches.size(); ++i) {
        if (CompareVersion(m_patches.at(i).version, installed) == 1) {
            m_index = i;
            break;
        }
    }
    // Nothing to install: the main program is started again and this window goes away.
    if (m_index < 0) {
        m_lbUpdateInfo->setText(tr_("IDS_NO_UPDATE"));
        RelaunchMainProgram(m_appDir);
        close();
        return;
    }
    m_lbUpdateInfo->setText(tr_("IDS_FIND_UPDATE"));
    bool force = false;
    m_totalUpdate = false;
    // Flags on entries already installed do not count. A single pending total update switches the
    // whole run to the installer, and a single forced entry removes the choice to decline.
    for (int i = m_index; i < m_patches.size(); ++i) {
        m_totalUpdate = m_totalUpdate || m_patches.at(i).totalUpdate;
        force = force || m_patches.at(i).forceUpdate;
    }
    if (m_totalUpdate || force) {
        OnUpdateBtnClicked();
        return;
    }
    m_btnNotUpdate->show();
    m_btnUpdate->show();
}

void Updater::OnUpdateBtnClicked()
{
    if (m_busy)
        return;
    // Files of a running program must not be replaced. m_busy is still false here, so the update
    // can be requested again once the program has ended.
    if (AppChannel::IsAppRunning(QString::fromLatin1(kMainProgramKey))) {
        m_lbUpdateInfo->setText(tr_("IDS_APP_NAME") + tr_("IDS_APP_RUNNING"));
        return;
    }
    const QString uploader = QString::fromLatin1(kUploaderKey);
    // The uploader is asked to exit, but its end is not waited for.
    if (AppChannel::IsAppRunning(uploader))
        AppChannel::SendAppMsg(uploader, QStringLiteral("app_exit"));
    // Set before the first download starts, because a step with nothing to fetch can reach
    // updateResult, which clears it, before this method returns.
    m_busy = true;
    m_progressBar->setValue(0);
    m_lbUpdatePercent->setText(QStringLiteral("正在更新：0%"));
    m_stack->setCurrentIndex(1);
    if (m_totalUpdate)
        downloadInstaller();
    else
        downLoadPatchs();
}

QString Updater::entryUrl(const UpdateEntry &entry, const QString &name) const
{
    // The base address is joined without a separator and so must end in a slash. Version 2.0.4 and
    // name patch.zip add 2.0.4/patch.zip to it.
    return m_baseUrl + entry.version + QLatin1Char('/') + name;
}

CHttpTransfer *Updater::startDownload(const QString &url, void (Updater::*onSuccess)(const QString &))
{
    // Drops the previous transfer, so m_transfer names the one whose file a failure has to remove.
    disposeTransfer();
    auto *transfer = new CHttpTransfer(m_manager, this);
    transfer->setStallTimeoutMs(UpdaterSettings::stallTimeoutMs());
    // Queued, so the handler, which releases the transfer and may start the next one, runs after
    // the emitting code has returned.
    connect(transfer, &CHttpTransfer::sig_downloadSucc, this, onSuccess, Qt::QueuedConnection);
    connect(transfer, &CHttpTransfer::sig_downloadPro, this, &Updater::OnDownloadProgress);
    connect(transfer, &CHttpTransfer::sig_downloadFailed, this, &Updater::OnDownloadFailed);
    m_transfer = transfer;
    // The folder may have been removed since the window was built.
    QDir().mkpath(m_patchDir);
    if (!transfer->httpDownload(url, m_patchDir)) {
        qCritical() << "updater: download refused";
        // Reported from the event loop, so a refused address ends the same way as a network
        // failure, after the caller has returned.
        QTimer::singleShot(0, this, [this] { OnDownloadFailed(-1, QStringLiteral("bad address")); });
    }
    return transfer;
}

void Updater::disposeTransfer()
{
    // deleteLater rather than delete, because this is also reached from a slot called by the
    // transfer's own signal. Clearing the pointer at once keeps a second call harmless.
    if (m_transfer)
        m_transfer->deleteLater();
    m_transfer = nullptr;
}

// Removes an archive together with the folder named like it without the extension: patch.zip and
// patch.
void Updater::removeDownloaded(const QString &filePath)
{
    QFile::remove(filePath);
    const int dot = filePath.lastIndexOf(QLatin1Char('.'));
    // The dot must lie inside the file name and after its first character. For a name such as .zip
    // the part before the dot would be the whole patch folder, and for a name without a dot it
    // could be a parent path.
    if (dot > m_patchDir.size())
        FileUtility::RemoveDirectory(filePath.left(dot));
}

// Calls back into downLoadPatchs, so entries with nothing to fetch are passed over until one
// starts a download or the list ends.
void Updater::advance()
{
    ++m_index;
    downLoadPatchs();
}

void Updater::downLoadPatchs()
{
    // Running past the last entry is how the chain reports success.
    if (m_index < 0 || m_index >= m_patches.size()) {
        updateResult(true);
        return;
    }
    const UpdateEntry &entry = m_patches.at(m_index);
    // An entry can carry a patch, a configuration file or both. The patch goes first, and its
    // success handler then asks for the configuration. A patch of size 0 counts as absent.
    if (!entry.diffPatch.isEmpty() && entry.diffPatchSize != 0) {
        m_lbUpdateText->setText(entry.updateLog);
        startDownload(entryUrl(entry, entry.diffPatch), &Updater::OnGetpatchSucc);
        return;
    }
    if (!entry.configUrl.isEmpty()) {
        downLoadConfig(entryUrl(entry, entry.configUrl));
        return;
    }
    advance();
}

void Updater::OnGetpatchSucc(const QString &filePath)
{
    disposeTransfer();
    // The slot is public and its signal is queued, so the index is checked again instead of
    // trusting the state at the start of the download.
    if (m_index < 0 || m_index >= m_patches.size())
        return;
    // A copy, so the entry stays valid through the calls below, whatever happens to the list.
    const UpdateEntry entry = m_patches.at(m_index);
    // The size is compared first, which spares hashing a file of the wrong length. Nothing is
    // unpacked until both match.
    if (quint64(QFileInfo(filePath).size()) != entry.diffPatchSize || !sameDigest(filePath, entry.md5File)) {
        qCritical() << "updater: patch size or digest mismatch" << entry.version;
        removeDownloaded(filePath);
        updateResult(false);
        return;
    }
    QString unpackDir;
    if (!zipUncompress(filePath, unpackDir)) {
        removeDownloaded(filePath);
        updateResult(false);
        return;
    }
    // The version file goes in with the patch's files, so a retry starts after this patch.
    QFile version(unpackDir + QStringLiteral("/version"));
    // Compared in UTF-8 bytes, which is what write() counts; a short write stops the patch from
    // being installed.
    bool ok = version.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && version.write(entry.version.toUtf8()) == entry.version.toUtf8().size();
    // Closing flushes the buffered text to disk before the transaction copies the file.
    version.close();
    InstallTransaction transaction(unpackDir, m_appDir);
    // collect() has to list the staged files before apply() can install them. If the version file
    // failed, neither runs and the installation folder is left alone.
    ok = ok && transaction.collect() && transaction.apply();
    // Done after apply(), since the folder removed here may be the staging the transaction reads
    // from, and done on failure too, so a retry starts with a fresh download.
    removeDownloaded(filePath);
    if (!ok) {
        qCritical() << "updater: patch not installed" << entry.version << transaction.error();
        updateResult(false);
        return;
    }
    if (!entry.configUrl.isEmpty())
        downLoadConfig(entryUrl(entry, entry.configUrl));
    else
        advance();
}

void Updater::downLoadConfig(const QString &url)
{
    startDownload(url, &Updater::OnGetconfigSucc);
}

void Updater::OnGetconfigSucc(const QString &filePath)
{
    disposeTransfer();
    if (m_index < 0 || m_index >= m_patches.size())
        return;
    const UpdateEntry entry = m_patches.at(m_index);
    // Checked before the file name is looked at, so a script whose digest differs is never run.
    if (!sameDigest(filePath, entry.configMd5)) {
        qCritical() << "updater: configuration script digest mismatch" << entry.version;
        QFile::remove(filePath);
        updateResult(false);
        return;
    }
    // Files of other kinds are logged and removed, and the chain goes on.
    if (filePath.endsWith(QLatin1String(".sh"))) {
        QProcess script;
        script.setWorkingDirectory(m_patchDir);
        script.setProcessChannelMode(QProcess::ForwardedChannels);
        // Run through the shell, so the file needs no execute permission. The script receives the
        // installation folder as its first argument and starts in the patch folder.
        script.start(QStringLiteral("/bin/sh"), {filePath, m_appDir});
        if (!script.waitForStarted()) {
            QFile::remove(filePath);
            updateResult(false);
            return;
        }
        // Blocks this thread, and with it the window, for up to the configured time. After kill()
        // the second wait lets the process end before the QProcess object is destroyed.
        if (!script.waitForFinished(UpdaterSettings::scriptWaitMs())) {
            qCritical() << "updater: configuration script still running, ended";
            script.kill();
            script.waitForFinished();
        }
    } else {
        qDebug() << "updater: configuration file not run" << QFileInfo(filePath).fileName();
    }
    QFile::remove(filePath);
    advance();
}

void Updater::downloadInstaller()
{
    if (m_patches.isEmpty()) {
        updateResult(false);
        return;
    }
    // The highest version after sorting. Its installer is used even when an older pending entry
    // was the one asking for a total update.
    const UpdateEntry &last = m_patches.last();
    m_lbUpdateText->setText(last.updateLog);
    if (last.installer.isEmpty()) {
        updateResult(false);
        return;
    }
    startDownload(entryUrl(last, last.installer), &Updater::OnGetInstallerSucc);
}

void Updater::OnGetInstallerSucc(const QString &filePath)
{
    disposeTransfer();
    // The list is tested first because last() must not be called on an empty one.
    if (m_patches.isEmpty() || !sameDigest(filePath, m_patches.last().installerMd5)) {
        qCritical() << "updater: installer digest mismatch";
        QFile::remove(filePath);
        updateResult(false);
        return;
    }
    bool started = false;
    // A script is handed to the shell as it is. Another file is started directly, so it first gets
    // execute permission for its owner and the current user.
    if (filePath.endsWith(QLatin1String(".sh"))) {
        started = QProcess::startDetached(QStringLiteral("/bin/sh"), {filePath}, m_patchDir);
    } else {
        QFile::setPermissions(filePath, QFile::permissions(filePath) | QFile::ExeOwner | QFile::ExeUser);
        started = QProcess::startDetached(filePath, {}, m_patchDir);
    }
    if (!started) {
        updateResult(false);
        return;
    }
    // The installer was started detached and goes on after this process ends. m_busy stays set, so
    // no further update starts while the window closes.
    close();
}

// The value belongs to the current transfer, so the bar starts again with each further file.
void Updater::OnDownloadProgress(int percent)
{
    m_progressBar->setValue(percent);
    m_lbUpdatePercent->setText(tr_("IDS_APP_UPDATING"));
}

void Updater::OnDownloadFailed(int code, const QString &errMsg)
{
    qCritical() << "updater: download failed" << code << errMsg;
    // The path has to be asked for before the transfer is released. The partial file is removed so
    // that it is not left in the patch folder.
    if (m_transfer)
        QFile::remove(m_transfer->filePath());
    disposeTransfer();
    updateResult(false);
}

// The common end of a run that stays in this window. Clearing m_busy is what lets the result
// button start a new check after a failure, and m_succeeded decides what that button does.
void Updater::updateResult(bool succeeded)
{
    m_busy = false;
    m_succeeded = succeeded;
    m_stack->setCurrentIndex(2);
    if (succeeded) {
        m_lbUpdateResult->setText(tr_("IDS_UPDATE_SUCCEED"));
        m_lbResultText->setText(tr_("IDS_UPDATE_COMPLETE").arg(tr_("IDS_APP_NAME")));
        m_btnResult->setText(tr_("IDS_EXPERIENCE_IMMEDIATELY"));
        m_lbResultIcon->setStyleSheet(
            QStringLiteral("QLabel#lbResultIcon{background-image: url(:/Updater/Resources/image/bg_succ.png);}"));
    } else {
        m_lbUpdateResult->setText(tr_("IDS_UPDATE_FAILED"));
        m_lbResultText->setText(tr_("IDS_RE_UPDATE"));
        m_btnResult->setText(tr_("IDS_CONFIRM"));
        m_lbResultIcon->setStyleSheet(
            QStringLiteral("QLabel#lbResultIcon{background-image: url(:/Updater/Resources/image/bg_failed.png);}"));
    }
}

void Updater::OnUpdateReusultBtnClicked()
{
    if (m_succeeded) {
        RelaunchMainProgram(m_appDir);
        close();
        return;
    }
    // Checks from the beginning rather than repeating the failed step: the version file is read
    // again, so patches installed before the failure are left out.
    m_stack->setCurrentIndex(0);
    checkUpdate();
}

void Updater::OnNotUpdateBtnClicked()
{
    RelaunchMainProgram(m_appDir);
    close();
}

void Updater::OnReCheckBtnClicked()
{
    checkUpdate();
}

void Updater::OnCloseBtnClicked()
{
    close();
}

void Updater::OnMinBtnClicked()
{
    showMinimized();
}

void Updater::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        // The window has no frame to drag, so it is moved by hand. Pressed at (130, 120) with the
        // window at (100, 100), the offset is (30, 20); moving to (200, 150) puts the window at
        // (170, 130).
        m_dragOffset = event->globalPos() - pos();
        m_dragging = true;
    }
    QMainWindow::mousePressEvent(event);
}

void Updater::mouseMoveEvent(QMouseEvent *event)
{
    if (m_dragging)
        move(event->globalPos() - m_dragOffset);
    QMainWindow::mouseMoveEvent(event);
}

void Updater::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        m_dragging = false;
    QMainWindow::mouseReleaseEvent(event);
}

} // namespace OV
