/*
 * Builds service POST requests and sends them, giving callers one reply object to watch whether or
 * not the URL can be used.
 */
#include "orvane/http/servicerequest.h"

#include "orvane/http/globalnetworkmanager.h"
#include "orvane/http/httpreply.h"
#include "orvane/http/httprequest.h"

#include <QLoggingCategory>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>

namespace OV {

HttpRequest makeServiceRequest(const QString &url, const QByteArray &body, bool throughQUrl)
{
    HttpRequest request;
    request.setUrl(throughQUrl ? QUrl(url, QUrl::TolerantMode).toString() : url);
    request.addCommonHeaders();
    request.setBody(body);
    return request;
}

HttpReply *postServiceRequest(const HttpRequest &request, QObject *owner)
{
    const QUrl url(request.url(), QUrl::TolerantMode);
    // A bare path such as "/api/x" is relative and stops here. The log line names only the path,
    // leaving out any query.
    if (url.isRelative() || url.host().isEmpty()) {
        qWarning() << "service request not sent, no usable address:" << url.path();
        auto *reply = new HttpReply(owner);
        reply->setRequest(request);
        reply->setMethod(HttpMethodPost);
        reply->setResult(kCurlUrlMalformat, 0, false);
        // Waiting for the event loop gives the caller time to connect finished. With reply as
        // context, the timer does nothing once reply is destroyed.
        QTimer::singleShot(0, reply, [reply] { emit reply->finished(); });
        return reply;
    }
    return GlobalNetworkManager::instance()->post(request, owner);
}

} // namespace OV
