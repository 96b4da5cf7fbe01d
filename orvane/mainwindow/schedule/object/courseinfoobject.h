#pragma once

#include "orvane/http/courseinfo.h"

#include <QObject>
#include <QSharedPointer>

namespace OV {

// One course as the schedule, its cards and the courseware pre-download share it. The stores
// and the course notifier write `info` in place and emit the signals; the object never emits
// them itself. A store replaces the object (rather than editing it) when a course moves to
// another day.
class CourseInfoObject final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(CourseInfoObject)

public:
    explicit CourseInfoObject(const CourseInfo &course, QObject *parent = nullptr);
    ~CourseInfoObject() override;

    CourseInfo info;

signals:
    void updated();
    void deleted();
    void almostStart();
    void alreadyStart();
    void over();
    void mateHttpUpdated(QSharedPointer<OV::CourseMateResponse> resp);
};

} // namespace OV

Q_DECLARE_METATYPE(QSharedPointer<OV::CourseInfoObject>)
Q_DECLARE_METATYPE(QSharedPointer<const OV::CourseInfoObject>)
