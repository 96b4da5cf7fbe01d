/*
 * Formats messages into a stack buffer and passes them to one process-wide callback.
 */
#include "skinglow/sglog.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace FaceBeauty {

namespace {
std::atomic<LogCallback> g_callback{nullptr};
}

void setLogCallback(LogCallback callback)
{
    g_callback.store(callback);
}

void sgLog(LogLevel level, const char *format, ...)
{
    // Loaded once, so the pointer tested is the pointer called, even if another thread replaces it
    // meanwhile.
    const LogCallback callback = g_callback.load();
    if (!callback || !format)
        return;
    char text[4096];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    callback(level, text);
}

} // namespace FaceBeauty
