// The course service client against the sandbox: what every request puts on the wire, how
// replies are dispatched and read, and what a failed transfer reports.

#include "orvane/http/coursehttphelper.h"

#include "base/locale.h"
#include "orvane/common/currentusersession.h"
#include "orvane/common/serverurllist.h"
#include "orvane/http/globalnetworkmanager.h"
#include "orvane/http/httperrortext.h"
#include "signallog.h"
#include "tests/support/logcapture.h"
#include "tests/support/sandboxprocess.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

#include <memory>

using OV::Test::LogCapture;
using OV::Test::SandboxProcess;
using OV::Test::SignalLog;

namespace {

// 22 digits, the same length that courseListReadsFixtures() demands of the ids in the list.
const QString kCourse = QStringLiteral("2026121500000000000001");
const QString kCourseApi = QStringLiteral("/api/v1/course/");
const QString kNetdiskApi = QStringLiteral("/api/v1/netdisk/");
const QString kTeacherPhone = QStringLiteral("13800000001");
const QString kStudentPhone = QStringLiteral("13800000002");

// Malformed text gives an empty object instead of an error, which is why requestBodies() first
// checks that the expected body is not empty.
QJsonObject json(const char *text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

// One call per row name of the body table; the records are fixed here.
void call(OV::CourseHttpHelper &c, const QString &what)
{
    // The names double as row tags in requestBodies_data(), so a renamed row needs the same change
    // here. A suffix such as "/cmd1" marks a record whose command differs from the method's usual
    // one.
    if (what == "queryCourseList") {
        // The braces fill the request record by position, so reordering the fields of a record
        // would silently change what these calls send.
        c.queryCourseList({1, kStudentPhone, 1});
    } else if (what == "getCoursePagedMeta") {
        c.getCoursePagedMeta({5});
    } else if (what == "getPageIndexCourse") {
        c.getPageIndexCourse({20, 3});
    } else if (what == "searchCoursePaged") {
        c.searchCoursePaged({"Algebra", 2});
    } else if (what == "getPageIndexSearchResult") {
        c.getPageIndexSearchResult({"Algebra", 10, 7});
    } else if (what == "createCourse") {
        c.createCourse({1765000000, 1766000000, 10001, kTeacherPhone, 2700, "Geometry", 6, "Angles and shapes"});
    } else if (what == "updateCourse") {
        c.updateCourse({kCourse, 1766003600, 3600, "Algebra I, moved", 4, "new time"});
    } else if (what == "setCourseDone") {
        c.setCourseDone({kCourse, OV::CourseOperateRequest::SetCourseDone});
    } else if (what == "setCourseDone/cmd1") {
        c.setCourseDone({kCourse, OV::CourseOperateRequest::DeleteCourse});
    } else if (what == "delCourse") {
        c.delCourse({kCourse, OV::CourseOperateRequest::DeleteCourse});
    } else if (what == "delCourse/cmd2") {
        c.delCourse({kCourse, OV::CourseOperateRequest::SetCourseDone});
    } else if (what == "operateCourse/cmd2") {
        c.operateCourse({kCourse, OV::CourseOperateRequest::SetCourseDone});
    } else if (what == "operateCourse/cmd7") {
        // The cast makes a command outside the named ones, to see what happens to a value the
        // client does not know.
        c.operateCourse({kCourse, OV::CourseOperateRequest::OperateCmd(7)});
    } else if (what == "createTrial") {
        c.createTrial({kTeacherPhone});
    } else if (what == "joinCourse") {
        c.joinCourse({"420001"});
    } else if (what == "fetchCourseInfo") {
        c.fetchCourseInfo({kCourse});
    } else if (what == "queryUser") {
        c.queryUser({kCourse, OV::CourseUserRequest::QueryUser, {"13900000001", "13900000002"}});
    } else if (what == "addUser") {
        c.addUser({kCourse, OV::CourseUserRequest::AddUser, {"13900000001", "13900000002"}});
    } else if (what == "delUser") {
        c.delUser({kCourse, OV::CourseUserRequest::DelUser, {kStudentPhone}});
    } else if (what == "updateUser") {
        c.updateUser({kCourse, OV::CourseUserRequest::UpdateUser, {"13900000003"}});
    } else if (what == "queryUser/cmd9") {
        c.queryUser({kCourse, OV::CourseUserRequest::UserCmd(9), {"13900000001"}});
    } else if (what == "queryMate") {
        c.queryMate({kCourse, OV::CourseMateRequest::QueryMate, "/Lessons/notes.txt", 1, false});
    } else if (what == "queryMate/cmd0") {
        c.queryMate({kCourse, OV::CourseMateRequest::mateCmd(0), "/Lessons/notes.txt", 1, false});
    } else if (what == "setMate") {
        c.setMate({kCourse, OV::CourseMateRequest::SetMate, "/Shared/periodic table.png", 2, true});
    } else if (what == "delMate") {
        c.delMate({kCourse, OV::CourseMateRequest::DelMate, "", 1, false});
    } else if (what == "callName") {
        // The second uid is above the int maximum, so it would turn negative if it passed through
        // a signed 32-bit value.
        c.callName({kCourse, {10002, 4000000000u}});
    } else if (what == "fetchCoursewareMd5") {
        c.fetchCoursewareMd5({10001, "/Lessons/notes.txt"});
    } else if (what == "getCourseReplayPublicUrl") {
        c.getCourseReplayPublicUrl({"https://records.example.com/private/1/class record.mp4", 3600});
    } else if (what == "getPraiseRequest") {
        c.getPraiseRequest({kCourse});
    } else if (what == "givePraiseRequest") {
        c.givePraiseRequest({10002, kCourse});
    } else if (what == "reportEcho") {
        c.reportEcho({kCourse, 60001, 10001, "Sandbox Student", 10002, "Example", "Box 1", 6, 10, true});
    } else {
        // QFAIL returns from this helper only, not from the test that called it; that test then
        // goes on and fails while waiting for a request or a signal.
        QFAIL(qPrintable("no such call " + what));
    }
}

QJsonObject bodyOf(const QJsonValue &request)
{
    // The sandbox keeps the body as text. Parsing it again makes the comparison independent of key
    // order and white space.
    return QJsonDocument::fromJson(request.toObject().value("body").toString().toUtf8()).object();
}

} // namespace

// All tests share one sandbox process, one network manager and one user session, set up in
// initTestCase(). A test makes its own clients, so signals can be tied to the client that asked.
class TestCourseHttpHelper : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void requestBodies_data();
    void requestBodies();
    void courseListReadsFixtures();
    void serviceErrorTexts();
    void pagedHistoryAndSearch();
    void netErrorCarriesCurlCode_data();
    void netErrorCarriesCurlCode();
    void emptyBaseSendsNothing_data();
    void emptyBaseSendsNothing();
    void gzipBodies_data();
    void gzipBodies();
    void badBodies_data();
    void badBodies();
    void twoListsTwoReplies();
    void replyPolicyIsTheClients();
    void praiseAndReplayUrl();
    void replyOutlivingItsClientIsHarmless();
    void logsCarryNoCodesOrSignedUrls();

private:
    void pointAt(const QString &base);

