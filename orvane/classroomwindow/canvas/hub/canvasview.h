#pragma once

#include "orvane/classroomwindow/canvas/base/cache/coursewareinfo.h"
#include "orvane/classroomwindow/canvas/chat/publicchatview.h"
#include "orvane/classroomwindow/canvas/toolbar/mainbottombarview.h"
#include "orvane/classroomwindow/canvas/toolbar/maintoolbarview.h"
#include "orvane/classroomwindow/classmode.h"
#include "orvane/common/protocol/commands.h"
#include "orvane/common/serverconfig.h"
#include "orvane/http/courseinfo.h"
#include "orvane/http/filesystemhttphelper.h"
#include "orvane/http/statistic.h"
#include "sdk/roomwire/roomwire.h"

#include <QFrame>
#include <QHash>
#include <QMap>
#include <QPointer>
#include <QRect>

#include <functional>
#include <memory>

class QPushButton;

namespace OV {

class AnswerCardHost;
class AnswerSheetHost;
class AnswerSheetView;
class CanvasContext;
class CanvasPeerViewHost;
class CoursewareBaseWidget;
class CoursewareRoomRouter;
class CoursewareSourceWidget;
struct FileItem;
class HandupView;
class MainBottombarView;
class MainTabbarView;
class MainToolbarView;
class PeerView;
class PKCanvasLink;
class PublicChatView;
class ClassRoomUploadWidget;
class ScoreBaseObject;
class UserListView;

// The classroom's canvas: it owns the courseware windows (made by the courseware factory,
// kept in step with the room's store, the newest z-order in front), the camera tiles placed on
// it, the bars of a live class and the class tools, and applies the local user's rights to
// them. The classroom window's room routing calls the Handle and Restore operations below;
// handleStoreChange and applySnapshot do that routing for a canvas fed straight from a room.
// GUI thread only.
class CanvasView final : public QFrame
{
    Q_OBJECT
    Q_DISABLE_COPY(CanvasView)

public:
    static constexpr int kNoticeMs = 3000;
    static constexpr int kMaxNoticeStudents = 30;
    static constexpr int kPKButtonSize = 44;

    // Where the events and the room-closing notices go (the statistic service and the network
    // layer by default); tests record them.
    using EventPoster = std::function<void(const Statistic::EventData &event)>;
    using NoticePoster = std::function<void(const QString &url, const QByteArray &body)>;

    CanvasView(ClassMode mode, QWidget *parent, CanvasContext *context = nullptr);
    ~CanvasView() override;

    ClassMode mode() const { return m_mode; }
    CanvasContext *context() const { return m_context; }
    void setEventPoster(EventPoster poster) { m_postEvent = std::move(poster); }
    void setNoticePoster(NoticePoster poster) { m_postNotice = std::move(poster); }
    // The addresses of the room-closing notices (the program's configuration by default).
    void setServerConfig(const ServerConfig &config) { m_config = config; }

    // --- the classroom window's calls ---
    void SetCourseInfo(const CourseInfo &course);
    void UpdateCourseInfo(const CourseInfo &course);
    CourseInfo courseInfo() const { return m_course; }
    void Reset();
    void Pause();
    void Resume();
    void setFullScreen() { m_fullScreen = true; }
    void clearFullScreen() { m_fullScreen = false; }
    bool isFullScreen() const { return m_fullScreen; }
    PublicChatView *publicChatView() const { return m_chat; }
    void closeInteractionWindows();
    void UnloadH5Coursewares();
    void createPKButton();
    void createAnswerCard(int value);
    // Smart-pen input in logical canvas units; flags bit 0 is pen down.
    void postPenPoint(int flags, const QPointF &current, const QPointF &previous, int pressure, qint64 timeMs);
    void postPenDown();
    void postPenUp();

