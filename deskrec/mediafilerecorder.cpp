/*
 * Encodes captured images and sound into one media file. On the caller's thread, FillVideo scales
 * an image and queues it with its time, and the audio calls resample a block and queue it at its
 * place on the recording clock. A video and an audio thread empty those queues, encode, and share
 * one muxer through WritePackets. Init comes first, then Start and Pause in turn, then Close,
 * which encodes what is still queued. The recording clock stands still while paused, so pauses
 * leave no hole in the file.
 */
#include "deskrec/mediafilerecorder.h"

#include "deskrec/audiomix.h"
#include "deskrec/capture/channellayout.h"
#include "deskrec/capture/log.h"
#include "deskrec/capture/platformutil.h"
#include "deskrec/recordlimits.h"

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstring>

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
}

namespace MediaFileRecorder {

namespace {

// Output rate of the sound, and so also the unit in which the audio position counts.
constexpr int kAudioRate = 44100;
constexpr int kVideoTimeBaseDen = 1000;
// Keeps the size arithmetic inside int: the widest row of 4-byte pixels is 65536 bytes.
constexpr int kMaxSourceDimension = 16384;
// The lower bound also keeps zero out of the rescaling, where the source rate is a divisor.
constexpr int kMinSourceRate = 1000;
constexpr int kMaxSourceRate = 384000;

// Passes FFmpeg's own messages to the library's log. FFmpeg's levels fall as severity rises: 16
// (error) becomes an error, 24 a warning, 32 info and 40 detail, while levels between 24 and 32
// are dropped.
void FfmpegLog(void *, int level, const char *format, va_list args)
{
    if (!LogEnabled() || !format)
        return;
    SDK_LOG_LEVEL ours;
    if (level <= 23) // error and worse
        ours = LOG_ERROR;
    else if (level == AV_LOG_WARNING)
        ours = LOG_WARNING;
    else if (level < AV_LOG_INFO)
        return;
    else if (level == AV_LOG_INFO)
        ours = LOG_INFO;
    else
        ours = LOG_DETAIL;
    char text[4096];
    vsnprintf(text, sizeof text, format, args);
    // Passed as an argument, not as the format, so that percent signs in the finished text are not
    // read again.
    WriteLog(ours, "%s", text);
}

AVPixelFormat PixelFormatFor(int pixFmt)
{
    switch (pixFmt) {
    case 1: return AV_PIX_FMT_RGB24;
    case 2: return AV_PIX_FMT_BGR24;
    case 3: return AV_PIX_FMT_ARGB;
    case 4: return AV_PIX_FMT_BGRA;
    default: return AV_PIX_FMT_NONE;
    }
}

// Codes other than 1 and 2 count as 4 bytes. Fill calls this only after ResetConvertCtx has
// accepted the format, so unknown codes do not get here.
int BytesPerPixel(int pixFmt)
{
    return pixFmt == 1 || pixFmt == 2 ? 3 : 4;
}

AVSampleFormat SampleFormatFor(int sampleFmt)
{
    switch (sampleFmt) {
    case 1: return AV_SAMPLE_FMT_U8;
    case 2: return AV_SAMPLE_FMT_S16;
    case 3: return AV_SAMPLE_FMT_S32;
    case 4: return AV_SAMPLE_FMT_FLT;
    case 5: return AV_SAMPLE_FMT_U8P;
    case 6: return AV_SAMPLE_FMT_S16P;
    case 7: return AV_SAMPLE_FMT_S32P;
    case 8: return AV_SAMPLE_FMT_FLTP;
    default: return AV_SAMPLE_FMT_NONE;
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------

int CVideoRecord::Init(AVCodecContext *encoder)
{
    if (m_inited) {
        WriteLog(LOG_ERROR, "Already inited");
        return -1;
    }
    m_width = encoder->width;
    m_height = encoder->height;
    // Alignment 1 means rows without padding: 1280x720 takes 1280 * 720 * 3 / 2 = 1382400 bytes.
    // Pop relies on this exact size.
    m_frameSize = size_t(av_image_get_buffer_size(AV_PIX_FMT_YUV420P, m_width, m_height, 1));
    m_convertBuffer.assign(m_frameSize, 0);
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Room for 30 images, each behind an 8-byte time stamp. At 1280x720 that is 30 * 1382408 =
        // 41472240 bytes.
        m_ring = ByteRing(30 * (m_frameSize + 8));
    }
    // Matches no accepted image, so the first Fill builds a scaler.
    m_last = VideoFormat{0, 0, 0};
    m_saved = 0;
    m_discarded = 0;
    m_inited = true;
    return 0;
}

// The flag is cleared first, then the convert lock waits for a Fill in progress; a Fill that was
// waiting finds the flag down and returns. The locks are taken in the same order as in Fill, which
// rules out a deadlock between the two.
void CVideoRecord::Close()
{
    m_inited = false;
    std::lock_guard<std::mutex> convert(m_convertLock);
    std::lock_guard<std::mutex> lock(m_lock);
    m_scaler.reset();
    m_ring = ByteRing();
    m_convertBuffer.clear();
    m_last = VideoFormat{0, 0, 0};
}

size_t CVideoRecord::ringCapacity()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_ring.capacity();
}

// Expects the caller to hold the queue lock. The ring grows by a third once no more than a tenth
// is free: with 300 units in total, 30 free gives 300 / 30 = 10 and grows to 400, while 31 free
// gives 9 and does not.
void CVideoRecord::KeepRingSized()
{
    const size_t total = m_ring.capacity();
    const size_t space = m_ring.space();
    const size_t used = m_ring.used();
    if (space == 0 || total / space > 9) {
        WriteLog(LOG_DETAIL, "total size: %d kb, space: %d kb, used: %d kb, grow: %d kb",
                 int(total / 1024), int(space / 1024), int(used / 1024), int(total / 3072));
        // Above the size limit the ring stays as it is, and Fill then discards images until Pop
        // has made room.
        const bool grown = total + total / 3 <= kMaxRingBytes && m_ring.grow(total + total / 3);
        WriteLog(LOG_DETAIL, grown ? "grow succeed!" : "grow failed");
    } else if (total / space <= 2) {
        // Storage is kept: giving it back only to grow again on the next burst costs more.
        WriteLog(LOG_DETAIL, "total size: %d kb, space: %d kb, used: %d kb, shrink: %d kb",
                 int(total / 1024), int(space / 1024), int(used / 1024), int(total * 2 / 3 / 1024));
        WriteLog(LOG_DETAIL, "shrink failed!");
    }
}

// One scaler changes both size and pixel format. The target is the encoder's size, so the source
// may change its own size in the middle of a recording.
bool CVideoRecord::ResetConvertCtx(const VideoFormat &format)
{
    const AVPixelFormat source = PixelFormatFor(format.pix_fmt);
    if (source == AV_PIX_FMT_NONE) {
        WriteLog(LOG_ERROR, "ResetConvertCtx: convert to av pixel format failed,pix fmt: %d",
                 format.pix_fmt);
        return false;
    }
    m_scaler.reset(sws_getContext(format.width, format.height, source, m_width, m_height,
                                  AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr));
    if (!m_scaler) {
        WriteLog(LOG_ERROR, "ResetConvertCtx: get video convert context failed");
        return false;
    }
    // Stored only after success, so a match with this format means that the scaler fits it.
    m_last = format;
    return true;
}

int CVideoRecord::Fill(const unsigned char *data, const VideoFormat &format, int64_t timestampMs)
{
    const int64_t began = MonotonicUs();
    // Held for the whole call, so one image is converted at a time. The queue lock is taken only
    // briefly before and after scaling, and the encoding thread can go on reading meanwhile.
    std::lock_guard<std::mutex> convert(m_convertLock);
    if (!m_inited)
        return -1;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        KeepRingSized();
        // Tested before the costly scaling. The room found here is still there at the write below,
        // since only Fill writes to the ring and Pop can only free space.
        if (m_ring.space() < m_frameSize + 8) {
            ++m_discarded;
            return -1;
        }
    }
    if (format.width != m_last.width || format.height != m_last.height
        || format.pix_fmt != m_last.pix_fmt) {
        if (!ResetConvertCtx(format)) {
            WriteLog(LOG_ERROR, "Reset video convert context failed");
            // A format that cannot be converted turns this recorder off: later calls return -1
            // until Init runs again. Images already queued can still be popped.
            m_inited = false;
            m_scaler.reset();
            return -1;
        }
    }
    const int64_t scaleBegan = MonotonicUs();
    const uint8_t *srcPlanes[4] = {data, nullptr, nullptr, nullptr};
    // The source rows must be packed without padding: 1920 pixels of BGRA are 7680 bytes.
    const int srcStrides[4] = {BytesPerPixel(format.pix_fmt) * format.width, 0, 0, 0};
    uint8_t *dstPlanes[4];
    int dstStrides[4];
    av_image_fill_arrays(dstPlanes, dstStrides, m_convertBuffer.data(), AV_PIX_FMT_YUV420P,
                         m_width, m_height, 1);
    sws_scale(m_scaler.get(), srcPlanes, srcStrides, 0, format.height, dstPlanes, dstStrides);
    const int64_t scaleUs = MonotonicUs() - scaleBegan;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        uint8_t stamp[8];
        // Lowest byte first, the order in which Pop puts it together again: 258 is stored as 2, 1
        // and six zeros.
        for (int i = 0; i < 8; ++i)
            stamp[i] = uint8_t(uint64_t(timestampMs) >> (8 * i));
        // Stamp and image are written under one lock, so Pop finds both or neither.
        m_ring.write(stamp, sizeof stamp);
        m_ring.write(m_convertBuffer.data(), m_frameSize);
    }
    ++m_saved;
    WriteLog(LOG_DETAIL, "FillVideo spend time: %lld, scale time: %lld",
             static_cast<long long>((MonotonicUs() - began) / 1000),
             static_cast<long long>(scaleUs / 1000));
    return 0;
}

