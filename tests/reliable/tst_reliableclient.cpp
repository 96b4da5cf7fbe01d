// The exported interface and the worker, end to end against the sandbox push server.

#include "pushpeer.h"
#include "tests/support/silentport.h"

#include "reliable/reliable.h"

#include <QtTest>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// Guards g_log, which is written by the worker and by the test's thread, and read by the test.
// init() empties the list before each test.
std::mutex g_logMutex;
QStringList g_log;

void captureLog(int /*level*/, const char *text)
{
    std::lock_guard<std::mutex> lock(g_logMutex);
    g_log << QString::fromUtf8(text);
}

// Returns a copy made under the lock, so a test can search it while the worker goes on logging.
QStringList logLines()
{
    std::lock_guard<std::mutex> lock(g_logMutex);
    return g_log;
}

// Keeps every callback for the test to look at: events as text in order of arrival, such as
// "connect:0", and messages in a list of their own. The callbacks mostly run on the worker while
// the test polls, so all lists and flags are used under m_mutex.
class Recorder final : public IReliableEvent
{
public:
    void on_connect(int result) override { add(QStringLiteral("connect:%1").arg(result)); }
    void on_disconnect() override { add(QStringLiteral("disconnect")); }
    void on_reconnect(int code) override { add(QStringLiteral("reconnect:%1").arg(code)); }
    void on_error(int code) override { add(QStringLiteral("error:%1").arg(code)); }
    void on_message(unsigned short msgid, const char *data, int length) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Looks one byte past the body, where the client has to put a zero. One message without it
        // keeps the flag false for good.
        m_terminated = m_terminated && data[length] == '\0';
        // Copies the bytes, because the buffer is only lent for the call. The explicit length
        // keeps zero bytes inside a body.
        m_messages << qMakePair(int(msgid), QByteArray(data, length));
        noteThread();
    }
    void get_heartbeat_data(char *buffer, int size, unsigned short *length) override
    {
        // Built anew for each heartbeat, so a change of status shows in the next one.
        const QByteArray text = "{\"status\":" + QByteArray::number(status.load()) + '}';
        std::lock_guard<std::mutex> lock(m_mutex);
        // The client must hand over an empty 512-byte buffer and a length of 0. Like m_terminated,
        // the flag stays false after one bad call.
        m_heartbeatArgsOk = m_heartbeatArgsOk && size == 512 && *length == 0 && buffer[0] == 0;
        // No closing zero is copied, the length says it all: {"status":3} is 12 bytes.
        memcpy(buffer, text.constData(), size_t(text.size()));
        *length = static_cast<unsigned short>(text.size());
    }

    int count(const QString &event) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events.count(event);
    }
    QStringList events() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }
    // Any negative id returns the bodies of all messages, in order of arrival.
    QList<QByteArray> bodies(int msgid = -1) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        QList<QByteArray> out;
        for (const auto &m : m_messages)
            if (msgid < 0 || m.first == msgid)
                out << m.second;
        return out;
    }
    bool terminated() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_terminated;
    }
    bool heartbeatArgsOk() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_heartbeatArgsOk;
    }
    // Callbacks that ran on the test's own thread.
    int onCallerThread() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_onCaller;
    }

    std::atomic<int> status{3};
    // Taken when the recorder is built, which init() does on the test's own thread.
    std::thread::id caller = std::this_thread::get_id();

private:
    void add(const QString &event)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events << event;
        noteThread();
    }
    // Must be called with m_mutex held. It does not lock by itself, since the mutex is not
    // recursive.
    void noteThread()
    {
        if (std::this_thread::get_id() == caller)
            ++m_onCaller;
    }

    mutable std::mutex m_mutex;
    QStringList m_events;
    QList<QPair<int, QByteArray>> m_messages;
    // Starts out true, so it says something only after at least one message has arrived.
    bool m_terminated = true;
    bool m_heartbeatArgsOk = true;
    int m_onCaller = 0;
};

// Both ends are included: seqBodies(5, 7) is n5, n6, n7, the same bodies that seqMessages() builds
// for these numbers.
QList<QByteArray> seqBodies(int from, int to)
{
    QList<QByteArray> out;
    for (int s = from; s <= to; ++s)
        out << "n" + QByteArray::number(s);
    return out;
}

// All messages get id 500, so that a test finds them again with bodies(500), whatever their
// channel.
QJsonArray seqMessages(int channel, int from, int to)
{
    QJsonArray out;
    for (int s = from; s <= to; ++s)
        out << QJsonObject{{"msgid", 500}, {"channel", channel}, {"seq", s},
                           {"body", QStringLiteral("n%1").arg(s)}};
    return out;
}

// The exports take a writable pointer. It points into the array itself and is good only until the
// array changes or goes away.
unsigned char *bytes(QByteArray &data)
{
    return reinterpret_cast<unsigned char *>(data.data());
}