    // Declared before the list, so it is destroyed after it.
    SandboxProcess m_sandbox;
    // The network manager is given the bare pointer, so the list has to stay alive while the
    // network thread runs; cleanupTestCase() ends the thread before this object goes away.
    std::unique_ptr<OV::ServerUrlList> m_list;
};

void TestCourseHttpHelper::initTestCase()
{
    QString error;
    // The sandbox must be up first, as its base URL is needed for the list below. If this fails,
    // QtTest runs none of the tests.
    QVERIFY2(m_sandbox.start(&error), qPrintable(error));
    // The error texts are compared with strings looked up by id, so the table is loaded before any
    // reply is read.
    OV::Locale::instance().Load(QStringLiteral(":/Locales/zh-CN.txt"));
    // A list separate from ServerUrlList::instance(): this one holds the fail-over bases, while
    // pointAt() changes the current base on the shared instance.
    m_list = std::make_unique<OV::ServerUrlList>(QStringList{m_sandbox.baseUrl(0)});
    // Handed over before the thread starts, so the thread does not run without it.
    OV::GlobalNetworkManager::instance()->setFailoverList(m_list.get());
    OV::GlobalNetworkManager::instance()->startThread();
    // The session has to exist before instance() is used for the uid and the token. Phone and uid
    // are those of the host in the course fixtures.
    OV::CurrentUserSession::create(kTeacherPhone);
    OV::CurrentUserSession::instance()->setUid(10001);
    OV::CurrentUserSession::instance()->setToken(QStringLiteral("sandbox-token"));
}

void TestCourseHttpHelper::cleanupTestCase()
{
    // The thread is stopped before the session is destroyed, so no transfer is still running when
    // the session goes.
    OV::GlobalNetworkManager::instance()->exitThread();
    OV::CurrentUserSession::destroy();
}

// QtTest calls this before each data row as well, so a row can count its requests from zero and
// expect exactly one.
void TestCourseHttpHelper::init()
{
    QVERIFY(m_sandbox.reset());
    pointAt(m_sandbox.baseUrl(0));
}

// Runs even when a check has made the test return early, so a base moved by pointAt() does not
// leak into the next test.
void TestCourseHttpHelper::cleanup()
{
    pointAt(m_sandbox.baseUrl(0));
}

void TestCourseHttpHelper::pointAt(const QString &base)
{
    OV::ServerUrlList::instance().SetCurrentUrl(base);
}

