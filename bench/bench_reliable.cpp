// Round trips over loopback through the reliable library (send, worker, delivery callback)
// against a plain blocking TCP echo of the same message sizes, measured in the same run.

#include "base/log.h"
#include "orvane/websocket/websocketlistener.h"
#include "reliable/reliable.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include "bench/benchsmoke.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Latencies are in microseconds. perSecond is derived from their sum, so time spent between round
// trips does not lower it.
struct Result
{
    double perSecond = 0;
    double p50Us = 0;
    double p99Us = 0;
};
// Filled by finish() and read by main() for the table, under keys such as "plain/64" and
// "reliable/64".
std::map<std::string, Result> g_results;

// TCP may deliver a message in pieces, so this loops until n bytes have arrived. It returns false
// when the peer closes or recv() fails, which is how the serving loops come to an end.
bool readAll(int fd, void *buffer, size_t n)
{
    auto *p = static_cast<char *>(buffer);
    while (n > 0) {
        const ssize_t r = ::recv(fd, p, n, 0);
        if (r <= 0)
            return false;
        p += r;
        n -= size_t(r);
    }
    return true;
}

bool writeAll(int fd, const void *buffer, size_t n)
{
    const auto *p = static_cast<const char *>(buffer);
    while (n > 0) {
        // send() may take only part of the buffer, hence the loop. MSG_NOSIGNAL turns a write to a
        // closed connection into an error return; without it SIGPIPE would end the whole
        // benchmark.
        const ssize_t r = ::send(fd, p, n, MSG_NOSIGNAL);
        if (r <= 0)
            return false;
        p += r;
        n -= size_t(r);
    }
    return true;
}

// Without this, Nagle's algorithm could hold back small segments until earlier data is
// acknowledged, and the round trips would measure that delay.
void noDelay(int fd)
{
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// A loopback listener whose one connection is served by `serve` on its own thread.
class Server
{
public:
    template <typename F>
    explicit Server(F serve)
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        // The port stays zero, so the system picks a free one; getsockname() below reads back
        // which.
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listen, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
        ::listen(m_listen, 1);
        socklen_t len = sizeof addr;
        ::getsockname(m_listen, reinterpret_cast<sockaddr *>(&addr), &len);
        m_port = ntohs(addr.sin_port);
        // Started last, when the socket is already listening and m_port is set. A client may
        // connect before accept() is reached, since the connection waits in the backlog. The
        // thread holds `this`, so the object has to stay in place until the destructor joins it.
        m_thread = std::thread([this, serve] {
            const int fd = ::accept(m_listen, nullptr, nullptr);
            if (fd < 0)
                return;
            noDelay(fd);
            serve(fd);
            ::close(fd);
        });
    }
    // The shutdown wakes a thread still blocked in accept(), so the join can finish even if no
    // client came. A thread already serving ends only when its client closes, so the client side
    // must be closed before the server is destroyed.
    ~Server()
    {
        ::shutdown(m_listen, SHUT_RDWR);
        ::close(m_listen);
        m_thread.join();
    }
    uint16_t port() const { return m_port; }

private:
    int m_listen = -1;
    uint16_t m_port = 0;
    std::thread m_thread;
};

