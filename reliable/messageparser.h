#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ReliableSdk {

// Wire constants: a 16-byte header (length, msgid, channel, uid, seq; big-endian) and a body.
enum : uint32_t {
    kHeaderBytes = 16,
    kLengthFieldMin = 12,     // an empty body
    kLengthFieldMax = 16384,
    // The largest whole message the format allows (length field included): what the frame
    // receives, so no valid message from the server is refused.
    kMessageBytesMax = kLengthFieldMax + 4,
    kRecvMessageMax = kMessageBytesMax,
    // What we send stays within what a server built to the same format takes: a body that
    // fits its 10240-byte receive buffer, a message that fits its peer's 8192-byte send
    // buffer. A larger one would make such a server drop the connection, and the message
    // would go out again after every reconnect.
    kSendBodyMax = 10240 - kHeaderBytes,
    kSendMessageMax = 8192,
    kSendBufferBytes = 2 * kMessageBytesMax,
    kBodyInvalid = 0xffff,
};

enum MsgId : uint16_t {
    kMsgAck = 10,
    kMsgRelogin = 11,
    kMsgReloginReply = 12,
    kMsgHeartbeat = 13,
    kMsgHeartbeatReply = 14,
    kMsgKicked = 15,
    kMsgHello = 16,
    kMsgHelloReply = 17,
    kMsgLoginReply = 101,
};

enum Channel : uint16_t {
    kChannelNotification = 1,
    kChannelReliable = 2,
    kChannelSequence = 3,
};

struct MessageHeader
{
    uint32_t length = 0;
    uint16_t msgid = 0;
    uint16_t channel = 0;
    uint32_t uid = 0;
    uint32_t seq = 0;
};

// Growable byte buffer with big-endian writers and readers. Readers yield 0 when fewer bytes
// than needed remain, so a short message reads as zero fields instead of past its end.
class ByteBuffer
{
public:
    ByteBuffer();

    void reset();
    void write_u16(uint16_t value);
    void write_u32(uint32_t value);
    void write_bytes(const void *data, size_t length);
    // 2-byte length, then the bytes; longer texts are cut to 65535 bytes.
    void write_string(const void *data, size_t length);

    uint16_t read_u16();
    uint32_t read_u32();

    const uint8_t *data() const { return m_data.data(); }
    size_t length() const { return m_length; }
    size_t read_pos() const { return m_readPos; }
    size_t capacity() const { return m_data.size(); }

private:
    void reserve_more(size_t extra);

    std::vector<uint8_t> m_data;
    size_t m_length = 0;
    size_t m_readPos = 0;
};

class CMessageParser
{
public:
    // Reads the header, copies the body (length - 12 bytes) to the destination and returns the
    // body length. Returns kBodyInvalid and copies
    // nothing when the body is shorter than announced, when the length field is below 12, or
    // when the body would not fit the destination.
    uint16_t parse(const void *data, unsigned length, MessageHeader &header, void *bodyDest,
                   unsigned bodyCapacity, unsigned *bodyLength);

    static void write_u16(ByteBuffer &buffer, uint16_t value) { buffer.write_u16(value); }
    static void write_u32(ByteBuffer &buffer, uint32_t value) { buffer.write_u32(value); }
    static void write_string(ByteBuffer &buffer, const void *data, size_t length)
    {
        buffer.write_string(data, length);
    }

    // Builders; each resets the buffer and leaves one whole message in it.
    static void build_ack(ByteBuffer &buffer, uint32_t seq, uint16_t channel, uint32_t uid);
    static void build_hello(ByteBuffer &buffer, uint32_t uid);
    static void build_relogin(ByteBuffer &buffer, uint32_t uid, const void *token,
                              size_t tokenLength);
    static void build_heartbeat(ByteBuffer &buffer, uint32_t uid, const void *token,
                                size_t tokenLength, const void *data, size_t dataLength);
    static void build_app_message(ByteBuffer &buffer, uint16_t msgid, uint32_t seq,
                                  const void *body, size_t bodyLength);

    ByteBuffer &read_buffer() { return m_readBuffer; }
    ByteBuffer &write_buffer() { return m_writeBuffer; }

private:
    ByteBuffer m_readBuffer;
    ByteBuffer m_writeBuffer;
};

// Start sequence of a login reply body (its last 4 bytes) and of a re-login reply body (its
// second word); 0 when the body is too short.
uint32_t login_reply_start_seq(const uint8_t *body, size_t length);
uint32_t relogin_reply_start_seq(const uint8_t *body, size_t length);

uint32_t read_be32(const uint8_t *p);

} // namespace ReliableSdk
