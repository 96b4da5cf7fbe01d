/*
 * Runs the left bar: which page button is current, the avatar, the two corner marks and the
 * options menu. A page click updates the checked button and emits btnClicked; the bar does not
 * switch pages itself. The avatar comes from a file in the user's data folder, or is downloaded
 * there first, and its key is kept in GlobalConfig. The marks follow signals from the course data
 * and the device checks and are positioned while painting. Menu choices are either passed on as
 * signals or handled here, where start-up settings are written only after a message box is
 * confirmed.
 */
#include "orvane/mainwindow/nav/navwidget.h"

#include "base/fileutility.h"
#include "orvane/mainwindow/mainwindowtext.h"
#include "base/widgets/custommsgbox.h"
#include "base/widgets/labels.h"
#include "base/widgets/roundcornermark.h"
#include "base/widgets/shadowdlg.h"
#include "base/widgets/toastwidget.h"
#include "orvane/common/currentusersession.h"
#include "orvane/common/diskspacemanager.h"
#include "orvane/common/globalconfig.h"
#include "orvane/http/downloadhelper.h"
#include "orvane/http/ui/httperrorpresenter.h"
#include "orvane/common/picture/picturecache.h"
#include "orvane/mainwindow/devicedetect/devicedetectbase.h"
#include "orvane/mainwindow/nav/navmenuwidget.h"
#include "orvane/mainwindow/nav/navnamedbutton.h"
#include "orvane/mainwindow/nav/usersettingwidget.h"
#include "orvane/mainwindow/schedule/data/coursedataholder.h"
#include "orvane/mainwindow/screenfit.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QtDebug>

namespace OV {

namespace {

const char kInitialAvatar[] = ":/Image/Content/schedule/icon_infobox_avatar.png";

} // namespace

NavWidget::NavWidget(QWidget *parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("NavWidget"));
    // Inside a shadowed dialog the bar fills the dialog's body, which lies within the shadow.
    const auto *dialog = dynamic_cast<const ShadowDlg *>(parent);
    // The shadow is taken off twice, for top and bottom: with a shadow width of 8 the bar is 16
    // pixels shorter.
    const int shadow = dialog ? 2 * dialog->shadowWidth() : 0;
    setFixedSize(kWidth, fittedWindowSize().height() - shadow);
    m_download = new DownloadHelper(this);

    m_avatar = new RoundImgLabel(this);
    m_avatar->setFixedSize(40, 40);
    m_avatar->setRadius(6, 6);
    m_avatar->setImage(QString::fromLatin1(kInitialAvatar));
    m_avatar->setBorder(QColor(255, 255, 255, 255), 5);
    m_avatar->setCursor(Qt::PointingHandCursor);

    m_schedule = new NavNamedButton(NavNamedButton::Schedule, this);
    m_history = new NavNamedButton(NavNamedButton::History, this);
    m_cloud = new NavNamedButton(NavNamedButton::Cloud, this);
    m_device = new NavNamedButton(NavNamedButton::Device, this);
    m_menuBtn = new NavNamedButton(NavNamedButton::Menu, this);

    auto *inner = new QVBoxLayout();
    inner->setContentsMargins(0, 0, 0, 0);
    inner->setSpacing(0);
    inner->addSpacing(40);
    inner->addWidget(m_avatar, 0, Qt::AlignHCenter);
    inner->addSpacing(107);
    inner->addWidget(m_schedule, 0, Qt::AlignHCenter);
    inner->addSpacing(40);
    inner->addWidget(m_history, 0, Qt::AlignHCenter);
    inner->addSpacing(40);
    inner->addWidget(m_cloud, 0, Qt::AlignHCenter);
    inner->addSpacing(40);
    inner->addWidget(m_device, 0, Qt::AlignHCenter);
    inner->addStretch(1);
    inner->addWidget(m_menuBtn, 0, Qt::AlignHCenter);
    inner->addSpacing(40);
    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addStretch(1);
    outer->addLayout(inner);
    outer->addStretch(1);

