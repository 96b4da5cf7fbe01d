#pragma once

#include "skinglow/skinglow.h"

namespace FaceBeauty {

void setLogCallback(LogCallback callback);
// printf-style into a 4096-byte buffer; nothing is formatted without a callback.
void sgLog(LogLevel level, const char *format, ...) __attribute__((format(printf, 2, 3)));

} // namespace FaceBeauty
