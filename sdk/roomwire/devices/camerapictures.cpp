/*
 * Turns camera data into I420 pictures: PacketDecoder decodes compressed packets to FFmpeg frames,
 * PictureScaler converts and scales raw planes or such frames, and mirrorPicture and smoothPicture
 * alter the result in place. The converted VideoFrame merely points into a buffer the caller owns,
 * so that buffer must outlive it and not be resized meanwhile. Decoder and scaler keep their
 * FFmpeg objects between calls to avoid making them for each picture.
 */
#include "sdk/roomwire/devices/camerapictures.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

namespace RoomWire {
namespace Devices {

// FFmpeg's free functions take the address of a pointer and null it; here that is the local
// parameter.
void AvFree::operator()(AVFormatContext *p) const { avformat_close_input(&p); }
void AvFree::operator()(AVCodecContext *p) const { avcodec_free_context(&p); }
void AvFree::operator()(AVCodecParameters *p) const { avcodec_parameters_free(&p); }
void AvFree::operator()(AVFrame *p) const { av_frame_free(&p); }
void AvFree::operator()(AVPacket *p) const { av_packet_free(&p); }
void AvFree::operator()(SwsContext *p) const { sws_freeContext(p); }

void layoutI420(std::vector<uint8_t> &buffer, int width, int height, VideoFrame *frame)
{
    // Chroma sides round up so that an odd last column or row keeps its colour. A 5 by 3 picture
    // has 15 luma bytes and two chroma planes of 3 by 2, 27 bytes in all.
    const int chromaWidth = (width + 1) / 2;
    const int chromaHeight = (height + 1) / 2;
    const size_t lumaBytes = size_t(width) * size_t(height);
    const size_t chromaBytes = size_t(chromaWidth) * size_t(chromaHeight);
    buffer.resize(lumaBytes + 2 * chromaBytes);
    frame->y = buffer.data();
    frame->u = frame->y + lumaBytes;
    frame->v = frame->u + chromaBytes;
    frame->width = width;
    frame->height = height;
    frame->y_stride = width;
    frame->u_stride = chromaWidth;
    frame->v_stride = chromaWidth;
}

bool PictureScaler::convert(const uint8_t *const planes[], const int strides[], int width,
                            int height, int pixelFormat, int outWidth, int outHeight,
                            std::vector<uint8_t> &buffer, VideoFrame *out)
{
    // Sizes are checked before any multiplication or allocation, and a negative format is FFmpeg's
    // value for none. On this return the buffer and out are untouched.
    if (width <= 0 || height <= 0 || width > kMaxCameraSide || height > kMaxCameraSide
        || outWidth <= 0 || outHeight <= 0 || outWidth > kMaxCameraSide
        || outHeight > kMaxCameraSide || pixelFormat < 0 || !planes[0])
        return false;
    // The context is tied to both sizes and the source format, so a change in any of them needs a
    // new one. After a failed creation m_sws is null, so the next call tries again even with the
    // same values.
    if (!m_sws || width != m_srcWidth || height != m_srcHeight || pixelFormat != m_srcFormat
        || outWidth != m_outWidth || outHeight != m_outHeight) {
        m_sws.reset(sws_getContext(width, height, AVPixelFormat(pixelFormat), outWidth, outHeight,
                                   AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr));
        m_srcWidth = width;
        m_srcHeight = height;
        m_srcFormat = pixelFormat;
        m_outWidth = outWidth;
        m_outHeight = outHeight;
        if (!m_sws)
            return false;
        ++m_made;
    }
    layoutI420(buffer, outWidth, outHeight, out);
    uint8_t *const dst[] = {out->y, out->u, out->v, nullptr};
    const int dstStrides[] = {out->y_stride, out->u_stride, out->v_stride, 0};
    // sws_scale returns the number of rows written; fewer than asked for counts as failure, though
    // the buffer may then be partly filled.
    return sws_scale(m_sws.get(), planes, strides, 0, height, dst, dstStrides) == outHeight;
}

bool PictureScaler::convert(const AVFrame &picture, int outWidth, int outHeight,
                            std::vector<uint8_t> &buffer, VideoFrame *out)
{
    return convert(picture.data, picture.linesize, picture.width, picture.height, picture.format,
                   outWidth, outHeight, buffer, out);
}

void mirrorPicture(VideoFrame &frame)
{
    const int chromaWidth = (frame.width + 1) / 2;
    const int chromaHeight = (frame.height + 1) / 2;
    const auto flip = [](uint8_t *plane, int stride, int width, int rows) {
        // Reverses just the visible width of each row, leaving the padding up to the stride in
        // place.
        for (int row = 0; row < rows; ++row)
            std::reverse(plane + size_t(row) * size_t(stride),
                         plane + size_t(row) * size_t(stride) + width);
    };
    if (!frame.y || !frame.u || !frame.v)
        return;
    flip(frame.y, frame.y_stride, frame.width, frame.height);
    flip(frame.u, frame.u_stride, chromaWidth, chromaHeight);
    flip(frame.v, frame.v_stride, chromaWidth, chromaHeight);
}

// Averages each luma pixel with its 3 by 3 blur, leaving colour alone. An inner pixel of 90 among
// zeros has the sum 90, so its blur is (90 + 4) / 9 = 10 and it becomes (90 + 10 + 1) / 2 = 50;
// its inner neighbours become 5. Pictures under 3 pixels on a side are left unchanged.
void smoothPicture(VideoFrame &frame, std::vector<uint8_t> &scratch)
{
    const int w = frame.width;
    const int h = frame.height;
    if (!frame.y || w < 3 || h < 3)
        return;
    // Row sums of three first, then columns of those, so each pixel costs a few additions.
    // scratch: three rows of sums (at the start, so they are aligned), then the new plane.
    const size_t sumBytes = sizeof(uint16_t) * size_t(w) * 3;
    scratch.resize(sumBytes + size_t(w) * size_t(h));
    auto *sums = reinterpret_cast<uint16_t *>(scratch.data());
    uint8_t *smoothed = scratch.data() + sumBytes;
    uint8_t *y = frame.y;
    const int stride = frame.y_stride;
    const auto rowSums = [&](int row, uint16_t *out) {
        const uint8_t *p = y + size_t(row) * size_t(stride);
        // An edge pixel counts three times in place of its missing neighbour, which keeps the
        // divisor at 9. The largest row sum, 765, fits 16 bits.
        out[0] = uint16_t(p[0] * 3);
        for (int x = 1; x < w - 1; ++x)
            out[x] = uint16_t(p[x - 1] + p[x] + p[x + 1]);
        out[w - 1] = uint16_t(p[w - 1] * 3);
    };
    for (int row = 0; row < h; ++row) {
        // The three sum rows rotate: row 0 uses slots 2, 0 and 1, row 1 uses 0, 1 and 2. What was
        // below becomes here, so each picture row is summed once.
        uint16_t *above = sums + size_t((row + 2) % 3) * size_t(w);
        uint16_t *here = sums + size_t(row % 3) * size_t(w);
        uint16_t *below = sums + size_t((row + 1) % 3) * size_t(w);
        if (row == 0) {
            rowSums(0, here);
            // The top row stands in for the missing row above it, as the last row does below.
            std::memcpy(above, here, sizeof(uint16_t) * size_t(w));
        }
        if (row + 1 < h)
            rowSums(row + 1, below);
        else
            std::memcpy(below, here, sizeof(uint16_t) * size_t(w));
        const uint8_t *source = y + size_t(row) * size_t(stride);
        uint8_t *target = smoothed + size_t(row) * size_t(w);
        for (int x = 0; x < w; ++x) {
            const int blurred = (above[x] + here[x] + below[x] + 4) / 9;
            target[x] = uint8_t((source[x] + blurred + 1) / 2);
        }
    }
    // Copied row by row because the new plane is packed to w bytes while the frame's stride may be
    // wider.
    for (int row = 0; row < h; ++row)
        std::memcpy(y + size_t(row) * size_t(stride), smoothed + size_t(row) * size_t(w), size_t(w));
}

bool PacketDecoder::open(const AVCodecParameters &stream)
{
    // Dropped first, so after a failed open decode returns null instead of using the previous
    // stream's decoder.
    m_codec.reset();
    const AVCodec *codec = avcodec_find_decoder(stream.codec_id);
    if (!codec)
        return false;
    CodecPtr context(avcodec_alloc_context3(codec));
    if (!context || avcodec_parameters_to_context(context.get(), &stream) < 0
        || avcodec_open2(context.get(), codec, nullptr) < 0)
        return false;
    if (!m_picture)
        m_picture.reset(av_frame_alloc());
    if (!m_received)
        m_received.reset(av_frame_alloc());
    if (!m_picture || !m_received)
        return false;
    m_codec = std::move(context);
    return true;
}

// Returns the newest picture the packet yields, or null on an error or when the decoder needs more
// packets. The picture belongs to this object and may be replaced by the next decode, so use or
// copy it before then.
const AVFrame *PacketDecoder::decode(const AVPacket &packet)
{
    if (!m_codec || avcodec_send_packet(m_codec.get(), &packet) < 0)
        return nullptr;
    // Each receive clears its frame first, even when it then has nothing: the newest picture
    // is moved out of the way at once.
    const AVFrame *last = nullptr;
    while (avcodec_receive_frame(m_codec.get(), m_received.get()) == 0) {
        // av_frame_move_ref overwrites its target without releasing it, so the older picture's
        // buffers must be released first or they would leak.
        av_frame_unref(m_picture.get());
        av_frame_move_ref(m_picture.get(), m_received.get());
        last = m_picture.get();
    }
    return last;
}

} // namespace Devices
} // namespace RoomWire
