// The request thread against libcurl's multi interface driven directly, both talking to the
// same in-process HTTP server on 127.0.0.1: requests per second and time per batch at 1, 10
// and 100 concurrent requests, and the CPU the request thread uses while idle.
#include "orvane/http/globalnetworkmanager.h"
#include "orvane/http/httpreply.h"
#include "orvane/http/httprequest.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QStandardPaths>

#include <benchmark/benchmark.h>
#include "bench/benchsmoke.h"
#include <curl/curl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

// Answers every request with a small JSON body and closes, as the services do.
class TinyServer
{
public:
    // Binds to port 0, so the kernel picks a free port and runs do not collide on a fixed one;
    // getsockname then tells which port it was.
    TinyServer()
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        int on = 1;
        ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listen, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
        ::listen(m_listen, 512);
        socklen_t len = sizeof addr;
        ::getsockname(m_listen, reinterpret_cast<sockaddr *>(&addr), &len);
        m_port = ntohs(addr.sin_port);
        // Started last, because serve reads m_listen at once and the socket must already be
        // listening.
        m_thread = std::thread([this] { serve(); });
    }
    // The flag is seen within one poll timeout, about 50 ms. The socket is closed only after the
    // join, so the thread does not poll a closed descriptor.
    ~TinyServer()
    {
        m_stop = true;
        m_thread.join();
        ::close(m_listen);
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/bench"; }

private:
    // Handles one connection at a time. With 100 concurrent requests the others wait in the listen
    // backlog, so both clients measured here share the same limit on the server side.
    void serve()
    {
        // Content-Length counts the 20 bytes of the body including its newline. The write below
        // sends sizeof reply - 1 bytes to leave out the terminating null.
        static const char reply[] = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                                    "Content-Length: 20\r\nConnection: close\r\n\r\n{\"code\":0,\"msg\":\"\"}\n";
        while (!m_stop) {
            // The timeout is what lets the loop look at m_stop again when no client connects.
            pollfd pfd{m_listen, POLLIN, 0};
            if (::poll(&pfd, 1, 50) <= 0)
                continue;
            const int fd = ::accept(m_listen, nullptr, nullptr);
            if (fd < 0)
                continue;
            std::string request;
            char buffer[4096];
            // Headers may arrive in several reads. Searching the collected text, not the last
            // buffer, also finds a blank line that is split between two reads.
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t n = ::read(fd, buffer, sizeof buffer);
                if (n <= 0)
                    break;
                request.append(buffer, size_t(n));
            }
            ssize_t ignored = ::write(fd, reply, sizeof reply - 1);
            (void)ignored;
            ::close(fd);
        }
    }

    int m_listen = -1;
    int m_port = 0;
    // Atomic because the destructor sets it on one thread while serve reads it on another.
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

TinyServer *g_server = nullptr;
// Filled by RatioReporter under the benchmark's full name. The times are in the unit the benchmark
// was registered with, microseconds per batch for the two clients; names ending in "/cpu" hold CPU
// milliseconds per second.
std::map<std::string, double> g_secondsPerBatch;

// Starts a whole batch of requests, then runs a local event loop until the last one has finished;
// one iteration is one batch.
void BM_RequestThread(benchmark::State &state)
{
    const int concurrent = int(state.range(0));
    OV::GlobalNetworkManager *manager = OV::GlobalNetworkManager::instance();
    OV::HttpRequest request;
    request.setUrl(QString::fromStdString(g_server->url()));
    for (auto _ : state) {
        // The loop is the connection's context object, so the lambda runs on this thread and
        // pending needs no lock.
        int pending = concurrent;
        QEventLoop loop;
        for (int i = 0; i < concurrent; ++i) {
            // The count relies on finished being emitted after the connect below; a signal sent
            // earlier would leave pending above 0 and the loop waiting.
            OV::HttpReply *reply = manager->get(request);
            QObject::connect(reply, &OV::HttpReply::finished, &loop, [reply, &pending, &loop] {
                // Deleted later, not here, because the reply is still emitting its signal.
                reply->deleteLater();
                if (--pending == 0)
                    loop.quit();
            });
        }
        // A quit before exec has no effect, so entering the loop with nothing pending would wait
        // for ever.
        if (pending > 0)
            loop.exec();
    }
    // Counts requests, not batches: 50 iterations of 100 requests give 5000 items.
    state.SetItemsProcessed(state.iterations() * concurrent);
}

