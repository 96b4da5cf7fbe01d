#pragma once
#include "deskrec/capture/callbacklist.h"
#include "deskrec/deskrec.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct pa_threaded_mainloop;
struct pa_context;
struct pa_stream;
struct pa_channel_map;

namespace MediaFileRecorder {

// Sound capture over PulseAudio: the microphone is the default source, the speaker the default
// sink's monitor. Samples are float32 interleaved at the server's rate. A stream that breaks is
// reconnected in the background until it works again or the capture is stopped.
class CWASAudioCapture final : public IAudioCapture
{
public:
    explicit CWASAudioCapture(DEV_TYPE type);
    ~CWASAudioCapture() override;
    CWASAudioCapture(const CWASAudioCapture &) = delete;
    CWASAudioCapture &operator=(const CWASAudioCapture &) = delete;

    int AddDataCb(IAudioCaptureDataCb *cb) override;
    int RemoveDataCb(IAudioCaptureDataCb *cb) override;
    int SetDevice(int index) override;
    // The device by its sound-server name (a source, or for the speaker the sink whose monitor
    // is read), before index and default; empty returns to them. Only while stopped.
    void SetDeviceName(const std::string &name);
    int Start() override;
    int Stop() override;

    bool reconnecting() const { return m_reconnecting.load(); }
    AudioFormat format();

    static constexpr int kDefaultReconnectIntervalMs = 3000;
    // Test seam: the retry interval of captures started afterwards.
    static void SetReconnectIntervalMs(int ms);
    static int ReconnectIntervalMs();
    // The library's channel_layout code for a PulseAudio channel map; 0 when it has none.
    static int ChannelCodeForMap(const pa_channel_map &map);
    // Whether a PulseAudio server accepts a connection within the time; never spawns one.
    static bool ServerAnswers(int timeoutMs);

private:
    struct Device;
    bool InitCapture();
    bool ConnectContext();
    bool ResolveDevice(Device *device);
    bool OpenRecordStream(const Device &device);
    void OpenSilentStream(const Device &device);
    void ReleaseCapture();
    void MarkBroken(const char *what, int error);
    void Supervise();
    void Deliver(const void *data, size_t bytes);

    static void ContextStateCb(pa_context *c, void *self);
    static void StreamStateCb(pa_stream *s, void *self);
    static void ReadCb(pa_stream *s, size_t bytes, void *self);
    static void SilenceWriteCb(pa_stream *s, size_t bytes, void *self);

    const DEV_TYPE m_type;
    int m_device = -1;
    std::string m_deviceName;
    std::atomic<bool> m_inited{false};
    std::atomic<bool> m_started{false};
    std::atomic<bool> m_reconnecting{false};
    std::atomic<bool> m_broken{false};
    std::atomic<bool> m_releasing{false};
    bool m_priorityAsked = false;
    int m_reconnectIntervalMs = kDefaultReconnectIntervalMs;

    CallbackList<IAudioCaptureDataCb> m_callbacks;

    pa_threaded_mainloop *m_loop = nullptr;
    pa_context *m_context = nullptr;
    pa_stream *m_record = nullptr;
    pa_stream *m_silence = nullptr;
    std::mutex m_formatLock;
    AudioFormat m_format{0, 4, 0};
    size_t m_frameBytes = 0;

    std::thread m_supervisor;
    std::mutex m_supLock;
    std::condition_variable m_supWake;
    bool m_stopRequested = false;
};

} // namespace MediaFileRecorder
