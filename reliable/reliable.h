#pragma once

// Public interface of the reliable messaging library: one TCP message channel to one server,
// driven by one worker thread behind the exports below.

#include <cstdint>

#define RELIABLE_EXPORT __attribute__((visibility("default")))

// Implemented by the application, which owns the object; the library never deletes it.
// Every call arrives on the library's worker thread, except an on_disconnect raised inside a
// reliable_init given an invalid host or a failing reliable_send_message, which runs on the
// calling thread.
class RELIABLE_EXPORT IReliableEvent
{
public:
    virtual ~IReliableEvent() = default;
    virtual void on_connect(int result) = 0;
    virtual void on_disconnect() = 0;
    virtual void on_reconnect(int code) = 0;
    // 1: the hello stayed unanswered, or reconnecting keeps failing; 2: kicked; 3: hello refused.
    virtual void on_error(int code) = 0;
    // The data is followed by a NUL byte and is valid only during the call.
    virtual void on_message(unsigned short msgid, const char *data, int length) = 0;
    // The buffer is zeroed, size is 512 and *length is 0 on entry.
    virtual void get_heartbeat_data(char *buffer, int size, unsigned short *length) = 0;
};

// Levels: 0 ordinary, 1 notable, 3 error, 4 one line per message (for debugging only).
using ReliableLogFunc = void (*)(int level, const char *text);
constexpr int kLogPerMessage = 4;

extern "C" {
// 0 worker started: it resolves and connects, and reports the outcome through on_connect or
// on_disconnect; -1 a frame already exists; -2 the host is no address or valid name
// (on_disconnect has been called on the calling thread). Never waits for the network.
RELIABLE_EXPORT int reliable_init(IReliableEvent *event, ReliableLogFunc log, const char *host,
                                  unsigned short port);
// 0 queued; -1 no frame, not connected or logged in, or the socket refused it.
RELIABLE_EXPORT int reliable_send_message(unsigned short msgid, unsigned char *data,
                                          unsigned int length);
// 0 stored; -1 no frame, or a token of 512 bytes or more.
RELIABLE_EXPORT int reliable_set_token(const unsigned char *token, unsigned int length);
// Stops and joins the worker: no IReliableEvent call happens after it returns. Always 0.
RELIABLE_EXPORT int reliable_destroy();
// What an event object calls before it goes away: when the channel reports to `event`, it is
// destroyed as by reliable_destroy (from one of its callbacks, silenced at once and stopped
// after the callback). Otherwise nothing happens. Always 0.
RELIABLE_EXPORT int reliable_release(IReliableEvent *event);
}

namespace ReliableSdk {

class IReliableFrame;

RELIABLE_EXPORT IReliableFrame *create_reliable_frame();
RELIABLE_EXPORT void destroy_reliable_frame();

// Intervals of the worker and the frame. The defaults are the production values; tests shorten
// them so that hello retries, heartbeats and reconnects happen in milliseconds.
struct Timing
{
    int helloRetryMs = 3000;       // resend the hello while unanswered
    int maxHellos = 6;             // hellos sent before giving up with on_error(1)
    int heartbeatMs = 31000;       // between two heartbeats
    int reconnectMs = 2000;        // between two reconnect attempts
    int connectTimeoutMs = 3000;   // first connection
    int reconnectTimeoutMs = 1000; // each reconnect attempt
    int idleWaitMs = 30;           // worker wait when a step handled nothing
    int missedHeartbeats = 3;      // heartbeat intervals without a byte from the server after
                                   // which a connection counts as dead and is rebuilt
    int reconnectErrorAfter = 120; // failed attempts after which each loss raises on_error(1)
    int maxHeldMessages = 512;     // channel-3 messages held back while a gap is open
    int gapResyncMs = 10000;       // a gap open this long triggers a re-login to resynchronise
};

// Takes effect for frames created afterwards; call before reliable_init.
RELIABLE_EXPORT void set_timing(const Timing &timing);
RELIABLE_EXPORT Timing timing();

// Turns a host name into an IPv4 address (network byte order); 0 on success. The default is
// getaddrinfo; tests put a slow or failing one in its place. nullptr restores the default.
// A lookup runs on a thread of its own, so a destroy never waits for it.
using HostResolver = int (*)(const char *host, uint32_t *address);
RELIABLE_EXPORT void set_host_resolver(HostResolver resolver);

} // namespace ReliableSdk
