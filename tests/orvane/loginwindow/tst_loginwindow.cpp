// The login window against the sandbox's user and update services: its pages and tabs, the
// busy state, what each login remembers, its failures, the start-up and the raise on request.

#include "orvane/loginwindow/loginwindow.h"

#include "base/appchannel.h"
#include "base/singleapplication.h"
#include "orvane/common/passwordprotection.h"
#include "orvane/http/httperrortext.h"
#include "orvane/loginwindow/autologinwindow.h"
#include "orvane/loginwindow/loginwidgets.h"
#include "orvane/loginwindow/updatechecker.h"
#include "tests/orvane/loginwindow/logintestsupport.h"

#include <QLabel>
#include <QStackedWidget>
#include <QtTest>

using namespace OV;
using namespace OV::Test;

namespace {

// Used both to set faults and to count requests, so a path that differs from the one the program
// asks for would make the counts come out as zero.
const QString kUpdateList = QStringLiteral("/client/classroom-pc/update_info");
const QString kHotfixInfo = QStringLiteral("/client/classroom-pc/hotfix/hotfix_info");
// The second account: the one remembered before a login, or the one a seal was made for, where a
// test needs somebody other than the teacher.
const QString kOther = QStringLiteral("13800000002");

// What the remembered record should hold after a login: nothing, the password, or the password's
// MD5 digest. In the rows below these go with the flags 0, 1 and 2.
enum class Secret { None, Password, Digest };

// A complete success reply, from which the named keys are taken out: loginReply({"uid"}) still
// says code 0 but does not tell who has logged in.
QJsonObject loginReply(const QStringList &without = {})
{
    QJsonObject reply{{"code", 0}, {"msg", "ok"}, {"uid", kTeacherUid}, {"phoneno", kTeacher},
                      {"token", "tok-test-1"}, {"nick_name", kTeacherNick}};
    for (const QString &key : without)
        reply.remove(key);
    return reply;
}

} // namespace

// Lets QTest store a Secret in a data column. The macro specialises a Qt template, so it must
// stand at global scope, outside the namespace above.
Q_DECLARE_METATYPE(Secret)

class TestLoginWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void builtWithTheSmsPageFirst();
    void accountFollowsTabSwitch();
    void shortNumberOnTheSmsPage();
    void busyWhileTheRequestIsOut();
    void whatALoginRemembers_data();
    void whatALoginRemembers();
    void droppedConnection_data();
    void droppedConnection();
    void enterWithDisabledButtonIsIgnored();

    void startUp_data();
    void startUp();
    void rememberedRecordWithoutAutoLogin_data();
    void rememberedRecordWithoutAutoLogin();
    void rememberedPasswordHandsOver();
    void resetLoginForgetsThePassword();
    void appShowRestoresAMinimisedWindow();

private:
    // A login window shown with the given page in front.
    LoginWindow *openWindow(int page);
    void login(LoginWindow *window, int page, const QString &account, const QString &secret);

    // Shared by all the tests; serves the user requests and, through the variable set in
    // initTestCase(), the update requests too.
    LoginSandbox m_sandbox;
};

void TestLoginWindow::initTestCase()
{
    applyProgramLooks();
    LogCapture::install();
    QString error;
    QVERIFY2(m_sandbox.start(&error), qPrintable(error));
    // Only possible after the start, when the sandbox's address is known, and needed before the
    // first window that checks for updates.
    qputenv(UpdateChecker::kUpdateHostVariable, m_sandbox->baseUrl().toUtf8());
}

void TestLoginWindow::cleanupTestCase()
{
    m_sandbox.stop();
    LogCapture::uninstall();
}

// The session, the remembered login and the log outlive a single test, so each is put back to
// empty here.
void TestLoginWindow::init()
{
    QVERIFY(m_sandbox->reset());
    // A session left by an earlier success would break the check that a refused login makes none.
    CurrentUserSession::destroy();
    // With no account and flag 0, a window opens with empty fields and does not log in by itself.
    // Tests that need a record write their own.
    GlobalConfig::instance().SetLoginInfo(QString(), QByteArray(), 0);
    // Keeps the search for secrets and for update messages to the lines of the current test.
    LogCapture::clear();
}

void TestLoginWindow::cleanup()
{
    closeAllWindows();
}

