// The socket layer against the sandbox push server on 127.0.0.1.

#include "pushpeer.h"

#include "reliable/commonsocket.h"
#include "reliable/messageparser.h"
#include "reliable/reliablelog.h"
#include "tests/support/silentport.h"

#include <QtTest>

#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace ReliableSdk;

namespace {

// Every access to g_log takes this lock, so a log callback running on another thread could not
// corrupt the list while a test searches it.
std::mutex g_logMutex;
QStringList g_log;

void captureLog(int level, const char *text)
{
    std::lock_guard<std::mutex> lock(g_logMutex);
    g_log << QString::number(level) + QLatin1Char('|') + QString::fromUtf8(text);
}

// Lines are stored as level, bar, text. Keeping the bar in the prefix stops level 1 from matching
// a line such as "10|...", and the level has to match as well as the text.
bool logged(int level, const QString &part)
{
    std::lock_guard<std::mutex> lock(g_logMutex);
    const QString prefix = QString::number(level) + QLatin1Char('|');
    return std::any_of(g_log.begin(), g_log.end(), [&](const QString &line) {
        return line.startsWith(prefix) && line.contains(part);
    });
}

// Keeps each reported status in arrival order, so tests can compare the exact sequence, including
// duplicates, and not just the final state.
class StatusLog final : public ISocketStatusCallBack
{
public:
    int on_socket_status(int status) override
    {
        statuses << status;
        return 0;
    }
    QList<int> statuses;
};

// Builds the exact bytes of one message: a 16-byte big-endian header (QDataStream's default
// order), then the body. The length field leaves out its own 4 bytes, so a 300-byte body gives a
// length of 312 and a frame of 316 bytes.
QByteArray frameBytes(quint16 msgid, quint16 channel, quint32 seq, const QByteArray &body)
{
    QByteArray out;
    QDataStream s(&out, QIODevice::WriteOnly);
    s << quint32(12 + body.size()) << msgid << channel << quint32(10001) << seq;
    return out + body;
}

// The same message as the peer's JSON commands describe it. The body travels as hex, so arbitrary
// bytes survive JSON. Pass the same arguments to frameBytes() to get what the socket should
// deliver.
QJsonObject wireMessage(int msgid, int channel, int seq, const QByteArray &body)
{
    return {{"msgid", msgid}, {"channel", channel}, {"seq", seq},
            {"body_hex", QString::fromLatin1(body.toHex())}};
}

// The address leaves the port at 0, so the kernel picks a free one at bind and getsockname() reads
// it back. Closing the descriptor leaves nothing listening there, so a connect is refused rather
// than left waiting.
quint16 unusedPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

} // namespace

// A typical test connects with connectPeer(), has the peer send, drop or stop reading, polls
// through pull() until the effect shows, then checks statuses, log lines and buffer counts. QtTest
// runs init() and cleanup() around each data row too, so rows share no connection.
class TestReliableSocket : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void receivesWholeMessages_data();
    void receivesWholeMessages();
    void invalidLengthTearsDown_data();
    void invalidLengthTearsDown();
    void peerCloseReportsClosedThenLost();
    void teardownForgetsPartialMessage();
    void oversizeSendIsRefusedWithoutTeardown();
    void sendOverflowTearsDownAndForgetsBytes();
    void backedUpSendsGoOutWholeOnceThePeerReads();
    void connectFailures();
    void silentServerTimesOut();
    void deadPeerIsNoticedByTheKernel();

private:
    bool connectPeer();
    int pull();

    std::unique_ptr<PushPeer> m_peer;
    std::unique_ptr<StatusLog> m_status;
    std::unique_ptr<CCommonSocket> m_socket;
    // Handed to the socket by pointer. Members are destroyed in reverse order, so this mutex goes
    // before m_socket; cleanup() has to have reset the socket by then.
    std::recursive_mutex m_guard;
    QList<QByteArray> m_got;
};

void TestReliableSocket::initTestCase()
{
    set_log_func(captureLog);
}

