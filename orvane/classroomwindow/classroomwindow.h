#pragma once

#include "base/widgets/movableframelessdlg.h"
#include "orvane/classroomwindow/classmode.h"
#include "orvane/classroomwindow/classroomreplay.h"
#include "orvane/classroomwindow/classroomwindowcontent.h"
#include "orvane/common/pen/robotpen.h"
#include "orvane/common/pen/spcdpenengine.h"
#include "orvane/http/courseinfo.h"
#include "sdk/roomwire/roomwire.h"

#include <QByteArray>
#include <QMap>
#include <QMultiMap>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSharedPointer>
#include <QSize>
#include <QVector>

#include <functional>
#include <memory>

class QComboBox;
class QLabel;
class QVBoxLayout;

namespace OV {

class CourseHttpHelper;
class ZoneFrameWrapper;
struct CourseBaseResponse;
struct CourseOperateResponse;

// The one top-level window of a class, live or replayed. Tiles and tools reach it only through
// current() and the accessors below, which answer from the parts the window holds; what fills
// it comes from a ClassroomWindowContent (setContentFactory). Shadowed dialogs recognise it by
// class name and follow its full-screen state through the two signals.
class ClassroomWindow final : public MovableFramelessDlg,
                              public ISPCDPenEngineListener,
                              public IRobotPenEngineListener
{
    Q_OBJECT

public:
    enum WindowState {
        NormalWindow = 1,
        FullScreenWindow = 3,
    };

    // The panels that cover the window under its title bar while present.
    enum class Overlay {
        RebuildMask,
        ReplayDownloadPanel,
        ReplayDownloadFailPanel,
        ReplayMask,
    };

    using ContentFactory = std::function<std::unique_ptr<ClassroomWindowContent>(ClassroomWindow &)>;
    // Registered once by the program (and by tests); windows made afterwards use it. Without
    // one a window holds no parts.
    static void setContentFactory(ContentFactory factory);
    // The USB pen engine of a live window; a RobotPenWindows unless replaced (tests).
    using PenEngineFactory = std::function<std::shared_ptr<RobotPen>()>;
    static void setPenEngineFactory(PenEngineFactory factory);

    // The size a window gets on an available area with a title bar and a strip of these
    // heights: the part under the strip keeps the 16:9 of the logical canvas, centred.
    static QRect initialGeometry(const QRect &available, int titlebarHeight, int stripHeight);

    // Windows are made by open(); this is public for the kit's tests only.
    explicit ClassroomWindow(ClassMode mode, QWidget *parent = nullptr);
    ~ClassroomWindow() override;

    // The only way to show a classroom window. With one open already, it enters the room again
    // with the course and ticket and the mode is ignored.
    static void open(const CourseInfo &course, const QString &ticket, ClassMode mode);
    // The open window, or null: set by open, cleared when the window closes.
    static ClassroomWindow *current();
    static bool isOpen();

    ClassMode mode() const { return m_mode; }
    CourseInfo courseInfo() const { return m_course; }
    // The entry ticket of the last entry; empty for a replay.
    QString ticket() const { return m_ticket; }
    // The strip's tiles in strip order; empty without a strip.
    QVector<unsigned int> cameraUidOrder() const;
    unsigned int roomId() const;

    // The canvas lends the strip to its own windows and gives it back with these.
    void attachCameraView(QWidget *view);
    QWidget *detachCameraView();
    void updateCourseInfo(const CourseInfo &course);

    // Read by the camera and praise code. Empty (or (0, 0)) without the part.
    QSize cameraViewSize() const;
    QPoint canvasPos() const;
    QSize canvasSize() const;
    QSize titlebarSize() const;

    void openSuperSwineMan();

    void enterRoom(const CourseInfo &course, const QString &ticket);
    // The join record of a live entry (no replay fields).
    void buildJoinInfo(const CourseInfo &course, const QString &ticket, RoomWire::JoinInfo &out) const;

    int classroomWindowState() const { return m_windowState; }
    bool isInFullScreen() const { return m_windowState == FullScreenWindow; }
    // Covers the primary screen less 1 px of height, so the task bar can still appear.
    void enterFullScreen();
    void showNormalWindow();
    void rebuildCameraView();

    // Overlays are laid over the window below the title bar while present.
    void setOverlay(Overlay which, QWidget *widget);
    QWidget *overlay(Overlay which) const;
    void layoutOverlays();
    // The room SDK's player of an opened replay; not owned.
    void setReplayPlayer(RoomWire::IReplayPlayer *player) { m_replayPlayer = player; }
    RoomWire::IReplayPlayer *replayPlayer() const { return m_replayPlayer; }
    // What the content made for a replay window; null in live mode or without one.
    ClassroomReplay *replay() const { return m_replay.get(); }

    // The parts, for the content and for tests.
    QWidget *titlebar() const { return m_titlebar; }
    QWidget *cameraView() const { return m_cameraView; }
    QWidget *canvasFrame() const { return m_canvasFrame; }
    QWidget *canvas() const { return m_canvas; }
    QWidget *devicePopup() const { return m_devicePopup; }
    QWidget *penPicker() const { return m_penPicker; }
    QObject *monitor() const { return m_monitor; }
    QComboBox *aiItemBox() const { return m_aiItemBox; }
    QVBoxLayout *innerLayout() const { return m_innerLayout; }
    ClassroomWindowContent *content() const { return m_content.get(); }
    ZoneFrameWrapper *roomWrapper() const { return m_room; }
    // The room SDK's frame of the process (null before the room layer started).
    RoomWire::IZoneFrame *roomFrame() const;
    RobotPen *penEngine() const { return m_penEngine.get(); }
    const QVector<PenDevice> &penDevices() const { return m_penDevices; }
    int selectedPenIndex() const { return m_selectedPenIndex; }
    QString openPenName() const { return m_openPenName; }
    bool isForceLogout() const { return m_forceLogout; }

    // ISPCDPenEngineListener and IRobotPenEngineListener, on the engines' threads.
    void onPenConnected() override;
    void onPenDisconnected() override;
    void onPenPoint(const PenSample *sample) override;
    void onPenUp() override;
    void onPenDown() override;
    void onDeviceFound(std::string name) override;
    void onDeviceConnected(std::string name) override;
    void onDeviceConnectFailed() override;
    void onDeviceDisconnected() override;
    void onDeviceEvent(int code) override;
    void onPenDown(int x, int y) override;
    void onPenUp(int x, int y) override;
    void onDeviceStatusChanged(int status) override;

signals:
    void signal_close();
    void signal_endClass();
    void signal_forceLogout_close();
    void signal_spcdPenConnected();
    void signal_spcdPenDisconnected();
    void signal_robotPenFound(QString dev_name);
    void signal_robotPenConnected();
    void signal_robotPenConnectFailed();
    void signal_robotPenDisconnected();
    void signal_robotPenChanged(int status);
    // A participant's praise count after a praise.
    void signal_userPraiseCountChanged(uint uid, int praiseCount);
    void signal_enterFullScreen();
    void signal_leaveFullScreen();
    void signal_prepareRebuild();
    void signal_restoreNormalWindow();

public slots:
    void OnTitleBarMinimizeClicked();
    void OnTitleBarMaximizeClicked();
    void OnBlePenClicked(QPoint pos, QSize size);
    void OnDevSelectClicked(QPoint pos, QSize size);
    void OnChatMessage(uint sender_id, uint reciver_id, uchar pri, QByteArray data);
    void OnBlobData(uint sender_id, uint receiver_id, ushort token, QByteArray data);
    void OnBlobDataProgress(int type, uint id, ushort token, int progress, int estimate_len);
    void OnUserMicStateChange(uint uid, bool set);
    void OnUserStageStateChange(uint uid, bool set);
    void OnUserChatStateChange(uint uid, bool set);
    void OnUserKickStateChange(uint uid, bool set);
    void OnPublishNotify(uchar key, QByteArray value);
    void OnVchConnectNotify(int res);
    void OnVchState(uint recv_bandwidth, uint send_bandwidth);
    void OnUserHandup(uint32_t uid);
    void OnReplayReadNotify(uint replay_times, qlonglong replay_start_ts);
    void OnReplayReading(uint process);
    void OnReplayPlaying(uint curr_time);
    void OnReplaySeeking(uint process);
    void OnReplaySeekNotify(uint result);
    void OnReplayFinishedNotify();
    void OnFullScreenModeChange();
    void OnVideoHideClicked(bool is_hide);
    void OnCanvasPosChanged(QRect rect);
    void OnReportEchoResponse(QSharedPointer<OV::CourseBaseResponse> response);
    void OnReportEchoNetError(int code, QString msg);
    void OnDownloadReplayFileProgress(QString file_path, qint64 bytes_sent, qint64 bytes_total);
    void OnDownloadReplayFileSucceed(QString file_path);
    void OnDownloadReplayFileNetError(QString file_path, int code, QString msg);
    void OnReDownloadReplayFile();
    void OnReplayMaskPlayClicked();
    void OnReplayMaskPauseClicked();
    void OnReplayMaskPosChanged(int pos);
    void OnReplayToobarDisplayTimer();
    void slotForceLogout();
    void OnBlePenSelected(int index);
    void OnBleViewSearchClick();
    void slotOnSPCDPenConnected();
    void slotOnSPCDPenDisconnected();
    void slotOnRobotPenFound(QString dev_name);
    void slotOnRobotPenConnected();
    void slotOnRobotPenConnectFailed();
    void slotOnRobotPenDisconnected();
    void slotOnRobotPenChanged(int status);
    void onPeerViewForward(OV::PeerView *view);
    void onPeerViewDirectMove(OV::PeerView *view, QRect geometry);
    void onShowClassOverNotification(int remainingSecs);

protected:
    void keyReleaseEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void buildUi();
    void createAiItemBox();
    void connectRoomEvents();
    void setupLiveMode();
    void setupReplayMode();
    void placeAtStart();
    void leaveFullScreen();
    void centreAiItemBox();
    void toggleReplayPlay();
    void saveReplayPosition();
    void releasePenEngine();
    void showBelow(QWidget *popup, const QPoint &pos, const QSize &size);
    void notePenOpened(const QString &name);
    void notePenState(const char *noticeId, bool connected);

    bool m_firstShow = true;
    bool m_forceLogout = false;
    ClassMode m_mode = kClassModeLive;
    CourseInfo m_course;
    QString m_ticket;
    int m_windowState = NormalWindow;
    QRect m_normalGeometry;
    std::unique_ptr<ClassroomWindowContent> m_content;
    std::unique_ptr<ClassroomReplay> m_replay;
    QVBoxLayout *m_innerLayout = nullptr;
    QPointer<QWidget> m_titlebar;
    QPointer<QWidget> m_cameraView;
    QPointer<QWidget> m_canvas;
    QPointer<QWidget> m_canvasFrame;
    // Read on the pen threads; set once at construction, and the engines are detached before
    // the canvas goes.
    QWidget *m_canvasRaw = nullptr;
    ZoneFrameWrapper *m_room = nullptr;
    QPointer<QWidget> m_devicePopup;
    CourseHttpHelper *m_courseClient = nullptr;
    QPointer<QWidget> m_rebuildMask;
    int m_selectedPenIndex = -1;
    // The pen the engine opened last, by name: a new scan lists the pens again, in any order.
    QString m_openPenName;
    QPointer<QWidget> m_penPicker;
    RoomWire::IReplayPlayer *m_replayPlayer = nullptr;
    QPointer<QWidget> m_downloadPanel;
    QPointer<QWidget> m_downloadFailPanel;
    QPointer<QWidget> m_replayMask;
    std::shared_ptr<RobotPen> m_penEngine;
    QVector<PenDevice> m_penDevices;
    QPointer<QObject> m_monitor;
    QComboBox *m_aiItemBox = nullptr;

    Q_DISABLE_COPY(ClassroomWindow)
};

} // namespace OV
