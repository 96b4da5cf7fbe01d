/*
 * Runs one IPv4 TCP connection in non-blocking mode: connects within a time limit, sends or queues
 * outgoing messages, and cuts the received bytes back into messages. A successful connect_server
 * only installs the descriptor; transfers also need a connected status, which reset_connected sets
 * after emptying the buffers. Sending and teardown hold m_guard, reading holds m_recvGuard, and
 * code that needs both takes m_guard first. A broken line or lost framing ends in do_destroy,
 * which drops buffered bytes, reports closed and then lost to the listener, and records whether a
 * reconnect is wanted.
 */
#include "reliable/commonsocket.h"

#include "reliable/hostname.h"
#include "reliable/messageparser.h"
#include "reliable/reliablelog.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ReliableSdk {

namespace {
bool would_block(int err)
{
    // EINTR belongs here because an interrupted call moved no bytes: trying again later loses
    // nothing, so it must not tear the connection down.
    return err == EAGAIN || err == EWOULDBLOCK || err == EINTR;
}

// Null selects system_resolve.
std::atomic<HostResolver> g_resolver{nullptr};

// Takes the first IPv4 result and delivers it in network byte order, because connect_server stores
// it in sockaddr_in unchanged. A custom resolver has to follow the same convention and return 0 on
// success.
int system_resolve(const char *host, uint32_t *address)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &found) != 0 || !found)
        return -1;
    *address = reinterpret_cast<sockaddr_in *>(found->ai_addr)->sin_addr.s_addr;
    freeaddrinfo(found);
    return 0;
}

// Shared by the waiting socket and the lookup thread; whichever ends last frees it.
struct Lookup
{
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    int result = -1;
    uint32_t address = 0;
    std::string host;
};

enum LookupOutcome { kLookupOk, kLookupFailed, kLookupCancelled, kLookupTimedOut };

// A lookup cannot be interrupted, so it runs on a detached thread and the caller waits in
// slices, giving up on cancel or after `timeoutMs`; a late answer is dropped.
LookupOutcome resolve_cancellable(const char *host, uint32_t *address, int timeoutMs,
                                  const std::atomic<bool> *cancel, int sliceMs)
{
    auto lookup = std::make_shared<Lookup>();
    // Copied, because after a cancel or time-out the thread may still be resolving when the
    // caller's string is gone.
    lookup->host = host;
    const HostResolver custom = g_resolver.load();
    const HostResolver resolve = custom ? custom : system_resolve;
    try {
        std::thread([lookup, resolve] {
            uint32_t found = 0;
            // Runs without the mutex, so that a slow lookup cannot keep the waiting caller from
            // checking its cancel flag.
            const int r = resolve(lookup->host.c_str(), &found);
            std::lock_guard<std::mutex> lock(lookup->mutex);
            lookup->finished = true;
            lookup->result = r;
            lookup->address = found;
            lookup->done.notify_all();
        }).detach();
    } catch (const std::system_error &) {
        // No thread could be started. Turning the exception into a failed lookup lets
        // connect_server close its new descriptor on the usual path.
        return kLookupFailed;
    }
    std::unique_lock<std::mutex> lock(lookup->mutex);
    int waited = 0;
    // The flag is tested under the mutex before each wait, so an answer that comes before the wait
    // begins is not missed. An answer already present also wins over a cancel or an expired time
    // limit.
    while (!lookup->finished) {
        if (cancel && cancel->load())
            return kLookupCancelled;
        if (waited >= timeoutMs)
            return kLookupTimedOut;
        // The last slice is trimmed to the time left: a 25 ms limit with 10 ms slices waits 10, 10
        // and 5. The minimum of 1 keeps `waited` advancing.
        const int slice = std::max(1, std::min(sliceMs, timeoutMs - waited));
        lookup->done.wait_for(lock, std::chrono::milliseconds(slice));
        waited += slice;
    }
    if (lookup->result != 0)
        return kLookupFailed;
    *address = lookup->address;
    return kLookupOk;
}
} // namespace