    // --- coursewares ---
    CoursewareBaseWidget *CreateCourseware(const CoursewareInfo &info);
    void AddCourseware(CoursewareInfo info);
    bool OpenFile(CoursewareInfo info);
    void openAsCourseware(CoursewareInfo info);
    void CloseCourseware(ushort id);
    void BringToFront(CoursewareBaseWidget *window);
    CoursewareBaseWidget *topCourseware() const;
    CoursewareBaseWidget *frontCourseware() const;
    CoursewareBaseWidget *courseware(ushort id) const;
    QList<CoursewareBaseWidget *> coursewares() const;
    void publishMeta(const CoursewareInfo &info);
    void CreateMainCW();
    void refreshMainCourseware();
    void refreshFrontBoard();
    static int typeFromFileName(const QString &fileName);

    // --- the room's entries ---
    void HandleCWCmd(const std::shared_ptr<BaseCmd> &cmd);
    void HandleCWTotalStateCmd(const std::shared_ptr<BaseCmd> &cmd);
    void HandleKVDelete(uint key);
    void RestoreCoursewares(const QVector<std::shared_ptr<BaseCmd>> &metas,
                            const QVector<std::shared_ptr<BaseCmd>> &states, const std::shared_ptr<BaseCmd> &total);
    void HandleRotateStageCmd(const std::shared_ptr<BaseCmd> &cmd);
    void RestoreRotateStage(const std::shared_ptr<BaseCmd> &cmd);
    void HandlePPTTriggerCmd(const std::shared_ptr<BaseCmd> &cmd);
    void HandlePPTH5TriggerCmd(const std::shared_ptr<BaseCmd> &cmd);
    void HandlePPTH5QueueTriggerCmd(const std::shared_ptr<BaseCmd> &cmd);
    // Camera tiles.
    void reservePeerView(PeerView *tile, bool fromSync);
    void placePeerViewOnCanvas(PeerView *tile, const QRect &geometry);
    void HandlePeerViewSyncCmd(std::shared_ptr<UserCameraStateCmd> layout);
    // Class tools; the answer sheet's and the competition's entries as the store holds them.
    void HandleAnswerSheetCmd(uint key, const QByteArray &value);
    void RestoreAnswerSheet(const QMap<uint, QByteArray> &entries);
    void HandlePKMetaCmd(uint key, const QByteArray &value);
    void HandlePKUserInfo(uint key, const QByteArray &value);
    void showPraiseRanking();
    void openPraiseRanking();
    void startAnswerSheet();
    AnswerSheetView *answerSheet() const;
    // A board's picture snapshot to upload; its window learns the address once the store has it.
    void uploadBoardPicture(int uploadId, ushort coursewareId, const QString &path);
    int pendingPictureCount() const { return m_pendingPictures.size(); }

    // One change of the room's store (1 set, 2 delete), routed by its kind as the classroom
    // window routes it; and a joining client's whole store, in the restore order.
    void handleStoreChange(uint operation, uint key, const QByteArray &value);
    void applySnapshot(const QMap<uint, QByteArray> &entries);

