/*
 * Records a microphone, or what a speaker plays by way of its sink's monitor source, and passes
 * 32-bit float frames to the registered callbacks. InitCapture builds loop, context and streams;
 * ReleaseCapture takes them down. Data moves on the PulseAudio loop thread from ReadCb through
 * Deliver to the callbacks. A failure there is only flagged by MarkBroken; the supervisor thread
 * launched by Start then tears down and retries InitCapture at an interval until it works or Stop
 * is called. Stop joins the supervisor before releasing, so the two never tear down at the same
 * time.
 */
#include "deskrec/capture/wasaudiocapture.h"

#include "deskrec/capture/channellayout.h"
#include "deskrec/capture/log.h"
#include "deskrec/capture/platformutil.h"
#include "deskrec/capture/pulseutil.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <pulse/pulseaudio.h>

namespace MediaFileRecorder {

namespace {

std::atomic<int> g_reconnectIntervalMs{CWASAudioCapture::kDefaultReconnectIntervalMs};
constexpr int kConnectTimeoutMs = 2000;
constexpr pa_usec_t kFragmentUs = 10 * 1000;

// Gives each supported position one bit, and 0 to the rest. Mono shares the bit of front center,
// so a one-channel map yields 0x4 under either name.
uint64_t MaskForPosition(pa_channel_position_t position)
{
    switch (position) {
    case PA_CHANNEL_POSITION_MONO: return 0x4;
    case PA_CHANNEL_POSITION_FRONT_LEFT: return 0x1;
    case PA_CHANNEL_POSITION_FRONT_RIGHT: return 0x2;
    case PA_CHANNEL_POSITION_FRONT_CENTER: return 0x4;
    case PA_CHANNEL_POSITION_LFE: return 0x8;
    case PA_CHANNEL_POSITION_REAR_LEFT: return 0x10;
    case PA_CHANNEL_POSITION_REAR_RIGHT: return 0x20;
    case PA_CHANNEL_POSITION_FRONT_LEFT_OF_CENTER: return 0x40;
    case PA_CHANNEL_POSITION_FRONT_RIGHT_OF_CENTER: return 0x80;
    case PA_CHANNEL_POSITION_REAR_CENTER: return 0x100;
    case PA_CHANNEL_POSITION_SIDE_LEFT: return 0x200;
    case PA_CHANNEL_POSITION_SIDE_RIGHT: return 0x400;
    default: return 0;
    }
}

} // namespace

// What ResolveDevice found, for the two Open functions. InitCapture starts with an empty one each
// time, so a reconnect looks the device up again and follows a changed default.
struct CWASAudioCapture::Device
{
    std::string source;
    std::string sink; // speaker only: the sink whose monitor is read
    pa_sample_spec spec{};
    pa_channel_map map{};
    bool found = false;
    int remaining = 0; // index countdown for a chosen device
};

// Values below 1 become 1, which keeps the supervisor's retry loop from spinning. Start copies the
// interval, so a running capture keeps the one it began with.
void CWASAudioCapture::SetReconnectIntervalMs(int ms)
{
    g_reconnectIntervalMs = std::max(1, ms);
}

int CWASAudioCapture::ReconnectIntervalMs()
{
    return g_reconnectIntervalMs;
}

// Builds a bit mask from the map and looks up its code: front left plus front right gives 0x1 |
// 0x2 = 0x3. Returns 0 for an unsupported position, and for a repeated one, since a mask can't
// show two channels in the same place.
int CWASAudioCapture::ChannelCodeForMap(const pa_channel_map &map)
{
    uint64_t mask = 0;
    for (unsigned i = 0; i < map.channels; ++i) {
        const uint64_t bit = MaskForPosition(map.map[i]);
        if (bit == 0 || (mask & bit))
            return 0;
        mask |= bit;
    }
    return ChannelCodeForMask(mask);
}

// Probes with a plain main loop that runs on the calling thread, so no instance and no loop thread
// are involved. A timeout of 0 or less returns false without waiting.
bool CWASAudioCapture::ServerAnswers(int timeoutMs)
{
    pa_mainloop *loop = pa_mainloop_new();
    if (!loop)
        return false;
    pa_context *context = pa_context_new(pa_mainloop_get_api(loop), "deskrec probe");
    bool ready = false;
    if (context && pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
        const int64_t deadline = MonotonicMs() + timeoutMs;
        while (MonotonicMs() < deadline) {
            const pa_context_state_t state = pa_context_get_state(context);
            if (state == PA_CONTEXT_READY) {
                ready = true;
                break;
            }
            if (!PA_CONTEXT_IS_GOOD(state))
                break;
            const int64_t left = deadline - MonotonicMs();
            // One turn of the loop by hand, with the poll limited to the time left. The timeout is
            // in microseconds: 500 ms left becomes 500,000.
            if (pa_mainloop_prepare(loop, int(std::max<int64_t>(left, 0) * 1000)) < 0
                || pa_mainloop_poll(loop) < 0 || pa_mainloop_dispatch(loop) < 0)
                break;
        }
        pa_context_disconnect(context);
    }
    if (context)
        pa_context_unref(context);
    pa_mainloop_free(loop);
    return ready;
}

CWASAudioCapture::CWASAudioCapture(DEV_TYPE type)
    : m_type(type)
{
}

CWASAudioCapture::~CWASAudioCapture()
{
    if (m_started)
        Stop();
    ReleaseCapture();
}

int CWASAudioCapture::AddDataCb(IAudioCaptureDataCb *cb)
{
    return m_callbacks.Add(cb);
}

int CWASAudioCapture::RemoveDataCb(IAudioCaptureDataCb *cb)
{
    return m_callbacks.Remove(cb);
}

// Any negative index is stored as -1, the server's default device. A name set by SetDeviceName
// takes precedence over the index.
int CWASAudioCapture::SetDevice(int index)
{
    m_device = index < 0 ? -1 : index;
    return 0;
}

void CWASAudioCapture::SetDeviceName(const std::string &name)
{
    m_deviceName = name;
}

// Returns a copy under the lock, because a reconnect can replace the format while another thread
// asks for it.
AudioFormat CWASAudioCapture::format()
{
    std::lock_guard<std::mutex> lock(m_formatLock);
    return m_format;
}

// Runs on the loop thread. Until m_inited is set, a failure is left to ConnectPulseContext, which
// the signal wakes; afterwards nobody waits there, so it is reported through MarkBroken.
void CWASAudioCapture::ContextStateCb(pa_context *c, void *self)
{
    auto *capture = static_cast<CWASAudioCapture *>(self);
    const pa_context_state_t state = pa_context_get_state(c);
    if ((state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) && capture->m_inited)
        capture->MarkBroken("context", pa_context_errno(c));
    pa_threaded_mainloop_signal(capture->m_loop, 0);
}

// Works like ContextStateCb: the signal wakes OpenRecordStream while the stream is being created,
// and later failures go to MarkBroken.
void CWASAudioCapture::StreamStateCb(pa_stream *s, void *self)
{
    auto *capture = static_cast<CWASAudioCapture *>(self);
    const pa_stream_state_t state = pa_stream_get_state(s);
    if ((state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) && capture->m_inited
        && s == capture->m_record)
        capture->MarkBroken("stream", pa_context_errno(pa_stream_get_context(s)));
    pa_threaded_mainloop_signal(capture->m_loop, 0);
}

void CWASAudioCapture::ReadCb(pa_stream *s, size_t, void *self)
{
    auto *capture = static_cast<CWASAudioCapture *>(self);
    // Asked for here because the request applies to the calling thread, and this is the loop
    // thread that delivers the sound. Once per loop is enough.
    if (!capture->m_priorityAsked) {
        capture->m_priorityAsked = true;
        MakeThreadTimeCritical("Sound capture");
    }
    while (pa_stream_readable_size(s) > 0) {
        const void *data = nullptr;
        size_t bytes = 0;
        if (pa_stream_peek(s, &data, &bytes) < 0) {
            const int error = pa_context_errno(pa_stream_get_context(s));
            WriteLog(LOG_ERROR,
                     "Mic Thread: some exception occurs during get buffer, thread exit, res: %d, "
                     "devType: %d",
                     error, capture->m_type);
            capture->MarkBroken("read", error);
            return;
        }
        // Nothing to read, and so nothing to drop either. A hole differs: it has a size but no
        // data, and must still be dropped to get past it.
        if (bytes == 0)
            return;
        // A hole (no data) is skipped; the writer fills the gap with silence.
        if (data)
            capture->Deliver(data, bytes);
        // Only after Deliver, since the peeked data is valid just until the drop; callbacks must
        // copy what they keep.
        pa_stream_drop(s);
    }
}

void CWASAudioCapture::SilenceWriteCb(pa_stream *s, size_t bytes, void *)
{
    void *buffer = nullptr;
    size_t size = bytes;
    // The server may offer a buffer of another size than asked for, so the code below goes by the
    // returned size.
    if (pa_stream_begin_write(s, &buffer, &size) < 0 || !buffer)
        return;
    // Zero bytes are silence in the float format this stream uses.
    memset(buffer, 0, size);
    pa_stream_write(s, buffer, size, nullptr, 0, PA_SEEK_RELATIVE);
}

void CWASAudioCapture::Deliver(const void *data, size_t bytes)
{
    // Whole sample frames only: the count handed on never covers more bytes than arrived.
    if (m_frameBytes == 0)
        return;
    // With 8-byte frames, 3,844 bytes make 480 frames and the last 4 bytes are left out. The upper
    // limit keeps the count within the int passed to the callback.
    const size_t frames = std::min<size_t>(bytes / m_frameBytes, size_t(INT32_MAX));
    if (frames == 0)
        return;
    const AudioFormat fmt = format();
    m_callbacks.ForEach([&](IAudioCaptureDataCb *cb) {
        cb->OnAudioData(static_cast<const unsigned char *>(data), int(frames), m_type, &fmt);
    });
}

// Flags the failure and leaves the repair to the supervisor, as the loop thread can't stop and
// free its own loop. The exchange lets just the first report through, so one breakdown is logged
// once; during a teardown nothing is reported.
void CWASAudioCapture::MarkBroken(const char *what, int error)
{
    if (m_releasing || m_broken.exchange(true))
        return;
    WriteLog(LOG_ERROR, "CWASAudioCapture: %s failed: %s", what, pa_strerror(error));
    WriteLog(LOG_ERROR, "ProcessCaptureData failed, devType: %d", m_type);
    WriteLog(LOG_WARNING, "Start reconnecting, devType: %d", m_type);
    {
        // Empty on purpose: m_broken is set without this lock, so the supervisor might have
        // checked it just before and not be asleep yet. Passing through the lock makes sure that
        // it is waiting, or will check again, when the notification comes.
        std::lock_guard<std::mutex> lock(m_supLock);
    }
    m_supWake.notify_all();
}

bool CWASAudioCapture::ConnectContext()
{
    m_context = pa_context_new(pa_threaded_mainloop_get_api(m_loop), "deskrec");
    if (!m_context) {
        WriteLog(LOG_ERROR, "Create IMMDeviceEnumerator failed, res: %d", -1);
        return false;
    }
    pa_context_set_state_callback(m_context, &ContextStateCb, this);
    if (!ConnectPulseContext(m_loop, m_context, kConnectTimeoutMs)) {
        WriteLog(LOG_ERROR, "CWASAudioCapture: connect to the sound server failed, res: %d",
                 pa_context_errno(m_context));
        return false;
    }
    return true;
}

// Called with the loop locked. A name set by the user comes first, then the server's default for
// index -1, else the index is counted off in the server's list. False if nothing matches.
bool CWASAudioCapture::ResolveDevice(Device *device)
{
    struct Query
    {
        CWASAudioCapture *self;
        Device *device;
        std::string defaultName;
    } query{this, device, {}};

    if (!m_deviceName.empty()) {
        query.defaultName = m_deviceName;
    } else if (m_device < 0) {
        RunPulseOperation(m_loop, pa_context_get_server_info(
                                 m_context,
                                 [](pa_context *, const pa_server_info *info, void *userdata) {
                                     auto *q = static_cast<Query *>(userdata);
                                     if (info) {
                                         const char *name = q->self->m_type == DEV_MIC
                                             ? info->default_source_name
                                             : info->default_sink_name;
                                         q->defaultName = name ? name : "";
                                     }
                                     pa_threaded_mainloop_signal(q->self->m_loop, 0);
                                 },
                                 &query));
        // An empty name would make the callbacks below count by index, so a missing default has to
        // end here.
        if (query.defaultName.empty())
            return false;
    }
    device->remaining = m_device;
    if (m_type == DEV_MIC) {
        // Called once per source and a last time with eol set. The first match wins; later entries
        // are passed over.
        auto cb = [](pa_context *, const pa_source_info *info, int eol, void *userdata) {
            auto *q = static_cast<Query *>(userdata);
            if (eol == 0 && info && !q->device->found) {
                // Counts real inputs only: for a monitor the && stops before the decrement. With
                // index 1, the first microphone lowers remaining from 1 to 0 and the second is
                // chosen.
                const bool chosen = q->defaultName.empty()
                    ? info->monitor_of_sink == PA_INVALID_INDEX && q->device->remaining-- == 0
                    : q->defaultName == info->name;
                if (chosen) {
                    q->device->found = true;
                    q->device->source = info->name;
                    q->device->spec = info->sample_spec;
                    q->device->map = info->channel_map;
                }
            }
            pa_threaded_mainloop_signal(q->self->m_loop, 0);
        };
        RunPulseOperation(m_loop, pa_context_get_source_info_list(m_context, cb, &query));
    } else {
        auto cb = [](pa_context *, const pa_sink_info *info, int eol, void *userdata) {
            auto *q = static_cast<Query *>(userdata);
            if (eol == 0 && info && !q->device->found) {
                const bool chosen = q->defaultName.empty() ? q->device->remaining-- == 0
                                                           : q->defaultName == info->name;
                // A sink without a monitor can't be recorded. If it was picked by index, the count
                // has already gone past 0, so no later sink replaces it.
                if (chosen && info->monitor_source_name) {
                    q->device->found = true;
                    q->device->sink = info->name;
                    q->device->source = info->monitor_source_name;
                    q->device->spec = info->sample_spec;
                    q->device->map = info->channel_map;
                }
            }
            pa_threaded_mainloop_signal(q->self->m_loop, 0);
        };
        RunPulseOperation(m_loop, pa_context_get_sink_info_list(m_context, cb, &query));
    }
    return device->found;
}

// Keeps the device's rate and, where possible, its channels, but asks for float samples, which the
// server converts to. Called with the loop locked; on failure the stream is left for
// ReleaseCapture.
bool CWASAudioCapture::OpenRecordStream(const Device &device)
{
    pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, device.spec.rate, device.spec.channels};
    pa_channel_map map = device.map;
    int code = ChannelCodeForMap(map);
    if (code == 0) {
        // A layout outside the shared table is remixed by the server to plain stereo.
        spec.channels = 2;
        pa_channel_map_init_stereo(&map);
        code = 2;
    }
    const std::string name = m_type == DEV_MIC ? "deskrec mic" : "deskrec speaker";
    m_record = pa_stream_new(m_context, name.c_str(), &spec, &map);
    if (!m_record) {
        WriteLog(LOG_ERROR, "CWASAudioCapture: Activate audio client failed, res: %d",
                 pa_context_errno(m_context));
        return false;
    }
    pa_stream_set_state_callback(m_record, &StreamStateCb, this);
    pa_stream_set_read_callback(m_record, &ReadCb, this);
    pa_buffer_attr attr{};
    attr.maxlength = uint32_t(-1);
    // Asks for pieces of about 10 ms: at 48,000 Hz in stereo that is 480 frames of 8 bytes, or
    // 3,840 bytes.
    attr.fragsize = uint32_t(pa_usec_to_bytes(kFragmentUs, &spec));
    if (pa_stream_connect_record(m_record, device.source.c_str(), &attr,
                                 pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE))
        < 0) {
        WriteLog(LOG_ERROR, "CWASAudioCapture: Audio client initialize failed, res: %d",
                 pa_context_errno(m_context));
        return false;
    }
    pa_stream_state_t state;
    // The wait gives up the loop's lock, which lets the loop thread run StreamStateCb and signal
    // the change.
    while ((state = pa_stream_get_state(m_record)) == PA_STREAM_CREATING)
        pa_threaded_mainloop_wait(m_loop);
    if (state != PA_STREAM_READY) {
        WriteLog(LOG_ERROR, "CWASAudioCapture: Audio client initialize failed, res: %d",
                 pa_context_errno(m_context));
        return false;
    }
    // Taken from the spec the stream was opened with, after any change to stereo, so that it
    // describes the delivered data and not the device.
    std::lock_guard<std::mutex> lock(m_formatLock);
    m_format = AudioFormat{int32_t(spec.rate), 4, code};
    m_frameBytes = pa_frame_size(&spec);
    return true;
}

