/*
 * Sends score requests as compact JSON POSTs and turns the answers into Qt signals. The request
 * methods build their bodies and pass them to post, which names this object as the client of the
 * call. processReply and processNetError then find the matching signal by comparing the request's
 * file name with the endpoint names. A result code other than 0 raises the same signal as a failed
 * transfer, so receivers see one kind of failure per request. The converter lists tie JSON keys to
 * struct fields and are what parseJson works from.
 */
#include "orvane/http/scorehttphelper.h"

#include "orvane/common/serverconfig.h"
#include "orvane/http/globalnetworkmanager.h"
#include "orvane/http/httpreply.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace OV {

namespace {

// Each name is both the tail of the request URL and the key by which its reply is recognised, so
// the names have to stay distinct.
const char kCommitReward[] = "teacher_commit_course_score_reward";
const char kGiftTips[] = "send_choose_score_gift_tips";
const char kMemberGiftInfo[] = "get_class_member_score_gift_info";
const char kUserScoreInfo[] = "get_user_score_info";
const char kSetTargetReward[] = "user_set_target_reward";
const char kPkOverGiveScore[] = "pk_over_give_score";

// The cast to qint64 is needed because QJsonValue has no constructor for unsigned int, which would
// make the call ambiguous. It also keeps large uids positive: 3000000000 goes out as 3000000000,
// not as a negative int. An empty vector gives an empty array, so the key is still sent.
template <typename T>
QJsonArray uidArray(const QVector<T> &uids)
{
    QJsonArray array;
    for (const T uid : uids)
        array.append(qint64(uid));
    return array;
}

// Each list parses the whole body on its own, so a failing member of one list leaves the
// other list's members readable.
template <typename T>
void readWithCommonHead(const QByteArray &body, T *response)
{
    // The head has to be read as well, because the lists used for T here do not name code. Without
    // this pass it would stay at its default of -1 and each such reply would count as a failure.
    parseJson<ScoreCommonResponse>(body, response);
    parseJson<T>(body, response);
}

} // namespace

template <>
void buildConverters<ScoreCommonResponse>(ConverterList<ScoreCommonResponse> &list)
{
    addResultCode(list, "code", &ScoreCommonResponse::code);
    addField(list, "msg", &ScoreCommonResponse::msg);
}

template <>
void buildConverters<UserGiftInfo>(ConverterList<UserGiftInfo> &list)
{
    addField(list, "gift_id", &UserGiftInfo::gift_id);
    addField(list, "gift_name", &UserGiftInfo::gift_name);
    addField(list, "gift_url", &UserGiftInfo::gift_url);
    addField(list, "mem_name", &UserGiftInfo::mem_name);
    addField(list, "photo_url", &UserGiftInfo::photo_url);
    addField(list, "uid", &UserGiftInfo::uid);
    addField(list, "is_get_max_period_gift", &UserGiftInfo::is_get_max_period_gift);
}

// Only the payload keys are listed. The inherited code and msg come from the ScoreCommonResponse
// list, which is why processReply reads this struct through readWithCommonHead.
template <>
void buildConverters<GetUserGiftInfoResponse>(ConverterList<GetUserGiftInfoResponse> &list)
{
    addRepeatedMessage(list, "infos", &GetUserGiftInfoResponse::infos);
    addField(list, "can_send_score", &GetUserGiftInfoResponse::can_send_score);
    addField(list, "left_time", &GetUserGiftInfoResponse::left_time);
}

template <>
void buildConverters<GetUserScoreInfoResponse>(ConverterList<GetUserScoreInfoResponse> &list)
{
    addField(list, "period", &GetUserScoreInfoResponse::period);
    addField(list, "reward_item_id", &GetUserScoreInfoResponse::reward_item_id);
    addField(list, "reward_item_name", &GetUserScoreInfoResponse::reward_item_name);
    addField(list, "reward_status", &GetUserScoreInfoResponse::reward_status);
    addField(list, "score", &GetUserScoreInfoResponse::score);
    addField(list, "target_item_is_set", &GetUserScoreInfoResponse::target_item_is_set);
    addField(list, "uid", &GetUserScoreInfoResponse::uid);
    addField(list, "max_score", &GetUserScoreInfoResponse::max_score);
    addField(list, "item_url", &GetUserScoreInfoResponse::item_url);
    addField(list, "prev_max_score", &GetUserScoreInfoResponse::prev_max_score);
    addField(list, "prev_item_url", &GetUserScoreInfoResponse::prev_item_url);
}

template <>
void buildConverters<SetTargetRewardResp>(ConverterList<SetTargetRewardResp> &list)
{
    addField(list, "item_id", &SetTargetRewardResp::item_id);
}

ScoreHttpHelper::ScoreHttpHelper(QObject *parent)
    : HttpHelperBase(parent)
{
}

// Base URL and endpoint are joined with nothing between them, so the configured base has to end in
// its own slash. Passing this as the client is what ties the reply to processReply and
// processNetError.
void ScoreHttpHelper::post(const char *endpoint, const QJsonObject &body)
{
    httpPost(ServerConfig::instance().GetScoreApiUrl() + QLatin1String(endpoint),
             QJsonDocument(body).toJson(QJsonDocument::Compact), this);
}

