/*
 * Turns request records into calls to a course service and hands the answers back as Qt signals. A
 * caller fills a record and passes it to the matching public method, which returns nothing: the
 * outcome arrives in a Reply signal, or in its paired NetError signal when the transfer fails.
 * Delete and done commands share one record and one response slot, as do the member commands and
 * the courseware commands, and there cmd selects the signal pair. The signal arguments hold no
 * request id, so two calls of one kind can't be matched to their answers by the signal alone.
 */
#pragma once

#include "orvane/http/courseinfo.h"
#include "orvane/http/replypolicy.h"

#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QVector>

namespace OV {

// A forward declaration is enough because the header only names a pointer to it; code that calls
// its members needs the full type.
class HttpReply;

// ---------------------------------------------------------------- request records

struct CourseListRequest
{
    // Numeric fields have initializers in these records because a plain int left unset would hold
    // an indeterminate value and could be sent that way. QString and QVector members start empty
    // by themselves.
    int kind = 0;
    QString phone_no; // the user's account
    int version = 0;
};

struct GetCoursePagedMetaRequest
{
    int type = 0; // only logged
};

struct GetPageIndexCoursesRequest
{
    quint32 offset = 0;
    // A caller that sets 3 here still sends 1, so this field can't be used to select another
    // protocol version.
    int version = 0; // only logged: the wire always carries 1
};

struct SearchCoursePagedRequest
{
    QString course_name;
    int version = 0; // only logged
};

struct GetPageIndexSearchResultRequest
{
    QString course_name;
    // Unsigned, so a negative int assigned here wraps: -1 becomes 4294967295 instead of being
    // refused.
    quint32 offset = 0;
    int version = 0; // only logged
};

struct CreateCourseRequest
{
    qint64 create_time = 0; // only logged
    qint64 course_time = 0;
    quint32 create_uid = 0;
    QString create_phone;
    int duration = 0;
    QString course_name;
    quint32 limit = 0;
    QString description;
};

// The record has no flag for a field left unset. A duration of 0 or an empty description looks the
// same whether it was chosen or forgotten, so fill in the current values of the fields that are
// not meant to change.
struct CourseUpdateRequest
{
    QString course_id;
    qint64 course_time = 0;
    int duration = 0;
    QString course_name;
    quint32 limit = 0;
    QString description;
};

struct CourseOperateRequest
{
    // The command enumerations have a fixed underlying type: a number from a caller may be
    // any int, and is sent as it is.
    enum OperateCmd : int {
        DeleteCourse = 1,
        SetCourseDone = 2,
    };
    QString course_id;
    // The default is the destructive command: a record given to operateCourse with only course_id
    // filled in asks for a deletion. Set cmd explicitly there.
    OperateCmd cmd = DeleteCourse;
};

struct CreateTrialRequest
{
    QString host_phone;
};

struct JoinCourseRequest
{
    QString invite_code;
};

struct FetchCourseInfoRequest
{
    QString course_id;
};

// Serves four operations on the members of one course. Members are given by phone number here,
// while CallNameRequest takes numeric uids, so the two lists are not interchangeable.
struct CourseUserRequest
{
    enum UserCmd : int {
        AddUser = 1,
        DelUser = 2,
        QueryUser = 3,
        UpdateUser = 4,
    };
    QString course_id;
    // Unlike the course command, this one defaults to a query, so a forgotten cmd asks for data
    // and not for a change.
    UserCmd cmd = QueryUser;
    QVector<QString> phone_nos;
};

// One record covers setting, deleting and querying courseware, with cmd telling them apart.
struct CourseMateRequest
{
    enum mateCmd : int {
        SetMate = 1,
        DelMate = 2,
        QueryMate = 3,
    };
    QString course_id;
    mateCmd cmd = QueryMate;
    QString net_path;
    int biz_type = 0;
    bool isPublic = false;
};

struct CallNameRequest
{
    QString course_id;
    QVector<quint32> uids;
};

struct FetchCoursewareMd5Request
{
    quint32 uid = 0;
    QString net_path;
};

struct GetCourseReplayPublicUrlRequest
{
    QString src_url;
    int expire_sec = 0;
};

struct GetPraiseRequest
{
    QString course_id;
};

struct GivePraiseRequest
{
    // Signed here, whereas the other records hold a uid as quint32: a value above 2147483647 does
    // not fit.
    int uid = 0;
    QString course_id;
};

struct EchoReportRequest
{
    QString courseid;
    quint32 roomid = 0;
    quint32 teacherid = 0;
    QString user_name;
    quint32 uid = 0;
    QString brand;
    QString model;
    int net_type = 0;
    int sys_type = 0;
    bool headset = false;
};

// Client of the course service. Stateless: every request is one JSON POST, every reply one
// record in a shared pointer, every transfer failure a (curl code, text) signal. Callers
// look at the record's code (0 is success), not at error_text.
class CourseHttpHelper final : public QObject, public ReplyPolicyHolder
{
    Q_OBJECT
    Q_DISABLE_COPY(CourseHttpHelper)

public:
    // A non-null parent owns the helper and deletes it, as usual for QObject. QObject has to stay
    // the first base class, because moc requires that order.
    explicit CourseHttpHelper(QObject *parent = nullptr);

