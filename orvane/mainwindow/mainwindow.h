#pragma once

#include "base/widgets/shadowdlg.h"
#include "orvane/http/courseinfo.h"
#include "orvane/mainwindow/filesystem/filesystemnotifier.h"

#include <QPointer>
#include <QString>

#include <functional>

namespace OV {

class AboutDlg;
class ClassroomLauncher;
class CommonLoadingView;
class CustomInputDlg;
class NetStatusListener;
class ReloginHttpHelper;
class TokenKeeper;

// The window a user works in after logging in, and the one place where a login ends: every
// log-out (menu, expired token, failed relogin, forced log-out, network failure) closes it,
// and its close handler brings back the login window. It owns what lives exactly as long as
// a login: the token keep-alive, the push channel's connection, the relogin client, the
// cloud-disk notices and the classroom launcher. At most one exists at a time.
class MainWindow final : public ShadowDlg
{
    Q_OBJECT
    Q_DISABLE_COPY(MainWindow)

public:
    static constexpr int kToastMs = 3000;

    // What the library above the pages builds on a new main window: the navigation bar and
    // the content widget (both children of the window), and how a page is shown. The same
    // hook makes the connections between them and the window.
    struct Pages
    {
        QWidget *navBar = nullptr;
        QWidget *content = nullptr;
        std::function<void(int type)> navTo;
    };
    using PagesFactory = std::function<Pages(MainWindow *window)>;
    // Registered once by the entry point; without one the window has no pages.
    static void setPagesFactory(PagesFactory factory);

    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    // The current main window; null before the first and after the last.
    static MainWindow *instance();

    void enterClassroom(const CourseInfo &course);
    void enterReplay(const CourseInfo &course);
    // Opens the about box, made on first use.
    void showAbout();

    QWidget *navBar() const { return m_navBar; }
    QWidget *contentWidget() const { return m_content; }
    TokenKeeper *tokenKeeper() const { return m_tokenKeeper; }
    ClassroomLauncher *launcher() const { return m_launcher; }
    ReloginHttpHelper *reloginClient() const { return m_relogin; }
    FileSystemNotifier *fileSystemNotifier() const { return m_fileSystemNotifier; }
    AboutDlg *aboutDialog() const { return m_aboutDlg; }
    CommonLoadingView *loadingView() const { return m_loadingView; }
    CustomInputDlg *nickNameDialog() const;
    bool isLogoutRequested() const { return m_logoutRequested; }
    QString logoutDetail() const { return m_logoutDetail; }

signals:
    void reloginSucceed();

public slots:
    void navTo(int type);
    void doLogout(QString detail = QString());
    void slotForceLogout();
    void slotFileTransFailed(OV::FileStatusInfo info);
    void relogin();
    void showNickNameSetting(OV::CourseInfo course_info);

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void checkScreenFit();
    void buildUi();
    void makeConnections();
    void startPerLoginServices();
    void checkOpenGLMode();
    void onAppMessage(const QString &message);
    void commitNickName(const QString &nick, const CourseInfo &course);
    void showLoadingView();
    void hideLoadingViewLater();
    void showToast(const QString &text);

    QWidget *m_navBar = nullptr;
    QWidget *m_content = nullptr;
    TokenKeeper *m_tokenKeeper = nullptr;
    bool m_logoutRequested = false;
    QString m_logoutDetail;
    AboutDlg *m_aboutDlg = nullptr;
    FileSystemNotifier *m_fileSystemNotifier = nullptr;
    NetStatusListener *m_netStatus = nullptr;
    ReloginHttpHelper *m_relogin = nullptr;
    ClassroomLauncher *m_launcher = nullptr;
    CommonLoadingView *m_loadingView = nullptr;
    std::function<void(int)> m_navTo;
    QPointer<CustomInputDlg> m_nickDialog;
};

} // namespace OV
