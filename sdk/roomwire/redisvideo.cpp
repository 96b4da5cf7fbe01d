#include "sdk/roomwire/redisvideo.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstring>

namespace RoomWire {

namespace VideoWire {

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

uint32_t get(const std::string &in, size_t at, int bytes)
{
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v |= uint32_t(static_cast<unsigned char>(in[at + size_t(i)])) << (8 * i);
    return v;
}

int evenSide(int side)
{
    return std::clamp(side & ~1, 16, kMaxVideoSide);
}

} // namespace VideoWire

using namespace VideoWire;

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

bool unpackVideo(const std::string &bytes, VideoPacket *out)
{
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
    if (packet.pic > 1 || packet.width < 2 || packet.height < 2 || packet.width > kMaxVideoSide
        || packet.height > kMaxVideoSide || length == 0 || length > kMaxVideoPayloadBytes
        || bytes.size() - kVideoHeaderBytes != length)
        return false;
    packet.payload = bytes.substr(kVideoHeaderBytes);
    *out = std::move(packet);
    return true;
}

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
    c->time_base = AVRational{1, std::max(1, fps)};
    c->framerate = AVRational{std::max(1, fps), 1};
    c->gop_size = std::max(1, fps); // a key picture a second lets a receiver that dropped recover
    c->max_b_frames = 0;
    c->bit_rate = int64_t(width) * height * 3;
    c->thread_count = 1;
    av_opt_set(c->priv_data, "deadline", "realtime", 0);
    av_opt_set_int(c->priv_data, "cpu-used", 8, 0);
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
    if (!m_scale || av_frame_make_writable(m_frame.get()) < 0)
        return false;
    const uint8_t *src[3] = {picture.y, picture.u, picture.v};
    const int strides[3] = {picture.y_stride, picture.u_stride, picture.v_stride};
    sws_scale(m_scale.get(), src, strides, 0, picture.height, m_frame->data, m_frame->linesize);
    m_frame->pts = m_pts++;
    if (avcodec_send_frame(m_codec.get(), m_frame.get()) < 0)
        return false;
    bool got = false;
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

} // namespace RoomWire