    void queryCourseList(const CourseListRequest &request);
    void getCoursePagedMeta(const GetCoursePagedMetaRequest &request);
    void getPageIndexCourse(const GetPageIndexCoursesRequest &request);
    void searchCoursePaged(const SearchCoursePagedRequest &request);
    void getPageIndexSearchResult(const GetPageIndexSearchResultRequest &request);

    void createCourse(const CreateCourseRequest &request);
    void updateCourse(const CourseUpdateRequest &request);
    // The reply is dispatched by the record's cmd. delCourse and setCourseDone set their
    // own cmd, so neither can do the other's work.
    void operateCourse(const CourseOperateRequest &request);
    // The argument is const, so the forced cmd never shows up in the caller's record. A record
    // holding SetCourseDone (2) that is passed here still goes out as DeleteCourse (1) and is
    // answered through the delCourse signals.
    void delCourse(const CourseOperateRequest &request);
    void setCourseDone(const CourseOperateRequest &request);
    void createTrial(const CreateTrialRequest &request);
    void joinCourse(const JoinCourseRequest &request);
    void fetchCourseInfo(const FetchCourseInfoRequest &request);

    // The member and courseware methods pass the record unchanged: the reply is
    // dispatched by its cmd.
    void queryUser(const CourseUserRequest &request);
    // The caller must set AddUser itself. With cmd left at its default of QueryUser (3), this call
    // sends a query and the answer comes through queryUserReply, so a receiver connected only to
    // addUserReply hears nothing.
    void addUser(const CourseUserRequest &request);
    void updateUser(const CourseUserRequest &request);
    void delUser(const CourseUserRequest &request);
    void queryMate(const CourseMateRequest &request);
    // The same precondition holds for courseware: cmd must be SetMate (1) here and DelMate (2) for
    // delMate, otherwise the request and its reply signal follow whatever cmd says.
    void setMate(const CourseMateRequest &request);
    void delMate(const CourseMateRequest &request);
    void callName(const CallNameRequest &request);
    void fetchCoursewareMd5(const FetchCoursewareMd5Request &request);
    void getCourseReplayPublicUrl(const GetCourseReplayPublicUrlRequest &request);
    void getPraiseRequest(const GetPraiseRequest &request);
    void givePraiseRequest(const GivePraiseRequest &request);
    void reportEcho(const EchoReportRequest &request);

signals:
    // Argument types are spelled with their OV:: prefix because moc and string-based connections
    // compare type names as text. Receivers of one emission share a single record through the
    // pointer, so a receiver that modifies it changes what the others see.
    void createCourseReply(QSharedPointer<OV::CreateCourseResponse> pResp);
    void createCourseNetError(int code, QString msg);
    void delCourseReply(QSharedPointer<OV::CourseOperateResponse> pResp);
    void delCourseNetError(int code, QString msg);
    void setCourseDoneReply(QSharedPointer<OV::CourseOperateResponse> pResp);
    void setCourseDoneNetError(int code, QString msg);
    void updateCourseReply(QSharedPointer<OV::CourseUpdateResponse> pResp);
    void updateCourseNetError(int code, QString msg);
    void queryUserReply(QSharedPointer<OV::CourseUserResponse> pResp);
    void queryUserNetError(int code, QString msg);
    void updateUserReply(QSharedPointer<OV::CourseUserResponse> pResp);
    void updateUserNetError(int code, QString msg);
    void addUserReply(QSharedPointer<OV::CourseUserResponse> pResp);
    void addUserNetError(int code, QString msg);
    void delUserReply(QSharedPointer<OV::CourseUserResponse> pResp);
    void delUserNetError(int code, QString msg);
    void queryMateReply(QSharedPointer<OV::CourseMateResponse> pResp);
    void queryMateNetError(int code, QString msg);
    void setMateReply(QSharedPointer<OV::CourseMateResponse> pResp);
    void setMateNetError(int code, QString msg);
    void delMateReply(QSharedPointer<OV::CourseMateResponse> pResp);
    void delMateNetError(int code, QString msg);
    void courseListReply(QSharedPointer<OV::CourseListResponse> pResp);
    void courseListNetError(int code, QString msg);
    void callNameReply(QSharedPointer<OV::CallNameResponse> pResp);
    void callNameNetError(int code, QString msg);
    void joinCourseReply(QSharedPointer<OV::JoinCourseResponse> pResp);
    void joinCourseNetError(int code, QString msg);
    void fetchCoursewareMd5Reply(QSharedPointer<OV::FetchCoursewareMd5Response> pResp);
    void fetchCoursewareMd5NetError(int code, QString msg);
    void getCoursePagedMetaReply(QSharedPointer<OV::GetCoursePagedMetaResponse> pResp);
    void getCoursePagedMetaNetError(int code, QString msg);
    void getPageIndexCoursesReply(QSharedPointer<OV::GetPageIndexCoursesResponse> pResp);
    void getPageIndexCoursesNetError(int code, QString msg);
    void searchCoursePagedReply(QSharedPointer<OV::SearchCoursePagedResponse> pResp);
    void searchCoursePagedNetError(int code, QString msg);
    void getPageIndexSearchResultReply(QSharedPointer<OV::GetPageIndexSearchResultResponse> &pResp);
    void getPageIndexSearchResultNetError(int code, QString msg);
    void getCourseReplayPublicUrlReply(QSharedPointer<OV::GetCourseReplayPublicUrlResponse> &pResp);
    void getCourseReplayPublicUrlNetError(int code, QString msg);
    void fetchCourseInfoReply(QSharedPointer<OV::FetchCourseInfoResponse> pResp);
    void fetchCourseInfoNetError(int code, QString msg);
    void createTrialReply(QSharedPointer<OV::CreateTrialResponse> pResp);
    void createTrialNetError(int code, QString msg);
    void reportEchoReply(QSharedPointer<OV::CourseBaseResponse> pResp);
    void reportEchoNetError(int code, QString msg);
    void getPraiseReply(QSharedPointer<OV::GetPraiseResponse> response);
    void getPraiseNetError(int code, QString message);
    void givePraiseReply(QSharedPointer<OV::GivePraiseResponse> response);
    void givePraiseNetError(int code, QString message);

private slots:
    void slotCourseUpdateResponse();
    // cmd comes in as an argument because the client keeps no state about pending requests. It can
    // hold a number outside the enumeration, such as 7, so code that branches on it must allow for
    // a value matching neither command.
    void slotOperateCourseResponse(OV::CourseOperateRequest::OperateCmd cmd);
    void slotCreateResponse();
    void slotUserResponse(OV::CourseUserRequest::UserCmd cmd);
    void slotMateResponse(OV::CourseMateRequest::mateCmd cmd);
    void slotCourseListReponse();
    void slotCallNameResponse();
    void slotJoinCourseResponse();
    void slotFetchCourseInfoResponse();
    void slotFetchCoursewareMd5Response();
    void slotGetCoursePagedMetaResponse();
    void slotGetPageIndexCoursesResponse();
    void slotSearchCoursePagedResponse();
    void slotGetPageIndexSearchResultResponse();
    void slotGetCourseReplayPublicUrlResponse();
    void slotCreateTrialResponse();
    void slotReportEchoResponse();
    void slotGetPraiseResponse();
    void slotGivePraiseResponse();

private:
    // Selects which of two services a request goes to, separately from the endpoint name.
    enum class BaseKind { CourseApi, NetdiskApi };
    HttpReply *post(BaseKind base, const char *endpoint, const QJsonObject &body);
    // Common sending step for the course commands. It takes the command from the record, so a
    // method that fixes its own cmd must do so before calling it.
    void sendOperateCourse(const CourseOperateRequest &request);
    void sendUserRequest(const CourseUserRequest &request);
    void sendMateRequest(const CourseMateRequest &request);
};

} // namespace OV

