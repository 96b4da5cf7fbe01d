/*
 * Turns a downloaded zip into an unpacked folder at the same entry path. The end of the download
 * only starts the unpacking on the thread pool; the base class is told of the end once the folder
 * has been moved into place and marked. Each failure goes through onUncompressFailed(), which
 * clears the disk before it reports.
 */
#include "orvane/classroomwindow/canvas/base/cache/coursecompressedcachetask.h"

#include "base/fileutility.h"
#include "orvane/classroomwindow/canvas/base/cache/uncompressziptask.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThreadPool>

namespace OV {
namespace {

// True also when nothing lies at the path. A dangling link does not "exist" for QFileInfo, hence
// the separate link test that still gets it removed.
bool removeEntry(const QString &path)
{
    const QFileInfo info(path);
    if (info.isDir() && !info.isSymLink())
        return FileUtility::RemoveDirectory(path);
    return !info.exists() && !info.isSymLink() ? true : QFile::remove(path);
}

} // namespace

bool movePackageIntoPlace(const QString &unpacked, const QString &entry)
{
    // The zip occupies the very path the folder is to take, so it must go before the rename.
    if (!removeEntry(entry))
        return false;
    if (!QDir().rename(unpacked, entry)) {
        qInfo() << "rename dir failed";
        // If the rename fails the tree is copied instead. A partial copy is deleted, and the
        // source only after a full copy.
        if (!FileUtility::CopyDirectory(unpacked, entry, true)) {
            FileUtility::RemoveDirectory(entry);
            return false;
        }
        FileUtility::RemoveDirectory(unpacked);
    }
    // Written last: a folder without it is a package left half done.
    QFile marker(packageCompleteMarkerPath(entry));
    // The write must report all 9 bytes, 8 letters and the newline; otherwise the package counts
    // as failed.
    return marker.open(QIODevice::WriteOnly | QIODevice::Truncate) && marker.write("complete\n") == 9;
}

CourseCompressedCacheTask::CourseCompressedCacheTask(const CoursewareCacheKey &key, QObject *parent)
    : CourseCacheTask(key, parent)
{
}

void CourseCompressedCacheTask::onDownloadFinished()
{
    const QString unpacked = unpackPath();
    // Files left by an interrupted unpacking would otherwise mix with those of the new package.
    if (QFileInfo::exists(unpacked))
        FileUtility::RemoveDirectory(unpacked);
    if (!QDir().mkpath(unpacked)) {
        qCritical() << "courseware package folder cannot be made:" << unpacked;
        onUncompressFailed();
        return;
    }
    auto *unzip = new UncompressZipTask(filePath(), unpacked);
    // Connected before the start, so even a very quick result reaches this task.
    connect(unzip, &UncompressZipTask::taskFinished, this, &CourseCompressedCacheTask::onUncompressFinished);
    connect(unzip, &UncompressZipTask::taskFailed, this, &CourseCompressedCacheTask::onUncompressFailed);
    QThreadPool::globalInstance()->start(unzip);
}

void CourseCompressedCacheTask::onUncompressFinished()
{
    const QString entry = filePath();
    const QString unpacked = unpackPath();
    if (!movePackageIntoPlace(unpacked, entry)) {
        qCritical() << "courseware package cannot be moved into place:" << entry;
        onUncompressFailed();
        return;
    }
    CourseCacheTask::onDownloadFinished();
}

void CourseCompressedCacheTask::onUncompressFailed()
{
    FileUtility::RemoveDirectory(unpackPath());
    // Depending on the step that failed, this is still the zip or already the moved folder;
    // removeEntry() handles both.
    removeEntry(filePath());
    reportError(-1, QString());
}

} // namespace OV
