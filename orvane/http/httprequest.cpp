#include "orvane/http/httprequest.h"

#include "orvane/common/currentusersession.h"
#include "orvane/common/serverconfig.h"

#include <QHash>
#include <QUrl>
#include <QtDebug>

#include <zlib.h>

namespace OV {

namespace {

const QHash<int, QString> &standardHeaderNames()
{
    static const QHash<int, QString> names{
        {HttpHeaderContentType, QStringLiteral("Content-Type")},
        {HttpHeaderContentLength, QStringLiteral("Content-Length")},
        {HttpHeaderConnection, QStringLiteral("Connection")},
    };
    return names;
}

} // namespace

HttpRequest::HttpRequest()
    : m_environment(ServerConfig::instance().GetEnv())
{
    addHeader(makeHttpHeader(HttpHeaderConnection, QStringLiteral("close")));
}

void HttpRequest::addHeader(const QString &line)
{
    m_headers.append(line.toLatin1());
}

void HttpRequest::addCommonHeaders()
{
    if (const CurrentUserSession *user = CurrentUserSession::instance()) {
        addHeader(joinHttpHeader(QStringLiteral("ov-uid"), QString::number(user->uid())));
        if (!user->token().isEmpty())
            addHeader(joinHttpHeader(QStringLiteral("ov-token"), user->token()));
    }
    addHeader(makeHttpHeader(HttpHeaderContentType, QStringLiteral("application/json")));
}

QString HttpRequest::fileName() const
{
    return QUrl(m_url).fileName(QUrl::FullyDecoded);
}

QString HttpRequest::baseUrl() const
{
    QString base = QUrl(m_url)
                       .adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFilename
                                 | QUrl::RemoveFragment | QUrl::RemoveUserInfo)
                       .toString();
    if (!base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    return base;
}

QString joinHttpHeader(const QString &name, const QString &value)
{
    return name + QLatin1Char(':') + value;
}

QString makeHttpHeader(int headerId, const QString &value)
{
    const QString name = standardHeaderNames().value(headerId);
    return name.isEmpty() ? QString() : joinHttpHeader(name, value);
}

QByteArray gunzip(const QByteArray &data, int maxBytes)
{
    if (data.isEmpty())
        return data;
    z_stream stream{};
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    stream.avail_in = uInt(data.size());
    // 31: gzip wrapper only.
    if (inflateInit2(&stream, 31) != Z_OK)
        return QByteArray();

    QByteArray result;
    char buffer[4096];
    int code = Z_OK;
    for (;;) {
        stream.next_out = reinterpret_cast<Bytef *>(buffer);
        stream.avail_out = sizeof(buffer);
        const uLong inBefore = stream.total_in;
        code = inflate(&stream, Z_FINISH);
        const int produced = int(sizeof(buffer) - stream.avail_out);
        if (produced > maxBytes - result.size()) {
            inflateEnd(&stream);
            qWarning() << "gzip body inflates past" << maxBytes << "bytes, refused";
            return QByteArray();
        }
        result.append(buffer, produced);
        if (code != Z_OK && code != Z_BUF_ERROR)
            break;
        // A truncated stream keeps returning Z_BUF_ERROR without moving: give up.
        if (produced == 0 && stream.total_in == inBefore)
            break;
    }
    inflateEnd(&stream);

    if (code == Z_STREAM_END)
        return result;
    if (code == Z_DATA_ERROR)
        return data; // not gzip (or damaged): hand it back as it was
    return QByteArray(); // cut short: no partial body passes for a whole one
}

QString encodeUrlPath(const QString &url)
{
    if (url.isEmpty())
        return url;
    // Tolerant parsing keeps valid escapes and encodes blanks and non-ASCII characters.
    QUrl parsed(url, QUrl::TolerantMode);
    if (!parsed.isValid())
        return url;
    parsed.setPath(parsed.path(QUrl::FullyDecoded), QUrl::DecodedMode);
    return QString::fromLatin1(parsed.toEncoded(QUrl::FullyEncoded));
}

bool isUserHeaderLine(const QByteArray &line)
{
    const QByteArray name = line.left(line.indexOf(':')).trimmed().toLower();
    return name == "ov-uid" || name == "ov-token" || name == "authorization" || name == "cookie";
}

} // namespace OV
