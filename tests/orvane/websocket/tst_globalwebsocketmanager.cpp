// The push channel against the sandbox push server: login on every connection, user status,
// heartbeats, error codes, reconnect timer, logout, and no token in any log line.

#include "orvane/common/currentusersession.h"
#include "orvane/websocket/globalwebsocketmanager.h"
#include "orvane/websocket/websocketjobdispatcher.h"
#include "orvane/websocket/websocketlistener.h"

#include "tests/reliable/pushpeer.h"
#include "tests/support/logcapture.h"
#include "tests/support/sanitizerslowdown.h"
#include "tests/support/silentport.h"

#include <QJsonDocument>
#include <QStandardPaths>
#include <QtTest>


using namespace OV;

namespace {

const QString kToken = QStringLiteral("tok-4711-s3cr3t");
const QString kFreshToken = QStringLiteral("tok-4711-fr3sh");
constexpr int kUid = 4711;


// Stands in for the classroom window notifier of the program.
class FakeClassroomNotifier final : public QObject
{
    Q_OBJECT
signals:
    void currentClassroomWindowChanged(QObject *window);
    void classroomWindowClosed();
    void classroomCourseOver();
};

} // namespace

class TestGlobalWebSocketManager final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void loginOnEveryConnection();
    void statusAfterConnectInClassroom();
    void classroomNotifierDrivesStatus();
    void setTokenReachesHeartbeats();
    void errorCodes_data();
    void errorCodes();
    void libraryGiveUpReconnects();
    void reconnectTimerRunsUntilReconnectSucceeds();
    void connectServerRetries();
    void logoutSendsMessageAndDisconnects();
    void messagesReachTheDispatcher();
    void tokenNeverLogged();
    void guiNeverWaitsForAnUnreachableHost();

private:
    GlobalWebSocketManager *manager() const { return GlobalWebSocketManager::instance(); }
    QString liveAddress() const { return QStringLiteral("127.0.0.1:%1/").arg(m_peer.port()); }
    void connectAndWait();
    QJsonArray received(int msgid) { return m_peer.received(msgid); }
    // A field of the newest heartbeat; one already on its way may still show older values.
    QString lastHeartbeat(const char *field)
    {
        const QJsonArray beats = received(13);
        return beats.isEmpty() ? QString() : beats.last().toObject().value(QLatin1String(field)).toString();
    }

    PushPeer m_peer;
    bool m_classroomOpen = false;
};

void TestGlobalWebSocketManager::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QString error;
    QVERIFY2(m_peer.start(&error), qPrintable(error));
    ReliableSdk::Timing timing;
    timing.heartbeatMs = 40;
    timing.idleWaitMs = 5;
    // A hello resent before the first reply arrived is answered twice, and each answer
    // reports a connection: only the test of unanswered hellos resends them quickly.
    timing.helloRetryMs = 2000;
    timing.connectTimeoutMs = 1000;
    ReliableSdk::set_timing(timing);
    manager()->setRetryIntervalMs(50);
    manager()->setClassroomOpenProbe([this] { return m_classroomOpen; });
    OV::Test::LogCapture::install();
}

void TestGlobalWebSocketManager::init()
{
    m_classroomOpen = false;
    manager()->setServerAddress(liveAddress());
    manager()->listener()->setUserStatus(2);
    CurrentUserSession::create(QStringLiteral("13800004711"));
    CurrentUserSession::instance()->setUid(kUid);
    CurrentUserSession::instance()->setToken(kToken);
    QVERIFY(m_peer.set({{"ignore_hello", false}, {"refuse_hello", false}}));
    QVERIFY(m_peer.command({{"cmd", "clear"}}).value("ok").toBool());
}

