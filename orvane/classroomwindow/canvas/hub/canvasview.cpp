/*
 * Builds one participant's canvas and keeps it in step with the room's key-value store. A snapshot
 * enters through applySnapshot and single changes through handleStoreChange; both sort entries by
 * command type and hand them to the courseware router, camera tiles, answer sheet, PK link or user
 * list. User actions go the other way: they change the local windows and write or remove store
 * entries. UpdateAuthority sets the rights that new coursewares receive and that gate the pen.
 * CanvasBGView is the surrounding frame, which keeps the canvas centred in a fixed aspect ratio.
 */
#include "orvane/classroomwindow/canvas/hub/canvasview.h"

#include "orvane/classroomwindow/coursewaresource/coursewarehostconfig.h"
#include "orvane/classroomwindow/coursewaresource/coursewaresourcewidget.h"
#include "orvane/mainwindow/filesystem/filesystemitem.h"

#include "base/locale.h"
#include "base/widgets/toastwidget.h"
#include "orvane/classroomwindow/board/boardcontext.h"
#include "orvane/classroomwindow/board/boardglobaldata.h"
#include "orvane/classroomwindow/board/boardpenevent.h"
#include "orvane/classroomwindow/board/boardview.h"
#include "orvane/classroomwindow/board/boardviewmanager.h"
#include "orvane/classroomwindow/camera/cameracontext.h"
#include "orvane/classroomwindow/camera/canvaspeerviewhost.h"
#include "orvane/classroomwindow/camera/peerview.h"
#include "orvane/classroomwindow/camera/peerviewmanager.h"
#include "orvane/classroomwindow/canvas/answersheet/answersheethost.h"
#include "orvane/classroomwindow/canvas/answersheet/answersheetview.h"
#include "orvane/classroomwindow/canvas/base/coursewarebasewidget.h"
#include "orvane/classroomwindow/canvas/base/coursewarecontext.h"
#include "orvane/classroomwindow/canvas/base/coursewarefactory.h"
#include "orvane/classroomwindow/canvas/base/coursewareroomrouter.h"
#include "orvane/classroomwindow/canvas/chat/publicchatview.h"
#include "orvane/classroomwindow/canvas/handup/handupview.h"
#include "orvane/classroomwindow/canvas/hub/canvascontext.h"
#include "orvane/classroomwindow/canvas/pk/pkcanvaslink.h"
#include "orvane/classroomwindow/canvas/pk/pkgrouptable.h"
#include "orvane/classroomwindow/canvas/pk/pkmainwidget.h"
#include "orvane/classroomwindow/score/scorebaseobject.h"
#include "orvane/classroomwindow/score/scoreobjectfactory.h"
#include "orvane/classroomwindow/canvas/toolbar/mainbottombarview.h"
#include "orvane/classroomwindow/canvas/toolbar/maintabbarview.h"
#include "orvane/classroomwindow/canvas/toolbar/maintoolbarview.h"
#include "orvane/classroomwindow/gadget/answercard/answercard.h"
#include "orvane/classroomwindow/gadget/answercard/answercardhost.h"
#include "orvane/classroomwindow/gadget/gadgetsmanager.h"
#include "orvane/classroomwindow/userlist/userlistview.h"
#include "orvane/common/protocol/cmdcodec.h"
#include "orvane/common/protocol/kvkeys.h"
#include "orvane/common/protocol/vocabulary.h"
#include "orvane/common/room/zoneframewrapper.h"
#include "orvane/common/serverconfig.h"
#include "orvane/http/globalnetworkmanager.h"
#include "orvane/http/httprequest.h"
#include "orvane/mainwindow/filesystem/classroomuploadwidget.h"

#include <QApplication>
#include <QDebug>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QResizeEvent>
#include <QStyle>
#include <QTimer>

