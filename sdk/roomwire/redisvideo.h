#pragma once

// Video of a room on the room server: each publisher's pictures scaled to its tile size,
// VP8-encoded for low latency (libavcodec over libvpx: real-time deadline, no lag frames),
// one packet per picture on the channel rw:{R}:vid:<uid>:<pic>.
//
// Packet: "RV", version 1, pic, key flag, width and height (16-bit), sequence, uid and
// payload length (32-bit), all little-endian, then the VP8 payload. A packet whose header
// does not add up is dropped.

#include "sdk/roomwire/roomwire.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

namespace RoomWire {

struct VideoPacket {
    unsigned uid = 0;
    unsigned char pic = 0;
    bool key = false;
    int width = 0;
    int height = 0;
    uint32_t sequence = 0;
    std::string payload;
};

constexpr size_t kVideoHeaderBytes = 22;
constexpr size_t kMaxVideoPayloadBytes = 4 * 1024 * 1024;
constexpr int kMaxVideoSide = 1920;

std::string packVideo(const VideoPacket &packet);
bool unpackVideo(const std::string &bytes, VideoPacket *out);

struct CodecDeleter {
    void operator()(AVCodecContext *c) const;
    void operator()(AVFrame *f) const;
    void operator()(AVPacket *p) const;
    void operator()(SwsContext *s) const;
};

class VideoEncoder {
public:
    // A picture of any size in, a packet of width x height (even, at most kMaxVideoSide) out.
    bool encode(const VideoFrame &picture, int width, int height, int fps, VideoPacket *out);

private:
    bool open(int width, int height, int fps);
    std::unique_ptr<AVCodecContext, CodecDeleter> m_codec;
    std::unique_ptr<AVFrame, CodecDeleter> m_frame;
    std::unique_ptr<AVPacket, CodecDeleter> m_packet;
    std::unique_ptr<SwsContext, CodecDeleter> m_scale;
    int m_width = 0;
    int m_height = 0;
    int m_sourceWidth = 0;
    int m_sourceHeight = 0;
    int64_t m_pts = 0;
};

class VideoDecoder {
public:
    // The decoded picture points into the decoder and stays valid until the next call.
    bool decode(const VideoPacket &packet, VideoFrame *out);

private:
    std::unique_ptr<AVCodecContext, CodecDeleter> m_codec;
    std::unique_ptr<AVFrame, CodecDeleter> m_frame;
    std::unique_ptr<AVPacket, CodecDeleter> m_packet;
};

} // namespace RoomWire
