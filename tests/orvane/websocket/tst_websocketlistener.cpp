// The push channel's listener: library callbacks from another thread become signals on the
// listener's thread; and the log callback.

#include "orvane/websocket/websocketlistener.h"

#include "tests/reliable/pushpeer.h"

#include <QtTest>

#include <functional>
#include <thread>

using OV::WebSocketListener;

namespace {

// Runs f on a plain thread, like the library's worker, and waits for it.
void onWorker(const std::function<void()> &f)
{
    // The join makes f finish before onWorker returns. Callers can therefore capture locals by
    // reference and inspect direct effects of the callback right afterwards.
    std::thread t(f);
    t.join();
}

// Last message seen by captureMessage. A later message overwrites both, so a test copies them
// before it logs again.
QtMsgType g_lastType = QtDebugMsg;
QString g_lastMessage;

void captureMessage(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    g_lastType = type;
    g_lastMessage = message;
}

} // namespace

// The first tests call the listener's callbacks by hand from a plain thread and then let the event
// loop deliver the signals. The last two run it against the real library with a PushPeer at the
// other end, with timings shortened so that heartbeats fall within the test.
class TestWebSocketListener : public QObject
{
    Q_OBJECT

private slots:
    void callbacksBecomeSignals_data();
    void callbacksBecomeSignals();
    void messageText_data();
    void messageText();
    void heartbeatData();
    void addressSplit_data();
    void addressSplit();
    void queuedSignalsDieWithTheListener();
    void logFuncWritesInfoLine();
    void againstTheLibrary();
    void deletedListenerLeavesTheLibrary();
};

void TestWebSocketListener::callbacksBecomeSignals_data()
{
    QTest::addColumn<QString>("callback");
    QTest::addColumn<int>("argument");
    // Holds the text made by SIGNAL(), which is the signature with one code character in front;
    // the test strips that character where a bare signature is needed.
    QTest::addColumn<QByteArray>("signal");
    QTest::addColumn<int>("statusAfter");

    QTest::newRow("connect") << "connect" << 0 << QByteArray(SIGNAL(connected(uint))) << 3;
    QTest::newRow("disconnect") << "disconnect" << 0 << QByteArray(SIGNAL(disconnected())) << 0;
    QTest::newRow("reconnect") << "reconnect" << 1 << QByteArray(SIGNAL(reconnected(uint))) << 3;
    // The two error rows differ in their effect on the status: code 2 leaves it at 3, code 4
    // resets it to 0.
    QTest::newRow("error 2 keeps the status")
        << "error" << 2 << QByteArray(SIGNAL(error(uint))) << 3;
    QTest::newRow("error 4 clears the status")
        << "error" << 4 << QByteArray(SIGNAL(error(uint))) << 0;
}

void TestWebSocketListener::callbacksBecomeSignals()
{
    QFETCH(QString, callback);
    QFETCH(int, argument);
    QFETCH(QByteArray, signal);
    QFETCH(int, statusAfter);

    // Every row starts from a connected listener with status 3. Without this step the rows that
    // expect 0 could not tell a reset from a status that was never set.
    WebSocketListener listener;
    QSignalSpy first(&listener, &WebSocketListener::connected);
    onWorker([&] { listener.on_connect(0); });
    QTRY_COMPARE(first.count(), 1);

    // Created after the first connected signal was delivered, so in the "connect" row it counts
    // the second one alone.
    QSignalSpy spy(&listener, signal.constData());
    QThread *emittedOn = nullptr;
    // mid(1) drops the code character that SIGNAL() puts in front, since indexOfSignal() expects
    // the bare signature, for example "connected(uint)".
    const QMetaMethod method = listener.metaObject()->method(
        listener.metaObject()->indexOfSignal(signal.mid(1).constData()));
    QVERIFY(method.isValid());
    // Context object of the connections below. It is declared after emittedOn and so destroyed
    // before it, which ends the connections while the captured variable still exists.
    QObject probe;
    connect(&listener, &WebSocketListener::connected, &probe, [&] { emittedOn = QThread::currentThread(); });
    connect(&listener, &WebSocketListener::disconnected, &probe, [&] { emittedOn = QThread::currentThread(); });
    connect(&listener, &WebSocketListener::reconnected, &probe, [&] { emittedOn = QThread::currentThread(); });
    connect(&listener, &WebSocketListener::error, &probe, [&] { emittedOn = QThread::currentThread(); });

    onWorker([&] {
        if (callback == "connect")
            listener.on_connect(argument);
        else if (callback == "disconnect")
            listener.on_disconnect();
        else if (callback == "reconnect")
            listener.on_reconnect(argument);
        else
            listener.on_error(argument);
    });
    // The status is set before the callback returns; the signal follows on the listener's thread.
    QCOMPARE(listener.connectionStatus(), statusAfter);
    // A spy records in the emitting thread at once. A count of 0 here shows that the callback did
    // not emit on the worker but left the signal for the event loop, which QTRY_COMPARE then runs.
    QCOMPARE(spy.count(), 0);
    QTRY_COMPARE(spy.count(), 1);
    // disconnected() has no parameter, so its row has no argument to compare.
    if (method.parameterCount() == 1)
        QCOMPARE(spy.first().first().toUInt(), uint(argument));
    QCOMPARE(emittedOn, QThread::currentThread());
}