// Takes the oldest image and its stamp, or returns false when no complete entry is queued. The
// frame must already have buffers of the encoder's size.
bool CVideoRecord::Pop(AVFrame *frame, int64_t *timestampMs)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_frameSize == 0 || m_ring.used() < m_frameSize + 8)
        return false;
    uint8_t stamp[8];
    m_ring.read(stamp, sizeof stamp);
    uint64_t ts = 0;
    for (int i = 0; i < 8; ++i)
        ts |= uint64_t(stamp[i]) << (8 * i);
    *timestampMs = int64_t(ts);
    // The encoder may still hold a reference to the previous image, and this gives the frame a
    // buffer of its own again. If that fails, the image must still be read away, or the next Pop
    // would take pixels for a stamp.
    if (av_frame_make_writable(frame) < 0) {
        std::vector<uint8_t> skip(m_frameSize);
        m_ring.read(skip.data(), m_frameSize);
        return false;
    }
    // Plane by plane: the frame's rows may be padded, the queued image's are not.
    const int chromaW = (m_width + 1) / 2;
    // Odd sizes round up, as in the buffer size from Init. The three planes together take exactly
    // one queued image: 921600 + 2 * 230400 = 1382400 bytes at 1280x720.
    const int chromaH = (m_height + 1) / 2;
    const int widths[3] = {m_width, chromaW, chromaW};
    const int heights[3] = {m_height, chromaH, chromaH};
    for (int p = 0; p < 3; ++p) {
        for (int y = 0; y < heights[p]; ++y)
            m_ring.read(frame->data[p] + size_t(y) * size_t(frame->linesize[p]), size_t(widths[p]));
    }
    return true;
}

