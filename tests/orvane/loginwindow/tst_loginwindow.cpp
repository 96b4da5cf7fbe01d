// The login window against the sandbox's user service: a password login, what it remembers,
// and the automatic login with the remembered password.

#include "orvane/loginwindow/loginwindow.h"

#include "base/locale.h"
#include "base/widgets/toastwidget.h"
#include "orvane/common/currentusersession.h"
#include "orvane/common/globalconfig.h"
#include "orvane/common/passwordprotection.h"
#include "orvane/common/serverurllist.h"
#include "orvane/http/globalnetworkmanager.h"
#include "tests/support/sandboxprocess.h"

#include <QCheckBox>
#include <QCryptographicHash>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include <memory>

namespace {

const QString kTeacher = QStringLiteral("13800000001");
const QString kPassword = QStringLiteral("sandbox-pass");
const QString kLogin = QStringLiteral("/api/v1/user/login");

QString md5Hex(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toLatin1(), QCryptographicHash::Md5).toHex());
}

QStringList toastTexts(QWidget *window)
{
    QStringList texts;
    for (OV::ToastWidget *toast : window->findChildren<OV::ToastWidget *>()) {
        for (QLabel *label : toast->findChildren<QLabel *>())
            texts << label->text();
    }
    return texts;
}

} // namespace

class TestLoginWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void passwordLoginRemembersSealedPassword();
    void withoutAutoLoginOnlyTheAccountIsKept();
    void wrongPasswordShowsTheServerText();
    void emptyFieldsAskForBoth();
    void automaticLoginUsesTheRememberedPassword_data();
    void automaticLoginUsesTheRememberedPassword();

private:
    void fillAndClick(OV::LoginWindow &window, const QString &account, const QString &password);

    OV::Test::SandboxProcess m_sandbox;
    std::unique_ptr<OV::ServerUrlList> m_list;
};

void TestLoginWindow::initTestCase()
{
    QString error;
    QVERIFY2(m_sandbox.start(&error), qPrintable(error));
    OV::Locale::instance().Load(QStringLiteral(":/Locales/zh-CN.txt"));
    OV::ServerUrlList::instance().SetCurrentUrl(m_sandbox.baseUrl(0));
    m_list = std::make_unique<OV::ServerUrlList>(QStringList{m_sandbox.baseUrl(0)});
    OV::GlobalNetworkManager::instance()->setFailoverList(m_list.get());
    OV::GlobalNetworkManager::instance()->startThread();
}

void TestLoginWindow::cleanupTestCase()
{
    OV::GlobalNetworkManager::instance()->exitThread();
}

void TestLoginWindow::init()
{
    QVERIFY(m_sandbox.reset());
    OV::CurrentUserSession::destroy();
    OV::GlobalConfig::instance().SetLoginInfo(QString(), QByteArray(), 0);
}

void TestLoginWindow::fillAndClick(OV::LoginWindow &window, const QString &account, const QString &password)
{
    window.findChild<QLineEdit *>(QStringLiteral("accountEdit"))->setText(account);
    window.findChild<QLineEdit *>(QStringLiteral("passwordEdit"))->setText(password);
    QTest::mouseClick(window.findChild<QPushButton *>(QStringLiteral("loginButton")), Qt::LeftButton);
}

void TestLoginWindow::passwordLoginRemembersSealedPassword()
{
    OV::LoginWindow window;
    window.show();
    QSignalSpy loggedIn(&window, &OV::LoginWindow::loggedIn);
    fillAndClick(window, kTeacher, kPassword);
    QVERIFY(!window.findChild<QPushButton *>(QStringLiteral("loginButton"))->isEnabled());
    QTRY_COMPARE(loggedIn.count(), 1);
    QVERIFY(window.findChild<QPushButton *>(QStringLiteral("loginButton"))->isEnabled());

    QVERIFY(OV::CurrentUserSession::instance());
    QCOMPARE(OV::CurrentUserSession::instance()->uid(), 10001);
    QString account;
    QByteArray stored;
    int flag = 0;
    OV::GlobalConfig::instance().GetLoginInfo(account, stored, flag);
    QCOMPARE(account, kTeacher);
    QCOMPARE(flag, 1);
    QVERIFY(!stored.contains(kPassword.toUtf8()));
    QCOMPARE(OV::unprotectRememberedPassword(account, stored), kPassword);
    // The typed password does not stay in the window.
    QCOMPARE(window.findChild<QLineEdit *>(QStringLiteral("passwordEdit"))->text(), QString());
}

