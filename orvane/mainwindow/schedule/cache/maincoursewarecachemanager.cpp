/*
 * Feeds course pre-downloads one by one to the global download manager. A reported course becomes
 * a task in m_queue, startNext() moves the first usable one to m_running, and the task's signals
 * bring control back to remove it and start the next. Opening a classroom pauses the queue and
 * stops what runs; closing it resumes. An entry path identifies a download in both containers,
 * which is how a course reported twice still gets one task.
 */
#include "orvane/mainwindow/schedule/cache/maincoursewarecachemanager.h"

#include "orvane/classroomwindow/canvas/base/cache/coursewarecachetaskfactory.h"
#include "orvane/classroomwindow/classroomwindow.h"
#include "orvane/classroomwindow/classroomwindownotifier.h"
#include "orvane/http/globaldownloadmanager.h"
#include "orvane/mainwindow/schedule/object/courseinfoobject.h"

#include <QDebug>
#include <QTimer>

#include <utility>

namespace OV {

MainCoursewareCacheManager &MainCoursewareCacheManager::instance()
{
    static MainCoursewareCacheManager manager;
    return manager;
}

void MainCoursewareCacheManager::init()
{
    instance();
}

MainCoursewareCacheManager::MainCoursewareCacheManager()
{
    ClassroomWindowNotifier &notifier = ClassroomWindowNotifier::instance();
    // Entering and leaving a class reach the manager only through these connections, so the
    // instance has to exist before the first class opens.
    connect(&notifier, &ClassroomWindowNotifier::currentClassroomWindowChanged, this,
            &MainCoursewareCacheManager::slotEnterRoom);
    connect(&notifier, &ClassroomWindowNotifier::classroomWindowClosed, this, &MainCoursewareCacheManager::slotCloseRoom);
}

MainCoursewareCacheManager::~MainCoursewareCacheManager() = default;

void MainCoursewareCacheManager::stopAll()
{
    instance().stopEverything();
}

void MainCoursewareCacheManager::stopEverything()
{
    // The stopped tasks are not heard of again: nothing of them returns to the queue, and
    // the next log-in starts from an idle, unpaused manager.
    const auto running = std::exchange(m_running, {});
    // The local copy keeps the tasks alive while they are stopped, and m_running is already empty.
    for (const QSharedPointer<CourseCacheTask> &task : running) {
        // Disconnected before the stop; otherwise onTaskStopped() could queue a replacement for a
        // task that is meant to be forgotten.
        disconnect(task.data(), nullptr, this, nullptr);
        task->stop();
    }
    m_queue.clear();
    m_queue.setPaused(false);
}

QSharedPointer<CourseCacheTask> MainCoursewareCacheManager::makeTask(const CoursewareCacheKey &key, qint64 courseTime)
{
    QSharedPointer<CourseCacheTask> task = CoursewareCacheTaskFactory::createSharedTask(key);
    if (!task)
        return task;
    task->setCourseTime(courseTime);
    // A finished task and one that failed on the network end the same way: it leaves m_running and
    // the next one starts. Only a stopped task is queued again.
    connect(task.data(), &DownloadTask::finished, this, &MainCoursewareCacheManager::onTaskDone);
    connect(task.data(), &DownloadTask::stopped, this, &MainCoursewareCacheManager::onTaskStopped);
    connect(task.data(), &DownloadTask::taskNetError, this, &MainCoursewareCacheManager::onTaskDone);
    return task;
}

void MainCoursewareCacheManager::addCourse(const CourseInfo &course)
{
    // The entry's key comes from the courseware data alone, so a course without usable main
    // courseware ends here.
    const CoursewareCacheKey key = CoursewareCacheKey::fromMateInfo(course.mate_info);
    if (!key.isValid()) {
        qInfo() << "course ware pre-download skipped, no main courseware to cache, room" << course.room_id;
        return;
    }
    if (isCoursewareUsable(key))
        return;
    const QString path = coursewareCachePath(key);
    if (m_running.contains(path))
        return;
    // Reported again (its time may have moved): one task per entry, waiting under the new time.
    QSharedPointer<CourseCacheTask> task = m_queue.take(path);
    // A task found waiting is reused under the new time. It was taken out of the queue first
    // because the queue sorts by the time given at insertion; changing the task alone would leave
    // it in its old place.
    if (task)
        task->setCourseTime(course.course_time);
    else
        task = makeTask(key, course.course_time);
    if (!task)
        return;
    m_queue.enqueue(task->courseTime(), task);
    startNext();
}

bool MainCoursewareCacheManager::startDownload(const QSharedPointer<CourseCacheTask> &task)
{
    if (!task)
        return false;
    if (!GlobalDownloadManager::instance()->download(task.staticCast<DownloadTask>())) {
        qInfo() << "course ware download failed for task repeated" << task->filePath();
        return false;
    }
    // Entered only after the download manager accepted the task, so a refused one does not block
    // startNext().
    m_running.insert(task->filePath(), task);
    return true;
}

void MainCoursewareCacheManager::startNext()
{
    // Goes on past cached and refused tasks until one starts or the queue runs dry. Each round
    // takes a task out, so the loop ends.
    while (m_running.isEmpty() && !m_queue.isBlocked()) {
        const QSharedPointer<CourseCacheTask> next = m_queue.takeNext();
        if (next->isCached())
            continue; // a courseware window downloaded it meanwhile
        if (startDownload(next))
            return;
    }
}

void MainCoursewareCacheManager::onTaskDone(const QString &filePath)
{
    m_running.remove(filePath);
    startNext();
}

void MainCoursewareCacheManager::onTaskStopped(const QString &filePath)
{
    const QSharedPointer<CourseCacheTask> stopped = m_running.take(filePath);
    // A path that is no longer listed has been dealt with already, and nothing is queued for it.
    if (!stopped)
        return;
    // An ended download does not start again: a new task downloads the entry from zero.
    if (const QSharedPointer<CourseCacheTask> again = makeTask(stopped->key(), stopped->courseTime()))
        m_queue.enqueue(again->courseTime(), again);
    // A class closed before the stop was reported asked for the next one in vain. Asked again
    // once the download manager, which hears of the stop after us, has let go of the entry.
    QTimer::singleShot(0, this, &MainCoursewareCacheManager::startNext);
}

bool MainCoursewareCacheManager::isCourseInClass(const CourseInfo &course)
{
    const ClassroomWindow *window = ClassroomWindow::current();
    return window && window->courseInfo().room_id == course.room_id;
}

void MainCoursewareCacheManager::slotCourseUpdated(QSharedPointer<const CourseInfoObject> obj)
{
    // The course being taught right now is left alone; its update does not queue a download.
    if (obj && !isCourseInClass(obj->info))
        addCourse(obj->info);
}

void MainCoursewareCacheManager::slotCourseMateUpdated(QSharedPointer<const CourseInfoObject> obj,
                                                       const QString &oldOriginUrl)
{
    Q_UNUSED(oldOriginUrl)
    slotCourseUpdated(obj);
}

void MainCoursewareCacheManager::slotCourseAdded(QSharedPointer<const CourseInfoObject> obj)
{
    if (obj)
        addCourse(obj->info);
}

void MainCoursewareCacheManager::slotEnterRoom(const ClassroomWindow *wnd)
{
    Q_UNUSED(wnd)
    m_queue.setPaused(true);
    // The queue is paused by now, so the replacements that onTaskStopped() queues wait until
    // slotCloseRoom().
    for (const QSharedPointer<CourseCacheTask> &task : qAsConst(m_running))
        task->stop();
}

void MainCoursewareCacheManager::slotCloseRoom()
{
    m_queue.setPaused(false);
    // Needed because lifting the pause starts nothing by itself.
    startNext();
}

} // namespace OV