namespace OV {

namespace {

// Operation codes of a store change. They arrive in handleStoreChange and are passed on unchanged
// to the answer sheet and the PK link, so the numbers must agree with those classes.
constexpr uint kKvSet = 1;
constexpr uint kKvDelete = 2;
constexpr int kEventFileOpened = 10020;
constexpr int kEventCoursewareClosed = 10021;
// Button ids sent by the toolbar; onToolbarButtonClicked ignores an id it has no case for.
constexpr int kToolAnswerCard = 104;
constexpr int kToolAnswerSheet = 105;
constexpr int kToolScorePanel = 501;
constexpr int kToolPraiseRanking = 502;
constexpr int kBottomChatButton = 2;
constexpr int kBottomUserListButton = 3;

QString text(const char *id)
{
    return Locale::instance().GetStringFromID(QLatin1String(id));
}

bool isTeacher(const RoomWire::UserInfo &u)
{
    return u.identity == RoomWire::kIdentityTeacher;
}

} // namespace

CanvasView::CanvasView(ClassMode mode, QWidget *parent, CanvasContext *context)
    : QFrame(parent)
    , m_mode(mode)
    , m_context(CanvasContext::orDefault(context))
    , m_config(ServerConfig::instance())
{
    ZoneFrameWrapper *room = m_context->room();
    m_container = new QWidget(this);
    m_container->setObjectName(QStringLiteral("CoursewareContainer"));
    m_userList = new UserListView(this, room);
    m_userList->hide();
    m_handup = new HandupView(this, room);
    m_upload = new ClassRoomUploadWidget(this);
    m_upload->hide();

    m_router = new CoursewareRoomRouter(m_context->coursewares(), this);
    // Room commands and local actions share CreateCourseware and CloseCourseware, so tabs and
    // signal connections are handled the same way whoever opened the window.
    m_router->setFactory([this](const CoursewareInfo &info) { return CreateCourseware(info); });
    m_router->setCloseHandler([this](ushort id) { CloseCourseware(id); });
    m_router->setOrphanBoardEventHandler([this](const std::shared_ptr<BaseCmd> &cmd) {
        AnswerSheetView *sheet = answerSheet();
        const auto event = cmdCast<BoardSyncEvent>(cmd);
        // The event is claimed only if an answer sheet is open and its board has the event's
        // courseware id; false tells the router that nobody took it. The handler is set before
        // m_answerSheet exists, which answerSheet() allows for.
        if (!sheet || !event || sheet->boardViewId() != event->cw_id)
            return false;
        sheet->applyBoardSyncEvent(3, 0, event.get());
        return true;
    });
    connect(m_router, &CoursewareRoomRouter::frontChanged, this, &CanvasView::onFrontChanged);

    if (m_mode == kClassModeLive) {
        // The bars and the chat exist in live mode only, so later code has to test them for null.
        // Toolbar and bottom bar are made on the parent frame and the chat on the window, not on
        // the canvas, so they are placed in the parent's coordinates and deleted by hand.
        m_tabbar = new MainTabbarView(this);
        m_toolbar = new MainToolbarView(parent, m_context->board()->globalData());
        m_bottombar = new MainBottombarView(parent);
        m_chat = new PublicChatView(window(), room);
        m_toolbar->hide();
        m_bottombar->hide();
        m_chat->hide();
        m_chat->installEventFilter(this);
    }

    setObjectName(QStringLiteral("CanvasView"));
    // The main board uses id 1 and the main courseware id 2; starting the counter at 10 keeps
    // other coursewares clear of both. Reset restores the same two start values.
    m_context->coursewares()->setCurrentCoursewareId(10);
    m_context->coursewares()->setCurrentZOrder(1);
    m_context->boardViews()->setToolMode(0);

    // The filter keeps the bottom bar's button in step with the panel, however the panel was shown
    // or hidden.
    m_userList->installEventFilter(this);
    m_handup->hide();
    updateTabbarVisibility(false);
    setAcceptDrops(true);

    // The tools no longer read the store themselves: every entry reaches them once, from here.
    m_peerHost = new CanvasPeerViewHost(this, m_context->cameras());
    m_peerHost->stopFollowingRoom();
    m_peerHost->followPeerViewManager();
    m_peerHost->setReplayMode(m_mode == kClassModeReplay);
    m_answerSheet = new AnswerSheetHost(m_context->board(), m_container, this);
    m_answerSheet->stopFollowingRoom();
    m_pk = new PKCanvasLink(this, room, {}, this);
    m_pk->stopFollowingRoom();
    m_answerCard = new AnswerCardHost(room, this, this);

    if (m_tabbar) {
        connect(m_tabbar, &MainTabbarView::tabClosed, this, &CanvasView::onTabClosed);
        connect(m_tabbar, &MainTabbarView::tabClicked, this, &CanvasView::onTabbarTabClicked);
        connect(m_tabbar, &MainTabbarView::added, this, &CanvasView::onTabbarAdded);
    }
    if (m_toolbar) {
        connect(m_toolbar, &MainToolbarView::needAdjust, this, &CanvasView::layoutBars);
        connect(m_toolbar, &MainToolbarView::buttonClicked, this, &CanvasView::onToolbarButtonClicked);
    }
    connect(room, &ZoneFrameWrapper::signal_on_local_user_add, this, &CanvasView::OnAddLocalUser);
    connect(room, &ZoneFrameWrapper::signal_on_remote_user_add, this, &CanvasView::OnAddRemoteUser);
    connect(room, &ZoneFrameWrapper::signal_on_del_user, this, &CanvasView::OnRemoveRemoteUser);
    connect(room, &ZoneFrameWrapper::signal_on_user_auth_state_change, this, &CanvasView::OnUserAuthStateChange);
    connect(room, &ZoneFrameWrapper::signal_on_user_pen_state_change, this, &CanvasView::OnUserPenStateChange);
    connect(room, &ZoneFrameWrapper::signal_on_user_chat_state_change, this, &CanvasView::OnUserChatStateChange);
    connect(room, &ZoneFrameWrapper::signal_sync_answer_card, m_answerCard, &AnswerCardHost::OnSyncAnswerCard);
    if (GadgetsManager *gadgets = m_context->gadgets()) {
        PeerViewManager *tiles = m_context->cameras()->peerViews();
        // The tile manager is the connection's context object, so the connection ends with it and
        // the captured pointer is not used afterwards. A uid of zero or less makes no tile fall.
        connect(gadgets, &GadgetsManager::raceChosen, tiles, [tiles](int uid) {
            if (uid > 0)
                tiles->makePeerViewFall(uint32_t(uid));
        });
    }

    // Board pictures are uploaded by the canvas of the classroom window they are drawn in.
    static const bool snapshotsRegistered = [] {
        // The handler is one for the whole process and is set by the first canvas made. It finds
        // its canvas from the widget it is given; capturing this would send the pictures of every
        // window to that first canvas.
        CoursewareBaseWidget::setSnapshotUploadHandler(
            [](QWidget *canvas, int uploadId, ushort coursewareId, const QString &iconPath) {
                if (auto *view = qobject_cast<CanvasView *>(canvas))
                    view->uploadBoardPicture(uploadId, coursewareId, iconPath);
            });
        return true;
    }();
    Q_UNUSED(snapshotsRegistered)
    connect(m_upload, &ClassRoomUploadWidget::dragFileUploadDone, this, &CanvasView::OnUploadSuccess);

    // Both outputs go through replaceable functions, and an empty one simply switches its output
    // off, as postEvent and postRoomId test before they call.
    m_postEvent = [](const Statistic::EventData &event) { Statistic::instance()->PostEvent(event); };
    m_postNotice = [](const QString &url, const QByteArray &body) {
        HttpRequest request;
        request.setUrl(url);
        request.addHeader(QStringLiteral("Content-Type: application/json"));
        request.setBody(body);
        GlobalNetworkManager::instance()->post(request);
    };
}

CanvasView::~CanvasView()
{
    // Windows and tools go before the bars and contexts they reach.
    delete m_router;
    m_router = nullptr;
    // These widgets belong to other parents and would outlive the canvas if it did not delete
    // them. In modes without bars the pointers are null, which delete accepts.
    delete m_toolbar.data();
    delete m_bottombar.data();
    delete m_chat.data();
}

// --- the course, rights and notices ----------------------------------------------------------------

void CanvasView::SetCourseInfo(const CourseInfo &course)
{
    m_course = course;
    if (m_toolbar) {
        const bool praise = course.can_give_score == 1;
        m_toolbar->setPraiseButtonsVisible(praise, praise);
    }
}

void CanvasView::UpdateCourseInfo(const CourseInfo &course)
{
    // The new course must be stored first, because refreshMainCourseware compares the open window
    // with m_course.
    m_course = course;
    refreshMainCourseware();
}

bool CanvasView::readLocalUser(RoomWire::UserInfo *out) const
{
    ZoneFrameWrapper *room = m_context->room();
    RoomWire::IZoneFrame *frame = room ? room->zoneFrame() : nullptr;
    // The output may be used only when this returns true: there must be a room with a frame, and
    // the frame must answer 0.
    return frame && frame->localUser(*out) == 0;
}

uint CanvasView::localUid() const
{
    return uint(m_context->board()->localUid());
}

void CanvasView::OnAddLocalUser(RoomWire::UserInfo u)
{
    const int identity = int(u.identity);
    m_userList->setTableMouseTracking(identity == RoomWire::kIdentityTeacher
                                      || identity == RoomWire::kIdentityAssistant);
    // Without bars, only the user list's mouse tracking depends on who the local user is.
    if (!m_toolbar || !m_bottombar || !m_chat)
        return;
    GadgetsManager *gadgets = m_context->gadgets();
    if (identity == RoomWire::kIdentityTeacher) {
        m_toolbar->setTeacher(true);
        m_chat->setController(true);
        if (gadgets)
            gadgets->setClassMode(1);
    } else if (identity == RoomWire::kIdentityAssistant) {
        m_toolbar->setTeacher(false);
        m_chat->setController(true);
        if (gadgets)
            gadgets->setClassMode(3);
    } else {
        m_toolbar->setTeacher(false);
        m_chat->setController(false);
        // The gadgets get mode 1 for the teacher, 3 for the assistant and for identity 3, and 2
        // for everybody else.
        if (gadgets)
            gadgets->setClassMode(identity == 3 ? 3 : 2);
    }
    m_bottombar->updateForIdentity(identity);
    if (gadgets)
        gadgets->setCanvasView(this);
    if (!m_fullScreen)
        updateTabbarVisibility(true);
    m_bottombar->show();
    m_chat->setUserChatForbidden(!(u.state & RoomWire::kStateChat));
    // The rights come after the role is set on the toolbar, since UpdateAuthority then chooses the
    // tool and may hide the toolbar again.
    UpdateAuthority(u.state, identity == RoomWire::kIdentityTeacher);
    layoutBars();
}

void CanvasView::UpdateAuthority(uint32_t state, bool teacher)
{
    if (!m_tabbar || !m_toolbar)
        return;
    // Board rights include writing, so operable always implies writable. A student with only the
    // pen bit gets operable false and writable true: the toolbar shows in tool mode 1 and the tabs
    // are not operable. With neither bit the click tool is selected and the toolbar is hidden.
    m_operable = teacher || (state & RoomWire::kStateBoard);
    m_writable = teacher || (state & RoomWire::kStateBoard) || (state & RoomWire::kStatePen);
    if (teacher || m_operable)
        m_toolbar->setToolMode(0);
    else if (m_writable)
        m_toolbar->setToolMode(1);
    else
        m_toolbar->selectClickTool();
    m_tabbar->setOperable(m_operable);
    updateTabbarVisibility(m_operable);
    m_toolbar->setVisible(m_writable);
    // Open coursewares get the change through the router; new ones take the two members when they
    // are created.
    m_router->setRights(m_operable, m_writable);
    layoutBars();
}

void CanvasView::OnUserAuthStateChange(uint uid, bool)
{
    // The flag in the signal is ignored. Rights depend on the board and pen bits together, so the
    // whole state is read again.
    if (uid != localUid())
        return;
    // A failed read must not take the user's rights away.
    RoomWire::UserInfo me;
    if (!readLocalUser(&me)) {
        qWarning() << "CanvasView: local user unreadable, rights unchanged";
        return;
    }
    UpdateAuthority(me.state, isTeacher(me));
}

void CanvasView::OnUserPenStateChange(uint uid, bool)
{
    if (uid != localUid())
        return;
    RoomWire::UserInfo me;
    if (readLocalUser(&me))
        UpdateAuthority(me.state, isTeacher(me));
}

void CanvasView::OnUserChatStateChange(uint uid, bool set)
{
    RoomWire::UserInfo me;
    if (m_chat && uid == localUid() && readLocalUser(&me))
        m_chat->setUserChatForbidden(!set);
}

void CanvasView::updateTabbarVisibility(bool show)
{
    if (!m_tabbar)
        return;
    // An open answer sheet hides the tabs whatever the caller asks for, so callers pass true when
    // a sheet opens or goes and let this method decide.
    if (answerSheet()) {
        m_tabbar->hide();
        return;
    }
    ZoneFrameWrapper *room = m_context->room();
    // The argument is only a wish: the local user must also be the teacher or be authorised.
    m_tabbar->setVisible(show && room && (room->isLocalTeacher() || room->isLocalUserAuthorized()));
}

void CanvasView::showNotice(const QString &notice)
{
    ToastWidget::showToast(this, notice, kNoticeMs);
    emit noticeShown(notice);
}

void CanvasView::showNoticeId(const char *id)
{
    showNotice(text(id));
}

void CanvasView::showRoomNotice(const char *id, const RoomWire::UserInfo &user)
{
    // Until the snapshot has been applied, the users arriving are those already in the room, and
    // announcing them would flood a newcomer with notices. Reset clears the flag, so the same
    // holds after a reconnect.
    if (m_mode != kClassModeLive || !m_snapshotApplied)
        return;
    ZoneFrameWrapper *room = m_context->room();
    // Large classes get no notices about people coming and going; exactly kMaxNoticeStudents
    // students still do.
    if (!room || room->studentCount() > kMaxNoticeStudents)
        return;
    showNotice(text(id).arg(QString::fromStdString(user.name)));
}

void CanvasView::OnAddRemoteUser(RoomWire::UserInfo u)
{
    showRoomNotice("IDS_USER_ENTER_ROOM", u);
}

void CanvasView::OnRemoveRemoteUser(RoomWire::UserInfo u)
{
    showRoomNotice("IDS_USER_LEAVE_ROOM", u);
}

void CanvasView::postEvent(int eventId, const QString &param1, const QString &param2)
{
    Statistic::EventData event;
    event.EventID = eventId;
    event.UID = int(localUid());
    event.Param1 = param1;
    event.Param2 = param2;
    if (m_postEvent)
        m_postEvent(event);
}

void CanvasView::postRoomId(const QString &url)
{
    if (url.isEmpty() || !m_postNotice)
        return;
    QJsonObject body;
    body.insert(QStringLiteral("roomid"), m_course.course_id);
    m_postNotice(url, QJsonDocument(body).toJson(QJsonDocument::Compact));
}

// --- layout ---------------------------------------------------------------------------------------

void CanvasView::layoutBars()
{
    QWidget *p = parentWidget();
    if (m_toolbar && p) {
        m_toolbar->setVertical(true);
        // The size has to be settled before the move, as the position is computed from it. In a
        // frame of 1000 by 600, a toolbar of 60 by 400 goes to x 940 and y 100, at the right edge
        // and centred in height.
        m_toolbar->adjustSize();
        m_toolbar->move(p->width() - m_toolbar->width(), (p->height() - m_toolbar->height()) / 2);
        m_toolbar->applyCollapsedOffset(true);
    }
    // The hand list is a child of the canvas, so this uses the canvas's own width, unlike the bars
    // around it.
    if (m_tabbar && m_handup)
        m_handup->move((width() - m_handup->width()) / 2, m_tabbar->geometry().bottom() + 10);
    if (m_bottombar && p) {
        m_bottombar->adjustSize();
        m_bottombar->move(p->width() - m_bottombar->width(), p->height() - m_bottombar->height());
        m_bottombar->raise();
    }
}

void CanvasView::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    const QSize s = event->size();
    // The container is resized before the coursewares because CreateCourseware reads its size for
    // new windows; old and new ones thus get the same canvas size.
    m_container->setGeometry(QRect(QPoint(0, 0), s));
    for (CoursewareBaseWidget *w : coursewares())
        w->SetCanvasSize(s);
    layoutBars();
    if (AnswerSheetView *sheet = answerSheet())
        sheet->setGeometry(QRect(QPoint(0, 0), s));
    placePKButton();
}

