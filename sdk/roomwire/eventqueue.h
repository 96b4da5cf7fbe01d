#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace RoomWire {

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