    // The schedule button starts as the current one without btnClicked being emitted, so listeners
    // get no signal for the first page.
    m_schedule->setChecked(true);
    m_current = m_schedule;

    // The options button is left out, as it opens a menu and must not become the current page
    // button.
    for (NavNamedButton *button : {m_schedule, m_history, m_cloud, m_device})
        connect(button, &NavNamedButton::clicked, this, &NavWidget::navBtnClicked);
    connect(m_menuBtn, &NavNamedButton::clicked, this, &NavWidget::menuBtnClicked);
    connect(m_avatar, &ClickableLabel::clicked, this, &NavWidget::toggleUserSetting);
    connect(m_download, &DownloadHelper::signal_downloadFileNetError, this, &NavWidget::OnDownloadAvatarFailed);
    connect(m_download, &DownloadHelper::signal_downloadFileSucceed, this, &NavWidget::OnDownloadAvatarSucceed);
    CourseDataHolder *holder = CourseDataHolder::instance();
    connect(holder, &CourseDataHolder::incompleteCountChanged, this, &NavWidget::onCourseCornerNeedChanged);
    connect(holder, &CourseDataHolder::incompleteCourseReset, this, &NavWidget::onCourseCornerNeedReset);
    connect(&DiskSpaceManager::instance(), &DiskSpaceManager::clearAllCacheFinished, this,
            &NavWidget::onClearCacheFinished);

    // These steps need the label, the download helper and the buttons made above, and they come
    // after the connections so that the result of an avatar download reaches its slots.
    initAvatar();
    updateDeviceMark();
    createMenu();
}

NavWidget::~NavWidget()
{
    // Both are top-level windows without parent.
    if (m_menu)
        m_menu->deleteLater();
    delete m_userSetting;
}

NavNamedButton *NavWidget::button(int type) const
{
    switch (type) {
    case NavNamedButton::Schedule:
        return m_schedule;
    case NavNamedButton::History:
        return m_history;
    case NavNamedButton::Cloud:
        return m_cloud;
    case NavNamedButton::Device:
        return m_device;
    case NavNamedButton::Menu:
        return m_menuBtn;
    default:
        return nullptr;
    }
}

void NavWidget::showToast(const QString &message)
{
    // Prefers the parent, because the bar itself is only 60 pixels wide.
    ToastWidget::showToast(parentWidget() ? parentWidget() : this, message, kToastMs);
}

// --- pages -------------------------------------------------------------------------------------

void NavWidget::navBtnClicked(NavNamedButton *group)
{
    if (!group)
        return;
    // The buttons are checkable, so a click on the current one has just unchecked it. Checking it
    // again before the early return keeps one page button checked.
    group->setChecked(true);
    if (group == m_current)
        return;
    if (m_current)
        m_current->setChecked(false);
    // Set before the signal, so a slot that asks for currentButton() gets the new one.
    m_current = group;
    emit btnClicked(group->type());
}

// --- avatar ------------------------------------------------------------------------------------

QString NavWidget::avatarFilePath(const QString &url)
{
    const CurrentUserSession *user = CurrentUserSession::instance();
    // A user without a data folder also gives an empty path. Callers take an empty path to mean
    // that nothing can be loaded or downloaded.
    if (!user || url.isEmpty() || user->userDataDir().isEmpty())
        return QString();
    if (!PictureCache::isWebUrl(url)) {
        qWarning().noquote() << "NavWidget::avatarFilePath, not a web address, avatar dropped";
        return QString();
    }
    return QDir::toNativeSeparators(QDir(user->userDataDir()).filePath(FileUtility::CacheFileNameForUrl(url)));
}

