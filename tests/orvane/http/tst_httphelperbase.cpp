// The service-client base (order of calls, release, log redaction), the network status
// listener and both error tables.
#include "httptestsupport.h"

#include "base/locale.h"
#include "orvane/http/httperrortext.h"

#include <QPointer>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>

using namespace OV;
using namespace OV::Test;

namespace {

// Where recordResponseLines writes, or null to record nothing. init aims it at the current
// client's own list, so log lines and callbacks land in one sequence and their order can be
// compared. It owns nothing and must be cleared before the list it points to dies.
QStringList *g_events = nullptr;
// The handler that was active before ours: messages are passed on to it, and cleanupTestCase puts
// it back.
QtMessageHandler g_previous = nullptr;

// Taps the process-wide Qt log. Only messages that begin with the exact response prefix are kept,
// marked "log:" so that a test can tell them from callback names in the same list.
void recordResponseLines(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (g_events && message.startsWith(QLatin1String("HTTP RESPONSE (")))
        *g_events << QStringLiteral("log:") + message;
    // Passed on whether or not it was recorded, so the earlier handler still sees the full log.
    if (g_previous)
        g_previous(type, context, message);
}

// Keeps the reply it was handed, to see when it is released.
class WatchingClient final : public HttpHelperBase
{
    Q_OBJECT

public:
    using HttpHelperBase::HttpHelperBase;
    // Callback names and, while g_events points here, response log lines, in order of arrival.
    QStringList events;
    // A QPointer turns null when the reply is destroyed; a plain pointer would dangle and could
    // not show the release.
    QPointer<HttpReply> seen;

protected:
    // Only notes the call and never deletes the reply, so a later release must come from the code
    // around the callback.
    void processReply(HttpReply *reply) override
    {
        events << QStringLiteral("processReply");
        seen = reply;
    }
    void processNetError(HttpReply *reply) override
    {
        events << QStringLiteral("processNetError");
        seen = reply;
    }
};

// Builds the fallback text both error tables share, sign included: unknownText(-4) ends in ":-4".
QString unknownText(int code)
{
    return QStringLiteral("未知错误:") + QString::number(code);
}

} // namespace

class TestHttpHelperBase final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void clientOrder_data();
    void clientOrder();
    void tokenLeftOutOfLog();
    void redactSecrets_data();
    void redactSecrets();
    void redactExtraMembers_data();
    void redactExtraMembers();
    void replyPolicyIsTheClients_data();
    void replyPolicyIsTheClients();
    void listener();
    void listenerForwardsFatalError();
    void httpErrorTable_data();
    void httpErrorTable();
    void roomErrorTable_data();
    void roomErrorTable();

private:
    SandboxProcess m_sandbox;
    // The network manager gets only a raw pointer to this list, so it has to stay alive until
    // cleanupTestCase has set the manager's list to null.
    std::unique_ptr<ServerUrlList> m_list;
    // Created anew for each data row; g_events points into it while the row runs.
    WatchingClient *m_client = nullptr;
};

void TestHttpHelperBase::initTestCase()
{
    // Sends QStandardPaths to test locations, away from the user's real settings and data.
    QStandardPaths::setTestModeEnabled(true);
    // The table tests expect Chinese texts, so the zh-CN strings are loaded before any of them
    // runs.
    Locale::instance().Load(QStringLiteral(OV_SOURCE_DIR "/resources/Locales/zh-CN.txt"));
    QString error;
    QVERIFY2(m_sandbox.start(&error), qPrintable(error));
    m_list = std::make_unique<ServerUrlList>(m_sandbox.baseUrls());
    // Set before the thread starts, so that the first transfer already finds the list.
    GlobalNetworkManager::instance()->setFailoverList(m_list.get());
    GlobalNetworkManager::instance()->startThread();
    g_previous = qInstallMessageHandler(recordResponseLines);
}

// Runs before every data row, so each one starts with an empty event list.
void TestHttpHelperBase::init()
{
    QVERIFY(m_sandbox.reset());
    m_client = new WatchingClient;
    g_events = &m_client->events;
}

void TestHttpHelperBase::cleanup()
{
    // Cleared before the delete: the pointer leads into the client, and a log line arriving in
    // between would write to freed memory.
    g_events = nullptr;
    delete m_client;
    m_client = nullptr;
}

