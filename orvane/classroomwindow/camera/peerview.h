#pragma once

#include "base/widgets/moveablewidget.h"
#include "orvane/classroomwindow/camera/peerfunctionview.h"
#include "orvane/classroomwindow/camera/peerviewarea.h"
#include "sdk/roomwire/roomwire.h"

#include <QFont>
#include <QPointer>
#include <QSize>

#include <atomic>
#include <functional>

class QGraphicsOpacityEffect;
class QLabel;
class QPropertyAnimation;
class QTimer;

namespace OV {

class CameraContext;
class CustomRoundedProgressBar;
class PeerPraiseView;
class VideoDisplayGDIWidget;

// Sizes of the camera strip and its tiles are designed for a 1920-pixel-wide screen. The
// screen width comes through one function, which tests may replace.
using ScreenWidthFunction = std::function<int(const QWidget *)>;
void setCameraScreenWidthFunction(ScreenWidthFunction function);
int cameraScreenWidth(const QWidget *widget);

// The shadow under text drawn over video: offset (1, 1), blur radius 5, #272727.
void shadowTileText(QLabel *label);

class PeerView;
class TileFlight;

// The fall, raise and move animations of a tile between the strip and the canvas. A new
// request is ignored while one of them runs.
class PeerViewAnimation final : public QObject
{
    Q_OBJECT

public:
    explicit PeerViewAnimation(PeerView *tile);
    static constexpr int kFlyMs = 200;
    void startFall(const QRect &target);
    void startMove(const QRect &target);
    void startRaise();
    void setRaiseTarget(const QRect &target) { m_raiseTarget = target; }
    QRect raiseTarget() const { return m_raiseTarget; }
    void stopAll();
    bool isAnimating() const { return m_animating; }

signals:
    void fallAniFinished();
    void raiseAniFinished();
    void moveAniFinished();

private:
    TileFlight *make(TileFlight *&slot, void (PeerViewAnimation::*done)());
    void start(TileFlight *animation, const QRect &target);

    PeerView *m_tile;
    TileFlight *m_fall = nullptr;
    TileFlight *m_raise = nullptr;
    TileFlight *m_move = nullptr;
    QRect m_raiseTarget;
    bool m_animating = false;
};

// One participant's tile: the camera picture or a default avatar, the name, a level bar and
// status icons; on the teacher's client a hover function bar, on a student's tile the praise
// layer. setVideoFrame runs on the room SDK's video thread, everything else on the GUI thread.
class PeerView : public ScalableWidget
{
    Q_OBJECT

public:
    enum Location { InStrip = 0, OnCanvas = 1 };
    static constexpr int kAppearMs = 500;
    static constexpr int kHideMs = 300;

    using AreaPosition = PeerViewArea::PeerViewAreaPosition;
    static constexpr int kFlyMs = 200;

    using PeerViewAnimation = OV::PeerViewAnimation;

    // The tile of a participant's context (the program's when null).
    PeerView(bool mainSpeaker, int index, int orientation, QWidget *parent,
             CameraContext *context = nullptr);
    ~PeerView() override;

    static QSize stripTileSize(const QWidget *topLevel);
    // The size of a tile on the canvas of the context's window (the program's when null).
    static QSize standardSize(const CameraContext *context = nullptr);
    CameraContext *context() const { return m_context; }
    static QSize minimumTileSize() { return QSize(80, 60); }

    RoomWire::UserInfo userInfo() const { return m_user; }
    uint uid() const { return m_user.uid; }
    bool isLocal() const { return m_mainSpeaker; }
    int location() const { return m_location; }
    int index() const { return m_index; }
    // The user's state bits saved when the tile went onto the canvas (0: none saved).
    int state() const { return m_cameraWindowState; }
    void setState(int state) { m_cameraWindowState = state; }
    // The user's current room state bits.
    uint userStateBits() const { return m_stateBits.load(); }
    int orientation() const { return m_orientation; }
    bool isInRoom() const { return m_inRoom == 1; }
    AreaPosition cell() const { return m_cell; }
    void setCell(const AreaPosition &cell) { m_cell = cell; }

