#pragma once

#include "orvane/http/coursehttphelper.h"
#include "orvane/mainwindow/schedule/data/incompletecoursecollector.h"
#include "orvane/mainwindow/schedule/data/sortabledatestring.h"
#include "orvane/mainwindow/schedule/object/coursenotifier.h"

#include <QObject>
#include <QSharedPointer>
#include <QString>

#include <functional>

namespace OV {

// The user's coming courses, grouped by day (soonest first), one shared course object per
// course: loaded from the course list, kept current by the course notices, and told by
// signals to the course lists, the navigation badge, the schedule page and the courseware
// pre-download.
class CourseDataHolder final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(CourseDataHolder)

public:
    static CourseDataHolder *instance();

    explicit CourseDataHolder(QObject *parent = nullptr);

    // Asks for the course list; without a logged-in user nothing is sent. The data stays
    // until the answer comes.
    void refresh();

    const CourseDataMap &courseData() const { return m_days; }
    QSharedPointer<CourseInfoObject> firstIncompleteCourse() const { return m_collector->firstCourse(); }
    // The first course, days in order, whose invite code is exactly `code`; null for none
    // and for an empty code.
    QSharedPointer<CourseInfoObject> findCourseByInviteCode(const QString &code) const;
    bool hasOwnTrialCourse() const;
    CourseInfo ownTrialCourse() const;

    CourseNotifier *notifier() const { return m_notifier; }
    IncompleteCourseCollector *collector() const { return m_collector; }
    CourseHttpHelper *httpHelper() const { return m_http; }

    // Where each course of a fresh list that carries a main courseware goes, in list order
    // (the courseware pre-download); none by default.
    void setPreDownload(std::function<void(const CourseInfo &)> addCourse) { m_preDownload = std::move(addCourse); }

    // Hands the lists to the courseware pre-download and keeps it told of added, changed and
    // re-coursewared courses. `Manager` offers addCourse(const CourseInfo &) and the slots
    // slotCourseAdded(obj), slotCourseUpdated(obj) and slotCourseMateUpdated(obj, oldOriginUrl).
    template <typename Manager>
    void attachPreDownload(Manager *manager)
    {
        setPreDownload([manager](const CourseInfo &course) { manager->addCourse(course); });
        connect(this, &CourseDataHolder::courseAdded, manager,
                [manager](QSharedPointer<CourseInfoObject> obj) { manager->slotCourseAdded(obj); });
        connect(this, &CourseDataHolder::courseUpdated, manager,
                [manager](QSharedPointer<const CourseInfoObject> obj) { manager->slotCourseUpdated(obj); });
        connect(this, &CourseDataHolder::courseMateUpdated, manager,
                [manager](const QString &oldOriginUrl, QSharedPointer<const CourseInfoObject> obj) {
                    manager->slotCourseMateUpdated(obj, oldOriginUrl);
                });
    }

public slots:
    void slotRefreshNetError(int code, QString msg);
    void slotCourseDeleted(QSharedPointer<OV::CourseInfoObject> obj);
    void slotCourseAdded(OV::CourseInfo info);
    void slotCourseOver(QSharedPointer<OV::CourseInfoObject> obj);
    void slotCourseUpdated(QSharedPointer<OV::CourseInfoObject> obj, OV::CourseInfo info);
    void slotCourseMateUpdated(QSharedPointer<OV::CourseInfoObject> obj, OV::MateInfo mateInfo);
    void slotCourseHttpMateUpdated(QSharedPointer<OV::CourseMateResponse> resp);
    void slotCourseTimeUpdated(QSharedPointer<OV::CourseInfoObject> obj, OV::CourseInfo newInfo);
    void onCourseListReply(QSharedPointer<OV::CourseListResponse> resp);

signals:
    void refreshFinished();
    void refreshNetError(int code, QString msg);
    void courseAdded(QSharedPointer<OV::CourseInfoObject> obj);
    void courseDeleted(QSharedPointer<const OV::CourseInfoObject> obj);
    void courseUpdated(QSharedPointer<const OV::CourseInfoObject> obj);
    void courseMateUpdated(QString oldOriginUrl, QSharedPointer<const OV::CourseInfoObject> obj);
    void courseOver();
    void incompleteCountChanged(int inc);
    void incompleteCourseReset(int inc);
    void refreshErrorRespond(int code);

private:
    void clear();
    void buildDays(const QVector<CourseInfo> &courses);
    QSharedPointer<CourseInfoObject> createCourseObject(const CourseInfo &info);
    // The held object behind `raw`; null when it is held no more.
    QSharedPointer<CourseInfoObject> heldObject(const CourseInfoObject *raw) const;

    CourseDataMap m_days;
    CourseNotifier *m_notifier = nullptr;
    IncompleteCourseCollector *m_collector = nullptr;
    CourseHttpHelper *m_http = nullptr;
    std::function<void(const CourseInfo &)> m_preDownload;
};

} // namespace OV