void set_host_resolver(HostResolver resolver)
{
    // Each lookup loads the pointer once at its start, so a change affects only lookups begun
    // afterwards.
    g_resolver.store(resolver);
}

// Neither the listener nor a supplied guard is owned; both must outlive the socket. Without a
// guard the socket uses its own, of which only the address is taken here because that member is
// constructed later.
CCommonSocket::CCommonSocket(ISocketStatusCallBack *listener, std::recursive_mutex *guard)
    : m_listener(listener)
    , m_guard(guard ? guard : &m_ownGuard)
{
    clear_buffers();
}

// Closes the descriptor without reporting a status to the listener.
CCommonSocket::~CCommonSocket()
{
    swap_fd(-1);
}

// The lock is held through ::close because the system may reuse a closed descriptor number at
// once, and a read still running could then hit an unrelated file. Must not be called with
// m_recvGuard held, as that mutex is not recursive.
void CCommonSocket::swap_fd(int fd)
{
    std::lock_guard<std::mutex> lock(m_recvGuard);
    const int old = m_fd.exchange(fd);
    if (old >= 0)
        ::close(old);
}

void CCommonSocket::report(int status)
{
    if (m_listener)
        m_listener->on_socket_status(status);
}

// The status is stored before the report, so a listener that calls get_status sees the new value.
void CCommonSocket::set_status(int status)
{
    m_status.store(status);
    report(status);
}

// Both tests are needed: after connect_server there is a descriptor but not yet a connected
// status.
bool CCommonSocket::can_transfer() const
{
    const int s = m_status.load();
    return (s == kSocketConnected || s == kSocketReconnected) && m_fd.load() >= 0;
}

void CCommonSocket::clear_send()
{
    m_sendLength.store(0);
}

// Clearing m_drained as well lets recv_next try a read on the next connection without waiting for
// wait_readable first.
void CCommonSocket::clear_recv()
{
    std::lock_guard<std::mutex> lock(m_recvGuard);
    m_ringCount = 0;
    m_ringRead = 0;
    m_drained.store(false);
}

void CCommonSocket::clear_buffers()
{
    clear_send();
    clear_recv();
}