// The window deletes itself on close, so cleanup() frees it by closing it. Page 0 is in front from
// the start and needs no click. A test that expects the window to go away keeps the result in a
// QPointer.
LoginWindow *TestLoginWindow::openWindow(int page)
{
    auto *window = new LoginWindow;
    window->show();
    if (page != 0)
        QTest::mouseClick(window->tab(page), Qt::LeftButton);
    return window;
}

// Fills in the page and clicks its button, then returns while the request is still out. Both texts
// must not be empty: a disabled button would swallow the click and the caller would wait in vain.
void TestLoginWindow::login(LoginWindow *window, int page, const QString &account, const QString &secret)
{
    LoginBodyWidget *body = page == 0 ? static_cast<LoginBodyWidget *>(window->verifyPage()) : window->passwordPage();
    // The account may already be there, from the remembered record or the other tab, and typing
    // would add to it. The second field is taken to be empty.
    body->accountField()->edit()->clear();
    QTest::keyClicks(body->accountField()->edit(), account);
    QTest::keyClicks(body->secondField()->edit(), secret);
    QTest::mouseClick(body->loginButton(), Qt::LeftButton);
}

void TestLoginWindow::builtWithTheSmsPageFirst()
{
    LoginWindow *window = openWindow(0);
    QCOMPARE(window->objectName(), QStringLiteral("LoginWindow"));
    QCOMPARE(window->size(), QSize(332, 458));
    QCOMPARE(window->windowTitle(), QStringLiteral("岚栖"));
    QVERIFY(window->testAttribute(Qt::WA_DeleteOnClose));
    QVERIFY(window->closeButton());
    QVERIFY(!window->minimizeButton());
    QVERIFY(!window->windowIcon().isNull());
    QCOMPARE(window->pages()->currentIndex(), 0);
    QCOMPARE(window->pages()->currentWidget(), window->verifyPage());
    QCOMPARE(window->pages()->widget(1), window->passwordPage());
    QVERIFY(window->tab(0)->isChecked());
    QVERIFY(!window->tab(1)->isChecked());
    // The widths show which tab is checked: 96 pixels for the one in front, 56 for the other. They
    // swap when the tab changes.
    QCOMPARE(window->tab(0)->size(), QSize(96, 24));
    QCOMPARE(window->tab(1)->size(), QSize(56, 24));
    QVERIFY(window->findChild<QLabel *>(QStringLiteral("LoginTabButton_splitter")));
    // The user can type the number straight away, without clicking into the field.
    QCOMPARE(window->focusWidget(), static_cast<QWidget *>(window->verifyPage()->accountField()->edit()));
    QVERIFY(window->verifyPage()->loginButton()->isDefault());
    // 75 px down to the tabs, 90 px more to the fields, centred.
    const QPoint tabAt = window->tab(0)->mapTo(window->contentFrame(), QPoint());
    QCOMPARE(tabAt, QPoint(50, 75));
    const QPoint pageAt = window->pages()->mapTo(window->contentFrame(), QPoint());
    // 75 pixels above the tabs, 24 for their height and 90 below them put the pages at 189.
    QCOMPARE(pageAt.y(), 75 + 24 + 90);
    // Twice the left margin plus the width equals the frame's width only when both margins are
    // equal. Written this way, there is no halving that could round.
    QCOMPARE(pageAt.x() * 2 + window->pages()->width(), window->contentFrame()->width());

    // The look that matters: the checked tab is the wide one, the button grey until usable.
    const QColor disabled = colourAt(window, window->verifyPage()->loginButton(), {-90, 0});
    QCOMPARE(disabled.name(), QStringLiteral("#c6cacf"));
    saveGrab(window, QStringLiteral("login-sms.png"));

    QTest::mouseClick(window->tab(1), Qt::LeftButton);
    QCOMPARE(window->pages()->currentIndex(), 1);
    QCOMPARE(window->tab(1)->size(), QSize(96, 24));
    QCOMPARE(window->tab(0)->size(), QSize(56, 24));
    QVERIFY(window->tab(1)->isChecked());
    QVERIFY(!window->tab(0)->isChecked());
    // Each page has a login button of its own, so the default has to move along with the tab.
    QVERIFY(window->passwordPage()->loginButton()->isDefault());
    QTest::keyClicks(window->passwordPage()->accountField()->edit(), kTeacher);
    // Both fields are filled, so the button is enabled and must now show its other colour.
    QTest::keyClicks(window->passwordPage()->secondField()->edit(), kTeacherPassword);
    const QColor enabled = colourAt(window, window->passwordPage()->loginButton(), {-90, 0});
    QCOMPARE(enabled.name(), QStringLiteral("#3381ff"));
    saveGrab(window, QStringLiteral("login-password.png"));

    // Clicking the tab in front keeps it in front, and what was typed there.
    QTest::mouseClick(window->tab(1), Qt::LeftButton);
    // A plain checkable button would come unchecked on a second click, leaving no tab marked as
    // the one in front.
    QVERIFY(window->tab(1)->isChecked());
    QCOMPARE(window->tab(1)->size(), QSize(96, 24));
    QCOMPARE(window->pages()->currentIndex(), 1);
    QCOMPARE(window->passwordPage()->account(), kTeacher);
    QCOMPARE(window->passwordPage()->password(), kTeacherPassword);

    // Going back carries the teacher's number over to the SMS page. The fetch below needs it:
    // without a full number there would be a toast and no count.
    QTest::mouseClick(window->tab(0), Qt::LeftButton);
    // Holds the label at 59 for the comparison and the picture.
    window->verifyPage()->codeField()->setCountdownIntervalMs(3600 * 1000);
    QTest::mouseClick(window->verifyPage()->codeField()->sideButton(), Qt::LeftButton);
    QCOMPARE(window->verifyPage()->codeField()->sideButton()->text(), QStringLiteral("重新获取(59)"));
    saveGrab(window, QStringLiteral("login-sms-countdown.png"));
}

