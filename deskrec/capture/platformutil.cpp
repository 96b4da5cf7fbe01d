/*
 * Reads the monotonic clock, which does not jump when the wall time is set, and raises the calling
 * thread to real-time priority where the system permits it.
 */
#include "deskrec/capture/platformutil.h"

#include "deskrec/capture/log.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <pthread.h>
#include <sched.h>

namespace MediaFileRecorder {

int64_t MonotonicUs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

int64_t MonotonicMs()
{
    return MonotonicUs() / 1000;
}

void MakeThreadTimeCritical(const char *what)
{
    sched_param param{};
    // Below the kernel's own real-time threads; capture must not starve interrupts handlers.
    param.sched_priority = sched_get_priority_max(SCHED_FIFO) / 2;
    // Returns the error itself and leaves errno alone. EPERM is usual for ordinary users, so it is
    // logged only as detail and the thread carries on.
    const int rc = pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
    if (rc == EPERM)
        WriteLog(LOG_DETAIL, "%s: no right to real-time priority, normal priority kept", what);
    else if (rc != 0)
        WriteLog(LOG_WARNING, "%s: set thread priority failed: %s", what, strerror(rc));
}

} // namespace MediaFileRecorder
