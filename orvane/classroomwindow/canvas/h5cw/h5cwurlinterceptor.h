#pragma once

#include <QMap>
#include <QString>
#include <QWebEngineUrlRequestInterceptor>

namespace OV {

using H5CWParameters = QMap<QString, QString>;

// Reads the bridge requests of an HTML5 courseware page: addresses "ozt_bridge://TYPE?k=v&..."
// that the page asks for. The underscore is not valid in a scheme, so the engine resolves such
// an address against the page ("http://host/dir/ozt_bridge://TYPE?...") and no scheme handler
// ever sees it. A request counts only when the bridge text stands in its path (never in its
// query or fragment), it is on the page's own origin and it is at most kMaxUrlBytes long.
// Counted requests are blocked and reported; everything else goes on untouched, except
// oversized bridge requests, which are blocked and dropped (logged).
// Installed on one page; the engine may call it on its request thread.
class H5CWUrlInterceptor final : public QWebEngineUrlRequestInterceptor
{
    Q_OBJECT
    Q_DISABLE_COPY(H5CWUrlInterceptor)

public:
    static constexpr const char *kBridge = "ozt_bridge://";
    static constexpr int kMaxUrlBytes = 8 * 1024;

    explicit H5CWUrlInterceptor(QObject *parent = nullptr);

    void interceptRequest(QWebEngineUrlRequestInfo &info) override;

    enum class Verdict { NotBridge, Request, Dropped };
    // What a request for `url` from a page at `pageUrl` is; `type` and `parameters` are set
    // for a Request (a bridge text without "?" is a Request with an empty type).
    static Verdict classify(const QUrl &url, const QUrl &pageUrl, QString *type, H5CWParameters *parameters);
    // Splits "k=v&k2=v2": empty parts and parts without "=" skipped, a later key wins, the
    // value is the text after the first "=".
    static H5CWParameters parseParameters(const QString &query);

signals:
    void signal_urlRequestInfo(QString type, OV::H5CWParameters param_map);
};

} // namespace OV

Q_DECLARE_METATYPE(OV::H5CWParameters)