void TestLoginWindow::accountFollowsTabSwitch()
{
    LoginWindow *window = openWindow(0);
    QTest::keyClicks(window->verifyPage()->accountField()->edit(), QStringLiteral("  13800000001\t"));
    QTest::mouseClick(window->tab(1), Qt::LeftButton);
    // What moves to the other page is the account without its blanks, not the raw text of the
    // field.
    QCOMPARE(window->passwordPage()->accountField()->edit()->text(), kTeacher);
    QCOMPARE(window->focusWidget(), static_cast<QWidget *>(window->passwordPage()->accountField()->edit()));
    // The same must work in the other direction, and a new number replaces the one the SMS page
    // still holds.
    window->passwordPage()->accountField()->edit()->setText(QStringLiteral(" 13800000002 "));
    QTest::mouseClick(window->tab(0), Qt::LeftButton);
    QCOMPARE(window->verifyPage()->accountField()->edit()->text(), kOther);
}

void TestLoginWindow::shortNumberOnTheSmsPage()
{
    LoginWindow *window = openWindow(0);
    QTest::keyClicks(window->verifyPage()->accountField()->edit(), QStringLiteral("1380000000"));
    // No code typed: the button is disabled, and Return still tells what is wrong.
    QVERIFY(!window->verifyPage()->loginButton()->isEnabled());
    // The SMS page looks at the number before it looks at the button: ten digits give a toast even
    // though no login could start. On the password page a disabled button makes Return do nothing,
    // see enterWithDisabledButtonIsIgnored().
    QTest::keyClick(window->verifyPage()->accountField()->edit(), Qt::Key_Return);
    QCOMPARE(toastsOn(window), QStringList{QStringLiteral("请输入正确的手机号/3000")});
    saveGrab(window, QStringLiteral("login-toast.png"));
    // The toast is painted over the page: dark where it stands.
    auto *toast = window->findChild<ToastWidget *>();
    QVERIFY(toast);
    // Lightness runs from 0 to 255, so a value below 100 means the dark toast and not the light
    // page under it.
    QVERIFY(colourAt(window, toast, {-toast->width() / 2 + 4, 0}).lightness() < 100);
    QVERIFY(window->verifyPage()->isEnabled());

    // A login that does go out afterwards is the only one the service saw.
    QTest::keyClicks(window->verifyPage()->accountField()->edit(), QStringLiteral("1"));
    QTest::keyClicks(window->verifyPage()->secondField()->edit(), QStringLiteral("0000"));
    QTest::keyClick(window->verifyPage()->secondField()->edit(), Qt::Key_Return);
    // The page is disabled while the request is out, so its being enabled again means the answer
    // has been handled. The code is a refused one: the window has to stay open for the checks that
    // follow.
    QTRY_VERIFY(window->verifyPage()->isEnabled());
    QCOMPARE(m_sandbox.bodies(kCodeLoginPath).size(), 1);
    QCOMPARE(m_sandbox.bodies(kCodeLoginPath).at(0).value("phone").toString(), QStringLiteral("13800000001"));
}