// Undoes initTestCase: the network thread ends before its fail-over list is taken away and before
// the servers it talks to stop.
void TestHttpHelperBase::cleanupTestCase()
{
    qInstallMessageHandler(g_previous);
    GlobalNetworkManager::instance()->exitThread();
    GlobalNetworkManager::instance()->setFailoverList(nullptr);
    m_sandbox.stop();
}

void TestHttpHelperBase::clientOrder_data()
{
    QTest::addColumn<QJsonObject>("fault");
    QTest::addColumn<QStringList>("expected");
    // An empty fault object makes clientOrder skip setFault, so the server answers normally.
    QTest::newRow("success") << QJsonObject{}
                             << QStringList{"log", "processReply"};
    // Every base drops the line: a network failure after all backups.
    QTest::newRow("network failure") << QJsonObject{{"drop", true}}
                                     << QStringList{"processNetError", "log"};
    // A status failure is reported too, after the log line, so no caller waits forever.
    QTest::newRow("status 500") << QJsonObject{{"status", 500}} << QStringList{"log", "processNetError"};
}

// Sends one request and compares the order of log line and callback. The order depends on the
// outcome: after a network failure the callback comes first, while after an HTTP answer, even a
// 500, the log line does.
void TestHttpHelperBase::clientOrder()
{
    QFETCH(QJsonObject, fault);
    if (!fault.isEmpty())
        QVERIFY(m_sandbox.setFault("/echo", fault));
    httpGet(m_sandbox.baseUrl(0) + "echo", m_client);
    QFETCH(QStringList, expected);
    // The answer arrives asynchronously, so the test waits for the count first; comparing the
    // order at once would see a half-filled list.
    QTRY_COMPARE(m_client->events.size(), expected.size());
    QStringList kinds;
    // Log entries carry the whole message, so each is cut down to "log" before the comparison with
    // the expected kinds.
    for (const QString &event : m_client->events)
        kinds << (event.startsWith("log:") ? QStringLiteral("log") : event);
    QCOMPARE(kinds, expected);
    for (const QString &event : m_client->events) {
        if (event.startsWith("log:"))
            QVERIFY2(event.contains("\"echo\""), qPrintable(event)); // the endpoint name
    }
    if (!expected.contains("log"))
        return;
    // Released once handled, whatever the outcome.
    if (m_client->seen)
        QTRY_VERIFY(m_client->seen.isNull());
    // Checked again after the wait for the release: a second callback or log line in that time
    // would raise the count.
    QCOMPARE(m_client->events.size(), expected.size());
}

// Has the server send a token and then looks for it in the log line. The line must still hold the
// endpoint name and server_now_ts, so dropping the whole body would not pass.
void TestHttpHelperBase::tokenLeftOutOfLog()
{
    QVERIFY(m_sandbox.setFault("/api/v1/user/keepalive",
                               {{"body", QJsonObject{{"code", 0}, {"token", "tok-SECRET-1"}, {"server_now_ts", 5}}}}));
    httpPost(m_sandbox.baseUrl(0) + "api/v1/user/keepalive", R"({"uid":1})", m_client);
    // The log line and processReply, in that order for a success, which is why the line is read at
    // index 0.
    QTRY_COMPARE(m_client->events.size(), 2);
    const QString line = m_client->events.at(0);
    QVERIFY2(line.startsWith("log:") && line.contains("\"keepalive\""), qPrintable(line));
    QVERIFY2(!line.contains("tok-SECRET-1"), qPrintable(line));
    QVERIFY(line.contains("server_now_ts"));
}

