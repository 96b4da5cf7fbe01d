// The automatic login window against the sandbox's user service and the room stand-in: what
// it sends, its states, the set-up of the user, the delayed main window, the way back to a
// login window, the close button and the avatar.

#include "orvane/loginwindow/autologinwindow.h"

#include "base/log.h"
#include "base/loguploadrecord.h"
#include "base/lottie/lottieview.h"
#include "base/widgets/labels.h"
#include "orvane/common/passwordprotection.h"
#include "orvane/common/room/zoneframewrapper.h"
#include "orvane/http/loginhttphelper.h"
#include "orvane/loginwindow/loginwidgets.h"
#include "sdk/roomwire/roomwirecontrol.h"
#include "tests/orvane/loginwindow/logintestsupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

using namespace OV;
using namespace OV::Test;

namespace {

// Drives AutoLoginWindow through login requests to the sandbox and checks its states, what it
// sends, and which window follows it. Before each case init stores a remembered login for kTeacher
// and empties the captured log. A case then shapes the answer with setFault, using bodies from
// loginReply where a field must be missing, opens the window and polls its state. Factories stand
// in for the main window, so its opening can be counted and timed. Afterwards cleanup deletes the
// windows and searches the log for passwords and tokens.
QJsonObject loginReply(const QStringList &without = {})
{
    QJsonObject reply{{"code", 0}, {"msg", "ok"}, {"uid", kTeacherUid}, {"phoneno", kTeacher},
                      {"token", "tok-test-2"}, {"nick_name", kTeacherNick}};
    for (const QString &key : without)
        reply.remove(key);
    return reply;
}

// Keeps the order of the calls, so a test can compare positions to see which call came first.
QStringList callsOf(RoomWire::IZoneFrame *frame)
{
    QStringList calls;
    for (const std::string &call : RoomWire::Control::callLog(frame))
        calls << QString::fromStdString(call);
    return calls;
}

} // namespace

// One sandbox, one log and one room frame serve the whole run; what a case changes in them has to
// be undone by init, cleanup or the case itself.
class TestAutoLoginWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void builtWithoutSending();
    void flagDecidesTheDigest_data();
    void flagDecidesTheDigest();
    void networkFailureOffersRetry();
    void successSetsUpTheUserAndOpensLater();
    void refusalGoesBackToTheLoginWindow_data();
    void refusalGoesBackToTheLoginWindow();
    void closeButtonOpensNothing_data();
    void closeButtonOpensNothing();
    void avatarPicture_data();
    void avatarPicture();

private:
    AutoLoginWindow *openWindow(const QString &password, int flag, const QString &account = kTeacher);

    LoginSandbox m_sandbox;
    // The log is stopped in cleanupTestCase, before this member's destructor removes the folder.
    QTemporaryDir m_logDir;
    // Borrowed from ZoneFrameWrapper, not owned; not to be used after cleanupTestCase has called
    // uninit.
    RoomWire::IZoneFrame *m_frame = nullptr;
};

void TestAutoLoginWindow::initTestCase()
{
    // The cases compare texts, and colours that come from the style sheet, so both must be loaded
    // before any window is built.
    applyProgramLooks();
    QVERIFY(m_logDir.isValid());
    Log &log = Log::instance();
    log.SetFilePrefix(QStringLiteral("Classroom"));
    log.SetLogFolder(m_logDir.path());
    // Names a file that is never put into the new folder, so no uploader can be started from here.
    log.SetUploaderProgram(m_logDir.filePath(QStringLiteral("no-uploader")));
    log.Start();
    LogCapture::install();
    // The frame is fetched from the wrapper only after init has succeeded.
    QVERIFY(ZoneFrameWrapper::instance()->init());
    m_frame = ZoneFrameWrapper::instance()->zoneFrame();
    QVERIFY(m_frame);
    QString error;
    QVERIFY2(m_sandbox.start(&error), qPrintable(error));
}

// Stops the network before the room wrapper, and takes the log capture away before the log itself,
// the reverse of the set-up.
void TestAutoLoginWindow::cleanupTestCase()
{
    m_sandbox.stop();
    ZoneFrameWrapper::instance()->uninit();
    ZoneFrameWrapper::destroyInstance();
    LogCapture::uninstall();
    Log::instance().Stop();
}