void ScoreHttpHelper::distributeScoreCard(const QString &courseId, unsigned int teacherUid,
                                          const QVector<unsigned int> &studentUids)
{
    post(kCommitReward, QJsonObject{{"course_id", courseId},
                                    {"teacher_uid", qint64(teacherUid)},
                                    {"student_uids", uidArray(studentUids)}});
}

// The uid list is keyed stu_uids here, while distributeScoreCard and pkOverGiveScore send theirs
// as student_uids.
void ScoreHttpHelper::distributeScoreTips(const QString &courseId, const QVector<unsigned int> &studentUids)
{
    post(kGiftTips, QJsonObject{{"course_id", courseId}, {"stu_uids", uidArray(studentUids)}});
}

void ScoreHttpHelper::getUserGiftInfo(const QString &courseId)
{
    post(kMemberGiftInfo, QJsonObject{{"course_id", courseId}});
}

void ScoreHttpHelper::getUserScoreInfo(unsigned int uid)
{
    post(kUserScoreInfo, QJsonObject{{"uid", qint64(uid)}});
}

void ScoreHttpHelper::setTargetReward(qint64 targetItemId, const QString &courseId, unsigned int uid)
{
    post(kSetTargetReward,
         QJsonObject{{"uid", qint64(uid)}, {"target_item_id", targetItemId}, {"course_id", courseId}});
}

void ScoreHttpHelper::pkOverGiveScore(const QString &courseId, const QVector<int> &studentUids)
{
    post(kPkOverGiveScore, QJsonObject{{"course_id", courseId}, {"student_uids", uidArray(studentUids)}});
}

// Reads the body into the struct that belongs to the endpoint and raises one signal for it. For
// get_user_score_info, code 0 emits getUserScoreInfoResp and code 5 emits
// getUserScoreInfoNetError. A body that supplies no code leaves -1 in place and so takes the
// failure path too. An endpoint that matches no name raises nothing.
void ScoreHttpHelper::processReply(HttpReply *reply)
{
    const QString endpoint = reply->request().fileName();
    const QByteArray body = reply->data();
    if (endpoint == QLatin1String(kMemberGiftInfo)) {
        GetUserGiftInfoResponse resp;
        readWithCommonHead(body, &resp);
        if (resp.code == 0)
            emit getUserGiftInfoResp(resp);
        else
            emit getUserGiftInfoNetError();
    } else if (endpoint == QLatin1String(kCommitReward) || endpoint == QLatin1String(kGiftTips)
               || endpoint == QLatin1String(kPkOverGiveScore)) {
        // These three replies carry no payload that is read, so the head alone decides. A failure
        // is handed to processNetError, which already maps each of the three endpoints to its own
        // error signal.
        ScoreCommonResponse resp;
        parseJson(body, &resp);
        if (resp.code != 0)
            processNetError(reply);
        else if (endpoint == QLatin1String(kCommitReward))
            emit distributeScoreCardResp();
        else if (endpoint == QLatin1String(kGiftTips))
            emit distributeScoreTipsResp();
        else
            emit pkOverGiveScoreSucceed();
    } else if (endpoint == QLatin1String(kUserScoreInfo)) {
        // targetReached is still false in this object. It is worked out when a receiver assigns
        // the reply to an object of its own, since operator= derives it; copy construction only
        // copies the false.
        GetUserScoreInfoResponse resp;
        readWithCommonHead(body, &resp);
        if (resp.code == 0)
            emit getUserScoreInfoResp(resp);
        else
            emit getUserScoreInfoNetError();
    } else if (endpoint == QLatin1String(kSetTargetReward)) {
        // The two lists share no key, so the order of the passes does not matter: one fills
        // item_id, the other code and msg.
        SetTargetRewardResp resp;
        parseJson<SetTargetRewardResp>(body, &resp);
        parseJson<ScoreCommonResponse>(body, &resp);
        if (resp.code == 0)
            emit setTargetRewardResp(resp);
        else
            emit setTargetRewardNetError();
    }
}

// Also called by processReply for a non-zero result code, so it must rely on the request alone and
// not on a transfer error being present.
void ScoreHttpHelper::processNetError(HttpReply *reply)
{
    const QString endpoint = reply->request().fileName();
    if (endpoint == QLatin1String(kMemberGiftInfo))
        emit getUserGiftInfoNetError();
    else if (endpoint == QLatin1String(kCommitReward))
        emit distributeScoreCardNetError();
    else if (endpoint == QLatin1String(kGiftTips))
        emit distributeScoreTipsNetError();
    else if (endpoint == QLatin1String(kUserScoreInfo))
        emit getUserScoreInfoNetError();
    else if (endpoint == QLatin1String(kSetTargetReward))
        emit setTargetRewardNetError();
    else if (endpoint == QLatin1String(kPkOverGiveScore))
        emit pkOverGiveScoreNetError();
}

} // namespace OV