void TestReliableSocket::init()
{
    {
        // The inner scope releases the lock before the peer and socket are built. captureLog()
        // takes the same non-recursive mutex, so a message logged while it was still held here
        // would deadlock.
        std::lock_guard<std::mutex> lock(g_logMutex);
        g_log.clear();
    }
    m_got.clear();
    m_peer = std::make_unique<PushPeer>();
    QString error;
    QVERIFY2(m_peer->start(&error), qPrintable(error));
    m_status = std::make_unique<StatusLog>();
    // The socket gets a raw pointer to the status log, so the log is created first and has to
    // outlive it.
    m_socket = std::make_unique<CCommonSocket>(m_status.get(), &m_guard);
}

// The socket goes first, while the peer, the status log and the mutex it was given still exist.
void TestReliableSocket::cleanup()
{
    m_socket.reset();
    m_peer.reset();
}

// Completes both halves of a connection: the client connects and is marked connected, then the
// peer confirms it has seen it. After this, tests expect exactly one kSocketConnected in the
// status log.
bool TestReliableSocket::connectPeer()
{
    if (!m_socket->connect_server("127.0.0.1", m_peer->port(), 3000))
        return false;
    m_socket->reset_connected(kSocketConnected);
    return m_peer->waitConnections(1);
}

// Drains whatever complete messages are ready and returns the running total in m_got, not the
// number read by this call. That lets the QTRY macros call it repeatedly until the total is
// reached. Tests also call it just to make the socket read and so notice a closed or broken
// stream.
int TestReliableSocket::pull()
{
    char buffer[kRecvMessageMax];
    int size = sizeof buffer;
    while (m_socket->recv_msg(buffer, &size)) {
        m_got << QByteArray(buffer, size);
        // size is capacity on the way in and message length on the way out. Without this reset, a
        // 21-byte message would leave the next call believing the buffer holds only 21 bytes.
        size = sizeof buffer;
    }
    return m_got.size();
}

void TestReliableSocket::receivesWholeMessages_data()
{
    QTest::addColumn<QJsonArray>("messages");
    QTest::addColumn<int>("segment");
    QTest::addColumn<QList<QByteArray>>("expected");
    // Whether the log should show the socket waiting for the rest of a message. That is expected
    // only in the row sent byte by byte, where the 316-byte frame arrives in pieces.
    QTest::addColumn<bool>("waitsForRest");

    const QByteArray body(300, 'q');
    QTest::newRow("one message in 1-byte segments")
        << QJsonArray{wireMessage(300, 1, 0, body)} << 1
        << QList<QByteArray>{frameBytes(300, 1, 0, body)} << true;
    QTest::newRow("two messages in one segment")
        << QJsonArray{wireMessage(301, 1, 0, "first"), wireMessage(302, 1, 0, "second")} << 0
        << QList<QByteArray>{frameBytes(301, 1, 0, "first"), frameBytes(302, 1, 0, "second")}
        << false;
    QTest::newRow("empty body") << QJsonArray{wireMessage(303, 1, 0, {})} << 0
                                << QList<QByteArray>{frameBytes(303, 1, 0, {})} << false;

    // 80 messages of 1016 bytes pass the end of the 64 KB ring; the 65th straddles it.
    QJsonArray many;
    QList<QByteArray> manyExpected;
    for (int i = 0; i < 80; ++i) {
        // The letter and the msgid change from message to message, so bytes taken from the wrong
        // place in the ring show up in the comparison.
        const QByteArray b(1000, char('a' + i % 26));
        many << wireMessage(400 + i, 1, 0, b);
        manyExpected << frameBytes(quint16(400 + i), 1, 0, b);
    }
    QTest::newRow("wrap around the ring") << many << 0 << manyExpected << false;
    // A body of 10224 bytes plus the 16-byte header makes a frame of 10240 bytes.
    QJsonArray largest{wireMessage(310, 1, 0, QByteArray(10224, 'z'))};
    QTest::newRow("largest body") << largest << 0
                                  << QList<QByteArray>{frameBytes(310, 1, 0, QByteArray(10224, 'z'))}
                                  << false;
}

void TestReliableSocket::receivesWholeMessages()
{
    QFETCH(QJsonArray, messages);
    QFETCH(int, segment);
    QFETCH(QList<QByteArray>, expected);
    QFETCH(bool, waitsForRest);
    QVERIFY(connectPeer());
    QVERIFY(m_peer->send({{"messages", messages}, {"segment", segment}, {"async", true}}));
    QTRY_COMPARE(pull(), expected.size());
    QCOMPARE(m_got, expected);
    // Nothing may stay behind in the ring once all messages are out; a leftover byte would shift
    // the framing of the next one.
    QCOMPARE(m_socket->ring_count(), 0u);
    QCOMPARE(logged(1, "waiting the full package"), waitsForRest);
    QCOMPARE(m_status->statuses, QList<int>{kSocketConnected});
}