// A name server that does not answer until the test lets it.
struct HangingLookup
{
    std::mutex mutex;
    std::condition_variable changed;
    bool released = false;
    std::atomic<int> started{0};
    std::atomic<int> finished{0};

    void release()
    {
        std::lock_guard<std::mutex> lock(mutex);
        released = true;
        changed.notify_all();
    }
};
// The resolver is a plain function without a context argument, so it finds its state here. Being
// global, the state also outlives a lookup that is still running when the client is gone. Nothing
// sets released back to false, so it can hang lookups only once per process.
HangingLookup g_hanging;

int hangingResolve(const char *, uint32_t *)
{
    // Counted before the wait, which tells the test that the lookup is under way.
    ++g_hanging.started;
    std::unique_lock<std::mutex> lock(g_hanging.mutex);
    // The condition covers both a wake-up without cause and a release that came before the wait.
    g_hanging.changed.wait(lock, [] { return g_hanging.released; });
    ++g_hanging.finished;
    return -1;
}

} // namespace

// A failed check inside connectAndLogin() returns only from that function. The macro asks for the
// failure and leaves the test as well, and the loop around it makes it a single statement.
#define CONNECT_AND_LOGIN(...)                                                                    \
    do {                                                                                         \
        connectAndLogin(__VA_ARGS__);                                                            \
        if (QTest::currentTestFailed())                                                          \
            return;                                                                              \
    } while (false)

class TestReliableClient : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void exportsWithoutFrame();
    void initFailureReportsOnCallingThread();
    void initAndDestroyNeverWaitForTheNetwork();
    void destroyDoesNotWaitForAHangingLookup();
    void longLogLinesAreCut();
    void connectLoginAndDeliver();
    void sendBeforeConnectIsRefused();
    void lateHelloReplyIsNotASecondConnect();
    void unansweredHelloGivesUp();
    void refusedHello();
    void kickEndsTheWorker();
    void reconnectAndRelogin_data();
    void reconnectAndRelogin();
    void reconnectKeepsTryingAndReports();
    void persistentGapResynchronises();
    void fullHeldListResynchronises();
    void destroyFromCallbackDoesNotHang();
    void lastHelloIsGivenItsInterval();
    void silentServerIsReconnected();
    void largestMessagesPass_data();
    void largestMessagesPass();
    void sendLimits_data();
    void sendLimits();
    void sendingWhileReceivingKeepsBothStreams();

private:
    void connectAndLogin(int loginStart = 1);

    std::unique_ptr<PushPeer> m_peer;
    std::unique_ptr<Recorder> m_events;
    // The base timing for all tests. A test that needs other values changes a copy and sets that,
    // so this one stays as it is.
    ReliableSdk::Timing m_timing;
};

// Short intervals let lost lines and retries play out within a fraction of a second. Fields that
// are not set here keep their defaults.
void TestReliableClient::initTestCase()
{
    m_timing.heartbeatMs = 100;
    m_timing.reconnectMs = 50;
    m_timing.connectTimeoutMs = 1000;
    m_timing.reconnectTimeoutMs = 500;
    m_timing.idleWaitMs = 10;
}

void TestReliableClient::init()
{
    // The timing belongs to the whole process, so it is set again before each test to undo what
    // the previous one changed.
    ReliableSdk::set_timing(m_timing);
    {
        std::lock_guard<std::mutex> lock(g_logMutex);
        g_log.clear();
    }
    m_events = std::make_unique<Recorder>();
    m_peer = std::make_unique<PushPeer>();
    QString error;
    QVERIFY2(m_peer->start(&error), qPrintable(error));
}

void TestReliableClient::cleanup()
{
    // Must come first: until the worker has ended it may still call the recorder. The result is 0
    // also when a test has already destroyed the client.
    QCOMPARE(reliable_destroy(), 0);
    m_peer.reset();
    m_events.reset();
}

// The server stops answering without closing the line: after a few heartbeat intervals of
// silence the connection is rebuilt and the user logged in again.
void TestReliableClient::silentServerIsReconnected()
{
    CONNECT_AND_LOGIN(1);
    QVERIFY(m_peer->set({{"ignore_heartbeat", true}}));
    // The second connection shows that the client gave up the silent line. Only then are
    // heartbeats answered again, so the new line can stay up.
    QVERIFY(m_peer->waitConnections(2, 10000));
    QVERIFY(m_peer->set({{"ignore_heartbeat", false}}));
    QTRY_VERIFY_WITH_TIMEOUT(m_events->count("reconnect:1") >= 1, 10000);
    QVERIFY(logLines().join('\n').contains(QStringLiteral("heartbeat intervals, reconnecting")));
    // Reported like any lost line: one disconnect, then the re-login.
    QCOMPARE(m_events->events().mid(0, 3), (QStringList{"connect:0", "disconnect", "reconnect:1"}));
}

