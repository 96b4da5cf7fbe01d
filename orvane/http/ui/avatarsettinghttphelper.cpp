/*
 * Sends three profile requests to the user service and turns the replies into signals. A failed
 * transfer emits a net error signal with the transfer's code and text; otherwise the body is
 * unpacked, logged, parsed and handed on in a shared response object. Upload and nick name replies
 * are handed on whatever their code, so the receiver must check it, while a user info reply with a
 * code other than 0 goes to the error presenter instead. The class has no fields for requests
 * under way: the file path or nick name a reply belongs to travels in the lambda connected to it.
 */
#include "orvane/http/ui/avatarsettinghttphelper.h"

#include "orvane/common/jsoninteger.h"
#include "orvane/common/serverconfig.h"
#include "orvane/http/globalnetworkmanager.h"
#include "orvane/http/httperrortext.h"
#include "orvane/http/httphelperbase.h"
#include "orvane/http/httpreply.h"
#include "orvane/http/httprequest.h"
#include "orvane/http/ui/httperrorpresenter.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <QtDebug>

namespace OV {
namespace {

// Joins base address and endpoint as they are, without adding a slash, so the configured address
// has to end with one.
HttpRequest userServiceRequest(const char *endpoint)
{
    HttpRequest request;
    request.setUrl(QUrl(ServerConfig::instance().GetUserApiUrl() + QLatin1String(endpoint)).toString());
    request.addCommonHeaders();
    return request;
}

// A body that does not parse reads as an empty object (hence code -1).
QJsonObject replyObject(const QByteArray &body)
{
    return QJsonDocument::fromJson(body).object();
}

// Gives -1 when the code is missing or unreadable, so a broken body cannot pass for the success
// code 0. Both 0 and "0" read as 0.
int codeOf(const QJsonObject &object)
{
    // Read as every service's result code: a whole number or a text of digits.
    JsonIntegerRules rules;
    rules.digitText = true;
    return readJsonInteger<int>(object.value(QLatin1String("code")), rules).value_or(-1);
}

QString loggable(const HttpReply &reply, const QByteArray &body)
{
    return QString::fromUtf8(loggableBody(reply, body));
}

} // namespace

// The same bytes with the same suffix give the same key, whatever the file is called. Only the
// part after the last point counts: "me.old.PNG" ends the key in ".PNG", and a name without a
// suffix leaves the key ending in the point.
QString avatarFileKey(const QString &filePath, const QByteArray &data)
{
    return QStringLiteral("avatar_")
        + QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex()) + QLatin1Char('.')
        + QFileInfo(filePath).suffix();
}

AvatarSettingHttpHelper::AvatarSettingHttpHelper(QObject *parent)
    : QObject(parent)
{
    // Registered under the exact names used in the signals, which Qt needs to copy the arguments
    // when a connection is queued.
    qRegisterMetaType<QSharedPointer<OV::UploadAvatarResponse>>("QSharedPointer<OV::UploadAvatarResponse>");
    qRegisterMetaType<QSharedPointer<OV::UpdateNickResponse>>("QSharedPointer<OV::UpdateNickResponse>");
    qRegisterMetaType<QSharedPointer<OV::UserInfoResponse>>("QSharedPointer<OV::UserInfoResponse>");
}

void AvatarSettingHttpHelper::UploadAvatar(const QString &filePath, const QByteArray &data)
{
    qInfo().noquote() << "UploadAvatar" << " file_name:" + filePath;
    HttpRequest request = userServiceRequest("upload_photo");
    // addHeader writes Latin-1; the key is sent as UTF-8 bytes.
    const QByteArray key = avatarFileKey(filePath, data).toUtf8();
    // fromLatin1 turns each UTF-8 byte into one character, and writing Latin-1 turns it back into
    // that byte. An "é" in the suffix becomes the bytes C3 A9, travels as two characters and
    // leaves as C3 A9 again.
    request.addHeader(QStringLiteral("X-Key-Filekey:") + QString::fromLatin1(key));
    request.setBody(data);
    HttpReply *reply = GlobalNetworkManager::instance()->post(withReplyPolicy(request), this);
    // With this as context the lambda is dropped if the helper is destroyed first. The path is
    // captured by value because the caller's string may be gone when the reply arrives.
    connect(reply, &HttpReply::finished, this, [this, reply, filePath] { onUploadReply(reply, filePath); });
}

void AvatarSettingHttpHelper::onUploadReply(HttpReply *reply, const QString &filePath)
{
    if (reply->isFailed()) {
        // Here the code comes from the transfer, not from the service, so it must not be read as a
        // result code.
        const int code = reply->curlCode();
        const QString msg = reply->errorString();
        qWarning().noquote() << "UploadAvatar error:" + QString::number(code) << " msg:" + msg;
        reply->deleteLater();
        emit signal_uploadAvatarNetError(code, msg);
        return;
    }
    const QByteArray body = gunzip(reply->data());
    // Only schedules the deletion; the reply stays usable until control is back in the event loop,
    // which the log line below relies on.
    reply->deleteLater();
    qInfo().noquote() << "UploadAvatar response:" + loggable(*reply, body);
    const QJsonObject object = replyObject(body);
    auto resp = QSharedPointer<UploadAvatarResponse>::create();
    resp->code = codeOf(object);
    resp->msg = object.value(QLatin1String("msg")).toString();
    // Text for display, made from code and message; msg itself keeps the service's wording.
    resp->error_text = httpErrorText(resp->code, resp->msg);
    resp->url = object.value(QLatin1String("url")).toString();
    emit signal_uploadAvatarResponse(resp, filePath);
}

