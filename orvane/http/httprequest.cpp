#include "orvane/http/httprequest.h"

#include "orvane/common/currentusersession.h"
#include "orvane/common/serverconfig.h"

#include <QHash>
#include <QUrl>
#include <QtDebug>

#include <zlib.h>

#include <algorithm>
#include <array>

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

namespace {

bool isLowerAsciiLetter(ushort c) { return c >= 'a' && c <= 'z'; }
bool isAsciiDigit(ushort c) { return c >= '0' && c <= '9'; }

// The end of "scheme://host" for the plain form QUrl leaves as it is: a lower-case scheme
// and a host of lower-case labels that is no address and no international name; -1 for
// anything else.
int plainAuthorityEnd(const QString &url)
{
    const int size = url.size();
    int i = 0;
    while (i < size && isLowerAsciiLetter(url.at(i).unicode()))
        ++i;
    if (i == 0 || !url.midRef(i, 3).startsWith(QLatin1String("://")))
        return -1;
    i += 3;
    int labelStart = i;
    for (;; ++i) {
        const ushort c = i < size ? url.at(i).unicode() : ushort('/');
        if (c == '.' || c == '/') {
            const int length = i - labelStart;
            if (length == 0 || length > 63 || url.at(i - 1) == QLatin1Char('-'))
                return -1;
            if (c == '/')
                return i;
            labelStart = i + 1;
        } else if (i == labelStart ? !isLowerAsciiLetter(c)
                                   : !(isLowerAsciiLetter(c) || isAsciiDigit(c) || c == '-')
                                         || (c == '-' && url.at(i - 1) == QLatin1Char('-'))) {
            return -1;
        }
    }
}

ushort *writeEscaped(ushort *out, uchar byte)
{
    static const char hex[] = "0123456789ABCDEF";
    *out++ = '%';
    *out++ = ushort(hex[byte >> 4]);
    *out++ = ushort(hex[byte & 0xf]);
    return out;
}

// What the direct path writer does with each ASCII character.
enum AsciiClass : uchar { AsciiKept, AsciiEscaped, AsciiRefused };

const std::array<uchar, 128> &asciiClasses()
{
    static const std::array<uchar, 128> classes = [] {
        std::array<uchar, 128> built{};
        for (int c = 0; c < 0x20; ++c)
            built[c] = AsciiRefused;
        built[0x7f] = AsciiRefused;
        for (char c : {'%', '?', '#', '[', ']'})
            built[uchar(c)] = AsciiRefused;
        for (char c : {' ', '"', '<', '>', '\\', '^', '`', '{', '|', '}'})
            built[uchar(c)] = AsciiEscaped;
        return built;
    }();
    return classes;
}

// The path escaped as QUrl writes it, without building a QUrl: false for what it does not
// take (escapes, query, fragment, brackets, control characters, surrogates and
// non-characters), which the full parse then handles. A path with nothing to escape leaves
// `url` shared as it is.
bool escapePlainPath(const QString &url, int from, QString *out)
{
    const int size = url.size();
    const ushort *text = url.utf16();
    const std::array<uchar, 128> &classes = asciiClasses();
    int grown = 0; // two more characters per escaped byte
    for (int i = from; i < size; ++i) {
        const ushort c = text[i];
        if (c < 0x80) {
            if (classes[c] == AsciiRefused)
                return false;
            grown += classes[c] == AsciiEscaped ? 2 : 0;
            continue;
        }
        if (QChar::isSurrogate(c) || (c >= 0xfdd0 && c <= 0xfdef) || c >= 0xfffe)
            return false;
        grown += c < 0x800 ? 5 : 8;
    }
    if (grown == 0) {
        *out = url;
        return true;
    }
    QString escaped(size + grown, Qt::Uninitialized);
    ushort *write = reinterpret_cast<ushort *>(escaped.data());
    std::copy(text, text + from, write);
    write += from;
    for (int i = from; i < size; ++i) {
        const ushort c = text[i];
        if (c < 0x80) {
            if (classes[c] == AsciiEscaped)
                write = writeEscaped(write, uchar(c));
            else
                *write++ = c;
        } else if (c < 0x800) {
            write = writeEscaped(write, uchar(0xc0 | (c >> 6)));
            write = writeEscaped(write, uchar(0x80 | (c & 0x3f)));
        } else {
            write = writeEscaped(write, uchar(0xe0 | (c >> 12)));
            write = writeEscaped(write, uchar(0x80 | ((c >> 6) & 0x3f)));
            write = writeEscaped(write, uchar(0x80 | (c & 0x3f)));
        }
    }
    *out = escaped;
    return true;
}

} // namespace

QString encodeUrlPath(const QString &url)
{
    if (url.isEmpty())
        return url;
    // Listings carry thousands of these: the common plain form is written directly.
    const int authorityEnd = plainAuthorityEnd(url);
    QString encoded;
    if (authorityEnd > 0 && authorityEnd < url.size() && escapePlainPath(url, authorityEnd, &encoded))
        return encoded;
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