void TestGlobalWebSocketManager::cleanup()
{
    manager()->logout();
    CurrentUserSession::destroy();
    QVERIFY(!manager()->isReconnectTimerActive());
    QVERIFY(!manager()->isConnectRetryPending());
    // The peer has read the closed connection to its end (the log-out message included), so
    // nothing of this test is recorded after the next one clears the record.
    QTRY_VERIFY(!m_peer.command({{"cmd", "state"}}).value("connected").toBool());
    // Let signals still queued from the closed channel run out before the next test.
    QCoreApplication::processEvents();
}

void TestGlobalWebSocketManager::cleanupTestCase()
{
    OV::Test::LogCapture::uninstall();
    m_peer.stop();
}

void TestGlobalWebSocketManager::connectAndWait()
{
    QSignalSpy connected(manager()->listener(), &WebSocketListener::connected);
    manager()->connectServer();
    QTRY_COMPARE(connected.count(), 1);
}

void TestGlobalWebSocketManager::loginOnEveryConnection()
{
    connectAndWait();
    QVERIFY(m_peer.waitFor(100, 1));
    const QJsonObject expected{{"client_type", 10}, {"reconnect", 2}, {"token", kToken}, {"uid", kUid}};
    const QJsonObject first = received(100).at(0).toObject();
    QCOMPARE(first.value("body").toString(),
             QString::fromUtf8(QJsonDocument(expected).toJson(QJsonDocument::Indented)));
    QCOMPARE(first.value("channel").toInt(), 1);
    // Not in a classroom: no status message.
    QCOMPARE(received(105).size(), 0);

    // The library gave up: the channel is torn down and built anew, and logs in again.
    QSignalSpy connected(manager()->listener(), &WebSocketListener::connected);
    QSignalSpy succeeded(manager()->listener(), &WebSocketListener::reconnectSucceed);
    manager()->onError(1);
    // The new channel connects on the library's worker: success is reported once it has.
    QCOMPARE(succeeded.count(), 0);
    QTRY_COMPARE(connected.count(), 1);
    QTRY_COMPARE(succeeded.count(), 1);
    QVERIFY(m_peer.waitFor(100, 2));
    const QJsonArray logins = received(100);
    QCOMPARE(logins.size(), 2);
    QCOMPARE(QJsonDocument::fromJson(logins.at(1).toObject().value("body").toString().toUtf8()).object(),
             expected);
    QVERIFY(!manager()->isReconnectTimerActive());
}

void TestGlobalWebSocketManager::statusAfterConnectInClassroom()
{
    // Entered before the channel was up: that status message is lost ...
    m_classroomOpen = true;
    manager()->slotEnterRoom();
    connectAndWait();
    // ... but the connection tells the server, and the heartbeat says so too.
    QVERIFY(m_peer.waitFor(105, 1));
    const QJsonArray status = received(105);
    QCOMPARE(status.size(), 1);
    QCOMPARE(status.at(0).toObject().value("body").toString(),
             QStringLiteral("{\n    \"status\": 3\n}\n"));
    QVERIFY(m_peer.waitFor(13, 1));
    const QJsonObject heartbeat = received(13).last().toObject();
    QCOMPARE(heartbeat.value("data").toString(), QStringLiteral("{\"status\":3}"));
    QCOMPARE(heartbeat.value("token").toString(), kToken);
    // The login came first.
    QVERIFY(received(100).at(0).toObject().value("index").toInt()
            < status.at(0).toObject().value("index").toInt());
}