// Used for speakers only, and its failure is just a warning: recording then still works whenever
// something else plays.
void CWASAudioCapture::OpenSilentStream(const Device &device)
{
    // An idle sink's monitor delivers nothing: a silent stream keeps the sink running.
    pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, device.spec.rate, 2};
    m_silence = pa_stream_new(m_context, "deskrec keep-alive", &spec, nullptr);
    if (!m_silence) {
        WriteLog(LOG_WARNING, "InitRender: failed to activate audio client, res: %d",
                 pa_context_errno(m_context));
        return;
    }
    pa_stream_set_write_callback(m_silence, &SilenceWriteCb, this);
    pa_buffer_attr attr{};
    attr.maxlength = uint32_t(-1);
    // A target of 50 ms, which is 19,200 bytes at 48,000 Hz in stereo.
    attr.tlength = uint32_t(pa_usec_to_bytes(50 * 1000, &spec));
    attr.prebuf = uint32_t(-1);
    attr.minreq = uint32_t(-1);
    if (pa_stream_connect_playback(m_silence, device.sink.c_str(), &attr,
                                   PA_STREAM_ADJUST_LATENCY, nullptr, nullptr)
        < 0) {
        WriteLog(LOG_WARNING, "InitRender: failed to initialize audio client, res: %d",
                 pa_context_errno(m_context));
        pa_stream_unref(m_silence);
        m_silence = nullptr;
    }
}

