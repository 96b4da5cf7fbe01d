/*
 * Replaces files of an installation with those of a staging folder, undoing the work if a step
 * fails. collect lists the staged files, prepare copies them into the installation under temporary
 * names, and apply then swaps them in by renaming, with old files moved to a backup folder.
 * Targets stay untouched until all copies exist, which leaves only renames for the critical phase.
 * The steps and the created folders are recorded as work proceeds, and rollBack relies on that
 * record.
 */
#include "updater/installtransaction.h"

#include "base/fileutility.h"
#include "base/installsafety.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QtDebug>

#include <algorithm>

namespace OV {

// Each folder ends in exactly one slash, so relative names can be appended or cut off by length.
// m_backupDir is built from m_installDir, which must therefore be declared before it.
InstallTransaction::InstallTransaction(const QString &stagingDir, const QString &installDir)
    : m_stagingDir(QDir::cleanPath(stagingDir) + QLatin1Char('/'))
    , m_installDir(QDir::cleanPath(installDir) + QLatin1Char('/'))
    , m_backupDir(m_installDir + backupFolderName() + QLatin1Char('/'))
{
}

bool InstallTransaction::collect()
{
    m_files.clear();
    // Hidden and system entries are requested so that they are not silently left out. Folders are
    // listed too, which lets a link to a folder be noticed.
    QDirIterator it(m_stagingDir, QDir::Files | QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        // With staging at /tmp/s/, seven characters, /tmp/s/bin/a.dll becomes bin/a.dll.
        const QString relative = path.mid(m_stagingDir.size());
        // Must come before the folder test: isDir follows links, so a link to a folder would be
        // skipped as a plain folder.
        if (info.isSymLink()) {
            m_error = QStringLiteral("link in staging: ") + relative;
            return false;
        }
        if (info.isDir())
            continue;
        // The name has to be in normalized form already, since it is used unchanged to build
        // target paths. Names under the backup folder are refused because apply deletes that
        // folder.
        QString normalized;
        if (!InstallSafety::normalizeRelativePath(relative, &normalized) || normalized != relative
            || relative.startsWith(backupFolderName() + QLatin1Char('/'))) {
            m_error = QStringLiteral("name refused: ") + relative;
            return false;
        }
        m_files << relative;
    }
    // Directory iteration has no guaranteed order; sorting makes the swaps run in the same order
    // each time.
    std::sort(m_files.begin(), m_files.end());
    return true;
}

bool InstallTransaction::prepare(QList<Step> &steps, QStringList &createdDirs)
{
    for (const QString &relative : qAsConst(m_files)) {
        const QString target = targetOf(relative);
        if (!InstallSafety::staysInside(m_installDir, target)) {
            m_error = QStringLiteral("target leaves the installation folder: ") + relative;
            return false;
        }
        const QFileInfo targetInfo(target);
        if (targetInfo.isDir() || targetInfo.isSymLink()) {
            m_error = QStringLiteral("target is a folder or a link: ") + relative;
            return false;
        }
        // Note the folders this run creates, outermost first, so a roll-back removes them.
        QString parent = targetInfo.path();
        QStringList missing;
        // Climbs to the nearest existing folder. For a/b/c.txt with neither folder present,
        // missing becomes a, a/b, the order mkdir needs because it creates one level at a time.
        while (!QFileInfo::exists(parent)) {
            missing.prepend(parent);
            parent = QFileInfo(parent).path();
        }
        for (const QString &dir : qAsConst(missing)) {
            if (!QDir().mkdir(dir)) {
                m_error = QStringLiteral("cannot create folder for ") + relative;
                return false;
            }
            createdDirs << dir;
        }
        Step step;
        step.relative = relative;
        step.hadOld = targetInfo.exists();
        // Recorded before the copy, so a partial copy is also removed by rollBack.
        steps << step;
        const QString fresh = newOf(relative);
        // QFile::copy does not overwrite, so a leftover from an interrupted run would make it
        // fail.
        QFile::remove(fresh);
        if (!QFile::copy(m_stagingDir + relative, fresh)) {
            m_error = QStringLiteral("cannot copy ") + relative;
            return false;
        }
        QFile::setPermissions(fresh, QFile::permissions(m_stagingDir + relative));
    }
    return true;
}

void InstallTransaction::rollBack(const QList<Step> &steps, const QStringList &createdDirs)
{
    // Undoes the steps in reverse. A swapped step has its new file deleted first, because
    // QFile::rename refuses an existing destination. The other branch covers a step stopped
    // halfway, with the old file moved aside and nothing in its place.
    for (int i = steps.size() - 1; i >= 0; --i) {
        const Step &step = steps.at(i);
        QFile::remove(newOf(step.relative));
        if (step.swapped) {
            QFile::remove(targetOf(step.relative));
            if (step.hadOld && !QFile::rename(backupOf(step.relative), targetOf(step.relative)))
                qCritical() << "install roll-back could not restore" << step.relative;
        } else if (step.hadOld && !QFileInfo::exists(targetOf(step.relative))
                   && QFileInfo::exists(backupOf(step.relative))) {
            QFile::rename(backupOf(step.relative), targetOf(step.relative));
        }
    }
    // Inner folders go before outer ones. rmdir removes only empty folders, so one that has gained
    // other content stays.
    for (int i = createdDirs.size() - 1; i >= 0; --i)
        QDir().rmdir(createdDirs.at(i));
    FileUtility::RemoveDirectory(m_backupDir);
}

bool InstallTransaction::apply()
{
    // Cleared because an empty m_error is what marks success after the swap loop; each break there
    // must set it.
    m_error.clear();
    // Collects the files if the caller has not done so. An empty staging folder is no error: there
    // are no steps and the result is true.
    if (m_files.isEmpty() && !collect())
        return false;
    if (!QFileInfo(m_installDir).isDir()) {
        m_error = QStringLiteral("no installation folder");
        return false;
    }
    // Old backups would block the renames below, which do not replace existing files.
    FileUtility::RemoveDirectory(m_backupDir);
    QList<Step> steps;
    QStringList createdDirs;
    if (!prepare(steps, createdDirs)) {
        qCritical() << "install failed:" << m_error;
        rollBack(steps, createdDirs);
        return false;
    }
    for (int i = 0; i < steps.size(); ++i) {
        Step &step = steps[i];
        // A negative m_failAfter disables this stop. With 2, steps 0 and 1 are swapped and the
        // loop ends before step 2, which exercises the roll-back.
        if (m_failAfter >= 0 && i >= m_failAfter) {
            m_error = QStringLiteral("swap stopped by test");
            break;
        }
        if (step.hadOld) {
            const QString backup = backupOf(step.relative);
            if (!QDir().mkpath(QFileInfo(backup).path()) || !QFile::rename(targetOf(step.relative), backup)) {
                m_error = QStringLiteral("cannot move aside ") + step.relative;
                break;
            }
        }
        if (!QFile::rename(newOf(step.relative), targetOf(step.relative))) {
            m_error = QStringLiteral("cannot put in place ") + step.relative;
            // Puts the old file back at once. If that works, rollBack finds the target present and
            // leaves it alone; if not, it tries again from the backup.
            if (step.hadOld)
                QFile::rename(backupOf(step.relative), targetOf(step.relative));
            break;
        }
        // Set only after the new file is in place, since rollBack deletes the target of a swapped
        // step.
        step.swapped = true;
    }
    if (!m_error.isEmpty()) {
        qCritical() << "install failed:" << m_error;
        rollBack(steps, createdDirs);
        return false;
    }
    FileUtility::RemoveDirectory(m_backupDir);
    return true;
}

} // namespace OV