// ---------------------------------------------------------------------------------------------

int CAudioRecord::Init(AVCodecContext *encoder)
{
    if (m_inited) {
        WriteLog(LOG_ERROR, "AudioRecorder: Already inited \n");
        return -1;
    }
    m_outRate = encoder->sample_rate;
    av_channel_layout_uninit(&m_outLayout);
    // The encoder's layout is copied, and the uninit before it frees one left from an earlier
    // recording.
    av_channel_layout_copy(&m_outLayout, &encoder->ch_layout);
    // The capacity is counted in whole encoder frames and fixed here; Fill discards what does not
    // fit.
    m_fifoCapacity = kFifoFrames * encoder->frame_size;
    m_fifo.reset(av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, m_outLayout.nb_channels, m_fifoCapacity));
    if (!m_fifo)
        return -1;
    m_last = AudioFormat{0, 0, 0};
    // Position on the output timeline, in samples, of the next sample Read will hand out. Counted
    // silence comes before the FIFO's content on that timeline.
    m_fifoStartPos = 0;
    m_pendingSilence = 0;
    m_saved = 0;
    m_discarded = 0;
    m_inited = true;
    return 0;
}

// Clearing the flag before waiting for the convert lock makes a block that was waiting return
// unused. The FIFO goes under the queue lock because Available and Read look at it there.
void CAudioRecord::Close()
{
    m_inited = false;
    std::lock_guard<std::mutex> convert(m_convertLock);
    std::lock_guard<std::mutex> lock(m_lock);
    m_resampler.reset();
    m_fifo.reset();
    m_convert[0].clear();
    m_convert[1].clear();
    m_last = AudioFormat{0, 0, 0};
}

bool CAudioRecord::ResetConvertCtx(const AudioFormat &format)
{
    const AVSampleFormat source = SampleFormatFor(format.sample_fmt);
    if (source == AV_SAMPLE_FMT_NONE) {
        WriteLog(LOG_ERROR, "FiilAudio: convert to av sample format failed, audio format: %d",
                 format.sample_fmt);
        return false;
    }
    // Zero stands for a layout code that has no channel mask, so it is refused.
    const uint64_t mask = ChannelMaskForCode(format.channel_layout);
    if (mask == 0) {
        WriteLog(LOG_ERROR, "FillAudio: convert to av channel layout failed, chl_layout: %d",
                 format.channel_layout);
        return false;
    }
    AVChannelLayout in{};
    av_channel_layout_from_mask(&in, mask);
    SwrContext *swr = nullptr;
    int rc = swr_alloc_set_opts2(&swr, &m_outLayout, AV_SAMPLE_FMT_FLTP, m_outRate, &in, source,
                                 format.sample_rate, 0, nullptr);
    av_channel_layout_uninit(&in);
    // Handed over before the result is checked, so both failure paths below free it.
    m_resampler.reset(swr);
    if (rc < 0 || swr_init(swr) < 0) {
        WriteLog(LOG_ERROR, "swr_init failed.");
        m_resampler.reset();
        return false;
    }
    m_last = format;
    return true;
}

