#pragma once

#include "orvane/classroomwindow/board/boardwritingdata.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointF>

namespace OV {

class BoardScene;
class BoardView;
struct BoardEraseRecord;
struct BoardInkRecord;
struct BoardPointerRecord;
struct BoardSyncEvent;

// The bridge between one board's scene and the room: the local strokes, erasures and pointer
// go out as binary records under the board's id, and the records received for this board are
// drawn on its scene; object events are written to and deleted from the room's store under
// the object's key.
class BoardEventSender : public QObject
{
    Q_OBJECT

public:
    // Listens to the view's scene; the view is the parent.
    explicit BoardEventSender(BoardView *view);
    ~BoardEventSender() override;

    qint16 boardId() const { return m_boardId; }
    void setBoardId(qint16 id) { m_boardId = id; }

    // Writes the board id into the record and hands it to the room (keep: the room keeps it
    // for late joiners). False when there is no record or no room frame, or the room refused.
    bool sendGraphData(QByteArray record, bool keep);

    // Writes the event, with the board id as its cw_id, under 0x64000000 + the id's low 16
    // bits. The room's answer (0 written); -1 without a room.
    int sendObjectEvent(qint16 objectId, BoardSyncEvent *event);
    int deleteObjectEvent(qint16 objectId);

    void sendInkRecord(const BoardWritingData &segment);
    void sendEraseRecord(quint64 uniqueId);
    // Page 0 and (-1, -1) shows the pointer, (-2, -2) hides it.
    void sendPointerRecord(int page, const QPointF &logical);

    // A received record of this board (ink already in its 34-byte in-memory form), by kind.
    // Malformed records are logged and dropped.
    void applyGraphRecord(const QByteArray &record);
    void applyPointerRecord(const BoardPointerRecord &record);
    void applyInkRecord(const BoardInkRecord &record);
    void applyEraseRecord(const BoardEraseRecord &record);

    // What the receiver of a room's graph data hands on: ink records widened with the
    // sender's uid, other records unchanged; empty for a record that is to be dropped.
    static QByteArray receivedRecord(uint senderUid, const QByteArray &bytes);

protected:
    BoardView *view() const { return m_view; }
    BoardScene *scene() const { return m_scene; }

    // The room hands every write to the store back to its writer too, later than the next
    // local change may have been made. True when `event` is such a copy of a write of this
    // board that has not come back yet; that write and the older ones are then done with.
    bool takeOwnEcho(const BoardSyncEvent &event);

private:
    void onPointerMove(const QPointF &scenePoint);

    // Written and not yet handed back, per object id, oldest first.
    QHash<qint16, QList<QByteArray>> m_unechoed;
    int m_unechoedTotal = 0;

    BoardView *m_view;
    BoardScene *m_scene;
    qint16 m_boardId = 0;
};

} // namespace OV
