/*
 * Holds the answer sheet's room-side steps as free functions: gathering the students, taking
 * rights away, writing the entries to the room's store and numbering the boards. The sheet's view
 * calls them in that order when the teacher starts, and the page an entry gets while gathering is
 * also the index of its key when published. The board id counter is the only state kept here and
 * is shared by the whole process.
 */
#include "orvane/classroomwindow/canvas/answersheet/answersheet.h"

#include "orvane/common/protocol/commands.h"
#include "orvane/common/protocol/kvkeys.h"
#include "orvane/common/room/zoneframewrapper.h"

#include <QDebug>

#include <atomic>
#include <map>

namespace OV {

namespace {

std::atomic<int> g_boardIdCounter{-1};

ZoneFrameWrapper *roomOf(ZoneFrameWrapper *room)
{
    return room ? room : ZoneFrameWrapper::instance();
}

} // namespace

int getLocalUserId(ZoneFrameWrapper *room)
{
    RoomWire::IZoneFrame *frame = roomOf(room)->zoneFrame();
    RoomWire::UserInfo me;
    if (!frame || frame->localUser(me) != 0)
        return 0;
    return int(me.uid);
}

AnswerSheetUsers collectAnswerSheetUsers(ZoneFrameWrapper *room)
{
    AnswerSheetUsers users;
    RoomWire::IZoneFrame *frame = roomOf(room)->zoneFrame();
    std::map<unsigned, RoomWire::UserInfo> remote;
    // A non-zero result means the list could not be read; the caller then gets an empty list, the
    // same as with no students.
    if (!frame || frame->remoteUsers(remote) != 0)
        return users;
    const int me = getLocalUserId(room);
    for (const auto &entry : remote) {
        if (entry.second.identity != RoomWire::kIdentityStudent || int(entry.first) == me)
            continue;
        AnswerSheetUser user;
        user.uid = int(entry.first);
        // The size before the append is the next page, so skipped users leave no gap: student 5,
        // teacher 7 and student 9 give pages 0 and 1.
        user.index = users.size();
        user.name = QString::fromStdString(entry.second.name);
        users.append(user);
    }
    return users;
}

void revokeAnswerSheetRights(ZoneFrameWrapper *room)
{
    ZoneFrameWrapper *wrapper = roomOf(room);
    RoomWire::IZoneFrame *frame = wrapper->zoneFrame();
    std::map<unsigned, RoomWire::UserInfo> remote;
    if (!frame || frame->remoteUsers(remote) != 0)
        return;
    for (const auto &entry : remote) {
        if (entry.second.state & RoomWire::kStatePen)
            wrapper->setUserPenAuthorized(entry.first, false);
        if (entry.second.state & RoomWire::kStateBoard)
            wrapper->setUserAuthorized(entry.first, false);
    }
}

int publishAnswerSheetUsers(int boardId, const AnswerSheetUsers &users, ZoneFrameWrapper *room)
{
    ZoneFrameWrapper *wrapper = roomOf(room);
    for (const AnswerSheetUser &user : users) {
        if (user.index < 0 || user.index >= kAnswerSheetMaxUsers) {
            qWarning() << "publishAnswerSheetUsers: page" << user.index << "is past the student keys";
            continue;
        }
        AnswerSheetUserCmd cmd;
        cmd.id = user.uid;
        cmd.page = user.index;
        wrapper->KVSet(answerSheetUserKey(quint32(user.index)), &cmd);
    }
    // The board entry follows the student entries because a receiver opens its view on it, with
    // the students it has by then.
    AnswerSheetBoardCmd board;
    board.boardId = boardId;
    wrapper->KVSet(answerSheetBoardKey(), &board);
    return wrapper->setAnswerSheetMode(true);
}

int publishAnswerSheetAction(int page, int action, ZoneFrameWrapper *room)
{
    AnswerSheetActionCmd cmd;
    cmd.page = page;
    cmd.action = action;
    return roomOf(room)->KVSet(answerSheetActionKey(), &cmd);
}

void setAnswerSheetBoardIdCounter(int value)
{
    g_boardIdCounter = value;
}

int answerSheetBoardIdCounter()
{
    return g_boardIdCounter;
}

int takeNextAnswerSheetBoardId()
{
    int current = g_boardIdCounter.load();
    int next = 0;
    // When another thread changed the counter first, the exchange fails and reloads current, so
    // next is worked out again and no two callers get the same step. From -1 the result is 1000,
    // from 1000 it is 1001, and from 4095 it is 1000 again.
    do {
        next = (current < 0 || current >= kAnswerSheetLastBoardId) ? kAnswerSheetFirstBoardId : current + 1;
    } while (!g_boardIdCounter.compare_exchange_weak(current, next));
    return next;
}

} // namespace OV
