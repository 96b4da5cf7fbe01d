/*
 * Runs the window of one classroom, live or replay: its frame, full-screen switch, overlays, pens
 * and the way in and out of the room. The parts inside come from a ClassroomWindowContent made by
 * a factory, and the window only lays them out and passes calls on to it. open() makes the window
 * current, enters the room and shows it; closing saves a replay's position, leaves the room and
 * deletes the window. Pen callbacks arrive on other threads and reach the window's slots as
 * signals, while pen strokes go straight to the canvas through the content.
 */
#include "orvane/classroomwindow/classroomwindow.h"

#include "base/debugutils.h"
#include "base/locale.h"
#include "base/log.h"
#include "base/widgets/about/superswineman.h"
#include "base/widgets/custommsgbox.h"
#include "base/widgets/toastwidget.h"
#include "orvane/classroomwindow/classroomwindownotifier.h"
#include "orvane/common/currentusersession.h"
#include "orvane/common/pen/robotpenwindows.h"
#include "orvane/common/room/zoneframewrapper.h"
#include "orvane/http/coursehttphelper.h"
#include "orvane/websocket/websocketjobdispatcher.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QPixmapCache>
#include <QScreen>
#include <QVBoxLayout>

namespace OV {

namespace {

// The window made by open(), null when there is none. A window constructed directly does not
// become current.
ClassroomWindow *s_current = nullptr;

// The static inside the function is made on first use, so a factory can be set at any point of
// start-up. It stays empty until then.
ClassroomWindow::ContentFactory &contentFactory()
{
    static ClassroomWindow::ContentFactory factory;
    return factory;
}

ClassroomWindow::PenEngineFactory &penEngineFactory()
{
    static ClassroomWindow::PenEngineFactory factory;
    return factory;
}

QString text(const char *key)
{
    return Locale::instance().GetStringFromID(QString::fromLatin1(key));
}

// The logical canvas the part under the strip is proportioned to.
constexpr int kLogicalWidth = 19200;
// Only the ratio to the width counts: 19200 to 10800 is 16 to 9.
constexpr int kLogicalHeight = 10800;

} // namespace

// Read in the constructor only, so it has to be set before open(); a window that already exists
// keeps its content.
void ClassroomWindow::setContentFactory(ContentFactory factory)
{
    contentFactory() = std::move(factory);
}

void ClassroomWindow::setPenEngineFactory(PenEngineFactory factory)
{
    penEngineFactory() = std::move(factory);
}

// Fits the window so that the part under the title bar and strip is 16 to 9. For 1920 x 1040
// available, title bar 40 and strip 120, H is 1020 and W is 860 * 16 / 9 = 1528, placed at x 196,
// y 10.
QRect ClassroomWindow::initialGeometry(const QRect &available, int titlebarHeight, int stripHeight)
{
    const int T = titlebarHeight;
    const int C = stripHeight;
    int H = available.height() - 20;
    int W = int(qint64(H - T - C) * kLogicalWidth / kLogicalHeight);
    // Too narrow for that, so the width leads and the height follows. With 1000 x 1040 available,
    // W is 980 and H is 120 + 40 + 551 = 711.
    if (available.width() < W) {
        W = available.width() - 20;
        H = C + T + int(qint64(W) * kLogicalHeight / kLogicalWidth);
    }
    return QRect((available.width() - W) / 2 + available.x(),
                 (available.height() - H) / 2 + available.y(), W, H);
}

ClassroomWindow::ClassroomWindow(ClassMode mode, QWidget *parent)
    : MovableFramelessDlg(parent)
    , m_mode(mode)
{
    // Made before the content, whose factory gets this half-built window; the title bar, strip,
    // canvas and room do not exist yet at that point.
    m_courseClient = new CourseHttpHelper(this);
    if (const ContentFactory &factory = contentFactory())
        m_content = factory(*this);
    // Without a factory, or when it returns null, the base content is used, so m_content is set
    // from here on.
    if (!m_content)
        m_content = std::make_unique<ClassroomWindowContent>();

    m_monitor = m_content->createMonitor(*this);
    setWindowTitle(text("IDS_APP_NAME"));
    m_room = ZoneFrameWrapper::instance();

    // Has to come before placeAtStart, which reads the heights of the title bar and the strip.
    buildUi();
    createAiItemBox();
    connectRoomEvents();

    if (m_mode == kClassModeLive)
        setupLiveMode();
    else
        setupReplayMode();

    placeAtStart();
    m_content->resetTileArea();
}

ClassroomWindow::~ClassroomWindow()
{
    // A window deleted without being closed must not stay current.
    if (s_current == this)
        s_current = nullptr;
    // The replay goes first, while the content that made it and the window's widgets still exist.
    m_replay.reset();
    QPixmapCache::clear();
    m_content->releaseClassParts();
    releasePenEngine();
    m_content->resetToolDefaults();
}

void ClassroomWindow::releasePenEngine()
{
    // A replay window has no engine, and neither has one whose factory returned null.
    if (!m_penEngine)
        return;
    // Detached first: no callback may reach a window that is going.
    m_penEngine->setListener(nullptr);
    m_penEngine->closeDevice();
    m_penEngine.reset();
}

void ClassroomWindow::open(const CourseInfo &course, const QString &ticket, ClassMode mode)
{
    // One window at a time: a second call sends the existing window into the new room. That window
    // keeps the mode it was made with; the mode passed here is not used.
    if (s_current) {
        s_current->enterRoom(course, ticket);
        return;
    }
    auto *window = new ClassroomWindow(mode);
    // Set before entering, so that code reached from enterRoom already finds this window through
    // current().
    s_current = window;
    // Nobody else owns the window: closing deletes it, and the destructor clears s_current.
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->enterRoom(course, ticket);
    window->show();
    window->activateWindow();
    // Gets the address of the pointer, not the window, so it can also read the null left after the
    // window has gone.
    ClassroomWindowNotifier::instance().watch(&s_current);
}

ClassroomWindow *ClassroomWindow::current()
{
    return s_current;
}

bool ClassroomWindow::isOpen()
{
    return s_current != nullptr;
}

void ClassroomWindow::buildUi()
{
    setObjectName(QStringLiteral("ClassroomWindow"));
    setWindowIcon(QIcon(QStringLiteral(":/Icon/logo.ico")));
    auto *back = new QFrame(this);
    back->setObjectName(QStringLiteral("ClassroomBackFrame"));
    back->setStyleSheet(QStringLiteral(
        "QFrame#ClassroomBackFrame{border:1px solid rgba(221, 221, 221, 1);background-color:#2B3A53;}"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(back);
    m_innerLayout = new QVBoxLayout(back);
    m_innerLayout->setContentsMargins(0, 0, 0, 0);
    m_innerLayout->setSpacing(0);

    m_titlebar = m_content->createTitlebar(*this);
    if (m_titlebar) {
        m_innerLayout->addWidget(m_titlebar);
        m_content->setTitlebarFullScreenState(m_titlebar, 0);
    }
    m_cameraView = m_content->createCameraView(*this);
    if (m_cameraView)
        m_innerLayout->addWidget(m_cameraView);
    m_canvasFrame = m_content->createCanvasFrame(*this);
    if (m_canvasFrame) {
        m_innerLayout->addWidget(m_canvasFrame, 1);
        m_canvas = m_content->canvasOf(m_canvasFrame);
        // The plain pointer the pen callbacks use from their own threads.
        m_canvasRaw = m_canvas;
    }
    m_devicePopup = m_content->createDevicePopup(*this);
    if (m_devicePopup)
        m_devicePopup->hide();
}

void ClassroomWindow::createAiItemBox()
{
    // Without items no box is made, which is why centreAiItemBox checks for it.
    const QStringList items = m_content->aiItems();
    if (items.isEmpty())
        return;
    m_aiItemBox = new QComboBox(this);
    m_aiItemBox->setObjectName(QStringLiteral("ClassroomAiItemBox"));
    m_aiItemBox->setFixedSize(200, 25);
    m_aiItemBox->addItems(items);
    // Connected after the items are added: adding the first one makes it current and would
    // otherwise already call setCurrentAiItem.
    connect(m_aiItemBox, &QComboBox::currentTextChanged, this,
            [this](const QString &item) { m_content->setCurrentAiItem(item); });
    // The box is in no layout and floats over the other parts, so it has to be raised here and
    // centred again on each resize.
    m_aiItemBox->raise();
    centreAiItemBox();
}

void ClassroomWindow::centreAiItemBox()
{
    if (m_aiItemBox)
        m_aiItemBox->move((width() - m_aiItemBox->width()) / 2, 0);
}

void ClassroomWindow::connectRoomEvents()
{
    connect(m_courseClient, &CourseHttpHelper::reportEchoReply, this,
            &ClassroomWindow::OnReportEchoResponse);
    connect(m_courseClient, &CourseHttpHelper::reportEchoNetError, this,
            &ClassroomWindow::OnReportEchoNetError);
    connect(WebSocketJobDispatcher::instance(), &WebSocketJobDispatcher::forceLogoutNotify, this,
            &ClassroomWindow::slotForceLogout);

    // With this window as receiver, Qt drops the connections when it is deleted, even though the
    // wrapper is a shared instance.
    ZoneFrameWrapper *w = m_room;
    using W = ZoneFrameWrapper;
    using C = ClassroomWindow;
    connect(w, &W::signal_on_chat_message, this, &C::OnChatMessage);
    connect(w, &W::signal_on_blob_data, this, &C::OnBlobData);
    connect(w, &W::signal_on_blob_data_progress, this, &C::OnBlobDataProgress);
    connect(w, &W::signal_on_user_mic_state_change, this, &C::OnUserMicStateChange);
    connect(w, &W::signal_on_user_stage_state_change, this, &C::OnUserStageStateChange);
    connect(w, &W::signal_on_user_chat_state_change, this, &C::OnUserChatStateChange);
    connect(w, &W::signal_on_user_kick_state_change, this, &C::OnUserKickStateChange);
    connect(w, &W::signal_on_publish_notify, this, &C::OnPublishNotify);
    connect(w, &W::signal_on_vch_connect_notify, this, &C::OnVchConnectNotify);
    connect(w, &W::signal_on_vch_state, this, &C::OnVchState);
    connect(w, &W::signal_user_handup, this, &C::OnUserHandup);
    connect(w, &W::signal_on_rep_read_notify, this, &C::OnReplayReadNotify);
    connect(w, &W::signal_on_rep_reading, this, &C::OnReplayReading);
    connect(w, &W::signal_on_rep_playing, this, &C::OnReplayPlaying);
    connect(w, &W::signal_on_rep_seeking, this, &C::OnReplaySeeking);
    connect(w, &W::signal_on_rep_seek_notify, this, &C::OnReplaySeekNotify);
    connect(w, &W::signal_on_rep_finished_notify, this, &C::OnReplayFinishedNotify);
}

void ClassroomWindow::setupLiveMode()
{
    const PenEngineFactory &factory = penEngineFactory();
    // A factory that is set takes the place of the built-in engine and may return null; the window
    // then runs without pens.
    m_penEngine = factory ? factory() : std::make_shared<RobotPenWindows>();
    if (m_penEngine)
        m_penEngine->setListener(this);
    // Emitted on the pen threads: the automatic connections queue them to this thread.
    using C = ClassroomWindow;
    connect(this, &C::signal_spcdPenConnected, this, &C::slotOnSPCDPenConnected);
    connect(this, &C::signal_spcdPenDisconnected, this, &C::slotOnSPCDPenDisconnected);
    connect(this, &C::signal_robotPenFound, this, &C::slotOnRobotPenFound);
    connect(this, &C::signal_robotPenConnected, this, &C::slotOnRobotPenConnected);
    connect(this, &C::signal_robotPenConnectFailed, this, &C::slotOnRobotPenConnectFailed);
    connect(this, &C::signal_robotPenDisconnected, this, &C::slotOnRobotPenDisconnected);
    connect(this, &C::signal_robotPenChanged, this, &C::slotOnRobotPenChanged);
}

// When the content makes no replay, m_replay stays null and the space key works on m_replayPlayer
// instead.
void ClassroomWindow::setupReplayMode()
{
    // The mask, the position store and the download come with the content's replay.
    m_replay = m_content->createReplay(*this);
}

void ClassroomWindow::placeAtStart()
{
    QScreen *where = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!where)
        return;
    // A missing title bar or strip counts as height 0, which leaves its room to the canvas.
    const int T = m_titlebar ? m_titlebar->height() : 0;
    const int C = m_cameraView ? m_cameraView->height() : 0;
    setGeometry(initialGeometry(where->availableGeometry(), T, C));
}

QVector<unsigned int> ClassroomWindow::cameraUidOrder() const
{
    if (!m_cameraView)
        return {};
    return m_content->cameraUidOrder(m_cameraView);
}

RoomWire::IZoneFrame *ClassroomWindow::roomFrame() const
{
    return m_room ? m_room->zoneFrame() : nullptr;
}

unsigned int ClassroomWindow::roomId() const
{
    RoomWire::IZoneFrame *frame = roomFrame();
    return frame ? frame->roomId() : 0;
}

// Takes the strip into the window, also one handed out earlier by detachCameraView.
void ClassroomWindow::attachCameraView(QWidget *view)
{
    if (!view)
        return;
    if (m_cameraView && m_cameraView != view)
        m_innerLayout->removeWidget(m_cameraView);
    // Taken out first, so that attaching the current strip again does not put it into the layout
    // twice.
    m_innerLayout->removeWidget(view);
    m_cameraView = view;
    view->setParent(this);
    m_content->setStripHorizontal(view);
    // With the title bar at index 0, index 1 keeps the strip between it and the canvas.
    m_innerLayout->insertWidget(1, view);
    view->show();
}

// Hands the strip to the caller, who owns it from then on as it has no parent. Until
// attachCameraView is called the window has no strip: cameraViewSize is empty and hiding the video
// does nothing.
QWidget *ClassroomWindow::detachCameraView()
{
    QWidget *view = m_cameraView;
    if (!view)
        return nullptr;
    m_innerLayout->removeWidget(view);
    view->setParent(nullptr);
    m_cameraView = nullptr;
    return view;
}

void ClassroomWindow::updateCourseInfo(const CourseInfo &course)
{
    m_content->updateCanvasCourseInfo(m_canvas, course);
    m_course = course;
}

QSize ClassroomWindow::cameraViewSize() const
{
    return m_cameraView ? m_cameraView->size() : QSize();
}

QPoint ClassroomWindow::canvasPos() const
{
    return m_canvas ? m_canvas->pos() : QPoint(0, 0);
}

QSize ClassroomWindow::canvasSize() const
{
    return m_canvas ? m_canvas->size() : QSize();
}

QSize ClassroomWindow::titlebarSize() const
{
    return m_titlebar ? m_titlebar->size() : QSize();
}

void ClassroomWindow::openSuperSwineMan()
{
    // At most one game at a time; findChild also looks through nested children.
    if (findChild<SuperSwineMan *>())
        return;
    auto *game = new SuperSwineMan(this);
    game->show();
}

// Also runs for a window already in a room, when open() is called again. The course and ticket are
// stored first, so the content finds them in the window while it enters.
void ClassroomWindow::enterRoom(const CourseInfo &course, const QString &ticket)
{
    m_course = course;
    m_ticket = ticket;
    Log::instance().UpdateOrderId(course.course_id);
    m_content->enterRoom(*this, course, ticket);
    // Started only after the content has entered the room.
    if (m_mode == kClassModeReplay && m_replay)
        m_replay->start(course);
}

void ClassroomWindow::buildJoinInfo(const CourseInfo &course, const QString &ticket,
                                    RoomWire::JoinInfo &out) const
{
    const CurrentUserSession *user = CurrentUserSession::instance();
    // Without a user session the id is 0 and the name stays empty.
    out.uid = user ? uint32_t(user->uid()) : 0;
    out.room_id = course.room_id;
    out.course_id = course.course_id.toStdString();
    out.course_name = course.course_name.toStdString();
    out.ticket = ticket.toStdString();
    QString name = user ? user->nickName() : QString();
    // An empty nickname falls back to the account name.
    if (name.isEmpty() && user)
        name = user->account();
    out.user_name = name.toStdString();
    out.flag = 1;
    out.replay = 0;
}

// --- window states ---

void ClassroomWindow::OnTitleBarMinimizeClicked()
{
    showMinimized();
}

void ClassroomWindow::OnTitleBarMaximizeClicked()
{
    if (m_windowState == NormalWindow)
        enterFullScreen();
    else if (m_windowState == FullScreenWindow)
        showNormalWindow();
}

void ClassroomWindow::OnFullScreenModeChange()
{
    // A hidden window ignores the request, as switching would show it.
    if (isVisible())
        OnTitleBarMaximizeClicked();
}

void ClassroomWindow::enterFullScreen()
{
    if (m_windowState == FullScreenWindow)
        return;
    // Set before any step that can raise events, so that a second call made meanwhile ends at the
    // check above.
    m_windowState = FullScreenWindow;
    m_content->setTitlebarFullScreenState(m_titlebar, 1);
    m_content->setCanvasFullScreen(m_canvasFrame, m_canvas, true);
    setMovable(false);
    // Has to be read before setGeometry below; showNormalWindow restores exactly this rectangle.
    m_normalGeometry = geometry();
    // Changing a window flag hides the window, hence the show() further down.
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect g = screen->geometry();
        // One row short of the screen: 1920 x 1080 gives a window of 1920 x 1079.
        setGeometry(g.x(), g.y(), g.width(), g.height() - 1);
    }
    show();
    // Fitted here because resizeEvent leaves this mask alone in full screen.
    if (m_rebuildMask)
        m_rebuildMask->resize(size());
    emit signal_enterFullScreen();
}

// Puts only the parts back in place. The state, geometry and window flag are restored by
// showNormalWindow, which calls this.
void ClassroomWindow::leaveFullScreen()
{
    if (m_windowState != FullScreenWindow)
        return;
    m_content->setTitlebarFullScreenState(m_titlebar, 0);
    // Title bar and strip are taken out and inserted again, so they end at index 0 and 1 whatever
    // full screen did with them.
    if (m_titlebar) {
        m_innerLayout->removeWidget(m_titlebar);
        m_innerLayout->insertWidget(0, m_titlebar);
    }
    if (m_cameraView) {
        m_content->setStripHorizontal(m_cameraView);
        // A strip hidden during full screen is shown again.
        m_cameraView->show();
        m_innerLayout->removeWidget(m_cameraView);
        m_innerLayout->insertWidget(1, m_cameraView);
    }
    m_content->setCanvasFullScreen(m_canvasFrame, m_canvas, false);
    emit signal_leaveFullScreen();
}

void ClassroomWindow::showNormalWindow()
{
    if (m_windowState == NormalWindow)
        return;
    // Has to run before the state changes: leaveFullScreen returns at once unless the state is
    // still FullScreenWindow.
    leaveFullScreen();
    m_windowState = NormalWindow;
    setDragging(false);
    setMovable(true);
    setGeometry(m_normalGeometry);
    // Hides the window just as setting the flag did, so show() has to follow.
    setWindowFlag(Qt::WindowStaysOnTopHint, false);
    show();
    emit signal_restoreNormalWindow();
}

// Replaces the strip with a new one from the content, at the same place in the layout.
void ClassroomWindow::rebuildCameraView()
{
    if (!m_cameraView)
        return;
    QWidget *old = m_cameraView;
    m_innerLayout->removeWidget(old);
    // Cleared before the delete, so that nothing called while the old strip goes can reach it
    // through the window.
    m_cameraView = nullptr;
    delete old;
    m_cameraView = m_content->createCameraView(*this);
    // The content may give no new strip; the window then goes on without one.
    if (!m_cameraView)
        return;
    m_innerLayout->insertWidget(1, m_cameraView);
    m_content->setStripHorizontal(m_cameraView);
    m_cameraView->show();
}

// --- overlays ---

void ClassroomWindow::setOverlay(Overlay which, QWidget *widget)
{
    // Only the pointer is replaced: a former overlay is neither hidden nor deleted, and null
    // clears the entry.
    switch (which) {
    case Overlay::RebuildMask:
        m_rebuildMask = widget;
        break;
    case Overlay::ReplayDownloadPanel:
        m_downloadPanel = widget;
        break;
    case Overlay::ReplayDownloadFailPanel:
        m_downloadFailPanel = widget;
        break;
    case Overlay::ReplayMask:
        m_replayMask = widget;
        break;
    }
    // Outside full screen this mask leaves the title bar free: with a title bar of 40, a window of
    // 1528 x 1020 gives it 1528 x 980 at y 40. In full screen it takes the size of the whole
    // window.
    if (which == Overlay::RebuildMask) {
        if (widget && !isInFullScreen()) {
            const int T = m_titlebar ? m_titlebar->height() : 0;
            widget->setGeometry(0, T, width(), height() - T);
        } else if (widget) {
            widget->resize(size());
        }
    } else {
        layoutOverlays();
    }
}

QWidget *ClassroomWindow::overlay(Overlay which) const
{
    switch (which) {
    case Overlay::RebuildMask:
        return m_rebuildMask;
    case Overlay::ReplayDownloadPanel:
        return m_downloadPanel;
    case Overlay::ReplayDownloadFailPanel:
        return m_downloadFailPanel;
    case Overlay::ReplayMask:
        return m_replayMask;
    }
    return nullptr;
}

// Places the three replay overlays under the title bar. The rebuild mask is left out because its
// size depends on full screen; setOverlay, enterFullScreen and resizeEvent see to it.
void ClassroomWindow::layoutOverlays()
{
    const int T = m_titlebar ? m_titlebar->height() : 0;
    const QRect area(0, T, width(), height() - T);
    for (QWidget *panel : {m_downloadPanel.data(), m_downloadFailPanel.data(), m_replayMask.data()}) {
        if (panel)
            panel->setGeometry(area);
    }
}

// --- window events ---

void ClassroomWindow::keyReleaseEvent(QKeyEvent *event)
{
    // A key held down sends repeated release events; without the auto-repeat check they would flip
    // between play and pause. In a live class the key goes to the base class.
    if (event->key() == Qt::Key_Space && !event->isAutoRepeat() && m_mode == kClassModeReplay) {
        toggleReplayPlay();
        event->accept();
        return;
    }
    MovableFramelessDlg::keyReleaseEvent(event);
}

void ClassroomWindow::toggleReplayPlay()
{
    // The content's replay decides when there is one; the player is driven directly only without
    // it.
    if (m_replay) {
        m_replay->togglePlay();
        return;
    }
    if (!m_replayPlayer)
        return;
    const int state = m_replayPlayer->state();
    // In a state other than playing or paused, nothing happens.
    if (state == RoomWire::IReplayPlayer::kPlaying)
        m_replayPlayer->pause();
    else if (state == RoomWire::IReplayPlayer::kPaused)
        m_replayPlayer->resume();
}

void ClassroomWindow::saveReplayPosition()
{
    if (m_replay)
        m_replay->savePosition();
}

void ClassroomWindow::resizeEvent(QResizeEvent *event)
{
    // In full screen the mask was already sized by enterFullScreen or setOverlay.
    if (!isInFullScreen() && m_rebuildMask) {
        const int T = m_titlebar ? m_titlebar->height() : 0;
        m_rebuildMask->setGeometry(0, T, width(), height() - T);
    }
    layoutOverlays();
    MovableFramelessDlg::resizeEvent(event);
    centreAiItemBox();
}

void ClassroomWindow::showEvent(QShowEvent *event)
{
    MovableFramelessDlg::showEvent(event);
    if (!m_firstShow)
        return;
    // Each full-screen switch hides and shows the window again; without this flag it would scan
    // for pens and reopen one every time.
    m_firstShow = false;
    if (m_mode == kClassModeLive && m_penEngine) {
        m_penEngine->scanDevices();
        // Device 0 is opened without asking, and the first name in the engine's list is taken as
        // its name.
        if (m_penEngine->openDevice(0)) {
            std::vector<std::string> names;
            m_penEngine->deviceNames(names);
            if (!names.empty())
                notePenOpened(QString::fromStdString(names.front()));
        }
    }
}

void ClassroomWindow::closeEvent(QCloseEvent *event)
{
    // Saved before leaving the room, while the replay still stands where the user stopped.
    if (m_mode == kClassModeReplay)
        saveReplayPosition();
    m_room->stopRotateStage();
    if (RoomWire::IZoneFrame *frame = roomFrame())
        frame->leaveRoom();
    // Comes before signal_close, so a listener to both knows the reason when the general one
    // arrives.
    if (m_forceLogout)
        emit signal_forceLogout_close();
    emit signal_close();
    // Accepting lets the close go through, which deletes a window made by open().
    event->accept();
}

void ClassroomWindow::changeEvent(QEvent *event)
{
    MovableFramelessDlg::changeEvent(event);
}

// --- title bar, strip and canvas ---

void ClassroomWindow::showBelow(QWidget *popup, const QPoint &pos, const QSize &size)
{
    // The position is taken as relative to this window. A popup 200 wide under a button 40 wide at
    // global x 600 goes to 600 + 20 - 100 = 520, with a gap of 7 below the button.
    const QPoint p = mapToGlobal(pos);
    popup->move(p.x() + size.width() / 2 - popup->width() / 2, p.y() + size.height() + 7);
    popup->show();
}

void ClassroomWindow::OnDevSelectClicked(QPoint pos, QSize size)
{
    if (m_devicePopup)
        showBelow(m_devicePopup, pos, size);
}

void ClassroomWindow::OnBlePenClicked(QPoint pos, QSize size)
{
    // Made on the first click and kept. If the content gives none, the next click asks again.
    if (!m_penPicker)
        m_penPicker = m_content->createPenPicker(*this);
    if (!m_penPicker)
        return;
    // A second click closes the picker.
    if (m_penPicker->isVisible()) {
        m_penPicker->hide();
        return;
    }
    m_content->showPenDevices(m_penPicker, m_penDevices, m_selectedPenIndex);
    showBelow(m_penPicker, pos, size);
}

void ClassroomWindow::OnBlePenSelected(int index)
{
    if (!m_penEngine || index < 0 || index >= m_penDevices.size())
        return;
    // The row in the list doubles as the engine's device index, so m_penDevices has to keep the
    // order in which the engine reported the pens.
    if (m_penEngine->openDevice(index))
        notePenOpened(m_penDevices.at(index).name);
    else
        notePenOpened(QString());
    // notePenOpened selects the first pen of that name, or none after a failure; this puts the
    // selection back on the row the user clicked. It matters with two pens of the same name.
    m_selectedPenIndex = index;
    if (m_penPicker)
        m_content->showPenDevices(m_penPicker, m_penDevices, m_selectedPenIndex);
}

// Marks pens as open by name. Pens that share the name are all marked, while the selection goes to
// the first. An empty name marks none and clears the selection.
void ClassroomWindow::notePenOpened(const QString &name)
{
    m_openPenName = name;
    m_selectedPenIndex = -1;
    for (int i = 0; i < m_penDevices.size(); ++i) {
        const bool open = !name.isEmpty() && m_penDevices.at(i).name == name;
        m_penDevices[i].state = open ? 1 : 0;
        if (open && m_selectedPenIndex < 0)
            m_selectedPenIndex = i;
    }
}

void ClassroomWindow::OnBleViewSearchClick()
{
    if (!m_penEngine)
        return;
    // The engine reports what it finds again, one device at a time.
    m_penDevices.clear();
    // m_openPenName is kept, so slotOnRobotPenFound can mark the open pen again when the search
    // reports it.
    m_selectedPenIndex = -1;
    if (m_penPicker)
        m_content->showPenDevices(m_penPicker, m_penDevices, m_selectedPenIndex);
    m_penEngine->scanDevices();
}

void ClassroomWindow::OnVideoHideClicked(bool is_hide)
{
    if (m_cameraView)
        m_cameraView->setVisible(!is_hide);
}

void ClassroomWindow::OnCanvasPosChanged(QRect)
{
}

void ClassroomWindow::onPeerViewForward(PeerView *view)
{
    m_content->reservePeerView(m_canvas, view);
}

void ClassroomWindow::onPeerViewDirectMove(PeerView *view, QRect geometry)
{
    m_content->placePeerViewOnCanvas(m_canvas, view, geometry);
}

void ClassroomWindow::onShowClassOverNotification(int remainingSecs)
{
    // Without a strip no banner is made, also while the strip is detached.
    if (!m_cameraView) {
        qLogAssertImpl(false, "show class over nitification failed");
        return;
    }
    if (QWidget *banner = m_content->createClassOverBanner(*this, remainingSecs)) {
        banner->raise();
        banner->show();
    }
}

// --- leaving ---

void ClassroomWindow::slotForceLogout()
{
    // The window may be minimised or hidden, and the message needs it as its parent.
    show();
    // Set before the message, because closeEvent reads it to send signal_forceLogout_close. The
    // close itself waits for the message box to call back.
    m_forceLogout = true;
    m_content->stopMonitor(m_monitor);
    CustomMsgBox::showMessage(this, text("IDS_WARNING"), text("IDS_FORCE_LOGOUT_CLASSROOM"),
                              [this] { close(); });
}

// --- pens: the engines' threads ---

void ClassroomWindow::onPenConnected() { emit signal_spcdPenConnected(); }
// Like the other callbacks that emit, this runs on a pen thread and must not touch widgets; the
// queued signal brings the work to the window's thread.
void ClassroomWindow::onPenDisconnected() { emit signal_spcdPenDisconnected(); }
// The canvas takes pen input as posted events, safe from the pen threads.
void ClassroomWindow::onPenPoint(const PenSample *sample) { m_content->postPenSample(m_canvasRaw, sample); }
void ClassroomWindow::onPenUp() { m_content->postPenUp(m_canvasRaw); }
void ClassroomWindow::onPenDown() { m_content->postPenDown(m_canvasRaw); }

void ClassroomWindow::onDeviceFound(std::string name)
{
    // Converted here, so that the queued signal carries a QString of its own.
    emit signal_robotPenFound(QString::fromStdString(name));
}

void ClassroomWindow::onDeviceConnected(std::string) { emit signal_robotPenConnected(); }
void ClassroomWindow::onDeviceConnectFailed() { emit signal_robotPenConnectFailed(); }
void ClassroomWindow::onDeviceDisconnected() { emit signal_robotPenDisconnected(); }
void ClassroomWindow::onDeviceEvent(int) {}
// The USB pen's coordinates at down and up are not passed on.
void ClassroomWindow::onPenDown(int, int) { m_content->postPenDown(m_canvasRaw); }
void ClassroomWindow::onPenUp(int, int) { m_content->postPenUp(m_canvasRaw); }
void ClassroomWindow::onDeviceStatusChanged(int status) { emit signal_robotPenChanged(status); }

void ClassroomWindow::slotOnRobotPenFound(QString dev_name)
{
    const bool open = !m_openPenName.isEmpty() && dev_name == m_openPenName;
    // Marked open when the name matches the pen opened earlier, as after a new search, which
    // empties the list but keeps that name.
    m_penDevices.push_back({dev_name, open ? 1 : 0});
    // The new entry is the last one, hence size() - 1. An earlier selection is kept.
    if (open && m_selectedPenIndex < 0)
        m_selectedPenIndex = m_penDevices.size() - 1;
    if (m_penPicker)
        m_content->showPenDevices(m_penPicker, m_penDevices, m_selectedPenIndex);
}

// --- room events the window itself ignores; the content's room routing handles the rest ---

void ClassroomWindow::OnChatMessage(uint, uint, uchar, QByteArray) {}
void ClassroomWindow::OnBlobData(uint, uint, ushort, QByteArray) {}
void ClassroomWindow::OnBlobDataProgress(int, uint, ushort, int, int) {}
void ClassroomWindow::OnUserMicStateChange(uint, bool) {}
void ClassroomWindow::OnUserStageStateChange(uint, bool) {}
void ClassroomWindow::OnUserChatStateChange(uint, bool) {}
void ClassroomWindow::OnUserKickStateChange(uint, bool) {}
void ClassroomWindow::OnPublishNotify(uchar, QByteArray) {}
void ClassroomWindow::OnVchConnectNotify(int) {}
void ClassroomWindow::OnVchState(uint, uint) {}
void ClassroomWindow::OnUserHandup(uint32_t) {}
// m_replay is null in a live class, so this and the replay and download handlers below then do
// nothing.
void ClassroomWindow::OnReplayReadNotify(uint replay_times, qlonglong replay_start_ts)
{
    if (m_replay)
        m_replay->onReadNotify(replay_times, replay_start_ts);
}

void ClassroomWindow::OnReplayReading(uint process)
{
    if (m_replay)
        m_replay->onReading(process);
}

void ClassroomWindow::OnReplayPlaying(uint curr_time)
{
    if (m_replay)
        m_replay->onPlaying(curr_time);
}

void ClassroomWindow::OnReplaySeeking(uint) {}

void ClassroomWindow::OnReplaySeekNotify(uint result)
{
    if (m_replay)
        m_replay->onSeekNotify(result);
}

void ClassroomWindow::OnReplayFinishedNotify()
{
    if (m_replay)
        m_replay->onFinished();
}

void ClassroomWindow::OnDownloadReplayFileProgress(QString file_path, qint64 bytes_sent, qint64 bytes_total)
{
    if (m_replay)
        m_replay->onDownloadProgress(file_path, bytes_sent, bytes_total);
}

void ClassroomWindow::OnDownloadReplayFileSucceed(QString file_path)
{
    if (m_replay)
        m_replay->onDownloadSucceed(file_path);
}

void ClassroomWindow::OnDownloadReplayFileNetError(QString file_path, int code, QString msg)
{
    if (m_replay)
        m_replay->onDownloadNetError(file_path, code, msg);
}

void ClassroomWindow::OnReDownloadReplayFile()
{
    if (m_replay)
        m_replay->onReload();
}

void ClassroomWindow::OnReplayMaskPlayClicked()
{
    toggleReplayPlay();
}

void ClassroomWindow::OnReplayMaskPauseClicked()
{
    // Same call as for the play button: the current state decides between pause and resume, not
    // the button pressed.
    toggleReplayPlay();
}

void ClassroomWindow::OnReplayMaskPosChanged(int pos)
{
    if (m_replay)
        m_replay->onMaskPosChanged(pos);
}

void ClassroomWindow::OnReportEchoResponse(QSharedPointer<CourseBaseResponse>) {}
void ClassroomWindow::OnReportEchoNetError(int, QString) {}
void ClassroomWindow::OnReplayToobarDisplayTimer() {}
// Shared by the slots of both pen kinds: shows the notice for three seconds and sets the pen mark
// in the title bar. A failed connection counts as not connected.
void ClassroomWindow::notePenState(const char *noticeId, bool connected)
{
    ToastWidget::showToast(this, text(noticeId), 3000);
    m_content->setPenConnected(m_titlebar, connected);
}

void ClassroomWindow::slotOnSPCDPenConnected() { notePenState("IDS_PEN_CONNECTED", true); }
void ClassroomWindow::slotOnSPCDPenDisconnected() { notePenState("IDS_PEN_LOST", false); }
void ClassroomWindow::slotOnRobotPenConnected() { notePenState("IDS_PEN_CONNECTED", true); }
void ClassroomWindow::slotOnRobotPenConnectFailed() { notePenState("IDS_PEN_CONNECT_FAILED", false); }
void ClassroomWindow::slotOnRobotPenDisconnected() { notePenState("IDS_PEN_LOST", false); }

void ClassroomWindow::slotOnRobotPenChanged(int status)
{
    // Only 1 and 2 are acted on; other values are ignored.
    if (status == 2) {
        notePenState("IDS_PEN_LOST", false);
    } else if (status == 1 && m_penEngine) {
        // The pen came back: open the first one again, silently.
        m_penEngine->scanDevices();
        // The opened name and the selection in the pen list are left as they were.
        m_penEngine->openDevice(0);
    }
}

} // namespace OV
