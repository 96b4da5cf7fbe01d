/*
 * Keeps the coming courses as shared objects grouped by day, each day in start order, and is the
 * one place that changes that map. A list reply replaces the whole map; after that the notifier's
 * signals add, remove or alter single courses. Each change goes to the map and the collector
 * before the matching signal is sent, so listeners can read the new state from within their slots.
 * A course is filed under the day of its start time, so that time must not change while the course
 * is in the map.
 */
#include "orvane/mainwindow/schedule/data/coursedataholder.h"

#include "orvane/common/currentusersession.h"

#include <QDebug>

#include <algorithm>

namespace OV {

namespace {

void sortByStart(CourseObjectList *day)
{
    const auto earlier = [](const QSharedPointer<CourseInfoObject> &a, const QSharedPointer<CourseInfoObject> &b) {
        return a->info.course_time < b->info.course_time;
    };
    // Lists come in start order as a rule; a stable sort would still take a buffer each time.
    if (!std::is_sorted(day->begin(), day->end(), earlier))
        std::stable_sort(day->begin(), day->end(), earlier);
}

// Without a session no course counts as the user's own. The session's uid is compared as an
// unsigned 32-bit value.
bool isOwnTrial(const CourseInfoObject &course)
{
    const CurrentUserSession *user = CurrentUserSession::instance();
    return user && course.info.class_type == 1 && course.info.host_uid == quint32(user->uid());
}

} // namespace

CourseDataHolder *CourseDataHolder::instance()
{
    static CourseDataHolder holder;
    return &holder;
}

// Direct connections make each slot run inside the emitter's call, so the map is up to date by the
// time that emit returns.
CourseDataHolder::CourseDataHolder(QObject *parent)
    : QObject(parent)
    , m_notifier(new CourseNotifier(this))
    , m_collector(new IncompleteCourseCollector(this))
    , m_http(new CourseHttpHelper(this))
{
    connect(m_notifier, &CourseNotifier::courseAdded, this, &CourseDataHolder::slotCourseAdded, Qt::DirectConnection);
    connect(m_notifier, &CourseNotifier::courseDeleted, this, &CourseDataHolder::slotCourseDeleted,
            Qt::DirectConnection);
    connect(m_notifier, &CourseNotifier::courseOver, this, &CourseDataHolder::slotCourseOver, Qt::DirectConnection);
    connect(m_notifier, &CourseNotifier::courseUpdated, this, &CourseDataHolder::slotCourseUpdated,
            Qt::DirectConnection);
    connect(m_notifier, &CourseNotifier::courseMateUpdated, this, &CourseDataHolder::slotCourseMateUpdated,
            Qt::DirectConnection);
    connect(m_notifier, &CourseNotifier::courseTimeUpdated, this, &CourseDataHolder::slotCourseTimeUpdated,
            Qt::DirectConnection);
    connect(m_collector, &IncompleteCourseCollector::incompleteCountChanged, this,
            &CourseDataHolder::incompleteCountChanged, Qt::DirectConnection);
    connect(m_collector, &IncompleteCourseCollector::incompleteCourseReset, this,
            &CourseDataHolder::incompleteCourseReset, Qt::DirectConnection);
    connect(m_http, &CourseHttpHelper::courseListReply, this, &CourseDataHolder::onCourseListReply,
            Qt::DirectConnection);
    connect(m_http, &CourseHttpHelper::courseListNetError, this, &CourseDataHolder::slotRefreshNetError,
            Qt::DirectConnection);
}

// The present courses stay until an answer comes, in onCourseListReply or slotRefreshNetError.
void CourseDataHolder::refresh()
{
    const CurrentUserSession *user = CurrentUserSession::instance();
    if (!user)
        return;
    CourseListRequest request;
    request.kind = 1;
    request.phone_no = user->account();
    request.version = 1;
    m_http->queryCourseList(request);
}

// Empties the map, the notifier and the collector together so that none of them keeps a course the
// others have dropped. It sends no signal; the callers report the outcome.
void CourseDataHolder::clear()
{
    m_days.clear();
    m_notifier->clearWatched();
    m_collector->clear();
}

// The connection lasts as long as the object, even after the course has left the map, which is why
// slotCourseHttpMateUpdated checks that it is still held.
QSharedPointer<CourseInfoObject> CourseDataHolder::createCourseObject(const CourseInfo &info)
{
    auto course = QSharedPointer<CourseInfoObject>::create(info);
    connect(course.data(), &CourseInfoObject::mateHttpUpdated, this, &CourseDataHolder::slotCourseHttpMateUpdated,
            Qt::DirectConnection);
    return course;
}

// Appends to what is there, so the map must be empty beforehand or courses would be doubled. Each
// day is sorted once, after all its courses are in.
void CourseDataHolder::buildDays(const QVector<CourseInfo> &courses)
{
    for (const CourseInfo &info : courses) {
        const QSharedPointer<CourseInfoObject> course = createCourseObject(info);
        m_days[courseDayKey(info.course_time, DayOrder::Ascending)].append(course);
        m_notifier->watch(course);
    }
    for (CourseObjectList &day : m_days)
        sortByStart(&day);
}

void CourseDataHolder::onCourseListReply(QSharedPointer<CourseListResponse> resp)
{
    if (!resp)
        return;
    if (resp->code == 0 && !resp->course_list_present) {
        // A success without a list says nothing about the courses: keep what is shown.
        qWarning() << "CourseDataHolder::onCourseListReply, reply without a course list: dropped";
        return;
    }
    // From here the old courses are gone, also when the reply carries an error code: listeners
    // then get refreshErrorRespond and an empty map.
    clear();
    if (resp->code != 0) {
        emit refreshErrorRespond(resp->code);
        return;
    }
    buildDays(resp->course_list);
    m_collector->reset(m_days);
    if (m_preDownload) {
        for (const CourseInfo &info : qAsConst(resp->course_list)) {
            if (!info.mate_info.net_path.isEmpty())
                m_preDownload(info);
        }
    }
    // Resumed last, so that a course signal the notifier raises from here on meets a complete map
    // and collector.
    m_notifier->resume();
    emit refreshFinished();
}

void CourseDataHolder::slotRefreshNetError(int code, QString msg)
{
    clear();
    emit refreshNetError(code, msg);
}

void CourseDataHolder::slotCourseAdded(CourseInfo info)
{
    const QSharedPointer<CourseInfoObject> course = createCourseObject(info);
    m_collector->onCourseAdded(course);
    CourseObjectList &day = m_days[courseDayKey(info.course_time, DayOrder::Ascending)];
    // After the courses of the same start: the day stays sorted as a stable sort leaves it.
    const auto at = std::upper_bound(day.begin(), day.end(), info.course_time,
                                     [](qint64 time, const QSharedPointer<CourseInfoObject> &held) {
                                         return time < held->info.course_time;
                                     });
    // With starts 100, 200, 200, 300, a new 200 goes in at index 3, just before 300.
    day.insert(at, course);
    m_notifier->watch(course);
    qInfo().noquote() << QStringLiteral("Course Added: ") + info.course_id;
    emit courseAdded(course);
}

// Finds the day by the object's present start time, so this must run before that time is changed.
// An emptied day is erased, because the trees count map entries as rows.
void CourseDataHolder::slotCourseDeleted(QSharedPointer<CourseInfoObject> obj)
{
    if (!obj)
        return;
    m_collector->onCourseRemoved(obj->info.course_id);
    const auto day = m_days.find(courseDayKey(obj->info.course_time, DayOrder::Ascending));
    if (day != m_days.end()) {
        day->removeAll(obj);
        if (day->isEmpty())
            m_days.erase(day);
    }
    qInfo().noquote() << QStringLiteral("Course Deleted: ") + obj->info.course_id;
    emit courseDeleted(obj);
}

// Listeners hear courseDeleted first and courseOver after it.
void CourseDataHolder::slotCourseOver(QSharedPointer<CourseInfoObject> obj)
{
    if (!obj)
        return;
    slotCourseDeleted(obj);
    qInfo().noquote() << QStringLiteral("Course Over: ") + obj->info.course_id;
    emit courseOver();
}

// Overwrites the data in place, so everyone holding the object sees it. The course is not filed
// anew: `info` must keep the same day, and a changed time belongs in slotCourseTimeUpdated.
void CourseDataHolder::slotCourseUpdated(QSharedPointer<CourseInfoObject> obj, CourseInfo info)
{
    if (!obj)
        return;
    obj->info = info;
    m_collector->onCourseUpdated(obj);
    emit courseUpdated(obj);
}

// A moved course is replaced, not edited: the old object leaves under its old time and announces
// its end, then a new object is filed under the new time. Listeners see an ordinary deletion and
// addition.
void CourseDataHolder::slotCourseTimeUpdated(QSharedPointer<CourseInfoObject> obj, CourseInfo newInfo)
{
    if (!obj)
        return;
    slotCourseDeleted(obj);
    emit obj->deleted();
    slotCourseAdded(newInfo);
}

void CourseDataHolder::slotCourseMateUpdated(QSharedPointer<CourseInfoObject> obj, MateInfo mateInfo)
{
    if (!obj)
        return;
    // Saved before the overwrite, since listeners are given the earlier address along with the
    // updated course.
    const QString oldOriginUrl = obj->info.mate_info.origin_url;
    obj->info.mate_info = mateInfo;
    // A host who has just chosen the courseware no longer owes it.
    m_collector->onCourseUpdated(obj);
    emit courseMateUpdated(oldOriginUrl, obj);
}

// The sender tells which course the reply belongs to. Its data is updated even if it has left the
// map, but the collector hears only of courses still held.
void CourseDataHolder::slotCourseHttpMateUpdated(QSharedPointer<CourseMateResponse> resp)
{
    auto *raw = qobject_cast<CourseInfoObject *>(sender());
    if (!raw || !resp)
        return;
    raw->info.mate_info = resp->mate_info;
    if (const QSharedPointer<CourseInfoObject> course = heldObject(raw))
        m_collector->onCourseUpdated(course);
}

// Returns the map's own shared pointer; wrapping the raw pointer in a new one would give the
// object a second owner and delete it twice. Only the day of its start time is searched.
QSharedPointer<CourseInfoObject> CourseDataHolder::heldObject(const CourseInfoObject *raw) const
{
    const auto day = m_days.constFind(courseDayKey(raw->info.course_time, DayOrder::Ascending));
    if (day == m_days.constEnd())
        return {};
    for (const QSharedPointer<CourseInfoObject> &course : *day) {
        if (course.data() == raw)
            return course;
    }
    return {};
}

QSharedPointer<CourseInfoObject> CourseDataHolder::findCourseByInviteCode(const QString &code) const
{
    // An empty code would otherwise match the first course that has none.
    if (code.isEmpty())
        return {};
    for (const CourseObjectList &day : m_days) {
        for (const QSharedPointer<CourseInfoObject> &course : day) {
            if (course->info.invite_code == code)
                return course;
        }
    }
    return {};
}

bool CourseDataHolder::hasOwnTrialCourse() const
{
    for (const CourseObjectList &day : m_days) {
        for (const QSharedPointer<CourseInfoObject> &course : day) {
            if (isOwnTrial(*course))
                return true;
        }
    }
    return false;
}

// Gives a copy of the earliest match. With no match it is a default CourseInfo, so
// hasOwnTrialCourse is the way to tell the two apart.
CourseInfo CourseDataHolder::ownTrialCourse() const
{
    for (const CourseObjectList &day : m_days) {
        for (const QSharedPointer<CourseInfoObject> &course : day) {
            if (isOwnTrial(*course))
                return course->info;
        }
    }
    return CourseInfo();
}

} // namespace OV