void TestAutoLoginWindow::init()
{
    // The cases expect exact request counts starting from one, which rests on this reset.
    QVERIFY(m_sandbox->reset());
    CurrentUserSession::destroy();
    // Gives every case a record with flag 1 and a stored password, so a case can tell whether the
    // window kept or cleared it.
    GlobalConfig::instance().SetLoginInfo(kTeacher, protectRememberedPassword(kTeacher, kTeacherPassword), 1);
    GlobalConfig::instance().SetAvatar(QString());
    LogCapture::clear();
}

// The windows go first, so lines logged while they are destroyed are searched too. The digest
// counts as a secret like the password, because with flag 2 it is sent as it is and is enough to
// log in. The prefix tok- covers the token of loginReply as well as those the sandbox hands out.
void TestAutoLoginWindow::cleanup()
{
    closeAllWindows();
    const QString leak = secretInLog({kTeacherPassword, md5Hex(kTeacherPassword), QStringLiteral("tok-")});
    QVERIFY2(leak.isEmpty(), qPrintable(leak));
}

// The window deletes itself when closed, so callers keep the result in a QPointer; one that is
// still open at the end is deleted by cleanup.
AutoLoginWindow *TestAutoLoginWindow::openWindow(const QString &password, int flag, const QString &account)
{
    auto *window = new AutoLoginWindow(account, password, flag);
    window->show();
    window->login();
    return window;
}

void TestAutoLoginWindow::builtWithoutSending()
{
    // Lives on the stack although WA_DeleteOnClose is set, so it must not be closed in this
    // function: Qt would then delete an object that the scope owns.
    AutoLoginWindow window(kTeacher, kTeacherPassword, 1);
    window.show();
    QCOMPARE(window.objectName(), QStringLiteral("AutoLoginWindow"));
    QCOMPARE(window.size(), QSize(332, 458));
    QCOMPARE(window.windowTitle(), QStringLiteral("岚栖"));
    QVERIFY(window.testAttribute(Qt::WA_DeleteOnClose));
    QVERIFY(window.closeButton());
    QVERIFY(!window.minimizeButton());
    // The state reads LoggingIn before anything is sent, so it cannot tell whether a request is
    // out; the hidden message label can.
    QCOMPARE(window.state(), int(AutoLoginWindow::LoggingIn));
    QVERIFY(!window.messageLabel()->isVisible());
    QCOMPARE(window.messageLabel()->objectName(), QStringLiteral("AutoLoginWindow_msg"));
    QCOMPARE(window.avatar()->size(), QSize(100, 100));
    QCOMPARE(window.animation()->filePath(), QStringLiteral(":/Image/Login/logining.json"));
    QCOMPARE(window.animation()->flags(), LottieView::AutoPlay | LottieView::FixedSize);
    QCOMPARE(window.retryButton(), nullptr);
    QCOMPARE(window.closeDelayTimer()->interval(), 500);
    QVERIFY(!window.closeDelayTimer()->isActive());

    // Sending starts with login(); nothing before.
    QSignalSpy replies(window.loginClient(), &LoginHttpHelper::signal_loginResponse);
    window.login();
    QVERIFY(window.messageLabel()->isVisible());
    QCOMPARE(window.messageLabel()->text(), QStringLiteral("登录中"));
    QTRY_COMPARE(replies.count(), 1);
    QCOMPARE(m_sandbox.bodies(kLoginPath).size(), 1);
}

// The three rows pass different text but must put the same digest on the wire. If flag 2 were
// digested again, the sandbox would see the digest of a digest and the comparison would fail.
void TestAutoLoginWindow::flagDecidesTheDigest_data()
{
    QTest::addColumn<int>("flag");
    QTest::addColumn<QString>("password");
    QTest::newRow("flag 2: the digest as it is") << 2 << md5Hex(kTeacherPassword);
    QTest::newRow("flag 1: the password, digested") << 1 << kTeacherPassword;
    QTest::newRow("flag 0: the password, digested") << 0 << kTeacherPassword;
}

