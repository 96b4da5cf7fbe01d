// Token keep-alive against the sandbox: the two rates, the reply cases, the fresh token in
// the user's record and in the push channel's heartbeats, and no token in the log.

#include "orvane/mainwindow/tokenkeeper/tokenkeeper.h"

#include "orvane/common/currentusersession.h"
#include "orvane/common/serverurllist.h"
#include "orvane/http/globalnetworkmanager.h"
#include "orvane/websocket/globalwebsocketmanager.h"
#include "orvane/websocket/websocketlistener.h"
#include "tests/support/logcapture.h"
#include "tests/support/sandboxprocess.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QStandardPaths>
#include <QtTest>

#include <memory>

using namespace OV;
using namespace OV::Test;

namespace {


} // namespace

// The sandbox server, the network thread and the log capture live for the whole run, while each
// test gets a reset sandbox, a new session and a new keeper. Tests call slotTimeout() directly in
// place of a timer tick, or emit netWorkStateChanged to switch the rate. They then wait for a log
// line or a recorded request before checking the token in the session and the codes in
// m_presented.
class TestTokenKeeper final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void timerFollowsNetworkState();
    void nothingWhileLoggedOut();
    void replyCases_data();
    void replyCases();
    void freshTokenReachesUserAndPushChannel();
    void transferFailureIsLogged();

private:
    // Logs in at the sandbox's user service and returns the token it issued.
    QString sandboxLogin(int *uid);
    // Counts what the sandbox has recorded since init() last reset it, so a test can compare with
    // absolute numbers.
    int keepaliveRequests() const { return m_sandbox.requests(QStringLiteral("/api/v1/user/keepalive")).size(); }

    SandboxProcess m_sandbox;
    // Passed to the network manager as a bare pointer, so it has to stay alive while the network
    // thread may use it.
    std::unique_ptr<ServerUrlList> m_list;
    std::unique_ptr<TokenKeeper> m_keeper;
    // Error codes the keeper wanted to show, in order. The presenter set in init() fills it.
    QList<int> m_presented;
};

void TestTokenKeeper::initTestCase()
{
    // Sends the standard paths to test folders, away from the user's real data.
    QStandardPaths::setTestModeEnabled(true);
    QString error;
    // Port 0 lets a free port be picked, so parallel runs do not collide. The real number is read
    // back through pushPort().
    QVERIFY2(m_sandbox.start(&error, {QStringLiteral("--push-port"), QStringLiteral("0")}), qPrintable(error));
    QVERIFY(m_sandbox.pushPort() > 0);
    // The current address and the failover list both name the sandbox, so a failed request has no
    // other server to move on to.
    ServerUrlList::instance().SetCurrentUrl(m_sandbox.baseUrl(0));
    m_list = std::make_unique<ServerUrlList>(QStringList{m_sandbox.baseUrl(0)});
    GlobalNetworkManager::instance()->setFailoverList(m_list.get());
    GlobalNetworkManager::instance()->startThread();
    ReliableSdk::Timing timing;
    // Short heartbeats let the push test see a token change within moments. The timing is set
    // before any connection is made.
    timing.heartbeatMs = 40;
    timing.idleWaitMs = 5;
    ReliableSdk::set_timing(timing);
    OV::Test::LogCapture::install();
}

void TestTokenKeeper::init()
{
    // Request counts start again and a fault set by one test does not reach the next one.
    QVERIFY(m_sandbox.reset());
    CurrentUserSession::create(QStringLiteral("13800000001"));
    CurrentUserSession::instance()->setUid(10001);
    m_presented.clear();
    m_keeper = std::make_unique<TokenKeeper>();
    // The long interval of 60000 ms will not elapse during a test, so requests come from direct
    // slotTimeout() calls or from the 40 ms error rate. The two values also differ from the
    // defaults, which makes a mix-up visible.
    m_keeper->setIntervals(60000, 40);
    m_keeper->setErrorPresenter([this](int code) { m_presented << code; });
}