// Makes the descriptor locally and publishes it only when connected, so the slow waits run without
// the guard. Name lookup and TCP connect each get the full timeoutMs, so with a host name the call
// can take about twice that. Failures after the null check go through close(), which also drops
// any descriptor already installed and reports kSocketClosed.
bool CCommonSocket::connect_server(const char *host, int port, int timeoutMs)
{
    if (!host) {
        write_log(0, " common socket create server ip zero");
        return false;
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_TCP);
    if (fd < 0) {
        write_log(0, " common socket new socket failed %s:%d", host, port);
        close();
        return false;
    }
    // Messages are small and latency matters more than packet count.
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // A peer that vanished is noticed by the kernel too: probes on an idle line, and an error
    // when sent bytes stay unacknowledged.
    setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &kKeepAliveIdleS, sizeof kKeepAliveIdleS);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &kKeepAliveIntervalS, sizeof kKeepAliveIntervalS);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &kKeepAliveCount, sizeof kKeepAliveCount);
    setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &kUserTimeoutMs, sizeof kUserTimeoutMs);
    // The new descriptor is not in m_fd yet, so close() cannot reach it and it has to be closed
    // here.
    auto fail = [&] {
        ::close(fd);
        close();
        return false;
    };

    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(uint16_t(port));
    // A numeric IPv4 address is used directly. Other text must pass the host name check before a
    // lookup thread is started for it.
    if (inet_pton(AF_INET, host, &addr.sin_addr) != 1) {
        if (!is_valid_host_name(host)) {
            write_log(0, " common socket invalid host:%s:%d", host, port);
            return fail();
        }
        uint32_t found = 0;
        switch (resolve_cancellable(host, &found, timeoutMs, m_cancel, kConnectSliceMs)) {
        case kLookupOk:
            break;
        case kLookupCancelled:
            write_log(0, " common socket get host by name cancelled host:%s:%d", host, port);
            return fail();
        case kLookupTimedOut:
            write_log(0, " common socket get host by name timed out host:%s:%d", host, port);
            return fail();
        case kLookupFailed:
            write_log(0, " common socket get host by name failed host:%s:%d", host, port);
            return fail();
        }
        addr.sin_addr.s_addr = found;
    }

    // A non-blocking connect may finish at once; normally it reports EINPROGRESS and the result is
    // awaited below.
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0) {
        write_log(0, " common socket connect ok %s:%d ", host, port);
    } else if (errno != EINPROGRESS) {
        write_log(0, " common socket connect server failed 1 %s:%d", host, port);
        return fail();
    } else {
        pollfd p{fd, POLLOUT, 0};
        int r = 0;
        int waited = 0;
        for (;;) {
            // Short slices let the cancel flag be noticed between polls. The lower bound of 0
            // matters because a negative time-out would make poll wait forever.
            const int slice = std::max(0, std::min(timeoutMs - waited, kConnectSliceMs));
            r = ::poll(&p, 1, slice);
            // An interrupted poll repeats its slice without counting it as waited.
            if (r < 0 && errno == EINTR)
                continue;
            if (r != 0)
                break;
            waited += slice;
            if (waited >= timeoutMs)
                break;
            if (m_cancel && m_cancel->load()) {
                write_log(0, " common socket connect cancelled %s:%d", host, port);
                return fail();
            }
        }
        write_log(0, " common socket select ret:%d %s:%d", r, host, port);
        if (r < 0) {
            write_log(0, " common socket connect server failed 2 ret:%d error:%d %s:%d", r, errno,
                      host, port);
            return fail();
        }
        if (r == 0) {
            write_log(0, " common socket connect server failed with timeout ret:%d %s:%d", r, host,
                      port);
            return fail();
        }
        int err = 0;
        socklen_t len = sizeof err;
        // Writability only says that the attempt has ended, not how. SO_ERROR tells success (0)
        // from a refused or unreachable peer.
        getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
        if (p.revents & POLLNVAL) {
            write_log(0, "common socket select exceptset ready ret:%d error:%d %s:%d", r, err,
                      host, port);
            return fail();
        }
        write_log(0, " common socket select writeset ready %s:%d", host, port);
        if (err != 0) {
            write_log(0, " common socket connect server failed error:%d %s:%d", err, host, port);
            return fail();
        }
        write_log(0, " common socket connect server success 1 %s:%d ", host, port);
    }
    write_log(0, " common socket connect server success %s:%d", host, port);

    // From here the descriptor is shared, so installing it is serialized with senders and
    // teardown.
    std::lock_guard<std::recursive_mutex> lock(*m_guard);
    swap_fd(fd);
    // A port of 0 marks that no address is stored yet. The first successful connect fills in
    // host() and port(); later ones leave them unchanged.
    if (m_port == 0) {
        strncpy(m_host, host, sizeof m_host - 1);
        m_host[sizeof m_host - 1] = '\0';
        m_port = uint32_t(port);
    }
    return true;
}

// Unlike do_destroy, this keeps the buffers and the reconnect flag and does not report
// kSocketLost.
void CCommonSocket::close()
{
    std::lock_guard<std::recursive_mutex> lock(*m_guard);
    swap_fd(-1);
    set_status(kSocketClosed);
}

// Call after connect_server has succeeded. The buffers are emptied before the status is set, so
// nothing left from an earlier stream goes out on the new one. The listener runs with the guard
// held and may call back into the socket, since the guard is recursive.
void CCommonSocket::reset_connected(int status)
{
    std::lock_guard<std::recursive_mutex> lock(*m_guard);
    clear_buffers();
    m_reconnectFlag = false;
    m_reconnectCount = 0;
    m_status.store(status);
    write_log(0, " common socket CreateSuccess status:%d", status);
    report(status);
}

