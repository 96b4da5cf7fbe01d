// Camera and sound of a room through a Janus gateway the test starts itself, between
// participant processes whose room lives on a redis-server: pictures and tones cross (heard on
// each one's own speaker), sound goes out with the camera closed, and a wrong or garbled
// gateway leaves the room's own video path with the class going on.

#include "tests/sdk/roomwire/mediatestkit.h"

class TestRoomWireMedia : public QObject, private MediaRoomFixture
{
    Q_OBJECT

private slots:
    void initTestCase() { startServers(); }
    void init() { ++m_room; }

    void twoProcessesSeeAndHearEachOtherThroughTheGateway()
    {
        // Each with a sound server of its own, whose speaker plays what it hears.
        OV::Test::SoundServer teacherSound;
        OV::Test::SoundServer studentSound;
        QVERIFY(teacherSound.start());
        QVERIFY(studentSound.start());
        QProcessEnvironment teacherEnv = env(440);
        QProcessEnvironment studentEnv = env(880);
        teacherEnv.insert("PULSE_SERVER", "unix:" + teacherSound.socketPath());
        studentEnv.insert("PULSE_SERVER", "unix:" + studentSound.socketPath());
        Participant teacher(m_room, 100, kIdentityTeacher, "user100", teacherEnv);
        Participant student(m_room, 200, kIdentityStudent, "user200", studentEnv);
        publishBoth(teacher, student);

        // Pictures cross both ways and keep coming, in the sender's colour give or take the codec.
        QVERIFY(student.waitFor("pictures 100", [](int n) { return n > 0; }, kWaitMs));
        QVERIFY(teacher.waitFor("pictures 200", [](int n) { return n > 0; }, kWaitMs));
        const int seen = student.ask("pictures 100", kWaitMs);
        QVERIFY(student.waitFor("pictures 100", [seen](int n) { return n >= seen + 10; }, kWaitMs));
        QVERIFY2(qAbs(firstPictureY(student, 100) - 60) <= 10, qPrintable(student.events("frame(").join(' ')));
        QVERIFY2(qAbs(firstPictureY(teacher, 200) - 200) <= 10, qPrintable(teacher.events("frame(").join(' ')));
        // Through the gateway, not the room server's video stream.
        QCOMPARE(vp8Pictures(100), 0);
        QCOMPARE(vp8Pictures(200), 0);

        // Each hears the other's tone; a closed microphone falls to silence.
        QVERIFY(student.waitFor("level 100", [](int level) { return level >= 30; }, kWaitMs));
        QVERIFY(teacher.waitFor("level 200", [](int level) { return level >= 30; }, kWaitMs));
        // Within 2 % of the other's tone, on each one's own speaker.
        const std::vector<float> heardByStudent = recordSpeaker(studentSound);
        const std::vector<float> heardByTeacher = recordSpeaker(teacherSound);
        QVERIFY(heardByStudent.size() > 24000 && heardByTeacher.size() > 24000);
        const double studentHz = dominantHz(heardByStudent, 48000);
        const double teacherHz = dominantHz(heardByTeacher, 48000);
        qInfo("the student heard %.0f Hz, the teacher %.0f Hz", studentHz, teacherHz);
        QVERIFY2(qAbs(studentHz - 440) <= 440 * 0.02, qPrintable(QString::number(studentHz)));
        QVERIFY2(qAbs(teacherHz - 880) <= 880 * 0.02, qPrintable(QString::number(teacherHz)));
        teacher.send("mic off");
        QVERIFY(student.waitFor("level 100", [](int level) { return level <= 2; }, kWaitMs));
        QVERIFY(teacher.ask("level 200", kWaitMs) >= 30);
        // No secret in any line either wrote.
        for (const QString &line : teacher.logs() + student.logs())
            QVERIFY2(!line.contains(m_janus.secret()), qPrintable(line));
    }

    void soundGoesOutWithTheCameraClosed()
    {
        Participant teacher(m_room, 100, kIdentityTeacher, "user100", env(440));
        Participant student(m_room, 200, kIdentityStudent, "user200", env(880));
        QTRY_COMPARE_WITH_TIMEOUT(teacher.events("useradd").size(), 1, kWaitMs);
        teacher.send("mic on");
        QVERIFY(student.waitFor("level 100", [](int level) { return level >= 30; }, kWaitMs));
        QCOMPARE(student.ask("level 300", kWaitMs), 0);
    }