void TestCourseHttpHelper::requestBodies_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QJsonObject>("body");
    // An empty signal name sends requestBodies() down the branch that proves silence with a marker
    // request.
    QTest::addColumn<QString>("signal"); // the one signal expected; empty: none at all

    const QString c = kCourseApi;
    QTest::newRow("queryCourseList") << c + "get_user_courses"
                                     << json(R"({"kind":1,"phone_no":"13800000002","version":1})") << "courseListReply";
    // The record holds 5, yet the body carries version 1: the client sets the version itself. The
    // same goes for the 3, 2 and 7 in the next three calls.
    QTest::newRow("getCoursePagedMeta") << c + "history_meta" << json(R"({"version":1})") << "getCoursePagedMetaReply";
    QTest::newRow("getPageIndexCourse") << c + "history_page" << json(R"({"offset":20,"version":1})")
                                        << "getPageIndexCoursesReply";
    QTest::newRow("searchCoursePaged") << c + "search_meta" << json(R"({"course_name":"Algebra","version":1})")
                                       << "searchCoursePagedReply";
    QTest::newRow("getPageIndexSearchResult") << c + "search_page"
                                              << json(R"({"course_name":"Algebra","offset":10,"version":1})")
                                              << "getPageIndexSearchResultReply";
    // The first value of the record, 1765000000, does not appear in the body; the 1766000000 after
    // it goes out as course_time.
    QTest::newRow("createCourse") << c + "create_course"
                                  << json(R"({"create_uid":10001,"create_phone":"13800000001","course_time":1766000000,
                                              "duration":2700,"course_name":"Geometry","limit":6,
                                              "description":"Angles and shapes"})")
                                  << "createCourseReply";
    QTest::newRow("updateCourse") << c + "update_course"
                                  << json(R"({"course_id":"2026121500000000000001","course_time":1766003600,
                                              "duration":3600,"course_name":"Algebra I, moved","limit":4,
                                              "description":"new time"})")
                                  << "updateCourseReply";
    QTest::newRow("setCourseDone") << c + "operate_course"
                                   << json(R"({"course_id":"2026121500000000000001","kind":2})") << "setCourseDoneReply";
    // Each method sets its own command, whatever the record held.
    QTest::newRow("setCourseDone/cmd1") << c + "operate_course"
                                        << json(R"({"course_id":"2026121500000000000001","kind":2})")
                                        << "setCourseDoneReply";
    QTest::newRow("delCourse") << c + "operate_course" << json(R"({"course_id":"2026121500000000000001","kind":1})")
                               << "delCourseReply";
    QTest::newRow("delCourse/cmd2") << c + "operate_course"
                                    << json(R"({"course_id":"2026121500000000000001","kind":1})") << "delCourseReply";
    // operateCourse() sends the command of the record as it is, and the signal follows the
    // command: 2 is reported as setCourseDoneReply, not under a name of its own.
    QTest::newRow("operateCourse/cmd2") << c + "operate_course"
                                        << json(R"({"course_id":"2026121500000000000001","kind":2})")
                                        << "setCourseDoneReply";
    // An unknown command still goes out and is answered, but it has no signal to map to, so the
    // reply is dropped.
    QTest::newRow("operateCourse/cmd7") << c + "operate_course"
                                        << json(R"({"course_id":"2026121500000000000001","kind":7})") << QString();
    QTest::newRow("createTrial") << c + "create_trial" << json(R"({"host_phone":"13800000001"})") << "createTrialReply";
    QTest::newRow("joinCourse") << c + "join_course" << json(R"({"invite_code":"420001"})") << "joinCourseReply";
    QTest::newRow("fetchCourseInfo") << c + "playback_record" << json(R"({"course_id":"2026121500000000000001"})")
                                     << "fetchCourseInfoReply";
    // The record names two phones, but a query sends an empty list; the key itself stays in the
    // body.
    QTest::newRow("queryUser") << c + "operate_users"
                               << json(R"({"course_id":"2026121500000000000001","cmd":3,"phone_nos":[]})")
                               << "queryUserReply";
    // Adding, unlike querying, passes the phones on in the order given.
    QTest::newRow("addUser") << c + "operate_users"
                             << json(R"({"course_id":"2026121500000000000001","cmd":1,
                                         "phone_nos":["13900000001","13900000002"]})")
                             << "addUserReply";
    QTest::newRow("delUser") << c + "operate_users"
                             << json(R"({"course_id":"2026121500000000000001","cmd":2,"phone_nos":["13800000002"]})")
                             << "delUserReply";
    QTest::newRow("updateUser") << c + "operate_users"
                                << json(R"({"course_id":"2026121500000000000001","cmd":4,"phone_nos":["13900000003"]})")
                                << "updateUserReply";
    // Command 9 is not replaced by queryUser(), in contrast to setCourseDone() and delCourse(). It
    // travels unchanged, again with an empty phone list, and the reply raises no signal.
    QTest::newRow("queryUser/cmd9") << c + "operate_users"
                                    << json(R"({"course_id":"2026121500000000000001","cmd":9,"phone_nos":[]})")
                                    << QString();
    QTest::newRow("queryMate") << c + "operate_mates"
                               << json(R"({"course_id":"2026121500000000000001","cmd":3,
                                           "net_path":"/Lessons/notes.txt","biz_type":1,"public":0})")
                               << "queryMateReply";
    // With command 0 the net_path key is missing altogether although the record holds a path, and
    // no signal follows.
    QTest::newRow("queryMate/cmd0") << c + "operate_mates"
                                    << json(R"({"course_id":"2026121500000000000001","cmd":0,"biz_type":1,"public":0})")
                                    << QString();
    // The bool of the record is written as the number 1 or 0 under "public", and the space in the
    // path is sent unescaped.
    QTest::newRow("setMate") << c + "operate_mates"
                             << json(R"({"course_id":"2026121500000000000001","cmd":1,
                                         "net_path":"/Shared/periodic table.png","biz_type":2,"public":1})")
                             << "setMateReply";
    // An empty path is still written as "" here, so an absent key and an empty one are different
    // cases.
    QTest::newRow("delMate") << c + "operate_mates"
                             << json(R"({"course_id":"2026121500000000000001","cmd":2,"net_path":"","biz_type":1,
                                         "public":0})")
                             << "delMateReply";
    // The uids must appear as positive numbers; 4000000000 read as a signed 32-bit value would be
    // -294967296.
    QTest::newRow("callName") << c + "call_name"
                              << json(R"({"course_id":"2026121500000000000001","uids":[10002,4000000000]})")
                              << "callNameReply";
    QTest::newRow("fetchCoursewareMd5") << kNetdiskApi + "preload_md5"
                                        << json(R"({"uid":10001,"net_path":"/Lessons/notes.txt"})")
                                        << "fetchCoursewareMd5Reply";
    QTest::newRow("getCourseReplayPublicUrl") << kNetdiskApi + "get_record_url"
                                              << json(R"({"src_url":"https://records.example.com/private/1/class record.mp4",
                                                          "expire_sec":3600})")
                                              << "getCourseReplayPublicUrlReply";
    QTest::newRow("getPraiseRequest") << c + "get_praise" << json(R"({"course_id":"2026121500000000000001"})")
                                      << "getPraiseReply";
    QTest::newRow("givePraiseRequest") << c + "give_praise"
                                       << json(R"({"uid":10002,"course_id":"2026121500000000000001"})")
                                       << "givePraiseReply";
    // This request spells its keys courseid and roomid without an underscore, nests the device
    // values under "data", and writes headset as a JSON bool, where setMate uses 0 or 1.
    QTest::newRow("reportEcho") << c + "echo_report"
                                << json(R"({"courseid":"2026121500000000000001","roomid":60001,"teacherid":10001,
                                            "user_name":"Sandbox Student","uid":10002,
                                            "data":{"brand":"Example","model":"Box 1","net_type":6,"sys_type":10,
                                                    "headset":true}})")
                                << "reportEchoReply";
}