// Only records the attempt; do_destroy and reset_connected set the count back to 0.
void CCommonSocket::note_reconnect_attempt(int64_t nowMs)
{
    ++m_reconnectCount;
    m_lastReconnectMs = nowMs;
}

int CCommonSocket::get_out_buf_len()
{
    return m_sendLength.load();
}

int CCommonSocket::send_message(const void *data, int length)
{
    return send_msg(data, length) ? 0 : -1;
}

// Success means that the kernel took the bytes or that they are queued, not that the peer received
// them. Holding the guard throughout keeps messages from different threads from mixing and the
// descriptor from being closed during the send.
bool CCommonSocket::send_msg(const void *data, int length)
{
    std::lock_guard<std::recursive_mutex> lock(*m_guard);
    if (!data || length <= 0 || !can_transfer())
        return false;
    // It could never fit: refusing it keeps a working connection up.
    if (length > int(kSendMessageMax)) {
        write_log(3, " common socket send msg too large:%d", length);
        return false;
    }
    const auto *bytes = static_cast<const uint8_t *>(data);
    if (m_sendLength.load() == 0) {
        // Nothing queued: straight from the caller's bytes, and only a remainder the kernel
        // did not take is copied.
        const ssize_t n = ::send(m_fd.load(), bytes, size_t(length), MSG_NOSIGNAL);
        if (n == length)
            return true;
        if (n < 0 && !would_block(errno)) {
            write_log(0, " common socket flush has error do destroy");
            do_destroy(true, kTeardownSendError);
            return false;
        }
        // If the kernel took 300 of 1000 bytes, the other 700 are queued; if it would have
        // blocked, the whole message is.
        const int sent = n > 0 ? int(n) : 0;
        memcpy(m_sendBuffer, bytes + sent, size_t(length - sent));
        m_sendLength.store(length - sent);
        return true;
    }
    // One flush is tried to make room. With 30000 bytes queued and 3000 to add, it must free at
    // least 224 of the 32776. If it cannot, the peer is not draining the line and the connection
    // is dropped, since skipping a message would leave a gap in the stream.
    if (m_sendLength.load() + length > kSendBytes) {
        flush();
        if (m_sendLength.load() + length > kSendBytes) {
            do_destroy(true, kTeardownSendOverflow);
            return false;
        }
    }
    // New bytes go behind those already queued; sending them directly would put them in the middle
    // of an unfinished message.
    const int queued = m_sendLength.load();
    memcpy(m_sendBuffer + queued, bytes, size_t(length));
    m_sendLength.store(queued + length);
    flush();
    return true;
}

// Makes one send attempt. True means that the connection still stands, not that the queue is
// empty; has_pending_send tells that.
bool CCommonSocket::flush()
{
    std::lock_guard<std::recursive_mutex> lock(*m_guard);
    if (!can_transfer())
        return false;
    const int queued = m_sendLength.load();
    if (queued == 0)
        return true;
    const ssize_t n = ::send(m_fd.load(), m_sendBuffer, size_t(queued), MSG_NOSIGNAL);
    if (n <= 0) {
        if (n == 0 || would_block(errno))
            return true;
        write_log(0, " common socket flush has error do destroy");
        do_destroy(true, kTeardownSendError);
        return false;
    }
    // The unsent rest moves to the front, so the queue starts at offset 0 for the next send. The
    // ranges can overlap, hence memmove.
    memmove(m_sendBuffer, m_sendBuffer + n, size_t(queued - n));
    m_sendLength.store(queued - int(n));
    return true;
}

