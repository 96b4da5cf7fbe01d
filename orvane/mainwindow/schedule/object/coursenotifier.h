#pragma once

#include "orvane/http/courseinfo.h"
#include "orvane/mainwindow/schedule/object/courseinfoobject.h"

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QPair>
#include <QSharedPointer>
#include <QString>

#include <deque>

namespace OV {

// Turns the push notices about coming courses (111 to 117) into signals and into changes of
// the course objects it watches. Until the first `resume` notices are held back and then
// applied in the order they arrived; the notifier's own signals always go out before the
// object's, so the store has changed its data when the views hear from the object.
class CourseNotifier final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(CourseNotifier)

public:
    // Notices held back before the first course list, at most; beyond it the oldest go.
    static constexpr int kMaxHeldBack = 1000;

    // Listens to the push dispatcher's coming-course notices.
    explicit CourseNotifier(QObject *parent = nullptr);

    // Replaces an object watched under the same course id; an object without id is not
    // watched (an empty id matches nothing).
    void watch(const QSharedPointer<CourseInfoObject> &course);
    void clearWatched();
    // Applies the held-back notices and stops holding back; later calls do nothing.
    void resume();

    bool isHoldingBack() const { return m_holdBack != 0; }
    int heldBackCount() const { return int(m_pending.size()); }
    int watchedCount() const { return m_watched.size(); }
    QSharedPointer<CourseInfoObject> watchedCourse(const QString &courseId) const;

public slots:
    void onFutureCourseNotify(int id, const QJsonObject &obj);

signals:
    void courseAdded(OV::CourseInfo info);
    void courseDeleted(QSharedPointer<OV::CourseInfoObject> obj);
    void courseUpdated(QSharedPointer<OV::CourseInfoObject> obj, OV::CourseInfo info);
    void courseOver(QSharedPointer<OV::CourseInfoObject> obj);
    void courseMateUpdated(QSharedPointer<OV::CourseInfoObject> obj, OV::MateInfo mateinfo);
    void courseTimeUpdated(QSharedPointer<OV::CourseInfoObject> obj, OV::CourseInfo newInfo);

private:
    void dispatch(int id, const QJsonObject &obj);
    // The watched course a notice names by its "courseid"; null when not watched.
    QSharedPointer<CourseInfoObject> namedCourse(int id, const QJsonObject &obj) const;
    // The record a 111 or 112 carries; false (logged) when "course" is no object or names
    // no course id.
    bool noticeRecord(int id, const QJsonObject &obj, CourseInfo *info) const;
    void unwatch(const QSharedPointer<CourseInfoObject> &course);

    QHash<QString, QSharedPointer<CourseInfoObject>> m_watched;
    std::deque<QPair<int, QJsonObject>> m_pending; // in arrival order
    int m_holdBack = 1;
    bool m_overflowLogged = false;
};

} // namespace OV
