#pragma once

#include "base/player/avtypes.h"

#include <QObject>

#include <functional>
#include <memory>

namespace OV {
namespace Media {

struct OpenOptions
{
    qint64 interruptTimeoutMs = 30000;
    bool interruptOnTimeout = true;
    bool muted = false;
    qreal volume = 1.0;
    bool videoWanted = false;
    int notifyIntervalMs = 250;
};

// The decoding side of a player. It opens one source at a time, paused, and reports back
// by signals on the GUI thread; the player above keeps the state machine. A report that
// belongs to a source already closed must not be emitted.
class PlayerBackend : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    ~PlayerBackend() override = default;

    // Opens the source paused; answers with opened() or failed().
    virtual void open(const QString &source, const OpenOptions &options) = 0;
    // Drops the source; no report for it follows.
    virtual void close() = 0;
    virtual void setPaused(bool paused) = 0;
    virtual void seek(qint64 positionMs) = 0;
    virtual qint64 position() const = 0;
    virtual void setMuted(bool muted) = 0;
    virtual void setVolume(qreal volume) = 0;
    virtual void setVideoWanted(bool wanted) = 0;
    virtual void setNotifyInterval(int intervalMs) = 0;

signals:
    void opened(const OV::Media::MediaInfo &info);
    void durationChanged(qint64 durationMs);
    void positionChanged(qint64 positionMs);
    void stalledChanged(bool stalled);
    void endReached();
    void failed(const OV::Media::AVError &error);
    void frameReady(const QImage &frame, qint64 timestampMs);
};

using BackendFactory = std::function<std::unique_ptr<PlayerBackend>()>;

} // namespace Media
} // namespace OV
