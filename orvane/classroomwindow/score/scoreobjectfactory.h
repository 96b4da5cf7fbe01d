#pragma once

#include "orvane/classroomwindow/score/scoreenvironment.h"

class QObject;

namespace OV {

class ScoreBaseObject;

// The canvas's score object for the local user's identity: a student's (6) or a teacher's
// (9); null for anyone else (an assistant sees no score dialog and no congratulation).
ScoreBaseObject *createScoreObject(unsigned int identity, QObject *canvas,
                                   ScoreEnvironment environment = ScoreEnvironment());

} // namespace OV
