// The room admission client against the sandbox's room service: the request body, the
// reading of refusals and admissions, transport failures and what reaches the log.

#include "clienttestsupport.h"

#include "base/systeminfo.h"
#include "orvane/http/httperrortext.h"
#include "orvane/http/roomservice.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace OV;
using namespace OV::Test;

namespace {

// Used both to look up what the sandbox recorded and to arm its faults, so it has to equal the
// path the client posts to. With a different text the recorded list would be empty and a fault
// would never hit the request.
const QString kPath = QStringLiteral("/connectRoom");

// A kernel network folder with one interface; `wireless` makes it a connected Wi-Fi one.
bool writeInterface(const QString &root, bool wireless)
{
    const QString dir = root + (wireless ? QStringLiteral("/wlan0") : QStringLiteral("/eth0"));
    // mkpath makes missing parents and succeeds on a folder that is already there, so a second
    // call with the same root adds an interface beside the first. The "wireless" subfolder is made
    // only for wlan0.
    if (!QDir().mkpath(dir) || (wireless && !QDir().mkpath(dir + QStringLiteral("/wireless"))))
        return false;
    QFile state(dir + QStringLiteral("/operstate"));
    return state.open(QIODevice::WriteOnly) && state.write("up\n") > 0;
}

// The defaults describe a request the sandbox admits when the room is 5001. The token must stay
// the same text that initTestCase registers as a secret, or the log check would look for the wrong
// one.
ConnectRoomRequest requestFor(int roomId, int uid = kTeacherUid, int mode = 0)
{
    ConnectRoomRequest request;
    request.roomid = roomId;
    request.uid = uid;
    request.token = QStringLiteral("request-token-never-logged");
    request.course_id = QStringLiteral("C100");
    request.class_mode = static_cast<CourseMode>(mode);
    return request;
}

} // namespace

class TestRoomService final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void requestBody_data();
    void requestBody();
    void admission();
    void refusal_data();
    void refusal();
    void bodyThatIsNoObject_data();
    void bodyThatIsNoObject();
    void transportFailure_data();
    void transportFailure();
    void requestLogLine();
    void logsCarryNoSecrets();

private:
    // Inside this class the name hides QObject::connect, so an unqualified connect here sends a
    // room request. A null result means a timeout or a network error, and mode is then left
    // untouched.
    QSharedPointer<ConnectRoomResponse> connect(QtHttpRoomService &service, const ConnectRoomRequest &request,
                                                CourseMode *mode = nullptr);

    ClientTestEnvironment m_env;
    QTemporaryDir m_net;
};

void TestRoomService::initTestCase()
{
    QString error;
    QVERIFY2(m_env.start(&error), qPrintable(error));
    QVERIFY(m_net.isValid());
    QVERIFY(writeInterface(m_net.filePath("wired"), false));
    QVERIFY(writeInterface(m_net.filePath("wifi"), false));
    // The "wifi" root now holds eth0 and wlan0, both "up". The type 5 expected for it therefore
    // also shows that a connected wireless interface wins over a wired one.
    QVERIFY(writeInterface(m_net.filePath("wifi"), true));
    m_env.addSecret(QStringLiteral("request-token-never-logged"));
}

void TestRoomService::cleanupTestCase()
{
    m_env.stop();
}

void TestRoomService::init()
{
    // QtTest calls this before every data row too, so a row starts without the faults and recorded
    // requests of the one before. The checks for exactly one seen request depend on that.
    QVERIFY(m_env.resetAndLogin());
}

QSharedPointer<ConnectRoomResponse> TestRoomService::connect(QtHttpRoomService &service,
                                                             const ConnectRoomRequest &request, CourseMode *mode)
{
    // Both spies have to exist before ConnectRoom, since a spy records only what is raised after
    // its construction.
    QSignalSpy responses(&service, &QtHttpRoomService::signal_connectRoomResponse);
    QSignalSpy errors(&service, &QtHttpRoomService::signal_connectRoomNetError);
    service.ConnectRoom(request);
    // wait runs the event loop and watches the response signal alone, so a network error ends here
    // as well, but only after the full ten seconds. Tests that expect an error use their own spies
    // instead.
    if (!responses.wait(10000) || !errors.isEmpty())
        return {};
    if (mode)
        *mode = responses.at(0).at(1).value<CourseMode>();
    const auto response = responses.at(0).at(0).value<QSharedPointer<ConnectRoomResponse>>();
    if (response && !response->data.isEmpty()) {
        m_env.addSecret(response->data);
        // The ticket is registered apart from the whole text, because a log line could quote it
        // without the JSON around it.
        m_env.addSecret(QJsonDocument::fromJson(response->data.toUtf8()).object().value("ticket").toString());
    }
    return response;
}

