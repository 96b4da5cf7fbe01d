/*
 * Picks the concrete score object by the local user's room identity, passes it the canvas as
 * parent and moves the environment in; callers must expect null.
 */
#include "orvane/classroomwindow/score/scoreobjectfactory.h"

#include "orvane/classroomwindow/score/student/scorestudentobject.h"
#include "orvane/classroomwindow/score/teacher/scoreteacherobject.h"

namespace OV {

ScoreBaseObject *createScoreObject(unsigned int identity, QObject *canvas, ScoreEnvironment environment)
{
    switch (identity) {
    case RoomWire::kIdentityStudent:
        return new ScoreStudentObject(canvas, std::move(environment));
    case RoomWire::kIdentityTeacher:
        return new ScoreTeacherObject(canvas, std::move(environment));
    default:
        return nullptr;
    }
}

} // namespace OV
