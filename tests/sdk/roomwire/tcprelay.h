/*
 * Forwards bytes between clients and a local server from a single poll() loop, with each client
 * paired to its own upstream connection. Bytes read from one side are queued with a due time and
 * written to the other side once that time has come. The test's thread steers the loop through
 * atomics and then writes to an eventfd, so that a sleeping poll() notices the change. Sockets and
 * queues belong to the relay thread alone until stop() has joined it. start() must succeed before
 * port() and url() are of use.
 */
#pragma once

// A TCP relay on a free loopback port in front of a server, on a thread of its own, that a
// test steers as a bad network would behave: it can hold everything (nothing forwarded in
// either direction, nothing reset: the peers only see silence), add a delay to each direction,
// or cut every connection and refuse new ones for a while.

#include <QByteArray>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class TcpRelay
{
public:
    explicit TcpRelay(uint16_t upstreamPort) : m_upstreamPort(upstreamPort) {}
    ~TcpRelay() { stop(); }
    // The relay thread works on this very object through a captured this, so it must not be
    // copied.
    TcpRelay(const TcpRelay &) = delete;
    TcpRelay &operator=(const TcpRelay &) = delete;

    // Binds to port 0 so that the kernel picks a free one, then asks getsockname which it was.
    // Port and eventfd are set before the thread starts, so run() can use them without a lock.
    bool start()
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        socklen_t length = sizeof address;
        if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
            || ::listen(m_listen, 64) != 0
            || ::getsockname(m_listen, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            return false;
        m_port = ntohs(address.sin_port);
        m_wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        m_thread = std::thread([this] { run(); });
        return true;
    }

    void stop()
    {
        // Makes a second stop(), or the destructor after an explicit one, do nothing.
        if (!m_thread.joinable())
            return;
        // The flag is set before the wake, so the woken loop finds it. The join must come before
        // the pairs are touched, since no lock guards them.
        m_stopping = true;
        wake();
        m_thread.join();
        for (Pair &p : m_pairs)
            closePair(p);
        m_pairs.clear();
        ::close(m_listen);
        ::close(m_wake);
    }

    uint16_t port() const { return m_port; }
    QByteArray url() const { return "redis://127.0.0.1:" + QByteArray::number(m_port); }

    // Nothing is read or forwarded while held; what was sent waits in the sockets.
    void setHeld(bool held)
    {
        // Takes effect from the loop's next round. Releasing needs the wake as well, because a
        // held loop sleeps without a timeout.
        m_held = held;
        wake();
    }
    // Each direction waits this long before forwarding what it read.
    void setDelay(std::chrono::milliseconds oneWay)
    {
        // Kept in microseconds, so 50 ms is stored as 50000 and a request with its reply takes
        // about 100 ms longer. Chunks already queued keep the due time they got when read.
        m_delayUs = oneWay.count() * 1000;
        wake();
    }
    // Closes every connection and, while refusing, every new one at once.
    void setCut(bool cut)
    {
        // The flag changes before the serial. A loop that sees the new serial then also refuses
        // new clients; the other way round, one could slip in after the closing and survive the
        // cut.
        m_cut = cut;
        // A counter rather than the flag alone, so that a cut undone before the loop looks still
        // closes the connections.
        if (cut)
            m_cutSerial++;
        wake();
    }
    // Connections the relay forwards now.
    int connections() const { return m_open; }
    // Whether a client has sent these bytes since the relay started (even if held or delayed).
    bool clientSent(const std::string &bytes)
    {
        // Searches what take() has read from all clients, kept as one string, so a command split
        // over two reads is still found when nothing came in between.
        std::lock_guard<std::mutex> lock(m_seenMutex);
        return m_seenFromClients.find(bytes) != std::string::npos;
    }

private:
    using Clock = std::chrono::steady_clock;
    struct Chunk {
        Clock::time_point due;
        std::string bytes;
    };
    // One client connection with its upstream twin. Each queue is named after the side it will be
    // written to.
    struct Pair {
        int down = -1; // the client's side
        int up = -1;   // the server's side
        std::deque<Chunk> toUp;
        std::deque<Chunk> toDown;
    };

    void wake()
    {
        // Before start() there is no eventfd; the setters still work then, because run() reads the
        // atomics when it begins.
        if (m_wake >= 0) {
            const uint64_t one = 1;
            [[maybe_unused]] const ssize_t written = ::write(m_wake, &one, sizeof one);
        }
    }

    static void closePair(Pair &p)
    {
        if (p.down >= 0)
            ::close(p.down);
        if (p.up >= 0)
            ::close(p.up);
        p.down = p.up = -1;
    }

    // Connects while the socket still blocks, so success or failure is known on return, and only
    // then makes it non-blocking, which take() and give() need. Returns -1 on failure with nothing
    // left open.
    int connectUpstream()
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(m_upstreamPort);
        if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
            if (fd >= 0)
                ::close(fd);
            return -1;
        }
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        // Without this, small writes could be held back by the kernel and add a delay the test did
        // not ask for.
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        return fd;
    }

    // Reads what fd holds into `to`; false once the peer closed or failed.
    bool take(int fd, std::deque<Chunk> &to, bool fromClient)
    {
        char buffer[65536];
        // Reads until the socket is empty. This relies on a non-blocking descriptor: a blocking
        // one would stall every connection on the last read.
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n > 0) {
                if (fromClient) {
                    std::lock_guard<std::mutex> lock(m_seenMutex);
                    m_seenFromClients.append(buffer, size_t(n));
                }
                // The due time is fixed at reading. If the delay drops from 200 ms to 0, a newer
                // chunk still waits behind the older one, as give() only looks at the front, so
                // the byte order holds.
                to.push_back({Clock::now() + std::chrono::microseconds(m_delayUs.load()),
                              std::string(buffer, size_t(n))});
                continue;
            }
            if (n == 0)
                return false;
            return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        }
    }

    // Writes the chunks that are due; false once the peer failed.
    static bool give(int fd, std::deque<Chunk> &from, Clock::time_point now)
    {
        while (!from.empty() && from.front().due <= now) {
            std::string &bytes = from.front().bytes;
            // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a
            // SIGPIPE that could end the test process.
            const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n < 0)
                return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
            // After a partial send the rest stays at the front with its old due time: of 10 bytes
            // with 4 sent, the other 6 go first in a later round.
            bytes.erase(0, size_t(n));
            if (!bytes.empty())
                return true;
            from.pop_front();
        }
        return true;
    }

    void run()
    {
        unsigned long long cutSeen = m_cutSerial;
        while (!m_stopping) {
            // One value for the whole round, so the poll set and the forwarding below agree even
            // if the test changes it meanwhile.
            const bool held = m_held;
            if (m_cutSerial != cutSeen) {
                cutSeen = m_cutSerial;
                for (Pair &p : m_pairs)
                    closePair(p);
                m_pairs.clear();
            }
            // Slots 0 and 1 are fixed; pair k then takes slots 2+2k for the client and 3+2k for
            // the server, an order the loop after poll() relies on.
            std::vector<pollfd> fds{{m_wake, POLLIN, 0}, {m_listen, POLLIN, 0}};
            auto next = Clock::time_point::max();
            for (Pair &p : m_pairs) {
                short down = 0, up = 0;
                if (!held) {
                    down |= POLLIN;
                    up |= POLLIN;
                    if (!p.toUp.empty()) {
                        next = std::min(next, p.toUp.front().due);
                        // Writability is asked for only when the front chunk is due. Asked
                        // earlier, an idle socket would end poll() at once and the loop would spin
                        // through the delay.
                        if (p.toUp.front().due <= Clock::now())
                            up |= POLLOUT;
                    }
                    if (!p.toDown.empty()) {
                        next = std::min(next, p.toDown.front().due);
                        if (p.toDown.front().due <= Clock::now())
                            down |= POLLOUT;
                    }
                }
                // Held: not even a hang-up is looked at (poll ignores negative descriptors).
                fds.push_back({held ? -1 : p.down, down, 0});
                fds.push_back({held ? -1 : p.up, up, 0});
            }
            // Without a queued chunk poll() waits until something happens. Otherwise the time left
            // is cut to whole milliseconds plus one: 2.7 ms becomes 3, so the loop does not wake
            // just before the chunk is due.
            int timeout = -1;
            if (next != Clock::time_point::max())
                timeout = int(std::max<long long>(
                    0, std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()).count() + 1));
            ::poll(fds.data(), fds.size(), timeout);
            if (fds[0].revents) {
                // One read resets the eventfd to zero, however many wakes were added up in it.
                uint64_t value = 0;
                [[maybe_unused]] const ssize_t got = ::read(m_wake, &value, sizeof value);
            }
            // This also runs while held: a new client gets its connection and then only silence.
            if (fds[1].revents & POLLIN) {
                for (;;) {
                    const int client = ::accept4(m_listen, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
                    if (client < 0)
                        break;
                    // A cut and an unreachable server end alike: the client's connection is
                    // accepted and closed at once.
                    const int up = m_cut ? -1 : connectUpstream();
                    if (up < 0) {
                        ::close(client);
                        continue;
                    }
                    const int on = 1;
                    ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
                    Pair p;
                    p.down = client;
                    p.up = up;
                    m_pairs.push_back(std::move(p));
                }
            }
            const auto now = Clock::now();
            size_t at = 2;
            for (auto it = m_pairs.begin(); it != m_pairs.end(); at += 2) {
                Pair &p = *it;
                bool alive = true;
                // Pairs accepted in this round lie beyond the polled slots and wait for the next
                // one. With one polled pair fds has 4 entries, so a new pair at 4 fails 5 < 4.
                if (at + 1 < fds.size() && !held) {
                    const short down = fds[at].revents;
                    const short up = fds[at + 1].revents;
                    // poll() reports hang-ups and errors unasked; the read in take() then tells
                    // remaining data from the end of the connection.
                    if (down & (POLLIN | POLLHUP | POLLERR))
                        alive = take(p.down, p.toUp, true) && alive;
                    if (up & (POLLIN | POLLHUP | POLLERR))
                        alive = take(p.up, p.toDown, false) && alive;
                    alive = give(p.up, p.toUp, now) && give(p.down, p.toDown, now) && alive;
                }
                if (!alive) {
                    closePair(p);
                    // The slot index still advances by two after an erase, since the slots follow
                    // the list as it was when polled.
                    it = m_pairs.erase(it);
                } else {
                    ++it;
                }
            }
            // Updated at the end of a round, so connections() counts a client only once its
            // upstream side is connected.
            m_open = int(m_pairs.size());
        }
    }

    const uint16_t m_upstreamPort;
    uint16_t m_port = 0;
    int m_listen = -1;
    int m_wake = -1;
    std::thread m_thread;
    // Not reset after stop(), so one relay object serves one start().
    std::atomic<bool> m_stopping{false};
    std::atomic<bool> m_held{false};
    std::atomic<bool> m_cut{false};
    std::atomic<unsigned long long> m_cutSerial{0};
    std::atomic<long long> m_delayUs{0};
    std::mutex m_seenMutex;
    std::string m_seenFromClients;
    std::atomic<int> m_open{0};
    std::list<Pair> m_pairs; // the relay thread's
};