void CanvasView::showEvent(QShowEvent *event)
{
    if (m_tabbar)
        m_tabbar->move(0, 5);
    QFrame::showEvent(event);
}

bool CanvasView::eventFilter(QObject *watched, QEvent *event)
{
    // The buttons follow what is really visible, so a panel closed by some other way than its
    // button also unchecks it.
    if (m_bottombar && (event->type() == QEvent::Show || event->type() == QEvent::Hide)) {
        const bool shown = event->type() == QEvent::Show;
        if (watched == m_userList)
            m_bottombar->setButtonChecked(kBottomUserListButton, shown);
        else if (watched == m_chat)
            m_bottombar->setButtonChecked(kBottomChatButton, shown);
    }
    // The tab bar stays opaque while the source panel is open. Close drops the pointer, so the
    // next request builds a new panel; the Hide that follows a close no longer matches, and the
    // hold is released once.
    if (m_sourceWidget && watched == m_sourceWidget.data() && m_tabbar) {
        if (event->type() == QEvent::Show) {
            m_tabbar->holdOpaque();
        } else if (event->type() == QEvent::Hide) {
            m_tabbar->releaseOpaque();
        } else if (event->type() == QEvent::Close) {
            m_sourceWidget = nullptr;
            m_tabbar->releaseOpaque();
        }
    }
    // The events are only watched, and the base class decides whether to stop them, so the panels
    // still handle their own show, hide and close.
    return QFrame::eventFilter(watched, event);
}

// --- reset, pause, end of class -------------------------------------------------------------------

void CanvasView::Reset()
{
    for (uint uid : m_peerHost->canvasUids())
        delete m_peerHost->canvasTile(uid);
    // The front window is forgotten before the windows are deleted below, so the router does not
    // keep a pointer to a deleted one.
    m_router->clearFront();
    m_snapshotApplied = false;
    // Without rights, pen input stops until UpdateAuthority runs again for the local user.
    m_operable = false;
    m_writable = false;
    m_context->coursewares()->setCurrentCoursewareId(10);
    m_context->coursewares()->setCurrentZOrder(1);
    m_userList->clearUsers();
    // The list is a copy, so windows can be taken out of the router during the loop. Each is taken
    // out before it is deleted.
    for (CoursewareBaseWidget *w : coursewares())
        delete m_router->takeWindow(w->Id());
    if (GadgetsManager *gadgets = m_context->gadgets())
        gadgets->reset();
    m_context->boardViews()->clear();
    if (m_tabbar)
        m_tabbar->clearTabs();
}

