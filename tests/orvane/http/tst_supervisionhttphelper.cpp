// The supervision client against the sandbox's course service, and the converters of the
// supervised-course record.

#include "clienttestsupport.h"

#include "orvane/http/supervisionhttphelper.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QtTest>

using namespace OV;
using namespace OV::Test;

namespace {

// Completed with an entry of kEndpoints to give the path for faults and recorded requests.
const QString kPrefix = QStringLiteral("/api/v1/course/");

// Notes the client's signals in order of arrival, together with what they carry. It must be
// created before the first request, or an early signal is lost. The lambdas hold a pointer to this
// object while their connections last as long as the client, so it must not be copied or moved,
// and no event loop may run for the client once the log is gone.
struct SignalLog
{
    // Gets an entry for each of the six signals, so its size tells how many have arrived.
    QStringList names;
    // One entry per success signal, not per course: courses.at(0) is the whole list from the first
    // answer.
    QVector<QVector<SupervisionCourseInfo>> courses;
    QVector<QVector<SubjectInfo>> subjects;
    QStringList addresses;

    explicit SignalLog(SupervisionHttpHelper *client)
    {
        QObject::connect(client, &SupervisionHttpHelper::fetchCourseFinished, client,
                         [this](const QVector<SupervisionCourseInfo> &info) {
                             names << QStringLiteral("fetchCourseFinished");
                             courses << info;
                         });
        QObject::connect(client, &SupervisionHttpHelper::fetchSubjectFinished, client,
                         [this](const QVector<SubjectInfo> &info) {
                             names << QStringLiteral("fetchSubjectFinished");
                             subjects << info;
                         });
        QObject::connect(client, &SupervisionHttpHelper::fetchMonitorHostReply, client,
                         [this](const QString &address) {
                             names << QStringLiteral("fetchMonitorHostReply");
                             addresses << address;
                         });
        // The error signals carry no argument, so only their name is kept and the value lists do
        // not grow.
        QObject::connect(client, &SupervisionHttpHelper::fetchCourseNetError, client,
                         [this] { names << QStringLiteral("fetchCourseNetError"); });
        QObject::connect(client, &SupervisionHttpHelper::fetchSubjectNetError, client,
                         [this] { names << QStringLiteral("fetchSubjectNetError"); });
        QObject::connect(client, &SupervisionHttpHelper::fetchMonitorHostNetError, client,
                         [this] { names << QStringLiteral("fetchMonitorHostNetError"); });
    }
};

// Starts the request and returns without waiting for the answer. A name other than the first two
// goes to fetchMonitorHost(), so a misspelt endpoint is not reported here.
void call(SupervisionHttpHelper &client, const QString &endpoint)
{
    if (endpoint == QLatin1String("get_rtclass"))
        client.fetchCourse();
    else if (endpoint == QLatin1String("get_subject"))
        client.fetchSubject();
    else
        client.fetchMonitorHost();
}

// Has the same order of cases and the same fallback as call(), so an endpoint and its expected
// signal stay paired.
QString okSignal(const QString &endpoint)
{
    if (endpoint == QLatin1String("get_rtclass"))
        return QStringLiteral("fetchCourseFinished");
    if (endpoint == QLatin1String("get_subject"))
        return QStringLiteral("fetchSubjectFinished");
    return QStringLiteral("fetchMonitorHostReply");
}

// The counterpart of okSignal() for a failed request; both must know the same endpoints.
QString errorSignal(const QString &endpoint)
{
    if (endpoint == QLatin1String("get_rtclass"))
        return QStringLiteral("fetchCourseNetError");
    if (endpoint == QLatin1String("get_subject"))
        return QStringLiteral("fetchSubjectNetError");
    return QStringLiteral("fetchMonitorHostNetError");
}

// Serves as last part of the path and as key for the three functions above. A new entry needs a
// branch in each of them, or it is treated as get_monitor_addr.
const QStringList kEndpoints{"get_rtclass", "get_subject", "get_monitor_addr"};

} // namespace

