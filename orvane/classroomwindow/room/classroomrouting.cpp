/*
 * Binds the signals of a room session to the classroom window: a slot per signal turns it into a
 * change on the canvas, title bar, media frame, a notice or the log. A lost connection starts a
 * rebuild, in which the room is left, a mask covers the window, and a connect request is repeated
 * until a reply arrives; a good reply reopens the window, and the next store snapshot schedules
 * the mask's fade-out. Control messages are decoded once and dispatched by type, some after a
 * check of the sender's role. Helpers treat the window and canvas as optional, so much of the
 * routing also works with one of them absent.
 */
#include "orvane/classroomwindow/room/classroomrouting.h"

#include "base/log.h"
#include "base/systeminfo.h"
#include "base/widgets/custommsgbox.h"
#include "base/widgets/labels.h"
#include "base/widgets/toastwidget.h"
#include "orvane/classroomwindow/board/boardcontext.h"
#include "orvane/classroomwindow/board/boardeventhandler.h"
#include "orvane/classroomwindow/board/boardglobaldata.h"
#include "orvane/classroomwindow/board/boardviewmanager.h"
#include "orvane/classroomwindow/camera/cameracontext.h"
#include "orvane/classroomwindow/camera/peerviewmanager.h"
#include "orvane/classroomwindow/camera/pkusergroupmap.h"
#include "orvane/classroomwindow/canvas/hub/canvascontext.h"
#include "orvane/classroomwindow/canvas/hub/canvasview.h"
#include "orvane/classroomwindow/canvas/ppt/pptprotocol.h"
#include "orvane/classroomwindow/classroomwindow.h"
#include "orvane/classroomwindow/gadget/gadgetsmanager.h"
#include "orvane/classroomwindow/room/classroommonitor.h"
#include "orvane/classroomwindow/room/classroomwndtitlebar.h"
#include "orvane/classroomwindow/room/roomstrings.h"
#include "orvane/common/currentusersession.h"
#include "orvane/common/protocol/cmdcodec.h"
#include "orvane/common/protocol/kvkeys.h"
#include "orvane/common/room/zoneframewrapper.h"
#include "orvane/http/gadget/gadgethttphelper.h"
#include "orvane/http/httperrortext.h"

#include <QDebug>
#include <QEventLoop>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMovie>
#include <QPropertyAnimation>
#include <QTimer>
#include <QVBoxLayout>