// Expected bodies are compared byte for byte: a secret's value becomes "" while its name, the
// spacing and the neighbouring members stay.
void TestHttpHelperBase::redactSecrets_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("token text") << QByteArray(R"({"code":0,"token":"abc"})") << QByteArray(R"({"code":0,"token":""})");
    // The value holds an escaped quote. A scan that ended at the first quote character would leave
    // the rest of the secret in the output.
    QTest::newRow("nested and spaced") << QByteArray(R"({"data": {"access_token" : "x\"y", "uid": 3}})")
                                       << QByteArray(R"({"data": {"access_token" : "", "uid": 3}})");
    // A number is replaced by an empty string, not by nothing, so the body stays valid JSON.
    QTest::newRow("bare value") << QByteArray(R"({"password":12345})") << QByteArray(R"({"password":""})");
    QTest::newRow("nothing secret") << QByteArray(R"({"code":0})") << QByteArray(R"({"code":0})");
    QTest::newRow("password digest") << QByteArray(R"({"phone":"138","pwd":"5f4dcc3b"})")
                                     << QByteArray(R"({"phone":"138","pwd":""})");
    // The member "code" is secret only as text: "135790" is blanked here, while the number 16 in
    // the next row is a result code and stays readable.
    QTest::newRow("verification code text") << QByteArray(R"({"phone":"138","code":"135790"})")
                                            << QByteArray(R"({"phone":"138","code":""})");
    QTest::newRow("result code stays") << QByteArray(R"({"code":16,"msg":"wrong code"})")
                                       << QByteArray(R"({"code":16,"msg":"wrong code"})");
    QTest::newRow("invitation code in a push notice")
        << QByteArray(R"({"course":{"course_info":{"invitationCode":"A1B2","name":"x"}}})")
        << QByteArray(R"({"course":{"course_info":{"invitationCode":"","name":"x"}}})");
    // Unlike "code", an invite_code is blanked even when it is a number.
    QTest::newRow("signed address") << QByteArray(R"({"dest_url":"https://r.example.org/v?sig=1","invite_code":77})")
                                    << QByteArray(R"({"dest_url":"","invite_code":""})");
}

void TestHttpHelperBase::redactSecrets()
{
    QFETCH(QByteArray, body);
    // The OV:: is needed: inside this method the plain name would find the test method, not the
    // function under test.
    QTEST(OV::redactSecrets(body), "expected");
}

// Rows for the form that takes extra member names; they are added to the built-in ones and do not
// replace them.
void TestHttpHelperBase::redactExtraMembers_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("text and number") << QByteArray(R"({"nick_name":"Ann","uid":7,"msg":"ok"})")
                                     << QStringList{"nick_name", "uid"}
                                     << QByteArray(R"({"nick_name":"","uid":"","msg":"ok"})");
    // Names are matched exactly: neither a longer name nor a pattern in the name.
    QTest::newRow("exact names only") << QByteArray(R"({"nick":"a","nick_name":"b","axb":"c"})")
                                      << QStringList{"nick", "a.b"}
                                      << QByteArray(R"({"nick":"","nick_name":"b","axb":"c"})");
    // Only "phone" is passed in, yet the token is blanked as well.
    QTest::newRow("common secrets still go") << QByteArray(R"({"token":"t","phone":"138"})")
                                             << QStringList{"phone"} << QByteArray(R"({"token":"","phone":""})");
}

void TestHttpHelperBase::redactExtraMembers()
{
    QFETCH(QByteArray, body);
    QFETCH(QStringList, keys);
    QTEST(OV::redactSecrets(body, keys), "expected");
}

namespace {

// What one client came to: its calls, the curl code of a failure, the form of a body it got,
// and whether the nick name reached its log line.
QString outcome(const RecordingClient &client, const QStringList &logLines)
{
    // Puts the result into one string that a data row can spell out, such as "netError:23" or
    // "reply:json:Ann logged". Each suffix is added only when its condition holds.
    QString out = client.events.join(QLatin1Char(','));
    if (client.events.contains(QLatin1String("netError")))
        out += QLatin1Char(':') + QString::number(client.lastCurlCode);
    // Every gzip stream starts with these two bytes, so a body that still has them was handed over
    // without inflation.
    if (client.events.contains(QLatin1String("reply")))
        out += client.lastBody.startsWith("\x1f\x8b") ? QStringLiteral(":gzip") : QStringLiteral(":json");
    if (!logLines.filter(QStringLiteral("Ann")).isEmpty())
        out += QStringLiteral(":Ann logged");
    return out;
}

} // namespace