void TestReliableClient::lastHelloIsGivenItsInterval()
{
    ReliableSdk::Timing t = m_timing;
    // With two hellos 1.5 seconds apart, the client may give up only 1.5 seconds after the second.
    // A client that gave up on sending the last one would report error 1 instead.
    t.helloRetryMs = 1500;
    t.maxHellos = 2;
    ReliableSdk::set_timing(t);
    QVERIFY(m_peer->set({{"ignore_hello", true}}));
    QCOMPARE(reliable_init(m_events.get(), captureLog, "127.0.0.1", m_peer->port()), 0);
    QVERIFY(m_peer->waitFor(16, 2, 10000));
    // The answer to the last hello, well inside its retry interval.
    QVERIFY(m_peer->send({{"msgid", 17}, {"body_hex", "00000000"}}));
    QTRY_COMPARE(m_events->count("connect:0"), 1);
    QCOMPARE(m_events->count("error:1"), 0);
}

void TestReliableClient::largestMessagesPass_data()
{
    QTest::addColumn<int>("bodyBytes");
    QTest::addColumn<int>("channel");
    QTest::newRow("16000 notification") << 16000 << 1;
    QTest::newRow("16000 reliable") << 16000 << 2;
    // The body is 16372 bytes, which together with 12 bytes of framing makes exactly 16384.
    QTest::newRow("largest the format allows, sequence") << 16384 - 12 << 3;
}

// A message up to the format's largest length is received whole, without the connection
// being torn down (and the peer's resend tearing it down again); the largest message we may
// send goes out whole beside it.
void TestReliableClient::largestMessagesPass()
{
    QFETCH(int, bodyBytes);
    QFETCH(int, channel);
    CONNECT_AND_LOGIN(1);
    const QByteArray body(bodyBytes, 'b');
    QJsonObject message{{"msgid", 501}, {"channel", channel}, {"body", QString::fromLatin1(body)}};
    // Channel 3 is delivered in sequence. The login started it at 1, so this has to be number 1 to
    // be delivered at once.
    if (channel == 3)
        message["seq"] = 1;
    QVERIFY(m_peer->send(message));
    QTRY_COMPARE(m_events->bodies(501).size(), 1);
    QCOMPARE(m_events->bodies(501).first(), body);

    // A body of 8176 bytes makes a whole message of 8192, since 16 bytes are added to what we
    // send.
    QByteArray out(8192 - 16, 's');
    QCOMPARE(reliable_send_message(106, bytes(out), unsigned(out.size())), 0);
    QVERIFY(m_peer->waitFor(106, 1));
    QCOMPARE(m_peer->received(106).first().toObject()["body"].toString().size(), out.size());
    QByteArray tooLong(16384 - 11, 't');
    QCOMPARE(reliable_send_message(106, bytes(tooLong), unsigned(tooLong.size())), -1);

    // Still a single connection and no re-login, so none of the sizes above broke the line.
    QCOMPARE(m_peer->command({{"cmd", "state"}})["connections"].toInt(), 1);
    QCOMPARE(m_events->count("reconnect:1"), 0);
}

void TestReliableClient::sendLimits_data()
{
    QTest::addColumn<int>("bodyBytes");
    QTest::addColumn<bool>("sent");
    // The first two rows pin the limit to the byte: a body of 8176 goes out, one of 8177 is
    // refused.
    QTest::newRow("whole message of 8192") << 8192 - 16 << true;
    QTest::newRow("whole message of 8193") << 8192 - 15 << false;
    QTest::newRow("body of 10224") << 10224 << false;
    QTest::newRow("body of 10225") << 10225 << false;
    QTest::newRow("body of 16000") << 16000 << false;
}

// What we send fits what a server of the same format receives and sends on: larger messages
// are refused at the call, the connection stays up, and no sequence number is spent on them.
void TestReliableClient::sendLimits()
{
    QFETCH(int, bodyBytes);
    QFETCH(bool, sent);
    CONNECT_AND_LOGIN(1);
    QByteArray out(bodyBytes, 's');
    QCOMPARE(reliable_send_message(106, bytes(out), unsigned(out.size())), sent ? 0 : -1);
    // This message follows on the same line. Once it has arrived, a message 106 sent before it
    // would have arrived too, so the count below is final.
    QByteArray next = "after";
    QCOMPARE(reliable_send_message(107, bytes(next), unsigned(next.size())), 0);
    QVERIFY(m_peer->waitFor(107, 1));
    QCOMPARE(m_peer->received(106).size(), sent ? 1 : 0);
    const QJsonObject after = m_peer->received(107).first().toObject();
    QCOMPARE(after["body"].toString(), QStringLiteral("after"));
    if (sent) {
        QCOMPARE(m_peer->received(106).first().toObject()["body"].toString().size(), bodyBytes);
        QCOMPARE(after["seq"].toInt(), m_peer->received(106).first().toObject()["seq"].toInt() + 1);
    } else {
        // After a refusal the next number follows the login directly: the login had 1, so this
        // message must have 2.
        QCOMPARE(after["seq"].toInt(), m_peer->received(100).first().toObject()["seq"].toInt() + 1);
    }
    QCOMPARE(m_peer->command({{"cmd", "state"}})["connections"].toInt(), 1);
    QCOMPARE(m_events->count("reconnect:1"), 0);
}

