#include "base/player/mpvbackend.h"

#include "base/player/mpvlibrary.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QtDebug>

#include <atomic>
#include <clocale>
#include <cmath>
#include <mutex>

namespace OV {
namespace Media {

// Carries mpv's callbacks, which come on mpv's threads, over to the GUI thread. The
// backend clears the target before it tears mpv down, so a late callback does nothing.
struct MpvBackend::Bridge
{
    std::mutex mutex;
    MpvBackend *target = nullptr;
    std::atomic<bool> eventsQueued{false};
    std::atomic<bool> renderQueued{false};
};

namespace {

enum PropertyId : uint64_t {
    TimePos = 1,
    Duration,
    EofReached,
    PausedForCache,
};

void onWakeup(void *data)
{
    auto *bridge = static_cast<MpvBackend::Bridge *>(data);
    std::lock_guard<std::mutex> lock(bridge->mutex);
    if (!bridge->target || bridge->eventsQueued.exchange(true))
        return;
    MpvBackend *target = bridge->target;
    QMetaObject::invokeMethod(target, "drainEventsQueued", Qt::QueuedConnection);
}

void onRenderUpdate(void *data)
{
    auto *bridge = static_cast<MpvBackend::Bridge *>(data);
    std::lock_guard<std::mutex> lock(bridge->mutex);
    if (!bridge->target || bridge->renderQueued.exchange(true))
        return;
    QMetaObject::invokeMethod(bridge->target, "renderQueued", Qt::QueuedConnection);
}

// Qt resources as an mpv stream: "qrc:/a/b.wav" reads ":/a/b.wav".
int64_t qrcRead(void *cookie, char *buffer, uint64_t bytes)
{
    const qint64 n = static_cast<QFile *>(cookie)->read(buffer, qint64(bytes));
    return n < 0 ? -1 : n;
}

int64_t qrcSeek(void *cookie, int64_t offset)
{
    return static_cast<QFile *>(cookie)->seek(offset) ? offset : int64_t(MPV_ERROR_GENERIC);
}

int64_t qrcSize(void *cookie)
{
    return static_cast<QFile *>(cookie)->size();
}

void qrcClose(void *cookie)
{
    delete static_cast<QFile *>(cookie);
}

int qrcOpen(void *, char *uri, mpv_stream_cb_info *info)
{
    const QString path = QLatin1Char(':') + QUrl(QString::fromUtf8(uri)).path();
    auto *file = new QFile(path);
    if (!file->open(QIODevice::ReadOnly)) {
        delete file;
        return MPV_ERROR_LOADING_FAILED;
    }
    info->cookie = file;
    info->read_fn = qrcRead;
    info->seek_fn = qrcSeek;
    info->size_fn = qrcSize;
    info->close_fn = qrcClose;
    return 0;
}

bool isLocalPath(const QString &source)
{
    if (source.startsWith(QLatin1Char('/')))
        return true;
    if (source.startsWith(QLatin1String("file:"), Qt::CaseInsensitive))
        return true;
    return !source.contains(QLatin1String("://")) && !source.startsWith(QLatin1String("qrc:"))
        && !source.startsWith(QLatin1String(":/"));
}

// mpv picks a stream by the text before "://", so resources are handed over as "qrc://".
QString mpvSource(const QString &source)
{
    if (source.startsWith(QLatin1String(":/")))
        return QStringLiteral("qrc://") + source.mid(1);
    if (source.startsWith(QLatin1String("qrc:"), Qt::CaseInsensitive))
        return QStringLiteral("qrc://") + QUrl(source).path();
    if (source.startsWith(QLatin1String("file:"), Qt::CaseInsensitive))
        return QUrl(source).toLocalFile();
    return source;
}

AVError errorFromMpv(int code, const QString &source)
{
    const QString detail = QString::fromUtf8(Mpv::error_string(code)) + QStringLiteral(" (")
        + displaySource(source) + QLatin1Char(')');
    switch (code) {
    case MPV_ERROR_LOADING_FAILED: return AVError(AVError::OpenError, detail);
    case MPV_ERROR_UNKNOWN_FORMAT:
    case MPV_ERROR_NOTHING_TO_PLAY: return AVError(AVError::FormatError, detail);
    case MPV_ERROR_AO_INIT_FAILED: return AVError(AVError::AudioOutputError, detail);
    case MPV_ERROR_VO_INIT_FAILED: return AVError(AVError::VideoOutputError, detail);
    default: return AVError(AVError::UnknownError, detail);
    }
}

} // namespace

void MpvBackend::HandleDeleter::operator()(mpv_handle *handle) const
{
    Mpv::terminate_destroy(handle);
}

void MpvBackend::RenderDeleter::operator()(mpv_render_context *context) const
{
    Mpv::render_context_free(context);
}

MpvBackend::MpvBackend(QObject *parent)
    : PlayerBackend(parent), m_bridge(std::make_shared<Bridge>()), m_endCheck(new QTimer(this))
{
    m_endCheck->setInterval(300);
    connect(m_endCheck, &QTimer::timeout, this, &MpvBackend::checkStalledEnd);
    // libmpv refuses to start under a locale whose decimal point is not '.'.
    std::setlocale(LC_NUMERIC, "C");
    mpv_handle *handle = Mpv::create();
    if (!handle) {
        qWarning() << "MpvBackend, mpv_create failed";
        return;
    }
    m_handle.reset(handle);
    const QByteArray ao = qgetenv("OV_PLAYER_AO");
    m_silenceChosen = ao == "null";
    const std::pair<const char *, const char *> options[] = {
        {"config", "no"},
        {"terminal", "no"},
        {"input-default-bindings", "no"},
        {"input-vo-keyboard", "no"},
        {"osc", "no"},
        {"ytdl", "no"},
        {"load-scripts", "no"},
        {"sub-auto", "no"},
        {"audio-display", "no"},
        {"vo", "libmpv"},
        {"hwdec", "no"},
        {"idle", "yes"},
        {"keep-open", "yes"},
        {"pause", "yes"},
        {"audio-fallback-to-null", "yes"},
        {"ao", ao.isEmpty() ? nullptr : ao.constData()},
    };
    for (const auto &option : options) {
        if (option.second && Mpv::set_option_string(handle, option.first, option.second) < 0)
            qWarning() << "MpvBackend, option refused:" << option.first;
    }
    if (Mpv::initialize(handle) < 0) {
        qWarning() << "MpvBackend, mpv_initialize failed";
        m_handle.reset();
        return;
    }
    Mpv::stream_cb_add_ro(handle, "qrc", nullptr, qrcOpen);

    mpv_render_param params[] = {
        {MPV_RENDER_PARAM_API_TYPE, const_cast<char *>(MPV_RENDER_API_TYPE_SW)},
        {MPV_RENDER_PARAM_INVALID, nullptr},
    };
    mpv_render_context *render = nullptr;
    if (Mpv::render_context_create(&render, handle, params) < 0) {
        qWarning() << "MpvBackend, software renderer unavailable: audio only";
    } else {
        m_render.reset(render);
    }

    Mpv::observe_property(handle, TimePos, "time-pos", MPV_FORMAT_DOUBLE);
    Mpv::observe_property(handle, Duration, "duration", MPV_FORMAT_DOUBLE);
    Mpv::observe_property(handle, EofReached, "eof-reached", MPV_FORMAT_FLAG);
    Mpv::observe_property(handle, PausedForCache, "paused-for-cache", MPV_FORMAT_FLAG);
    // The chosen audio output is read from mpv's log: its messages arrive in order, whereas an
    // observed "current-ao" is read late and may already be gone when a short sound has ended.
    Mpv::request_log_messages(handle, "info");

    m_bridge->target = this;
    Mpv::set_wakeup_callback(handle, onWakeup, m_bridge.get());
    if (m_render)
        Mpv::render_context_set_update_callback(m_render.get(), onRenderUpdate, m_bridge.get());
}

MpvBackend::~MpvBackend()
{
    {
        std::lock_guard<std::mutex> lock(m_bridge->mutex);
        m_bridge->target = nullptr;
    }
    if (m_render)
        Mpv::render_context_set_update_callback(m_render.get(), nullptr, nullptr);
    if (m_handle)
        Mpv::set_wakeup_callback(m_handle.get(), nullptr, nullptr);
    m_render.reset();
    m_handle.reset();
}

void MpvBackend::failLater(const AVError &error)
{
    const quint64 generation = m_generation;
    QTimer::singleShot(0, this, [this, generation, error] {
        if (generation == m_generation && m_active)
            emit failed(error);
    });
}

void MpvBackend::open(const QString &source, const OpenOptions &options)
{
    close();
    ++m_generation;
    m_source = source;
    m_active = true;
    m_loaded = false;
    m_eof = false;
    m_stalled = false;
    m_positionMs = 0;
    m_durationMs = 0;
    m_frameSize = QSize();
    m_frameDue = false;
    m_notifyIntervalMs = options.notifyIntervalMs;

    if (!m_handle) {
        failLater(AVError(AVError::UnknownError, QStringLiteral("libmpv is not available")));
        return;
    }
    const QString target = mpvSource(source);
    if (isLocalPath(source) && !QFileInfo(target).isFile()) {
        failLater(AVError(AVError::OpenError,
                          QStringLiteral("no such file (%1)").arg(QFileInfo(target).fileName())));
        return;
    }

    mpv_handle *h = m_handle.get();
    const double timeoutS = options.interruptOnTimeout && options.interruptTimeoutMs > 0
        ? std::max(1.0, std::ceil(double(options.interruptTimeoutMs) / 1000.0))
        : 60.0;
    Mpv::set_property_string(h, "network-timeout", QByteArray::number(timeoutS).constData());
    Mpv::set_property_string(h, "pause", "yes");
    Mpv::set_property_string(h, "mute", options.muted ? "yes" : "no");
    Mpv::set_property_string(h, "volume", QByteArray::number(qRound(options.volume * 100)).constData());
    m_videoWanted = options.videoWanted && m_render;
    Mpv::set_property_string(h, "vid", m_videoWanted ? "auto" : "no");

    const QByteArray file = target.toUtf8();
    const char *command[] = {"loadfile", file.constData(), "replace", nullptr};
    if (Mpv::command_async(h, 0, command) < 0) {
        failLater(AVError(AVError::OpenError, displaySource(source)));
        return;
    }
    ++m_loadsIssued;
}

void MpvBackend::close()
{
    if (!m_active)
        return;
    ++m_generation;
    m_active = false;
    m_frameDue = false;
    m_loaded = false;
    m_paused = true;
    m_entryId = -1;
    m_positionMs = 0;
    m_endCheck->stop();
    if (m_handle) {
        const char *command[] = {"stop", nullptr};
        Mpv::command_async(m_handle.get(), 0, command);
    }
}

void MpvBackend::setPaused(bool paused)
{
    if (!m_handle || !m_active)
        return;
    m_paused = paused;
    Mpv::set_property_string(m_handle.get(), "pause", paused ? "yes" : "no");
    if (paused)
        m_endCheck->stop();
    else
        m_endCheck->start();
}

// mpv sometimes stays at the last audio sample without raising eof-reached (seen with very
// short sounds on the null output); a position that stands still at the end counts as the end.
void MpvBackend::checkStalledEnd()
{
    if (!m_loaded || m_paused || m_eof || m_durationMs <= 0) {
        m_lastCheckedMs = -1;
        return;
    }
    const bool atEnd = m_positionMs >= m_durationMs - 40;
    if (atEnd && m_positionMs == m_lastCheckedMs) {
        m_eof = true;
        m_endCheck->stop();
        emit endReached();
        return;
    }
    m_lastCheckedMs = m_positionMs;
}

void MpvBackend::seek(qint64 positionMs)
{
    if (!m_handle || !m_loaded)
        return;
    m_positionMs = positionMs;
    m_eof = false;
    m_lastCheckedMs = -1;
    const QByteArray seconds = QByteArray::number(double(positionMs) / 1000.0, 'f', 3);
    const char *command[] = {"seek", seconds.constData(), "absolute", nullptr};
    Mpv::command_async(m_handle.get(), 0, command);
}

void MpvBackend::setMuted(bool muted)
{
    if (m_handle)
        Mpv::set_property_string(m_handle.get(), "mute", muted ? "yes" : "no");
}

void MpvBackend::setVolume(qreal volume)
{
    if (m_handle)
        Mpv::set_property_string(m_handle.get(), "volume",
                                QByteArray::number(qRound(volume * 100)).constData());
}

void MpvBackend::setVideoWanted(bool wanted)
{
    wanted = wanted && m_render;
    if (wanted == m_videoWanted)
        return;
    m_videoWanted = wanted;
    if (m_handle)
        Mpv::set_property_string(m_handle.get(), "vid", wanted ? "auto" : "no");
}

void MpvBackend::drainEvents()
{
    m_bridge->eventsQueued = false;
    if (!m_handle)
        return;
    QPointer<MpvBackend> guard(this);
    while (guard) {
        mpv_event *event = Mpv::wait_event(m_handle.get(), 0);
        if (event->event_id == MPV_EVENT_NONE)
            break;
        handleEvent(*event);
    }
}

MediaInfo MpvBackend::readMediaInfo()
{
    MediaInfo info;
    mpv_handle *h = m_handle.get();
    double duration = 0;
    if (Mpv::get_property(h, "duration", MPV_FORMAT_DOUBLE, &duration) >= 0 && duration > 0)
        info.durationMs = qint64(duration * 1000.0 + 0.5);
    int64_t count = 0;
    Mpv::get_property(h, "track-list/count", MPV_FORMAT_INT64, &count);
    for (int64_t i = 0; i < count; ++i) {
        const QByteArray prefix = QByteArray("track-list/") + QByteArray::number(qlonglong(i)) + '/';
        char *type = Mpv::get_property_string(h, QByteArray(prefix + "type").constData());
        const QByteArray kind(type ? type : "");
        Mpv::free(type);
        if (kind == "audio") {
            info.hasAudio = true;
        } else if (kind == "video") {
            int albumArt = 0;
            Mpv::get_property(h, QByteArray(prefix + "albumart").constData(), MPV_FORMAT_FLAG, &albumArt);
            if (albumArt || info.hasVideo)
                continue;
            // The stream's own size; "width" and "height" carry it once the file is open.
            int64_t w = 0;
            int64_t hgt = 0;
            if (Mpv::get_property(h, "width", MPV_FORMAT_INT64, &w) < 0
                || Mpv::get_property(h, "height", MPV_FORMAT_INT64, &hgt) < 0) {
                Mpv::get_property(h, QByteArray(prefix + "demux-w").constData(), MPV_FORMAT_INT64, &w);
                Mpv::get_property(h, QByteArray(prefix + "demux-h").constData(), MPV_FORMAT_INT64, &hgt);
            }
            info.hasVideo = true;
            info.videoSize = QSize(int(w), int(hgt));
        }
    }
    return info;
}

void MpvBackend::handleEvent(const mpv_event &event)
{
    switch (event.event_id) {
    case MPV_EVENT_START_FILE: {
        ++m_startsSeen;
        const auto *start = static_cast<const mpv_event_start_file *>(event.data);
        if (m_active && m_startsSeen == m_loadsIssued)
            m_entryId = start->playlist_entry_id;
        break;
    }
    case MPV_EVENT_FILE_LOADED: {
        if (!m_active || m_entryId < 0 || m_loaded)
            break;
        m_loaded = true;
        const MediaInfo info = readMediaInfo();
        m_durationMs = info.durationMs;
        m_frameSize = info.videoSize;
        m_sinceReport.start();
        QPointer<MpvBackend> alive(this);
        emit opened(info);
        // The first picture is often decoded before the load is reported: draw it now rather
        // than wait for the next one.
        if (alive)
            drawDueFrame();
        break;
    }
    case MPV_EVENT_END_FILE: {
        const auto *end = static_cast<const mpv_event_end_file *>(event.data);
        if (!m_active || end->playlist_entry_id != m_entryId)
            break;
        if (end->reason == MPV_END_FILE_REASON_ERROR) {
            emit failed(errorFromMpv(end->error, m_source));
        } else if (end->reason == MPV_END_FILE_REASON_EOF && m_loaded && !m_eof) {
            m_eof = true;
            emit endReached();
        }
        break;
    }
    case MPV_EVENT_VIDEO_RECONFIG: {
        int64_t w = 0;
        int64_t h = 0;
        if (Mpv::get_property(m_handle.get(), "dwidth", MPV_FORMAT_INT64, &w) >= 0
            && Mpv::get_property(m_handle.get(), "dheight", MPV_FORMAT_INT64, &h) >= 0 && w > 0
            && h > 0) {
            m_frameSize = QSize(int(w), int(h));
            drawDueFrame();
        }
        break;
    }
    case MPV_EVENT_LOG_MESSAGE: {
        const auto *message = static_cast<const mpv_event_log_message *>(event.data);
        // No audio device answered: the sound plays to nowhere, which is said once.
        if (!m_silenceChosen && !m_silenceLogged && qstrcmp(message->prefix, "cplayer") == 0
            && qstrncmp(message->text, "AO: [null]", 10) == 0) {
            m_silenceLogged = true;
            qInfo() << "MpvBackend, no audio device: playing without sound";
        }
        break;
    }
    case MPV_EVENT_PLAYBACK_RESTART:
        if (m_loaded)
            reportPosition(true);
        break;
    case MPV_EVENT_PROPERTY_CHANGE: {
        if (!m_loaded)
            break;
        const auto *property = static_cast<const mpv_event_property *>(event.data);
        if (event.reply_userdata == TimePos && property->format == MPV_FORMAT_DOUBLE) {
            // While paused only a seek moves the position: after a paused seek of a sound mpv
            // briefly reports a time some 150 ms short of the target, then resumes from it.
            if (m_paused)
                break;
            m_positionMs = qint64(*static_cast<double *>(property->data) * 1000.0 + 0.5);
            reportPosition(false);
        } else if (event.reply_userdata == Duration && property->format == MPV_FORMAT_DOUBLE) {
            const qint64 duration = qint64(*static_cast<double *>(property->data) * 1000.0 + 0.5);
            if (duration > 0 && duration != m_durationMs) {
                m_durationMs = duration;
                emit durationChanged(duration);
            }
        } else if (event.reply_userdata == EofReached && property->format == MPV_FORMAT_FLAG) {
            const bool eof = *static_cast<int *>(property->data) != 0;
            if (eof && !m_eof) {
                m_eof = true;
                if (m_durationMs > 0)
                    m_positionMs = m_durationMs;
                emit endReached();
            } else if (!eof) {
                m_eof = false;
            }
        } else if (event.reply_userdata == PausedForCache && property->format == MPV_FORMAT_FLAG) {
            const bool stalled = *static_cast<int *>(property->data) != 0;
            if (stalled != m_stalled) {
                m_stalled = stalled;
                emit stalledChanged(stalled);
            }
        }
        break;
    }
    default:
        break;
    }
}

void MpvBackend::reportPosition(bool force)
{
    if (!force && m_sinceReport.isValid() && m_sinceReport.elapsed() < m_notifyIntervalMs)
        return;
    m_sinceReport.start();
    emit positionChanged(m_positionMs);
}

void MpvBackend::renderFrame()
{
    m_bridge->renderQueued = false;
    if (!m_render)
        return;
    if (Mpv::render_context_update(m_render.get()) & MPV_RENDER_UPDATE_FRAME)
        m_frameDue = true;
    drawDueFrame();
}

void MpvBackend::drawDueFrame()
{
    if (!m_render || !m_frameDue || !m_loaded || !m_videoWanted || m_frameSize.isEmpty())
        return;
    m_frameDue = false;
    QImage image(m_frameSize, QImage::Format_RGB32);
    int size[2] = {image.width(), image.height()};
    size_t stride = size_t(image.bytesPerLine());
    mpv_render_param params[] = {
        {MPV_RENDER_PARAM_SW_SIZE, size},
        {MPV_RENDER_PARAM_SW_FORMAT, const_cast<char *>("bgr0")},
        {MPV_RENDER_PARAM_SW_STRIDE, &stride},
        {MPV_RENDER_PARAM_SW_POINTER, image.bits()},
        {MPV_RENDER_PARAM_INVALID, nullptr},
    };
    if (Mpv::render_context_render(m_render.get(), params) < 0)
        return;
    // mpv leaves the padding byte undefined (zero here); an RGB32 image must hold 0xff there,
    // or scaling and drawing onto a transparent picture take the frame as transparent.
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<quint32 *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] |= 0xff000000u;
    }
    emit frameReady(image, m_positionMs);
}

} // namespace Media
} // namespace OV