    void setUserInfo(const RoomWire::UserInfo &info);
    void resetToNotInRoom();
    void setMicState(bool on);
    void setStageState(bool on);
    void setAuthorized(bool on);
    void setPenAuthorized(bool on);
    void setChatState(bool on);
    void setKickState(bool on);
    void setHeadState(bool on);
    void startHandupBlink();
    void setAFKState(uint state);
    void setDeviceAuthState(uint bits);
    void setPKGroup(int team);
    void setVolume(int level);
    // Room SDK video thread; the manager calls it under its table lock.
    void setVideoFrame(const RoomWire::VideoFrame &frame);
    void setPraiseCount(int count);
    void setPraiseButtonVisible(bool visible);
    void reparentFunctionBar();
    void setPraised();
    void setOrientation(int orientation, int lineY);

    void playAppearAnimation();
    void playHideAnimation();
    void leaveCanvasAndDelete();
    void tryFall();
    bool isAnimating() const;

    bool canScale() const override;
    bool isScaling() const override;
    void updateScaleCursor(QMouseEvent *event) override;

    // Between the strip and the canvas.
    void setLocation(int location);
    void fallInAreaPosition();
    void raiseToCameraView();
    void moveToSyncGeometry(const QRect &rect);
    void moveIntoParent(QWidget *canvas);
    void detachToTopLevel();
    void setRaiseTarget(const QRect &rect);
    void bringOnStage();
    void setMicStateToLast();
    void changeResolutionRatio(const QSize &size);
    void scaleSize(const QSize &newCanvas, const QSize &oldCanvas);
    void scalePosition(const QSize &newCanvas, const QSize &oldCanvas);
    void updateRect(const QRect &rect) { setBoundingRect(rect); }
    // Between base units (a canvas 1487 wide) and pixels of the context's canvas.
    static QSize scaledTileSize(const QSize &base, const CameraContext *context = nullptr);
    static QSize baseTileSize(const QSize &pixels, const CameraContext *context = nullptr);
    PeerViewAnimation *animation() const { return m_animation; }

    // Parts, for the strip, the canvas and tests. The avatar, the overlay and the labels on it
    // are made when the tile is first painted or one of them is asked for here.
    // Made on the first video frame of a user on stage or when asked for here (on the GUI
    // thread only): a user without a camera never needs one.
    VideoDisplayGDIWidget *videoSurface() const;
    bool hasVideoSurface() const { return m_surface != nullptr; }
    QFrame *defaultAvatar() const;
    QFrame *teacherLeavePicture() const;
    QLabel *nameLabel() const;
    // Null on a participant's tile: only the main speaker's is titled.
    QLabel *titleLabel() const { return m_titleLabel; }
    bool hasParts() const { return m_overlay != nullptr; }
    // Made on first use or when first shown: a tile on stage never shows it.
    QLabel *statusLabel() const;
    // Made hidden on first use: most tiles never show them.
    PeerIconView *handupIcon() const;
    PeerIconView *authorizeIcon() const;
    PeerIconView *penIcon() const;
    PeerIconView *micOnIcon() const;
    PeerIconView *micOffIcon() const;
    PeerIconView *teamIcon() const;
    // Made with the microphone on or when asked for; it keeps the last level either way.
    CustomRoundedProgressBar *levelBar() const;
    PeerFunctionView *functionBar() const { return m_functionBar.data(); }
    // A student's tile only; made when first needed (most tiles are never praised).
    PeerPraiseView *praiseView() const;
    QLabel *afkMark() const { return m_afkMark; }
    QLabel *deviceAuthMark() const { return m_deviceMark; }

