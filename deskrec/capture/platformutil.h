#pragma once
#include <cstdint>

namespace MediaFileRecorder {

// Milliseconds of CLOCK_MONOTONIC: never set back, unlike the wall clock.
int64_t MonotonicMs();
int64_t MonotonicUs();
// Asks for real-time scheduling for the calling thread; without the right (EPERM) the thread
// simply goes on at normal priority.
void MakeThreadTimeCritical(const char *what);

} // namespace MediaFileRecorder