// Each row changes one policy field and leaves the others at their defaults, so a difference
// between the two clients comes from that field alone.
void TestHttpHelperBase::replyPolicyIsTheClients_data()
{
    QTest::addColumn<QJsonObject>("fault");
    QTest::addColumn<int>("maxReplyBytes");
    QTest::addColumn<int>("totalTimeoutMs");
    QTest::addColumn<bool>("inflate");
    QTest::addColumn<QStringList>("redactedKeys");
    QTest::addColumn<QString>("own");   // the client with the policy
    QTest::addColumn<QString>("other"); // a client without one, same request

    const ReplyPolicy defaults;
    const QJsonObject nick{{"body", QJsonObject{{"code", 0}, {"nick_name", "Ann"}}}};
    // Even without blanks the body {"code":0,"nick_name":"Ann"} has 28 bytes, over the bound of
    // 16. The result is curl's write error, 23, which curl gives when its write callback takes
    // less than it was handed.
    QTest::newRow("body bound") << nick << 16 << defaults.totalTimeoutMs << true << QStringList{}
                                << "netError:23" << "reply:json:Ann logged";
    // The server stalls for 2500 ms: past the 800 ms of the first client, which ends with curl's
    // timeout code 28, but within the default the other one uses.
    QTest::newRow("deadline") << QJsonObject{{"body", nick.value("body")}, {"stall_ms", 2500}}
                              << defaults.maxReplyBytes << 800 << true << QStringList{} << "netError:28"
                              << "reply:json:Ann logged";
    // The name is missing from the first client's log because the body is still compressed there,
    // not because it was redacted.
    QTest::newRow("no inflation") << QJsonObject{{"body", nick.value("body")}, {"gzip", true}}
                                  << defaults.maxReplyBytes << defaults.totalTimeoutMs << false << QStringList{}
                                  << "reply:gzip" << "reply:json:Ann logged";
    // Redaction touches the log line only: the client still receives its JSON body.
    QTest::newRow("redacted member") << nick << defaults.maxReplyBytes << defaults.totalTimeoutMs << true
                                     << QStringList{"nick_name"} << "reply:json" << "reply:json:Ann logged";
}

// Sends the same request through a client with the policy and one without, to show that a policy
// belongs to its client and does not leak into the next request.
void TestHttpHelperBase::replyPolicyIsTheClients()
{
    QFETCH(QJsonObject, fault);
    QFETCH(int, maxReplyBytes);
    QFETCH(int, totalTimeoutMs);
    QFETCH(bool, inflate);
    QFETCH(QStringList, redactedKeys);
    QVERIFY(m_sandbox.setFault("/echo", fault));
    ReplyPolicy policy;
    policy.maxReplyBytes = maxReplyBytes;
    policy.totalTimeoutMs = totalTimeoutMs;
    policy.inflate = inflate;
    policy.redactedKeys = redactedKeys;
    RecordingClient own;
    own.setReplyPolicy(policy);
    RecordingClient other;

    // One after the other, so each log line is known to be the client's.
    QStringList ownLog;
    g_events = &ownLog;
    httpGet(m_sandbox.baseUrl(0) + "echo", &own);
    // Waits for both the callback and the log line, since either may come first. The long limit
    // leaves room for the stalled answer.
    QTRY_VERIFY_WITH_TIMEOUT(!own.events.isEmpty() && !ownLog.isEmpty(), 20000);
    QStringList otherLog;
    g_events = &otherLog;
    httpGet(m_sandbox.baseUrl(0) + "echo", &other);
    QTRY_VERIFY_WITH_TIMEOUT(!other.events.isEmpty() && !otherLog.isEmpty(), 20000);
    // Both lists are locals, so the log tap must let go of them before the method returns.
    g_events = nullptr;

    QTEST(outcome(own, ownLog), "own");
    QTEST(outcome(other, otherLog), "other");
}