    static const char kMicUnAuthState[];
    static const char kCameraUnAuthState[];
    static const char kMicCameraUnAuthState[];

signals:
    void signal_showVideo();
    void signal_dragged(OV::PeerView *peer_view);
    void signal_restorePos(OV::PeerView *peer_view);
    void signal_readyForRaise(OV::PeerView *peer_view);
    void signal_raiseDone(OV::PeerView *peerView);
    void signal_fallDone(OV::PeerView *peerView);
    void removed();
    void signal_directMove(OV::PeerView *view, QRect geometry);
    void signal_appearAnimationFinsihed();

public slots:
    void onRaiseAniFinished();
    void onFallAniFinished();
    void onHideAniFinished();
    void onScaled();

private slots:
    void onReportEchoClicked();

protected:
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void onMoveIn() override;
    void onMoveOut() override;

private:
    void refresh();
    // Makes the avatar, the overlay and its labels, showing what the tile's state says.
    void makeParts();
    void makeSurface();
    // Puts the avatar, the teacher-leave picture and the video surface under the other parts.
    void stackBottomParts();
    void hideSurface();
    void showAvatar(bool on);
    void showTeacherLeave(bool on);
    void showName(bool on);
    // The opacity effect, disabled but while the tile fades in or out, and the fade-in.
    void makeFadeAnimations();
    // The fade-out and the collapse after it, made when the tile first leaves.
    void makeFadeOut();
    // An icon of the overlay, made hidden on first use and placed with the other marks.
    PeerIconView *icon(PeerIconView *&slot, const char *name, int side);
    PeerIconView *mark(PeerIconView *&slot, const char *name);
    void showMark(PeerIconView *&slot, const char *name, bool visible);
    PeerPraiseView *praiseLayer();
    void showMicrophone(bool on);
    void showStatus(const QString &text);
    void hideStatus();
    QLabel *makeStatusLabel();
    // The parts over the picture, in their order: praise layer, title, status.
    void stackTopParts();
    void hideAllMarks();
    void layoutMarks();
    void elideName();
    void updateMovable();
    void setStateBit(uint bit, bool on);
    void applyDeviceMark(const QString &name, QSize size);
    QSize fittedMarkSize(QSize size) const;
    void centre(QWidget *w);
    void createFunctionBar();
    bool isLocalTeacher() const;

    CameraContext *const m_context;
    const bool m_mainSpeaker;
    int m_location = InStrip;
    int m_inRoom = 0;
    RoomWire::UserInfo m_user;
    // Read on the video thread, written on the GUI thread.
    std::atomic<uint32_t> m_stateBits{0};
    std::atomic<bool> m_surfaceShown{false};
    VideoDisplayGDIWidget *m_surface = nullptr;
    // The surface as the video thread sees it: set once it is made, frames before are dropped.
    std::atomic<VideoDisplayGDIWidget *> m_frameSurface{nullptr};
    QFrame *m_avatar = nullptr;
    QFrame *m_overlay = nullptr;
    QFrame *m_teacherLeave = nullptr;
    QLabel *m_nameLabel = nullptr;
    PeerIconView *m_handupIcon = nullptr;
    PeerIconView *m_authorizeIcon = nullptr;
    PeerIconView *m_penIcon = nullptr;
    PeerIconView *m_micOnIcon = nullptr;
    PeerIconView *m_micOffIcon = nullptr;
    PeerIconView *m_teamIcon = nullptr;
    CustomRoundedProgressBar *m_levelBar = nullptr;
    PeerPraiseView *m_praiseView = nullptr;
    QPointer<PeerFunctionView> m_functionBar;
    QLabel *m_titleLabel = nullptr;
    QLabel *m_statusLabel = nullptr;
    // What the status label says while it should show; empty while it should not.
    QString m_statusText;
    int m_level = 0;
    AreaPosition m_cell;
    int m_index = 0;
    int m_orientation = 0;
    int m_cameraWindowState = 0;
    int m_stripLineY = -1;
    QGraphicsOpacityEffect *m_opacity = nullptr;
    QPropertyAnimation *m_appearAnimation = nullptr;
    QPropertyAnimation *m_fadeAnimation = nullptr;
    QPropertyAnimation *m_collapseAnimation = nullptr;
    PeerViewAnimation *m_animation = nullptr;
    QLabel *m_afkMark = nullptr;
    QLabel *m_deviceMark = nullptr;
    // What the parts show, kept while they are not made.
    bool m_avatarShown = true;
    bool m_nameShown = false;
    int m_micShown = -1; // -1 neither microphone icon, 0 the off icon, 1 the on icon and level
    QString m_fullName;
    // What the name label's text was elided for.
    QString m_elidedName;
    QFont m_elidedFont;
    int m_elidedWidth = -1;
    bool m_hiding = false;

    Q_DISABLE_COPY(PeerView)
};

} // namespace OV
