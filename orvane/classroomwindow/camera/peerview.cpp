#include "orvane/classroomwindow/camera/peerview.h"

#include "orvane/classroomwindow/camera/cameracontext.h"
#include "orvane/classroomwindow/camera/camerastrings.h"
#include "base/video/videodisplaywidget.h"
#include "base/widgets/labelshadoweffect.h"
#include "base/widgets/toastwidget.h"
#include "orvane/classroomwindow/camera/customroundedprogressbar.h"
#include "orvane/classroomwindow/camera/peerfunctionview.h"
#include "orvane/classroomwindow/camera/peerpraiseview.h"
#include "orvane/classroomwindow/camera/peerviewmanager.h"
#include "orvane/classroomwindow/camera/pkusergroupmap.h"
#include "orvane/common/currentusersession.h"
#include "orvane/common/room/zoneframewrapper.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QScreen>
#include <QStyle>
#include <QTimer>

#include <cmath>

namespace OV {

namespace {

constexpr uint kBitMic = 1;
constexpr uint kBitStage = 2;
constexpr uint kBitChat = 4;
constexpr uint kBitKick = 8;
constexpr uint kBitAuthorized = 16;
constexpr uint kBitHead = 32;
constexpr uint kBitPen = 64;

constexpr int kMarkSide = 22;
constexpr int kMicSide = 16;
constexpr char kHandupIconName[] = "HandupIcon";
constexpr char kAuthorizeIconName[] = "AuthorizeIcon";
constexpr char kPenIconName[] = "AuthorizePenIcon";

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

void setCameraScreenWidthFunction(ScreenWidthFunction function)
{
    screenWidthFunction() = std::move(function);
}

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

QSize PeerView::stripTileSize(const QWidget *topLevel)
{
    if (!topLevel)
        return QSize(180, 135);
    const int w = 180 * cameraScreenWidth(topLevel) / 1920;
    return QSize(w, w * 3 / 4);
}

QSize PeerView::standardSize(const CameraContext *context)
{
    const int board = CameraContext::orDefault(const_cast<CameraContext *>(context))->canvasSize().width();
    if (board <= 0)
        return QSize(320, 240);
    const int w = 320 * board / 1487;
    return QSize(w, w * 3 / 4);
}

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

    m_animation = new PeerViewAnimation(this);
    connect(m_animation, &PeerViewAnimation::fallAniFinished, this, &PeerView::onFallAniFinished);
    connect(m_animation, &PeerViewAnimation::raiseAniFinished, this, &PeerView::onRaiseAniFinished);
    connect(this, &ScalableWidget::geometryChanged, this, &PeerView::onScaled);
    // Dragged up over the line, a tile leaves its parent for the window, so it can reach
    // the strip from the canvas.
    connect(this, &MoveableWidget::moveToBoudingUpper, this, [this] {
        if (parentWidget() && parentWidget() != window())
            detachToTopLevel();
    });