void TestTokenKeeper::cleanup()
{
    // The keeper goes first, so no timeout of its can run while the push channel logs out or after
    // the session is gone.
    m_keeper.reset();
    GlobalWebSocketManager::instance()->logout();
    CurrentUserSession::destroy();
}

void TestTokenKeeper::cleanupTestCase()
{
    OV::Test::LogCapture::uninstall();
    // The network thread ends while the server is still there, so no request is left hanging on a
    // closed one.
    GlobalNetworkManager::instance()->exitThread();
    m_sandbox.stop();
}

// Uses a network manager of its own, so the login does not pass through the global one under test.
// On a timeout it returns an empty token and leaves uid untouched. An answer that is no JSON
// object gives an empty token and uid 0, which the caller's check on the token catches.
QString TestTokenKeeper::sandboxLogin(int *uid)
{
    QNetworkAccessManager network;
    QNetworkRequest request(QUrl(m_sandbox.baseUrl(0) + QStringLiteral("api/v1/user/login")));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    const QJsonObject body{{"phone", "13800000001"},
                           {"pwd", QString::fromLatin1(QCryptographicHash::hash("sandbox-pass", QCryptographicHash::Md5).toHex())},
                           {"ver", "2.0.2.13"},
                           {"ctype", "10"}};
    QNetworkReply *reply = network.post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
    // Creating the spy after post() loses nothing, because finished() is delivered through the
    // event loop, which first runs inside wait().
    QSignalSpy finished(reply, &QNetworkReply::finished);
    if (!finished.wait(10000))
        return QString();
    const QJsonObject answer = QJsonDocument::fromJson(reply->readAll()).object();
    reply->deleteLater();
    *uid = answer.value("uid").toInt();
    return answer.value("token").toString();
}

void TestTokenKeeper::timerFollowsNetworkState()
{
    QCOMPARE(TokenKeeper::kKeepAliveIntervalMs, 300000);
    QCOMPARE(TokenKeeper::kNetErrorIntervalMs, 2000);
    TokenKeeper fresh;
    // A keeper without setIntervals shows the real default: five minutes, and not running until
    // started.
    QCOMPARE(fresh.intervalMs(), 300000);
    QVERIFY(!fresh.isActive());

    m_keeper->start();
    QVERIFY(m_keeper->isActive());
    QCOMPARE(m_keeper->intervalMs(), 60000);
    // start() merely arms the timer; it sends no request at once.
    QCOMPARE(keepaliveRequests(), 0);

    // Network broken: ask at the short rate ...
    emit GlobalNetworkManager::instance()->netWorkStateChanged(HttpStateNetError);
    QCOMPARE(m_keeper->intervalMs(), 40);
    // Three requests need about 120 ms at the short rate. At the long one they would take three
    // minutes and the wait would fail.
    QTRY_VERIFY(keepaliveRequests() >= 3);
    const QJsonObject request = m_sandbox.requests(QStringLiteral("/api/v1/user/keepalive")).at(0).toObject();
    QCOMPARE(request.value("method").toString(), QStringLiteral("POST"));
    // Pins the exact text, including the indentation and final newline of QJsonDocument's default
    // output.
    QCOMPARE(request.value("body").toString(), QStringLiteral("{\n    \"uid\": 10001\n}\n"));

    // ... and back at the long one when it returns; a stopped keeper runs again too.
    m_keeper->stop();
    emit GlobalNetworkManager::instance()->netWorkStateChanged(HttpStateUsable);
    // The usable signal both restores the long interval and starts a stopped timer, so stop() does
    // not last across a change of network state.
    QVERIFY(m_keeper->isActive());
    QCOMPARE(m_keeper->intervalMs(), 60000);

    m_keeper->stop();
    QVERIFY(!m_keeper->isActive());
}

