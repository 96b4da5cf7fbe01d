// Camera and sound of a room through a Janus gateway the test starts itself, between
// participant processes whose room lives on a redis-server: pictures and sound levels cross,
// the room's own video path takes over when the gateway is wrong, a restarted gateway is
// joined again without a new join, a late joiner gets the feeds and a killed process leaves.

#include "sdk/roomwire/roomwire.h"
#include "tests/sdk/roomwire/janusserver.h"
#include "tests/sdk/roomwire/participantprocess.h"
#include "tests/sdk/roomwire/redisserver.h"
#include "tests/support/soundserver.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QtTest>

#include <cmath>
#include <cstring>
#include <vector>

using namespace RoomWire;

namespace {

// Generous: a loaded machine, ICE and DTLS on each connection.
constexpr int kWaitMs = 20000;

// The y of a sender's first picture as the receiver printed it.
int firstPictureY(const Participant &receiver, unsigned sender)
{
    for (const QString &line : receiver.events("frame(" + QString::number(sender) + ",0,"))
        return line.chopped(1).section(',', 3).toInt();
    return -1;
}

// The strongest frequency (1 Hz steps around the best 10 Hz step, 100..4000 Hz) of a mono sound.
double dominantHz(const std::vector<float> &samples, int rate)
{
    auto power = [&](double hz) {
        const double k = 2 * std::cos(2 * M_PI * hz / rate);
        double s1 = 0, s2 = 0;
        for (const float x : samples) {
            const double s0 = x + k * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        return s1 * s1 + s2 * s2 - k * s1 * s2;
    };
    double best = 0, bestPower = -1;
    for (double hz = 100; hz <= 4000; hz += 10) {
        const double p = power(hz);
        if (p > bestPower) {
            bestPower = p;
            best = hz;
        }
    }
    for (double hz = best - 10; hz <= best + 10; hz += 1) {
        const double p = power(hz);
        if (p > bestPower) {
            bestPower = p;
            best = hz;
        }
    }
    return best;
}

// About a second of what plays into a sound server's speaker (the null sink's monitor).
std::vector<float> recordSpeaker(const OV::Test::SoundServer &server)
{
    QProcess parec;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert("PULSE_SERVER", "unix:" + server.socketPath());
    parec.setProcessEnvironment(e);
    parec.start("parec", {"--device=rec_sink.monitor", "--raw", "--format=float32le", "--rate=48000",
                          "--channels=1", "--latency-msec=20"});
    std::vector<float> out;
    if (!parec.waitForStarted(5000))
        return out;
    QByteArray bytes;
    QElapsedTimer timer;
    timer.start();
    // The first 200 ms are skipped: the stream starts with what the monitor held.
    while (timer.elapsed() < 10000 && bytes.size() < int(sizeof(float)) * 48000 * 6 / 5) {
        parec.waitForReadyRead(200);
        bytes += parec.readAllStandardOutput();
    }
    parec.kill();
    parec.waitForFinished(3000);
    const int skip = int(sizeof(float)) * 48000 / 5;
    if (bytes.size() <= skip)
        return out;
    out.resize(size_t(bytes.size() - skip) / sizeof(float));
    std::memcpy(out.data(), bytes.constData() + skip, out.size() * sizeof(float));
    return out;
}

// A gateway that speaks just enough of the HTTP API to let a client join, then sends what a
// broken or hostile one might: bytes that are no JSON, arrays of junk, feeds without a usable
// name, an answer whose SDP is garbage. Counts the subscriptions it is asked for.
class FakeGateway : public QObject
{
public:
    FakeGateway()
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
            }
        });
    }
    QByteArray url() const { return "http://127.0.0.1:" + QByteArray::number(m_server.serverPort()) + "/janus"; }
    int subscriptions = 0;
    int configures = 0;
    int polls = 0;

