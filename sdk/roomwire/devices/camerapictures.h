#pragma once

// What the local camera's pictures go through on the stand-in's video thread: decoding of the
// camera's packets, conversion to I420 at the asked capture size, and the mirror and beauty
// switches. The V4L2 camera itself (read through FFmpeg's libavdevice) is in v4l2camera.h.

#include "sdk/roomwire/roomwire.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct AVCodecContext;
struct AVCodecParameters;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

namespace RoomWire {
namespace Devices {

// The one owner of every FFmpeg handle of the device layer.
struct AvFree {
    void operator()(AVFormatContext *p) const;
    void operator()(AVCodecContext *p) const;
    void operator()(AVCodecParameters *p) const;
    void operator()(AVFrame *p) const;
    void operator()(AVPacket *p) const;
    void operator()(SwsContext *p) const;
};
using FormatPtr = std::unique_ptr<AVFormatContext, AvFree>;
using CodecPtr = std::unique_ptr<AVCodecContext, AvFree>;
using ParametersPtr = std::unique_ptr<AVCodecParameters, AvFree>;
using AvFramePtr = std::unique_ptr<AVFrame, AvFree>;
using PacketPtr = std::unique_ptr<AVPacket, AvFree>;
using SwsPtr = std::unique_ptr<SwsContext, AvFree>;

// Pictures wider or taller than this are refused.
constexpr int kMaxCameraSide = 4096;

// Any picture FFmpeg can describe (size, pixel format, planes), converted to I420 of the asked
// size into the caller's buffer. The scaler is made again whenever the source's size or format
// or the asked size changes.
class PictureScaler {
public:
    bool convert(const uint8_t *const planes[], const int strides[], int width, int height,
                 int pixelFormat, int outWidth, int outHeight, std::vector<uint8_t> &buffer,
                 VideoFrame *out);
    bool convert(const AVFrame &picture, int outWidth, int outHeight, std::vector<uint8_t> &buffer,
                 VideoFrame *out);
    // Scalers made so far.
    int scalersMade() const { return m_made; }

private:
    SwsPtr m_sws;
    int m_srcWidth = 0;
    int m_srcHeight = 0;
    int m_srcFormat = -1;
    int m_outWidth = 0;
    int m_outHeight = 0;
    int m_made = 0;
};

// Lays an I420 picture of width x height in buffer and points frame at it (tight strides).
void layoutI420(std::vector<uint8_t> &buffer, int width, int height, VideoFrame *frame);

// Left becomes right in every plane, in place.
void mirrorPicture(VideoFrame &frame);

// The stand-in's own light skin smoothing: the luma plane blended half and half with its 3 x 3
// box blur (edges kept), in place; scratch is reused from call to call.
void smoothPicture(VideoFrame &frame, std::vector<uint8_t> &scratch);

// Decodes a camera's packets (raw video or Motion JPEG, whatever the stream says) into
// pictures.
class PacketDecoder {
public:
    // False when the stream's codec cannot be opened.
    bool open(const AVCodecParameters &stream);
    bool isOpen() const { return m_codec != nullptr; }
    // The packet's picture, valid until the next call; null when the packet gave none.
    const AVFrame *decode(const AVPacket &packet);

private:
    CodecPtr m_codec;
    AvFramePtr m_picture;
    AvFramePtr m_received;
};

} // namespace Devices
} // namespace RoomWire
