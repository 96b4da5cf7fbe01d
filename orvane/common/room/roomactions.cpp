// The room actions of the wrapper: commands, chat, the key/value store, praise and hand-up,
// user-state changes, ids, stage rotation and the SDK's error texts.

#include "orvane/common/room/zoneframewrapper.h"

#include "base/locale.h"
#include "base/log.h"
#include "orvane/common/currentusersession.h"
#include "orvane/common/protocol/cmdcodec.h"
#include "orvane/common/room/rotatestagemanager.h"

#include <QDebug>
#include <QHash>

namespace OV {

namespace {

// Sizes of the id blocks that requestObjectIdRange() asks for: one request by a teacher covers
// five times as many objects as one by another user.
constexpr int kObjectIdsTeacher = 5000;
constexpr int kObjectIdsOther = 1000;
// Seats for the rotated users when the SDK reports no stage limit. The teacher's own seat is not
// part of this number, so nothing is subtracted from it.
constexpr int kDefaultStageSeats = 7;

// Stage, microphone, board, big head and pen: what leaving the stage takes away.
constexpr uint kOffStageBits = RoomWire::kStateMic | RoomWire::kStateStage
                               | RoomWire::kStateBoard | RoomWire::kStateBigHead
                               | RoomWire::kStatePen;
// Used in both directions: for going on stage with the microphone open, and for the local teacher
// stepping down, who keeps board, big head and pen.
constexpr uint kStageWithMicBits = RoomWire::kStateMic | RoomWire::kStateStage;

// These numbers leave the program as EventID. Each value is written out, so an entry inserted in
// the middle does not renumber those after it.
enum StatisticEvent : int {
    EventStageOn = 10000,
    EventStageOff = 10001,
    EventMicOn = 10002,
    EventMicOff = 10003,
    EventBoardOn = 10004,
    EventBoardOff = 10005,
    EventPenOn = 10006,
    EventPenOff = 10007,
    EventChatSent = 10010,
    EventChatOff = 10011,
    EventChatOn = 10012,
    EventAllMicsOpened = 10013,
    EventAllMicsClosed = 10014,
    EventHandupReceived = 10015,
    EventKickOut = 10016,
    EventRotationStarted = 10017,
    EventRotationStopped = 10018,
};

} // namespace

// Turns an SDK error code into a localized text. A code without an entry, such as 108 or 119, gets
// the same text as code 1000, so callers need no check of their own.
QString zoneErrorText(uint code)
{
    static const QHash<uint, QString> keys{
        {100, QStringLiteral("IDS_CONNECT_TIMEOUT")},
        {101, QStringLiteral("IDS_CONNECT_INVALID")},
        {102, QStringLiteral("IDS_CONNECT_NET_ERROR")},
        {103, QStringLiteral("IDS_CONNECT_VERSION_TOO_LOW")},
        {104, QStringLiteral("IDS_CONNECT_VERSION_TOO_HIGH")},
        {105, QStringLiteral("IDS_USER_INACTIVE")},
        {106, QStringLiteral("IDS_WRONG_CONNECT")},
        {107, QStringLiteral("IDS_ROOM_NOT_EXIST")},
        {109, QStringLiteral("IDS_ROOM_STATE_ERROR")},
        {110, QStringLiteral("IDS_REPEAT_CONNECT")},
        {111, QStringLiteral("IDS_UP_MIC_LIMITED")},
        {112, QStringLiteral("IDS_UP_MIC_LOCKED")},
        {113, QStringLiteral("IDS_UP_MIC_FULL")},
        {114, QStringLiteral("IDS_REPEAT_UP_MIC")},
        {115, QStringLiteral("IDS_OPEN_MIC_LIMITED")},
        {116, QStringLiteral("IDS_OPEN_MIC_LOCKED")},
        {117, QStringLiteral("IDS_NO_AUTHOR_OPEN_MIC")},
        {118, QStringLiteral("IDS_REPEAT_OPEN_MIC")},
        {120, QStringLiteral("IDS_OPEN_MIC_STATE_ERROR")},
        {121, QStringLiteral("IDS_TEXT_CHAT_LIMITED")},
        {122, QStringLiteral("IDS_TEXT_CHAT_LOCKED")},
        {126, QStringLiteral("IDS_OPEN_MIC_FULL")},
        {900, QStringLiteral("IDS_REQUEST_DENIED")},
        {901, QStringLiteral("IDS_INVALID_PARAM")},
        {902, QStringLiteral("IDS_FORBIDDEN_REQUEST")},
        {1000, QStringLiteral("IDS_UNKOWN_ERROR")},
    };
    // The texts are looked up on each call: the string table may be loaded after the first.
    return Locale::instance().GetStringFromID(
        keys.value(code, QStringLiteral("IDS_UNKOWN_ERROR")));
}

// --- helpers -------------------------------------------------------------------------------

uint ZoneFrameWrapper::actingUid() const
{
    // An outside frame takes precedence over the session, even when it cannot name its local user:
    // the result is then 0 and the session is not asked. Without an outside frame, 0 means that
    // there is no session.
    if (m_outsideFrame) {
        RoomWire::UserInfo me;
        return m_outsideFrame->localUser(me) == 0 ? me.uid : 0;
    }
    const CurrentUserSession *user = CurrentUserSession::instance();
    return user ? uint(user->uid()) : 0;
}

QString ZoneFrameWrapper::actingUidText() const
{
    return QString::number(actingUid());
}

// For these events the meaning of Param1 depends on the caller: the acting user for state changes,
// the text for chat, the interval for the stage rotation.
void ZoneFrameWrapper::postStatistic(int eventId, uint uid, const QString &param1)
{
    Statistic::EventData event;
    event.EventID = eventId;
    event.UID = int(uid);
    event.Param1 = param1;
    sendStatistic(event);
}

// Differs from postStatistic() in its layout: Param1 is fixed to the acting user, and the caller's
// detail moves to Param2.
void ZoneFrameWrapper::postUsageEvent(int eventId, uint uid, const QString &param2)
{
    Statistic::EventData event;
    event.EventID = eventId;
    event.UID = int(uid);
    event.Param1 = actingUidText();
    event.Param2 = param2;
    sendStatistic(event);
}

void ZoneFrameWrapper::sendStatistic(const Statistic::EventData &event)
{
    // A poster that has been set replaces the shared Statistic instance; an event goes to one of
    // the two, not to both.
    if (m_statisticPoster)
        m_statisticPoster(event);
    else
        Statistic::instance()->PostEvent(event);
}

// Without a frame the result is -1, which callers treat like a refusal by the SDK, because they
// test for 0 alone.
int ZoneFrameWrapper::changeUserState(int op, uint uid, uint bits)
{
    return m_frame ? m_frame->setUserState(op, uid, bits) : -1;
}

// The request has already been made when this runs, since its result is the first argument. A
// refused request posts nothing, and the result is handed through unchanged. If user 7 mutes user
// 42, the event is EventMicOff with UID 42 and Param1 "7".
int ZoneFrameWrapper::postIfDone(int result, int eventId, uint uid)
{
    if (result == 0)
        postStatistic(eventId, uid, actingUidText());
    return result;
}

// --- sending -------------------------------------------------------------------------------

int ZoneFrameWrapper::SendCtrlMsg(uint receiver, ushort priority, const BaseCmd *command)
{
    if (!command) {
        qWarning() << "ZoneFrameWrapper::SendCtrlMsg without a command";
        return -1;
    }
    // Serialized and logged before the frame is checked, so the log shows a command that could not
    // be sent for lack of a frame. The local array also keeps the bytes alive during the send
    // call, which gets a bare pointer and a length.
    const QByteArray json = serializeCmd(command);
    qInfo().noquote() << QStringLiteral("ZoneFrameWrapper::SendCtrlMsg,json_data:") + logValueText(json);
    if (!m_frame)
        return -1;
    return m_frame->sendCtrlMessage(receiver, priority, json.constData(), uint(json.size()));
}

int ZoneFrameWrapper::SendChatMsg(uint receiver, ushort priority, const ChatEvent *event)
{
    if (!event) {
        qWarning() << "ZoneFrameWrapper::SendChatMsg without a message";
        return -1;
    }
    const QByteArray json = serializeCmd(event);
    const int result =
        m_frame ? m_frame->sendChatMessage(receiver, priority, json.constData(), uint(json.size()))
                : -1;
    // A message counts once the frame has accepted it. The event names the acting user as UID and
    // carries the message text in Param1.
    if (result == 0)
        postStatistic(EventChatSent, actingUid(), event->msgText());
    return result;
}

int ZoneFrameWrapper::KVSet(uint key, const BaseCmd *command)
{
    // The null check has to come before the serialization below; the other overload takes finished
    // JSON and does the logging and the write for both.
    if (!command) {
        qCritical() << "ZoneFrameWrapper::KVSet failed";
        return -1;
    }
    return KVSet(key, serializeCmd(command));
}

int ZoneFrameWrapper::KVSet(uint key, const QByteArray &json)
{
    qInfo().noquote() << QStringLiteral("KVSet key=") + QString::number(key)
                             + QStringLiteral(",value=") + logValueText(json);
    // A missing frame gives -1 and is logged below as a failure like any error of the SDK. The
    // return value is the SDK's own code otherwise.
    const int result = m_frame ? m_frame->kvSet(key, json.constData(), uint(json.size())) : -1;
    if (result != 0)
        qCritical().noquote() << QStringLiteral("ZoneFrameWrapper::KVSet failed");
    return result;
}

int ZoneFrameWrapper::KVDelete(uint key)
{
    return m_frame ? m_frame->kvDelete(key) : -1;
}

int ZoneFrameWrapper::GivePraise(uint uid)
{
    qInfo().noquote() << QStringLiteral("ZoneFrameWrapper::GivePraise uid=") + QString::number(uid);
    PraiseCmd praise;
    praise.uid = qint32(uid);
    // Receiver 0 addresses the room rather than one user, unlike the commands further down that
    // pass a uid and priority 1.
    const int result = SendCtrlMsg(0, 0, &praise);
    // The room does not echo a command to its sender, so the praise is shown here, but only
    // when the others will see it too.
    if (result == 0)
        emit signal_user_praised(uid);
    return result;
}

// Shows the praise without asking who sent it. For a praise that arrives from the room, the
// overload with a sender does that check first and then calls this one.
void ZoneFrameWrapper::OnUserPraised(uint uid)
{
    qInfo().noquote() << QStringLiteral("ZoneFrameWrapper::OnUserPraised uid=")
                             + QString::number(uid);
    emit signal_user_praised(uid);
}

// Accepts a praise from a teacher or an assistant. A sender who cannot be found in the room is
// treated like one without the right: the praise is logged, dropped and answered with false.
bool ZoneFrameWrapper::OnUserPraised(uint sender, uint uid)
{
    RoomWire::UserInfo who;
    const bool known = findUser(sender, who);
    if (!known
        || (who.identity != RoomWire::kIdentityTeacher && who.identity != RoomWire::kIdentityAssistant)) {
        qWarning().noquote() << QStringLiteral("ZoneFrameWrapper::OnUserPraised, dropped a praise for ")
                                    + QString::number(uid) + QStringLiteral(" sent by ")
                                    + QString::number(sender);
        return false;
    }
    OnUserPraised(uid);
    return true;
}

bool ZoneFrameWrapper::SendHandup()
{
    RoomWire::UserInfo me;
    // The uid must come from the frame's own record, because receivers drop a hand-up whose uid
    // differs from the sender that the room names. Without a readable record nothing is sent.
    if (!m_frame || m_frame->localUser(me) != 0)
        return false;
    HandupCmd handup;
    handup.uid = qint32(me.uid);
    if (SendCtrlMsg(0, 0, &handup) != 0)
        return false;
    // Emitted here because the room does not echo the command to its sender, and only after the
    // send succeeded, so the local display does not run ahead of the room.
    emit signal_user_handup(me.uid);
    return true;
}

void ZoneFrameWrapper::OnUserHandup(uint sender, uint uid)
{
    // Only the room names the sender: a hand-up for somebody else is forged.
    if (sender != uid) {
        qWarning().noquote() << QStringLiteral("ZoneFrameWrapper::OnUserHandup, dropped a hand-up for ")
                                    + QString::number(uid) + QStringLiteral(" sent by ")
                                    + QString::number(sender);
        return;
    }
    emit signal_user_handup(uid);
    // The same hand-up can reach many clients; this condition keeps the others from posting it as
    // well.
    if (isLocalTeacher())
        postStatistic(EventHandupReceived, uid);
}

// Checks the sender's role against the action, then strips from the command what the receivers
// must not see before passing it on. It takes the command by value because it edits it. The result
// is true exactly when the signal was emitted.
bool ZoneFrameWrapper::OnSyncAnswerCard(uint sender, AnswerCardSyncCmd cmd)
{
    RoomWire::UserInfo who;
    const bool known = findUser(sender, who);
    const bool controller = known
                            && (who.identity == RoomWire::kIdentityTeacher
                                || who.identity == RoomWire::kIdentityAssistant);
    const bool student = known && who.identity == RoomWire::kIdentityStudent;
    bool allowed = false;
    // Actions 0, 2 and 3 need a teacher or an assistant, action 1 needs a student. An unknown
    // action leaves allowed at false and is dropped, so a new action must be added here before it
    // can get through.
    switch (cmd.type) {
    case 0:
    case 2:
    case 3:
        allowed = controller;
        break;
    case 1:
        allowed = student;
        break;
    default:
        break;
    }
    if (!allowed) {
        qWarning().noquote() << QStringLiteral("ZoneFrameWrapper::OnSyncAnswerCard, dropped action ")
                                    + QString::number(cmd.type) + QStringLiteral(" sent by ")
                                    + QString::number(sender);
        return false;
    }
    if (cmd.type == 0) {
        // The multiple flags are derived from the results and so must be built before the results
        // are cleared. Entries of size 1 and 2 give false and true: the receiver learns which
        // questions take several answers, but not the answers. Flags that the sender supplied are
        // kept.
        if (cmd.multiple.isEmpty()) {
            for (const QString &result : qAsConst(cmd.results))
                cmd.multiple.append(result.size() > 1);
        }
        cmd.results.clear();
    } else if (cmd.type != 2) {
        // Actions 1 and 3 lose their results as well, which leaves action 2 as the one that
        // delivers them.
        cmd.results.clear();
    }
    emit signal_sync_answer_card(cmd);
    return true;
}

int ZoneFrameWrapper::SendReportEcho(uint uid)
{
    ReportEchoCmd echo;
    echo.uid = qint32(uid);
    // The uid is used twice, as the receiver and as the content of the echo.
    return SendCtrlMsg(uid, 1, &echo);
}

int ZoneFrameWrapper::sendPreOpenCameraMsg(uint uid)
{
    qInfo().noquote() << QStringLiteral("ZoneFrameWrapper::sendPreOpenCameraMsg ")
                             + QString::number(uid);
    const PreOpenCameraCmd preOpen;
    // Asks another user's client to start its camera; preOpenCamera() below does it on this one.
    // The stage rotation calls this a few seconds before it calls a student up.
    return SendCtrlMsg(uid, 1, &preOpen);
}

void ZoneFrameWrapper::preOpenCamera()
{
    if (m_frame)
        m_frame->preOpenCamera();
}

// --- ids -----------------------------------------------------------------------------------

void ZoneFrameWrapper::requestObjectIdRange()
{
    // Draws object ids from counter 0 in a block, so that single objects need no request of their
    // own. The role is read at the time of the call. Without a frame nothing is requested.
    if (m_frame)
        m_frame->requestAtomicId(0, isLocalTeacher() ? kObjectIdsTeacher : kObjectIdsOther);
}

void ZoneFrameWrapper::requestZOrderId()
{
    // Stacking ids come from counter 1, one per request, apart from the object ids of counter 0.
    if (m_frame)
        m_frame->requestAtomicId(1, 1);
}

// --- user state ----------------------------------------------------------------------------

int ZoneFrameWrapper::setUserMic(uint uid, bool on)
{
    // The request is an argument of postIfDone() and therefore runs before the event is
    // considered. The other per-user switches below follow the same pattern.
    return postIfDone(changeUserState(on ? RoomWire::kOpSet : RoomWire::kOpClear, uid,
                                      RoomWire::kStateMic),
                      on ? EventMicOn : EventMicOff, uid);
}

int ZoneFrameWrapper::setUserStage(uint uid, bool on, bool withMic)
{
    if (on) {
        // This check can have an effect of its own: on a full stage it sends a rotatable user back
        // to free a seat. When everyone there is pinned it refuses, and the call ends with -1
        // before any request. The rotation's own calls come through here too; a seat it has just
        // freed counts as free, so nobody else is sent off.
        if (m_rotation && m_rotation->isRunning() && !m_rotation->canGoOnStage(uid))
            return -1;
        return postIfDone(changeUserState(RoomWire::kOpSet, uid,
                                          withMic ? kStageWithMicBits : uint(RoomWire::kStateStage)),
                          EventStageOn, uid);
    }
    // Leaving the stage normally clears microphone, stage, board, big head and pen. The local
    // teacher stepping down loses just the first two and can go on working with the board. withMic
    // plays no part in this direction. If the local record cannot be read, the full set is
    // cleared.
    RoomWire::UserInfo me;
    const bool localTeacher = m_frame && m_frame->localUser(me) == 0 && me.uid == uid
                              && me.identity == RoomWire::kIdentityTeacher;
    return postIfDone(changeUserState(RoomWire::kOpClear, uid,
                                      localTeacher ? kStageWithMicBits : kOffStageBits),
                      EventStageOff, uid);
}

int ZoneFrameWrapper::setUserChat(uint uid, bool on)
{
    return postIfDone(changeUserState(on ? RoomWire::kOpSet : RoomWire::kOpClear, uid,
                                      RoomWire::kStateChat),
                      on ? EventChatOn : EventChatOff, uid);
}

int ZoneFrameWrapper::setUserAuthorized(uint uid, bool on)
{
    // In answer sheet mode both granting and withdrawing are refused. The signal tells the
    // interface why, since -1 alone looks like any other failure.
    if (m_answerSheetMode) {
        emit signal_answer_sheet_authorization_error();
        return -1;
    }
    return postIfDone(changeUserState(on ? RoomWire::kOpSet : RoomWire::kOpClear, uid,
                                      RoomWire::kStateBoard),
                      on ? EventBoardOn : EventBoardOff, uid);
}

int ZoneFrameWrapper::setUserPenAuthorized(uint uid, bool on)
{
    // Pen and board are separate bits with separate events, but answer sheet mode blocks both in
    // the same way.
    if (m_answerSheetMode) {
        emit signal_answer_sheet_authorization_error();
        return -1;
    }
    return postIfDone(changeUserState(on ? RoomWire::kOpSet : RoomWire::kOpClear, uid,
                                      RoomWire::kStatePen),
                      on ? EventPenOn : EventPenOff, uid);
}

int ZoneFrameWrapper::setUserHeadState(uint uid, bool on)
{
    // No statistic event goes with this one. For a student on stage the bit also matters to a
    // running rotation, which pins the student while it is set.
    return changeUserState(on ? RoomWire::kOpSet : RoomWire::kOpClear, uid,
                           RoomWire::kStateBigHead);
}

int ZoneFrameWrapper::kickOutUser(uint uid)
{
    // Removal is expressed as a state bit that is set on the user; there is no call here that
    // clears it again.
    return postIfDone(changeUserState(RoomWire::kOpSet, uid, RoomWire::kStateMovedOut),
                      EventKickOut, uid);
}

int ZoneFrameWrapper::setAllMicrophonesClosed(bool close)
{
    // The flag is inverted on the way: close true clears the microphone bit for all. The uid is 0
    // because the operation has no single target, and the event below names the acting user
    // instead.
    const int result = changeUserState(close ? RoomWire::kOpClearAll : RoomWire::kOpSetAll, 0,
                                       RoomWire::kStateMic);
    if (result == 0)
        postStatistic(close ? EventAllMicsClosed : EventAllMicsOpened, actingUid());
    return result;
}

int ZoneFrameWrapper::setAllOnStage(bool on)
{
    // Touches the stage bit alone: microphones, board and pen stay as they are, the rotation is
    // not consulted and no event is posted.
    return changeUserState(on ? RoomWire::kOpSetAll : RoomWire::kOpClearAll, 0,
                           RoomWire::kStateStage);
}

int ZoneFrameWrapper::setAnswerSheetMode(bool on)
{
    // The room-wide part of the mode is the chat bit, set for all on entry and cleared on exit.
    // The refusal of board and pen rights is local and hangs on m_answerSheetMode.
    const int result = changeUserState(on ? RoomWire::kOpSetAll : RoomWire::kOpClearAll, 0,
                                       RoomWire::kStateChat);
    // A mode the room did not take would refuse authorisations for nothing.
    if (result == 0)
        m_answerSheetMode = on;
    return result;
}

// --- stage rotation ------------------------------------------------------------------------

bool ZoneFrameWrapper::startRotateStage(int seconds, QVector<uint> users)
{
    if (!isLocalTeacher())
        return false;
    // The manager is kept after a refused start and used again by the next one. A non-null
    // m_rotation therefore does not mean that a rotation is running, which is why isRunning() is
    // asked as well.
    if (!m_rotation)
        m_rotation = new RotateStageManager(this, m_rotationSecondMs);
    const bool started = m_rotation->start(seconds, kDefaultStageSeats, users);
    // A refused second start leaves a running rotation running.
    m_rotating = m_rotation->isRunning();
    if (started)
        postStatistic(EventRotationStarted, actingUid(), QString::number(seconds));
    return started;
}

void ZoneFrameWrapper::stopRotateStage()
{
    if (!m_rotation || !m_rotation->isRunning())
        return;
    // Read before the manager is deleted, because the statistic below still needs it.
    const int seconds = m_rotation->interval();
    m_rotation->stop();
    // Deleting the manager also drops its connections to this wrapper. Do not call this from one
    // of the manager's own slots, as the object would vanish under the running method.
    delete m_rotation;
    m_rotation = nullptr;
    m_rotating = false;
    postStatistic(EventRotationStopped, actingUid(), QString::number(seconds));
}

bool ZoneFrameWrapper::pinRotationUser(uint uid)
{
    // Needs no running check, because a manager that is not running has an empty stage list and
    // finds nobody. The result is also false for a user who is still waiting.
    return m_rotation && m_rotation->pinUser(uid);
}

bool ZoneFrameWrapper::unpinRotationUser(uint uid)
{
    // Also false for a user whose role or board, big head or pen rights hold the pin.
    return m_rotation && m_rotation->unpinUser(uid);
}

} // namespace OV
