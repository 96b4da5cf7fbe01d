/*
 * Reads PCM from an ALSA capture device on a worker thread and passes fixed-size blocks to the
 * registered callbacks. Start opens and configures the device through InitMic, starts the stream
 * and launches ThreadProc, which gathers partial reads until a block is full. Stop joins that
 * thread before ReleaseMic closes the handle, because the loop uses the handle without a lock. A
 * device index takes effect at the next Start.
 */
#include "deskrec/waveaudiocapture.h"

#include "deskrec/capture/log.h"
#include "deskrec/capture/platformutil.h"

#include <algorithm>
#include <alsa/asoundlib.h>
#include <string>

namespace MediaFileRecorder {

namespace {
constexpr int kWaitMs = 10;
// The buffer requested is 200 blocks of 480 frames, 96000 frames or two seconds at 48 kHz, which
// gives slow callbacks room before an overrun.
constexpr snd_pcm_uframes_t kBufferBlocks = 200;
} // namespace

CWAVEAudioCapture::CWAVEAudioCapture(DEV_TYPE type)
    : m_type(type)
{
}

CWAVEAudioCapture::~CWAVEAudioCapture()
{
    if (m_running)
        Stop();
}

int CWAVEAudioCapture::AddDataCb(IAudioCaptureDataCb *cb)
{
    return m_callbacks.Add(cb);
}

int CWAVEAudioCapture::RemoveDataCb(IAudioCaptureDataCb *cb)
{
    return m_callbacks.Remove(cb);
}

int CWAVEAudioCapture::SetDevice(int index)
{
    m_device = index < 0 ? -1 : index;
    return 0;
}

bool CWAVEAudioCapture::InitMic()
{
    if (m_inited) {
        WriteLog(LOG_ERROR, "CWAVEAudioCapture: Mic already inited");
        return false;
    }
    // The device name is built from a number only, never from outside text.
    const std::string name = m_device < 0 ? "default" : "plughw:" + std::to_string(m_device);
    // Non-blocking mode makes reads return -EAGAIN when no sound is ready, so ThreadProc can get
    // back to its stop flag.
    int rc = snd_pcm_open(&m_pcm, name.c_str(), SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK);
    if (rc < 0) {
        WriteLog(LOG_ERROR, "CWAVEAudioCapture: Open wave in handle failed,res: %d", rc);
        m_pcm = nullptr;
        return false;
    }
    snd_pcm_hw_params_t *hw = nullptr;
    snd_pcm_hw_params_alloca(&hw);
    unsigned rate = kRate;
    unsigned channels = 1;
    snd_pcm_uframes_t period = kBlockSamples;
    snd_pcm_uframes_t buffer = kBlockSamples * kBufferBlocks;
    int dir = 0;
    rc = snd_pcm_hw_params_any(m_pcm, hw);
    if (rc >= 0)
        rc = snd_pcm_hw_params_set_access(m_pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED);
    if (rc >= 0)
        rc = snd_pcm_hw_params_set_format(m_pcm, hw, SND_PCM_FORMAT_S16_LE);
    // The device may grant another count than the one asked for; mono and stereo are accepted, and
    // the granted count goes into m_format.
    if (rc >= 0)
        rc = snd_pcm_hw_params_set_channels_near(m_pcm, hw, &channels);
    if (rc >= 0)
        rc = snd_pcm_hw_params_set_rate_near(m_pcm, hw, &rate, &dir);
    // The near call may settle on another rate, such as 44100. Nothing here resamples, so only an
    // exact 48000 is accepted.
    if (rc >= 0 && rate != unsigned(kRate)) {
        WriteLog(LOG_ERROR, "CWAVEAudioCapture: waveInOpen failed for query format, res: %d",
                 int(rate));
        rc = -EINVAL;
    }
    if (rc >= 0 && channels != 1 && channels != 2) {
        WriteLog(LOG_ERROR, "CWAVEAudioCapture: Unsupported channels number, chl_number: %d",
                 int(channels));
        rc = -EINVAL;
    }
    // Both sizes are preferences and their results are ignored: ThreadProc builds its own blocks
    // whatever period the device uses.
    if (rc >= 0)
        snd_pcm_hw_params_set_period_size_near(m_pcm, hw, &period, &dir);
    if (rc >= 0)
        snd_pcm_hw_params_set_buffer_size_near(m_pcm, hw, &buffer);
    if (rc >= 0)
        rc = snd_pcm_hw_params(m_pcm, hw);
    if (rc >= 0)
        rc = snd_pcm_prepare(m_pcm);
    if (rc < 0) {
        WriteLog(LOG_ERROR, "CWAVEAudioCapture: waveInOpen failed for query format, res: %d", rc);
        snd_pcm_close(m_pcm);
        m_pcm = nullptr;
        return false;
    }
    m_format = AudioFormat{kRate, 2, int32_t(channels)};
    m_inited = true;
    return true;
}

void CWAVEAudioCapture::ReleaseMic()
{
    if (m_pcm) {
        snd_pcm_drop(m_pcm);
        snd_pcm_close(m_pcm);
        m_pcm = nullptr;
    }
    m_inited = false;
}

int CWAVEAudioCapture::Start()
{
    if (m_type == DEV_SPEAKER)
        return -1;
    if (m_running) {
        WriteLog(LOG_ERROR, "CWAVEAudioCapture: Already running");
        return -1;
    }
    if (!InitMic()) {
        WriteLog(LOG_ERROR, "CWAVEAudioCapture: InitMic failed");
        return -1;
    }
    const int rc = snd_pcm_start(m_pcm);
    if (rc < 0) {
        WriteLog(LOG_ERROR, "CWAVEAudioCapture: waveInStart failed");
        ReleaseMic();
        return -1;
    }
    m_running = true;
    // The flag is set before the thread exists because ThreadProc leaves its loop as soon as it
    // reads false.
    if (!m_threadRunning) {
        m_threadRunning = true;
        m_thread = std::thread(&CWAVEAudioCapture::ThreadProc, this);
    }
    WriteLog(LOG_INFO, "WAVEAudioCapture: Start capture succeed!");
    return 0;
}

void CWAVEAudioCapture::ThreadProc()
{
    MakeThreadTimeCritical("Wave capture");
    const int channels = m_format.channel_layout;
    std::vector<int16_t> block(size_t(kBlockSamples) * size_t(channels));
    snd_pcm_uframes_t filled = 0;
    while (m_threadRunning) {
        if (snd_pcm_wait(m_pcm, kWaitMs) < 0)
            snd_pcm_recover(m_pcm, -EPIPE, 1);
        for (;;) {
            // The offset counts interleaved values, the length counts frames: with 100 stereo
            // frames held, the read lands at value 200 and asks for 380 more.
            const snd_pcm_sframes_t got = snd_pcm_readi(
                m_pcm, block.data() + filled * snd_pcm_uframes_t(channels), kBlockSamples - filled);
            if (got == -EAGAIN || got == 0)
                break;
            if (got < 0) {
                if (snd_pcm_recover(m_pcm, int(got), 1) < 0) {
                    WriteLog(LOG_ERROR, "CWAVEAudioCapture: read failed, res: %d", int(got));
                    m_threadRunning = false;
                    return;
                }
                // Recovery leaves the stream prepared but not running, so capture is started
                // again. Frames already gathered stay in the block, and sound after the gap
                // follows them directly.
                snd_pcm_start(m_pcm);
                break;
            }
            filled += snd_pcm_uframes_t(got);
            if (filled < kBlockSamples)
                continue;
            filled = 0;
            m_callbacks.ForEach([&](IAudioCaptureDataCb *cb) {
                cb->OnAudioData(reinterpret_cast<const unsigned char *>(block.data()),
                                kBlockSamples, m_type, &m_format);
            });
            // Checked after each block so that a backlog in the device buffer cannot delay Stop.
            if (!m_threadRunning)
                break;
        }
    }
    WriteLog(LOG_INFO, "CWAVEAudioCapture: CaptureThreadProc receives stop signal");
}

// Must not be called from a data callback, since the capture thread would then join itself. After
// a read error has ended the thread, m_running is still set, so Stop is needed before Start can
// succeed again.
int CWAVEAudioCapture::Stop()
{
    if (!m_running)
        return -1;
    m_threadRunning = false;
    if (m_thread.joinable())
        m_thread.join();
    m_running = false;
    ReleaseMic();
    return 0;
}

} // namespace MediaFileRecorder