// Runs SupervisionHttpHelper against a sandboxed course service and checks which signal an answer
// leads to and what it carries. A typical test creates a client, attaches a SignalLog, starts a
// request and waits on log.names, because answers arrive through the event loop. setFault()
// replaces the sandbox's answer for one path, and where no fault is set the seeded records come
// back. courseConverterOrder() sends no request of its own and parses byte arrays directly.
class TestSupervisionHttpHelper final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void requestPerEndpoint_data();
    void requestPerEndpoint();
    void signalChosenByReply_data();
    void signalChosenByReply();
    void sandboxData();
    void onlySupervisorsAreAnswered();
    void aHostAdmittedListsItsClassUntilItIsOver();
    void monitorAddress_data();
    void monitorAddress();
    void subjectWithoutId();
    void courseElements();
    void courseConverterOrder_data();
    void courseConverterOrder();
    void twoOutstandingRequestsGiveTwoSignals();
    void logsCarryNoSecrets();

private:
    // One environment serves the whole run; init() resets it, so tests do not depend on what
    // earlier ones set.
    ClientTestEnvironment m_env;
};

void TestSupervisionHttpHelper::initTestCase()
{
    QString error;
    QVERIFY2(m_env.start(&error), qPrintable(error));
}

void TestSupervisionHttpHelper::cleanupTestCase()
{
    m_env.stop();
}

// Runs before each data row too. A fault, a recorded request or a shifted course clock from the
// row before would spoil exact comparisons.
void TestSupervisionHttpHelper::init()
{
    // Only a supervisor is answered.
    QVERIFY(m_env.resetAndLogin(QStringLiteral("13800000003"), QStringLiteral("monitor-pass")));
}

void TestSupervisionHttpHelper::requestPerEndpoint_data()
{
    QTest::addColumn<QString>("endpoint");
    for (const QString &endpoint : kEndpoints)
        QTest::newRow(qPrintable(endpoint)) << endpoint;
}

void TestSupervisionHttpHelper::requestPerEndpoint()
{
    QFETCH(QString, endpoint);
    SupervisionHttpHelper client;
    // Attached before the request starts, so that the first signal cannot slip by.
    SignalLog log(&client);
    call(client, endpoint);
    // The sandbox refuses a body, a query or a missing token with a code other than 0.
    QTRY_COMPARE(log.names, QStringList{okSignal(endpoint)});
    // The success signal has arrived, so the request is already recorded and no further wait is
    // needed.
    const QJsonArray seen = m_env.sandbox().requests(kPrefix + endpoint);
    QCOMPARE(seen.size(), 1);
    const QJsonObject request = seen.at(0).toObject();
    QCOMPARE(request.value("method").toString(), QStringLiteral("GET"));
    QCOMPARE(request.value("query").toString(), QString());
    QCOMPARE(rawBody(request), QByteArray());
    // 10003 is the uid of the account that init() logs in; the token is taken from the environment
    // because it comes from that login.
    QCOMPARE(headerValue(request, "ov-uid"), QStringLiteral("10003"));
    QCOMPARE(headerValue(request, "ov-token"), m_env.token());
    // Expected although the request is a GET with an empty body.
    QCOMPARE(headerValue(request, "Content-Type"), QStringLiteral("application/json"));
}