// Converts a block to planar float at the output rate, then places it on the recording timeline.
// The clock value is the time at which the block ended. A return of -1 means nothing from the
// block was queued.
int CAudioRecord::Fill(const unsigned char *data, int samples, const AudioFormat &format,
                       int64_t clockMs)
{
    std::lock_guard<std::mutex> convert(m_convertLock);
    if (!m_inited)
        return -1;
    if (format.sample_rate != m_last.sample_rate || format.sample_fmt != m_last.sample_fmt
        || format.channel_layout != m_last.channel_layout) {
        if (!ResetConvertCtx(format)) {
            WriteLog(LOG_ERROR, "Get audio convert context failed");
            // As for video, a format that cannot be converted ends this source until the next
            // Init, and EncodeDueAudio stops waiting for it.
            m_inited = false;
            m_resampler.reset();
            return -1;
        }
    }
    // Samples held back from earlier blocks can come out now, so they count too. 480 new samples
    // at 48000 Hz with 16 held back give 496 * 44100 / 48000 = 455.7, rounded up to 456, so the
    // output buffer is not too short.
    const int64_t delay = swr_get_delay(m_resampler.get(), format.sample_rate);
    const int64_t outCount =
        av_rescale_rnd(delay + samples, m_outRate, format.sample_rate, AV_ROUND_UP);
    if (outCount <= 0) {
        WriteLog(LOG_ERROR, "av_rescale_rnd failed.");
        return -1;
    }
    // A block that cannot fit is discarded whole, before anything is converted or allocated.
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (outCount > av_audio_fifo_space(m_fifo.get())) {
            m_discarded += samples;
            return -1;
        }
    }
    // The buffers only grow, so steady blocks cause no allocation.
    for (auto &plane : m_convert) {
        if (plane.size() < size_t(outCount))
            plane.resize(size_t(outCount));
    }
    uint8_t *out[2] = {reinterpret_cast<uint8_t *>(m_convert[0].data()),
                       reinterpret_cast<uint8_t *>(m_convert[1].data())};
    const uint8_t *in[8] = {};
    const int channels = av_popcount64(ChannelMaskForCode(format.channel_layout));
    const AVSampleFormat sourceFormat = SampleFormatFor(format.sample_fmt);
    // Planar channels follow one another: for 480 samples of S16P the second channel starts 960
    // bytes in. Interleaved data has only the first pointer.
    if (av_sample_fmt_is_planar(sourceFormat)) {
        const int planeBytes = samples * av_get_bytes_per_sample(sourceFormat);
        for (int c = 0; c < channels; ++c)
            in[c] = data + size_t(c) * size_t(planeBytes);
    } else {
        in[0] = data;
    }
    const int converted = swr_convert(m_resampler.get(), out, int(outCount), in, samples);
    // Zero is no error: the resampler has kept the input and returns it with a later block.
    if (converted <= 0) {
        if (converted < 0)
            WriteLog(LOG_ERROR, "swr_convert failed.");
        return converted < 0 ? -1 : 0;
    }
    std::lock_guard<std::mutex> lock(m_lock);
    if (converted > av_audio_fifo_space(m_fifo.get())) {
        m_discarded += samples;
        return -1;
    }
    // The block ends now on the recording clock. Realign when the queue's end has drifted from
    // that by more than a little jitter: after a stall the missing time becomes silence; a burst
    // of late-delivered sound loses what overlaps time already queued, so it is not heard early.
    const int64_t blockStart = clockMs * m_outRate / 1000 - converted;
    // Both ends are positions in output samples. At 1000 ms a converted block of 441 begins at
    // 44100 - 441 = 43659; a queue that also ends at 43659 needs no correction.
    const int64_t queueEnd = m_fifoStartPos + m_pendingSilence + av_audio_fifo_size(m_fifo.get());
    const int64_t threshold = int64_t(CMediaFileRecorder::kSourceGapMs) * m_outRate / 1000;
    int skip = 0;
    if (blockStart - queueEnd > threshold) {
        const int64_t gap = blockStart - queueEnd;
        // Read delivers counted silence before the FIFO's content, so a gap can be added to that
        // count only while the FIFO is empty. Behind queued sound it has to be written as real
        // zeros.
        if (av_audio_fifo_size(m_fifo.get()) == 0) {
            // Ahead of an empty FIFO silence is only counted, however long the outage was.
            m_pendingSilence += gap;
        } else {
            // Room for the block itself is set aside first. If the silence is cut short by this,
            // the rest of the gap is measured again at the next block.
            const int room = av_audio_fifo_space(m_fifo.get()) - converted;
            const int fill = int(std::min<int64_t>(gap, room));
            if (fill > 0) {
                std::vector<float> silence(static_cast<size_t>(fill), 0.0f);
                // Both channels may point to the same zeros, because the FIFO copies them.
                void *planes[2] = {silence.data(), silence.data()};
                av_audio_fifo_write(m_fifo.get(), planes, fill);
            }
        }
    } else if (queueEnd - blockStart > threshold) {
        // The overlap is cut from the front of the block. If it is longer than the block,
        // everything is skipped and zero samples are written.
        skip = int(std::min<int64_t>(queueEnd - blockStart, converted));
        // The counters use source samples: with 480 in, 441 out and 147 skipped, 480 * 147 / 441 =
        // 160 count as discarded and 320 as saved.
        m_discarded += int64_t(samples) * skip / converted;
    }
    void *planes[2] = {m_convert[0].data() + skip, m_convert[1].data() + skip};
    av_audio_fifo_write(m_fifo.get(), planes, converted - skip);
    m_saved += samples - int64_t(samples) * skip / converted;
    return 0;
}

// Counted silence is as good as queued sound to the reader. The sum is kept in 64 bits and capped,
// as the silence of a long outage has no other limit.
int CAudioRecord::Available()
{
    std::lock_guard<std::mutex> lock(m_lock);
    const int64_t queued = m_pendingSilence + (m_fifo ? av_audio_fifo_size(m_fifo.get()) : 0);
    return int(std::min<int64_t>(queued, INT32_MAX));
}

// Fills both channels with count samples in any case: counted silence first, then the FIFO, then
// zeros. With 300 silent and 500 queued samples, a request for 1024 ends in 224 zeros and returns
// 800.
int CAudioRecord::Read(float *left, float *right, int count, int64_t nextPos)
{
    std::lock_guard<std::mutex> lock(m_lock);
    int got = int(std::min<int64_t>(m_pendingSilence, count));
    std::fill(left, left + got, 0.0f);
    std::fill(right, right + got, 0.0f);
    m_pendingSilence -= got;
    if (m_fifo && got < count) {
        void *planes[2] = {left + got, right + got};
        // A negative result is an error and counts as nothing read; the zero fill below then
        // covers the rest.
        got += std::max(0, av_audio_fifo_read(m_fifo.get(), planes, count - got));
    }
    std::fill(left + got, left + count, 0.0f);
    std::fill(right + got, right + count, 0.0f);
    // Moves on by the whole frame even when the queue ran short. Sound that arrives late for that
    // stretch then overlaps the timeline, and Fill can trim it.
    m_fifoStartPos = nextPos;
    return got;
}

