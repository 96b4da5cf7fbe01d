#pragma once

#include "base/player/avtypes.h"
#include "base/player/playerbackend.h"

#include <QObject>
#include <QTimer>

#include <memory>

namespace OV {
namespace Media {

class AudioOutput;
class VideoRenderer;

// Plays one file or URL. setFile takes effect at the next load() or play(). Every signal
// comes on the GUI thread. play() on a running player restarts it on the current file.
class AVPlayer final : public QObject
{
    Q_OBJECT

public:
    enum State { StoppedState = 0, PlayingState = 1, PausedState = 2 };
    Q_ENUM(State)

    explicit AVPlayer(QObject *parent = nullptr);
    AVPlayer(std::unique_ptr<PlayerBackend> backend, QObject *parent = nullptr);
    ~AVPlayer() override;
    AVPlayer(const AVPlayer &) = delete;
    AVPlayer &operator=(const AVPlayer &) = delete;

    // The backend new players get; an empty factory restores libmpv. Tests install the fake.
    static void setBackendFactory(BackendFactory factory);
    static std::unique_ptr<PlayerBackend> createBackend();

    void setFile(const QString &path);
    QString file() const { return m_file; }

    // Opens the file without playing; loaded() follows, or error(). False when there is no file.
    bool load();
    bool isLoaded() const { return m_open == Open::Ready; }

    void play();
    void play(const QString &path);
    void pause(bool p = true);
    void stop();

    void seek(qint64 positionMs);
    void setPosition(qint64 positionMs) { seek(positionMs); }
    qint64 position() const;
    qint64 duration() const { return m_info.durationMs; }
    QSize videoSize() const { return m_info.videoSize; }
    bool hasVideo() const { return m_info.hasVideo; }

    // True while playing or paused.
    bool isPlaying() const { return m_state != StoppedState; }
    bool isPaused() const { return m_state == PausedState; }
    State state() const { return m_state; }
    MediaStatus mediaStatus() const { return m_status; }

    // Opening, or a stall during playback, that lasts longer than this is abandoned with an
    // error when interrupt-on-timeout is on.
    void setInterruptTimeout(qint64 timeoutMs);
    qint64 interruptTimeout() const { return m_options.interruptTimeoutMs; }
    void setInterruptOnTimeout(bool on);
    bool isInterruptOnTimeout() const { return m_options.interruptOnTimeout; }

    void setMediaEndAction(MediaEndAction action) { m_endAction = action; }
    MediaEndAction mediaEndAction() const { return m_endAction; }

    // How many times playback starts again at the end: 0 none, -1 without end.
    void setRepeat(int max);
    int repeat() const { return m_repeat; }

    void setNotifyInterval(int intervalMs);
    int notifyInterval() const { return m_options.notifyIntervalMs; }

    AudioOutput *audio() const { return m_audio; }

    // Replaces the renderer (null: none); the renderer is not owned.
    void setRenderer(VideoRenderer *renderer);
    VideoRenderer *renderer() const { return m_renderer; }

    PlayerBackend *backend() const { return m_backend.get(); }

signals:
    void loaded();
    void started();
    void stopped();
    void paused(bool p);
    void stateChanged(OV::Media::AVPlayer::State state);
    void mediaStatusChanged(OV::Media::MediaStatus status);
    void positionChanged(qint64 positionMs);
    void durationChanged(qint64 durationMs);
    void notifyIntervalChanged();
    void error(const OV::Media::AVError &error);

private:
    enum class Open { Idle, Opening, Ready };

    friend class VideoRenderer;
    void rendererGone(VideoRenderer *renderer);

    void init();
    void openSource();
    void startPlayback();
    void closeSource();
    void setState(State state);
    void setStatus(MediaStatus status);
    void clearPicture();

    void onOpened(const MediaInfo &info);
    void onDurationChanged(qint64 durationMs);
    void onPosition(qint64 positionMs);
    void onStalled(bool stalled);
    void onEnd();
    void onFailed(const AVError &error);
    void onFrame(const QImage &frame, qint64 timestampMs);
    void onWatchdog();

    std::unique_ptr<PlayerBackend> m_backend;
    AudioOutput *m_audio = nullptr;
    VideoRenderer *m_renderer = nullptr;
    QTimer m_watchdog;
    OpenOptions m_options;
    QString m_file;
    QString m_openFile;
    MediaInfo m_info;
    State m_state = StoppedState;
    MediaStatus m_status = NoMedia;
    MediaEndAction m_endAction = MediaEndAction_Default;
    Open m_open = Open::Idle;
    bool m_startWhenOpen = false;
    bool m_atEnd = false;
    bool m_seekReportDue = false;
    qint64 m_pendingSeekMs = -1;
    int m_repeat = 0;
    int m_repeatsDone = 0;
};

} // namespace Media
} // namespace OV

Q_DECLARE_METATYPE(OV::Media::AVPlayer::State)