// Three endpoints with six cases give 18 rows, and the three replies without a code make 21.
void TestSupervisionHttpHelper::signalChosenByReply_data()
{
    QTest::addColumn<QString>("endpoint");
    QTest::addColumn<QJsonObject>("fault");
    QTest::addColumn<bool>("ok");
    // The case "status 500" carries a body with code 0, which shows that the HTTP status outweighs
    // the body. The case "code 0" has no list and no address and still counts as success.
    const QVector<QPair<const char *, QJsonObject>> cases = {
        {"code 0", {{"body", QJsonObject{{"code", 0}}}}},
        {"code 5", {{"body", QJsonObject{{"code", 5}, {"msg", "no"}}}}},
        {"not json", {{"body", "<html>gateway</html>"}}},
        {"status 500", {{"status", 500}, {"body", QJsonObject{{"code", 0}}}}},
        {"status 404", {{"status", 404}, {"body", "not found"}}},
        {"dropped", {{"drop", true}}},
    };
    for (const QString &endpoint : kEndpoints) {
        // Success is derived from the label: only the text "code 0" gives true, so renaming that
        // case would turn its expectation around.
        for (const auto &c : cases)
            QTest::addRow("%s %s", qPrintable(endpoint), c.first) << endpoint << c.second
                                                               << (QByteArray(c.first) == "code 0");
    }
    // Only the watch address reads a missing code as 0.
    QTest::newRow("get_rtclass no code") << "get_rtclass" << QJsonObject{{"body", QJsonObject{{"msg", "x"}}}}
                                         << false;
    QTest::newRow("get_subject no code") << "get_subject" << QJsonObject{{"body", QJsonObject{{"msg", "x"}}}}
                                         << false;
    QTest::newRow("get_monitor_addr no code")
        << "get_monitor_addr" << QJsonObject{{"body", QJsonObject{{"msg", "x"}}}} << true;
}

void TestSupervisionHttpHelper::signalChosenByReply()
{
    QFETCH(QString, endpoint);
    QFETCH(QJsonObject, fault);
    QFETCH(bool, ok);
    // Has to be in place before the request goes out, or the seeded answer would come back.
    QVERIFY(m_env.sandbox().setFault(kPrefix + endpoint, fault));
    SupervisionHttpHelper client;
    SignalLog log(&client);
    call(client, endpoint);
    const QString expected = ok ? okSignal(endpoint) : errorSignal(endpoint);
    QTRY_COMPARE(log.names, QStringList{expected});
    // Whatever the reply still had queued arrives before the answer to a request made now.
    const QString sentinel = endpoint == QLatin1String("get_subject") ? QStringLiteral("get_rtclass")
                                                                      : QStringLiteral("get_subject");
    // The sentinel uses another endpoint, so the fault set above does not touch it and its answer
    // is a success. If the first request gave a second signal, that name would stand between the
    // two expected ones and the comparison would fail.
    call(client, sentinel);
    QTRY_COMPARE(log.names.size(), 2);
    QCOMPARE(log.names, (QStringList{expected, okSignal(sentinel)}));
}

// Sends the three queries one after another, each waiting for the previous answer, so the order of
// the names is fixed and can be compared as it is.
void TestSupervisionHttpHelper::sandboxData()
{
    SupervisionHttpHelper client;
    SignalLog log(&client);
    client.fetchSubject();
    QTRY_COMPARE(log.names.size(), 1);
    client.fetchMonitorHost();
    QTRY_COMPARE(log.names.size(), 2);
    client.fetchCourse();
    QTRY_COMPARE(log.names.size(), 3);
    QCOMPARE(log.names, (QStringList{"fetchSubjectFinished", "fetchMonitorHostReply", "fetchCourseFinished"}));

    const QVector<SubjectInfo> subjects = log.subjects.at(0);
    QCOMPARE(subjects.size(), 2);
    QCOMPARE(subjects.at(0).subject_id, 2);
    QCOMPARE(subjects.at(0).subject_name, QStringLiteral("数学"));
    QCOMPARE(subjects.at(1).subject_id, 3);
    QCOMPARE(log.addresses, QStringList{"127.0.0.1:7101"});

    const QVector<SupervisionCourseInfo> courses = log.courses.at(0);
    QCOMPARE(courses.size(), 2);
    // These are the sandbox's seeded records. Rooms 5001 and 5002 are also the starting list in
    // aHostAdmittedListsItsClassUntilItIsOver(), so a change of the seed touches both tests.
    QCOMPARE(courses.at(0).host_uid, 10001u);
    QCOMPARE(courses.at(0).room_id, 5001);
    QCOMPARE(courses.at(0).course_id, QStringLiteral("C100"));
    QCOMPARE(courses.at(0).nick_name, QStringLiteral("Sandbox Teacher"));
    QCOMPARE(courses.at(0).subject, 2);
    QCOMPARE(courses.at(0).course_time, 1765800000u);
    QCOMPARE(courses.at(1).room_id, 5002);
}

