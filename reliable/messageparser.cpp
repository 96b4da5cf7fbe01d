/*
 * Converts between messages and their big-endian bytes. The builders write a header and then the
 * fields of one message into a ByteBuffer, while parse reads a received message in place and
 * copies its body out. The length field counts what follows it, so an empty message announces 12
 * and takes 16 bytes; each builder has to compute this number to match what it writes.
 */
#include "reliable/messageparser.h"

#include <cstring>

namespace ReliableSdk {

ByteBuffer::ByteBuffer()
    : m_data(1024, 0)
{
}

void ByteBuffer::reset()
{
    m_length = 0;
    m_readPos = 0;
}

// Doubles until the data fits: 1000 bytes held plus 100 more grow 1024 to 2048. The starting size
// must not be 0, or doubling would never end.
void ByteBuffer::reserve_more(size_t extra)
{
    size_t capacity = m_data.size();
    while (capacity < m_length + extra)
        capacity *= 2;
    if (capacity != m_data.size())
        m_data.resize(capacity, 0);
}

void ByteBuffer::write_u16(uint16_t value)
{
    const uint8_t bytes[2] = {uint8_t(value >> 8), uint8_t(value)};
    write_bytes(bytes, 2);
}

void ByteBuffer::write_u32(uint32_t value)
{
    const uint8_t bytes[4] = {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8),
                              uint8_t(value)};
    write_bytes(bytes, 4);
}

void ByteBuffer::write_bytes(const void *data, size_t length)
{
    // An empty write returns before memcpy, so the pointer may be null then.
    if (length == 0)
        return;
    reserve_more(length);
    memcpy(m_data.data() + m_length, data, length);
    m_length += length;
}

void ByteBuffer::write_string(const void *data, size_t length)
{
    if (length > 0xffff)
        length = 0xffff;
    write_u16(uint16_t(length));
    write_bytes(data, length);
}

uint16_t ByteBuffer::read_u16()
{
    // The read position never passes m_length, so the unsigned subtraction cannot wrap. A read
    // that comes up short leaves the position where it was.
    if (m_length - m_readPos < 2)
        return 0;
    const uint8_t *p = m_data.data() + m_readPos;
    m_readPos += 2;
    return uint16_t((p[0] << 8) | p[1]);
}

uint32_t ByteBuffer::read_u32()
{
    if (m_length - m_readPos < 4)
        return 0;
    const uint32_t value = read_be32(m_data.data() + m_readPos);
    m_readPos += 4;
    return value;
}

uint32_t read_be32(const uint8_t *p)
{
    // Each byte is widened before its shift; as a plain int, a first byte of 0x80 or more would
    // overflow at 24 bits.
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

uint16_t CMessageParser::parse(const void *data, unsigned length, MessageHeader &header,
                               void *bodyDest, unsigned bodyCapacity, unsigned *bodyLength)
{
    // Read in place: a header field cut short by the end of the message reads as 0.
    const auto *p = static_cast<const uint8_t *>(data);
    const unsigned n = p ? length : 0;
    auto u16 = [&](unsigned at) { return at + 2 <= n ? uint16_t((p[at] << 8) | p[at + 1]) : 0; };
    auto u32 = [&](unsigned at) { return at + 4 <= n ? read_be32(p + at) : 0u; };
    header.length = u32(0);
    header.msgid = u16(4);
    header.channel = u16(6);
    header.uid = u32(8);
    header.seq = u32(12);
    if (bodyLength)
        *bodyLength = 0;
    if (header.length < kLengthFieldMin)
        return kBodyInvalid;
    // A length of 20 means an 8-byte body, so at least 24 bytes must be present; extra bytes are
    // ignored. The header is filled in even when the body is refused.
    const uint32_t body = header.length - kLengthFieldMin;
    const size_t present = n > kHeaderBytes ? n - kHeaderBytes : 0;
    // The last test keeps a real body length from being mistaken for kBodyInvalid or cut by the
    // 16-bit return type.
    if (present < body || body > bodyCapacity || body >= kBodyInvalid)
        return kBodyInvalid;
    if (body > 0)
        memcpy(bodyDest, p + kHeaderBytes, body);
    if (bodyLength)
        *bodyLength = body;
    return uint16_t(body);
}

namespace {
void write_head(ByteBuffer &b, uint32_t length, uint16_t msgid, uint16_t channel, uint32_t uid,
                uint32_t seq)
{
    b.reset();
    b.write_u32(length);
    b.write_u16(msgid);
    b.write_u16(channel);
    b.write_u32(uid);
    b.write_u32(seq);
}
} // namespace

void CMessageParser::build_ack(ByteBuffer &b, uint32_t seq, uint16_t channel, uint32_t uid)
{
    // 18 is the 12 header bytes after the length field plus 4 for seq and 2 for channel.
    write_head(b, 18, kMsgAck, channel, uid, seq);
    b.write_u32(seq);
    b.write_u16(channel);
}

void CMessageParser::build_hello(ByteBuffer &b, uint32_t uid)
{
    write_head(b, 20, kMsgHello, kChannelNotification, uid, 0);
    b.write_u32(1);
    b.write_u32(0);
}

void CMessageParser::build_relogin(ByteBuffer &b, uint32_t uid, const void *token,
                                   size_t tokenLength)
{
    // 18 covers the 12 header bytes, the uid and the 2-byte length in front of the token.
    write_head(b, uint32_t(18 + tokenLength), kMsgRelogin, kChannelNotification, uid, 0);
    b.write_u32(uid);
    b.write_string(token, tokenLength);
}

void CMessageParser::build_heartbeat(ByteBuffer &b, uint32_t uid, const void *token,
                                     size_t tokenLength, const void *data, size_t dataLength)
{
    // Two strings mean two length prefixes, hence 20. A 5-byte token and 3 bytes of data announce
    // 28 and make a 32-byte message.
    write_head(b, uint32_t(20 + tokenLength + dataLength), kMsgHeartbeat, kChannelNotification,
               uid, 0);
    b.write_u32(uid);
    b.write_string(token, tokenLength);
    b.write_string(data, dataLength);
}

void CMessageParser::build_app_message(ByteBuffer &b, uint16_t msgid, uint32_t seq,
                                       const void *body, size_t bodyLength)
{
    write_head(b, uint32_t(12 + bodyLength), msgid, kChannelNotification, 0, seq);
    b.write_bytes(body, bodyLength);
}

uint32_t login_reply_start_seq(const uint8_t *body, size_t length)
{
    return length < 4 ? 0 : read_be32(body + length - 4);
}

uint32_t relogin_reply_start_seq(const uint8_t *body, size_t length)
{
    return length < 8 ? 0 : read_be32(body + 4);
}

} // namespace ReliableSdk