namespace OV {

namespace {

constexpr int kNoticeMs = 3000;
constexpr int kReconnectNoticeMs = 1000;
constexpr int kMaskHideDelayMs = 1000;
constexpr int kMaskFadeMs = 250;
// This bit and the next are tested in the room mode word, while kBigHeadBit belongs to a user's
// state word. A room mode of 0x300 sets both room bits; 0x100 prohibits chat and leaves automatic
// microphone opening off.
constexpr ushort kChatProhibitedBit = 0x100;
constexpr ushort kAutoMicOnStageBit = 0x200;
constexpr uint kBigHeadBit = 0x20;

ClassroomRoomRouting::Seams &defaultSeams()
{
    // Built on the first call and shared by later ones. The reference handed out is writable,
    // which is how setDefaultSeams replaces the contents.
    static ClassroomRoomRouting::Seams seams;
    return seams;
}

// Runs the opacity of `effect` from `from` to `to`, returning when it has finished; queued
// room events and replies are handled meanwhile.
void fade(QGraphicsOpacityEffect *effect, qreal from, qreal to)
{
    // The effect owns the animation, so destroying the mask destroys both and the destroyed signal
    // ends the loop. Since events run inside this call, callers must recheck pointers to widgets
    // after it returns.
    auto *animation = new QPropertyAnimation(effect, "opacity");
    animation->setDuration(kMaskFadeMs);
    animation->setStartValue(from);
    animation->setEndValue(to);
    QEventLoop loop;
    QObject::connect(animation, &QAbstractAnimation::finished, &loop, &QEventLoop::quit);
    // The mask may go with its window while the loop runs.
    QObject::connect(animation, &QObject::destroyed, &loop, &QEventLoop::quit);
    // DeleteWhenStopped frees the animation after a normal run, so neither ending leaves it
    // behind.
    animation->start(QAbstractAnimation::DeleteWhenStopped);
    loop.exec();
}

int jsonNumber(const QJsonObject &report, const char *key)
{
    // A missing key, a non-number or a fractional value gives 0: "rtt": 120 reads as 120, while
    // "rtt": 12.5 or no rtt at all reads as 0. OnStateInfo relies on this for incomplete reports.
    return report.value(QLatin1String(key)).toInt(0);
}

} // namespace

// Replaces the whole set at once, so a hook left empty in the argument also clears the one set
// before. The constructor reads this set, so call it before creating the routing that should use
// it.
void ClassroomRoomRouting::setDefaultSeams(const Seams &seams)
{
    defaultSeams() = seams;
}

ClassroomRoomRouting::ClassroomRoomRouting(ZoneFrameWrapper *room, CanvasView *canvas, ClassroomWindow *window,
                                           QObject *parent)
    : QObject(parent)
    , m_room(room)
    , m_canvas(canvas)
    , m_window(window)
    , m_seams(defaultSeams())
{
    m_courseClient = new CourseHttpHelper(this);
    connect(m_courseClient, &CourseHttpHelper::setCourseDoneReply, this, &ClassroomRoomRouting::slotEndClassResponse);
    connect(m_courseClient, &CourseHttpHelper::setCourseDoneNetError, this,
            &ClassroomRoomRouting::slotEndClassNetError);
    // Single shot, because a network failure arms one resend; the next wait is set only when that
    // resend fails too.
    m_retryTimer = new QTimer(this);
    m_retryTimer->setSingleShot(true);
    connect(m_retryTimer, &QTimer::timeout, this, &ClassroomRoomRouting::sendReconnectRequest);

    using W = ZoneFrameWrapper;
    using R = ClassroomRoomRouting;
    // Qt drops these connections when either the room wrapper or this object is destroyed, so the
    // destructor has nothing to undo.
    connect(room, &W::signal_on_connect_notify, this, &R::OnConnectNotify);
    connect(room, &W::signal_on_disconnect_notify, this, &R::OnDisconnectNotify);
    connect(room, &W::signal_on_reconnect_notify, this, &R::OnReconnectNotify);
    connect(room, &W::signal_on_kickout_notify, this, &R::OnKickoutNotify);
    connect(room, &W::signal_on_lock_notify, this, &R::OnLockNotify);
    connect(room, &W::signal_on_class_over, this, &R::OnClassOver);
    connect(room, &W::signal_on_ctrl_message, this, &R::OnCtrlMessage);
    connect(room, &W::signal_on_kv_op_notify, this, &R::OnKVOpNotify);
    connect(room, &W::signal_on_kv_sync_notify, this, &R::OnKVSyncNotify);
    connect(room, &W::signal_on_atomic_id_notify, this, &R::OnAtomicIdNotify);
    connect(room, &W::signal_on_graph_data, this, &R::OnGraphData);
    connect(room, &W::signal_on_graph_sync_data, this, &R::OnGraphSyncData);
    connect(room, &W::signal_on_local_user_add, this, &R::OnAddLocalUser);
    connect(room, &W::signal_on_remote_user_add, this, &R::OnAddRemoteUser);
    connect(room, &W::signal_on_del_user, this, &R::OnDelUser);
    connect(room, &W::signal_on_open_local_mic_notify, this, &R::OnOpenLocalMicNotify);
    connect(room, &W::signal_on_close_local_mic_notify, this, &R::OnCloseLocalMicNotify);
    connect(room, &W::signal_on_open_remote_mic_notify, this, &R::OnOpenRemoteMicNotify);
    connect(room, &W::signal_on_close_remote_mic_notify, this, &R::OnCloseRemoteMicNotify);
    connect(room, &W::signal_on_mic_queue_notify, this, &R::OnMicQueueNotify);
    connect(room, &W::signal_on_room_state_init_notify, this, &R::OnRoomStateInitNotify);
    connect(room, &W::signal_on_room_state_change_notify, this, &R::OnRoomStateChangeNotify);
    connect(room, &W::signal_on_user_auth_state_change, this, &R::OnUserAuthStateChange);
    connect(room, &W::signal_on_user_head_state_change, this, &R::OnUserHeadStateChange);
    connect(room, &W::signal_on_error, this, &R::OnError);
    connect(room, &W::signal_on_state_info, this, &R::OnStateInfo);
    connect(room, &W::signal_on_vch_error_notify, this, &R::OnVchErrorNotify);
    connect(room, &W::signal_on_vch_disconnect_notify, this, &R::OnVchDisconnectNotify);
    connect(room, &W::signal_on_vch_start_record, this, &R::OnVchStartRecord);
    connect(room, &W::signal_on_vch_stop_record, this, &R::OnVchStopRecord);
    connect(room, &W::signal_on_vch_start_play, this, &R::OnVchStartPlay);
    connect(room, &W::signal_on_vch_stop_play, this, &R::OnVchStopPlay);
    connect(room, &W::signal_on_vch_adjust, this, &R::OnVchAdjust);
    connect(room, &W::signal_on_dev_state_changed, this, &R::OnDevStateChanged);
    connect(room, &W::signal_on_dev_added, this, &R::OnDevAdded);
    connect(room, &W::signal_on_dev_removed, this, &R::OnDevRemoved);
    connect(room, &W::signal_on_default_device_changed, this, &R::OnDefaultDeviceChanged);
    connect(room, &W::signal_on_open_mic_failed, this, &R::OnOpenMicFailed);
    connect(room, &W::signal_on_open_speaker_failed, this, &R::OnOpenSpeakerFailed);
    connect(room, &W::signal_on_recording_error, this, &R::OnRecordingError);
    connect(room, &W::signal_on_playing_error, this, &R::OnPlayingError);
}

ClassroomRoomRouting::~ClassroomRoomRouting() = default;

CanvasView *ClassroomRoomRouting::canvas() const
{
    return m_canvas;
}

ClassroomWindow *ClassroomRoomRouting::window() const
{
    return m_window;
}

// Asks three sources in turn: the room frame, then the board, then the signed-in session. The
// frame counts only if localUser returns 0 and the uid is not 0. With none of them the result is
// 0, the value that also means everybody in OnKickoutNotify.
uint ClassroomRoomRouting::localUid() const
{
    RoomWire::UserInfo me;
    if (RoomWire::IZoneFrame *frame = m_room ? m_room->zoneFrame() : nullptr) {
        if (frame->localUser(me) == 0 && me.uid != 0)
            return me.uid;
    }
    if (m_canvas && m_canvas->context() && m_canvas->context()->board())
        return uint(m_canvas->context()->board()->localUid());
    const CurrentUserSession *user = CurrentUserSession::instance();
    return user ? uint(user->uid()) : 0;
}

// The window's mode decides when there is a window, otherwise the canvas's mode does. With
// neither, the room counts as live.
bool ClassroomRoomRouting::isLive() const
{
    if (m_window)
        return m_window->mode() == kClassModeLive;
    return !m_canvas || m_canvas->mode() == kClassModeLive;
}

// Looks the sender up in the room's user list, so the role comes from there and not from the
// message. A sender who is not found does not count as staff, and the request is dropped by the
// callers that need this role.
bool ClassroomRoomRouting::senderIsStaff(uint sender) const
{
    RoomWire::UserInfo user;
    if (!m_room || !m_room->findUser(sender, user))
        return false;
    return user.identity == RoomWire::kIdentityTeacher || user.identity == RoomWire::kIdentityAssistant;
}

QWidget *ClassroomRoomRouting::rebuildMask() const
{
    return m_mask;
}

QWidget *ClassroomRoomRouting::noticeParent() const
{
    if (m_window)
        return m_window;
    return m_canvas;
}

// Shows the notice over the window, or over the canvas if there is no window. With neither, the
// text goes to the log so that it is not lost.
void ClassroomRoomRouting::toast(const QString &text, int ms)
{
    if (QWidget *parent = noticeParent())
        ToastWidget::showToast(parent, text, ms);
    else
        qInfo().noquote() << "notice:" << text;
}

void ClassroomRoomRouting::showClosingBox(const QString &text, const char *titleId)
{
    if (!m_window) {
        qInfo().noquote() << "room closed:" << text;
        return;
    }
    // The button's callback may run after the window has been destroyed, so it holds a guarded
    // pointer and not the raw one.
    QPointer<ClassroomWindow> window = m_window;
    CustomMsgBox::showMessage(m_window, roomText(titleId), text, [window] {
        if (window)
            window->close();
    });
}

// Shared by the failed entry, rebuild, kick-out, lock and class-over paths. Stage rotation is
// stopped before the frame leaves, and a missing room or frame is tolerated.
void ClassroomRoomRouting::leaveRoom()
{
    if (!m_room)
        return;
    m_room->stopRotateStage();
    if (RoomWire::IZoneFrame *frame = m_room->zoneFrame())
        frame->leaveRoom();
}

void ClassroomRoomRouting::stopMonitor()
{
    if (auto *monitor = m_window ? qobject_cast<ClassroomMonitor *>(m_window->monitor()) : nullptr)
        monitor->stop();
}

// --- entering ---------------------------------------------------------------------------------

void ClassroomRoomRouting::OnConnectNotify(uint result)
{
    // Result 0 means the room was entered. The PK button needs a live class, and the end-class
    // button needs both a live class and a local teacher; a recorded class with a teacher
    // therefore shows neither. Any other result leaves the room and offers to close the window.
    if (result == 0) {
        if (m_canvas && isLive())
            m_canvas->createPKButton();
        if (auto *bar = m_window ? qobject_cast<ClassroomWndTitlebar *>(m_window->titlebar()) : nullptr)
            bar->setEndClassVisible(isLive() && m_room->isLocalTeacher());
        if (auto *monitor = m_window ? qobject_cast<ClassroomMonitor *>(m_window->monitor()) : nullptr)
            monitor->start();
        return;
    }
    leaveRoom();
    showClosingBox(roomText("IDS_ENTER_CLASSROOM_FAILED") + QStringLiteral(", ") + zoneErrorText(result));
}

// --- the rebuild ------------------------------------------------------------------------------

void ClassroomRoomRouting::OnDisconnectNotify()
{
    // A rebuild needs a signed-in user and must concern the window that is current; a disconnect
    // reported for a window that has been replaced is ignored.
    if (!CurrentUserSession::instance() || !m_window || ClassroomWindow::current() != m_window)
        return;
    // Listeners hear of the rebuild before the group map, the camera tiles and the room session
    // are torn down, so they can still use them while handling the signal.
    emit m_window->signal_prepareRebuild();
    PKUserGroupMap::instance().clear();
    PeerViewManager::destroyInstance();
    leaveRoom();
    // Showing the mask runs a nested event loop for the fade, during which the window may close.
    // That is why the window is checked again right after.
    showRebuildMask();
    if (!m_window)
        return;
    if (m_canvas)
        m_canvas->closeInteractionWindows();
    // A service left from an earlier rebuild is released first, and its connections go with it.
    // deleteLater is used because the old object may still be in the middle of a signal.
    if (m_reconnect)
        m_reconnect->deleteLater();
    m_reconnect = m_seams.roomServiceFactory ? m_seams.roomServiceFactory(m_window)
                                             : new QtHttpRoomService(m_window);
    connect(m_reconnect, &QtHttpRoomService::signal_connectRoomResponse, this,
            &ClassroomRoomRouting::onReconnectReply);
    connect(m_reconnect, &QtHttpRoomService::signal_connectRoomNetError, this,
            &ClassroomRoomRouting::onReconnectNetError);
    // Attempts and delay start afresh with each rebuild, so a long wait reached in an earlier
    // outage does not carry over.
    m_reconnectAttempts = 0;
    m_retryMs = m_seams.retryFirstMs;
    sendReconnectRequest();
}

// Called directly for the first try and by the retry timer for later ones. The timer may fire
// after the window or the service has gone, so both are checked. The request is built anew each
// time from the window's current course and the session's uid, or 0 without a session.
void ClassroomRoomRouting::sendReconnectRequest()
{
    if (!m_reconnect || !m_window)
        return;
    const CurrentUserSession *user = CurrentUserSession::instance();
    const CourseInfo course = m_window->courseInfo();
    ConnectRoomRequest request;
    request.roomid = int(course.room_id);
    request.uid = user ? int(user->uid()) : 0;
    request.course_id = course.course_id;
    request.class_mode = CourseModeNormal;
    ++m_reconnectAttempts;
    m_reconnect->ConnectRoom(request);
}

void ClassroomRoomRouting::onReconnectNetError()
{
    // Offline, every request fails at once: pause between them rather than spin.
    const int delay = m_retryMs;
    // Doubles the wait up to the ceiling. With a first wait of 1000 and a ceiling of 5000, the
    // pauses are 1000, 2000, 4000, 5000 and then 5000 again. The number emitted next is that of
    // the coming attempt, so the first failure announces attempt 2.
    m_retryMs = qMin(m_retryMs * 2, m_seams.retryMaxMs);
    emit reconnectScheduled(m_reconnectAttempts + 1, delay);
    m_retryTimer->start(delay);
}

void ClassroomRoomRouting::onReconnectReply(QSharedPointer<ConnectRoomResponse> reply)
{
    // A reply has arrived, so a pending resend is cancelled. Only network errors are retried: a
    // reply with an error code ends the rebuild with the closing box.
    m_retryTimer->stop();
    if (!m_window)
        return;
    // A null reply is treated as error -1, so from here on code 0 guarantees that reply can be
    // dereferenced.
    const int code = reply ? reply->code : -1;
    if (code != 0) {
        // The service object stays until the window goes.
        showClosingBox(roomErrorText(code));
        return;
    }
    // The mask stays up while the window is refilled; only its spinner goes and its text changes.
    // It is taken away later, after OnKVSyncNotify has restored the store.
    if (m_maskMovie)
        m_maskMovie->hide();
    if (m_maskText)
        m_maskText->setText(roomText("IDS_BIG_RECONNECTING"));
    // The camera view and the canvas are brought back to an empty state before the window is
    // opened again, so that content of the old session does not mix with the new one.
    m_window->rebuildCameraView();
    if (m_canvas)
        m_canvas->Reset();
    // This slot runs on a signal of the service, so deleting it at once would destroy the sender
    // during its own emission. Clearing the pointer also makes a late sendReconnectRequest return
    // early.
    if (m_reconnect)
        m_reconnect->deleteLater();
    m_reconnect = nullptr;
    ClassroomWindow::open(m_window->courseInfo(), reply->data, kClassModeLive);
}

void ClassroomRoomRouting::showRebuildMask()
{
    // A second disconnect during a rebuild keeps the mask that is already up instead of stacking
    // another one on it.
    if (!m_window || m_mask)
        return;
    auto *mask = new QFrame(m_window);
    mask->setObjectName(QStringLiteral("RebuildMask"));
    auto *effect = new QGraphicsOpacityEffect(mask);
    // Fully transparent before the first show, so the mask does not flash at full strength ahead
    // of the fade.
    effect->setOpacity(0);
    mask->setGraphicsEffect(effect);
    auto *layout = new QVBoxLayout(mask);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(30);
    // This stretch and the one after the text share the spare height, which centres the spinner
    // and the text vertically.
    layout->addStretch();
    auto *movieLabel = new MovieLabel(mask);
    movieLabel->setFixedSize(48, 48);
    auto *movie = new QMovie(QStringLiteral(":/Image/Main/ReloadIcon.gif"), QByteArray(), movieLabel);
    movie->setScaledSize(QSize(48, 48));
    movieLabel->setMovie(movie);
    layout->addWidget(movieLabel, 0, Qt::AlignHCenter);
    auto *text = new QLabel(roomText("IDS_REBUILD_TEXT"), mask);
    text->setObjectName(QStringLiteral("RebuildText"));
    layout->addWidget(text, 0, Qt::AlignHCenter);
    layout->addStretch();
    // The members are set before the fade because its event loop can already deliver events that
    // look for the mask or its parts.
    m_mask = mask;
    m_maskText = text;
    m_maskMovie = movieLabel;
    m_window->setOverlay(ClassroomWindow::Overlay::RebuildMask, mask);
    mask->show();
    mask->raise();
    fade(effect, 0, 1);
}

void ClassroomRoomRouting::hideRebuildMask()
{
    if (!m_mask)
        return;
    // The fade handles events, and the window may take the mask with it meanwhile. The guarded
    // copy turns null in that case, so deleteLater is skipped; rebuildMaskHidden is emitted either
    // way.
    QPointer<QWidget> mask = m_mask;
    if (auto *effect = qobject_cast<QGraphicsOpacityEffect *>(mask->graphicsEffect()))
        fade(effect, 1, 0);
    if (mask)
        mask->deleteLater();
    m_mask = nullptr;
    emit rebuildMaskHidden();
}

void ClassroomRoomRouting::OnReconnectNotify(qulonglong notify_code)
{
    // Code 0 says that reconnecting has begun, and any other code that it succeeded. This only
    // informs the user; the rebuild is driven by OnDisconnectNotify.
    toast(roomText(notify_code == 0 ? "IDS_RECONNECTING" : "IDS_RECONNECT_SUCCEED"), kReconnectNoticeMs);
}

// --- leaving ----------------------------------------------------------------------------------

void ClassroomRoomRouting::OnKickoutNotify(uint uid)
{
    // The room tells everyone whom it moved out; only that user (or everybody, 0) leaves.
    if (uid != 0 && uid != localUid()) {
        qInfo() << "user" << uid << "was moved out of the room";
        return;
    }
    // The session is left and the monitor stopped before the box appears, so the user is out of
    // the room even if the box stays unanswered.
    leaveRoom();
    stopMonitor();
    showClosingBox(roomText("IDS_KICKED_OUT_ROOM"));
}

void ClassroomRoomRouting::OnLockNotify()
{
    leaveRoom();
    showClosingBox(roomText("IDS_ROOM_LOCKED"));
}

void ClassroomRoomRouting::OnClassOver()
{
    // The web coursewares are unloaded while the room is still joined; leaving comes after.
    if (m_canvas)
        m_canvas->UnloadH5Coursewares();
    leaveRoom();
    stopMonitor();
    showClosingBox(roomText("IDS_CLASS_END"));
    if (m_window)
        emit m_window->signal_endClass();
}

void ClassroomRoomRouting::OnEndClassClicked()
{
    // Ending the class is reserved for the local teacher, whatever the state of the button.
    // Confirming only sends the request: the window reacts when the room reports the class over
    // through OnClassOver.
    if (!m_window || !m_room || !m_room->isLocalTeacher())
        return;
    QPointer<ClassroomRoomRouting> self = this;
    CustomMsgBox::showMessage(
        m_window, roomText("IDS_TIP"), roomText("IDS_END_CLASS_TIP"),
        [self] {
            // The answer may come long after the question, so both this object and its window are
            // checked again.
            if (!self || !self->m_window)
                return;
            self->toast(roomText("IDS_COURSE_DONE_WAITING"), kNoticeMs);
            RoomWire::IZoneFrame *frame = self->m_room->zoneFrame();
            CourseOperateRequest request;
            // The course is identified by the frame's room key and not by the window's course
            // info. Without a frame the id is empty.
            request.course_id = frame ? QString::fromStdString(frame->roomKey()) : QString();
            request.cmd = CourseOperateRequest::SetCourseDone;
            self->m_courseClient->setCourseDone(request);
        },
        [] {}, CustomMsgBox::ConfirmAndCancel, roomText("IDS_CONFIRM"), roomText("IDS_CANCEL"));
}

void ClassroomRoomRouting::slotEndClassResponse(QSharedPointer<CourseOperateResponse>)
{
    // The class ends for everybody when the room reports it over.
}

void ClassroomRoomRouting::slotEndClassNetError(int, QString)
{
    toast(roomText("IDS_END_CLASS_NET_ERROR"), kNoticeMs);
}

// --- control messages -------------------------------------------------------------------------

void ClassroomRoomRouting::OnCtrlMessage(uint sender_id, uint, uchar, QByteArray data)
{
    // Parses once and dispatches on the command's type; each case then casts to its own class, and
    // a failed cast skips the action. JSON such as {"type": 9999} with an unknown number is
    // ignored, whereas plain text or a type given as a string is logged as an error.
    const std::shared_ptr<BaseCmd> cmd = parseCmd(data);
    if (!cmd) {
        // A type this client has no command for is dropped quietly; anything else is bad.
        const QJsonDocument doc = QJsonDocument::fromJson(data);
        if (doc.isObject() && doc.object().value(QLatin1String("type")).isDouble())
            return;
        qCritical().noquote() << "parse ctrl json data failed: " + QString::fromUtf8(data);
        return;
    }
    switch (cmd->type) {
    case CmdHandup:
        if (const auto c = cmdCast<HandupCmd>(cmd))
            m_room->OnUserHandup(sender_id, uint(c->uid));
        break;
    case CmdPraise:
        if (const auto c = cmdCast<PraiseCmd>(cmd))
            m_room->OnUserPraised(sender_id, uint(c->uid));
        break;
    case CmdReportEcho: {
        const auto c = cmdCast<ReportEchoCmd>(cmd);
        // The message reaches the whole room, so only the client whose uid it names answers it,
        // and only in a live class. The sender's role is tested after that, which keeps the
        // warning out of the logs of clients not addressed.
        if (!c || !isLive() || uint(c->uid) != localUid())
            break;
        if (!senderIsStaff(sender_id)) {
            qWarning() << "echo report request dropped: sender" << sender_id << "is no teacher or assistant";
            break;
        }
        reportEcho();
        break;
    }
    case CmdAnswerCardSync:
        if (const auto c = cmdCast<AnswerCardSyncCmd>(cmd))
            m_room->OnSyncAnswerCard(sender_id, *c);
        break;
    case CmdScoreSync:
        if (const auto c = cmdCast<ScoreSyncCmd>(cmd))
            emit m_room->signal_sync_score(*c);
        break;
    // These five share one handler: the gadgets manager gets the undivided command and tells them
    // apart itself.
    case CmdGadgetDestroy:
    case CmdDiceGadgetPlay:
    case CmdRaceGadgetStart:
    case CmdRaceGadgetFinish:
    case CmdTimerGadgetStart:
        if (GadgetsManager *gadgets = m_canvas && m_canvas->context() ? m_canvas->context()->gadgets() : nullptr)
            gadgets->onGadgetCmd(cmd.get(), sender_id);
        break;
    case CmdPPTTriggerSync:
    case CmdPPTH5TriggerSync:
    case CmdPPTH5QueueTriggerSync: {
        RoomWire::UserInfo user;
        const auto trigger = cmdCast<PPTTriggerSyncCommand>(cmd);
        // If the cast fails, the flag is taken as 0 and the permission check still runs.
        const int flag = trigger ? trigger->flag : 0;
        // The sender must be in the room's user list, and pptControlSenderAllowed weighs type,
        // flag, identity and state together. The order matters, since findUser fills in the user
        // that the second check reads.
        if (!m_room->findUser(sender_id, user)
            || !pptControlSenderAllowed(cmd->type, flag, user.identity, user.state)) {
            qWarning() << "ppt control message dropped, type:" << cmd->type << "from:" << sender_id
                       << "identity:" << user.identity;
            break;
        }
        if (!m_canvas)
            break;
        if (cmd->type == CmdPPTTriggerSync)
            m_canvas->HandlePPTTriggerCmd(cmd);
        else if (cmd->type == CmdPPTH5TriggerSync)
            m_canvas->HandlePPTH5TriggerCmd(cmd);
        else
            m_canvas->HandlePPTH5QueueTriggerCmd(cmd);
        break;
    }
    case CmdUserAFKStateChanged:
        if (const auto c = cmdCast<UserAFKStateChangedCmd>(cmd)) {
            // Users may report their own away state, and staff may report anyone's. If user 7
            // sends a state for uid 7 it passes; for uid 9 it passes only if 7 is a teacher or an
            // assistant.
            if (uint(c->uid) != sender_id && !senderIsStaff(sender_id)) {
                qWarning() << "away state of" << c->uid << "dropped: sent by" << sender_id;
                break;
            }
            emit m_room->signal_user_afk_state_changed(uint(c->uid), uint(c->state));
        }
        break;
    case CmdUserDeviceAuthorizationState:
        if (const auto c = cmdCast<UserDeviceAuthorizationStateCmd>(cmd))
            emit m_room->signal_user_dev_auth_state_changed(sender_id, c->state_bits);
        break;
    case CmdPreOpenCamera:
        if (!senderIsStaff(sender_id)) {
            qWarning() << "camera pre-open dropped: sender" << sender_id << "is no teacher or assistant";
            break;
        }
        m_room->preOpenCamera();
        break;
    default:
        break;
    }
}

void ClassroomRoomRouting::reportEcho()
{
    const CurrentUserSession *user = CurrentUserSession::instance();
    // Course data comes from the window, else from the canvas, else from an empty CourseInfo, so
    // the report is still sent with default values when neither exists.
    const CourseInfo course = m_window ? m_window->courseInfo() : (m_canvas ? m_canvas->courseInfo() : CourseInfo());
    EchoReportRequest report;
    report.courseid = course.course_id;
    report.roomid = quint32(course.room_id);
    report.teacherid = quint32(course.host_uid);
    report.user_name = user ? user->nickName() : QString();
    report.uid = localUid();
    report.brand = QString::fromStdString(GetPlatformName());
    report.model = QString::fromStdString(GetOSName());
    // A probe or poster set in the seams replaces the system query or the HTTP call. A wireless
    // connection is reported as 5 and anything else as 6.
    const bool wireless = m_seams.wirelessProbe ? m_seams.wirelessProbe() : GetConnectedWifiInfo();
    report.net_type = wireless ? 5 : 6;
    report.sys_type = 10;
    report.headset = true;
    if (m_seams.echoPoster)
        m_seams.echoPoster(report);
    else
        m_courseClient->reportEcho(report);
    toast(roomText("IDS_REPORT_ECHO_TIP"), kNoticeMs);
}

// --- the store and the id ranges --------------------------------------------------------------

void ClassroomRoomRouting::OnKVOpNotify(uint op, uint key, QByteArray data)
{
    if (m_canvas)
        m_canvas->handleStoreChange(op, key, data);
}

// Applies a full store snapshot with board sending switched off, then restores the id range. No
// path returns early in between, so sending is switched on again at the end.
void ClassroomRoomRouting::OnKVSyncNotify(QMap<uint, QByteArray> kv_data)
{
    // Board objects restored from the snapshot must not be sent back to the room.
    setBoardSyncSendEnabled(false);
    if (m_canvas)
        m_canvas->applySnapshot(kv_data);
    restoreIdRange(kv_data);
    // The delay goes through a timer rather than a direct call, because the fade runs an event
    // loop and would otherwise handle user and room events while board sending is still off.
    if (m_mask)
        QTimer::singleShot(kMaskHideDelayMs, this, &ClassroomRoomRouting::hideRebuildMask);
    setBoardSyncSendEnabled(true);
}

// Scans the snapshot for board objects created by the local user. If they have low 16-bit ids 17
// and 23, and a tag among them has limit 200, the range is set with 23 and 200. Objects without a
// tag, or no objects of this user, leave the range unset.
void ClassroomRoomRouting::restoreIdRange(const QMap<uint, QByteArray> &entries)
{
    BoardContext *board = m_canvas && m_canvas->context() ? m_canvas->context()->board() : nullptr;
    if (!board)
        return;
    // Back in a room, the local user continues in the range it had: its tag gives the limit,
    // its highest object the next id.
    const int local = board->localUid();
    // Minus one marks not found, because 0 is a valid result for both values.
    int highestId = -1;
    int highestLimit = -1;
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        if (!isKVCategory(it.key(), KVKeyBoardObject))
            continue;
        const auto event = cmdCast<BoardSyncEvent>(parseCmd(it.value()));
        if (!event || event->creator_id != local)
            continue;
        if (const auto tag = std::dynamic_pointer_cast<BoardTagSyncEvent>(event))
            highestLimit = qMax(highestLimit, int(tag->limit));
        // Only the low 16 bits of an object id count within the range: 0x0003000A counts as 10.
        // The tag itself is an object too, so its id takes part in the maximum.
        highestId = qMax(highestId, int(quint16(event->object_id)));
    }
    BoardGlobalData *data = board->globalData();
    if (highestId >= 0 && highestLimit >= 0)
        data->setObjectIdRange(highestId, highestLimit);
    // The teacher draws from the start; the others ask when first authorised.
    if (m_room->isLocalTeacher() && !data->hasObjectIdRange() && isLive())
        m_room->requestObjectIdRange();
}