void TestGlobalWebSocketManager::classroomNotifierDrivesStatus()
{
    FakeClassroomNotifier notifier;
    QVERIFY(manager()->watchClassroomNotifier(&notifier));
    QVERIFY(!manager()->watchClassroomNotifier(this));
    connectAndWait();

    emit notifier.currentClassroomWindowChanged(this);
    QCOMPARE(manager()->listener()->userStatus(), 3);
    QVERIFY(m_peer.waitFor(105, 1));
    QTRY_COMPARE(lastHeartbeat("data"), QStringLiteral("{\"status\":3}"));

    emit notifier.classroomCourseOver();
    QCOMPARE(manager()->listener()->userStatus(), 2);
    emit notifier.currentClassroomWindowChanged(this);
    emit notifier.classroomWindowClosed();
    QVERIFY(m_peer.waitFor(105, 4));
    QStringList statuses;
    for (const QJsonValue &m : received(105))
        statuses << QString::number(QJsonDocument::fromJson(m.toObject().value("body").toString().toUtf8())
                                        .object().value("status").toInt());
    QCOMPARE(statuses, QStringList({"3", "2", "3", "2"}));
    QTRY_COMPARE(lastHeartbeat("data"), QStringLiteral("{\"status\":2}"));

    // Nobody logged in: no status message at all.
    CurrentUserSession::destroy();
    QVERIFY(m_peer.command({{"cmd", "clear"}}).value("ok").toBool());
    emit notifier.currentClassroomWindowChanged(this);
    QVERIFY(m_peer.waitFor(13, 2));
    QCOMPARE(received(105).size(), 0);
    QObject::disconnect(&notifier, nullptr, manager(), nullptr);
}

void TestGlobalWebSocketManager::setTokenReachesHeartbeats()
{
    connectAndWait();
    // A heartbeat already on its way may still carry the previous token.
    manager()->setToken(kFreshToken);
    QTRY_COMPARE(lastHeartbeat("token"), kFreshToken);

    // Empty: the current user's token again.
    manager()->setToken(QString());
    QTRY_COMPARE(lastHeartbeat("token"), kToken);

    // Empty and nobody logged in: the library keeps what it has.
    CurrentUserSession::destroy();
    manager()->setToken(QString());
    QVERIFY(m_peer.command({{"cmd", "clear"}}).value("ok").toBool());
    QVERIFY(m_peer.waitFor(13, 3));
    for (const QJsonValue &beat : received(13))
        QCOMPARE(beat.toObject().value("token").toString(), kToken);
}

void TestGlobalWebSocketManager::errorCodes_data()
{
    QTest::addColumn<uint>("code");
    QTest::addColumn<int>("fatal");
    QTest::addColumn<int>("forcedLogout");
    QTest::newRow("2 replaced login") << 2u << 0 << 1;
    QTest::newRow("3 refused login") << 3u << 1 << 0;
    QTest::newRow("4 unknown") << 4u << 1 << 0;
    QTest::newRow("5 reconnect failed") << 5u << 0 << 0;
}

void TestGlobalWebSocketManager::errorCodes()
{
    QFETCH(uint, code);
    QFETCH(int, fatal);
    QFETCH(int, forcedLogout);
    QSignalSpy fatalSpy(manager(), &GlobalWebSocketManager::websocketFatalError);
    QSignalSpy logoutSpy(WebSocketJobDispatcher::instance(), &WebSocketJobDispatcher::forceLogoutNotify);
    QSignalSpy connected(manager()->listener(), &WebSocketListener::connected);
    manager()->onError(code);
    QCOMPARE(fatalSpy.count(), fatal);
    if (fatal)
        QCOMPARE(fatalSpy.first().first().toString(), QString());
    QCOMPARE(logoutSpy.count(), forcedLogout);
    QVERIFY(!manager()->isReconnectTimerActive());
    QCOMPARE(connected.count(), 0);
    QVERIFY(OV::Test::LogCapture::lines().contains(QStringLiteral("ws on error: ") + QString::number(code)));
}