void CanvasView::Pause()
{
    qInfo() << "CanvasView::Pause";
    for (CoursewareBaseWidget *w : coursewares())
        w->Pause();
}

void CanvasView::Resume()
{
    for (CoursewareBaseWidget *w : coursewares())
        w->Resume();
}

void CanvasView::closeInteractionWindows()
{
    m_answerCard->closeInteractionWindows();
    m_peerHost->closePraiseRanking();
    delete answerSheet();
    if (m_pkButton)
        m_pkButton->deleteLater();
    // The button itself goes later, from the event loop; clearing the pointer now lets
    // createPKButton make a new one in the meantime.
    m_pkButton = nullptr;
}

void CanvasView::UnloadH5Coursewares()
{
    for (CoursewareBaseWidget *w : coursewares()) {
        if (w->Type() == CoursewareH5)
            w->Unload();
    }
}

// --- pen input ------------------------------------------------------------------------------------

void CanvasView::postPenPoint(int flags, const QPointF &current, const QPointF &previous, int pressure,
                              qint64 timeMs)
{
    // A user without writing rights may still write on an open answer sheet. The same test guards
    // pen down and pen up, so a stroke is not let in by halves.
    if (!m_writable && !answerSheet())
        return;
    // Points are dropped while no window of this program is active, so writing meant for another
    // program leaves no ink here.
    if (!QApplication::activeWindow())
        return;
    // The lowest bit tells touching from hovering: flags 1 and 3 give a move, flags 0 and 2 a
    // hover.
    const int kind = (flags & 1) ? PenEvent::PenMove : PenEvent::PenHover;
    // The event is queued and reaches customEvent from the event loop, in the order of posting. Qt
    // owns it from here and deletes it after delivery.
    QCoreApplication::postEvent(this, new PenEvent(kind, previous, current, int(timeMs), pressure));
}

void CanvasView::postPenDown()
{
    if (m_writable || answerSheet())
        QCoreApplication::postEvent(this, new PenEvent(PenEvent::PenDown, QPointF(), QPointF()));
}

void CanvasView::postPenUp()
{
    if (m_writable || answerSheet())
        QCoreApplication::postEvent(this, new PenEvent(PenEvent::PenUp, QPointF(), QPointF()));
}

void CanvasView::customEvent(QEvent *event)
{
    if (event->type() != PenEvent::kType) {
        QFrame::customEvent(event);
        return;
    }
    auto *pen = static_cast<PenEvent *>(event);
    AnswerSheetView *sheet = answerSheet();
    // An active answer sheet takes the whole stroke and the courseware beneath sees nothing of it.
    // Without a sheet the topmost courseware gets the event, and with no window open it is
    // dropped.
    if (sheet && sheet->isActive()) {
        sheet->forwardPenEvent(pen);
        return;
    }
    if (CoursewareBaseWidget *top = topCourseware())
        top->DispatchPenEvent(pen);
}

// --- coursewares ----------------------------------------------------------------------------------

CoursewareBaseWidget *CanvasView::courseware(ushort id) const
{
    return m_router->window(id);
}

QList<CoursewareBaseWidget *> CanvasView::coursewares() const
{
    return m_router->windows();
}

CoursewareBaseWidget *CanvasView::frontCourseware() const
{
    return m_router->front();
}

CoursewareBaseWidget *CanvasView::topCourseware() const
{
    return m_router->topWindow();
}

int CanvasView::typeFromFileName(const QString &fileName)
{
    return coursewareTypeFromFileName(fileName);
}

CoursewareBaseWidget *CanvasView::CreateCourseware(const CoursewareInfo &info)
{
    // The type may come from a room entry, so its range is checked first. Null means no window was
    // made, here or by the factory, and callers have to test for it.
    if (info.type < CoursewareWhiteboard || info.type > CoursewareH5)
        return nullptr;
    CoursewareBaseWidget *w = CoursewareFactory::create(m_context->coursewares(), m_mode, info, m_container);
    if (!w)
        return nullptr;
    // A new window stays hidden until somebody brings it to the front or shows it, so it does not
    // flash over the current one.
    w->hide();
    w->SetCanvasSize(m_container->size());
    // The router owns the window from here on; whoever deletes it must first get it back through
    // takeWindow, as CloseCourseware and Reset do.
    m_router->addWindow(w, CoursewareRoomRouter::Ownership::Owned);
    if (m_tabbar)
        m_tabbar->insertTab(short(info.id), w->FileName(), info.flags);
    connect(w, &CoursewareBaseWidget::shouldClose, this, &CanvasView::onCoursewareShouldClose);
    if (m_toolbar)
        connect(w, &CoursewareBaseWidget::changeToolBarFaded, m_toolbar.data(), &MainToolbarView::setToolsFaded);
    return w;
}

void CanvasView::BringToFront(CoursewareBaseWidget *window)
{
    m_router->bringToFront(window);
}

void CanvasView::onFrontChanged(CoursewareBaseWidget *window)
{
    // The tools and the tab follow the window in front whoever raised it, a tab click or a room
    // command, because both end in the router's frontChanged.
    if (m_toolbar)
        m_toolbar->setToolsFaded(window->LocksBoardTools());
    if (m_tabbar)
        m_tabbar->setCurrentTab(short(window->Id()));
}

void CanvasView::publishMeta(const CoursewareInfo &info)
{
    const CWMetaSyncCmd meta = coursewareMetaCmd(info, info.type == CoursewarePPT);
    m_context->room()->KVSet(coursewareMetaKey(info.id), &meta);
}

void CanvasView::AddCourseware(CoursewareInfo info)
{
    // For audio and video the converted address takes the place of the original, in the local
    // window and in the published entry alike, so the participants play the same file.
    if ((info.type == CoursewareAudio || info.type == CoursewareVideo) && !info.convertedUrl.isEmpty())
        info.originUrl = info.convertedUrl;
    info.operable = m_operable;
    info.writable = m_writable;
    if (CoursewareBaseWidget *w = CreateCourseware(info))
        BringToFront(w);
    publishMeta(info);
    CWTotalStateSyncCmd total;
    // Publishing the id counter keeps the clients from giving one id to two coursewares: if it
    // stands at 12 here, a client still at 11 moves up to 12 in HandleCWTotalStateCmd.
    total.max_id = m_context->coursewares()->currentCoursewareId();
    m_context->room()->KVSet(KVKeyCoursewareTotal, &total);
}

bool CanvasView::OpenFile(CoursewareInfo info)
{
    // The type is always worked out again from the file name, so a type set by the caller has no
    // effect. Without a name the last part of the path is used.
    const int type = typeFromFileName(info.name.isEmpty() ? QFileInfo(info.netPath).fileName() : info.name);
    info.type = type;
    if (type == CoursewareOther) {
        showNoticeId("IDS_UNSUPPORTED_FILE_TYPE");
        postEvent(kEventFileOpened, info.originUrl);
        return false;
    }
    // Media and pictures are put into the courseware of the current tab; without a tab bar or an
    // open tab there is none.
    CoursewareBaseWidget *current = m_tabbar ? courseware(ushort(m_tabbar->currentTabId())) : nullptr;
    if (type == CoursewareAudio || type == CoursewareVideo) {
        if (current) {
            if (m_toolbar)
                m_toolbar->selectTool(1);
            // The first argument is 1 for audio and 2 for video. The converted address is
            // preferred, and the original serves when there is no conversion.
            current->InsertMedia(type == CoursewareAudio ? 1 : 2,
                                 info.convertedUrl.isEmpty() ? info.originUrl : info.convertedUrl, info.name);
        }
    } else if (type == CoursewarePicture) {
        if (current && m_toolbar) {
            if (current->AcceptsBoardObjects()) {
                current->InsertPicture(info.originUrl);
                m_toolbar->selectTool(1);
            } else {
                showNoticeId("IDS_CANNOT_ADD_PICTURE_ON_CURRENT_CW");
            }
        }
    } else {
        openAsCourseware(info);
    }
    postEvent(kEventFileOpened, info.originUrl);
    // True means the file type was recognised, not that something was inserted; OnOpenFileSysFile
    // closes the source panel on it.
    return true;
}

