/*
 * Turns error values and media sources into text fit for people and logs, with no state beyond the
 * error object itself.
 */
#include "base/player/avtypes.h"

#include <QUrl>

namespace OV {
namespace Media {

QString AVError::string() const
{
    QString text;
    switch (m_code) {
    case NoError: text = QStringLiteral("No error"); break;
    case OpenError: text = QStringLiteral("Cannot open the media"); break;
    case OpenTimedout: text = QStringLiteral("Opening the media timed out"); break;
    case FormatError: text = QStringLiteral("Unsupported or corrupt media"); break;
    case ReadError: text = QStringLiteral("Reading the media failed"); break;
    case ReadTimedout: text = QStringLiteral("Reading the media timed out"); break;
    case DecodeError: text = QStringLiteral("Decoding failed"); break;
    case AudioOutputError: text = QStringLiteral("Audio output failed"); break;
    case VideoOutputError: text = QStringLiteral("Video output failed"); break;
    case UnknownError: text = QStringLiteral("Unknown media error"); break;
    }
    // The detail is appended only when present, so a bare OpenError reads "Cannot open the media"
    // with no dangling colon.
    if (!m_detail.isEmpty())
        text += QStringLiteral(": ") + m_detail;
    return text;
}

QString displaySource(const QString &source)
{
    const QUrl url(source);
    // A one-letter scheme counts as a drive: "C:/a.mp4" parses with scheme "c" and comes back
    // whole. Local files and plain paths are also returned unchanged; other URLs additionally lose
    // user name and password.
    if (url.isValid() && !url.scheme().isEmpty() && url.scheme().size() > 1 && !url.isLocalFile())
        return url.toString(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo);
    return source;
}

} // namespace Media
} // namespace OV
