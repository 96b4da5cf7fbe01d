#pragma once

#include "orvane/classroomwindow/canvas/base/cache/coursecachetask.h"

#include <QSharedPointer>

namespace OV {

class CoursewareCacheTaskFactory final
{
public:
    CoursewareCacheTaskFactory() = delete;

    // A package task for a zip URL, a plain cache task otherwise; null for an invalid key or
    // while nobody is logged in (there is no cache folder to write to).
    static QSharedPointer<CourseCacheTask> createSharedTask(const CoursewareCacheKey &key);
};

} // namespace OV