bool CCommonSocket::recv_data()
{
    int teardown = -1;
    int fd;
    bool ok;
    {
        std::lock_guard<std::mutex> lock(m_recvGuard);
        // Remembered under the lock, so that the teardown below hits this connection and not a
        // newer one installed in between.
        fd = m_fd.load();
        ok = recv_locked(&teardown);
    }
    if (teardown >= 0)
        destroy_if_current(fd, teardown);
    return ok;
}

// Fills the free part of the ring with at most two reads, the second only when the first filled
// the space up to the physical end. True can also mean that nothing had arrived; false means a
// full ring, no socket, or a teardown left for the caller.
bool CCommonSocket::recv_locked(int *teardown)
{
    const int fd = m_fd.load();
    if (m_ringCount >= kRingBytes || fd < 0)
        return false;
    const uint32_t writePos = (m_ringRead + m_ringCount) % kRingBytes;
    const uint32_t freeBytes = kRingBytes - m_ringCount;
    // With m_ringRead 65000 and 500 bytes held, writing starts at 65500 and only 36 bytes fit
    // before the end. The second read may then use the 65000 free bytes at the start.
    const uint32_t first = std::min(freeBytes, kRingBytes - writePos);
    ssize_t n = ::recv(fd, m_ring + writePos, first, 0);
    if (n == 0) {
        *teardown = kTeardownPeerClosed;
        return false;
    }
    if (n < 0) {
        if (would_block(errno)) {
            m_drained.store(true);
            return true;
        }
        *teardown = kTeardownRecvError;
        return false;
    }
    // A short read shows that the kernel had no more at that moment.
    m_drained.store(uint32_t(n) < first);
    m_ringCount += uint32_t(n);
    if (uint32_t(n) == first && writePos + first == kRingBytes && m_ringCount < kRingBytes) {
        const uint32_t asked = kRingBytes - m_ringCount;
        n = ::recv(fd, m_ring, asked, 0);
        if (n == 0) {
            *teardown = kTeardownPeerClosedWrap;
            return false;
        }
        if (n < 0) {
            if (would_block(errno)) {
                m_drained.store(true);
                return true;
            }
            *teardown = kTeardownRecvErrorWrap;
            return false;
        }
        m_drained.store(uint32_t(n) < asked);
        m_ringCount += uint32_t(n);
    }
    return true;
}

bool CCommonSocket::recv_msg(void *dest, int *size)
{
    return take_message(dest, size, true);
}

// Messages already in the ring are still delivered when the socket is known to be empty; only the
// read is skipped.
bool CCommonSocket::recv_next(void *dest, int *size)
{
    return take_message(dest, size, !m_drained.load());
}

bool CCommonSocket::take_message(void *dest, int *size, bool mayRead)
{
    int teardown = -1;
    int fd;
    bool ok;
    {
        std::lock_guard<std::mutex> lock(m_recvGuard);
        fd = m_fd.load();
        ok = take_locked(dest, size, mayRead, &teardown);
    }
    if (teardown >= 0)
        destroy_if_current(fd, teardown);
    return ok;
}

