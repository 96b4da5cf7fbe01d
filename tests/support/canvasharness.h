#pragma once

// Canvases of several participants of one hub room: each participant gets its own canvas
// context (board, coursewares, tiles, gadgets) and a canvas in its frame, fed the room's store
// changes and its join snapshot as the classroom window's routing feeds it, and the room's
// id-range answers and graph data.

#include "orvane/classroomwindow/canvas/hub/canvascontext.h"
#include "orvane/classroomwindow/canvas/hub/canvasview.h"
#include "orvane/classroomwindow/room/classroomrouting.h"
#include "tests/support/roomharness.h"

#include <QMap>
#include <QSize>

#include <memory>
#include <vector>

namespace OV {
namespace Test {

struct CanvasParticipant
{
    RoomParticipant *room = nullptr;
    std::unique_ptr<CanvasContext> context;
    std::unique_ptr<QWidget> window;
    std::unique_ptr<ClassroomRoomRouting> routing;
    CanvasBGView *frame = nullptr;
    int storeChanges = 0;
    // The room's store as this participant has seen it (snapshot, then every change).
    QMap<uint, QByteArray> store;

    uint uid() const { return room ? room->uid : 0; }
    ZoneFrameWrapper *wrapper() const { return room ? room->wrapper.get() : nullptr; }
    CanvasView *canvas() const { return frame ? frame->canvasView() : nullptr; }
};

class CanvasHarness final : public QObject
{
    Q_OBJECT

public:
    // Room 0: a room of its own, so the hub's store of an earlier harness is not seen.
    explicit CanvasHarness(uint roomId = 0, QObject *parent = nullptr);
    ~CanvasHarness() override;
    Q_DISABLE_COPY(CanvasHarness)

    RoomHarness &room() { return m_room; }

    // Makes the participant's canvas (in a window of frameSize), then joins the room, so the
    // canvas sees the local user and the snapshot as a class window's canvas does.
    CanvasParticipant *join(uint uid, uint identity, const QString &name, const QSize &frameSize = QSize(1600, 900),
                            ClassMode mode = kClassModeLive);
    CanvasParticipant *joinTeacher(uint uid = 1000, const QSize &frameSize = QSize(1600, 900));
    CanvasParticipant *joinStudent(uint uid, const QString &name, const QSize &frameSize = QSize(1600, 900));
    CanvasParticipant *find(uint uid) const;
    void settle() { m_room.settle(); }

private:
    RoomHarness m_room;
    std::vector<std::unique_ptr<CanvasParticipant>> m_people;
};

} // namespace Test
} // namespace OV
