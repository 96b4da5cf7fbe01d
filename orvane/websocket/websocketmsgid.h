#pragma once

#include <QMetaType>

namespace OV {

// Application message ids of the push channel.
enum WebSocketMsgId : unsigned int {
    WS_MsgID_Login_Req = 100,
    WS_MsgID_Login_Resp = 101,
    WS_MsgID_Logout_Req = 103,
    WS_MsgID_UserStatus_Req = 105,

    WS_MsgID_CourseAdd_Noti = 111,
    WS_MsgID_CourseUpdate_Noti = 112,
    WS_MsgID_CourseDelete_Noti = 113,
    WS_MsgID_CourseBegin_Noti = 114,
    WS_MsgID_CourseEnd_Noti = 115,
    WS_MsgID_CourseMemberAdd_Noti = 116,
    WS_MsgID_CourseMemberRemove_Noti = 117,
    WS_MsgID_FileAdd_Noti = 118,
    // A cloud file's upload and conversion state (the keys of OV::FileStatusInfo).
    WS_MsgID_FileStatus_Noti = 119,
    WS_MsgID_HistoryListUpdate_Noti = 120,

    WS_MsgID_ScoreCard_Noti = 121,
    WS_MsgID_GiftItem_Noti = 122,
    WS_MsgID_ChooseScoreGiftTips_Noti = 123,
    WS_MsgID_FinishedChooseGift_Noti = 124,

    WS_MsgID_ForceLogout_Noti = 150,

    WS_MsgID_SupervisionCourseAdd_Noti = 160,
    WS_MsgID_SupervisionCourseRemove_Noti = 161,
};

// What the heartbeat and message 105 tell the server about the user.
enum WSUserStatus : int {
    WSUserStatus_NotInClass = 2,
    WSUserStatus_InClass = 3,
};

} // namespace OV

Q_DECLARE_METATYPE(OV::WebSocketMsgId)
Q_DECLARE_METATYPE(OV::WSUserStatus)
