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
        // Threads waiting in flush: only then is each task counted at once.
        std::atomic<int> flushing{0};
        uint64_t posted = 0;
        uint64_t done = 0;
    };
    static void run(std::shared_ptr<State> state);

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
