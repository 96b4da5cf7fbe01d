// The participant harness: several wrappers over hub frames share one room.

#include "tests/support/crossthreadspy.h"
#include "orvane/common/protocol/commands.h"
#include "tests/support/roomharness.h"

#include "sdk/roomwire/roomwirecontrol.h"

#include <QSignalSpy>
#include <QtTest>

using namespace OV;
using namespace OV::Test;

// Checks the harness itself, so that tests built on several participants can rely on how it joins,
// delivers and leaves.
class TestRoomHarness : public QObject
{
    Q_OBJECT

private slots:
    // Each RoomHarness is local to its test and already gone here, so the hub is reset with no
    // participant left in it.
    void cleanup() { RoomWire::Control::resetHub(); }

    void participantsSeeEachOther()
    {
        RoomHarness room;
        RoomParticipant *teacher = room.joinTeacher(1000, QStringLiteral("T"));
        RoomParticipant *s1 = room.joinStudent(2001, QStringLiteral("S1"));
        RoomParticipant *s2 = room.joinStudent(2002, QStringLiteral("S2"));
        RoomParticipant *assistant = room.joinAssistant(3001, QStringLiteral("A"));
        // A failed join gives a null pointer, so all of them are checked before the first is used.
        QVERIFY(teacher && s1 && s2 && assistant);

        QVERIFY(teacher->wrapper->isLocalTeacher());
        QVERIFY(!s1->wrapper->isLocalTeacher());
        RoomWire::UserInfo info;
        QVERIFY(s2->wrapper->findUser(1000, info));
        QCOMPARE(info.identity, uint(RoomWire::kIdentityTeacher));
        // The assistant joined after the teacher, so the teacher's wrapper must also take in later
        // arrivals.
        QVERIFY(teacher->wrapper->findUser(3001, info));
        QCOMPARE(info.identity, uint(RoomWire::kIdentityAssistant));
        // Counts the two students only; the assistant is in the room but not included.
        QCOMPARE(teacher->wrapper->studentCount(), 2);
    }

    void storeEntriesReachEveryoneAndLateJoiners()
    {
        RoomHarness room;
        RoomParticipant *teacher = room.joinTeacher();
        RoomParticipant *s1 = room.joinStudent(2001, QStringLiteral("S1"));
        QVERIFY(teacher && s1);

        OV::Test::CrossThreadSpy teacherOps(teacher->wrapper.get(), &ZoneFrameWrapper::signal_on_kv_op_notify);
        OV::Test::CrossThreadSpy studentOps(s1->wrapper.get(), &ZoneFrameWrapper::signal_on_kv_op_notify);
        // The last argument is the length of the value: {"a":1} is 7 bytes.
        QCOMPARE(teacher->frame->kvSet(0x05000000, "{\"a\":1}", 7), 0);
        room.settle();
        // The writer gets the notice for its own entry, just like the others.
        QCOMPARE(teacherOps.count(), 1);
        QCOMPARE(studentOps.count(), 1);
        QCOMPARE(studentOps.at(0).at(1).toUInt(), 0x05000000u);

        RoomParticipant *late = room.joinStudent(2003, QStringLiteral("Late"));
        QVERIFY(late);
        // The snapshot must be complete when joinStudent returns, as there is no settle in
        // between.
        QVERIFY(late->storeSnapshotDone);
        QCOMPARE(late->storeSnapshot.value(0x05000000), QByteArray("{\"a\":1}"));
    }

    void controlMessagesCarryTheSdkSender()
    {
        RoomHarness room;
        RoomParticipant *teacher = room.joinTeacher();
        RoomParticipant *s1 = room.joinStudent(2001, QStringLiteral("S1"));
        RoomParticipant *s2 = room.joinStudent(2002, QStringLiteral("S2"));
        QVERIFY(teacher && s1 && s2);

        OV::Test::CrossThreadSpy atTeacher(teacher->wrapper.get(), &ZoneFrameWrapper::signal_on_ctrl_message);
        OV::Test::CrossThreadSpy atS2(s2->wrapper.get(), &ZoneFrameWrapper::signal_on_ctrl_message);
        OV::Test::CrossThreadSpy atS1(s1->wrapper.get(), &ZoneFrameWrapper::signal_on_ctrl_message);
        const QByteArray text = "{\"ver\":1}";
        QCOMPARE(s1->frame->sendCtrlMessage(0, 1, text.constData(), uint(text.size())), 0);
        room.settle();
        QCOMPARE(atTeacher.count(), 1);
        QCOMPARE(atS2.count(), 1);
        // Unlike a store entry, a control message to the whole room does not come back to its
        // sender.
        QCOMPARE(atS1.count(), 0);
        // The text holds no uid, so 2001 can only come from the SDK's own sender argument.
        QCOMPARE(atTeacher.at(0).at(0).toUInt(), 2001u);
    }

    void idRangesAndLeaving()
    {
        RoomHarness room;
        RoomParticipant *teacher = room.joinTeacher();
        RoomParticipant *s1 = room.joinStudent(2001, QStringLiteral("S1"));
        QVERIFY(teacher && s1);
        int hookCalls = 0;
        // One hook serves the whole room and is called once for each answer, so two requests give
        // two calls.
        room.setAtomicIdHook([&](RoomParticipant *, uint, uint, uint) { ++hookCalls; });

        teacher->wrapper->requestObjectIdRange();
        s1->wrapper->requestObjectIdRange();
        room.settle();
        QCOMPARE(teacher->idRanges.size(), 1);
        QCOMPARE(s1->idRanges.size(), 1);
        QCOMPARE(hookCalls, 2);
        const auto a = teacher->idRanges.first();
        const auto b = s1->idRanges.first();
        // Ranges are start and end with the end left out, so they may touch: 0 to 5000 and 5000 to
        // 6000 share no id.
        QVERIFY(a.second <= b.first || b.second <= a.first);

        OV::Test::CrossThreadSpy gone(teacher->wrapper.get(), &ZoneFrameWrapper::signal_on_del_user);
        room.leave(s1);
        QCOMPARE(gone.count(), 1);
        RoomWire::UserInfo info;
        QVERIFY(!teacher->wrapper->findUser(2001, info));
        // The participant object outlives leaving and can join again under the same uid.
        QVERIFY(room.join(s1));
        QVERIFY(teacher->wrapper->findUser(2001, info));
    }
};

QTEST_GUILESS_MAIN(TestRoomHarness)
#include "tst_roomharness.moc"