// The application sends on its own thread while the worker receives, acknowledges and
// delivers: neither direction loses, reorders or repeats a message.
void TestReliableClient::sendingWhileReceivingKeepsBothStreams()
{
    CONNECT_AND_LOGIN(1);
    constexpr int kCount = 400;
    // Numbers 1 to 400 on channel 3, then the same numbers on channel 2: 800 messages that share
    // bodies but not their sequence.
    QJsonArray incoming = seqMessages(3, 1, kCount);
    for (const QJsonValue &m : seqMessages(2, 1, kCount))
        incoming << m;
    // Sent with the async option so that the peer's messages and the loop below overlap.
    QVERIFY(m_peer->send({{"messages", incoming}, {"async", true}}));
    for (int i = 0; i < kCount; ++i) {
        QByteArray out = "m" + QByteArray::number(i) + QByteArray(1000, 'p');
        QCOMPARE(reliable_send_message(110, bytes(out), unsigned(out.size())), 0);
    }
    QVERIFY(m_peer->waitFor(110, kCount, 15000));
    QTRY_COMPARE_WITH_TIMEOUT(m_events->bodies(500).size(), 2 * kCount, 15000);
    // The peer's order must survive, first the whole of channel 3 and then the whole of channel 2.
    QCOMPARE(m_events->bodies(500), seqBodies(1, kCount) + seqBodies(1, kCount));

    const QJsonArray sent = m_peer->received(110);
    QCOMPARE(sent.size(), kCount);
    // The login took the number before, so the 400 messages must continue from there without a
    // gap.
    const int firstSeq = m_peer->received(100).first().toObject()["seq"].toInt() + 1;
    for (int i = 0; i < kCount; ++i) {
        const QJsonObject m = sent[i].toObject();
        QCOMPARE(m["seq"].toInt(), firstSeq + i);
        // The filler letter after the number matters: "m1p" does not match the body of message 10,
        // while "m1" would.
        QVERIFY(m["body"].toString().startsWith(QStringLiteral("m%1p").arg(i)));
    }
    // Message 10 is the acknowledgement, and each of the 800 messages must have got one.
    QVERIFY(m_peer->waitFor(10, 2 * kCount));
    QCOMPARE(m_peer->command({{"cmd", "state"}})["connections"].toInt(), 1);
}

// Brings a test to the logged-in state and returns once the login reply, message 101, is there.
// loginStart is the number at which the peer's channel 3 begins, so tests that pass 5 send from 5
// on. Call it through CONNECT_AND_LOGIN, or a failure in here will not end the test.
void TestReliableClient::connectAndLogin(int loginStart)
{
    QVERIFY(m_peer->set({{"login_start", loginStart}}));
    QCOMPARE(reliable_init(m_events.get(), captureLog, "127.0.0.1", m_peer->port()), 0);
    QTRY_COMPARE(m_events->count("connect:0"), 1);
    QByteArray token = "tok-123";
    QCOMPARE(reliable_set_token(bytes(token), unsigned(token.size())), 0);
    QByteArray login = R"({"uid":10001})";
    QCOMPARE(reliable_send_message(100, bytes(login), unsigned(login.size())), 0);
    QTRY_COMPARE(m_events->bodies(101).size(), 1);
}

void TestReliableClient::exportsWithoutFrame()
{
    QByteArray data = "x";
    QCOMPARE(reliable_set_token(bytes(data), 1), -1);
    QCOMPARE(reliable_send_message(100, bytes(data), 1), -1);
    QElapsedTimer timer;
    timer.start();
    // Destroying without a client is no error, and has nothing to wait for.
    QCOMPARE(reliable_destroy(), 0);
    QVERIFY(timer.elapsed() < 500);
}

