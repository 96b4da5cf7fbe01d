// The main window against the sandbox: the per-login services it starts, its fit to the
// screen, every road out of a login, the conversion-failure box and the nick-name prompt.

#include "base/appchannel.h"
#include "base/lottie/commonloadingview.h"
#include "base/singleapplication.h"
#include "base/widgets/commontitlebar.h"
#include "orvane/common/diskspacemanager.h"
#include "base/widgets/custommsgbox.h"
#include "orvane/http/httperrortext.h"
#include "orvane/http/ui/httperrorpresenter.h"
#include "orvane/mainwindow/filesystem/filesystemtablemodel.h"
#include "base/widgets/about/aboutdlg.h"
#include "orvane/mainwindow/mainwindow.h"
#include "orvane/mainwindow/nav/contentwidget.h"
#include "orvane/mainwindow/nav/mainwindowpages.h"
#include "orvane/mainwindow/nav/navmenuwidget.h"
#include "orvane/mainwindow/nav/navnamedbutton.h"
#include "orvane/mainwindow/nav/navwidget.h"
#include "orvane/mainwindow/nav/usersettingwidget.h"
#include "orvane/mainwindow/screenfit.h"
#include "orvane/websocket/globalwebsocketmanager.h"
#include "tests/orvane/mainwindow/mainwindowtestsupport.h"
#include "tests/support/classroomwindowclose.h"

#include <QPushButton>
#include <QStackedWidget>
#include <QStandardPaths>

using namespace OV;
using namespace OV::Test;

// Runs a MainWindow against a local sandbox server and checks what the user, the service and the
// push host would see. A test builds its window with makeWindow(), provokes one event, then looks
// at the window and session singletons, at the requests and push messages the sandbox has
// recorded, and at the login window that may follow. The singletons outlive a test, so init() sets
// up a known server, screen and login before a test or data row, and cleanup() deletes the windows
// before it ends the session. Results that arrive over the network are polled for, not read at
// once.
class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void fitRows_data();
    void fitRows();
    void perLoginServices();
    void logoutRoads_data();
    void logoutRoads();
    void closeButtonEndsTheLogin();
    void reloginAfter401();
    void fileTransFailed_data();
    void fileTransFailed();
    void clearCacheLoadingView();
    void pagesAndGrabs();
    void nickNamePrompt_data();
    void nickNamePrompt();
    void logoutWhileInClass_data();
    void logoutWhileInClass();
    void appShow_data();
    void appShow();
    void pushLoginRetried();

private:
    // One login window, shown, with `toast` (none when empty) on it.
    void checkLoginWindowShows(const QString &toast);
    QJsonArray pushReceived(int msgid);
    bool pushLoggedIn();
    QPointer<MainWindow> makeWindow();

    LoginSandbox m_sandbox;
};

void TestMainWindow::initTestCase()
{
    // Test mode comes first, so that paths looked up through QStandardPaths from here on are the
    // test locations and not the user's own.
    QStandardPaths::setTestModeEnabled(true);
    applyProgramLooks();
    LogCapture::install();
    QString error;
    QVERIFY2(m_sandbox->start(&error, {QStringLiteral("--push-port"), QStringLiteral("0")}), qPrintable(error));
    ServerUrlList::instance().SetCurrentUrl(m_sandbox->baseUrl(0));
    // Static, because the network manager is handed only a pointer: the list has to outlive this
    // function, until cleanupTestCase() takes it away again.
    static ServerUrlList list(QStringList{m_sandbox->baseUrl(0)});
    GlobalNetworkManager::instance()->setFailoverList(&list);
    GlobalNetworkManager::instance()->startThread();
    // The sandbox was started with push port 0, so the address can only be put together
    // afterwards, from the port it reports.
    GlobalWebSocketManager::instance()->setServerAddress(QStringLiteral("127.0.0.1:%1/").arg(m_sandbox->pushPort()));
}

