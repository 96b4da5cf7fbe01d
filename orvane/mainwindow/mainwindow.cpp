/*
 * Runs one login from start to end. The constructor makes the helpers, publishes the window
 * through instance(), builds the pages, connects the signals and only then starts the services.
 * Log-outs set a flag and call close(), and closeEvent() either refuses while a class is open or
 * brings up the login window. An accepted close leads to deletion, and the destructor then stops
 * the services and drops the user record. Entering a class goes through the launcher, and a class
 * rejected for its user name comes back as the nick name dialog, which retries it once the server
 * has accepted the name.
 */
#include "orvane/mainwindow/mainwindow.h"

#include "orvane/mainwindow/mainwindowtext.h"
#include "base/lottie/commonloadingview.h"
#include "base/singleapplication.h"
#include "base/widgets/about/aboutdlg.h"
#include "base/widgets/custommsgbox.h"
#include "base/widgets/toastwidget.h"
#include "orvane/classroomwindow/classroomwindow.h"
#include "orvane/classroomwindow/classroomwindownotifier.h"
#include "orvane/classroomwindow/launcher/classroomlauncher.h"
#include "orvane/common/currentusersession.h"
#include "orvane/common/diskspacemanager.h"
#include "orvane/common/globalconfig.h"
#include "orvane/http/httphelperbase.h"
#include "orvane/http/loginhttphelper.h"
#include "orvane/http/timecalibrator.h"
#include "orvane/http/ui/avatarsettinghttphelper.h"
#include "orvane/http/ui/httperrorpresenter.h"
#include "orvane/loginwindow/loginwindow.h"
#include "orvane/mainwindow/coursemate/coursematewidget.h"
#include "orvane/mainwindow/filesystem/filesystemtablemodel.h"
#include "orvane/mainwindow/nickname/nicknamevalidator.h"
#include "orvane/mainwindow/schedule/cache/maincoursewarecachemanager.h"
#include "orvane/mainwindow/schedule/data/coursedataholder.h"
#include "orvane/mainwindow/screenfit.h"
#include "orvane/mainwindow/tokenkeeper/tokenkeeper.h"
#include "orvane/websocket/globalwebsocketmanager.h"
#include "orvane/websocket/websocketjobdispatcher.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QIcon>
#include <QQuickWindow>
#include <QStackedWidget>
#include <QTimer>
#include <QtDebug>

