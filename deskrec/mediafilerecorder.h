#pragma once
#include "deskrec/avhandles.h"
#include "deskrec/bytering.h"
#include "deskrec/deskrec.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace MediaFileRecorder {

// Converts screen images into encoder-ready YUV 4:2:0 frames and queues them with their
// recording-clock timestamps.
class CVideoRecord
{
public:
    CVideoRecord() = default;
    CVideoRecord(const CVideoRecord &) = delete;
    CVideoRecord &operator=(const CVideoRecord &) = delete;

    int Init(AVCodecContext *encoder);
    void Close();
    bool inited() const { return m_inited.load(); }

    int Fill(const unsigned char *data, const VideoFormat &format, int64_t timestampMs);
    // Takes the oldest queued frame into `frame` (writable, encoder size); false when none.
    bool Pop(AVFrame *frame, int64_t *timestampMs);

    int64_t savedFrames() const { return m_saved.load(); }
    int64_t discardedFrames() const { return m_discarded.load(); }
    size_t frameSize() const { return m_frameSize; }
    size_t ringCapacity();

    // A cap on the growing queue so that a stalled encoder cannot take all memory.
    static constexpr size_t kMaxRingBytes = size_t(512) << 20;

private:
    bool ResetConvertCtx(const VideoFormat &format);
    void KeepRingSized();

    std::atomic<bool> m_inited{false};
    int m_width = 0;
    int m_height = 0;
    VideoFormat m_last{0, 0, 0};
    SwsPtr m_scaler;
    std::vector<uint8_t> m_convertBuffer;
    size_t m_frameSize = 0;
    ByteRing m_ring;
    std::mutex m_lock;        // the ring buffer
    std::mutex m_convertLock; // the scaler and the conversion buffer
    std::atomic<int64_t> m_saved{0};
    std::atomic<int64_t> m_discarded{0};
};

// One sound source: converts its blocks to the encoder's format (float planar stereo, 44.1 kHz)
// and queues them in a FIFO aligned to the writer's sound timeline.
class CAudioRecord
{
public:
    CAudioRecord() = default;
    ~CAudioRecord() { av_channel_layout_uninit(&m_outLayout); }
    CAudioRecord(const CAudioRecord &) = delete;
    CAudioRecord &operator=(const CAudioRecord &) = delete;

    int Init(AVCodecContext *encoder);
    void Close();
    bool inited() const { return m_inited.load(); }

    int Fill(const unsigned char *data, int samples, const AudioFormat &format, int64_t clockMs);
    // Queued samples: the silence that realigned the source and the FIFO.
    int Available();
    // Reads up to `count` samples per channel into the two planes, zero-filling what is
    // missing; the queue then starts at timeline position `nextPos`.
    int Read(float *left, float *right, int count, int64_t nextPos);

    int64_t savedSamples() const { return m_saved.load(); }
    int64_t discardedSamples() const { return m_discarded.load(); }
    int fifoCapacity() const { return m_fifoCapacity; }

    static constexpr int kFifoFrames = 100;

private:
    bool ResetConvertCtx(const AudioFormat &format);

    std::atomic<bool> m_inited{false};
    int m_outRate = 44100;
    AVChannelLayout m_outLayout{};
    AudioFormat m_last{0, 0, 0};
    SwrPtr m_resampler;
    AudioFifoPtr m_fifo;
    int m_fifoCapacity = 0;
    std::vector<float> m_convert[2];
    std::mutex m_lock;        // the FIFO and the timeline position
    std::mutex m_convertLock; // the resampler and the conversion buffer
    int64_t m_fifoStartPos = 0; // timeline position (in output samples) of the queue's start
    int64_t m_pendingSilence = 0; // silence queued ahead of the FIFO, kept as a count
    std::atomic<int64_t> m_saved{0};
    std::atomic<int64_t> m_discarded{0};
};

class CMediaFileRecorder final : public IMediaFileRecorder
{
public:
    using Clock = std::function<int64_t()>;

    CMediaFileRecorder();
    ~CMediaFileRecorder() override;
    CMediaFileRecorder(const CMediaFileRecorder &) = delete;
    CMediaFileRecorder &operator=(const CMediaFileRecorder &) = delete;

    int Init(const RecordInfo *info) override;
    int Close() override;
    int Start() override;
    int Pause() override;
    int FillVideo(const unsigned char *data, const VideoFormat *format) override;
    int FillMicAudio(const unsigned char *data, int samples, const AudioFormat *format) override;
    int FillSpeakerAudio(const unsigned char *data, int samples, const AudioFormat *format) override;

    // Test seam: a millisecond tick in place of CLOCK_MONOTONIC.
    void SetTickSource(Clock tick) { m_tick = std::move(tick); }
    int64_t RecordingClockMs() const;
    const std::string &videoCrf() const { return m_crf; }
    CVideoRecord &videoRecord() { return m_video; }
    CAudioRecord &micRecord() { return m_mic; }
    CAudioRecord &speakerRecord() { return m_speaker; }

    // A source that has delivered nothing for this long no longer holds the other back.
    static constexpr int kSourceStaleMs = 200;
    // A source whose blocks drift from its queue's end by more than this is realigned to the
    // recording clock (a stall, a reconnection, a burst after a late start).
    static constexpr int kSourceGapMs = 60;

private:
    bool InitVideo();
    bool InitAudio();
    void ReleaseVideo();
    void ReleaseAudio();
    int FillAudio(CAudioRecord &record, bool recorded, const unsigned char *data, int samples,
                  const AudioFormat *format);
    void VideoThread();
    void AudioThread();
    void EncodeQueuedVideo();
    // Emits the sound frames that are due; `draining` emits whatever is queued.
    void EncodeDueAudio(bool draining);
    void EncodeVideoFrame(AVFrame *frame);
    void EncodeAudioFrame(AVFrame *frame);
    void WritePackets(AVCodecContext *encoder, AVPacket *packet, AVStream *stream,
                      int64_t *count);
    void StopThreads();

    Clock m_tick;
    bool m_inited = false;
    std::atomic<bool> m_running{false};
    RecordInfo m_info{};
    FormatContextPtr m_output;
    CodecContextPtr m_videoEncoder;
    PacketPtr m_videoPacket;
    FramePtr m_videoFrame;
    CodecContextPtr m_audioEncoder;
    PacketPtr m_audioPacket;
    FramePtr m_audioFrame;
    AVStream *m_videoStream = nullptr;
    AVStream *m_audioStream = nullptr;
    std::string m_crf;
    std::atomic<int64_t> m_startTick{0};
    std::atomic<int64_t> m_accumulatedMs{0};
    int64_t m_videoPackets = 0;
    int64_t m_audioPackets = 0;
    int64_t m_lastVideoPts = -1;
    int64_t m_audioPos = 0; // next sound frame's timeline position, in encoder samples
    std::vector<float> m_mixLeft, m_mixRight; // the second source's frame while mixing
    CVideoRecord m_video;
    CAudioRecord m_mic;
    CAudioRecord m_speaker;
    std::thread m_videoThread;
    std::thread m_audioThread;
    std::mutex m_writeLock;
};

} // namespace MediaFileRecorder