void TestRoomService::requestBody_data()
{
    QTest::addColumn<QString>("net");
    QTest::addColumn<int>("netType");
    QTest::newRow("wired") << "wired" << 6;
    QTest::newRow("connected wifi") << "wifi" << 5;
}

void TestRoomService::requestBody()
{
    QFETCH(QString, net);
    QFETCH(int, netType);
    QtHttpRoomService service;
    service.setServiceHost(m_env.sandbox().baseUrl(0));
    // Points the client at the prepared folder, so the expected net_type doesn't depend on the
    // interfaces of the machine running the test.
    service.setSysClassNetPath(m_net.filePath(net));
    QVERIFY(connect(service, requestFor(5001)));

    const QJsonArray seen = m_env.sandbox().requests(kPath);
    QCOMPARE(seen.size(), 1);
    const QJsonObject device{{"brand", QString::fromStdString(GetPlatformName())},
                             {"model", QString::fromStdString(GetOSName())},
                             {"ver", "2.0.2.13"},
                             {"net_type", netType},
                             {"sys_type", 10}};
    const QByteArray dataText = QJsonDocument(device).toJson(QJsonDocument::Compact);
    // The device object goes in as a string, not as a nested object, so its quotes are escaped in
    // the body. QJsonObject sorts its keys, which is why the order written here doesn't affect the
    // byte comparison.
    const QJsonObject outer{{"uid", kTeacherUid}, {"roomid", 5001}, {"data", QString::fromUtf8(dataText)}};
    // Indented outside, compact inside, and nothing of the token.
    QCOMPARE(rawBody(seen.at(0)), QJsonDocument(outer).toJson(QJsonDocument::Indented));
    QVERIFY(rawBody(seen.at(0)).contains("\n    \"roomid\": 5001"));
    QVERIFY(!dataText.contains('\n'));
    // The expected body was built with GetPlatformName itself, so it would match whatever that
    // returned; this line pins the actual text.
    QCOMPARE(QString::fromStdString(GetPlatformName()), QStringLiteral("PC"));

    QCOMPARE(seen.at(0).toObject().value("method").toString(), QStringLiteral("POST"));
    QCOMPARE(headerValue(seen.at(0), "Connection"), QStringLiteral("close"));
    // The score client identifies its user by these two headers; a room request has neither, and
    // gives the uid in its body.
    QVERIFY(headerValue(seen.at(0), "ov-uid").isNull());
    QVERIFY(headerValue(seen.at(0), "ov-token").isNull());
    QVERIFY(headerValue(seen.at(0), "Content-Type") != QLatin1String("application/json"));
}

void TestRoomService::admission()
{
    QtHttpRoomService service;
    service.setServiceHost(m_env.sandbox().baseUrl(0));
    CourseMode mode = CourseModeNormal;
    // requestBody shows a body without class_mode, so the 3 given here is expected back as the
    // second signal argument without having been posted as a field.
    const auto response = connect(service, requestFor(5001, kTeacherUid, 3), &mode);
    QVERIFY(response);
    QCOMPARE(response->code, 0);
    QCOMPARE(response->success, 1);
    QCOMPARE(response->msg, QStringLiteral("ok"));
    QCOMPARE(response->error_text, roomErrorText(0));
    // The ticket text goes on as it came: a compact JSON text for the room SDK.
    const QJsonObject ticket = QJsonDocument::fromJson(response->data.toUtf8()).object();
    QCOMPARE(ticket.value("room_id").toInt(), 5001);
    QCOMPARE(ticket.value("uid").toInt(), kTeacherUid);
    QVERIFY(ticket.value("ticket").toString().startsWith("rt-"));
    QCOMPARE(int(mode), 3);
}

void TestRoomService::refusal_data()
{
    QTest::addColumn<int>("roomId");
    QTest::addColumn<int>("uid");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    QTest::newRow("opens in 20 minutes") << 5002 << kTeacherUid << -3 << "课程还没开始";
    QTest::newRow("opens in 45 minutes") << 5003 << kTeacherUid << -3 << "课程还没开始";
    QTest::newRow("no such room") << 4040 << kTeacherUid << -2 << "课程还没开始";
    // Room 5001 admits the teacher in the other tests, so the uid alone causes this refusal.
    // Above, codes -3 and -2 share one text.
    QTest::newRow("unknown user") << 5001 << 1 << -7 << "获取课堂身份失败，请稍后再试";
}