void BM_CurlMultiDirect(benchmark::State &state)
{
    const int concurrent = int(state.range(0));
    CURLM *multi = curl_multi_init();
    const std::string url = g_server->url();
    // The plus turns the lambda into a plain function pointer, which the variadic curl_easy_setopt
    // needs. Returning the full byte count matters, as libcurl takes a smaller one for a write
    // error.
    auto discard = +[](char *, size_t size, size_t count, void *) -> size_t { return size * count; };
    // libcurl keeps the pointer and does not copy the list, so it is freed only after the handles
    // that use it are gone.
    curl_slist *headers = curl_slist_append(nullptr, "Connection:close");
    for (auto _ : state) {
        std::vector<CURL *> handles;
        for (int i = 0; i < concurrent; ++i) {
            CURL *easy = curl_easy_init();
            curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
            curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
            curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, discard);
            curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
            curl_multi_add_handle(multi, easy);
            handles.push_back(easy);
        }
        int running = 0;
        // perform moves the transfers on without blocking; poll then sleeps until a socket is
        // ready, at most 500 ms. The loop ends when no transfer is running.
        do {
            curl_multi_perform(multi, &running);
            if (running)
                curl_multi_poll(multi, nullptr, 0, 500, nullptr);
        } while (running);
        int left = 0;
        while (curl_multi_info_read(multi, &left)) {
        }
        for (CURL *easy : handles) {
            // A handle has to leave the multi handle before it is cleaned up.
            curl_multi_remove_handle(multi, easy);
            curl_easy_cleanup(easy);
        }
    }
    curl_slist_free_all(headers);
    curl_multi_cleanup(multi);
    state.SetItemsProcessed(state.iterations() * concurrent);
}

// User plus system time of all threads in the process: 2 s and 500000 us give 2.5.
double processCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// CPU of the whole process over one second of idling, with the request thread running
// (after the benchmarks) and, as the baseline, measured first without any request.
void BM_IdleCpu(benchmark::State &state)
{
    for (auto _ : state) {
        const double before = processCpuSeconds();
        // Only this thread sleeps, so what is measured is the work of the others. The test
        // server's thread, which wakes about 20 times a second, is part of this figure and of the
        // baseline in main.
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        const double used = processCpuSeconds() - before;
        // Reports a fixed second per iteration, for the manual timing chosen at registration; the
        // result that matters is the counter.
        state.SetIterationTime(1.0);
        // Assigned, not added up, so the value of the last iteration is the one reported.
        state.counters["cpu_ms_per_s"] = used * 1000.0;
    }
}

class RatioReporter final : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            // Aggregate rows such as means, and runs without iterations, are left out.
            if (run.run_type == Run::RT_Iteration && run.iterations > 0)
                g_secondsPerBatch[run.benchmark_name()] = run.GetAdjustedRealTime();
            auto cpu = run.counters.find("cpu_ms_per_s");
            if (cpu != run.counters.end())
                g_secondsPerBatch[run.benchmark_name() + "/cpu"] = cpu->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

// UseRealTime adds "/real_time" to the names, which main relies on when it looks them up.
BENCHMARK(BM_CurlMultiDirect)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_RequestThread)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMicrosecond)->UseRealTime();

int main(int argc, char **argv)
{
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication app(argc, argv);
    TinyServer server;
    g_server = &server;

    // Baseline idle CPU before the request thread exists.
    const double idleBefore = processCpuSeconds();
    // The server's thread is already running here, so its cost is in the baseline too.
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    const double baselineIdleMs = (processCpuSeconds() - idleBefore) * 1000.0;

    OV::GlobalNetworkManager::instance()->startThread();
    // Registered at run time, after the static registrations above, so it comes last and measures
    // the request thread once it has carried traffic.
    benchmark::RegisterBenchmark("BM_IdleCpu", BM_IdleCpu)->Apply(OV::Bench::iterations<2>)->UseManualTime()->Unit(benchmark::kMillisecond);

    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\nrequest thread against libcurl multi driven directly (time per batch, lower is better):\n");
    for (const char *n : {"1", "10", "100"}) {
        const auto thread = g_secondsPerBatch.find(std::string("BM_RequestThread/") + n + "/real_time");
        const auto direct = g_secondsPerBatch.find(std::string("BM_CurlMultiDirect/") + n + "/real_time");
        // Skips a size that was filtered out, and a zero divisor. With 300 us against 240 us the
        // line shows a ratio of 1.25 and 60 us added.
        if (thread == g_secondsPerBatch.end() || direct == g_secondsPerBatch.end() || direct->second <= 0)
            continue;
        std::printf("  %3s concurrent: ratio %.2f, added latency %.0f us per batch\n", n,
                    thread->second / direct->second, thread->second - direct->second);
    }
    for (const auto &entry : g_secondsPerBatch) {
        if (entry.first.find("/cpu") != std::string::npos)
            std::printf("idle CPU with the request thread: %.2f ms/s (baseline without it %.2f ms/s)\n",
                        entry.second, baselineIdleMs);
    }
    // Stopped while the server still exists; the server goes when main returns.
    OV::GlobalNetworkManager::instance()->exitThread();
    benchmark::Shutdown();
    return 0;
}
