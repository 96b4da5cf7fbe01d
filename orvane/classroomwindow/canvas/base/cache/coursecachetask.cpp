/*
 * Downloads one courseware file and settles what lies at its path before and after. prepare()
 * clears an entry that cannot be opened, the base class downloads, and onDownloadFinished() may
 * rename the file before the base class ends the task. A task made from a path has an invalid key,
 * so neither the package check nor the clearing applies to it.
 */
#include "orvane/classroomwindow/canvas/base/cache/coursecachetask.h"

#include "base/fileutility.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

namespace OV {

CourseCacheTask::CourseCacheTask(const QString &savePath, const QString &url, Naming naming, QObject *parent)
    : DownloadTask(savePath, url, parent)
    , m_naming(naming)
{
}

CourseCacheTask::CourseCacheTask(const CoursewareCacheKey &key, QObject *parent)
    : DownloadTask(coursewareCachePath(key), key.url, parent)
    , m_key(key)
{
    if (!key.isValid())
        qInfo() << "CourseCacheTask: invalid task be created";
}

bool CourseCacheTask::isCached() const
{
    if (m_key.isValid() && isZipUrl(m_key.url))
        return isPackageFolderUsable(filePath());
    return QFileInfo(filePath()).isFile();
}

bool CourseCacheTask::prepare()
{
    const QString entry = filePath();
    if (m_key.isValid() && !entry.isEmpty() && QFileInfo(entry).exists() && !isCached()) {
        // A link to a folder is removed as a link, so the folder it points to keeps its contents.
        const bool removed = QFileInfo(entry).isDir() && !QFileInfo(entry).isSymLink()
            ? FileUtility::RemoveDirectory(entry)
            : QFile::remove(entry);
        qInfo() << "courseware cache entry unusable, fetched again:" << entry << "removed:" << removed;
    }
    return DownloadTask::prepare();
}

void CourseCacheTask::onDownloadFinished()
{
    if (m_naming == Naming::AppendMd5) {
        const QString md5 = FileUtility::GetFileMd5(filePath());
        const QString renamed = filePath() + md5;
        // An empty MD5 has to count as a failure: both names would be equal and the rename would
        // pass as done. On POSIX systems std::rename replaces an existing target, which
        // QFile::rename refuses to do.
        if (md5.isEmpty()
            || std::rename(QFile::encodeName(filePath()).constData(), QFile::encodeName(renamed).constData()) != 0) {
            qWarning() << "courseware cache cannot rename" << filePath();
            QFile::remove(filePath());
            reportError(-1, QString::fromLatin1(kFileErrorText));
            return;
        }
        setSavePath(renamed);
    }
    DownloadTask::onDownloadFinished();
}

} // namespace OV
