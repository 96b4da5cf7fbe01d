#pragma once

// Courseware windows of several participants in one process: each participant of a hub room
// gets its own board context (with its own canvas size and view manager) and courseware
// context, and the product's courseware router following its room (meta entries, states with
// the front following the newest z-order, board events, graph data, deletions of state and
// board-object keys), for tests of windows without a canvas. Snapshots are not routed:
// participants join before the windows are made.

#include "orvane/classroomwindow/board/boardcontext.h"
#include "orvane/classroomwindow/board/boardviewmanager.h"
#include "orvane/classroomwindow/canvas/base/coursewarebasewidget.h"
#include "orvane/classroomwindow/canvas/base/coursewarecontext.h"
#include "orvane/classroomwindow/canvas/base/coursewareroomrouter.h"
#include "tests/support/roomharness.h"

#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSize>

#include <functional>
#include <memory>
#include <vector>

namespace OV {
namespace Test {

// The product's router, following the participant's room (the canvas feeds its own instead).
using CoursewareRoomRouter = OV::CoursewareRoomRouter;

struct CoursewareParticipant
{
    RoomParticipant *room = nullptr;
    std::unique_ptr<BoardContext> board;
    std::unique_ptr<BoardViewManager> manager;
    std::unique_ptr<CoursewareContext> context;
    std::unique_ptr<CoursewareRoomRouter> router;

    uint uid() const { return room ? room->uid : 0; }
    ZoneFrameWrapper *wrapper() const { return room ? room->wrapper.get() : nullptr; }
};

class CoursewareHarness final : public QObject
{
    Q_OBJECT

public:
    explicit CoursewareHarness(uint roomId = 7001, QObject *parent = nullptr);
    ~CoursewareHarness() override;
    Q_DISABLE_COPY(CoursewareHarness)

    RoomHarness &room() { return m_room; }

    // Joins the room and gives the participant its contexts (canvas of canvasSize), router and
    // rights (the teacher operates and writes; a student as given).
    CoursewareParticipant *joinTeacher(uint uid = 1000, const QSize &canvasSize = QSize(1920, 1080));
    CoursewareParticipant *joinStudent(uint uid, const QString &name, const QSize &canvasSize = QSize(1920, 1080),
                                       bool operable = false, bool writable = false);
    CoursewareParticipant *find(uint uid) const;

    // Asks the room for the participant's object-id range and delivers the answer.
    bool grantIdRange(CoursewareParticipant *p);
    void settle() { m_room.settle(); }

private:
    CoursewareParticipant *attach(RoomParticipant *p, const QSize &canvasSize, bool operable, bool writable);

    RoomHarness m_room;
    // After the room: windows and boards go before the wrappers they use.
    std::vector<std::unique_ptr<CoursewareParticipant>> m_people;
};

} // namespace Test
} // namespace OV