void TestAutoLoginWindow::flagDecidesTheDigest()
{
    QFETCH(int, flag);
    QFETCH(QString, password);
    MainWindowStub mainWindow;
    mainWindow.install();
    QPointer<AutoLoginWindow> window = openWindow(password, flag);
    // The main window comes last in a login, so by now the request has been recorded.
    QTRY_COMPARE(mainWindow.calls, 1);
    const QList<QJsonObject> sent = m_sandbox.bodies(kLoginPath);
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent.at(0).value("phone").toString(), kTeacher);
    QCOMPARE(sent.at(0).value("pwd").toString(), md5Hex(kTeacherPassword));
}

void TestAutoLoginWindow::networkFailureOffersRetry()
{
    // The client tries once more by itself, so both attempts fail.
    QVERIFY(m_sandbox->setFault(kLoginPath, {{"drop", true}, {"count", 2}}));
    MainWindowStub mainWindow;
    mainWindow.install();
    // Taken before the window opens, to show below that a network failure leaves the remembered
    // login alone.
    const Remembered before = remembered();
    QPointer<AutoLoginWindow> window = openWindow(kTeacherPassword, 1);
    QVERIFY(window->animation()->isVisible());
    QTRY_COMPARE(window->state(), int(AutoLoginWindow::NetError));

    QLabel *message = window->messageLabel();
    QCOMPARE(message->text(), QStringLiteral("网络连接超时"));
    // The style sheet picks the message colour by this property, so it has to change together with
    // the text.
    QCOMPARE(message->property("state").toString(), QStringLiteral("neterror"));
    QVERIFY(message->isVisible());
    QPushButton *retry = window->retryButton();
    QVERIFY(retry && retry->isVisible());
    QCOMPARE(retry->size(), QSize(98, 36));
    QCOMPARE(retry->objectName(), QStringLiteral("CommonBtn1"));
    QCOMPARE(retry->text(), QStringLiteral("重试"));
    QVERIFY(!window->animation()->isVisible());
    // Checked apart from visibility, since a hidden animation could go on running.
    QVERIFY(!window->animation()->isPlaying());
    // The style sheet's colour for the state, not the default text colour.
    QCOMPARE(message->palette().color(QPalette::WindowText).name(), QStringLiteral("#ff4d4f"));
    // The button is 98 by 36, so its centre is at x 48; 40 to the left gives x 8, which samples
    // the background beside the text and not a letter.
    const QColor button = colourAt(window, retry, {-40, 0});
    QCOMPARE(button.name(), QStringLiteral("#3381ff"));
    saveGrab(window, QStringLiteral("autologin-neterror.png"));

    // Nothing made, nothing forgotten.
    QCOMPARE(CurrentUserSession::instance(), nullptr);
    const Remembered after = remembered();
    QCOMPARE(after.account, before.account);
    QCOMPARE(after.stored, before.stored);
    QCOMPARE(after.flag, 1);
    QCOMPARE(mainWindow.calls, 0);
    const QList<QJsonObject> first = m_sandbox.bodies(kLoginPath);
    QCOMPARE(first.size(), 2);

    // The click is delivered directly, so the changes below are checked without waiting. The fault
    // covered two requests and both are used up, so this attempt gets through.
    QTest::mouseClick(retry, Qt::LeftButton);
    QCOMPARE(window->state(), int(AutoLoginWindow::LoggingIn));
    QVERIFY(window->animation()->isVisible());
    QVERIFY(window->animation()->isPlaying());
    QVERIFY(!retry->isVisible());
    QCOMPARE(message->text(), QStringLiteral("登录中"));
    QCOMPARE(message->property("state").toString(), QStringLiteral("logining"));
    QTRY_COMPARE(mainWindow.calls, 1);
    const QList<QJsonObject> all = m_sandbox.bodies(kLoginPath);
    QCOMPARE(all.size(), 3);
    // Two failed attempts and the retry make three. The third body equals the first, so the retry
    // did not digest the password a second time.
    QCOMPARE(all.at(2), first.at(0));
}