void TestMainWindow::init()
{
    QVERIFY(m_sandbox->reset());
    // Messages left by an earlier test must go, or its log-out message could satisfy this test's
    // wait for message 103.
    m_sandbox->control(QStringLiteral("push"), {{"cmd", "clear"}});
    LogCapture::clear();
    // A roomy screen at factor 1 gives the 1020 x 664 window whatever machine the test runs on;
    // tests about the fit set their own screen afterwards.
    ScreenFit::setScreenForTest(QSize(1920, 1040), 1.0f);
    setFitToScreen(false);
    QVERIFY(loginTeacher());
}

void TestMainWindow::cleanup()
{
    // The main window's pop-ups are top-level windows it owns: guarded, as deleting one
    // window may delete the next.
    QList<QPointer<QWidget>> windows;
    for (QWidget *widget : QApplication::topLevelWidgets())
        windows << widget;
    // The guard turns null when a window has already gone with its owner, and deleting null does
    // nothing.
    for (const QPointer<QWidget> &widget : windows)
        delete widget.data();
    // The session goes after the windows, so that their destructors still run with a user present.
    CurrentUserSession::destroy();
    QTRY_VERIFY(!MainWindow::instance());
    // An empty size and a zero factor drop the pretended screen, so the real one counts again.
    ScreenFit::setScreenForTest(QSize(), 0.0f);
    setFitToScreen(false);
}

void TestMainWindow::cleanupTestCase()
{
    LogCapture::uninstall();
    // The network thread ends before the failover list is withdrawn, so it never runs without the
    // list it was started with.
    GlobalNetworkManager::instance()->exitThread();
    GlobalNetworkManager::instance()->setFailoverList(nullptr);
}

// Expects exactly one login window and compares the whole list of toasts, so a second message
// fails as well as a wrong one. A failed check returns from this helper only, not from the test,
// which is why callers make it their last step.
void TestMainWindow::checkLoginWindowShows(const QString &toast)
{
    const QList<LoginWindow *> logins = topLevels<LoginWindow>();
    QCOMPARE(logins.size(), 1);
    QTRY_VERIFY(logins.first()->isVisible());
    const QStringList toasts = toastsOn(logins.first());
    if (toast.isEmpty())
        QVERIFY2(toasts.isEmpty(), qPrintable(toasts.join('|')));
    else
        QCOMPARE(toasts, QStringList{toast + QStringLiteral("/3000")});
}

// Reads back the messages with this id that reached the push host. An answer without a message
// list becomes an empty array, so the call can be polled until something arrives.
QJsonArray TestMainWindow::pushReceived(int msgid)
{
    return m_sandbox->control(QStringLiteral("push"), {{"cmd", "received"}, {"msgid", msgid}})
        .toObject()
        .value("messages")
        .toArray();
}

// Asks the push host, not the program, whether the teacher's uid is among those logged in. Tests
// wait for this before anything that travels over the push channel in either direction.
bool TestMainWindow::pushLoggedIn()
{
    return m_sandbox->control(QStringLiteral("push"), {{"cmd", "state"}})
        .toObject()
        .value("uids")
        .toArray()
        .contains(kTeacherUid);
}

// The window has no parent and deletes itself when the login ends, so callers hold a QPointer: its
// turning null is how they see the end. Where the window survives a test, cleanup() deletes it.
QPointer<MainWindow> TestMainWindow::makeWindow()
{
    QPointer<MainWindow> window = new MainWindow(nullptr);
    window->show();
    return window;
}

