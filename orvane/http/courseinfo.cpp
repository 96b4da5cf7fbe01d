/*
 * Turns the JSON replies of the course service into the records declared in the header. A
 * readCourseReply overload parses the body through replyObject, reads "code" and "msg", then the
 * members of its own record; courses at any depth go through parseCourseInfoJson. Nothing here
 * reports a failure to the caller: a bad value becomes a default or is skipped, and success shows
 * only in the code. Records are filled in place and some lists are appended to, so pass a newly
 * made record for each reply.
 */
#include "orvane/http/courseinfo.h"

#include "orvane/http/jsonconverter.h"

#include "orvane/http/httprequest.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QVariant>

namespace OV {

namespace {

// The reading rules. Each applies only when the key is present; an absent key leaves the
// field as it was.

void readText(const QJsonObject &o, const char *key, QString *out)
{
    // toString() does not convert: a present value that is no string gives an empty text.
    // {"course_id": 7} therefore clears the field instead of storing "7".
    const auto it = o.constFind(QLatin1String(key));
    if (it != o.constEnd())
        *out = it.value().toString();
}

// Going through QVariant lets a number stand for text: both "123" and 123 are stored as "123". A
// present null still clears the field.
void readVariantText(const QJsonObject &o, const char *key, QString *out)
{
    const auto it = o.constFind(QLatin1String(key));
    if (it != o.constEnd())
        *out = it.value().toVariant().toString();
}

// Takes JSON numbers only, and only whole ones that fit an int. The default stands in for a
// present but unusable value: with default 0, both "5" and 2.5 store 0.
void readInteger(const QJsonObject &o, const char *key, int defaultValue, int *out)
{
    const auto it = o.constFind(QLatin1String(key));
    if (it != o.constEnd())
        *out = it.value().toInt(defaultValue);
}

// Accepts a number or its digits as text, so 42 and "42" both store 42. Text that is no number
// stores 0, replacing what was there. The type of the target field picks the overload.
void readVariantInteger(const QJsonObject &o, const char *key, quint32 *out)
{
    const auto it = o.constFind(QLatin1String(key));
    if (it != o.constEnd())
        *out = it.value().toVariant().toUInt();
}

// The 64-bit form, used for times and lengths and for the room id of a create reply.
void readVariantInteger(const QJsonObject &o, const char *key, qint64 *out)
{
    const auto it = o.constFind(QLatin1String(key));
    if (it != o.constEnd())
        *out = it.value().toVariant().toLongLong();
}

// The int form, for members such as "kind" where text digits must count too; readInteger would
// turn them into its default.
void readVariantInteger(const QJsonObject &o, const char *key, int *out)
{
    const auto it = o.constFind(QLatin1String(key));
    if (it != o.constEnd())
        *out = it.value().toVariant().toInt();
}

// A member read as a course object or mate object: a value that is not an object counts
// as an empty one.
QJsonObject objectOf(const QJsonObject &o, const char *key)
{
    return o.value(QLatin1String(key)).toObject();
}

// True also for a key whose value is null, so a present null still runs the reader and can reset a
// field.
bool has(const QJsonObject &o, const char *key)
{
    return o.contains(QLatin1String(key));
}

// Keys and field names differ in places ("flag" fills status_flag, "host_phone" fills
// host_account), so check both sides when renaming. The choice of reader per line decides whether
// digits sent as text are accepted.
void readCourseFields(const QJsonObject &c, CourseInfo *info)
{
    readVariantInteger(c, "create_uid", &info->create_uid);
    readVariantText(c, "create_phone", &info->create_account);
    readVariantInteger(c, "host_uid", &info->host_uid);
    readVariantText(c, "host_phone", &info->host_account);
    readText(c, "course_id", &info->course_id);
    readVariantInteger(c, "room_id", &info->room_id);
    // Unlike with readText, a null keeps the earlier code. Other values that are not strings still
    // clear it.
    const QJsonValue invite = c.value(QLatin1String("invitationCode"));
    if (!invite.isUndefined() && !invite.isNull())
        info->invite_code = invite.toString();
    // Only a string replaces the name; null or a number leaves the earlier one.
    const QJsonValue name = c.value(QLatin1String("course_name"));
    if (name.isString())
        info->course_name = name.toVariant().toString();
    readVariantInteger(c, "course_time", &info->course_time);
    readInteger(c, "duration", 0, &info->duration);
    readInteger(c, "flag", 0, &info->status_flag);
    readInteger(c, "isrecord", 0, &info->is_record);
    readText(c, "recordurl", &info->record_url);
    readText(c, "record_md5", &info->record_md5);
    readVariantInteger(c, "record_dura", &info->record_dura);
    readInteger(c, "can_give_score", 0, &info->can_give_score);
    // Exactly 1 switches praise on: 1 and "1" give true, while 0, 2 or unreadable text give false.
    // Without the key the flag is not touched.
    if (has(c, "isallowgood")) {
        int allow = 0;
        readVariantInteger(c, "isallowgood", &allow);
        info->praiseEnabled = allow == 1;
    }
    // The fallback is -1, the field's own default, so an unreadable type is not confused with type
    // 0.
    readInteger(c, "class_type", -1, &info->class_type);
    readInteger(c, "classmode", 0, &info->classmode);
    readInteger(c, "class_member_cnt", 0, &info->class_member_cnt);
    readInteger(c, "on_course_cnt", 0, &info->on_course_cnt);
    readInteger(c, "stagecount", 0, &info->stagecount);
}

// Parses a reply body; false (and an empty object) when it is not a JSON object.
bool replyObject(const QByteArray &body, QJsonObject *out)
{
    if (body.isEmpty())
        return false;
    // A parse error yields a null document, for which isObject() is false, so one test rejects
    // both broken JSON and a top-level array.
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isObject())
        return false;
    *out = document.object();
    return true;
}

void readHead(const QJsonObject &o, CourseBaseResponse *out)
{
    // An unreadable code keeps -1: it must not pass for success.
    readResultCode(o.value(QLatin1String("code")).toVariant(), &out->code);
    // A "msg" that is not a string leaves the text as it was.
    const QJsonValue msg = o.value(QLatin1String("msg"));
    if (msg.isString())
        out->msg = msg.toString();
}

// For replies that also name their course at the top level, beside the head.
void readCommonHead(const QJsonObject &o, CourseCommonResponse *out)
{
    readHead(o, out);
    readText(o, "course_id", &out->course_id);
}

// Keeps the order of the array but drops elements that are not objects, so the list can be
// shorter: [{...}, 5, {...}] gives two courses. An empty object still adds a course with default
// values.
QVector<CourseInfo> readCourseList(const QJsonValue &value)
{
    QVector<CourseInfo> list;
    if (!value.isArray())
        return list;
    const QJsonArray array = value.toArray();
    list.reserve(array.size());
    for (const QJsonValue &element : array) {
        if (!element.isObject())
            continue;
        // A new record per element keeps values of one course from showing up in the next when
        // keys are absent.
        CourseInfo info;
        parseCourseInfoJson(element.toObject(), &info);
        list.append(info);
    }
    return list;
}

// Shared by both paged replies. The counts must be JSON numbers: "30" sent as text reads as 0.
void readPagedMeta(const QJsonObject &o, GetCoursePagedMetaResponse *out)
{
    if (has(o, "total"))
        out->course_total = qint64(o.value(QLatin1String("total")).toInt(0));
    if (has(o, "pages"))
        out->page_total = quint32(o.value(QLatin1String("pages")).toInt(0));
    if (has(o, "page_size"))
        out->page_size = quint32(o.value(QLatin1String("page_size")).toInt(0));
    if (has(o, "course_list"))
        out->course_list = readCourseList(o.value(QLatin1String("course_list")));
    // Set whether or not the key exists. It tells an empty page (true, no courses) from a missing
    // or null list (false, no courses).
    out->course_list_present = o.value(QLatin1String("course_list")).isArray();
}

} // namespace

