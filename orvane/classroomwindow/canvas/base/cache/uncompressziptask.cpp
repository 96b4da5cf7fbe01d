/*
 * Runs the unpacking as a pool job and, once it has ended, emits one of two signals for the
 * outcome.
 */
#include "orvane/classroomwindow/canvas/base/cache/uncompressziptask.h"

#include <QDebug>

namespace OV {

UncompressZipTask::UncompressZipTask(const QString &zipPath, const QString &targetFolder,
                                     const PackageUnpackLimits &limits)
    : m_zipPath(zipPath)
    , m_targetFolder(targetFolder)
    , m_limits(limits)
{
    // The pool deletes the task after run() returns, so its pointer must not be used later.
    setAutoDelete(true);
}

void UncompressZipTask::run()
{
    if (unpackCoursewarePackage(m_zipPath, m_targetFolder, m_limits)) {
        qInfo() << "Uncompress Course Cache Success";
        emit taskFinished();
    } else {
        qCritical() << "Uncompress Course Cache Failed";
        emit taskFailed();
    }
}

} // namespace OV
