/*
 * Keeps one participant's tile in step with the room: state arrives on the GUI thread, is held in
 * m_user with an atomic copy of its bits for the video thread, and is shown as marks, status text,
 * avatar or picture. setUserInfo replaces the whole state and redraws through refresh(), while the
 * single setters change one bit. Clicks in the hover bar become requests to the room and leave the
 * tile's own bits alone. updateMovable() derives from several fields whether the tile can be
 * dragged, so it must run after they change. A leaving tile fades, collapses and deletes itself.
 */
#include "orvane/classroomwindow/camera/peerview.h"

#include "orvane/classroomwindow/camera/cameracontext.h"
#include "orvane/classroomwindow/camera/camerastrings.h"
#include "base/video/videodisplaywidget.h"
#include "base/widgets/labelshadoweffect.h"
#include "base/widgets/toastwidget.h"
#include "orvane/classroomwindow/camera/peerfunctionview.h"
#include "orvane/classroomwindow/camera/peerpraiseview.h"
#include "orvane/classroomwindow/camera/peerviewmanager.h"
#include "orvane/classroomwindow/camera/peerviewparts.h"
#include "orvane/classroomwindow/camera/pkusergroupmap.h"
#include "orvane/common/room/zoneframewrapper.h"

#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QLabel>
#include <QPropertyAnimation>
#include <QScreen>