void parseMateInfoJson(const QJsonObject &m, MateInfo *mate)
{
    if (!mate)
        return;
    readText(m, "net_path", &mate->net_path);
    // This address and "trans_url" pass through encodeUrlPath; the zip address and net_path are
    // stored as sent. Empty text skips the encoder.
    if (has(m, "origin_url")) {
        const QString url = m.value(QLatin1String("origin_url")).toString();
        mate->origin_url = url.isEmpty() ? url : encodeUrlPath(url);
    }
    if (has(m, "trans_url")) {
        const QString url = m.value(QLatin1String("trans_url")).toString();
        mate->trans_url = url.isEmpty() ? url : encodeUrlPath(url);
    }
    readInteger(m, "trans_status", 0, &mate->trans_status);
    readText(m, "trans_zip_url", &mate->trans_zip_url);
    readText(m, "trans_zip_md5", &mate->trans_zip_md5);
    readText(m, "md5", &mate->md5);
}

void parseCourseInfoJson(const QJsonObject &courseObject, CourseInfo *info)
{
    if (!info)
        return;
    // The three members are independent: one that is missing or not an object leaves its part of
    // the record alone while the others are still read.
    const QJsonValue course = courseObject.value(QLatin1String("course_info"));
    if (course.isObject())
        readCourseFields(course.toObject(), info);
    const QJsonValue mate = courseObject.value(QLatin1String("mate_info"));
    if (mate.isObject())
        parseMateInfoJson(mate.toObject(), &info->mate_info);
    const QJsonValue teacher = courseObject.value(QLatin1String("teacher_info"));
    if (teacher.isObject()) {
        const QJsonObject t = teacher.toObject();
        readText(t, "photo_url", &info->teacher_info.photo_url);
        readText(t, "nick_name", &info->teacher_info.nick_name);
    }
}

// Overloads are chosen by the static type of the pointer, and the nearest base wins.
// GivePraiseResponse has no overload of its own and lands here, while CourseOperateResponse goes
// to the CourseCommonResponse one.
void readCourseReply(const QByteArray &body, CourseBaseResponse *out)
{
    QJsonObject o;
    if (replyObject(body, &o))
        readHead(o, out);
}

