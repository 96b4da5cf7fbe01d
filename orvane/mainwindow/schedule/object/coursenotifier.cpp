/*
 * Takes push notices by message id, looks up the watched course they concern and passes the change
 * on as signals. A notice enters through onFutureCourseNotify, waits in m_pending while m_holdBack
 * is set, and goes straight to dispatch once resume has run. m_watched, keyed by course id, ties a
 * notice to its object; whoever keeps the course list must fill it through watch, because an added
 * course is announced here but not watched.
 */
#include "orvane/mainwindow/schedule/object/coursenotifier.h"

#include "orvane/websocket/websocketjobdispatcher.h"
#include "orvane/websocket/websocketmsgid.h"

#include <QDebug>

#include <utility>

namespace OV {

namespace {

void registerNotifierTypes()
{
    // The static's initializer runs once per process, so further notifiers do not register again.
    // Registration lets these types travel as arguments of queued signals.
    static const bool done = [] {
        qRegisterMetaType<CourseInfo>();
        qRegisterMetaType<MateInfo>();
        qRegisterMetaType<QSharedPointer<CourseInfoObject>>();
        qRegisterMetaType<QSharedPointer<const CourseInfoObject>>();
        return true;
    }();
    Q_UNUSED(done)
}

} // namespace

CourseNotifier::CourseNotifier(QObject *parent)
    : QObject(parent)
{
    registerNotifierTypes();
    connect(WebSocketJobDispatcher::instance()->courseDispatchAgent(),
            &WebSocketCourseDispatchAgent::futureCourseNotify, this, &CourseNotifier::onFutureCourseNotify);
}

void CourseNotifier::watch(const QSharedPointer<CourseInfoObject> &course)
{
    if (!course || course->info.course_id.isEmpty())
        return;
    m_watched.insert(course->info.course_id, course);
}

void CourseNotifier::clearWatched()
{
    m_watched.clear();
}

QSharedPointer<CourseInfoObject> CourseNotifier::watchedCourse(const QString &courseId) const
{
    if (courseId.isEmpty())
        return {};
    return m_watched.value(courseId);
}

void CourseNotifier::onFutureCourseNotify(int id, const QJsonObject &obj)
{
    if (!m_holdBack) {
        dispatch(id, obj);
        return;
    }
    m_pending.emplace_back(id, obj);
    // With 1000 notices waiting, the next makes 1001 and the front one goes, which brings the
    // queue back to 1000. The flag limits the warning to the first loss.
    if (int(m_pending.size()) > kMaxHeldBack) {
        m_pending.pop_front();
        if (!m_overflowLogged) {
            m_overflowLogged = true;
            qWarning().noquote() << QStringLiteral("CourseNotifier::onFutureCourseNotify, more than %1 notices "
                                                   "held back: the oldest are dropped")
                                        .arg(kMaxHeldBack);
        }
    }
}

void CourseNotifier::resume()
{
    if (!m_holdBack)
        return;
    m_holdBack = 0;
    // Arrival order: two changes of one course must end with the later record.
    std::deque<QPair<int, QJsonObject>> pending;
    // The swap leaves m_pending empty while listeners run, so the loop walks a queue that a new
    // notice or a nested resume cannot change.
    pending.swap(m_pending);
    for (const auto &notice : pending)
        dispatch(notice.first, notice.second);
}

void CourseNotifier::unwatch(const QSharedPointer<CourseInfoObject> &course)
{
    // A listener may already have watched a new object under this id.
    const auto it = m_watched.find(course->info.course_id);
    if (it != m_watched.end() && it.value() == course)
        m_watched.erase(it);
}

QSharedPointer<CourseInfoObject> CourseNotifier::namedCourse(int id, const QJsonObject &obj) const
{
    const QJsonValue value = obj.value(QLatin1String("courseid"));
    // A missing or non-string courseid becomes the empty id, which watchedCourse answers with
    // null.
    const QString courseId = value.isString() ? value.toString() : QString();
    QSharedPointer<CourseInfoObject> course = watchedCourse(courseId);
    if (!course)
        qInfo().noquote() << QStringLiteral("CourseNotifier::dispatch, msgid:%1 for a course not watched:%2")
                                 .arg(id)
                                 .arg(courseId);
    return course;
}

bool CourseNotifier::noticeRecord(int id, const QJsonObject &obj, CourseInfo *info) const
{
    const QJsonValue course = obj.value(QLatin1String("course"));
    if (course.isObject())
        parseCourseInfoJson(course.toObject(), info);
    if (info->course_id.isEmpty()) {
        qWarning().noquote() << QStringLiteral("CourseNotifier::dispatch, msgid:%1 names no course: dropped").arg(id);
        return false;
    }
    return true;
}

void CourseNotifier::dispatch(int id, const QJsonObject &obj)
{
    switch (id) {
    case WS_MsgID_CourseAdd_Noti: {
        CourseInfo info;
        if (!noticeRecord(id, obj, &info))
            return;
        // Stops a repeated add, and also a held-back one whose course the first list already
        // brought, provided that list was watched before resume.
        if (m_watched.contains(info.course_id)) {
            qInfo().noquote() << QStringLiteral("CourseNotifier::dispatch, course already held:") + info.course_id;
            return;
        }
        emit courseAdded(info);
        return;
    }
    case WS_MsgID_CourseUpdate_Noti: {
        CourseInfo info;
        if (!noticeRecord(id, obj, &info))
            return;
        const QSharedPointer<CourseInfoObject> course = watchedCourse(info.course_id);
        if (!course) {
            qInfo().noquote() << QStringLiteral("CourseNotifier::dispatch, msgid:112 for a course not watched:")
                                     + info.course_id;
            return;
        }
        // The start time picks the route. With 1000 stored and 1000 in the notice, courseUpdated
        // and then updated go out; with 1600 only courseTimeUpdated does, since the course may now
        // belong to another day. course->info still holds the old record at this point, and taking
        // over the new one is left to the listener.
        if (course->info.course_time == info.course_time) {
            emit courseUpdated(course, info);
            emit course->updated();
        } else {
            emit courseTimeUpdated(course, info);
        }
        return;
    }
    case WS_MsgID_CourseDelete_Noti: {
        // This local pointer keeps the object alive through both signals, even if a listener drops
        // its own reference or calls clearWatched.
        const QSharedPointer<CourseInfoObject> course = namedCourse(id, obj);
        if (!course)
            return;
        emit courseDeleted(course);
        emit course->deleted();
        unwatch(course);
        return;
    }
    case WS_MsgID_CourseBegin_Noti:
    case WS_MsgID_CourseEnd_Noti: {
        const QSharedPointer<CourseInfoObject> course = namedCourse(id, obj);
        if (!course)
            return;
        const bool starting = id == WS_MsgID_CourseBegin_Noti;
        // Written before the signal so that slots read the new state: 2 goes with almostStart, 3
        // with alreadyStart. The course stays watched in both cases.
        course->info.status_flag = starting ? 2 : 3;
        if (starting)
            emit course->almostStart();
        else
            emit course->alreadyStart();
        return;
    }
    case WS_MsgID_CourseMemberAdd_Noti: {
        const QSharedPointer<CourseInfoObject> course = namedCourse(id, obj);
        if (!course)
            return;
        // This id ends the course: the flag is set first for the listeners to read, and the object
        // leaves m_watched only after both signals.
        course->info.status_flag = 1;
        emit courseOver(course);
        emit course->over();
        unwatch(course);
        return;
    }
    case WS_MsgID_CourseMemberRemove_Noti: {
        MateInfo mate;
        const QJsonValue value = obj.value(QLatin1String("mate_info"));
        if (value.isObject())
            parseMateInfoJson(value.toObject(), &mate);
        const QSharedPointer<CourseInfoObject> course = namedCourse(id, obj);
        if (!course)
            return;
        // The mate travels only as an argument; the notifier changes nothing in the course object
        // and emits no signal of the object's own.
        emit courseMateUpdated(course, mate);
        return;
    }
    default:
        qInfo().noquote() << QStringLiteral("CourseNotifier::dispatch, ignored msgid:") + QString::number(id);
        return;
    }
}

} // namespace OV
