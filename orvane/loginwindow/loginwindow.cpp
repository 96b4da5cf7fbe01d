#include "orvane/loginwindow/loginwindow.h"

#include "base/locale.h"
#include "base/singleapplication.h"
#include "orvane/common/currentusersession.h"
#include "orvane/common/globalconfig.h"
#include "orvane/common/passwordprotection.h"
#include "orvane/common/serverconfig.h"
#include "orvane/http/loginhttphelper.h"
#include "orvane/http/ui/httperrorpresenter.h"
#include "orvane/loginwindow/updatechecker.h"
#include "base/log.h"
#include "base/widgets/toastwidget.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtDebug>

namespace OV {

LoginWindow::LoginWindow(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("LoginWindow"));
    const Locale &locale = Locale::instance();
    setWindowTitle(locale.GetStringFromID(QStringLiteral("IDS_APP_NAME")));

    m_account = new QLineEdit(this);
    m_account->setObjectName(QStringLiteral("accountEdit"));
    m_account->setPlaceholderText(locale.GetStringFromID(QStringLiteral("IDS_PLEASE_INPUT_PHONE_NUM")));
    m_password = new QLineEdit(this);
    m_password->setObjectName(QStringLiteral("passwordEdit"));
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setPlaceholderText(locale.GetStringFromID(QStringLiteral("IDS_PLEASE_INPUT_PASSWORD")));
    m_login = new QPushButton(locale.GetStringFromID(QStringLiteral("IDS_LOGIN")), this);
    m_login->setObjectName(QStringLiteral("loginButton"));
    m_remember = new QCheckBox(locale.GetStringFromID(QStringLiteral("IDS_AUTO_LOGIN")), this);
    m_remember->setObjectName(QStringLiteral("autoLoginCheck"));
    m_remember->setChecked(true);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_account);
    layout->addWidget(m_password);
    layout->addWidget(m_remember);
    layout->addWidget(m_login);
    resize(400, 300);

    m_loginClient = new LoginHttpHelper(this);
    connect(m_loginClient, &LoginHttpHelper::signal_loginResponse, this, &LoginWindow::onLoginResponse);
    connect(m_loginClient, &LoginHttpHelper::signal_loginNetworkError, this, &LoginWindow::onLoginNetworkError);
    connect(m_login, &QPushButton::clicked, this, &LoginWindow::onLoginClicked);
    connect(m_password, &QLineEdit::returnPressed, this, &LoginWindow::onLoginClicked);

    if (SingleApplication *single = SingleApplication::instance())
        connect(single, &SingleApplication::messageAvailable, this, &LoginWindow::onAppMessage);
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

void LoginWindow::checkUpdate()
{
    if (!m_updateChecker) {
        m_updateChecker = new UpdateChecker(this);
        connect(m_updateChecker, &UpdateChecker::sig_checkUpdateSucceed, this, &LoginWindow::slotCheckUpdateSucceed);
        connect(m_updateChecker, &UpdateChecker::sig_checkUpdateFailed, this, &LoginWindow::slotCheckUpdateFailed);
        connect(m_updateChecker, &UpdateChecker::checkHotfixSucceed, this, &LoginWindow::onCheckHotfixSucceed);
        connect(m_updateChecker, &UpdateChecker::checkHotfixFailed, this, &LoginWindow::onCheckHotfixFailed);
    }
    m_updateChecker->checkUpdate(ServerConfig::instance().GetEnv());
}

void LoginWindow::slotCheckUpdateSucceed(bool needUpdate)
{
    if (needUpdate) {
        close();
        return;
    }
    m_updateChecker->checkHotfix();
}

void LoginWindow::slotCheckUpdateFailed(int code, const QString &msg)
{
    if (code == 5)
        qInfo() << "CheckUpdate: no update info";
    else
        qCritical().noquote() << "CheckUpdate: failed, code: " + QString::number(code) + " msg:" + msg;
    showForLogin();
}

void LoginWindow::onCheckHotfixSucceed(bool needUpdate)
{
    if (needUpdate) {
        close();
        return;
    }
    showForLogin();
}

void LoginWindow::onCheckHotfixFailed()
{
    showForLogin();
}

void LoginWindow::showForLogin()
{
    show();
    activateWindow();
    tryAutoLogin();
}

void LoginWindow::tryAutoLogin()
{
    QString account;
    QByteArray stored;
    int flag = 0;
    GlobalConfig::instance().GetLoginInfo(account, stored, flag);
    if (account.isEmpty())
        return;
    m_account->setText(account);
    if (flag != 1 && flag != 2)
        return;
    const QString password = unprotectRememberedPassword(account, stored);
    // Another user's or a damaged record: the user types the password again.
    if (password.isEmpty())
        return;
    startLogin(account, password, flag == 2);
}

void LoginWindow::onLoginClicked()
{
    const QString account = m_account->text().trimmed();
    const QString password = m_password->text();
    if (account.isEmpty() || password.isEmpty()) {
        ToastWidget::showToast(this, Locale::instance().GetStringFromID(QStringLiteral("IDS_LOGIN_EMPTY_ACCOUNT_OR_PWD")),
                               3000);
        return;
    }
    startLogin(account, password, false);
}

void LoginWindow::startLogin(const QString &account, const QString &password, bool alreadyHashed)
{
    if (!m_login->isEnabled())
        return;
    m_pendingPassword = password;
    m_pendingFlag = alreadyHashed ? 2 : 1;
    setLoginBusy(true);
    m_loginClient->Login(LoginData(account, password, alreadyHashed));
}

void LoginWindow::setLoginBusy(bool busy)
{
    const Locale &locale = Locale::instance();
    m_login->setEnabled(!busy);
    m_login->setText(locale.GetStringFromID(busy ? QStringLiteral("IDS_LOGINNING") : QStringLiteral("IDS_LOGIN")));
}

void LoginWindow::onLoginResponse(const LoginResponse &response)
{
    setLoginBusy(false);
    const QString password = m_pendingPassword;
    m_pendingPassword.clear();
    if (response.code != 0) {
        // Token codes mean nothing before a login; every other code is shown.
        if (!isNetworkErrorCode(response.code))
            handleHttpError(response.code, this, response.msg);
        return;
    }
    const QString account = response.phoneno.isEmpty() ? m_account->text().trimmed() : response.phoneno;
    CurrentUserSession::destroy();
    CurrentUserSession::initFromLogin(response);
    GlobalConfig::instance().SetNickName(response.nick_name);
    if (m_remember->isChecked())
        GlobalConfig::instance().SetLoginInfo(account, protectRememberedPassword(account, password), m_pendingFlag);
    else
        GlobalConfig::instance().SetLoginInfo(account, QByteArray(), 0);
    Log::instance().SetUserInfo(response.uid, account, response.nick_name);
    m_password->clear();
    ToastWidget::showToast(this, Locale::instance().GetStringFromID(QStringLiteral("IDS_SUCCEED")), 3000);
    emit loggedIn();
}

void LoginWindow::onLoginNetworkError()
{
    setLoginBusy(false);
    m_pendingPassword.clear();
    ToastWidget::showToast(this, Locale::instance().GetStringFromID(QStringLiteral("IDS_NET_ERROR")), 3000);
}

} // namespace OV
