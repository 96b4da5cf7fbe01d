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

// The reads made when a file has loaded answer with the source's generation above these and,
// for the picture size, the number of the request (only the latest one counts).
enum InfoReply : uint64_t {
    InfoDuration = 1,
    InfoTracks = 2,
    InfoWidth = 3,
    InfoHeight = 4,
};
constexpr int InfoReplyShift = 12;
constexpr int InfoRequestShift = 4;
constexpr uint64_t InfoWhichMask = (1u << InfoRequestShift) - 1;
constexpr uint64_t InfoRequestMask = 0xFF;

const mpv_node *mapValue(const mpv_node &map, const char *key)
{
    if (map.format != MPV_FORMAT_NODE_MAP || !map.u.list)
        return nullptr;
    for (int i = 0; i < map.u.list->num; ++i) {
        if (qstrcmp(map.u.list->keys[i], key) == 0)
            return &map.u.list->values[i];
    }
    return nullptr;
}

QByteArray mapString(const mpv_node &map, const char *key)
{
    const mpv_node *value = mapValue(map, key);
    return value && value->format == MPV_FORMAT_STRING ? QByteArray(value->u.string) : QByteArray();
}

int64_t mapInt(const mpv_node &map, const char *key)
{
    const mpv_node *value = mapValue(map, key);
    if (!value)
        return 0;
    if (value->format == MPV_FORMAT_INT64)
        return value->u.int64;
    if (value->format == MPV_FORMAT_FLAG)
        return value->u.flag;
    if (value->format == MPV_FORMAT_DOUBLE)
        return int64_t(value->u.double_);
    return 0;
}

// Streams and picture size from the "track-list" node: album art is no video.
void readTracks(const mpv_node &list, MediaInfo &info)
{
    if (list.format != MPV_FORMAT_NODE_ARRAY || !list.u.list)
        return;
    for (int i = 0; i < list.u.list->num; ++i) {
        const mpv_node &track = list.u.list->values[i];
        const QByteArray kind = mapString(track, "type");
        if (kind == "audio") {
            info.hasAudio = true;
        } else if (kind == "video" && !info.hasVideo && !mapInt(track, "albumart")) {
            info.hasVideo = true;
            info.videoSize = QSize(int(mapInt(track, "demux-w")), int(mapInt(track, "demux-h")));
        }
    }
}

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
    m_frameReleased = false;
    m_infoAsked = false;
    m_infoReady = false;
    m_noPicture = false;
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
    m_infoAsked = false;
    m_infoReady = false;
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

// Asked without waiting: a synchronous read waits for mpv's core, which is busy opening the
// decoders right after the load, and a dozen of them held the first frame back by a quarter
// of a second.
void MpvBackend::askMediaInfo()
{
    mpv_handle *h = m_handle.get();
    const uint64_t tag = m_generation << InfoReplyShift;
    m_pendingInfo = MediaInfo();
    Mpv::get_property_async(h, tag | InfoDuration, "duration", MPV_FORMAT_DOUBLE);
    Mpv::get_property_async(h, tag | InfoTracks, "track-list", MPV_FORMAT_NODE);
}

void MpvBackend::onInfoReply(const mpv_event &event)
{
    if (!m_active || (event.reply_userdata >> InfoReplyShift) != m_generation)
        return;
    const auto *property = static_cast<const mpv_event_property *>(event.data);
    const uint64_t which = event.reply_userdata & InfoWhichMask;
    if (which == InfoWidth || which == InfoHeight) {
        if (((event.reply_userdata >> InfoRequestShift) & InfoRequestMask) != (m_sizeRequest & InfoRequestMask))
            return;
        const bool known = event.error >= 0 && property && property->format == MPV_FORMAT_INT64;
        const int value = known ? int(*static_cast<int64_t *>(property->data)) : 0;
        if (which == InfoWidth) {
            m_displayWidth = value;
            return;
        }
        // The height is asked after the width, so both are in. No size after a reconfiguration
        // means the video output is gone (it could not be opened): the sound plays on.
        if (m_displayWidth > 0 && value > 0)
            m_frameSize = QSize(m_displayWidth, value);
        else
            m_noPicture = true;
        finishLoad();
        drawDueFrame();
        return;
    }
    if (m_loaded)
        return;
    if (which == InfoDuration) {
        if (event.error >= 0 && property && property->format == MPV_FORMAT_DOUBLE) {
            const double duration = *static_cast<double *>(property->data);
            if (duration > 0)
                m_pendingInfo.durationMs = qint64(duration * 1000.0 + 0.5);
        }
        return;
    }
    if (which != InfoTracks)
        return;
    // mpv answers in the order asked, so the duration is in.
    if (event.error >= 0 && property && property->format == MPV_FORMAT_NODE)
        readTracks(*static_cast<mpv_node *>(property->data), m_pendingInfo);
    m_infoReady = true;
    finishLoad();
}