void TestLoginWindow::busyWhileTheRequestIsOut()
{
    for (int page : {1, 0}) {
        // The delay keeps the answer away long enough to look at the busy state. It is set for the
        // path of the page under test, as the two logins use different ones.
        QVERIFY(m_sandbox->setFault(page == 0 ? kCodeLoginPath : kLoginPath, {{"delay_ms", 400}, {"count", 1}}));
        LoginWindow *window = openWindow(page);
        LoginBodyWidget *body = page == 0 ? static_cast<LoginBodyWidget *>(window->verifyPage()) : window->passwordPage();
        // Refused on purpose: after a success the window would close and its return to idle could
        // not be seen.
        login(window, page, kTeacher, page == 0 ? QStringLiteral("0000") : QStringLiteral("wrong"));
        QCOMPARE(body->loginButton()->text(), QStringLiteral("正在登录"));
        QVERIFY(!body->isEnabled());
        // The tabs are disabled as well, or the user could start a second login from the other
        // page while the first is under way.
        QVERIFY(!window->tab(0)->isEnabled());
        QVERIFY(!window->tab(1)->isEnabled());
        if (page == 1)
            saveGrab(window, QStringLiteral("login-busy.png"));
        QTRY_VERIFY(body->isEnabled());
        QCOMPARE(body->loginButton()->text(), QStringLiteral("登录"));
        QVERIFY(window->tab(0)->isEnabled());
        QVERIFY(window->tab(1)->isEnabled());
        QVERIFY(window->isVisible());
        // Deleted by hand because cleanup() runs only after both passes, and the second should
        // start without the first one's window.
        delete window;
    }
}

// Each row starts from the record of another account, so the columns tell what the login replaces.
// A success with a phone number stores the account and, if usable, its secret; a refusal stores
// the account tried and forgets the secret.
void TestLoginWindow::whatALoginRemembers_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("secret");
    QTest::addColumn<QJsonObject>("answer"); // empty: the sandbox's own answer
    QTest::addColumn<bool>("loggedIn");
    QTest::addColumn<QString>("account");   // of the record afterwards
    QTest::addColumn<Secret>("secretKept");
    QTest::addColumn<int>("flag");
    QTest::addColumn<QString>("toast");

    // The text for a reply that reports success but lacks the uid or the token: that is treated as
    // a failed login.
    const QString missing = QStringLiteral("账号缺失或者信息验证失败，请重新登录/3000");
    QTest::newRow("password, success with a phone")
        << 1 << kTeacherPassword << QJsonObject() << true << kTeacher << Secret::Password << 1 << QString();
    // The record made before the login (the other account's) stays as it was.
    QTest::newRow("password, success without a phone")
        << 1 << kTeacherPassword << loginReply({"phoneno"}) << true << kOther << Secret::Password << 1 << QString();
    // There is no password to keep after an SMS login, so the digest is remembered instead, and
    // flag 2 tells it apart from a password.
    QTest::newRow("SMS code, success")
        << 0 << kTeacherCode << QJsonObject() << true << kTeacher << Secret::Digest << 2 << QString();
    // The tried account takes the place of the earlier one, and that one's password goes with it.
    QTest::newRow("password refused")
        << 1 << QStringLiteral("not-it") << QJsonObject() << false << kTeacher << Secret::None << 0
        << QStringLiteral("用户名或密码错误/3000");
    QTest::newRow("SMS code refused, the account stays")
        << 0 << QStringLiteral("9753") << QJsonObject() << false << kTeacher << Secret::None << 0
        << QStringLiteral("验证码输入错误/3000");
    QTest::newRow("password, connection-failure code")
        << 1 << kTeacherPassword << QJsonObject{{"code", 4}, {"msg", "x"}} << false << kTeacher << Secret::None << 0
        << QStringLiteral("验证信息过期，请重新登录/3000");
    // Code 56 has no text of its own on this page, so the toast shows the number; the server's "x"
    // is not shown.
    QTest::newRow("SMS code, connection-failure code")
        << 0 << kTeacherCode << QJsonObject{{"code", 56}, {"msg", "x"}} << false << kTeacher << Secret::None << 0
        << QStringLiteral("未知错误:56/3000");
    // For code 120 the server's own message is shown, unlike the small codes above.
    QTest::newRow("server message above the table")
        << 1 << kTeacherPassword << QJsonObject{{"code", 120}, {"msg", "账号已停用"}} << false << kTeacher
        << Secret::None << 0 << QStringLiteral("账号已停用/3000");
    QTest::newRow("reply without uid")
        << 1 << kTeacherPassword << loginReply({"uid"}) << false << kTeacher << Secret::None << 0 << missing;
    QTest::newRow("reply without token")
        << 0 << kTeacherCode << loginReply({"token"}) << false << kTeacher << Secret::None << 0 << missing;
    QJsonObject longDigest = loginReply();
    // The reply's pwd is where the digest comes from. One of 10,000 characters must not spoil the
    // login: the user gets in and only the secret is left out, with flag 0.
    longDigest.insert("pwd", QString(10000, QLatin1Char('a')));
    QTest::newRow("SMS code, digest of 10,000 characters")
        << 0 << kTeacherCode << longDigest << true << kTeacher << Secret::None << 0 << QString();
    QJsonObject notHex = loginReply();
    // Replaces the first two of the 32 characters, so the length is still right and only the check
    // for hexadecimal digits can turn it down.
    notHex.insert("pwd", QString(QStringLiteral("zz") + md5Hex(kTeacherPassword).mid(2)));
    QTest::newRow("SMS code, digest not hexadecimal")
        << 0 << kTeacherCode << notHex << true << kTeacher << Secret::None << 0 << QString();
}

