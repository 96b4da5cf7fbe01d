#pragma once

#include "base/widgets/shadowdlg.h"

#include <QString>

class QLabel;
class QPushButton;
class QTimer;
class QVBoxLayout;

namespace OV {

class LoginHttpHelper;
class LottieView;
class RoundImgLabel;
struct LoginResponse;

// Logs in with the remembered account while showing the user's avatar and an animation.
// Success opens the main window half a second later; a network failure offers a retry; a
// refusal goes back to a fresh login window with the service's text.
class AutoLoginWindow final : public ShadowDlg
{
    Q_OBJECT

public:
    enum State { LoggingIn = 0, NetError = 1, LoggedIn = 2 };
    static constexpr int kCloseDelayMs = 500;
    static constexpr const char *kDefaultAvatar = ":/Image/Login/icon_login_avatar.png";

    // flag 2: the password is a digest already; any other value: a plain password.
    AutoLoginWindow(const QString &account, const QString &password, int flag, QWidget *parent = nullptr);
    ~AutoLoginWindow() override;

    void login();

    int state() const { return m_state; }
    QString avatarPath() const { return m_avatarPath; }
    RoundImgLabel *avatar() const { return m_avatar; }
    QLabel *messageLabel() const { return m_message; }
    LottieView *animation() const { return m_animation; }
    QPushButton *retryButton() const { return m_retry; }
    QTimer *closeDelayTimer() const { return m_delayTimer; }
    LoginHttpHelper *loginClient() const { return m_loginClient; }

    // The first plain file of the account's data folder whose name holds the remembered
    // avatar text, or the built-in picture. Finds the folder without making the user's record.
    static QString findAvatar(const QString &account, const QString &avatarText);

public slots:
    void slotLoginFinished(const OV::LoginResponse &resp);
    void slotLoginNetError();
    void slotCloseDelayTimeout();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void setState(int state);
    void clearLayout();

    QString m_account;
    QString m_password;
    int m_flag = 0;
    int m_state = LoggingIn;
    QString m_avatarPath;
    LoginHttpHelper *m_loginClient = nullptr;
    RoundImgLabel *m_avatar = nullptr;
    QLabel *m_message = nullptr;
    LottieView *m_animation = nullptr;
    QPushButton *m_retry = nullptr;
    QTimer *m_delayTimer = nullptr;
    QVBoxLayout *m_layout = nullptr;
    bool m_centred = false;
};

} // namespace OV
