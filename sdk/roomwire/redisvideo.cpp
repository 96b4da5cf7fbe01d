/*
 * Carries video pictures through the room server: a picture is scaled, encoded as VP8, packed
 * behind a fixed header and appended to a short stream for its uid and pic, and the viewing side
 * reads, decodes and delivers it. The work is split between a periodic send tick, a reader thread
 * and a decoder thread. The reader hands packets over in one-slot mailboxes, so a slow decoder
 * loses pictures instead of falling behind. Room, played channels and mailboxes have a mutex each;
 * where two are held together, m_playMutex is taken before m_roomMutex. The sender and the reader
 * notice a new room by its serial number.
 */
#include "sdk/roomwire/redisvideo.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include "sdk/roomwire/hub.h"
#include "sdk/roomwire/redislayout.h"
#include "sdk/roomwire/redismessages.h"

#include <hiredis/hiredis.h>

#include <algorithm>
#include <cstring>

namespace RoomWire {

namespace VideoWire {

// Low byte first, whatever the machine's own byte order: 640 (0x0280) goes out as 80 02. Bits
// above the sixteenth are dropped, so the caller keeps the value in range.
void put16(std::string &out, unsigned v)
{
    out.push_back(char(v & 0xFF));
    out.push_back(char((v >> 8) & 0xFF));
}

void put32(std::string &out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(char((v >> (8 * i)) & 0xFF));
}

// Reads back what put16 and put32 wrote, for at most 4 bytes. It does not check the length of the
// input: the caller must know that at + bytes lies inside it.
uint32_t get(const std::string &in, size_t at, int bytes)
{
    uint32_t v = 0;
    // The cast to unsigned char comes first because a plain char may be signed: a byte 0x80 would
    // otherwise widen to 0xFFFFFF80 and set all the higher bits of the result.
    for (int i = 0; i < bytes; ++i)
        v |= uint32_t(static_cast<unsigned char>(in[at + size_t(i)])) << (8 * i);
    return v;
}

// 4:2:0 pictures store colour at half size both ways, so sides are rounded down to even before
// clamping: 241 gives 240, and 9 gives 8, then 16. The result is even only as long as
// kMaxVideoSide is.
int evenSide(int side)
{
    return std::clamp(side & ~1, 16, kMaxVideoSide);
}

} // namespace VideoWire

using namespace VideoWire;

// The libav free functions take the pointer's address and null it; here that is only the deleter's
// own copy, which is enough because the unique_ptr gives up its pointer itself.
void CodecDeleter::operator()(AVCodecContext *c) const
{
    avcodec_free_context(&c);
}

void CodecDeleter::operator()(AVFrame *f) const
{
    av_frame_free(&f);
}

void CodecDeleter::operator()(AVPacket *p) const
{
    av_packet_free(&p);
}

void CodecDeleter::operator()(SwsContext *s) const
{
    sws_freeContext(s);
}

// The fields end at byte 22: magic and version in 0 to 2, pic 3, key flag 4, a zero 5, width 6,
// height 8, sequence 10, uid 14, payload length 18. unpackVideo reads these same offsets, so both
// must change together, with a new version byte if old readers are to refuse the new layout.
std::string packVideo(const VideoPacket &packet)
{
    std::string out;
    out.reserve(kVideoHeaderBytes + packet.payload.size());
    out.push_back('R');
    out.push_back('V');
    out.push_back(1);
    out.push_back(char(packet.pic));
    out.push_back(packet.key ? 1 : 0);
    out.push_back(0);
    put16(out, unsigned(packet.width));
    put16(out, unsigned(packet.height));
    put32(out, packet.sequence);
    put32(out, packet.uid);
    put32(out, uint32_t(packet.payload.size()));
    out += packet.payload;
    return out;
}

// Returns false for anything that is not exactly one well-formed packet, and writes *out only on
// success. The input comes from the network, so each size is checked before it is used.
bool unpackVideo(const std::string &bytes, VideoPacket *out)
{
    // The size test must stand first: the fixed offsets read below and the subtraction in the
    // length check both rely on at least a full header being there.
    if (bytes.size() < kVideoHeaderBytes || bytes[0] != 'R' || bytes[1] != 'V' || bytes[2] != 1)
        return false;
    VideoPacket packet;
    packet.pic = static_cast<unsigned char>(bytes[3]);
    packet.key = bytes[4] == 1;
    packet.width = int(get(bytes, 6, 2));
    packet.height = int(get(bytes, 8, 2));
    packet.sequence = get(bytes, 10, 4);
    packet.uid = get(bytes, 14, 4);
    const uint32_t length = get(bytes, 18, 4);
    // The stated length must match what follows the header exactly, so a cut-off packet and one
    // with trailing bytes are both refused: with a length of 100, only 100 bytes after the header
    // will do.
    if (packet.pic > 1 || packet.width < 2 || packet.height < 2 || packet.width > kMaxVideoSide
        || packet.height > kMaxVideoSide || length == 0 || length > kMaxVideoPayloadBytes
        || bytes.size() - kVideoHeaderBytes != length)
        return false;
    packet.payload = bytes.substr(kVideoHeaderBytes);
    *out = std::move(packet);
    return true;
}

// Drops the old encoder first and stores the new one last, so after a failure m_codec is empty and
// the next encode() tries to open again. Expects sides already passed through evenSide.
bool VideoEncoder::open(int width, int height, int fps)
{
    m_codec.reset();
    const AVCodec *codec = avcodec_find_encoder_by_name("libvpx");
    if (!codec)
        codec = avcodec_find_encoder(AV_CODEC_ID_VP8);
    if (!codec)
        return false;
    std::unique_ptr<AVCodecContext, CodecDeleter> c(avcodec_alloc_context3(codec));
    if (!c)
        return false;
    c->width = width;
    c->height = height;
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    // One tick of the time base is one picture, which is why encode() can simply count m_pts up by
    // one. A rate of 0 or less is taken as 1, since it is a divisor here.
    c->time_base = AVRational{1, std::max(1, fps)};
    c->framerate = AVRational{std::max(1, fps), 1};
    c->gop_size = std::max(1, fps); // a key picture a second lets a receiver that dropped recover
    c->max_b_frames = 0;
    // About 3 bits per pixel each second, independent of fps: 320 x 240 gives 230400 bits a
    // second. The product is computed in 64 bits because large sides would come near the limit of
    // an int.
    c->bit_rate = int64_t(width) * height * 3;
    c->thread_count = 1;
    av_opt_set(c->priv_data, "deadline", "realtime", 0);
    av_opt_set_int(c->priv_data, "cpu-used", 8, 0);
    // With no lookahead and no B-pictures, the encoder need not hold a picture back to see later
    // ones, so the packet can come out in the same encode() call that sent its picture in.
    av_opt_set_int(c->priv_data, "lag-in-frames", 0, 0);
    if (avcodec_open2(c.get(), codec, nullptr) < 0)
        return false;
    m_frame.reset(av_frame_alloc());
    m_packet.reset(av_packet_alloc());
    if (!m_frame || !m_packet)
        return false;
    m_frame->format = AV_PIX_FMT_YUV420P;
    m_frame->width = width;
    m_frame->height = height;
    if (av_frame_get_buffer(m_frame.get(), 0) < 0)
        return false;
    m_codec = std::move(c);
    m_width = width;
    m_height = height;
    m_pts = 0;
    return true;
}

// Returns true only when a packet came out. It fills payload, key and size; uid, pic and sequence
// are left to the caller. The size written is the rounded one actually encoded, not the one asked
// for.
bool VideoEncoder::encode(const VideoFrame &picture, int width, int height, int fps,
                          VideoPacket *out)
{
    if (!picture.y || !picture.u || !picture.v || picture.width < 2 || picture.height < 2)
        return false;
    width = evenSide(width);
    height = evenSide(height);
    if (!m_codec || width != m_width || height != m_height) {
        if (!open(width, height, fps))
            return false;
    }
    if (!m_scale || picture.width != m_sourceWidth || picture.height != m_sourceHeight) {
        m_scale.reset(sws_getContext(picture.width, picture.height, AV_PIX_FMT_YUV420P, width,
                                     height, AV_PIX_FMT_YUV420P, SWS_FAST_BILINEAR, nullptr,
                                     nullptr, nullptr));
        m_sourceWidth = picture.width;
        m_sourceHeight = picture.height;
    }
    // The encoder may still hold a reference to the buffer of the previous picture; this gives the
    // frame a buffer of its own in that case, so that scaling does not overwrite a picture in use.
    if (!m_scale || av_frame_make_writable(m_frame.get()) < 0)
        return false;
    const uint8_t *src[3] = {picture.y, picture.u, picture.v};
    const int strides[3] = {picture.y_stride, picture.u_stride, picture.v_stride};
    sws_scale(m_scale.get(), src, strides, 0, picture.height, m_frame->data, m_frame->linesize);
    m_frame->pts = m_pts++;
    if (avcodec_send_frame(m_codec.get(), m_frame.get()) < 0)
        return false;
    bool got = false;
    // Reads until the encoder has nothing more to give. Each packet overwrites the one before,
    // which fits the settings in open(): one picture in, at most one packet out.
    while (avcodec_receive_packet(m_codec.get(), m_packet.get()) == 0) {
        out->payload.assign(reinterpret_cast<const char *>(m_packet->data), size_t(m_packet->size));
        out->key = (m_packet->flags & AV_PKT_FLAG_KEY) != 0;
        out->width = width;
        out->height = height;
        got = true;
        av_packet_unref(m_packet.get());
    }
    return got;
}

// The planes in *out point into m_frame and are not copied, so they hold only until the next
// decode() or the decoder's end. The size comes from the decoded picture, not from the packet's
// header.
bool VideoDecoder::decode(const VideoPacket &packet, VideoFrame *out)
{
    if (!m_codec) {
        const AVCodec *codec = avcodec_find_decoder(AV_CODEC_ID_VP8);
        if (!codec)
            return false;
        std::unique_ptr<AVCodecContext, CodecDeleter> c(avcodec_alloc_context3(codec));
        if (!c)
            return false;
        c->thread_count = 1;
        if (avcodec_open2(c.get(), codec, nullptr) < 0)
            return false;
        m_frame.reset(av_frame_alloc());
        m_packet.reset(av_packet_alloc());
        if (!m_frame || !m_packet)
            return false;
        m_codec = std::move(c);
    }
    // The decoder reads a few bytes past the end: hand it a padded copy.
    std::vector<uint8_t> data(packet.payload.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    std::memcpy(data.data(), packet.payload.data(), packet.payload.size());
    m_packet->data = data.data();
    m_packet->size = int(packet.payload.size());
    const int sent = avcodec_send_packet(m_codec.get(), m_packet.get());
    // The packet only borrowed the local vector, so the pointer is cleared before any return: left
    // in place, it would dangle once the vector is gone.
    m_packet->data = nullptr;
    m_packet->size = 0;
    if (sent < 0)
        return false;
    if (avcodec_receive_frame(m_codec.get(), m_frame.get()) != 0)
        return false;
    if (m_frame->format != AV_PIX_FMT_YUV420P || m_frame->width < 2 || m_frame->height < 2)
        return false;
    out->y = m_frame->data[0];
    out->u = m_frame->data[1];
    out->v = m_frame->data[2];
    out->width = m_frame->width;
    out->height = m_frame->height;
    out->y_stride = m_frame->linesize[0];
    out->u_stride = m_frame->linesize[1];
    out->v_stride = m_frame->linesize[2];
    return true;
}

// --- the room server's video --------------------------------------------------------------

namespace {

constexpr int kVideoConnectTimeoutMs = 2000;
constexpr int kVideoRetryMs = 1000;
// How long one read waits for pictures before it looks at what is played again.
constexpr int kVideoReadBlockMs = 100;

} // namespace

// The threads start in the body, not in the initializer list, so that every member they touch has
// been constructed by then.
RedisVideo::RedisVideo(VideoHost &host) : m_host(host), m_sender([this] { sendTick(); })
{
    m_reader = std::thread([this] { readLoop(); });
    m_decoder = std::thread([this] { decodeLoop(); });
    m_sender.start();
}

RedisVideo::~RedisVideo()
{
    stop();
}

// A repeated call with the same room, uid and server changes nothing, so open links survive it.
// Any difference raises m_roomSerial, which makes the sender and the reader each reopen their own
// link at their next turn.
void RedisVideo::setRoom(unsigned room, unsigned uid, const RoomServer &server)
{
    {
        std::lock_guard<std::mutex> lock(m_roomMutex);
        if (room == m_room && uid == m_uid && server.user == m_server.user
            && server.password == m_server.password && server.host == m_server.host
            && server.port == m_server.port)
            return;
        m_room = room;
        m_uid = uid;
        m_server = server;
        ++m_roomSerial;
    }
    if (room == 0)
        stopAll();
    // The reader's wait condition reads m_room but sleeps on m_playMutex. Taking that mutex here
    // keeps the notification from falling between its check and its sleep, where it would be lost.
    // m_roomMutex is already released, as the reader takes the two in the opposite order.
    std::lock_guard<std::mutex> play(m_playMutex);
    m_playWake.notify_all();
}

// Bit 0 stands for pic 0 and bit 1 for pic 1; higher bits are cut off, so 5 becomes 1. With a mask
// of 0 the send tick returns before it touches the link.
void RedisVideo::setSending(unsigned mask)
{
    m_mask = mask & 3u;
}

void RedisVideo::setTileSize(int width, int height)
{
    if (width > 0 && height > 0) {
        m_tileWidth = width;
        m_tileHeight = height;
    }
}

// Playing the same channel twice is one entry in a set, so a single call with on = false ends it.
// The two mutexes are taken one after the other, never together.
void RedisVideo::play(unsigned uid, unsigned char pic, bool on)
{
    if (pic > 1)
        return;
    const auto channel = std::make_pair(uid, pic);
    {
        std::lock_guard<std::mutex> lock(m_playMutex);
        if (on)
            m_channels.insert(channel);
        else
            m_channels.erase(channel);
        m_playWake.notify_all();
    }
    if (!on) {
        std::lock_guard<std::mutex> video(m_videoMutex);
        m_mailboxes.erase(channel);
    }
}

void RedisVideo::stopAll()
{
    {
        std::lock_guard<std::mutex> lock(m_playMutex);
        m_channels.clear();
        m_playWake.notify_all();
    }
    std::lock_guard<std::mutex> video(m_videoMutex);
    m_mailboxes.clear();
}

// The order follows the data: sending ends first, then the reader, which fills the mailboxes, then
// the decoder, which empties them. Links, mailboxes and decoders are cleared only once the threads
// that use them have been joined. Pictures still waiting in a mailbox are discarded.
void RedisVideo::stop()
{
    m_sender.stop();
    {
        std::lock_guard<std::mutex> lock(m_playMutex);
        m_stopping = true;
        m_playWake.notify_all();
    }
    m_readLink.shutdown();
    if (m_reader.joinable())
        m_reader.join();
    {
        std::lock_guard<std::mutex> video(m_videoMutex);
        m_videoStopping = true;
        m_videoWake.notify_all();
    }
    if (m_decoder.joinable())
        m_decoder.join();
    m_sendLink.close();
    m_readLink.close();
    std::lock_guard<std::mutex> video(m_videoMutex);
    m_mailboxes.clear();
    m_decoders.clear();
}

// Sender and reader each pass a retry time of their own, so one side's failure does not hold up
// the other. Until that time a call returns false without trying; it is counted from the start of
// the failed attempt, not from its end.
bool RedisVideo::openLink(RedisLink &link, const RoomServer &server,
                          std::chrono::steady_clock::time_point *retry)
{
    const auto now = std::chrono::steady_clock::now();
    if (now < *retry)
        return false;
    std::string error;
    if (link.open(server, kVideoConnectTimeoutMs, &error) == RedisLink::Result::Ok)
        return true;
    *retry = now + std::chrono::milliseconds(kVideoRetryMs);
    unsigned long long suppressed = 0;
    if (m_drops.take(0, &suppressed))
        m_host.logLine(2, "video: " + error);
    return false;
}

void RedisVideo::sendTick()
{
    const unsigned mask = m_mask;
    if (!mask)
        return;
    unsigned room = 0;
    unsigned uid = 0;
    RoomServer server;
    unsigned long long serial = 0;
    {
        // Copies everything under the lock so that connecting and encoding, which can take long,
        // never hold up setRoom(). The serial tells later whether the open link still belongs to
        // this copy.
        std::lock_guard<std::mutex> lock(m_roomMutex);
        room = m_room;
        uid = m_uid;
        server = m_server;
        serial = m_roomSerial;
    }
    if (!room)
        return;
    if (serial != m_sendSerial || !m_sendLink.isOpen()) {
        m_sendLink.close();
        if (!openLink(m_sendLink, server, &m_sendRetry))
            return;
        // Set only after the link is open: after a failed attempt the link stays closed, and the
        // next tick tries again.
        m_sendSerial = serial;
    }
    VideoFrame picture;
    // One sequence number per tick, shared by both pics, so a tile and a screen sent together
    // carry the same number.
    m_host.makePicture(m_buffer, picture, ++m_sequence);
    const int fps = std::max(1, Hub::instance().videoRate());
    std::vector<std::vector<std::string>> commands;
    for (unsigned char pic = 0; pic < 2; ++pic) {
        if (!(mask & (1u << pic)))
            continue;
        VideoPacket packet;
        if (pic == 1) {
            // A captured screen goes at its own size (at most kMaxVideoSide, the capture's
            // limit too); the encoder's key picture a second lets a late viewer start at once.
            VideoFrame screen;
            // Three outcomes: 0 leaves the screen out of this tick, a positive value sends the
            // captured screen, and a negative one sends the made picture at tile size in its
            // place.
            const int captured = m_host.capturedScreen(m_screenBuffer, screen);
            if (captured == 0)
                continue;
            if (captured > 0) {
                if (!m_encoders[pic].encode(screen, std::min(screen.width, kMaxVideoSide),
                                            std::min(screen.height, kMaxVideoSide), fps, &packet))
                    continue;
            } else if (!m_encoders[pic].encode(picture, m_tileWidth, m_tileHeight, fps, &packet)) {
                continue;
            }
        } else if (!m_encoders[pic].encode(picture, m_tileWidth, m_tileHeight, fps, &packet)) {
            continue;
        }
        packet.uid = uid;
        packet.pic = pic;
        packet.sequence = m_sequence;
        // MAXLEN trims the stream on each append, so it never holds more than kPicturesKept
        // pictures and a viewer that falls behind loses the oldest. The "*" lets the server assign
        // the entry ids that readers use as positions.
        commands.push_back({"XADD", RedisLayout::videoKey(room, uid, pic), "MAXLEN",
                            std::to_string(RedisLayout::kPicturesKept), "*", "v", packVideo(packet)});
    }
    if (commands.empty())
        return;
    const std::vector<Reply> replies = m_sendLink.pipeline(commands);
    // A short answer means the link failed. These pictures are not sent again; the next tick opens
    // a new link and goes on with newer ones.
    if (replies.size() != commands.size()) {
        m_sendLink.close();
        return;
    }
    for (const Reply &reply : replies) {
        unsigned long long suppressed = 0;
        if (isError(reply.get()) && m_drops.take(1, &suppressed))
            m_host.logLine(2, "video: the room server refused a picture: " + replyString(reply.get()));
    }
}

// Each round copies the played channels, makes sure the link fits the room, brings the positions
// in line with the channels and then does one blocking read. Serial, room and positions are local,
// as no other thread needs them.
void RedisVideo::readLoop()
{
    using Channel = std::pair<unsigned, unsigned char>;
    unsigned long long serial = 0;
    unsigned room = 0;
    std::chrono::steady_clock::time_point retry;
    // Where each played stream was read to.
    std::map<Channel, std::string> positions;
    for (;;) {
        std::set<Channel> channels;
        RoomServer server;
        {
            std::unique_lock<std::mutex> lock(m_playMutex);
            m_playWake.wait(lock, [this] {
                if (m_stopping)
                    return true;
                std::lock_guard<std::mutex> roomLock(m_roomMutex);
                return !m_channels.empty() && m_room != 0;
            });
            if (m_stopping)
                return;
            channels = m_channels;
        }
        {
            std::lock_guard<std::mutex> lock(m_roomMutex);
            // Positions are dropped along with the link, so after a reconnect or a room change
            // each channel starts again at its newest picture instead of catching up on old ones.
            if (m_roomSerial != serial || !m_readLink.isOpen()) {
                m_readLink.close();
                positions.clear();
                serial = m_roomSerial;
                room = m_room;
                server = m_server;
            }
        }
        if (!m_readLink.isOpen()) {
            if (!openLink(m_readLink, server, &retry)) {
                std::unique_lock<std::mutex> lock(m_playMutex);
                // Only stopping ends this wait early. Other notifications, such as a newly played
                // channel, do not lead to an earlier connection attempt.
                m_playWake.wait_until(lock, retry, [this] { return m_stopping; });
                continue;
            }
        }
        for (auto it = positions.begin(); it != positions.end();) {
            if (!channels.count(it->first))
                it = positions.erase(it);
            else
                ++it;
        }
        // A channel just played starts after its newest picture.
        bool linkFailed = false;
        for (const Channel &channel : channels) {
            if (positions.count(channel))
                continue;
            Reply last = m_readLink.command(
                {"XREVRANGE", RedisLayout::videoKey(room, channel.first, channel.second), "+", "-", "COUNT", "1"});
            if (!last) {
                linkFailed = true;
                break;
            }
            std::vector<RedisWire::Entry> entries;
            RedisWire::Drop why = RedisWire::Drop::None;
            // An empty stream gets "0-0", so its very first picture is read. A real id is kept
            // rather than "$", which the server would resolve anew on each XREAD, losing pictures
            // added between two reads.
            positions[channel] = RedisWire::readEntries(last.get(), &entries, &why) && !entries.empty()
                                     ? entries.front().id
                                     : std::string("0-0");
        }
        if (linkFailed) {
            m_readLink.close();
            continue;
        }
        std::vector<std::string> args{"XREAD", "COUNT", std::to_string(RedisLayout::kPicturesKept), "BLOCK",
                                      std::to_string(kVideoReadBlockMs), "STREAMS"};
        // XREAD wants all keys first and then all ids in the same order: k1 k2 id1 id2. Both loops
        // walk the same map, which keeps each id matched to its key.
        for (const auto &p : positions)
            args.push_back(RedisLayout::videoKey(room, p.first.first, p.first.second));
        for (const auto &p : positions)
            args.push_back(p.second);
        Reply reply = m_readLink.command(args);
        if (!reply) {
            m_readLink.close();
            continue;
        }
        std::vector<RedisWire::StreamEntries> streams;
        RedisWire::Drop why = RedisWire::Drop::None;
        if (!RedisWire::readStreams(reply.get(), &streams, &why)) {
            unsigned long long suppressed = 0;
            if (m_drops.take(2, &suppressed))
                m_host.logLine(2, std::string("video: dropped a read: ") + RedisWire::dropText(why) + " "
                                      + replyString(reply.get()));
            // A refusal (credentials that stopped working) is not asked again at once.
            std::unique_lock<std::mutex> lock(m_playMutex);
            m_playWake.wait_for(lock, std::chrono::milliseconds(kVideoRetryMs), [this] { return m_stopping; });
            continue;
        }
        for (RedisWire::StreamEntries &stream : streams) {
            RedisWire::StreamName name;
            if (!RedisWire::parseStreamKey(room, stream.key, &name) || name.kind != RedisWire::StreamKind::Video)
                continue;
            const Channel channel{name.uid, name.pic};
            const auto at = positions.find(channel);
            if (at == positions.end())
                continue;
            for (RedisWire::Entry &entry : stream.entries) {
                // The position moves on before the entry is checked, so a picture that is refused
                // below is passed over once and not read again on every round.
                at->second = entry.id;
                VideoPacket packet;
                const std::string *bytes = nullptr;
                for (const auto &f : entry.fields) {
                    if (f.first == "v")
                        bytes = &f.second;
                }
                // The stream names the sender; a packet that says otherwise is not its.
                if (!bytes || !unpackVideo(*bytes, &packet) || packet.uid != name.uid
                    || packet.pic != name.pic) {
                    unsigned long long suppressed = 0;
                    if (m_drops.take(3, &suppressed))
                        m_host.logLine(2, "video: dropped a malformed picture of uid " + std::to_string(name.uid)
                                              + (suppressed ? " (and " + std::to_string(suppressed)
                                                                  + " more in the last minute)"
                                                            : std::string()));
                    continue;
                }
                if (!m_host.isMember(packet.uid)) {
                    unsigned long long suppressed = 0;
                    if (m_drops.take(4, &suppressed))
                        m_host.logLine(2, "video: dropped a picture of uid " + std::to_string(packet.uid)
                                              + ", who is not in the room");
                    continue;
                }
                receive(std::move(packet));
            }
        }
    }
}

// Example: P1 waits undecoded when P2, not a key picture, arrives. Both are skipped, m_skipped
// grows by 2, and everything up to the next key picture is skipped too. Had P2 been a key picture,
// it would have replaced P1 at once and only P1 would count.
void RedisVideo::receive(VideoPacket packet)
{
    std::lock_guard<std::mutex> video(m_videoMutex);
    const auto stream = std::make_pair(packet.uid, packet.pic);
    Mailbox &box = m_mailboxes[stream];
    if (box.fresh) {
        // The decoder has not taken the previous picture: skip it, and decode nothing until
        // the next key picture (the skipped one may have been a reference).
        ++m_skipped;
        box.fresh = false;
        box.needKey = true;
    }
    if (box.needKey && !packet.key) {
        ++m_skipped;
        return;
    }
    box.needKey = false;
    box.packet = std::move(packet);
    box.fresh = true;
    m_videoWake.notify_all();
}

void RedisVideo::decodeLoop()
{
    std::unique_lock<std::mutex> video(m_videoMutex);
    while (!m_videoStopping) {
        // The search starts from the lowest uid and pic each time, so when several mailboxes are
        // full the lower ones are served first.
        auto ready = std::find_if(m_mailboxes.begin(), m_mailboxes.end(),
                                  [](const auto &box) { return box.second.fresh; });
        if (ready == m_mailboxes.end()) {
            m_videoWake.wait(video);
            continue;
        }
        const auto stream = ready->first;
        VideoPacket packet = std::move(ready->second.packet);
        ready->second.fresh = false;
        // Decoding and delivery run without the lock so that receive() can keep filling mailboxes.
        // m_decoders needs no lock: only this thread uses it until stop() has joined it.
        video.unlock();
        std::unique_ptr<VideoDecoder> &decoder = m_decoders[stream];
        if (!decoder)
            decoder = std::make_unique<VideoDecoder>();
        VideoFrame picture;
        const bool decoded = decoder->decode(packet, &picture);
        if (decoded)
            m_host.deliverPicture(stream.first, stream.second, picture);
        video.lock();
        if (!decoded) {
            unsigned long long suppressed = 0;
            if (m_drops.take(5, &suppressed))
                m_host.logLine(2, "video: dropped a picture that does not decode");
            // Looked up again because play() or stopAll() may have erased the mailbox while the
            // lock was released; the iterator from before may no longer be valid.
            const auto box = m_mailboxes.find(stream);
            if (box != m_mailboxes.end())
                box->second.needKey = true;
            // A failed decoder may hold damaged reference pictures, so it is thrown away; the
            // channel's next packet gets a new one.
            m_decoders.erase(stream);
        }
    }
}

} // namespace RoomWire