void ClassroomRoomRouting::OnAtomicIdNotify(uint type, uint base, uint limit)
{
    if (BoardContext *board = m_canvas && m_canvas->context() ? m_canvas->context()->board() : nullptr)
        board->handleAtomicIdNotice(type, base, limit);
}

// --- board data -------------------------------------------------------------------------------

void ClassroomRoomRouting::OnGraphData(uint uid, QByteArray data)
{
    // Live strokes go to the board views with their author's uid; without a canvas context they
    // are dropped.
    if (BoardViewManager *boards = m_canvas && m_canvas->context() ? m_canvas->context()->boardViews() : nullptr)
        boards->receiveGraphData(uid, data);
}

void ClassroomRoomRouting::OnGraphSyncData(QMultiMap<qint32, QByteArray> data)
{
    if (BoardViewManager *boards = m_canvas && m_canvas->context() ? m_canvas->context()->boardViews() : nullptr)
        boards->applyGraphSnapshot(data);
    // Gadget states are fetched only after the board snapshot is in place, and only for a live
    // class with a window, which fetchGadgetStates needs without checking.
    if (isLive() && m_window)
        fetchGadgetStates();
}

void ClassroomRoomRouting::fetchGadgetStates()
{
    // The client is created once and belongs to the window. The connections are made inside this
    // block so that a later graph snapshot fetches again without connecting the slots twice.
    if (!m_gadgetClient) {
        m_gadgetClient = new GadgetHttpHelper(m_window->courseInfo().course_id, m_window);
        m_gadgetClient->setStudentKey(m_room->localStudentKey());
        GadgetsManager *gadgets = m_canvas && m_canvas->context() ? m_canvas->context()->gadgets() : nullptr;
        if (gadgets) {
            connect(m_gadgetClient, &GadgetHttpHelper::gadgetsStatePrepared, gadgets,
                    &GadgetsManager::setInitialState);
        }
        // The reply can arrive after the canvas is gone or the user has signed out, so the lambda
        // tests both before creating the card.
        QPointer<CanvasView> canvas = m_canvas;
        connect(m_gadgetClient, &GadgetHttpHelper::answercardStatusUpdated, this,
                [canvas](const AnswerCardGadgetStatus &status) {
                    if (canvas && CurrentUserSession::instance())
                        canvas->createAnswerCard(status.card_flag);
                });
    }
    m_gadgetClient->fetchAllGadgetStatus();
}

