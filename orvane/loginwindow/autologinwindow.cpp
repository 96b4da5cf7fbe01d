/*
 * Runs an automatic login and shows its progress in one window. login() sends the stored
 * credentials, and the client's signals lead to one of three ends: success waits on a timer before
 * the main window opens, a network failure shows a retry button that calls login() again, and a
 * refusal hands over to a new LoginWindow. setState() rebuilds the shared layout for the waiting
 * and the failed state. Closing the window cuts the client's connections and stops the timer, so
 * nothing opens afterwards.
 */
#include "orvane/loginwindow/autologinwindow.h"

#include "base/locale.h"
#include "base/lottie/lottieview.h"
#include "base/widgets/labels.h"
#include "orvane/common/currentusersession.h"
#include "orvane/common/globalconfig.h"
#include "orvane/http/httperrortext.h"
#include "orvane/http/loginhttphelper.h"
#include "orvane/loginwindow/loginwidgets.h"
#include "orvane/loginwindow/loginwindow.h"

#include <QCloseEvent>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <QtDebug>

namespace OV {
namespace {

constexpr int kAvatarSize = 100;
constexpr int kAvatarRadius = 6;
constexpr int kRetryWidth = 98;
constexpr int kRetryHeight = 36;
constexpr int kLottieFlags = LottieView::AutoPlay | LottieView::FixedSize;

} // namespace

AutoLoginWindow::AutoLoginWindow(const QString &account, const QString &password, int flag, QWidget *parent)
    : ShadowDlg(parent)
    , m_account(account)
    , m_password(password)
    , m_flag(flag)
{
    setObjectName(QStringLiteral("AutoLoginWindow"));
    initLoginFrame(this);

    m_loginClient = new LoginHttpHelper(this);

    m_avatar = new RoundImgLabel(m_contentFrame);
    m_avatar->setObjectName(QStringLiteral("AutoLoginWindow_avatar"));
    m_avatar->setFixedSize(kAvatarSize, kAvatarSize);
    m_avatar->setRadius(kAvatarRadius, kAvatarRadius);

    m_message = new QLabel(m_contentFrame);
    m_message->setObjectName(QStringLiteral("AutoLoginWindow_msg"));
    m_message->setAlignment(Qt::AlignCenter);
    m_message->hide();

    m_animation = new LottieView(QStringLiteral(":/Image/Login/logining.json"), kLottieFlags, m_contentFrame);

    m_delayTimer = new QTimer(this);
    m_delayTimer->setInterval(kCloseDelayMs);
    m_delayTimer->setSingleShot(true);

    m_layout = new QVBoxLayout(m_contentFrame);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    // Builds the first layout, so the window has its content before login() is called; this also
    // shows the message, which is hidden again next.
    setState(LoggingIn);
    // Shown by login().
    m_message->hide();

    m_avatarPath = findAvatar(m_account, GlobalConfig::instance().GetAvatar());
    m_avatar->setImage(m_avatarPath);

    connect(m_loginClient, &LoginHttpHelper::signal_loginResponse, this, &AutoLoginWindow::slotLoginFinished);
    connect(m_loginClient, &LoginHttpHelper::signal_loginNetworkError, this, &AutoLoginWindow::slotLoginNetError);
    connect(m_delayTimer, &QTimer::timeout, this, &AutoLoginWindow::slotCloseDelayTimeout);
}

AutoLoginWindow::~AutoLoginWindow() = default;

QString AutoLoginWindow::findAvatar(const QString &account, const QString &avatarText)
{
    // An empty avatar text would be contained in every file name and pick an arbitrary file, so it
    // goes straight to the built-in picture.
    if (!avatarText.isEmpty() && !account.isEmpty()) {
        const QDir folder(CurrentUserSession::userDataDirFor(account));
        // Unsorted, so when several names contain the text, the one the file system lists first
        // wins.
        const QStringList files = folder.entryList(QDir::Files, QDir::NoSort);
        for (const QString &name : files) {
            if (name.contains(avatarText))
                return folder.filePath(name);
        }
    }
    return QString::fromLatin1(kDefaultAvatar);
}

void AutoLoginWindow::showEvent(QShowEvent *event)
{
    ShadowDlg::showEvent(event);
    // Centred on the first show only: a window the user has moved stays there when it is hidden
    // and shown again. With a parent it is not centred at all.
    if (!parentWidget() && !m_centred) {
        m_centred = true;
        centerOnScreen(this);
    }
}

// Also runs when the window closes itself after a refusal or at the end of the delay. The client
// is connected only in the constructor, so a closed window cannot be used for another login.
void AutoLoginWindow::closeEvent(QCloseEvent *event)
{
    // Closed by the user in any state: a reply still on its way opens nothing.
    m_loginClient->disconnect(this);
    m_delayTimer->stop();
    ShadowDlg::closeEvent(event);
}

void AutoLoginWindow::clearLayout()
{
    // takeAt() hands over the item, which must then be deleted here; the loop ends when it returns
    // null.
    while (QLayoutItem *item = m_layout->takeAt(0)) {
        // The widgets stay children of the content frame; only spacers belong to the layout.
        delete item;
    }
}

void AutoLoginWindow::setState(int state)
{
    m_state = state;
    // The layout is left alone, so the avatar and animation stay on screen during the delay before
    // the main window opens.
    if (state == LoggedIn)
        return;

    // Both states share the avatar and the message, so the old items are taken out before the
    // column is built anew; otherwise spacers would pile up with every retry.
    clearLayout();
    m_layout->addSpacing(100);
    m_layout->addWidget(m_avatar, 0, Qt::AlignHCenter);
    m_layout->addSpacing(40);
    m_layout->addWidget(m_message, 0, Qt::AlignHCenter);
    if (state == LoggingIn) {
        m_layout->addSpacing(40);
        m_layout->addWidget(m_animation, 0, Qt::AlignHCenter);
        if (m_retry)
            m_retry->hide();
        m_animation->show();
        m_message->setProperty("state", QStringLiteral("logining"));
        m_message->setText(loginText("IDS_LOGINNING_V2"));
    } else {
        // Made at the first network failure and reused afterwards, so retryButton() gives null
        // until then and clicked is connected just once.
        if (!m_retry) {
            m_retry = new QPushButton(loginText("IDS_RETRY"), m_contentFrame);
            m_retry->setObjectName(QStringLiteral("CommonBtn1"));
            m_retry->setFixedSize(kRetryWidth, kRetryHeight);
            m_retry->setCursor(Qt::PointingHandCursor);
            connect(m_retry, &QPushButton::clicked, this, &AutoLoginWindow::login);
        }
        m_layout->addSpacing(60);
        m_layout->addWidget(m_retry, 0, Qt::AlignHCenter);
        m_animation->hide();
        m_retry->show();
        m_message->setProperty("state", QStringLiteral("neterror"));
        m_message->setText(loginText("IDS_NET_ERROR_V2"));
    }
    m_layout->addStretch();
    // Qt does not restyle a widget when a dynamic property changes; unpolish and polish make style
    // rules that depend on "state" apply again.
    m_message->style()->unpolish(m_message);
    m_message->style()->polish(m_message);
    m_message->show();
}

void AutoLoginWindow::login()
{
    setState(LoggingIn);
    // Flag 2 passes true, marking the password as a digest already; a retry sends the same stored
    // values.
    m_loginClient->Login(LoginData(m_account, m_password, m_flag == 2));
}

void AutoLoginWindow::slotLoginFinished(const LoginResponse &resp)
{
    const int code = LoginWindow::effectiveLoginCode(resp);
    if (code != 0) {
        // A refused login must not leave a session behind when the login window appears.
        if (CurrentUserSession::instance())
            CurrentUserSession::destroy();
        const QString message = httpErrorText(code, resp.msg);
        // Has no parent, so it outlives this window. It is shown before close() because Qt by
        // default quits the program when the last visible window closes.
        auto *window = new LoginWindow(nullptr);
        window->resetLogin(message);
        window->show();
        window->activateWindow();
        close();
        return;
    }
    LoginWindow::applyLoginResponse(resp);
    // Set before the timer starts, because slotCloseDelayTimeout() opens the main window only in
    // this state.
    setState(LoggedIn);
    m_delayTimer->start();
}

void AutoLoginWindow::slotCloseDelayTimeout()
{
    // This window goes with it.
    const bool open = m_state == LoggedIn;
    // Opened before close(), again so that there is no moment without a visible window.
    if (open)
        LoginWindow::openMainWindow();
    close();
}

void AutoLoginWindow::slotLoginNetError()
{
    setState(NetError);
}

} // namespace OV
