#include "orvane/classroomwindow/userlist/userlistview.h"

#include "base/locale.h"
#include "base/widgets/commontitlebar.h"
#include "base/widgets/customeditbox.h"
#include "base/widgets/toastwidget.h"
#include "orvane/classroomwindow/userlist/userlistitemmodel.h"
#include "orvane/classroomwindow/userlist/userlisttable.h"
#include "orvane/common/protocol/cmdcodec.h"
#include "orvane/common/protocol/kvkeys.h"
#include "orvane/common/room/zoneframewrapper.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <map>

namespace OV {

namespace {

QString text(const char *key)
{
    return Locale::instance().GetStringFromID(QLatin1String(key));
}

} // namespace

// --- tool bar ------------------------------------------------------------------------------

UserListToolBar::UserListToolBar(QWidget *parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("UserListTeacherBar"));
    setFixedHeight(80);

    m_teacher = new QLabel(this);
    m_teacher->setObjectName(QStringLiteral("UserListTeacherNameLabel"));
    m_teacher->setTextFormat(Qt::PlainText);
    setTeacherName(text("IDS_NOT_ENTERED"));
    m_search = new CustomEditBox(this);
    m_search->setFixedSize(180, 28);
    m_count = new QLabel(this);
    m_count->setObjectName(QStringLiteral("UserListStudentCountLabel"));
    m_rotationLabel = new QLabel(text("IDS_CAROUSEL"), this);
    m_rotationLabel->setObjectName(QStringLiteral("UserListTeacherLabel"));
    m_rotation = new QPushButton(this);
    m_rotation->setObjectName(QStringLiteral("UserListView_openCarouselBtn"));
    m_rotation->setFixedSize(42, 20);
    m_rotation->setCheckable(true);
    m_rotation->setAttribute(Qt::WA_LayoutUsesWidgetRect);
    m_rotation->setCursor(Qt::PointingHandCursor);
    m_rotation->setFocusPolicy(Qt::NoFocus);

    auto *first = new QHBoxLayout;
    first->addWidget(m_teacher);
    first->addStretch();
    first->addWidget(m_search);
    first->addSpacing(20);
    auto *second = new QHBoxLayout;
    second->addWidget(m_count);
    second->addStretch();
    second->addWidget(m_rotationLabel);
    second->addSpacing(10);
    second->addWidget(m_rotation);
    second->addSpacing(20);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(first);
    layout->addLayout(second);
    layout->addStretch();

    connect(m_search, &CustomEditBox::signal_textEdited, this, &UserListToolBar::signal_searchTextChanged);
    connect(m_rotation, &QPushButton::clicked, this, &UserListToolBar::OnRotateStageBtnClicked);
}

UserListToolBar::~UserListToolBar() = default;

void UserListToolBar::setTeacherName(const QString &name)
{
    // A long name is cut, so it cannot push the search box out of the window.
    const QString full = text("IDS_TEACHER") + QStringLiteral(": ") + name;
    m_teacher->setText(m_teacher->fontMetrics().elidedText(full, Qt::ElideRight, kTeacherNameWidth));
    m_teacher->setToolTip(full.toHtmlEscaped());
}

void UserListToolBar::setStudentCount(int count)
{
    m_count->setText(text("IDS_CURRENT_COUNT_TIP").arg(count));
}

void UserListToolBar::setLocalIdentity(int identity)
{
    const bool teacher = identity == int(RoomWire::kIdentityTeacher);
    m_rotationLabel->setVisible(teacher);
    m_rotation->setVisible(teacher);
}

void UserListToolBar::setRotateStageChecked(bool on)
{
    m_rotation->setChecked(on);
}

void UserListToolBar::OnRotateStageBtnClicked()
{
    if (m_rotation->isChecked())
        emit signal_startRotateStage(kRotateSeconds);
    else
        emit signal_stopRotateStage();
}

// --- window --------------------------------------------------------------------------------