void TestGlobalWebSocketManager::libraryGiveUpReconnects()
{
    // Hellos go unanswered: the library reports error 1 and the manager starts over until
    // the server answers again.
    const ReliableSdk::Timing normal = ReliableSdk::timing();
    ReliableSdk::Timing quick = normal;
    quick.helloRetryMs = 30;
    quick.maxHellos = 3;
    ReliableSdk::set_timing(quick);
    QVERIFY(m_peer.set({{"ignore_hello", true}}));
    QSignalSpy errors(manager()->listener(), &WebSocketListener::error);
    QSignalSpy connected(manager()->listener(), &WebSocketListener::connected);
    manager()->connectServer();
    QTRY_VERIFY(errors.count() >= 1);
    QCOMPARE(errors.first().first().toUInt(), 1u);
    QCOMPARE(connected.count(), 0);
    // From here on a hello is answered at once: frames built now may take the usual timing.
    ReliableSdk::set_timing(normal);
    QVERIFY(m_peer.set({{"ignore_hello", false}}));
    QTRY_VERIFY(connected.count() >= 1);
    QVERIFY(m_peer.waitFor(100, 1));
    QCOMPARE(QJsonDocument::fromJson(received(100).at(0).toObject().value("body").toString().toUtf8())
                 .object().value("reconnect").toInt(), 2);
    QVERIFY(m_peer.command({{"cmd", "state"}}).value("connections").toInt() >= 2);
}

void TestGlobalWebSocketManager::reconnectTimerRunsUntilReconnectSucceeds()
{
    connectAndWait();
    // Nothing listens on port 1: the rebuilt channel cannot start.
    manager()->setServerAddress(QStringLiteral("127.0.0.1:1/"));
    QSignalSpy failed(manager()->listener(), &WebSocketListener::reconnectFailed);
    QSignalSpy succeeded(manager()->listener(), &WebSocketListener::reconnectSucceed);
    QSignalSpy connected(manager()->listener(), &WebSocketListener::connected);
    manager()->onError(1);
    QTRY_COMPARE(failed.count(), 1);
    QVERIFY(manager()->isReconnectTimerActive());
    QCOMPARE(manager()->retryIntervalMs(), 50);
    // The timer keeps trying ...
    QTRY_VERIFY(failed.count() >= 3);
    QVERIFY(manager()->isReconnectTimerActive());
    QCOMPARE(succeeded.count(), 0);
    // ... until the server can be reached; then it stops.
    manager()->setServerAddress(liveAddress());
    QTRY_COMPARE(succeeded.count(), 1);
    QVERIFY(!manager()->isReconnectTimerActive());
    QTRY_COMPARE(connected.count(), 1);
    QVERIFY(m_peer.waitFor(100, 2));
}

void TestGlobalWebSocketManager::connectServerRetries()
{
    manager()->setServerAddress(QStringLiteral("127.0.0.1:1/"));
    QSignalSpy connected(manager()->listener(), &WebSocketListener::connected);
    manager()->connectServer();
    // The failure is reported by the library's worker, then the retry is armed.
    QTRY_VERIFY(manager()->isConnectRetryPending());
    manager()->setServerAddress(liveAddress());
    QTRY_COMPARE(connected.count(), 1);
    QVERIFY(!manager()->isConnectRetryPending());
    QVERIFY(m_peer.waitFor(100, 1));
}

void TestGlobalWebSocketManager::logoutSendsMessageAndDisconnects()
{
    connectAndWait();
    QVERIFY(m_peer.waitFor(100, 1));
    manager()->logout();
    QCOMPARE(manager()->listener()->connectionStatus(), 0);
    QVERIFY(m_peer.waitFor(103, 1));
    QCOMPARE(received(103).at(0).toObject().value("body").toString(),
             QStringLiteral("{\n    \"uid\": 4711\n}\n"));
    QTRY_VERIFY(!m_peer.command({{"cmd", "state"}}).value("connected").toBool());

    // A pending retry dies with the logout: the channel stays closed.
    manager()->setServerAddress(QStringLiteral("127.0.0.1:1/"));
    manager()->connectServer();
    QTRY_VERIFY(manager()->isConnectRetryPending());
    manager()->setServerAddress(liveAddress());
    CurrentUserSession::destroy();
    manager()->logout();
    QVERIFY(!manager()->isConnectRetryPending());
    QVERIFY(!manager()->isReconnectTimerActive());
    // Nobody logged in: no second log-out message.
    QCOMPARE(received(103).size(), 1);
}

