/*
 * Sends password logins, code logins and requests for a verification code to the user service as
 * compact JSON POSTs, and turns their outcomes into signals. The requests share one posting
 * function, which stamps the client's reply policy on them. A finished reply is first tested for a
 * network failure; otherwise its body is unzipped and read as a JSON object. A background relogin
 * reuses the password login and listens to that login's own two signals to renew the user session.
 * Replies are released with deleteLater, because the handlers run inside the reply's finished
 * signal.
 */
#include "orvane/http/loginhttphelper.h"

#include "base/locale.h"
#include "orvane/common/currentusersession.h"
#include "orvane/common/globalconfig.h"
#include "orvane/common/passwordprotection.h"
#include "orvane/common/serverconfig.h"
#include "orvane/http/globalnetworkmanager.h"
#include "orvane/http/httperrortext.h"
#include "orvane/http/httpreply.h"
#include "orvane/http/httprequest.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtDebug>

#include <algorithm>

namespace OV {
namespace {

constexpr int kWaitMomentCode = 43;
constexpr int kDefaultWaitSeconds = 60;

// The endpoint is appended without a separator, so the base URL must end where "login" can follow
// directly.
HttpReply *postToUserService(const ReplyPolicyHolder &client, const QString &endpoint, const QJsonObject &body,
                             QObject *owner)
{
    HttpRequest request;
    request.setUrl(ServerConfig::instance().GetUserApiUrl() + endpoint);
    // No user headers: these requests come before there is a token.
    request.addHeader(joinHttpHeader(QStringLiteral("Content-Type"), QStringLiteral("application/json")));
    request.setBody(QJsonDocument(body).toJson(QJsonDocument::Compact));
    return GlobalNetworkManager::instance()->post(client.withReplyPolicy(request), owner);
}

// A body that is no JSON object, an array for example, gives an empty object, so callers look up
// keys without a check and find none.
QJsonObject replyObject(const HttpReply *reply)
{
    const QJsonDocument document = QJsonDocument::fromJson(gunzip(reply->data()));
    return document.isObject() ? document.object() : QJsonObject();
}

} // namespace

LoginData::LoginData(const QString &account_, const QString &password, bool alreadyHashed)
    : account(account_)
{
    if (alreadyHashed) {
        pwd = password;
        return;
    }
    // Only UTF-16 units up to 0xff have a Latin-1 byte: "é" (0xe9) passes, while "€" (0x20ac) gets
    // the whole password refused.
    const bool latin1 = std::all_of(password.begin(), password.end(),
                                    [](QChar c) { return c.unicode() <= 0xff; });
    if (!latin1) {
        passwordRefused = true;
        return;
    }
    pwd = QString::fromLatin1(QCryptographicHash::hash(password.toLatin1(), QCryptographicHash::Md5).toHex());
}

QString LoginData::passwordNotEncodableText()
{
    return QCoreApplication::translate("OV::LoginData",
                                       "The password holds characters that cannot be sent. Use letters, digits "
                                       "and Western European characters only.");
}

LoginVerifyData::LoginVerifyData(const QString &phone_, const QString &code_)
    : phone(phone_)
    , code(code_)
{
}

QString phoneCheckValue(const QString &phone)
{
    // The server recomputes this from the same three parts to accept the request.
    const QByteArray text = phone.trimmed().toUtf8() + '|' + QByteArray(kClientVersion) + '|'
        + QByteArray::number(kTerminalType);
    return QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Md5).toHex().toUpper());
}

LoginHttpHelper::LoginHttpHelper(QObject *parent)
    : QObject(parent)
{
    // Queued connections can copy these signal arguments only once their types are registered; the
    // names match the qualified spelling in the signals.
    qRegisterMetaType<OV::LoginResponse>("OV::LoginResponse");
    qRegisterMetaType<OV::VerifyCodeLoginResponse>("OV::VerifyCodeLoginResponse");
}