// Builds everything or nothing: any failure ends in ReleaseCapture. Called by Start and, for each
// retry, by the supervisor.
bool CWASAudioCapture::InitCapture()
{
    if (m_inited) {
        WriteLog(LOG_ERROR, "CWASAudioCapture: Already inited \n");
        return false;
    }
    WriteLog(LOG_INFO, "CWASAudioCapture: InitCapture, type: %d", m_type);
    // Cleared before the new loop runs; a flag left from the last breakdown would send the
    // supervisor straight into another teardown.
    m_releasing = false;
    m_broken = false;
    m_loop = pa_threaded_mainloop_new();
    if (!m_loop || pa_threaded_mainloop_start(m_loop) < 0) {
        WriteLog(LOG_ERROR, "CWASAudioCapture: main loop start failed");
        ReleaseCapture();
        return false;
    }
    pa_threaded_mainloop_lock(m_loop);
    Device device;
    bool ok = ConnectContext();
    if (ok && !ResolveDevice(&device)) {
        WriteLog(LOG_ERROR, "CWASAudioCapture: Get default capture device failed, res: %d",
                 pa_context_errno(m_context));
        ok = false;
    }
    ok = ok && OpenRecordStream(device);
    if (ok && m_type == DEV_SPEAKER)
        OpenSilentStream(device);
    // Set last and still under the lock: from here on the state callbacks report failures to the
    // supervisor instead of leaving them to this function.
    if (ok)
        m_inited = true;
    pa_threaded_mainloop_unlock(m_loop);
    // Outside the lock, because ReleaseCapture stops the loop thread, which needs that lock to
    // finish.
    if (!ok)
        ReleaseCapture();
    return ok;
}