// --- users, media, room state -----------------------------------------------------------------

void ClassroomRoomRouting::updateStudentCount()
{
    // The count is read anew from the room on each arrival or departure instead of being stepped
    // up or down, so a missed or repeated notice cannot make it drift.
    if (auto *bar = m_window ? qobject_cast<ClassroomWndTitlebar *>(m_window->titlebar()) : nullptr)
        bar->setStudentCount(m_room->studentCount());
}

void ClassroomRoomRouting::OnAddLocalUser(RoomWire::UserInfo) { updateStudentCount(); }
void ClassroomRoomRouting::OnAddRemoteUser(RoomWire::UserInfo) { updateStudentCount(); }
void ClassroomRoomRouting::OnDelUser(RoomWire::UserInfo) { updateStudentCount(); }

void ClassroomRoomRouting::OnOpenLocalMicNotify()
{
    if (RoomWire::IZoneFrame *frame = m_room->zoneFrame())
        frame->startLocalAudio();
}

void ClassroomRoomRouting::OnCloseLocalMicNotify()
{
    if (RoomWire::IZoneFrame *frame = m_room->zoneFrame())
        frame->stopLocalAudio();
}

void ClassroomRoomRouting::OnOpenRemoteMicNotify(uint uid)
{
    if (RoomWire::IZoneFrame *frame = m_room->zoneFrame())
        frame->startRemoteAudio(uid);
}

