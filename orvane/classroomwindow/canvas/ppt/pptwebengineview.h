#pragma once

#include "orvane/classroomwindow/canvas/base/coursewarebasewidget.h"
#include "orvane/classroomwindow/canvas/ppt/command/pptscriptcommand.h"
#include "orvane/classroomwindow/canvas/ppt/pptprotocol.h"

#include <QPointer>
#include <QVector>

class QFrame;
class QWebChannel;
class QWebEngineView;

namespace RoomWire {
struct UserInfo;
}

namespace OV {

class CustomWebEngineView;
class LayerBoardView;
class LoadFailPanel;
class PageToolbarView;
class PPTWebEngineRecoveryHelper;
class PPTWebEngineSwitcher;
class WebEngineJsContext;

// The courseware window of a presentation played as a web page. The page talks through the
// "context" object on the window's web channel; the window moves it with scripts. The operator
// writes slide and step to the room when a move they started ends (or the page moved on its
// own and said so); everyone else follows. Media, page triggers and HTML triggers go to the
// others as control messages. The web view is made only when the presentation is first
// needed (switch-in) and lives until the window goes.
class PPTWebEngineView final : public CoursewareBaseWidget
{
    Q_OBJECT
    Q_DISABLE_COPY(PPTWebEngineView)

public:
    using PPTInitInfo = OV::PPTInitInfo;
    using PPTProgressInfo = OV::PPTProgressInfo;

    PPTWebEngineView(ClassMode mode, const CoursewareInfo &info, QWidget *parent = nullptr);
    PPTWebEngineView(CoursewareContext *context, ClassMode mode, const CoursewareInfo &info,
                     QWidget *parent = nullptr);
    ~PPTWebEngineView() override;

    void SetOperable(bool operable) override;
    void RestoreStateSyncCmd(const std::shared_ptr<BaseCmd> &cmd) override;
    void Sync() override;
    void OnFileConverted(const QString &url) override;
    void OnBringToForeground() override;
    void OnBringToBackground() override;
    void OpenFileOnDownloadSucceed(const QString &file_path) override;
    CWMetaSyncCmd CreateMetaSyncCmd() const override;

    void HandlePPTSyncCmd(const PPTSyncCommand *cmd);
    void GotoPosition(int slide, int step, bool syncOnFinish);
    void StepBack(bool syncOnFinish);

    // The switcher's steps.
    void CreateWebView();
    void DestroyWebView();
    void LoadContent();
    void LayoutWebView();

    // What the canvas hands on from the room (types 30 to 32, sender already checked).
    void ApplyPPTTriggerCmd(const PPTTriggerSyncCommand &cmd);
    void ApplyPPTH5TriggerCmd(const PPTH5TriggerSyncCommand &cmd);
    void ApplyPPTH5QueueTriggerCmd(const PPTH5QueueTriggerSyncCommand &cmd);
    void SetMediaState(const QString &id, bool play, double positionMs);
    void SendMediaState(const QString &id, bool play, double positionSeconds);
    void stopMediaAndSync();

