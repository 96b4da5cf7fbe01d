// Login, re-login and verification-code clients against the sandbox's user service.

#include "orvane/http/loginhttphelper.h"

#include "base/locale.h"
#include "orvane/common/currentusersession.h"
#include "orvane/common/globalconfig.h"
#include "orvane/common/passwordprotection.h"
#include "orvane/common/serverurllist.h"
#include "orvane/http/httperrortext.h"
#include "orvane/http/globalnetworkmanager.h"
#include "orvane/http/httpthread.h"
#include "tests/support/logcapture.h"
#include "tests/support/sandboxprocess.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QtTest>

#include <memory>

using OV::Test::SandboxProcess;

namespace {

const QString kTeacher = QStringLiteral("13800000001");
const QString kTeacherPassword = QStringLiteral("sandbox-pass");
const QString kLogin = QStringLiteral("/api/v1/user/login");
const QString kCodeLogin = QStringLiteral("/api/v1/user/code_login");
const QString kMsgCode = QStringLiteral("/api/v1/user/get_msg_code");

// The digest the tests expect in the "pwd" field: lower-case hex of the MD5 over the Latin-1
// bytes. toLatin1 cannot represent characters above U+00FF, so the result is meaningful just for
// passwords within that range.
QString md5Hex(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toLatin1(), QCryptographicHash::Md5).toHex());
}

// The sandbox records a request's body as text, so it is parsed again here. Text that is no JSON
// object gives an empty object, and the comparison in the test then fails instead of crashing.
QJsonObject bodyOf(const QJsonValue &request)
{
    return QJsonDocument::fromJson(request.toObject().value("body").toString().toUtf8()).object();
}

// Headers are recorded as pairs of name and value. HTTP header names ignore case but
// QStringList::contains does not, so the names are lowered before a test looks for them.
QStringList headerNames(const QJsonValue &request)
{
    QStringList names;
    for (const QJsonValue &pair : request.toObject().value("headers").toArray())
        names << pair.toArray().at(0).toString().toLower();
    return names;
}

} // namespace

// The tests share one sandbox process and the application-wide HTTP thread. Qt Test runs the slots
// in the order they are declared, which matters for the log check: it looks at what the tests
// before it have logged.
class TestLoginHttpHelper : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void passwordLoginBody_data();
    void passwordLoginBody();
    void wrongPasswordIsAReplyNotAnError();
    void silentResendThenOneError();
    void resendRepeatsLatestData();
    void verifyCodeLogin();
    void verifyCodeLoginFailsAtOnce();
    void fetchMsgCode_data();
    void fetchMsgCode();
    void cooldownAfterARealRequest();
    void reloginSendsOnceAndRenewsToken();
    void reloginWithDigestSendsItUnchanged();
    void reloginFailure_data();
    void reloginFailure();
    // Keep this after the tests that add to m_secrets: a token collected later would not be looked
    // for.
    void logsCarryNoSecrets();
    void passwordOutsideLatin1IsRefused_data();
    void passwordOutsideLatin1IsRefused();
    void stalledLoginEndsWithNetworkError();

private:
    SandboxProcess m_sandbox;
    // The network manager is handed a bare pointer to this list, so the list is held here for the
    // whole run and not inside initTestCase.
    std::unique_ptr<OV::ServerUrlList> m_list;
    QStringList m_secrets;
};

// The order counts: the sandbox must be up before its base URL can be asked for, and the fail-over
// list is set before the HTTP thread starts. Log capture begins last, so it covers the tests and
// not this set-up.
void TestLoginHttpHelper::initTestCase()
{
    QString error;
    QVERIFY2(m_sandbox.start(&error), qPrintable(error));
    OV::Locale::instance().Load(QStringLiteral(":/Locales/zh-CN.txt"));
    OV::ServerUrlList::instance().SetCurrentUrl(m_sandbox.baseUrl(0));
    // One base means there is no backup to turn to. A second request seen by the sandbox therefore
    // comes from a helper sending again, not from fail-over.
    m_list = std::make_unique<OV::ServerUrlList>(QStringList{m_sandbox.baseUrl(0)});
    OV::GlobalNetworkManager::instance()->setFailoverList(m_list.get());
    OV::GlobalNetworkManager::instance()->startThread();
    OV::Test::LogCapture::install();
    // The typed password, its digest and the verification code are known in advance; tokens are
    // added by the tests as the server issues them.
    m_secrets << kTeacherPassword << md5Hex(kTeacherPassword) << QStringLiteral("135790");
}