void TestGlobalWebSocketManager::messagesReachTheDispatcher()
{
    connectAndWait();
    WebSocketJobDispatcher *dispatcher = WebSocketJobDispatcher::instance();
    QSignalSpy future(dispatcher->courseDispatchAgent(), &WebSocketCourseDispatchAgent::futureCourseNotify);
    QSignalSpy files(dispatcher, &WebSocketJobDispatcher::fileSysNotify);
    QSignalSpy scores(dispatcher, &WebSocketJobDispatcher::scoreNotify);
    QSignalSpy supervision(dispatcher->courseDispatchAgent(),
                           &WebSocketCourseDispatchAgent::supervisionCourseAddedNotify);

    QVERIFY(m_peer.command({{"cmd", "notify"}, {"kind", "course"}, {"event", "add"}}).value("ok").toBool());
    QTRY_COMPARE(future.count(), 1);
    QCOMPARE(future.first().at(0).toInt(), 111);
    QCOMPARE(future.first().at(1).toJsonObject().value("course").toObject().value("course_info")
                 .toObject().value("course_id").toString(), QStringLiteral("sandbox-course-1"));

    QVERIFY(m_peer.command({{"cmd", "notify"}, {"kind", "file"}, {"event", "status"}}).value("ok").toBool());
    QTRY_COMPARE(files.count(), 1);
    QCOMPARE(files.first().at(0).toInt(), 119);

    QVERIFY(m_peer.command({{"cmd", "notify"}, {"kind", "score"}, {"event", "finished"},
                            {"payload", QJsonObject{{"gift_name", "Moon"}}}}).value("ok").toBool());
    QTRY_COMPARE(scores.count(), 1);
    QCOMPARE(scores.first().at(0).value<WebSocketMsgId>(), WS_MsgID_FinishedChooseGift_Noti);
    QCOMPARE(QJsonDocument::fromJson(scores.first().at(1).toString().toUtf8()).object().value("gift_name").toString(),
             QStringLiteral("Moon"));

    QVERIFY(m_peer.command({{"cmd", "notify"}, {"kind", "supervision"}, {"event", "add"},
                            {"payload", QJsonObject{{"room_id", 9001}}}}).value("ok").toBool());
    QTRY_COMPARE(supervision.count(), 1);
    const auto info = supervision.first().first().value<SupervisionCourseInfo>();
    QCOMPARE(info.room_id, 9001);
    QCOMPARE(info.course_id, QStringLiteral("sandbox-course-1"));
    QCOMPARE(info.host_uid, 20001u);

    // Not JSON: logged and dropped; the channel carries on.
    QVERIFY(m_peer.command({{"cmd", "notify"}, {"kind", "course"}, {"body", "not json {"}}).value("ok").toBool());
    QVERIFY(m_peer.command({{"cmd", "notify"}, {"kind", "course"}, {"event", "start"}}).value("ok").toBool());
    QTRY_COMPARE(future.count(), 2);
    QCOMPARE(future.at(1).at(0).toInt(), 115);
    QVERIFY(OV::Test::LogCapture::lines().contains(QStringLiteral(
        "WebSocketJobDispatcher::dispatch, dropped msgid:111, not a JSON object, length:10")));
}

