#pragma once

#include "orvane/classroomwindow/canvas/base/cache/coursewareinfo.h"
#include "orvane/classroomwindow/canvas/base/coursewarestateechoes.h"
#include "orvane/classroomwindow/classmode.h"
#include "orvane/common/protocol/commands.h"
#include "orvane/mainwindow/filesystem/filesystemnotifier.h"

#include <QFrame>
#include <QPointer>
#include <QVector>

#include <functional>
#include <memory>

class QTimer;
class QVBoxLayout;

namespace RoomWire {
class IZoneFrame;
}

namespace OV {

class BoardView;
class ConvertingPanel;
class CoursewareCacheSolver;
class CoursewareContext;
class CoursewareFileStatusListener;
class DownloadHelper;
class DownloadStatusView;
class PenEvent;

// The base of every courseware window on the classroom canvas. The canvas makes one window
// per courseware and drives it only through the operations below: its description, the
// rights to operate and to write, the courseware's state and board events from the room,
// front and back. The base loads the file (cache, plain download, conversion) behind its
// status panels, holds the board view a kind may have and its waiting board events, lets the
// bottom bar hide while the cursor is away, and keeps the z-order.
//
// The window reaches its participant (room wrapper, board context, canvas size, counters)
// only through its context. GUI thread only.
class CoursewareBaseWidget : public QFrame
{
    Q_OBJECT
    Q_DISABLE_COPY(CoursewareBaseWidget)

public:
    static constexpr int kMouseDetectIntervalMs = 300;
    static constexpr int kBottomBarHideDelayMs = 3000;
    // Height added above the bottom bar to the strip that brings it back.
    static constexpr int kBottomStripMargin = 20;
    static constexpr int kBottomBarMargin = 10;

    // Over the program's context.
    CoursewareBaseWidget(ClassMode mode, const CoursewareInfo &info, QWidget *parent = nullptr);
    // Over a participant's context (not owned; null is the program's); it must outlive the window.
    CoursewareBaseWidget(CoursewareContext *context, ClassMode mode, const CoursewareInfo &info,
                         QWidget *parent = nullptr);
    ~CoursewareBaseWidget() override;

    // --- the operations a kind overrides, in this order ---
    virtual void SetOperable(bool operable);
    virtual void SetWritable(bool writable);
    // A state from the room's snapshot.
    virtual void RestoreStateSyncCmd(const std::shared_ptr<BaseCmd> &cmd);
    // The courseware's board events from the room's snapshot.
    virtual void RestoreBoardSyncEvents(const QVector<std::shared_ptr<BaseCmd>> &events);

protected:
    // A live state, reached only through ReceiveStateSyncCmd (which has dropped the window's
    // own echoes by then). The base takes its "cw_zorder".
    virtual void HandleStateSyncCmd(const std::shared_ptr<BaseCmd> &cmd);

public:
    virtual void HandleBoardSyncEvent(const std::shared_ptr<BaseCmd> &cmd);
    // Writes the kind's state (through WriteStateSyncCmd); nothing in the base.
    virtual void Sync();
    virtual void OnFileConverted(const QString &convertedUrl);
    virtual void Pause();
    virtual void Resume();
    virtual void OnBringToForeground();
    virtual void OnBringToBackground();
    // The class ends (HTML5 pages).
    virtual void Unload();
    // True: the main toolbar selects its click tool and fades the board tools.
    virtual bool LocksBoardTools() const;

public slots:
    virtual void OnDownloadSucceed(const QString &path);
    virtual void OnCacheMiss();

public:
    // Opens the local file (or unpacked folder); nothing in the base.
    virtual void OpenFileOnDownloadSucceed(const QString &path);
    virtual CWMetaSyncCmd CreateMetaSyncCmd() const;
    virtual void Reload();
    // Asks the cache for the file.
    virtual void StartLoad();

    // --- what the canvas calls ---
    // A live state from the room: false, and nothing applied, when it is the copy of a state
    // this window wrote (oldest first, each once); anything else goes to HandleStateSyncCmd.
    bool ReceiveStateSyncCmd(const std::shared_ptr<BaseCmd> &cmd);

    CoursewareInfo Info() const { return m_info; }
    ushort Id() const { return m_info.id; }
    ushort ZOrder() const { return m_info.zOrder; }
    int Type() const { return m_info.type; }
    QString FileName() const { return m_fileName; }
    OV::BoardView *BoardView() const;
    ClassMode Mode() const { return m_mode; }
    CoursewareContext *Context() const { return m_context; }

