/*
 * Holds the process-wide log callback and the interval settings, and supplies the clock; the
 * callback is an atomic and the settings sit behind a mutex, so each can be changed and read from
 * different threads.
 */
#include "reliable/reliablelog.h"

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace ReliableSdk {

namespace {
std::atomic<ReliableLogFunc> g_logFunc{nullptr};
std::mutex g_timingMutex;
Timing g_timing;
} // namespace

void set_log_func(ReliableLogFunc func)
{
    g_logFunc.store(func);
}

void write_log(int level, const char *format, ...)
{
    // Loaded once, so the pointer tested is the pointer called even if another thread changes it
    // meanwhile.
    ReliableLogFunc func = g_logFunc.load();
    if (!func)
        return;
    char buffer[1024];
    va_list args;
    va_start(args, format);
    const int n = vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (n < 0)
        return;
    func(level, buffer);
}

int64_t now_ms()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void set_timing(const Timing &timing)
{
    std::lock_guard<std::mutex> lock(g_timingMutex);
    g_timing = timing;
}

Timing timing()
{
    std::lock_guard<std::mutex> lock(g_timingMutex);
    return g_timing;
}

} // namespace ReliableSdk