void NavWidget::initAvatar()
{
    const CurrentUserSession *user = CurrentUserSession::instance();
    m_photoUrl = user ? user->photoUrl() : QString();
    if (!m_photoUrl.isEmpty()) {
        const QString local = avatarFilePath(m_photoUrl);
        // A file already on disk is used at once. Otherwise the download starts and
        // OnDownloadAvatarSucceed sets the picture later; with no usable path neither happens.
        if (!local.isEmpty() && QFileInfo::exists(local))
            setAvatarLocalPath(local);
        else if (!local.isEmpty())
            downloadAvatar(m_photoUrl);
    }
    m_avatar->setImage(m_avatarLocalPath);
}

void NavWidget::downloadAvatar(const QString &url)
{
    const QString target = avatarFilePath(url);
    if (target.isEmpty())
        return;
    m_download->setForceDownload(false);
    m_download->DownloadFile(url, target);
}

void NavWidget::setAvatarLocalPath(const QString &path)
{
    m_avatarLocalPath = path;
    // Takes the key between "avatar_" and the last dot: for "avatar_12.png" the marker is at 0,
    // start is 7 and the dot is at 9, so the key is "12".
    const int marker = path.indexOf(QLatin1String("avatar_"));
    const int dot = path.lastIndexOf(QLatin1Char('.'));
    if (marker >= 0 && dot >= 0) {
        const int start = marker + int(qstrlen("avatar_"));
        const QString key = path.mid(start, dot - start);
        // With "avatar_.png" the dot equals start and the key is empty. With a dot only before the
        // marker, as in "a.b/avatar_x", the length is negative and mid() returns the whole rest,
        // which the second test rejects. In both cases the stored key stays as it was.
        if (!key.isEmpty() && dot > start)
            GlobalConfig::instance().SetAvatar(key);
        return;
    }
    // Names without the marker use the part before the first dot, so "photo.min.png" gives
    // "photo".
    GlobalConfig::instance().SetAvatar(QFileInfo(path).baseName());
}

void NavWidget::OnDownloadAvatarFailed()
{
    showToast(mainWindowText("IDS_AVATAR_DOWNLOAD_FAILED"));
}

void NavWidget::OnDownloadAvatarSucceed(QString avatar_local_path)
{
    setAvatarLocalPath(avatar_local_path);
    m_avatar->setImage(m_avatarLocalPath);
}

// --- user settings -----------------------------------------------------------------------------

void NavWidget::toggleUserSetting()
{
    // Made on the first click and kept, so the connections are made once and later clicks only
    // show or hide it.
    if (!m_userSetting) {
        m_userSetting = new UserSettingWidget(nullptr);
        // Captured by copy in the handlers below, since they outlive this call. The toast goes on
        // the whole window.
        const auto toast = [this](const char *id) {
            ToastWidget::showToast(window(), mainWindowText(id), kToastMs);
        };
        connect(m_userSetting, &UserSettingWidget::nickNameUpdated, this,
                [toast] { toast("IDS_NICK_NAME_UPDATE_SUCCEED"); });
        connect(m_userSetting, &UserSettingWidget::updateNickNameFailed, this,
                [toast] { toast("IDS_NICK_NAME_NET_ERROR"); });
        connect(m_userSetting, &UserSettingWidget::avatarUpdated, this,
                [this, toast](const QString &url, const QString &path) {
                    toast("IDS_AVATAR_UPDATE_SUCCEED");
                    // The picture just chosen is shown at once from its local path. The download
                    // then stores a copy under the name made from the URL, the one initAvatar
                    // looks for.
                    m_avatar->setImage(path);
                    downloadAvatar(url);
                });
        connect(m_userSetting, &UserSettingWidget::updateAvatarFailed, this,
                [toast] { toast("IDS_AVATAR_UPDATE_NET_ERROR"); });
    }
    if (m_userSetting->isVisible()) {
        m_userSetting->hide();
        return;
    }
    // Two pixels right of the bar and 41 below its top: with the bar at (100, 50) on screen the
    // pop-up opens at (162, 91).
    m_userSetting->move(mapToGlobal(QPoint(width() + 2, 41)));
    m_userSetting->show();
}

