#pragma once
// Small helpers over PulseAudio's threaded main loop, for every client of the sound server in
// the capture library and its users.

struct pa_context;
struct pa_operation;
struct pa_threaded_mainloop;

namespace MediaFileRecorder {

// Waits, with the main loop locked, until the operation has run; false for a null operation.
// The operation's callback must signal the loop (pa_threaded_mainloop_signal).
bool RunPulseOperation(pa_threaded_mainloop *loop, pa_operation *op);

// Connects the context (never spawning a server) and waits, with the main loop locked, until
// it is ready, fails or timeoutMs pass. The context's state callback must signal the loop.
bool ConnectPulseContext(pa_threaded_mainloop *loop, pa_context *context, int timeoutMs);

} // namespace MediaFileRecorder