void TestLoginWindow::whatALoginRemembers()
{
    QFETCH(int, page);
    QFETCH(QString, secret);
    QFETCH(QJsonObject, answer);
    QFETCH(bool, loggedIn);
    QFETCH(QString, account);
    QFETCH(Secret, secretKept);
    QFETCH(int, flag);
    QFETCH(QString, toast);

    // Someone else was remembered before.
    GlobalConfig::instance().SetLoginInfo(kOther, protectRememberedPassword(kOther, kTeacherPassword), 1);
    if (!answer.isEmpty())
        QVERIFY(m_sandbox->setFault(page == 0 ? kCodeLoginPath : kLoginPath, {{"body", answer}}));
    // Stands in for the main window and notes how it was called. It must be installed before the
    // login, whose success opens the main window.
    MainWindowStub mainWindow;
    mainWindow.install();
    // After a success the window deletes itself; the QPointer then turns null, which the test
    // waits for below.
    QPointer<LoginWindow> window = openWindow(page);
    login(window, page, kTeacher, secret);

    if (loggedIn) {
        QTRY_COMPARE(mainWindow.calls, 1);
        // The user was set up before the main window was made.
        QCOMPARE(mainWindow.uidAtCall, kTeacherUid);
        QVERIFY(!mainWindow.tokenAtCall.isEmpty());
        QVERIFY(mainWindow.last && mainWindow.last->isVisible());
        QVERIFY(mainWindow.last->testAttribute(Qt::WA_DeleteOnClose));
        QTRY_VERIFY(!window);
        QCOMPARE(CurrentUserSession::instance()->nickName(), kTeacherNick);
        QCOMPARE(GlobalConfig::instance().GetNickName(), kTeacherNick);
    } else {
        // The toast comes last on the way back from a refusal, so the checks after it need no
        // waiting of their own.
        QTRY_COMPARE(toastsOn(window), QStringList{toast});
        QVERIFY(window->isVisible());
        QVERIFY(window->pages()->currentWidget()->isEnabled());
        QCOMPARE(mainWindow.calls, 0);
        // A refused login, or a reply lacking its uid or token, must not leave a session behind.
        QCOMPARE(CurrentUserSession::instance(), nullptr);
    }

    const Remembered record = remembered();
    QCOMPARE(record.account, account);
    QCOMPARE(record.flag, flag);
    const QString expected = secretKept == Secret::Password ? kTeacherPassword
        : secretKept == Secret::Digest                      ? md5Hex(kTeacherPassword)
                                                            : QString();
    // Opened with the record's own account, because the seal belongs to it: in the row without a
    // phone number that is the other account. A record without a secret gives an empty text.
    QCOMPARE(unprotectRememberedPassword(record.account, record.stored), expected);
    // The text alone would not show that it was stored sealed, hence the separate look at the
    // bytes.
    if (secretKept != Secret::None)
        QVERIFY(PasswordProtection::isSealed(record.stored));

    // Nothing secret in clear, on disk or in the log.
    const QByteArray file = settingsFileBytes();
    QVERIFY(!file.contains(kTeacherPassword.toUtf8()));
    QVERIFY(!file.contains(md5Hex(kTeacherPassword).toUtf8()));
    // Also holds what was typed, so a refused password or code counts as a leak too.
    QStringList secrets{kTeacherPassword, md5Hex(kTeacherPassword), secret};
    // There is a session only after a success; its token then comes from the sandbox or from
    // loginReply(), and the fixed one is added below in either case.
    if (CurrentUserSession::instance())
        secrets << CurrentUserSession::instance()->token();
    secrets << QStringLiteral("tok-test-1");
    const QString leak = secretInLog(secrets);
    QVERIFY2(leak.isEmpty(), qPrintable(leak));
}