    bool isSnapshotApplied() const { return m_snapshotApplied; }
    bool isOperable() const { return m_operable; }
    bool isWritable() const { return m_writable; }
    MainToolbarView *mainToolbar() const { return m_toolbar; }
    MainBottombarView *bottomBar() const { return m_bottombar; }
    MainTabbarView *tabBar() const { return m_tabbar; }
    UserListView *userList() const { return m_userList; }
    HandupView *handupView() const { return m_handup; }
    CanvasPeerViewHost *peerViewHost() const { return m_peerHost; }
    AnswerSheetHost *answerSheetHost() const { return m_answerSheet; }
    PKCanvasLink *pkLink() const { return m_pk; }
    QPushButton *pkButton() const { return m_pkButton; }
    // The score cards of the local user (a student's or the teacher's); none when the course
    // gives no cards.
    ScoreBaseObject *scoreObject() const;
    QWidget *coursewareContainer() const { return m_container; }
    CoursewareRoomRouter *router() const { return m_router; }
    // The courseware source panel, made on first use (the canvas's child; it deletes itself
    // when closed and is then made anew).
    CoursewareSourceWidget *coursewareSourceWidget();
    CoursewareSourceWidget *existingCoursewareSourceWidget() const;

public slots:
    void OnAddLocalUser(RoomWire::UserInfo user_info);
    void OnAddRemoteUser(RoomWire::UserInfo user_info);
    void OnRemoveRemoteUser(RoomWire::UserInfo user_info);
    void OnUserAuthStateChange(uint uid, bool set);
    void OnUserPenStateChange(uint uid, bool set);
    void OnUserChatStateChange(uint uid, bool set);
    void onTabbarTabClicked(short id);
    void onTabClosed(short id);
    void onCoursewareShouldClose(ushort id);
    void onToolbarButtonClicked(int id);
    void layoutBars();
    void OnUploadSuccess(OV::FSFileResponse resp);
    void onTabbarAdded();
    void OnOpenFileSysFile(const OV::FileItem *item);
    void onWebCoursewareSelected(const QString &url, const QString &courseName);

signals:
    // A notice shown on the canvas (entry and exit, refusals), with its text.
    void noticeShown(const QString &text);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void customEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void UpdateAuthority(uint32_t state, bool teacher);
    void updateTabbarVisibility(bool show);
    void ensureMainCoursewares(bool hadMainBoard, bool hadMainCourseware);
    void showNotice(const QString &text);
    void showNoticeId(const char *id);
    void showRoomNotice(const char *id, const RoomWire::UserInfo &user);
    void postEvent(int eventId, const QString &param1, const QString &param2 = QString());
    void postRoomId(const QString &url);
    bool readLocalUser(RoomWire::UserInfo *out) const;
    uint localUid() const;
    void createScoreObject();
    void placePKButton();
    void onPKButtonClicked();
    void setPKButtonState(bool running);
    void onFrontChanged(CoursewareBaseWidget *window);

    const ClassMode m_mode;
    CanvasContext *m_context;
    CourseInfo m_course;
    bool m_snapshotApplied = false;
    bool m_operable = false;
    bool m_writable = false;
    bool m_fullScreen = false;
    QWidget *m_container = nullptr;
    CoursewareRoomRouter *m_router = nullptr;
    UserListView *m_userList = nullptr;
    HandupView *m_handup = nullptr;
    ClassRoomUploadWidget *m_upload = nullptr;
    QPointer<PublicChatView> m_chat;
    MainTabbarView *m_tabbar = nullptr;
    QPointer<MainToolbarView> m_toolbar;
    QPointer<MainBottombarView> m_bottombar;
    CanvasPeerViewHost *m_peerHost = nullptr;
    AnswerSheetHost *m_answerSheet = nullptr;
    PKCanvasLink *m_pk = nullptr;
    AnswerCardHost *m_answerCard = nullptr;
    QPointer<QPushButton> m_pkButton;
    QPointer<ScoreBaseObject> m_score;
    EventPoster m_postEvent;
    NoticePoster m_postNotice;
    ServerConfig m_config;
    struct PendingPicture
    {
        int insertId = 0;
        ushort viewId = 0;
    };
    QHash<QString, PendingPicture> m_pendingPictures;
    QPointer<CoursewareSourceWidget> m_sourceWidget;
    // Set while a closing was asked by the local user, so only that client posts the notices.
    bool m_closingLocally = false;
};

// The frame that keeps the canvas at the logical canvas's 16:9, centred.
class CanvasBGView final : public QFrame
{
    Q_OBJECT
    Q_DISABLE_COPY(CanvasBGView)

public:
    CanvasBGView(ClassMode mode, QWidget *parent = nullptr, CanvasContext *context = nullptr);
    ~CanvasBGView() override;

    CanvasView *canvasView() const { return m_canvas; }
    void setFullScreenBackground();
    void setNormalBackground();
    bool hasFullScreenBackground() const { return m_fullScreenBackground; }
    // The canvas's place in a frame of this size.
    static QRect canvasRectFor(const QSize &frame);

signals:
    void signal_canvasPosChanged(QRect rect);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void setBackgroundColor();

    CanvasView *m_canvas = nullptr;
    bool m_fullScreenBackground = false;
};

} // namespace OV
