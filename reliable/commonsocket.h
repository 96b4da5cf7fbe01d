#pragma once

#include "reliable/messageparser.h"

#include <atomic>
#include <cstdint>
#include <mutex>

namespace ReliableSdk {

enum SocketStatus : int {
    kSocketNew = 0,
    kSocketLost = 1,        // closed, waiting to be reconnected
    kSocketConnected = 2,
    kSocketReconnected = 3,
    kSocketClosed = 4,
};

// Reasons for a teardown; written to the log only.
enum TeardownReason : int {
    kTeardownShutdown = 0,
    kTeardownSendOverflow = 1,
    kTeardownPeerClosedWrap = 2,
    kTeardownRecvErrorWrap = 3,
    kTeardownPeerClosed = 4,
    kTeardownRecvError = 5,
    kTeardownSendError = 6,
    kTeardownBadLength = 7,
    kTeardownSilent = 8, // nothing heard for several heartbeat intervals
};

class ISocketHandler
{
public:
    virtual ~ISocketHandler() = default;
    virtual int send_message(const void *data, int length) = 0;
    virtual int get_status() = 0;
    virtual int get_reconnect_count() = 0;
    virtual int get_out_buf_len() = 0;
};

class ISocketStatusCallBack
{
public:
    virtual ~ISocketStatusCallBack() = default;
    virtual int on_socket_status(int status) = 0;
};

// The one TCP connection: non-blocking connect with a time-out, a send buffer, and a receive
// ring cut into whole messages by their length field. Status changes go to the listener at once,
// on the thread that made them. The send side and teardown take the guard (the frame's
// recursive critical section). The receive side is used by the worker alone and takes only its
// own lock, which teardown takes too, so that a reader never waits for a send in progress on
// another thread and never reads from a descriptor that was closed under it.
class CCommonSocket final : public ISocketHandler
{
public:
    static constexpr uint32_t kRingBytes = 65536;
    static constexpr int kSendBytes = int(kSendBufferBytes);
    static constexpr int kKeepAliveIdleS = 30;
    static constexpr int kKeepAliveIntervalS = 10;
    static constexpr int kKeepAliveCount = 3;
    static constexpr unsigned kUserTimeoutMs = 60000;

    CCommonSocket(ISocketStatusCallBack *listener, std::recursive_mutex *guard);
    ~CCommonSocket() override;
    CCommonSocket(const CCommonSocket &) = delete;
    CCommonSocket &operator=(const CCommonSocket &) = delete;

    bool connect_server(const char *host, int port, int timeoutMs);
    // While set, a connect in progress gives up within one slice of its wait.
    void set_cancel_flag(const std::atomic<bool> *flag) { m_cancel = flag; }
    static constexpr int kConnectSliceMs = 10;
    void close();
    bool send_msg(const void *data, int length);
    bool flush();
    // On entry *size is the destination's capacity; on success the size of the message copied.
    bool recv_msg(void *dest, int *size);
    // The same, for a caller that waits with wait_readable: once a read has found the socket
    // empty, no read is tried again before the wait reports bytes (a read that can only say
    // "nothing yet" costs a system call per message).
    bool recv_next(void *dest, int *size);
    bool recv_data();
    void do_destroy(bool reconnect, int reason);
    // Bytes queued but not yet taken by the kernel; read without the guard.
    bool has_pending_send() const { return m_sendLength.load(std::memory_order_relaxed) > 0; }

    // Fresh start of a connection that connect_server just made: empty buffers, no reconnect
    // state, and the given status (2 or 3), reported.
    void reset_connected(int status);
    void set_status(int status);
    // Waits until bytes can be read, queued bytes can be sent, the time-out passes, or there
    // is no socket.
    void wait_readable(int timeoutMs);

    int send_message(const void *data, int length) override;
    int get_status() override { return m_status.load(); }
    int get_reconnect_count() override { return m_reconnectCount; }
    int get_out_buf_len() override;

    const char *host() const { return m_host; }
    int port() const { return int(m_port); }
    bool reconnect_flag() const { return m_reconnectFlag; }
    int64_t last_reconnect_ms() const { return m_lastReconnectMs; }
    void note_reconnect_attempt(int64_t nowMs);
    uint32_t ring_count() const { return m_ringCount; }
    bool has_socket() const { return m_fd.load() >= 0; }
    int native_handle() const { return m_fd.load(); }

private:
    bool can_transfer() const;
    bool take_message(void *dest, int *size, bool mayRead);
    // Under m_recvGuard; a teardown it needs is left in *teardown for the caller to do after
    // the lock is released (teardown takes the guard, which a sender may hold).
    bool take_locked(void *dest, int *size, bool mayRead, int *teardown);
    bool recv_locked(int *teardown);
    void clear_send();
    void clear_recv();
    void clear_buffers();
    // Replaces the descriptor; the old one is closed while no read is running on it.
    void swap_fd(int fd);
    void destroy_if_current(int fd, int reason);
    void report(int status);

    std::atomic<int> m_fd{-1};
    const std::atomic<bool> *m_cancel = nullptr;
    uint8_t m_sendBuffer[kSendBytes];
    std::atomic<int> m_sendLength{0};
    std::mutex m_recvGuard;
    uint8_t m_ring[kRingBytes];
    uint32_t m_ringCount = 0;
    uint32_t m_ringRead = 0;
    // The last read got less than it asked for; cleared when wait_readable sees bytes.
    std::atomic<bool> m_drained{false};
    char m_host[256] = {};
    uint32_t m_port = 0;
    bool m_reconnectFlag = false;
    int m_reconnectCount = 0;
    int64_t m_lastReconnectMs = 0;
    std::atomic<int> m_status{kSocketNew};
    ISocketStatusCallBack *m_listener;
    std::recursive_mutex *m_guard;
    std::recursive_mutex m_ownGuard;
};

} // namespace ReliableSdk
