#pragma once

#include <QWidget>

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace OV {

class LoginHttpHelper;
class UpdateChecker;
struct LoginResponse;

// The first window of the program. It raises itself when another start of the program
// sends "app_show", and stays hidden while the update check runs.
class LoginWindow final : public QWidget
{
    Q_OBJECT

public:
    explicit LoginWindow(QWidget *parent = nullptr);

    // Runs the full-update check and then the hot-fix check; shows the window when neither
    // starts the updater, and closes it when one does.
    void checkUpdate();
    // Fills the account field with the remembered account and, when a password is
    // remembered too, logs in with it.
    void tryAutoLogin();

    UpdateChecker *updateChecker() const { return m_updateChecker; }
    LoginHttpHelper *loginClient() const { return m_loginClient; }

signals:
    // The user is logged in; the current user's record holds the reply.
    void loggedIn();

private slots:
    void slotCheckUpdateSucceed(bool needUpdate);
    void slotCheckUpdateFailed(int code, const QString &msg);
    void onCheckHotfixSucceed(bool needUpdate);
    void onCheckHotfixFailed();

private:
    void onAppMessage(const QString &message);
    void showForLogin();
    void onLoginClicked();
    void startLogin(const QString &account, const QString &password, bool alreadyHashed);
    void onLoginResponse(const LoginResponse &response);
    void onLoginNetworkError();
    void setLoginBusy(bool busy);

    QLineEdit *m_account = nullptr;
    QLineEdit *m_password = nullptr;
    QPushButton *m_login = nullptr;
    QCheckBox *m_remember = nullptr;
    UpdateChecker *m_updateChecker = nullptr;
    LoginHttpHelper *m_loginClient = nullptr;
    // What a successful login remembers: the typed password, or the remembered digest.
    QString m_pendingPassword;
    int m_pendingFlag = 0;
};

} // namespace OV
