/*
 * Picks the page's bridge requests out of its network traffic. interceptRequest hands each address
 * to classify, which tests place, origin and size in that order and splits the rest into a type
 * and parameters; the verdict then decides whether the request is blocked and whether a signal is
 * emitted. Parsing keeps no state between requests.
 */
#include "orvane/classroomwindow/canvas/h5cw/h5cwurlinterceptor.h"

#include <QDebug>
#include <QWebEngineUrlRequestInfo>

namespace OV {

namespace {

bool sameOrigin(const QUrl &a, const QUrl &b)
{
    return a.scheme() == b.scheme() && a.host() == b.host() && a.port() == b.port();
}

} // namespace

H5CWUrlInterceptor::H5CWUrlInterceptor(QObject *parent)
    : QWebEngineUrlRequestInterceptor(parent)
{
    // Queued delivery to another thread looks an argument's type up by name, so the map is
    // registered before a request can be reported.
    qRegisterMetaType<H5CWParameters>("H5CWParameters");
    qRegisterMetaType<OV::H5CWParameters>("OV::H5CWParameters");
}

H5CWParameters H5CWUrlInterceptor::parseParameters(const QString &query)
{
    H5CWParameters parameters;
    for (const QString &part : query.split(QLatin1Char('&'))) {
        const int equals = part.indexOf(QLatin1Char('='));
        // "a=1&b&c=x=y" gives a = "1" and c = "x=y"; "b" is skipped. Nothing is percent-decoded
        // here.
        if (equals < 0)
            continue;
        parameters.insert(part.left(equals), part.mid(equals + 1));
    }
    return parameters;
}

H5CWUrlInterceptor::Verdict H5CWUrlInterceptor::classify(const QUrl &url, const QUrl &pageUrl, QString *type,
                                                         H5CWParameters *parameters)
{
    // The page asks for "ozt_bridge://TYPE?..."; the engine resolves it against the page, as
    // the scheme's underscore makes it no scheme: "http://host/dir/ozt_bridge://TYPE?...".
    const QString text = url.toString();
    const QLatin1String bridge(kBridge);
    int end = text.indexOf(QLatin1Char('?'));
    const int hash = text.indexOf(QLatin1Char('#'));
    if (end < 0 || (hash >= 0 && hash < end))
        end = hash;
    const int at = text.indexOf(bridge);
    if (at < 0 || (end >= 0 && at > end))
        return Verdict::NotBridge;
    // The bridge text stands in the path, on the page's own origin.
    if (!sameOrigin(url, pageUrl))
        return Verdict::NotBridge;
    // Measured only after the bridge and origin tests, so long ordinary addresses pass. Exactly
    // kMaxUrlBytes is still accepted.
    if (text.toUtf8().size() > kMaxUrlBytes) {
        qWarning() << "H5CWUrlInterceptor: a bridge request over" << kMaxUrlBytes << "bytes was dropped";
        return Verdict::Dropped;
    }
    const QString rest = text.mid(at + bridge.size());
    const int question = rest.indexOf(QLatin1Char('?'));
    if (question < 0) {
        if (type)
            type->clear();
        return Verdict::Request;
    }
    if (type)
        *type = rest.left(question);
    if (parameters)
        *parameters = parseParameters(rest.mid(question + 1));
    return Verdict::Request;
}

void H5CWUrlInterceptor::interceptRequest(QWebEngineUrlRequestInfo &info)
{
    QString type;
    H5CWParameters parameters;
    const QUrl url = info.requestUrl();
    switch (classify(url, info.firstPartyUrl(), &type, &parameters)) {
    case Verdict::NotBridge:
        return;
    case Verdict::Dropped:
        info.block(true);
        return;
    case Verdict::Request:
        info.block(true);
        // A request without a type is blocked like the others but not reported.
        if (!type.isEmpty())
            emit signal_urlRequestInfo(type, parameters);
        return;
    }
}

} // namespace OV