void ClassroomRoomRouting::OnCloseRemoteMicNotify(uint uid)
{
    if (RoomWire::IZoneFrame *frame = m_room->zoneFrame())
        frame->stopRemoteAudio(uid);
}

void ClassroomRoomRouting::OnMicQueueNotify(QVector<uint> ids_vec)
{
    qInfo() << "mic queue notify: " << ids_vec;
}

// Used for both the first state and later changes. The chat receives the initial flag, so it can
// tell the two apart; the camera tiles only get the current setting.
void ClassroomRoomRouting::applyRoomMode(ushort roomMode, bool initial)
{
    if (m_canvas) {
        if (PublicChatView *chat = m_canvas->publicChatView())
            chat->setGlobalProhibit((roomMode & kChatProhibitedBit) != 0, initial);
        if (CameraContext *cameras = m_canvas->context() ? m_canvas->context()->cameras() : nullptr) {
            if (PeerViewManager *tiles = cameras->peerViews())
                tiles->setAutoOpenMicOnStage((roomMode & kAutoMicOnStageBit) != 0);
        }
    }
}

void ClassroomRoomRouting::OnRoomStateInitNotify(uint, ushort room_mode, ushort)
{
    applyRoomMode(room_mode, true);
}

void ClassroomRoomRouting::OnRoomStateChangeNotify(uint, ushort room_mode, ushort)
{
    applyRoomMode(room_mode, false);
}

