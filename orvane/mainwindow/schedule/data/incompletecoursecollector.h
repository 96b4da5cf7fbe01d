#pragma once

#include "orvane/mainwindow/schedule/data/sortabledatestring.h"

#include <QMap>
#include <QObject>
#include <QSharedPointer>
#include <QString>

namespace OV {

// The coming courses the logged-in user hosts but has given no main courseware yet, by course
// id: what the navigation bar's course badge counts.
class IncompleteCourseCollector final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(IncompleteCourseCollector)

public:
    explicit IncompleteCourseCollector(QObject *parent = nullptr);

    static bool isIncomplete(const CourseInfoObject &course);

    void onCourseAdded(const QSharedPointer<CourseInfoObject> &course);
    void onCourseRemoved(const QString &courseId);
    // Evaluates the course again: it may enter or leave the set.
    void onCourseUpdated(const QSharedPointer<CourseInfoObject> &course);
    void reset(const CourseDataMap &days);
    void clear();

    // The entry with the lowest course id; null when none.
    QSharedPointer<CourseInfoObject> firstCourse() const;
    int count() const { return m_courses.size(); }

signals:
    void incompleteCountChanged(int inc);
    void incompleteCourseReset(int inc);

private:
    QMap<QString, QSharedPointer<CourseInfoObject>> m_courses;
};

} // namespace OV
