#pragma once

// The payloads of the score notifications that arrive over the push channel.

#include "orvane/http/jsonconverter.h"
#include "orvane/http/scorehttphelper.h"

#include <QString>
#include <QVector>

namespace OV {

// One gift a student may choose.
struct AvailableGiftInfo
{
    qint64 item_id = 0;
    QString item_name;
    QString item_url;
    int period = 0;
};

// Message 121: the student received score cards.
struct GetScoreCardNotifyResp
{
    QVector<unsigned int> score_list;
    QString item_url;
    int curr_score = 0;
    int max_score = 0;
    QString item_name;
    int send_card_reason = 0;
};

// Message 122: a gift item was handed out.
struct GetGiftItemNotifyResp
{
    unsigned int uid = 0;
    QString user_name;
    QString item_url;
    bool is_get_max_period_gift = false;
};

// Message 124: a student finished choosing a gift.
struct FinishedChooseGiftNotifyResp
{
    unsigned int uid = 0;
    QString gift_name;
};

// Message 123: the student has to choose a gift. Read with its own list only, so the
// inherited code and msg keep their defaults.
struct GetAvailableGiftListResponse : ScoreCommonResponse
{
    QVector<AvailableGiftInfo> items;
};

template <> void buildConverters<AvailableGiftInfo>(ConverterList<AvailableGiftInfo> &list);
template <> void buildConverters<GetScoreCardNotifyResp>(ConverterList<GetScoreCardNotifyResp> &list);
template <> void buildConverters<GetGiftItemNotifyResp>(ConverterList<GetGiftItemNotifyResp> &list);
template <> void buildConverters<FinishedChooseGiftNotifyResp>(ConverterList<FinishedChooseGiftNotifyResp> &list);
template <> void buildConverters<GetAvailableGiftListResponse>(ConverterList<GetAvailableGiftListResponse> &list);

} // namespace OV

Q_DECLARE_METATYPE(OV::AvailableGiftInfo)