void TestSupervisionHttpHelper::onlySupervisorsAreAnswered()
{
    // The teacher of the seeded classes is no supervisor: every query fails.
    QVERIFY(m_env.resetAndLogin());
    // Created after the second login, which replaces the supervisor that init() had logged in.
    SupervisionHttpHelper client;
    SignalLog log(&client);
    client.fetchSubject();
    client.fetchMonitorHost();
    client.fetchCourse();
    QTRY_COMPARE(log.names.size(), 3);
    // The three requests are open at the same time and may be answered in any order; sorting a
    // copy makes the comparison independent of that.
    QStringList names = log.names;
    names.sort();
    QCOMPARE(names, (QStringList{"fetchCourseNetError", "fetchMonitorHostNetError", "fetchSubjectNetError"}));
}

// Follows one class through the list: rooms 5001 and 5002 at first, no change when a student
// enters 60002, one more entry when the teacher does, none added by entering twice, and the first
// two again once the course is over.
void TestSupervisionHttpHelper::aHostAdmittedListsItsClassUntilItIsOver()
{
    // Asks with a new client on each call, so the rooms are those of this moment. A timeout or an
    // error signal gives an empty list, which then fails the caller's comparison. The wait is
    // qWaitFor() because QTRY_COMPARE leaves with a plain return, which a lambda with a result
    // does not allow.
    auto runningRooms = [] {
        SupervisionHttpHelper client;
        SignalLog log(&client);
        client.fetchCourse();
        QList<int> rooms;
        if (!QTest::qWaitFor([&] { return log.names.size() == 1; }, 10000) || log.courses.isEmpty())
            return rooms;
        for (const SupervisionCourseInfo &info : log.courses.at(0))
            rooms << info.room_id;
        return rooms;
    };
    QCOMPARE(runningRooms(), (QList<int>{5001, 5002}));
    // The teacher enters the room of a seeded course not over yet: its class is in progress.
    auto connect = [this](int uid) {
        // Enters the room by posting straight to the sandbox, past the client under test, and
        // returns the code of the answer.
        QNetworkAccessManager network;
        QNetworkRequest request(QUrl(m_env.sandbox().baseUrl(0) + QStringLiteral("connectRoom")));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        const QJsonObject device{{"brand", "b"}, {"model", "m"}, {"ver", "1"}, {"net_type", 5}, {"sys_type", 10}};
        // The device is turned into text first, so "data" travels as a string that itself contains
        // JSON, not as a nested object.
        const QJsonObject body{{"uid", uid},
                               {"roomid", 60002},
                               {"data", QString::fromUtf8(QJsonDocument(device).toJson(QJsonDocument::Compact))}};
        QNetworkReply *reply = network.post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
        // The spy is set up before the event loop runs, so the finished signal cannot be missed.
        QSignalSpy done(reply, &QNetworkReply::finished);
        done.wait(10000);
        // An answer that is late, no JSON or without a numeric code becomes -99, so it cannot pass
        // for the 0 that the callers expect.
        const int code = QJsonDocument::fromJson(reply->readAll()).object().value("code").toInt(-99);
        reply->deleteLater();
        return code;
    };
    // A student entering starts nothing.
    QCOMPARE(connect(10002), 0);
    // The student's entry was accepted with code 0, so the unchanged list is not the result of a
    // refused request.
    QCOMPARE(runningRooms(), (QList<int>{5001, 5002}));
    QCOMPARE(connect(10001), 0);
    // The order counts in this comparison: the new room comes after the seeded ones.
    QCOMPARE(runningRooms(), (QList<int>{5001, 5002, 60002}));
    // Entering again lists it once.
    QCOMPARE(connect(10001), 0);
    QCOMPARE(runningRooms(), (QList<int>{5001, 5002, 60002}));
    // Two days later the course is over.
    m_env.sandbox().control(QStringLiteral("set"), {{"course_clock_offset", 2 * 86400}});
    // The clock was moved by 2 * 86400 = 172800 seconds. Room 60002 drops out, while the two
    // seeded classes remain listed.
    QCOMPARE(runningRooms(), (QList<int>{5001, 5002}));
}