void TestReliableClient::initFailureReportsOnCallingThread()
{
    // The port is read while the peer runs. After the stop nobody listens there, so the connection
    // is refused.
    const quint16 port = m_peer->port();
    m_peer->stop();
    // Connecting happens on the worker: the refusal arrives there, and ends the channel.
    QCOMPARE(reliable_init(m_events.get(), captureLog, "127.0.0.1", port), 0);
    QTRY_COMPARE(m_events->events(), QStringList{"disconnect"});
    QCOMPARE(m_events->onCallerThread(), 0);
    QByteArray none = "x";
    // The worker has ended the channel by itself, so sending is refused although nobody called
    // destroy.
    QCOMPARE(reliable_send_message(100, bytes(none), 1), -1);
    // What needs no network is refused on the calling thread.
    QCOMPARE(reliable_init(m_events.get(), captureLog, "localhost", port), -2);
    // The count was 0 before, so this one callback came from inside the second init.
    QCOMPARE(m_events->onCallerThread(), 1);
    QVERIFY(logLines().contains(QStringLiteral(" common socket invalid host:localhost:%1").arg(port)));
    // No frame was left behind.
    QByteArray data = "x";
    QCOMPARE(reliable_send_message(100, bytes(data), 1), -1);
}

// A host that takes no connection: init returns at once, and destroy ends the attempt within
// a slice of the connect wait instead of its whole time-out.
void TestReliableClient::initAndDestroyNeverWaitForTheNetwork()
{
    ReliableSdk::Timing t = m_timing;
    // Far longer than the 5 seconds allowed below, so a destroy that sat out the connect time
    // would fail the test.
    t.connectTimeoutMs = 20000;
    ReliableSdk::set_timing(t);
    OV::Test::SilentPort silent;
    QVERIFY(silent.port() != 0);
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(reliable_init(m_events.get(), captureLog, "127.0.0.1", silent.port()), 0);
    QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
    QTest::qWait(100);
    // Nothing may be reported yet: the attempt is still pending, and only destroy ends it.
    QVERIFY(m_events->events().isEmpty());
    timer.restart();
    QCOMPARE(reliable_destroy(), 0);
    QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
    QCOMPARE(m_events->events(), QStringList{"disconnect"});
    QCOMPARE(m_events->onCallerThread(), 0);
}

void TestReliableClient::destroyDoesNotWaitForAHangingLookup()
{
    ReliableSdk::Timing t = m_timing;
    t.connectTimeoutMs = 60000;
    ReliableSdk::set_timing(t);
    ReliableSdk::set_host_resolver(hangingResolve);
    // Lets the lookup go in the end, also when a destroy that waits for it would hang.
    std::thread releaser([] {
        std::unique_lock<std::mutex> lock(g_hanging.mutex);
        g_hanging.changed.wait_for(lock, std::chrono::seconds(15), [] { return g_hanging.released; });
        g_hanging.released = true;
        g_hanging.changed.notify_all();
    });
    QCOMPARE(reliable_init(m_events.get(), captureLog, "push.example.com", 443), 0);
    // The lookup must really be running, or destroy would have nothing to be held up by.
    QTRY_COMPARE_WITH_TIMEOUT(g_hanging.started.load(), 1, 10000);
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(reliable_destroy(), 0);
    // Taken before the lookup is released, so the time shows what destroy did while the name
    // server was still hanging.
    const qint64 destroyMs = timer.elapsed();
    g_hanging.release();
    releaser.join();
    // Waits for the abandoned lookup to leave hangingResolve() before the resolver is put back.
    QTRY_COMPARE_WITH_TIMEOUT(g_hanging.finished.load(), 1, 10000);
    ReliableSdk::set_host_resolver(nullptr);
    // Checked only after the releaser is joined and the resolver restored, because a failing check
    // returns at once.
    QVERIFY2(destroyMs < 5000, qPrintable(QString::number(destroyMs)));
    QCOMPARE(m_events->events(), QStringList{"disconnect"});
    QCOMPARE(m_events->onCallerThread(), 0);
}

void TestReliableClient::longLogLinesAreCut()
{
    // The host alone is longer than the 1023 characters that a log line may have.
    const QByteArray host(1500, 'h');
    QCOMPARE(reliable_init(m_events.get(), captureLog, host.constData(), 1), -2);
    const QStringList lines = logLines();
    // Searched by its beginning, as other lines may have been logged around it.
    const auto it = std::find_if(lines.begin(), lines.end(), [](const QString &l) {
        return l.startsWith(" common socket invalid host:");
    });
    QVERIFY(it != lines.end());
    QCOMPARE(it->size(), 1023);
}

