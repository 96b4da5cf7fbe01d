#pragma once

// The sounds the device layer runs, each with the level of what it hears or plays: a
// microphone of the sound server, the synthetic microphone, the test sound played on a sink
// of the sound server, and the null speaker that plays it nowhere in real time.

#include "sdk/roomwire/devices/soundlevel.h"
#include "sdk/roomwire/devices/wavclip.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct pa_context;
struct pa_stream;
struct pa_threaded_mainloop;

namespace MediaFileRecorder {
class CWASAudioCapture;
}

namespace RoomWire {
namespace Devices {

// Calls a function every kBlockMs on a thread of its own, on a steady deadline; after a long
// stall it goes on from now rather than racing to catch up.
class BlockClock {
public:
    static constexpr int kBlockMs = 20;
    explicit BlockClock(std::function<void()> block);
    ~BlockClock();
    BlockClock(const BlockClock &) = delete;
    BlockClock &operator=(const BlockClock &) = delete;
    void start();
    // Returns once the function is not running (unless called from inside it).
    void stop();

private:
    void run();
    std::function<void()> m_block;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
    std::thread m_thread;
};

class SoundSession {
public:
    virtual ~SoundSession() = default;
    // False when it could not start; stop may be called either way, and more than once.
    virtual bool start() = 0;
    virtual void stop() = 0;
    int level() const { return m_meter.level(steadyMs()); }

protected:
    SoundLevelMeter m_meter;
};

// A source of the sound server, read through the recorder's capture.
class PulseMicrophone final : public SoundSession {
public:
    explicit PulseMicrophone(std::string sourceId);
    ~PulseMicrophone() override;
    bool start() override;
    void stop() override;

private:
    class Tap;
    std::string m_sourceId;
    std::unique_ptr<Tap> m_tap;
    std::unique_ptr<MediaFileRecorder::CWASAudioCapture> m_capture;
    bool m_started = false;
};

// A sine that swells and fades slowly, made in real time on a thread of its own: what the
// microphone stand-in hears.
class SyntheticMicrophone final : public SoundSession {
public:
    static constexpr int kRate = 48000;
    static constexpr double kToneHz = 440.0;
    static constexpr double kEnvelopeSeconds = 3.0;
    // The tone's peak swings between these amplitudes.
    static constexpr double kQuietAmplitude = 0.03;
    static constexpr double kLoudAmplitude = 0.5;

    SyntheticMicrophone();
    ~SyntheticMicrophone() override;
    bool start() override;
    void stop() override;

private:
    void makeBlock();
    long long m_made = 0; // sample frames made, on the clock's thread
    std::vector<float> m_block;
    BlockClock m_clock;
};

// The clip played again and again on a sink of the sound server; the level is that of the
// samples as they are handed to the server.
class PulseSpeaker final : public SoundSession {
public:
    PulseSpeaker(std::string sinkId, std::shared_ptr<const WavClip> clip);
    ~PulseSpeaker() override;
    bool start() override;
    void stop() override;
    // The stream ended without stop (its sink went away).
    bool broken() const { return m_broken.load(); }

private:
    static void contextState(pa_context *context, void *self);
    static void streamState(pa_stream *stream, void *self);
    static void writeMore(pa_stream *stream, size_t bytes, void *self);

    std::string m_sinkId;
    std::shared_ptr<const WavClip> m_clip;
    size_t m_position = 0; // next sample value of the clip, on the main loop's thread
    pa_threaded_mainloop *m_loop = nullptr;
    pa_context *m_context = nullptr;
    pa_stream *m_stream = nullptr;
    std::atomic<bool> m_broken{false};
};

// Consumes the clip in real time, looping, without any sound device.
class NullSpeaker final : public SoundSession {
public:
    explicit NullSpeaker(std::shared_ptr<const WavClip> clip);
    ~NullSpeaker() override;
    bool start() override;
    void stop() override;
    // Sample frames consumed so far.
    long long framesPlayed() const { return m_played.load(); }

private:
    void playBlock();
    std::shared_ptr<const WavClip> m_clip;
    std::atomic<long long> m_played{0};
    int m_position = 0; // next sample frame, on the clock's thread
    std::vector<float> m_block;
    BlockClock m_clock;
};

} // namespace Devices
} // namespace RoomWire
