// The statistics poster against the sandbox's statistics service.

#include "orvane/http/statistic.h"

#include "httptestsupport.h"
#include "orvane/common/currentusersession.h"

#include <QJsonArray>
#include <QStandardPaths>
#include <QtTest>

#include <memory>

using namespace OV;
using namespace OV::Test;

namespace {

// Used both to read the recorded requests and to set faults, so it has to equal the path that
// Statistic posts to.
const QString kEventPath = QStringLiteral("/api/v1/statics/new_event");

// Filled by recordLog() and emptied by init(). It is global because a Qt message handler is a
// plain function without an object.
QStringList g_log;
// The handler that was active before the tests; recordLog() passes messages on to it and
// cleanupTestCase() puts it back.
QtMessageHandler g_previous = nullptr;

void recordLog(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // The tests compare the whole list, so output from other code must stay out of it.
    if (message.startsWith(QLatin1String("Statistic::")))
        g_log << QString::number(int(type)) + QLatin1Char(' ') + message;
    if (g_previous && type >= QtWarningMsg)
        g_previous(type, context, message);
}

// Builds an expected entry in the form recordLog() stores, so the two have to change together.
// QtInfoMsg has the value 4, which gives "4 Statistic::PostEvent succeed, event id:10010".
QString logLine(QtMsgType type, const QString &text)
{
    return QString::number(int(type)) + QLatin1Char(' ') + text;
}

// Param1 mixes Chinese text with quotation marks, so a mistake in UTF-8 encoding or JSON escaping
// changes the received body. RoomID is left at its default.
Statistic::EventData chatEvent()
{
    Statistic::EventData event;
    event.EventID = 10010;
    event.UID = 10001;
    event.Param1 = QStringLiteral("大家好 \"quoted\"");
    return event;
}

} // namespace

// Posts events through the Statistic singleton to a sandbox process and judges them by two traces:
// the requests the sandbox recorded and the log lines caught by recordLog(). The environment is
// started once, while the sandbox, the log and the login are renewed before each test and each
// data row. Statistic and the user session are shared objects, so cleanup() has to remove the
// classroom provider and the session or they would leak into the next run.
class TestStatistic final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void defaultsAreEmpty();
    void bodyAndHeaders_data();
    void bodyAndHeaders();
    void nobodyLoggedInSendsNothing();
    void failedRequestLogsOnce_data();
    void failedRequestLogsOnce();

private:
    SandboxProcess m_sandbox;
    // Owns the list whose raw pointer goes to GlobalNetworkManager, so it has to live until the
    // network thread has ended.
    std::unique_ptr<ServerUrlList> m_list;
};

void TestStatistic::initTestCase()
{
    // Sends the standard paths to test directories, so it must come before anything asks for a
    // path; otherwise the user's own files could be touched.
    QStandardPaths::setTestModeEnabled(true);
    QString error;
    QVERIFY2(m_sandbox.start(&error), qPrintable(error));
    // The address is asked for only after the start succeeded. The current URL and the failover
    // list both name this one server, so failover has no other host to turn to.
    ServerUrlList::instance().SetCurrentUrl(m_sandbox.baseUrl(0));
    m_list = std::make_unique<ServerUrlList>(QStringList{m_sandbox.baseUrl(0)});
    GlobalNetworkManager::instance()->setFailoverList(m_list.get());
    GlobalNetworkManager::instance()->startThread();
    // Until this assignment is done g_previous is null although recordLog() may already be called,
    // hence the null test there.
    g_previous = qInstallMessageHandler(recordLog);
}

void TestStatistic::cleanupTestCase()
{
    // The thread ends first, so what it logs on the way out still meets the handler it ran with.
    GlobalNetworkManager::instance()->exitThread();
    qInstallMessageHandler(g_previous);
}

void TestStatistic::init()
{
    // The tests expect exact request counts such as 1, which hold only if nothing recorded earlier
    // remains.
    QVERIFY(m_sandbox.reset());
    g_log.clear();
    CurrentUserSession::create(QStringLiteral("13800000001"));
    CurrentUserSession::instance()->setUid(10001);
    CurrentUserSession::instance()->setToken(QStringLiteral("tok-stat"));
}

void TestStatistic::cleanup()
{
    // The provider would otherwise stay in the singleton and answer for the next row, such as one
    // that expects no classroom.
    Statistic::instance()->setClassroomProvider(nullptr);
    CurrentUserSession::destroy();
}

void TestStatistic::defaultsAreEmpty()
{
    // The ten keys are sent even when empty or 0, and in sorted order, as QJsonObject writes them.
    QCOMPARE(Statistic::eventBody(Statistic::EventData()),
             QByteArray(R"({"ClassID":0,"CourseID":"","EventID":0,"ExtraData":"","Param1":"",)"
                        R"("Param2":"","Param3":"","Result":0,"RoomID":0,"UID":0})"));
}

void TestStatistic::bodyAndHeaders_data()
{
    QTest::addColumn<int>("provider"); // 0 none, 1 open classroom, 2 installed but none open
    QTest::addColumn<int>("roomId");
    QTest::addColumn<QString>("courseId");

    // chatEvent() sets no RoomID, so without classroom data 0 is sent and the course id given by
    // the caller stays.
    QTest::newRow("no classroom window") << 0 << 0 << QStringLiteral("given-course");
    QTest::newRow("classroom window open") << 1 << 4321 << QStringLiteral("course-88");
    QTest::newRow("classroom window closed") << 2 << 0 << QStringLiteral("given-course");
}