    // --- what the factory, helpers and tests read ---
    QWebEngineView *webView() const;
    PPTMoveState moveState(int version) const;
    // The last written position if set, else the last received, else the restored one.
    PPTSyncCommand bestKnownPosition() const;
    int currentSlide() const { return m_slide; }
    int currentStep() const { return m_step; }
    bool isLoaded() const { return m_loaded; }
    bool isPlaying() const { return m_playing; }
    bool isJumping() const { return m_jumping; }
    bool isSwitchedIn() const;
    PPTInitInfo initInfo() const { return m_initInfo; }
    QVector<int> stepCounts() const { return m_stepCounts; }
    PPTScriptCommand *currentCommand() const { return m_currentCommand; }
    QVector<QString> firedH5Triggers() const { return m_firedH5.xpaths; }
    PPTTriggerSyncCommand lastMediaState() const { return m_lastMedia; }
    PageToolbarView *pageBar() const { return m_pageBar; }
    LayerBoardView *boardLayer() const { return m_boardLayer; }
    QWidget *navigationCover() const { return m_cover; }
    QFrame *contentFrame() const { return m_contentFrame; }
    LoadFailPanel *loadFailPanel() const { return m_loadFail; }
    PPTWebEngineRecoveryHelper *recoveryHelper() const { return m_recovery; }
    WebEngineJsContext *jsContext() const { return m_jsContext; }
    bool isZipPackage() const;

signals:
    void signal_pptInitInfo(OV::PPTInitInfo ppt_info);
    void signal_pptLoadingStart();
    void signal_pptLoadingEnd();
    void signal_pptSlideChange(int slide);
    void signal_pptMoveToNextAnim(int step);
    void signal_pptMoveToPreAnim(int step);
    void signal_pptProgressChange();
    void signal_pptPlayingStart();
    void signal_pptPlayingEnd();
    void signal_pptSlideEnd(int slide, int pres_end);
    void signal_pptSlideOutlineLoad();
    void signal_pptMediaState(const QString &id, bool is_play, double pos);
    void signal_pptTriggerEvent(int trigger_id);
    void signal_pptProgressInfo(int slide, int step, bool report_progress);
    void signal_pptH5TriggerEvent(const QString &xpath);
    // Every step counts answer taken (tests wait on it).
    void stepCountsChanged();

public slots:
    void onScriptCommandFinished();
    void OnCacheMiss() override;

private slots:
    void OnTitleChange(const QString &title);
    void OnLoadFinished(bool succeed);
    void OnWebViewContextMenuEvent();
    void OnPageChanged(int page);
    void OnRecvJSMsg(const QString &msg);
    void OnPPTInitInfo(OV::PPTInitInfo init_info);
    void OnPPTLoadingEnd();
    void OnPPTPlayingStart();
    void OnPPTPlayingEnd();
    void OnPPTMediaState(const QString &id, bool is_play, double pos);
    void OnPPTProgressInfo(int slide, int step, bool report_progress);
    void OnPPTTriggerEvent(int trigger_id);
    void OnPPTH5TriggerEvent(const QString &xpath);
    void OnPPTH5QueueTriggerEvent(int to_uid);
    void OnUserAdd(const RoomWire::UserInfo &user_info);

protected:
    void HandleStateSyncCmd(const std::shared_ptr<BaseCmd> &cmd) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    void init();
    void setCurrentCommand(PPTScriptCommand *command);
    void runScript(const QString &script);
    void stepForward();
    bool canStepBack() const;
    void activeClick(const QString &xpath);
    void broadcast(const BaseCmd &cmd);
    uint localUid() const;
    void showLoadFailed();

    QFrame *m_contentFrame = nullptr;
    PageToolbarView *m_pageBar = nullptr;
    WebEngineJsContext *m_jsContext = nullptr;
    QWebChannel *m_channel = nullptr;
    QWidget *m_cover = nullptr;
    LayerBoardView *m_boardLayer = nullptr;
    QPointer<CustomWebEngineView> m_webView;
    PPTWebEngineRecoveryHelper *m_recovery = nullptr;
    PPTWebEngineSwitcher *m_switcher = nullptr;
    PPTScriptCommandFactory m_factory;
    QPointer<PPTScriptCommand> m_currentCommand;
    PPTInitInfo m_initInfo;
    // Answers to an older init info are dropped by this.
    int m_initGeneration = 0;
    QVector<int> m_stepCounts;
    int m_slide = -1;
    int m_step = -1;
    bool m_loaded = false;
    bool m_playing = false;
    bool m_jumping = false;
    PPTSyncCommand m_target;
    PPTSyncCommand m_lastWritten;
    PPTSyncCommand m_lastReceived;
    PPTSyncCommand m_restored;
    PPTTriggerSyncCommand m_lastMedia;
    PPTH5QueueTriggerSyncCommand m_firedH5;
    LoadFailPanel *m_loadFail = nullptr;
};

// Registers presentations and their page packages (type 4) with the courseware factory.
void registerPPTCourseware();

} // namespace OV
