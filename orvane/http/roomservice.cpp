/*
 * Asks the room service to let a user into a room and hands the answer on as a signal. The request
 * body carries a device description nested as text. When the reply finishes, a network failure is
 * reported with its curl code; otherwise the unzipped body is logged with its ticket masked and
 * parsed into a shared response. The course mode is not sent: it travels in the callback and comes
 * out again beside the response.
 */
#include "orvane/http/roomservice.h"

#include "base/systeminfo.h"
#include "orvane/common/serverconfig.h"
#include "orvane/http/globalnetworkmanager.h"
#include "orvane/http/httperrortext.h"
#include "orvane/http/httphelperbase.h"
#include "orvane/http/httpreply.h"
#include "orvane/http/httprequest.h"
#include "orvane/http/loginhttphelper.h" // kClientVersion

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <QtDebug>

namespace OV {
namespace {

constexpr int kNetTypeWifi = 5;
constexpr int kNetTypeWired = 6;
constexpr int kSysType = 10;

// The reply as it may be logged: the entry ticket in "data" is replaced by its length.
QString loggableReply(const HttpReply &reply, const QByteArray &body)
{
    // Text that does not parse cannot be masked either, so just its size is logged.
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isObject())
        return QStringLiteral("(no JSON object, %1 bytes)").arg(body.size());
    // Changes a copy, so the body that fillResponse reads keeps its ticket. A "data" text of
    // "abcd" is logged as "<4 chars>"; a value that is no text counts as 0.
    QJsonObject object = document.object();
    if (object.contains(QLatin1String("data")))
        object.insert(QStringLiteral("data"),
                      QStringLiteral("<%1 chars>").arg(object.value(QLatin1String("data")).toString().size()));
    return QString::fromUtf8(loggableBody(reply, QJsonDocument(object).toJson(QJsonDocument::Compact)));
}

} // namespace

QtHttpRoomService::QtHttpRoomService(QObject *parent)
    : QObject(parent)
    , m_serviceHost(ServerConfig::instance().GetRoomServiceHost())
    , m_sysClassNet(QStringLiteral("/sys/class/net"))
{
    // Registered under both spellings, since a queued connection looks the type up by the name
    // written in the signal.
    qRegisterMetaType<OV::CourseMode>("CourseMode");
    qRegisterMetaType<OV::CourseMode>("OV::CourseMode");
    qRegisterMetaType<QSharedPointer<OV::ConnectRoomResponse>>("QSharedPointer<OV::ConnectRoomResponse>");
}

QByteArray QtHttpRoomService::requestBody(const ConnectRoomRequest &request) const
{
    // Serialized on its own and placed in "data" as a string, not as a nested object. net_type is
    // 6 whenever no Wi-Fi is found, so that value does not prove a cable is connected.
    const QJsonObject device{
        {"brand", QString::fromStdString(GetPlatformName())},
        {"model", QString::fromStdString(GetOSName())},
        {"ver", QString::fromLatin1(kClientVersion)},
        {"net_type", GetConnectedWifiInfo(m_sysClassNet) ? kNetTypeWifi : kNetTypeWired},
        {"sys_type", kSysType},
    };
    const QJsonObject body{
        {"uid", request.uid},
        {"roomid", request.roomid},
        {"data", QString::fromUtf8(QJsonDocument(device).toJson(QJsonDocument::Compact))},
    };
    // The room service takes the indented form.
    return QJsonDocument(body).toJson(QJsonDocument::Indented);
}

void QtHttpRoomService::ConnectRoom(ConnectRoomRequest request)
{
    qInfo().noquote() << "ConnectRoom" << " room_id:" + QString::number(request.roomid)
                      << " uid:" + QString::number(request.uid);
    HttpRequest httpRequest;
    httpRequest.setUrl(QUrl(m_serviceHost + QStringLiteral("connectRoom")).toString());
    httpRequest.setBody(requestBody(request));
    HttpReply *reply = GlobalNetworkManager::instance()->post(withReplyPolicy(httpRequest), this);
    // Copied out for the callback, which runs after the by-value request is gone.
    const int roomId = request.roomid;
    const int uid = request.uid;
    const CourseMode classType = request.class_mode;
    connect(reply, &HttpReply::finished, this,
            [this, reply, roomId, uid, classType] { onReply(reply, roomId, uid, classType); });
}

// A body that is no JSON object changes nothing, and onReply still emits the response with its
// initial values. An absent key likewise leaves its member alone.
void QtHttpRoomService::fillResponse(const QByteArray &body, ConnectRoomResponse *response)
{
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isObject())
        return;
    const QJsonObject object = document.object();
    // toInt falls back to the present code when the value is no number, so a text "0" leaves it as
    // it was.
    if (object.contains(QLatin1String("code")))
        response->code = object.value(QLatin1String("code")).toInt(response->code);
    if (object.contains(QLatin1String("success")))
        response->success = object.value(QLatin1String("success")).toInt(response->success);
    if (object.contains(QLatin1String("msg")))
        response->msg = object.value(QLatin1String("msg")).toString();
    // The time-window refusals read as "not started yet".
    if (response->code == -11 || response->code == -10)
        response->code = -3;
    // Has to follow the mapping above: a reply with -11 has become -3 by now and gets the text for
    // -3.
    response->error_text = roomErrorText(response->code);
    if (object.contains(QLatin1String("data")))
        response->data = object.value(QLatin1String("data")).toString();
}

void QtHttpRoomService::onReply(HttpReply *reply, int roomId, int uid, CourseMode classType)
{
    if (reply->isFailed()) {
        const int code = reply->curlCode();
        const QString msg = reply->errorString();
        qWarning().noquote() << "ConnectRoom failed, error: " + QString::number(code) + " msg:" + msg
                             << " room_id:" + QString::number(roomId) << " uid:" + QString::number(uid);
        reply->deleteLater();
        emit signal_connectRoomNetError(code, msg);
        return;
    }
    // Shared, so that receivers of the signal, queued ones too, hold the same object and not
    // copies of it.
    auto response = QSharedPointer<ConnectRoomResponse>::create();
    const QByteArray body = gunzip(reply->data());
    qInfo().noquote() << "ConnectRoom response:" + loggableReply(*reply, body);
    fillResponse(body, response.data());
    reply->deleteLater();
    emit signal_connectRoomResponse(response, classType);
}

} // namespace OV
