#pragma once

// Several participants of one class in one test process: each has its own hub frame and its
// own room wrapper over it, and all join one hub room. Tools, boards and tiles under test take
// a participant's wrapper, so a teacher, students, an assistant and late joiners can talk to
// each other through the real stand-in.

#include "orvane/common/room/zoneframewrapper.h"

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QString>
#include <QVector>

#include <functional>
#include <memory>
#include <vector>

namespace OV {
namespace Test {

struct RoomParticipant
{
    uint uid = 0;
    uint identity = 0;
    QString name;
    RoomWire::IZoneFrame *frame = nullptr;
    std::unique_ptr<ZoneFrameWrapper> wrapper;
    bool joined = false;
    // What the join delivered, kept for late-joiner checks.
    QMap<uint, QByteArray> storeSnapshot;
    QMultiMap<qint32, QByteArray> graphSnapshot;
    bool storeSnapshotDone = false;
    bool graphSnapshotDone = false;
    // Object-id ranges and z values the room handed this participant, oldest first.
    QVector<QPair<uint, uint>> idRanges;
    QVector<uint> zValues;

    bool isTeacher() const { return identity == RoomWire::kIdentityTeacher; }
};

class RoomHarness final : public QObject
{
    Q_OBJECT

public:
    explicit RoomHarness(uint roomId = 7001, QObject *parent = nullptr);
    ~RoomHarness() override;
    Q_DISABLE_COPY(RoomHarness)

    uint roomId() const { return m_roomId; }

    // A participant with its frame and started wrapper, not yet in the room.
    RoomParticipant *add(uint uid, uint identity, const QString &name);
    RoomParticipant *addTeacher(uint uid = 1000, const QString &name = QStringLiteral("Teacher"));
    RoomParticipant *addStudent(uint uid, const QString &name);
    RoomParticipant *addAssistant(uint uid, const QString &name);

    // Joins the room and waits until the connect notice and both snapshots reached the GUI
    // thread. False on a refused connect or a timeout.
    bool join(RoomParticipant *p, int timeoutMs = 5000);
    // The usual class: adds and joins in one step.
    RoomParticipant *joinTeacher(uint uid = 1000, const QString &name = QStringLiteral("Teacher"));
    RoomParticipant *joinStudent(uint uid, const QString &name);
    RoomParticipant *joinAssistant(uint uid, const QString &name);

    // Leaves the room (the others get on_del_user); the participant can join again.
    void leave(RoomParticipant *p);
    // Leaves, stops the wrapper and frees the frame.
    void remove(RoomParticipant *p);

    // Runs every event the stand-in has queued for every frame, then delivers the queued
    // signals on the GUI thread. Repeats a few rounds, so replies to replies also arrive.
    void settle(int rounds = 3);

    const std::vector<std::unique_ptr<RoomParticipant>> &participants() const { return m_people; }
    RoomParticipant *find(uint uid) const;

    // Called on the GUI thread for every atomic-id notice (type 0 range, 1 z value), after the
    // harness recorded it. A board or canvas under test hooks in here as the classroom window
    // will.
    using AtomicIdHook = std::function<void(RoomParticipant *, uint type, uint base, uint limit)>;
    void setAtomicIdHook(AtomicIdHook hook) { m_atomicHook = std::move(hook); }

private:
    uint m_roomId;
    std::vector<std::unique_ptr<RoomParticipant>> m_people;
    AtomicIdHook m_atomicHook;
};

} // namespace Test
} // namespace OV
