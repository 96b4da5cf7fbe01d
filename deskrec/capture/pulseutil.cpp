/*
 * Blocks the calling thread on PulseAudio's asynchronous calls until they finish. Both functions
 * sleep in pa_threaded_mainloop_wait, which gives up the loop's lock meanwhile, and look at the
 * state again on each wake-up.
 */
#include "deskrec/capture/pulseutil.h"

#include <pulse/pulseaudio.h>
#include <sys/time.h>

namespace MediaFileRecorder {

namespace {

struct TimeoutFlag
{
    pa_threaded_mainloop *loop;
    bool expired = false;
};

void TimeoutCb(pa_mainloop_api *, pa_time_event *, const struct timeval *, void *userdata)
{
    auto *flag = static_cast<TimeoutFlag *>(userdata);
    flag->expired = true;
    // Without this signal the waiter would sleep on past the deadline.
    pa_threaded_mainloop_signal(flag->loop, 0);
}

} // namespace

bool RunPulseOperation(pa_threaded_mainloop *loop, pa_operation *op)
{
    if (!op)
        return false;
    // Ends on a cancelled operation too, so true doesn't prove that a result arrived; callers look
    // at what their callback stored.
    while (pa_operation_get_state(op) == PA_OPERATION_RUNNING)
        pa_threaded_mainloop_wait(loop);
    pa_operation_unref(op);
    return true;
}

bool ConnectPulseContext(pa_threaded_mainloop *loop, pa_context *context, int timeoutMs)
{
    if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return false;
    TimeoutFlag timeout{loop};
    const pa_mainloop_api *api = pa_threaded_mainloop_get_api(loop);
    timeval tv{};
    gettimeofday(&tv, nullptr);
    pa_timeval_add(&tv, pa_usec_t(timeoutMs) * 1000);
    pa_time_event *timer = api->time_new(const_cast<pa_mainloop_api *>(api), &tv, &TimeoutCb,
                                         &timeout);
    pa_context_state_t state;
    while ((state = pa_context_get_state(context)) != PA_CONTEXT_READY) {
        if (!PA_CONTEXT_IS_GOOD(state) || timeout.expired)
            break;
        pa_threaded_mainloop_wait(loop);
    }
    // Freed before returning, since the timer holds a pointer to timeout on this stack frame.
    api->time_free(timer);
    return state == PA_CONTEXT_READY;
}

} // namespace MediaFileRecorder