// The thread ends first, while the list it may use still exists and its last messages can still be
// captured.
void TestLoginHttpHelper::cleanupTestCase()
{
    OV::GlobalNetworkManager::instance()->exitThread();
    OV::Test::LogCapture::uninstall();
}

// Request counts are compared exactly, and some faults are set without a count, so neither may
// carry over from one test to the next.
void TestLoginHttpHelper::init()
{
    QVERIFY(m_sandbox.reset());
}

void TestLoginHttpHelper::passwordLoginBody_data()
{
    QTest::addColumn<bool>("alreadyHashed");
    QTest::newRow("typed password") << false;
    QTest::newRow("remembered digest") << true;
}

// Both rows must produce the same body. The remembered digest is already the MD5 of the password;
// if the flag were ignored it would be hashed a second time and the comparison of "pwd" would
// fail.
void TestLoginHttpHelper::passwordLoginBody()
{
    QFETCH(bool, alreadyHashed);
    OV::LoginHttpHelper client;
    QSignalSpy replies(&client, &OV::LoginHttpHelper::signal_loginResponse);
    QSignalSpy errors(&client, &OV::LoginHttpHelper::signal_loginNetworkError);
    client.Login(OV::LoginData(kTeacher, alreadyHashed ? md5Hex(kTeacherPassword) : kTeacherPassword, alreadyHashed));
    QTRY_COMPARE(replies.count(), 1);
    QCOMPARE(errors.count(), 0);
    const auto response = replies.at(0).at(0).value<OV::LoginResponse>();
    QCOMPARE(response.code, 0);
    QCOMPARE(response.uid, 10001);
    QVERIFY(!response.token.isEmpty());
    m_secrets << response.token;

    const QJsonArray seen = m_sandbox.requests(kLogin);
    QCOMPARE(seen.size(), 1);
    const QJsonObject body = bodyOf(seen.at(0));
    // The whole object is compared, so an additional or missing field fails the test as well as a
    // wrong value.
    QCOMPARE(body, (QJsonObject{{"phone", kTeacher}, {"pwd", md5Hex(kTeacherPassword)}, {"ver", "2.0.2.13"},
                                {"ctype", "10"}}));
    // A JSON "10" and a JSON 10 are different values; the field has to go out as text.
    QVERIFY(body.value("ctype").isString());
    const QStringList headers = headerNames(seen.at(0));
    // Login is the request that obtains uid and token, so neither header may be present yet.
    QVERIFY(!headers.contains("ov-uid"));
    QVERIFY(!headers.contains("ov-token"));
    QVERIFY(headers.contains("content-type"));
}

// A refusal by the server is an answer: it comes through the response signal with a non-zero code
// and uid 0, not through the network error signal.
void TestLoginHttpHelper::wrongPasswordIsAReplyNotAnError()
{
    OV::LoginHttpHelper client;
    QSignalSpy replies(&client, &OV::LoginHttpHelper::signal_loginResponse);
    client.Login(OV::LoginData(kTeacher, QStringLiteral("wrong"), false));
    QTRY_COMPARE(replies.count(), 1);
    QVERIFY(replies.at(0).at(0).value<OV::LoginResponse>().code != 0);
    QCOMPARE(replies.at(0).at(0).value<OV::LoginResponse>().uid, 0);
}

