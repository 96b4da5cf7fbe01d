// The profile client against the sandbox's user service: avatar upload, nick name change
// and user information, with refusals of the last presented instead of signalled.

#include "clienttestsupport.h"

#include "base/widgets/toastwidget.h"
#include "orvane/http/httperrortext.h"
#include "orvane/http/httpthread.h"
#include "orvane/http/ui/avatarsettinghttphelper.h"
#include "orvane/http/ui/httperrorpresenter.h"

#include <QApplication>
#include <QWidget>
#include <QtTest>

namespace OV {

// Takes the log-out call that a refused request can end in and records it. A test registers it
// with setHttpErrorMainWindow(), and toasts are looked up among its children.
class MainWindow final : public QWidget
{
    Q_OBJECT

public:
    using QWidget::QWidget;
    QStringList logouts;

    // Q_INVOKABLE makes this callable by name through the meta-object, so a caller needs no
    // declaration of this class.
    Q_INVOKABLE void doLogout(const QString &reason) { logouts << reason; }
};

} // namespace OV

using namespace OV;
using namespace OV::Test;

namespace {

// Tests use it both to plant a fault and to read back the requests, so the two refer to the same
// path.
const QString kPrefix = QStringLiteral("/api/v1/user/");

// Gives each toast as "text/milliseconds", so one string comparison covers both, for example the
// expiry text followed by "/3000". The search covers children at any depth; a toast without this
// widget among its ancestors is not found.
QStringList toastsOn(const QWidget *widget)
{
    QStringList out;
    for (const ToastWidget *toast : widget->findChildren<ToastWidget *>())
        out << toast->text() + QLatin1Char('/') + QString::number(toast->displayTimeMs());
    return out;
}

} // namespace

// Each case calls the client, lets the request travel over real HTTP to the sandbox, and waits for
// the outcome in the event loop, since the answer comes later. A reply or a transport failure
// arrives as a signal with its arguments. A refused fetchUserInfo emits neither: the presenter
// logs the user out or shows a toast on the registered window.
class TestAvatarSettingHttpHelper final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void uploadAvatar();
    void uploadReplyWithoutUrl();
    void updateNickName_data();
    void updateNickName();
    void fetchUserInfo_data();
    void fetchUserInfo();
    void fetchUserInfoElementWithoutNickName();
    void fetchUserInfoRefusal_data();
    void fetchUserInfoRefusal();
    void netErrors();
    void serverCodesAndTransportFailuresApart_data();
    void serverCodesAndTransportFailuresApart();
    void logsCarryNoSecrets();

private:
    // Started once for all cases. The secrets it collects grow with each login, so the final log
    // check covers the tokens of every earlier case.
    ClientTestEnvironment m_env;
};

void TestAvatarSettingHttpHelper::initTestCase()
{
    QString error;
    QVERIFY2(m_env.start(&error), qPrintable(error));
}

void TestAvatarSettingHttpHelper::cleanupTestCase()
{
    m_env.stop();
}

// Qt Test runs this before each test function and also before each data row. The checks for
// exactly one request rely on the sandbox starting each of them with an empty record, and the new
// login supplies the uid and token that the request headers carry.
void TestAvatarSettingHttpHelper::init()
{
    QVERIFY(m_env.resetAndLogin());
}

// Runs even when a case returned early on a failed check. The registered window is a local of the
// case, so neither it nor the classroom query may stay registered for the next one.
void TestAvatarSettingHttpHelper::cleanup()
{
    setClassroomWindowOpenQuery(nullptr);
    clearHttpErrorMainWindow(httpErrorMainWindow());
}

