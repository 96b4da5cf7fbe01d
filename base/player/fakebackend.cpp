/*
 * Simulates playback from a table of scripted sources. open() looks the source up and queues
 * either opened() or failed() on the event loop; once loaded, seek() and advance() move the
 * position and emit their signals directly, before returning. A generation counter ties each
 * queued answer to the open() that asked for it, so closing or reopening silences older answers.
 * The table and the list of live instances are shared by the whole process.
 */
#include "base/player/fakebackend.h"

#include <QColor>
#include <QImage>
#include <QTimer>

namespace OV {
namespace Media {

namespace {

QHash<QString, FakeBackend::Media> &mediaTable()
{
    static QHash<QString, FakeBackend::Media> table;
    return table;
}

QList<FakeBackend *> &liveFakes()
{
    static QList<FakeBackend *> fakes;
    return fakes;
}

} // namespace

FakeBackend::FakeBackend(QObject *parent) : PlayerBackend(parent)
{
    liveFakes().append(this);
}

FakeBackend::~FakeBackend()
{
    liveFakes().removeOne(this);
}

void FakeBackend::addMedia(const QString &source, const Media &media)
{
    mediaTable().insert(source, media);
}

void FakeBackend::clearMedia()
{
    mediaTable().clear();
}

QList<FakeBackend *> FakeBackend::instances()
{
    return liveFakes();
}

BackendFactory FakeBackend::factory()
{
    return [] { return std::unique_ptr<PlayerBackend>(new FakeBackend); };
}

void FakeBackend::open(const QString &source, const OpenOptions &options)
{
    close();
    ++m_generation;
    ++m_openCount;
    m_open = true;
    m_loaded = false;
    m_ended = false;
    m_paused = true;
    m_positionMs = 0;
    m_source = source;
    m_options = options;
    m_muted = options.muted;
    m_volume = options.volume;
    m_videoWanted = options.videoWanted;

    // The queued answer carries this number. If source A opens at generation 2 and B is opened
    // before the event loop runs, the counter reaches 4 and A's answer is dropped.
    const quint64 generation = m_generation;
    const auto found = mediaTable().constFind(source);
    if (found == mediaTable().constEnd()) {
        QTimer::singleShot(0, this, [this, generation, source] {
            if (generation == m_generation && m_open)
                emit failed(AVError(AVError::OpenError, QStringLiteral("no such media (%1)").arg(source)));
        });
        return;
    }
    m_media = *found;
    // The source stays open but not loaded: seek() and advance() move nothing, while fail() can
    // still report an error.
    if (!m_media.answerOpen)
        return;
    QTimer::singleShot(0, this, [this, generation] {
        if (generation != m_generation || !m_open)
            return;
        if (m_media.openError.error() != AVError::NoError) {
            emit failed(m_media.openError);
            return;
        }
        // Set before opened() is emitted, since a slot may call seek() at once and an unloaded
        // source would ignore it.
        m_loaded = true;
        MediaInfo info;
        info.durationMs = m_media.durationMs;
        info.videoSize = m_media.videoSize;
        info.hasVideo = !m_media.videoSize.isEmpty();
        info.hasAudio = m_media.hasAudio;
        emit opened(info);
    });
}

void FakeBackend::close()
{
    ++m_generation;
    m_open = false;
    m_loaded = false;
    m_positionMs = 0;
}

void FakeBackend::seek(qint64 positionMs)
{
    // Recorded ahead of the loaded check, so seeks() also lists requests that had no effect.
    m_seeks.append(positionMs);
    if (!m_loaded)
        return;
    m_positionMs = qBound<qint64>(0, positionMs, m_media.durationMs);
    m_ended = false;
    emit positionChanged(m_positionMs);
}

void FakeBackend::advance(qint64 elapsedMs)
{
    if (!m_loaded || m_paused || m_ended)
        return;
    // Stops at the duration: at 900 of 1000 ms, advance(300) reports 1000, then a frame if video
    // is wanted, then the end.
    m_positionMs = qMin(m_positionMs + elapsedMs, m_media.durationMs);
    emit positionChanged(m_positionMs);
    if (m_videoWanted && !m_media.videoSize.isEmpty()) {
        QImage frame(m_media.videoSize, QImage::Format_RGB32);
        // The hue follows the time, so frames differ visibly: 1230 ms gives hue 123, and the
        // colours repeat every 3600 ms.
        frame.fill(QColor::fromHsv(int(m_positionMs / 10 % 360), 200, 200));
        emit frameReady(frame, m_positionMs);
    }
    if (m_positionMs >= m_media.durationMs) {
        // Set before the signal, so a slot that seeks back clears it and playback can go on.
        m_ended = true;
        emit endReached();
    }
}

void FakeBackend::setStalled(bool stalled)
{
    if (m_loaded)
        emit stalledChanged(stalled);
}

void FakeBackend::fail(const AVError &error)
{
    if (m_open)
        emit failed(error);
}

} // namespace Media
} // namespace OV