void TestReliableClient::connectLoginAndDeliver()
{
    CONNECT_AND_LOGIN(5);
    QCOMPARE(m_events->onCallerThread(), 0);

    // The hello went out first, with uid 0.
    const QJsonArray all = m_peer->received();
    QVERIFY(!all.isEmpty());
    const QJsonObject hello = all.first().toObject();
    QCOMPARE(hello["msgid"].toInt(), 16);
    QCOMPARE(hello["uid"].toInt(), 0);
    QCOMPARE(hello["first"].toInt(), 1);
    QCOMPARE(hello["second"].toInt(), 0);

    // A second init changes nothing.
    QCOMPARE(reliable_init(m_events.get(), captureLog, "127.0.0.1", m_peer->port()), -1);

    QByteArray status = R"({"status":3})";
    QCOMPARE(reliable_send_message(105, bytes(status), unsigned(status.size())), 0);
    QVERIFY(m_peer->waitFor(105, 1));
    const QJsonObject login = m_peer->received(100).first().toObject();
    const QJsonObject second = m_peer->received(105).first().toObject();
    QCOMPARE(login["seq"].toInt(), 1);
    QCOMPARE(second["seq"].toInt(), 2);
    QCOMPARE(second["channel"].toInt(), 1);
    // The uid in an ordinary message stays 0 even after the login. Heartbeats, checked further
    // down, do carry it.
    QCOMPARE(second["uid"].toInt(), 0);
    QCOMPARE(second["body"].toString(), QStringLiteral(R"({"status":3})"));

    // The login reply loses its start sequence.
    QCOMPARE(m_events->bodies(101), QList<QByteArray>{R"({"code":0,"msg":"ok"})"});

    // Channel 3 from start 5, arriving 7, 6, 5.
    QVERIFY(m_peer->send({{"messages", seqMessages(3, 5, 7)}, {"reorder", "reverse"}}));
    // Arrival was 7, 6, 5, but the application must see 5, 6, 7.
    QTRY_COMPARE(m_events->bodies(500), seqBodies(5, 7));
    QVERIFY(m_peer->waitFor(10, 3));
    for (const QJsonValue &ack : m_peer->received(10))
        QCOMPARE(ack.toObject()["ack_channel"].toInt(), 3);

    // Channel 2, every message twice.
    QVERIFY(m_peer->send({{"messages", seqMessages(2, 40, 41)}, {"duplicate", 2}}));
    // Three acknowledgements from before and four for two messages sent twice make 7. A repeated
    // message is acknowledged again but delivered once.
    QVERIFY(m_peer->waitFor(10, 7));
    QTRY_COMPARE(m_events->bodies(500), seqBodies(5, 7) + seqBodies(40, 41));
    QVERIFY(m_events->terminated());

    // Heartbeats carry the uid of the login reply, the token and the application's data.
    m_events->status = 2;
    // Counted after the change of status. The next heartbeat may have been built before it, the
    // one after that was not, hence the wait for two.
    const int before = m_peer->received(13).size();
    QVERIFY(m_peer->waitFor(13, before + 2));
    const QJsonObject beat = m_peer->received(13).last().toObject();
    QCOMPARE(beat["token"].toString(), QStringLiteral("tok-123"));
    QCOMPARE(beat["data"].toString(), QStringLiteral(R"({"status":2})"));
    QCOMPARE(beat["uid"].toInt(), 10001);
    QCOMPARE(beat["body_uid"].toInt(), 10001);
    QVERIFY(m_events->heartbeatArgsOk());

    // 511 bytes is the longest token accepted, and one more is refused.
    QByteArray token(511, 't');
    QCOMPARE(reliable_set_token(bytes(token), 511), 0);
    token.append('t');
    QCOMPARE(reliable_set_token(bytes(token), 512), -1);

    QCOMPARE(m_events->count("disconnect"), 0);
    QCOMPARE(reliable_destroy(), 0);
    // The worker is joined: exactly one disconnect, and it was the last call.
    QCOMPARE(m_events->count("disconnect"), 1);
    QCOMPARE(m_events->events().last(), QStringLiteral("disconnect"));
    QCOMPARE(m_events->onCallerThread(), 0);
    QByteArray data = "x";
    QCOMPARE(reliable_send_message(100, bytes(data), 1), -1);
}

void TestReliableClient::lateHelloReplyIsNotASecondConnect()
{
    CONNECT_AND_LOGIN(5);
    QCOMPARE(m_events->count(QStringLiteral("connect:0")), 1);
    // The answer to a hello that was sent twice: the peer replies to the second one late.
    QVERIFY(m_peer->send({{"msgid", 17}, {"body_hex", "00000000"}}));
    // The log line proves that the late reply has been handled. Without this wait the counts below
    // could be read too early and pass for nothing.
    QTRY_VERIFY(logLines().join('\n').contains(QStringLiteral("late hello reply ignored")));
    QCOMPARE(m_events->count(QStringLiteral("connect:0")), 1);
    QCOMPARE(m_peer->received(100).size(), 1);
}

void TestReliableClient::sendBeforeConnectIsRefused()
{
    QVERIFY(m_peer->set({{"ignore_hello", true}}));
    QCOMPARE(reliable_init(m_events.get(), captureLog, "127.0.0.1", m_peer->port()), 0);
    QByteArray data = "x";
    QCOMPARE(reliable_send_message(100, bytes(data), 1), -1);
    QByteArray token = "tok";
    // A token is accepted before the connection stands, unlike a message.
    QCOMPARE(reliable_set_token(bytes(token), 3), 0);
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(reliable_destroy(), 0);
    QVERIFY(timer.elapsed() < 1000);
    // There was never a connect, yet destroy still reports one disconnect.
    QCOMPARE(m_events->events(), QStringList{"disconnect"});
}

