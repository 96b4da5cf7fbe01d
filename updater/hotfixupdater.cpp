/*
 * Carries one hotfix from its information file to replaced program files and a relaunch. start
 * checks the information, then either reuses a package already on disk or downloads it; both ways
 * lead to installPackage, which verifies and unpacks it and hands the folder to
 * InstallTransaction. Success and failure both end in finish, where m_finished lets only the first
 * call act. File and folder names are derived from m_info, so validInfo must accept it before
 * those paths are used.
 */
#include "updater/hotfixupdater.h"

#include "base/fileutility.h"
#include "base/httptransfer.h"
#include "base/updatelaunch.h"
#include "base/installsafety.h"
#include "updater/installtransaction.h"
#include "updater/updatersettings.h"
#include "updater/ziputil.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QUrl>
#include <QtDebug>

namespace OV {

// Needs an existing QCoreApplication, because the updater's own folder is taken from it. The
// package is kept in that folder, while m_appDir is the installation being changed.
HotfixUpdater::HotfixUpdater(const QString &appDir, QObject *parent)
    : QObject(parent)
    , m_manager(new QNetworkAccessManager(this))
    , m_appDir(UpdaterSettings::normalizedAppDir(appDir))
    , m_ownDir(QCoreApplication::applicationDirPath())
{
}

HotfixUpdater::~HotfixUpdater() = default;

QString HotfixUpdater::packagePath() const
{
    // The name is percent-decoded, so a%20b.zip is stored as "a b.zip". validInfo tests the same
    // decoded form, which makes the name checked the name used.
    return m_ownDir + QLatin1Char('/') + QUrl(m_info.package_url).fileName(QUrl::FullyDecoded);
}

QString HotfixUpdater::hotfixDir() const
{
    return m_ownDir + QStringLiteral("/hotfix_") + m_info.target_version;
}

bool HotfixUpdater::validInfo() const
{
    const QUrl url(m_info.package_url);
    if (!InstallSafety::isPlainVersion(m_info.target_version)) {
        qCritical() << "hotfix: target_version refused";
        return false;
    }
    if (!url.isValid() || (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http"))
        || !InstallSafety::isPlainName(url.fileName(QUrl::FullyDecoded))) {
        qCritical() << "hotfix: package_url refused";
        return false;
    }
    // An MD5 digest is 32 hexadecimal characters. Only the length is tested here; wrong characters
    // show up later as a mismatch.
    if (m_info.package_md5.size() != 32) {
        qCritical() << "hotfix: package_md5 missing";
        return false;
    }
    // One refused entry refuses the whole hotfix. An empty list passes, leaving the package digest
    // as the only content check.
    for (const auto &file : m_info.file_info) {
        QString relative;
        if (!InstallSafety::normalizeRelativePath(file.first, &relative) || file.second.size() != 32) {
            qCritical() << "hotfix: file_info entry refused" << file.first.left(80);
            return false;
        }
    }
    return true;
}

// Can emit finished before it returns, on an early failure or when a package on disk is installed
// directly, so receivers must be connected beforehand.
void HotfixUpdater::start(const QString &infoPath)
{
    if (!UpdaterSettings::hasMainProgram(m_appDir)) {
        qCritical() << "hotfix: no main program in the installation folder";
        finish(false);
        return;
    }
    QFile file(infoPath);
    if (!file.open(QIODevice::ReadOnly)) {
        qCritical() << "hotfix: information cannot be read";
        finish(false);
        return;
    }
    // The order matters: parsing fills m_info, which validInfo then reads.
    if (!ParseHotfixInfo(file.readAll(), m_info) || !validInfo()) {
        qCritical() << "hotfix: information not valid";
        finish(false);
        return;
    }
    const QString package = packagePath();
    // A package left from an earlier run saves the download if its digest matches. Otherwise it
    // must be deleted first, and the run ends if that fails.
    if (QFileInfo::exists(package)) {
        if (FileUtility::CheckFileMd5(package, m_info.package_md5)) {
            installPackage(package);
            return;
        }
        if (!QFile::remove(package)) {
            finish(false);
            return;
        }
    }
    downloadPackage(m_info.package_url, m_ownDir + QLatin1Char('/'));
}

void HotfixUpdater::downloadPackage(const QString &url, const QString &folder)
{
    // Created and connected once, so a further call would not attach the handlers twice. Queued
    // connections run the handlers from the event loop, after the transfer's own code has
    // returned.
    if (!m_transfer) {
        m_transfer = new CHttpTransfer(m_manager, this);
        m_transfer->setStallTimeoutMs(UpdaterSettings::stallTimeoutMs());
        connect(m_transfer, &CHttpTransfer::sig_downloadSucc, this, &HotfixUpdater::installPackage,
                Qt::QueuedConnection);
        connect(m_transfer, &CHttpTransfer::sig_downloadFailed, this, [this](int code, const QString &text) {
            qCritical() << "hotfix: download failed" << code << text;
            finish(false);
        }, Qt::QueuedConnection);
    }
    if (!m_transfer->httpDownload(url, folder))
        finish(false);
}

void HotfixUpdater::installPackage(const QString &package)
{
    // Ignores a queued download signal that arrives after the run has already ended.
    if (m_finished)
        return;
    // A downloaded package has not been checked yet at this point; one found on disk by start is
    // checked a second time.
    if (!FileUtility::CheckFileMd5(package, m_info.package_md5)) {
        qCritical() << "hotfix: package digest mismatch";
        finish(false);
        return;
    }
    if (!zipUncompress(package, m_unpackDir)) {
        qCritical() << "hotfix: package cannot be unpacked";
        finish(false);
        return;
    }
    // Every named file must be in the package with its digest before anything is replaced.
    for (const auto &file : m_info.file_info) {
        QString relative;
        // The result can be ignored because validInfo accepted the same entries; the call is
        // repeated for the normalized path.
        InstallSafety::normalizeRelativePath(file.first, &relative);
        const QString staged = m_unpackDir + QLatin1Char('/') + relative;
        if (!QFileInfo(staged).isFile() || !FileUtility::CheckFileMd5(staged, file.second)) {
            qCritical() << "hotfix: file digest mismatch" << relative;
            finish(false);
            return;
        }
    }
    // Works on the contents of the unpack folder, not on the file_info list, so a file the list
    // does not name is installed too.
    InstallTransaction transaction(m_unpackDir, m_appDir);
    if (!transaction.collect() || !transaction.apply()) {
        qCritical() << "hotfix: install failed" << transaction.error();
        finish(false);
        return;
    }
    finish(true);
}

void HotfixUpdater::finish(bool succeeded)
{
    if (m_finished)
        return;
    // Set before the clean-up, so that nothing triggered from here can enter a second time.
    m_finished = true;
    // finish also runs for information that was never read or was refused. Validating again keeps
    // a name built from such data from reaching the delete; the version is tested below for the
    // same reason.
    if (!m_info.package_url.isEmpty() && validInfo())
        QFile::remove(packagePath());
    if (!m_unpackDir.isEmpty())
        FileUtility::RemoveDirectory(m_unpackDir);
    if (InstallSafety::isPlainVersion(m_info.target_version))
        FileUtility::RemoveDirectory(hotfixDir());
    // The relaunch follows the clean-up and does not depend on success. The signal comes last, so
    // a receiver may end the process.
    if (UpdaterSettings::hasMainProgram(m_appDir))
        RelaunchMainProgram(m_appDir);
    qDebug() << "hotfix finished" << (succeeded ? "installed" : "failed");
    emit finished(succeeded ? 0 : 1);
}

} // namespace OV