void TestMainWindow::fitRows_data()
{
    QTest::addColumn<QSize>("available");
    QTest::addColumn<float>("factor");
    QTest::addColumn<bool>("highDpi");
    QTest::addColumn<QSize>("windowSize");
    QTest::addColumn<bool>("highDpiAfter");
    QTest::addColumn<int>("height540");
    QTest::addColumn<int>("length910");

    QTest::newRow("fits") << QSize(1920, 1040) << 1.0f << true << QSize(1020, 664) << true << 540 << 910;
    // At factor 1.5 the 1020 x 664 design needs 1530 x 996, more than 1366 x 728. The window then
    // takes the whole available area and the scaling setting is switched off. The expected lengths
    // agree with 540 x 728 / 664 = 592.05, cut to 592, and 910 x 1.5 = 1365.
    QTest::newRow("too small, scaling on") << QSize(1366, 728) << 1.5f << true << QSize(1366, 728) << false << 592
                                           << 1365;
    // With scaling already off the same screen has room for the unscaled 1020 x 664, so nothing is
    // adjusted and the design lengths come back as they are.
    QTest::newRow("too small, scaling off") << QSize(1366, 728) << 1.5f << false << QSize(1020, 664) << false << 540
                                            << 910;
}

void TestMainWindow::fitRows()
{
    QFETCH(QSize, available);
    QFETCH(float, factor);
    QFETCH(bool, highDpi);
    // Screen and setting have to be in place before the window is built. The setting is read back
    // afterwards, because in the middle row making the window turns it from true to false.
    ScreenFit::setScreenForTest(available, factor);
    GlobalConfig::instance().SetHighDpiScaling(highDpi);

    QPointer<MainWindow> window = makeWindow();
    QTEST(window->size(), "windowSize");
    QTEST(GlobalConfig::instance().GetHighDpiScaling(), "highDpiAfter");
    QTEST(fitDesignHeight(540), "height540");
    QTEST(fitLength(910), "length910");
}

void TestMainWindow::perLoginServices()
{
    QPointer<MainWindow> window = makeWindow();
    QCOMPARE(MainWindow::instance(), window.data());
    QCOMPARE(httpErrorMainWindow(), window.data());
    QTRY_VERIFY_WITH_TIMEOUT(!m_sandbox->requests(QStringLiteral("/api/v1/user/keepalive")).isEmpty(), 15000);
    QTRY_VERIFY_WITH_TIMEOUT(!m_sandbox->requests(QStringLiteral("/api/v1/netdisk/cd_pc")).isEmpty(), 15000);
    // The push channel logs in as this user.
    QTRY_VERIFY_WITH_TIMEOUT(pushLoggedIn(), 15000);
    // The log was emptied in init(), so a count of one means that this window reported its
    // renderer once. The second renderer line is not polled for: it has to be there by the time
    // the first one is.
    QTRY_VERIFY(LogCapture::lines().filter(QStringLiteral("Global Renderer: ")).size() == 1);
    QCOMPARE(LogCapture::lines().filter(QStringLiteral("QtQuick Renderer:")).size(), 1);
    // The server's time comes with the keep-alive answer.
    QTRY_VERIFY_WITH_TIMEOUT(!LogCapture::lines().filter(QStringLiteral("server_now_ts")).isEmpty(), 15000);
}

void TestMainWindow::logoutRoads_data()
{
    QTest::addColumn<QString>("road");
    QTest::addColumn<QString>("toast");
    // An empty toast means that the login window must come up without any message: the user asked
    // for this log-out and needs no explanation.
    QTest::newRow("menu") << "menu" << QString();
    QTest::newRow("forced by push 150") << "push" << ids("IDS_FORCE_LOGOUT_CLASSROOM");
    QTest::newRow("relogin refused") << "relogin" << ids("IDS_LOGIN_TOKEN_EXPIRED");
    QTest::newRow("service code 4") << "code4" << httpErrorText(4, QString());
}

