#pragma once

// Courseware windows of several participants in one process: each participant of a hub room
// gets its own board context (with its own canvas size and view manager) and courseware
// context, and a router that hands the room's entries to its windows the way the canvas does
// (meta entries to UpdateInfo or the factory, states to ReceiveStateSyncCmd with the front
// following the newest z-order, board events to HandleBoardSyncEvent, graph data to the view
// manager, deletions of state and board-object keys), until the canvas exists. Snapshots are
// not routed: participants join before the windows are made.

#include "orvane/classroomwindow/board/boardcontext.h"
#include "orvane/classroomwindow/board/boardviewmanager.h"
#include "orvane/classroomwindow/canvas/base/coursewarebasewidget.h"
#include "orvane/classroomwindow/canvas/base/coursewarecontext.h"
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

class CoursewareRoomRouter final : public QObject
{
    Q_OBJECT

public:
    // Makes the window of a meta entry for a courseware the participant has no window of;
    // null: none. The router takes the window.
    using Factory = std::function<CoursewareBaseWidget *(const CoursewareInfo &info)>;

    // Listens to the participant's wrapper from now on; nothing given is owned.
    CoursewareRoomRouter(RoomParticipant *room, CoursewareContext *context, BoardViewManager *manager,
                         QObject *parent = nullptr);
    ~CoursewareRoomRouter() override;

    void setFactory(Factory factory) { m_factory = std::move(factory); }
    // The rights the participant's canvas gives its windows (and every description it builds).
    void setRights(bool operable, bool writable);

    // Routes the window's entries to it from now on (not owned unless the factory made it).
    void addWindow(CoursewareBaseWidget *window);
    CoursewareBaseWidget *window(ushort id) const { return m_windows.value(id); }
    CoursewareBaseWidget *front() const { return m_front; }
    void bringToFront(CoursewareBaseWidget *window);

    // What reached the windows, for the tests' checks.
    int statesRouted() const { return m_statesRouted; }
    int echoesDropped() const { return m_echoesDropped; }

private:
    void onStoreChange(uint operation, uint key, const QByteArray &value);
    void onMeta(const CWMetaSyncCmd &meta);
    void onState(const std::shared_ptr<BaseCmd> &cmd);
    void onDelete(uint key);

    RoomParticipant *m_room;
    CoursewareContext *m_context;
    BoardViewManager *m_manager;
    Factory m_factory;
    bool m_operable = false;
    bool m_writable = false;
    QMap<ushort, QPointer<CoursewareBaseWidget>> m_windows;
    std::vector<std::unique_ptr<CoursewareBaseWidget>> m_made;
    QPointer<CoursewareBaseWidget> m_front;
    int m_statesRouted = 0;
    int m_echoesDropped = 0;
};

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
