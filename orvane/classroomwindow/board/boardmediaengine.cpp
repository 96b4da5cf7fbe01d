/*
 * Drives one player for one board medium: setSource chooses between the network address and a
 * cached copy, and the player's signals come back as a duration, whole-second positions and an end
 * report. The saved position ties these together: position ticks and idle seeks write it and a
 * start reads it, so playback picks up where it was after a stall or a change of source. Two
 * flags, for a stall and for a source change, mark stops that are not the end of the medium. The
 * capture is a renderer that turns one video frame into a thumbnail file.
 */
#include "orvane/classroomwindow/board/boardmediaengine.h"

#include "base/fileutility.h"
#include "base/player/audiooutput.h"
#include "base/player/graphicsitemrenderer.h"
#include "orvane/classroomwindow/board/boardmediaplayer.h"
#include "orvane/common/currentusersession.h"
#include "orvane/common/globalconfig.h"
#include "orvane/http/downloadhelper.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QPainter>
#include <QPainterPath>
#include <QUuid>

#include <cmath>

namespace OV {

namespace {
Q_LOGGING_CATEGORY(lcEngine, "ov.board.player")

const char *const kAudioSuffixes[] = {"mp3", "wav", "wma", "aac", "flac", "m4a", "oga", "opus"};
}

BoardPlayerEngine::BoardPlayerEngine(QObject *parent)
    : QObject(parent)
{
    m_player = new Media::AVPlayer(this);
    m_downloader = new DownloadHelper(this);
    // A read that blocks for longer than 2 seconds is broken off instead of hanging. If the medium
    // then counts as stalled, onException sets m_stalled and onStoped starts it again.
    m_player->setInterruptTimeout(kInterruptTimeoutMs);
    m_player->setInterruptOnTimeout(true);
    m_player->setMediaEndAction(Media::MediaEndAction_KeepDisplay);
    connect(m_player, &Media::AVPlayer::loaded, this, &BoardPlayerEngine::onLoaded);
    connect(m_player, &Media::AVPlayer::error, this, &BoardPlayerEngine::onException);
    connect(m_player, &Media::AVPlayer::positionChanged, this,
            &BoardPlayerEngine::onPositionChanged);
    connect(m_player, &Media::AVPlayer::stateChanged, this,
            &BoardPlayerEngine::onPlayingStateChanged);
    connect(m_player, &Media::AVPlayer::stopped, this, &BoardPlayerEngine::onStoped);
    connect(m_downloader, &DownloadHelper::signal_downloadFileSucceed, this,
            &BoardPlayerEngine::onDownloadFileSucceed);
}

BoardPlayerEngine::~BoardPlayerEngine()
{
    // No report of the player or the download may reach a half-destroyed engine.
    m_player->blockSignals(true);
    m_player->stop();
    m_downloader->blockSignals(true);
    m_downloader->stopAllTasks();
    // The player goes while the engine's members still exist; the downloader is left to the
    // QObject parent, which deletes it later.
    delete m_player;
    m_player = nullptr;
}

QString BoardPlayerEngine::mediaCacheDir()
{
    return GlobalConfig::instance().GetMediaCacheDir();
}

bool BoardPlayerEngine::isAudioSource(const QString &url)
{
    // The comparison is made in lower case, so "song.MP3" counts as audio, while "clip.mp4"
    // matches no entry and is treated as video.
    const QString suffix = QFileInfo(url).suffix().toLower();
    for (const char *audio : kAudioSuffixes) {
        if (suffix == QLatin1String(audio))
            return true;
    }
    return false;
}

QString BoardPlayerEngine::mediaCacheFile(const QString &url)
{
    const QString folder = mediaCacheDir();
    if (folder.isEmpty())
        return QString();
    return QStringLiteral("%1//%2.media").arg(folder, FileUtility::GetDataMd5(url.toLocal8Bit()));
}

void BoardPlayerEngine::setSource(const QString &url)
{
    // Cleared first, so that a video leaves no cache path of an earlier audio source behind.
    m_cachePath.clear();
    if (!isAudioSource(url)) {
        // Video streams and is never cached.
        m_player->setFile(url);
        return;
    }
    m_cachePath = mediaCacheFile(url);
    if (!m_cachePath.isEmpty() && QFileInfo::exists(m_cachePath)) {
        m_player->setFile(m_cachePath);
        return;
    }
    const QString folder = mediaCacheDir();
    if (!m_cachePath.isEmpty() && (QDir(folder).exists() || QDir().mkpath(folder))) {
        // The download gets a unique temporary name and is renamed only when complete. Written
        // straight to m_cachePath, a partial file would pass the exists check above and be played
        // as the finished copy.
        const QString temporary = folder + QStringLiteral("//") + QUuid::createUuid().toString();
        m_downloader->DownloadFile(url, temporary);
    }
    // Playback never waits for the copy.
    m_player->setFile(url);
}

void BoardPlayerEngine::play()
{
    // The player also counts as playing while paused, so this branch starts an idle player and the
    // other one only lifts the pause, keeping the position.
    if (!m_player->isPlaying())
        m_player->play();
    else
        m_player->pause(false);
}

void BoardPlayerEngine::pause()
{
    qCInfo(lcEngine) << "[Board][Player] Pause";
    m_player->pause(true);
}

void BoardPlayerEngine::seek(int seconds)
{
    // Widening to qint64 before the multiplication keeps the milliseconds from overflowing an int.
    // An idle player has nothing to seek in, so the second is kept for onPlayingStateChanged to
    // apply at the next start.
    if (m_player->isPlaying())
        m_player->setPosition(qint64(seconds) * 1000);
    else
        m_savedPosition = seconds;
}

bool BoardPlayerEngine::isRunning() const
{
    return m_player->isPlaying();
}

bool BoardPlayerEngine::isPlaying() const
{
    return m_player->isPlaying() && !m_player->isPaused();
}

void BoardPlayerEngine::setVideoOutput(BoardPlayerRenderer *renderer)
{
    // A null renderer, or one without a video item, leaves the current output in place.
    if (renderer && renderer->videoItem())
        m_player->setRenderer(renderer->videoItem());
}

void BoardPlayerEngine::setCapture(BoardPlayerCapture *capture)
{
    if (!capture)
        return;
    m_player->audio()->setMute(true);
    m_player->setRenderer(capture);
}

void BoardPlayerEngine::onDownloadFileSucceed(QString filePath)
{
    // Set before the file is changed, because a stop caused by the change must neither emit
    // finished nor reset the saved position. The next PlayingState clears it.
    m_switchingSource = true;
    if (QFile::rename(filePath, m_cachePath)) {
        m_player->setFile(m_cachePath);
    } else {
        qCInfo(lcEngine) << "rename file:" << filePath << " to:" << m_cachePath << "fail";
        // The cache name could not be taken, for instance because a file already has it;
        // QFile::rename does not overwrite. The temporary file is complete, so it is played
        // instead.
        m_player->setFile(filePath);
    }
    if (m_player->state() == Media::AVPlayer::PlayingState) {
        qCInfo(lcEngine) << "onDownloadFileSucceed play:id=" << m_mediaId;
        m_player->play();
    } else if (!m_player->isPlaying()) {
        // Nothing runs, so no stop of the switch will come to clear the flag.
        m_switchingSource = false;
    }
}

void BoardPlayerEngine::onPlayingStateChanged(Media::AVPlayer::State state)
{
    qCInfo(lcEngine) << "[Board][Player] State:" << int(state);
    switch (state) {
    case Media::AVPlayer::PlayingState:
        // Brings a fresh start to the saved second: with 42 saved and the player at 0, it seeks to
        // 42000 ms. Resuming a pause at 42300 ms compares 42 with 42 and does not seek, which
        // avoids a jump back of 300 ms.
        if (m_savedPosition > 0 && m_player->position() / 1000 != m_savedPosition) {
            if (m_player->isPlaying())
                m_player->setPosition(qint64(m_savedPosition) * 1000);
        }
        m_switchingSource = false;
        break;
    case Media::AVPlayer::StoppedState:
        if (!m_stalled && !m_switchingSource)
            emit finished();
        break;
    case Media::AVPlayer::PausedState:
        break;
    }
}

void BoardPlayerEngine::onPositionChanged(qint64 positionMs)
{
    const int seconds = int(positionMs / 1000);
    // The player ticks several times a second; each whole second is reported once.
    if (seconds != m_savedPosition) {
        m_savedPosition = seconds;
        emit posChanged(seconds);
    }
    // An engine whose medium is no longer the active one pauses itself at its next tick.
    if (m_mediaId != m_activeId)
        pause();
}

void BoardPlayerEngine::onLoaded()
{
    qCInfo(lcEngine) << "[Board][Player] Loaded";
    emit timeChanged(int(std::floor(double(m_player->duration()) / 1000.0)));
}

void BoardPlayerEngine::onStoped()
{
    // The saved position survives this branch, so the restarted medium seeks back to where it
    // stalled. After an ordinary stop it becomes 0 and the next start begins at the front.
    if (m_stalled) {
        // One restart after a read abandoned in a stall.
        m_stalled = false;
        m_player->load();
        m_player->play();
    } else if (!m_switchingSource) {
        m_savedPosition = 0;
    }
}

void BoardPlayerEngine::onException(const Media::AVError &error)
{
    qCWarning(lcEngine) << "[Board][Player] Error:" << int(error.error()) << "|" << error.string();
    // Other errors are only logged; a stall alone earns the restart in onStoped.
    if (m_player->mediaStatus() == Media::StalledMedia)
        m_stalled = true;
}

// --- capture -------------------------------------------------------------------------------

BoardPlayerCapture::BoardPlayerCapture(QObject *parent)
    : QObject(parent)
{
}

BoardPlayerCapture::~BoardPlayerCapture()
{
    // Detaches from the player, which would otherwise keep a pointer to a destroyed renderer.
    if (Media::AVPlayer *p = player())
        p->setRenderer(nullptr);
}

QString BoardPlayerCapture::snapshotFolder()
{
    const CurrentUserSession *session = CurrentUserSession::instance();
    return session ? session->tempDir() : QDir::tempPath();
}

bool BoardPlayerCapture::receiveFrame(const Media::VideoFrame &frame)
{
    // One picture is enough: once m_snapshot is filled, later frames are ignored. An invalid frame
    // is skipped and the next one gets its chance.
    if (!m_snapshot.isNull() || !frame.isValid())
        return true;
    const QString path = snapshotFolder() + QDir::separator()
                         + QStringLiteral("VideoSnapshot_%1.png")
                               .arg(QDateTime::currentDateTime().toString(
                                   QStringLiteral("yyyyMMddHHmmss")));
    if (!preparePixmap(frame))
        return true;
    m_snapshot = makeThumbnail(pixmap());
    if (m_snapshot.save(path, "png", -1)) {
        emit finished(path);
    } else {
        qCWarning(lcEngine) << "[Board][Player] snapshot not written:" << path;
        // Emptied again so that the next frame makes a new attempt at writing.
        m_snapshot = QPixmap();
    }
    return true;
}

QPixmap BoardPlayerCapture::makeThumbnail(const QPixmap &frame)
{
    QPixmap picture(kWidth, kHeight);
    picture.fill(Qt::transparent);
    if (frame.isNull() || frame.height() == 0)
        return picture;
    // Scales so that the picture covers 512 × 288 and cuts the excess evenly. A 640 × 480 frame
    // becomes 512 × 384 and loses 48 rows at the top and bottom; a 2000 × 1000 frame becomes 576 ×
    // 288 and loses 32 columns on each side.
    const double ratio = double(frame.width()) / double(frame.height());
    const QPixmap scaled = ratio < 16.0 / 9.0
                               ? frame.scaledToWidth(kWidth, Qt::SmoothTransformation)
                               : frame.scaledToHeight(kHeight, Qt::SmoothTransformation);
    const QRect crop(qMax(0, (scaled.width() - kWidth) / 2), qMax(0, (scaled.height() - kHeight) / 2),
                     qMin(scaled.width(), kWidth), qMin(scaled.height(), kHeight));
    const QPixmap cropped = scaled.copy(crop);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(0, 0, kWidth, kHeight), kCornerRadius, kCornerRadius,
                        Qt::AbsoluteSize);
    // The clip keeps the corners outside the rounded rectangle at the transparent fill from above.
    painter.setClipPath(clip);
    painter.drawPixmap(0, 0, cropped);
    return picture;
}

} // namespace OV