void TestCourseHttpHelper::requestBodies()
{
    QFETCH(QString, path);
    QFETCH(QJsonObject, body);
    QFETCH(QString, signal);
    // Guards against a typing error in the table: a row whose JSON does not parse would otherwise
    // be compared as an empty object.
    QVERIFY(!body.isEmpty());

    OV::CourseHttpHelper client;
    // Attached before the call, so that a signal raised early would be recorded too.
    SignalLog log(&client);
    // The row tag is the name of the call, so no separate column is needed.
    call(client, QString::fromLatin1(QTest::currentDataTag()));

    // QTRY_COMPARE runs the event loop until the value matches or the time is up. The request
    // leaves asynchronously, so a plain comparison right after the call would be too early.
    QTRY_COMPARE(m_sandbox.requests().size(), 1);
    const QJsonValue seen = m_sandbox.requests().at(0);
    QCOMPARE(seen.toObject().value("path").toString(), path);
    QCOMPARE(bodyOf(seen), body);
    if (signal.isEmpty()) {
        // Give the reply time to arrive and be dropped: a marker request sent after it
        // answers after it.
        OV::CourseHttpHelper marker;
        // The marker is a client of its own with its own log, so its reply cannot appear in the
        // log of the client under test.
        SignalLog markerLog(&marker);
        marker.getPraiseRequest({kCourse});
        QTRY_COMPARE(markerLog.names, QStringList{"getPraiseReply"});
        QCOMPARE(log.names, QStringList());
    } else {
        // The whole list is compared, so an extra signal, such as a net error beside the reply,
        // fails the row as well.
        QTRY_COMPARE(log.names, QStringList{signal});
    }
}

void TestCourseHttpHelper::courseListReadsFixtures()
{
    OV::CourseHttpHelper client;
    // Stays null until the reply arrives; holding the shared pointer keeps the record alive after
    // the signal has returned.
    QSharedPointer<OV::CourseListResponse> got;
    connect(&client, &OV::CourseHttpHelper::courseListReply, this,
            [&got](QSharedPointer<OV::CourseListResponse> r) { got = r; });
    client.queryCourseList({1, kStudentPhone, 1});
    QTRY_VERIFY(got);
    QCOMPARE(got->code, 0);
    QCOMPARE(got->kind, 1);
    // Yesterday's course is history; the six others of the week are coming.
    QVERIFY2(got->course_list.size() >= 5 && got->course_list.size() <= 6,
             qPrintable(QString::number(got->course_list.size())));
    // The size check above has already returned if the list is empty, so first() is valid here.
    const OV::CourseInfo &first = got->course_list.first();
    QCOMPARE(first.host_uid, 10001u);
    QCOMPARE(first.host_account, kTeacherPhone);
    QCOMPARE(first.duration, 2700);
    QCOMPARE(first.invite_code.size(), 6);
    QCOMPARE(first.teacher_info.nick_name, QStringLiteral("Sandbox Teacher"));
    QVERIFY(first.praiseEnabled);
    for (const OV::CourseInfo &course : got->course_list) {
        QCOMPARE(course.course_id.size(), 22);
        // A course may have no replay, in which case the URL is empty. One that is present must
        // not hold a raw space.
        if (!course.mate_info.origin_url.isEmpty())
            QVERIFY2(!course.mate_info.origin_url.contains(' '), qPrintable(course.mate_info.origin_url));
    }
    // The record says success by its code only.
    QCOMPARE(got->error_text, OV::Locale::instance().GetStringFromID("IDS_UNKOWN_ERROR") + ":0");
}