void CanvasView::openAsCourseware(CoursewareInfo info)
{
    for (CoursewareBaseWidget *w : coursewares()) {
        // A file is known by its path. The same path with the same address only brings the open
        // window to the front; with another address the file has changed, so the old window is
        // closed and a new one opened.
        if (w->Info().netPath != info.netPath)
            continue;
        if (w->Info().originUrl == info.originUrl) {
            onTabbarTabClicked(short(w->Id()));
            return;
        }
        onTabClosed(short(w->Id()));
        break;
    }
    // Zero stands for not set. A caller that has already drawn an id, z-order or uid keeps it.
    if (info.id == 0)
        info.id = m_context->coursewares()->nextCoursewareId();
    if (info.zOrder == 0)
        info.zOrder = m_context->coursewares()->nextZOrder();
    if (info.uid == 0)
        info.uid = int(localUid());
    AddCourseware(info);
}

void CanvasView::onTabbarTabClicked(short id)
{
    CoursewareBaseWidget *w = courseware(ushort(id));
    // A click on the tab already in front does nothing; otherwise each click would raise the
    // z-order again for no change.
    if (!w || w == frontCourseware())
        return;
    w->RaiseZOrder();
    BringToFront(w);
}

void CanvasView::onTabClosed(short id)
{
    CoursewareBaseWidget *w = courseware(ushort(id));
    if (!w)
        return;
    postEvent(kEventCoursewareClosed, w->Info().originUrl);
    // The store entries go first, while the window still exists to remove them. The flag then
    // marks the close as this user's own, which makes CloseCourseware notify the services; a close
    // ordered by the room leaves it false.
    w->RemoveSyncData();
    m_closingLocally = true;
    CloseCourseware(ushort(id));
    m_closingLocally = false;
}

void CanvasView::onCoursewareShouldClose(ushort id)
{
    if (m_tabbar)
        m_tabbar->requestCloseTab(short(id));
    else
        onTabClosed(short(id));
}

void CanvasView::CloseCourseware(ushort id)
{
    // Taking the window out of the router first makes a second close of the same id, such as one
    // echoed by the store, return at the next line.
    CoursewareBaseWidget *w = m_router->takeWindow(id);
    if (!w)
        return;
    w->close();
    // Only the client whose user closed the courseware tells the room's services.
    if (m_closingLocally) {
        const ServerConfig &config = m_config;
        const QString prefix = config.GetGameFrontUrl();
        // Every string starts with an empty prefix, so without the first test a missing setting
        // would make each courseware count as a game.
        if (!prefix.isEmpty() && w->Info().originUrl.startsWith(prefix))
            postRoomId(config.GetGameExitUrl());
        if (w->Type() == CoursewareH5)
            postRoomId(config.GetRoomDataDestroyUrl());
    }
    // The address and type are read above, so the window can go only now. The tab follows, and
    // then the next window down comes to the front.
    delete w;
    if (m_tabbar)
        m_tabbar->closeTab(short(id));
    CoursewareBaseWidget *top = topCourseware();
    if (top && top != frontCourseware())
        BringToFront(top);
}

void CanvasView::CreateMainCW()
{
    CoursewareInfo info;
    if (m_course.mate_info.net_path.isEmpty())
        return;
    // A picture is not a courseware of its own: OpenFile inserts it into an open one, so it cannot
    // serve as the main courseware.
    if (typeFromFileName(QFileInfo(m_course.mate_info.net_path).fileName()) == CoursewarePicture) {
        qCritical() << "main cw is picture";
        return;
    }
    if (!mainCoursewareFromCourse(m_course, &info))
        return;
    info.zOrder = m_context->coursewares()->nextZOrder();
    info.operable = m_operable;
    info.writable = m_writable;
    if (CoursewareBaseWidget *w = CreateCourseware(info))
        BringToFront(w);
    publishMeta(info);
}

void CanvasView::refreshMainCourseware()
{
    ZoneFrameWrapper *room = m_context->room();
    // Only the teacher's client replaces the main courseware, or several clients would remove and
    // publish the same entries.
    if (!room || !room->isLocalTeacher())
        return;
    if (CoursewareBaseWidget *main = courseware(2)) {
        // The same path means the course's material has not changed, and the window keeps its page
        // and drawings.
        if (main->Info().netPath == m_course.mate_info.net_path)
            return;
        main->RemoveSyncData();
        CloseCourseware(2);
    }
    CreateMainCW();
}

void CanvasView::ensureMainCoursewares(bool hadMainBoard, bool hadMainCourseware)
{
    if (!hadMainBoard) {
        CoursewareInfo board;
        // The entry's key is derived from the id, so with this fixed id, clients that make the
        // board at the same time write one entry instead of adding several boards.
        board.id = 1;
        board.zOrder = m_context->coursewares()->nextZOrder();
        board.operable = m_operable;
        board.writable = m_writable;
        board.flags = CWFlagMainBoard;
        board.uid = int(m_course.host_uid);
        board.type = CoursewareWhiteboard;
        board.name = text("IDS_MAIN_BOARD");
        if (CoursewareBaseWidget *w = CreateCourseware(board))
            BringToFront(w);
        publishMeta(board);
    }
    if (hadMainCourseware)
        refreshMainCourseware();
    else
        CreateMainCW();
}

void CanvasView::refreshFrontBoard()
{
    CoursewareBaseWidget *top = topCourseware();
    BoardView *board = top ? top->BoardView() : nullptr;
    if (!board)
        return;
    if (board->isReady())
        board->activateMultimedia();
    else {
        // The connection has to work once only. It is held in a shared pointer because the lambda
        // needs it to disconnect itself, and it is not known until connect returns.
        auto once = std::make_shared<QMetaObject::Connection>();
        *once = connect(
            board, &BoardView::ready, board,
            [board, once] {
                QObject::disconnect(*once);
                board->activateMultimedia();
            },
            Qt::QueuedConnection);
    }
}

// --- the room's entries ---------------------------------------------------------------------------

void CanvasView::HandleCWCmd(const std::shared_ptr<BaseCmd> &cmd)
{
    m_router->handleCommand(cmd);
}

void CanvasView::HandleCWTotalStateCmd(const std::shared_ptr<BaseCmd> &cmd)
{
    const auto total = cmdCast<CWTotalStateSyncCmd>(cmd);
    if (!total)
        return;
    // Ids are 16 bits wide, so anything outside 0 to 65535 is dropped instead of being cut to a
    // wrong id.
    if (total->max_id < 0 || total->max_id > 0xFFFF) {
        qWarning() << "courseware total dropped, max_id" << total->max_id;
        return;
    }
    CoursewareContext *c = m_context->coursewares();
    // The counter only moves up: at 12, a total of 15 sets it to 15, while a late total of 9 is
    // ignored, as going back would hand out used ids again.
    if (total->max_id >= c->currentCoursewareId())
        c->setCurrentCoursewareId(ushort(total->max_id));
}