void TestReliableClient::unansweredHelloGivesUp()
{
    ReliableSdk::Timing t = m_timing;
    t.helloRetryMs = 30;
    ReliableSdk::set_timing(t);
    QVERIFY(m_peer->set({{"ignore_hello", true}}));
    QCOMPARE(reliable_init(m_events.get(), captureLog, "127.0.0.1", m_peer->port()), 0);
    QTRY_COMPARE(m_events->events(), (QStringList{"error:1", "disconnect"}));
    // The six hellos come from the default of maxHellos, which this test leaves alone. Changing
    // that default changes this number.
    QCOMPARE(m_peer->received(16).size(), 6);
}

void TestReliableClient::refusedHello()
{
    QVERIFY(m_peer->set({{"refuse_hello", true}}));
    QCOMPARE(reliable_init(m_events.get(), captureLog, "127.0.0.1", m_peer->port()), 0);
    // A refusal has its own code, 3, while an unanswered hello gives 1. Neither is followed by
    // another attempt.
    QTRY_COMPARE(m_events->events(), (QStringList{"error:3", "disconnect"}));
}

void TestReliableClient::kickEndsTheWorker()
{
    CONNECT_AND_LOGIN();
    QVERIFY(m_peer->command({{"cmd", "kick"}}).value("ok").toBool());
    // Being kicked ends with error 2 and a disconnect, and the client does not reconnect.
    QTRY_COMPARE(m_events->events(), (QStringList{"connect:0", "error:2", "disconnect"}));
    QByteArray data = "x";
    // Polled, because the event may be seen a moment before sending is closed.
    QTRY_COMPARE(reliable_send_message(100, bytes(data), 1), -1);
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(reliable_destroy(), 0);
    QVERIFY(timer.elapsed() < 500);
    // The worker had already reported its end, so destroy must not report a second one.
    QCOMPARE(m_events->count("disconnect"), 1);

    // A new connection starts over.
    QCOMPARE(reliable_init(m_events.get(), captureLog, "127.0.0.1", m_peer->port()), 0);
    // The recorder is still the same, so this is the first connect plus the new one.
    QTRY_COMPARE(m_events->count("connect:0"), 2);
    QVERIFY(m_peer->waitConnections(2));
}

// Each row is a list of peer commands, run in order, that must make the client drop the line and
// log in again.
void TestReliableClient::reconnectAndRelogin_data()
{
    QTest::addColumn<QJsonArray>("fault");
    const QJsonObject drop{{"cmd", "drop"}};
    QTest::newRow("peer drops the connection") << QJsonArray{drop};
    QTest::newRow("garbage bytes")
        << QJsonArray{QJsonObject{{"cmd", "raw"}, {"hex", "ffffffff0102030405060708090a0b0c"}}};
    // One more than the largest length the format allows, 16384.
    QTest::newRow("oversized length")
        << QJsonArray{QJsonObject{{"cmd", "send"}, {"msgid", 300}, {"length", 16385}}};
    // Half a message left in the ring must not prefix the next connection's bytes. No
    // heartbeat reply may follow it on the old connection, or the peer itself would complete it.
    QTest::newRow("half a message, then a drop")
        << QJsonArray{QJsonObject{{"cmd", "set"}, {"ignore_heartbeat", true}},
                      QJsonObject{{"cmd", "raw"}, {"hex", "0000001a012c0001000027110000"}}, drop};
}

void TestReliableClient::reconnectAndRelogin()
{
    QFETCH(QJsonArray, fault);
    CONNECT_AND_LOGIN();
    for (const QJsonValue &step : fault)
        QVERIFY(m_peer->command(step.toObject()).value("ok").toBool());
    QTRY_COMPARE(m_events->count("reconnect:1"), 1);
    // The second login is reported as "reconnect:1" and not as another "connect:0".
    QCOMPARE(m_events->events(), (QStringList{"connect:0", "disconnect", "reconnect:1"}));
    QVERIFY(m_peer->waitConnections(2));

    // Message 11 is the re-login. The client sends it unasked, with the token and uid it kept from
    // the first login, and sends it once.
    const QJsonArray relogins = m_peer->received(11);
    QCOMPARE(relogins.size(), 1);
    const QJsonObject relogin = relogins.first().toObject();
    QCOMPARE(relogin["token"].toString(), QStringLiteral("tok-123"));
    QCOMPARE(relogin["uid"].toInt(), 10001);
    QCOMPARE(relogin["body_uid"].toInt(), 10001);

    // The new connection carries whole messages again, both ways.
    QVERIFY(m_peer->send({{"msgid", 300}, {"body", "after the break"}}));
    // The body must match exactly, so a byte left over from the old connection would show. The
    // message prints in hex because such bytes may not be readable.
    QTRY_VERIFY2(m_events->bodies(300) == QList<QByteArray>{"after the break"},
                 m_events->bodies(300).join(" / ").toHex().constData());
    QByteArray status = R"({"status":2})";
    QCOMPARE(reliable_send_message(105, bytes(status), unsigned(status.size())), 0);
    QVERIFY(m_peer->waitFor(105, 1));
    QCOMPARE(m_peer->command({{"cmd", "state"}})["framing_errors"].toInt(), 0);
}