// Two drops use up the first attempt and the silent re-send. The caller hears one error for two
// requests, and both requests carry the same body.
void TestLoginHttpHelper::silentResendThenOneError()
{
    QVERIFY(m_sandbox.setFault(kLogin, {{"drop", true}, {"count", 2}}));
    OV::LoginHttpHelper client;
    QSignalSpy replies(&client, &OV::LoginHttpHelper::signal_loginResponse);
    QSignalSpy errors(&client, &OV::LoginHttpHelper::signal_loginNetworkError);
    client.Login(OV::LoginData(kTeacher, kTeacherPassword, false));
    QTRY_COMPARE(errors.count(), 1);
    QCOMPARE(replies.count(), 0);
    const QJsonArray seen = m_sandbox.requests(kLogin);
    QCOMPARE(seen.size(), 2);
    QCOMPARE(bodyOf(seen.at(0)), bodyOf(seen.at(1)));
    QVERIFY(errors.at(0).at(0).toInt() != 0);

    // The one re-send is spent: the next failure is reported at once.
    QVERIFY(m_sandbox.setFault(kLogin, {{"drop", true}, {"count", 1}}));
    // The new fault drops a single request. Were another re-send allowed, it would get through:
    // the sandbox would see 4 requests and the error count would stay at 1.
    client.Login(OV::LoginData(kTeacher, kTeacherPassword, false));
    QTRY_COMPARE(errors.count(), 2);
    QCOMPARE(m_sandbox.requests(kLogin).size(), 3);
}

void TestLoginHttpHelper::resendRepeatsLatestData()
{
    QVERIFY(m_sandbox.setFault(kLogin, {{"drop", true}, {"count", 1}}));
    OV::LoginHttpHelper client;
    QSignalSpy replies(&client, &OV::LoginHttpHelper::signal_loginResponse);
    // Both calls are made before the event loop runs again, so the second call's data is already
    // in place when the failure of the first request is handled.
    client.Login(OV::LoginData(QStringLiteral("13800000009"), QStringLiteral("first"), false));
    client.Login(OV::LoginData(kTeacher, kTeacherPassword, false));
    // The first request fails and is sent again with the latest data; both then succeed.
    QTRY_COMPARE(replies.count(), 2);
    const QJsonArray seen = m_sandbox.requests(kLogin);
    // Two logins and one re-send make three requests. The last one must carry the data of the
    // second call, although it replaces the request of the first.
    QCOMPARE(seen.size(), 3);
    QCOMPARE(bodyOf(seen.at(2)).value("phone").toString(), kTeacher);
}

void TestLoginHttpHelper::verifyCodeLogin()
{
    OV::LoginHttpHelper client;
    QSignalSpy replies(&client, &OV::LoginHttpHelper::signal_verifyCodeLoginResponse);
    client.LoginWithVerifyCode(OV::LoginVerifyData(kTeacher, QStringLiteral("135790")));
    QTRY_COMPARE(replies.count(), 1);
    const auto response = replies.at(0).at(0).value<OV::VerifyCodeLoginResponse>();
    QCOMPARE(response.code, 0);
    QCOMPARE(response.uid, 10001);
    // The reply brings back the password's digest, in the same form as the password login sends
    // it.
    QCOMPARE(response.pwd, md5Hex(kTeacherPassword));
    m_secrets << response.token;

    const QJsonObject body = bodyOf(m_sandbox.requests(kCodeLogin).at(0));
    QCOMPARE(body.value("ctype"), QJsonValue("10"));
    // This field carries the check value computed from the phone number, not the code the user
    // typed.
    QCOMPARE(body.value("verify_code").toString(), OV::phoneCheckValue(kTeacher));
    QCOMPARE(body.value("verify_code").toString().size(), 32);
    // Being equal to its own upper-case form means that the value holds no lower-case letters; a
    // check of the length alone would miss that.
    QCOMPARE(body.value("verify_code").toString(), body.value("verify_code").toString().toUpper());
}

// Unlike the password login, this one has no silent re-send. The fault drops one request, so a
// second attempt would succeed and no error would be signalled.
void TestLoginHttpHelper::verifyCodeLoginFailsAtOnce()
{
    QVERIFY(m_sandbox.setFault(kCodeLogin, {{"drop", true}, {"count", 1}}));
    OV::LoginHttpHelper client;
    QSignalSpy errors(&client, &OV::LoginHttpHelper::signal_verifyCodeLoginNetError);
    client.LoginWithVerifyCode(OV::LoginVerifyData(kTeacher, QStringLiteral("135790")));
    QTRY_COMPARE(errors.count(), 1);
    QCOMPARE(m_sandbox.requests(kCodeLogin).size(), 1);
}