void CanvasView::HandleKVDelete(uint key)
{
    // The router has the first say. Board objects may also belong to the answer sheet's board, so
    // the sheet is told of their removal too before the method returns.
    if (m_router->handleDelete(key)) {
        if (isKVCategory(key, KVKeyBoardObject)) {
            if (AnswerSheetView *sheet = answerSheet())
                sheet->applyBoardSyncEvent(2, short(boardObjectIdOf(key)), nullptr);
        }
        return;
    }
    switch (kvCategory(key)) {
    case kvCategory(KVKeyCameraLayout):
    case kvCategory(KVKeyPraiseRanking):
        m_peerHost->HandleKVDelete(key);
        break;
    case kvCategory(KVKeyRotateStage):
        // The others stop rotating too.
        m_userList->setRotateStage(false, 0);
        m_context->room()->setRotating(false);
        break;
    case kvCategory(KVKeyAnswerSheet):
        m_answerSheet->handleStoreChange(kKvDelete, key, QByteArray());
        break;
    case kvCategory(KVKeyPK):
        m_pk->onKvOp(kKvDelete, key, QByteArray());
        break;
    default:
        break;
    }
}

// The order matters: windows first, then their states and board events, then the front window and
// the counters, and last the main coursewares, which draw new numbers from those counters.
void CanvasView::RestoreCoursewares(const QVector<std::shared_ptr<BaseCmd>> &metas,
                                    const QVector<std::shared_ptr<BaseCmd>> &states,
                                    const std::shared_ptr<BaseCmd> &total)
{
    m_snapshotApplied = true;
    QVector<CoursewareInfo> infos;
    bool hadMainBoard = false;
    bool hadMainCourseware = false;
    for (const auto &cmd : metas) {
        const auto meta = cmdCast<CWMetaSyncCmd>(cmd);
        CoursewareInfo info;
        // An entry that cannot be read, or one with id 0, is skipped and the rest are still
        // restored.
        if (!meta || !coursewareInfoFromMeta(*meta, m_operable, m_writable, &info) || info.id == 0)
            continue;
        hadMainBoard = hadMainBoard || (info.flags & CWFlagMainBoard);
        hadMainCourseware = hadMainCourseware || (info.flags & CWFlagMainCourseware);
        infos.append(info);
    }
    // Sorting by id makes the windows, and with them the tabs, come in the same order whatever
    // order the entries arrived in.
    std::sort(infos.begin(), infos.end(),
              [](const CoursewareInfo &a, const CoursewareInfo &b) { return a.id < b.id; });
    for (const CoursewareInfo &info : qAsConst(infos)) {
        if (CoursewareBaseWidget *w = CreateCourseware(info))
            w->show();
    }

    // Board events by courseware, and the local user's range from its own events.
    QMap<int, QVector<std::shared_ptr<BaseCmd>>> boardEvents;
    const int me = int(localUid());
    int highestObject = -1;
    int highestLimit = -1;
    for (const auto &cmd : states) {
        const auto state = cmdCast<CWStateSyncCmd>(cmd);
        if (!state)
            continue;
        if (state->cw_cmd_type != CWCmdBoard) {
            // The range is tested before the cast, since 65537 would otherwise turn into id 1 and
            // change the main board.
            if (state->cw_id >= 0 && state->cw_id <= 0xFFFF) {
                if (CoursewareBaseWidget *w = courseware(ushort(state->cw_id)))
                    w->RestoreStateSyncCmd(cmd);
            }
            continue;
        }
        // Board events are collected per courseware so that a window gets its events in one batch,
        // after the object id range is known.
        boardEvents[state->cw_id].append(cmd);
        const auto event = cmdCast<BoardSyncEvent>(cmd);
        // Only the local user's own events count. With own objects 105 and 110 and a tag limit of
        // 200, the range continues after 110 up to 200, so new strokes do not reuse the ids of old
        // ones.
        if (event && event->creator_id == me) {
            highestObject = qMax(highestObject, int(event->object_id));
            if (const auto tag = cmdCast<BoardTagSyncEvent>(cmd))
                highestLimit = qMax(highestLimit, int(tag->limit));
        }
    }
    BoardGlobalData *data = m_context->board()->globalData();
    if (highestObject >= 0 && highestLimit >= 0)
        data->setObjectIdRange(highestObject, highestLimit);
    // A teacher whose own events gave no range asks the room for one.
    ZoneFrameWrapper *room = m_context->room();
    if (room && room->isLocalTeacher() && !data->hasObjectIdRange())
        room->requestObjectIdRange();
    for (auto it = boardEvents.cbegin(); it != boardEvents.cend(); ++it) {
        CoursewareBaseWidget *w = it.key() >= 0 && it.key() <= 0xFFFF ? courseware(ushort(it.key())) : nullptr;
        if (w)
            w->RestoreBoardSyncEvents(it.value());
    }

    const QList<CoursewareBaseWidget *> open = coursewares();
    if (!open.isEmpty()) {
        // The windows were shown one by one above, so all are hidden before the topmost is brought
        // forward.
        for (CoursewareBaseWidget *w : open)
            w->hide();
        m_router->clearFront();
        CoursewareBaseWidget *top = topCourseware();
        BringToFront(top);
        // The z-order counter goes on from the highest restored window, so whatever is opened next
        // lies above it.
        m_context->coursewares()->setCurrentZOrder(top->ZOrder());
    }
    if (total)
        HandleCWTotalStateCmd(total);
    if (m_mode == kClassModeLive)
        ensureMainCoursewares(hadMainBoard, hadMainCourseware);
}

void CanvasView::HandleRotateStageCmd(const std::shared_ptr<BaseCmd> &cmd)
{
    const auto rotate = cmdCast<RotateStageData>(cmd);
    if (!rotate)
        return;
    m_userList->setRotateStage(rotate->is_on, rotate->time);
    m_context->room()->setRotating(rotate->is_on);
}

void CanvasView::RestoreRotateStage(const std::shared_ptr<BaseCmd> &cmd)
{
    HandleRotateStageCmd(cmd);
}

void CanvasView::HandlePPTTriggerCmd(const std::shared_ptr<BaseCmd> &cmd)
{
    // No presentation window exists in this build: every trigger is for a missing window.
    const auto trigger = cmdCast<PPTTriggerSyncCommand>(cmd);
    if (trigger)
        qWarning().noquote() << "Can't find the target ppt view for ppt trigger cmd: " << trigger->cw_id;
}

void CanvasView::HandlePPTH5TriggerCmd(const std::shared_ptr<BaseCmd> &) {}

void CanvasView::HandlePPTH5QueueTriggerCmd(const std::shared_ptr<BaseCmd> &) {}

// --- camera tiles and tools -----------------------------------------------------------------------

void CanvasView::reservePeerView(PeerView *tile, bool fromSync)
{
    m_peerHost->reservePeerView(tile, fromSync);
}

void CanvasView::placePeerViewOnCanvas(PeerView *tile, const QRect &geometry)
{
    m_peerHost->placePeerViewOnCanvas(tile, geometry);
}

void CanvasView::HandlePeerViewSyncCmd(std::shared_ptr<UserCameraStateCmd> layout)
{
    m_peerHost->HandlePeerViewSyncCmd(std::move(layout));
}

AnswerSheetView *CanvasView::answerSheet() const
{
    // The host is null while the constructor runs, and updateTabbarVisibility already asks for the
    // sheet there.
    return m_answerSheet ? m_answerSheet->view() : nullptr;
}

void CanvasView::HandleAnswerSheetCmd(uint key, const QByteArray &value)
{
    m_answerSheet->handleStoreChange(kKvSet, key, value);
    // The entry may have opened or closed the sheet, so the tabs are judged again afterwards.
    updateTabbarVisibility(true);
}