void TestCourseHttpHelper::serviceErrorTexts()
{
    OV::CourseHttpHelper client;
    QSharedPointer<OV::JoinCourseResponse> joined;
    QSharedPointer<OV::GivePraiseResponse> praised;
    connect(&client, &OV::CourseHttpHelper::joinCourseReply, this,
            [&joined](QSharedPointer<OV::JoinCourseResponse> r) { joined = r; });
    connect(&client, &OV::CourseHttpHelper::givePraiseReply, this,
            [&praised](QSharedPointer<OV::GivePraiseResponse> r) { praised = r; });

    // Seven digits, while the codes in the fixtures have six, so this one matches no course and
    // the service answers with code 32.
    client.joinCourse({"0000000"});
    QTRY_VERIFY(joined);
    QCOMPARE(joined->code, 32);
    QCOMPARE(joined->error_text, OV::Locale::instance().GetStringFromID("IDS_SERVER_NOT_FOUND_INVITE_CODE"));

    // The reply is replaced by one with an empty msg, so the text checked below has to come from
    // the code 52 and not from the service.
    QVERIFY(m_sandbox.setFault(kCourseApi + "give_praise", {{"body", json(R"({"code":52,"msg":""})")}}));
    client.givePraiseRequest({10002, kCourse});
    QTRY_VERIFY(praised);
    QCOMPARE(praised->code, 52);
    QCOMPARE(praised->error_text, OV::Locale::instance().GetStringFromID("IDS_PRAISE_REACH_UPPER_LIMIT"));
}

void TestCourseHttpHelper::pagedHistoryAndSearch()
{
    OV::CourseHttpHelper client;
    QSharedPointer<OV::GetCoursePagedMetaResponse> meta;
    QSharedPointer<OV::GetPageIndexSearchResultResponse> search;
    connect(&client, &OV::CourseHttpHelper::getCoursePagedMetaReply, this,
            [&meta](QSharedPointer<OV::GetCoursePagedMetaResponse> r) { meta = r; });
    // Copying the pointer into the local keeps the record after the signal returns, even though
    // the slot takes it by reference.
    connect(&client, &OV::CourseHttpHelper::getPageIndexSearchResultReply, this,
            [&search](QSharedPointer<OV::GetPageIndexSearchResultResponse> &r) { search = r; });
    client.getCoursePagedMeta({0});
    // Sent in lower case while the names begin with "Algebra", so finding a course shows that the
    // search ignores case.
    client.getPageIndexSearchResult({"algebra", 0, 1});
    // Both requests are under way together and are awaited as a pair, so the test does not depend
    // on which reply comes first.
    QTRY_VERIFY(meta && search);
    QCOMPARE(meta->code, 0);
    // Needed by the size formula below: with no courses and no pages it would give 0 - (-1) * 10 =
    // 10 instead of 0.
    QVERIFY(meta->course_total >= 1);
    // The next check builds on this size: 23 courses on 3 pages would leave 23 - 2 * 10 = 3 on the
    // newest page, and 20 courses on 2 pages a full 10.
    QCOMPARE(meta->page_size, 10u);
    // The newest page: what is left after the full older pages.
    QCOMPARE(meta->course_list.size(), int(meta->course_total) - (int(meta->page_total) - 1) * int(meta->page_size));
    // The search looks at past courses only: yesterday's "Algebra I", not the coming "Algebra II".
    QCOMPARE(search->course_total, qint64(1));
    QCOMPARE(search->offset, 0u);
    for (const OV::CourseInfo &course : search->course_list)
        QVERIFY(course.course_name.startsWith(QStringLiteral("Algebra")));
}

void TestCourseHttpHelper::netErrorCarriesCurlCode_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("signal");
    QTest::newRow("course list") << "queryCourseList" << "courseListNetError";
    QTest::newRow("search page") << "getPageIndexSearchResult" << "getPageIndexSearchResultNetError";
    // The record says done but the method is delCourse(), so the failure must be reported as a
    // delete: the signal follows the command the method set.
    QTest::newRow("delete, record says done") << "delCourse/cmd2" << "delCourseNetError";
    QTest::newRow("done") << "setCourseDone" << "setCourseDoneNetError";
    QTest::newRow("add member") << "addUser" << "addUserNetError";
    // A command without a reply signal has no error signal either, so the failure passes in
    // silence.
    QTest::newRow("member cmd out of range") << "queryUser/cmd9" << QString();
    QTest::newRow("courseware md5") << "fetchCoursewareMd5" << "fetchCoursewareMd5NetError";
    QTest::newRow("praise") << "getPraiseRequest" << "getPraiseNetError";
    QTest::newRow("echo") << "reportEcho" << "reportEchoNetError";
}

