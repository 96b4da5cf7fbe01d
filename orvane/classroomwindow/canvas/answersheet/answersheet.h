#pragma once

#include <QList>
#include <QString>

namespace OV {

class ZoneFrameWrapper;

// One student of an answer sheet: the uid, the page (index) and the name.
struct AnswerSheetUser
{
    int uid = 0;
    int index = 0;
    QString name;

    bool operator==(const AnswerSheetUser &other) const
    {
        return uid == other.uid && index == other.index && name == other.name;
    }
};
using AnswerSheetUsers = QList<AnswerSheetUser>;

enum AnswerSheetRole { AnswerSheetTeacher = 1, AnswerSheetStudent = 2, AnswerSheetObserver = 3 };
enum AnswerSheetAction { AnswerSheetNone = 0, AnswerSheetAnswering = 1, AnswerSheetChecking = 2 };

constexpr int kAnswerSheetMaxUsers = 30;
constexpr int kAnswerSheetFirstBoardId = 1000;
constexpr int kAnswerSheetLastBoardId = 0xFFF;

// Each function works on `room`, the participant's wrapper (the program's when null).

// The local user's uid; 0 when the room cannot tell.
int getLocalUserId(ZoneFrameWrapper *room = nullptr);
// Every remote student in ascending uid order, indexed from 0; never the local user.
AnswerSheetUsers collectAnswerSheetUsers(ZoneFrameWrapper *room = nullptr);
// Takes the pen, then the board, from every remote user who has it. Not given back.
void revokeAnswerSheetRights(ZoneFrameWrapper *room = nullptr);
// The student entries, the board entry, then the answer-sheet flag on (its result).
int publishAnswerSheetUsers(int boardId, const AnswerSheetUsers &users, ZoneFrameWrapper *room = nullptr);
int publishAnswerSheetAction(int page, int action, ZoneFrameWrapper *room = nullptr);

// The board id counter of the process: -1 at start, so the first sheet takes 1000.
void setAnswerSheetBoardIdCounter(int value);
int answerSheetBoardIdCounter();
// Advances the counter and returns the new id. A board's objects are stored under the low 12
// bits of its id, so past 4095 it starts at 1000 again rather than reuse another board's keys.
int takeNextAnswerSheetBoardId();

} // namespace OV
