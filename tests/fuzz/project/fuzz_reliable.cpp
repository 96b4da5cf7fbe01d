// The reliable library's receive path as the worker runs it: bytes from the server arrive
// over a real loopback connection in chunks cut wherever the input says, the socket's ring
// cuts them into messages, and the delivery window acknowledges, de-duplicates and orders
// them. Optionally a filler stream first moves the ring's read position near its end, so the
// input's messages straddle the wrap-around.
//
// Input: byte 0 = options (bit 7: filler; bit 6: framed; bits 0-5: filler shortfall in
// 16-byte messages). Raw: then chunks of [length byte][bytes], each written to the connection
// in one piece. Framed: records [split][channel][msgid:2][uid][seq:2][body length:2][body],
// from which the harness builds messages with a true length field, then writes the stream cut
// after each record's split byte count (0: to the end of the next message), so the fuzzer
// reaches the window's logic and long messages across the ring's end.

#include "reliable/commonsocket.h"
#include "reliable/messageparser.h"
#include "reliable/reliablewindow.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

using namespace ReliableSdk;

namespace {

struct Receiver final : IMessageRecver
{
    unsigned delivered = 0;
    int on_message(unsigned short, const char *data, int length) override
    {
        // The window promises a NUL after every body it delivers.
        if (length < 0 || (length > 0 && !data) || (data && data[length] != '\0'))
            __builtin_trap();
        ++delivered;
        return 0;
    }
};

struct StatusSink final : IReliableWindowStatusCallBack
{
    int on_window_status(unsigned) override { return 0; }
};

int listener(int *port)
{
    static int fd = -1;
    static int boundPort = 0;
    if (fd < 0) {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&addr), len) != 0
            || ::listen(fd, 8) != 0
            || ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len) != 0)
            std::abort();
        boundPort = ntohs(addr.sin_port);
    }
    *port = boundPort;
    return fd;
}

void writeAll(int fd, const uint8_t *data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        data += n;
        size -= size_t(n);
    }
}

// Messages the window passes on unanswered: notification channel, an application id.
std::vector<uint8_t> fillerMessage(uint32_t totalBytes)
{
    std::vector<uint8_t> m(totalBytes, 'x');
    const uint32_t length = totalBytes - 4;
    m[0] = uint8_t(length >> 24);
    m[1] = uint8_t(length >> 16);
    m[2] = uint8_t(length >> 8);
    m[3] = uint8_t(length);
    m[4] = 0;
    m[5] = 200; // msgid
    m[6] = 0;
    m[7] = kChannelNotification;
    std::memset(m.data() + 8, 0, 8); // uid, seq
    return m;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    int port = 0;
    const int server = listener(&port);
    std::recursive_mutex guard;
    CCommonSocket socket(nullptr, &guard);
    if (!socket.connect_server("127.0.0.1", port, 1000))
        std::abort();
    const int peer = ::accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
    if (peer < 0)
        std::abort();
    // Reset on close: no TIME_WAIT left behind by millions of connections.
    const linger hard{1, 0};
    setsockopt(peer, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    socket.reset_connected(kSocketConnected);

    CMessageParser parser;
    Receiver receiver;
    StatusSink status;
    Timing timing;
    timing.maxHeldMessages = 16;
    CReliableWindow window(&socket, &receiver, &status, &parser, timing);
    window.set_status(kWindowLoggedIn);

    std::vector<char> incoming(kRecvMessageMax);
    int64_t clock = 1;
    // Called after each write: the bytes are on their way, so the wait ends at once.
    auto drain = [&] {
        socket.wait_readable(200);
        for (;;) {
            int got = int(incoming.size());
            if (!socket.recv_msg(incoming.data(), &got))
                break;
            window.on_recv_message(incoming.data(), got);
        }
        window.check_gap(clock += 4000);
    };

    const uint8_t options = data[0];
    if (options & 0x80) {
        // 6 large messages and small ones up to the ring size, less the shortfall.
        const uint32_t ring = CCommonSocket::kRingBytes;
        uint32_t remaining = ring - 16u * (options & 0x3f);
        const std::vector<uint8_t> big = fillerMessage(kRecvMessageMax);
        const std::vector<uint8_t> small = fillerMessage(16);
        while (remaining >= big.size() + 16) {
            writeAll(peer, big.data(), big.size());
            drain();
            remaining -= uint32_t(big.size());
        }
        while (remaining >= 16) {
            writeAll(peer, small.data(), small.size());
            remaining -= 16;
        }
        drain();
    }
    size_t pos = 1;
    if (options & 0x40) {
        std::vector<uint8_t> stream;
        std::vector<size_t> cuts;
        auto take = [&](size_t n) {
            uint32_t v = 0;
            for (size_t i = 0; i < n; ++i)
                v = (v << 8) | (pos < size ? data[pos++] : 0);
            return v;
        };
        while (pos < size) {
            const uint32_t split = take(1);
            const uint32_t channel = take(1) % 4;
            const uint32_t msgid = take(2);
            const uint32_t uid = take(1);
            const uint32_t seq = take(2);
            const uint32_t wanted = take(2) % (kRecvMessageMax - 16);
            const uint32_t body = uint32_t(std::min<size_t>(wanted, size - pos));
            const uint32_t length = 12 + body;
            const uint8_t head[16] = {uint8_t(length >> 24), uint8_t(length >> 16), uint8_t(length >> 8),
                                      uint8_t(length), uint8_t(msgid >> 8), uint8_t(msgid), 0,
                                      uint8_t(channel), 0, 0, 0, uint8_t(uid), 0, 0,
                                      uint8_t(seq >> 8), uint8_t(seq)};
            stream.insert(stream.end(), head, head + 16);
            stream.insert(stream.end(), data + pos, data + pos + body);
            pos += body;
            cuts.push_back(split ? split : 16 + body);
        }
        size_t at = 0;
        for (size_t i = 0; at < stream.size() && socket.has_socket(); ++i) {
            const size_t chunk = std::min(cuts.empty() ? stream.size() : cuts[i % cuts.size()],
                                          stream.size() - at);
            writeAll(peer, stream.data() + at, chunk);
            at += chunk;
            drain();
        }
        pos = size;
    }
    while (pos < size && socket.has_socket()) {
        const size_t chunk = std::min<size_t>(data[pos], size - pos - 1);
        ++pos;
        if (chunk == 0)
            continue;
        writeAll(peer, data + pos, chunk);
        pos += chunk;
        drain();
    }
    ::close(peer);
    socket.close();
    return 0;
}