void ClassroomRoomRouting::OnUserAuthStateChange(uint, bool set)
{
    // Whoever is authorised, a client without a range asks for one: it may be its turn next.
    BoardContext *board = m_canvas && m_canvas->context() ? m_canvas->context()->board() : nullptr;
    // A notice that takes authorisation away asks for nothing. The teacher is left out because
    // restoreIdRange already asks on the teacher's behalf.
    if (set && board && !m_room->isLocalTeacher() && !board->globalData()->hasObjectIdRange())
        m_room->requestObjectIdRange();
}

// The two capture sizes in pixels, large and small. Both callers choose large for a teacher
// regardless of the head state, so a student without the big head gets 180 by 136.
void ClassroomRoomRouting::captureRect(bool big, RoomWire::Rect *rect) const
{
    rect->x = 0;
    rect->y = 0;
    rect->w = big ? 320 : 180;
    rect->h = big ? 240 : 136;
}

void ClassroomRoomRouting::OnUserHeadStateChange(uint uid, bool set)
{
    RoomWire::IZoneFrame *frame = m_room->zoneFrame();
    RoomWire::UserInfo me;
    // The notice may concern another user, whose capture size is not ours to change; only the
    // local camera is resized.
    if (!frame || frame->localUser(me) != 0 || me.uid != uid)
        return;
    RoomWire::Rect rect;
    captureRect(set || me.identity == RoomWire::kIdentityTeacher, &rect);
    frame->setVideoSize(&rect);
}

