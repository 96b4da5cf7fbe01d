#pragma once

// What the HTTP tests share: a sandbox on 127.0.0.1 whose three bases form the fail-over
// list the network manager uses.

#include "orvane/common/serverurllist.h"
#include "orvane/http/globalnetworkmanager.h"
#include "orvane/http/httphelperbase.h"
#include "orvane/http/httpreply.h"
#include "tests/support/sandboxprocess.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <memory>

namespace OV {
namespace Test {

// Records the calls the client base makes, in order.
class RecordingClient final : public HttpHelperBase
{
    Q_OBJECT

public:
    using HttpHelperBase::HttpHelperBase;
    QStringList events;
    QByteArray lastBody;
    int lastCurlCode = 0;

protected:
    void processReply(HttpReply *reply) override
    {
        events << QStringLiteral("reply");
        lastBody = reply->data();
    }
    void processNetError(HttpReply *reply) override
    {
        events << QStringLiteral("netError");
        lastCurlCode = reply->curlCode();
    }
};

inline QJsonObject bodyObject(const QByteArray &body)
{
    return QJsonDocument::fromJson(body).object();
}

// The header names of interest, in the order the server received them.
inline QStringList headerLines(const QJsonObject &request, const QStringList &names)
{
    QStringList out;
    for (const QJsonValue &pair : request.value(QStringLiteral("headers")).toArray()) {
        const QString name = pair.toArray().at(0).toString();
        if (names.contains(name, Qt::CaseInsensitive))
            out << name.toLower() + QLatin1Char(':') + pair.toArray().at(1).toString();
    }
    return out;
}

} // namespace Test
} // namespace OV
