#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QSharedPointer>
#include <QString>
#include <QVector>

// What the course service says about courses, and the rules that read it from JSON. The
// service writes a course as a "course object" with up to three members: "course_info",
// "mate_info" and "teacher_info". Reply members lie at the top level beside "code" and "msg".

namespace OV {

// A course's main courseware.
struct MateInfo
{
    QString net_path;
    QString origin_url;
    QString trans_url;
    int trans_status = 0;
    QString trans_zip_url;
    QString trans_zip_md5;
    QString md5;
};

struct TeacherInfo
{
    QString photo_url;
    QString nick_name;
};

struct CourseInfo
{
    quint32 create_uid = 0;
    QString create_account;
    quint32 host_uid = 0;
    QString host_account;
    QString course_id;
    quint32 room_id = 0;
    QString invite_code;
    QString course_name;
    qint64 course_time = 0; // seconds since 1970-01-01 UTC
    int duration = 0;       // seconds
    QString description;    // sent by create and update; no reply fills it
    QString matelist;
    int status_flag = 0;
    MateInfo mate_info;
    TeacherInfo teacher_info;
    int is_record = 0;
    QString record_url;
    QString record_md5;
    qint64 record_dura = 0;
    int can_give_score = 0;
    bool praiseEnabled = false;
    int class_type = -1;
    int classmode = 0;
    int class_member_cnt = 0;
    int on_course_cnt = 0;
    int stagecount = 0;
};

// Reads a course object into `info`; what cannot be read is left as it was.
void parseCourseInfoJson(const QJsonObject &courseObject, CourseInfo *info);
// Reads a "mate_info" object into `mate`.
void parseMateInfoJson(const QJsonObject &mateObject, MateInfo *mate);

// ---------------------------------------------------------------- reply records

struct CourseBaseResponse
{
    int code = -1; // stays -1 when the body had no readable "code"
    QString msg;
    QString error_text; // set by the client after reading
};

struct CourseCommonResponse : CourseBaseResponse
{
    QString course_id;
};

struct CallNameResponse : CourseBaseResponse {};
struct GivePraiseResponse : CourseBaseResponse {};
struct CourseOperateResponse : CourseCommonResponse {};
struct CourseUpdateResponse : CourseCommonResponse {};

struct CourseListResponse : CourseBaseResponse
{
    int kind = 0;
    QVector<CourseInfo> course_list;
    bool course_list_present = false; // the body held a "course_list" array
};

struct CourseUserResponse : CourseCommonResponse
{
    QString create_phone; // no reply fills it
    QVector<QString> phone_nos;
};

struct CourseMateResponse : CourseCommonResponse
{
    MateInfo mate_info;
};

struct CreateCourseResponse : CourseCommonResponse
{
    qint64 room_id = 0;
};

struct CreateTrialResponse : CourseBaseResponse
{
    int try_interval = 0;
    CourseInfo course_info;
};

struct FetchCourseInfoResponse : CourseCommonResponse
{
    CourseInfo info;
};

struct JoinCourseResponse : CourseCommonResponse
{
    CourseInfo info;
};

struct FetchCoursewareMd5Response : CourseCommonResponse
{
    QString md5;
    QString zip_md5;
};

struct GetCourseReplayPublicUrlResponse : CourseBaseResponse
{
    QString public_url;
};

struct GetCoursePagedMetaResponse : CourseBaseResponse
{
    qint64 course_total = 0;
    quint32 page_total = 0;
    quint32 page_size = 0;
    QVector<CourseInfo> course_list;
    bool course_list_present = false; // the body held a "course_list" array
};

struct SearchCoursePagedResponse : GetCoursePagedMetaResponse {};

struct GetPageIndexCoursesResponse : GetCoursePagedMetaResponse
{
    quint32 offset = 0;
};

struct GetPageIndexSearchResultResponse : GetPageIndexCoursesResponse {};

struct GetPraiseResponse : CourseBaseResponse
{
    struct PraiseData
    {
        quint32 uid = 0;
        quint32 praise = 0; // praises the user received in the course
    };
    int total = 0;      // the most praises the teacher may give in the class
    int praise_sum = 0; // praises already given
    QList<PraiseData> praises;
};

// Reply readers. A body that is empty, not JSON or not an object reads nothing, so code
// stays -1 and every other member keeps its default.
void readCourseReply(const QByteArray &body, CourseBaseResponse *out);
void readCourseReply(const QByteArray &body, CourseCommonResponse *out);
void readCourseReply(const QByteArray &body, CourseListResponse *out);
void readCourseReply(const QByteArray &body, CourseUserResponse *out);
void readCourseReply(const QByteArray &body, CourseMateResponse *out);
void readCourseReply(const QByteArray &body, CreateCourseResponse *out);
void readCourseReply(const QByteArray &body, CreateTrialResponse *out);
void readCourseReply(const QByteArray &body, FetchCourseInfoResponse *out);
void readCourseReply(const QByteArray &body, JoinCourseResponse *out);
void readCourseReply(const QByteArray &body, FetchCoursewareMd5Response *out);
void readCourseReply(const QByteArray &body, GetCourseReplayPublicUrlResponse *out);
void readCourseReply(const QByteArray &body, GetCoursePagedMetaResponse *out);
void readCourseReply(const QByteArray &body, GetPageIndexCoursesResponse *out);
void readCourseReply(const QByteArray &body, GetPraiseResponse *out);

} // namespace OV

Q_DECLARE_METATYPE(OV::CourseInfo)
Q_DECLARE_METATYPE(OV::MateInfo)