void TestTokenKeeper::nothingWhileLoggedOut()
{
    // With no session the network signal must neither start a stopped keeper nor shorten the
    // interval of a running one.
    CurrentUserSession::destroy();
    emit GlobalNetworkManager::instance()->netWorkStateChanged(HttpStateNetError);
    QVERIFY(!m_keeper->isActive());
    m_keeper->start();
    emit GlobalNetworkManager::instance()->netWorkStateChanged(HttpStateNetError);
    QCOMPARE(m_keeper->intervalMs(), 60000);
    m_keeper->stop();

    // No request without a user: the one sent after logging in again is the first to arrive.
    const int before = OV::Test::LogCapture::lines().size();
    // This tick has no user and must send nothing. Since absence is hard to wait for, the second
    // tick serves as a marker: when its reply has been logged, a request from the first would have
    // shown up in the counts too.
    m_keeper->slotTimeout();
    CurrentUserSession::create(QStringLiteral("13800000001"));
    CurrentUserSession::instance()->setUid(10001);
    m_keeper->slotTimeout();
    // The log is searched from the position noted before, because captured lines pile up over the
    // whole run.
    QTRY_COMPARE(OV::Test::LogCapture::lines().mid(before).filter(QRegularExpression("^slotTokenKeepAlive:")).size(), 1);
    QCOMPARE(keepaliveRequests(), 1);
}

// The token is replaced under one condition: code is the number 0 and token is a text. A numeric
// code other than 0 is presented and its token ignored, as with code 4 and tok-new-4. A missing
// code, a code given as text, a token of 12 or an array as body change nothing and present
// nothing.
void TestTokenKeeper::replyCases_data()
{
    QTest::addColumn<QJsonValue>("body");
    QTest::addColumn<QString>("tokenAfter");
    QTest::addColumn<QList<int>>("presented");

    QTest::newRow("code 0 with token") << QJsonValue(QJsonObject{{"code", 0}, {"token", "tok-new-1"}})
                                       << "tok-new-1" << QList<int>();
    QTest::newRow("code 0 without token") << QJsonValue(QJsonObject{{"code", 0}}) << "tok-old" << QList<int>();
    QTest::newRow("no code") << QJsonValue(QJsonObject{{"token", "tok-new-2"}}) << "tok-old" << QList<int>();
    QTest::newRow("code as text") << QJsonValue(QJsonObject{{"code", "0"}, {"token", "tok-new-3"}})
                                  << "tok-old" << QList<int>();
    QTest::newRow("code 4") << QJsonValue(QJsonObject{{"code", 4}, {"token", "tok-new-4"}})
                            << "tok-old" << QList<int>{4};
    QTest::newRow("code 5") << QJsonValue(QJsonObject{{"code", 5}}) << "tok-old" << QList<int>{5};
    QTest::newRow("token not a text") << QJsonValue(QJsonObject{{"code", 0}, {"token", 12}})
                                      << "tok-old" << QList<int>();
    QTest::newRow("not an object") << QJsonValue(QJsonArray{1, 2}) << "tok-old" << QList<int>();
}

void TestTokenKeeper::replyCases()
{
    QFETCH(QJsonValue, body);
    QFETCH(QString, tokenAfter);
    QFETCH(QList<int>, presented);
    CurrentUserSession::instance()->setToken(QStringLiteral("tok-old"));
    // Makes the sandbox answer the keep-alive with the body of this row.
    QVERIFY(m_sandbox.setFault("/api/v1/user/keepalive", {{"body", body}}));
    const int before = OV::Test::LogCapture::lines().size();
    m_keeper->slotTimeout();
    // Waiting for the log line matters most for the rows that expect tok-old: without it they
    // would pass before any reply had arrived.
    QTRY_VERIFY(OV::Test::LogCapture::lines().mid(before).filter(QRegularExpression("^slotTokenKeepAlive:")).size() == 1);
    QCOMPARE(CurrentUserSession::instance()->token(), tokenAfter);
    QCOMPARE(m_presented, presented);
    // Looks through the whole captured log. The tokens in the rows share the prefix tok-new, so
    // one search covers them.
    for (const QString &line : OV::Test::LogCapture::lines())
        QVERIFY2(!line.contains(QLatin1String("tok-new")), qPrintable(line));
}