void AvatarSettingHttpHelper::UpdateNickName(const QString &nickName)
{
    qInfo().noquote() << "UpdateNickName, nick name: " + nickName;
    HttpRequest request = userServiceRequest("update_nickname");
    request.setBody(QJsonDocument(QJsonObject{{"nick_name", nickName}}).toJson(QJsonDocument::Compact));
    HttpReply *reply = GlobalNetworkManager::instance()->post(withReplyPolicy(request), this);
    connect(reply, &HttpReply::finished, this, [this, reply, nickName] { onNickNameReply(reply, nickName); });
}

// Follows the same steps as onUploadReply(). The requested name is handed back with the response
// because the reply's own name, if it has one, is not read.
void AvatarSettingHttpHelper::onNickNameReply(HttpReply *reply, const QString &nickName)
{
    if (reply->isFailed()) {
        const int code = reply->curlCode();
        const QString msg = reply->errorString();
        qWarning().noquote() << "UpdateNickName error:" + QString::number(code) << " msg:" + msg;
        reply->deleteLater();
        emit signal_updateNicknameNetError(code, msg);
        return;
    }
    const QByteArray body = gunzip(reply->data());
    reply->deleteLater();
    qInfo().noquote() << "UpdateNickName response:" + loggable(*reply, body);
    const QJsonObject object = replyObject(body);
    auto resp = QSharedPointer<UpdateNickResponse>::create();
    resp->code = codeOf(object);
    resp->msg = object.value(QLatin1String("msg")).toString();
    resp->error_text = httpErrorText(resp->code, resp->msg);
    emit signal_updateNicknameResponse(resp, nickName);
}

void AvatarSettingHttpHelper::fetchUserInfo(const QVector<unsigned int> &uids)
{
    qInfo() << "fetchUserInfo";
    QJsonArray array;
    // An empty list is still sent, as {"uids":[]}. The ids are widened to qint64, so values above
    // 2147483647 stay positive in the JSON.
    for (const unsigned int uid : uids)
        array.append(qint64(uid));
    HttpRequest request = userServiceRequest("get_user_info");
    request.setBody(QJsonDocument(QJsonObject{{"uids", array}}).toJson(QJsonDocument::Compact));
    HttpReply *reply = GlobalNetworkManager::instance()->post(withReplyPolicy(request), this);
    connect(reply, &HttpReply::finished, this, &AvatarSettingHttpHelper::slotFetchUserInfoResponse);
}

void AvatarSettingHttpHelper::slotFetchUserInfoResponse()
{
    // sender() is set only while a signal is being delivered, so a direct call of this public slot
    // finds no reply and does nothing.
    auto *reply = qobject_cast<HttpReply *>(sender());
    if (!reply)
        return;
    if (reply->isFailed()) {
        const int code = reply->curlCode();
        const QString msg = reply->errorString();
        qWarning().noquote() << "AvatarSettingHttpHelper::slotFetchUserInfoResponse failed: " + msg;
        reply->deleteLater();
        emit signal_fetchUserInfoNetError(code, msg);
        return;
    }
    const QByteArray body = gunzip(reply->data());
    reply->deleteLater();
    qInfo().noquote() << "AvatarSettingHttpHelper::slotFetchUserInfoResponse: " + loggable(*reply, body);
    const QJsonObject object = replyObject(body);
    // An unparsable body arrives here as -1 and is therefore treated as a refusal, not as an empty
    // list of users.
    const int code = codeOf(object);
    if (code != 0) {
        // Refusals are presented here; the caller hears nothing of this request.
        handleHttpError(code, nullptr, QString());
        return;
    }
    // error_text stays empty, since only successful replies get this far.
    auto resp = QSharedPointer<UserInfoResponse>::create();
    resp->code = code;
    // A missing "infos" reads as an empty array, so the signal still goes out with no entries. An
    // element that is no object is kept as an entry with uid 0 and empty texts, so receivers
    // should match users by uid rather than by position.
    for (const QJsonValue &element : object.value(QLatin1String("infos")).toArray()) {
        const QJsonObject info = element.toObject();
        UserBasicInfo basic;
        basic.uid = readJsonInteger<unsigned int>(info.value(QLatin1String("uid"))).value_or(0);
        basic.photo_url = info.value(QLatin1String("photo_url")).toString();
        basic.nick_name = info.value(QLatin1String("nick_name")).toString();
        resp->infos.append(basic);
    }
    emit signal_fetchUserInfoResponse(resp);
}

} // namespace OV
