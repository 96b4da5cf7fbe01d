#pragma once

#include <QString>
#include <QStringList>
#include <QVector>
#include <QtGlobal>

#include <cstring>

// The classroom command family. Every struct is a plain value; a received command travels as
// std::shared_ptr<OV::BaseCmd> and is reached by a checked downcast chosen by `type`.
//
// Hazard: a few payloads have a field named `type` of their own (GadgetDestroyCmd,
// AnswerCardSyncCmd, BoardShapeSyncEvent, BoardStickerSyncEvent). On those structs `x.type` is
// the payload's value; the command type is `static_cast<const BaseCmd &>(x).type`.

namespace OV {

enum CmdType : int {
    CmdChat = 1,
    CmdHandup = 2,
    CmdWindowStateSync = 3,
    CmdCWMetaSync = 4,
    CmdCWStateSync = 5,
    CmdCWTotalStateSync = 6,
    CmdPraise = 7,
    CmdReportEcho = 8,
    CmdUserCameraState = 9,
    CmdRotateStage = 10,
    CmdPraiseRanking = 11,
    CmdAnswerCardSync = 12,
    CmdScoreSync = 13,
    CmdGadgetDestroy = 20,
    CmdDiceGadgetPlay = 21,
    CmdRaceGadgetStart = 22,
    CmdRaceGadgetFinish = 23,
    CmdTimerGadgetStart = 24,
    CmdPPTTriggerSync = 30,
    CmdPPTH5TriggerSync = 31,
    CmdPPTH5QueueTriggerSync = 32,
    CmdAnswerSheetUser = 40,
    CmdAnswerSheetBoard = 41,
    CmdAnswerSheetAction = 42,
    CmdUserAFKStateChanged = 43,
    CmdPKMetaSync = 44,
    CmdUserDeviceAuthorizationState = 45,
    CmdPreOpenCamera = 46,
};

// Sub-kinds of a courseware state command (type 5), carried as "cw_cmd_type".
enum CWCmdType : int {
    CWCmdBoard = 1,
    CWCmdMainView = 2,
    CWCmdPPT = 3,
    CWCmdPDF = 4,
    CWCmdMedia = 5,
    CWCmdH5 = 6,
};

// Kinds of board object event (sub-kind 1), carried as "object_type".
enum BoardObjectType : int {
    BoardObjectNone = -1,
    BoardObjectTag = 0,
    BoardObjectText = 1,
    BoardObjectPicture = 2,
    BoardObjectTwoPointShape = 3,
    BoardObjectMultiPointShape = 4,
    BoardObjectAudio = 5,
    BoardObjectVideo = 6,
    BoardObjectPlayer = 7,
    BoardObjectSticker = 8,
};

struct BaseCmd
{
    explicit BaseCmd(int cmdType = 0) : type(cmdType) {}
    virtual ~BaseCmd() = default;

    qint32 to_uid = 0;
    qint32 ver = 1;
    qint32 type = 0;
};

// ---- Room, user and tool commands ----

struct ChatEvent : BaseCmd
{
    static constexpr int kMaxTextBytes = 255;

    ChatEvent() : BaseCmd(CmdChat) {}

    // Stores at most kMaxTextBytes bytes of UTF-8, cut back to a character boundary so that the
    // buffer never ends inside a multi-byte character.
    void setMsgUtf8(const QByteArray &utf8);
    void setMsgText(const QString &text) { setMsgUtf8(text.toUtf8()); }
    // The bytes up to the terminator (never more than kMaxTextBytes).
    QByteArray msgUtf8() const { return QByteArray(msg, int(qstrnlen(msg, kMaxTextBytes))); }
    QString msgText() const { return QString::fromUtf8(msgUtf8()); }

