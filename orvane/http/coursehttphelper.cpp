/*
 * Turns course requests into JSON posts and gives the answers back through pairs of signals, a
 * typed reply or a network error. A command logs its request, sends it through post() and connects
 * the reply's finished signal to a slot; the slot passes sender(), a SlotStyle and two sinks to
 * handleReply(), which logs, parses, emits and releases. The helper stores nothing about a
 * request, so requests may overlap. Where one endpoint serves several commands, a lambda carries
 * the command to the slot, which picks the signals by it. A slot called outside a signal has no
 * sender and does nothing.
 */
#include "orvane/http/coursehttphelper.h"

#include "orvane/common/serverconfig.h"
#include "orvane/http/httperrortext.h"
#include "orvane/http/httphelperbase.h"
#include "orvane/http/httpreply.h"
#include "orvane/http/httprequest.h"
#include "orvane/http/servicerequest.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <functional>

namespace OV {

namespace {

// How loudly a slot logs a body that arrived; the course list is the one slot set to None, so its
// body stays out of the log.
enum class BodyLog { None, Debug, Info };

// How one reply slot treats its reply.
struct SlotStyle
{
    // Fixed for each slot, not read from the reply: when true, the body goes through gunzip()
    // before it is logged and parsed.
    bool gunzip;
    BodyLog bodyLog;
    // Unused with BodyLog::None, which is why the course list can leave it empty.
    const char *bodyPrefix;
    // Put before the error text in the warning about a failed transfer, which is written whatever
    // bodyLog says.
    const char *failurePrefix;
};

constexpr SlotStyle kCourseList{true, BodyLog::None, "", "slotCourseListReponse error:"};
// The history replies and the search_page reply are logged at debug level, while the search_meta
// reply, in kSearchPaged, is logged at info level.
constexpr SlotStyle kPagedMeta{true, BodyLog::Debug, "slotGetCoursePagedMetaResponse",
                               "slotGetCoursePagedMetaResponse error: "};
constexpr SlotStyle kPageIndex{true, BodyLog::Debug, "slotGetPageIndexCoursesResponse",
                               "slotGetPageIndexCoursesResponse error: "};
constexpr SlotStyle kSearchPaged{true, BodyLog::Info, "slotSearchCoursePagedResponse",
                                 "slotSearchCoursePagedResponse error: "};
constexpr SlotStyle kSearchPage{true, BodyLog::Debug, "slotGetPageIndexSearchResultResponse",
                                "slotGetPageIndexSearchResultResponse error: "};
// Create, update and operate replies are parsed exactly as received, with no gunzip() step.
constexpr SlotStyle kCreate{false, BodyLog::Info, "slotCreateResponse:", "slotCreateResponse error:"};
constexpr SlotStyle kUpdate{false, BodyLog::Info, "slotCourseUpdateResponse:",
                            "slotCourseUpdateResponse error:"};
constexpr SlotStyle kOperate{false, BodyLog::Info, "slotOperateCourseResponse:",
                             "slotOperateCourseResponse error:"};
constexpr SlotStyle kTrial{true, BodyLog::Info, "slotCreateTrialResponse", "slotCreateTrialResponse error: "};
constexpr SlotStyle kJoin{false, BodyLog::Info, "slotJoinCourseResponse:", "slotJoinCourseResponse error:"};
constexpr SlotStyle kFetch{false, BodyLog::Info, "slotFetchCourseInfoResponse:",
                           "slotFetchCourseInfoResponse error:"};
constexpr SlotStyle kUser{false, BodyLog::Info, "slotUserResponse:", "slotUserResponse error:"};
constexpr SlotStyle kMate{false, BodyLog::Info, "slotMateResponse:", "slotMateResponse error:"};
constexpr SlotStyle kCallName{false, BodyLog::Info, "slotCallNameResponse:", "slotCallNameResponse error:"};
constexpr SlotStyle kMd5{false, BodyLog::Info, "slotFetchCoursewareMd5Response:",
                         "slotFetchCoursewareMd5Response error: "};
// The two netdisk replies differ: this one is unzipped and kMd5 is not, so the choice belongs to
// the slot and not to the API base.
constexpr SlotStyle kReplayUrl{true, BodyLog::Info, "slotGetCourseReplayPublicUrlResponse",
                               "slotGetCourseReplayPublicUrlResponse error: "};
constexpr SlotStyle kGetPraise{true, BodyLog::Info, "slotGetPraiseResponse Bytes: ",
                               "slotGetPraiseResponse Error: "};
constexpr SlotStyle kGivePraise{true, BodyLog::Info, "slotGivePraiseResponse Bytes: ",
                                "slotGivePraiseResponse Error: "};
constexpr SlotStyle kEcho{true, BodyLog::Info, "slotReportEchoResponse", "slotReportEchoResponse error: "};

using FailureSink = std::function<void(int, const QString &)>;

// The common reply handling: a transfer failure goes to `failed`, anything that arrived is
// read into a new R and goes to `replied`. Either sink may be empty (a command outside the
// slot's table); the reply is released in every case.
template <typename R>
void handleReply(QObject *sender, const SlotStyle &style,
                 const std::function<void(QSharedPointer<R>)> &replied, const FailureSink &failed)
{
    // The cast gives null both for a null sender and for an object of another type; then nothing
    // is emitted and there is no reply to release.
    auto *reply = qobject_cast<HttpReply *>(sender);
    if (!reply)
        return;
    // Only a failed transfer counts as a failure here. An error that the server reports in its
    // body takes the other branch and reaches `replied`, with its code and error_text for the
    // receiver to test.
    if (reply->curlCode() != 0) {
        const QString text = reply->errorString();
        qWarning().noquote() << style.failurePrefix << text;
        if (failed)
            failed(reply->curlCode(), text);
    } else {
        // Each reply gets a record of its own, shared by pointer, so a queued receiver can still
        // use it after this function has returned.
        auto record = QSharedPointer<R>::create();
        QByteArray body = reply->data();
        if (style.gunzip)
            body = gunzip(body);
        if (style.bodyLog == BodyLog::Info)
            qInfo().noquote() << style.bodyPrefix << loggableBody(*reply, body);
        else if (style.bodyLog == BodyLog::Debug)
            qDebug().noquote() << style.bodyPrefix << loggableBody(*reply, body);
        // Fills the record, code and msg among its fields, so it has to run before error_text is
        // worked out from those two.
        readCourseReply(body, record.data());
        record->error_text = httpErrorText(record->code, record->msg);
        if (replied)
            replied(record);
    }
    // The reply is still emitting finished at this point, so it may only be deleted once control
    // is back in the event loop.
    reply->deleteLater();
}

// Keeps order and duplicates; an empty vector gives an empty JSON array, not null.
QJsonArray stringArray(const QVector<QString> &items)
{
    QJsonArray array;
    for (const QString &item : items)
        array.append(item);
    return array;
}

} // namespace

// So that callers may queue the reply signals and spies may record them.
static void registerCourseReplyTypes()
{
    // The static runs the lambda on the first call only, and other threads wait for it, so each
    // new helper can call this cheaply. Keep the list in step with the signals: a new reply type
    // gets its line here.
    static const bool done = [] {
        qRegisterMetaType<QSharedPointer<CourseListResponse>>();
        qRegisterMetaType<QSharedPointer<CreateCourseResponse>>();
        qRegisterMetaType<QSharedPointer<CourseOperateResponse>>();
        qRegisterMetaType<QSharedPointer<CourseUpdateResponse>>();
        qRegisterMetaType<QSharedPointer<CourseUserResponse>>();
        qRegisterMetaType<QSharedPointer<CourseMateResponse>>();
        qRegisterMetaType<QSharedPointer<CallNameResponse>>();
        qRegisterMetaType<QSharedPointer<JoinCourseResponse>>();
        qRegisterMetaType<QSharedPointer<FetchCoursewareMd5Response>>();
        qRegisterMetaType<QSharedPointer<GetCoursePagedMetaResponse>>();
        qRegisterMetaType<QSharedPointer<GetPageIndexCoursesResponse>>();
        qRegisterMetaType<QSharedPointer<SearchCoursePagedResponse>>();
        qRegisterMetaType<QSharedPointer<GetPageIndexSearchResultResponse>>();
        qRegisterMetaType<QSharedPointer<GetCourseReplayPublicUrlResponse>>();
        qRegisterMetaType<QSharedPointer<FetchCourseInfoResponse>>();
        qRegisterMetaType<QSharedPointer<CreateTrialResponse>>();
        qRegisterMetaType<QSharedPointer<CourseBaseResponse>>();
        qRegisterMetaType<QSharedPointer<GetPraiseResponse>>();
        qRegisterMetaType<QSharedPointer<GivePraiseResponse>>();
        qRegisterMetaType<CourseInfo>();
        return true;
    }();
    Q_UNUSED(done)
}

CourseHttpHelper::CourseHttpHelper(QObject *parent)
    : QObject(parent)
{
    // Done in the constructor, so the types are known before this object can emit a reply.
    registerCourseReplyTypes();
}

// Sends the request for each of the commands below. The API bases end in a slash and `endpoint`
// has none in front: "api/v1/course/" and "join_course" give "api/v1/course/join_course". The base
// is asked for on each call, so in production, after the fail-over list has rotated, the next
// request uses the new front entry.
HttpReply *CourseHttpHelper::post(BaseKind base, const char *endpoint, const QJsonObject &body)
{
    const ServerConfig &config = ServerConfig::instance();
    const QString url = (base == BaseKind::NetdiskApi ? config.GetNetdiskApiUrl() : config.GetCourseApiUrl())
                        + QLatin1String(endpoint);
    const QByteArray text = QJsonDocument(body).toJson(QJsonDocument::Compact);
    // Callers connect to finished only after they have the returned reply, so that signal must not
    // be emitted before this returns.
    return postServiceRequest(withReplyPolicy(makeServiceRequest(url, text)), this);
}

// ---------------------------------------------------------------- course lists

void CourseHttpHelper::queryCourseList(const CourseListRequest &request)
{
    // kind and version are sent as the caller set them; the history and search commands below send
    // a fixed version of 1 instead.
    qInfo() << "queryCourseList" << " kind:" << request.kind << " account:" << request.phone_no;
    HttpReply *reply = post(BaseKind::CourseApi, "get_user_courses",
                            {{"kind", request.kind}, {"phone_no", request.phone_no}, {"version", request.version}});
    connect(reply, &HttpReply::finished, this, &CourseHttpHelper::slotCourseListReponse);
}

void CourseHttpHelper::getCoursePagedMeta(const GetCoursePagedMetaRequest &request)
{
    qInfo() << "getCoursePagedMeta, type: " << request.type;
    HttpReply *reply = post(BaseKind::CourseApi, "history_meta", {{"version", 1}});
    connect(reply, &HttpReply::finished, this, &CourseHttpHelper::slotGetCoursePagedMetaResponse);
}

void CourseHttpHelper::getPageIndexCourse(const GetPageIndexCoursesRequest &request)
{
    qInfo() << "getPageIndexCourse, index: " << request.offset << " ,version: " << request.version;
    HttpReply *reply = post(BaseKind::CourseApi, "history_page",
                            {{"offset", qint64(request.offset)}, {"version", 1}});
    connect(reply, &HttpReply::finished, this, &CourseHttpHelper::slotGetPageIndexCoursesResponse);
}

void CourseHttpHelper::searchCoursePaged(const SearchCoursePagedRequest &request)
{
    qInfo() << "searchCoursePaged, course name: " << request.course_name << " ,version: " << request.version;
    HttpReply *reply = post(BaseKind::CourseApi, "search_meta",
                            {{"course_name", request.course_name}, {"version", 1}});
    connect(reply, &HttpReply::finished, this, &CourseHttpHelper::slotSearchCoursePagedResponse);
}

void CourseHttpHelper::getPageIndexSearchResult(const GetPageIndexSearchResultRequest &request)
{
    qInfo() << "getPageIndexSearchResult, course name: " << request.course_name << " ,offset: " << request.offset
            << " ,version: " << request.version;
    // The helper remembers no search, so the course name has to be given again with each offset.
    HttpReply *reply = post(BaseKind::CourseApi, "search_page",
                            {{"course_name", request.course_name}, {"offset", qint64(request.offset)}, {"version", 1}});
    connect(reply, &HttpReply::finished, this, &CourseHttpHelper::slotGetPageIndexSearchResultResponse);
}

// ---------------------------------------------------------------- course management

void CourseHttpHelper::createCourse(const CreateCourseRequest &request)
{
    qInfo() << "createCourse" << " create_time:" << request.create_time << " couse_time:" << request.course_time
            << " uid:" << request.create_uid << " phone:" << request.create_phone << " duration:" << request.duration
            << " name:" << request.course_name << " limit:" << request.limit << " description:" << request.description;
    // create_time goes to the log only; the body carries the time of the course itself, its
    // duration and its limit.
    HttpReply *reply = post(BaseKind::CourseApi, "create_course",
                            {{"create_uid", qint64(request.create_uid)},
                             {"create_phone", request.create_phone},
                             {"course_time", request.course_time},
                             {"duration", request.duration},
                             {"course_name", request.course_name},
                             {"limit", qint64(request.limit)},
                             {"description", request.description}});
    connect(reply, &HttpReply::finished, this, &CourseHttpHelper::slotCreateResponse);
}

void CourseHttpHelper::updateCourse(const CourseUpdateRequest &request)
{
    qInfo() << "updateCourse" << " id:" << request.course_id << " time:" << request.course_time
            << " duration:" << request.duration << " name:" << request.course_name << " limit:" << request.limit
            << " description:" << request.description;
    // All fields go out on each update, with no mark for unchanged ones, so a caller that changes
    // only the name still has to fill in the rest.
    HttpReply *reply = post(BaseKind::CourseApi, "update_course",
                            {{"course_id", request.course_id},
                             {"course_time", request.course_time},
                             {"duration", request.duration},
                             {"course_name", request.course_name},
                             {"limit", qint64(request.limit)},
                             {"description", request.description}});
    connect(reply, &HttpReply::finished, this, &CourseHttpHelper::slotCourseUpdateResponse);
}

// Takes the command from the request. delCourse() and setCourseDone() end here as well, so each of
// those writes two log lines. A command other than their two is still sent, but its answer raises
// no signal.
void CourseHttpHelper::operateCourse(const CourseOperateRequest &request)
{
    qInfo() << "operateCourse, " << "course id:" << request.course_id << ", operation: " << int(request.cmd);
    sendOperateCourse(request);
}

void CourseHttpHelper::delCourse(const CourseOperateRequest &request)
{
    qInfo() << "delCourse" << " id:" << request.course_id;
    // The copy lets the command be set whatever the caller put in cmd; otherwise a wrong cmd would
    // both be sent and choose the wrong reply signal.
    CourseOperateRequest copy = request;
    copy.cmd = CourseOperateRequest::DeleteCourse;
    operateCourse(copy);
}

void CourseHttpHelper::setCourseDone(const CourseOperateRequest &request)
{
    qInfo() << "setCourseDone" << " id:" << request.course_id;
    // Same scheme as delCourse(): the command is forced here, so only course_id has to be right in
    // the request.
    CourseOperateRequest copy = request;
    copy.cmd = CourseOperateRequest::SetCourseDone;
    operateCourse(copy);
}

void CourseHttpHelper::sendOperateCourse(const CourseOperateRequest &request)
{
    // The course service host alone is empty in production; the course API base always
    // points at the service.
    HttpReply *reply = post(BaseKind::CourseApi, "operate_course",
                            {{"course_id", request.course_id}, {"kind", int(request.cmd)}});
    // Copied because the answer comes after this call returns, when `request`, a reference, may be
    // gone.
    const CourseOperateRequest::OperateCmd cmd = request.cmd;
    // Nothing read from the reply tells which command it answers, so the lambda brings it along.
    // `this` as the context object drops the connection when the helper is destroyed and lets
    // sender() find the reply inside the slot.
    connect(reply, &HttpReply::finished, this, [this, cmd] { slotOperateCourseResponse(cmd); });
}

void CourseHttpHelper::createTrial(const CreateTrialRequest &request)
{
    qInfo() << "createTrial, host phone: " << request.host_phone;
    HttpReply *reply = post(BaseKind::CourseApi, "create_trial", {{"host_phone", request.host_phone}});
    connect(reply, &HttpReply::finished, this, &CourseHttpHelper::slotCreateTrialResponse);
}

void CourseHttpHelper::joinCourse(const JoinCourseRequest &request)
{
    // The invitation code admits anyone to the course: only its length is logged.
    qInfo() << "joinCourse, inviteCode:" << QStringLiteral("<%1 chars>").arg(request.invite_code.size());
    HttpReply *reply = post(BaseKind::CourseApi, "join_course", {{"invite_code", request.invite_code}});
    connect(reply, &HttpReply::finished, this, &CourseHttpHelper::slotJoinCourseResponse);
}

void CourseHttpHelper::fetchCourseInfo(const FetchCourseInfoRequest &request)
{
    qInfo() << "fetchCourseInfo, course id: " << request.course_id;
    HttpReply *reply = post(BaseKind::CourseApi, "playback_record", {{"course_id", request.course_id}});
    connect(reply, &HttpReply::finished, this, &CourseHttpHelper::slotFetchCourseInfoResponse);
}

// ---------------------------------------------------------------- members, courseware, praise

void CourseHttpHelper::queryUser(const CourseUserRequest &request)
{
    // queryUser(), addUser(), updateUser() and delUser() differ in their log text alone. None sets
    // cmd, so unlike delCourse() they send what the caller filled in, and the answer follows it
    // too: delUser() with cmd AddUser sends AddUser and ends in addUserReply.
    qInfo() << "queryUser" << " id:" << request.course_id << " cmd" << int(request.cmd) << " phone_nos:"
            << request.phone_nos;
    sendUserRequest(request);
}

void CourseHttpHelper::addUser(const CourseUserRequest &request)
{
    qInfo() << "addUser" << " id:" << request.course_id << " cmd" << int(request.cmd) << " phone_nos:"
            << request.phone_nos;
    sendUserRequest(request);
}

void CourseHttpHelper::updateUser(const CourseUserRequest &request)
{
    qInfo() << "updateUser" << " id:" << request.course_id << " cmd" << int(request.cmd) << " phone_nos:"
            << request.phone_nos;
    sendUserRequest(request);
}

void CourseHttpHelper::delUser(const CourseUserRequest &request)
{
    qInfo() << "delUser" << " id:" << request.course_id << " cmd" << int(request.cmd) << " phone_nos:"
            << request.phone_nos;
    sendUserRequest(request);
}

void CourseHttpHelper::sendUserRequest(const CourseUserRequest &request)
{
    const int cmd = int(request.cmd);
    // Commands 1, 2 and 4 send the phone numbers. With 3 or any other value the phone_nos key
    // stays in the body with an empty array, whatever the request holds.
    const bool carriesPhones = cmd == 1 || cmd == 2 || cmd == 4;
    HttpReply *reply = post(BaseKind::CourseApi, "operate_users",
                            {{"course_id", request.course_id},
                             {"cmd", cmd},
                             {"phone_nos", carriesPhones ? stringArray(request.phone_nos) : QJsonArray()}});
    // Chooses the signal pair in slotUserResponse() once the answer is in; taken by value, as
    // `request` may not live that long.
    const CourseUserRequest::UserCmd userCmd = request.cmd;
    connect(reply, &HttpReply::finished, this, [this, userCmd] { slotUserResponse(userCmd); });
}

// The three mate calls do the same thing: the request's cmd decides what the service is asked and
// which signal answers, not the name of the method called.
void CourseHttpHelper::queryMate(const CourseMateRequest &request)
{
    sendMateRequest(request);
}

void CourseHttpHelper::setMate(const CourseMateRequest &request)
{
    sendMateRequest(request);
}

void CourseHttpHelper::delMate(const CourseMateRequest &request)
{
    sendMateRequest(request);
}

void CourseHttpHelper::sendMateRequest(const CourseMateRequest &request)
{
    qInfo() << "updateMates" << " id:" << request.course_id << " cmd" << int(request.cmd) << " file_paths:"
            << request.net_path;
    const int cmd = int(request.cmd);
    // Built in steps since net_path depends on the command. For cmd 1 to 3 the key is present,
    // even if empty; for other values it is left out entirely, where the user request would send
    // an empty array.
    QJsonObject body{{"course_id", request.course_id}, {"cmd", cmd}};
    if (cmd >= 1 && cmd <= 3)
        body.insert(QStringLiteral("net_path"), request.net_path);
    body.insert(QStringLiteral("biz_type"), request.biz_type);
    // Sent as the number 1 or 0, not as a JSON true or false.
    body.insert(QStringLiteral("public"), request.isPublic ? 1 : 0);
    HttpReply *reply = post(BaseKind::CourseApi, "operate_mates", body);
    const CourseMateRequest::mateCmd mateCmd = request.cmd;
    connect(reply, &HttpReply::finished, this, [this, mateCmd] { slotMateResponse(mateCmd); });
}

void CourseHttpHelper::callName(const CallNameRequest &request)
{
    qInfo() << "callName, course id: " << request.course_id;
    QJsonArray uids;
    // A quint32 can exceed the range of int: 3000000000 stays itself as qint64 but would turn
    // negative in a 32-bit int.
    for (quint32 uid : request.uids)
        uids.append(qint64(uid));
    HttpReply *reply = post(BaseKind::CourseApi, "call_name", {{"course_id", request.course_id}, {"uids", uids}});
    connect(reply, &HttpReply::finished, this, &CourseHttpHelper::slotCallNameResponse);
}

void CourseHttpHelper::fetchCoursewareMd5(const FetchCoursewareMd5Request &request)
{
    qInfo() << "fetchCoursewareMd5, uid: " << request.uid << ", net path: " << request.net_path;
    // This command and getCourseReplayPublicUrl() are the two that go to the netdisk API; the rest
    // use the course API.
    HttpReply *reply = post(BaseKind::NetdiskApi, "preload_md5",
                            {{"uid", qint64(request.uid)}, {"net_path", request.net_path}});
    connect(reply, &HttpReply::finished, this, &CourseHttpHelper::slotFetchCoursewareMd5Response);
}

void CourseHttpHelper::getCourseReplayPublicUrl(const GetCourseReplayPublicUrlRequest &request)
{
    qInfo() << "getCourseReplayPublicUrl, private url: " << request.src_url << ", expire sec: "
            << request.expire_sec;
    HttpReply *reply = post(BaseKind::NetdiskApi, "get_record_url",
                            {{"src_url", request.src_url}, {"expire_sec", request.expire_sec}});
    connect(reply, &HttpReply::finished, this, &CourseHttpHelper::slotGetCourseReplayPublicUrlResponse);
}

void CourseHttpHelper::getPraiseRequest(const GetPraiseRequest &request)
{
    qInfo() << "getPraiseRequest, course id: " << request.course_id;
    // Asks about the course as a whole, so no uid is sent; givePraiseRequest() below sends both.
    HttpReply *reply = post(BaseKind::CourseApi, "get_praise", {{"course_id", request.course_id}});
    connect(reply, &HttpReply::finished, this, &CourseHttpHelper::slotGetPraiseResponse);
}

void CourseHttpHelper::givePraiseRequest(const GivePraiseRequest &request)
{
    qInfo() << "givePraiseRequest, uid: " << request.uid << ",course id: " << request.course_id;
    HttpReply *reply = post(BaseKind::CourseApi, "give_praise",
                            {{"uid", request.uid}, {"course_id", request.course_id}});
    connect(reply, &HttpReply::finished, this, &CourseHttpHelper::slotGivePraiseResponse);
}

void CourseHttpHelper::reportEcho(const EchoReportRequest &request)
{
    qInfo() << "reportEcho, course id: " << request.courseid << ",room id: " << request.roomid
            << ",teacher_id: " << request.teacherid << ",uid: " << request.uid;
    // The device and network details go in an object of their own under "data"; they and user_name
    // are left out of the log line above.
    const QJsonObject data{{"brand", request.brand},
                           {"model", request.model},
                           {"net_type", request.net_type},
                           {"sys_type", request.sys_type},
                           {"headset", request.headset}};
    // Like operate_course: the course API base, never the bare course service host.
    HttpReply *reply = post(BaseKind::CourseApi, "echo_report",
                            {{"courseid", request.courseid},
                             {"roomid", qint64(request.roomid)},
                             {"teacherid", qint64(request.teacherid)},
                             {"user_name", request.user_name},
                             {"uid", qint64(request.uid)},
                             {"data", data}});
    connect(reply, &HttpReply::finished, this, &CourseHttpHelper::slotReportEchoResponse);
}

// ---------------------------------------------------------------- reply slots

#define OV_COURSE_SINKS(Type, replySignal, errorSignal)                                                         \
    std::function<void(QSharedPointer<Type>)>([this](QSharedPointer<Type> r) { emit replySignal(r); }),        \
        FailureSink([this](int code, const QString &text) { emit errorSignal(code, text); })

// Joins a style to a signal pair, as the other plain slots below do. OV_COURSE_SINKS expands to
// two arguments, the reply sink and the failure sink, and so fills the last two parameters of
// handleReply(). sender() is read here since it is protected in QObject, out of reach of that free
// function.
void CourseHttpHelper::slotCourseUpdateResponse()
{
    handleReply<CourseUpdateResponse>(sender(), kUpdate,
                                      OV_COURSE_SINKS(CourseUpdateResponse, updateCourseReply, updateCourseNetError));
}

void CourseHttpHelper::slotOperateCourseResponse(CourseOperateRequest::OperateCmd cmd)
{
    // Called from a function object: the reply is still the sender of its finished signal.
    switch (cmd) {
    case CourseOperateRequest::DeleteCourse:
        handleReply<CourseOperateResponse>(sender(), kOperate,
                                           OV_COURSE_SINKS(CourseOperateResponse, delCourseReply, delCourseNetError));
        break;
    case CourseOperateRequest::SetCourseDone:
        handleReply<CourseOperateResponse>(
            sender(), kOperate, OV_COURSE_SINKS(CourseOperateResponse, setCourseDoneReply, setCourseDoneNetError));
        break;
    // Reached when operateCourse() was called with some other command. With empty sinks the answer
    // is still logged, parsed and released, but nobody is signalled.
    default:
        handleReply<CourseOperateResponse>(sender(), kOperate, {}, {});
        break;
    }
}

void CourseHttpHelper::slotCreateResponse()
{
    handleReply<CreateCourseResponse>(sender(), kCreate,
                                      OV_COURSE_SINKS(CreateCourseResponse, createCourseReply, createCourseNetError));
}

// The command comes from the request that was sent, not from the answer, so the signal matches
// what was asked even with several user requests under way.
void CourseHttpHelper::slotUserResponse(CourseUserRequest::UserCmd cmd)
{
    switch (cmd) {
    case CourseUserRequest::AddUser:
        handleReply<CourseUserResponse>(sender(), kUser, OV_COURSE_SINKS(CourseUserResponse, addUserReply, addUserNetError));
        break;
    case CourseUserRequest::DelUser:
        handleReply<CourseUserResponse>(sender(), kUser, OV_COURSE_SINKS(CourseUserResponse, delUserReply, delUserNetError));
        break;
    case CourseUserRequest::QueryUser:
        handleReply<CourseUserResponse>(sender(), kUser,
                                        OV_COURSE_SINKS(CourseUserResponse, queryUserReply, queryUserNetError));
        break;
    case CourseUserRequest::UpdateUser:
        handleReply<CourseUserResponse>(sender(), kUser,
                                        OV_COURSE_SINKS(CourseUserResponse, updateUserReply, updateUserNetError));
        break;
    // No signal fits an unlisted command; handleReply() is still needed, as it releases the reply.
    default:
        handleReply<CourseUserResponse>(sender(), kUser, {}, {});
        break;
    }
}

// Works like slotUserResponse() for the mate commands: a failed SetMate transfer gives
// setMateNetError, an answered one setMateReply.
void CourseHttpHelper::slotMateResponse(CourseMateRequest::mateCmd cmd)
{
    switch (cmd) {
    case CourseMateRequest::SetMate:
        handleReply<CourseMateResponse>(sender(), kMate, OV_COURSE_SINKS(CourseMateResponse, setMateReply, setMateNetError));
        break;
    case CourseMateRequest::DelMate:
        handleReply<CourseMateResponse>(sender(), kMate, OV_COURSE_SINKS(CourseMateResponse, delMateReply, delMateNetError));
        break;
    case CourseMateRequest::QueryMate:
        handleReply<CourseMateResponse>(sender(), kMate,
                                        OV_COURSE_SINKS(CourseMateResponse, queryMateReply, queryMateNetError));
        break;
    // As for users, the reply is logged and released without a signal.
    default:
        handleReply<CourseMateResponse>(sender(), kMate, {}, {});
        break;
    }
}

void CourseHttpHelper::slotCourseListReponse()
{
    handleReply<CourseListResponse>(sender(), kCourseList,
                                    OV_COURSE_SINKS(CourseListResponse, courseListReply, courseListNetError));
}

void CourseHttpHelper::slotCallNameResponse()
{
    handleReply<CallNameResponse>(sender(), kCallName, OV_COURSE_SINKS(CallNameResponse, callNameReply, callNameNetError));
}

// If the transfer stops with curl code 28, a timeout, joinCourseNetError carries 28 and the error
// text. A refusal written in the reply body arrives as joinCourseReply instead.
void CourseHttpHelper::slotJoinCourseResponse()
{
    handleReply<JoinCourseResponse>(sender(), kJoin, OV_COURSE_SINKS(JoinCourseResponse, joinCourseReply, joinCourseNetError));
}

void CourseHttpHelper::slotFetchCourseInfoResponse()
{
    handleReply<FetchCourseInfoResponse>(
        sender(), kFetch, OV_COURSE_SINKS(FetchCourseInfoResponse, fetchCourseInfoReply, fetchCourseInfoNetError));
}

void CourseHttpHelper::slotFetchCoursewareMd5Response()
{
    handleReply<FetchCoursewareMd5Response>(
        sender(), kMd5,
        OV_COURSE_SINKS(FetchCoursewareMd5Response, fetchCoursewareMd5Reply, fetchCoursewareMd5NetError));
}

void CourseHttpHelper::slotGetCoursePagedMetaResponse()
{
    handleReply<GetCoursePagedMetaResponse>(
        sender(), kPagedMeta,
        OV_COURSE_SINKS(GetCoursePagedMetaResponse, getCoursePagedMetaReply, getCoursePagedMetaNetError));
}

// A page is not tied to its request here: the offset is not passed to the slot, so a receiver with
// several pages under way must rely on what the record holds.
void CourseHttpHelper::slotGetPageIndexCoursesResponse()
{
    handleReply<GetPageIndexCoursesResponse>(
        sender(), kPageIndex,
        OV_COURSE_SINKS(GetPageIndexCoursesResponse, getPageIndexCoursesReply, getPageIndexCoursesNetError));
}

void CourseHttpHelper::slotSearchCoursePagedResponse()
{
    handleReply<SearchCoursePagedResponse>(
        sender(), kSearchPaged,
        OV_COURSE_SINKS(SearchCoursePagedResponse, searchCoursePagedReply, searchCoursePagedNetError));
}

// As with the history pages, neither the course name nor the offset of the request comes back with
// the signal.
void CourseHttpHelper::slotGetPageIndexSearchResultResponse()
{
    handleReply<GetPageIndexSearchResultResponse>(
        sender(), kSearchPage,
        OV_COURSE_SINKS(GetPageIndexSearchResultResponse, getPageIndexSearchResultReply,
                        getPageIndexSearchResultNetError));
}

void CourseHttpHelper::slotGetCourseReplayPublicUrlResponse()
{
    handleReply<GetCourseReplayPublicUrlResponse>(
        sender(), kReplayUrl,
        OV_COURSE_SINKS(GetCourseReplayPublicUrlResponse, getCourseReplayPublicUrlReply,
                        getCourseReplayPublicUrlNetError));
}

void CourseHttpHelper::slotCreateTrialResponse()
{
    handleReply<CreateTrialResponse>(sender(), kTrial,
                                     OV_COURSE_SINKS(CreateTrialResponse, createTrialReply, createTrialNetError));
}

// The report has no record type of its own, so its answer is read into CourseBaseResponse.
void CourseHttpHelper::slotReportEchoResponse()
{
    handleReply<CourseBaseResponse>(sender(), kEcho, OV_COURSE_SINKS(CourseBaseResponse, reportEchoReply, reportEchoNetError));
}

// The log prefix of this style ends in "Bytes: ", but what follows it is the unzipped body, not
// its size.
void CourseHttpHelper::slotGetPraiseResponse()
{
    handleReply<GetPraiseResponse>(sender(), kGetPraise, OV_COURSE_SINKS(GetPraiseResponse, getPraiseReply, getPraiseNetError));
}

void CourseHttpHelper::slotGivePraiseResponse()
{
    handleReply<GivePraiseResponse>(sender(), kGivePraise,
                                    OV_COURSE_SINKS(GivePraiseResponse, givePraiseReply, givePraiseNetError));
}

#undef OV_COURSE_SINKS

} // namespace OV