void TestCourseHttpHelper::netErrorCarriesCurlCode()
{
    QFETCH(QString, what);
    QFETCH(QString, signal);
    // Nothing listens on port 1, and the base is not in the fail-over list: no retry.
    pointAt(QStringLiteral("http://127.0.0.1:1/"));
    OV::CourseHttpHelper client;
    SignalLog log(&client);
    QList<QPair<int, QString>> errors;
    // One recorder serves all the signals connected below. A new row needs its signal connected
    // here too, or the errors list stays empty and the size check fails.
    const auto record = [&errors](int code, const QString &text) { errors << qMakePair(code, text); };
    connect(&client, &OV::CourseHttpHelper::courseListNetError, this, record);
    connect(&client, &OV::CourseHttpHelper::getPageIndexSearchResultNetError, this, record);
    connect(&client, &OV::CourseHttpHelper::delCourseNetError, this, record);
    connect(&client, &OV::CourseHttpHelper::setCourseDoneNetError, this, record);
    connect(&client, &OV::CourseHttpHelper::addUserNetError, this, record);
    connect(&client, &OV::CourseHttpHelper::fetchCoursewareMd5NetError, this, record);
    connect(&client, &OV::CourseHttpHelper::getPraiseNetError, this, record);
    connect(&client, &OV::CourseHttpHelper::reportEchoNetError, this, record);
    call(client, what);
    if (signal.isEmpty()) {
        OV::CourseHttpHelper marker;
        // The marker uses the same dead base, so it fails as well. Once its error is in, the
        // earlier request has had its time to fail.
        QSignalSpy markerErrors(&marker, &OV::CourseHttpHelper::getPraiseNetError);
        marker.getPraiseRequest({kCourse});
        QTRY_COMPARE(markerErrors.count(), 1);
        QCOMPARE(log.names, QStringList());
        return;
    }
    QTRY_COMPARE(log.names, QStringList{signal});
    // One error exactly: a retry that reported twice would show up here.
    QCOMPARE(errors.size(), 1);
    // CURLE_COULDNT_CONNECT.
    QCOMPARE(errors.at(0).first, 7);
    QCOMPARE(errors.at(0).second, QStringLiteral("Couldn't connect to server"));
}

void TestCourseHttpHelper::emptyBaseSendsNothing_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("signal");
    // The calls chosen here send to the same base by different methods, and all must treat a
    // missing base alike.
    QTest::newRow("done") << "setCourseDone" << "setCourseDoneNetError";
    QTest::newRow("delete") << "delCourse" << "delCourseNetError";
    QTest::newRow("echo") << "reportEcho" << "reportEchoNetError";
    QTest::newRow("course list") << "queryCourseList" << "courseListNetError";
}

void TestCourseHttpHelper::emptyBaseSendsNothing()
{
    QFETCH(QString, what);
    QFETCH(QString, signal);
    // With no base there is no URL to transfer to, so the error has to be made up on the client's
    // side.
    pointAt(QString());
    OV::CourseHttpHelper client;
    SignalLog log(&client);
    QList<QPair<int, QString>> errors;
    const auto record = [&errors](int code, const QString &text) { errors << qMakePair(code, text); };
    connect(&client, &OV::CourseHttpHelper::setCourseDoneNetError, this, record);
    connect(&client, &OV::CourseHttpHelper::delCourseNetError, this, record);
    connect(&client, &OV::CourseHttpHelper::reportEchoNetError, this, record);
    connect(&client, &OV::CourseHttpHelper::courseListNetError, this, record);
    call(client, what);
    QCOMPARE(log.names, QStringList()); // never from inside the call
    QTRY_COMPARE(log.names, QStringList{signal});
    // CURLE_URL_MALFORMAT: a missing base is reported through the same signal and with the same
    // kind of code as a real transfer failure.
    QCOMPARE(errors.at(0).first, 3);
    QCOMPARE(errors.at(0).second, QStringLiteral("URL using bad/illegal format or missing URL"));
    QTRY_VERIFY(client.findChildren<QObject *>().isEmpty()); // the stand-in reply is released
    pointAt(m_sandbox.baseUrl(0));
    // Confirms that the error came without a transfer: nothing reached the sandbox since init()
    // reset it.
    QCOMPARE(m_sandbox.requests().size(), 0);
}

void TestCourseHttpHelper::gzipBodies_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("inflated");
    QTest::newRow("course list") << "queryCourseList" << "get_user_courses" << true;
    QTest::newRow("trial") << "createTrial" << "create_trial" << true;
    QTest::newRow("praise") << "getPraiseRequest" << "get_praise" << true;
    QTest::newRow("search page") << "getPageIndexSearchResult" << "search_page" << true;
    // One reply pipeline: these used to be read as sent and failed to parse.
    QTest::newRow("join") << "joinCourse" << "join_course" << true;
    QTest::newRow("fetch") << "fetchCourseInfo" << "playback_record" << true;
}

