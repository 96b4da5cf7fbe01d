#pragma once

#include "base/player/avplayer.h"
#include "base/player/videorenderer.h"

#include <QObject>
#include <QPixmap>
#include <QString>

namespace OV {

class BoardPlayerRenderer;
class DownloadHelper;

class BoardPlayerCapture;

// Plays one medium of a board (one media id). Video streams from its URL; audio plays from
// its URL the first time while a copy is downloaded into the media cache, and from that copy
// ever after.
class BoardPlayerEngine final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(BoardPlayerEngine)

public:
    static constexpr int kInterruptTimeoutMs = 2000;

    explicit BoardPlayerEngine(QObject *parent = nullptr);
    ~BoardPlayerEngine() override;

    // Takes effect at the player's next load or start.
    void setSource(const QString &url);
    void play();
    void pause();
    // While running a seek; while idle the position the next start begins at.
    void seek(int seconds);
    bool isRunning() const;
    bool isPlaying() const;
    void setVideoOutput(BoardPlayerRenderer *renderer);
    // Muted, into the capture: the snapshot engine of a new video card.
    void setCapture(BoardPlayerCapture *capture);

    quint16 mediaId() const { return m_mediaId; }
    void setMediaId(quint16 id) { m_mediaId = id; }
    quint16 activeId() const { return m_activeId; }
    void setActiveId(quint16 id) { m_activeId = id; }
    int savedPosition() const { return m_savedPosition; }
    QString cachePath() const { return m_cachePath; }
    Media::AVPlayer *player() const { return m_player; }
    DownloadHelper *downloader() const { return m_downloader; }

    // The media cache folder (settings); empty when none is set.
    static QString mediaCacheDir();
    static bool isAudioSource(const QString &url);
    // "<folder>//<md5 of the URL>.media"; empty without a cache folder.
    static QString mediaCacheFile(const QString &url);

signals:
    // The medium stopped by itself (its end).
    void finished();
    // Whole seconds, once per second that changes.
    void posChanged(int pos);
    void timeChanged(int time);

public slots:
    void onLoaded();
    void onException(const OV::Media::AVError &error);
    void onPositionChanged(qint64 positionMs);
    void onPlayingStateChanged(OV::Media::AVPlayer::State state);
    void onStoped();
    void onDownloadFileSucceed(QString filePath);

private:
    bool m_switchingSource = false;
    bool m_stalled = false;
    quint16 m_mediaId = 0;
    quint16 m_activeId = 0;
    int m_savedPosition = 0;
    Media::AVPlayer *m_player = nullptr;
    DownloadHelper *m_downloader = nullptr;
    QString m_cachePath;
};

// Takes the first decodable frame of a video as a 512 × 288 picture with rounded corners and
// writes it as "VideoSnapshot_<time>.png" into the user's temporary folder.
class BoardPlayerCapture final : public QObject, public Media::QPainterRenderer
{
    Q_OBJECT

public:
    static constexpr int kWidth = 512;
    static constexpr int kHeight = 288;
    static constexpr double kCornerRadius = 10.0;

    explicit BoardPlayerCapture(QObject *parent = nullptr);
    ~BoardPlayerCapture() override;

    Media::VideoRendererId id() const override { return 0; }
    bool receiveFrame(const Media::VideoFrame &frame) override;

    QPixmap snapshot() const { return m_snapshot; }
    static QPixmap makeThumbnail(const QPixmap &frame);
    static QString snapshotFolder();

signals:
    void finished(QString file);

private:
    QPixmap m_snapshot;
};

} // namespace OV
