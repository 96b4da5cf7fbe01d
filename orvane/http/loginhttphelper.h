#pragma once

#include "orvane/common/loginresponse.h"
#include "orvane/http/replypolicy.h"

#include <QMetaType>
#include <QObject>
#include <QString>

namespace OV {

class HttpReply;

constexpr const char kClientVersion[] = "2.0.2.13";
constexpr int kTerminalType = 10;

// The argument of a password login.
struct LoginData
{
    LoginData() = default;
    // With alreadyHashed false the password is sent as its MD5 digest; with true it already is one.
    // The server takes the digest over the password's Latin-1 bytes: a password with other
    // characters cannot be sent (they would all become "?" and collide), so pwd stays empty
    // and passwordRefused is set.
    LoginData(const QString &account, const QString &password, bool alreadyHashed);

    // Code of the reply a refused password gets, without any request.
    static constexpr int kPasswordNotEncodable = -2;
    static QString passwordNotEncodableText();

    QString account;
    QString pwd;
    bool passwordRefused = false;
    QString ver = QString::fromLatin1(kClientVersion);
    int terminal = kTerminalType;
};

// The argument of a verification-code login.
struct LoginVerifyData
{
    LoginVerifyData() = default;
    LoginVerifyData(const QString &phone, const QString &code);

    QString phone;
    QString ver = QString::fromLatin1(kClientVersion);
    int ctype = kTerminalType;
    QString code;
};

struct VerifyCodeLoginResponse : LoginResponse
{
    // The account's password digest, remembered for later automatic logins.
    QString pwd;
};

// The check value sent with every verification-code request: 32 upper-case hex digits.
QString phoneCheckValue(const QString &phone);

// Password and verification-code logins against the user service.
class LoginHttpHelper : public QObject, public ReplyPolicyHolder
{
    Q_OBJECT

public:
    explicit LoginHttpHelper(QObject *parent = nullptr);

    void Login(const LoginData &data);
    void LoginWithVerifyCode(const LoginVerifyData &data);

signals:
    void signal_loginResponse(OV::LoginResponse response);
    void signal_loginNetworkError(int code, QString msg);
    void signal_verifyCodeLoginResponse(OV::VerifyCodeLoginResponse resp);
    void signal_verifyCodeLoginNetError(int code, QString msg);

public slots:
    void slotVerifyCodeLoginResponse();

private:
    void onLoginReply(HttpReply *reply);

    LoginData m_lastLogin;
    bool m_resendArmed = true;
};

// Logs the remembered user in again in the background after the server rejected the token.
class ReloginHttpHelper final : public LoginHttpHelper
{
    Q_OBJECT

public:
    explicit ReloginHttpHelper(QObject *parent = nullptr);

    void relogin();
    bool isInProgress() const { return m_inProgress; }

signals:
    void reloginSucceed();
    void reloginFailed();

private:
    void onLoginResponse(const LoginResponse &response);

    bool m_inProgress = false;
};

// Asks the user service to send a verification code to a phone.
class VerifyHttpHelper final : public QObject, public ReplyPolicyHolder
{
    Q_OBJECT

public:
    explicit VerifyHttpHelper(QObject *parent = nullptr);

    void fetchMsgCode(const QString &phone);

signals:
    void fetchMsgCodeSucceed();
    void fetchMsgCodeRejected(QString detail);
    void fetchMsgCodeWaitAmonment(QString detail);
    void fetchMsgCodeNetError(int code, QString msg);

public slots:
    void slotFetchMsgCodeResponse();
};

} // namespace OV

Q_DECLARE_METATYPE(OV::LoginResponse)
Q_DECLARE_METATYPE(OV::VerifyCodeLoginResponse)