// Most significant byte first: the bytes 0, 0, 1, 4 give 260. The casts come before the shifts so
// that a high first byte is not shifted into the sign bit of an int.
uint32_t be32(const uint8_t *p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// Sixteen bytes, big-endian: four of length, two of msgid, two of channel and eight zeros. The
// length does not count its own four bytes, so a 48-byte body has length 60 and takes 64 bytes on
// the wire.
void putHeader(uint8_t *p, uint32_t length, uint16_t msgid, uint16_t channel)
{
    const uint8_t h[16] = {uint8_t(length >> 24), uint8_t(length >> 16), uint8_t(length >> 8),
                           uint8_t(length), uint8_t(msgid >> 8), uint8_t(msgid),
                           uint8_t(channel >> 8), uint8_t(channel), 0, 0, 0, 0, 0, 0, 0, 0};
    memcpy(p, h, 16);
}

// Answers the hello and echoes every application message back on channel 1.
void serveReliable(int fd)
{
    // The largest accepted message takes 4 + 16384 = 16388 bytes, which fits. Raising the limit
    // below means raising this size too.
    std::vector<uint8_t> message(16400);
    for (;;) {
        if (!readAll(fd, message.data(), 4))
            return;
        const uint32_t length = be32(message.data());
        // The length must cover the 12 header bytes after the length field and stay within the
        // buffer. Both tests come before readAll(), which would otherwise write as many bytes as
        // the sender claimed.
        if (length < 12 || length > 16384 || !readAll(fd, message.data() + 4, length))
            return;
        const uint16_t msgid = uint16_t((message[4] << 8) | message[5]);
        if (msgid == 16) {
            // Twenty bytes in all: the 16-byte header and four zero bytes of body. The length
            // field is therefore 16.
            uint8_t reply[20];
            putHeader(reply, 16, 17, 1);
            memset(reply + 16, 0, 4);
            if (!writeAll(fd, reply, sizeof reply))
                return;
        } else if (msgid >= 100) {
            // Only the header is rewritten, in place; the body from byte 16 on goes back as it
            // came. Messages with other ids below 100 are read and dropped without an answer.
            putHeader(message.data(), length, msgid, 1);
            if (!writeAll(fd, message.data(), length + 4))
                return;
        }
    }
}

// The plain protocol has no framing, so both ends must agree on the size beforehand.
void serveEcho(int fd, size_t size)
{
    std::vector<char> buffer(size);
    while (readAll(fd, buffer.data(), size) && writeAll(fd, buffer.data(), size)) {
    }
}

// Turns the library's callbacks into counters the benchmark thread can wait on. Counting, rather
// than setting a flag, means a callback that arrives before the wait starts is not missed.
class Waiter final : public IReliableEvent
{
public:
    void on_connect(int) override { signal(m_connected); }
    void on_disconnect() override {}
    void on_reconnect(int) override {}
    void on_error(int) override {}
    void on_message(unsigned short, const char *, int) override { signal(m_messages); }
    void get_heartbeat_data(char *, int, unsigned short *) override {}

    bool waitConnected() { return waitFor(m_connected, 1); }
    bool waitMessages(int n) { return waitFor(m_messages, n); }
    int messages()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_messages;
    }

private:
    void signal(int &counter)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            ++counter;
        }
        // Woken after the unlock, the waiter does not go back to sleep on the mutex.
        m_cv.notify_all();
    }
    bool waitFor(int &counter, int n)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // Gives up after five seconds and returns false, so a lost message fails the benchmark
        // instead of hanging it. The test is for at least n, so extra messages pass here.
        return m_cv.wait_for(lock, std::chrono::seconds(5), [&] { return counter >= n; });
    }
    std::mutex m_mutex;
    std::condition_variable m_cv;
    int m_connected = 0;
    int m_messages = 0;
};

void finish(benchmark::State &state, const std::string &key, std::vector<double> &latencies)
{
    state.SetItemsProcessed(int64_t(state.iterations()));
    // With no samples there is nothing to index and the total would be zero, so no result is
    // stored and the table leaves the row out.
    if (latencies.empty())
        return;
    std::sort(latencies.begin(), latencies.end());
    Result r;
    r.p50Us = latencies[latencies.size() / 2];
    // 1000 sorted samples give index 990.
    r.p99Us = latencies[std::min(latencies.size() - 1, latencies.size() * 99 / 100)];
    double total = 0;
    for (double l : latencies)
        total += l;
    // The total is in microseconds, so four round trips of 50 each are 0.0002 s and give 20000 per
    // second.
    r.perSecond = latencies.size() / (total / 1e6);
    state.counters["p50_us"] = r.p50Us;
    state.counters["p99_us"] = r.p99Us;
    g_results[key] = r;
}

void BM_PlainTcpEcho(benchmark::State &state)
{
    const size_t size = size_t(state.range(0));
    // Its destructor waits for the serving thread, which reads until the client closes. That is
    // why fd is closed on both ways out of this function.
    Server server([size](int fd) { serveEcho(fd, size); });
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(server.port());
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        state.SkipWithError("connect failed");
        ::close(fd);
        return;
    }
    noDelay(fd);
    std::vector<char> out(size, 'p'), in(size);
    std::vector<double> latencies;
    for (auto _ : state) {
        const auto start = Clock::now();
        if (!writeAll(fd, out.data(), size) || !readAll(fd, in.data(), size)) {
            state.SkipWithError("echo failed");
            break;
        }
        // The clock is read before push_back() runs, so growth of the vector is not part of any
        // sample.
        latencies.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    ::close(fd);
    finish(state, "plain/" + std::to_string(size), latencies);
}

