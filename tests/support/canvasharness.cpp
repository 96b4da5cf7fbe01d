/*
 * Sets up a canvas in its own shown window for each participant of a hub room and records the
 * store as that participant sees it. join() adds the participant, builds the context, window and
 * frame, connects the recorders and the routing, and only then enters the room. That order lets
 * the join's snapshot reach both the record and the canvas. The harness owns all of it except the
 * room participant, which belongs to the room.
 */
#include "tests/support/canvasharness.h"

#include "orvane/classroomwindow/board/boardcontext.h"
#include "orvane/classroomwindow/board/boardviewmanager.h"
#include "orvane/classroomwindow/canvas/hub/canvasstandard.h"

#include <QVBoxLayout>

namespace OV {
namespace Test {

namespace {

uint freshRoomId()
{
    // Lives as long as the process, so harnesses made one after another get 71001, 71002 and so
    // on.
    static uint next = 71000;
    return ++next;
}

} // namespace

CanvasHarness::CanvasHarness(uint roomId, QObject *parent)
    : QObject(parent)
    , m_room(roomId ? roomId : freshRoomId())
{
    registerCanvasCoursewares();
}

CanvasHarness::~CanvasHarness()
{
    // Takes each participant apart from the top down: the routing works on the canvas, the canvas
    // sits in the window, and the frame was built over the context. The room's wrappers are still
    // alive here.
    for (auto &p : m_people) {
        p->routing.reset();
        p->window.reset();
        p->context.reset();
    }
    m_people.clear();
}

CanvasParticipant *CanvasHarness::join(uint uid, uint identity, const QString &name, const QSize &frameSize,
                                       ClassMode mode)
{
    RoomParticipant *p = m_room.add(uid, identity, name);
    if (!p)
        return nullptr;
    auto c = std::make_unique<CanvasParticipant>();
    c->room = p;
    c->context = std::make_unique<CanvasContext>(p->wrapper.get(), int(uid));
    c->window = std::make_unique<QWidget>();
    auto *layout = new QVBoxLayout(c->window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    c->frame = new CanvasBGView(mode, c->window.get(), c->context.get());
    layout->addWidget(c->frame);
    c->window->resize(frameSize);
    c->window->show();
    CanvasParticipant *raw = c.get();
    ZoneFrameWrapper *w = p->wrapper.get();
    // The canvas is the connection's context object, so Qt drops the connection when the canvas is
    // destroyed, which happens before the participant behind raw is freed.
    connect(w, &ZoneFrameWrapper::signal_on_kv_op_notify, raw->canvas(),
            [raw](uint op, uint key, const QByteArray &value) {
                // Counts each change notice, whatever its operation. The snapshot below replaces
                // the whole copy and is not counted.
                ++raw->storeChanges;
                if (op == 1)
                    raw->store.insert(key, value);
                else if (op == 2)
                    raw->store.remove(key);
            });
    connect(w, &ZoneFrameWrapper::signal_on_kv_sync_notify, raw->canvas(),
            [raw](const QMap<uint, QByteArray> &entries) { raw->store = entries; });
    // The classroom window's routing, over this participant's wrapper and canvas.
    raw->routing = std::make_unique<ClassroomRoomRouting>(w, raw->canvas());
    // Stored before the join, so find() already knows the participant while the join's events
    // arrive.
    m_people.push_back(std::move(c));
    if (!m_room.join(p))
        return nullptr;
    m_room.settle();
    return raw;
}

CanvasParticipant *CanvasHarness::joinTeacher(uint uid, const QSize &frameSize)
{
    return join(uid, RoomWire::kIdentityTeacher, QStringLiteral("Teacher"), frameSize);
}

CanvasParticipant *CanvasHarness::joinStudent(uint uid, const QString &name, const QSize &frameSize)
{
    return join(uid, RoomWire::kIdentityStudent, name, frameSize);
}

CanvasParticipant *CanvasHarness::find(uint uid) const
{
    for (const auto &p : m_people) {
        if (p->uid() == uid)
            return p.get();
    }
    return nullptr;
}

} // namespace Test
} // namespace OV