void TestSupervisionHttpHelper::monitorAddress_data()
{
    QTest::addColumn<QJsonObject>("fault");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("addresses");
    QTest::newRow("address without code") << QJsonObject{{"body", QJsonObject{{"service_addr", "10.0.0.2:81"}}}}
                                          << QStringList{"fetchMonitorHostReply"} << QStringList{"10.0.0.2:81"};
    // One empty string and an empty list differ here: the first means that a reply came without an
    // address, the second that no reply signal came at all.
    QTest::newRow("code 0 without address") << QJsonObject{{"body", QJsonObject{{"code", 0}}}}
                                            << QStringList{"fetchMonitorHostReply"} << QStringList{""};
    // A body that is no JSON object is no success with an empty address.
    QTest::newRow("not json") << QJsonObject{{"body", "service_addr=1.2.3.4:5"}}
                              << QStringList{"fetchMonitorHostNetError"} << QStringList{};
    QTest::newRow("empty body") << QJsonObject{{"body", ""}} << QStringList{"fetchMonitorHostNetError"}
                                << QStringList{};
    // Well-formed JSON is not enough, the top level must be an object.
    QTest::newRow("array") << QJsonObject{{"body", QJsonArray{"1.2.3.4:5"}}}
                           << QStringList{"fetchMonitorHostNetError"} << QStringList{};
    // The address is present, but a code other than 0 keeps it from being reported.
    QTest::newRow("code 5") << QJsonObject{{"body", QJsonObject{{"code", 5}, {"service_addr", "1.2.3.4:5"}}}}
                            << QStringList{"fetchMonitorHostNetError"} << QStringList{};
}

void TestSupervisionHttpHelper::monitorAddress()
{
    QFETCH(QJsonObject, fault);
    QVERIFY(m_env.sandbox().setFault(kPrefix + "get_monitor_addr", fault));
    SupervisionHttpHelper client;
    SignalLog log(&client);
    client.fetchMonitorHost();
    QFETCH(QStringList, names);
    QTRY_COMPARE(log.names, names);
    // Needs no wait, because the handler stores the name and the address in one go.
    QTEST(log.addresses, "addresses");
}

// An element without an id neither fails the reply nor drops out: it stays in its place with -1,
// which differs from an id of 0.
void TestSupervisionHttpHelper::subjectWithoutId()
{
    const QJsonObject body{{"code", 0},
                           {"infos", QJsonArray{QJsonObject{{"subject_name", "Art"}},
                                                QJsonObject{{"subject_id", 4}, {"subject_name", "Music"}}}}};
    QVERIFY(m_env.sandbox().setFault(kPrefix + "get_subject", {{"body", body}}));
    SupervisionHttpHelper client;
    SignalLog log(&client);
    client.fetchSubject();
    QTRY_COMPARE(log.names, QStringList{"fetchSubjectFinished"});
    const QVector<SubjectInfo> subjects = log.subjects.at(0);
    QCOMPARE(subjects.size(), 2);
    QCOMPARE(subjects.at(0).subject_id, -1);
    QCOMPARE(subjects.at(0).subject_name, QStringLiteral("Art"));
    QCOMPARE(subjects.at(1).subject_id, 4);
}

// Four elements go in and two come out: rooms 1 and 2 are kept, "C" stops the reading, and room 4
// is lost although it is well formed.
void TestSupervisionHttpHelper::courseElements()
{
    // The second element has no course id; the third is no object and ends the list.
    const QJsonObject body{{"code", 0},
                           {"infos", QJsonArray{QJsonObject{{"room_id", 1}, {"course_id", "A"}},
                                                QJsonObject{{"room_id", 2}, {"nick_name", "n"}, {"host_uid", 9}},
                                                "C", QJsonObject{{"room_id", 4}}}}};
    QVERIFY(m_env.sandbox().setFault(kPrefix + "get_rtclass", {{"body", body}}));
    SupervisionHttpHelper client;
    SignalLog log(&client);
    client.fetchCourse();
    // A broken element does not turn the answer into an error; with code 0 the part read so far is
    // delivered as a success.
    QTRY_COMPARE(log.names, QStringList{"fetchCourseFinished"});
    const QVector<SupervisionCourseInfo> courses = log.courses.at(0);
    QCOMPARE(courses.size(), 2);
    QCOMPARE(courses.at(0).course_id, QStringLiteral("A"));
    QCOMPARE(courses.at(1).course_id, QString());
    QCOMPARE(courses.at(1).room_id, 2);
    QCOMPARE(courses.at(1).nick_name, QStringLiteral("n"));
    QCOMPARE(courses.at(1).host_uid, 9u);
}

