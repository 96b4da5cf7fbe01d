#pragma once

// What the schedule tree, list and page tests share: a fixed program clock in the middle of a
// night (after 16:00 UTC, so the display zone's day is already the next one), the course
// stores fed directly, wheel steps, the toasts a widget shows and the schedule's hand-offs
// counted instead of launching anything.

#include "base/widgets/toastwidget.h"
#include "orvane/http/timecalibrator.h"
#include "orvane/mainwindow/schedule/courseinfoboxwidget.h"
#include "orvane/mainwindow/schedule/data/coursedataholder.h"
#include "orvane/mainwindow/schedule/data/coursepageddataholder.h"
#include "tests/orvane/mainwindow/schedule/data/coursetestsupport.h"

#include <QApplication>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

namespace OV {
namespace Test {

// 2026-12-18 16:30 UTC: 2026-12-19 00:30 in the display zone.
constexpr qint64 kNow = 1797611400;
const QDate kToday(2026, 12, 19);

inline void fixClock()
{
    TimeCalibrator::setClockForTest([] { return kNow; });
}

// 10:00 in the display zone, `dayOffset` days from today.
inline qint64 dayTime(int dayOffset, int hour = 10, int minute = 0)
{
    const QDate day = kToday.addDays(dayOffset);
    return displayTime(day.year(), day.month(), day.day(), hour, minute);
}

inline QString dayDate(int dayOffset)
{
    return kToday.addDays(dayOffset).toString(QStringLiteral("yyyy-MM-dd"));
}

inline CourseInfo namedCourse(const QString &id, const QString &name, qint64 time)
{
    CourseInfo info = course(id, time);
    info.course_name = name;
    info.mate_info = MateInfo();
    return info;
}

// Replaces the coming courses of the process-wide store.
inline void feedFuture(const QVector<CourseInfo> &courses)
{
    auto reply = QSharedPointer<CourseListResponse>::create();
    reply->code = 0;
    reply->course_list = courses;
    reply->course_list_present = true;
    CourseDataHolder::instance()->onCourseListReply(reply);
}

// `days` coming days from tomorrow on, `perDay` courses each, ids "d<day>c<n>".
inline QVector<CourseInfo> futureDays(int days, int perDay = 1)
{
    QVector<CourseInfo> list;
    for (int d = 1; d <= days; ++d) {
        for (int c = 0; c < perDay; ++c)
            list << namedCourse(QStringLiteral("d%1c%2").arg(d).arg(c), QStringLiteral("Course %1-%2").arg(d).arg(c),
                                dayTime(d, 9 + c));
    }
    return list;
}

inline QSharedPointer<CourseInfoObject> heldCourse(const QString &id)
{
    for (const CourseObjectList &day : CourseDataHolder::instance()->courseData()) {
        for (const QSharedPointer<CourseInfoObject> &c : day) {
            if (c->info.course_id == id)
                return c;
        }
    }
    return {};
}

// A course deleted as the course notices delete it: out of the store, then its own signal.
inline void deleteHeldCourse(const QString &id)
{
    const QSharedPointer<CourseInfoObject> c = heldCourse(id);
    QVERIFY(c);
    CourseDataHolder::instance()->slotCourseDeleted(c);
    emit c->deleted();
}

// `count` past courses, newest first, two a day from `newestDayOffset` backwards.
inline QVector<CourseInfo> pastCourses(const QString &prefix, int count, int newestDayOffset = -1, int first = 0)
{
    QVector<CourseInfo> list;
    for (int i = first; i < first + count; ++i)
        list << namedCourse(prefix + QString::number(i), QStringLiteral("Past ") + prefix + QString::number(i),
                            dayTime(newestDayOffset - i / 2, i % 2 ? 9 : 18));
    return list;
}

inline QSharedPointer<GetCoursePagedMetaResponse> metaReply(qint64 total, int pages, const QVector<CourseInfo> &list,
                                                            int size = 10)
{
    auto r = QSharedPointer<GetCoursePagedMetaResponse>::create();
    r->code = 0;
    r->course_total = total;
    r->page_total = quint32(pages);
    r->page_size = quint32(size);
    r->course_list = list;
    r->course_list_present = true;
    return r;
}

inline QSharedPointer<GetPageIndexCoursesResponse> pageReply(const QVector<CourseInfo> &list, int code = 0)
{
    auto r = QSharedPointer<GetPageIndexCoursesResponse>::create();
    r->code = code;
    r->course_list = list;
    r->course_list_present = true;
    return r;
}

inline QSharedPointer<SearchCoursePagedResponse> searchMetaReply(qint64 total, int pages,
                                                                 const QVector<CourseInfo> &list)
{
    auto r = QSharedPointer<SearchCoursePagedResponse>::create();
    r->code = 0;
    r->course_list_present = true;
    r->course_total = total;
    r->page_total = quint32(pages);
    r->page_size = 10;
    r->course_list = list;
    return r;
}

// Starts the history over and answers its first request with `meta`.
inline void feedHistory(const QSharedPointer<GetCoursePagedMetaResponse> &meta)
{
    CoursePagedDataHolder *holder = CoursePagedDataHolder::instance();
    holder->refresh();
    emit holder->httpHelper()->getCoursePagedMetaReply(meta);
}

inline void wheel(QWidget *target, int deltaY, int deltaX = 0)
{
    const QPointF at(target->width() / 2.0, target->height() / 2.0);
    QWheelEvent event(at, target->mapToGlobal(at.toPoint()), QPoint(), QPoint(deltaX, deltaY), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &event);
}

inline QStringList toastTextsOn(const QWidget *host)
{
    QStringList texts;
    for (const ToastWidget *toast : host->findChildren<ToastWidget *>())
        texts << toast->text();
    return texts;
}

inline void dropToasts(QWidget *host)
{
    qDeleteAll(host->findChildren<ToastWidget *>());
}

// Counts what the schedule hands on; restores the real routes when it goes.
struct ScheduleRoutes
{
    QVector<CourseInfo> entered;
    QVector<CourseInfo> replayed;
    int raised = 0;
    int credits = 0;
    int supervision = 0;
    bool classroomOpen = false;
    QString classroomCourse;
    bool hostsOpenClass = false;

    ScheduleRoutes()
    {
        CourseCardRoutes routes;
        routes.enterClassroom = [this](const CourseInfo &c) { entered << c; };
        routes.enterReplay = [this](const CourseInfo &c) { replayed << c; };
        routes.classroomOpen = [this] { return classroomOpen; };
        routes.classroomCourseId = [this] { return classroomOpen ? classroomCourse : QString(); };
        routes.updateClassroomCourse = [](const CourseInfo &) {};
        routes.raiseClassroom = [this] { ++raised; };
        routes.openCredits = [this] { ++credits; };
        routes.showSupervision = [this] { ++supervision; };
        routes.hostsOpenClass = [this] { return hostsOpenClass; };
        CourseCardRoutes::set(routes);
    }
    ~ScheduleRoutes() { CourseCardRoutes::set(CourseCardRoutes()); }
    ScheduleRoutes(const ScheduleRoutes &) = delete;
    ScheduleRoutes &operator=(const ScheduleRoutes &) = delete;
};

} // namespace Test
} // namespace OV
