#pragma once

#include "reliable/reliable.h"

#include <cstdint>

namespace ReliableSdk {

// Installed by the first init for the whole process; stays installed.
void set_log_func(ReliableLogFunc func);
// Formats into a 1024-byte buffer (longer texts are cut to 1023 characters) and hands the text
// to the installed callback on the calling thread; nothing happens without a callback.
void write_log(int level, const char *format, ...) __attribute__((format(printf, 2, 3)));

// Monotonic milliseconds: never jumps with the wall clock.
int64_t now_ms();

} // namespace ReliableSdk
