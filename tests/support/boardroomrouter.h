#pragma once

// What the classroom window and the canvas do with one participant's room events for its
// boards, until they exist: graph data widened and handed to the view manager, the graph
// snapshot, board object events of the store (live changes marked live) applied to the board
// of their cw_id or kept until that board is ready, deletions of board object keys applied to
// every board, the store snapshot applied with media sending off, and the local id range
// restored from the tags and the local user's objects.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QMultiMap>
#include <QObject>

#include <memory>

namespace OV {

class BoardContext;
class BoardView;
class BoardViewManager;
struct BoardSyncEvent;

namespace Test {

struct RoomParticipant;

class BoardRoomRouter final : public QObject
{
    Q_OBJECT

public:
    // Listens to the participant's wrapper from now on; nothing is owned.
    BoardRoomRouter(RoomParticipant *room, BoardContext *context, BoardViewManager *manager,
                    QObject *parent = nullptr);
    ~BoardRoomRouter() override;

    // The snapshots the join delivered before the router listened.
    void applyJoinSnapshots();
    void applyStoreSnapshot(const QMap<uint, QByteArray> &store);
    void applyGraphSnapshot(const QMultiMap<qint32, QByteArray> &graph);

    // Events kept for boards without a ready view.
    int waitingEvents() const;

private:
    void onGraphData(uint senderUid, const QByteArray &bytes);
    void onStoreChange(uint operation, uint key, const QByteArray &value);
    void onViewRegistered(BoardView *view);
    void onViewReady();
    void flush(quint16 boardId);
    void deliver(const std::shared_ptr<BoardSyncEvent> &event, bool live);
    void restoreIdRange(const QList<std::shared_ptr<BoardSyncEvent>> &events);

    RoomParticipant *m_room;
    BoardContext *m_context;
    BoardViewManager *m_manager;
    QHash<quint16, QList<std::shared_ptr<BoardSyncEvent>>> m_waiting;
};

} // namespace Test
} // namespace OV
