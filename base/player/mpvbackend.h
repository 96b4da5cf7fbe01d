#pragma once

#include "base/player/playerbackend.h"

#include <QElapsedTimer>
#include <QSize>

class QImage;
class QTimer;

#include <memory>

struct mpv_handle;
struct mpv_render_context;
struct mpv_event;

namespace OV {
namespace Media {

// Plays through libmpv: decoding on mpv's threads, pictures from its software renderer
// into QImages on the GUI thread, audio to the default device or, when none can be
// opened, to nowhere. "qrc:" and ":/" sources are read from the Qt resources.
// The environment variable OV_PLAYER_AO picks an audio driver (tests use "null").
class MpvBackend final : public PlayerBackend
{
    Q_OBJECT

public:
    explicit MpvBackend(QObject *parent = nullptr);
    ~MpvBackend() override;

    // False when libmpv could not be set up; every open then fails.
    bool isValid() const { return m_handle != nullptr; }

    void open(const QString &source, const OpenOptions &options) override;
    void close() override;
    void setPaused(bool paused) override;
    void seek(qint64 positionMs) override;
    qint64 position() const override { return m_positionMs; }
    void setMuted(bool muted) override;
    void setVolume(qreal volume) override;
    void setVideoWanted(bool wanted) override;
    void setNotifyInterval(int intervalMs) override { m_notifyIntervalMs = intervalMs; }

    struct Bridge;

private:
    Q_INVOKABLE void drainEventsQueued() { drainEvents(); }
    Q_INVOKABLE void renderQueued() { renderFrame(); }

    struct HandleDeleter
    {
        void operator()(mpv_handle *handle) const;
    };
    struct RenderDeleter
    {
        void operator()(mpv_render_context *context) const;
    };

    void drainEvents();
    void handleEvent(const mpv_event &event);
    void renderFrame();
    void drawDueFrame();
    bool renderInto(QImage &image);
    void reportPosition(bool force);
    void checkStalledEnd();
    void failLater(const AVError &error);
    void askMediaInfo();
    void onInfoReply(const mpv_event &event);
    void finishLoad();
    void askPictureSize();

    // Declared before the render context: the context must be freed first.
    std::unique_ptr<mpv_handle, HandleDeleter> m_handle;
    std::unique_ptr<mpv_render_context, RenderDeleter> m_render;
    std::shared_ptr<Bridge> m_bridge;
    QTimer *m_endCheck;
    QString m_source;
    QSize m_frameSize;
    MediaInfo m_pendingInfo;
    QElapsedTimer m_sinceReport;
    qint64 m_positionMs = 0;
    qint64 m_durationMs = 0;
    quint64 m_generation = 0;
    qint64 m_loadsIssued = 0;
    qint64 m_startsSeen = 0;
    qint64 m_entryId = -1;
    qint64 m_lastCheckedMs = -1;
    int m_notifyIntervalMs = 250;
    int m_displayWidth = 0;
    quint64 m_sizeRequest = 0;
    bool m_active = false;
    bool m_loaded = false;
    // The load was seen and its media information asked for.
    bool m_infoAsked = false;
    bool m_infoReady = false;
    // mpv set up its video output and could tell no picture size: no picture to wait for.
    bool m_noPicture = false;
    bool m_eof = false;
    bool m_paused = true;
    bool m_stalled = false;
    bool m_silenceLogged = false;
    // Silence asked for on purpose (tests): the null output is then no news.
    bool m_silenceChosen = false;
    bool m_videoWanted = false;
    // mpv announced a picture that could not be drawn yet (the file was not reported loaded).
    bool m_frameDue = false;
    // That picture was drawn into a scratch image only, to let mpv go on.
    bool m_frameReleased = false;
};

} // namespace Media
} // namespace OV
