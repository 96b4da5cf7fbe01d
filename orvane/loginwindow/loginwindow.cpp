#include "orvane/loginwindow/loginwindow.h"

#include "base/locale.h"
#include "base/singleapplication.h"
#include "orvane/common/globalconfig.h"
#include "orvane/common/serverconfig.h"
#include "orvane/loginwindow/updatechecker.h"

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

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_account);
    layout->addWidget(m_password);
    layout->addWidget(m_login);
    resize(400, 300);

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
    QByteArray password;
    int flag = 0;
    GlobalConfig::instance().GetLoginInfo(account, password, flag);
    if (!account.isEmpty())
        m_account->setText(account);
    // The automatic-login window, which uses the remembered password, comes with the login
    // windows; until then the user logs in by hand.
}

} // namespace OV
