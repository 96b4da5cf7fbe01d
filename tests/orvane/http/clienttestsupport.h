#pragma once

// What the service-client tests share: the sandbox as the only server, a logged-in sandbox
// user, and a record of every log line so a test can prove that no secret reached it.

#include "base/locale.h"
#include "orvane/common/currentusersession.h"
#include "orvane/common/serverurllist.h"
#include "orvane/http/globalnetworkmanager.h"
#include "orvane/http/loginhttphelper.h"
#include "tests/support/logcapture.h"
#include "tests/support/sandboxprocess.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QStringList>

#include <memory>

namespace OV {
namespace Test {

const QString kTeacherPhone = QStringLiteral("13800000001");
const QString kTeacherPassword = QStringLiteral("sandbox-pass");
constexpr int kTeacherUid = 10001;
const QString kStudentPhone = QStringLiteral("13800000002");
const QString kStudentPassword = QStringLiteral("student-pass");
constexpr int kStudentUid = 10002;

// Every line logged since the environment started.
inline QStringList capturedLog()
{
    return LogCapture::lines();
}

// The sandbox, the HTTP thread and the log capture for one test executable.
class ClientTestEnvironment final
{
public:
    // `sandboxArgs`: more arguments of the sandbox ("--push-port 0" for a push channel).
    bool start(QString *error, const QStringList &sandboxArgs = {})
    {
        QStandardPaths::setTestModeEnabled(true);
        if (!m_sandbox.start(error, sandboxArgs))
            return false;
        Locale::instance().Load(QStringLiteral(":/Locales/zh-CN.txt"));
        ServerUrlList::instance().SetCurrentUrl(m_sandbox.baseUrl(0));
        m_list = std::make_unique<ServerUrlList>(QStringList{m_sandbox.baseUrl(0)});
        GlobalNetworkManager::instance()->setFailoverList(m_list.get());
        GlobalNetworkManager::instance()->startThread();
        LogCapture::install();
        m_secrets << kTeacherPassword << kStudentPassword << md5Hex(kTeacherPassword) << md5Hex(kStudentPassword);
        return true;
    }

    void stop()
    {
        GlobalNetworkManager::instance()->exitThread();
        GlobalNetworkManager::instance()->setFailoverList(nullptr);
        LogCapture::uninstall();
        CurrentUserSession::destroy();
        m_sandbox.stop();
    }

    // Resets the sandbox (which forgets its tokens) and logs in again.
    bool resetAndLogin(const QString &phone = kTeacherPhone, const QString &password = kTeacherPassword)
    {
        if (!m_sandbox.reset())
            return false;
        LoginHttpHelper login;
        QSignalSpy replies(&login, &LoginHttpHelper::signal_loginResponse);
        login.Login(LoginData(phone, password, false));
        if (!replies.wait(10000))
            return false;
        const auto response = replies.at(0).at(0).value<LoginResponse>();
        if (response.code != 0)
            return false;
        CurrentUserSession::destroy();
        CurrentUserSession::initFromLogin(response);
        m_token = response.token;
        m_secrets << response.token;
        return true;
    }

    SandboxProcess &sandbox() { return m_sandbox; }
    QString token() const { return m_token; }
    void addSecret(const QString &secret) { m_secrets << secret; }


    // The first captured log line that holds a secret; empty when there is none.
    QString lineWithSecret() const
    {
        for (const QString &line : capturedLog()) {
            for (const QString &secret : m_secrets) {
                if (!secret.isEmpty() && line.contains(secret))
                    return QString(line).replace(secret, QStringLiteral("<secret>"));
            }
        }
        return QString();
    }

    static QString md5Hex(const QString &text)
    {
        return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
    }

private:
    SandboxProcess m_sandbox;
    std::unique_ptr<ServerUrlList> m_list;
    QString m_token;
    QStringList m_secrets;
};

// The value of header `name` as the sandbox received it; a null string when absent.
inline QString headerValue(const QJsonValue &request, const QString &name)
{
    for (const QJsonValue &pair : request.toObject().value(QStringLiteral("headers")).toArray()) {
        if (pair.toArray().at(0).toString().compare(name, Qt::CaseInsensitive) == 0)
            return pair.toArray().at(1).toString();
    }
    return QString();
}

inline QByteArray rawBody(const QJsonValue &request)
{
    return request.toObject().value(QStringLiteral("body")).toString().toUtf8();
}

} // namespace Test
} // namespace OV