void TestLoginWindow::droppedConnection_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("toast");
    // The two pages word the same failure differently, so the text also shows which login reported
    // it.
    QTest::newRow("password") << 1 << "网络错误，请检查网络/3000";
    QTest::newRow("SMS code") << 0 << "验证码登录网络错误，请检查网络/3000";
}

void TestLoginWindow::droppedConnection()
{
    QFETCH(int, page);
    QVERIFY(m_sandbox->setFault(page == 0 ? kCodeLoginPath : kLoginPath, {{"drop", true}}));
    MainWindowStub mainWindow;
    mainWindow.install();
    LoginWindow *window = openWindow(page);
    login(window, page, kTeacher, page == 0 ? kTeacherCode : kTeacherPassword);
    QFETCH(QString, toast);
    QTRY_COMPARE(toastsOn(window), QStringList{toast});
    // After a lost connection the page and the tabs have to come back, or the user could only
    // close the window.
    QVERIFY(window->pages()->currentWidget()->isEnabled());
    QVERIFY(window->tab(0)->isEnabled());
    QCOMPARE(mainWindow.calls, 0);
}

// On the password page Return with a missing password does nothing at all: no busy state, no
// toast, no request.
void TestLoginWindow::enterWithDisabledButtonIsIgnored()
{
    LoginWindow *window = openWindow(1);
    QTest::keyClicks(window->passwordPage()->accountField()->edit(), kTeacher);
    QTest::keyClick(window->passwordPage()->accountField()->edit(), Qt::Key_Return);
    QVERIFY(window->passwordPage()->isEnabled());
    QCOMPARE(window->passwordPage()->loginButton()->text(), QStringLiteral("登录"));
    QCOMPARE(toastsOn(window), QStringList());
    // The next login is the first the service sees.
    QTest::keyClicks(window->passwordPage()->secondField()->edit(), QStringLiteral("x"));
    QTest::keyClick(window->passwordPage()->secondField()->edit(), Qt::Key_Return);
    // The wrong password brings exactly one toast, and the single recorded request shows that the
    // first Return sent none.
    QTRY_COMPARE(toastsOn(window).size(), 1);
    QCOMPARE(m_sandbox.bodies(kLoginPath).size(), 1);
}

// The checks run one after the other: the update list first, and the hot fix only when the list
// was read and holds nothing newer. Whatever they find in these rows, the window must show in the
// end.
void TestLoginWindow::startUp_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("updateList"); // empty: none on the server
    QTest::addColumn<QJsonObject>("updateFault");
    QTest::addColumn<int>("updateRequests");
    QTest::addColumn<int>("hotfixRequests");
    QTest::addColumn<QString>("logLine");
    QTest::newRow("noCheckUpdate") << QStringList{"noCheckUpdate"} << QByteArray() << QJsonObject() << 0 << 0
                                   << QString();
    QTest::newRow("no update list (404)")
        << QStringList() << QByteArray() << QJsonObject() << 1 << 0 << "CheckUpdate: no update info";
    // A 500 is logged as a failure with its code, while the 404 above simply means that nothing is
    // published. Neither goes on to the hot-fix check.
    QTest::newRow("update list fails otherwise")
        << QStringList() << QByteArray() << QJsonObject{{"status", 500}} << 1 << 0
        << "CheckUpdate: failed, code: 4 msg:";
    // Nothing newer: the hot-fix check follows; none is published, and the window shows.
    QTest::newRow("up to date, no hot fix")
        << QStringList() << QByteArray(R"({"latestVer":"2.0.2.13","installer":"setup.exe","patches":[]})")
        << QJsonObject() << 1 << 1 << QString();
}