// ---------------------------------------------------------------------------------------------

CMediaFileRecorder::CMediaFileRecorder()
    : m_tick(&MonotonicMs)
{
    // FFmpeg has one log callback for the whole process, so this also applies to other users of
    // FFmpeg in it.
    av_log_set_callback(&FfmpegLog);
}

// Close joins the threads; destroying a thread object that is still joinable would end the
// process.
CMediaFileRecorder::~CMediaFileRecorder()
{
    if (m_inited)
        Close();
}

// Milliseconds recorded so far, without pauses. With 5000 accumulated, a start tick of 100000 and
// a current tick of 102500 it gives 7500; while paused it stays at the accumulated value.
int64_t CMediaFileRecorder::RecordingClockMs() const
{
    if (!m_running)
        return m_accumulatedMs;
    return m_accumulatedMs + (m_tick() - m_startTick);
}

int CMediaFileRecorder::Init(const RecordInfo *info)
{
    if (m_inited) {
        WriteLog(LOG_ERROR, "Inited already!");
        return -1;
    }
    if (!info || !FileNameTerminated(*info)) {
        WriteLog(LOG_ERROR, "Init: file name not terminated");
        return -1;
    }
    m_info = *info;
    AVFormatContext *output = nullptr;
    // The container is chosen from the file name's extension.
    int rc = avformat_alloc_output_context2(&output, nullptr, nullptr, m_info.file_name);
    if (rc < 0 || !output) {
        WriteLog(LOG_ERROR, "avformat_alloc_output_context2, ret: %d", rc);
        return -1;
    }
    m_output.reset(output);
    if (!(output->oformat->flags & AVFMT_NOFILE)) {
        rc = avio_open(&output->pb, m_info.file_name, AVIO_FLAG_READ_WRITE);
        if (rc < 0) {
            WriteLog(LOG_ERROR, "avio_open failed, ret: %d", rc);
            m_output.reset();
            return -1;
        }
    }
    // A track that cannot be set up is released and left out, and the other one is still recorded.
    if (m_info.record_video && !InitVideo()) {
        WriteLog(LOG_ERROR, "Init video record failed");
        ReleaseVideo();
    }
    if ((m_info.record_mic || m_info.record_speaker) && !InitAudio()) {
        WriteLog(LOG_ERROR, "Init audio record failed");
        ReleaseAudio();
    }
    // The header describes the streams, so all of them must exist by now. Writing it may also
    // change their time bases, which WritePackets allows for.
    rc = avformat_write_header(output, nullptr);
    if (rc < 0) {
        WriteLog(LOG_ERROR, "avformat_write_header failed, ret: %d", rc);
        ReleaseVideo();
        ReleaseAudio();
        m_output.reset();
        return -1;
    }
    m_accumulatedMs = 0;
    m_videoPackets = m_audioPackets = 0;
    // One below zero, so that the first image may carry the stamp 0.
    m_lastVideoPts = -1;
    m_audioPos = 0;
    m_inited = true;
    WriteLog(LOG_INFO, "Init media file recorder succeed!");
    return 0;
}