// signalName picks which of the three outcome signals must fire, and detail is the text it must
// carry; the success row leaves detail empty, since nothing is compared there.
void TestLoginHttpHelper::fetchMsgCode_data()
{
    QTest::addColumn<QJsonObject>("reply");
    QTest::addColumn<QString>("signalName");
    QTest::addColumn<QString>("detail");

    const QString waitTip = QStringLiteral("验证码请求过于频繁");
    QTest::newRow("accepted") << QJsonObject{{"code", 0}} << "succeed" << QString();
    // Code 43 asks the user to wait. Without cd_secs the text falls back to 60 seconds; the next
    // row sends 17 and expects 17 in the text.
    QTest::newRow("wait without cd_secs") << QJsonObject{{"code", 43}} << "wait"
                                          << waitTip + QStringLiteral("请在60秒后重新获取");
    QTest::newRow("wait 17 s") << QJsonObject{{"code", 43}, {"cd_secs", 17}} << "wait"
                               << waitTip + QStringLiteral("请在17秒后重新获取");
    // A reply without a code counts as -1, so an empty object is a rejection and never a success.
    QTest::newRow("no code") << QJsonObject{} << "rejected" << OV::httpErrorText(-1, QString());
}

void TestLoginHttpHelper::fetchMsgCode()
{
    QFETCH(QJsonObject, reply);
    QFETCH(QString, signalName);
    QFETCH(QString, detail);
    QVERIFY(m_sandbox.setFault(kMsgCode, {{"body", reply}}));
    OV::VerifyHttpHelper client;
    QSignalSpy succeeded(&client, &OV::VerifyHttpHelper::fetchMsgCodeSucceed);
    QSignalSpy rejected(&client, &OV::VerifyHttpHelper::fetchMsgCodeRejected);
    QSignalSpy wait(&client, &OV::VerifyHttpHelper::fetchMsgCodeWaitAmonment);
    client.fetchMsgCode(kTeacher);
    // Waiting for the sum lets whichever signal comes first end the wait. The branches below then
    // tell which one it was, so a wrong signal fails at once instead of running into the time-out.
    QTRY_COMPARE(succeeded.count() + rejected.count() + wait.count(), 1);
    if (signalName == QLatin1String("succeed")) {
        QCOMPARE(succeeded.count(), 1);
    } else if (signalName == QLatin1String("wait")) {
        QCOMPARE(wait.count(), 1);
        QCOMPARE(wait.at(0).at(0).toString(), detail);
    } else {
        QCOMPARE(rejected.count(), 1);
        QCOMPARE(rejected.at(0).at(0).toString(), detail);
    }
    const QJsonObject body = bodyOf(m_sandbox.requests(kMsgCode).at(0));
    QCOMPARE(body, (QJsonObject{{"phone", kTeacher}, {"verify_code", OV::phoneCheckValue(kTeacher)},
                                {"ver", "2.0.2.13"}, {"ctype", "10"}}));
}

// Uses the sandbox's own answers, with no fault set: a second request for the same phone right
// after the first ends in a wait. How many seconds are left depends on timing, so the text is
// checked by its ending.
void TestLoginHttpHelper::cooldownAfterARealRequest()
{
    OV::VerifyHttpHelper client;
    QSignalSpy succeeded(&client, &OV::VerifyHttpHelper::fetchMsgCodeSucceed);
    QSignalSpy wait(&client, &OV::VerifyHttpHelper::fetchMsgCodeWaitAmonment);
    client.fetchMsgCode(kTeacher);
    QTRY_COMPARE(succeeded.count(), 1);
    client.fetchMsgCode(kTeacher);
    QTRY_COMPARE(wait.count(), 1);
    QVERIFY(wait.at(0).at(0).toString().contains(QStringLiteral("秒后重新获取")));
}