void TestMainWindow::logoutRoads()
{
    QFETCH(QString, road);
    QFETCH(QString, toast);
    QPointer<MainWindow> window = makeWindow();
    // Needed on all four roads: the forced log-out comes in over the push channel, and the log-out
    // message checked at the end goes out over it.
    QTRY_VERIFY_WITH_TIMEOUT(pushLoggedIn(), 15000);

    if (road == QLatin1String("menu")) {
        window->doLogout();
    } else if (road == QLatin1String("push")) {
        const QJsonObject answer =
            m_sandbox->control(QStringLiteral("push"), {{"cmd", "notify"}, {"kind", "forced_logout"}}).toObject();
        // Separates a sandbox that failed to send the notice from a program that failed to act on
        // it.
        QVERIFY2(answer.value("ok").toBool(), QJsonDocument(answer).toJson());
    } else if (road == QLatin1String("relogin")) {
        // The service answers the login request itself with code 3, so the silent relogin fails
        // and has to end in a log-out.
        QVERIFY(m_sandbox->setFault(kLoginPath, {{"body", QJsonObject{{"code", 3}, {"msg", "wrong password"}}}}));
        window->relogin();
    } else {
        // The error goes straight to the handler, with no request behind it.
        handleHttpError(4, nullptr, QString());
    }

    // From here the roads share their checks. The window's end is waited for, but the singletons
    // are read at once: they must already be cleared when the window is gone.
    QTRY_VERIFY_WITH_TIMEOUT(window.isNull(), 15000);
    QVERIFY(!MainWindow::instance());
    QVERIFY(!CurrentUserSession::instance());
    QVERIFY(!httpErrorMainWindow());
    // The log-out message went while the user was still known: it names the uid.
    QTRY_VERIFY_WITH_TIMEOUT(!pushReceived(103).isEmpty(), 10000);
    QVERIFY(pushReceived(103).first().toObject().value("body").toString().contains(QString::number(kTeacherUid)));
    checkLoginWindowShows(toast);
}

void TestMainWindow::closeButtonEndsTheLogin()
{
    QPointer<MainWindow> window = makeWindow();
    // Without a logged-in push channel the window could close before there is a way to send the
    // log-out message awaited below.
    QTRY_VERIFY_WITH_TIMEOUT(pushLoggedIn(), 15000);
    window->close();
    QTRY_VERIFY(window.isNull());
    QVERIFY(!MainWindow::instance());
    QVERIFY(!CurrentUserSession::instance());
    QTRY_VERIFY_WITH_TIMEOUT(!pushReceived(103).isEmpty(), 10000);
    // No login window: with its last window gone the program ends.
    QVERIFY(topLevels<LoginWindow>().isEmpty());
}

void TestMainWindow::reloginAfter401()
{
    QPointer<MainWindow> window = makeWindow();
    QSignalSpy succeeded(window.data(), &MainWindow::reloginSucceed);
    // The window's own first listing must be over. Otherwise it could use up the single 401 set
    // below, and the relogin would not come from cdRoot().
    QTRY_VERIFY_WITH_TIMEOUT(!m_sandbox->requests(QStringLiteral("/api/v1/netdisk/cd_pc")).isEmpty(), 15000);
    // Starts the request records afresh, so that the login count below holds only the relogin.
    QVERIFY(m_sandbox->reset());
    // With a count of 1 only the next listing is refused; requests after the relogin are answered
    // normally.
    QVERIFY(m_sandbox->setFault(QStringLiteral("/api/v1/netdisk/cd_pc"), {{"status", 401}, {"count", 1}}));
    GlobalFileSystemModel::instance()->cdRoot();
    QTRY_COMPARE_WITH_TIMEOUT(succeeded.count(), 1, 15000);
    // One 401 must lead to exactly one login request, while the window and the session stay in
    // place.
    QCOMPARE(m_sandbox->requests(kLoginPath).size(), 1);
    QVERIFY(!window.isNull());
    QCOMPARE(MainWindow::instance(), window.data());
    QVERIFY(CurrentUserSession::instance());
    QCOMPARE(CurrentUserSession::instance()->uid(), kTeacherUid);
}

void TestMainWindow::fileTransFailed_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("boxes");
    // Of these rows only status 3 together with a path opens a box. Status 3 with an empty path
    // has no file to name and stays silent.
    QTest::newRow("failed") << 3 << "/Lessons/week1.pptx" << 1;
    QTest::newRow("converting") << 1 << "/Lessons/week1.pptx" << 0;
    QTest::newRow("done") << 2 << "/Lessons/week1.pptx" << 0;
    QTest::newRow("failed without a file") << 3 << "" << 0;
}

