/*
 * Joining goes through the room harness first; attach then builds the participant's board, view
 * manager, context and router, each on top of the ones before it, and keeps them together in one
 * heap object. Atomic-id notices travel the other way, from the room's hook to the board of the
 * same uid. Teardown takes the chain apart from the router down while the room still exists.
 */
#include "tests/support/coursewareharness.h"

#include "orvane/classroomwindow/board/boardglobaldata.h"
#include "orvane/classroomwindow/board/boardview.h"
#include "orvane/common/protocol/cmdcodec.h"
#include "orvane/common/protocol/kvkeys.h"

#include <QDebug>

namespace OV {
namespace Test {

// --- the harness ---------------------------------------------------------------------------------

CoursewareHarness::CoursewareHarness(uint roomId, QObject *parent)
    : QObject(parent)
    , m_room(roomId)
{
    // A notice that arrives while its participant is still joining finds no board yet and is
    // dropped here.
    m_room.setAtomicIdHook([this](RoomParticipant *p, uint type, uint base, uint limit) {
        if (CoursewareParticipant *c = find(p->uid))
            c->board->handleAtomicIdNotice(type, base, limit);
    });
}

CoursewareHarness::~CoursewareHarness()
{
    // m_room is destroyed after this body and still settles as its participants leave, so a hook
    // left in place could call into a half-destroyed harness.
    m_room.setAtomicIdHook({});
    for (auto &p : m_people) {
        p->router.reset();
        p->context.reset();
        // The board holds a plain pointer to the manager, so it lets go before the manager is
        // deleted.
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
    c->router = std::make_unique<CoursewareRoomRouter>(c->context.get());
    c->router->followRoom(p->wrapper.get(), c->manager.get());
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
    // Counting first keeps an older range from passing as the answer: with one range before, only
    // a second one counts. The board gets it through the hook.
    const int before = p->room->idRanges.size();
    p->wrapper()->requestObjectIdRange();
    m_room.settle();
    return p->room->idRanges.size() > before && p->board->globalData()->hasObjectIdRange();
}

} // namespace Test
} // namespace OV
