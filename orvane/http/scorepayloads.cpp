#include "orvane/http/scorepayloads.h"

namespace OV {

template <>
void buildConverters<AvailableGiftInfo>(ConverterList<AvailableGiftInfo> &list)
{
    addField(list, "item_id", &AvailableGiftInfo::item_id);
    addField(list, "item_name", &AvailableGiftInfo::item_name);
    addField(list, "item_url", &AvailableGiftInfo::item_url);
    addField(list, "period", &AvailableGiftInfo::period);
}

template <>
void buildConverters<GetScoreCardNotifyResp>(ConverterList<GetScoreCardNotifyResp> &list)
{
    addRepeatedValue(list, "score_list", &GetScoreCardNotifyResp::score_list);
    addField(list, "item_url", &GetScoreCardNotifyResp::item_url);
    addField(list, "curr_score", &GetScoreCardNotifyResp::curr_score);
    addField(list, "max_score", &GetScoreCardNotifyResp::max_score);
    addField(list, "item_name", &GetScoreCardNotifyResp::item_name);
    addField(list, "send_card_reason", &GetScoreCardNotifyResp::send_card_reason);
}

template <>
void buildConverters<GetGiftItemNotifyResp>(ConverterList<GetGiftItemNotifyResp> &list)
{
    addField(list, "uid", &GetGiftItemNotifyResp::uid);
    addField(list, "user_name", &GetGiftItemNotifyResp::user_name);
    addField(list, "item_url", &GetGiftItemNotifyResp::item_url);
    addField(list, "is_get_max_period_gift", &GetGiftItemNotifyResp::is_get_max_period_gift);
}

template <>
void buildConverters<FinishedChooseGiftNotifyResp>(ConverterList<FinishedChooseGiftNotifyResp> &list)
{
    addField(list, "uid", &FinishedChooseGiftNotifyResp::uid);
    addField(list, "gift_name", &FinishedChooseGiftNotifyResp::gift_name);
}

template <>
void buildConverters<GetAvailableGiftListResponse>(ConverterList<GetAvailableGiftListResponse> &list)
{
    addRepeatedMessage(list, "items", &GetAvailableGiftListResponse::items);
}

} // namespace OV
