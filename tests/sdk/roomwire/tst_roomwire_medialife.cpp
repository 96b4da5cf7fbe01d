// A room's media through a Janus gateway over time: a shared screen as a feed of its own, the
// gateway restarted under a running room, a late joiner taking the feeds and a killed process
// leaving them.

#include "tests/sdk/roomwire/mediatestkit.h"

class TestRoomWireMediaLife : public QObject, private MediaRoomFixture
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        m_room = 800;
        startServers();
    }
    void init() { ++m_room; }

    void aSharedScreenIsAFeedOfItsOwnAtItsCaptureSize()
    {
        Participant teacher(m_room, 100, kIdentityTeacher, "user100", env(440));
        Participant student(m_room, 200, kIdentityStudent, "user200", env(880));
        publishBoth(teacher, student);
        student.send("play 100 1");
        teacher.send("screen on");
        QTRY_COMPARE_WITH_TIMEOUT(student.events("frame(100,1,").size(), 1, kWaitMs);
        // The capture's size, not the camera tile's; the camera's feed goes on beside it.
        QVERIFY2(student.events("frame(100,1,").first().startsWith("frame(100,1,640x360,"),
                 qPrintable(student.events("frame(").join(' ')));
        QVERIFY(qAbs(student.events("frame(100,1,").first().chopped(1).section(',', 3).toInt() - 60) <= 10);
        QTRY_COMPARE_WITH_TIMEOUT(student.events("frame(100,0,").size(), 1, kWaitMs);
        QVERIFY(student.events("frame(100,0,").first().startsWith("frame(100,0,160x120,"));
        QCOMPARE(vp8Pictures(100), 0);
        // Stopping the share leaves the camera's feed.
        teacher.send("screen off");
        const int camera = student.ask("pictures 100", kWaitMs);
        QVERIFY(student.waitFor("pictures 100", [camera](int n) { return n >= camera + 10; }, kWaitMs));
    }

    // Whatever a gateway sends, the client logs and drops what does not fit and goes on.
    void aRestartedGatewayIsJoinedAgain()
    {
        Participant teacher(m_room, 100, kIdentityTeacher, "user100", env(440));
        Participant student(m_room, 200, kIdentityStudent, "user200", env(880));
        publishBoth(teacher, student);
        QVERIFY(student.waitFor("pictures 100", [](int n) { return n > 0; }, kWaitMs));
        QVERIFY(student.waitFor("level 100", [](int level) { return level >= 30; }, kWaitMs));

        m_janus.stop();
        QTRY_COMPARE_WITH_TIMEOUT(teacher.events("disconnect()").size(), 1, kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(student.events("disconnect()").size(), 1, kWaitMs);
        QVERIFY2(m_janus.start(), m_janus.output().constData());
        QTRY_COMPARE_WITH_TIMEOUT(teacher.events("reconnect("), QStringList({"reconnect(0)"}), kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(student.events("reconnect("), QStringList({"reconnect(0)"}), kWaitMs);
        // No new join: pictures and sound flow again.
        const int before = student.ask("pictures 100", kWaitMs);
        QVERIFY(student.waitFor("pictures 100", [before](int n) { return n >= before + 10; }, kWaitMs));
        QVERIFY(student.waitFor("level 100", [](int level) { return level >= 30; }, kWaitMs));
        QCOMPARE(teacher.events("connect(").size(), 1);
    }

    void aLateJoinerGetsTheFeedsAndAKilledProcessLeavesThem()
    {
        Participant teacher(m_room, 100, kIdentityTeacher, "user100", env(440));
        Participant student(m_room, 200, kIdentityStudent, "user200", env(880));
        publishBoth(teacher, student);
        QVERIFY(teacher.waitFor("pictures 200", [](int n) { return n > 0; }, kWaitMs));

        Participant late(m_room, 300, kIdentityStudent, "user300", env(660));
        late.send("play 100");
        late.send("play 200");
        QTRY_COMPARE_WITH_TIMEOUT(late.events("useradd").size(), 2, kWaitMs);
        QElapsedTimer sinceUsers;
        sinceUsers.start();
        QVERIFY(late.waitFor("pictures 100", [](int n) { return n > 0; }, kWaitMs));
        QVERIFY(late.waitFor("pictures 200", [](int n) { return n > 0; }, kWaitMs));
        qInfo("both feeds reached the late joiner %lld ms after it saw the users", sinceUsers.elapsed());
        QVERIFY2(sinceUsers.elapsed() < 2000 * 3, "the feeds came too late"); // 2 s, with room for a loaded machine

        student.crash();
        QTRY_COMPARE_WITH_TIMEOUT(teacher.events("userdel").size(), 1, kWaitMs);
        QVERIFY(teacher.waitFor("level 200", [](int level) { return level == 0; }, kWaitMs));
        const int frozen = teacher.ask("pictures 200", kWaitMs);
        QTest::qWait(500);
        QCOMPARE(teacher.ask("pictures 200", kWaitMs), frozen);
        // The others go on.
        const int fromTeacher = late.ask("pictures 100", kWaitMs);
        QVERIFY(late.waitFor("pictures 100", [fromTeacher](int n) { return n > fromTeacher; }, kWaitMs));
    }};

QTEST_GUILESS_MAIN(TestRoomWireMediaLife)
#include "tst_roomwire_medialife.moc"