void TestMainWindow::fileTransFailed()
{
    QFETCH(int, status);
    QFETCH(QString, path);
    QFETCH(int, boxes);
    QPointer<MainWindow> window = makeWindow();
    FileStatusInfo info;
    info.trans_status = status;
    info.filepath = path;
    info.trans_result_msg = QStringLiteral("bad slides");
    // The notifier's signal is raised by hand, so no conversion has to run. The boxes are counted
    // as children of the window, whether visible or not.
    emit window->fileSystemNotifier()->fileStatusUpdated(info);
    QApplication::processEvents();
    QCOMPARE(window->findChildren<FileSystemTransStateMsgBox *>().size(), boxes);
}

void TestMainWindow::clearCacheLoadingView()
{
    QPointer<MainWindow> window = makeWindow();
    // Only the signals are sent and no cache is cleared, which lets the test look at the view
    // between start and finish.
    emit DiskSpaceManager::instance().clearAllCacheStart();
    QVERIFY(window->loadingView());
    QVERIFY(window->loadingView()->isVisible());
    QCOMPARE(window->loadingView()->size(), QSize(50, 50));
    // The view's geometry is relative to the window. In a 1020 x 664 window a 50 x 50 view at
    // (485, 307) has its centre at (509, 331), the same whole-number centre as the window's own
    // rectangle.
    QCOMPARE(window->loadingView()->geometry().center(), window->rect().center());
    emit DiskSpaceManager::instance().clearAllCacheFinished();
    QVERIFY(toastsOn(window).contains(ids("IDS_CLEAR_CACHE_FINISHED") + QStringLiteral("/3000")));
    // The toast is there as soon as the signal returns, whereas the view may take a moment to
    // disappear.
    QTRY_VERIFY(!window->loadingView()->isVisible());
}

void TestMainWindow::pagesAndGrabs()
{
    // The real screen, the pages the entry point registers.
    ScreenFit::setScreenForTest(QSize(), 0.0f);
    // Must come before the window is made, as the factory supplies the pages the window is built
    // with.
    registerMainWindowPages();
    QPointer<MainWindow> window = makeWindow();
    QVERIFY(QTest::qWaitForWindowExposed(window.data()));
    QCOMPARE(window->size(), QSize(1020, 664));
    auto *nav = qobject_cast<NavWidget *>(window->navBar());
    auto *content = qobject_cast<ContentWidget *>(window->contentWidget());
    QVERIFY(nav && content);
    QCOMPARE(nav->width(), 60);
    // The seeded nick name is too long, so the prompt opens by itself. It has to be closed before
    // the next grabs, or it would lie over the pages.
    QTRY_VERIFY(window->nickNameDialog() && window->nickNameDialog()->isVisible());
    saveGrab(window, QStringLiteral("main-nickdialog.png"));
    window->nickNameDialog()->close();
    QTRY_VERIFY(!window->nickNameDialog());
    QCOMPARE(colourAt(window, nav, QPoint(-25, 0)), QColor(QStringLiteral("#2a3554")));

    saveGrab(window, QStringLiteral("main-schedule.png"));
    const struct { int page; const char *grab; } pages[] = {{2, "main-cloud.png"}, {3, "main-device.png"}};
    for (const auto &page : pages) {
        // A page and its button share one number: button 2 must bring up page 2. The signal is
        // emitted directly, with the button as its argument, so the mouse plays no part.
        emit nav->button(page.page)->clicked(nav->button(page.page));
        QCOMPARE(content->stack()->currentWidget(), content->page(page.page));
        saveGrab(window, QString::fromLatin1(page.grab));
    }
    // Button 4 opens the menu and has no page in the loop above.
    nav->menuBtnClicked(nav->button(4));
    QTRY_VERIFY(nav->menu()->isVisible());
    saveGrab(window, QStringLiteral("main-menu.png"));
    nav->menu()->hide();
    // The same call shows the panel the first time and hides it the second time.
    nav->toggleUserSetting();
    QTRY_VERIFY(nav->userSettingWidget()->isVisible());
    saveGrab(window, QStringLiteral("main-usersetting.png"));
    nav->toggleUserSetting();
    QVERIFY(!nav->userSettingWidget()->isVisible());
    // The menu is hidden by now, but a signal emitted on its entry still reaches the window.
    emit nav->menu()->aboutEntry()->clicked();
    QTRY_VERIFY(window->aboutDialog() && window->aboutDialog()->isVisible());
    saveGrab(window, QStringLiteral("main-about.png"));
    window->aboutDialog()->close();

    // The last part repeats the forced log-out with the real pages in place, to grab the login
    // window with its message.
    QTRY_VERIFY_WITH_TIMEOUT(pushLoggedIn(), 15000);
    m_sandbox->control(QStringLiteral("push"), {{"cmd", "notify"}, {"kind", "forced_logout"}});
    QTRY_VERIFY_WITH_TIMEOUT(window.isNull(), 15000);
    QTRY_COMPARE(topLevels<LoginWindow>().size(), 1);
    LoginWindow *login = topLevels<LoginWindow>().first();
    QVERIFY(QTest::qWaitForWindowExposed(login));
    QCOMPARE(toastsOn(login), QStringList{ids("IDS_FORCE_LOGOUT_CLASSROOM") + QStringLiteral("/3000")});
    saveGrab(login, QStringLiteral("main-forcedlogout.png"));
    // The factory is static and outlives this window; left set, it would also give the windows of
    // later tests the real pages.
    MainWindow::setPagesFactory(nullptr);
}