void TestWebSocketListener::messageText_data()
{
    QTest::addColumn<QByteArray>("buffer");
    QTest::addColumn<int>("length");
    QTest::addColumn<QString>("text");

    QTest::newRow("terminated") << QByteArray("{\"a\":1}") << 7 << QStringLiteral("{\"a\":1}");
    // The length decides where the text ends, not a terminator: 3 of the 6 bytes give "abc".
    QTest::newRow("not terminated, longer buffer") << QByteArray("abcdef") << 3 << QStringLiteral("abc");
    // The length counts bytes, not characters: 6 bytes before the two characters, 3 bytes for each
    // of them and 2 after make 14.
    QTest::newRow("utf-8") << QByteArray("{\"n\":\"\xe4\xbd\xa0\xe5\xa5\xbd\"}") << 14
                           << QString::fromUtf8("{\"n\":\"\xe4\xbd\xa0\xe5\xa5\xbd\"}");
    // The explicit size 5 is needed on both sides; without it the literal would end at the NUL and
    // the row would test "ab".
    QTest::newRow("a NUL inside is kept") << QByteArray("ab\0cd", 5) << 5 << QString::fromLatin1("ab\0cd", 5);
    QTest::newRow("negative length") << QByteArray("abc") << -1 << QString();
    QTest::newRow("empty") << QByteArray() << 0 << QString();
}

void TestWebSocketListener::messageText()
{
    QFETCH(QByteArray, buffer);
    QFETCH(int, length);
    QFETCH(QString, text);
    WebSocketListener listener;
    QSignalSpy spy(&listener, &WebSocketListener::messageReceived);
    // Id 60001 does not fit a signed 16-bit integer, so a narrowing on the way to the signal would
    // change it.
    onWorker([&] { listener.on_message(60001, buffer.constData(), length); });
    QTRY_COMPARE(spy.count(), 1);
    QCOMPARE(spy.first().at(0).toUInt(), 60001u);
    QCOMPARE(spy.first().at(1).toString(), text);
}

void TestWebSocketListener::heartbeatData()
{
    WebSocketListener listener;
    QCOMPARE(listener.userStatus(), 0);
    char buffer[512] = {};
    unsigned short length = 0;
    listener.setUserStatus(3);
    onWorker([&] { listener.get_heartbeat_data(buffer, sizeof buffer, &length); });
    // {"status":3} has 12 characters; the reported length leaves out the terminator.
    QCOMPARE(length, 12);
    QCOMPARE(QByteArray(buffer, length), QByteArray("{\"status\":3}"));
    QCOMPARE(buffer[12], '\0');

    // A short buffer is never overrun.
    char small[6];
    // The array has one byte more than the size of 5 passed below. That byte keeps its 'x' unless
    // the callback writes past the size it was given.
    memset(small, 'x', sizeof small);
    listener.get_heartbeat_data(small, 5, &length);
    // A size of 5 yields 4 bytes of text, one less than the buffer holds. The text is cut in the
    // middle, so the result is no longer valid JSON.
    QCOMPARE(length, 4);
    QCOMPARE(QByteArray(small, 4), QByteArray("{\"st"));
    QCOMPARE(small[5], 'x');
    // With a null buffer the length is still written, as 0, so the caller does not go on with the
    // earlier 4.
    listener.get_heartbeat_data(nullptr, 512, &length);
    QCOMPARE(length, 0);
}

