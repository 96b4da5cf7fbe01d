#pragma once
#include "deskrec/deskrec.h"

#include <string>

namespace MediaFileRecorder {

void SetLogCallbackImpl(LogCallback cb);
// Whether anyone listens: lets busy paths skip formatting.
bool LogEnabled();
// printf-style; cut at 4095 bytes, handed to the callback as wide text.
void WriteLog(SDK_LOG_LEVEL level, const char *format, ...) __attribute__((format(printf, 2, 3)));
// UTF-8 to the platform's wide characters; malformed bytes become U+FFFD.
std::wstring Utf8ToWide(const char *text);

} // namespace MediaFileRecorder
