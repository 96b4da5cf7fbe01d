#pragma once

// What the login tests share: the program's strings, font and style sheet, the sandbox as the
// login service, the remembered record, toasts, a stand-in main window and the grabs.

#include "base/locale.h"
#include "base/widgets/toastwidget.h"
#include "orvane/common/currentusersession.h"
#include "orvane/common/globalconfig.h"
#include "orvane/common/inisettingsformat.h"
#include "orvane/common/serverurllist.h"
#include "orvane/http/globalnetworkmanager.h"
#include "orvane/loginwindow/loginwindow.h"
#include "tests/support/logcapture.h"
#include "tests/support/sandboxprocess.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QPointer>
#include <QRegularExpression>
#include <QSettings>
#include <QtTest>

#include <algorithm>
#include <memory>

namespace OV {
namespace Test {

const QString kTeacher = QStringLiteral("13800000001");
const QString kTeacherPassword = QStringLiteral("sandbox-pass");
const QString kTeacherCode = QStringLiteral("1357");
const QString kTeacherNick = QStringLiteral("Sandbox Teacher");
const int kTeacherUid = 10001;
const QString kLoginPath = QStringLiteral("/api/v1/user/login");
const QString kCodeLoginPath = QStringLiteral("/api/v1/user/code_login");
const QString kMsgCodePath = QStringLiteral("/api/v1/user/get_msg_code");

inline QString md5Hex(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toLatin1(), QCryptographicHash::Md5).toHex());
}

inline QString ids(const char *key)
{
    return Locale::instance().GetStringFromID(QString::fromLatin1(key));
}

// The program's strings, font and style sheet, as the entry point sets them.
inline void applyProgramLooks()
{
    Locale::instance().Load(QStringLiteral(":/Locales/zh-CN.txt"));
    QApplication::setFont(QFont(ids("IDS_MICROSOFT_YAHEI")));
    QFile css(QStringLiteral(":/skin.css"));
    if (css.open(QIODevice::ReadOnly))
        qApp->setStyleSheet(QString::fromUtf8(css.readAll()));
}

// The sandbox as the only base of the login service.
class LoginSandbox
{
public:
    bool start(QString *error)
    {
        if (!m_sandbox.start(error))
            return false;
        ServerUrlList::instance().SetCurrentUrl(m_sandbox.baseUrl(0));
        m_list = std::make_unique<ServerUrlList>(QStringList{m_sandbox.baseUrl(0)});
        GlobalNetworkManager::instance()->setFailoverList(m_list.get());
        GlobalNetworkManager::instance()->startThread();
        return true;
    }
    void stop() { GlobalNetworkManager::instance()->exitThread(); }
    SandboxProcess &operator*() { return m_sandbox; }
    SandboxProcess *operator->() { return &m_sandbox; }

    // The JSON bodies of the requests to path, oldest first.
    QList<QJsonObject> bodies(const QString &path) const
    {
        QList<QJsonObject> result;
        for (const QJsonValue &request : m_sandbox.requests(path))
            result << QJsonDocument::fromJson(request.toObject().value("body").toString().toUtf8()).object();
        return result;
    }

private:
    SandboxProcess m_sandbox;
    std::unique_ptr<ServerUrlList> m_list;
};

struct Remembered
{
    QString account;
    QByteArray stored;
    int flag = -1;
};

inline Remembered remembered()
{
    Remembered record;
    GlobalConfig::instance().GetLoginInfo(record.account, record.stored, record.flag);
    return record;
}

// Writes the record as stored bytes, bypassing the store's own checks (damaged files).
inline void writeRawRecord(const QString &account, const QByteArray &pwd, const QVariant &flag)
{
    QSettings raw(GlobalConfig::instance().fileName(), IniSettingsFormat::format());
    raw.beginGroup(QStringLiteral("user_info"));
    raw.setValue(QStringLiteral("account"), account);
    raw.setValue(QStringLiteral("pwd"), pwd);
    raw.setValue(QStringLiteral("flag"), flag);
    raw.endGroup();
    raw.sync();
}

inline QByteArray settingsFileBytes()
{
    QFile file(GlobalConfig::instance().fileName());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Visible toasts anywhere under widget, as "text/milliseconds".
inline QStringList toastsOn(QWidget *widget)
{
    QStringList texts;
    if (!widget)
        return texts;
    for (ToastWidget *toast : widget->findChildren<ToastWidget *>()) {
        if (toast->isVisibleTo(widget))
            texts << toast->text() + QLatin1Char('/') + QString::number(toast->displayTimeMs());
    }
    return texts;
}

template <typename T>
QList<T *> topLevels()
{
    QList<T *> found;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *window = qobject_cast<T *>(widget))
            found << window;
    }
    return found;
}

// Deletes every top-level window the tests made and the user's record.
inline void closeAllWindows()
{
    for (QWidget *widget : QApplication::topLevelWidgets())
        delete widget;
    CurrentUserSession::destroy();
}

// Stands in for the main window: counts the windows made and what the user's record held at
// that moment.
struct MainWindowStub
{
    int calls = 0;
    int uidAtCall = 0;
    QString tokenAtCall;
    QPointer<QWidget> last;

    void install()
    {
        LoginWindow::setMainWindowFactory([this] {
            ++calls;
            if (const CurrentUserSession *user = CurrentUserSession::instance()) {
                uidAtCall = user->uid();
                tokenAtCall = user->token();
            }
            auto *window = new QWidget;
            window->setObjectName(QStringLiteral("MainWindowStub"));
            last = window;
            return window;
        });
    }
    ~MainWindowStub() { LoginWindow::setMainWindowFactory(nullptr); }
};

// The first captured log line that holds one of the secrets (a secret of digits only counts
// as a number of its own, not inside a port or a time), or an empty text.
inline QString secretInLog(const QStringList &secrets)
{
    for (const QString &secret : secrets) {
        if (secret.isEmpty())
            continue;
        const bool digits = std::all_of(secret.begin(), secret.end(), [](QChar c) { return c.isDigit(); });
        const QRegularExpression number(QStringLiteral("(?<!\\d)") + secret + QStringLiteral("(?!\\d)"));
        for (const QString &line : LogCapture::lines()) {
            if (digits ? line.contains(number) : line.contains(secret))
                return secret + QStringLiteral(" in: ") + line;
        }
    }
    return QString();
}

// Saves a picture for a look by eye when OV_GRAB_DIR is set. On the X server the screen is
// grabbed (the window where the user sees it); elsewhere the widget renders itself.
inline void saveGrab(QWidget *window, const QString &name)
{
    if (!qEnvironmentVariableIsSet("OV_GRAB_DIR"))
        return;
    const QString path = qEnvironmentVariable("OV_GRAB_DIR") + QLatin1Char('/') + name;
    if (QGuiApplication::platformName() == QLatin1String("xcb") && window->screen()) {
        QApplication::processEvents();
        window->screen()->grabWindow(0).save(path);
        return;
    }
    window->grab().save(path);
}

// The colour at the centre of a child's rectangle in the window's own rendering.
inline QColor colourAt(QWidget *window, QWidget *child, QPoint offset = {})
{
    const QImage image = window->grab().toImage();
    const qreal ratio = image.devicePixelRatio();
    const QPoint at = child->mapTo(window, child->rect().center() + offset);
    return image.pixelColor(qRound(at.x() * ratio), qRound(at.y() * ratio));
}

} // namespace Test
} // namespace OV
