#pragma once

#include "base/widgets/shadowdlg.h"
#include "orvane/common/room/roommetatypes.h"

#include <QFrame>
#include <QVector>

#include <functional>

class QLabel;
class QPushButton;

namespace OV {

class CommonTitleBar;
class CustomEditBox;
class UserListItemModel;
class UserListTable;
class ZoneFrameWrapper;

// The roster's header: the teacher's name, the search box, the student count and the stage
// rotation switch (shown to the teacher only).
class UserListToolBar final : public QFrame
{
    Q_OBJECT
    Q_DISABLE_COPY(UserListToolBar)

public:
    // Rotation started here always uses this interval.
    static constexpr int kRotateSeconds = 12;
    static constexpr int kTeacherNameWidth = 300;

    explicit UserListToolBar(QWidget *parent = nullptr);
    ~UserListToolBar() override;

    void setTeacherName(const QString &name);
    void setStudentCount(int count);
    void setLocalIdentity(int identity);
    void setRotateStageChecked(bool on);

    QLabel *teacherLabel() const { return m_teacher; }
    QLabel *countLabel() const { return m_count; }
    QLabel *rotationLabel() const { return m_rotationLabel; }
    QPushButton *rotationSwitch() const { return m_rotation; }
    CustomEditBox *searchBox() const { return m_search; }

signals:
    void signal_startRotateStage(int sec);
    void signal_stopRotateStage();
    void signal_searchTextChanged(QString text);

public slots:
    void OnRotateStageBtnClicked();

private:
    QLabel *m_teacher = nullptr;
    CustomEditBox *m_search = nullptr;
    QLabel *m_count = nullptr;
    QLabel *m_rotationLabel = nullptr;
    QPushButton *m_rotation = nullptr;
};

// The roster window of a live class: students and assistants with their stage, board,
// microphone and chat switches, moving a student out, a name search, and the stage rotation
// switch, published to the others through the room's store. Every switch is a request to
// the room; a row changes only when the room reports the change.
class UserListView final : public ShadowDlg
{
    Q_OBJECT
    Q_DISABLE_COPY(UserListView)

public:
    static constexpr int kMinRotateSeconds = 1;
    static constexpr int kMaxRotateSeconds = 3600;

    // The camera strip's uids in strip order, from the classroom window.
    using CameraOrderProvider = std::function<QVector<uint>()>;

    // room null: the process's room wrapper.
    explicit UserListView(QWidget *parent = nullptr, ZoneFrameWrapper *room = nullptr);
    ~UserListView() override;

    void clearUsers();
    void setTableMouseTracking(bool on);
    // A rotation entry of the room's store, or its deletion (on false): checks or unchecks
    // the switch; the teacher's client starts or stops the rotation it runs.
    void setRotateStage(bool on, int seconds);
    // The store's raw rotation entry; false (logged, nothing changes) when it does not parse.
    bool applyRotateStageEntry(const QByteArray &value);
    void setCameraOrderProvider(CameraOrderProvider provider) { m_cameraOrder = std::move(provider); }

    UserListToolBar *toolBar() const { return m_toolBar; }
    UserListTable *table() const { return m_table; }
    UserListItemModel *model() const { return m_model; }
    CommonTitleBar *titleBar() const { return m_titleBar; }

public slots:
    void OnUserAdd(RoomWire::UserInfo user_info);
    void OnLocalUserAdded(RoomWire::UserInfo user_info);
    void OnUserLeave(RoomWire::UserInfo user_info);
    void OnUserMicStateChange(uint uid, bool set);
    void OnUserStageStateChange(uint uid, bool set);
    void OnUserChatStateChange(uint uid, bool set);
    void OnUserKickStateChange(uint uid, bool set);
    void OnUserAuthStateChange(uint uid, bool set);
    void OnError(uint code);
    void OnSearchTextChanged(QString text);
    void OnStartRotateStage(int seconds);
    void OnStopRotateStage();

private:
    void startRotation(int seconds);
    void updateStudentCount();

    ZoneFrameWrapper *m_room;
    CommonTitleBar *m_titleBar = nullptr;
    UserListToolBar *m_toolBar = nullptr;
    UserListTable *m_table = nullptr;
    UserListItemModel *m_model = nullptr;
    CameraOrderProvider m_cameraOrder;
};

} // namespace OV