void TestReliableSocket::invalidLengthTearsDown_data()
{
    QTest::addColumn<int>("length");
    // The length counts the 12 header bytes that follow it, so 12 is the least a real frame can
    // state and 11 is one short. 16385 is one past 16 KB.
    QTest::newRow("0") << 0;
    QTest::newRow("11") << 11;
    QTest::newRow("16385") << 16385;
}

void TestReliableSocket::invalidLengthTearsDown()
{
    QFETCH(int, length);
    QVERIFY(connectPeer());
    // A bad length followed by a good message: framing is lost, so the good one must not be
    // read out of the middle of the stream.
    const QJsonArray messages{
        QJsonObject{{"msgid", 300}, {"body", "x"}, {"length", length}},
        wireMessage(301, 1, 0, "after"),
    };
    QVERIFY(m_peer->send({{"messages", messages}}));
    // m_got never shrinks within a test, so a single message wrongly delivered keeps this
    // condition false until it times out.
    QTRY_VERIFY(pull() == 0 && !m_socket->has_socket());
    QVERIFY(logged(3, QStringLiteral("packsize invalid too small or large packsize:%1").arg(length)));
    QCOMPARE(m_status->statuses, (QList<int>{kSocketConnected, kSocketClosed, kSocketLost}));
    QCOMPARE(m_socket->ring_count(), 0u);
    QVERIFY(m_socket->reconnect_flag());
    QVERIFY(m_got.isEmpty());
}

void TestReliableSocket::peerCloseReportsClosedThenLost()
{
    QVERIFY(connectPeer());
    QVERIFY(m_peer->command({{"cmd", "drop"}}).value("ok").toBool());
    // The comma expression reads from the socket first and looks at the statuses second; each
    // retry therefore gives the socket a chance to notice the close.
    QTRY_COMPARE((pull(), m_status->statuses.size()), 3);
    QCOMPARE(m_status->statuses, (QList<int>{kSocketConnected, kSocketClosed, kSocketLost}));
    QVERIFY(m_socket->reconnect_flag());
    // The counter tells the teardown paths apart: 4 when the peer closes, 1 when a send overflows.
    QVERIFY(logged(0, "do destroy reconnect:1 counter:4"));
}

void TestReliableSocket::teardownForgetsPartialMessage()
{
    QVERIFY(connectPeer());
    const QByteArray whole = frameBytes(300, 1, 0, "0123456789");
    // Ten of the 26 bytes: length, msgid, channel and half of the next field. The socket has to
    // hold them in the ring as an unfinished message.
    QVERIFY(m_peer->command({{"cmd", "raw"}, {"hex", QString::fromLatin1(whole.left(10).toHex())}})
                .value("ok")
                .toBool());
    QTRY_COMPARE((pull(), m_socket->ring_count()), 10u);
    QVERIFY(m_peer->command({{"cmd", "drop"}}).value("ok").toBool());
    QTRY_VERIFY((pull(), !m_socket->has_socket()));
    QCOMPARE(m_socket->ring_count(), 0u);

    // Host and port are read back from the socket, so this also checks that a teardown keeps them
    // for reconnecting.
    QVERIFY(m_socket->connect_server(m_socket->host(), m_socket->port(), 1000));
    m_socket->reset_connected(kSocketReconnected);
    // The peer's count covers earlier connections as well, so the second one brings it to 2.
    QVERIFY(m_peer->waitConnections(2));
    QVERIFY(m_peer->send(wireMessage(300, 1, 0, "0123456789")));
    QTRY_COMPARE(pull(), 1);
    // Had the ten old bytes survived, their length field would have claimed the first 16 bytes of
    // the new frame, and the message would not match.
    QCOMPARE(m_got.first(), whole);
}