void TestWebSocketListener::addressSplit_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("port");
    QTest::addColumn<int>("portNumber");

    QTest::newRow("host, port, slash") << "push.example.org:9000/" << "push.example.org" << "9000" << 9000;
    QTest::newRow("no slash") << "127.0.0.1:8080" << "127.0.0.1" << "8080" << 8080;
    // Slashes are removed from the whole port part, not just from its end: "/90/00/" becomes
    // "9000".
    QTest::newRow("slashes anywhere in the port") << "h:/90/00/" << "h" << "9000" << 9000;
    QTest::newRow("no colon") << "push.example.org" << "push.example.org" << "" << 0;
    // A colon at position 0 leaves no host before it, so the address is not split and stays whole
    // as the host.
    QTest::newRow("colon first only") << ":9000" << ":9000" << "" << 0;
    QTest::newRow("last colon wins") << "a:b:7000/" << "a:b" << "7000" << 7000;
    // port() keeps the text as it was given, while portNumber() is 0 when the text is no number
    // or, like 70000, exceeds 65535.
    QTest::newRow("port not a number") << "h:abc/" << "h" << "abc" << 0;
    QTest::newRow("port too large") << "h:70000" << "h" << "70000" << 0;
    QTest::newRow("empty") << "" << "" << "" << 0;
}

void TestWebSocketListener::addressSplit()
{
    QFETCH(QString, address);
    WebSocketListener listener(address);
    QTEST(listener.host(), "host");
    QTEST(listener.port(), "port");
    // Cast to int because QTEST needs the value to have the type of the portNumber column.
    QTEST(int(listener.portNumber()), "portNumber");
}

void TestWebSocketListener::queuedSignalsDieWithTheListener()
{
    auto *listener = new WebSocketListener;
    int received = 0;
    QObject probe;
    connect(listener, &WebSocketListener::messageReceived, &probe, [&] { ++received; });
    // The worker has ended when this returns, so the signal is pending in the test's thread and
    // not yet delivered.
    onWorker([&] { listener->on_message(1, "x", 1); });
    // Deleted before the event loop runs. Qt drops events posted to an object when it dies; the
    // two calls after this would deliver whatever was still pending.
    delete listener;
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QCOMPARE(received, 0);
}

void TestWebSocketListener::logFuncWritesInfoLine()
{
    // The handler is global to the process. It is put back before the first QCOMPARE, because a
    // failing one leaves the function and would keep the capture installed.
    const QtMessageHandler previous = qInstallMessageHandler(captureMessage);
    OV::logFunc(3, " common socket connect ok 127.0.0.1:1 ");
    const QtMsgType type = g_lastType;
    const QString message = g_lastMessage;
    // A null text is accepted and leaves just the prefix "ws log :". The prefix has no trailing
    // blank; the one in the first message comes from the text itself, which is passed on
    // untrimmed.
    OV::logFunc(0, nullptr);
    const QString empty = g_lastMessage;
    // Lines at this level go out as debug messages, in contrast to the info line that level 3
    // produced.
    OV::logFunc(kLogPerMessage, "handle reliable msgid:300 seq:7");
    const QtMsgType perMessage = g_lastType;
    qInstallMessageHandler(previous);
    QCOMPARE(perMessage, QtDebugMsg);
    QCOMPARE(type, QtInfoMsg);
    QCOMPARE(message, QStringLiteral("ws log : common socket connect ok 127.0.0.1:1 "));
    QCOMPARE(empty, QStringLiteral("ws log :"));
}

