#pragma once

#include "base/widgets/shadowdlg.h"

#include <QMap>
#include <QString>

#include <functional>

class QStackedWidget;

namespace OV {

class LoginBodyWidget;
class LoginHttpHelper;
class LoginTabButton;
class LoginVerifyWidget;
class UpdateChecker;
struct LoginResponse;
struct VerifyCodeLoginResponse;

// The first window of the program and the one a log-out returns to: the update check while
// hidden, then the SMS-code and password pages, or the hand-over to the automatic login when
// a password is remembered. What a login remembers follows the remembered-login flag:
// 0 nothing, 1 the typed password, 2 the digest an SMS-code login returns (both sealed).
class LoginWindow final : public ShadowDlg
{
    Q_OBJECT

public:
    static constexpr int kWidth = 332;
    static constexpr int kHeight = 458;
    static constexpr int kToastMs = 3000;

    // Makes the main window. The main window's library links this one, so the entry point
    // registers how it is made; without a factory a login opens nothing.
    using MainWindowFactory = std::function<QWidget *()>;
    static void setMainWindowFactory(MainWindowFactory factory);
    // The factory's window, delete-on-close, shown and activated; null without a factory.
    static QWidget *openMainWindow();

    // The start-up: a login window that runs the update check first, or with "noCheckUpdate"
    // shows itself at once and tries the automatic login.
    static LoginWindow *openFirst(const QMap<QString, QString> &arguments);

    explicit LoginWindow(QWidget *parent = nullptr);
    ~LoginWindow() override;

    void checkUpdate();
    void tryAutoLogin();
    // On a fresh window: restores the remembered account, forgets the remembered password and
    // shows the message (if any) as a toast.
    void resetLogin(const QString &message);
    // The remembered record with the password unsealed; an unreadable or foreign record
    // gives an empty password.
    void readLoginInfo(QString &account, QString &password, int &flag) const;

    // The set-up of the logged-in user shared with the automatic login: nick name, current
    // user's record, camera preferences into the room SDK, log identity.
    static void applyLoginResponse(const LoginResponse &response);
    void enterMainWindow(const LoginResponse &response);

    // A reply with code 0 that is still unusable (no uid or no token) counts as this code.
    static int effectiveLoginCode(const LoginResponse &response);
    // The form of the digest an SMS-code login returns: 32 hexadecimal digits.
    static bool isPasswordDigest(const QString &digest);

    LoginVerifyWidget *verifyPage() const { return m_verifyPage; }
    LoginBodyWidget *passwordPage() const { return m_passwordPage; }
    LoginTabButton *tab(int type) const;
    QStackedWidget *pages() const { return m_stack; }
    LoginHttpHelper *loginClient() const { return m_loginClient; }
    UpdateChecker *updateChecker() const { return m_updateChecker; }

public slots:
    void slotMinimize();
    void simpleLogin();
    void verifyLogin();
    void slotLoginNetError(int code, const QString &msg);
    void slotLoginResponse(const OV::LoginResponse &response);
    void slotVerifyLoginResponse(const OV::VerifyCodeLoginResponse &resp);
    void slotVerifyLoginNetError();
    void slotCheckUpdateSucceed(bool need_update);
    void slotCheckUpdateFailed(int code, const QString &msg);
    void onTabClicked(int type);
    void onCheckHotfixSucceed(bool needUpdate);
    void onCheckHotfixFailed();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void onAppMessage(const QString &message);
    void showAndTryAutoLogin();
    LoginBodyWidget *currentPage() const;
    void setBusy();
    void setIdle();
    void showFailure(int code, const QString &msg);
    void showToast(const QString &text);

    LoginHttpHelper *m_loginClient = nullptr;
    UpdateChecker *m_updateChecker = nullptr;
    QStackedWidget *m_stack = nullptr;
    LoginVerifyWidget *m_verifyPage = nullptr;
    LoginBodyWidget *m_passwordPage = nullptr;
    LoginTabButton *m_verifyTab = nullptr;
    LoginTabButton *m_passwordTab = nullptr;
    // The account the SMS-code request went out with, for a refusal that names none.
    QString m_verifyAccount;
    bool m_centred = false;
    // Until the first tab click the stack shows its first page without a choice made.
    bool m_pageShown = false;
};

// Places a top-level window without a parent in the middle of its screen's free area.
void centerOnScreen(QWidget *window);
// The frame both login windows share: 332 x 458, icon, title, deleted on close, only the
// close button.
void initLoginFrame(ShadowDlg *window);

} // namespace OV