UserListView::UserListView(QWidget *parent, ZoneFrameWrapper *room)
    : ShadowDlg(parent)
    , m_room(room ? room : ZoneFrameWrapper::instance())
{
    setObjectName(QStringLiteral("UserListView"));
    setFixedSize(632, 430);
    initWindowButtons(MovableFramelessDlg::CloseButton);

    m_titleBar = new CommonTitleBar(contentFrame());
    m_titleBar->setTitle(text("IDS_USER_LIST"));
    m_toolBar = new UserListToolBar(contentFrame());
    m_table = new UserListTable(contentFrame());
    m_model = new UserListItemModel(this, m_room);
    m_table->setItemModel(m_model);

    auto *layout = new QVBoxLayout(contentFrame());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_titleBar);
    layout->addWidget(m_toolBar);
    layout->addWidget(m_table);

    connect(m_room, &ZoneFrameWrapper::signal_on_remote_user_add, this, &UserListView::OnUserAdd);
    connect(m_room, &ZoneFrameWrapper::signal_on_local_user_add, this, &UserListView::OnLocalUserAdded);
    connect(m_room, &ZoneFrameWrapper::signal_on_del_user, this, &UserListView::OnUserLeave);
    connect(m_room, &ZoneFrameWrapper::signal_on_user_mic_state_change, this, &UserListView::OnUserMicStateChange);
    connect(m_room, &ZoneFrameWrapper::signal_on_user_stage_state_change, this, &UserListView::OnUserStageStateChange);
    connect(m_room, &ZoneFrameWrapper::signal_on_user_chat_state_change, this, &UserListView::OnUserChatStateChange);
    connect(m_room, &ZoneFrameWrapper::signal_on_user_kick_state_change, this, &UserListView::OnUserKickStateChange);
    connect(m_room, &ZoneFrameWrapper::signal_on_user_auth_state_change, this, &UserListView::OnUserAuthStateChange);
    connect(m_room, &ZoneFrameWrapper::signal_on_error, this, &UserListView::OnError);
    connect(m_toolBar, &UserListToolBar::signal_searchTextChanged, this, &UserListView::OnSearchTextChanged);
    connect(m_toolBar, &UserListToolBar::signal_startRotateStage, this, &UserListView::OnStartRotateStage);
    connect(m_toolBar, &UserListToolBar::signal_stopRotateStage, this, &UserListView::OnStopRotateStage);

    // Who is in the room already.
    if (RoomWire::IZoneFrame *frame = m_room->zoneFrame()) {
        RoomWire::UserInfo me;
        if (frame->localUser(me) == 0) {
            OnUserAdd(me);
            m_table->setOperable(me.identity == RoomWire::kIdentityTeacher);
        }
        std::map<unsigned, RoomWire::UserInfo> others;
        if (frame->remoteUsers(others) == 0) {
            for (const auto &entry : others)
                OnUserAdd(entry.second);
        }
    }
}

UserListView::~UserListView() = default;

void UserListView::updateStudentCount()
{
    m_toolBar->setStudentCount(m_room->studentCount());
}

void UserListView::OnUserAdd(RoomWire::UserInfo user_info)
{
    if (user_info.identity == RoomWire::kIdentityTeacher)
        m_toolBar->setTeacherName(QString::fromStdString(user_info.name));
    m_model->OnUserAdd(user_info);
    updateStudentCount();
}

void UserListView::OnLocalUserAdded(RoomWire::UserInfo user_info)
{
    OnUserAdd(user_info);
    m_toolBar->setLocalIdentity(int(user_info.identity));
}

void UserListView::OnUserLeave(RoomWire::UserInfo user_info)
{
    if (user_info.identity == RoomWire::kIdentityTeacher)
        m_toolBar->setTeacherName(text("IDS_NOT_ENTERED"));
    m_model->OnUserLeave(user_info);
    updateStudentCount();
}

void UserListView::OnUserMicStateChange(uint uid, bool set)
{
    m_model->OnUserMicStateChange(uid, set);
}

void UserListView::OnUserStageStateChange(uint uid, bool set)
{
    m_model->OnUserStageStateChange(uid, set);
}

void UserListView::OnUserChatStateChange(uint uid, bool set)
{
    m_model->OnUserChatStateChange(uid, set);
}

void UserListView::OnUserKickStateChange(uint uid, bool set)
{
    m_model->OnUserKickStateChange(uid, set);
}

void UserListView::OnUserAuthStateChange(uint uid, bool set)
{
    m_model->OnUserAuthStateChange(uid, set);
}

void UserListView::OnError(uint code)
{
    ToastWidget::showToast(this, zoneErrorText(code), 3000);
}

void UserListView::OnSearchTextChanged(QString text)
{
    m_model->setSearchText(text);
}

void UserListView::clearUsers()
{
    m_model->clear();
}

void UserListView::setTableMouseTracking(bool on)
{
    m_table->setOperable(on);
}

void UserListView::OnStartRotateStage(int seconds)
{
    RotateStageData entry;
    entry.is_on = true;
    entry.time = seconds;
    m_room->KVSet(KVKeyRotateStage, &entry);
    startRotation(seconds);
}

void UserListView::OnStopRotateStage()
{
    m_room->KVDelete(KVKeyRotateStage);
    m_room->stopRotateStage();
}

void UserListView::startRotation(int seconds)
{
    m_room->startRotateStage(seconds, m_cameraOrder ? m_cameraOrder() : QVector<uint>());
}

void UserListView::setRotateStage(bool on, int seconds)
{
    if (!on) {
        // Rotation ended elsewhere (or its entry went): the switch follows, and a rotation
        // this client runs stops with it.
        m_toolBar->setRotateStageChecked(false);
        m_room->stopRotateStage();
        return;
    }
    if (seconds < kMinRotateSeconds || seconds > kMaxRotateSeconds) {
        qWarning() << "UserListView::setRotateStage, interval out of range ignored:" << seconds;
        return;
    }
    m_toolBar->setRotateStageChecked(true);
    if (m_room->isLocalTeacher())
        startRotation(seconds);
}

bool UserListView::applyRotateStageEntry(const QByteArray &value)
{
    const std::shared_ptr<RotateStageData> entry = cmdCast<RotateStageData>(parseCmd(value));
    if (!entry) {
        qWarning().noquote() << QStringLiteral("UserListView::applyRotateStageEntry, not a rotation entry: ")
                                    + QString::fromUtf8(value.left(200));
        return false;
    }
    setRotateStage(entry->is_on, entry->time);
    return true;
}

} // namespace OV