    // The main speaker's tile is one of a kind and titled from the start.
    if (m_mainSpeaker)
        makeParts();
}

void PeerView::makeParts()
{
    if (m_overlay)
        return;
    m_avatar = new QFrame(this);
    m_avatar->setObjectName(QStringLiteral("PeerViewDefaultAvatar"));
    m_avatar->installEventFilter(this);
    m_avatar->setGeometry(rect());
    m_avatar->setVisible(m_avatarShown);
    // Only the main speaker's tile has one, made with the tile: shown until the teacher comes.
    if (m_mainSpeaker) {
        m_teacherLeave = new QFrame(this);
        m_teacherLeave->setObjectName(QStringLiteral("PeerTeacherLeaveAvatar"));
        m_teacherLeave->setGeometry(rect());
    }
    stackBottomParts();

    m_overlay = new QFrame(this);
    m_overlay->setMouseTracking(true);
    m_overlay->installEventFilter(this);
    m_overlay->resize(size());
    // Children made after their parent is shown stay hidden until shown themselves.
    m_overlay->show();

    m_nameLabel = new QLabel(m_overlay);
    shadowTileText(m_nameLabel);
    m_nameLabel->setObjectName(QStringLiteral("PeerViewNameLabel"));
    m_nameLabel->setTextFormat(Qt::PlainText);
    m_nameLabel->setFixedWidth(80);
    m_nameLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_nameLabel->hide();

    // Only the main speaker's tile is titled; a participant's tile has no title label at all.
    if (m_mainSpeaker) {
        m_titleLabel = new QLabel(this);
        shadowTileText(m_titleLabel);
        m_titleLabel->setObjectName(QStringLiteral("PeerTitleLabel"));
        m_titleLabel->setFixedSize(80, 15);
        m_titleLabel->setText(cameraText("IDS_MAIN_SPEAKER"));
        m_titleLabel->show();
    }

    // What the tile showed before its parts existed.
    if (m_nameShown) {
        elideName();
        m_nameLabel->show();
    }
    if (m_micShown >= 0)
        showMicrophone(m_micShown == 1);
    layoutMarks();
    stackTopParts();
    for (QLabel *mark : {m_afkMark, m_deviceMark}) {
        if (mark && !mark->isHidden())
            mark->raise();
    }
}

void PeerView::makeSurface()
{
    if (m_surface)
        return;
    m_surface = new VideoDisplayGDIWidget(this);
    m_surface->SetFrameSize(stripTileSize(window()));
    m_surface->setGeometry(rect());
    m_surface->hide();
    stackBottomParts();
    m_frameSurface.store(m_surface, std::memory_order_release);
}

void PeerView::stackBottomParts()
{
    // From the bottom: avatar, teacher-leave picture, video surface, then everything else.
    for (QWidget *part : {static_cast<QWidget *>(m_surface), static_cast<QWidget *>(m_teacherLeave),
                          static_cast<QWidget *>(m_avatar)}) {
        if (part)
            part->lower();
    }
}

void PeerView::hideSurface()
{
    if (m_surface)
        m_surface->hide();
    m_surfaceShown.store(false);
}

VideoDisplayGDIWidget *PeerView::videoSurface() const
{
    const_cast<PeerView *>(this)->makeSurface();
    return m_surface;
}

void PeerView::showAvatar(bool on)
{
    m_avatarShown = on;
    if (m_avatar)
        m_avatar->setVisible(on);
}

void PeerView::showTeacherLeave(bool on)
{
    if (m_teacherLeave)
        m_teacherLeave->setVisible(on);
}

void PeerView::showName(bool on)
{
    m_nameShown = on;
    if (!m_nameLabel)
        return;
    if (on)
        elideName();
    m_nameLabel->setVisible(on);
}

void PeerView::makeFadeAnimations()
{
    m_opacity = new QGraphicsOpacityEffect(this);
    m_opacity->setOpacity(1.0);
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
    if (m_functionBar)
        m_functionBar->destroyLater();
}

void PeerView::setStateBit(uint bit, bool on)
{
    uint32_t bits = m_user.state;
    bits = on ? (bits | bit) : (bits & ~bit);
    m_user.state = bits;
    m_stateBits.store(bits);
}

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

void PeerView::setUserInfo(const RoomWire::UserInfo &info)
{
    m_user = info;
    m_stateBits.store(info.state);
    m_fullName = QString::fromStdString(info.name);
    if (m_inRoom != 1) {
        m_inRoom = 1;
        updateMovable();
    }
    if (isLocalTeacher())
        createFunctionBar();
    showTeacherLeave(false);
    showAvatar(true);
    refresh();
}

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

void PeerView::startHandupBlink()
{
    auto *timer = new QTimer(this);
    timer->setInterval(500);
    timer->setProperty("count", 0);
    connect(timer, &QTimer::timeout, this, [this, timer] {
        const int c = timer->property("count").toInt();
        if (c + 1 < 10) {
            PeerIconView *hand = mark(m_handupIcon, kHandupIconName);
            hand->setVisible(!hand->isVisible());
        } else {
            showMark(m_handupIcon, kHandupIconName, false);
            timer->stop();
            timer->deleteLater();
        }
        timer->setProperty("count", c + 1);
    });
    timer->start();
}

void PeerView::centre(QWidget *w)
{
    w->move((width() - w->width()) / 2, (height() - w->height()) / 2);
}

void PeerView::setAFKState(uint state)
{
    if (state == 1) {
        if (!m_afkMark) {
            m_afkMark = new QLabel(this);
            m_afkMark->setObjectName(QStringLiteral("PeerViewAFKIcon"));
            m_afkMark->setFixedSize(84, 29);
        }
        centre(m_afkMark);
        m_afkMark->show();
        m_afkMark->raise();
        if (m_deviceMark)
            m_deviceMark->hide();
        return;
    }
    if (!m_afkMark)
        return;
    m_afkMark->hide();
    setDeviceAuthState(m_context->peerViews()->deviceAuthState(m_user.uid));
}

QSize PeerView::fittedMarkSize(QSize size) const
{
    if (!parentWidget())
        return size;
    const QSize strip = stripTileSize(parentWidget()->window());
    if (strip.width() < size.width() && size.width() > 0)
        return QSize(strip.width(), size.height() * strip.width() / size.width());
    return size;
}

void PeerView::applyDeviceMark(const QString &name, QSize size)
{
    if (!m_deviceMark)
        m_deviceMark = new QLabel(this);
    if (m_deviceMark->objectName() != name) {
        const QSize fitted = fittedMarkSize(size);
        m_deviceMark->setObjectName(name);
        m_deviceMark->setFixedSize(fitted);
        m_deviceMark->style()->unpolish(m_deviceMark);
        m_deviceMark->style()->polish(m_deviceMark);
        centre(m_deviceMark);
    }
    const bool away = m_afkMark && !m_afkMark->isHidden();
    m_deviceMark->setVisible(!away);
    if (!away)
        m_deviceMark->raise();
}

void PeerView::setDeviceAuthState(uint bits)
{
    if (bits == 0) {
        if (m_deviceMark)
            m_deviceMark->hide();
        return;
    }
    if ((bits & 3) == 3)
        applyDeviceMark(QString::fromLatin1(kMicCameraUnAuthState), QSize(150, 28));
    else if (bits & 1)
        applyDeviceMark(QString::fromLatin1(kMicUnAuthState), QSize(104, 28));
    else if (bits & 2)
        applyDeviceMark(QString::fromLatin1(kCameraUnAuthState), QSize(104, 28));
}

void PeerView::setPKGroup(int team)
{
    if (team < 0) {
        showMark(m_teamIcon, nullptr, false);
    } else {
        PeerIconView *icon = mark(m_teamIcon, nullptr);
        icon->changeIconName(team == 0 ? QStringLiteral("PeerViewPKRedIcon")
                                       : QStringLiteral("PeerViewPKBlueIcon"));
        icon->show();
    }
    layoutMarks();
}

void PeerView::setVolume(int level)
{
    m_level = level;
    if (m_levelBar)
        m_levelBar->setValue(level);
}

void PeerView::setVideoFrame(const RoomWire::VideoFrame &frame)
{
    if ((m_stateBits.load() & kBitStage) && !m_surfaceShown.load())
        emit signal_showVideo();
    if (VideoDisplayGDIWidget *surface = m_frameSurface.load(std::memory_order_acquire))
        surface->SetFrame(frame.y, frame.u, frame.v, frame.y_stride, frame.u_stride,
                          frame.v_stride, frame.width, frame.height);
}

void PeerView::setPraiseCount(int count)
{
    // A count of 0 on a tile without its praise layer shows nothing either way.
    if (m_mainSpeaker || (!m_praiseView && count == 0))
        return;
    if (PeerPraiseView *layer = praiseLayer())
        layer->setCount(count);
}

void PeerView::setPraiseButtonVisible(bool visible)
{
    if (m_functionBar)
        m_functionBar->setButtonVisible(PeerFunctionView::GivePraisingButton, visible);
}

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

void PeerView::setOrientation(int orientation, int lineY)
{
    if (orientation == m_orientation)
        return;
    m_orientation = orientation;
    setBoundingLineDisabled(orientation == 1);
    if (m_functionBar)
        m_functionBar->setOrientation(orientation);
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

void PeerView::playHideAnimation()
{
    m_hiding = true;
    updateMovable();
    makeFadeOut();
    m_appearAnimation->stop();
    m_opacity->setEnabled(true);
    m_fadeAnimation->start();
}

void PeerView::onHideAniFinished()
{
    setMovable(false);
    emit removed();
    setParent(nullptr);
    if (m_location == OnCanvas)
        m_context->area().addPosition(m_cell);
    if (m_functionBar)
        m_functionBar->close();
    deleteLater();
}

void PeerView::leaveCanvasAndDelete()
{
    m_hiding = true;
    onHideAniFinished();
}

void PeerView::tryFall()
{
    if (!isMovable() || isAnimating() || m_location != InStrip)
        return;
    emit signal_dragged(this);
    fallInAreaPosition();
}

PeerIconView *PeerView::icon(PeerIconView *&slot, const char *name, int side)
{
    // Making the parts may make this icon too.
    makeParts();
    if (!slot) {
        slot = new PeerIconView(QSize(side, side), m_overlay);
        if (name)
            slot->setIconName(QString::fromLatin1(name));
        slot->hide();
        layoutMarks();
    }
    return slot;
}

PeerIconView *PeerView::mark(PeerIconView *&slot, const char *name)
{
    return icon(slot, name, kMarkSide);
}

void PeerView::showMark(PeerIconView *&slot, const char *name, bool visible)
{
    if (visible)
        mark(slot, name)->show();
    else if (slot)
        slot->hide();
}

QFrame *PeerView::defaultAvatar() const
{
    const_cast<PeerView *>(this)->makeParts();
    return m_avatar;
}

QFrame *PeerView::teacherLeavePicture() const
{
    const_cast<PeerView *>(this)->makeParts();
    return m_teacherLeave;
}

QLabel *PeerView::nameLabel() const
{
    const_cast<PeerView *>(this)->makeParts();
    return m_nameLabel;
}

PeerPraiseView *PeerView::praiseLayer()
{
    if (!m_praiseView && m_user.identity == RoomWire::kIdentityStudent) {
        m_praiseView = new PeerPraiseView(int(m_user.uid), this, m_context);
        m_praiseView->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_praiseView->resize(size());
        m_praiseView->show();
        stackTopParts();
    }
    return m_praiseView;
}

PeerPraiseView *PeerView::praiseView() const
{
    return const_cast<PeerView *>(this)->praiseLayer();
}

PeerIconView *PeerView::micOnIcon() const
{
    auto *self = const_cast<PeerView *>(this);
    return self->icon(self->m_micOnIcon, "MicrophoneOnIcon", kMicSide);
}

PeerIconView *PeerView::micOffIcon() const
{
    auto *self = const_cast<PeerView *>(this);
    return self->icon(self->m_micOffIcon, "MicrophoneOffIcon", kMicSide);
}

CustomRoundedProgressBar *PeerView::levelBar() const
{
    auto *self = const_cast<PeerView *>(this);
    self->makeParts();
    if (!m_levelBar) {
        auto *bar = new CustomRoundedProgressBar(m_overlay);
        bar->setRange(0, 100);
        bar->setFixedSize(12, 50);
        bar->setDirection(CustomProgressBar::BottomToTop);
        bar->setBlockWidth(3);
        bar->setSpacing(3);
        bar->setShowUnfilled(false);
        bar->setValue(m_level);
        bar->hide();
        self->m_levelBar = bar;
        self->layoutMarks();
    }
    return m_levelBar;
}

void PeerView::stackTopParts()
{
    for (QWidget *part : {static_cast<QWidget *>(m_praiseView), static_cast<QWidget *>(m_titleLabel),
                          static_cast<QWidget *>(m_statusLabel)}) {
        if (part)
            part->raise();
    }
}

void PeerView::showMicrophone(bool on)
{
    m_micShown = on ? 1 : 0;
    if (!m_overlay)
        return;
    // A part not made yet that is to stay hidden is not made.
    if (on || m_micOnIcon)
        micOnIcon()->setVisible(on);
    if (on || m_levelBar)
        levelBar()->setVisible(on);
    if (!on || m_micOffIcon)
        micOffIcon()->setVisible(!on);
}

QLabel *PeerView::makeStatusLabel()
{
    if (!m_statusLabel) {
        m_statusLabel = new QLabel(this);
        m_statusLabel->setObjectName(QStringLiteral("PeerStatusLabel"));
        m_statusLabel->setFixedSize(80, 15);
        m_statusLabel->setAlignment(Qt::AlignCenter);
        m_statusLabel->setText(m_statusText);
        m_statusLabel->setVisible(!m_statusText.isEmpty());
        layoutMarks();
        stackTopParts();
    }
    return m_statusLabel;
}

QLabel *PeerView::statusLabel() const
{
    return const_cast<PeerView *>(this)->makeStatusLabel();
}

void PeerView::showStatus(const QString &text)
{
    m_statusText = text;
    // Shown at once on a tile that is on screen; a hidden tile makes it when it is shown.
    if (m_statusLabel || isVisible()) {
        makeStatusLabel()->setText(text);
        m_statusLabel->show();
    }
}

void PeerView::hideStatus()
{
    m_statusText.clear();
    if (m_statusLabel)
        m_statusLabel->hide();
}

PeerIconView *PeerView::handupIcon() const
{
    return const_cast<PeerView *>(this)->mark(const_cast<PeerView *>(this)->m_handupIcon,
                                              kHandupIconName);
}

PeerIconView *PeerView::authorizeIcon() const
{
    return const_cast<PeerView *>(this)->mark(const_cast<PeerView *>(this)->m_authorizeIcon,
                                              kAuthorizeIconName);
}

PeerIconView *PeerView::penIcon() const
{
    return const_cast<PeerView *>(this)->mark(const_cast<PeerView *>(this)->m_penIcon,
                                              kPenIconName);
}

PeerIconView *PeerView::teamIcon() const
{
    return const_cast<PeerView *>(this)->mark(const_cast<PeerView *>(this)->m_teamIcon, nullptr);
}

void PeerView::hideAllMarks()
{
    m_nameShown = false;
    m_micShown = -1;
    if (m_nameLabel)
        m_nameLabel->hide();
    for (PeerIconView *icon : {m_handupIcon, m_authorizeIcon, m_penIcon}) {
        if (icon)
            icon->hide();
    }
    for (QWidget *part : {static_cast<QWidget *>(m_micOnIcon), static_cast<QWidget *>(m_micOffIcon),
                          static_cast<QWidget *>(m_levelBar)}) {
        if (part)
            part->hide();
    }
}

void PeerView::layoutMarks()
{
    const int W = width();
    const int H = height();
    if (m_nameLabel)
        m_nameLabel->move(25, H - m_nameLabel->height() - 5);
    if (m_handupIcon)
        m_handupIcon->move(W - kMarkSide - 5, H - kMarkSide - 5);
    if (m_micOnIcon)
        m_micOnIcon->move(5, H - m_micOnIcon->height() - 5);
    if (m_micOffIcon)
        m_micOffIcon->move(5, H - m_micOffIcon->height() - 5);
    if (m_levelBar)
        m_levelBar->move(8, H - 50 - 25);
    if (m_teamIcon)
        m_teamIcon->move(W - kMarkSide - 5, 5);
    const int iconY = !m_teamIcon || m_teamIcon->isHidden() ? 5 : kMarkSide + 10;
    if (m_authorizeIcon)
        m_authorizeIcon->move(W - kMarkSide - 5, iconY);
    if (m_penIcon) {
        m_penIcon->move(W - kMarkSide - 5, iconY);
        m_penIcon->raise();
    }
    if (m_titleLabel)
        m_titleLabel->move(5, 5);
    if (m_statusLabel)
        centre(m_statusLabel);
}

void PeerView::elideName()
{
    if (!m_nameLabel)
        return;
    const int w = qMax(0, width() - kMarkSide - 25);
    // Shaping the name is the dearest part of a tile's set-up; it runs again only when the
    // name, the width or the font changed.
    const QFont font = m_nameLabel->font();
    if (w == m_elidedWidth && m_fullName == m_elidedName && font == m_elidedFont)
        return;
    m_elidedWidth = w;
    m_elidedName = m_fullName;
    m_elidedFont = font;
    m_nameLabel->setFixedWidth(w);
    const QFontMetrics fm(font);
    m_nameLabel->setText(fm.elidedText(m_fullName, Qt::ElideRight, w));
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
    if ((!m_teamIcon || m_teamIcon->isHidden()) && m_user.uid != 0) {
        const int team = m_context->pkGroups().groupOf(m_user.uid);
        if (team >= 0)
            setPKGroup(team);
    }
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

namespace OV {

// --- between the strip and the canvas ------------------------------------------------------

// A linear flight of a tile's geometry. A property animation looks the property up, reads it
// and keeps a table of running animations on every start; a layout starts one per tile.
class TileFlight final : public QAbstractAnimation
{
public:
    TileFlight(QWidget *tile, QObject *parent) : QAbstractAnimation(parent), m_tile(tile) {}

    void setRoute(const QRect &from, const QRect &to)
    {
        m_from = from;
        m_to = to;
    }
    int duration() const override { return PeerViewAnimation::kFlyMs; }

protected:
    void updateCurrentTime(int ms) override
    {
        const qreal progress = qBound(qreal(0), qreal(ms) / duration(), qreal(1));
        const auto at = [progress](int from, int to) { return int(from + (to - from) * progress); };
        QRect r;
        r.setCoords(at(m_from.left(), m_to.left()), at(m_from.top(), m_to.top()),
                    at(m_from.right(), m_to.right()), at(m_from.bottom(), m_to.bottom()));
        m_tile->setGeometry(r);
    }

private:
    QWidget *m_tile;
    QRect m_from;
    QRect m_to;
};

PeerViewAnimation::PeerViewAnimation(PeerView *tile)
    : QObject(tile), m_tile(tile)
{
}

TileFlight *PeerViewAnimation::make(TileFlight *&slot, void (PeerViewAnimation::*done)())
{
    if (!slot) {
        slot = new TileFlight(m_tile, this);
        connect(slot, &QAbstractAnimation::finished, this, [this, done] {
            m_animating = false;
            emit(this->*done)();
        });
    }
    return slot;
}

void PeerViewAnimation::start(TileFlight *animation, const QRect &target)
{
    // One flight moves the tile at a time.
    for (TileFlight *other : {m_fall, m_move, m_raise}) {
        if (other && other != animation && other->state() != QAbstractAnimation::Stopped)
            other->stop();
    }
    m_animating = true;
    animation->setRoute(m_tile->geometry(), target);
    animation->start();
}

void PeerViewAnimation::startFall(const QRect &target)
{
    if (m_animating)
        return;
    start(make(m_fall, &PeerViewAnimation::fallAniFinished), target);
}

void PeerViewAnimation::startMove(const QRect &target)
{
    if (m_animating)
        return;
    start(make(m_move, &PeerViewAnimation::moveAniFinished), target);
}

void PeerViewAnimation::startRaise()
{
    if (m_animating)
        return;
    start(make(m_raise, &PeerViewAnimation::raiseAniFinished), m_raiseTarget);
}

void PeerViewAnimation::stopAll()
{
    m_animating = false;
    for (TileFlight *a : {m_fall, m_move, m_raise}) {
        if (a && a->state() == QAbstractAnimation::Running)
            a->stop();
    }
}

namespace {

int roundUpTo4(int v)
{
    return (v % 4) ? v + 4 - v % 4 : v;
}

} // namespace

namespace {

int canvasWidthOfWindow(const CameraContext *context)
{
    const CameraContext *c = CameraContext::orDefault(const_cast<CameraContext *>(context));
    return c->window() ? c->canvasSize().width() : -1;
}

} // namespace

QSize PeerView::scaledTileSize(const QSize &base, const CameraContext *context)
{
    if (base.isEmpty())
        return standardSize(context);
    const int canvas = canvasWidthOfWindow(context);
    if (canvas <= 0)
        return base;
    const int w = int(qint64(canvas) * base.width() / 1487);
    return QSize(w, w * 3 / 4);
}

QSize PeerView::baseTileSize(const QSize &pixels, const CameraContext *context)
{
    const int canvas = canvasWidthOfWindow(context);
    // An unlaid canvas has no scale yet; the size stays as it is.
    if (canvas <= 0)
        return pixels;
    const int w = int(qint64(pixels.width()) * 1487 / canvas);
    return QSize(w, w * 3 / 4);
}

void PeerView::setLocation(int location)
{
    m_location = location == OnCanvas ? OnCanvas : InStrip;
    ZoneFrameWrapper *room = m_context->room();
    const bool teacher = room && room->isLocalTeacher();
    if (m_location == InStrip) {
        const QSize strip = stripTileSize(window());
        setFixedSize(strip);
        elideName();
        changeResolutionRatio(strip);
        if (teacher && m_user.uid != 0)
            room->setUserHeadState(m_user.uid, false);
    } else {
        setMinimumSize(minimumTileSize());
        setMaximumSize(standardSize(m_context));
        elideName();
        changeResolutionRatio(standardSize(m_context));
        if (teacher && m_user.uid != 0)
            room->setUserHeadState(m_user.uid, true);
        m_cameraWindowState = int(m_user.state);
    }
    setTopLimited(m_orientation == 1 || m_location == InStrip);
    updateMovable();
}

void PeerView::changeResolutionRatio(const QSize &size)
{
    const CurrentUserSession *session = CurrentUserSession::instance();
    if (!session || m_user.uid == 0 || uint(session->uid()) != m_user.uid)
        return;
    if (size.width() <= 0 || size.height() <= 0)
        return;
    int w = size.width();
    int h = size.height();
    if (m_context->window()) {
        const int canvas = m_context->canvasSize().width();
        if (canvas <= 0)
            return;
        w = int(qint64(w) * 1487 / canvas);
        h = w * 3 / 4;
    }
    w = roundUpTo4(w);
    h = roundUpTo4(h);
    if (w <= 0 || h <= 0)
        return;
    qInfo() << "change ratio:" << QSize(w, h);
    if (RoomWire::IZoneFrame *frame = m_context->room() ? m_context->room()->zoneFrame() : nullptr) {
        RoomWire::Rect rect;
        rect.w = w;
        rect.h = h;
        frame->setVideoSize(&rect);
    }
}

void PeerView::scaleSize(const QSize &newCanvas, const QSize &oldCanvas)
{
    if (size().isEmpty() || newCanvas.isEmpty() || oldCanvas.isEmpty())
        return;
    const int w = int(qint64(newCanvas.width()) * width() / oldCanvas.width());
    const QSize s(w, w * 3 / 4);
    if (s.isEmpty())
        return;
    setMaximumSize(s);
    resize(s);
}

void PeerView::scalePosition(const QSize &newCanvas, const QSize &oldCanvas)
{
    if (m_location != OnCanvas || newCanvas.isEmpty() || oldCanvas.isEmpty())
        return;
    const double fx = double(newCanvas.width()) / oldCanvas.width();
    const double fy = double(newCanvas.height()) / oldCanvas.height();
    move(int(std::lround(x() * fx)), int(std::lround(y() * fy)));
}

void PeerView::setRaiseTarget(const QRect &rect)
{
    m_animation->setRaiseTarget(rect);
}

void PeerView::bringOnStage()
{
    if (isMovable() && m_user.uid != 0 && m_context->room())
        m_context->room()->setUserMic(m_user.uid, true);
}

void PeerView::setMicStateToLast()
{
    if (isMovable() && m_cameraWindowState != 0 && m_context->room()) {
        m_context->room()->setUserMic(m_user.uid, m_cameraWindowState & kBitMic);
        return;
    }
    qInfo() << "setMicStateToLast failed" << isMovable() << m_cameraWindowState;
}

void PeerView::fallInAreaPosition()
{
    if (m_location == OnCanvas) {
        qWarning() << "UnReachable:" << "PeerView::fallInAreaPosition()";
        return;
    }
    setLocation(OnCanvas);
    m_cell = m_context->area().nextPosition();
    qInfo() << "fallInAreaPosition nextPos : " << "row :" << m_cell.row() << "col :"
            << m_cell.column();
    m_animation->startFall(QRect(m_context->area().cellPosition(m_cell), standardSize(m_context)));
}

void PeerView::raiseToCameraView()
{
    qInfo() << "PeerView::raiseToCameraView :" << m_user.uid;
    if (m_location != OnCanvas)
        return;
    if (m_functionBar)
        m_functionBar->hide();
    emit signal_readyForRaise(this);
    m_context->area().addPosition(m_cell);
    setMicStateToLast();
    m_animation->stopAll();
    m_animation->startRaise();
}

void PeerView::onRaiseAniFinished()
{
    setLocation(InStrip);
    emit signal_raiseDone(this);
}

void PeerView::onFallAniFinished()
{
    if (isMovable() && m_context->room())
        m_context->room()->setUserMic(m_user.uid, true);
    const QRect bound = boundingRect();
    if (bound.width() > 0) {
        QPoint p = pos();
        if (p.x() + width() > bound.width())
            p.setX(qMax(0, bound.width() - width()));
        if (p.y() + height() > bound.height())
            p.setY(qMax(0, bound.height() - height()));
        move(p);
    }
    emit signal_fallDone(this);
}

void PeerView::moveToSyncGeometry(const QRect &rect)
{
    if (geometry() == rect)
        return;
    if (m_location == OnCanvas) {
        if (rect.size() != size())
            changeResolutionRatio(rect.size());
    } else {
        setLocation(OnCanvas);
        resize(standardSize(m_context));
        m_cell = m_context->area().nextPosition();
        qInfo() << "moveToSyncPos nextPos : " << "row :" << m_cell.row() << "col :"
                << m_cell.column();
    }
    if (width() < rect.width() && height() < rect.height())
        setMaximumSize(rect.size());
    m_animation->stopAll();
    m_animation->startMove(rect);
}

void PeerView::moveIntoParent(QWidget *canvas)
{
    if (!parentWidget() || !canvas)
        return;
    const QPoint inWindow = mapTo(window(), QPoint(0, 0));
    QPoint p = canvas->window() == window() ? canvas->mapFrom(window(), inWindow)
                                            : canvas->mapFromGlobal(mapToGlobal(QPoint(0, 0)));
    if (parentWidget() != canvas)
        setParent(canvas);
    if (p.x() + width() > canvas->width())
        p.setX(canvas->width() - width());
    if (p.x() < 0)
        p.setX(0);
    move(p);
    show();
    setBoundingRect(canvas->rect());
    setBoundingLineY(0);
}

void PeerView::detachToTopLevel()
{
    if (!parentWidget())
        return;
    QWidget *top = window();
    if (top == this)
        return;
    const QPoint p = mapTo(top, QPoint(0, 0));
    if (parentWidget() != top)
        setParent(top);
    move(p);
    show();
    raise();
    if (m_context->window())
        setBoundingLineY(m_context->titlebarSize().height() + m_context->cameraViewSize().height());
    setBoundingRect(top->rect());
}

void PeerView::onScaled()
{
    changeResolutionRatio(size());
}

bool PeerView::isScaling() const
{
    return ScalableWidget::isScaling() && canScale();
}

void PeerView::updateScaleCursor(QMouseEvent *event)
{
    if (canScale()) {
        ScalableWidget::updateScaleCursor(event);
        return;
    }
    setCursor(isMovable() ? Qt::SizeAllCursor : Qt::ArrowCursor);
}

void PeerView::mousePressEvent(QMouseEvent *event)
{
    if (isMovable() && event->button() == Qt::LeftButton) {
        raise();
        if (canScale())
            beginScale(event);
    }
    ScalableWidget::mousePressEvent(event);
}

void PeerView::mouseMoveEvent(QMouseEvent *event)
{
    if (event->buttons() == Qt::NoButton) {
        updateScaleCursor(event);
        ScalableWidget::mouseMoveEvent(event);
        return;
    }
    if ((event->buttons() & Qt::LeftButton) && isMovable() && !m_animation->isAnimating()) {
        if (!isScaling()) {
            if (ZoneFrameWrapper *room = m_context->room())
                room->pinRotationUser(m_user.uid);
            emit signal_dragged(this);
        }
        if (m_functionBar)
            m_functionBar->hide();
        ScalableWidget::mouseMoveEvent(event);
    }
}

void PeerView::mouseReleaseEvent(QMouseEvent *event)
{
    if (ScalableWidget::isScaling())
        endScale(event);
    ScalableWidget::mouseReleaseEvent(event);
    if (isMovable() && m_location == InStrip && m_context->room())
        m_context->room()->unpinRotationUser(m_user.uid);
}

void PeerView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && isMovable() && !m_animation->isAnimating()) {
        if (m_location == OnCanvas) {
            raiseToCameraView();
        } else {
            emit signal_dragged(this);
            fallInAreaPosition();
        }
    }
    ScalableWidget::mouseDoubleClickEvent(event);
}

void PeerView::onMoveOut()
{
    if (m_location == OnCanvas)
        return;
    setLocation(OnCanvas);
    m_cell = m_context->area().nextPosition();
    qInfo() << "onMoveOut nextPos : " << "row :" << m_cell.row() << "col :" << m_cell.column();
    m_animation->startFall(QRect(pos(), standardSize(m_context)));
}

void PeerView::onMoveIn()
{
    if (m_location == OnCanvas)
        m_context->area().addPosition(m_cell);
    setLocation(InStrip);
    setMicStateToLast();
    emit signal_restorePos(this);
}

} // namespace OV
