#include "tests/support/coursewareharness.h"

#include "orvane/classroomwindow/board/boardglobaldata.h"
#include "orvane/classroomwindow/board/boardview.h"
#include "orvane/common/protocol/cmdcodec.h"
#include "orvane/common/protocol/kvkeys.h"

#include <QDebug>

namespace OV {
namespace Test {

CoursewareRoomRouter::CoursewareRoomRouter(RoomParticipant *room, CoursewareContext *context,
                                           BoardViewManager *manager, QObject *parent)
    : QObject(parent)
    , m_room(room)
    , m_context(context)
    , m_manager(manager)
{
    ZoneFrameWrapper *w = room->wrapper.get();
    connect(w, &ZoneFrameWrapper::signal_on_graph_data, m_manager, &BoardViewManager::receiveGraphData);
    connect(w, &ZoneFrameWrapper::signal_on_kv_op_notify, this, &CoursewareRoomRouter::onStoreChange);
}

CoursewareRoomRouter::~CoursewareRoomRouter()
{
    // Made windows go before the contexts they were made over.
    m_made.clear();
}

void CoursewareRoomRouter::setRights(bool operable, bool writable)
{
    m_operable = operable;
    m_writable = writable;
    for (const auto &w : qAsConst(m_windows)) {
        if (w) {
            w->SetOperable(operable);
            w->SetWritable(writable);
        }
    }
}

void CoursewareRoomRouter::addWindow(CoursewareBaseWidget *window)
{
    if (window)
        m_windows.insert(window->Id(), window);
}

void CoursewareRoomRouter::bringToFront(CoursewareBaseWidget *window)
{
    if (!window)
        return;
    if (m_front && m_front != window) {
        m_front->hide();
        m_front->OnBringToBackground();
    }
    window->raise();
    window->show();
    m_front = window;
    window->OnBringToForeground();
}

void CoursewareRoomRouter::onStoreChange(uint operation, uint key, const QByteArray &value)
{
    if (operation == 2) {
        onDelete(key);
        return;
    }
    if (operation != 1 || !isJsonKVKey(key))
        return;
    const std::shared_ptr<BaseCmd> cmd = parseCmd(value);
    if (!cmd)
        return;
    if (cmd->type == CmdCWMetaSync) {
        if (const auto meta = cmdCast<CWMetaSyncCmd>(cmd))
            onMeta(*meta);
    } else if (cmd->type == CmdCWStateSync) {
        onState(cmd);
    }
}

void CoursewareRoomRouter::onMeta(const CWMetaSyncCmd &meta)
{
    CoursewareInfo info;
    if (!coursewareInfoFromMeta(meta, m_operable, m_writable, &info))
        return;
    if (CoursewareBaseWidget *open = m_windows.value(info.id)) {
        open->UpdateInfo(info);
        return;
    }
    if (!m_factory)
        return;
    CoursewareBaseWidget *made = m_factory(info);
    if (!made)
        return;
    m_made.emplace_back(made);
    addWindow(made);
    if (m_context->currentCoursewareId() < info.id)
        m_context->setCurrentCoursewareId(info.id);
    if (m_context->currentZOrder() < info.zOrder) {
        m_context->setCurrentZOrder(info.zOrder);
        bringToFront(made);
    }
}

void CoursewareRoomRouter::onState(const std::shared_ptr<BaseCmd> &cmd)
{
    const auto state = cmdCast<CWStateSyncCmd>(cmd);
    if (!state)
        return;
    CoursewareBaseWidget *target = m_windows.value(ushort(state->cw_id));
    if (!target || state->cw_id < 0 || state->cw_id > 0xFFFF)
        return;
    if (state->cw_cmd_type == CWCmdBoard) {
        target->HandleBoardSyncEvent(cmd);
        return;
    }
    ++m_statesRouted;
    if (!target->ReceiveStateSyncCmd(cmd))
        ++m_echoesDropped;
    if (state->cw_zorder >= 0 && state->cw_zorder <= 0xFFFF && m_context->currentZOrder() < state->cw_zorder) {
        m_context->setCurrentZOrder(ushort(state->cw_zorder));
        bringToFront(target);
    }
}

void CoursewareRoomRouter::onDelete(uint key)
{
    if (key <= kKVIndexMask) {
        const ushort id = ushort(key & 0xFFFF);
        if (CoursewareBaseWidget *w = m_windows.take(id)) {
            if (m_front == w)
                m_front = nullptr;
            w->hide();
        }
        return;
    }
    if (isKVCategory(key, KVKeyCoursewareBoardObject)) {
        if (CoursewareBaseWidget *w = m_windows.value(coursewareBoardCoursewareIdOf(key)))
            w->RemoveBoardObject(coursewareBoardObjectIdOf(key));
        return;
    }
    if (isKVCategory(key, KVKeyBoardObject)) {
        for (const auto &w : qAsConst(m_windows)) {
            if (w)
                w->RemoveBoardObject(boardObjectIdOf(key));
        }
    }
}

// --- the harness ---------------------------------------------------------------------------------

CoursewareHarness::CoursewareHarness(uint roomId, QObject *parent)
    : QObject(parent)
    , m_room(roomId)
{
    m_room.setAtomicIdHook([this](RoomParticipant *p, uint type, uint base, uint limit) {
        if (CoursewareParticipant *c = find(p->uid))
            c->board->handleAtomicIdNotice(type, base, limit);
    });
}

CoursewareHarness::~CoursewareHarness()
{
    m_room.setAtomicIdHook({});
    for (auto &p : m_people) {
        p->router.reset();
        p->context.reset();
        p->board->setViewManager(nullptr);
        p->manager.reset();
        p->board.reset();
    }
    m_people.clear();
}

CoursewareParticipant *CoursewareHarness::attach(RoomParticipant *p, const QSize &canvasSize, bool operable,
                                                 bool writable)
{
    if (!p)
        return nullptr;
    auto c = std::make_unique<CoursewareParticipant>();
    c->room = p;
    c->board = std::make_unique<BoardContext>(p->wrapper.get(), int(p->uid));
    c->board->setCanvasSize(canvasSize);
    c->manager = std::make_unique<BoardViewManager>(c->board.get());
    c->board->setViewManager(c->manager.get());
    c->context = std::make_unique<CoursewareContext>(c->board.get());
    c->router = std::make_unique<CoursewareRoomRouter>(p, c->context.get(), c->manager.get());
    c->router->setRights(operable, writable);
    m_people.push_back(std::move(c));
    return m_people.back().get();
}

CoursewareParticipant *CoursewareHarness::joinTeacher(uint uid, const QSize &canvasSize)
{
    return attach(m_room.joinTeacher(uid), canvasSize, true, true);
}

CoursewareParticipant *CoursewareHarness::joinStudent(uint uid, const QString &name, const QSize &canvasSize,
                                                      bool operable, bool writable)
{
    return attach(m_room.joinStudent(uid, name), canvasSize, operable, writable);
}

CoursewareParticipant *CoursewareHarness::find(uint uid) const
{
    for (const auto &p : m_people) {
        if (p->uid() == uid)
            return p.get();
    }
    return nullptr;
}

bool CoursewareHarness::grantIdRange(CoursewareParticipant *p)
{
    if (!p || !p->wrapper())
        return false;
    const int before = p->room->idRanges.size();
    p->wrapper()->requestObjectIdRange();
    m_room.settle();
    return p->room->idRanges.size() > before && p->board->globalData()->hasObjectIdRange();
}

} // namespace Test
} // namespace OV