namespace OV {

using namespace PeerViewParts;

namespace {

// A static inside the function is built on first use, so it does not depend on the order in which
// other globals are built. It stays empty until a replacement is set.
ScreenWidthFunction &screenWidthFunction()
{
    static ScreenWidthFunction f;
    return f;
}

} // namespace

void shadowTileText(QLabel *label)
{
    auto *shadow = new LabelShadowEffect(label);
    shadow->setOffset(1, 1);
    shadow->setBlurRadius(5);
    shadow->setColor(QColor(QStringLiteral("#272727")));
}

// Passing an empty function brings back the real screen lookup, because cameraScreenWidth tests
// the stored function before calling it.
void setCameraScreenWidthFunction(ScreenWidthFunction function)
{
    screenWidthFunction() = std::move(function);
}

// A replacement function wins, then the widget's own screen, then the primary one. Without any
// screen the result is 1920, the width the sizes are designed for, so callers never get 0 from a
// missing screen.
int cameraScreenWidth(const QWidget *widget)
{
    if (screenWidthFunction())
        return screenWidthFunction()(widget);
    QScreen *screen = widget ? widget->screen() : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry().width() : 1920;
}

const char PeerView::kMicUnAuthState[] = "PeerViewMicUnAuthState";
const char PeerView::kCameraUnAuthState[] = "PeerViewCameraUnAuthState";
const char PeerView::kMicCameraUnAuthState[] = "PeerViewMicCameraUnAuthState";

// The context is resolved once more for the base class because m_context is not yet set while the
// base is being built.
PeerView::PeerView(bool mainSpeaker, int index, int orientation, QWidget *parent, CameraContext *context)
    : ScalableWidget(standardSize(CameraContext::orDefault(context)), parent)
    , m_context(CameraContext::orDefault(context)), m_mainSpeaker(mainSpeaker), m_index(index),
      m_orientation(orientation)
{
    setObjectName(QStringLiteral("PeerView"));
    setMovable(false);

    // The default avatar and the overlay with the name are made when the tile is first
    // painted or one of them is asked for, since a strip of many users paints only the tiles
    // in its viewport; the video surface with the first frame; the icons, the level bar and
    // the status label when first shown.
    if (!m_mainSpeaker)
        m_statusText = cameraText("IDS_NOT_IN_ROOM");

    setFixedSize(stripTileSize(parent ? parent->window() : nullptr));
    setTopLimited(false);
    makeFadeAnimations();

    // Frames arrive on the video thread, but widgets may only be touched on the GUI thread, so the
    // connection is queued. With the tile as receiver, calls still waiting are dropped when it is
    // destroyed.
    connect(this, &PeerView::signal_showVideo, this, [this] {
        // A stale frame may ask after the user went off stage.
        if (!(m_stateBits.load() & kBitStage))
            return;
        // The first frame makes the surface; it is shown once it holds one of the next.
        makeSurface();
        if (m_surface->framesStored() == 0)
            return;
        m_surface->show();
        m_surfaceShown.store(true);
        showAvatar(false);
        showTeacherLeave(false);
    }, Qt::QueuedConnection);

    // isAnimating() uses this object and the fade-in without a null test, so both are made here
    // and not on first need like the fade-out.
    m_animation = new PeerViewAnimation(this);
    connect(m_animation, &PeerViewAnimation::fallAniFinished, this, &PeerView::onFallAniFinished);
    connect(m_animation, &PeerViewAnimation::raiseAniFinished, this, &PeerView::onRaiseAniFinished);
    connect(this, &ScalableWidget::geometryChanged, this, &PeerView::onScaled);
    // Dragged up over the line, a tile leaves its parent for the window, so it can reach
    // the strip from the canvas.
    connect(this, &MoveableWidget::moveToBoudingUpper, this, [this] {
        // A tile that already sits directly in its window, or has no parent, is left alone, so
        // crossing the line again does not detach it twice.
        if (parentWidget() && parentWidget() != window())
            detachToTopLevel();
    });

    // The main speaker's tile is one of a kind and titled from the start.
    if (m_mainSpeaker)
        makeParts();
}

// The tile takes ownership of the effect through setGraphicsEffect, and both fades later drive
// this one effect's opacity.
void PeerView::makeFadeAnimations()
{
    m_opacity = new QGraphicsOpacityEffect(this);
    m_opacity->setOpacity(1.0);
    // While enabled, an effect makes Qt render the tile and its children into a pixmap on repaint,
    // which is costly under video. It is therefore switched on only for a fade.
    m_opacity->setEnabled(false);
    setGraphicsEffect(m_opacity);

    m_appearAnimation = new QPropertyAnimation(m_opacity, "opacity", this);
    m_appearAnimation->setDuration(kAppearMs);
    m_appearAnimation->setStartValue(0.0);
    m_appearAnimation->setEndValue(1.0);
    connect(m_appearAnimation, &QPropertyAnimation::finished, this, [this] {
        m_opacity->setEnabled(false);
        emit signal_appearAnimationFinsihed();
    });
}

// Leaving has two steps of kHideMs each: the fade made here, then the collapse started when it
// finishes, about 600 ms together. The end of the collapse calls onHideAniFinished, which removes
// the tile.
void PeerView::makeFadeOut()
{
    if (m_fadeAnimation)
        return;
    m_fadeAnimation = new QPropertyAnimation(m_opacity, "opacity", this);
    m_fadeAnimation->setDuration(kHideMs);
    m_fadeAnimation->setStartValue(1.0);
    m_fadeAnimation->setEndValue(0.0);
    connect(m_fadeAnimation, &QPropertyAnimation::finished, this, [this] {
        // Collapse the tile's place in the strip; a vertical strip collapses its height.
        const bool vertical = m_orientation == 1;
        // The constructor fixed the size, so the minimum must be released along the collapsing
        // side or the shrinking maximum would have no effect. A 200 by 150 tile in a horizontal
        // strip gets the minimum 0 by 150, and its maximum width then runs from 200 to 0.
        setMinimumSize(vertical ? QSize(width(), 0) : QSize(0, height()));
        setMaximumSize(size());
        m_collapseAnimation = new QPropertyAnimation(this, vertical ? "maximumHeight" : "maximumWidth",
                                                     this);
        m_collapseAnimation->setDuration(kHideMs);
        m_collapseAnimation->setStartValue(vertical ? height() : width());
        m_collapseAnimation->setEndValue(0);
        connect(m_collapseAnimation, &QPropertyAnimation::finished, this,
                &PeerView::onHideAniFinished);
        m_collapseAnimation->start();
    });
}

PeerView::~PeerView()
{
    // First of all: no video thread may reach this tile any more.
    if (PeerViewManager *manager = m_context->existingPeerViews())
        manager->forgetPeerView(this);
    // The bar belongs to the window and not to the tile, so it would outlive the tile if it were
    // not destroyed here. The QPointer is null if the window has already deleted it.
    if (m_functionBar)
        m_functionBar->destroyLater();
}

// Changes m_user and then publishes the finished value in one atomic store, so the video thread
// never sees a half-made one. With state 5, setting bit 2 gives 7 and clearing bit 1 gives 4. Call
// it on the GUI thread only, since m_user itself has no protection.
void PeerView::setStateBit(uint bit, bool on)
{
    uint32_t bits = m_user.state;
    bits = on ? (bits | bit) : (bits & ~bit);
    m_user.state = bits;
    m_stateBits.store(bits);
}

// Does nothing when the bar exists, so setUserInfo can call it for every update. The handlers only
// ask the room for a change; the check marks follow when the matching setter or refresh() runs.
void PeerView::createFunctionBar()
{
    if (m_functionBar)
        return;
    auto *bar = new PeerFunctionView(int(m_user.identity), this, window());
    bar->setOrientation(m_orientation);
    m_functionBar = bar;
    const uint uid = m_user.uid;
    const QPointer<ZoneFrameWrapper> room = m_context->room();
    if (!room)
        return;
    // The uid is read from m_user at the click, so a tile that was given another user acts on the
    // new one. A result other than 0 means the room refused, which is only logged.
    connect(bar, &PeerFunctionView::stageButtonClicked, this, [this, room](bool on) {
        if (!room)
            return;
        const bool withMic = m_context->peerViews()->autoOpenMicOnStage();
        if (room->setUserStage(m_user.uid, on, withMic) != 0)
            qWarning() << "PeerView: stage change refused for" << m_user.uid;
    });
    connect(bar, &PeerFunctionView::microphoneButtonClicked, this, [this, room](bool on) {
        if (room->setUserMic(m_user.uid, on) != 0)
            qWarning() << "PeerView: microphone change refused for" << m_user.uid;
    });
    connect(bar, &PeerFunctionView::authorizeAllButtonClicked, this, [this, room](bool on) {
        if (room->setUserAuthorized(m_user.uid, on) != 0)
            qWarning() << "PeerView: authorisation refused for" << m_user.uid;
    });
    connect(bar, &PeerFunctionView::authorizePenButtonClicked, this, [this, room](bool on) {
        if (room->setUserPenAuthorized(m_user.uid, on) != 0)
            qWarning() << "PeerView: pen authorisation refused for" << m_user.uid;
    });
    connect(bar, &PeerFunctionView::reportEchoButtonClicked, this, &PeerView::onReportEchoClicked);
    connect(bar, &PeerFunctionView::givePraisingButtonClicked, this, [this] {
        if (PeerPraiseView *layer = praiseLayer())
            layer->praise();
    });
    connect(bar, &PeerFunctionView::closeAllMicrophonesButtonClicked, this, [this, room] {
        ToastWidget::showToast(this, cameraText("IDS_CLOSE_MICROPHONE_ON"), 1000);
        room->setAllOnStage(false);
        room->setUserMic(0, false);
    });
    connect(bar, &PeerFunctionView::openAllMicrophonesButtonClicked, this, [this, room] {
        ToastWidget::showToast(this, cameraText("IDS_OPEN_MICROPHONE_ON"), 1000);
        room->setAllOnStage(true);
        room->setUserMic(0, true);
    });
    Q_UNUSED(uid)
}

void PeerView::onReportEchoClicked()
{
    ZoneFrameWrapper *room = m_context->room();
    if (!room || room->SendReportEcho(m_user.uid) != 0)
        qWarning() << "PeerView: the echo report to" << m_user.uid << "was not sent";
    ToastWidget::showToast(this, cameraText("IDS_ECHO_REPORTING"), 3000);
}

// Replaces everything known about the user, so bits set earlier by the single setters are lost
// unless info carries them. The avatar covers the tile until the handler of signal_showVideo shows
// a picture again.
void PeerView::setUserInfo(const RoomWire::UserInfo &info)
{
    m_user = info;
    m_stateBits.store(info.state);
    m_fullName = QString::fromStdString(info.name);
    // m_inRoom has to change first because updateMovable() reads it.
    if (m_inRoom != 1) {
        m_inRoom = 1;
        updateMovable();
    }
    // The bar is made before refresh() below, which sets its check marks from the new bits.
    if (isLocalTeacher())
        createFunctionBar();
    showTeacherLeave(false);
    showAvatar(true);
    refresh();
}

// Shows the bits in m_user without changing them, so it may be called repeatedly. For a user on
// stage it only removes the status text; the picture itself comes with the next frame.
void PeerView::refresh()
{
    const uint bits = m_user.state;
    showName(true);
    showMicrophone(bits & kBitMic);
    if (m_user.identity == RoomWire::kIdentityStudent
        || m_user.identity == RoomWire::kIdentityAssistant) {
        showMark(m_authorizeIcon, kAuthorizeIconName, bits & kBitAuthorized);
        showMark(m_penIcon, kPenIconName, bits & kBitPen);
    }
    if (m_functionBar) {
        m_functionBar->setStageChecked(bits & kBitStage);
        m_functionBar->setMicrophoneChecked(bits & kBitMic);
        m_functionBar->setAuthorizeAllChecked(bits & kBitAuthorized);
        m_functionBar->setAuthorizePenChecked(bits & kBitPen);
    }
    if (bits & kBitStage) {
        hideStatus();
    } else {
        showStatus(cameraText("IDS_NOT_ON_STAGE"));
        hideSurface();
        showAvatar(true);
    }
    layoutMarks();
}

// The bit is stored before the surface is hidden, so a frame request still queued from before
// finds the user off stage and cannot bring the picture back.
void PeerView::setStageState(bool on)
{
    setStateBit(kBitStage, on);
    if (m_functionBar)
        m_functionBar->setStageChecked(on);
    if (on) {
        hideStatus();
        showTeacherLeave(false);
    } else {
        showStatus(cameraText("IDS_NOT_ON_STAGE"));
        hideSurface();
        showAvatar(true);
    }
}

// Only m_inRoom is cleared: m_user keeps its last values, so uid() still answers for the user who
// left. The main speaker's tile shows the teacher-leave picture in place of a status text.
void PeerView::resetToNotInRoom()
{
    if (m_inRoom) {
        m_inRoom = 0;
        updateMovable();
    }
    hideAllMarks();
    layoutMarks();
    hideSurface();
    showAvatar(true);
    if (m_mainSpeaker) {
        hideStatus();
        showTeacherLeave(true);
    } else {
        showStatus(cameraText("IDS_NOT_IN_ROOM"));
    }
}

void PeerView::setMicState(bool on)
{
    setStateBit(kBitMic, on);
    showMicrophone(on);
    if (m_functionBar)
        m_functionBar->setMicrophoneChecked(on);
}

void PeerView::setAuthorized(bool on)
{
    setStateBit(kBitAuthorized, on);
    showMark(m_authorizeIcon, kAuthorizeIconName, on);
    layoutMarks();
    if (m_functionBar)
        m_functionBar->setAuthorizeAllChecked(on);
}

void PeerView::setPenAuthorized(bool on)
{
    setStateBit(kBitPen, on);
    showMark(m_penIcon, kPenIconName, on);
    refresh();
    if (m_functionBar)
        m_functionBar->setAuthorizePenChecked(on);
}

// Only records the bit, readable through userStateBits(); refresh() draws nothing for it. The same
// holds for the kick and head bits below.
void PeerView::setChatState(bool on)
{
    setStateBit(kBitChat, on);
}

void PeerView::setKickState(bool on)
{
    setStateBit(kBitKick, on);
}

void PeerView::setHeadState(bool on)
{
    setStateBit(kBitHead, on);
}

// Once the layer exists a 0 is passed on too, so that it replaces an earlier count.
void PeerView::setPraiseCount(int count)
{
    // A count of 0 on a tile without its praise layer shows nothing either way.
    if (m_mainSpeaker || (!m_praiseView && count == 0))
        return;
    if (PeerPraiseView *layer = praiseLayer())
        layer->setCount(count);
}

// Has no effect without a function bar and is not remembered, so call it after setUserInfo has
// made the bar.
void PeerView::setPraiseButtonVisible(bool visible)
{
    if (m_functionBar)
        m_functionBar->setButtonVisible(PeerFunctionView::GivePraisingButton, visible);
}

// Needed after the tile has moved to another window, since the bar is a child of the window. Qt
// hides a widget when its parent changes, so the bar stays hidden until the mouse enters the tile
// again.
void PeerView::reparentFunctionBar()
{
    if (m_functionBar && m_functionBar->parentWidget() != window())
        m_functionBar->setParent(window());
}

void PeerView::setPraised()
{
    if (PeerPraiseView *layer = praiseLayer())
        layer->setPraised();
}

// Orientation 1 is the vertical strip. A call with the current orientation returns early, so its
// lineY is not taken over.
void PeerView::setOrientation(int orientation, int lineY)
{
    if (orientation == m_orientation)
        return;
    m_orientation = orientation;
    setBoundingLineDisabled(orientation == 1);
    if (m_functionBar)
        m_functionBar->setOrientation(orientation);
    // In a horizontal layout a tile on the canvas stays free at the top, so that it can be dragged
    // up over the line to the strip.
    setTopLimited(orientation == 1 || m_location == InStrip);
    setBoundingLineY(lineY);
    m_stripLineY = lineY;
    updateMovable();
}

bool PeerView::isLocalTeacher() const
{
    ZoneFrameWrapper *room = m_context->room();
    return room && room->isLocalTeacher();
}

// Call this after changing m_inRoom, m_orientation, m_location or m_hiding. For a teacher with the
// user in the room, a tile in a vertical strip (orientation 1) stays fixed, while the same tile on
// the canvas can be moved.
void PeerView::updateMovable()
{
    const bool teacher = isLocalTeacher();
    setMovable(teacher && m_inRoom == 1 && (m_orientation == 0 || m_location == OnCanvas)
               && !m_hiding);
}

bool PeerView::canScale() const
{
    return isMovable() && m_location == OnCanvas;
}

// The fade-out and the collapse are null until the tile first leaves, hence their tests. tryFall()
// and enterEvent() rely on this to leave a tile in motion alone.
bool PeerView::isAnimating() const
{
    return m_animation->isAnimating() || m_appearAnimation->state() == QAbstractAnimation::Running
           || (m_fadeAnimation && m_fadeAnimation->state() == QAbstractAnimation::Running)
           || (m_collapseAnimation && m_collapseAnimation->state() == QAbstractAnimation::Running);
}

void PeerView::playAppearAnimation()
{
    m_opacity->setEnabled(true);
    m_appearAnimation->start();
}

// m_hiding is set before updateMovable() so that the tile can no longer be dragged. Nothing here
// resets it, as the tile is on its way to deletion.
void PeerView::playHideAnimation()
{
    m_hiding = true;
    updateMovable();
    makeFadeOut();
    // Both fades drive the same opacity and must not run together. Stopping early does not emit
    // finished, so signal_appearAnimationFinsihed is not sent for a fade-in cut short.
    m_appearAnimation->stop();
    m_opacity->setEnabled(true);
    m_fadeAnimation->start();
}

// removed() goes out first, while the tile still has its parent, location and cell for receivers
// to read. Only a tile on the canvas hands its cell to the area.
void PeerView::onHideAniFinished()
{
    setMovable(false);
    emit removed();
    setParent(nullptr);
    if (m_location == OnCanvas)
        m_context->area().addPosition(m_cell);
    if (m_functionBar)
        m_functionBar->close();
    // This slot can run inside the finished signal of the collapse animation, a child of the tile.
    // Deleting at once would destroy the sender while it is still emitting.
    deleteLater();
}

// Leaves without fade or collapse. m_hiding is still set, so a later updateMovable() cannot make
// the tile movable before it is deleted.
void PeerView::leaveCanvasAndDelete()
{
    m_hiding = true;
    onHideAniFinished();
}

// Only a movable, resting tile in the strip falls. signal_dragged is emitted before the flight
// starts, so directly connected receivers still find the tile at its place in the strip.
void PeerView::tryFall()
{
    if (!isMovable() || isAnimating() || m_location != InStrip)
        return;
    emit signal_dragged(this);
    fallInAreaPosition();
}

void PeerView::enterEvent(QEvent *event)
{
    ScalableWidget::enterEvent(event);
    if (m_inRoom == 1 && m_functionBar && !isAnimating()) {
        m_functionBar->show();
        m_functionBar->raise();
    }
}

void PeerView::leaveEvent(QEvent *event)
{
    ScalableWidget::leaveEvent(event);
    if (m_functionBar)
        m_functionBar->hide();
    unsetCursor();
}

// The parts have no layout and are placed by hand. Many are made late, so they are tested first;
// the avatar is made together with the overlay and needs no test of its own.
void PeerView::resizeEvent(QResizeEvent *event)
{
    ScalableWidget::resizeEvent(event);
    if (m_surface)
        m_surface->setGeometry(rect());
    if (m_overlay) {
        m_overlay->resize(size());
        m_overlay->raise();
        m_avatar->setGeometry(rect());
    }
    if (m_teacherLeave)
        m_teacherLeave->setGeometry(rect());
    if (m_praiseView)
        m_praiseView->resize(size());
    layoutMarks();
    setMinScaleSize(standardSize(m_context));
    if (m_afkMark)
        centre(m_afkMark);
    if (m_deviceMark)
        centre(m_deviceMark);
    // Has to follow the raising of the overlay above, so that praise layer, title and status end
    // up in their proper order on top.
    stackTopParts();
    elideName();
}

void PeerView::showEvent(QShowEvent *event)
{
    PeerViewManager *manager = m_context->peerViews();
    if (manager->isAFK(m_user.uid)) {
        setAFKState(1);
    } else {
        if (m_afkMark)
            m_afkMark->hide();
        setDeviceAuthState(manager->deviceAuthState(m_user.uid));
    }
    setDeviceAuthState(manager->deviceAuthState(m_user.uid));
    // Asks for the team only while no team icon is showing and a user is known (uid 0 means none
    // yet). A negative answer means no group and leaves the icon alone.
    if ((!m_teamIcon || m_teamIcon->isHidden()) && m_user.uid != 0) {
        const int team = m_context->pkGroups().groupOf(m_user.uid);
        if (team >= 0)
            setPKGroup(team);
    }
    // The text may have been set before any label existed, as the constructor does for a user not
    // in the room, so the label is made here when the tile appears.
    if (!m_statusText.isEmpty())
        makeStatusLabel()->show();
    layoutMarks();
    elideName();
    ScalableWidget::showEvent(event);
}

void PeerView::paintEvent(QPaintEvent *event)
{
    // Made while painting, the parts are painted in this same pass: their parent paints its
    // children after itself.
    makeParts();
    ScalableWidget::paintEvent(event);
}

bool PeerView::eventFilter(QObject *watched, QEvent *event)
{
    return ScalableWidget::eventFilter(watched, event);
}

} // namespace OV