void TestLoginWindow::startUp()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, updateList);
    QFETCH(QJsonObject, updateFault);
    QFETCH(int, updateRequests);
    QFETCH(int, hotfixRequests);
    QFETCH(QString, logLine);
    // Removes what an earlier row has published, so a row without a list really gets the 404 it
    // expects.
    QVERIFY(m_sandbox->control(QStringLiteral("update_clear")).toObject().value("ok").toBool());
    if (!updateList.isEmpty())
        QVERIFY(m_sandbox->putUpdateFile(QStringLiteral("update_info"), updateList));
    if (!updateFault.isEmpty())
        QVERIFY(m_sandbox->setFault(kUpdateList, updateFault));
    // openFirst() takes the arguments as a map. "noCheckUpdate" counts by being there; its value
    // stays empty.
    QMap<QString, QString> parsed;
    for (const QString &argument : arguments)
        parsed.insert(argument, QString());
    QPointer<LoginWindow> window = LoginWindow::openFirst(parsed);
    if (updateRequests == 0) {
        // Shown at once, nothing asked of the update server.
        QVERIFY(window->isVisible());
        QCOMPARE(window->updateChecker(), nullptr);
    } else {
        // While the check is out the window exists but stays hidden, so the user does not begin a
        // login that an update would interrupt.
        QVERIFY(!window->isVisible());
        QTRY_VERIFY(window->isVisible());
        const QStringList lines = LogCapture::lines();
        // Only the start of the line is compared, as the failure line goes on after "msg:".
        if (!logLine.isEmpty())
            QVERIFY2(std::any_of(lines.begin(), lines.end(),
                                 [&](const QString &line) { return line.startsWith(logLine); }),
                     qPrintable(lines.join('\n')));
    }
    QCOMPARE(m_sandbox->requests(kUpdateList).size(), updateRequests);
    QCOMPARE(m_sandbox->requests(kHotfixInfo).size(), hotfixRequests);
    // Activation needs a real window system.
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        QTRY_VERIFY(window->isActiveWindow());
    // init() has left no remembered login, so the plain login window has to be the one that opens.
    QCOMPARE(topLevels<AutoLoginWindow>().size(), 0);
}

// Each row is a record that must not log in by itself: the secret cannot be opened, or the flag
// does not fit it. The account is still good enough to fill in.
void TestLoginWindow::rememberedRecordWithoutAutoLogin_data()
{
    QTest::addColumn<QByteArray>("stored");
    // A QVariant, so that a row can also store a flag that is no number.
    QTest::addColumn<QVariant>("flag");
    QTest::newRow("flag 0") << QByteArray() << QVariant(0);
    // A genuine seal, but made for the other account while the record names the teacher. Opening
    // it under the wrong account must fail.
    QTest::newRow("sealed for another account")
        << protectRememberedPassword(kOther, kTeacherPassword) << QVariant(1);
    QTest::newRow("garbage after the seal's tag") << QByteArray("ov1:\x01\x02garbage-bytes") << QVariant(1);
    // The text has a zero byte in it, so the length is given: fourteen bytes, without the
    // terminator. Built from the pointer alone, the array would end after the first byte.
    QTest::newRow("garbage bytes") << QByteArray("\xff\x00\x13 not sealed", int(sizeof("\xff\x00\x13 not sealed")) - 1) << QVariant(2);
    // The secret is fine here; the unknown flag alone has to prevent the login.
    QTest::newRow("flag 7") << protectRememberedPassword(kTeacher, kTeacherPassword) << QVariant(7);
    QTest::newRow("flag not a number") << protectRememberedPassword(kTeacher, kTeacherPassword) << QVariant("one");
    // Flag 2 promises a digest, but the seal holds the password itself, which must not be sent as
    // if it were one.
    QTest::newRow("flag 2 with a plain password")
        << protectRememberedPassword(kTeacher, kTeacherPassword) << QVariant(2);
}

void TestLoginWindow::rememberedRecordWithoutAutoLogin()
{
    QFETCH(QByteArray, stored);
    QFETCH(QVariant, flag);
    writeRawRecord(kTeacher, stored, flag);
    QPointer<LoginWindow> window = LoginWindow::openFirst({{QStringLiteral("noCheckUpdate"), QString()}});
    QVERIFY(window && window->isVisible());
    // Both pages get the account, so the user only has to add the secret, whichever way of logging
    // in is chosen.
    QCOMPARE(window->verifyPage()->account(), kTeacher);
    QCOMPARE(window->passwordPage()->account(), kTeacher);
    QCOMPARE(topLevels<AutoLoginWindow>().size(), 0);
    // A login after it is the first request the service sees.
    login(window, 1, kTeacher, QStringLiteral("x"));
    // The one recorded request must be this login. One sent by itself at the start would make it
    // two, or put another digest first.
    QTRY_COMPARE(toastsOn(window).size(), 1);
    QCOMPARE(m_sandbox.bodies(kLoginPath).size(), 1);
    // The password leaves the program as its MD5 digest; "x" is never sent as typed.
    QCOMPARE(m_sandbox.bodies(kLoginPath).at(0).value("pwd").toString(), md5Hex(QStringLiteral("x")));
}