void TestAutoLoginWindow::successSetsUpTheUserAndOpensLater()
{
    // The two switches are set opposite to what the end of the case writes, so the calls expected
    // below must come from these settings. The old nickname must likewise give way to the one in
    // the reply.
    GlobalConfig::instance().SetFaceBeautyEnabled(false);
    GlobalConfig::instance().SetFaceMirror(true);
    GlobalConfig::instance().SetNickName(QStringLiteral("old name"));
    RoomWire::Control::clearCallLog(m_frame);
    // Holds the reply back for 300 ms, leaving time to take the picture and connect to the reply
    // signal while the window is still logging in.
    QVERIFY(m_sandbox->setFault(kLoginPath, {{"delay_ms", 300}, {"count", 1}}));
    MainWindowStub mainWindow;
    mainWindow.install();
    QPointer<AutoLoginWindow> window = openWindow(kTeacherPassword, 1);
    saveGrab(window, QStringLiteral("autologin-logging.png"));
    QVERIFY(window->animation()->isPlaying());

    QElapsedTimer sinceReply;
    bool timerArmed = false;
    // Qt runs slots in the order they were connected. This one comes after the window's own, so it
    // sees the delay timer as the window left it in the same emission.
    connect(window->loginClient(), &LoginHttpHelper::signal_loginResponse, this, [&] {
        sinceReply.start();
        timerArmed = window->closeDelayTimer()->isActive() && window->closeDelayTimer()->interval() == 500;
    });
    qint64 openedAfterMs = -1;
    bool windowOpenAtCall = false;
    // Replaces the factory that install() set, to note the time and whether the login window is
    // still open. The stub stays for its counter, and its destructor removes this factory too.
    LoginWindow::setMainWindowFactory([&] {
        openedAfterMs = sinceReply.elapsed();
        windowOpenAtCall = window && window->isVisible();
        ++mainWindow.calls;
        return new QWidget;
    });

    QTRY_COMPARE(window->state(), int(AutoLoginWindow::LoggedIn));
    QVERIFY(timerArmed);
    // The reply only arms the 500 ms delay, so the user can be inspected here before any main
    // window exists.
    QCOMPARE(mainWindow.calls, 0);
    // Set up at the reply, before the main window.
    const CurrentUserSession *user = CurrentUserSession::instance();
    QVERIFY(user);
    QCOMPARE(user->uid(), kTeacherUid);
    QCOMPARE(user->account(), kTeacher);
    QCOMPARE(user->nickName(), kTeacherNick);
    QVERIFY(user->token().startsWith(QStringLiteral("tok-")));
    QCOMPARE(GlobalConfig::instance().GetNickName(), kTeacherNick);
    const QStringList calls = callsOf(m_frame);
    QVERIFY2(calls.indexOf(QStringLiteral("setBeautyEnabled(0)")) >= 0, qPrintable(calls.join(' ')));
    // A missing setMirror gives -1, which is below the position just checked, so this line proves
    // both that the call was made and that it came second.
    QVERIFY(calls.indexOf(QStringLiteral("setMirror(1)")) > calls.indexOf(QStringLiteral("setBeautyEnabled(0)")));
    QVector<LogUploadRecord::UploadRecord> rows;
    QVERIFY(Log::instance().uploadRecords()->GetAllRecords(rows));
    QVERIFY(!rows.isEmpty());
    // The newest upload record must carry the user of this login.
    QCOMPARE(rows.last().uid, QString::number(kTeacherUid));
    QCOMPARE(rows.last().userPhoneNum, kTeacher);
    QCOMPARE(rows.last().userName, kTeacherNick);

    QTRY_COMPARE(mainWindow.calls, 1);
    // 470 instead of 500 leaves room for an early tick: Qt's default coarse timers keep within 5
    // percent, which is 25 ms here.
    QVERIFY2(openedAfterMs >= 470, qPrintable(QString::number(openedAfterMs)));
    // It closes as the main window opens.
    QVERIFY(windowOpenAtCall);
    // Closing may delete the window at once or on a later turn of the event loop, so both a null
    // pointer and a hidden window count as closed.
    QVERIFY(!window || !window->isVisible());
    QTRY_VERIFY(!window);
    QCOMPARE(mainWindow.calls, 1);
    // The remembered login is what it was.
    QCOMPARE(remembered().flag, 1);
    // The settings outlive the case, so they are put back for the ones that follow.
    GlobalConfig::instance().SetFaceBeautyEnabled(true);
    GlobalConfig::instance().SetFaceMirror(false);
}