void TestAvatarSettingHttpHelper::uploadAvatar()
{
    QByteArray picture("\x89PNG\r\n\x1a\n", 8);
    // These bytes are ASCII and survive being logged as text, unlike the first byte of the
    // picture, which is no valid UTF-8 by itself. That is why only the last 300 bytes are
    // compared.
    picture += QByteArray(300, '\x7f');
    // The name has two dots and an upper-case ending: the key takes over only the last suffix and
    // keeps its case, ".PNG". The picture is passed separately, so the path need not exist.
    const QString path = QStringLiteral("/home/u/Pictures/me.avatar.PNG");
    AvatarSettingHttpHelper client;
    QSignalSpy replies(&client, &AvatarSettingHttpHelper::signal_uploadAvatarResponse);
    QSignalSpy errors(&client, &AvatarSettingHttpHelper::signal_uploadAvatarNetError);
    client.UploadAvatar(path, picture);
    // Spins the event loop until the count matches or the default time runs out; a plain
    // comparison would run before the reply is delivered.
    QTRY_COMPARE(replies.count(), 1);
    QCOMPARE(errors.count(), 0);

    const QString digest = QString::fromLatin1(QCryptographicHash::hash(picture, QCryptographicHash::Md5).toHex());
    // The key depends on the content and the suffix only, so the same picture under another name
    // with that suffix gets the same key.
    const QString key = QStringLiteral("avatar_") + digest + QStringLiteral(".PNG");
    QCOMPARE(avatarFileKey(path, picture), key);
    // Taken from the server's record, so the headers are checked as they arrived and not as the
    // client meant to send them.
    const QJsonArray seen = m_env.sandbox().requests(kPrefix + "upload_photo");
    QCOMPARE(seen.size(), 1);
    QCOMPARE(headerValue(seen.at(0), "X-Key-Filekey"), key);
    QCOMPARE(headerValue(seen.at(0), "ov-uid"), QString::number(kTeacherUid));
    QCOMPARE(headerValue(seen.at(0), "ov-token"), m_env.token());
    // The upload carries the JSON content type although its body is the raw picture.
    QCOMPARE(headerValue(seen.at(0), "Content-Type"), QStringLiteral("application/json"));
    // The sandbox logs bodies as text; compare the picture's length and its ASCII tail.
    QCOMPARE(rawBody(seen.at(0)).right(300), QByteArray(300, '\x7f'));

    const auto resp = replies.at(0).at(0).value<QSharedPointer<UploadAvatarResponse>>();
    // The path comes back as the second argument, which lets a listener tell which upload was
    // answered.
    QCOMPARE(replies.at(0).at(1).toString(), path);
    QCOMPARE(resp->code, 0);
    QCOMPARE(resp->msg, QStringLiteral("ok"));
    // The sandbox keeps the picture in its store and serves it back from there.
    QCOMPARE(resp->url, m_env.sandbox().baseUrl(0) + QStringLiteral("store/files/") + key);
    // The error text is filled for code 0 as well, so it does not mark a failure; the code does.
    QCOMPARE(resp->error_text, httpErrorText(0, QStringLiteral("ok")));
}

void TestAvatarSettingHttpHelper::uploadReplyWithoutUrl()
{
    // The fault replaces the reply body and leaves out url and msg. Missing fields become empty
    // strings, and the result still arrives as a response, not as a net error.
    QVERIFY(m_env.sandbox().setFault(kPrefix + "upload_photo", {{"body", QJsonObject{{"code", 31}}}}));
    AvatarSettingHttpHelper client;
    QSignalSpy replies(&client, &AvatarSettingHttpHelper::signal_uploadAvatarResponse);
    client.UploadAvatar(QStringLiteral("a.jpg"), QByteArray("jpeg"));
    QTRY_COMPARE(replies.count(), 1);
    const auto resp = replies.at(0).at(0).value<QSharedPointer<UploadAvatarResponse>>();
    QCOMPARE(resp->code, 31);
    QCOMPARE(resp->url, QString());
    QCOMPARE(resp->msg, QString());
    QCOMPARE(resp->error_text, httpErrorText(31, QString()));
}

// A reply that was received always ends in the response signal here, however odd its body. A code
// that cannot be read as a whole int becomes -1 and so cannot be mistaken for success.
void TestAvatarSettingHttpHelper::updateNickName_data()
{
    QTest::addColumn<QString>("nick");
    QTest::addColumn<QJsonValue>("fault"); // null: the sandbox answers
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("msg");
    QTest::newRow("accepted") << "新名字 Ann" << QJsonValue() << 0 << "ok";
    // The blanks are sent as typed; the refusal with code 16 is the service's answer, not a check
    // in the client.
    QTest::newRow("refused by the service") << "   " << QJsonValue() << 16 << "bad nick name";
    QTest::newRow("reply not json") << "Ann" << QJsonValue("<html>") << -1 << "";
    // A code written as a string of digits is accepted: "16" gives 16.
    QTest::newRow("code as digits") << "Ann" << QJsonValue(QJsonObject{{"code", "16"}, {"msg", "m"}}) << 16 << "m";
    // Cutting off the fraction would turn 0.5 into 0, which is the success code.
    QTest::newRow("code with a fraction") << "Ann" << QJsonValue(QJsonObject{{"code", 0.5}, {"msg", "m"}}) << -1 << "m";
    // 4294967296 is 2 to the power of 32. Keeping just the low 32 bits would give 0, again the
    // success code, so the range has to be checked before the conversion.
    QTest::newRow("code beyond int") << "Ann" << QJsonValue(QJsonObject{{"code", 4294967296.0}, {"msg", "m"}}) << -1
                                     << "m";
}