void TestReliableClient::reconnectKeepsTryingAndReports()
{
    ReliableSdk::Timing t = m_timing;
    // Attempts follow each other every 20 ms and the limit is 2, so repeated error reports come
    // quickly once the peer is gone.
    t.reconnectMs = 20;
    t.reconnectErrorAfter = 2;
    ReliableSdk::set_timing(t);
    CONNECT_AND_LOGIN();
    m_peer->stop();
    // Every failed attempt past the limit reports again; reconnecting goes on.
    QTRY_VERIFY(m_events->count("error:1") >= 2);
    QCOMPARE(m_events->events().mid(0, 2), (QStringList{"connect:0", "disconnect"}));
    // The loss is reported once, however many attempts to reconnect fail after it.
    QVERIFY2(m_events->count("disconnect") == 1, qPrintable(m_events->events().join(',')));
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(reliable_destroy(), 0);
    QVERIFY(timer.elapsed() < 2000);
    // The frame's own teardown is one more disconnect, and the last call.
    QCOMPARE(m_events->count("disconnect"), 2);
    QCOMPARE(m_events->events().last(), QStringLiteral("disconnect"));
}

void TestReliableClient::persistentGapResynchronises()
{
    ReliableSdk::Timing t = m_timing;
    t.gapResyncMs = 150;
    ReliableSdk::set_timing(t);
    CONNECT_AND_LOGIN(5);
    // Message 5 is lost on the way; 6 to 8 arrive.
    QVERIFY(m_peer->send({{"messages", seqMessages(3, 5, 8)}, {"skip", QJsonArray{5}}}));
    QVERIFY(m_peer->waitFor(10, 3));
    // Messages 6 to 8 were acknowledged but are held back, since nothing may be delivered ahead of
    // 5.
    QVERIFY(m_events->bodies(500).isEmpty());
    // The re-login makes the peer send what was never acknowledged.
    QTRY_COMPARE(m_events->bodies(500), seqBodies(5, 8));
    QCOMPARE(m_peer->received(11).size(), 1);
    // The re-login ran over the same line, so the application saw neither a disconnect nor a
    // reconnect.
    QCOMPARE(m_events->events(), QStringList{"connect:0"});
}

void TestReliableClient::fullHeldListResynchronises()
{
    ReliableSdk::Timing t = m_timing;
    // Room for two held messages and a gap time of a minute, so only the full list can start the
    // re-login in time. With 5 missing, 6 and 7 fill the list and 8 no longer fits.
    t.maxHeldMessages = 2;
    t.gapResyncMs = 60000;
    ReliableSdk::set_timing(t);
    CONNECT_AND_LOGIN(5);
    QVERIFY(m_peer->send({{"messages", seqMessages(3, 5, 9)}, {"skip", QJsonArray{5}}}));
    // What did not fit must arrive in the end as well, and in order.
    QTRY_COMPARE(m_events->bodies(500), seqBodies(5, 9));
    QCOMPARE(m_peer->received(11).size(), 1);
    QCOMPARE(m_events->events(), QStringList{"connect:0"});
}

namespace {
// Calls destroy from inside the connect callback, thus on the worker itself, which cannot wait for
// its own end.
class DestroyingRecorder final : public IReliableEvent
{
public:
    void on_connect(int) override { reliable_destroy(); }
    void on_disconnect() override { ++disconnects; }
    void on_reconnect(int) override {}
    void on_error(int) override {}
    void on_message(unsigned short, const char *, int) override {}
    void get_heartbeat_data(char *, int, unsigned short *) override {}
    // Atomic because the worker counts and the test's thread reads.
    std::atomic<int> disconnects{0};
};
} // namespace

void TestReliableClient::destroyFromCallbackDoesNotHang()
{
    DestroyingRecorder events;
    QCOMPARE(reliable_init(&events, captureLog, "127.0.0.1", m_peer->port()), 0);
    QTRY_COMPARE(events.disconnects.load(), 1);
    // The next init reaps the worker that stopped itself.
    QCOMPARE(reliable_init(m_events.get(), captureLog, "127.0.0.1", m_peer->port()), 0);
    QTRY_COMPARE(m_events->count("connect:0"), 1);
}

QTEST_GUILESS_MAIN(TestReliableClient)
#include "tst_reliableclient.moc"