    // Replaces the whole description (rights included); a first converted URL then reaches
    // OnFileConverted.
    void UpdateInfo(const CoursewareInfo &info);
    void SetContentWidget(QWidget *widget);
    void SetBottomBar(QWidget *bar);
    void SetCanvasSize(const QSize &size);
    // An operable window below the newest z-order takes the next one and writes its state.
    void RaiseZOrder();
    // The local user closes the courseware: its state and meta entries go, its board is cleared.
    void RemoveSyncData();
    void RemoveBoardObject(ushort objectId);
    void InsertPicture(const QString &pathOrUrl);
    // The board's upload id, or -1 without a board.
    int InsertScreenshot(const QString &path);
    // kind 1 audio, 2 video.
    void InsertMedia(int kind, const QString &url, const QString &name);
    // False for audio, video and HTML5.
    bool AcceptsBoardObjects() const;
    void NotifyUploadFinished(int uploadId, const QString &url);
    // A pen sample in logical canvas units, for the board.
    void DispatchPenEvent(const PenEvent *event);
    void WaitForConversion();
    void DownloadDirectly(const QString &url);

    // Where a board's picture snapshot goes to be uploaded: the canvas registers this once,
    // and it is called with the classroom window's canvas.
    using SnapshotUploadHandler =
        std::function<void(QWidget *canvas, int uploadId, ushort coursewareId, const QString &iconPath)>;
    static void setSnapshotUploadHandler(SnapshotUploadHandler handler);

    // For tests: the timers, and where the cursor is read (QCursor::pos by default).
    QTimer *bottomBarHideTimer() const { return m_hideTimer; }
    QTimer *mouseDetectTimer() const { return m_mouseDetectTimer; }
    void setCursorSource(std::function<QPoint()> source) { m_cursorSource = std::move(source); }
    int waitingBoardEvents() const { return m_pendingBoardCommands.size(); }
    int waitingStateEchoes() const { return m_echoes.waiting(); }

signals:
    void shouldClose(ushort id);
    void changeToolBarFaded(bool faded);

public slots:
    void OnMouseDetectTimer();
    void OnBottombarHideTimer();
    void OnRetryDownloadClicked();
    void OnDownloadProgress(const QString &file_path, qint64 bytes_sent, qint64 bytes_total);
    void OnDownloadNetError(int code, const QString &msg);
    void processPendingBoardCommands();
    void onBoardViewSnapshotToBeUploaded(int uploadId, const QString &iconPath);
    void OnFileTransSucceed(const OV::FileStatusInfo &info);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

    // The kind's board view (owned by the kind as a Qt child); its rights follow the window's.
    void SetBoardView(OV::BoardView *view);
    QWidget *ContentWidget() const { return m_content; }
    QWidget *BottomBar() const { return m_bottomBar; }
    CoursewareCacheSolver *CacheSolver() const { return m_cacheSolver; }
    DownloadStatusView *DownloadPanel() const { return m_downloadPanel; }
    ConvertingPanel *ConvertingPanelView() const { return m_convertingPanel; }
    // The room SDK's frame when the window was made.
    RoomWire::IZoneFrame *ZoneFrame() const { return m_zoneFrame; }
    // The kind's state written under the courseware id, with the window's id and z-order;
    // its copy from the room is then not applied. The room's result (0 written).
    int WriteStateSyncCmd(CWStateSyncCmd *cmd);

private:
    void showDownloadPanel();
    void applyZOrderOf(const std::shared_ptr<BaseCmd> &cmd);
    void applyBoardEvents(const QVector<std::shared_ptr<BaseCmd>> &events);

    CoursewareContext *m_context = nullptr;
    const ClassMode m_mode;
    CoursewareInfo m_info;
    const QString m_fileName;
    QString m_retryUrl;
    QVBoxLayout *m_layout = nullptr;
    QWidget *m_content = nullptr;
    QPointer<QWidget> m_bottomBar;
    QPointer<OV::BoardView> m_boardView;
    DownloadStatusView *m_downloadPanel = nullptr;
    DownloadHelper *m_downloader = nullptr;
    RoomWire::IZoneFrame *m_zoneFrame = nullptr;
    QTimer *m_mouseDetectTimer = nullptr;
    QTimer *m_hideTimer = nullptr;
    ConvertingPanel *m_convertingPanel = nullptr;
    CoursewareFileStatusListener *m_listener = nullptr;
    CoursewareCacheSolver *m_cacheSolver = nullptr;
    // In the order they are to be applied: those of the last snapshot first (how many), then
    // the live ones as they came.
    QVector<std::shared_ptr<BaseCmd>> m_pendingBoardCommands;
    int m_restoredBoardCommands = 0;
    CoursewareStateEchoes m_echoes;
    std::function<QPoint()> m_cursorSource;
};

} // namespace OV