void CanvasView::RestoreAnswerSheet(const QMap<uint, QByteArray> &entries)
{
    m_answerSheet->restoreFromSnapshot(entries);
    updateTabbarVisibility(true);
}

void CanvasView::startAnswerSheet()
{
    CoursewareBaseWidget *front = frontCourseware();
    // Web, audio and video coursewares in front are reported as blocking; the host decides with
    // this whether the sheet may open.
    const bool blocking = front
        && (front->Type() == CoursewareH5 || front->Type() == CoursewareAudio || front->Type() == CoursewareVideo);
    if (m_answerSheet->openForTeacher(blocking)) {
        if (AnswerSheetView *sheet = answerSheet()) {
            // The connection is queued, so the tabs are judged again after the sheet's destructor
            // has finished and not in the middle of it.
            connect(sheet, &QObject::destroyed, this, [this] { updateTabbarVisibility(true); },
                    Qt::QueuedConnection);
        }
    }
    updateTabbarVisibility(true);
}

void CanvasView::HandlePKMetaCmd(uint key, const QByteArray &value)
{
    if (m_mode == kClassModeReplay)
        return;
    m_pk->onKvOp(kKvSet, key, value);
    // This only switches the button to running, for a PK found in the store. The way back to idle
    // is in onPKButtonClicked.
    if (m_pk->object() && m_pk->object()->isAvailable())
        setPKButtonState(true);
}

void CanvasView::HandlePKUserInfo(uint key, const QByteArray &value)
{
    if (m_mode == kClassModeReplay)
        return;
    m_pk->onKvOp(kKvSet, key, value);
}

void CanvasView::showPraiseRanking()
{
    if (m_mode == kClassModeReplay)
        return;
    // Here a store entry asks for the ranking, so the argument is true; the toolbar's way through
    // openPraiseRanking passes false.
    m_peerHost->showPraiseRanking(true);
}

void CanvasView::openPraiseRanking()
{
    if (m_mode == kClassModeReplay)
        return;
    m_peerHost->showPraiseRanking(false);
}

void CanvasView::onToolbarButtonClicked(int id)
{
    switch (id) {
    case kToolAnswerCard:
        m_answerCard->open();
        break;
    case kToolAnswerSheet:
        startAnswerSheet();
        break;
    case kToolScorePanel:
        if (m_score)
            m_score->openScorePanel();
        break;
    case kToolPraiseRanking:
        openPraiseRanking();
        break;
    default:
        break;
    }
}

void CanvasView::createAnswerCard(int value)
{
    AnswerCardGadgetStatus status;
    status.card_flag = value;
    m_answerCard->createAnswerCard(status);
}

ScoreBaseObject *CanvasView::scoreObject() const
{
    return m_score.data();
}

void CanvasView::createScoreObject()
{
    if (m_course.can_give_score == 0) {
        qInfo() << "can't create score object:" << m_course.can_give_score;
        return;
    }
    RoomWire::UserInfo local;
    if (m_score || !readLocalUser(&local))
        return;
    ScoreEnvironment environment;
    environment.room = m_context->room();
    // Course id and uid are read when they are asked for, not copied now, so a later course update
    // reaches the score object.
    environment.courseId = [this] { return m_course.course_id; };
    environment.localUid = [this] { return localUid(); };
    // The namespace is needed because this method has the same name as the function and would hide
    // it.
    m_score = OV::createScoreObject(local.identity, this, std::move(environment));
}

void CanvasView::createPKButton()
{
    // The score object is made for every role the course allows, before the test below limits the
    // button to the teacher.
    createScoreObject();
    ZoneFrameWrapper *room = m_context->room();
    if (m_pkButton || !room || !room->isLocalTeacher() || !parentWidget())
        return;
    m_pkButton = new QPushButton(parentWidget());
    m_pkButton->setFixedSize(kPKButtonSize, kPKButtonSize);
    m_pkButton->setCursor(Qt::PointingHandCursor);
    setPKButtonState(false);
    connect(m_pkButton.data(), &QPushButton::clicked, this, &CanvasView::onPKButtonClicked);
    placePKButton();
}

void CanvasView::placePKButton()
{
    if (!m_pkButton || !parentWidget())
        return;
    // The button lies on the parent frame, 3 pixels from the right edge: a button 40 wide in a
    // frame of 1000 goes to x 957. It is raised because the canvas is its sibling and could cover
    // it.
    m_pkButton->move(parentWidget()->width() - m_pkButton->width() - 3, 10);
    m_pkButton->show();
    m_pkButton->raise();
}

void CanvasView::onPKButtonClicked()
{
    if (m_pk->object() && m_pk->object()->isAvailable()) {
        m_pk->end();
        setPKButtonState(false);
        return;
    }
    // The result is the text id of the reason for refusing; an empty one means the PK has started.
    const QString refusal = m_pk->start();
    if (refusal.isEmpty())
        setPKButtonState(true);
    else
        showNotice(Locale::instance().GetStringFromID(refusal));
}

void CanvasView::setPKButtonState(bool running)
{
    if (!m_pkButton)
        return;
    // The style sheet picks its rule by object name, but Qt does not apply the rules again when
    // the name changes, so the style is taken off and put back.
    m_pkButton->setObjectName(running ? QStringLiteral("BottomPKButtonClose") : QStringLiteral("BottomPKButton"));
    m_pkButton->setToolTip(text(running ? "IDS_CLOSE_PK" : "IDS_START_UP_PK"));
    m_pkButton->style()->unpolish(m_pkButton);
    m_pkButton->style()->polish(m_pkButton);
    m_pkButton->update();
}

void CanvasView::uploadBoardPicture(int uploadId, ushort coursewareId, const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    if (name.isEmpty())
        return;
    // The picture is noted before the upload starts, so the answer finds it. The file name is the
    // key, as the upload's answer is matched by it; names must differ among uploads still running.
    m_pendingPictures.insert(name, {uploadId, coursewareId});
    m_upload->addFile(QString(), path);
}

// --- the courseware source panel ------------------------------------------------------------------

CoursewareSourceWidget *CanvasView::coursewareSourceWidget()
{
    // The panel is built on first use and kept while hidden; after it is closed, eventFilter has
    // cleared the pointer and a new one is made.
    if (m_sourceWidget)
        return m_sourceWidget;
    m_sourceWidget = new CoursewareSourceWidget(this, m_context->coursewares());
    m_sourceWidget->installEventFilter(this);
    connect(m_sourceWidget.data(), &CoursewareSourceWidget::fileSelected, this, &CanvasView::OnOpenFileSysFile);
    connect(m_sourceWidget.data(), &CoursewareSourceWidget::webCoursewareSelected, this,
            &CanvasView::onWebCoursewareSelected);
    return m_sourceWidget;
}

CoursewareSourceWidget *CanvasView::existingCoursewareSourceWidget() const
{
    return m_sourceWidget.data();
}

void CanvasView::onTabbarAdded()
{
    CoursewareSourceWidget *panel = coursewareSourceWidget();
    if (!panel->isVisible())
        panel->show();
}

void CanvasView::OnOpenFileSysFile(const FileItem *item)
{
    if (!item)
        return;
    CoursewareInfo info;
    info.id = m_context->coursewares()->nextCoursewareId();
    info.zOrder = m_context->coursewares()->nextZOrder();
    info.operable = m_operable;
    info.writable = m_writable;
    info.uid = int(localUid());
    info.name = item->name.isEmpty() ? QFileInfo(item->filepath).fileName() : item->name;
    info.type = typeFromFileName(info.name);
    info.netPath = item->filepath;
    info.originUrl = item->fileurl;
    info.convertedUrl = item->transurl;
    info.packageUrl = item->trans_zip_url;
    // After an unsupported file the panel stays open, so the user can choose another.
    if (OpenFile(info) && m_sourceWidget)
        m_sourceWidget->close();
}

