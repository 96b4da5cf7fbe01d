/*
 * Keeps, by course id, the courses that the current user hosts and whose net_path is empty.
 * Adding, removing and updating report a change of the set as +1 or -1, while reset() rebuilds it
 * from a day map and reports the new total. clear() empties it without a signal.
 */
#include "orvane/mainwindow/schedule/data/incompletecoursecollector.h"

#include "orvane/common/currentusersession.h"

namespace OV {

IncompleteCourseCollector::IncompleteCourseCollector(QObject *parent)
    : QObject(parent)
{
}

bool IncompleteCourseCollector::isIncomplete(const CourseInfoObject &course)
{
    const CurrentUserSession *user = CurrentUserSession::instance();
    // Without a user session no course counts as incomplete.
    return user && course.info.mate_info.net_path.isEmpty() && course.info.host_uid == quint32(user->uid());
}

void IncompleteCourseCollector::onCourseAdded(const QSharedPointer<CourseInfoObject> &course)
{
    if (!course || !isIncomplete(*course))
        return;
    const bool counted = m_courses.contains(course->info.course_id);
    m_courses.insert(course->info.course_id, course);
    // A course held under this id already is replaced, not counted twice.
    if (!counted)
        emit incompleteCountChanged(1);
}

void IncompleteCourseCollector::onCourseRemoved(const QString &courseId)
{
    // remove() returns how many entries went, so an unknown id sends no signal.
    if (m_courses.remove(courseId) > 0)
        emit incompleteCountChanged(-1);
}

void IncompleteCourseCollector::onCourseUpdated(const QSharedPointer<CourseInfoObject> &course)
{
    if (!course)
        return;
    const bool incomplete = isIncomplete(*course);
    const bool held = m_courses.contains(course->info.course_id);
    // Only a change of state is reported. A held course that has gained a net_path leaves with -1;
    // one that is still incomplete keeps its entry silently.
    if (incomplete && !held) {
        m_courses.insert(course->info.course_id, course);
        emit incompleteCountChanged(1);
    } else if (!incomplete && held) {
        m_courses.remove(course->info.course_id);
        emit incompleteCountChanged(-1);
    }
}

void IncompleteCourseCollector::reset(const CourseDataMap &days)
{
    m_courses.clear();
    for (const CourseObjectList &day : days) {
        for (const QSharedPointer<CourseInfoObject> &course : day) {
            if (isIncomplete(*course))
                m_courses.insert(course->info.course_id, course);
        }
    }
    // Sent for an empty set too, with 0.
    emit incompleteCourseReset(m_courses.size());
}

void IncompleteCourseCollector::clear()
{
    m_courses.clear();
}

QSharedPointer<CourseInfoObject> IncompleteCourseCollector::firstCourse() const
{
    // The ids are compared as strings, so "10" comes before "9".
    return m_courses.isEmpty() ? QSharedPointer<CourseInfoObject>() : m_courses.first();
}

} // namespace OV