private:
    void read(QTcpSocket *socket)
    {
        QByteArray &in = m_pending[socket];
        in += socket->readAll();
        const int end = in.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const QRegularExpressionMatch length = QRegularExpression("Content-Length: *(\\d+)",
                                                                  QRegularExpression::CaseInsensitiveOption)
                                                   .match(QString::fromLatin1(in.left(end)));
        const int bodyLength = length.hasMatch() ? length.captured(1).toInt() : 0;
        if (in.size() < end + 4 + bodyLength)
            return;
        const bool poll = in.startsWith("GET ");
        const QJsonObject request = QJsonDocument::fromJson(in.mid(end + 4, bodyLength)).object();
        m_pending.remove(socket);
        QByteArray answer;
        if (poll) {
            ++polls;
            answer = m_events.isEmpty() ? QByteArray("{\"janus\":\"keepalive\"}") : m_events.takeFirst();
            // An idle poll is held a little, as the gateway holds it.
            QTimer::singleShot(m_events.isEmpty() ? 200 : 0, socket, [socket, answer] { reply(socket, answer); });
            return;
        }
        const QString kind = request.value("janus").toString();
        const QJsonObject body = request.value("body").toObject();
        const QString what = body.value("request").toString();
        if (kind == "create" || kind == "attach")
            answer = "{\"janus\":\"success\",\"data\":{\"id\":" + QByteArray::number(++m_ids) + "}}";
        else if (kind == "message" && what == "create")
            answer = "{\"janus\":\"success\",\"plugindata\":{\"plugin\":\"janus.plugin.videoroom\","
                     "\"data\":{\"videoroom\":\"created\"}}}";
        else if (kind == "message" && what == "join" && body.value("ptype").toString() == "subscriber") {
            ++subscriptions;
            answer = "{\"janus\":\"ack\"}";
        } else if (kind == "message" && what == "join") {
            const QByteArray sender = request.value("handle_id").isUndefined() ? QByteArray::number(m_ids)
                                                                                : QByteArray();
            m_events << "not json at all {" << "[1, \"two\", null, {\"janus\": 5}]"
                     << "{\"janus\":\"event\",\"sender\":\"x\",\"plugindata\":7}"
                     << "{\"janus\":\"event\",\"sender\":" + sender
                            + ",\"plugindata\":{\"data\":{\"videoroom\":\"joined\",\"id\":50,"
                              "\"publishers\":[{\"id\":\"x\"},{\"id\":51,\"display\":\"<b>\"},"
                              "{\"id\":52,\"display\":\"4000000000000\"},{\"id\":53,\"display\":\"999:7\"},"
                              "{\"id\":54,\"display\":\"999\"},7]}}}";
            answer = "{\"janus\":\"ack\"}";
        } else if (kind == "message" && what == "configure") {
            ++configures;
            m_events << "{\"janus\":\"event\",\"sender\":" + QByteArray::number(m_ids)
                            + ",\"plugindata\":{\"data\":{\"videoroom\":\"event\",\"configured\":\"ok\"}},"
                              "\"jsep\":{\"type\":\"answer\",\"sdp\":\"v=0\\r\\nthis is no sdp\"}}"
                     << "{\"janus\":\"event\",\"sender\":" + QByteArray::number(m_ids)
                            + ",\"plugindata\":{\"data\":{\"videoroom\":\"event\",\"unpublished\":\"all\"}}}";
            answer = "{\"janus\":\"ack\"}";
        } else {
            answer = "{\"janus\":\"ack\"}";
        }
        reply(socket, answer);
    }
    static void reply(QTcpSocket *socket, const QByteArray &body)
    {
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
                      + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    QMap<QTcpSocket *, QByteArray> m_pending;
    QList<QByteArray> m_events;
    int m_ids = 0;
};

} // namespace

class TestRoomWireMedia : public QObject
{
    Q_OBJECT

    RedisServer m_redis;
    JanusServer m_janus;
    unsigned m_room = 700;

    QProcessEnvironment env(int toneHz, const QByteArray &mediaUrl = QByteArray(),
                            const QByteArray &secret = QByteArray()) const
    {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert("ROOMWIRE_SERVER", m_redis.url());
        e.insert("ROOMWIRE_PASSWORD", m_redis.password());
        e.insert("ROOMWIRE_LEASE_MS", "3000");
        e.insert("ROOMWIRE_MEDIA", mediaUrl.isEmpty() ? m_janus.url() : mediaUrl);
        e.insert("ROOMWIRE_MEDIA_SECRET", secret.isEmpty() ? m_janus.secret() : secret);
        e.insert("ROOMWIRE_MEDIA_TONE", QString::number(toneHz));
        // No sound server here: remote sound is played into nothing, its level still measured.
        e.remove("PULSE_SERVER");
        e.insert("PULSE_SERVER", "unix:/nonexistent");
        return e;
    }
    // Pictures of a sender waiting in the room server's own video stream.
    long long vp8Pictures(unsigned uid)
    {
        const RawReply reply = rawCommand(m_redis.port(), {}, m_redis.password(),
                                          {"XLEN", "rw:{" + QByteArray::number(m_room) + "}:vid:"
                                                       + QByteArray::number(uid) + ":0"});
        return reply.error ? -1 : reply.text.toLongLong();
    }

    static void publish(Participant &p, int y)
    {
        p.send(QStringLiteral("color %1 128 128").arg(y));
        p.send("camera on");
        p.send("mic on");
    }
    // Once the two see each other, both publish (the teacher dark, the student light) and each
    // plays the other.
    static void publishBoth(Participant &teacher, Participant &student)
    {
        QTRY_COMPARE_WITH_TIMEOUT(teacher.events("useradd").size(), 1, kWaitMs);
        publish(teacher, 60);
        publish(student, 200);
        teacher.send("play 200");
        student.send("play 100");
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(RedisServer::available(), "redis-server is not installed");
        QVERIFY2(JanusServer::available(), "janus is not installed");
        QVERIFY2(m_redis.start(), m_redis.output().constData());
        QVERIFY2(m_janus.start(), m_janus.output().constData());
    }
    void init() { ++m_room; }

    void twoProcessesSeeAndHearEachOtherThroughTheGateway()
    {
        Participant teacher(m_room, 100, kIdentityTeacher, "user100", env(440));
        Participant student(m_room, 200, kIdentityStudent, "user200", env(880));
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
        teacher.send("mic off");
        QVERIFY(student.waitFor("level 100", [](int level) { return level <= 2; }, kWaitMs));
        QVERIFY(teacher.ask("level 200", kWaitMs) >= 30);
        // No secret in any line either wrote.
        for (const QString &line : teacher.logs() + student.logs())
            QVERIFY2(!line.contains(m_janus.secret()), qPrintable(line));
    }

    void eachHearsTheOthersToneThroughItsSpeaker()
    {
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
    }
};

QTEST_GUILESS_MAIN(TestRoomWireMedia)
#include "tst_roomwire_media.moc"
