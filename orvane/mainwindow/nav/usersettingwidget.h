#pragma once

#include <QFrame>
#include <QSharedPointer>
#include <QString>

class QLabel;
class QPushButton;

namespace OV {

class AvatarSettingHttpHelper;
class DownloadHelper;
class RoundImgLabel;
struct UpdateNickResponse;
struct UploadAvatarResponse;

// The pop-up beside the navigation bar's avatar: the user's avatar, nick name and account,
// with a nick-name change (through the nick-name dialog) and an avatar upload (a picture of
// at most 2 MB). Outcomes are reported by four signals; the bar turns them into toasts.
// Built only while a user is logged in; otherwise it stays empty.
class UserSettingWidget final : public QFrame
{
    Q_OBJECT
    Q_DISABLE_COPY(UserSettingWidget)

public:
    static constexpr qint64 kMaxAvatarBytes = 2 * 1024 * 1024;
    static constexpr int kToastMs = 3000;

    explicit UserSettingWidget(QWidget *parent = nullptr);
    ~UserSettingWidget() override;

    RoundImgLabel *avatarLabel() const { return m_avatar; }
    QLabel *nickLabel() const { return m_nick; }
    QLabel *accountLabel() const { return m_account; }
    QPushButton *avatarButton() const { return m_avatarBtn; }
    QPushButton *nickEditButton() const { return m_nickEditBtn; }
    AvatarSettingHttpHelper *userClient() const { return m_userClient; }
    DownloadHelper *downloadClient() const { return m_download; }

signals:
    void nickNameUpdated();
    void updateNickNameFailed();
    void avatarUpdated(QString url, QString path);
    void updateAvatarFailed();

public slots:
    void onDownloadSucceed(QString path);
    void onChangeNickClicked();
    void commitNick(QString nick);
    void onNickNameUpdated(QSharedPointer<OV::UpdateNickResponse> reply, QString nickName);
    void onChangeAvatarClicked();
    void uploadAvatar(QString filePath);
    void onAvatarUpdated(QSharedPointer<OV::UploadAvatarResponse> reply, QString path);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void build();
    void initAvatar();
    void showToast(const QString &text);

    RoundImgLabel *m_avatar = nullptr;
    QLabel *m_nick = nullptr;
    QLabel *m_account = nullptr;
    QPushButton *m_avatarBtn = nullptr;
    QPushButton *m_nickEditBtn = nullptr;
    AvatarSettingHttpHelper *m_userClient = nullptr;
    DownloadHelper *m_download = nullptr;
    // The photo address the avatar label was last filled for.
    QString m_avatarUrl;
    bool m_avatarShown = false;
};

} // namespace OV
