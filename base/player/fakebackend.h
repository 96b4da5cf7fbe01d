#pragma once

#include "base/player/playerbackend.h"

#include <QHash>
#include <QList>
#include <QSize>

namespace OV {
namespace Media {

// A backend without decoding for state-machine tests: sources are looked up in a table,
// time only moves when the test calls advance(), and every answer is queued to the event
// loop as a real backend's would be.
class FakeBackend final : public PlayerBackend
{
    Q_OBJECT

public:
    struct Media
    {
        qint64 durationMs = 0;
        QSize videoSize;          // empty: audio only
        bool hasAudio = true;
        AVError openError;        // not NoError: opening fails with it
        bool answerOpen = true;   // false: opening never answers (a dead server)
    };

    explicit FakeBackend(QObject *parent = nullptr);
    ~FakeBackend() override;

    // Process-wide table of playable sources; a source not in it fails with OpenError.
    static void addMedia(const QString &source, const Media &media);
    static void clearMedia();
    // Every fake alive, oldest first.
    static QList<FakeBackend *> instances();
    // A factory for AVPlayer::setBackendFactory.
    static BackendFactory factory();

    // Moves playback on by elapsedMs when playing: position, one frame, and the end.
    void advance(qint64 elapsedMs);
    void setStalled(bool stalled);
    void fail(const AVError &error);

    bool isOpen() const { return m_open; }
    bool isPaused() const { return m_paused; }
    bool isMuted() const { return m_muted; }
    bool videoWanted() const { return m_videoWanted; }
    qreal volume() const { return m_volume; }
    QString source() const { return m_source; }
    int openCount() const { return m_openCount; }
    QList<qint64> seeks() const { return m_seeks; }
    OpenOptions lastOptions() const { return m_options; }

    void open(const QString &source, const OpenOptions &options) override;
    void close() override;
    void setPaused(bool paused) override { m_paused = paused; }
    void seek(qint64 positionMs) override;
    qint64 position() const override { return m_positionMs; }
    void setMuted(bool muted) override { m_muted = muted; }
    void setVolume(qreal volume) override { m_volume = volume; }
    void setVideoWanted(bool wanted) override { m_videoWanted = wanted; }
    void setNotifyInterval(int) override {}

private:
    Media m_media;
    OpenOptions m_options;
    QString m_source;
    QList<qint64> m_seeks;
    qint64 m_positionMs = 0;
    quint64 m_generation = 0;
    int m_openCount = 0;
    bool m_open = false;
    bool m_loaded = false;
    bool m_paused = true;
    bool m_muted = false;
    bool m_videoWanted = false;
    bool m_ended = false;
    qreal m_volume = 1.0;
};

} // namespace Media
} // namespace OV
