/*
 * Runs microphones and speakers, real and simulated, that feed a level meter while they run. The
 * sound server's pair is driven by callbacks: the capture hands blocks to Tap, and the playback
 * stream asks writeMore() for samples. The simulated pair makes or consumes one block per tick of
 * a BlockClock. Each stop() halts its source first and resets the meter last, because the meter
 * expects a single thread to feed and reset it.
 */
#include "sdk/roomwire/devices/soundsessions.h"

#include "deskrec/capture/channellayout.h"
#include "deskrec/capture/pulseutil.h"
#include "deskrec/capture/wasaudiocapture.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <pulse/pulseaudio.h>
#include <vector>

namespace RoomWire {
namespace Devices {

namespace {
constexpr int kConnectTimeoutMs = 1500;
// The test sound's latency matters little; a busy machine must not break it up.
constexpr int kStreamBufferMs = 250;
constexpr int kAudioSampleFloat = 4; // the capture's float32 interleaved format
} // namespace

// --- microphone of the sound server ----------------------------------------------------------

class PulseMicrophone::Tap final : public MediaFileRecorder::IAudioCaptureDataCb {
public:
    explicit Tap(SoundLevelMeter &meter) : m_meter(meter) {}
    void OnAudioData(const unsigned char *data, int samples, MediaFileRecorder::DEV_TYPE,
                     const MediaFileRecorder::AudioFormat *format) override
    {
        const int channels = MediaFileRecorder::ChannelCountForCode(format->channel_layout);
        // The meter reads the bytes as floats, so blocks in another format, or with a layout that
        // yields no channel count, are dropped and leave the level to go stale.
        if (format->sample_fmt != kAudioSampleFloat || channels == 0)
            return;
        m_meter.add(reinterpret_cast<const float *>(data), samples, channels,
                    format->sample_rate, steadyMs());
    }

private:
    SoundLevelMeter &m_meter;
};

// The capture is given a bare pointer to the tap. The tap is declared before the capture, so it is
// destroyed after it, and the meter in the base class outlives both.
PulseMicrophone::PulseMicrophone(std::string sourceId)
    : m_sourceId(std::move(sourceId)), m_tap(std::make_unique<Tap>(m_meter)),
      m_capture(std::make_unique<MediaFileRecorder::CWASAudioCapture>(MediaFileRecorder::DEV_MIC))
{
    m_capture->SetDeviceName(m_sourceId);
    m_capture->AddDataCb(m_tap.get());
}

PulseMicrophone::~PulseMicrophone()
{
    stop();
}

bool PulseMicrophone::start()
{
    // A failed Start() leaves m_started false, so a later call tries again, while a call on a
    // running capture changes nothing.
    if (!m_started)
        m_started = m_capture->Start() == 0;
    return m_started;
}

void PulseMicrophone::stop()
{
    if (m_started)
        m_capture->Stop();
    m_started = false;
    m_meter.reset();
}

// --- a thread that runs in real time ---------------------------------------------------------

BlockClock::BlockClock(std::function<void()> block) : m_block(std::move(block)) {}

BlockClock::~BlockClock()
{
    stop();
}

void BlockClock::start()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A thread that has not been joined still owns the clock; assigning over a joinable
    // std::thread would terminate the process.
    if (m_thread.joinable())
        return;
    m_stopping = false;
    m_thread = std::thread(&BlockClock::run, this);
}

void BlockClock::stop()
{
    {
        // The flag is set under the mutex so that run() cannot test it, miss the notification and
        // then sleep until its deadline.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    // The join happens without the mutex, which run() needs to take again before it can leave. A
    // block that stops its own clock skips the join, as a thread cannot wait for itself; run()
    // then ends after that block.
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
        m_thread.join();
}

void BlockClock::run()
{
    auto deadline = std::chrono::steady_clock::now();
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_stopping) {
        // The block runs unlocked so that it may call stop() itself and a slow block does not hold
        // up other callers.
        lock.unlock();
        m_block();
        // The deadline moves by a fixed step from the previous one, not from now, so the time a
        // block takes does not add up as drift.
        deadline += std::chrono::milliseconds(kBlockMs);
        const auto now = std::chrono::steady_clock::now();
        // Up to 200 ms of lag is made up by running blocks back to back, since the wait returns at
        // once for a past deadline. Beyond that the lost time is dropped.
        if (now - deadline > std::chrono::milliseconds(10 * kBlockMs))
            deadline = now;
        lock.lock();
        m_wake.wait_until(lock, deadline, [this] { return m_stopping; });
    }
}

// --- synthetic microphone ----------------------------------------------------------------------

SyntheticMicrophone::SyntheticMicrophone()
    : m_block(size_t(kRate * BlockClock::kBlockMs / 1000)), m_clock([this] { makeBlock(); })
{
}

SyntheticMicrophone::~SyntheticMicrophone()
{
    stop();
}

bool SyntheticMicrophone::start()
{
    m_clock.start();
    return true;
}

void SyntheticMicrophone::stop()
{
    m_clock.stop();
    m_meter.reset();
}

// m_made runs on across blocks and restarts, so the sine has no jump at a block's edge. The swell
// is 0 at t = 0 and 1 at 1.5 s, moving the amplitude from 0.03 to 0.5. A sine's RMS is its
// amplitude over the square root of 2, so the level swings between about 44 and 85.
void SyntheticMicrophone::makeBlock()
{
    for (float &sample : m_block) {
        const double t = double(m_made++) / kRate;
        const double swell = 0.5 - 0.5 * std::cos(2 * M_PI * t / kEnvelopeSeconds);
        const double amplitude = kQuietAmplitude + (kLoudAmplitude - kQuietAmplitude) * swell;
        sample = float(amplitude * std::sin(2 * M_PI * kToneHz * t));
    }
    m_meter.add(m_block.data(), int(m_block.size()), 1, kRate, steadyMs());
}

// --- test sound on a sink of the sound server --------------------------------------------------

PulseSpeaker::PulseSpeaker(std::string sinkId, std::shared_ptr<const WavClip> clip)
    : m_sinkId(std::move(sinkId)), m_clip(std::move(clip))
{
}

PulseSpeaker::~PulseSpeaker()
{
    stop();
}

// Wakes a thread waiting on the main loop so that it looks at the context's state again.
void PulseSpeaker::contextState(pa_context *, void *self)
{
    pa_threaded_mainloop_signal(static_cast<PulseSpeaker *>(self)->m_loop, 0);
}

void PulseSpeaker::streamState(pa_stream *stream, void *userdata)
{
    auto *self = static_cast<PulseSpeaker *>(userdata);
    const pa_stream_state_t state = pa_stream_get_state(stream);
    if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED)
        self->m_broken = true;
    pa_threaded_mainloop_signal(self->m_loop, 0);
}

