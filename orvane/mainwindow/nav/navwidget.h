#pragma once

#include <QFrame>
#include <QPointer>
#include <QString>

#include <functional>

namespace OV {

class DownloadHelper;
class NavMenuWidget;
class NavNamedButton;
class RoundCornerMark;
class RoundImgLabel;
class UserSettingWidget;

// The main window's left bar: the user's avatar (which opens the user settings pop-up), the
// four page buttons, the options button with its menu, the count of courses still without a
// main courseware and a red dot until the three device checks have passed.
class NavWidget final : public QFrame
{
    Q_OBJECT
    Q_DISABLE_COPY(NavWidget)

public:
    static constexpr int kWidth = 60;
    static constexpr int kToastMs = 3000;

    explicit NavWidget(QWidget *parent = nullptr);
    ~NavWidget() override;

    void updateDeviceMark();
    void initAvatar();
    void downloadAvatar(const QString &url);
    void setAvatarLocalPath(const QString &path);
    void toggleUserSetting();
    void createMenu();
    void confirmCompatibleMode();

    // Where the avatar of `url` is kept in the user's data folder: a name made from the whole
    // URL, so nothing of the URL but a short suffix reaches the disk. Empty without a user or
    // for an address that is not http(s) with a host.
    static QString avatarFilePath(const QString &url);

    RoundImgLabel *avatarLabel() const { return m_avatar; }
    NavNamedButton *button(int type) const;
    NavNamedButton *currentButton() const { return m_current; }
    RoundCornerMark *courseMark() const { return m_courseMark; }
    RoundCornerMark *deviceMark() const { return m_deviceMark; }
    NavMenuWidget *menu() const { return m_menu; }
    UserSettingWidget *userSettingWidget() const { return m_userSetting; }
    DownloadHelper *downloadClient() const { return m_download; }
    QString avatarLocalPath() const { return m_avatarLocalPath; }
    QString photoUrl() const { return m_photoUrl; }

signals:
    void btnClicked(int nav_type);
    void menuAboutBtnClicked();
    void menuLogoutBtnClicked();
    void courseMarkClicked();

public slots:
    void onDeviceDetectedFlagChanged();
    void navBtnClicked(OV::NavNamedButton *group);
    void menuBtnClicked(const OV::NavNamedButton *btn);
    void OnDownloadAvatarFailed();
    void OnDownloadAvatarSucceed(QString avatar_local_path);
    void onCourseCornerNeedChanged(int inc);
    void onCourseCornerNeedReset(int count);
    void onCourseMarkClicked();
    void onAutoGLOpened();
    void onAutoGLClosed();
    void onHighDpiScalingOpened();
    void onHighDpiScalingClosed();
    void onMenuClearCacheBtnClicked();
    void onClearCacheFinished();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void ensureMarks();
    void showToast(const QString &text);
    // A restart notice whose confirmation writes one start-up setting.
    void askRestart(const char *textId, std::function<void()> write);

    RoundImgLabel *m_avatar = nullptr;
    NavNamedButton *m_schedule = nullptr;
    NavNamedButton *m_history = nullptr;
    NavNamedButton *m_cloud = nullptr;
    NavNamedButton *m_device = nullptr;
    NavNamedButton *m_menuBtn = nullptr;
    NavNamedButton *m_current = nullptr;
    QString m_avatarLocalPath;
    QString m_photoUrl;
    DownloadHelper *m_download = nullptr;
    RoundCornerMark *m_courseMark = nullptr;
    RoundCornerMark *m_deviceMark = nullptr;
    NavMenuWidget *m_menu = nullptr;
    UserSettingWidget *m_userSetting = nullptr;
};

} // namespace OV