void TestStatistic::bodyAndHeaders()
{
    QFETCH(int, provider);
    QFETCH(int, roomId);
    QFETCH(QString, courseId);
    if (provider != 0) {
        // The row number is captured by value because the function is kept by Statistic after this
        // block ends. On false, nothing has been written to out.
        Statistic::instance()->setClassroomProvider([provider](Statistic::ClassroomContext *out) {
            if (provider != 1)
                return false;
            out->roomId = 4321;
            out->courseId = QStringLiteral("course-88");
            return true;
        });
    }

    Statistic::EventData event = chatEvent();
    // The members get values that differ from one another, so two swapped fields cannot go
    // unnoticed.
    event.ClassID = 7;
    event.CourseID = QStringLiteral("given-course");
    event.Result = 3;
    event.Param2 = QStringLiteral("p2");
    event.Param3 = QStringLiteral("p3");
    event.ExtraData = QStringLiteral("x");
    Statistic::instance()->PostEvent(event);

    // PostEvent() returns before the request arrives; this macro runs the event loop and repeats
    // the check until it holds or time runs out.
    QTRY_COMPARE(m_sandbox.requests(kEventPath).size(), 1);
    const QJsonObject request = m_sandbox.requests(kEventPath).at(0).toObject();
    QCOMPARE(request.value("method").toString(), QStringLiteral("POST"));
    const QByteArray body = request.value("body").toString().toUtf8();
    // Compact, and only RoomID and CourseID come from the classroom window.
    QVERIFY2(!body.contains('\n') && !body.contains(": "), body.constData());
    // QJsonObject equality also checks that numbers travel as numbers and texts as strings.
    const QJsonObject expected{
        {"EventID", 10010}, {"UID", 10001}, {"RoomID", roomId}, {"ClassID", 7},
        {"CourseID", courseId}, {"Result", 3}, {"Param1", QStringLiteral("大家好 \"quoted\"")},
        {"Param2", "p2"}, {"Param3", "p3"}, {"ExtraData", "x"}};
    QCOMPARE(bodyObject(body), expected);
    QCOMPARE(headerLines(request, {"ov-uid", "ov-token", "content-type"}),
             QStringList({"ov-uid:10001", "ov-token:tok-stat", "content-type:application/json"}));
    // The sandbox records the request before the client has handled the reply, so the success line
    // needs a wait of its own.
    QTRY_COMPARE(g_log, QStringList({logLine(QtInfoMsg,
                                             "Statistic::PostEvent succeed, event id:10010")}));
}

void TestStatistic::nobodyLoggedInSendsNothing()
{
    CurrentUserSession::destroy();
    Statistic::instance()->PostEvent(chatEvent());
    // No wait here: the line must already be written when PostEvent() returns.
    QCOMPARE(g_log, QStringList({logLine(QtCriticalMsg, "Statistic::PostEvent user config is null")}));

    // A later event after login is the only one the service sees.
    CurrentUserSession::create(QStringLiteral("13800000001"));
    CurrentUserSession::instance()->setUid(10002);
    Statistic::EventData later;
    later.EventID = 10023;
    Statistic::instance()->PostEvent(later);
    // The second line reports the later event's outcome, so its request has been recorded by now
    // and the list can be read without waiting.
    QTRY_COMPARE(g_log.size(), 2);
    const QJsonArray seen = m_sandbox.requests(kEventPath);
    QCOMPARE(seen.size(), 1);
    QCOMPARE(bodyObject(seen.at(0).toObject().value("body").toString().toUtf8()).value("EventID").toInt(),
             10023);
}

void TestStatistic::failedRequestLogsOnce_data()
{
    QTest::addColumn<QJsonObject>("fault");
    QTest::addColumn<QString>("expected");
    // An HTTP error is logged with code 0 and the status in the text, whereas a broken connection
    // carries libcurl's own number and message.
    QTest::newRow("http 500") << QJsonObject{{"status", 500}}
                              << QStringLiteral("Statistic::PostEvent failed, event id: 10010 code:0 msg:HTTP status 500");
    // libcurl's CURLE_GOT_NOTHING.
    QTest::newRow("connection dropped") << QJsonObject{{"drop", true}}
                                        << QStringLiteral("Statistic::PostEvent failed, event id: 10010 code:52 msg:Server returned nothing (no headers, no data)");
}

void TestStatistic::failedRequestLogsOnce()
{
    QFETCH(QJsonObject, fault);
    QFETCH(QString, expected);
    QVERIFY(m_sandbox.setFault(kEventPath, fault));
    Statistic::instance()->PostEvent(chatEvent());
    QTRY_COMPARE(g_log.size(), 1);
    // The failure too is logged at info level.
    QCOMPARE(g_log, QStringList({logLine(QtInfoMsg, expected)}));
    // No retry of its own: a second request would add a line or a logged request.
    const int requestsSeen = m_sandbox.requests(kEventPath).size();
    // The marker goes out after the failure was logged. Only the difference is checked later: the
    // count so far plus one for the marker.
    Statistic::EventData marker;
    marker.EventID = 10024;
    // Replaces the fault on the same path, or the marker would fail as well.
    QVERIFY(m_sandbox.setFault(kEventPath, {{"status", 200}, {"body", QJsonObject{{"code", 0}}}}));
    Statistic::instance()->PostEvent(marker);
    QTRY_COMPARE(g_log.size(), 2);
    QCOMPARE(g_log.at(1), logLine(QtInfoMsg, "Statistic::PostEvent succeed, event id:10024"));
    QCOMPARE(m_sandbox.requests(kEventPath).size(), requestsSeen + 1);
}

QTEST_GUILESS_MAIN(TestStatistic)
#include "tst_statistic.moc"