// Does nothing without a loop, so repeated calls are harmless. It must not run on the loop thread,
// which it waits for.
void CWASAudioCapture::ReleaseCapture()
{
    if (!m_loop)
        return;
    // Raised before taking the lock, so a callback that is still running can't report the teardown
    // as a breakdown.
    m_releasing = true;
    pa_threaded_mainloop_lock(m_loop);
    m_inited = false;
    for (pa_stream **stream : {&m_record, &m_silence}) {
        if (*stream) {
            // Callbacks are removed first, or disconnecting would call them for a stream that is
            // about to go.
            pa_stream_set_state_callback(*stream, nullptr, nullptr);
            pa_stream_set_read_callback(*stream, nullptr, nullptr);
            pa_stream_set_write_callback(*stream, nullptr, nullptr);
            pa_stream_disconnect(*stream);
            pa_stream_unref(*stream);
            *stream = nullptr;
        }
    }
    if (m_context) {
        pa_context_set_state_callback(m_context, nullptr, nullptr);
        pa_context_disconnect(m_context);
        pa_context_unref(m_context);
        m_context = nullptr;
    }
    pa_threaded_mainloop_unlock(m_loop);
    // Stopping waits for the loop thread, so the lock has to be given back first.
    pa_threaded_mainloop_stop(m_loop);
    pa_threaded_mainloop_free(m_loop);
    m_loop = nullptr;
    // The next loop has a new thread, which must ask for its priority again.
    m_priorityAsked = false;
}