void TestLoginHttpHelper::reloginSendsOnceAndRenewsToken()
{
    // The last argument goes with the form of the stored password: with 1 the password is hashed
    // before sending, with 2, as in the next test, the stored digest is sent as it is.
    OV::GlobalConfig::instance().SetLoginInfo(kTeacher, OV::protectRememberedPassword(kTeacher, kTeacherPassword), 1);
    OV::CurrentUserSession::create(kTeacher);
    // A known old token makes the renewal visible: the session must hold a different, non-empty
    // one afterwards.
    OV::CurrentUserSession::instance()->setToken(QStringLiteral("stale-token"));

    OV::ReloginHttpHelper client;
    QSignalSpy succeeded(&client, &OV::ReloginHttpHelper::reloginSucceed);
    QSignalSpy failed(&client, &OV::ReloginHttpHelper::reloginFailed);
    client.relogin();
    // The second call falls into the running attempt and must be absorbed: one request, one
    // success signal.
    client.relogin();
    QVERIFY(client.isInProgress());
    QTRY_COMPARE(succeeded.count(), 1);
    QVERIFY(!client.isInProgress());
    QCOMPARE(failed.count(), 0);
    QCOMPARE(m_sandbox.requests(kLogin).size(), 1);
    QCOMPARE(bodyOf(m_sandbox.requests(kLogin).at(0)).value("pwd").toString(), md5Hex(kTeacherPassword));
    QVERIFY(OV::CurrentUserSession::instance());
    const QString token = OV::CurrentUserSession::instance()->token();
    QVERIFY(!token.isEmpty() && token != QLatin1String("stale-token"));
    m_secrets << token;
    // The session is global to the process. Left in place, it would lend its uid and token to the
    // tests that follow.
    OV::CurrentUserSession::destroy();
}

void TestLoginHttpHelper::reloginWithDigestSendsItUnchanged()
{
    const QString digest = md5Hex(kTeacherPassword);
    OV::GlobalConfig::instance().SetLoginInfo(kTeacher, OV::protectRememberedPassword(kTeacher, digest), 2);
    OV::ReloginHttpHelper client;
    QSignalSpy succeeded(&client, &OV::ReloginHttpHelper::reloginSucceed);
    client.relogin();
    QTRY_COMPARE(succeeded.count(), 1);
    QCOMPARE(bodyOf(m_sandbox.requests(kLogin).at(0)).value("pwd").toString(), digest);
    // This test creates no session itself, so there may be none to take a token from.
    if (OV::CurrentUserSession::instance())
        m_secrets << OV::CurrentUserSession::instance()->token();
    OV::CurrentUserSession::destroy();
}

void TestLoginHttpHelper::reloginFailure_data()
{
    QTest::addColumn<QJsonObject>("fault");
    QTest::addColumn<int>("requests");
    // A dropped connection is tried once more; a refusal is an answer.
    QTest::newRow("dropped") << QJsonObject{{"drop", true}} << 2;
    QTest::newRow("refused") << QJsonObject{{"body", QJsonObject{{"code", 3}, {"msg", "wrong password"}}}} << 1;
}

void TestLoginHttpHelper::reloginFailure()
{
    QFETCH(QJsonObject, fault);
    OV::GlobalConfig::instance().SetLoginInfo(kTeacher, OV::protectRememberedPassword(kTeacher, kTeacherPassword), 1);
    // The "dropped" row gives no count, so the fault holds for the second attempt too; otherwise
    // that one would succeed.
    QVERIFY(m_sandbox.setFault(kLogin, fault));
    OV::ReloginHttpHelper client;
    QSignalSpy succeeded(&client, &OV::ReloginHttpHelper::reloginSucceed);
    QSignalSpy failed(&client, &OV::ReloginHttpHelper::reloginFailed);
    client.relogin();
    // Two dropped requests still make a single failure signal, sent when no further attempt is
    // due.
    QTRY_COMPARE(failed.count(), 1);
    QCOMPARE(succeeded.count(), 0);
    QTEST(int(m_sandbox.requests(kLogin).size()), "requests");
    QVERIFY(!client.isInProgress());
}

