/*
 * Resolves a courseware to a cached file, downloading it when that is allowed. solve() looks at
 * the disk first, then downloadToCache() registers a task with the download manager, and the end
 * of that task leads to another look at the disk. If the same entry is held by a task being
 * stopped, the solver waits for its end and tries again. A usable entry is reported from inside
 * solve(), so signals must be connected before that call, and downloads are off until enabled.
 */
#include "orvane/classroomwindow/canvas/base/cache/coursewarecachesolver.h"

#include "orvane/classroomwindow/canvas/base/cache/coursewarecachetaskfactory.h"
#include "orvane/http/globaldownloadmanager.h"

#include <QDebug>

namespace OV {

CoursewareCacheSolver::CoursewareCacheSolver(const CoursewareInfo *info, QObject *parent)
    : QObject(parent)
    , m_info(info)
{
    if (m_info)
        m_key = CoursewareCacheKey::forCourseware(*m_info);
}

CoursewareCacheSolver::~CoursewareCacheSolver()
{
    // Stopped first, because releaseCurrentTask() clears the pointer without stopping the
    // download.
    if (m_currentTask)
        m_currentTask->stop();
    releaseCurrentTask();
}

void CoursewareCacheSolver::solve()
{
    // Tested before the download permission, so a usable entry is served even with downloads off.
    if (isCoursewareUsable(m_key)) {
        emit cacheDownloadFinished(cachePath());
        return;
    }
    if (!m_downloadEnabled) {
        // PackageInvalid says that something lies at the path but cannot be opened,
        // DownloadNotAllowed that nothing is there.
        emitCacheMiss(isCoursewareCached(m_key) ? PackageInvalid : DownloadNotAllowed);
        return;
    }
    // An entry left unusable is replaced by the download (the task removes it first).
    emit downloadStart();
    downloadToCache();
}

void CoursewareCacheSolver::UpdateCourseware(const CoursewareInfo *info)
{
    // Null keeps the present description and only derives its key again, which helps when the
    // window changed it in place.
    if (info)
        m_info = info;
    if (!m_info)
        return;
    const CoursewareCacheKey key = CoursewareCacheKey::forCourseware(*m_info);
    // Our own download of that very entry goes on and reports as usual.
    if (key == m_key && m_currentTask && m_currentTask->isRunning())
        return;
    // Otherwise the end of the task awaited for the old key would set off another attempt for the
    // new one.
    if (m_awaited)
        disconnect(m_awaited, nullptr, this, nullptr);
    m_awaited.clear();
    m_key = key;
    solve();
}

QString CoursewareCacheSolver::downloadUrl() const
{
    return m_info ? coursewareDownloadUrl(*m_info) : QString();
}

void CoursewareCacheSolver::downloadToCache()
{
    // Signals an earlier task emits from now on no longer reach this solver, so they are not taken
    // for the new key's.
    releaseCurrentTask();
    m_currentTask = CoursewareCacheTaskFactory::createSharedTask(m_key);
    // No task is made for an invalid key or without a session; this too is reported as
    // DownloadRepeated.
    if (!m_currentTask) {
        emitCacheMiss(DownloadRepeated);
        return;
    }
    GlobalDownloadManager *manager = GlobalDownloadManager::instance();
    if (!manager->addDownloadTask(m_currentTask)) {
        // The manager finds tasks by file path, so this must be read before our refused task is
        // dropped. A holder not asked to stop gives a miss at once, and so does a further attempt
        // while a wait is already on.
        const QSharedPointer<DownloadTask> running = manager->registeredTask(m_currentTask->filePath());
        m_currentTask.reset();
        // The pre-download lets go of this entry as a class starts: wait for its end.
        if (running && running->isStopRequested() && !m_awaited) {
            waitForStoppingTask(running);
            return;
        }
        emitCacheMiss(DownloadRepeated);
        return;
    }
    CourseCacheTask *task = m_currentTask.data();
    connect(task, &DownloadTask::taskNetError, this, &CoursewareCacheSolver::onDownloadNetError);
    connect(task, &DownloadTask::progressChanged, this, [this](const QString &path, int cur, int total) {
        emit downloadProgressChanged(path, qint64(cur), qint64(total));
    });
    connect(task, &DownloadTask::finished, this, &CoursewareCacheSolver::onTaskFinished);
    // Started last, so a result that comes during start() is not missed.
    task->start();
}

void CoursewareCacheSolver::waitForStoppingTask(const QSharedPointer<DownloadTask> &task)
{
    // Only a weak pointer is kept, so waiting does not prolong the task's life.
    m_awaited = task.data();
    // Queued, so the download manager has forgotten the task when we try again.
    auto resume = [this] {
        // The task may be gone when this queued call runs; its connections went with it.
        if (m_awaited)
            disconnect(m_awaited, nullptr, this, nullptr);
        m_awaited.clear();
        // The awaited task may have completed the entry despite the stop request, which saves a
        // second download.
        if (isCoursewareUsable(m_key))
            emit cacheDownloadFinished(cachePath());
        else
            downloadToCache();
    };
    // A task asked to stop can still finish or fail, so each of the three ends resumes the solver.
    connect(task.data(), &DownloadTask::stopped, this, resume, Qt::QueuedConnection);
    connect(task.data(), &DownloadTask::finished, this, resume, Qt::QueuedConnection);
    connect(task.data(), &DownloadTask::taskNetError, this, resume, Qt::QueuedConnection);
}

void CoursewareCacheSolver::onTaskFinished(const QString &filePath)
{
    // The disk decides, not the signal: an entry that cannot be opened gives PackageInvalid, an
    // absent one CacheFileMissing.
    if (isCoursewareUsable(m_key)) {
        emit cacheDownloadFinished(filePath);
    } else if (isCoursewareCached(m_key)) {
        emitCacheMiss(PackageInvalid);
    } else {
        qInfo() << "CoursewareCacheSolver::onTaskFinished error";
        emitCacheMiss(CacheFileMissing);
    }
}

void CoursewareCacheSolver::onDownloadNetError()
{
    emitCacheMiss(DownloadNetError);
    releaseCurrentTask();
}

void CoursewareCacheSolver::releaseCurrentTask()
{
    if (!m_currentTask)
        return;
    disconnect(m_currentTask.data(), nullptr, this, nullptr);
    // This can run inside the task's own error signal; the factory's deleter is deleteLater, so
    // the task outlives that call.
    m_currentTask.reset();
}

void CoursewareCacheSolver::emitCacheMiss(CacheMissReason reason)
{
    qInfo() << "cache miss when" << int(reason);
    // Stored before the signal, so a slot can read lastMissReason() for this miss.
    m_lastMissReason = reason;
    emit cacheMiss();
}

} // namespace OV