void TestMainWindow::nickNamePrompt_data()
{
    QTest::addColumn<QJsonObject>("fault");
    QTest::addColumn<QString>("toast");
    QTest::addColumn<QString>("nickAfter");
    QTest::newRow("accepted") << QJsonObject() << ids("IDS_SET_NAME_SUCCEED") << "Teacher";
    // A refusal by the service shows the general text followed by a comma and the service's own
    // message. A dropped connection has no such message and shows a different text alone. In both
    // cases the session keeps the old name.
    QTest::newRow("refused") << QJsonObject{{"body", QJsonObject{{"code", 16}, {"msg", "bad nick name"}}}}
                             << ids("IDS_UPDATE_NAME_FAILED") + QStringLiteral(", bad nick name") << kTeacherNick;
    QTest::newRow("network") << QJsonObject{{"drop", true}} << ids("IDS_SET_NAME_FAILED") << kTeacherNick;
}

void TestMainWindow::nickNamePrompt()
{
    QFETCH(QJsonObject, fault);
    QFETCH(QString, toast);
    QFETCH(QString, nickAfter);
    const QString path = QStringLiteral("/api/v1/user/update_nickname");
    // An empty object marks the row in which the service answers normally.
    if (!fault.isEmpty())
        QVERIFY(m_sandbox->setFault(path, fault));
    // The seeded name is longer than a nick may be: every show asks for one.
    const QString loginToken = CurrentUserSession::instance()->token();
    QPointer<MainWindow> window = makeWindow();
    // The first keep-alive replaces the token; a request under the old one would be refused.
    QTRY_VERIFY_WITH_TIMEOUT(CurrentUserSession::instance()->token() != loginToken, 15000);
    QTRY_VERIFY(window->nickNameDialog());
    QCOMPARE(window->nickNameDialog()->titleBar()->title(), ids("IDS_SET_NAME_TIP"));
    // The dialog's signal is raised directly, so this covers what follows a confirmed name, not
    // the typing or the dialog's own checks.
    emit window->nickNameDialog()->ok(QStringLiteral("Teacher"));
    QTRY_VERIFY2_WITH_TIMEOUT(toastsOn(window).contains(toast + QStringLiteral("/3000")),
                              qPrintable(toastsOn(window).join(QLatin1Char('|'))), 15000);
    // One request in all rows: a dropped connection is reported to the user and not tried again.
    QCOMPARE(m_sandbox->requests(path).size(), 1);
    // The session takes the new name only after the service has accepted it.
    QCOMPARE(CurrentUserSession::instance()->nickName(), nickAfter);
}

