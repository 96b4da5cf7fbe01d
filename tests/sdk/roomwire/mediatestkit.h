#pragma once

// What the media tests share: a redis-server for the room and a janus for its media (both the
// test's own), participants' environments, a fake gateway, and reading a sound's frequency.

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

namespace MediaTest {

// Generous: a loaded machine, ICE and DTLS on each connection.
constexpr int kWaitMs = 20000;

// The y of a sender's first picture as the receiver printed it.
inline int firstPictureY(const Participant &receiver, unsigned sender)
{
    for (const QString &line : receiver.events("frame(" + QString::number(sender) + ",0,"))
        return line.chopped(1).section(',', 3).toInt();
    return -1;
}

// The strongest frequency (1 Hz steps around the best 10 Hz step, 100..4000 Hz) of a mono sound.
inline double dominantHz(const std::vector<float> &samples, int rate)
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
inline std::vector<float> recordSpeaker(const OV::Test::SoundServer &server)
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

} // namespace MediaTest

using namespace MediaTest;

class MediaRoomFixture
{
protected:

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
        e.insert("ROOMPARTICIPANT_SCREEN", "pattern");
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

    void startServers()
    {
        QVERIFY2(RedisServer::available(), "redis-server is not installed");
        QVERIFY2(JanusServer::available(), "janus is not installed");
        QVERIFY2(m_redis.start(), m_redis.output().constData());
        QVERIFY2(m_janus.start(), m_janus.output().constData());
    }
};