// --- marks -------------------------------------------------------------------------------------

void NavWidget::ensureMarks()
{
    // Each mark is created once, hidden and outside the layout. Slots and paintEvent call this
    // first, so they can use both marks without a null check.
    if (!m_courseMark) {
        m_courseMark = new RoundCornerMark(7, 7, this);
        m_courseMark->hide();
        connect(m_courseMark, &ClickableLabel::clicked, this, &NavWidget::onCourseMarkClicked);
    }
    if (!m_deviceMark) {
        m_deviceMark = new RoundCornerMark(-1, -1, this);
        m_deviceMark->setFixedSize(10, 10);
        m_deviceMark->hide();
    }
}

void NavWidget::updateDeviceMark()
{
    ensureMarks();
    // The dot disappears only when the stored flag equals the full value, so a partly passed check
    // keeps it visible.
    const bool allPassed = GlobalConfig::instance().GetDeviceDetectedFlag() == DeviceDetectBase::kAllDetected;
    m_deviceMark->setVisible(!allPassed);
    update();
}

void NavWidget::onDeviceDetectedFlagChanged()
{
    updateDeviceMark();
}

void NavWidget::onCourseCornerNeedChanged(int inc)
{
    ensureMarks();
    if (inc != 0)
        m_courseMark->addCount(inc);
    update();
}

void NavWidget::onCourseCornerNeedReset(int count)
{
    ensureMarks();
    // Here count is a new total, so the old text is cleared before it is added, while
    // onCourseCornerNeedChanged adds its step to what is already there.
    if (count != 0) {
        m_courseMark->setText(QString());
        m_courseMark->addCount(count);
    } else if (m_courseMark->isVisible()) {
        m_courseMark->hide();
    }
    update();
}

void NavWidget::onCourseMarkClicked()
{
    // Does the same switch as navBtnClicked, but for the schedule button whatever was current.
    // btnClicked goes out before courseMarkClicked, so the page change is requested before the
    // content is told to go to the schedule; if the schedule is already current, only the second
    // signal is sent.
    m_schedule->setChecked(true);
    if (m_current != m_schedule) {
        if (m_current)
            m_current->setChecked(false);
        m_current = m_schedule;
        emit btnClicked(NavNamedButton::Schedule);
    }
    emit courseMarkClicked();
}

void NavWidget::paintEvent(QPaintEvent *event)
{
    // The marks follow their buttons from here, which is why the slots that change them end with
    // update(). For a 40 wide button at x = 10 the device mark goes to 10 + 40 - 8 = 42 and, being
    // 10 wide, reaches 2 pixels past the button.
    ensureMarks();
    if (m_courseMark->isVisible())
        m_courseMark->move(m_schedule->x() + m_schedule->width() - 14, m_schedule->y());
    if (m_deviceMark->isVisible())
        m_deviceMark->move(m_device->x() + m_device->width() - 8, m_device->y());
    QFrame::paintEvent(event);
}

// --- options menu ------------------------------------------------------------------------------

void NavWidget::createMenu()
{
    // menuBtnClicked calls this on each click; returning early prevents a second menu and doubled
    // connections.
    if (m_menu)
        return;
    m_menu = new NavMenuWidget(nullptr);
    m_menu->hide();
    // The pop-up is closed before the signal, so it is no longer on screen when log out or the
    // about box begins.
    connect(m_menu->logoutEntry(), &QPushButton::clicked, this, [this] {
        m_menu->close();
        emit menuLogoutBtnClicked();
    });
    connect(m_menu->aboutEntry(), &QPushButton::clicked, this, [this] {
        m_menu->close();
        emit menuAboutBtnClicked();
    });
    connect(m_menu->clearCacheEntry(), &QPushButton::clicked, this, &NavWidget::onMenuClearCacheBtnClicked);
    connect(m_menu, &NavMenuWidget::autoGLOpened, this, &NavWidget::onAutoGLOpened);
    connect(m_menu, &NavMenuWidget::autoGLClosed, this, &NavWidget::onAutoGLClosed);
    connect(m_menu, &NavMenuWidget::highDPIOpened, this, &NavWidget::onHighDpiScalingOpened);
    connect(m_menu, &NavMenuWidget::highDPIClosed, this, &NavWidget::onHighDpiScalingClosed);
}

