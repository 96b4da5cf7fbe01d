/*
 * Carries the user from program start to the main window. While the window is hidden, the update
 * check and then the hotfix check answer by signals; after them it shows itself, and a remembered
 * password hands over to AutoLoginWindow. Otherwise a page's loginStart reaches simpleLogin or
 * verifyLogin, which lock the window and send the request. The reply slot decides what
 * GlobalConfig remembers and then shows the failure or goes on to enterMainWindow. Closing deletes
 * the window, so it must be created with new.
 */
#include "orvane/loginwindow/loginwindow.h"

#include "base/locale.h"
#include "base/log.h"
#include "base/singleapplication.h"
#include "base/widgets/toastwidget.h"
#include "orvane/common/currentusersession.h"
#include "orvane/common/globalconfig.h"
#include "orvane/common/passwordprotection.h"
#include "orvane/common/room/zoneframewrapper.h"
#include "orvane/common/serverconfig.h"
#include "orvane/http/httperrortext.h"
#include "orvane/http/loginhttphelper.h"
#include "orvane/http/ui/httperrorpresenter.h"
#include "orvane/loginwindow/autologinwindow.h"
#include "orvane/loginwindow/loginwidgets.h"
#include "orvane/loginwindow/updatechecker.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QRegularExpression>
#include <QScreen>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QtDebug>

