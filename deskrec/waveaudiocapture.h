#pragma once
#include "deskrec/capture/callbacklist.h"
#include "deskrec/deskrec.h"

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

typedef struct _snd_pcm snd_pcm_t;

namespace MediaFileRecorder {

// Microphone capture over ALSA, for machines without a PulseAudio server: 48 kHz signed
// 16-bit, handed on in blocks of 480 samples (10 ms). The speaker is not supported.
class CWAVEAudioCapture final : public IAudioCapture
{
public:
    explicit CWAVEAudioCapture(DEV_TYPE type);
    ~CWAVEAudioCapture() override;
    CWAVEAudioCapture(const CWAVEAudioCapture &) = delete;
    CWAVEAudioCapture &operator=(const CWAVEAudioCapture &) = delete;

    int AddDataCb(IAudioCaptureDataCb *cb) override;
    int RemoveDataCb(IAudioCaptureDataCb *cb) override;
    int SetDevice(int index) override;
    int Start() override;
    int Stop() override;

    static constexpr int kRate = 48000;
    static constexpr int kBlockSamples = 480;

private:
    bool InitMic();
    void ReleaseMic();
    void ThreadProc();

    const DEV_TYPE m_type;
    int m_device = -1;
    std::atomic<bool> m_inited{false};
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_threadRunning{false};
    CallbackList<IAudioCaptureDataCb> m_callbacks;
    snd_pcm_t *m_pcm = nullptr;
    AudioFormat m_format{kRate, 2, 1};
    std::thread m_thread;
};

} // namespace MediaFileRecorder