void NavWidget::menuBtnClicked(const NavNamedButton *btn)
{
    createMenu();
    const QWidget *anchor = btn ? static_cast<const QWidget *>(btn) : m_menuBtn;
    // The button's position is relative to the bar, so the bar maps it to the screen. The options
    // button is 30 wide and centred in 60, so it starts at x = 15 and the menu at 65, 5 pixels
    // beyond the bar; 104 upward keeps most of the menu above the button's top.
    m_menu->move(mapToGlobal(anchor->pos()) + QPoint(50, -104));
    m_menu->show();
}

void NavWidget::onMenuClearCacheBtnClicked()
{
    m_menu->close();
    // With a classroom window open only a tip is shown: nothing is cleared and the entry stays
    // enabled.
    if (isClassroomWindowOpen()) {
        showToast(mainWindowText("IDS_LEAVE_CLASS_TIP"));
        return;
    }
    // Disabled before the clearing starts, so even a finish signal sent during the call leaves the
    // entry enabled. Until onClearCacheFinished runs, the menu cannot start a second clearing.
    m_menu->setClearCacheEnabled(false);
    DiskSpaceManager::instance().clearAllCache();
}

void NavWidget::onClearCacheFinished()
{
    if (m_menu)
        m_menu->setClearCacheEnabled(true);
}

void NavWidget::askRestart(const char *textId, std::function<void()> write)
{
    QWidget *top = window();
    // The write function is handed over as the confirm action, so the setting does not change
    // before that. Confirming only writes it; no restart is started here.
    CustomMsgBox::showMessage(top, mainWindowText("IDS_TIP"), mainWindowText(textId), std::move(write), {}, CustomMsgBox::ConfirmOnly,
                              QString(), QString(), top->rect());
}

void NavWidget::onAutoGLOpened()
{
    QWidget *top = window();
    // Turning the compatible mode on takes two boxes: this one can be cancelled, and confirming it
    // leads through confirmCompatibleMode to the restart notice, whose confirmation writes the
    // setting. Cancelling here leaves the setting untouched.
    CustomMsgBox::showMessage(top, mainWindowText("IDS_ENSURE_OPEN_COMPATIBLE_MODE"), mainWindowText("IDS_OPEN_COMPATIBLE_MODE_DETAIL"),
                              [this] { confirmCompatibleMode(); }, {}, CustomMsgBox::ConfirmAndCancel, QString(),
                              QString(), top->rect());
}

void NavWidget::confirmCompatibleMode()
{
    askRestart("IDS_RESTART_TO_OPEN_COMPATIBLE_MODE", [] { GlobalConfig::instance().SetAutoOpenGL(true); });
}

void NavWidget::onAutoGLClosed()
{
    // Turning the mode off skips the first question and goes straight to the restart notice, as
    // both scaling choices do.
    askRestart("IDS_RESTART_TO_CLOSE_COMPATIBLE_MODE", [] { GlobalConfig::instance().SetAutoOpenGL(false); });
}

void NavWidget::onHighDpiScalingOpened()
{
    askRestart("IDS_RESTART_TO_OPEN_SYSTEM_DPI_SCALING", [] { GlobalConfig::instance().SetHighDpiScaling(true); });
}

void NavWidget::onHighDpiScalingClosed()
{
    askRestart("IDS_RESTART_TO_CLOSE_SYSTEM_DPI_SCALING", [] { GlobalConfig::instance().SetHighDpiScaling(false); });
}

} // namespace OV
