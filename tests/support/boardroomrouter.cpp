/*
 * Carries one participant's room events to that participant's boards. Graph data passes straight
 * to the view manager, while store values are decoded into board events and go through deliver(),
 * which applies them or queues them by board id. A queue is emptied by flush() once its view is
 * registered and ready. Snapshots that came before the router was connected are replayed by
 * applyJoinSnapshots(), so that call belongs after construction.
 */
#include "tests/support/boardroomrouter.h"

#include "orvane/classroomwindow/board/boardcontext.h"
#include "orvane/classroomwindow/board/boardeventhandler.h"
#include "orvane/classroomwindow/board/boardglobaldata.h"
#include "orvane/classroomwindow/board/boardview.h"
#include "orvane/classroomwindow/board/boardviewmanager.h"
#include "orvane/common/protocol/cmdcodec.h"
#include "orvane/common/protocol/commands.h"
#include "orvane/common/protocol/kvkeys.h"
#include "tests/support/roomharness.h"

#include <QDebug>

namespace OV {
namespace Test {

namespace {

// Callers check the result for null, which marks a value that is not a board event, and skip such
// values.
std::shared_ptr<BoardSyncEvent> boardEvent(const QByteArray &value)
{
    return cmdCast<BoardSyncEvent>(parseCmd(value));
}

} // namespace

BoardRoomRouter::BoardRoomRouter(RoomParticipant *room, BoardContext *context,
                                 BoardViewManager *manager, QObject *parent)
    : QObject(parent)
    , m_room(room)
    , m_context(context)
    , m_manager(manager)
{
    ZoneFrameWrapper *w = room->wrapper.get();
    connect(w, &ZoneFrameWrapper::signal_on_graph_data, this, &BoardRoomRouter::onGraphData);
    connect(w, &ZoneFrameWrapper::signal_on_graph_sync_data, this,
            &BoardRoomRouter::applyGraphSnapshot);
    connect(w, &ZoneFrameWrapper::signal_on_kv_op_notify, this, &BoardRoomRouter::onStoreChange);
    connect(w, &ZoneFrameWrapper::signal_on_kv_sync_notify, this,
            &BoardRoomRouter::applyStoreSnapshot);
    connect(manager, &BoardViewManager::viewRegistered, this, &BoardRoomRouter::onViewRegistered);
}

BoardRoomRouter::~BoardRoomRouter() = default;

void BoardRoomRouter::applyJoinSnapshots()
{
    // The done flag is tested, not the content: a snapshot that arrived empty is still applied,
    // and that can lead restoreIdRange() to request a teacher's first id range.
    if (m_room->storeSnapshotDone)
        applyStoreSnapshot(m_room->storeSnapshot);
    if (m_room->graphSnapshotDone)
        applyGraphSnapshot(m_room->graphSnapshot);
}

int BoardRoomRouter::waitingEvents() const
{
    int n = 0;
    for (const auto &list : m_waiting)
        n += list.size();
    return n;
}

void BoardRoomRouter::onGraphData(uint senderUid, const QByteArray &bytes)
{
    m_manager->receiveGraphData(senderUid, bytes);
}

void BoardRoomRouter::applyGraphSnapshot(const QMultiMap<qint32, QByteArray> &graph)
{
    m_manager->applyGraphSnapshot(graph);
}

void BoardRoomRouter::onStoreChange(uint operation, uint key, const QByteArray &value)
{
    // Operation 2 removes a key and 1 adds or updates one. A removal has no value to decode, so
    // the object id comes from the key's low 16 bits (0x00120005 gives 5), and no board id is
    // known.
    if (operation == 2) {
        if (!isKVCategory(key, KVKeyBoardObject))
            return;
        // Every board of the participant loses the object of that id.
        const quint16 id = quint16(key & 0xFFFF);
        for (BoardView *view : m_manager->views())
            view->applyBoardSyncEvent(BoardSyncDelete, id, nullptr);
        return;
    }
    if (operation != 1 || !isJsonKVKey(key))
        return;
    const std::shared_ptr<BoardSyncEvent> event = boardEvent(value);
    if (!event)
        return;
    deliver(event, true);
}

void BoardRoomRouter::applyStoreSnapshot(const QMap<uint, QByteArray> &store)
{
    // Sending stays off until all events are delivered and the id range is restored. The events
    // are gathered in a list first because restoreIdRange() needs to see them all again.
    setBoardSyncSendEnabled(false);
    QList<std::shared_ptr<BoardSyncEvent>> events;
    for (auto it = store.constBegin(); it != store.constEnd(); ++it) {
        if (!isJsonKVKey(it.key()))
            continue;
        if (const std::shared_ptr<BoardSyncEvent> event = boardEvent(it.value()))
            events.append(event);
    }
    for (const auto &event : qAsConst(events))
        deliver(event, false);
    restoreIdRange(events);
    setBoardSyncSendEnabled(true);
}

// Continues the local user's id range from what the store holds. With own objects 12 and 40 and an
// own tag whose limit is 100, the range is set to 40 and 100. Tags count as objects too, so their
// ids also raise the highest id. If either number was not found, it stays -1 and no range is set.
void BoardRoomRouter::restoreIdRange(const QList<std::shared_ptr<BoardSyncEvent>> &events)
{
    const int local = m_context->localUid();
    int highestId = -1;
    int highestLimit = -1;
    for (const auto &event : events) {
        if (event->creator_id != local)
            continue;
        if (auto tag = std::dynamic_pointer_cast<BoardTagSyncEvent>(event))
            highestLimit = qMax(highestLimit, tag->limit);
        highestId = qMax(highestId, int(quint16(event->object_id)));
    }
    BoardGlobalData *data = m_context->globalData();
    if (highestId >= 0 && highestLimit >= 0)
        data->setObjectIdRange(highestId, highestLimit);
    // Runs after the restore above, so a teacher requests a new range only when the context still
    // has none.
    if (m_room->isTeacher() && !data->hasObjectIdRange() && m_room->wrapper)
        m_room->wrapper->requestObjectIdRange();
}

void BoardRoomRouter::deliver(const std::shared_ptr<BoardSyncEvent> &event, bool live)
{
    const quint16 boardId = quint16(event->cw_id);
    BoardView *view = m_manager->view(boardId);
    // The queue must be empty as well: while older events wait for this board, a new one goes
    // behind them so that it cannot overtake an earlier state of the same object. value() is used
    // because it adds no entry for an unknown board.
    if (view && view->isReady() && m_waiting.value(boardId).isEmpty()) {
        event->live = live;
        view->applyBoardSyncEvent(BoardSyncAddOrUpdate, quint16(event->object_id), event.get());
        return;
    }
    // Applied later, as restored, not live.
    event->live = false;
    m_waiting[boardId].append(event);
}

void BoardRoomRouter::onViewRegistered(BoardView *view)
{
    // The unique connection keeps a view that is registered again from flushing twice per signal.
    // A view that is already ready may have sent its signal before this connection, so it is
    // flushed here directly.
    connect(view, &BoardView::ready, this, &BoardRoomRouter::onViewReady, Qt::UniqueConnection);
    if (view->isReady())
        flush(view->viewId());
}

void BoardRoomRouter::onViewReady()
{
    if (auto *view = qobject_cast<BoardView *>(sender()))
        flush(view->viewId());
}

void BoardRoomRouter::flush(quint16 boardId)
{
    BoardView *view = m_manager->view(boardId);
    if (!view || !view->isReady())
        return;
    // take() removes the queue before its events are applied, so a second flush does not apply
    // them again, and deliver() sees an empty queue from here on.
    const QList<std::shared_ptr<BoardSyncEvent>> events = m_waiting.take(boardId);
    for (const auto &event : events)
        view->applyBoardSyncEvent(BoardSyncAddOrUpdate, quint16(event->object_id), event.get());
}

} // namespace Test
} // namespace OV