void TestAvatarSettingHttpHelper::updateNickName()
{
    QFETCH(QString, nick);
    QFETCH(QJsonValue, fault);
    if (!fault.isNull())
        QVERIFY(m_env.sandbox().setFault(kPrefix + "update_nickname", {{"body", fault}}));
    AvatarSettingHttpHelper client;
    QSignalSpy replies(&client, &AvatarSettingHttpHelper::signal_updateNicknameResponse);
    QSignalSpy errors(&client, &AvatarSettingHttpHelper::signal_updateNicknameNetError);
    client.UpdateNickName(nick);
    QTRY_COMPARE(replies.count(), 1);
    QCOMPARE(errors.count(), 0);
    const QJsonArray seen = m_env.sandbox().requests(kPrefix + "update_nickname");
    QCOMPARE(seen.size(), 1);
    // Compares exact bytes: compact JSON, with the name as unescaped UTF-8. The expected text is
    // simply pasted together, which works as long as no row has a quote or backslash in its name.
    QCOMPARE(rawBody(seen.at(0)), QByteArray("{\"nick_name\":\"") + nick.toUtf8() + "\"}");

    const auto resp = replies.at(0).at(0).value<QSharedPointer<UpdateNickResponse>>();
    // The name asked for is returned even when the service refuses it, blanks included.
    QCOMPARE(replies.at(0).at(1).toString(), nick);
    QTEST(resp->code, "code");
    QTEST(resp->msg, "msg");
    QCOMPARE(resp->error_text, httpErrorText(resp->code, resp->msg));
}

// The names column lists "uid:nick name" in reply order.
void TestAvatarSettingHttpHelper::fetchUserInfo_data()
{
    QTest::addColumn<QVector<unsigned int>>("uids");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<bool>("gzip");
    // An unknown uid is left out of the answer without an error, so three uids give two names, in
    // the order requested.
    QTest::newRow("two users and an unknown one")
        << QVector<unsigned int>{10002, 999, 10001} << QByteArray(R"({"uids":[10002,999,10001]})")
        << QStringList{"10002:Sandbox Student", "10001:Sandbox Teacher"} << false;
    // An empty list is still sent as a request and answered with code 0.
    QTest::newRow("empty list") << QVector<unsigned int>{} << QByteArray(R"({"uids":[]})") << QStringList{} << false;
    // The same answer in compressed form: it has to be unpacked before it is parsed, and the
    // caller sees no difference.
    QTest::newRow("gzip reply") << QVector<unsigned int>{10001} << QByteArray(R"({"uids":[10001]})")
                                << QStringList{"10001:Sandbox Teacher"} << true;
}

void TestAvatarSettingHttpHelper::fetchUserInfo()
{
    QFETCH(QVector<unsigned int>, uids);
    QFETCH(bool, gzip);
    if (gzip)
        QVERIFY(m_env.sandbox().setFault(kPrefix + "get_user_info", {{"gzip", true}}));
    AvatarSettingHttpHelper client;
    QSignalSpy replies(&client, &AvatarSettingHttpHelper::signal_fetchUserInfoResponse);
    QSignalSpy errors(&client, &AvatarSettingHttpHelper::signal_fetchUserInfoNetError);
    client.fetchUserInfo(uids);
    QTRY_COMPARE(replies.count(), 1);
    QCOMPARE(errors.count(), 0);
    const QJsonArray seen = m_env.sandbox().requests(kPrefix + "get_user_info");
    QCOMPARE(seen.size(), 1);
    QTEST(rawBody(seen.at(0)), "body");
    const auto resp = replies.at(0).at(0).value<QSharedPointer<UserInfoResponse>>();
    QCOMPARE(resp->code, 0);
    QStringList names;
    for (const UserBasicInfo &info : resp->infos)
        names << QString::number(info.uid) + QLatin1Char(':') + info.nick_name;
    QTEST(names, "names");
}

