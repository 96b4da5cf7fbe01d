/*
 * Completes a courseware download, first renaming the file to its path plus MD5 when asked.
 */
#include "orvane/http/coursecachetask.h"

#include "base/fileutility.h"

#include <QDebug>
#include <QFile>

#include <cstdio>

namespace OV {

CourseCacheTask::CourseCacheTask(const QString &savePath, const QString &url, Naming naming, QObject *parent)
    : DownloadTask(savePath, url, parent)
    , m_naming(naming)
{
}

void CourseCacheTask::onDownloadFinished()
{
    if (m_naming == Naming::AppendMd5) {
        const QString md5 = FileUtility::GetFileMd5(filePath());
        const QString renamed = filePath() + md5;
        // An empty hash would leave the name as it was, so it fails like a refused rename: the
        // file is removed and the base class is not told of a finish.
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