// Status 0 means the network is back. The listener calls its function on a 0 only if
// waitForRecovery armed it before, and each arming is good for one call.
void TestHttpHelperBase::listener()
{
    int calls = 0;
    NetStatusListener listener([&calls] { ++calls; });
    listener.slotNetStatusChanged(0);
    QCOMPARE(calls, 0); // not armed
    listener.waitForRecovery();
    // Arming twice is the same as arming once: the next 0 raises the count to 1, not 2.
    listener.waitForRecovery();
    // A non-zero status neither calls the function nor disarms the listener.
    listener.slotNetStatusChanged(1);
    QCOMPARE(calls, 0);
    listener.slotNetStatusChanged(0);
    QCOMPARE(calls, 1);
    listener.slotNetStatusChanged(0);
    QCOMPARE(calls, 1);

    // Calling an empty std::function throws, so the listener has to check for one; it still
    // disarms.
    NetStatusListener empty{std::function<void()>()};
    empty.waitForRecovery();
    empty.slotNetStatusChanged(0);
    QVERIFY(!empty.isArmed());

    // Through the manager's edges.
    listener.waitForRecovery();
    // A failure followed by a 0 makes one recovery. The count is read without waiting, so the
    // change must reach the listener before checkNetworkState returns.
    GlobalNetworkManager::instance()->checkNetworkState(7);
    GlobalNetworkManager::instance()->checkNetworkState(0);
    QCOMPARE(calls, 2);
}

void TestHttpHelperBase::listenerForwardsFatalError()
{
    // The recovery function is left empty because only the signal matters here.
    NetStatusListener listener({});
    QSignalSpy fatal(&listener, &NetStatusListener::httpFatalErrorOccurred);
    QVERIFY(m_sandbox.setFault("/echo", {{"status", 401}}));
    httpGet(m_sandbox.baseUrl(0) + "echo", m_client);
    QTRY_COMPARE(fatal.count(), 1);
    // Logged, then reported to the client as a failure like any other status.
    QTRY_COMPARE(m_client->events.size(), 2);
    QCOMPARE(m_client->events.at(1), QStringLiteral("processNetError"));
}

// A code with its own row ignores the server's text. Codes 90 and 91 sit on either side of a
// border: from 90 the server text is still ignored, at 91 it is shown if there is any.
void TestHttpHelperBase::httpErrorTable_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("msg");
    QTest::addColumn<QString>("expected");
    QTest::newRow("11") << 11 << "" << QStringLiteral("用户名或密码错误");
    QTest::newRow("31 ignores msg") << 31 << "server text" << QStringLiteral("名称非法，请更换");
    QTest::newRow("33 same as 31") << 33 << "" << QStringLiteral("名称非法，请更换");
    QTest::newRow("54 last row") << 54 << "" << QStringLiteral("修改姓名过于频繁");
    // A gap inside the table falls back to the unknown text, just as a code outside it does.
    QTest::newRow("37 no row") << 37 << "" << unknownText(37);
    QTest::newRow("0 with msg") << 0 << "ok" << unknownText(0);
    QTest::newRow("-4") << -4 << "" << unknownText(-4);
    QTest::newRow("90 ignores msg") << 90 << "server text" << unknownText(90);
    QTest::newRow("91 shows msg") << 91 << "server text" << QStringLiteral("server text");
    // With no server text to show, even 91 falls back, so the user never gets an empty message.
    QTest::newRow("91 without msg") << 91 << "" << unknownText(91);
}

void TestHttpHelperBase::httpErrorTable()
{
    QFETCH(int, code);
    QFETCH(QString, msg);
    QTEST(httpErrorText(code, msg), "expected");
}

// Room codes have a table of their own with negative keys. -2 and -3 share one text, and -4 is a
// gap between known codes.
void TestHttpHelperBase::roomErrorTable_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("expected");
    QTest::newRow("-1") << -1 << QStringLiteral("验证信息过期，请重新登录");
    QTest::newRow("-2") << -2 << QStringLiteral("课程还没开始");
    QTest::newRow("-3") << -3 << QStringLiteral("课程还没开始");
    QTest::newRow("-11") << -11 << QStringLiteral("请于开课前30分钟之内进入课堂");
    QTest::newRow("-4") << -4 << unknownText(-4);
    QTest::newRow("0") << 0 << unknownText(0);
}

void TestHttpHelperBase::roomErrorTable()
{
    QFETCH(int, code);
    QTEST(roomErrorText(code), "expected");
}

// Runs with a QCoreApplication, so no display is needed, while the event loop that the QTRY waits
// depend on is there.
QTEST_GUILESS_MAIN(TestHttpHelperBase)
#include "tst_httphelperbase.moc"