void TestReliableSocket::oversizeSendIsRefusedWithoutTeardown()
{
    QVERIFY(connectPeer());
    // Larger than the whole send buffer, so it could never be queued. The refusal must leave the
    // connection and its status untouched.
    const QByteArray big(CCommonSocket::kSendBytes + 1, 'x');
    QVERIFY(!m_socket->send_msg(big.constData(), big.size()));
    QCOMPARE(m_socket->get_status(), int(kSocketConnected));
    QVERIFY(m_socket->has_socket());
    // One byte over what a server of the same format sends on in one message.
    const QByteArray justOver = frameBytes(300, 1, 0, QByteArray(8192 - 15, 'x'));
    QCOMPARE(justOver.size(), 8193);
    QVERIFY(!m_socket->send_msg(justOver.constData(), justOver.size()));
    QCOMPARE(m_socket->get_status(), int(kSocketConnected));
    // 8176 bytes of body plus 16 of header is exactly 8192, the largest frame accepted; the one
    // above has a single byte more.
    const QByteArray largest = frameBytes(301, 1, 0, QByteArray(8192 - 16, 'y'));
    QVERIFY(m_socket->send_msg(largest.constData(), largest.size()));
    QVERIFY(m_peer->waitFor(301, 1));
    // Messages arrive in order, so once 301 is in, any part of the refused 300 that had been sent
    // would have reached the peer before it.
    QCOMPARE(m_peer->received(300).size(), 0);
    const QByteArray hello = frameBytes(16, 1, 0, QByteArray::fromHex("0000000100000000"));
    QVERIFY(m_socket->send_msg(hello.constData(), hello.size()));
    QVERIFY(m_peer->waitFor(16, 1));
    QCOMPARE(m_socket->get_out_buf_len(), 0);
    // A null pointer and a zero length are refused as well, each paired with an otherwise valid
    // argument.
    QVERIFY(!m_socket->send_msg(nullptr, 5));
    QVERIFY(!m_socket->send_msg(hello.constData(), 0));
}

void TestReliableSocket::sendOverflowTearsDownAndForgetsBytes()
{
    QVERIFY(connectPeer());
    QVERIFY(m_peer->set({{"pause_reading", true}}));
    const QByteArray chunk = frameBytes(300, 1, 0, QByteArray(4000, 'o'));
    int accepted = 0;
    // Ends at the first refused send. The cap, about 400 MB in 4016-byte frames, only keeps the
    // loop finite if overflow is never reported.
    while (accepted < 100000 && m_socket->send_msg(chunk.constData(), chunk.size()))
        ++accepted;
    QVERIFY(accepted > 0);
    QVERIFY(accepted < 100000);
    // The peer stopped reading: the kernel buffers filled, then the send buffer.
    QCOMPARE(m_status->statuses, (QList<int>{kSocketConnected, kSocketClosed, kSocketLost}));
    QVERIFY(logged(0, "do destroy reconnect:1 counter:1"));
    QCOMPARE(m_socket->get_out_buf_len(), 0);
    QVERIFY(m_socket->reconnect_flag());
    // After the teardown a send is refused, not queued for the next connection.
    QVERIFY(!m_socket->send_msg(chunk.constData(), chunk.size()));
}

// Bytes the kernel did not take wait in the send buffer; the wait wakes for room to send, not
// after its whole time-out, and every message arrives whole and in order.
void TestReliableSocket::backedUpSendsGoOutWholeOnceThePeerReads()
{
    QVERIFY(connectPeer());
    QVERIFY(m_peer->set({{"pause_reading", true}}));
    // Each body starts with its index in six digits, so body(42) begins "000042". Lost, repeated
    // or reordered messages then fail the comparison below. Six digits cover the loop's cap of
    // 100000.
    auto body = [](int i) -> QByteArray {
        return QByteArray::number(i).rightJustified(6, '0') + QByteArray(3994, 'o');
    };
    int sent = 0;
    // Stops as soon as the kernel leaves bytes behind in the send buffer, well before the overflow
    // that would tear the connection down.
    while (sent < 100000 && m_socket->get_out_buf_len() == 0) {
        const QByteArray chunk = frameBytes(300, 1, 0, body(sent));
        QVERIFY(m_socket->send_msg(chunk.constData(), chunk.size()));
        ++sent;
    }
    QVERIFY(m_socket->has_pending_send());
    QCOMPARE(m_status->statuses, QList<int>{kSocketConnected});

    QVERIFY(m_peer->set({{"pause_reading", false}}));
    QElapsedTimer waited;
    waited.start();
    while (m_socket->has_pending_send() && waited.elapsed() < 20000) {
        // The 30 s wait is deliberately longer than the 20 s limit: a wait that ignored room to
        // send would sleep through it and fail the elapsed check.
        m_socket->wait_readable(30000);
        QVERIFY(m_socket->flush());
    }
    QVERIFY(!m_socket->has_pending_send());
    QVERIFY2(waited.elapsed() < 20000, "the wait sat out its time-out");

    QVERIFY(m_peer->waitFor(300, sent, 15000));
    const QJsonArray got = m_peer->received(300);
    QCOMPARE(got.size(), sent);
    for (int i = 0; i < sent; ++i)
        QCOMPARE(got[i].toObject()["body"].toString().toLatin1(), body(i));
    QCOMPARE(m_peer->command({{"cmd", "state"}})["framing_errors"].toInt(), 0);
}