// On false the objects made so far stay in place, and Init frees them through ReleaseVideo. The
// limits are tested here as well, because a recorder can be used without CDeskRec's checks.
bool CMediaFileRecorder::InitVideo()
{
    if (!EncodedSizeAccepted(m_info.dst_width, m_info.dst_height)
        || !FrameRateAccepted(m_info.frame_rate)) {
        WriteLog(LOG_ERROR, "Video settings not accepted, dst width: %d, dst height: %d, frame_rate: %d",
                 m_info.dst_width, m_info.dst_height, m_info.frame_rate);
        return false;
    }
    const AVCodec *codec = avcodec_find_encoder(AV_CODEC_ID_H264);
    if (!codec) {
        WriteLog(LOG_ERROR, "avcodec_findo_encoder failed\n");
        return false;
    }
    m_videoEncoder.reset(avcodec_alloc_context3(codec));
    AVCodecContext *enc = m_videoEncoder.get();
    if (!enc)
        return false;
    const int fps = m_info.frame_rate;
    enc->codec_id = AV_CODEC_ID_H264;
    enc->pix_fmt = AV_PIX_FMT_YUV420P;
    enc->width = m_info.dst_width;
    enc->height = m_info.dst_height;
    // Milliseconds: two images grabbed within one frame interval still get distinct stamps.
    enc->time_base = AVRational{1, kVideoTimeBaseDen};
    enc->framerate = AVRational{fps, 1};
    // Key frames are at most 10 * fps images apart: at 25 images per second that is 250 images, or
    // ten seconds of steady capture.
    enc->gop_size = 10 * fps;
    enc->keyint_min = fps;
    enc->qcompress = 0.6f;
    enc->qmin = 0;
    enc->qmax = 50;
    enc->max_qdiff = 4;
    enc->thread_count = 5;
    // Such containers keep the codec's parameters in the file header instead of in the stream. The
    // flag takes effect only if set before the encoder is opened.
    if (m_output->oformat->flags & AVFMT_GLOBALHEADER)
        enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // A lower number means better quality and a larger file. A value other than 1 or 3 gets the
    // normal setting.
    m_crf = m_info.quality == 1 ? "28" : m_info.quality == 3 ? "18" : "23";
    AVDictionary *options = nullptr;
    av_dict_set(&options, "preset", "veryfast", 0);
    av_dict_set(&options, "tune", "zerolatency", 0);
    av_dict_set(&options, "crf", m_crf.c_str(), 0);
    const int rc = avcodec_open2(enc, codec, &options);
    // Opening leaves the options it did not use in the dictionary, so it is freed on success and
    // failure alike.
    av_dict_free(&options);
    if (rc < 0) {
        WriteLog(LOG_ERROR, "avcodec_open2 failed, ret: %d", rc);
        return false;
    }
    // The stream is made only for a working encoder, so a failure leaves no empty track.
    m_videoStream = avformat_new_stream(m_output.get(), nullptr);
    if (!m_videoStream) {
        WriteLog(LOG_ERROR, "Create new video stream failed\n");
        return false;
    }
    m_videoStream->time_base = enc->time_base;
    m_videoStream->avg_frame_rate = enc->framerate;
    // Must follow the opening, which is when the encoder creates the header data copied here.
    avcodec_parameters_from_context(m_videoStream->codecpar, enc);
    m_videoPacket.reset(av_packet_alloc());
    m_videoFrame.reset(av_frame_alloc());
    if (!m_videoPacket || !m_videoFrame)
        return false;
    m_videoFrame->format = enc->pix_fmt;
    m_videoFrame->width = enc->width;
    m_videoFrame->height = enc->height;
    // Pop writes straight into the frame, so its planes are allocated in advance.
    if (av_frame_get_buffer(m_videoFrame.get(), 0) < 0)
        return false;
    if (m_video.Init(enc) != 0) {
        WriteLog(LOG_ERROR, "Failed to init video recorder");
        return false;
    }
    return true;
}

bool CMediaFileRecorder::InitAudio()
{
    const AVCodec *codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!codec) {
        WriteLog(LOG_ERROR, "Failed to find audio encoder! \n");
        return false;
    }
    m_audioEncoder.reset(avcodec_alloc_context3(codec));
    AVCodecContext *enc = m_audioEncoder.get();
    if (!enc)
        return false;
    enc->sample_fmt = AV_SAMPLE_FMT_FLTP;
    enc->sample_rate = kAudioRate;
    av_channel_layout_uninit(&enc->ch_layout);
    av_channel_layout_default(&enc->ch_layout, 2);
    // One tick is one sample, so a frame's stamp is simply its sample position.
    enc->time_base = AVRational{1, kAudioRate};
    if (m_output->oformat->flags & AVFMT_GLOBALHEADER)
        enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(enc, codec, nullptr) < 0) {
        WriteLog(LOG_ERROR, "Failed to open audio codec context");
        return false;
    }
    // One working source is enough for the track. A source that fails stays uninitialised and is
    // passed over when mixing.
    bool anySource = false;
    if (m_info.record_mic) {
        if (m_mic.Init(enc) == 0)
            anySource = true;
        else
            WriteLog(LOG_ERROR, "Failed to init mic recorder \n");
    }
    if (m_info.record_speaker) {
        if (m_speaker.Init(enc) == 0)
            anySource = true;
        else
            WriteLog(LOG_ERROR, "Failed to init speaker recorder \n");
    }
    if (!anySource)
        return false;
    m_audioStream = avformat_new_stream(m_output.get(), nullptr);
    if (!m_audioStream) {
        WriteLog(LOG_ERROR, "Create audio stream failed! \n");
        return false;
    }
    m_audioStream->time_base = enc->time_base;
    avcodec_parameters_from_context(m_audioStream->codecpar, enc);
    m_audioPacket.reset(av_packet_alloc());
    m_audioFrame.reset(av_frame_alloc());
    if (!m_audioPacket || !m_audioFrame)
        return false;
    m_audioFrame->format = AV_SAMPLE_FMT_FLTP;
    // The encoder sets its frame size when opened, so it cannot be read earlier. Each frame sent
    // while running or draining has exactly this length.
    m_audioFrame->nb_samples = enc->frame_size;
    m_audioFrame->sample_rate = kAudioRate;
    av_channel_layout_copy(&m_audioFrame->ch_layout, &enc->ch_layout);
    if (av_frame_get_buffer(m_audioFrame.get(), 0) < 0)
        return false;
    return true;
}

void CMediaFileRecorder::ReleaseVideo()
{
    m_video.Close();
    m_videoEncoder.reset();
    m_videoPacket.reset();
    m_videoFrame.reset();
    // The stream belongs to the output context and is not freed here. A null pointer also tells
    // Start and Close that there is no such track.
    m_videoStream = nullptr;
}

void CMediaFileRecorder::ReleaseAudio()
{
    m_mic.Close();
    m_speaker.Close();
    m_audioEncoder.reset();
    m_audioPacket.reset();
    m_audioFrame.reset();
    m_audioStream = nullptr;
}