    qint32 uid = 0;
    char msg[kMaxTextBytes + 1] = {}; // zero-terminated UTF-8
};

struct HandupCmd : BaseCmd
{
    HandupCmd() : BaseCmd(CmdHandup) {}
    qint32 uid = 0;
};

struct WindowStateSyncCmd : BaseCmd
{
    WindowStateSyncCmd() : BaseCmd(CmdWindowStateSync) {}
    qint32 state = 0;
};

struct PraiseCmd : BaseCmd
{
    PraiseCmd() : BaseCmd(CmdPraise) {}
    qint32 uid = 0;
};

struct ReportEchoCmd : BaseCmd
{
    ReportEchoCmd() : BaseCmd(CmdReportEcho) {}
    qint32 uid = 0;
};

struct RotateStageData : BaseCmd
{
    RotateStageData() : BaseCmd(CmdRotateStage) {}
    bool is_on = false;
    qint32 time = 0;
};

// Its presence under the ranking key is the whole message.
struct PraiseRankingData : BaseCmd
{
    PraiseRankingData() : BaseCmd(CmdPraiseRanking) {}
};

struct AnswerCardSyncCmd : BaseCmd
{
    AnswerCardSyncCmd() : BaseCmd(CmdAnswerCardSync) {}
    QStringList options;
    QStringList results;
    // Per question: more than one correct letter. The start of a card carries these instead
    // of the results, so no student learns the answers before the end.
    QVector<bool> multiple;
    qint32 type = 0; // the card action; hides BaseCmd::type
};

struct ScoreSyncCmd : BaseCmd
{
    ScoreSyncCmd() : BaseCmd(CmdScoreSync) {}
    quint32 uid = 0;
    QString user_name;
    QString item_url;
};

struct GadgetDestroyCmd : BaseCmd
{
    GadgetDestroyCmd() : BaseCmd(CmdGadgetDestroy) {}
    qint32 type = 0; // the gadget closed (1 timer, 2 race, 5 dice); hides BaseCmd::type
};

struct DiceGadgetPlayCmd : BaseCmd
{
    DiceGadgetPlayCmd() : BaseCmd(CmdDiceGadgetPlay) {}
    quint8 number = 0;
};

struct RaceGadgetStartCmd : BaseCmd
{
    RaceGadgetStartCmd() : BaseCmd(CmdRaceGadgetStart) {}
    qint32 uid = 0;
    quint8 student = 0;
};

struct RaceGadgetFinishCmd : BaseCmd
{
    RaceGadgetFinishCmd() : BaseCmd(CmdRaceGadgetFinish) {}
    qint32 uid = 0;
};

struct TimerGadgetStartCmd : BaseCmd
{
    TimerGadgetStartCmd() : BaseCmd(CmdTimerGadgetStart) {}
    qint32 time = 0;
};

struct AnswerSheetUserCmd : BaseCmd
{
    AnswerSheetUserCmd() : BaseCmd(CmdAnswerSheetUser) {}
    qint32 id = 0;
    qint32 page = 0;
};

struct AnswerSheetBoardCmd : BaseCmd
{
    AnswerSheetBoardCmd() : BaseCmd(CmdAnswerSheetBoard) {}
    qint32 boardId = 0;
};

struct AnswerSheetActionCmd : BaseCmd
{
    AnswerSheetActionCmd() : BaseCmd(CmdAnswerSheetAction) {}
    qint32 page = 0;
    qint32 action = 0;
};

// Only ever received; the payload is not written when serialised.
struct UserAFKStateChangedCmd : BaseCmd
{
    UserAFKStateChangedCmd() : BaseCmd(CmdUserAFKStateChanged) {}
    qint32 uid = 0;
    qint32 state = 0;
};

struct PKGroupMeta
{
    qint32 id = -1;
    qint32 praise_count = 0;
};

struct PKMetaSyncCmd : BaseCmd
{
    PKMetaSyncCmd() : BaseCmd(CmdPKMetaSync) {}
    bool available = true;
    QVector<PKGroupMeta> groups;
    qint32 user_info_length = 7;
};

// Only ever received; the payload is not written when serialised.
struct UserDeviceAuthorizationStateCmd : BaseCmd
{
    UserDeviceAuthorizationStateCmd() : BaseCmd(CmdUserDeviceAuthorizationState) {}
    quint32 state_bits = 0;
};

// Addressed through the SDK receiver only.
struct PreOpenCameraCmd : BaseCmd
{
    PreOpenCameraCmd() : BaseCmd(CmdPreOpenCamera) {}
};

// ---- Courseware and layout commands ----

struct CWBookmark
{
    qint32 pos = 0;
    QString desc;
};

struct CWMetaSyncCmd : BaseCmd
{
    CWMetaSyncCmd() : BaseCmd(CmdCWMetaSync) {}
    qint32 cw_id = 0;
    qint32 cw_zorder = 0;
    qint32 cw_type = 0; // an OV::CoursewareType
    qint32 cw_flags = 0;
    qint32 uid = 0;
    QString cw_name;
    QString cw_netpath;
    QString cw_ori_url;
    QString cw_conv_url;
    QString cw_package_url;
    QVector<CWBookmark> bookmark;
};

// The state of one courseware; the concrete sub-kind is one of the subclasses below.
struct CWStateSyncCmd : BaseCmd
{
    explicit CWStateSyncCmd(int cwCmdType = 0) : BaseCmd(CmdCWStateSync), cw_cmd_type(cwCmdType) {}
    qint32 cw_cmd_type = 0;
    qint32 cw_id = 0;
    qint32 cw_zorder = 0;
};

struct MainViewSyncCommand : CWStateSyncCmd
{
    MainViewSyncCommand() : CWStateSyncCmd(CWCmdMainView) {}
    qint32 pos = 0;
};

struct PPTSyncCommand : CWStateSyncCmd
{
    PPTSyncCommand() : CWStateSyncCmd(CWCmdPPT) {}
    qint32 step = -1;
    qint32 slide = -1;
    qint32 flag = 0;
};

struct PDFSyncCommand : CWStateSyncCmd
{
    PDFSyncCommand() : CWStateSyncCmd(CWCmdPDF) {}
    qint32 page = 0;
    qint32 offset = 0;
};

struct MediaSyncCommand : CWStateSyncCmd
{
    MediaSyncCommand() : CWStateSyncCmd(CWCmdMedia) {}
    qint32 pos = 0;
    qint32 flag = 0;
    bool necessary = true;
};

struct H5CWSyncCommand : CWStateSyncCmd
{
    H5CWSyncCommand() : CWStateSyncCmd(CWCmdH5) {}
    qint32 total_page = 0;
    qint32 curr_page = 0;
    qint32 flag = 0;
};

struct CWTotalStateSyncCmd : BaseCmd
{
    CWTotalStateSyncCmd() : BaseCmd(CmdCWTotalStateSync) {}
    qint32 max_id = 0;
};

// One camera tile placed on the canvas; positions in logical canvas units.
struct UserCameraState
{
    qint32 uid = 0;
    qint32 x = 0;
    qint32 y = 0;
    qint32 index = 0;
    qint32 state = 0;
    qint32 width = 0;
    qint32 height = 0;
};

struct UserCameraStateCmd : BaseCmd
{
    UserCameraStateCmd() : BaseCmd(CmdUserCameraState) {}
    QVector<UserCameraState> data;
};

struct PPTTriggerSyncCommand : BaseCmd
{
    PPTTriggerSyncCommand() : BaseCmd(CmdPPTTriggerSync) {}
    qint32 cw_id = -1;
    QString element_id;
    qint32 flag = 0;
    qint32 value = 0;
};

struct PPTH5TriggerSyncCommand : BaseCmd
{
    PPTH5TriggerSyncCommand() : BaseCmd(CmdPPTH5TriggerSync) {}
    QString xpath;
    qint32 cw_id = -1;
};

struct PPTH5QueueTriggerSyncCommand : BaseCmd
{
    PPTH5QueueTriggerSyncCommand() : BaseCmd(CmdPPTH5QueueTriggerSync) {}
    QVector<QString> xpaths;
    qint32 cw_id = -1;
};

// ---- Board object events (type 5, sub-kind 1) ----

struct BoardSyncEvent : CWStateSyncCmd
{
    explicit BoardSyncEvent(int objectType = BoardObjectNone)
        : CWStateSyncCmd(CWCmdBoard), object_type(qint8(objectType))
    {
    }
    qint8 object_type = BoardObjectNone;
    qint32 z = 0;
    qint16 page = 0;
    qint16 object_id = 0;
    qint32 creator_id = 0;
    // Not carried: set by the receiving courseware window for a live change.
    bool live = false;
};

// An object id range granted to creator_id.
struct BoardTagSyncEvent : BoardSyncEvent
{
    BoardTagSyncEvent() : BoardSyncEvent(BoardObjectTag) {}
    qint32 base = 0;
    qint32 limit = 0;
};

struct BoardTextSyncEvent : BoardSyncEvent
{
    BoardTextSyncEvent() : BoardSyncEvent(BoardObjectText) {}
    qint32 pos_x = 0;
    qint32 pos_y = 0;
    qint16 width = 0;
    qint16 height = 0;
    qint8 color = 0;
    QString value;
    qint8 font_size = 0;
};

struct BoardPictureSyncEvent : BoardSyncEvent
{
    BoardPictureSyncEvent() : BoardSyncEvent(BoardObjectPicture) {}
    qint32 pos_x = 0;
    qint32 pos_y = 0;
    qint16 width = 0;
    qint16 height = 0;
    QString path;
    qint32 angle = 0;
};

// A point of a shape: page and logical position.
struct ShapePoint
{
    qint32 p = 0;
    qint32 x = 0;
    qint32 y = 0;
};

// object_type 3 (two points, sent only with exactly two) or 4 (any number of points).
struct BoardShapeSyncEvent : BoardSyncEvent
{
    BoardShapeSyncEvent() : BoardSyncEvent(BoardObjectTwoPointShape) {}
    qint32 type = 0; // the shape kind; hides BaseCmd::type
    qint32 width = 0;
    qint32 style = 0;
    qint32 color = 0;
    QVector<ShapePoint> points;
};

// Never sent by itself: only its three subclasses are.
struct BoardMultimediaSyncEvent : BoardSyncEvent
{
    explicit BoardMultimediaSyncEvent(int objectType = BoardObjectNone) : BoardSyncEvent(objectType) {}
    qint32 key = 0;
    qint32 pos = 0;
    qint32 time = 0;
    bool loop = false;
    bool play = false;
    QString name;
    QString url;
    qint32 pos_x = 0;
    qint32 pos_y = 0;
};

struct BoardAudioSyncEvent : BoardMultimediaSyncEvent
{
    BoardAudioSyncEvent() : BoardMultimediaSyncEvent(BoardObjectAudio) {}
};

struct BoardVideoSyncEvent : BoardMultimediaSyncEvent
{
    BoardVideoSyncEvent() : BoardMultimediaSyncEvent(BoardObjectVideo) {}
    QString icon;
};

struct BoardPlayerSyncEvent : BoardMultimediaSyncEvent
{
    BoardPlayerSyncEvent() : BoardMultimediaSyncEvent(BoardObjectPlayer) {}
    qint32 mid = 0;
    bool max = false;
    qint16 width = 0;
    qint16 height = 0;
};

struct BoardStickerSyncEvent : BoardSyncEvent
{
    BoardStickerSyncEvent() : BoardSyncEvent(BoardObjectSticker) {}
    qint32 type = 0; // the sticker kind; hides BaseCmd::type
    qint8 color = 0;
    qint16 width = 0;
    qint16 height = 0;
    qint32 pos_x = 0;
    qint32 pos_y = 0;
};

} // namespace OV
