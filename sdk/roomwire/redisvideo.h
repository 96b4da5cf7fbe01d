#pragma once

// Video of a room on the room server: each publisher's pictures scaled to its tile size,
// VP8-encoded for low latency (libavcodec over libvpx: real-time deadline, no lag frames),
// one packet per picture in the stream rw:{R}:vid:<uid>:<pic>, which keeps only the last few
// (only its owner may write it, so the stream names the sender). Sending and reading each
// have a link and a thread of their own; a reader that falls behind skips to the newest
// picture and decodes again from the next key picture.
//
// Packet: "RV", version 1, pic, key flag, width and height (16-bit), sequence, uid and
// payload length (32-bit), all little-endian, then the VP8 payload. A packet whose header
// does not add up is dropped.

#include "sdk/roomwire/eventqueue.h"
#include "sdk/roomwire/redislink.h"
#include "sdk/roomwire/redismessages.h"
#include "sdk/roomwire/roomwire.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>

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

// What the video side needs of its frame.
class VideoHost {
public:
    virtual ~VideoHost() = default;
    // The local camera's picture (the stand-in's generated one).
    virtual void makePicture(std::vector<uint8_t> &buffer, VideoFrame &frame, unsigned sequence) = 0;
    // A decoded picture for the remote filters, when the frame plays that channel.
    virtual void deliverPicture(unsigned uid, unsigned char pic, VideoFrame &frame) = 0;
    // The local screen capture: -1 none runs (the screen is the stand-in's picture), 0 no
    // picture yet, 1 a picture copied into buffer.
    virtual int capturedScreen(std::vector<uint8_t> &buffer, VideoFrame &frame) = 0;
    virtual bool isMember(unsigned uid) = 0;
    virtual void logLine(int level, const std::string &text) = 0;
};

class RedisVideo {
public:
    explicit RedisVideo(VideoHost &host);
    ~RedisVideo();
    RedisVideo(const RedisVideo &) = delete;
    RedisVideo &operator=(const RedisVideo &) = delete;

    // The room the frame is in (room 0: none), with the credentials its links use.
    void setRoom(unsigned room, unsigned uid, const RoomServer &server);
    // Pictures sent (bit 0 camera, bit 1 screen), at the tile's size.
    void setSending(unsigned mask);
    void setTileSize(int width, int height);
    void play(unsigned uid, unsigned char pic, bool on);
    void stopAll();
    // Stops every thread; nothing is sent or delivered afterwards.
    void stop();

    // Pictures received but never decoded because a newer one came first.
    unsigned long long skipped() const { return m_skipped; }

private:
    struct Mailbox {
        VideoPacket packet;
        bool fresh = false;
        bool needKey = true; // nothing to decode against until a key picture comes
    };
    void sendTick();
    void readLoop();
    void decodeLoop();
    void receive(VideoPacket packet);
    bool openLink(RedisLink &link, const RoomServer &server, std::chrono::steady_clock::time_point *retry);

    VideoHost &m_host;

    std::mutex m_roomMutex;
    unsigned m_room = 0;
    unsigned m_uid = 0;
    RoomServer m_server;
    unsigned long long m_roomSerial = 0;

    // Sending, on the ticker's thread.
    std::atomic<unsigned> m_mask{0};
    std::atomic<int> m_tileWidth{160};
    std::atomic<int> m_tileHeight{120};
    Ticker m_sender;
    RedisLink m_sendLink;
    unsigned long long m_sendSerial = 0;
    std::chrono::steady_clock::time_point m_sendRetry;
    VideoEncoder m_encoders[2];
    std::vector<uint8_t> m_buffer;
    std::vector<uint8_t> m_screenBuffer;
    uint32_t m_sequence = 0;

    // Reading, on its own thread: the channels played and where each was read to.
    std::mutex m_playMutex;
    std::condition_variable m_playWake;
    std::set<std::pair<unsigned, unsigned char>> m_channels;
    bool m_stopping = false;
    std::thread m_reader;
    RedisLink m_readLink;

    // Decoding, on its own thread: one mailbox per sender holding only the newest packet.
    std::mutex m_videoMutex;
    std::condition_variable m_videoWake;
    bool m_videoStopping = false;
    std::map<std::pair<unsigned, unsigned char>, Mailbox> m_mailboxes;
    std::map<std::pair<unsigned, unsigned char>, std::unique_ptr<VideoDecoder>> m_decoders;
    std::thread m_decoder;

    std::atomic<unsigned long long> m_skipped{0};
    RedisWire::DropLog m_drops;
};

} // namespace RoomWire