// Serves the first start and each resume. The start tick is stored before the running flag,
// because the clock uses it as soon as the flag is up, and the flag is raised before the threads,
// whose loops end when it is down.
int CMediaFileRecorder::Start()
{
    if (!m_inited) {
        WriteLog(LOG_ERROR, "Media recorder not inited\n");
        return -1;
    }
    if (m_running)
        return -1;
    m_startTick = m_tick();
    m_running = true;
    if (m_videoStream)
        m_videoThread = std::thread(&CMediaFileRecorder::VideoThread, this);
    if (m_audioStream)
        m_audioThread = std::thread(&CMediaFileRecorder::AudioThread, this);
    return 0;
}

void CMediaFileRecorder::StopThreads()
{
    // Read before the joins, so that the time spent waiting for an encoder to finish does not
    // count as recorded.
    const int64_t now = m_tick();
    m_running = false;
    if (m_videoThread.joinable())
        m_videoThread.join();
    if (m_audioThread.joinable())
        m_audioThread.join();
    m_accumulatedMs += now - m_startTick;
}

// What is still queued stays there and is encoded after the next Start or by Close.
int CMediaFileRecorder::Pause()
{
    if (!m_running)
        return -1;
    StopThreads();
    return 0;
}

// Works from both the running and the paused state. The threads are joined first, so the remaining
// encoding on this thread has the encoders and frames to itself.
int CMediaFileRecorder::Close()
{
    if (!m_inited)
        return -1;
    if (m_running)
        StopThreads();
    // What was queued was captured: encode it and drain the encoders before the trailer.
    if (m_videoStream) {
        EncodeQueuedVideo();
        // A null frame tells the encoder that no more input comes, and it gives up the packets it
        // still holds.
        EncodeVideoFrame(nullptr);
    }
    if (m_audioStream) {
        EncodeDueAudio(true);
        EncodeAudioFrame(nullptr);
    }
    av_write_trailer(m_output.get());
    if (m_video.inited() || m_videoEncoder) {
        WriteLog(LOG_INFO, "Video: saved frames: %lld, discarded frames: %lld\n",
                 static_cast<long long>(m_video.savedFrames()),
                 static_cast<long long>(m_video.discardedFrames()));
    }
    WriteLog(LOG_INFO, "Write video packet count: %lld", static_cast<long long>(m_videoPackets));
    ReleaseVideo();
    // The counts are logged before ReleaseAudio, which clears the flag tested here.
    for (CAudioRecord *record : {&m_mic, &m_speaker}) {
        if (record->inited()) {
            WriteLog(LOG_INFO, "Audio: save samples: %lld, discard samples: %lld",
                     static_cast<long long>(record->savedSamples()),
                     static_cast<long long>(record->discardedSamples()));
        }
    }
    WriteLog(LOG_INFO, "Write audio packet count: %lld", static_cast<long long>(m_audioPackets));
    ReleaseAudio();
    WriteLog(LOG_INFO, "MediaFileRecorder: total time: %lld",
             static_cast<long long>(m_accumulatedMs.load()));
    m_output.reset();
    m_inited = false;
    return 0;
}

int CMediaFileRecorder::FillVideo(const unsigned char *data, const VideoFormat *format)
{
    if (!m_info.record_video || !m_inited || !m_running || !m_video.inited())
        return -1;
    if (!data || !format || format->width < 1 || format->height < 1
        || format->width > kMaxSourceDimension || format->height > kMaxSourceDimension) {
        WriteLog(LOG_ERROR, "FillVideo: image format not right");
        return -1;
    }
    // Stamped with the time of arrival, so a wait in the queue does not shift the image in the
    // file.
    return m_video.Fill(data, *format, RecordingClockMs());
}

// Common path of both sound sources; the flag says whether this source was requested at Init. Bad
// blocks are refused here, before their values reach the rescaling.
int CMediaFileRecorder::FillAudio(CAudioRecord &record, bool recorded, const unsigned char *data,
                                  int samples, const AudioFormat *format)
{
    if (!recorded || !m_inited || !m_running || !record.inited())
        return -1;
    if (!data || !format || samples <= 0 || format->sample_rate < kMinSourceRate
        || format->sample_rate > kMaxSourceRate) {
        WriteLog(LOG_ERROR, "FillAudio: block not right, samples: %d", samples);
        return -1;
    }
    return record.Fill(data, samples, *format, RecordingClockMs());
}

int CMediaFileRecorder::FillMicAudio(const unsigned char *data, int samples,
                                     const AudioFormat *format)
{
    return FillAudio(m_mic, m_info.record_mic, data, samples, format);
}

int CMediaFileRecorder::FillSpeakerAudio(const unsigned char *data, int samples,
                                         const AudioFormat *format)
{
    return FillAudio(m_speaker, m_info.record_speaker, data, samples, format);
}

// One frame can yield no packet or several, so the loop runs until the encoder has none ready.
void CMediaFileRecorder::WritePackets(AVCodecContext *encoder, AVPacket *packet, AVStream *stream,
                                      int64_t *count)
{
    while (avcodec_receive_packet(encoder, packet) == 0) {
        packet->stream_index = stream->index;
        // The header may have given the stream a finer time base than the encoder's: a stamp of 40
        // in 1/1000 becomes 640 in 1/16000.
        av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
        // The video and audio threads write to the same output context, so only one may be inside
        // the muxer at a time.
        std::lock_guard<std::mutex> lock(m_writeLock);
        // The muxer takes over the packet's data and leaves the packet blank, ready for the next
        // receive.
        av_interleaved_write_frame(m_output.get(), packet);
        ++*count;
    }
}