void TestGlobalWebSocketManager::tokenNeverLogged()
{
    // The login reply carries a token as well.
    const QString replyToken = QStringLiteral("tok-reply-0042");
    QVERIFY(m_peer.set({{"login_body", QStringLiteral("{\"code\":0,\"token\":\"%1\"}").arg(replyToken)}}));
    QSignalSpy loginReply(WebSocketJobDispatcher::instance(), &WebSocketJobDispatcher::loginResponseNotify);
    connectAndWait();
    QTRY_COMPARE(loginReply.count(), 1);
    QVERIFY(loginReply.first().first().toString().contains(replyToken));
    manager()->setToken(kFreshToken);
    QVERIFY(m_peer.waitFor(13, 2));
    manager()->onError(1);
    QTRY_VERIFY(m_peer.command({{"cmd", "wait"}, {"msgid", 100}, {"count", 2}, {"timeout", 0.05}})
                    .value("ok").toBool());
    QVERIFY(m_peer.set({{"login_body", "{\"code\":0,\"msg\":\"ok\"}"}}));
    manager()->logout();

    const QStringList lines = OV::Test::LogCapture::lines();
    QVERIFY(lines.size() > 10);
    QVERIFY(lines.contains(QStringLiteral("GlobalWebSocket connect successful")));
    for (const QString &line : lines) {
        QVERIFY2(!line.contains(kToken), qPrintable(line));
        QVERIFY2(!line.contains(kFreshToken), qPrintable(line));
        QVERIFY2(!line.contains(replyToken), qPrintable(line));
    }
}

// The push host takes no connection: connecting, retrying and logging out all leave the
// event loop running. A watchdog timer measures the longest gap between its ticks.
void TestGlobalWebSocketManager::guiNeverWaitsForAnUnreachableHost()
{
    const ReliableSdk::Timing normal = ReliableSdk::timing();
    ReliableSdk::Timing slow = normal;
    slow.connectTimeoutMs = 400; // several failed attempts and retries in the watched time
    ReliableSdk::set_timing(slow);
    OV::Test::SilentPort silent;
    QVERIFY(silent.port() != 0);

    constexpr int kTickMs = 5;
    QElapsedTimer sinceTick;
    qint64 longestGap = 0;
    QTimer watchdog;
    watchdog.setInterval(kTickMs);
    connect(&watchdog, &QTimer::timeout, this, [&] {
        longestGap = qMax(longestGap, sinceTick.restart());
    });
    // A connect or a destroy made on the GUI thread would hold it for a whole connect timeout
    // (400 ms). The channel may add at most 50 ms to what the idle watch saw; under a
    // sanitizer, whose thread starts and joins are slow on a loaded machine, a multiple of it
    // that still stays below the connect timeout.
    const qint64 allowedMs = 50 * OV::Test::kSanitizerSlowdown;
    static_assert(50 * OV::Test::kSanitizerSlowdown < 400, "must still tell a blocking connect");
    // A blocking call stalls every round; a loaded machine's noise seldom hits the same watch
    // twice in a row, so a round over the limit is watched again, up to three rounds.
    QString lastRound;
    bool passed = false;
    for (int round = 0; round < 3 && !passed; ++round) {
        manager()->setServerAddress(QStringLiteral("127.0.0.1:%1/").arg(silent.port()));
        // The machine's own scheduling noise first: the same watch with no channel at all.
        longestGap = 0;
        sinceTick.start();
        watchdog.start();
        QTest::qWait(1000);
        const qint64 idleGap = longestGap;
        longestGap = 0;
        QSignalSpy disconnected(manager()->listener(), &WebSocketListener::disconnected);
        sinceTick.restart();
        manager()->connectServer();
        QTRY_VERIFY_WITH_TIMEOUT(disconnected.count() >= 2, 20000); // failed, retried, failed again
        QTest::qWait(200); // an attempt is under way
        manager()->logout();
        QTest::qWait(50);
        watchdog.stop();
        passed = longestGap < allowedMs + qMax<qint64>(idleGap, kTickMs);
        lastRound = QStringLiteral("longest stall %1 ms, idle %2 ms").arg(longestGap).arg(idleGap);
        if (!passed)
            qInfo("watch round %d: %s", round + 1, qPrintable(lastRound));
    }
    ReliableSdk::set_timing(normal);
    manager()->setServerAddress(liveAddress());
    QVERIFY2(passed, qPrintable(lastRound));
}

QTEST_GUILESS_MAIN(TestGlobalWebSocketManager)
#include "tst_globalwebsocketmanager.moc"