void TestWebSocketListener::againstTheLibrary()
{
    PushPeer peer;
    QString error;
    QVERIFY2(peer.start(&error), qPrintable(error));
    ReliableSdk::Timing timing;
    timing.heartbeatMs = 50;
    timing.idleWaitMs = 10;
    // Set before reliable_init(), so that the channel starts with the short intervals.
    ReliableSdk::set_timing(timing);

    WebSocketListener listener;
    // Also set before the channel starts, so the first heartbeat already carries status 3.
    listener.setUserStatus(3);
    QSignalSpy connected(&listener, &WebSocketListener::connected);
    QSignalSpy disconnected(&listener, &WebSocketListener::disconnected);
    QSignalSpy messages(&listener, &WebSocketListener::messageReceived);
    QCOMPARE(reliable_init(&listener, OV::logFunc, "127.0.0.1", peer.port()), 0);
    QTRY_COMPARE(connected.count(), 1);
    QCOMPARE(listener.connectionStatus(), 3);

    QVERIFY(peer.send({{"msgid", 202}, {"channel", 2}, {"body", "{\"course\":7}"}}));
    QTRY_COMPARE(messages.count(), 1);
    QCOMPARE(messages.first().at(0).toUInt(), 202u);
    QCOMPARE(messages.first().at(1).toString(), QStringLiteral("{\"course\":7}"));

    // Messages with id 13 carry the text from get_heartbeat_data in "data", which shows that the
    // library called back into the listener.
    QVERIFY(peer.waitFor(13, 1));
    QCOMPARE(peer.received(13).first().toObject()["data"].toString(),
             QStringLiteral("{\"status\":3}"));

    QCOMPARE(reliable_destroy(), 0);
    // The status is already 0 when reliable_destroy() returns, while the disconnected signal needs
    // the event loop and is awaited on the next line.
    QCOMPARE(listener.connectionStatus(), 0);
    QTRY_COMPARE(disconnected.count(), 1);
    // Still one connection: the channel did not drop and reconnect during the test.
    QCOMPARE(connected.count(), 1);
}

// A listener that goes while its channel runs takes the channel with it: no callback may reach
// the freed object, and nothing is left running.
void TestWebSocketListener::deletedListenerLeavesTheLibrary()
{
    PushPeer peer;
    QString error;
    QVERIFY2(peer.start(&error), qPrintable(error));
    ReliableSdk::Timing timing;
    timing.heartbeatMs = 20;
    timing.idleWaitMs = 5;
    ReliableSdk::set_timing(timing);

    // The trailing slash is part of the accepted address form; the constructor splits it into the
    // host and port that Connect() needs.
    auto *listener = new WebSocketListener(QStringLiteral("127.0.0.1:%1/").arg(peer.port()));
    QSignalSpy connected(listener, &WebSocketListener::connected);
    QVERIFY(listener->Connect());
    QTRY_COMPARE(connected.count(), 1);
    // Sent right before the delete and not awaited, so the message may be on its way while the
    // listener is being destroyed.
    QVERIFY(peer.send({{"msgid", 202}, {"channel", 1}, {"body", "before"}}));
    delete listener;

    QByteArray data = "x";
    // A result of -1 shows that the channel ended together with the listener, without a call to
    // reliable_destroy().
    QCOMPARE(reliable_send_message(100, reinterpret_cast<unsigned char *>(data.data()), 1), -1);
    // Messages and heartbeat times after the listener went reach nothing (the sanitizers
    // would see a call into the freed object).
    peer.send({{"msgid", 202}, {"channel", 1}, {"body", "after"}});
    // Covers about five heartbeat intervals of 20 ms, enough for a worker left running to call
    // back.
    QTest::qWait(100);
    // The other end has to see the connection closed as well, so the socket did not outlive the
    // listener.
    QTRY_VERIFY(!peer.command({{"cmd", "state"}}).value("connected").toBool());
    // A destroy with nothing left is harmless.
    QCOMPARE(reliable_destroy(), 0);
}

// A QCoreApplication is required, since the queued signals and the QTRY macros depend on its event
// loop.
QTEST_GUILESS_MAIN(TestWebSocketListener)
#include "tst_websocketlistener.moc"