void TestLoginWindow::withoutAutoLoginOnlyTheAccountIsKept()
{
    OV::LoginWindow window;
    window.findChild<QCheckBox *>(QStringLiteral("autoLoginCheck"))->setChecked(false);
    QSignalSpy loggedIn(&window, &OV::LoginWindow::loggedIn);
    fillAndClick(window, kTeacher, kPassword);
    QTRY_COMPARE(loggedIn.count(), 1);
    QString account;
    QByteArray stored;
    int flag = -1;
    OV::GlobalConfig::instance().GetLoginInfo(account, stored, flag);
    QCOMPARE(account, kTeacher);
    QCOMPARE(stored, QByteArray());
    QCOMPARE(flag, 0);
}

void TestLoginWindow::wrongPasswordShowsTheServerText()
{
    OV::LoginWindow window;
    window.show();
    QSignalSpy loggedIn(&window, &OV::LoginWindow::loggedIn);
    fillAndClick(window, kTeacher, QStringLiteral("not-the-password"));
    QTRY_VERIFY(window.findChild<QPushButton *>(QStringLiteral("loginButton"))->isEnabled());
    QTRY_VERIFY(!toastTexts(&window).isEmpty());
    QCOMPARE(loggedIn.count(), 0);
    QCOMPARE(OV::CurrentUserSession::instance(), nullptr);
    QString account;
    QByteArray stored;
    int flag = -1;
    OV::GlobalConfig::instance().GetLoginInfo(account, stored, flag);
    QCOMPARE(flag, 0);
}

void TestLoginWindow::emptyFieldsAskForBoth()
{
    OV::LoginWindow window;
    window.show();
    fillAndClick(window, kTeacher, QString());
    QCOMPARE(toastTexts(&window),
             QStringList{OV::Locale::instance().GetStringFromID(QStringLiteral("IDS_LOGIN_EMPTY_ACCOUNT_OR_PWD"))});
    QTest::qWait(100);
    QCOMPARE(m_sandbox.requests(kLogin).size(), 0);
}

void TestLoginWindow::automaticLoginUsesTheRememberedPassword_data()
{
    QTest::addColumn<int>("flag");
    QTest::newRow("remembered password") << 1;
    QTest::newRow("remembered digest") << 2;
}

void TestLoginWindow::automaticLoginUsesTheRememberedPassword()
{
    QFETCH(int, flag);
    const QString secret = flag == 2 ? md5Hex(kPassword) : kPassword;
    OV::GlobalConfig::instance().SetLoginInfo(kTeacher, OV::protectRememberedPassword(kTeacher, secret), flag);
    OV::LoginWindow window;
    QSignalSpy loggedIn(&window, &OV::LoginWindow::loggedIn);
    window.tryAutoLogin();
    QCOMPARE(window.findChild<QLineEdit *>(QStringLiteral("accountEdit"))->text(), kTeacher);
    QTRY_COMPARE(loggedIn.count(), 1);
    const QJsonArray seen = m_sandbox.requests(kLogin);
    QCOMPARE(seen.size(), 1);
    const QJsonObject body = QJsonDocument::fromJson(seen.at(0).toObject().value("body").toString().toUtf8()).object();
    QCOMPARE(body.value("pwd").toString(), md5Hex(kPassword));
    // What is remembered afterwards is what was remembered before.
    QString account;
    QByteArray stored;
    int storedFlag = 0;
    OV::GlobalConfig::instance().GetLoginInfo(account, stored, storedFlag);
    QCOMPARE(storedFlag, flag);
    QCOMPARE(OV::unprotectRememberedPassword(account, stored), secret);
}

QTEST_MAIN(TestLoginWindow)
#include "tst_loginwindow.moc"
