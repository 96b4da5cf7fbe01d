/*
 * Gives each kind of FFmpeg handle a unique_ptr type that releases it with the matching FFmpeg
 * call. One deleter serves them all, and the overload is chosen by the pointer's type.
 */
#pragma once
// One owner for every FFmpeg handle the writer keeps.

#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace MediaFileRecorder {

struct AvDeleter
{
    // FFmpeg nulls the pointer it is given, here only the local copy; unique_ptr does not call the
    // deleter for null.
    void operator()(AVCodecContext *p) const { avcodec_free_context(&p); }
    void operator()(AVFrame *p) const { av_frame_free(&p); }
    void operator()(AVPacket *p) const { av_packet_free(&p); }
    void operator()(SwsContext *p) const { sws_freeContext(p); }
    void operator()(SwrContext *p) const { swr_free(&p); }
    void operator()(AVAudioFifo *p) const { av_audio_fifo_free(p); }
    void operator()(AVFormatContext *p) const
    {
        // The output file is closed while the context that holds pb still exists. Formats with
        // AVFMT_NOFILE do their own I/O. A context with pb set must have an oformat, so it has to
        // be an output one.
        if (p->pb && !(p->oformat->flags & AVFMT_NOFILE))
            avio_closep(&p->pb);
        avformat_free_context(p);
    }
};

using CodecContextPtr = std::unique_ptr<AVCodecContext, AvDeleter>;
using FramePtr = std::unique_ptr<AVFrame, AvDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, AvDeleter>;
using SwsPtr = std::unique_ptr<SwsContext, AvDeleter>;
using SwrPtr = std::unique_ptr<SwrContext, AvDeleter>;
using AudioFifoPtr = std::unique_ptr<AVAudioFifo, AvDeleter>;
using FormatContextPtr = std::unique_ptr<AVFormatContext, AvDeleter>;

} // namespace MediaFileRecorder