void TestLoginHttpHelper::passwordOutsideLatin1IsRefused_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("sent");
    QTest::newRow("Cyrillic") << QString::fromUtf8("\xd0\xbf\xd0\xb0\xd1\x80\xd0\xbe\xd0\xbb\xd1\x8c") << false;
    QTest::newRow("CJK after ASCII") << QString::fromUtf8("abc\xe5\xaf\x86\xe7\xa0\x81") << false;
    // The emoji lies above U+FFFF and takes two UTF-16 units in a QString; neither is a Latin-1
    // character.
    QTest::newRow("emoji") << QString::fromUtf8("pass\xf0\x9f\x94\x91") << false;
    // U+00E9 and U+00DF both lie below U+0100, so each is one Latin-1 byte and the digest is well
    // defined.
    QTest::newRow("Latin-1 accents") << QString::fromUtf8("caf\xc3\xa9-\xc3\x9f") << true;
}

// Every character outside Latin-1 would be sent as "?": two such passwords of one length
// would share a digest. Such a password is refused before anything is sent.
void TestLoginHttpHelper::passwordOutsideLatin1IsRefused()
{
    QFETCH(QString, password);
    QFETCH(bool, sent);
    // The decision is made when LoginData is built, before a client sees it. The flag is set and
    // the password is not kept, which the end of the test checks.
    const OV::LoginData data(kTeacher, password, false);
    QCOMPARE(data.passwordRefused, !sent);
    OV::LoginHttpHelper client;
    QSignalSpy replies(&client, &OV::LoginHttpHelper::signal_loginResponse);
    QSignalSpy errors(&client, &OV::LoginHttpHelper::signal_loginNetworkError);
    client.Login(data);
    // A refused password is reported like an answer of the server, through the response signal,
    // with a code and a text of its own. A caller needs no separate path for it.
    QTRY_COMPARE(replies.count(), 1);
    QCOMPARE(errors.count(), 0);
    const auto response = replies.at(0).at(0).value<OV::LoginResponse>();
    const QJsonArray seen = m_sandbox.requests(kLogin);
    if (sent) {
        QCOMPARE(seen.size(), 1);
        QCOMPARE(bodyOf(seen.at(0)).value("pwd").toString(), md5Hex(password));
    } else {
        QCOMPARE(seen.size(), 0);
        QCOMPARE(response.code, int(OV::LoginData::kPasswordNotEncodable));
        QVERIFY(!response.msg.isEmpty());
        QVERIFY(data.pwd.isEmpty());
    }
}

// A server that takes the login and goes silent: the login ends with a network error, so the
// login button comes back.
void TestLoginHttpHelper::stalledLoginEndsWithNetworkError()
{
    // The limits are static and apply to the shared HTTP thread, so the saved ones must be put
    // back for later transfers.
    const OV::HttpThread::ServiceLimits saved = OV::HttpThread::serviceLimits();
    OV::HttpThread::ServiceLimits limits = saved;
    // The server stays silent for 60 s, so just the 1.5 s deadline can end the login within the 20
    // s waited below.
    limits.totalTimeoutMs = 1500;
    OV::HttpThread::setServiceLimits(limits);
    QVERIFY(m_sandbox.setFault(kLogin, {{"stall_ms", 60000}}));
    OV::LoginHttpHelper client;
    QSignalSpy replies(&client, &OV::LoginHttpHelper::signal_loginResponse);
    QSignalSpy errors(&client, &OV::LoginHttpHelper::signal_loginNetworkError);
    client.Login(OV::LoginData(kTeacher, kTeacherPassword, false));
    QTRY_COMPARE_WITH_TIMEOUT(errors.count(), 1, 20000);
    OV::HttpThread::setServiceLimits(saved);
    QCOMPARE(replies.count(), 0);
    QCOMPARE(errors.at(0).at(0).toInt(), 28); // CURLE_OPERATION_TIMEDOUT
}

void TestLoginHttpHelper::logsCarryNoSecrets()
{
    const QStringList lines = OV::Test::LogCapture::lines();
    // With no captured lines the loop would pass without checking anything.
    QVERIFY(!lines.isEmpty());
    for (const QString &line : lines) {
        for (const QString &secret : qAsConst(m_secrets)) {
            // Each string contains the empty string, so an empty token would make every line look
            // like a leak.
            if (!secret.isEmpty())
                QVERIFY2(!line.contains(secret), qPrintable(QStringLiteral("secret in log: ") + line));
        }
    }
}

QTEST_GUILESS_MAIN(TestLoginHttpHelper)
#include "tst_loginhttphelper.moc"
