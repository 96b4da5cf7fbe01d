#pragma once

#include "orvane/classroomwindow/canvas/base/cache/coursecachetask.h"

#include <QMultiMap>
#include <QSharedPointer>

namespace OV {

// The pre-downloads waiting to run, earliest course first; among equal course times the one
// queued last comes first. A paused queue hands out nothing.
class CourseCacheTaskQueue final
{
public:
    void enqueue(qint64 time, const QSharedPointer<CourseCacheTask> &task);
    // The first task, taken out; null when the queue is empty or paused.
    QSharedPointer<CourseCacheTask> takeNext();
    // The waiting task of that entry path, taken out; null when none waits.
    QSharedPointer<CourseCacheTask> take(const QString &filePath);
    // Empty or paused.
    bool isBlocked() const { return m_paused || m_tasks.isEmpty(); }
    bool isPaused() const { return m_paused; }
    void setPaused(bool paused) { m_paused = paused; }
    bool isEmpty() const { return m_tasks.isEmpty(); }
    int size() const { return m_tasks.size(); }
    void clear() { m_tasks.clear(); }

private:
    QMultiMap<qint64, QSharedPointer<CourseCacheTask>> m_tasks;
    bool m_paused = false;
};

} // namespace OV