// The counterpart of the rows above: a seal that opens under its own account, with flag 1. The
// login window hands over to the automatic login and deletes itself.
void TestLoginWindow::rememberedPasswordHandsOver()
{
    GlobalConfig::instance().SetLoginInfo(kTeacher, protectRememberedPassword(kTeacher, kTeacherPassword), 1);
    QPointer<LoginWindow> window = LoginWindow::openFirst({{QStringLiteral("noCheckUpdate"), QString()}});
    QTRY_VERIFY(!window);
    const QList<AutoLoginWindow *> autoLogins = topLevels<AutoLoginWindow>();
    QCOMPARE(autoLogins.size(), 1);
    QVERIFY(autoLogins.at(0)->isVisible());
    // The automatic login sends its request unasked; nothing is typed or clicked in this test.
    QTRY_COMPARE(m_sandbox.bodies(kLoginPath).size(), 1);
    QCOMPARE(m_sandbox.bodies(kLoginPath).at(0).value("phone").toString(), kTeacher);
}

// For a user who is sent back to the login: the account stays in both pages and in the record,
// while the secret is wiped and the flag set to 0, so the next start does not log in by itself.
void TestLoginWindow::resetLoginForgetsThePassword()
{
    GlobalConfig::instance().SetLoginInfo(kTeacher, protectRememberedPassword(kTeacher, kTeacherPassword), 1);
    LoginWindow *window = openWindow(0);
    window->resetLogin(QStringLiteral("已在其他设备登录"));
    QCOMPARE(window->verifyPage()->account(), kTeacher);
    QCOMPARE(window->passwordPage()->account(), kTeacher);
    QCOMPARE(toastsOn(window), QStringList{QStringLiteral("已在其他设备登录/3000")});
    const Remembered record = remembered();
    QCOMPARE(record.account, kTeacher);
    QCOMPARE(record.flag, 0);
    QCOMPARE(record.stored, QByteArray());

    // Without a message nothing is shown; without an account nothing is written.
    GlobalConfig::instance().SetLoginInfo(QString(), QByteArray(), 0);
    LoginWindow *fresh = openWindow(0);
    fresh->resetLogin(QString());
    QCOMPARE(toastsOn(fresh), QStringList());
    QCOMPARE(fresh->verifyPage()->account(), QString());
}

// A second start of the program sends "app_show" to the one already running. The window has to
// come back for this message and for no other, whether it is minimised or hidden.
void TestLoginWindow::appShowRestoresAMinimisedWindow()
{
    // The process id keeps two runs of this test on one machine from finding each other.
    const QString key = QStringLiteral("tst_loginwindow_%1").arg(QCoreApplication::applicationPid());
    SingleApplication *single = SingleApplication::create(key);
    QVERIFY(!single->isRunning());
    QSignalSpy messages(single, &SingleApplication::messageAvailable);
    LoginWindow *window = openWindow(0);
    window->slotMinimize();
    QTRY_VERIFY(window->isMinimized());

    QVERIFY(AppChannel::SendAppMsg(key, QStringLiteral("something else")));
    // Waits until the unrelated message has arrived. Without it, the check that the window is
    // still minimised could pass merely because nothing had been delivered yet.
    QTRY_COMPARE(messages.count(), 1);
    QVERIFY(window->isMinimized());

    QVERIFY(AppChannel::SendAppMsg(key, QStringLiteral("app_show")));
    QTRY_COMPARE(messages.count(), 2);
    QTRY_VERIFY(!window->isMinimized());
    QVERIFY(window->isVisible());

    // A hidden window is shown.
    window->hide();
    QVERIFY(AppChannel::SendAppMsg(key, QStringLiteral("app_show")));
    QTRY_VERIFY(window->isVisible());
    delete window;
    // Ended by hand, as cleanup() only closes windows and would leave the instance and its key
    // behind.
    SingleApplication::destroy();
}

QTEST_MAIN(TestLoginWindow)
#include "tst_loginwindow.moc"