void TestAvatarSettingHttpHelper::fetchUserInfoElementWithoutNickName()
{
    // Incomplete elements are kept, so three go in and three come out. A missing text reads as an
    // empty string and a missing uid as 0.
    const QJsonObject body{{"code", 0},
                           {"infos", QJsonArray{QJsonObject{{"uid", 5}, {"photo_url", "p"}},
                                                QJsonObject{{"nick_name", "n"}}, QJsonObject{{"uid", -3}}}}};
    QVERIFY(m_env.sandbox().setFault(kPrefix + "get_user_info", {{"body", body}}));
    AvatarSettingHttpHelper client;
    QSignalSpy replies(&client, &AvatarSettingHttpHelper::signal_fetchUserInfoResponse);
    client.fetchUserInfo({5});
    QTRY_COMPARE(replies.count(), 1);
    const auto resp = replies.at(0).at(0).value<QSharedPointer<UserInfoResponse>>();
    QCOMPARE(resp->infos.size(), 3);
    QCOMPARE(resp->infos.at(0).uid, 5u);
    QCOMPARE(resp->infos.at(0).photo_url, QStringLiteral("p"));
    QCOMPARE(resp->infos.at(0).nick_name, QString());
    QCOMPARE(resp->infos.at(1).uid, 0u);
    QCOMPARE(resp->infos.at(1).nick_name, QStringLiteral("n"));
    // A plain conversion to unsigned would turn -3 into 4294967293, which looks like a real uid.
    QCOMPARE(resp->infos.at(2).uid, 0u); // a negative uid is no uid
}

// Both rows provoke the same refusal. Only the classroom query differs, and it decides between a
// log-out and a toast of 3000 ms that leaves the user in class.
void TestAvatarSettingHttpHelper::fetchUserInfoRefusal_data()
{
    QTest::addColumn<bool>("classroomOpen");
    QTest::addColumn<QStringList>("logouts");
    QTest::addColumn<QStringList>("toasts");
    const QString expired = QStringLiteral("验证信息过期，请重新登录");
    QTest::newRow("logged out") << false << QStringList{expired} << QStringList{};
    QTest::newRow("toast while in class") << true << QStringList{} << QStringList{expired + "/3000"};
}

void TestAvatarSettingHttpHelper::fetchUserInfoRefusal()
{
    QFETCH(bool, classroomOpen);
    MainWindow window;
    setHttpErrorMainWindow(&window);
    setClassroomWindowOpenQuery([classroomOpen] { return classroomOpen; });
    // The sandbox no longer knows this token: it answers code 4.
    CurrentUserSession::instance()->setToken(QStringLiteral("stale-token"));
    AvatarSettingHttpHelper client;
    QSignalSpy replies(&client, &AvatarSettingHttpHelper::signal_fetchUserInfoResponse);
    QSignalSpy errors(&client, &AvatarSettingHttpHelper::signal_fetchUserInfoNetError);
    client.fetchUserInfo({10001});
    QFETCH(QStringList, logouts);
    QFETCH(QStringList, toasts);
    // The sum waits for whichever outcome comes; the two comparisons below then tell which one it
    // was.
    QTRY_COMPARE(window.logouts.size() + toastsOn(&window).size(), 1);
    QCOMPARE(window.logouts, logouts);
    QCOMPARE(toastsOn(&window), toasts);
    // The refusal was presented to the user, so the client's own listeners hear nothing, not even
    // a net error.
    QCOMPARE(replies.count(), 0);
    QCOMPARE(errors.count(), 0);
}

void TestAvatarSettingHttpHelper::netErrors()
{
    // "*" covers every path, so all three requests below lose their connection.
    QVERIFY(m_env.sandbox().setFault("*", {{"drop", true}}));
    AvatarSettingHttpHelper client;
    QSignalSpy upload(&client, &AvatarSettingHttpHelper::signal_uploadAvatarNetError);
    QSignalSpy nick(&client, &AvatarSettingHttpHelper::signal_updateNicknameNetError);
    QSignalSpy info(&client, &AvatarSettingHttpHelper::signal_fetchUserInfoNetError);
    QSignalSpy anyReply(&client, &AvatarSettingHttpHelper::signal_fetchUserInfoResponse);
    client.UploadAvatar(QStringLiteral("a.png"), QByteArray("png"));
    client.UpdateNickName(QStringLiteral("Ann"));
    client.fetchUserInfo({10001});
    // Waits for all three first. The separate counts after it are still needed, since 2 + 1 + 0
    // would also make three.
    QTRY_COMPARE(upload.count() + nick.count() + info.count(), 3);
    QCOMPARE(upload.count(), 1);
    QCOMPARE(nick.count(), 1);
    QCOMPARE(info.count(), 1);
    QCOMPARE(anyReply.count(), 0);
    // The arguments are libcurl's code, which is not 0 on a failure, and a text that must not be
    // empty.
    for (const QSignalSpy *spy : {&upload, &nick, &info}) {
        QVERIFY(spy->at(0).at(0).toInt() != 0);
        QVERIFY(!spy->at(0).at(1).toString().isEmpty());
    }
}