void LoginHttpHelper::Login(const LoginData &data)
{
    qInfo().noquote() << "Login" << " account: " + data.account << " version: " + data.ver
                      << " terminal: " + QString::number(data.terminal);
    // Kept for the resend in onLoginReply. That call passes m_lastLogin itself, so this is then a
    // self-assignment and changes nothing.
    m_lastLogin = data;
    // The refusal arrives as an ordinary login response with code -2, so receivers need no
    // separate path for it, and the resend is not used up.
    if (data.passwordRefused) {
        qWarning() << "Login refused before sending: the password cannot be encoded";
        LoginResponse response;
        response.code = LoginData::kPasswordNotEncodable;
        response.msg = LoginData::passwordNotEncodableText();
        // Queued, as a reply would be: callers connect after calling Login.
        QMetaObject::invokeMethod(this, [this, response] { emit signal_loginResponse(response); },
                                  Qt::QueuedConnection);
        return;
    }
    const QJsonObject body{{"phone", data.account},
                           {"pwd", data.pwd},
                           {"ver", data.ver},
                           {"ctype", QString::number(data.terminal)}};
    HttpReply *reply = postToUserService(*this, QStringLiteral("login"), body, this);
    connect(reply, &HttpReply::finished, this, [this, reply] { onLoginReply(reply); });
}

void LoginHttpHelper::onLoginReply(HttpReply *reply)
{
    if (reply->isFailed()) {
        const int code = reply->curlCode();
        const QString msg = reply->errorString();
        qWarning().noquote() << "Login failed, error: " + QString::number(code) + " msg:" + msg;
        reply->deleteLater();
        // The first network failure is not reported; the same login goes out again. Clearing the
        // flag before Login keeps a second failure from starting a third attempt, so that one
        // reaches signal_loginNetworkError.
        if (m_resendArmed) {
            m_resendArmed = false;
            Login(m_lastLogin);
            return;
        }
        emit signal_loginNetworkError(code, msg);
        return;
    }
    LoginResponse response;
    response.fromJson(replyObject(reply));
    qInfo().noquote() << "Login response: " + QString::number(response.code) + " " + response.msg;
    reply->deleteLater();
    emit signal_loginResponse(response);
}

void LoginHttpHelper::LoginWithVerifyCode(const LoginVerifyData &data)
{
    qInfo().noquote() << "Login" << " account: " + data.phone << " version: " + data.ver
                      << " terminal: " + QString::number(data.ctype);
    // phoneCheckValue hashes kClientVersion and kTerminalType, not data.ver and data.ctype, so
    // these must keep their defaults for the digest to match the fields sent beside it.
    const QJsonObject body{{"phone", data.phone},
                           {"ver", data.ver},
                           {"ctype", QString::number(data.ctype)},
                           {"verify_code", phoneCheckValue(data.phone)},
                           {"code", data.code}};
    HttpReply *reply = postToUserService(*this, QStringLiteral("code_login"), body, this);
    connect(reply, &HttpReply::finished, this, &LoginHttpHelper::slotVerifyCodeLoginResponse);
}

// Finds its reply through sender(), so it has to be connected to the reply's own signal; called
// outside a signal it returns at once. A network failure is reported directly, with no resend.
void LoginHttpHelper::slotVerifyCodeLoginResponse()
{
    auto *reply = qobject_cast<HttpReply *>(sender());
    if (!reply)
        return;
    if (reply->isFailed()) {
        const QString msg = reply->errorString();
        qWarning().noquote() << "slotVerifyCodeLoginResponse failed: " + msg;
        const int code = reply->curlCode();
        reply->deleteLater();
        emit signal_verifyCodeLoginNetError(code, msg);
        return;
    }
    VerifyCodeLoginResponse response;
    const QJsonObject object = replyObject(reply);
    response.fromJson(object);
    // fromJson is inherited from LoginResponse and cannot fill the pwd that the derived struct
    // adds, so it is read here. Without a text value it stays empty.
    const QJsonValue pwd = object.value(QLatin1String("pwd"));
    if (pwd.isString())
        response.pwd = pwd.toString();
    qInfo().noquote() << "Verify Code Login Response:" + QString::number(response.code) + " " + response.msg;
    reply->deleteLater();
    emit signal_verifyCodeLoginResponse(response);
}