// Runs the full path with a real token: log in, open the push channel with the issued token,
// refresh, and wait until the new one shows up in the session and then in the heartbeats.
// Afterwards the issued token is put back to prove that the refresh made it invalid.
void TestTokenKeeper::freshTokenReachesUserAndPushChannel()
{
    int uid = 0;
    const QString issued = sandboxLogin(&uid);
    QVERIFY(!issued.isEmpty());
    CurrentUserSession::instance()->setUid(uid);
    CurrentUserSession::instance()->setToken(issued);

    GlobalWebSocketManager *push = GlobalWebSocketManager::instance();
    push->setServerAddress(QStringLiteral("127.0.0.1:%1/").arg(m_sandbox.pushPort()));
    // The spy is set before connecting, so the signal cannot slip past it.
    QSignalSpy connected(push->listener(), &WebSocketListener::connected);
    push->connectServer();
    QTRY_COMPARE(connected.count(), 1);

    m_keeper->slotTimeout();
    QTRY_VERIFY(CurrentUserSession::instance()->token() != issued);
    const QString fresh = CurrentUserSession::instance()->token();
    // Sandbox tokens carry the user's number, for uid 10001 the prefix tok-10001-, so this also
    // shows that the token belongs to the right user.
    QVERIFY(fresh.startsWith(QStringLiteral("tok-%1-").arg(uid)));
    QVERIFY(m_presented.isEmpty());

    // The push channel's heartbeats carry the fresh token.
    QTRY_VERIFY([&] {
        const QJsonArray beats = m_sandbox.control(QStringLiteral("push"), {{"cmd", "received"}, {"msgid", 13}})
                                     .toObject().value("messages").toArray();
        // Looks at the last heartbeat because earlier ones were sent with the issued token. The
        // surrounding macro asks again until a later one has the new value.
        return !beats.isEmpty() && beats.last().toObject().value("token").toString() == fresh;
    }());

    // The old token no longer works: the server refuses it with code 3.
    CurrentUserSession::instance()->setToken(issued);
    m_keeper->slotTimeout();
    // A refusal is presented once and leaves the session's token as it was; the keeper does not
    // clear it or log the user out.
    QTRY_COMPARE(m_presented, QList<int>{3});
    QCOMPARE(CurrentUserSession::instance()->token(), issued);

    for (const QString &line : OV::Test::LogCapture::lines()) {
        QVERIFY2(!line.contains(issued), qPrintable(line));
        QVERIFY2(!line.contains(fresh), qPrintable(line));
    }
}

// A failed transfer differs from a refusal in the reply: it is logged, but no code reaches the
// presenter and the token stays, so a passing server error does not disturb the user.
void TestTokenKeeper::transferFailureIsLogged()
{
    CurrentUserSession::instance()->setToken(QStringLiteral("tok-old"));
    QVERIFY(m_sandbox.setFault("/api/v1/user/keepalive", {{"status", 500}}));
    const int before = OV::Test::LogCapture::lines().size();
    m_keeper->slotTimeout();
    // The log line marks the end of the request. Checking the token earlier would prove nothing,
    // since it is expected not to change.
    QTRY_COMPARE(OV::Test::LogCapture::lines().mid(before).filter(QStringLiteral("TokenKeepAlive Error Code :0")).size(), 1);
    QCOMPARE(CurrentUserSession::instance()->token(), QStringLiteral("tok-old"));
    QVERIFY(m_presented.isEmpty());
}

QTEST_MAIN(TestTokenKeeper)
#include "tst_tokenkeeper.moc"
