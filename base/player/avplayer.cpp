/*
 * Drives a PlayerBackend through opening, playing and closing one source, and turns its reports
 * into state and status signals. load() and play() open the source; onOpened() marks it Ready and
 * starts playback if play() asked for that. m_open tells how far the source has come, m_state
 * whether it plays, and m_status what listeners are told about the medium. The handlers of backend
 * reports check m_open first, so a report that arrives while it is Idle is dropped. One
 * single-shot watchdog limits both the opening and a stall, and its timeout ends in onFailed()
 * like a backend failure.
 */
#include "base/player/avplayer.h"

#include "base/player/audiooutput.h"
#include "base/player/mpvbackend.h"
#include "base/player/videorenderer.h"

#include <QtDebug>

namespace OV {
namespace Media {

namespace {

BackendFactory &backendFactory()
{
    static BackendFactory factory;
    return factory;
}

void registerTypes()
{
    // The static initialiser runs once per process; queued signals need these types registered
    // before they can carry them.
    static const bool done = [] {
        qRegisterMetaType<OV::Media::AVError>("OV::Media::AVError");
        qRegisterMetaType<OV::Media::AVPlayer::State>("OV::Media::AVPlayer::State");
        qRegisterMetaType<OV::Media::MediaStatus>("OV::Media::MediaStatus");
        qRegisterMetaType<OV::Media::MediaInfo>("OV::Media::MediaInfo");
        qRegisterMetaType<OV::Media::VideoFrame>("OV::Media::VideoFrame");
        return true;
    }();
    Q_UNUSED(done)
}

} // namespace

// Affects only players built afterwards; an empty factory brings back MpvBackend.
void AVPlayer::setBackendFactory(BackendFactory factory)
{
    backendFactory() = std::move(factory);
}

std::unique_ptr<PlayerBackend> AVPlayer::createBackend()
{
    if (backendFactory())
        return backendFactory()();
    return std::make_unique<MpvBackend>();
}

AVPlayer::AVPlayer(QObject *parent) : AVPlayer(createBackend(), parent) {}

AVPlayer::AVPlayer(std::unique_ptr<PlayerBackend> backend, QObject *parent)
    : QObject(parent), m_backend(std::move(backend))
{
    init();
}

void AVPlayer::init()
{
    registerTypes();
    m_audio = new AudioOutput(m_backend.get(), this);
    m_watchdog.setSingleShot(true);
    m_watchdog.setTimerType(Qt::PreciseTimer);
    connect(&m_watchdog, &QTimer::timeout, this, &AVPlayer::onWatchdog);
    PlayerBackend *b = m_backend.get();
    connect(b, &PlayerBackend::opened, this, &AVPlayer::onOpened);
    connect(b, &PlayerBackend::durationChanged, this, &AVPlayer::onDurationChanged);
    connect(b, &PlayerBackend::positionChanged, this, &AVPlayer::onPosition);
    connect(b, &PlayerBackend::stalledChanged, this, &AVPlayer::onStalled);
    connect(b, &PlayerBackend::endReached, this, &AVPlayer::onEnd);
    connect(b, &PlayerBackend::failed, this, &AVPlayer::onFailed);
    connect(b, &PlayerBackend::frameReady, this, &AVPlayer::onFrame);
}

AVPlayer::~AVPlayer()
{
    // Stop new work first, so no report reaches a half-destroyed player.
    m_backend->blockSignals(true);
    m_backend->close();
    if (m_renderer)
        m_renderer->m_player = nullptr;
}

// Only stores the path: an open source goes on under m_openFile until the next load() or play().
void AVPlayer::setFile(const QString &path)
{
    m_file = path;
}

bool AVPlayer::load()
{
    if (m_file.isEmpty()) {
        qWarning() << "AVPlayer::load, no file set";
        return false;
    }
    if (m_state != StoppedState)
        stop();
    m_startWhenOpen = false;
    openSource();
    return true;
}

// Resets what belongs to one source and takes mute, volume and the need for video afresh. m_open
// turns Opening before open() because onOpened() accepts an answer in no other state.
void AVPlayer::openSource()
{
    closeSource();
    m_openFile = m_file;
    m_info = MediaInfo();
    m_atEnd = false;
    m_repeatsDone = 0;
    m_open = Open::Opening;
    m_options.muted = m_audio->isMute();
    m_options.volume = m_audio->volume();
    m_options.videoWanted = m_renderer != nullptr;
    setStatus(LoadingMedia);
    // The cap of 24 hours (86400000 ms) keeps the value within int: 30 days, 2592000000 ms, would
    // not fit.
    if (m_options.interruptOnTimeout && m_options.interruptTimeoutMs > 0)
        m_watchdog.start(int(qMin<qint64>(m_options.interruptTimeoutMs, 24 * 3600 * 1000)));
    m_backend->open(m_openFile, m_options);
}

// Leaves m_state and m_status to the callers, which differ in what they report.
void AVPlayer::closeSource()
{
    m_watchdog.stop();
    if (m_open != Open::Idle)
        m_backend->close();
    m_open = Open::Idle;
    m_pendingSeekMs = -1;
}

void AVPlayer::play(const QString &path)
{
    setFile(path);
    play();
}

void AVPlayer::play()
{
    if (m_file.isEmpty()) {
        qWarning() << "AVPlayer::play, no file set";
        return;
    }
    // stop() closes the source, so play() on a paused player opens the file anew; pause(false) is
    // the way to resume. The Ready branch serves a source from load() or one held at its end by
    // KeepDisplay, and the Opening branch only leaves a note for onOpened().
    if (m_state != StoppedState)
        stop();
    if (m_open == Open::Ready && m_openFile == m_file) {
        startPlayback();
        return;
    }
    if (m_open == Open::Opening && m_openFile == m_file) {
        m_startWhenOpen = true;
        return;
    }
    openSource();
    m_startWhenOpen = true;
}

void AVPlayer::startPlayback()
{
    m_startWhenOpen = false;
    if (m_atEnd) {
        m_atEnd = false;
        m_repeatsDone = 0;
        m_backend->seek(0);
    }
    // A seek made during opening goes to the backend before it is unpaused, so playback begins
    // there.
    if (m_pendingSeekMs >= 0) {
        m_backend->seek(m_pendingSeekMs);
        m_pendingSeekMs = -1;
    }
    m_backend->setPaused(false);
    setStatus(BufferedMedia);
    setState(PlayingState);
    emit started();
}

void AVPlayer::pause(bool p)
{
    if (p && m_state == PlayingState) {
        m_backend->setPaused(true);
        setState(PausedState);
        emit paused(true);
    } else if (!p && m_state == PausedState) {
        if (m_atEnd) {
            m_atEnd = false;
            m_backend->seek(0);
        }
        m_backend->setPaused(false);
        setState(PlayingState);
        emit paused(false);
    }
}

// Also ends a source that is still opening, but then emits no stopped(), as m_state never left
// StoppedState. m_info survives the close and decides between LoadedMedia and NoMedia; the next
// play() has to open again.
void AVPlayer::stop()
{
    m_startWhenOpen = false;
    const bool wasRunning = m_state != StoppedState;
    closeSource();
    m_atEnd = false;
    if (m_status != InvalidMedia && m_status != NoMedia)
        setStatus(m_info.durationMs > 0 || m_info.hasVideo ? LoadedMedia : NoMedia);
    if (wasRunning) {
        setState(StoppedState);
        emit stopped();
    }
}

void AVPlayer::seek(qint64 positionMs)
{
    // While opening, the duration is still 0 and only the lower bound applies; once it is known,
    // 5000 in a 3000 ms source becomes 3000.
    positionMs = qMax<qint64>(0, positionMs);
    if (m_info.durationMs > 0)
        positionMs = qMin(positionMs, m_info.durationMs);
    if (m_open == Open::Opening) {
        m_pendingSeekMs = positionMs;
        return;
    }
    if (m_open != Open::Ready)
        return;
    // Otherwise the next start would rewind to 0 and lose this position.
    m_atEnd = false;
    if (m_status == EndOfMedia)
        setStatus(BufferedMedia);
    m_seekReportDue = true;
    m_backend->seek(positionMs);
}

qint64 AVPlayer::position() const
{
    if (m_open != Open::Ready)
        return m_open == Open::Opening && m_pendingSeekMs >= 0 ? m_pendingSeekMs : 0;
    return m_backend->position();
}

// A watchdog already running keeps its old time; the new one counts from its next start.
void AVPlayer::setInterruptTimeout(qint64 timeoutMs)
{
    m_options.interruptTimeoutMs = timeoutMs;
}

void AVPlayer::setInterruptOnTimeout(bool on)
{
    m_options.interruptOnTimeout = on;
}

// Counts repeats after the first pass: 2 plays three times, 0 once, and a negative value without
// end.
void AVPlayer::setRepeat(int max)
{
    m_repeat = max < 0 ? -1 : max;
}

void AVPlayer::setNotifyInterval(int intervalMs)
{
    intervalMs = qMax(10, intervalMs);
    if (intervalMs == m_options.notifyIntervalMs)
        return;
    m_options.notifyIntervalMs = intervalMs;
    m_backend->setNotifyInterval(intervalMs);
    emit notifyIntervalChanged();
}

void AVPlayer::setRenderer(VideoRenderer *renderer)
{
    if (renderer == m_renderer)
        return;
    if (m_renderer)
        m_renderer->m_player = nullptr;
    // A renderer serves one player, so the other player lets go first and tells its backend that
    // video is no longer wanted.
    if (renderer && renderer->m_player)
        renderer->m_player->setRenderer(nullptr);
    m_renderer = renderer;
    if (m_renderer)
        m_renderer->m_player = this;
    m_backend->setVideoWanted(m_renderer != nullptr);
}

// Unlike setRenderer(nullptr) this writes nothing to the renderer; a call for one that was
// replaced is ignored.
void AVPlayer::rendererGone(VideoRenderer *renderer)
{
    if (renderer != m_renderer)
        return;
    m_renderer = nullptr;
    m_backend->setVideoWanted(false);
}

void AVPlayer::setState(State state)
{
    if (state == m_state)
        return;
    m_state = state;
    emit stateChanged(state);
}

void AVPlayer::setStatus(MediaStatus status)
{
    if (status == m_status)
        return;
    m_status = status;
    emit mediaStatusChanged(status);
}

void AVPlayer::clearPicture()
{
    if (m_renderer)
        m_renderer->receiveFrame(VideoFrame());
}

void AVPlayer::onOpened(const MediaInfo &info)
{
    if (m_open != Open::Opening)
        return;
    m_watchdog.stop();
    m_open = Open::Ready;
    m_info = info;
    setStatus(LoadedMedia);
    if (info.durationMs > 0)
        emit durationChanged(info.durationMs);
    emit loaded();
    // A slot of loaded() may have stopped or restarted us.
    if (m_open != Open::Ready)
        return;
    // If a slot of loaded() called play(), m_startWhenOpen is already false and nothing starts
    // twice.
    if (m_startWhenOpen)
        startPlayback();
    else if (m_pendingSeekMs >= 0) {
        m_backend->seek(m_pendingSeekMs);
        m_pendingSeekMs = -1;
    }
}

void AVPlayer::onDurationChanged(qint64 durationMs)
{
    if (m_open != Open::Ready || durationMs == m_info.durationMs)
        return;
    m_info.durationMs = durationMs;
    emit durationChanged(durationMs);
}

void AVPlayer::onPosition(qint64 positionMs)
{
    // While paused only the answer to a seek is reported: time stands still.
    if (m_open != Open::Ready || m_state == StoppedState)
        return;
    // A seek while paused lets one position through; clearing the flag below holds back the ones
    // after it.
    if (m_state == PausedState && !m_seekReportDue)
        return;
    m_seekReportDue = false;
    emit positionChanged(positionMs);
}

void AVPlayer::onStalled(bool stalled)
{
    if (m_open != Open::Ready || m_state != PlayingState)
        return;
    if (stalled) {
        setStatus(StalledMedia);
        if (m_options.interruptOnTimeout && m_options.interruptTimeoutMs > 0)
            m_watchdog.start(int(qMin<qint64>(m_options.interruptTimeoutMs, 24 * 3600 * 1000)));
    } else {
        m_watchdog.stop();
        setStatus(BufferedMedia);
    }
}

void AVPlayer::onWatchdog()
{
    // One timer serves both waits; m_open tells an unanswered opening from a stall during
    // playback.
    if (m_open == Open::Opening) {
        onFailed(AVError(AVError::OpenTimedout,
                         QStringLiteral("no answer within %1 ms from %2")
                             .arg(m_options.interruptTimeoutMs)
                             .arg(displaySource(m_openFile))));
    } else if (m_status == StalledMedia) {
        onFailed(AVError(AVError::ReadTimedout,
                         QStringLiteral("no data for %1 ms from %2")
                             .arg(m_options.interruptTimeoutMs)
                             .arg(displaySource(m_openFile))));
    }
}

void AVPlayer::onEnd()
{
    if (m_open != Open::Ready || m_state != PlayingState)
        return;
    // A repeat rewinds within PlayingState, so listeners see neither a stop nor a new start.
    if (m_repeat < 0 || m_repeatsDone < m_repeat) {
        ++m_repeatsDone;
        m_backend->seek(0);
        m_backend->setPaused(false);
        return;
    }
    setStatus(EndOfMedia);
    switch (m_endAction) {
    case MediaEndAction_Pause:
        m_atEnd = true;
        m_backend->setPaused(true);
        setState(PausedState);
        emit paused(true);
        break;
    case MediaEndAction_KeepDisplay:
        // The source stays open on its last frame; play() starts it again from 0.
        m_atEnd = true;
        m_backend->setPaused(true);
        setState(StoppedState);
        emit stopped();
        break;
    case MediaEndAction_Default:
        // Closed before stopped() goes out, so a slot that calls play() opens the source again.
        closeSource();
        clearPicture();
        setState(StoppedState);
        emit stopped();
        break;
    }
}

void AVPlayer::onFailed(const AVError &err)
{
    if (m_open == Open::Idle)
        return;
    qWarning() << "AVPlayer error, code:" << err.error() << "text:" << err.string();
    const bool wasRunning = m_state != StoppedState;
    m_startWhenOpen = false;
    // A failure while stalled keeps the stalled status, so a listener can tell a network
    // timeout from a broken medium.
    if (m_status != StalledMedia)
        setStatus(InvalidMedia);
    // The source is fully closed before error() goes out, so a slot may call play() or load() at
    // once.
    m_watchdog.stop();
    m_backend->close();
    m_open = Open::Idle;
    m_pendingSeekMs = -1;
    m_atEnd = false;
    emit error(err);
    // A slot of error() may have called stop(), which has then sent stopped() itself.
    if (wasRunning && m_state != StoppedState) {
        setState(StoppedState);
        emit stopped();
    }
}

void AVPlayer::onFrame(const QImage &frame, qint64 timestampMs)
{
    if (m_open != Open::Ready || !m_renderer)
        return;
    // Some streams tell their picture size only once the decoder has run.
    if (m_info.videoSize.isEmpty()) {
        // Setting hasVideo also makes a later stop() report LoadedMedia for a source without a
        // duration.
        m_info.videoSize = frame.size();
        m_info.hasVideo = true;
    }
    m_renderer->receiveFrame(VideoFrame(frame, timestampMs));
}

} // namespace Media
} // namespace OV
