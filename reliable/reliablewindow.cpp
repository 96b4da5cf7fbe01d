/*
 * Turns received messages into deliveries, acknowledgements and status changes. on_recv_message
 * first handles session messages by msgid, then passes the rest, and the login reply, on by
 * channel: notifications go straight through, reliable ones pass a duplicate filter, and sequenced
 * ones are held until the numbers before them have come. A login or re-login reply sets the next
 * expected number through reset_start_seq, and a gap that stays open asks the frame for a
 * re-login. The receive state has no lock, so it belongs to one thread.
 */
#include "reliable/reliablewindow.h"

#include "reliable/commonsocket.h"
#include "reliable/reliablelog.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

namespace ReliableSdk {

CReliableWindow::CReliableWindow(ISocketHandler *socket, IMessageRecver *receiver,
                                 IReliableWindowStatusCallBack *listener, CMessageParser *parser,
                                 const Timing &timing)
    : m_socket(socket)
    , m_receiver(receiver)
    , m_listener(listener)
    , m_parser(parser)
    , m_timing(timing)
{
    memset(m_out, 0, sizeof m_out);
    memset(m_body, 0, sizeof m_body);
}

void CReliableWindow::report(unsigned status)
{
    if (m_listener)
        m_listener->on_window_status(status);
}

void CReliableWindow::deliver(uint16_t msgid, const char *body, unsigned length)
{
    if (m_receiver)
        m_receiver->on_message(msgid, body, int(length));
}

int CReliableWindow::on_recv_message(const void *data, int length)
{
    if (!data || length <= 0)
        return kRecvOk;
    MessageHeader h;
    unsigned bodyLength = 0;
    const uint16_t res =
        m_parser->parse(data, unsigned(length), h, m_body, kRecvMessageMax, &bodyLength);
    write_log(kLogPerMessage,
              "on recv message msgid:%d total_len:%d uid:%d channel:%d seq:%d buf_len:%d "
              "body_len:%d parse res:%d",
              h.msgid, int(h.length), int(h.uid), h.channel, int(h.seq), length, int(bodyLength),
              res);
    if (res == kBodyInvalid) {
        write_log(3, "on recv message dropped: malformed body");
        return kRecvOk;
    }
    m_body[bodyLength] = '\0';

    const auto *body = reinterpret_cast<const uint8_t *>(m_body);
    switch (h.msgid) {
    case kMsgReloginReply:
        m_userUid = h.uid;
        reset_start_seq(relogin_reply_start_seq(body, bodyLength));
        if (m_resyncPending) {
            // Answer to our own resync: the connection never went away, nothing to report.
            m_resyncPending = false;
        } else {
            m_status = kWindowReloginAccepted;
            report(kWindowReloginAccepted);
        }
        m_status = kWindowLoggedIn;
        // Messages still held may begin exactly at the new start: with 12 and 13 held and a start
        // of 12 both go out now, after the frame has been told of the re-login.
        deliver_in_order(false);
        return kRecvOk;
    case kMsgHeartbeatReply:
        return kRecvOk;
    case kMsgKicked:
        return kRecvKicked;
    case kMsgHelloReply:
        if (m_status != kWindowHelloSent) {
            write_log(2, "late hello reply ignored, status:%d", int(m_status));
            return kRecvOk;
        }
        // Only a body starting with the value 1 refuses; a body shorter than four bytes counts as
        // acceptance.
        if (bodyLength >= 4 && read_be32(body) == 1)
            return kRecvHelloRefused;
        m_status = kWindowHelloAccepted;
        report(kWindowHelloAccepted);
        return kRecvOk;
    case kMsgLoginReply:
        if (bodyLength < 4) {
            write_log(3, "login reply without start sequence dropped, body_len:%d",
                      int(bodyLength));
            return kRecvOk;
        }
        m_userUid = h.uid;
        // Needs the full length, so it runs before the last four bytes are cut off: a 20-byte body
        // reaches the application as 16 bytes with the NUL moved up.
        reset_start_seq(login_reply_start_seq(body, bodyLength));
        m_status = kWindowLoggedIn;
        report(kWindowLoggedIn);
        m_helloCount = 0;
        bodyLength -= 4;
        m_body[bodyLength] = '\0';
        break;
    default:
        break;
    }

    switch (h.channel) {
    case kChannelNotification:
        // The body is not logged: login replies carry the token.
        write_log(kLogPerMessage, "handle noti msgid:%d buf_len:%d", h.msgid, int(bodyLength));
        deliver(h.msgid, m_body, bodyLength);
        break;
    case kChannelReliable: {
        write_log(kLogPerMessage, "handle reliable msgid:%d seq:%d", h.msgid, int(h.seq));
        // Acknowledged before the duplicate test: a repeat may mean that the earlier ack was lost,
        // and without another the peer could go on resending.
        send_ack(h.seq, h.channel, h.uid);
        if (reliable_seen(h.seq)) {
            write_log(kLogPerMessage, "handle reliable duplicate or stale seq:%d newest:%d", int(h.seq),
                      int(m_reliableTop));
            break;
        }
        mark_reliable_seen(h.seq);
        deliver(h.msgid, m_body, bodyLength);
        break;
    }
    case kChannelSequence:
        handle_reliable_sequence(h, m_body, bodyLength);
        break;
    default:
        break;
    }
    return kRecvOk;
}

// Bit n of m_reliableBits stands for number m_reliableTop - n: with top 100 and bits 0 and 2 set,
// 100 and 98 are seen and 99 is new. Numbers too old to have a bit count as seen. The unsigned
// difference holds across the wrap: top 2 and seq 4294967295 give age 3.
bool CReliableWindow::reliable_seen(uint32_t seq) const
{
    if (!m_reliableAny || seq_before(m_reliableTop, seq))
        return false;
    const uint32_t age = m_reliableTop - seq;
    return age >= kReliableWindow || m_reliableBits.test(age);
}

// Moves the top up and shifts the bits with it: from 100 to 103 the bit of 100 goes from 0 to 3.
// Call it only after reliable_seen returned false, which keeps the index of an older number below
// kReliableWindow.
void CReliableWindow::mark_reliable_seen(uint32_t seq)
{
    if (!m_reliableAny) {
        m_reliableAny = true;
        m_reliableTop = seq;
        m_reliableBits.reset();
    } else if (seq_before(m_reliableTop, seq)) {
        const uint32_t advance = seq - m_reliableTop;
        if (advance >= kReliableWindow)
            m_reliableBits.reset();
        else
            m_reliableBits <<= advance;
        m_reliableTop = seq;
    }
    m_reliableBits.set(m_reliableTop - seq);
}

// With 5 expected, 7 and 6 are held; when 5 comes it is delivered, deliver_in_order sends 6 and 7
// after it, and 8 is expected.
void CReliableWindow::handle_reliable_sequence(const MessageHeader &h, const char *body,
                                               unsigned bodyLength)
{
    write_log(kLogPerMessage, "handle reliable sequence msgid:%d seq:%d", h.msgid, int(h.seq));
    if (seq_before(h.seq, m_startSeq)) {
        write_log(kLogPerMessage, "handle reliable sequence recvd delay msgid:%d seq:%d just ack & ignore",
                  h.msgid, int(h.seq));
        send_ack(h.seq, h.channel, h.uid);
        return;
    }
    // Finds the place that keeps the list in ascending order; deliver_in_order looks at the front
    // alone and depends on it.
    auto pos = m_held.begin();
    while (pos != m_held.end() && seq_before(pos->header.seq, h.seq))
        ++pos;
    if (pos != m_held.end() && pos->header.seq == h.seq) {
        send_ack(h.seq, h.channel, h.uid);
        return;
    }
    if (h.seq == m_startSeq) {
        // The one due next, the usual case: delivered from where it is, nothing is held.
        send_ack(h.seq, h.channel, h.uid);
        ++m_startSeq;
        deliver(h.msgid, body, bodyLength);
        deliver_in_order(true);
        return;
    }
    // Tested after the number due next has been handled, so a full list cannot turn away the
    // message that closes the gap. A limit below 1 counts as 1.
    if (m_held.size() >= size_t(std::max(1, m_timing.maxHeldMessages))) {
        // Not acknowledged, so the peer sends it again once the gap is resolved.
        write_log(1, "handle reliable sequence held list full, seq:%d expected:%d", int(h.seq),
                  int(m_startSeq));
        request_resync(now_ms());
        return;
    }
    Held held;
    held.header = h;
    held.body.assign(body, body + bodyLength);
    held.body.push_back('\0');
    held.bodyLength = bodyLength;
    m_held.insert(pos, std::move(held));
    send_ack(h.seq, h.channel, h.uid);
    deliver_in_order(false);
}

void CReliableWindow::deliver_in_order(bool progressed)
{
    while (!m_held.empty() && m_held.front().header.seq == m_startSeq) {
        Held entry = std::move(m_held.front());
        m_held.pop_front();
        ++m_startSeq;
        progressed = true;
        deliver(entry.header.msgid, entry.body.data(), entry.bodyLength);
    }
    // Into a fixed buffer (the log cuts lines at that length anyway): no allocation per message.
    char line[1024];
    size_t used = size_t(snprintf(line, sizeof line, "sequnece expected: %u, seq list :",
                                  unsigned(m_startSeq)));
    for (const Held &h : m_held) {
        if (used >= sizeof line - 1)
            break;
        // snprintf returns the length it wanted, so used may pass the end of the buffer; the test
        // at the loop's head stops before the remaining size would wrap.
        const int n = snprintf(line + used, sizeof line - used, ",%u", unsigned(h.header.seq));
        if (n < 0)
            break;
        used += size_t(n);
    }
    write_log(kLogPerMessage, "%s", line);

    // Zero means no gap. Deliveries restart the clock, but messages piling up behind the gap do
    // not: with 5 missing, 7 at 1000 ms and 8 at 4000 ms leave it at 1000, so by default check_gap
    // acts from 11000.
    if (m_held.empty())
        m_gapSinceMs = 0;
    else if (progressed || m_gapSinceMs == 0)
        m_gapSinceMs = now_ms();
}

// A start of 10 with 8, 10 and 12 held drops 8 and keeps the others; a start of 0 or 1 empties the
// list and the duplicate filter.
void CReliableWindow::reset_start_seq(uint32_t seq)
{
    if (seq > 1) {
        // A held message equal to the new start is exactly the one due next: keep it.
        m_held.remove_if([seq](const Held &h) { return seq_before(h.header.seq, seq); });
    } else {
        // A fresh session: the peer numbers both reliable channels from the start again.
        m_reliableAny = false;
        m_reliableBits.reset();
        m_held.clear();
    }
    m_startSeq = seq;
    m_gapSinceMs = m_held.empty() ? 0 : now_ms();
    write_log(0, "reset start seq:%d", int(seq));
}

void CReliableWindow::check_gap(int64_t nowMs)
{
    if (m_gapSinceMs != 0 && nowMs - m_gapSinceMs >= m_timing.gapResyncMs)
        request_resync(nowMs);
}

// Both the gap check and a full list come here, so requests are spaced by gapResyncMs. The time is
// set in resync_sent, so a request the frame turned down does not delay the next.
void CReliableWindow::request_resync(int64_t nowMs)
{
    if (m_lastResyncMs != 0 && nowMs - m_lastResyncMs < m_timing.gapResyncMs)
        return;
    write_log(1, "sequence gap persists, expected:%d held:%d, resync by re-login",
              int(m_startSeq), int(m_held.size()));
    report(kWindowResyncWanted);
}

void CReliableWindow::resync_sent(int64_t nowMs)
{
    m_resyncPending = true;
    m_lastResyncMs = nowMs;
}

std::vector<uint32_t> CReliableWindow::held_seqs() const
{
    std::vector<uint32_t> out;
    for (const Held &h : m_held)
        out.push_back(h.header.seq);
    return out;
}

// Runs on the worker without the frame's guard, so read_buffer and m_out must not be used from
// other threads.
void CReliableWindow::send_ack(uint32_t seq, uint16_t channel, uint32_t uid)
{
    ByteBuffer &b = m_parser->read_buffer();
    CMessageParser::build_ack(b, seq, channel, uid);
    memcpy(m_out, b.data(), b.length());
    if (m_socket)
        m_socket->send_message(m_out, int(b.length()));
}

void CReliableWindow::send_hello()
{
    m_status = kWindowHelloSent;
    ByteBuffer &b = m_parser->read_buffer();
    CMessageParser::build_hello(b, m_userUid);
    memcpy(m_out, b.data(), b.length());
    if (m_socket)
        m_socket->send_message(m_out, int(b.length()));
    // Time and count advance even when nothing could be sent, so the frame's update() still
    // reaches its limit and gives up.
    m_lastHelloMs = now_ms();
    ++m_helloCount;
}

} // namespace ReliableSdk
