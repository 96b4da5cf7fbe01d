#pragma once

#include "orvane/mainwindow/schedule/cache/coursecachetaskqueue.h"

#include <QMap>
#include <QObject>
#include <QSharedPointer>
#include <QStringList>

namespace OV {

class ClassroomWindow;
class CourseInfoObject;
struct CourseInfo;

// Downloads the main courseware of every upcoming course into the courseware cache while the
// main window is shown, so that the class opens it at once: one download at a time, earliest
// course first, paused while a class is open. The course data holder reports the courses
// (addCourse and the three course slots); the classroom window notifier the class's life.
// One per process, GUI thread only.
class MainCoursewareCacheManager final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(MainCoursewareCacheManager)

public:
    static MainCoursewareCacheManager &instance();
    // Makes sure the instance exists (the main window, when it is made).
    static void init();
    // Log-out: stops every download and forgets every waiting course.
    static void stopAll();

    // Queues the course's main courseware unless its entry can be opened already. A course
    // that is queued again waits under its new time; one that downloads keeps downloading.
    void addCourse(const CourseInfo &course);
    // Starts the task through the global download manager; false (logged, the task dropped)
    // when that entry already downloads.
    bool startDownload(const QSharedPointer<CourseCacheTask> &task);

    // The course is the one of the open classroom window.
    static bool isCourseInClass(const CourseInfo &course);

    bool isPaused() const { return m_queue.isPaused(); }
    int queuedCount() const { return m_queue.size(); }
    QStringList runningPaths() const { return m_running.keys(); }

public slots:
    void onTaskDone(const QString &filePath);
    void onTaskStopped(const QString &filePath);
    void slotCourseUpdated(QSharedPointer<const OV::CourseInfoObject> obj);
    void slotCourseMateUpdated(QSharedPointer<const OV::CourseInfoObject> obj, const QString &oldOriginUrl);
    void slotCourseAdded(QSharedPointer<const OV::CourseInfoObject> obj);
    void slotEnterRoom(const OV::ClassroomWindow *wnd);
    void slotCloseRoom();

private:
    MainCoursewareCacheManager();
    ~MainCoursewareCacheManager() override;

    QSharedPointer<CourseCacheTask> makeTask(const CoursewareCacheKey &key, qint64 courseTime);
    // While nothing runs and the queue is not paused: the first waiting task whose entry is
    // not there yet and that the download manager accepts.
    void startNext();
    void stopEverything();

    CourseCacheTaskQueue m_queue;
    QMap<QString, QSharedPointer<CourseCacheTask>> m_running;
};

} // namespace OV