// Removes one whole message, length field included, or leaves the ring position alone, so a
// partial message is looked at again from its first byte on the next call.
bool CCommonSocket::take_locked(void *dest, int *size, bool mayRead, int *teardown)
{
    if (!dest || !size || *size <= 0) {
        write_log(0, " common socket recv msg failed 1 nsize:%d", size ? *size : 0);
        return false;
    }
    const int s = m_status.load();
    if (s != kSocketConnected && s != kSocketReconnected)
        return false;
    if (m_fd.load() < 0) {
        write_log(0, " common socket recv msg failed 2");
        return false;
    }
    if (m_ringCount < kHeaderBytes && (!mayRead || !recv_locked(teardown)))
        return false;
    if (m_ringCount < kLengthFieldMin)
        return false;

    uint8_t lengthBytes[4];
    for (uint32_t i = 0; i < 4; ++i)
        lengthBytes[i] = m_ring[(m_ringRead + i) % kRingBytes];
    const uint32_t length = read_be32(lengthBytes);
    // The range is tested first, so length + 4 cannot wrap. A destination too small for the
    // message ends the connection just as a bad length does, so callers need room for
    // kRecvMessageMax bytes.
    if (length < kLengthFieldMin || length > kLengthFieldMax || length + 4 > uint32_t(*size)) {
        write_log(3, " common socket recv msg packsize invalid too small or large packsize:%ld",
                  long(length));
        // The stream has lost its framing: only a new connection can find it again.
        *teardown = kTeardownBadLength;
        return false;
    }
    const uint32_t total = length + 4;
    // A length of 100 makes 104 bytes in all. With 60 buffered, one more read is tried, and if the
    // rest has not come the message waits in the ring.
    if (m_ringCount < total && (!mayRead || !recv_locked(teardown) || m_ringCount < total)) {
        if (*teardown < 0 && has_socket())
            write_log(1, " common socket recv msg waiting the full package packsieze:%d",
                      int(length));
        return false;
    }
    uint8_t *out = static_cast<uint8_t *>(dest);
    // A message can wrap: 104 bytes from position 65500 are copied as 36 from the end and 68 from
    // the start, which leaves m_ringRead at 68.
    const uint32_t first = std::min(total, kRingBytes - m_ringRead);
    memcpy(out, m_ring + m_ringRead, first);
    if (first < total)
        memcpy(out + first, m_ring, total - first);
    *size = int(total);
    m_ringRead = (m_ringRead + total) % kRingBytes;
    m_ringCount -= total;
    return true;
}

// Runs under the guard from start to end, so no send can slip in between closing the descriptor
// and clearing the buffers. The caller must not hold m_recvGuard, which swap_fd and clear_recv
// take.
void CCommonSocket::do_destroy(bool reconnect, int reason)
{
    std::lock_guard<std::recursive_mutex> lock(*m_guard);
    write_log(0, " common socket do destroy reconnect:%d counter:%d socket_status:%d",
              reconnect ? 1 : 0, reason, m_status.load());
    swap_fd(-1);
    // Half-sent bytes and a partial message belong to the old stream; carried over they would
    // corrupt the framing of the next connection.
    clear_buffers();
    set_status(kSocketClosed);
    write_log(0, " common socket do destroy 2 reconnect:%d socket_status:%d", reconnect ? 1 : 0,
              m_status.load());
    // Set before kSocketLost is reported, so a listener reacting to that status already finds the
    // right flag.
    m_reconnectFlag = reconnect;
    set_status(kSocketLost);
    write_log(0, " common socket do destroy 3 reconnect:%d socket_status:%d", reconnect ? 1 : 0,
              m_status.load());
    m_reconnectCount = 0;
}

// Does nothing when the descriptor has changed since the failed read, so an old error does not end
// a new connection.
void CCommonSocket::destroy_if_current(int fd, int reason)
{
    std::lock_guard<std::recursive_mutex> lock(*m_guard);
    // A sender that failed on the same broken line may have torn it down meanwhile.
    if (m_fd.load() == fd)
        do_destroy(true, reason);
}

void CCommonSocket::wait_readable(int timeoutMs)
{
    const int fd = m_fd.load();
    // Without a socket the call still sleeps for the time-out, which keeps a polling loop from
    // spinning.
    if (fd < 0) {
        ::poll(nullptr, 0, timeoutMs);
        return;
    }
    // Bytes the kernel refused wait for room, not for the next read or the idle interval.
    const short events = short(POLLIN | (has_pending_send() ? POLLOUT : 0));
    pollfd p{fd, events, 0};
    // Errors and hang-ups count as readable too, so the next recv_next reads and finds the
    // failure. Room to send alone leaves m_drained as it is.
    if (::poll(&p, 1, timeoutMs) > 0 && (p.revents & ~POLLOUT))
        m_drained.store(false);
}

} // namespace ReliableSdk
