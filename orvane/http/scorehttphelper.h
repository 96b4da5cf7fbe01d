#pragma once

#include "orvane/http/httphelperbase.h"
#include "orvane/http/jsonconverter.h"

#include <QString>
#include <QVector>

namespace OV {

// The head of every score reply.
struct ScoreCommonResponse
{
    int code = -1;
    QString msg;
};

struct UserGiftInfo
{
    qint64 gift_id = 0;
    QString gift_name;
    QString gift_url;
    QString mem_name;
    QString photo_url;
    unsigned int uid = 0;
    bool is_get_max_period_gift = false;
};

struct GetUserGiftInfoResponse : ScoreCommonResponse
{
    QVector<UserGiftInfo> infos;
    bool can_send_score = false;
    qint64 left_time = 0;
};

struct GetScoreCardNotifyResp;
struct AvailableGiftInfo;

struct GetUserScoreInfoResponse : ScoreCommonResponse
{
    GetUserScoreInfoResponse() = default;
    GetUserScoreInfoResponse(const GetUserScoreInfoResponse &) = default;
    // Takes a fresh reply: every field, and the reached target stays on show until a new
    // target is chosen (no target set, but one reached before).
    GetUserScoreInfoResponse &operator=(const GetUserScoreInfoResponse &other);

    // What the score pop-up shows: the target just reached instead of the current one.
    int displayScore() const { return targetReached ? prev_max_score : score; }
    int displayMaxScore() const { return targetReached ? prev_max_score : max_score; }
    int missingScore() const { return targetReached ? 0 : max_score - score; }
    QString displayItemUrl() const { return targetReached ? prev_item_url : item_url; }
    bool hasRewardToShow() const { return targetReached ? prev_max_score > 0 : target_item_is_set; }

    void applyScoreCard(const GetScoreCardNotifyResp &card);
    void applyChosenGift(const AvailableGiftInfo &gift);

    int period = 0;
    qint64 reward_item_id = 0;
    QString reward_item_name;
    int reward_status = 0;
    int score = 0;
    bool target_item_is_set = false;
    unsigned int uid = 0;
    int max_score = 0;
    QString item_url;
    int prev_max_score = 0;
    QString prev_item_url;
    // Filled by no JSON key.
    bool targetReached = false;
};

struct SetTargetRewardResp : ScoreCommonResponse
{
    qint64 item_id = 0;
};

template <> void buildConverters<ScoreCommonResponse>(ConverterList<ScoreCommonResponse> &list);
template <> void buildConverters<UserGiftInfo>(ConverterList<UserGiftInfo> &list);
template <> void buildConverters<GetUserGiftInfoResponse>(ConverterList<GetUserGiftInfoResponse> &list);
template <> void buildConverters<GetUserScoreInfoResponse>(ConverterList<GetUserScoreInfoResponse> &list);
template <> void buildConverters<SetTargetRewardResp>(ConverterList<SetTargetRewardResp> &list);

// Client of the score service. Replies are told apart by endpoint only; a reply struct passed
// by reference lives only while its signal is raised, so receivers copy what they keep.
class ScoreHttpHelper final : public HttpHelperBase
{
    Q_OBJECT
    Q_DISABLE_COPY(ScoreHttpHelper)

public:
    explicit ScoreHttpHelper(QObject *parent = nullptr);

    void distributeScoreCard(const QString &courseId, unsigned int teacherUid, const QVector<unsigned int> &studentUids);
    void distributeScoreTips(const QString &courseId, const QVector<unsigned int> &studentUids);
    void getUserGiftInfo(const QString &courseId);
    void getUserScoreInfo(unsigned int uid);
    void setTargetReward(qint64 targetItemId, const QString &courseId, unsigned int uid);
    void pkOverGiveScore(const QString &courseId, const QVector<int> &studentUids);

signals:
    void getUserGiftInfoResp(OV::GetUserGiftInfoResponse &resp);
    void getUserGiftInfoNetError();
    void distributeScoreCardResp();
    void distributeScoreCardNetError();
    void distributeScoreTipsResp();
    void distributeScoreTipsNetError();
    void getUserScoreInfoResp(OV::GetUserScoreInfoResponse &resp);
    void getUserScoreInfoNetError();
    void setTargetRewardResp(OV::SetTargetRewardResp &resp);
    void setTargetRewardNetError();
    void pkOverGiveScoreSucceed();
    void pkOverGiveScoreNetError();

protected:
    void processReply(HttpReply *reply) override;
    void processNetError(HttpReply *reply) override;

private:
    void post(const char *endpoint, const QJsonObject &body);
};

} // namespace OV