// A reply with code 0 is still refused when its token or uid is missing, and with code 95 the
// server's own message is shown. The toast column holds text and milliseconds, as toastsOn returns
// them.
void TestAutoLoginWindow::refusalGoesBackToTheLoginWindow_data()
{
    QTest::addColumn<QString>("account");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QJsonObject>("answer"); // empty: the sandbox's own
    QTest::addColumn<QString>("toast");
    QTest::newRow("wrong password") << kTeacher << "changed-since" << QJsonObject() << "用户名或密码错误/3000";
    QTest::newRow("fifteen-digit account") << "138000000011234" << kTeacherPassword << QJsonObject()
                                           << "账号错误，请输入正确的账号/3000";
    QTest::newRow("reply without token") << kTeacher << kTeacherPassword << loginReply({"token"})
                                         << "账号缺失或者信息验证失败，请重新登录/3000";
    QTest::newRow("reply without uid") << kTeacher << kTeacherPassword << loginReply({"uid"})
                                       << "账号缺失或者信息验证失败，请重新登录/3000";
    QTest::newRow("server message above the table")
        << kTeacher << kTeacherPassword << QJsonObject{{"code", 95}, {"msg", "服务维护中"}} << "服务维护中/3000";
}

void TestAutoLoginWindow::refusalGoesBackToTheLoginWindow()
{
    QFETCH(QString, account);
    QFETCH(QString, password);
    QFETCH(QJsonObject, answer);
    QFETCH(QString, toast);
    // init stored the record for kTeacher; it is rewritten for the row's account, so the cleared
    // password and flag below are a change made by the window.
    GlobalConfig::instance().SetLoginInfo(account, protectRememberedPassword(account, password), 1);
    if (!answer.isEmpty())
        QVERIFY(m_sandbox->setFault(kLoginPath, {{"body", answer}}));
    MainWindowStub mainWindow;
    mainWindow.install();
    QPointer<AutoLoginWindow> window = openWindow(password, 1, account);
    QTRY_COMPARE(topLevels<LoginWindow>().size(), 1);
    LoginWindow *login = topLevels<LoginWindow>().at(0);
    QVERIFY(login->isVisible());
    QTRY_VERIFY(!window);
    // The account is filled in on both pages, so the user only has to enter the secret again.
    QCOMPARE(login->verifyPage()->account(), account);
    QCOMPARE(login->passwordPage()->account(), account);
    QCOMPARE(toastsOn(login), QStringList{toast});
    const Remembered record = remembered();
    QCOMPARE(record.account, account);
    // A refusal keeps the account but drops the flag from 1 to 0 and empties the password, so the
    // refused login is not remembered any more. A network failure changes none of this.
    QCOMPARE(record.flag, 0);
    QCOMPARE(record.stored, QByteArray());
    QCOMPARE(CurrentUserSession::instance(), nullptr);
    QCOMPARE(mainWindow.calls, 0);
    QCOMPARE(topLevels<AutoLoginWindow>().size(), 0);
}

void TestAutoLoginWindow::closeButtonOpensNothing_data()
{
    QTest::addColumn<QJsonObject>("fault");
    QTest::addColumn<int>("closeIn");
    // The delay keeps the window in LoggingIn long enough to be closed there.
    QTest::newRow("logging in") << QJsonObject{{"delay_ms", 300}, {"count", 1}} << int(AutoLoginWindow::LoggingIn);
    QTest::newRow("network error") << QJsonObject{{"drop", true}, {"count", 2}} << int(AutoLoginWindow::NetError);
    QTest::newRow("logged in") << QJsonObject() << int(AutoLoginWindow::LoggedIn);
}