void readCourseReply(const QByteArray &body, CourseCommonResponse *out)
{
    QJsonObject o;
    if (replyObject(body, &o))
        readCommonHead(o, out);
}

void readCourseReply(const QByteArray &body, CourseListResponse *out)
{
    QJsonObject o;
    if (!replyObject(body, &o))
        return;
    readHead(o, out);
    readVariantInteger(o, "kind", &out->kind);
    if (has(o, "course_list"))
        out->course_list = readCourseList(o.value(QLatin1String("course_list")));
    out->course_list_present = o.value(QLatin1String("course_list")).isArray();
}

void readCourseReply(const QByteArray &body, CourseUserResponse *out)
{
    QJsonObject o;
    if (!replyObject(body, &o))
        return;
    readCommonHead(o, out);
    const QJsonValue phones = o.value(QLatin1String("phone_nos"));
    if (!phones.isArray())
        return;
    // Numbers are appended to what the record already holds, and entries that are not strings are
    // skipped.
    for (const QJsonValue &element : phones.toArray()) {
        if (element.isString())
            out->phone_nos.append(element.toVariant().toString());
    }
}

void readCourseReply(const QByteArray &body, CourseMateResponse *out)
{
    QJsonObject o;
    if (!replyObject(body, &o))
        return;
    readCommonHead(o, out);
    // A "mate_info" that is not an object is read as an empty one, which changes no field.
    if (has(o, "mate_info"))
        parseMateInfoJson(objectOf(o, "mate_info"), &out->mate_info);
}

void readCourseReply(const QByteArray &body, CreateCourseResponse *out)
{
    QJsonObject o;
    if (!replyObject(body, &o))
        return;
    readCommonHead(o, out);
    readVariantInteger(o, "room_id", &out->room_id);
}

void readCourseReply(const QByteArray &body, CreateTrialResponse *out)
{
    QJsonObject o;
    if (!replyObject(body, &o))
        return;
    readHead(o, out);
    // "info" is a whole course object, so the course fields sit one level deeper, under its
    // "course_info".
    if (has(o, "info"))
        parseCourseInfoJson(objectOf(o, "info"), &out->course_info);
    readInteger(o, "try_interval", 0, &out->try_interval);
}

// The replies that carry one course under "info" after the common head.
template <typename Reply>
void readCourseInfoReply(const QByteArray &body, Reply *out)
{
    // Reply must derive from CourseCommonResponse and have a CourseInfo member called info; the
    // two types using it share no closer base.
    QJsonObject o;
    if (!replyObject(body, &o))
        return;
    readCommonHead(o, out);
    if (has(o, "info"))
        parseCourseInfoJson(objectOf(o, "info"), &out->info);
}

void readCourseReply(const QByteArray &body, FetchCourseInfoResponse *out)
{
    readCourseInfoReply(body, out);
}

void readCourseReply(const QByteArray &body, JoinCourseResponse *out)
{
    readCourseInfoReply(body, out);
}

void readCourseReply(const QByteArray &body, FetchCoursewareMd5Response *out)
{
    QJsonObject o;
    if (!replyObject(body, &o))
        return;
    readHead(o, out);
    readText(o, "md5", &out->md5);
    readText(o, "zip_md5", &out->zip_md5);
}

void readCourseReply(const QByteArray &body, GetCourseReplayPublicUrlResponse *out)
{
    QJsonObject o;
    if (!replyObject(body, &o))
        return;
    readHead(o, out);
    readText(o, "dest_url", &out->public_url);
}

// Also serves SearchCoursePagedResponse, which adds no members.
void readCourseReply(const QByteArray &body, GetCoursePagedMetaResponse *out)
{
    QJsonObject o;
    if (!replyObject(body, &o))
        return;
    readHead(o, out);
    readPagedMeta(o, out);
}

// GetPageIndexSearchResultResponse is read here too, as this is its nearest base with an overload.
void readCourseReply(const QByteArray &body, GetPageIndexCoursesResponse *out)
{
    QJsonObject o;
    if (!replyObject(body, &o))
        return;
    readHead(o, out);
    readPagedMeta(o, out);
    if (has(o, "offset"))
        out->offset = quint32(o.value(QLatin1String("offset")).toInt(0));
}

// praise_sum is not sent but added up here: entries with 3 and 2 praises give 5. Unlike most
// members, total is set even when its key is absent, then to 0. An entry that is not an object
// still adds a record with uid 0 and praise 0.
void readCourseReply(const QByteArray &body, GetPraiseResponse *out)
{
    QJsonObject o;
    if (!replyObject(body, &o))
        return;
    readHead(o, out);
    const QJsonArray praises = o.value(QLatin1String("praises")).toArray();
    out->total = o.value(QLatin1String("total")).toInt(0);
    for (const QJsonValue &element : praises) {
        const QJsonObject entry = element.toObject();
        GetPraiseResponse::PraiseData data;
        data.uid = quint32(entry.value(QLatin1String("uid")).toInt(0));
        data.praise = quint32(entry.value(QLatin1String("praise")).toInt(0));
        out->praises.append(data);
        out->praise_sum += int(data.praise);
    }
}

} // namespace OV