// The first connection has to succeed: if it fails, no supervisor is launched and nothing is
// retried.
int CWASAudioCapture::Start()
{
    if (m_started) {
        WriteLog(LOG_ERROR, "CWASAudioCapture: Capture already started");
        return -1;
    }
    if (!InitCapture()) {
        WriteLog(LOG_ERROR, "CWASAudioCapture: InitCapture failed");
        return -1;
    }
    m_reconnectIntervalMs = ReconnectIntervalMs();
    m_stopRequested = false;
    m_started = true;
    // A breakdown between InitCapture and this line isn't lost, since the supervisor checks
    // m_broken before it first sleeps.
    m_supervisor = std::thread(&CWASAudioCapture::Supervise, this);
    WriteLog(LOG_INFO, "WASAudioCapture: Start capture succeed, type: %d", m_type);
    return 0;
}

void CWASAudioCapture::Supervise()
{
    std::unique_lock<std::mutex> lock(m_supLock);
    for (;;) {
        m_supWake.wait(lock, [this] { return m_stopRequested || m_broken; });
        if (m_stopRequested)
            return;
        // MarkBroken takes m_supLock on the loop thread while that thread holds the loop's lock.
        // Keeping m_supLock during ReleaseCapture, which wants the loop's lock, could leave both
        // threads waiting for each other.
        lock.unlock();
        ReleaseCapture();
        m_reconnecting = true;
        lock.lock();
        while (!m_stopRequested) {
            // Waits before the first attempt as well, and a stop request cuts the pause short.
            if (m_supWake.wait_for(lock, std::chrono::milliseconds(m_reconnectIntervalMs),
                                   [this] { return m_stopRequested; }))
                break;
            lock.unlock();
            // Unlocked for the same reason as the teardown, and so that Stop can set its flag
            // during a slow attempt.
            const bool ok = InitCapture();
            lock.lock();
            if (ok) {
                m_reconnecting = false;
                WriteLog(LOG_INFO, "Reconnect succeed!, devType: %d", m_type);
                break;
            }
        }
        if (m_stopRequested) {
            WriteLog(LOG_INFO, "Reconnect thread: Receive stop signal,exit,devType: %d", m_type);
            return;
        }
    }
}

// May wait for a reconnect attempt in progress, whose connect step alone can take up to 2,000 ms.
// Not to be called from a data callback, which runs on the loop thread that is stopped here.
int CWASAudioCapture::Stop()
{
    if (!m_started) {
        WriteLog(LOG_ERROR, "CWASAudioCapture: Capture hasn't been started");
        return -1;
    }
    {
        std::lock_guard<std::mutex> lock(m_supLock);
        m_stopRequested = true;
    }
    m_supWake.notify_all();
    if (m_supervisor.joinable())
        m_supervisor.join();
    // Read after the join, when the supervisor can no longer change it. It is still true if the
    // stop came before a retry succeeded.
    const bool wasReconnecting = m_reconnecting.exchange(false);
    ReleaseCapture();
    m_started = false;
    m_broken = false;
    if (wasReconnecting)
        WriteLog(LOG_WARNING, "CWASAudioCapture: Stop Reconnecting");
    return 0;
}

} // namespace MediaFileRecorder