namespace OV {

namespace {

// Not an owner: the constructor sets it and the destructor clears it, while the window's lifetime
// is ruled by WA_DeleteOnClose.
MainWindow *g_mainWindow = nullptr;
// The cache view hides a moment after the clearing, so a quick one is still seen.
constexpr int kLoadingHideDelayMs = 200;
constexpr int kNickNameMaxLength = 12;

// A static inside a function is built on first use, so the factory can be registered no matter in
// which order other static objects are initialised.
MainWindow::PagesFactory &pagesFactory()
{
    static MainWindow::PagesFactory factory;
    return factory;
}

// The push channel and the course data are process-wide: what follows a login is wired to
// them once, by the first main window.
void wireProcessServicesOnce()
{
    // The lambda runs only for the first initialisation of this static. A second main window after
    // a new login finds it set and skips the block, so the notifier is not watched twice. The
    // value itself carries no information.
    static const bool wired = [] {
        GlobalWebSocketManager *push = GlobalWebSocketManager::instance();
        push->setClassroomOpenProbe(&ClassroomWindow::isOpen);
        push->watchClassroomNotifier(&ClassroomWindowNotifier::instance());
        MainCoursewareCacheManager::init();
        CourseDataHolder::instance()->attachPreDownload(&MainCoursewareCacheManager::instance());
        return true;
    }();
    Q_UNUSED(wired);
}

} // namespace

void MainWindow::setPagesFactory(PagesFactory factory)
{
    // buildUi() reads the factory once for each window, so a change here reaches only windows made
    // later.
    pagesFactory() = std::move(factory);
}

MainWindow *MainWindow::instance()
{
    return g_mainWindow;
}

MainWindow::MainWindow(QWidget *parent)
    : ShadowDlg(parent)
{
    // These four exist before instance() answers, so a page that connects through it while being
    // built finds them. The token keeper comes later, and tokenKeeper() is still null during
    // buildUi().
    m_fileSystemNotifier = new FileSystemNotifier(this);
    m_netStatus = new NetStatusListener({}, this);
    m_relogin = new ReloginHttpHelper(this);
    m_launcher = new ClassroomLauncher(this);
    // From here on instance() answers: the pages built below connect through it.
    g_mainWindow = this;
    // Must precede buildUi(), which fixes the window size from the fitted size.
    checkScreenFit();
    buildUi();
    // The course cards share one main-courseware chooser over this window.
    CourseMateWidget::create(this);
    m_launcher->setCheckUserName();
    makeConnections();
    startPerLoginServices();
}

// The order matters. The global pointer goes first, so code reached during the teardown sees no
// main window. Child objects such as the token keeper are deleted by the base class after this
// body, so they can still be used here.
MainWindow::~MainWindow()
{
    g_mainWindow = nullptr;
    CourseMateWidget::destroyInstance();
    // The log-out message names the current user, so it goes before the record.
    GlobalWebSocketManager::instance()->logout();
    m_tokenKeeper->stop();
    clearHttpErrorMainWindow(this);
    CurrentUserSession::destroy();
    MainCoursewareCacheManager::stopAll();
    DiskSpaceManager::instance().stopClearAllCache();
}

// Both conditions are needed: on a screen that is large enough, or with Qt's scaling already off,
// neither setting is touched.
void MainWindow::checkScreenFit()
{
    // This run scales the design sizes itself; the next one starts without Qt's scaling.
    if (!designSizeFitsScreen() && GlobalConfig::instance().GetHighDpiScaling()) {
        setFitToScreen(true);
        GlobalConfig::instance().SetHighDpiScaling(false);
    }
}

void MainWindow::buildUi()
{
    setObjectName(QStringLiteral("MainWindow"));
    // The window is the login: closing it ends both, whoever made it.
    setAttribute(Qt::WA_DeleteOnClose);
    // The size never changes afterwards, which is why the masks and the loading view can be placed
    // once from width() and height().
    setFixedSize(fittedWindowSize());
    setWindowIcon(QIcon(QStringLiteral(":/Icon/logo.ico")));
    initWindowButtons(CloseButton | MinimizeButton);
    setWindowTitle(mainWindowText("IDS_APP_NAME"));

    auto *layout = new QHBoxLayout(contentFrame());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *stack = new QStackedWidget(contentFrame());
    stack->setContentsMargins(0, 0, 0, 0);
    // An empty factory tests false, and the window then keeps an empty stack. The factory runs
    // inside the constructor, after instance() has been set but before makeConnections().
    if (const PagesFactory &factory = pagesFactory()) {
        const Pages pages = factory(this);
        m_navBar = pages.navBar;
        m_content = pages.content;
        m_navTo = pages.navTo;
    }
    if (m_navBar) {
        layout->addWidget(m_navBar);
        m_navBar->setFocus();
    }
    layout->addWidget(stack);
    if (m_content) {
        stack->addWidget(m_content);
        stack->setCurrentIndex(0);
    }
    // The window buttons lie over the pages' title bar.
    for (QWidget *button : {static_cast<QWidget *>(closeButton()), static_cast<QWidget *>(minimizeButton())}) {
        if (button)
            button->raise();
    }
}

// Both forced log-out sources share one slot. A fatal HTTP error first tries a relogin, and only
// its failure logs the user out. The launcher's rejections end in a toast, except for the name
// check.
void MainWindow::makeConnections()
{
    connect(WebSocketJobDispatcher::instance(), &WebSocketJobDispatcher::forceLogoutNotify, this,
            &MainWindow::slotForceLogout);
    connect(&ClassroomWindowNotifier::instance(), &ClassroomWindowNotifier::closeForforceLogout, this,
            &MainWindow::slotForceLogout);
    connect(m_fileSystemNotifier, &FileSystemNotifier::fileStatusUpdated, this, &MainWindow::slotFileTransFailed);
    connect(m_netStatus, &NetStatusListener::httpFatalErrorOccurred, this, &MainWindow::relogin);
    connect(TimeCalibrator::instance(), &TimeCalibrator::tokenRenewed, GlobalWebSocketManager::instance(),
            &GlobalWebSocketManager::setToken);
    connect(m_relogin, &ReloginHttpHelper::reloginSucceed, this, &MainWindow::reloginSucceed);
    connect(m_relogin, &ReloginHttpHelper::reloginFailed, this,
            [this] { doLogout(mainWindowText("IDS_LOGIN_TOKEN_EXPIRED")); });
    connect(m_launcher, &ClassroomLauncher::enterRoomRejected, this, &MainWindow::showToast);
    connect(m_launcher, &ClassroomLauncher::enterReplayRejected, this, &MainWindow::showToast);
    // The rejected class travels with the signal into the dialog, so it can be entered once a name
    // has been saved.
    connect(m_launcher, &ClassroomLauncher::checkNameRejected, this, &MainWindow::showNickNameSetting);
    connect(m_launcher, &ClassroomLauncher::fetchCourseInfoNetError, this,
            [this] { showToast(mainWindowText("IDS_FETCH_COURSE_INFO_NET_ERROR")); });
    DiskSpaceManager *disk = &DiskSpaceManager::instance();
    connect(disk, &DiskSpaceManager::clearAllCacheStart, this, &MainWindow::showLoadingView);
    connect(disk, &DiskSpaceManager::clearAllCacheFinished, this, [this] {
        showToast(mainWindowText("IDS_CLEAR_CACHE_FINISHED"));
        hideLoadingViewLater();
    });
}

// Comes last in the constructor, so a signal raised by a starting service already finds its slots.
// The process-wide wiring is done before connectServer(), so the classroom probe is in place when
// the push channel connects.
void MainWindow::startPerLoginServices()
{
    m_tokenKeeper = new TokenKeeper(this);
    m_tokenKeeper->start();
    if (SingleApplication *single = SingleApplication::instance())
        connect(single, &SingleApplication::messageAvailable, this, &MainWindow::onAppMessage);
    setHttpErrorMainWindow(this);
    wireProcessServicesOnce();
    GlobalWebSocketManager::instance()->connectServer();
    TimeCalibrator::instance()->requestCalibration();
    checkOpenGLMode();
    GlobalFileSystemModel::instance()->cdRoot();
}

// The attributes are tested in turn and the first one set is logged. They tell what the
// application asked of Qt, not which driver is really in use.
void MainWindow::checkOpenGLMode()
{
    if (QCoreApplication::testAttribute(Qt::AA_UseDesktopOpenGL))
        qInfo() << "Global Renderer: Desktop";
    else if (QCoreApplication::testAttribute(Qt::AA_UseOpenGLES))
        qInfo() << "Global Renderer: OpenGLES";
    else if (QCoreApplication::testAttribute(Qt::AA_UseSoftwareOpenGL))
        qInfo() << "Global Renderer: Software";
    else
        qInfo() << "Global Renderer: Default";
    qInfo().noquote() << "QtQuick Renderer:" << QQuickWindow::sceneGraphBackend();
}

void MainWindow::showToast(const QString &message)
{
    ToastWidget::showToast(this, message, kToastMs);
}

// --- pages and classes -------------------------------------------------------------------------

void MainWindow::navTo(int type)
{
    // Calling an empty std::function throws, so without a page hook the request is dropped.
    if (m_navTo)
        m_navTo(type);
}

void MainWindow::enterClassroom(const CourseInfo &course)
{
    // An open class is refused before the launcher is asked. Of the launcher's direct results only
    // Busy is reported here; rejections arrive later through the signals connected in
    // makeConnections().
    if (ClassroomWindow::isOpen()) {
        showToast(mainWindowText("IDS_PLEASE_LEAVE_CLASS"));
        return;
    }
    if (m_launcher->enterClassroom(course) == ClassroomLauncher::Busy)
        showToast(mainWindowText("IDS_CLASSROOM_LAUNCHING"));
}

void MainWindow::enterReplay(const CourseInfo &course)
{
    m_launcher->enterReplay(course);
}

void MainWindow::showAbout()
{
    // The box is kept and reused. Its mask leaves 5 pixels free on each side: a window of 1000 x
    // 600 would give 990 x 590 at (5, 5).
    if (!m_aboutDlg) {
        m_aboutDlg = new AboutDlg(this, this);
        m_aboutDlg->setMaskRect(QRect(5, 5, width() - 10, height() - 10));
    }
    m_aboutDlg->show();
}

// --- log-out -----------------------------------------------------------------------------------

void MainWindow::doLogout(QString detail)
{
    // The flag and the text must be set before close(), because close() calls closeEvent() at once
    // and that reads both. If an open class refuses the close, they stay set for the next attempt.
    m_logoutRequested = true;
    m_logoutDetail = detail;
    close();
}

void MainWindow::slotForceLogout()
{
    doLogout(mainWindowText("IDS_FORCE_LOGOUT_CLASSROOM"));
}

void MainWindow::relogin()
{
    // During a class the error is left alone here. A failed relogin would end in doLogout(), whose
    // close is refused while the class is open.
    if (ClassroomWindow::isOpen())
        return;
    m_relogin->relogin();
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // This check stands before every lasting step. An ignored event keeps the window alive and
    // stops WA_DeleteOnClose from taking effect.
    if (ClassroomWindow::isOpen()) {
        showToast(mainWindowText("IDS_LEAVE_CLASS_TIP"));
        event->ignore();
        return;
    }
    // The supervision window lives beside this one and goes with the login.
    for (QWidget *window : QApplication::topLevelWidgets()) {
        // The class is matched by its name as text, so this file needs no header for it, but
        // renaming that class would make the test fail silently.
        if (window->inherits("OV::SupervisionWindow") && window->isVisible())
            window->close();
    }
    if (m_logoutRequested) {
        // It has no parent, since a child would be deleted along with this window. It is shown
        // before this window closes, so that Qt, which by default quits after the last visible
        // window closes, keeps running. A plain close skips this block.
        auto *login = new LoginWindow(nullptr);
        login->resetLogin(m_logoutDetail);
        login->show();
    }
    event->accept();
    ShadowDlg::closeEvent(event);
}

// --- notices -----------------------------------------------------------------------------------

void MainWindow::onAppMessage(const QString &message)
{
    if (message != QLatin1String("app_show"))
        return;
    // An open classroom window takes precedence over the main window.
    QWidget *target = ClassroomWindow::current();
    if (!target)
        target = this;
    // showNormal() is kept for the minimised case, because on a maximised window it would also
    // undo the maximising.
    if (target->isMinimized()) {
        target->showNormal();
        return;
    }
    target->show();
    target->activateWindow();
}

void MainWindow::slotFileTransFailed(FileStatusInfo info)
{
    // Status 3 is the only one that leads to a message; updates with other values end here.
    if (info.trans_status != 3)
        return;
    // Only the last part of the path is shown: "a/b/report.pptx" gives "report.pptx", while "a/b/"
    // gives an empty name and is dropped below.
    const QString fileName = QFileInfo(info.filepath).fileName();
    if (fileName.isEmpty()) {
        qWarning() << "MainWindow::slotFileTransFailed, a failed conversion without a file name, dropped";
        return;
    }
    auto *box = new FileSystemTransStateMsgBox(fileName, info.trans_result_code, info.trans_result_msg, this);
    box->setMaskRect(QRect(5, 5, width() - 10, height() - 10));
    box->show();
}

void MainWindow::showLoadingView()
{
    // Made at the first clearing and reused. Half of its 50 pixels is taken off the middle, so a
    // window 1000 wide would place it at x = 475.
    if (!m_loadingView) {
        m_loadingView = new CommonLoadingView(this);
        m_loadingView->setFixedSize(50, 50);
        m_loadingView->move(width() / 2 - 25, height() / 2 - 25);
    }
    m_loadingView->show();
}

void MainWindow::hideLoadingViewLater()
{
    if (!m_loadingView || !m_loadingView->isVisible())
        return;
    // The view is also the timer's context object, so the call is dropped if the view is deleted
    // before the delay ends.
    QTimer::singleShot(kLoadingHideDelayMs, m_loadingView, [view = m_loadingView] { view->hide(); });
}

// --- nick name ---------------------------------------------------------------------------------

void MainWindow::showEvent(QShowEvent *event)
{
    ShadowDlg::showEvent(event);
    // The zero delay moves the check to the next pass of the event loop, after the show event has
    // been handled. An empty CourseInfo means that no class follows the naming.
    QTimer::singleShot(0, this, [this] {
        if (!ClassroomLauncher::isUserNameValid())
            showNickNameSetting(CourseInfo());
    });
}

CustomInputDlg *MainWindow::nickNameDialog() const
{
    // The dialog deletes itself on closing and the QPointer then turns null, so callers must
    // expect null.
    return m_nickDialog.data();
}

void MainWindow::showNickNameSetting(CourseInfo course_info)
{
    // One dialog at a time: a newer request (a class to enter) takes the place of the older.
    if (m_nickDialog)
        m_nickDialog->close();
    auto *dialog = new CustomInputDlg(window());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // An empty course id marks a plain request for a name; otherwise the title mentions entering
    // the room.
    dialog->setTitle(mainWindowText(course_info.course_id.isEmpty() ? "IDS_SET_NAME_TIP" : "IDS_ENTER_ROOM_SET_NAME_TIP"));
    dialog->setValidator(new NickNameValidator(this));
    dialog->setLabelText(mainWindowText("IDS_SET_NAME_CONTENT_TIP"));
    dialog->setTip(mainWindowText("IDS_SET_NAME_CONSTRAINT"));
    dialog->setMaxLength(kNickNameMaxLength);
    // The course is captured by value because the answer comes after this function has returned.
    // Closing the dialog without ok() saves nothing and enters no class.
    connect(dialog, &CustomInputDlg::ok, this,
            [this, course_info](const QString &nick) { commitNickName(nick, course_info); });
    m_nickDialog = dialog;
    dialog->show();
}

// Each request has its own client, and whichever of the two outcomes arrives deletes it. Both are
// connected before the request is sent.
void MainWindow::commitNickName(const QString &nick, const CourseInfo &course)
{
    auto *client = new AvatarSettingHttpHelper(this);
    connect(client, &AvatarSettingHttpHelper::signal_updateNicknameResponse, this,
            [this, client, course](QSharedPointer<UpdateNickResponse> reply, const QString &nickName) {
                // This runs inside a signal of the client itself, so the deletion is put off until
                // control is back in the event loop.
                client->deleteLater();
                // The null test comes first, so the code of a missing reply is not read. Any code
                // other than 0 counts as a refusal and leaves the stored name as it was.
                if (!reply || reply->code != 0) {
                    showToast(mainWindowText("IDS_UPDATE_NAME_FAILED") + QStringLiteral(", ")
                              + (reply ? reply->msg : QString()));
                    return;
                }
                showToast(mainWindowText("IDS_SET_NAME_SUCCEED"));
                // The session may be gone by the time the reply comes, hence the test. Session and
                // configuration take the new name before the class is tried again, so whatever
                // reads it on the way in finds the new one.
                if (CurrentUserSession *user = CurrentUserSession::instance())
                    user->setNickName(nickName);
                GlobalConfig::instance().SetNickName(nickName);
                if (!course.course_id.isEmpty())
                    enterClassroom(course);
            });
    // When the network fails, the old name stays and the waiting class is not entered.
    connect(client, &AvatarSettingHttpHelper::signal_updateNicknameNetError, this, [this, client] {
        client->deleteLater();
        showToast(mainWindowText("IDS_SET_NAME_FAILED"));
    });
    client->UpdateNickName(nick);
}

} // namespace OV