// Runs on the main loop's thread whenever the server wants more data. Only whole frames are
// written: for stereo, with 8 bytes a frame, a request of 1003 bytes becomes 1000.
void PulseSpeaker::writeMore(pa_stream *stream, size_t bytes, void *userdata)
{
    auto *self = static_cast<PulseSpeaker *>(userdata);
    const WavClip &clip = *self->m_clip;
    const size_t frameBytes = sizeof(float) * size_t(clip.channels);
    void *buffer = nullptr;
    size_t size = bytes - bytes % frameBytes;
    if (size == 0 || pa_stream_begin_write(stream, &buffer, &size) < 0 || !buffer)
        return;
    // pa_stream_begin_write may offer less room than asked for, so the size is rounded down again.
    size -= size % frameBytes;
    auto *out = static_cast<float *>(buffer);
    const size_t wanted = size / sizeof(float);
    for (size_t done = 0; done < wanted;) {
        // Copies up to the clip's end, then wraps to its start, as often as the buffer needs.
        // start() refuses an empty clip, which would make this loop endless and the modulo a
        // division by zero.
        const size_t take = std::min(wanted - done, clip.samples.size() - self->m_position);
        std::memcpy(out + done, clip.samples.data() + self->m_position, take * sizeof(float));
        done += take;
        self->m_position = (self->m_position + take) % clip.samples.size();
    }
    // Measured before the write, because the buffer belongs to the library once pa_stream_write
    // has taken it.
    self->m_meter.add(out, int(size / frameBytes), clip.channels, clip.rate, steadyMs());
    pa_stream_write(stream, buffer, size, nullptr, 0, PA_SEEK_RELATIVE);
}