void CanvasView::onWebCoursewareSelected(const QString &url, const QString &courseName)
{
    // The room entry carries no login token: every participant adds its own.
    const QString origin = removeTokenQuery(QUrl(url)).toString();
    for (CoursewareBaseWidget *w : coursewares()) {
        // One web courseware at a time: an open one of whatever address refuses the new one with a
        // tip in the panel.
        if (w->Info().originUrl == origin || w->Type() == CoursewareH5) {
            if (m_sourceWidget)
                m_sourceWidget->showWebCoursewareLimitTip();
            return;
        }
    }
    CoursewareInfo info;
    info.id = m_context->coursewares()->nextCoursewareId();
    info.zOrder = m_context->coursewares()->nextZOrder();
    info.operable = m_operable;
    info.writable = m_writable;
    info.uid = int(m_course.host_uid);
    info.type = CoursewareH5;
    info.name = courseName;
    info.originUrl = origin;
    AddCourseware(info);
    if (m_sourceWidget)
        m_sourceWidget->close();
}

void CanvasView::OnUploadSuccess(FSFileResponse resp)
{
    const auto it = m_pendingPictures.find(QFileInfo(resp.filepath).fileName());
    // The upload widget reports other files too; only names noted by uploadBoardPicture are
    // handled.
    if (it == m_pendingPictures.end())
        return;
    // The entry is copied before the erase, which makes the iterator invalid. The courseware may
    // have been closed during the upload, in which case the answer is dropped.
    const PendingPicture picture = it.value();
    m_pendingPictures.erase(it);
    if (CoursewareBaseWidget *w = courseware(picture.viewId))
        w->NotifyUploadFinished(picture.insertId, resp.fileurl);
}

// --- routing of the store -------------------------------------------------------------------------

void CanvasView::handleStoreChange(uint operation, uint key, const QByteArray &value)
{
    // A deletion has no value to parse, so the key alone decides where it goes.
    if (operation == kKvDelete) {
        HandleKVDelete(key);
        return;
    }
    if (operation != kKvSet)
        return;
    // Raw blobs are not commands in JSON and have to be sent off before parsing, or each would be
    // logged as a failed parse.
    if (isKVCategory(key, KVKeyRawBlob)) {
        HandlePKUserInfo(key, value);
        return;
    }
    const std::shared_ptr<BaseCmd> cmd = parseCmd(value);
    if (!cmd) {
        qCritical().noquote() << "parse kv json failed: " + QString::fromUtf8(value);
        return;
    }
    switch (cmd->type) {
    case CmdCWMetaSync:
    case CmdCWStateSync:
        HandleCWCmd(cmd);
        break;
    case CmdCWTotalStateSync:
        HandleCWTotalStateCmd(cmd);
        break;
    case CmdUserCameraState:
        if (const auto layout = cmdCast<UserCameraStateCmd>(cmd))
            HandlePeerViewSyncCmd(layout);
        break;
    case CmdRotateStage:
        HandleRotateStageCmd(cmd);
        break;
    case CmdPraiseRanking:
        showPraiseRanking();
        break;
    case CmdAnswerSheetUser:
    case CmdAnswerSheetBoard:
    case CmdAnswerSheetAction:
        HandleAnswerSheetCmd(key, value);
        break;
    case CmdPKMetaSync:
        HandlePKMetaCmd(key, value);
        break;
    default:
        break;
    }
}

void CanvasView::applySnapshot(const QMap<uint, QByteArray> &entries)
{
    QVector<std::shared_ptr<BaseCmd>> metas;
    QVector<std::shared_ptr<BaseCmd>> states;
    std::shared_ptr<BaseCmd> total;
    std::shared_ptr<UserCameraStateCmd> layout;
    std::shared_ptr<BaseCmd> rotate;
    bool ranking = false;
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        // Entries that are not JSON are passed over here, but the answer sheet and the PK link get
        // the whole map below and can pick out their own.
        if (!isJsonKVKey(it.key()))
            continue;
        const std::shared_ptr<BaseCmd> cmd = parseCmd(it.value());
        if (!cmd) {
            // One bad entry is logged and skipped, so it does not cost the user the rest of the
            // room's state.
            qCritical().noquote() << "parse kv sync json data failed: " + QString::fromUtf8(it.value());
            continue;
        }
        switch (cmd->type) {
        case CmdCWMetaSync:
            metas.append(cmd);
            break;
        case CmdCWStateSync:
            states.append(cmd);
            break;
        case CmdCWTotalStateSync:
            total = cmd;
            break;
        case CmdUserCameraState:
            layout = cmdCast<UserCameraStateCmd>(cmd);
            break;
        case CmdRotateStage:
            rotate = cmd;
            break;
        case CmdPraiseRanking:
            ranking = true;
            break;
        default:
            break;
        }
    }
    // The loop only collects, because the map runs in key order while the parts need theirs: the
    // courseware windows must stand before the answer sheet, camera tiles and tools are laid over
    // them.
    RestoreCoursewares(metas, states, total);
    RestoreAnswerSheet(entries);
    if (layout)
        HandlePeerViewSyncCmd(layout);
    if (rotate)
        RestoreRotateStage(rotate);
    if (ranking)
        showPraiseRanking();
    if (m_mode != kClassModeReplay)
        m_pk->onKvSnapshot(entries);
    // Last, when the front window is settled: only its board starts its multimedia.
    refreshFrontBoard();
}

// --- the frame ------------------------------------------------------------------------------------

CanvasBGView::CanvasBGView(ClassMode mode, QWidget *parent, CanvasContext *context)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("CavasBGView"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setAutoFillBackground(true);
    setBackgroundColor();
    // The canvas puts its bars on its parent, so they lie on this frame and may reach beyond the
    // canvas rectangle.
    m_canvas = new CanvasView(mode, this, context);
}

CanvasBGView::~CanvasBGView()
{
    // The canvas first: it removes the bars it put on this frame.
    delete m_canvas;
}

void CanvasBGView::setBackgroundColor()
{
    QPalette p = palette();
    p.setColor(QPalette::Window, QColor(0xEF, 0xF0, 0xF4));
    setPalette(p);
}

void CanvasBGView::setFullScreenBackground()
{
    m_fullScreenBackground = true;
    setBackgroundColor();
}

void CanvasBGView::setNormalBackground()
{
    m_fullScreenBackground = false;
    setBackgroundColor();
}

QRect CanvasBGView::canvasRectFor(const QSize &frame)
{
    const int W = frame.width();
    const int H = frame.height();
    // An empty frame gives an empty rectangle.
    if (W <= 0 || H <= 0)
        return QRect();
    int w = W;
    // The full width is tried first and the height follows; if that is too tall, the height leads.
    // With a logical canvas of 4 to 3, a frame of 1000 by 600 first gives a height of 750, so it
    // becomes 800 by 600 at x 100, y 0. The 64-bit products cannot overflow.
    int h = int(qint64(W) * kLogicalCanvasHeight / kLogicalCanvasWidth);
    if (H < h) {
        h = H;
        w = int(qint64(H) * kLogicalCanvasWidth / kLogicalCanvasHeight);
    }
    return QRect((W - w) / 2, (H - h) / 2, w, h);
}

void CanvasBGView::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    const QRect r = canvasRectFor(event->size());
    // The context learns the new size before the canvas is moved, because setGeometry can resize
    // the coursewares at once. The signal goes out last, with the rectangle in this frame's
    // coordinates.
    m_canvas->context()->coursewares()->setCanvasSize(r.size());
    m_canvas->setGeometry(r);
    emit signal_canvasPosChanged(r);
}

} // namespace OV
