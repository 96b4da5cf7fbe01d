/*
 * Keeps waiting tasks in a map sorted by course time, so the next one is at the front, while a
 * search by path has to walk the entries.
 */
#include "orvane/mainwindow/schedule/cache/coursecachetaskqueue.h"

namespace OV {

void CourseCacheTaskQueue::enqueue(qint64 time, const QSharedPointer<CourseCacheTask> &task)
{
    // A null task is dropped here, so the other methods can use the stored pointers without a
    // test.
    if (task)
        m_tasks.insert(time, task); // before the tasks of an equal time
}

QSharedPointer<CourseCacheTask> CourseCacheTaskQueue::takeNext()
{
    if (isBlocked())
        return {};
    const auto first = m_tasks.begin();
    // Copied before the erase, which destroys the map's own pointer and could otherwise end the
    // task.
    QSharedPointer<CourseCacheTask> task = first.value();
    m_tasks.erase(first);
    return task;
}

QSharedPointer<CourseCacheTask> CourseCacheTaskQueue::take(const QString &filePath)
{
    for (auto it = m_tasks.begin(); it != m_tasks.end(); ++it) {
        if (it.value()->filePath() == filePath) {
            QSharedPointer<CourseCacheTask> task = it.value();
            m_tasks.erase(it);
            return task;
        }
    }
    return {};
}

} // namespace OV