void TestAutoLoginWindow::closeButtonOpensNothing()
{
    QFETCH(QJsonObject, fault);
    QFETCH(int, closeIn);
    if (!fault.isEmpty())
        QVERIFY(m_sandbox->setFault(kLoginPath, fault));
    MainWindowStub mainWindow;
    mainWindow.install();
    // Built by hand, not with openWindow, because the delay must be lengthened before login() is
    // called.
    QPointer<AutoLoginWindow> window = new AutoLoginWindow(kTeacher, kTeacherPassword, 1);
    // The close comes first, however slow the machine.
    window->closeDelayTimer()->setInterval(60 * 1000);
    window->show();
    window->login();
    // For the first row this is true at once, as the window starts in LoggingIn; the wait for the
    // request count below is what shows that the request has gone out.
    QTRY_COMPARE(window->state(), closeIn);
    // The request is at the sandbox before the close, so the count below shows nothing more goes out.
    const int sent = closeIn == AutoLoginWindow::NetError ? 2 : 1;
    QTRY_COMPARE(m_sandbox->requests(kLoginPath).size(), sent);
    // Taken before the click, because the window may no longer exist after it.
    QPointer<LoginHttpHelper> client = window->loginClient();
    QPointer<QTimer> delay = window->closeDelayTimer();
    QTest::mouseClick(window->closeButton(), Qt::LeftButton);
    QVERIFY(!window || !window->isVisible());
    if (delay)
        QVERIFY(!delay->isActive());
    // With the window go its client and its timer: no answer or tick can reach it any more.
    QTRY_VERIFY(!window);
    QVERIFY(!client);
    QVERIFY(!delay);
    // With its client gone, nothing more went out.
    QCOMPARE(m_sandbox->requests(kLoginPath).size(), sent);
    QCOMPARE(mainWindow.calls, 0);
    // Closing by hand differs from a refusal: no login window takes its place.
    QCOMPARE(topLevels<LoginWindow>().size(), 0);
    QCOMPARE(topLevels<AutoLoginWindow>().size(), 0);
}

void TestAutoLoginWindow::avatarPicture_data()
{
    QTest::addColumn<QString>("avatarText");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("expected"); // a file name, or empty for the built-in picture
    // Every name contains the empty text, so without a check for it this row would wrongly pick
    // photo_abc.png.
    QTest::newRow("nothing remembered") << "" << QStringList{"photo_abc.png"} << "";
    QTest::newRow("no data folder") << "abc" << QStringList() << "";
    QTest::newRow("no file holds the text") << "abc" << QStringList{"photo_xyz.png"} << "";
    QTest::newRow("case counts") << "abc" << QStringList{"photo_ABC.png"} << "";
    // other.png comes first in the list, so simply taking the first file in the folder would not
    // pass.
    QTest::newRow("the file that holds it") << "abc" << QStringList{"other.png", "photo_abc.png"} << "photo_abc.png";
}

void TestAutoLoginWindow::avatarPicture()
{
    QFETCH(QString, avatarText);
    QFETCH(QStringList, files);
    QFETCH(QString, expected);
    const QString folder = CurrentUserSession::userDataDirFor(kTeacher);
    // Clears what the previous row left. The folder is made again only inside the loop, so a row
    // without files also has no folder.
    QDir(folder).removeRecursively();
    for (const QString &name : files) {
        QVERIFY(QDir().mkpath(folder));
        QImage picture(8, 8, QImage::Format_RGB32);
        picture.fill(Qt::red);
        QVERIFY(picture.save(folder + QLatin1Char('/') + name));
    }
    GlobalConfig::instance().SetAvatar(avatarText);

    // Both attempts fail, so no login succeeds and no user record is made; the window stays open
    // in NetError while its picture is checked.
    QVERIFY(m_sandbox->setFault(kLoginPath, {{"drop", true}, {"count", 2}}));
    QPointer<AutoLoginWindow> window = new AutoLoginWindow(kTeacher, kTeacherPassword, 1);
    QCOMPARE(window->avatarPath(),
             expected.isEmpty() ? QString::fromLatin1(AutoLoginWindow::kDefaultAvatar) : folder + QLatin1Char('/') + expected);
    // The folder is found, not made, and so is no user's record.
    QCOMPARE(CurrentUserSession::instance(), nullptr);
    // Asking for the avatar must not create the folder: it exists only if this row wrote a file.
    QCOMPARE(QFileInfo::exists(folder), !files.isEmpty());
    window->show();
    window->login();
    QTRY_COMPARE(window->state(), int(AutoLoginWindow::NetError));
    QCOMPARE(CurrentUserSession::instance(), nullptr);
    // The picture is on the label once scaled.
    QTRY_VERIFY(!window->avatar()->pixmap(Qt::ReturnByValue).isNull());
}

// Real widgets, fonts and a style sheet are used, so this test needs a full QApplication.
QTEST_MAIN(TestAutoLoginWindow)
#include "tst_autologinwindow.moc"