void TestRoomService::refusal()
{
    QFETCH(int, roomId);
    QFETCH(int, uid);
    QtHttpRoomService service;
    service.setServiceHost(m_env.sandbox().baseUrl(0));
    const auto response = connect(service, requestFor(roomId, uid));
    // A refusal is an answered request: it arrives by the response signal, and a null here would
    // mean it was reported as a network error.
    QVERIFY(response);
    QTEST(response->code, "code");
    QTEST(response->error_text, "text");
    QCOMPARE(response->success, 0);
    QCOMPARE(response->data, QString());
}

void TestRoomService::bodyThatIsNoObject_data()
{
    QTest::addColumn<QJsonValue>("body");
    QTest::newRow("html") << QJsonValue("<html>bad gateway</html>");
    QTest::newRow("empty") << QJsonValue("");
    // The object inside has code 0, so a reader that looked into the array would report an
    // admission. The expected code is -1.
    QTest::newRow("array") << QJsonValue(QJsonArray{QJsonObject{{"code", 0}}});
}

void TestRoomService::bodyThatIsNoObject()
{
    QFETCH(QJsonValue, body);
    QVERIFY(m_env.sandbox().setFault(kPath, {{"body", body}}));
    QtHttpRoomService service;
    service.setServiceHost(m_env.sandbox().baseUrl(0));
    const auto response = connect(service, requestFor(5001));
    QVERIFY(response);
    QCOMPARE(response->code, -1);
    QCOMPARE(response->success, 0);
    QCOMPARE(response->msg, QString());
    QCOMPARE(response->error_text, QString());
    QCOMPARE(response->data, QString());
}

void TestRoomService::transportFailure_data()
{
    QTest::addColumn<QJsonObject>("fault");
    QTest::addColumn<bool>("transportCode"); // false: failed by its status only, code 0
    QTest::newRow("dropped") << QJsonObject{{"drop", true}} << true;
    QTest::newRow("status 502") << QJsonObject{{"status", 502}} << false;
}

void TestRoomService::transportFailure()
{
    QFETCH(QJsonObject, fault);
    QFETCH(bool, transportCode);
    QVERIFY(m_env.sandbox().setFault(kPath, fault));
    QtHttpRoomService service;
    service.setServiceHost(m_env.sandbox().baseUrl(0));
    // The connect helper would return null and lose the error's arguments, so this test watches
    // both signals itself.
    QSignalSpy responses(&service, &QtHttpRoomService::signal_connectRoomResponse);
    QSignalSpy errors(&service, &QtHttpRoomService::signal_connectRoomNetError);
    service.ConnectRoom(requestFor(5001));
    QTRY_COMPARE(errors.count(), 1);
    QCOMPARE(responses.count(), 0);
    const int code = errors.at(0).at(0).toInt();
    // A 502 raises the error signal with code 0, so a receiver can't take 0 to mean success. The
    // dropped connection must give a nonzero code and, below, a text.
    if (transportCode)
        QVERIFY(code != 0);
    else
        QCOMPARE(code, 0);
    QVERIFY(!errors.at(0).at(1).toString().isEmpty() || !transportCode);
}

void TestRoomService::requestLogLine()
{
    // Lines from earlier tests could otherwise satisfy the checks below.
    LogCapture::clear();
    QtHttpRoomService service;
    service.setServiceHost(m_env.sandbox().baseUrl(0));
    QVERIFY(connect(service, requestFor(5001)));
    // contains on a string list matches a whole entry, so the double spaces count.
    QVERIFY2(capturedLog().contains("ConnectRoom  room_id:5001  uid:10001"), qPrintable(capturedLog().join('\n')));
    // Without this flag the loop would pass when no response line was logged at all.
    bool responseLogged = false;
    for (const QString &line : capturedLog()) {
        if (line.startsWith("ConnectRoom response:")) {
            responseLogged = true;
            QVERIFY2(line.contains("\"code\":0") && line.contains("\"msg\":\"ok\""), qPrintable(line));
            QVERIFY2(!line.contains("rt-"), qPrintable(line));
        }
    }
    QVERIFY(responseLogged);
}

void TestRoomService::logsCarryNoSecrets()
{
    QVERIFY(!capturedLog().isEmpty());
    const QString line = m_env.lineWithSecret();
    QVERIFY2(line.isEmpty(), qPrintable(line));
    // Looks for any quoted ticket by its prefix, which also finds one that was never registered
    // with addSecret.
    for (const QString &logged : capturedLog())
        QVERIFY2(!logged.contains("\"rt-"), qPrintable(logged));
}

// Runs with a core application: the event loop that the network signals need, but no display.
QTEST_GUILESS_MAIN(TestRoomService)
#include "tst_roomservice.moc"
