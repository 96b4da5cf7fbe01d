#include "orvane/loginwindow/loginwindow.h"

#include "base/locale.h"
#include "base/singleapplication.h"

#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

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

} // namespace OV