namespace {

// A minimal class hosted by the logged-in teacher, shared by the tests that need an open classroom
// window.
CourseInfo liveCourse()
{
    CourseInfo course;
    course.course_id = QStringLiteral("C-in-class");
    course.room_id = 5001;
    course.host_uid = quint32(kTeacherUid);
    return course;
}

} // namespace

void TestMainWindow::logoutWhileInClass_data()
{
    QTest::addColumn<QString>("road");
    QTest::addColumn<QString>("toast"); // on the login window at the end
    QTest::newRow("menu") << "menu" << QString();
    QTest::newRow("forced by push 150") << "push" << ids("IDS_FORCE_LOGOUT_CLASSROOM");
}

// A log-out during a class only asks to leave it; the login ends, with its text, once the
// class is over: at the main window's next close, or at once when the class was closed by
// the forced log-out. No silent relogin runs during the class either.
void TestMainWindow::logoutWhileInClass()
{
    QFETCH(QString, road);
    QFETCH(QString, toast);
    QPointer<MainWindow> window = makeWindow();
    QTRY_VERIFY_WITH_TIMEOUT(pushLoggedIn(), 15000);
    ClassroomWindow::open(liveCourse(), QStringLiteral("ticket"), kClassModeLive);
    // Guarded, because the classroom window is closed further down and must not be reached through
    // a stale pointer.
    QPointer<ClassroomWindow> classroom = ClassroomWindow::current();
    QVERIFY(classroom);

    const bool forced = road == QLatin1String("push");
    if (forced) {
        const QJsonObject answer =
            m_sandbox->control(QStringLiteral("push"), {{"cmd", "notify"}, {"kind", "forced_logout"}}).toObject();
        QVERIFY2(answer.value("ok").toBool(), QJsonDocument(answer).toJson());
    } else {
        window->doLogout();
    }
    const QString leaveTip = ids("IDS_LEAVE_CLASS_TIP") + QStringLiteral("/3000");
    // The tip appears on the main window, which has to stay. The checks after it confirm that the
    // window, the session and the class are all untouched and that no login window has opened.
    QTRY_VERIFY_WITH_TIMEOUT(toastsOn(window.data()).contains(leaveTip), 15000);
    QCOMPARE(MainWindow::instance(), window.data());
    QVERIFY(CurrentUserSession::instance());
    QCOMPARE(ClassroomWindow::current(), classroom.data());
    QVERIFY(topLevels<LoginWindow>().isEmpty());

    // Closing again during the class is refused the same way.
    window->close();
    // Without a class, close() ends the login and deletes the window. Here it may neither delete
    // nor hide it, hence the two checks.
    QVERIFY(window);
    QVERIFY(window->isVisible());

    if (forced) {
        // The classroom's own warning ends the class; the login goes with it.
        QVERIFY(closeCurrentWindow());
    } else {
        // The relogin waits for the class: only the one after it reaches the service.
        QSignalSpy relogged(window.data(), &MainWindow::reloginSucceed);
        const int loginsBefore = m_sandbox->requests(kLoginPath).size();
        window->relogin();
        QVERIFY(closeCurrentWindow());
        // On this road the end of the class alone does not end the login; the window waits for its
        // next close.
        QVERIFY(window);
        window->relogin();
        QTRY_COMPARE_WITH_TIMEOUT(relogged.count(), 1, 15000);
        QCOMPARE(m_sandbox->requests(kLoginPath).size(), loginsBefore + 1);
        // This close carries out the log-out asked for earlier, so a login window follows. In
        // closeButtonEndsTheLogin() nothing was asked for, and the same call leaves none.
        window->close();
    }
    QTRY_VERIFY_WITH_TIMEOUT(window.isNull(), 15000);
    QVERIFY(!CurrentUserSession::instance());
    checkLoginWindowShows(toast);
}