void TestSupervisionHttpHelper::courseConverterOrder_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("roomId");
    QTest::addColumn<QString>("courseId");
    QTest::addColumn<unsigned int>("hostUid");
    QTest::newRow("complete") << QByteArray(R"({"room_id":3,"course_id":"X","host_uid":8,"subject":1})") << true << 3
                              << "X" << 8u;
    // host_uid is read last: a bad value before it leaves it at its default.
    QTest::newRow("bad course id") << QByteArray(R"({"room_id":3,"course_id":{},"host_uid":8})") << false << 3 << ""
                                   << 0u;
    // The array [8] is not taken as the number 8. Room and course were read before it and keep 3
    // and "X".
    QTest::newRow("bad host uid") << QByteArray(R"({"room_id":3,"course_id":"X","host_uid":[8]})") << false << 3
                                  << "X" << 0u;
    QTest::newRow("not json") << QByteArray("room_id=3") << false << 0 << "" << 0u;
    // Text and numbers are converted into each other: "12" becomes 12, 77 becomes "77" and "5"
    // becomes 5.
    QTest::newRow("numbers as text") << QByteArray(R"({"room_id":"12","course_id":77,"host_uid":"5"})") << true
                                     << 12 << "77" << 5u;
}

void TestSupervisionHttpHelper::courseConverterOrder()
{
    QFETCH(QByteArray, payload);
    ConverterList<SupervisionCourseInfo> list;
    buildConverters<SupervisionCourseInfo>(list);
    // Pins the number of converters, so adding or removing a member of the record has to be
    // reflected here.
    QCOMPARE(int(list.size()), 6);
    SupervisionCourseInfo info;
    QTEST(parseJson(payload, list, &info), "ok");
    QTEST(info.room_id, "roomId");
    QTEST(info.course_id, "courseId");
    QTEST(info.host_uid, "hostUid");
}

// Delaying an answer by 300 ms keeps the first request open while the second is sent. A client
// that remembered only its latest request would give one signal instead of two. Both signals have
// the same name, so it does not matter which answer comes first.
void TestSupervisionHttpHelper::twoOutstandingRequestsGiveTwoSignals()
{
    QVERIFY(m_env.sandbox().setFault(kPrefix + "get_rtclass", {{"delay_ms", 300}, {"count", 1}}));
    SupervisionHttpHelper client;
    SignalLog log(&client);
    client.fetchCourse();
    client.fetchCourse();
    QTRY_COMPARE(log.names.size(), 2);
    QCOMPARE(log.names, (QStringList{"fetchCourseFinished", "fetchCourseFinished"}));
    // Each signal must carry the full seeded list, not a share of it.
    QCOMPARE(log.courses.at(0).size(), 2);
    QCOMPARE(log.courses.at(1).size(), 2);
}

// Qt Test runs the slots in the order of their declaration, so as the last one this test sees the
// log of those before it. Moved further up, it would cover fewer lines.
void TestSupervisionHttpHelper::logsCarryNoSecrets()
{
    // With an empty log the search below would find nothing and pass without having examined a
    // line.
    QVERIFY(!capturedLog().isEmpty());
    const QString line = m_env.lineWithSecret();
    // An empty string means that no line matched; otherwise the line found becomes the failure
    // message.
    QVERIFY2(line.isEmpty(), qPrintable(line));
}

// The QCoreApplication created here provides the event loop that the network replies and the
// waiting macros need.
QTEST_GUILESS_MAIN(TestSupervisionHttpHelper)
#include "tst_supervisionhttphelper.moc"