void ClassroomRoomRouting::OnVchStartRecord(uchar pic_id, int)
{
    // Only picture 0, the camera, is opened here, whereas OnVchStopRecord also handles picture 1,
    // the screen capture.
    if (pic_id != 0)
        return;
    RoomWire::IZoneFrame *frame = m_room->zoneFrame();
    RoomWire::UserInfo me;
    if (!frame || frame->localUser(me) != 0)
        return;
    RoomWire::Rect rect;
    // The size is worked out from the user's state at this moment, so a camera opened after a head
    // change starts at the right size without waiting for OnUserHeadStateChange.
    captureRect((me.state & kBigHeadBit) != 0 || me.identity == RoomWire::kIdentityTeacher, &rect);
    frame->openCamera(&rect);
}

void ClassroomRoomRouting::OnVchStopRecord(uchar pic_id)
{
    RoomWire::IZoneFrame *frame = m_room->zoneFrame();
    if (!frame)
        return;
    if (pic_id == 0)
        frame->closeCamera();
    else if (pic_id == 1)
        frame->closeScreenCapture();
}

void ClassroomRoomRouting::OnVchStartPlay(uint uid, uchar pic_id)
{
    if (RoomWire::IZoneFrame *frame = m_room->zoneFrame())
        frame->startPlay(uid, pic_id);
}

