/*
 * Maps the score push payloads from JSON to their structs and keeps a student's score state up to
 * date. That state, GetUserScoreInfoResponse, changes in three ways: a full reply is assigned, a
 * score card is applied, or a chosen gift is applied. Each way settles targetReached, which the
 * display methods use to choose between the current target and the one just reached.
 */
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
    // The elements are plain numbers, so they are added as repeated values and need no converter
    // list of their own, unlike the items of GetAvailableGiftListResponse.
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

// Written by hand because targetReached is derived, not copied, so a new field has to be added
// here too. With no target set and prev_max_score 50 the flag becomes true; with a target set, or
// prev_max_score 0, it becomes false.
GetUserScoreInfoResponse &GetUserScoreInfoResponse::operator=(const GetUserScoreInfoResponse &other)
{
    // Self-assignment must not recompute the flag: after applyScoreCard it can be true while
    // target_item_is_set is also true, and the formula below would clear it.
    if (this == &other)
        return *this;
    static_cast<ScoreCommonResponse &>(*this) = other;
    period = other.period;
    reward_item_id = other.reward_item_id;
    reward_item_name = other.reward_item_name;
    reward_status = other.reward_status;
    score = other.score;
    target_item_is_set = other.target_item_is_set;
    uid = other.uid;
    max_score = other.max_score;
    item_url = other.item_url;
    prev_max_score = other.prev_max_score;
    prev_item_url = other.prev_item_url;
    targetReached = !target_item_is_set && prev_max_score >= 1;
    return *this;
}

void GetUserScoreInfoResponse::applyScoreCard(const GetScoreCardNotifyResp &card)
{
    score = card.curr_score;
    max_score = card.max_score;
    item_url = card.item_url;
    // With curr_score 30 and max_score 30 the finished target moves to the prev_ fields, and
    // missingScore gives 0. With 20 of 30 they stay as they were.
    if (score == max_score) {
        prev_item_url = item_url;
        prev_max_score = max_score;
        targetReached = true;
    }
}

// Clearing targetReached brings the display back to the current target. score and max_score are
// not touched and keep their values until the next card or reply.
void GetUserScoreInfoResponse::applyChosenGift(const AvailableGiftInfo &gift)
{
    target_item_is_set = true;
    item_url = gift.item_url;
    targetReached = false;
}

} // namespace OV