bool PulseSpeaker::start()
{
    // A start that fails clears m_loop through stop(), so a loop found here means the stream was
    // set up earlier.
    if (m_loop)
        return m_stream != nullptr;
    if (!m_clip || m_clip->samples.empty())
        return false;
    m_loop = pa_threaded_mainloop_new();
    if (!m_loop || pa_threaded_mainloop_start(m_loop) < 0) {
        if (m_loop)
            pa_threaded_mainloop_free(m_loop);
        m_loop = nullptr;
        return false;
    }
    // The loop's thread is running from here on, so the context and stream may only be touched
    // with its lock held.
    pa_threaded_mainloop_lock(m_loop);
    bool ok = false;
    m_context = pa_context_new(pa_threaded_mainloop_get_api(m_loop), "roomwire speaker test");
    if (m_context) {
        pa_context_set_state_callback(m_context, &contextState, this);
        ok = MediaFileRecorder::ConnectPulseContext(m_loop, m_context, kConnectTimeoutMs);
    }
    if (ok) {
        const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, uint32_t(m_clip->rate),
                                  uint8_t(m_clip->channels)};
        m_stream = pa_stream_new(m_context, "speaker test", &spec, nullptr);
        ok = m_stream != nullptr;
    }
    if (ok) {
        const pa_sample_spec *spec = pa_stream_get_sample_spec(m_stream);
        pa_stream_set_state_callback(m_stream, &streamState, this);
        pa_stream_set_write_callback(m_stream, &writeMore, this);
        pa_buffer_attr attr{};
        attr.maxlength = uint32_t(-1);
        // For 48000 Hz stereo floats the target is 96000 bytes (250 ms) and the smallest request
        // 7680 bytes (20 ms). Fields set to -1 are left to the server.
        attr.tlength = uint32_t(pa_usec_to_bytes(kStreamBufferMs * 1000, spec));
        attr.prebuf = uint32_t(-1);
        attr.minreq = uint32_t(pa_usec_to_bytes(BlockClock::kBlockMs * 1000, spec));
        attr.fragsize = uint32_t(-1);
        // A sink that goes away ends the stream instead of moving it elsewhere.
        ok = pa_stream_connect_playback(m_stream, m_sinkId.c_str(), &attr,
                                        pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY
                                                          | PA_STREAM_DONT_MOVE),
                                        nullptr, nullptr)
            >= 0;
        pa_stream_state_t state = PA_STREAM_CREATING;
        // The wait releases the lock so the loop's thread can run streamState(), which signals.
        // The state is read again after each wake, as a signal alone does not mean the stream is
        // ready.
        while (ok && (state = pa_stream_get_state(m_stream)) == PA_STREAM_CREATING)
            pa_threaded_mainloop_wait(m_loop);
        ok = ok && state == PA_STREAM_READY;
    }
    // Unlocked before stop(), which ends the loop's thread and must not do so while holding its
    // lock.
    pa_threaded_mainloop_unlock(m_loop);
    if (!ok)
        stop();
    return ok;
}

void PulseSpeaker::stop()
{
    if (!m_loop)
        return;
    pa_threaded_mainloop_lock(m_loop);
    if (m_stream) {
        // The callbacks go first, so that the disconnect below is not taken for a broken stream.
        pa_stream_set_state_callback(m_stream, nullptr, nullptr);
        pa_stream_set_write_callback(m_stream, nullptr, nullptr);
        pa_stream_disconnect(m_stream);
        pa_stream_unref(m_stream);
        m_stream = nullptr;
    }
    if (m_context) {
        pa_context_set_state_callback(m_context, nullptr, nullptr);
        pa_context_disconnect(m_context);
        pa_context_unref(m_context);
        m_context = nullptr;
    }
    pa_threaded_mainloop_unlock(m_loop);
    // Waits for the loop's thread to end, so this must not be called from one of its callbacks.
    // After it nothing feeds the meter, and the reset below is alone with it.
    pa_threaded_mainloop_stop(m_loop);
    pa_threaded_mainloop_free(m_loop);
    m_loop = nullptr;
    m_meter.reset();
}

// --- null speaker ------------------------------------------------------------------------------

NullSpeaker::NullSpeaker(std::shared_ptr<const WavClip> clip)
    : m_clip(std::move(clip)), m_clock([this] { playBlock(); })
{
    // One tick's worth of samples: 44100 Hz gives 882 frames. Without a clip the block stays
    // empty, and start() refuses to run.
    if (m_clip && m_clip->rate > 0)
        m_block.resize(size_t(std::max(1, m_clip->rate * BlockClock::kBlockMs / 1000))
                       * size_t(m_clip->channels));
}

NullSpeaker::~NullSpeaker()
{
    stop();
}

bool NullSpeaker::start()
{
    if (!m_clip || m_clip->samples.empty())
        return false;
    m_clock.start();
    return true;
}

void NullSpeaker::stop()
{
    m_clock.stop();
    m_meter.reset();
}

void NullSpeaker::playBlock()
{
    const WavClip &clip = *m_clip;
    const size_t channels = size_t(clip.channels);
    const int frames = int(m_block.size() / channels);
    const int total = clip.frames();
    for (int i = 0; i < frames; ++i) {
        // m_position counts whole frames here, so it is scaled by the channel count; copying frame
        // by frame lets the clip wrap anywhere in a block, even when it is shorter than one.
        std::memcpy(m_block.data() + size_t(i) * channels,
                    clip.samples.data() + size_t(m_position) * channels, sizeof(float) * channels);
        m_position = (m_position + 1) % total;
    }
    m_meter.add(m_block.data(), frames, clip.channels, clip.rate, steadyMs());
    m_played += frames;
}

} // namespace Devices
} // namespace RoomWire
