#pragma once

#include <QByteArray>
#include <QString>

class QObject;

namespace OV {

class HttpReply;
class HttpRequest;

// Curl's code for a URL it cannot use; what a request without a usable base fails with.
constexpr int kCurlUrlMalformat = 3;

// Builds the request of a service client: URL, the common headers, the JSON body.
// With `throughQUrl` the URL text is parsed tolerantly and written back first.
HttpRequest makeServiceRequest(const QString &url, const QByteArray &body, bool throughQUrl = true);

// Posts `request` and returns its reply; the caller connects `finished`. A URL without a
// host (a base that is empty in this environment) is never sent: the reply then ends on
// its own, from the event loop, as a transfer failure with kCurlUrlMalformat. A reply that
// `owner` leaves behind is released: stopped when it still runs, and freed.
HttpReply *postServiceRequest(const HttpRequest &request, QObject *owner);

} // namespace OV
