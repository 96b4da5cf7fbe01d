#pragma once

#include <QImage>
#include <QMetaType>
#include <QSize>
#include <QString>

namespace OV {
namespace Media {

// What the player knows about the source it was given. The values are those the callers
// compare against (4 is the stalled state they watch for).
enum MediaStatus {
    UnknownMediaStatus = 0,
    NoMedia = 1,
    LoadingMedia = 2,
    LoadedMedia = 3,
    StalledMedia = 4,
    BufferingMedia = 5,
    BufferedMedia = 6,
    EndOfMedia = 7,
    InvalidMedia = 8,
};

// What becomes of the picture and the state when playback reaches the end.
enum MediaEndAction {
    MediaEndAction_Default = 0,     // stop and clear the picture
    MediaEndAction_KeepDisplay = 1, // stop and keep the last frame on screen
    MediaEndAction_Pause = 2,       // stay paused on the last frame
};

class AVError
{
public:
    enum ErrorCode {
        NoError = 0,
        OpenError,         // the source cannot be opened (missing file, refused connection)
        OpenTimedout,      // opening took longer than the interrupt timeout
        FormatError,       // the data is not a medium we can play
        ReadError,         // reading broke off during playback
        ReadTimedout,      // a read was abandoned after the interrupt timeout
        DecodeError,
        AudioOutputError,
        VideoOutputError,
        UnknownError,
    };

    AVError() = default;
    explicit AVError(ErrorCode code, const QString &detail = QString())
        : m_code(code), m_detail(detail)
    {
    }

    ErrorCode error() const { return m_code; }
    // A readable text: what went wrong, then the detail the backend gave.
    QString string() const;
    QString detail() const { return m_detail; }

    bool operator==(const AVError &other) const
    {
        return m_code == other.m_code && m_detail == other.m_detail;
    }

private:
    ErrorCode m_code = NoError;
    QString m_detail;
};

// Duration and streams of an opened source.
struct MediaInfo
{
    qint64 durationMs = 0;
    QSize videoSize;
    bool hasAudio = false;
    bool hasVideo = false;
};

// A decoded picture in a QImage (RGB32), with its presentation time. Cheap to copy.
class VideoFrame
{
public:
    VideoFrame() = default;
    VideoFrame(const QImage &image, qint64 timestampMs) : m_image(image), m_timestampMs(timestampMs) {}

    bool isValid() const { return !m_image.isNull(); }
    int width() const { return m_image.width(); }
    int height() const { return m_image.height(); }
    QSize size() const { return m_image.size(); }
    qint64 timestamp() const { return m_timestampMs; }
    QImage toImage() const { return m_image; }

private:
    QImage m_image;
    qint64 m_timestampMs = 0;
};

// Strips the query and fragment of a URL, which may carry a signature, before it is logged
// or put into an error text.
QString displaySource(const QString &source);

} // namespace Media
} // namespace OV

Q_DECLARE_METATYPE(OV::Media::AVError)
Q_DECLARE_METATYPE(OV::Media::MediaStatus)
Q_DECLARE_METATYPE(OV::Media::MediaInfo)
Q_DECLARE_METATYPE(OV::Media::VideoFrame)
