/*
 * Shows the logged-in user's avatar, nick name and account in a frameless pop-up and carries a
 * change of name or picture to the server and back. The constructor calls build() only when a
 * session exists, so without one the child pointers stay null, and the entry points that can run
 * then test them. An edit goes from a button through a dialog to m_userClient; the label, the
 * session and the listeners change only when the server's reply reports success. The avatar takes
 * a path of its own: each showing compares the session's photo address with the last one used and
 * takes the picture from disk, or downloads it.
 */
#include "orvane/mainwindow/nav/usersettingwidget.h"

#include "orvane/mainwindow/mainwindowtext.h"
#include "base/widgets/labels.h"
#include "base/widgets/toastwidget.h"
#include "orvane/common/currentusersession.h"
#include "orvane/common/globalconfig.h"
#include "orvane/http/downloadhelper.h"
#include "orvane/http/ui/avatarsettinghttphelper.h"
#include "orvane/mainwindow/mainwindow.h"
#include "orvane/mainwindow/nav/navwidget.h"
#include "orvane/mainwindow/nickname/nicksettingdialog.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStandardPaths>
#include <QUrl>
#include <QVBoxLayout>
#include <QtDebug>

namespace OV {

namespace {

const char kDefaultAvatar[] = ":/Image/Content/Nav/default_avatar.png";

} // namespace

UserSettingWidget::UserSettingWidget(QWidget *parent)
    : QFrame(parent)
{
    setWindowFlags(Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    if (CurrentUserSession::instance())
        build();
}

UserSettingWidget::~UserSettingWidget() = default;

void UserSettingWidget::build()
{
    const CurrentUserSession *user = CurrentUserSession::instance();
    auto *background = new QFrame(this);
    background->setObjectName(QStringLiteral("UserSettingWidget"));
    background->setFixedSize(316, 227);
    background->move(0, 0);
    // The pop-up takes the exact size of its background frame, 316 by 227, so the fixed positions
    // used below count from the same corner in both.
    setFixedSize(background->size());

    m_avatar = new RoundImgLabel(this);
    m_avatar->setFixedSize(60, 60);
    m_avatar->setRadius(6, 6);
    m_avatar->move(28, 34);
    m_userClient = new AvatarSettingHttpHelper(this);
    initAvatar();

    // A child of the background, because the layout that places it belongs to that frame. Plain
    // text keeps a name that contains markup from being rendered as rich text.
    m_nick = new QLabel(user->nickName(), background);
    m_nick->setObjectName(QStringLiteral("UserSettingNickName"));
    m_nick->setTextFormat(Qt::PlainText);

    m_account = new QLabel(user->account(), this);
    m_account->setObjectName(QStringLiteral("UserSettingAccount"));
    m_account->setTextFormat(Qt::PlainText);
    m_account->move(108, 70);

    m_avatarBtn = new QPushButton(mainWindowText("IDS_CLICK_TO_MODIFY"), this);
    m_avatarBtn->setObjectName(QStringLiteral("UserSettingUploadBtn"));
    m_avatarBtn->setFlat(true);
    m_avatarBtn->setCursor(Qt::PointingHandCursor);
    m_avatarBtn->move(34, 104);

    m_nickEditBtn = new QPushButton(background);
    m_nickEditBtn->setObjectName(QStringLiteral("UserSetting_editBtn"));
    m_nickEditBtn->setCursor(Qt::PointingHandCursor);

    auto *separator = new QFrame(this);
    separator->setObjectName(QStringLiteral("UserSettingWidgetSpliter"));
    separator->setFixedSize(260, 2);
    separator->move(28, 147);

    // The 108 pixels on the left line the name up with the account label, which is moved to x =
    // 108. The edit button follows the name at 8 pixels and the stretch takes the rest, so the
    // button stays next to the text whatever its length.
    auto *nickRow = new QHBoxLayout();
    nickRow->setContentsMargins(0, 0, 0, 0);
    nickRow->setSpacing(0);
    nickRow->addSpacing(108);
    nickRow->addWidget(m_nick);
    nickRow->addSpacing(8);
    nickRow->addWidget(m_nickEditBtn);
    nickRow->addStretch();
    auto *layout = new QVBoxLayout(background);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addSpacing(39);
    layout->addLayout(nickRow);
    layout->addStretch();
    layout->addSpacing(34);
    // Keeps the frame beneath its siblings: the avatar, the account, the upload button and the
    // separator are children of the pop-up itself and overlap it.
    background->lower();

    connect(m_nickEditBtn, &QPushButton::clicked, this, &UserSettingWidget::onChangeNickClicked);
    connect(m_avatarBtn, &QPushButton::clicked, this, &UserSettingWidget::onChangeAvatarClicked);
    // Network errors go straight to the widget's own failure signals. The response slots emit the
    // same signals when the server refuses, so a listener needs one handler for both kinds of
    // failure.
    connect(m_userClient, &AvatarSettingHttpHelper::signal_updateNicknameResponse, this,
            &UserSettingWidget::onNickNameUpdated);
    connect(m_userClient, &AvatarSettingHttpHelper::signal_updateNicknameNetError, this,
            &UserSettingWidget::updateNickNameFailed);
    connect(m_userClient, &AvatarSettingHttpHelper::signal_uploadAvatarResponse, this,
            &UserSettingWidget::onAvatarUpdated);
    connect(m_userClient, &AvatarSettingHttpHelper::signal_uploadAvatarNetError, this,
            &UserSettingWidget::updateAvatarFailed);
}

void UserSettingWidget::initAvatar()
{
    const CurrentUserSession *user = CurrentUserSession::instance();
    const QString url = user ? user->photoUrl() : QString();
    // Shown again and again while the address stays: nothing to fetch.
    if (m_avatarShown && url == m_avatarUrl)
        return;
    m_avatarUrl = url;
    // Tells the first call from later ones. A user without a photo has an empty address, which
    // equals the initial m_avatarUrl, so without this flag the default picture would not be set.
    m_avatarShown = true;
    // The bar keeps the avatar in the user's folder: the same file serves both.
    const QString local = NavWidget::avatarFilePath(url);
    if (!local.isEmpty() && QFile::exists(local)) {
        m_avatar->setImage(local);
        return;
    }
    // Stands in while a download runs, and stays when there is no address or no local path to
    // store the picture under.
    m_avatar->setImage(QString::fromLatin1(kDefaultAvatar));
    if (url.isEmpty() || local.isEmpty())
        return;
    // Made on first need and then kept, so the success signal is connected once and one finished
    // download calls the slot once.
    if (!m_download) {
        m_download = new DownloadHelper(this);
        connect(m_download, &DownloadHelper::signal_downloadFileSucceed, this, &UserSettingWidget::onDownloadSucceed);
    }
    // The address is recorded by now, so showing the pop-up again while it stays the same does not
    // start a second download.
    m_download->DownloadFile(url, local);
}

void UserSettingWidget::showEvent(QShowEvent *event)
{
    QFrame::showEvent(event);
    // Picks up a photo address that changed while the pop-up was hidden. Without a session there
    // is no avatar label to fill.
    if (m_avatar)
        initAvatar();
}

void UserSettingWidget::showToast(const QString &message)
{
    ToastWidget::showToast(this, message, kToastMs);
}

// The paths are compared as text, so the reported one is first put into native separators; a
// difference in slashes alone would make the match fail.
void UserSettingWidget::onDownloadSucceed(QString path)
{
    // A download of an address that has since changed shows nothing.
    if (m_avatar && QDir::toNativeSeparators(path) == NavWidget::avatarFilePath(m_avatarUrl))
        m_avatar->setImage(path);
}

// --- nick name ---------------------------------------------------------------------------------

void UserSettingWidget::onChangeNickClicked()
{
    MainWindow *mainWindow = MainWindow::instance();
    if (!mainWindow || !m_nick)
        return;
    auto *dialog = new NickSettingDialog(mainWindow);
    dialog->setNick(m_nick->text());
    connect(dialog, &NickSettingDialog::ok, this, &UserSettingWidget::commitNick);
    // The dialog deletes itself when closed, so its destruction brings the pop-up back after a
    // confirmed and after a cancelled change alike.
    connect(dialog, &QObject::destroyed, this, &QWidget::show);
    dialog->show();
}

// Only sends the request: the label keeps the old name until onNickNameUpdated() hears that the
// server took the new one.
void UserSettingWidget::commitNick(QString nick)
{
    if (m_userClient)
        m_userClient->UpdateNickName(nick);
}

void UserSettingWidget::onNickNameUpdated(QSharedPointer<UpdateNickResponse> reply, QString nickName)
{
    // A missing reply counts as a refusal, like any code other than 0; label, session and settings
    // then keep the old name.
    if (!reply || reply->code != 0) {
        emit updateNickNameFailed();
        return;
    }
    m_nick->setText(nickName);
    // The next class is joined under this name, and the launcher checks it: the user's record
    // and the settings take the name the server accepted.
    if (CurrentUserSession *user = CurrentUserSession::instance())
        user->setNickName(nickName);
    GlobalConfig::instance().SetNickName(nickName);
    emit nickNameUpdated();
}

// --- avatar ------------------------------------------------------------------------------------

void UserSettingWidget::onChangeAvatarClicked()
{
    QString folder = GlobalConfig::instance().GetUploadOpenDir();
    if (folder.isEmpty())
        folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    MainWindow *mainWindow = MainWindow::instance();
    if (!mainWindow)
        return;
    auto *dialog = new QFileDialog(mainWindow, mainWindowText("IDS_CHOOSE_FILE"), folder);
    // Blocks the main window while the dialog is open, yet show() returns at once, so the chosen
    // file arrives later through the signal.
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    connect(dialog, &QFileDialog::fileSelected, this, &UserSettingWidget::uploadAvatar);
    connect(dialog, &QObject::destroyed, this, &QWidget::show);
    dialog->show();
}

// Checks that the file opens, then its size, then that it decodes, so a file over the limit is
// turned away before its picture is decoded. A failed check ends with a toast and sends nothing.
void UserSettingWidget::uploadAvatar(QString filePath)
{
    if (!m_userClient)
        return;
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly)) {
        showToast(mainWindowText("IDS_OPEN_FILE_FAILED"));
        return;
    }
    // The limit is 2 * 1024 * 1024 = 2097152 bytes: a file of exactly that size passes, one byte
    // more is refused.
    if (file.size() > kMaxAvatarBytes) {
        showToast(mainWindowText("IDS_FILE_TOO_BIG"));
        return;
    }
    QImage image;
    // The decoded image is thrown away; decoding only proves that Qt can read the file as a
    // picture.
    if (!image.load(filePath)) {
        showToast(mainWindowText("IDS_INVALID_FORMAT"));
        return;
    }
    // Sends the file's own bytes, not a re-encoded image. The image was loaded through the path,
    // so this file object is still at its start and readAll() returns everything.
    m_userClient->UploadAvatar(filePath, file.readAll());
}

void UserSettingWidget::onAvatarUpdated(QSharedPointer<UploadAvatarResponse> reply, QString path)
{
    CurrentUserSession *user = CurrentUserSession::instance();
    // Tested before the reply: once the session is gone, neither success nor failure is reported.
    if (!user)
        return;
    if (!reply || reply->code != 0) {
        emit updateAvatarFailed();
        return;
    }
    m_avatar->setImage(path);
    user->setPhotoUrl(reply->url);
    // The label already shows the new picture; the bar fetches its own copy.
    m_avatarUrl = reply->url;
    emit avatarUpdated(reply->url, path);
}

} // namespace OV