    void aWrongGatewayLeavesTheRoomsOwnVideo_data()
    {
        QTest::addColumn<bool>("wrongSecret");
        QTest::addColumn<unsigned>("code");
        QTest::newRow("nothing listens") << false << unsigned(kErrorMediaUnreachable);
        QTest::newRow("wrong secret") << true << unsigned(kErrorMediaRefused);
    }
    void aWrongGatewayLeavesTheRoomsOwnVideo()
    {
        QFETCH(bool, wrongSecret);
        QFETCH(unsigned, code);
        QByteArray url = m_janus.url();
        if (!wrongSecret) {
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
            url = "http://127.0.0.1:" + QByteArray::number(probe.serverPort()) + "/janus";
        }
        const QByteArray secret = wrongSecret ? QByteArray("not-the-secret") : m_janus.secret();
        Participant teacher(m_room, 100, kIdentityTeacher, "user100", env(440, url, secret));
        Participant student(m_room, 200, kIdentityStudent, "user200", env(880, url, secret));
        QTRY_COMPARE_WITH_TIMEOUT(teacher.events("useradd").size(), 1, kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(teacher.events("error("), QStringList({QStringLiteral("error(%1)").arg(code)}),
                                  kWaitMs);
        publish(teacher, 60);
        student.send("play 100");
        // The class goes on: pictures through the room server.
        QVERIFY(student.waitFor("pictures 100", [](int n) { return n > 0; }, kWaitMs));
        QVERIFY(vp8Pictures(100) > 0);
        QVERIFY2(qAbs(firstPictureY(student, 100) - 60) <= 10, qPrintable(student.events("frame(").join(' ')));
        // The log names the address, never the secret.
        const QStringList media = teacher.logs().filter("media: ");
        QVERIFY2(!media.isEmpty(), qPrintable(teacher.logs().join('\n')));
        QVERIFY2(media.first().contains(QString::fromUtf8(url)), qPrintable(media.first()));
        for (const QString &line : teacher.logs() + student.logs())
            QVERIFY2(!line.contains(secret), qPrintable(line));
    }

    void aBadGatewaysEventsAreDropped()
    {
        FakeGateway gateway;
        Participant teacher(m_room, 100, kIdentityTeacher, "user100", env(440, gateway.url()));
        QTRY_VERIFY2_WITH_TIMEOUT(gateway.configures == 1, qPrintable(teacher.logs().join("\n")), kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(teacher.logs().filter("not a usable SDP").size() == 1, kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(gateway.polls >= 8, kWaitMs);
        // Nameless and odd feeds are ignored; the one of a uid the room does not know waits.
        QCOMPARE(teacher.logs().filter("without a participant's name").size(), 3);
        QCOMPARE(gateway.subscriptions, 0);
        teacher.send("flush");
        QTRY_VERIFY_WITH_TIMEOUT(teacher.has("result(flush,0)"), kWaitMs);
        QCOMPARE(teacher.events("error(").size(), 0);
    }

    // Class watching with the cameras on the gateway: the peeker takes the teacher's camera feed
    // from it, joining neither the room nor the media room, and the room server carries none.
    void thePeekerWatchesATeacherThroughTheGateway()
    {
        Participant teacher(m_room, 100, kIdentityTeacher, "user100", env(440));
        Participant student(m_room, 200, kIdentityStudent, "user200", env(880));
        QTRY_COMPARE_WITH_TIMEOUT(teacher.events("useradd").size(), 1, kWaitMs);
        publish(teacher, 60);
        publish(student, 200);
        // The peeker in this process, configured as the participants are.
        const QProcessEnvironment e = env(440);
        const QByteArray names[] = {"ROOMWIRE_SERVER", "ROOMWIRE_PASSWORD", "ROOMWIRE_MEDIA", "ROOMWIRE_MEDIA_SECRET"};
        for (const QByteArray &name : names)
            qputenv(name.constData(), e.value(QString::fromLatin1(name)).toUtf8());
        struct Pictures : IPeekerFilter {
            std::mutex mutex;
            std::map<unsigned, int> count;
            int y = -1;
            int on_peek_video_frame(unsigned uid, unsigned, VideoFrame frame) override
            {
                std::lock_guard<std::mutex> lock(mutex);
                ++count[uid];
                if (uid == 100 && frame.y && frame.width > 0 && frame.height > 0)
                    y = frame.y[(frame.height / 2) * frame.y_stride + frame.width / 2];
                return 0;
            }
            int of(unsigned uid)
            {
                std::lock_guard<std::mutex> lock(mutex);
                return count[uid];
            }
        } pictures;
        // Ends the peeker before the filter goes, whatever fails below.
        struct End {
            ~End() { destroy_peeker(); }
        } end;
        IPeekFrameWork *peeker = create_peeker();
        // The student is watched too, but only teachers are.
        const unsigned uids[] = {100, 200};
        QCOMPARE(peeker->startPeek(9000, "127.0.0.1", m_redis.port(), 2, uids, &pictures), 0);
        QTRY_VERIFY_WITH_TIMEOUT(pictures.of(100) > 5, kWaitMs);
        {
            std::lock_guard<std::mutex> lock(pictures.mutex);
            QVERIFY2(qAbs(pictures.y - 60) <= 10, qPrintable(QString::number(pictures.y)));
        }
        QCOMPARE(pictures.of(200), 0);
        QCOMPARE(vp8Pictures(100), 0);
        // Nobody else came into the room.
        QCOMPARE(teacher.events("useradd").size(), 1);
        QCOMPARE(student.events("useradd").size(), 1);
        destroy_peeker();
        for (const QByteArray &name : names)
            qunsetenv(name.constData());
    }
};

QTEST_GUILESS_MAIN(TestRoomWireMedia)
#include "tst_roomwire_media.moc"
