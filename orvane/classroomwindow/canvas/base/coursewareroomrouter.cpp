/*
 * Turns room store entries into calls on courseware windows. A set entry is parsed in
 * handleStoreChange and passes through handleCommand to handleMeta, which finds or makes a window,
 * or to handleState, which looks one up; a deletion is resolved from its key alone. Windows sit in
 * an id map of QPointers, so one destroyed elsewhere reads as null, while a second list records
 * those the router must delete. The context's z-order counter decides whether an entry brings its
 * window forward. The rights and the factory need to be set before entries arrive, since
 * handleMeta reads them when it builds a window.
 */
#include "orvane/classroomwindow/canvas/base/coursewareroomrouter.h"

#include "orvane/classroomwindow/board/boardviewmanager.h"
#include "orvane/classroomwindow/canvas/base/coursewarebasewidget.h"
#include "orvane/classroomwindow/canvas/base/coursewarecontext.h"
#include "orvane/common/protocol/cmdcodec.h"
#include "orvane/common/protocol/kvkeys.h"
#include "orvane/common/room/zoneframewrapper.h"

#include <QDebug>

namespace OV {

namespace {

constexpr uint kKvSet = 1;
constexpr uint kKvDelete = 2;

// Guards the casts to ushort: without it 65546 would wrap to 10 and address another window.
bool fits16(qint32 v)
{
    return v >= 0 && v <= 0xFFFF;
}

} // namespace

CoursewareRoomRouter::CoursewareRoomRouter(CoursewareContext *context, QObject *parent)
    : QObject(parent)
    , m_context(CoursewareContext::orDefault(context))
{
}

CoursewareRoomRouter::~CoursewareRoomRouter()
{
    // Owned windows go before the contexts they were made over.
    for (const auto &w : qAsConst(m_owned))
        delete w.data();
}

void CoursewareRoomRouter::followRoom(ZoneFrameWrapper *room, BoardViewManager *manager)
{
    // Each call adds connections, so following the same room twice would route its entries twice.
    // A null manager leaves out the graph data but still follows the store.
    if (!room)
        return;
    if (manager)
        connect(room, &ZoneFrameWrapper::signal_on_graph_data, manager, &BoardViewManager::receiveGraphData);
    connect(room, &ZoneFrameWrapper::signal_on_kv_op_notify, this, &CoursewareRoomRouter::handleStoreChange);
}

void CoursewareRoomRouter::setRights(bool operable, bool writable)
{
    // Kept as well as passed on, because handleMeta builds later descriptions from these values.
    m_operable = operable;
    m_writable = writable;
    for (CoursewareBaseWidget *w : windows()) {
        w->SetOperable(operable);
        w->SetWritable(writable);
    }
}

void CoursewareRoomRouter::addWindow(CoursewareBaseWidget *window, Ownership ownership)
{
    if (!window)
        return;
    const ushort id = window->Id();
    CoursewareBaseWidget *old = m_windows.value(id).data();
    // Adding the same window again skips the replacement, so it is never deleted here by its own
    // registration.
    if (old && old != window) {
        // A replaced window that is not owned stays alive, so its QPointer would not clear itself
        // and front() would still return it.
        if (m_front == old)
            m_front = nullptr;
        const int at = m_owned.indexOf(old);
        if (at >= 0) {
            m_owned.remove(at);
            delete old;
        }
    }
    m_windows.insert(id, window);
    if (ownership == Ownership::Owned && !m_owned.contains(window))
        m_owned.append(window);
}

CoursewareBaseWidget *CoursewareRoomRouter::takeWindow(ushort id)
{
    // The map entry goes even when its window was already destroyed; the caller then gets null.
    CoursewareBaseWidget *w = m_windows.take(id).data();
    if (!w)
        return nullptr;
    // Without this the destructor would delete a window that now belongs to the caller.
    m_owned.removeAll(w);
    if (m_front == w)
        m_front = nullptr;
    return w;
}

QList<CoursewareBaseWidget *> CoursewareRoomRouter::windows() const
{
    QList<CoursewareBaseWidget *> out;
    // QMap iterates in ascending key order, which gives the order by id that topWindow relies on
    // for ties. Entries whose window was destroyed are skipped.
    for (const auto &w : m_windows) {
        if (w)
            out.append(w.data());
    }
    return out;
}

CoursewareBaseWidget *CoursewareRoomRouter::topWindow() const
{
    CoursewareBaseWidget *top = nullptr;
    // By id, so a later window wins only with a strictly higher z-order.
    for (CoursewareBaseWidget *w : windows()) {
        if (!top || w->ZOrder() > top->ZOrder())
            top = w;
    }
    return top;
}

void CoursewareRoomRouter::bringToFront(CoursewareBaseWidget *window)
{
    if (!window)
        return;
    // The previous front window is hidden before the new one shows. Bringing the same window
    // forward again hides nothing but still raises it and emits the signal.
    if (m_front && m_front != window) {
        m_front->hide();
        m_front->OnBringToBackground();
    }
    window->raise();
    window->show();
    // Set before the signal, so a slot that calls front() already sees the new window.
    m_front = window;
    emit frontChanged(window);
    window->OnBringToForeground();
}

void CoursewareRoomRouter::handleStoreChange(uint operation, uint key, const QByteArray &value)
{
    if (operation == kKvDelete) {
        handleDelete(key);
        return;
    }
    // A deletion carries its meaning in the key and was handled above; from here the value must be
    // a JSON command, and one that does not parse or is of another type is ignored.
    if (operation != kKvSet || !isJsonKVKey(key))
        return;
    const std::shared_ptr<BaseCmd> cmd = parseCmd(value);
    if (cmd && (cmd->type == CmdCWMetaSync || cmd->type == CmdCWStateSync))
        handleCommand(cmd);
}

void CoursewareRoomRouter::handleCommand(const std::shared_ptr<BaseCmd> &cmd)
{
    if (!cmd)
        return;
    if (cmd->type == CmdCWMetaSync) {
        if (const auto meta = cmdCast<CWMetaSyncCmd>(cmd))
            handleMeta(*meta);
    } else if (cmd->type == CmdCWStateSync) {
        handleState(cmd);
    }
}

void CoursewareRoomRouter::handleMeta(const CWMetaSyncCmd &meta)
{
    CoursewareInfo info;
    if (!coursewareInfoFromMeta(meta, m_operable, m_writable, &info))
        return;
    if (info.id == 0) {
        qWarning() << "courseware meta dropped: courseware id 0";
        return;
    }
    // An existing window takes the new description in place; the counters and the front window are
    // left as they are.
    if (CoursewareBaseWidget *open = window(info.id)) {
        open->UpdateInfo(info);
        return;
    }
    if (!m_factory)
        return;
    CoursewareBaseWidget *made = m_factory(info);
    // An unsupported kind still moves the counters, so later ids stay unique in the room.
    if (m_context->currentCoursewareId() < info.id)
        m_context->setCurrentCoursewareId(info.id);
    else
        qWarning() << "Handle cw meta data exception, cw id not max!!" << info.id << m_context->currentCoursewareId();
    // Compared before the counter moves, since afterwards the two would be equal. With the counter
    // at 5, an entry with z-order 6 is newer and sets it to 6; one with 5 is not and only logs.
    const bool newer = m_context->currentZOrder() < info.zOrder;
    if (newer)
        m_context->setCurrentZOrder(info.zOrder);
    else
        qWarning() << "Handle cw meta data exception, zorder id not max!!" << info.zOrder << m_context->currentZOrder();
    if (!made)
        return;
    // The factory may have registered the window itself; adding it again as Owned would then
    // change the ownership it chose.
    if (window(info.id) != made)
        addWindow(made, Ownership::Owned);
    // A window with an older z-order is kept but hidden, unless the factory already made it the
    // front one.
    if (newer)
        bringToFront(made);
    else if (made != m_front)
        made->hide();
}

void CoursewareRoomRouter::handleState(const std::shared_ptr<BaseCmd> &cmd)
{
    const auto state = cmdCast<CWStateSyncCmd>(cmd);
    if (!state)
        return;
    // An id outside 16 bits finds no window rather than the one its low bits name.
    CoursewareBaseWidget *target = fits16(state->cw_id) ? window(ushort(state->cw_id)) : nullptr;
    if (!target) {
        if (state->cw_cmd_type == CWCmdBoard && m_orphanHandler && m_orphanHandler(cmd))
            return;
        return;
    }
    // Board events skip the counting and the z-order below, so drawing on a board does not bring
    // its window forward.
    if (state->cw_cmd_type == CWCmdBoard) {
        target->HandleBoardSyncEvent(cmd);
        return;
    }
    ++m_statesRouted;
    // A false return is counted as an echo, yet the z-order below is still followed.
    if (!target->ReceiveStateSyncCmd(cmd))
        ++m_echoesDropped;
    if (!fits16(state->cw_zorder)) {
        qWarning() << "courseware state z-order out of range" << state->cw_zorder;
        return;
    }
    // Strictly greater: with the counter at 7, a state with z-order 7 leaves the front window
    // alone, while 8 raises the counter and brings the target forward.
    if (m_context->currentZOrder() < state->cw_zorder) {
        m_context->setCurrentZOrder(ushort(state->cw_zorder));
        bringToFront(target);
    }
}

bool CoursewareRoomRouter::handleDelete(uint key)
{
    if (key <= kKVIndexMask) {
        // State keys carry the whole 16-bit id: 4106 is courseware 4106, never 10.
        if (key > 0xFFFF) {
            qWarning() << "courseware state key out of range" << Qt::hex << key;
            return true;
        }
        const ushort id = coursewareIdOfStateKey(key);
        if (!window(id))
            return true;
        // With a handler the window stays registered here; removing it, for instance through
        // takeWindow, is left to the handler.
        if (m_closeHandler) {
            m_closeHandler(id);
        } else {
            // Only the map forgets the window. An owned one stays in m_owned, so the destructor
            // still deletes it.
            CoursewareBaseWidget *w = m_windows.take(id).data();
            if (m_front == w)
                m_front = nullptr;
            w->hide();
        }
        return true;
    }
    if (isKVCategory(key, KVKeyCoursewareBoardObject)) {
        if (CoursewareBaseWidget *w = window(coursewareBoardCoursewareIdOf(key)))
            w->RemoveBoardObject(coursewareBoardObjectIdOf(key));
        return true;
    }
    // This key names no courseware, so each open window is asked to remove the object.
    if (isKVCategory(key, KVKeyBoardObject)) {
        for (CoursewareBaseWidget *w : windows())
            w->RemoveBoardObject(boardObjectIdOf(key));
        return true;
    }
    return false;
}

} // namespace OV