void TestReliableSocket::connectFailures()
{
    const int port = m_peer->port();
    QVERIFY(!m_socket->connect_server("localhost", port, 1000));
    QVERIFY(logged(0, QStringLiteral(" common socket invalid host:localhost:%1").arg(port)));
    // A host name is rejected where a numeric address works, and the failure is reported as
    // closed, without a lost status since no connection existed.
    QCOMPARE(m_status->statuses, QList<int>{kSocketClosed});

    QVERIFY(!m_socket->connect_server(nullptr, port, 1000));
    QVERIFY(logged(0, " common socket create server ip zero"));

    const quint16 closed = unusedPort();
    QVERIFY(!m_socket->connect_server("127.0.0.1", closed, 1000));
    // The refusal may be logged in either of two wordings, with the errno value or without it;
    // both are accepted.
    QVERIFY(logged(0, QStringLiteral("failed error:%1 127.0.0.1:%2").arg(ECONNREFUSED).arg(closed))
            || logged(0, QStringLiteral("failed 1 127.0.0.1:%1").arg(closed)));
    // Two entries for three failures: the null host is logged but reports no status.
    QCOMPARE(m_status->statuses, (QList<int>{kSocketClosed, kSocketClosed}));
    QVERIFY(!m_socket->has_socket());
    // Nothing was remembered for reconnects.
    QCOMPARE(m_socket->port(), 0);
}

void TestReliableSocket::deadPeerIsNoticedByTheKernel()
{
    QVERIFY(connectPeer());
    const int fd = m_socket->native_handle();
    QVERIFY(fd >= 0);
    // Returns -1 when the option can't be read, so a failed query can't pass for an expected
    // value.
    const auto option = [fd](int level, int name) {
        int value = -1;
        socklen_t length = sizeof value;
        return getsockopt(fd, level, name, &value, &length) == 0 ? value : -1;
    };
    QCOMPARE(option(SOL_SOCKET, SO_KEEPALIVE), 1);
    QCOMPARE(option(IPPROTO_TCP, TCP_KEEPIDLE), CCommonSocket::kKeepAliveIdleS);
    QCOMPARE(option(IPPROTO_TCP, TCP_KEEPCNT), CCommonSocket::kKeepAliveCount);
    // Keep-alive probes cover an idle connection; this timeout covers sent data that is never
    // acknowledged.
    QCOMPARE(option(IPPROTO_TCP, TCP_USER_TIMEOUT), int(CCommonSocket::kUserTimeoutMs));
}

void TestReliableSocket::silentServerTimesOut()
{
    OV::Test::SilentPort silent;
    QVERIFY(silent.port() != 0);
    QElapsedTimer clock;
    clock.start();
    QVERIFY(!m_socket->connect_server("127.0.0.1", silent.port(), 400));
    const qint64 waited = clock.elapsed();
    // The lower bound rules out an immediate refusal, with some slack under the 400 ms asked for.
    // The upper bound shows that the caller's time-out ended the attempt, not the kernel's far
    // longer one.
    QVERIFY2(waited >= 350 && waited < 3000, qPrintable(QString::number(waited)));
    QVERIFY(logged(0, QStringLiteral(" common socket connect server failed with timeout ret:0 127.0.0.1:%1")
                          .arg(silent.port())));
    QCOMPARE(m_status->statuses, QList<int>{kSocketClosed});
    QVERIFY(!m_socket->has_socket());
}

// Runs with an event loop but no GUI, so no display is needed. The moc include below is required
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestReliableSocket)
#include "tst_reliablesocket.moc"