// The load is reported once the media information is in and, for a video that is drawn
// here, its picture size too, which mpv tells only once its video output is set up.
void MpvBackend::finishLoad()
{
    if (!m_active || m_loaded || !m_infoReady)
        return;
    const bool sizeAwaited = m_videoWanted && m_pendingInfo.hasVideo && !m_noPicture;
    if (sizeAwaited && m_frameSize.isEmpty())
        return;
    MediaInfo info = m_pendingInfo;
    if (sizeAwaited)
        info.videoSize = m_frameSize;
    else if (m_frameSize.isEmpty())
        m_frameSize = info.videoSize;
    m_loaded = true;
    m_durationMs = info.durationMs;
    m_sinceReport.start();
    QPointer<MpvBackend> alive(this);
    emit opened(info);
    // The first picture is often decoded before the load is reported: draw it now rather
    // than wait for the next one.
    if (alive)
        drawDueFrame();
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
        if (!m_active || m_entryId < 0 || m_loaded || m_infoAsked)
            break;
        m_infoAsked = true;
        askMediaInfo();
        break;
    }
    case MPV_EVENT_GET_PROPERTY_REPLY:
        onInfoReply(event);
        break;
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
    case MPV_EVENT_VIDEO_RECONFIG:
        askPictureSize();
        break;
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

// The picture size is asked without waiting, like the media information: a read from the GUI
// thread while mpv's video output waits for its first picture to be drawn here would stall
// both until mpv gives up (200 ms). Until the answer, pictures go to the scratch image.
void MpvBackend::askPictureSize()
{
    // A reconfiguration before this file loaded is the previous file's video output going.
    if (!m_handle || !m_active || !m_infoAsked)
        return;
    m_frameSize = QSize();
    m_displayWidth = 0;
    m_noPicture = false;
    ++m_sizeRequest;
    const uint64_t tag = (m_generation << InfoReplyShift) | ((m_sizeRequest & InfoRequestMask) << InfoRequestShift);
    Mpv::get_property_async(m_handle.get(), tag | InfoWidth, "dwidth", MPV_FORMAT_INT64);
    Mpv::get_property_async(m_handle.get(), tag | InfoHeight, "dheight", MPV_FORMAT_INT64);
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
    if (Mpv::render_context_update(m_render.get()) & MPV_RENDER_UPDATE_FRAME) {
        m_frameDue = true;
        m_frameReleased = false;
    }
    drawDueFrame();
}

bool MpvBackend::renderInto(QImage &image)
{
    int size[2] = {image.width(), image.height()};
    size_t stride = size_t(image.bytesPerLine());
    mpv_render_param params[] = {
        {MPV_RENDER_PARAM_SW_SIZE, size},
        {MPV_RENDER_PARAM_SW_FORMAT, const_cast<char *>("bgr0")},
        {MPV_RENDER_PARAM_SW_STRIDE, &stride},
        {MPV_RENDER_PARAM_SW_POINTER, image.bits()},
        {MPV_RENDER_PARAM_INVALID, nullptr},
    };
    return Mpv::render_context_render(m_render.get(), params) >= 0;
}

void MpvBackend::drawDueFrame()
{
    if (!m_render || !m_frameDue || !m_videoWanted)
        return;
    if (!m_loaded || m_frameSize.isEmpty()) {
        // mpv's video output holds its core until the picture it announced has been drawn
        // (for up to 200 ms), and the load and the picture size are only reported after that.
        // Drawing the picture into a scratch image lets mpv go on; it is drawn again for real
        // as soon as the size is known.
        if (!m_frameReleased) {
            QImage scratch(16, 16, QImage::Format_RGB32);
            m_frameReleased = renderInto(scratch);
        }
        return;
    }
    m_frameDue = false;
    m_frameReleased = false;
    QImage image(m_frameSize, QImage::Format_RGB32);
    if (!renderInto(image))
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
