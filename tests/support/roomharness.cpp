/*
 * Runs several room participants on one thread by pumping their frames and the Qt event loop by
 * hand. A participant is added with its frame and wrapper, then joined, which blocks until the
 * connect notice and both snapshots have arrived or time runs out. Wrapper signals fill in the
 * participant's record, and atomic-id notices go on to the hook afterwards. Joining and leaving
 * both end in a settle, so the other participants have seen the change by the time the call
 * returns.
 */
#include "tests/support/roomharness.h"

#include "sdk/roomwire/roomwirecontrol.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDeadlineTimer>
#include <QThread>

namespace OV {
namespace Test {

RoomHarness::RoomHarness(uint roomId, QObject *parent)
    : QObject(parent)
    , m_roomId(roomId)
{
}

RoomHarness::~RoomHarness()
{
    // Newest first: late joiners go before the teacher, as in a class.
    while (!m_people.empty())
        remove(m_people.back().get());
}

RoomParticipant *RoomHarness::add(uint uid, uint identity, const QString &name)
{
    auto p = std::make_unique<RoomParticipant>();
    p->uid = uid;
    p->identity = identity;
    p->name = name;
    p->frame = RoomWire::Control::createFrame();
    if (!p->frame) {
        qWarning() << "RoomHarness: no frame for" << uid;
        return nullptr;
    }
    p->wrapper = std::make_unique<ZoneFrameWrapper>(p->frame);
    if (!p->wrapper->init()) {
        qWarning() << "RoomHarness: the wrapper of" << uid << "did not start";
        p->wrapper.reset();
        RoomWire::Control::destroyFrame(p->frame);
        return nullptr;
    }
    // Statistics of participants stay in the test.
    p->wrapper->setStatisticPoster([](const Statistic::EventData &) {});

    RoomParticipant *raw = p.get();
    ZoneFrameWrapper *w = raw->wrapper.get();
    // The lambdas may keep the raw pointer because the participant lives on the heap and does not
    // move when m_people grows. The connections end with the wrapper, which is destroyed before
    // the participant.
    connect(w, &ZoneFrameWrapper::signal_on_kv_sync_notify, this,
            [raw](const QMap<uint, QByteArray> &kv) {
                raw->storeSnapshot = kv;
                raw->storeSnapshotDone = true;
            });
    connect(w, &ZoneFrameWrapper::signal_on_graph_sync_data, this,
            [raw](const QMultiMap<qint32, QByteArray> &graph) {
                raw->graphSnapshot = graph;
                raw->graphSnapshotDone = true;
            });
    connect(w, &ZoneFrameWrapper::signal_on_atomic_id_notify, this,
            [this, raw](uint type, uint base, uint limit) {
                // For a z value only base carries the number, so limit is not recorded; the hook
                // still receives all three values.
                if (type == 0)
                    raw->idRanges.append({base, limit});
                else
                    raw->zValues.append(base);
                if (m_atomicHook)
                    m_atomicHook(raw, type, base, limit);
            });
    RoomWire::Control::setIdentity(uid, identity);
    m_people.push_back(std::move(p));
    return raw;
}

RoomParticipant *RoomHarness::addTeacher(uint uid, const QString &name)
{
    return add(uid, RoomWire::kIdentityTeacher, name);
}

RoomParticipant *RoomHarness::addStudent(uint uid, const QString &name)
{
    return add(uid, RoomWire::kIdentityStudent, name);
}

RoomParticipant *RoomHarness::addAssistant(uint uid, const QString &name)
{
    return add(uid, RoomWire::kIdentityAssistant, name);
}

bool RoomHarness::join(RoomParticipant *p, int timeoutMs)
{
    if (!p || p->joined)
        return false;
    // Cleared so that joining again after a leave waits for new snapshots instead of accepting
    // those of the earlier join.
    p->storeSnapshotDone = false;
    p->graphSnapshotDone = false;
    bool connected = false;
    uint connectResult = 0;
    const QMetaObject::Connection c = connect(
        p->wrapper.get(), &ZoneFrameWrapper::signal_on_connect_notify, this, [&](uint result) {
            connected = true;
            connectResult = result;
        });

    RoomWire::JoinInfo info;
    info.uid = p->uid;
    info.room_id = m_roomId;
    info.course_id = "course-" + std::to_string(m_roomId);
    info.course_name = "Harness class";
    info.user_name = p->name.toStdString();
    info.ticket = "identity=" + std::to_string(p->identity);
    const bool sent = p->frame->connectRoom(&info) == 0;

    QDeadlineTimer deadline(timeoutMs);
    // A failed connectRoom skips the loop entirely. Otherwise each pass flushes this frame and
    // delivers queued signals for up to 20 ms, and a non-zero connect result ends the wait early,
    // since the snapshots are no longer expected.
    while (sent && !(connected && p->storeSnapshotDone && p->graphSnapshotDone)
           && !deadline.hasExpired()) {
        RoomWire::Control::flush(p->frame);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (connected && connectResult != 0)
            break;
    }
    // The lambda writes to locals of this call, so it must be disconnected before the function
    // returns.
    disconnect(c);
    p->joined = sent && connected && connectResult == 0 && p->storeSnapshotDone
                && p->graphSnapshotDone;
    // After a timeout without a connect notice the logged result is still 0, so a 0 here does not
    // mean the connect was accepted.
    if (!p->joined)
        qWarning() << "RoomHarness: join of" << p->uid << "failed, result" << connectResult;
    settle();
    return p->joined;
}

RoomParticipant *RoomHarness::joinTeacher(uint uid, const QString &name)
{
    RoomParticipant *p = addTeacher(uid, name);
    // When the join fails the caller gets null, but the participant stays in m_people: find()
    // still returns it and the destructor frees it.
    return p && join(p) ? p : nullptr;
}

RoomParticipant *RoomHarness::joinStudent(uint uid, const QString &name)
{
    RoomParticipant *p = addStudent(uid, name);
    return p && join(p) ? p : nullptr;
}

RoomParticipant *RoomHarness::joinAssistant(uint uid, const QString &name)
{
    RoomParticipant *p = addAssistant(uid, name);
    return p && join(p) ? p : nullptr;
}

void RoomHarness::leave(RoomParticipant *p)
{
    if (!p || !p->joined)
        return;
    p->frame->leaveRoom();
    p->joined = false;
    settle();
}

void RoomHarness::remove(RoomParticipant *p)
{
    auto it = std::find_if(m_people.begin(), m_people.end(),
                           [p](const std::unique_ptr<RoomParticipant> &q) { return q.get() == p; });
    // The pointer is looked up by address before it is used, so null or a participant of another
    // harness is ignored.
    if (it == m_people.end())
        return;
    leave(p);
    // The wrapper stops the frame's callbacks before the frame goes.
    p->wrapper->uninit();
    p->wrapper.reset();
    RoomWire::Control::destroyFrame(p->frame);
    // This frees the participant itself, so p and the snapshots kept in it are gone from here on.
    m_people.erase(it);
    QCoreApplication::processEvents();
}

void RoomHarness::settle(int rounds)
{
    // One round carries a message from the frames to the GUI thread. An answer sent from a slot
    // there is picked up by the flush of the next round, so three rounds cover a request, its
    // reply and one more step.
    for (int i = 0; i < rounds; ++i) {
        for (const auto &p : m_people)
            RoomWire::Control::flush(p->frame);
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QCoreApplication::sendPostedEvents();
    }
}

RoomParticipant *RoomHarness::find(uint uid) const
{
    // Uids are not checked for duplicates when added; the participant added first is the one
    // found.
    for (const auto &p : m_people) {
        if (p->uid == uid)
            return p.get();
    }
    return nullptr;
}

} // namespace Test
} // namespace OV