void TestCourseHttpHelper::gzipBodies()
{
    QFETCH(QString, what);
    QFETCH(QString, path);
    QFETCH(bool, inflated);
    // The sandbox sends the usual body compressed, so a code of 0 below means that it was unpacked
    // before parsing.
    QVERIFY(m_sandbox.setFault(kCourseApi + path, {{"gzip", true}}));
    OV::CourseHttpHelper client;
    QList<int> codes;
    connect(&client, &OV::CourseHttpHelper::courseListReply, this,
            [&codes](QSharedPointer<OV::CourseListResponse> r) { codes << r->code; });
    connect(&client, &OV::CourseHttpHelper::createTrialReply, this,
            [&codes](QSharedPointer<OV::CreateTrialResponse> r) {
                // -2 marks a reply that parsed but lacks its content. Looking at the code alone
                // could miss this; the praise total of 20 is checked in the same way.
                codes << (r->course_info.course_id.isEmpty() ? -2 : r->code);
            });
    connect(&client, &OV::CourseHttpHelper::getPraiseReply, this,
            [&codes](QSharedPointer<OV::GetPraiseResponse> r) { codes << (r->total == 20 ? r->code : -2); });
    connect(&client, &OV::CourseHttpHelper::getPageIndexSearchResultReply, this,
            [&codes](QSharedPointer<OV::GetPageIndexSearchResultResponse> &r) { codes << r->code; });
    connect(&client, &OV::CourseHttpHelper::joinCourseReply, this,
            [&codes](QSharedPointer<OV::JoinCourseResponse> r) { codes << r->code; });
    connect(&client, &OV::CourseHttpHelper::fetchCourseInfoReply, this,
            [&codes](QSharedPointer<OV::FetchCourseInfoResponse> r) { codes << r->code; });
    call(client, what);
    QTRY_COMPARE(codes.size(), 1);
    // -1 is the code of a body that could not be read, the same value that badBodies() expects for
    // an HTML page.
    QCOMPARE(codes.at(0), inflated ? 0 : -1);
}

void TestCourseHttpHelper::badBodies_data()
{
    // QJsonValue lets one column hold plain text, an array or an object as the body to send.
    QTest::addColumn<QJsonValue>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("listSize");
    // An HTTP error status with a body still counts as a reply: courseListReply comes with code
    // -1, not courseListNetError.
    QTest::newRow("text page") << QJsonValue("<html>bad gateway</html>") << 502 << -1 << 0;
    // Valid JSON, but not an object, so it is treated like text that does not parse.
    QTest::newRow("array") << QJsonValue(QJsonArray{1, 2}) << 200 << -1 << 0;
    // The code is still read. The string in place of the list gives an empty list, and the array
    // in place of kind gives 0.
    QTest::newRow("list of wrong type") << QJsonValue(json(R"({"code":0,"course_list":"many","kind":[]})")) << 200 << 0
                                        << 0;
    // The entry is kept with default values rather than dropped, hence a list size of 1.
    QTest::newRow("course of wrong types")
        << QJsonValue(json(R"({"code":0,"course_list":[{"course_info":{"course_id":5,"duration":"x","room_id":[]},
                                                        "mate_info":[],"teacher_info":"t"}]})"))
        << 200 << 0 << 1;
}

void TestCourseHttpHelper::badBodies()
{
    QFETCH(QJsonValue, body);
    QFETCH(int, status);
    QFETCH(int, code);
    QFETCH(int, listSize);
    QVERIFY(m_sandbox.setFault(kCourseApi + "get_user_courses", {{"status", status}, {"body", body}}));
    OV::CourseHttpHelper client;
    QSharedPointer<OV::CourseListResponse> got;
    // Has to stay at zero in all four rows: a body that cannot be read is not a transfer failure.
    QSignalSpy errors(&client, &OV::CourseHttpHelper::courseListNetError);
    connect(&client, &OV::CourseHttpHelper::courseListReply, this,
            [&got](QSharedPointer<OV::CourseListResponse> r) { got = r; });
    client.queryCourseList({1, kStudentPhone, 1});
    QTRY_VERIFY(got);
    QCOMPARE(errors.count(), 0);
    QCOMPARE(got->code, code);
    // The request asked for kind 1, so the 0 shows that kind is read from the reply and not copied
    // from the request.
    QCOMPARE(got->kind, 0);
    QCOMPARE(got->error_text,
             OV::Locale::instance().GetStringFromID("IDS_UNKOWN_ERROR") + QLatin1Char(':') + QString::number(code));
    QCOMPARE(got->course_list.size(), listSize);
    for (const OV::CourseInfo &course : got->course_list) {
        // The number 5 leaves course_id empty here, whereas BasicValueConverter turns a number
        // into text. The list reader is stricter about types than that converter.
        QCOMPARE(course.course_id, QString());
        QCOMPARE(course.duration, 0);
        QCOMPARE(course.room_id, 0u);
    }
}

void TestCourseHttpHelper::twoListsTwoReplies()
{
    OV::CourseHttpHelper client;
    SignalLog log(&client);
    client.queryCourseList({1, kStudentPhone, 1});
    // Sent without waiting for the first, to show that a second call neither cancels nor replaces
    // one that is still running.
    client.queryCourseList({1, kTeacherPhone, 1});
    QTRY_COMPARE(log.names, (QStringList{"courseListReply", "courseListReply"}));
    // Two requests for two replies, so neither answer was shared between the calls.
    QCOMPARE(m_sandbox.requests(kCourseApi + "get_user_courses").size(), 2);
}

