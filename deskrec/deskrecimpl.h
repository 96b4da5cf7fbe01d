/*
 * Declares the object behind IDeskRec, which is also the callback target of its own captures.
 * Control enters through the record calls and data through the two On... methods; both meet in the
 * state.
 */
#pragma once
#include "deskrec/deskrec.h"

#include <atomic>
#include <memory>

namespace MediaFileRecorder {

class CDeskRec final : public IDeskRec, public IScreenGrabberDataCb, public IAudioCaptureDataCb
{
public:
    // Takes ownership of the parts; the factory hands in the real ones, tests their own.
    CDeskRec(IMediaFileRecorder *writer, IScreenGrabber *grabber, IAudioCapture *mic,
             IAudioCapture *speaker);
    ~CDeskRec() override;
    CDeskRec(const CDeskRec &) = delete;
    CDeskRec &operator=(const CDeskRec &) = delete;

    int SetRecordInfo(const RecordInfo *info) override;
    int StartRecord() override;
    int SuspendRecord() override;
    int ResumeRecord() override;
    int StopRecord() override;

    void OnVideoData(const unsigned char *data, const VideoFormat *format) override;
    void OnAudioData(const unsigned char *data, int samples, DEV_TYPE type,
                     const AudioFormat *format) override;

    int state() const { return m_state.load(); }
    const RecordInfo &recordInfo() const { return m_info; }

private:
    int StartCaptures();
    void StopCaptures();

    // 0 idle, 1 recording, 2 suspended. Atomic because the data callbacks read it without a lock.
    std::atomic<int> m_state{0};
    RecordInfo m_info{};
    // True only between a successful start and the next StopCaptures.
    bool m_micRunning = false;
    bool m_speakerRunning = false;
    bool m_screenRunning = false;
    // All four are owned and deleted in the destructor, which is why copying is disabled.
    IMediaFileRecorder *m_writer;
    IScreenGrabber *m_grabber;
    IAudioCapture *m_mic;
    IAudioCapture *m_speaker;
};

} // namespace MediaFileRecorder