ReloginHttpHelper::ReloginHttpHelper(QObject *parent)
    : LoginHttpHelper(parent)
{
    // The base's signals are this class's input, so a relogin takes the same path as a user's
    // login, including the resend.
    connect(this, &LoginHttpHelper::signal_loginResponse, this, &ReloginHttpHelper::onLoginResponse);
    connect(this, &LoginHttpHelper::signal_loginNetworkError, this, [this] {
        m_inProgress = false;
        emit reloginFailed();
    });
}

void ReloginHttpHelper::relogin()
{
    if (m_inProgress)
        return;
    qInfo() << "Relogin";
    QString account;
    QByteArray stored;
    int flag = 0;
    GlobalConfig::instance().GetLoginInfo(account, stored, flag);
    // Flag 2 marks a stored digest, which LoginData passes on unchanged; with flag 1 the stored
    // text is a plain password that LoginData still has to hash.
    const QString password = (flag == 1 || flag == 2) ? unprotectRememberedPassword(account, stored) : QString();
    // Stays set during a resend, since the first network failure emits nothing. Both outcome
    // handlers clear it before they emit, so a receiver may call relogin again at once.
    m_inProgress = true;
    Login(LoginData(account, password, flag == 2));
}

void ReloginHttpHelper::onLoginResponse(const LoginResponse &response)
{
    m_inProgress = false;
    // A refused login ends the session as a lost connection does; the user logs in again.
    if (response.code != 0) {
        emit reloginFailed();
        return;
    }
    GlobalConfig::instance().SetNickName(response.nick_name);
    // The old session goes before the new one is set up from the response, and reloginSucceed
    // comes last, so its receivers find the new session in place.
    CurrentUserSession::destroy();
    CurrentUserSession::initFromLogin(response);
    emit reloginSucceed();
}

VerifyHttpHelper::VerifyHttpHelper(QObject *parent)
    : QObject(parent)
{
}

void VerifyHttpHelper::fetchMsgCode(const QString &phone)
{
    const QJsonObject body{{"phone", phone},
                           {"verify_code", phoneCheckValue(phone)},
                           {"ver", QString::fromLatin1(kClientVersion)},
                           {"ctype", QString::number(kTerminalType)}};
    HttpReply *reply = postToUserService(*this, QStringLiteral("get_msg_code"), body, this);
    connect(reply, &HttpReply::finished, this, &VerifyHttpHelper::slotFetchMsgCodeResponse);
}

void VerifyHttpHelper::slotFetchMsgCodeResponse()
{
    auto *reply = qobject_cast<HttpReply *>(sender());
    if (!reply)
        return;
    if (reply->isFailed()) {
        const int code = reply->curlCode();
        const QString msg = reply->errorString();
        reply->deleteLater();
        emit fetchMsgCodeNetError(code, msg);
        return;
    }
    const QByteArray body = gunzip(reply->data());
    const QJsonDocument document = QJsonDocument::fromJson(body);
    const QJsonObject object = document.isObject() ? document.object() : QJsonObject();
    const QJsonValue codeValue = object.value(QLatin1String("code"));
    // A code that is missing or sent as text, even "0", becomes -1 and ends as a rejection.
    const int code = codeValue.isDouble() ? codeValue.toInt() : -1;
    // Only the result: whatever else the reply holds may concern the verification code.
    qInfo().noquote() << "Fetch Msg Code Response :" + QString::number(code) + " cd_secs:"
            + QString::number(object.value(QLatin1String("cd_secs")).toInt());
    reply->deleteLater();
    if (code == 0) {
        emit fetchMsgCodeSucceed();
        return;
    }
    QString detail = httpErrorText(code, QString());
    if (code == kWaitMomentCode) {
        const QJsonValue wait = object.value(QLatin1String("cd_secs"));
        // A cd_secs of 30 puts 30 into the text's placeholder; a missing or textual one puts 60.
        // The wait text is added after the general error text and does not replace it.
        const int seconds = wait.isDouble() ? wait.toInt() : kDefaultWaitSeconds;
        detail += Locale::instance().GetStringFromID(QStringLiteral("IDS_FETCH_MSG_WAIT_AMONMENT")).arg(seconds);
        emit fetchMsgCodeWaitAmonment(detail);
        return;
    }
    emit fetchMsgCodeRejected(detail);
}

} // namespace OV