void TestAvatarSettingHttpHelper::serverCodesAndTransportFailuresApart_data()
{
    // What the sandbox does to the request: a body with a result code and HTTP 200, a base
    // that refuses the connection, or a server that accepts and goes silent. The server's
    // log-out codes share their numbers with libcurl's connection failures; a refused
    // connection (libcurl 7) must not pass for the server's code 7, nor the other way round.
    QTest::addColumn<QJsonObject>("fault");
    QTest::addColumn<bool>("baseDown");
    QTest::addColumn<QStringList>("logouts");
    QTest::addColumn<int>("netErrorCode"); // 0: no net-error signal
    // The inner object is the reply body, and the outer one tells the sandbox to send it.
    const auto body = [](int code) { return QJsonObject{{"body", QJsonObject{{"code", code}, {"msg", "m"}}}}; };
    QTest::newRow("server code 2") << body(2) << false << QStringList{"内部错误，请重新登录"} << 0;
    QTest::newRow("server code 7") << body(7) << false << QStringList{"验证失败，请重新登录"} << 0;
    // Codes without a text of their own get the general one with the number added, and they log
    // the user out just the same.
    QTest::newRow("server code 56") << body(56) << false << QStringList{"未知错误:56"} << 0;
    QTest::newRow("connection refused") << QJsonObject{} << true << QStringList{} << 7;
    // 7 and 28 are libcurl's codes for a failed connection and for a timeout. The stall of 30000
    // ms far exceeds the 1500 ms limit set below, so the client gives up first.
    QTest::newRow("silent server") << QJsonObject{{"stall_ms", 30000}} << false << QStringList{} << 28;
}

void TestAvatarSettingHttpHelper::serverCodesAndTransportFailuresApart()
{
    QFETCH(QJsonObject, fault);
    QFETCH(bool, baseDown);
    QFETCH(int, netErrorCode);
    MainWindow window;
    setHttpErrorMainWindow(&window);
    setClassroomWindowOpenQuery([] { return false; });
    if (!fault.isEmpty())
        QVERIFY(m_env.sandbox().setFault(kPrefix + "get_user_info", fault));
    // Base 0 is the only entry of the fail-over list the environment installs. With it down there
    // is no other base to switch to, and the refused connection reaches the caller.
    if (baseDown)
        QVERIFY(!m_env.sandbox().control(QStringLiteral("down"), {{"base", 0}}).isNull());
    // The limits apply to the whole process, so they are saved here to be put back.
    const HttpThread::ServiceLimits saved = HttpThread::serviceLimits();
    HttpThread::ServiceLimits limits = saved;
    limits.totalTimeoutMs = 1500;
    HttpThread::setServiceLimits(limits);

    AvatarSettingHttpHelper client;
    QSignalSpy replies(&client, &AvatarSettingHttpHelper::signal_fetchUserInfoResponse);
    QSignalSpy errors(&client, &AvatarSettingHttpHelper::signal_fetchUserInfoNetError);
    client.fetchUserInfo({10001});
    // Waits for any of the three possible outcomes, so a wrong one is reported by the comparisons
    // below and not as a timeout.
    QTRY_VERIFY_WITH_TIMEOUT(errors.count() + window.logouts.size() + toastsOn(&window).size() > 0, 15000);
    // Limits and base are restored before those comparisons, because a failing one returns at once
    // and would leave them changed for later cases.
    HttpThread::setServiceLimits(saved);
    if (baseDown)
        QVERIFY(!m_env.sandbox().control(QStringLiteral("up"), {{"base", 0}}).isNull());

    QTEST(window.logouts, "logouts");
    QCOMPARE(toastsOn(&window), QStringList{});
    QCOMPARE(replies.count(), 0);
    // A server code must give no net error and a transport failure exactly one; the code is read
    // only when there is a signal to read it from.
    QCOMPARE(errors.count(), netErrorCode ? 1 : 0);
    if (netErrorCode)
        QCOMPARE(errors.at(0).at(0).toInt(), netErrorCode);
}

// Qt Test runs the slots in the order they are declared. This one is last, so the log holds the
// lines of all cases before it.
void TestAvatarSettingHttpHelper::logsCarryNoSecrets()
{
    // An empty log would pass the check below without proving anything.
    QVERIFY(!capturedLog().isEmpty());
    const QString line = m_env.lineWithSecret();
    // The reported line has the secret it matched replaced by "<secret>", so a failure does not
    // print it.
    QVERIFY2(line.isEmpty(), qPrintable(line));
}

// Creates a full QApplication, which the window and the toasts need because they are widgets.
QTEST_MAIN(TestAvatarSettingHttpHelper)
#include "tst_avatarsettinghttphelper.moc"
