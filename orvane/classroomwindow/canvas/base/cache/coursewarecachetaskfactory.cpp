#include "orvane/classroomwindow/canvas/base/cache/coursewarecachetaskfactory.h"

#include "orvane/classroomwindow/canvas/base/cache/coursecompressedcachetask.h"

#include <QDebug>

namespace OV {

QSharedPointer<CourseCacheTask> CoursewareCacheTaskFactory::createSharedTask(const CoursewareCacheKey &key)
{
    if (!key.isValid() || coursewareCachePath(key).isEmpty()) {
        qInfo() << "CoursewareCacheTaskFactory::createSharedTask";
        return {};
    }
    // Freed from the event loop: a task may be let go while it emits.
    if (isZipUrl(key.url))
        return QSharedPointer<CourseCacheTask>(new CourseCompressedCacheTask(key), &QObject::deleteLater);
    return QSharedPointer<CourseCacheTask>(new CourseCacheTask(key), &QObject::deleteLater);
}

} // namespace OV