void BM_ReliableEcho(benchmark::State &state)
{
    // The body travels with a 16-byte header: compare equal bytes on the wire.
    const size_t wire = size_t(state.range(0));
    // The size has to be above 16, or this unsigned subtraction wraps round to a huge value.
    const size_t body = wire - 16;
    Server server(serveReliable);
    Waiter events;
    // A successful return is not enough: the first send also has to wait for on_connect. Each way
    // out calls reliable_destroy() while the events object and the server still exist.
    if (reliable_init(&events, OV::logFunc, "127.0.0.1", server.port()) != 0 || !events.waitConnected()) {
        state.SkipWithError("reliable_init failed");
        reliable_destroy();
        return;
    }
    std::vector<unsigned char> out(body, 'r');
    std::vector<double> latencies;
    int received = 0;
    int sent = 0;
    for (auto _ : state) {
        ++sent;
        const auto start = Clock::now();
        // The expected count rises only when the send succeeded, because of the short circuit. The
        // third round trip waits until three messages have arrived in total.
        if (reliable_send_message(200, out.data(), unsigned(body)) != 0
            || !events.waitMessages(++received)) {
            state.SkipWithError("round trip failed");
            break;
        }
        latencies.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    reliable_destroy();
    // The wait inside the loop accepts extra messages, so only this exact comparison notices a
    // duplicate.
    if (events.messages() != sent) {
        state.SkipWithError("a message was lost or duplicated");
        return;
    }
    finish(state, "reliable/" + std::to_string(wire), latencies);
}

// Bytes on the wire, used for both registrations and for the table. It must stay above them, so
// that it is initialised before they read it.
const std::vector<int64_t> kSizes = {64, 1024, 8000};

} // namespace

// The calling thread mostly sleeps while the other side works, so its CPU time would say little;
// real time decides instead.
BENCHMARK(BM_PlainTcpEcho)->ArgsProduct({kSizes})->UseRealTime()->Apply(OV::Bench::minTime<500>);
BENCHMARK(BM_ReliableEcho)->ArgsProduct({kSizes})->UseRealTime()->Apply(OV::Bench::minTime<500>);

int main(int argc, char **argv)
{
    // The program's own log, which the library's callback writes to, as in a class.
    QCoreApplication app(argc, argv);
    // Declared before the log, so it is destroyed after it and the folder outlives the log that
    // writes there.
    QTemporaryDir logDir;
    OV::Log log;
    log.SetFilePrefix(QStringLiteral("BenchReliable"));
    log.SetLogFolder(logDir.path());
    log.SetUploaderProgram(QString());
    log.Start(QStringList());
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Stopped only after the last benchmark, because the library was given OV::logFunc as its
    // callback.
    log.Stop();

    std::printf("\nreliable vs plain TCP echo (same run; ratio > 1 means reliable is slower)\n");
    std::printf("%8s %14s %14s %10s %10s %10s\n", "bytes", "reliable msg/s", "plain msg/s",
                "rate x", "p50 x", "p99 x");
    for (int64_t size : kSizes) {
        const auto r = g_results.find("reliable/" + std::to_string(size));
        const auto p = g_results.find("plain/" + std::to_string(size));
        if (r == g_results.end() || p == g_results.end())
            continue;
        // The rate column divides plain by reliable and the latency columns divide reliable by
        // plain, so above 1 means slower in all three. Rates of 20000 plain and 10000 reliable
        // print 2.00.
        std::printf("%8lld %14.0f %14.0f %10.2f %10.2f %10.2f\n", static_cast<long long>(size),
                    r->second.perSecond, p->second.perSecond,
                    p->second.perSecond / r->second.perSecond, r->second.p50Us / p->second.p50Us,
                    r->second.p99Us / p->second.p99Us);
    }
    return 0;
}
