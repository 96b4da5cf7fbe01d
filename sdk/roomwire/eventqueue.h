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
    };
    static void run(std::shared_ptr<State> state);
    static bool spinUntil(const State &state, std::chrono::steady_clock::time_point deadline);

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