void TestCourseHttpHelper::replyPolicyIsTheClients()
{
    // A bound far below the listing's size on one client; the other keeps the defaults.
    OV::CourseHttpHelper bounded;
    OV::ReplyPolicy policy;
    // The listing is far larger than 32 bytes, so the bound is hit while the body is being
    // received.
    policy.maxReplyBytes = 32;
    bounded.setReplyPolicy(policy);
    OV::CourseHttpHelper plain;
    SignalLog boundedLog(&bounded);
    SignalLog plainLog(&plain);
    QList<int> codes;
    // Qt lets a slot take fewer arguments than the signal, so the error text is simply left out.
    connect(&bounded, &OV::CourseHttpHelper::courseListNetError, this, [&codes](int code) { codes << code; });
    bounded.queryCourseList({1, kStudentPhone, 1});
    plain.queryCourseList({1, kStudentPhone, 1});
    // The two transfers may end in either order, so the test waits for the sum and looks at each
    // log afterwards.
    QTRY_COMPARE(boundedLog.names.size() + plainLog.names.size(), 2);
    QCOMPARE(boundedLog.names, QStringList{"courseListNetError"});
    QCOMPARE(codes, QList<int>{23}); // CURLE_WRITE_ERROR: the body was refused
    QCOMPARE(plainLog.names, QStringList{"courseListReply"});
}

void TestCourseHttpHelper::praiseAndReplayUrl()
{
    OV::CourseHttpHelper client;
    QSharedPointer<OV::GetPraiseResponse> praise;
    QSharedPointer<OV::GetCourseReplayPublicUrlResponse> url;
    connect(&client, &OV::CourseHttpHelper::getPraiseReply, this,
            [&praise](QSharedPointer<OV::GetPraiseResponse> r) { praise = r; });
    connect(&client, &OV::CourseHttpHelper::getCourseReplayPublicUrlReply, this,
            [&url](QSharedPointer<OV::GetCourseReplayPublicUrlResponse> &r) { url = r; });
    client.givePraiseRequest({10002, kCourse});
    client.getCourseReplayPublicUrl({"https://records.example.com/private/1/r.mp4", 3600});
    QTRY_VERIFY(url);
    // The private part of the source path becomes public and an expiry is appended. Its value
    // changes from run to run, so only the beginning is compared.
    QVERIFY(url->public_url.startsWith(QStringLiteral("https://records.example.com/public/1/r.mp4?expires=")));
    // Asked after the url reply has come, since the sum checked below counts the praise given
    // above.
    client.getPraiseRequest({kCourse});
    QTRY_VERIFY(praise);
    QCOMPARE(praise->total, 20);
    QCOMPARE(praise->praises.size(), 1);
    // The praise is listed under the uid that was passed to givePraiseRequest(), not under the uid
    // of the session, which is 10001.
    QCOMPARE(praise->praises.at(0).uid, 10002u);
    QCOMPARE(praise->praise_sum, 1); // the fixture's 0 plus the one just given
}

void TestCourseHttpHelper::replyOutlivingItsClientIsHarmless()
{
    // The delay keeps the reply open long enough for the client to be deleted while the transfer
    // is still running.
    QVERIFY(m_sandbox.setFault(kCourseApi + "get_praise", {{"delay_ms", 300}}));
    auto *client = new OV::CourseHttpHelper;
    client->getPraiseRequest({kCourse});
    // Waits until the request has reached the sandbox. Deleting earlier could test a request that
    // was never sent.
    QTRY_COMPARE(m_sandbox.requests().size(), 1);
    delete client; // the reply ends later, with nobody to receive it
    OV::CourseHttpHelper next;
    QSignalSpy replies(&next, &OV::CourseHttpHelper::getPraiseReply);
    QVERIFY(m_sandbox.reset());
    next.getPraiseRequest({kCourse});
    // A second client that gets its answer shows that the network thread survived the deletion.
    QTRY_COMPARE(replies.count(), 1);
}

void TestCourseHttpHelper::logsCarryNoCodesOrSignedUrls()
{
    // Cleared before capturing starts, so the checks do not see lines left by an earlier test.
    LogCapture::clear();
    LogCapture::install();
    OV::CourseHttpHelper client;
    SignalLog log(&client);
    client.joinCourse({"420001"});
    client.fetchCourseInfo({kCourse});
    client.getCourseReplayPublicUrl({"https://records.example.com/private/1/r.mp4", 3600});
    // Waits for the count alone, because the three replies may come in any order.
    QTRY_COMPARE(log.names.size(), 3);
    // Capture ends before the checks, so the output of a failing check does not go into the
    // captured lines.
    LogCapture::uninstall();
    const QStringList lines = LogCapture::lines();
    QVERIFY(log.names.contains("joinCourseReply") && log.names.contains("fetchCourseInfoReply"));
    // An empty capture would pass the loop below without testing anything.
    QVERIFY(!lines.isEmpty());
    for (const QString &line : lines) {
        QVERIFY2(!line.contains(QStringLiteral("420001")), qPrintable(line));
        QVERIFY2(!line.contains(QStringLiteral("sig=")), qPrintable(line));
        // The token set in initTestCase(), which must not show up in the log either.
        QVERIFY2(!line.contains(QStringLiteral("sandbox-token")), qPrintable(line));
    }
    // Shows that the handling of replies was captured as well, so the absence of secrets above is
    // not due to a log that missed it.
    QVERIFY(lines.join('\n').contains(QStringLiteral("slotFetchCourseInfoResponse:")));
}

// Runs with a QCoreApplication, which gives the event loop that the waits and queued signals need
// without requiring a display.
QTEST_GUILESS_MAIN(TestCourseHttpHelper)
#include "tst_coursehttphelper.moc"
