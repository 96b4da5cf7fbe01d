/*
 * Builds a course object around its own copy of the record and logs its destruction.
 */
#include "orvane/mainwindow/schedule/object/courseinfoobject.h"

#include <QLoggingCategory>

namespace OV {

CourseInfoObject::CourseInfoObject(const CourseInfo &course, QObject *parent)
    : QObject(parent)
    , info(course)
{
}

CourseInfoObject::~CourseInfoObject()
{
    qDebug() << "destroy CourseInfoObject";
}

} // namespace OV
