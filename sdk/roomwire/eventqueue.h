#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace RoomWire {

// How long an event thread spins for the next task before it sleeps, from the last spin and
// how long the thread then stayed idle. A task that came within kMaxSpin makes the next spin
// twice that gap (and a spin shrinks by at most half at a time); a longer gap halves it, down to
// none. So a stream of tasks some tens of microseconds apart finds the thread awake and pays no
// wake-up per task, while sparse tasks, and an idle queue, cost no spinning at all.
namespace SpinWindow {
constexpr std::chrono::microseconds kMaxSpin{200};
constexpr std::chrono::microseconds kMinSpin{2};

inline std::chrono::nanoseconds next(std::chrono::nanoseconds spin, std::chrono::nanoseconds idle)
{
    std::chrono::nanoseconds out = spin / 2;
    if (idle >= std::chrono::nanoseconds::zero() && idle <= kMaxSpin)
        out = std::min<std::chrono::nanoseconds>(kMaxSpin, std::max(out, 2 * idle));
    return out < kMinSpin ? std::chrono::nanoseconds::zero() : out;
}
} // namespace SpinWindow

// One callback thread: runs posted tasks in order. stop() drops what has not run yet and
// returns once no task of this queue is running (unless called from the queue's own thread).
// The thread can also wait on one socket (watch), so what arrives on it is handled on this
// thread without a hand-over from a reader thread of its own.
class EventQueue {
public:
    EventQueue();
    ~EventQueue();
    EventQueue(const EventQueue &) = delete;
    EventQueue &operator=(const EventQueue &) = delete;

    void start();
    void stop();
    bool post(std::function<void()> task);
    void flush();
    bool isQueueThread() const;

    // From now on the queue's thread also waits on fd between tasks: ready(true) runs there
    // whenever fd is readable or hung up, and ready(false) once first, for replies an earlier
    // reader left buffered. Tasks ready posts run after it, in order. Returning false ends the
    // watch. Replaces an earlier watch; false when the queue is not running.
    bool watch(int fd, std::function<bool(bool readable)> ready);
    // Ends the watch; returns once ready is not running and never will again (at once when
    // called on the queue's thread), so the caller may close the socket.
    void unwatch();

private:
    struct State {
        std::mutex mutex;
        std::condition_variable wake;
        std::condition_variable idle;
        std::deque<std::function<void()>> tasks;
        bool running = false;
        // Read between the tasks of a batch without the mutex.
        std::atomic<bool> live{false};
        // Set with every post while tasks wait; the thread spins on it without the mutex.
        std::atomic<bool> pending{false};
        // The thread waits on `wake`: only then must a post notify it.
        bool sleeping = false;
        // Threads waiting in flush: only then is each task counted at once.
        std::atomic<int> flushing{0};
        uint64_t posted = 0;
        uint64_t done = 0;
        // The watch: the thread polls the socket and wakeFd (an eventfd) without the mutex
        // while polling is set; post and stop write wakeFd then, once (woken).
        ~State();
        int wakeFd = -1;
        int watchFd = -1;
        std::function<bool(bool)> ready;
        uint64_t watchSerial = 0; // rises with every watch and unwatch
        bool watchFresh = false;  // ready(false) has not run yet
        bool inWatch = false;     // the thread is polling or inside ready
        bool polling = false;
        bool woken = false;
        std::condition_variable watchIdle;
        void wakeLocked();
    };
    static void run(std::shared_ptr<State> state);
    static void runWatch(State &state, std::unique_lock<std::mutex> &lock);
    static bool spinUntil(const State &state, std::chrono::steady_clock::time_point deadline);
    void endWatch(std::unique_lock<std::mutex> &lock);

    std::shared_ptr<State> m_state;
    std::thread m_thread;
};

// A thread that calls tick() rate times a second, on a steady deadline, while the rate is above
// zero.
class Ticker {
public:
    explicit Ticker(std::function<void()> tick);
    ~Ticker();
    Ticker(const Ticker &) = delete;
    Ticker &operator=(const Ticker &) = delete;

    void start();
    void stop();
    // Returns once no tick is running (unless called from inside a tick).
    void waitForTick();

private:
    void run();

    std::function<void()> m_tick;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::mutex m_tickMutex;
    bool m_running = false;
    std::thread m_thread;
};

} // namespace RoomWire
