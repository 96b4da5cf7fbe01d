#pragma once

#include "reliable/messageparser.h"
#include "reliable/reliable.h"

#include <bitset>
#include <cstdint>
#include <list>
#include <memory>
#include <vector>

namespace ReliableSdk {

class ISocketHandler;

class IMessageRecver
{
public:
    virtual ~IMessageRecver() = default;
    virtual int on_message(unsigned short msgid, const char *data, int length) = 0;
};

enum WindowStatus : unsigned {
    kWindowHelloSent = 1,
    kWindowHelloAccepted = 2,
    kWindowReloginSent = 3,
    kWindowReloginAccepted = 4,
    kWindowLoggedIn = 5,
    // Not a state: asks the frame for a re-login because a channel-3 gap does not close.
    kWindowResyncWanted = 6,
};

class IReliableWindowStatusCallBack
{
public:
    virtual ~IReliableWindowStatusCallBack() = default;
    virtual int on_window_status(unsigned status) = 0;
};

// Serial-number order of 32-bit sequence numbers: `a` comes before `b` even across the wrap
// from 0xffffffff to 0.
inline bool seq_before(uint32_t a, uint32_t b)
{
    return int32_t(a - b) < 0;
}

enum RecvResult : int {
    kRecvOk = 0,
    kRecvKicked = 1,
    kRecvHelloRefused = 2,
};

// Decides what happens to each received message: answers the library's control messages,
// acknowledges the reliable channels, drops channel-2 duplicates and holds channel-3 messages
// back until the gap before them closes. Worker thread only.
class CReliableWindow final
{
public:
    CReliableWindow(ISocketHandler *socket, IMessageRecver *receiver,
                    IReliableWindowStatusCallBack *listener, CMessageParser *parser,
                    const Timing &timing);
    CReliableWindow(const CReliableWindow &) = delete;
    CReliableWindow &operator=(const CReliableWindow &) = delete;

    int on_recv_message(const void *data, int length);
    void send_hello();
    void send_ack(uint32_t seq, uint16_t channel, uint32_t uid);
    void reset_start_seq(uint32_t seq);
    // Called every worker step: asks for a resync when a gap stayed open too long.
    void check_gap(int64_t nowMs);
    // The frame sent the re-login that answers kWindowResyncWanted.
    void resync_sent(int64_t nowMs);

    void set_status(unsigned status) { m_status = status; }
    unsigned status() const { return m_status; }
    uint32_t start_seq() const { return m_startSeq; }
    uint32_t user_uid() const { return m_userUid; }
    uint32_t take_send_seq() { return m_sendCounter++; }
    uint32_t send_counter() const { return m_sendCounter; }
    int64_t last_hello_ms() const { return m_lastHelloMs; }
    int hello_count() const { return m_helloCount; }
    // Channel 2: the newest sequence number delivered, and whether `seq` counts as seen (a
    // number older than the window counts as seen, so it is never delivered twice).
    static constexpr uint32_t kReliableWindow = 1024;
    uint32_t reliable_top() const { return m_reliableTop; }
    bool reliable_seen(uint32_t seq) const;
    std::vector<uint32_t> held_seqs() const;

private:
    struct Held
    {
        MessageHeader header;
        std::vector<char> body; // body bytes plus a NUL
        unsigned bodyLength = 0;
    };

    void mark_reliable_seen(uint32_t seq);
    void handle_reliable_sequence(const MessageHeader &header, const char *body,
                                  unsigned bodyLength);
    // Hands out held messages that are now due; `progressed` when one was just delivered.
    void deliver_in_order(bool progressed);
    void deliver(uint16_t msgid, const char *body, unsigned length);
    void report(unsigned status);
    void request_resync(int64_t nowMs);

    ISocketHandler *m_socket;
    IMessageRecver *m_receiver;
    IReliableWindowStatusCallBack *m_listener;
    uint32_t m_startSeq = 1;
    uint32_t m_userUid = 0;
    unsigned m_status = 0;
    uint32_t m_sendCounter = 1;
    int64_t m_lastHelloMs = 0;
    int m_helloCount = 0;
    bool m_reliableAny = false;
    uint32_t m_reliableTop = 0;
    std::bitset<kReliableWindow> m_reliableBits; // bit i: m_reliableTop - i was delivered
    std::list<Held> m_held;
    CMessageParser *m_parser;
    Timing m_timing;
    int64_t m_gapSinceMs = 0;      // when the oldest open gap appeared; 0 without one
    int64_t m_lastResyncMs = 0;
    bool m_resyncPending = false;
    char m_out[kRecvMessageMax];
    char m_body[kRecvMessageMax + 1];
};

} // namespace ReliableSdk