void TestMainWindow::appShow_data()
{
    QTest::addColumn<bool>("inClass");
    QTest::addColumn<bool>("minimised"); // else hidden
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("raised");
    QTest::newRow("main window minimised") << false << true << "app_show" << true;
    QTest::newRow("main window hidden") << false << false << "app_show" << true;
    QTest::newRow("classroom minimised") << true << true << "app_show" << true;
    QTest::newRow("classroom hidden") << true << false << "app_show" << true;
    // The target is minimised here and not hidden, because the branch for messages without effect
    // checks that it is still minimised.
    QTest::newRow("another message") << true << true << "app_quit" << false;
}

// "app_show" from a second start brings back the classroom window when a class is open,
// the main window otherwise; other messages change nothing.
void TestMainWindow::appShow()
{
    QFETCH(bool, inClass);
    QFETCH(bool, minimised);
    QFETCH(QString, message);
    QFETCH(bool, raised);
    // The process id keeps this run apart from a running program and from other test runs on the
    // same machine.
    const QString key = QStringLiteral("tst_mainwindow_%1").arg(QCoreApplication::applicationPid());
    SingleApplication *single = SingleApplication::create(key);
    // A failed check returns early from the test; the guard destroys the instance on that way out
    // too.
    const auto release = qScopeGuard([] { SingleApplication::destroy(); });
    // The messages go to the first instance under a key, so this process has to be that one.
    QVERIFY(!single->isRunning());
    QSignalSpy messages(single, &SingleApplication::messageAvailable);
    QPointer<MainWindow> window = makeWindow();
    QPointer<QWidget> target = window.data();
    if (inClass) {
        ClassroomWindow::open(liveCourse(), QStringLiteral("ticket"), kClassModeLive);
        target = ClassroomWindow::current();
        QVERIFY(target);
    }
    // The main window is minimised too: only the target may come back.
    window->showMinimized();
    if (minimised)
        target->showMinimized();
    else
        target->hide();
    // Holds for the hidden main window as well: hiding a window does not clear its minimised
    // state.
    QTRY_VERIFY(window->isMinimized());

    QVERIFY(AppChannel::SendAppMsg(key, message));
    QTRY_COMPARE(messages.count(), 1);
    // Lets pending events run, so that in the row without effect an unwanted raise would have had
    // its chance to show.
    QCoreApplication::processEvents();
    if (raised) {
        // Both conditions are needed, since Qt counts a minimised window as visible.
        QTRY_VERIFY(!target->isMinimized() && target->isVisible());
    } else {
        QVERIFY(target->isMinimized());
    }
    // With a class open only the classroom window comes back.
    if (inClass)
        QVERIFY(window->isMinimized());
}

// The push channel of a new login keeps trying until the push host takes it.
void TestMainWindow::pushLoginRetried()
{
    GlobalWebSocketManager *push = GlobalWebSocketManager::instance();
    const QString live = QStringLiteral("127.0.0.1:%1/").arg(m_sandbox->pushPort());
    // The manager is shared by all tests, so the live address is put back even when a check below
    // fails.
    const auto restore = qScopeGuard([push, live] { push->setServerAddress(live); });
    push->setServerAddress(QStringLiteral("127.0.0.1:1/"));
    QPointer<MainWindow> window = makeWindow();
    // A pending retry proves that the first attempt was made and failed, so the later success
    // cannot come from it.
    QTRY_VERIFY_WITH_TIMEOUT(push->isConnectRetryPending(), 10000);
    QVERIFY(!pushLoggedIn());
    // Only the address changes and nothing asks for a new connection: the retry already pending
    // has to pick up the new address by itself.
    push->setServerAddress(live);
    QTRY_VERIFY_WITH_TIMEOUT(pushLoggedIn(), 15000);
    QVERIFY(!push->isConnectRetryPending());
}

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