void ClassroomRoomRouting::OnVchStopPlay(uint uid, uchar pic_id)
{
    if (RoomWire::IZoneFrame *frame = m_room->zoneFrame())
        frame->stopPlay(uid, pic_id);
}

// Ends playback and capture for the local client and turns video off. OnVchErrorNotify calls it
// too, so a video error has the same effect plus a notice.
void ClassroomRoomRouting::OnVchDisconnectNotify()
{
    if (RoomWire::IZoneFrame *frame = m_room->zoneFrame()) {
        frame->stopAllPlay();
        frame->closeAllCapture();
        frame->setVideoEnabled(0);
    }
}

void ClassroomRoomRouting::OnVchErrorNotify(int)
{
    OnVchDisconnectNotify();
    toast(roomText("IDS_VIDEO_ERROR"), kNoticeMs);
}

void ClassroomRoomRouting::OnVchAdjust(uchar pic_id, uint rate, int flag)
{
    Log::instance().LogMsgFormat(LogLevel::INFO, "Vch adjust, pic_id: %u, rate: %u, flag: %d", uint(pic_id), rate,
                                 flag);
}

// --- errors and the network report ------------------------------------------------------------

void ClassroomRoomRouting::OnError(uint code)
{
    const QString text = zoneErrorText(code);
    qWarning().noquote() << "Server return error: " + QString::number(code) + " detail: " + text;
    // Codes 100 to 110, both ends included, end the session with the closing box; 99 or 111 is
    // shown as a passing notice.
    if (code >= 100 && code <= 110)
        showClosingBox(text);
    else
        toast(text, kNoticeMs);
}

void ClassroomRoomRouting::OnStateInfo(QString info)
{
    const QJsonDocument doc = QJsonDocument::fromJson(info.toUtf8());
    if (!doc.isObject())
        return;
    const QJsonObject report = doc.object();
    const int rtt = jsonNumber(report, "rtt");
    const int loss = jsonNumber(report, "loss");
    const int inum = jsonNumber(report, "inum");
    auto *bar = m_window ? qobject_cast<ClassroomWndTitlebar *>(m_window->titlebar()) : nullptr;
    if (bar)
        bar->updateNetworkQuality(loss, rtt);
    // The network is good only if all three tests hold: rtt 120, loss 5, inum 8 hides the label.
    // An empty object reads as three zeros and counts as bad because inum is 0.
    if (rtt < 300 && loss < 80 && inum != 0) {
        if (m_networkLabel)
            m_networkLabel->hide();
        return;
    }
    // The label is placed under the title bar's quality icon, so without a title bar there is
    // nowhere to show it.
    if (bar)
        showNetworkStateLabel();
}

void ClassroomRoomRouting::showNetworkStateLabel()
{
    auto *bar = qobject_cast<ClassroomWndTitlebar *>(m_window->titlebar());
    const QPoint p = bar->qualityIconPos();
    const QSize s = bar->qualityIconSize();
    // An icon at exactly (0, 0) or with an empty size is taken as not placed yet; the label waits
    // for a later report.
    if (p.isNull() || s.isEmpty())
        return;
    if (!m_networkLabel) {
        m_networkLabel = new QLabel(m_window);
        m_networkLabel->setObjectName(QStringLiteral("ClassroomWindowNetworkState"));
        m_networkLabel->setFixedSize(190, 38);
    }
    // Centres the label under the icon. For a 20 by 20 icon at (400, 10) the x is 400 + 10 - 95 =
    // 315 and the y is 10 + 20 = 30.
    m_networkLabel->move(p + QPoint(s.width() / 2 - m_networkLabel->width() / 2, s.height()));
    m_networkLabel->raise();
    m_networkLabel->show();
}

// --- audio devices ----------------------------------------------------------------------------

void ClassroomRoomRouting::OnDevStateChanged(QString dev_name, uint new_state)
{
    // The temporary UTF-8 buffer lives until the end of the full call, so passing its raw pointer
    // to the formatter is valid here; do not store that pointer in a variable first.
    Log::instance().LogMsgFormat(LogLevel::INFO, "Device state changed, dev name: %s, new state: %u",
                                 dev_name.toUtf8().constData(), new_state);
}

void ClassroomRoomRouting::OnDevAdded(QString dev_name)
{
    Log::instance().LogMsgFormat(LogLevel::INFO, "Device added, dev name: %s", dev_name.toUtf8().constData());
}

void ClassroomRoomRouting::OnDevRemoved(QString dev_name)
{
    Log::instance().LogMsgFormat(LogLevel::INFO, "Device removed, dev name: %s", dev_name.toUtf8().constData());
}

void ClassroomRoomRouting::OnDefaultDeviceChanged(QString dev_name, uint flow, uint role)
{
    // Logged as a warning, unlike devices being added or removed. No device is switched here.
    Log::instance().LogMsgFormat(LogLevel::WARNING, "Default device changed, new default dev: %s, flow: %u, role: %u",
                                 dev_name.toUtf8().constData(), flow, role);
}

void ClassroomRoomRouting::OnOpenMicFailed()
{
    // This failure and the three below are only logged; the user sees no notice, in contrast to a
    // video error.
    Log::instance().LogMsgFormat(LogLevel::ERROR, "Open mic failed");
}

void ClassroomRoomRouting::OnOpenSpeakerFailed()
{
    Log::instance().LogMsgFormat(LogLevel::ERROR, "Open speaker failed");
}

void ClassroomRoomRouting::OnRecordingError()
{
    Log::instance().LogMsgFormat(LogLevel::ERROR, "Recording error");
}

void ClassroomRoomRouting::OnPlayingError()
{
    Log::instance().LogMsgFormat(LogLevel::ERROR, "Playing error");
}

} // namespace OV