void CMediaFileRecorder::EncodeVideoFrame(AVFrame *frame)
{
    const int64_t began = MonotonicMs();
    if (avcodec_send_frame(m_videoEncoder.get(), frame) < 0) {
        WriteLog(LOG_ERROR, "avcodec_encode_video2 failed");
        return;
    }
    WritePackets(m_videoEncoder.get(), m_videoPacket.get(), m_videoStream, &m_videoPackets);
    if (frame)
        WriteLog(LOG_DETAIL, "encode frame : %lld", static_cast<long long>(MonotonicMs() - began));
}

void CMediaFileRecorder::EncodeQueuedVideo()
{
    // Pops until the queue is empty. Stamps of 40, 40 and 39 leave here as 40, 41 and 42.
    int64_t ts = 0;
    while (m_video.Pop(m_videoFrame.get(), &ts)) {
        // The muxer refuses a stamp that does not rise.
        m_lastVideoPts = std::max(ts, m_lastVideoPts + 1);
        m_videoFrame->pts = m_lastVideoPts;
        EncodeVideoFrame(m_videoFrame.get());
    }
}

void CMediaFileRecorder::VideoThread()
{
    MakeThreadTimeCritical("Video thread");
    // Polls every 10 ms and leaves once the flag drops, so a stop waits for the images queued at
    // that moment to be encoded, but not for a new signal.
    while (m_running) {
        EncodeQueuedVideo();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void CMediaFileRecorder::EncodeAudioFrame(AVFrame *frame)
{
    if (avcodec_send_frame(m_audioEncoder.get(), frame) < 0) {
        WriteLog(LOG_ERROR, "avcodec_encode_audio2 failed");
        return;
    }
    WritePackets(m_audioEncoder.get(), m_audioPacket.get(), m_audioStream, &m_audioPackets);
}

// Builds sound frames from one or two sources as long as each has a full frame, or as long as
// waiting any longer is pointless. While running, one call writes at most 64 frames; with 1024
// samples each that is 65536 samples, about 1.5 seconds. When draining it goes on until the queues
// are empty, and Read pads the last frame with silence.
void CMediaFileRecorder::EncodeDueAudio(bool draining)
{
    const int frameSize = m_audioEncoder->frame_size;
    CAudioRecord *sources[2] = {nullptr, nullptr};
    int count = 0;
    // A source that was turned off by a failed conversion drops out here and no longer holds up
    // the other.
    if (m_info.record_mic && m_mic.inited())
        sources[count++] = &m_mic;
    if (m_info.record_speaker && m_speaker.inited())
        sources[count++] = &m_speaker;
    if (count == 0)
        return;
    m_mixLeft.resize(static_cast<size_t>(frameSize));
    m_mixRight.resize(static_cast<size_t>(frameSize));
    // Bounded while running, so that a long stretch of silence is written over several polls
    // and Pause never waits long; the final drain takes everything.
    for (int round = 0; draining || round < 64; ++round) {
        bool allReady = true;
        bool anyQueued = false;
        for (int i = 0; i < count; ++i) {
            const int available = sources[i]->Available();
            allReady = allReady && available >= frameSize;
            anyQueued = anyQueued || available > 0;
        }
        // The sound timeline follows the recording clock: a source that holds nothing when the
        // frame is long due does not hold the others back, its part becomes silence. With no
        // source delivering at all nothing is due: silence is added once one comes back.
        const int64_t frameEndMs = (m_audioPos + frameSize) * 1000 / kAudioRate;
        // With a frame of 1024 samples at position 0 the end is 1024 * 1000 / 44100 = 23 ms, so
        // the frame is due kSourceStaleMs after that.
        const bool due = anyQueued && RecordingClockMs() >= frameEndMs + kSourceStaleMs;
        if (!allReady && !(draining ? anyQueued : due))
            return;
        // The encoder may still refer to the samples sent last, so they must not be overwritten in
        // place.
        if (av_frame_make_writable(m_audioFrame.get()) < 0)
            return;
        auto *left = reinterpret_cast<float *>(m_audioFrame->data[0]);
        auto *right = reinterpret_cast<float *>(m_audioFrame->data[1]);
        const int64_t next = m_audioPos + frameSize;
        // Both sources get the same next position, which keeps their timelines in step even if one
        // of them had nothing to give.
        sources[0]->Read(left, right, frameSize, next);
        if (count == 2) {
            // The second source is read into separate buffers, since Read overwrites its target
            // and would erase the first.
            sources[1]->Read(m_mixLeft.data(), m_mixRight.data(), frameSize, next);
            MixInto(left, m_mixLeft.data(), frameSize);
            MixInto(right, m_mixRight.data(), frameSize);
        }
        // Stamped by the samples written, not by when the thread got to them.
        m_audioFrame->pts = m_audioPos;
        m_audioPos = next;
        EncodeAudioFrame(m_audioFrame.get());
    }
}

// Works like the video loop, with the number of frames per pass limited so that a stop is noticed
// soon.
void CMediaFileRecorder::AudioThread()
{
    MakeThreadTimeCritical("Audio thread");
    while (m_running) {
        EncodeDueAudio(false);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

} // namespace MediaFileRecorder