namespace OV {
namespace {

constexpr int kNoUpdateInfoCode = 5;
// The code a usable-looking reply without uid or token is treated as: "account missing or
// verification failed, log in again".
constexpr int kMissingIdentityCode = 1;

// Created at first use and handed out by reference, so setMainWindowFactory and openMainWindow
// share one factory and a registration cannot come too early.
LoginWindow::MainWindowFactory &mainWindowFactory()
{
    static LoginWindow::MainWindowFactory factory;
    return factory;
}

} // namespace

void initLoginFrame(ShadowDlg *window)
{
    window->setFixedSize(LoginWindow::kWidth, LoginWindow::kHeight);
    window->setWindowIcon(QIcon(QStringLiteral(":/Icon/logo.ico")));
    window->setWindowTitle(loginText("IDS_APP_NAME"));
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->initWindowButtons(MovableFramelessDlg::CloseButton);
}

// The position of the free area counts too. If it starts at 1920, 0 and measures 1920 x 1040, the
// 332 x 458 window goes to x = 1920 + 794 = 2714 and y = 291. Without a screen the window stays
// where it is.
void centerOnScreen(QWidget *window)
{
    QScreen *screen = window->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    window->move(area.x() + (area.width() - window->width()) / 2, area.y() + (area.height() - window->height()) / 2);
}

void LoginWindow::setMainWindowFactory(MainWindowFactory factory)
{
    mainWindowFactory() = std::move(factory);
}

QWidget *LoginWindow::openMainWindow()
{
    const MainWindowFactory &factory = mainWindowFactory();
    QWidget *window = factory ? factory() : nullptr;
    if (!window) {
        qWarning() << "LoginWindow: no main window to open";
        return nullptr;
    }
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    window->activateWindow();
    return window;
}

// Only the presence of "noCheckUpdate" counts, not its value. With a remembered password the
// window may already be closed on return, waiting for the event loop to delete it, so the pointer
// is not one to keep.
LoginWindow *LoginWindow::openFirst(const QMap<QString, QString> &arguments)
{
    auto *window = new LoginWindow(nullptr);
    if (!arguments.contains(QStringLiteral("noCheckUpdate"))) {
        // The window shows itself, or closes for an update, once the check has answered.
        window->checkUpdate();
    } else {
        window->showAndTryAutoLogin();
    }
    return window;
}

LoginWindow::LoginWindow(QWidget *parent)
    : ShadowDlg(parent)
{
    setObjectName(QStringLiteral("LoginWindow"));
    initLoginFrame(this);
    setEnterEnabled(true);

    m_loginClient = new LoginHttpHelper(this);

    m_verifyTab = new LoginTabButton(0, m_contentFrame);
    m_passwordTab = new LoginTabButton(1, m_contentFrame);
    auto *splitter = new QLabel(m_contentFrame);
    splitter->setObjectName(QStringLiteral("LoginTabButton_splitter"));

    m_stack = new QStackedWidget(m_contentFrame);
    m_verifyPage = new LoginVerifyWidget(m_stack);
    m_verifyPage->initUi();
    m_passwordPage = new LoginBodyWidget(m_stack);
    m_passwordPage->initUi();
    // The SMS page goes in first and gets index 0, which currentPage relies on.
    m_stack->addWidget(m_verifyPage);
    m_stack->addWidget(m_passwordPage);

    auto *tabs = new QHBoxLayout;
    tabs->setContentsMargins(0, 0, 0, 0);
    tabs->setSpacing(0);
    tabs->addSpacing(50);
    tabs->addWidget(m_verifyTab);
    tabs->addSpacing(8);
    tabs->addWidget(splitter);
    tabs->addSpacing(8);
    tabs->addWidget(m_passwordTab);
    tabs->addStretch();

    auto *layout = new QVBoxLayout(m_contentFrame);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addSpacing(75);
    layout->addLayout(tabs);
    layout->addSpacing(90);
    layout->addWidget(m_stack, 0, Qt::AlignHCenter);

    connect(m_passwordPage, &LoginBodyWidget::loginStart, this, &LoginWindow::simpleLogin);
    connect(m_verifyPage, &LoginBodyWidget::loginStart, this, &LoginWindow::verifyLogin);
    connect(m_loginClient, &LoginHttpHelper::signal_loginNetworkError, this, &LoginWindow::slotLoginNetError);
    connect(m_loginClient, &LoginHttpHelper::signal_loginResponse, this, &LoginWindow::slotLoginResponse);
    connect(m_loginClient, &LoginHttpHelper::signal_verifyCodeLoginResponse, this,
            &LoginWindow::slotVerifyLoginResponse);
    connect(m_loginClient, &LoginHttpHelper::signal_verifyCodeLoginNetError, this,
            &LoginWindow::slotVerifyLoginNetError);
    connect(m_verifyTab, &QPushButton::clicked, this, [this] { onTabClicked(m_verifyTab->type()); });
    connect(m_passwordTab, &QPushButton::clicked, this, [this] { onTabClicked(m_passwordTab->type()); });

    if (SingleApplication *single = SingleApplication::instance())
        connect(single, &SingleApplication::messageAvailable, this, &LoginWindow::onAppMessage);

    // Comes last, once the connections exist: the click widens the tab and lets onTabClicked make
    // the first choice of page.
    m_verifyTab->click();
}

LoginWindow::~LoginWindow() = default;

void LoginWindow::showEvent(QShowEvent *event)
{
    ShadowDlg::showEvent(event);
    // Once: a window the user moved stays where it is when shown again.
    if (!parentWidget() && !m_centred) {
        m_centred = true;
        centerOnScreen(this);
    }
}

LoginTabButton *LoginWindow::tab(int type) const
{
    return type == 0 ? m_verifyTab : m_passwordTab;
}

LoginBodyWidget *LoginWindow::currentPage() const
{
    return m_stack->currentIndex() == 0 ? static_cast<LoginBodyWidget *>(m_verifyPage) : m_passwordPage;
}

void LoginWindow::onAppMessage(const QString &message)
{
    if (message != QLatin1String("app_show"))
        return;
    if (isMinimized()) {
        showNormal();
    } else {
        show();
        activateWindow();
    }
}

void LoginWindow::slotMinimize()
{
    showMinimized();
}

void LoginWindow::checkUpdate()
{
    if (!m_updateChecker) {
        m_updateChecker = new UpdateChecker(this);
        connect(m_updateChecker, &UpdateChecker::sig_checkUpdateSucceed, this, &LoginWindow::slotCheckUpdateSucceed);
        connect(m_updateChecker, &UpdateChecker::sig_checkUpdateFailed, this, &LoginWindow::slotCheckUpdateFailed);
    }
    m_updateChecker->checkUpdate(ServerConfig::instance().GetEnv());
}

void LoginWindow::slotCheckUpdateSucceed(bool need_update)
{
    if (need_update) {
        close();
        return;
    }
    // This slot runs again if checkUpdate is called again, and UniqueConnection then keeps one
    // hotfix answer from being handled twice. The window appears only after this second check.
    connect(m_updateChecker, &UpdateChecker::checkHotfixSucceed, this, &LoginWindow::onCheckHotfixSucceed,
            Qt::UniqueConnection);
    connect(m_updateChecker, &UpdateChecker::checkHotfixFailed, this, &LoginWindow::onCheckHotfixFailed,
            Qt::UniqueConnection);
    m_updateChecker->checkHotfix();
}

void LoginWindow::onCheckHotfixSucceed(bool needUpdate)
{
    if (needUpdate) {
        close();
        return;
    }
    showAndTryAutoLogin();
}

void LoginWindow::onCheckHotfixFailed()
{
    showAndTryAutoLogin();
}

// A failed check does not keep the user out: it is logged, the hotfix check is skipped and the
// login goes on.
void LoginWindow::slotCheckUpdateFailed(int code, const QString &msg)
{
    if (code == kNoUpdateInfoCode)
        qInfo() << "CheckUpdate: no update info";
    else
        qCritical().noquote() << "CheckUpdate: failed, code: " + QString::number(code) + " msg:" + msg;
    showAndTryAutoLogin();
}

void LoginWindow::showAndTryAutoLogin()
{
    show();
    activateWindow();
    tryAutoLogin();
}

// The account goes into both sealing and unsealing, so the two must be stored together. A password
// that cannot be used turns the flag to 0 while the account stays for prefilling: with flag 2 an
// unsealed "abc" is no digest, so it is cleared and 0 comes back. The stored record itself is not
// changed.
void LoginWindow::readLoginInfo(QString &account, QString &password, int &flag) const
{
    QByteArray stored;
    GlobalConfig::instance().GetLoginInfo(account, stored, flag);
    password = stored.isEmpty() ? QString() : unprotectRememberedPassword(account, stored);
    if (flag == 2 && !isPasswordDigest(password))
        password.clear();
    if (password.isEmpty() && flag != 0) {
        qInfo() << "LoginWindow: the remembered password cannot be read; the user logs in by hand";
        flag = 0;
    }
}

void LoginWindow::tryAutoLogin()
{
    QString account;
    QString password;
    int flag = 0;
    readLoginInfo(account, password, flag);
    if (account.isEmpty())
        return;
    m_verifyPage->setAccount(account);
    m_passwordPage->setAccount(account);
    if (password.isEmpty())
        return;
    // Without a parent, or it would be deleted together with this window. It is shown before
    // close(), because by default Qt quits when the last visible window closes.
    auto *autoLogin = new AutoLoginWindow(account, password, flag, nullptr);
    autoLogin->show();
    autoLogin->login();
    close();
}

void LoginWindow::resetLogin(const QString &message)
{
    QString account;
    QString password;
    int flag = 0;
    readLoginInfo(account, password, flag);
    if (!account.isEmpty()) {
        m_verifyPage->setAccount(account);
        m_passwordPage->setAccount(account);
        // Empty bytes with flag 0 keep the account for prefilling but end the automatic login.
        GlobalConfig::instance().SetLoginInfo(account, QByteArray(), 0);
    }
    if (!message.isEmpty())
        showToast(message);
}

void LoginWindow::onTabClicked(int type)
{
    LoginTabButton *shown = tab(type);
    LoginTabButton *other = tab(type == 0 ? 1 : 0);
    shown->setChecked(true);
    other->setChecked(false);
    LoginBodyWidget *page = type == 0 ? static_cast<LoginBodyWidget *>(m_verifyPage) : m_passwordPage;
    LoginBodyWidget *otherPage = type == 0 ? m_passwordPage : static_cast<LoginBodyWidget *>(m_verifyPage);
    // The page in front again: copying the hidden page's account would overwrite what was
    // typed here.
    if (m_stack->currentWidget() == page && m_pageShown)
        return;
    // At the constructor's click the stack already has the first page in front; without this flag
    // the return above would skip the focus and the other tab's width.
    m_pageShown = true;
    m_stack->setCurrentWidget(page);
    page->focusAccount();
    // The account follows the user from page to page without its blanks: " 123" arrives as "123".
    // It replaces what this page held, even when it is empty.
    page->setAccount(otherPage->account());
    other->setFixedSize(LoginTabButton::kWidth, LoginTabButton::kHeight);
}

// The tabs are locked too, because setIdle asks currentPage again: after a change of page it would
// unlock the wrong one and leave the waiting one disabled.
void LoginWindow::setBusy()
{
    currentPage()->setBusy();
    m_verifyTab->setEnabled(false);
    m_passwordTab->setEnabled(false);
}

void LoginWindow::setIdle()
{
    currentPage()->setIdle();
    m_verifyTab->setEnabled(true);
    m_passwordTab->setEnabled(true);
}

void LoginWindow::showToast(const QString &message)
{
    ToastWidget::showToast(this, message, kToastMs);
}

// The button stands for the whole state: it is off while a field is empty, and off during a
// request because setBusy disables its page. Return does not look at it, so this check has to.
void LoginWindow::simpleLogin()
{
    if (!m_passwordPage->loginButton()->isEnabled())
        return;
    setBusy();
    m_loginClient->Login(LoginData(m_passwordPage->account(), m_passwordPage->password(), false));
}

// The length is checked first, so Return on a short number brings the hint even while the button
// is off.
void LoginWindow::verifyLogin()
{
    const QString phone = m_verifyPage->account();
    if (phone.size() < 11) {
        showToast(loginText("IDS_PLEASE_ENTER_TRUE_PHONE_NUMER"));
        return;
    }
    if (!m_verifyPage->loginButton()->isEnabled())
        return;
    setBusy();
    m_verifyAccount = phone;
    m_loginClient->LoginWithVerifyCode(LoginVerifyData(phone, m_verifyPage->password()));
}

void LoginWindow::slotLoginNetError(int, const QString &)
{
    setIdle();
    showToast(loginText("IDS_NET_ERROR"));
}

void LoginWindow::slotVerifyLoginNetError()
{
    showToast(loginText("IDS_MSG_CODE_LOGIN_NET_ERROR"));
    setIdle();
}

// Code 0 with uid 0 becomes 1, while a reply with another code keeps its own. Both reply slots
// branch on this value, so an unusable reply takes the failure path and starts no session.
int LoginWindow::effectiveLoginCode(const LoginResponse &response)
{
    if (response.code == 0 && (response.uid == 0 || response.token.isEmpty())) {
        qWarning() << "LoginWindow: a login reply without uid or token is dropped";
        return kMissingIdentityCode;
    }
    return response.code;
}

void LoginWindow::showFailure(int code, const QString &msg)
{
    // The codes that log a main window out mean nothing before one exists, but the user
    // still needs to hear that the login failed.
    if (isNetworkErrorCode(code)) {
        showToast(httpErrorText(code, QString()));
        return;
    }
    // For kPasswordNotEncodable msg is already the text to show; the other codes get theirs from
    // httpErrorText.
    const QString shown = code == LoginData::kPasswordNotEncodable ? msg : httpErrorText(code, msg);
    handleHttpError(code, this, shown);
}

// On success the password is stored under the reply's phoneno, not the typed account, and sealed
// with that same phoneno, since readLoginInfo unseals with the stored account. Without a phoneno
// the old record stays. A failure keeps the typed account and drops the password. Only a failure
// unlocks the page, as success closes the window.
void LoginWindow::slotLoginResponse(const LoginResponse &response)
{
    const int code = effectiveLoginCode(response);
    if (code != 0) {
        setIdle();
        GlobalConfig::instance().SetLoginInfo(m_passwordPage->account(), QByteArray(), 0);
        showFailure(code, response.msg);
        return;
    }
    const QString password = m_passwordPage->password();
    if (!password.isEmpty() && !response.phoneno.isEmpty()) {
        GlobalConfig::instance().SetLoginInfo(response.phoneno, protectRememberedPassword(response.phoneno, password),
                                              1);
    }
    enterMainWindow(response);
}

void LoginWindow::slotVerifyLoginResponse(const VerifyCodeLoginResponse &resp)
{
    const int code = effectiveLoginCode(resp);
    // A refusal carries no phone number: the page's account stays remembered.
    const QString account = resp.phoneno.isEmpty() ? m_verifyAccount : resp.phoneno;
    if (code != 0) {
        setIdle();
        GlobalConfig::instance().SetLoginInfo(account, QByteArray(), 0);
        showFailure(code, resp.msg);
        return;
    }
    // The digest is sealed with the account it is stored under, and readLoginInfo demands the same
    // form when it reads flag 2 back. A digest of 31 digits leaves just the account, with flag 0.
    if (isPasswordDigest(resp.pwd)) {
        GlobalConfig::instance().SetLoginInfo(account, protectRememberedPassword(account, resp.pwd), 2);
    } else {
        // Remembered, it would be sent at every start and refused every time.
        qWarning() << "LoginWindow: the digest of the SMS-code login is not an MD5 digest; nothing is remembered";
        GlobalConfig::instance().SetLoginInfo(account, QByteArray(), 0);
    }
    enterMainWindow(resp);
}

// Anchored at both ends, so 31 or 33 digits fail and so does an empty text; upper and lower case
// both pass. The pattern is built once and shared by later calls.
bool LoginWindow::isPasswordDigest(const QString &digest)
{
    static const QRegularExpression md5Hex(QStringLiteral("^[0-9a-fA-F]{32}$"));
    return md5Hex.match(digest).hasMatch();
}

// A session of another account has to be destroyed before initFromLogin runs. A reply without a
// phoneno does not count as another account. If there is no zone frame, the camera preferences are
// skipped and the rest still applies.
void LoginWindow::applyLoginResponse(const LoginResponse &response)
{
    GlobalConfig &config = GlobalConfig::instance();
    config.SetNickName(response.nick_name);
    // A record left for another account would keep that account's folders.
    if (CurrentUserSession *session = CurrentUserSession::instance()) {
        if (!response.phoneno.isEmpty() && session->account() != response.phoneno)
            CurrentUserSession::destroy();
    }
    CurrentUserSession::initFromLogin(response);
    if (RoomWire::IZoneFrame *frame = ZoneFrameWrapper::instance()->zoneFrame()) {
        frame->setBeautyEnabled(config.GetFaceBeautyEnabled());
        frame->setMirror(config.GetFaceMirror());
    }
    Log::instance().SetUserInfo(response.uid, response.phoneno, response.nick_name);
}

// The user's set-up comes before the factory runs, so the session is in place while the main
// window is built. That window is shown before this one closes, as in tryAutoLogin, so that Qt
// does not quit in between.
void LoginWindow::enterMainWindow(const LoginResponse &response)
{
    applyLoginResponse(response);
    openMainWindow();
    close();
}

} // namespace OV
