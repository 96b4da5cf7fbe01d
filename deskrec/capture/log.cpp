/*
 * Formats log messages and hands them to one process-wide callback as wide text. WriteLog()
 * renders into a fixed buffer, decodes it with Utf8ToWide() and calls the callback on the calling
 * thread; with no callback set it returns before formatting.
 */
#include "deskrec/capture/log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace MediaFileRecorder {

namespace {
std::atomic<LogCallback> g_logCallback{nullptr};
}

void SetLogCallbackImpl(LogCallback cb)
{
    g_logCallback.store(cb);
}

bool LogEnabled()
{
    return g_logCallback.load() != nullptr;
}

std::wstring Utf8ToWide(const char *text)
{
    std::wstring out;
    const auto *p = reinterpret_cast<const unsigned char *>(text);
    while (*p) {
        unsigned c = *p;
        int extra = 0;
        uint32_t cp = 0;
        if (c < 0x80) {
            cp = c;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            cp = c & 0x07;
        } else {
            out.push_back(L'\uFFFD');
            ++p;
            continue;
        }
        ++p;
        bool ok = true;
        // Each continuation byte adds six bits: E4 B8 AD becomes 4, 0x138, then 0x4E2D. The
        // terminating zero is not a continuation byte, so a sequence cut off by the end of the
        // text stops here.
        for (int i = 0; i < extra; ++i) {
            if ((p[i] & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (p[i] & 0x3F);
        }
        static const uint32_t minimum[] = {0, 0x80, 0x800, 0x10000};
        // Refuses overlong forms (C0 80 decodes to 0, below the two-byte minimum 0x80), surrogates
        // and values beyond Unicode.
        if (!ok || cp < minimum[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            out.push_back(L'\uFFFD');
            // Skip only the continuation bytes that are really there.
            int i = 0;
            while (i < extra && (p[i] & 0xC0) == 0x80)
                ++i;
            p += i;
            continue;
        }
        p += extra;
        out.push_back(static_cast<wchar_t>(cp));
    }
    return out;
}

void WriteLog(SDK_LOG_LEVEL level, const char *format, ...)
{
    // Loaded once, so the pointer checked is the pointer called even if another thread changes it
    // meanwhile.
    LogCallback cb = g_logCallback.load();
    if (!cb || !format)
        return;
    char buffer[4096];
    va_list args;
    va_start(args, format);
    // A cut in the middle of a character ends up as U+FFFD.
    vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    const std::wstring wide = Utf8ToWide(buffer);
    cb(level, wide.c_str());
}

} // namespace MediaFileRecorder