// These declarations let QVariant and queued connections handle the reply pointers. They must stay
// outside the namespace, since the macro specializes a Qt template at global scope. Each pointer
// type appears once even when several signals carry it, as CourseUserResponse does for four,
// because a second declaration would be a redefinition. A new reply type needs its own line here.
Q_DECLARE_METATYPE(QSharedPointer<OV::CourseListResponse>)
Q_DECLARE_METATYPE(QSharedPointer<OV::CreateCourseResponse>)
Q_DECLARE_METATYPE(QSharedPointer<OV::CourseOperateResponse>)
Q_DECLARE_METATYPE(QSharedPointer<OV::CourseUpdateResponse>)
Q_DECLARE_METATYPE(QSharedPointer<OV::CourseUserResponse>)
Q_DECLARE_METATYPE(QSharedPointer<OV::CourseMateResponse>)
Q_DECLARE_METATYPE(QSharedPointer<OV::CallNameResponse>)
Q_DECLARE_METATYPE(QSharedPointer<OV::JoinCourseResponse>)
Q_DECLARE_METATYPE(QSharedPointer<OV::FetchCoursewareMd5Response>)
Q_DECLARE_METATYPE(QSharedPointer<OV::GetCoursePagedMetaResponse>)
Q_DECLARE_METATYPE(QSharedPointer<OV::GetPageIndexCoursesResponse>)
Q_DECLARE_METATYPE(QSharedPointer<OV::SearchCoursePagedResponse>)
Q_DECLARE_METATYPE(QSharedPointer<OV::GetPageIndexSearchResultResponse>)
Q_DECLARE_METATYPE(QSharedPointer<OV::GetCourseReplayPublicUrlResponse>)
Q_DECLARE_METATYPE(QSharedPointer<OV::FetchCourseInfoResponse>)
Q_DECLARE_METATYPE(QSharedPointer<OV::CreateTrialResponse>)
Q_DECLARE_METATYPE(QSharedPointer<OV::CourseBaseResponse>)
Q_DECLARE_METATYPE(QSharedPointer<OV::GetPraiseResponse>)
Q_DECLARE_METATYPE(QSharedPointer<OV::GivePraiseResponse>)
