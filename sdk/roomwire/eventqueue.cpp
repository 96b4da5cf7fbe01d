#include "sdk/roomwire/eventqueue.h"

#include "sdk/roomwire/hub.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace RoomWire {

EventQueue::EventQueue() : m_state(std::make_shared<State>()) {}

EventQueue::~EventQueue()
{
    stop();
}

EventQueue::State::~State()
{
    if (wakeFd >= 0)
        ::close(wakeFd);
}

void EventQueue::State::wakeLocked()
{
    if (!polling || woken)
        return;
    woken = true;
    const uint64_t one = 1;
    const ssize_t n = ::write(wakeFd, &one, sizeof one);
    (void)n; // a full counter wakes the poll all the same
}

void EventQueue::start()
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    if (m_state->running)
        return;
    m_state->running = true;
    m_state->live.store(true);
    m_thread = std::thread(&EventQueue::run, m_state);
}

void EventQueue::stop()
{
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->running = false;
        m_state->live.store(false);
        m_state->tasks.clear();
        m_state->done = m_state->posted;
        m_state->ready = nullptr;
        m_state->watchFd = -1;
        ++m_state->watchSerial;
        m_state->wakeLocked();
    }
    m_state->wake.notify_all();
    m_state->idle.notify_all();
    if (!m_thread.joinable())
        return;
    if (m_thread.get_id() == std::this_thread::get_id())
        m_thread.detach(); // stopping from a callback: the loop ends once it returns
    else
        m_thread.join();
}

bool EventQueue::post(std::function<void()> task)
{
    bool asleep = false;
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        if (!m_state->running)
            return false;
        m_state->tasks.push_back(std::move(task));
        ++m_state->posted;
        m_state->pending.store(true, std::memory_order_release);
        asleep = m_state->sleeping;
        m_state->wakeLocked();
    }
    if (asleep)
        m_state->wake.notify_one();
    return true;
}

void EventQueue::flush()
{
    if (isQueueThread())
        return;
    std::unique_lock<std::mutex> lock(m_state->mutex);
    const uint64_t target = m_state->posted;
    ++m_state->flushing;
    m_state->idle.wait(lock, [&] { return !m_state->running || m_state->done >= target; });
    --m_state->flushing;
}

bool EventQueue::isQueueThread() const
{
    return m_thread.joinable() && m_thread.get_id() == std::this_thread::get_id();
}

bool EventQueue::watch(int fd, std::function<bool(bool readable)> ready)
{
    std::unique_lock<std::mutex> lock(m_state->mutex);
    if (!m_state->running || fd < 0 || !ready)
        return false;
    if (m_state->wakeFd < 0) {
        m_state->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (m_state->wakeFd < 0)
            return false;
    }
    endWatch(lock);
    if (!m_state->running)
        return false;
    m_state->watchFd = fd;
    m_state->ready = std::move(ready);
    m_state->watchFresh = true;
    ++m_state->watchSerial;
    lock.unlock();
    m_state->wake.notify_one();
    return true;
}

void EventQueue::unwatch()
{
    std::unique_lock<std::mutex> lock(m_state->mutex);
    endWatch(lock);
}

void EventQueue::endWatch(std::unique_lock<std::mutex> &lock)
{
    State &state = *m_state;
    state.ready = nullptr;
    state.watchFd = -1;
    ++state.watchSerial;
    if (isQueueThread())
        return;
    state.wakeLocked();
    state.watchIdle.wait(lock, [&] { return !state.inWatch; });
}

void EventQueue::runWatch(State &state, std::unique_lock<std::mutex> &lock)
{
    // With the mutex held, no task waiting and a watch set.
    const uint64_t serial = state.watchSerial;
    const int fd = state.watchFd;
    const bool fresh = state.watchFresh;
    state.watchFresh = false;
    state.inWatch = true;
    bool readable = false;
    if (!fresh) {
        state.polling = true;
        state.woken = false;
        lock.unlock();
        pollfd fds[2] = {{fd, POLLIN, 0}, {state.wakeFd, POLLIN, 0}};
        const int n = ::poll(fds, 2, -1);
        if (n > 0 && (fds[1].revents & POLLIN)) {
            uint64_t value = 0;
            const ssize_t r = ::read(state.wakeFd, &value, sizeof value);
            (void)r;
        }
        readable = n > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) != 0;
        lock.lock();
        state.polling = false;
    }
    // An unwatch or a stop during the poll: the socket may be closed by now.
    if ((fresh || readable) && state.running && state.watchSerial == serial) {
        std::function<bool(bool)> ready = state.ready;
        lock.unlock();
        const bool keep = ready(readable);
        ready = nullptr;
        lock.lock();
        if (!keep && state.watchSerial == serial) {
            state.ready = nullptr;
            state.watchFd = -1;
            ++state.watchSerial;
        }
    }
    state.inWatch = false;
    state.watchIdle.notify_all();
}

namespace {

void relax()
{
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#else
    std::this_thread::yield();
#endif
}

} // namespace

// Returns when a task waits, the queue stops or the deadline passes; false when the thread
// lost its core on the way, which a spin on a busy machine only makes worse.
bool EventQueue::spinUntil(const State &state, std::chrono::steady_clock::time_point deadline)
{
    // A millisecond between two looks at the clock: the thread was preempted. Shorter gaps are
    // the yields below and a virtual machine's own scheduling, which a spin survives.
    constexpr std::chrono::microseconds kLostCore{1000};
    auto last = std::chrono::steady_clock::now();
    for (unsigned i = 1;; ++i) {
        if (state.pending.load(std::memory_order_acquire) || !state.live.load())
            return true;
        relax();
        if (i % 32 != 0)
            continue;
        const auto now = std::chrono::steady_clock::now();
        if (now - last > kLostCore)
            return false;
        if (now >= deadline)
            return true;
        last = now;
        // Leave the core to a thread that is ready, such as the one about to post.
        if (i % 1024 == 0)
            std::this_thread::yield();
    }
}

void EventQueue::run(std::shared_ptr<State> state)
{
    // Everything queued is taken at once and run without the mutex, so a sender posting a
    // burst does not meet this thread at the mutex for every task.
    std::deque<std::function<void()>> batch;
    uint64_t ran = 0;
    // Under the mutex. After stop() nothing more counts: it has counted everything itself.
    auto count = [&] {
        if (state->running)
            state->done += ran;
        ran = 0;
        state->idle.notify_all();
    };
    std::chrono::nanoseconds spin{0};
    std::chrono::steady_clock::time_point spinAgain;
    std::unique_lock<std::mutex> lock(state->mutex);
    for (;;) {
        // With a socket watched the thread waits in poll instead (runWatch).
        if (state->running && state->tasks.empty() && state->ready == nullptr) {
            lock.unlock();
            const auto idleSince = std::chrono::steady_clock::now();
            if (spin > std::chrono::nanoseconds::zero() && idleSince >= spinAgain) {
                if (!spinUntil(*state, idleSince + spin)) {
                    // Other threads want the cores: sleep, so a post wakes this thread at
                    // once instead of finding it waiting for its turn, and spin again later.
                    spinAgain = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
                }
                // A post is seen while its sender still holds the mutex; blocking on it now
                // would cost the very wake-up the spin saves.
                for (int i = 0; i < 256 && !lock.try_lock(); ++i)
                    relax();
            }
            if (!lock.owns_lock())
                lock.lock();
            state->sleeping = true;
            state->wake.wait(lock, [&] {
                return !state->running || !state->tasks.empty() || state->ready != nullptr;
            });
            state->sleeping = false;
            spin = SpinWindow::next(spin, std::chrono::steady_clock::now() - idleSince);
        }
        if (!state->running)
            return;
        if (state->tasks.empty()) {
            if (state->ready != nullptr)
                runWatch(*state, lock);
            continue;
        }
        batch.swap(state->tasks);
        state->pending.store(false, std::memory_order_relaxed);
        lock.unlock();
        while (!batch.empty() && state->live.load()) {
            auto task = std::move(batch.front());
            batch.pop_front();
            task();
            ++ran;
            if (state->flushing.load() > 0) {
                std::lock_guard<std::mutex> counting(state->mutex);
                count();
            }
        }
        // Tasks left over were dropped by stop().
        batch.clear();
        lock.lock();
        count();
    }
}

Ticker::Ticker(std::function<void()> tick) : m_tick(std::move(tick)) {}

Ticker::~Ticker()
{
    stop();
}

void Ticker::start()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_running)
        return;
    m_running = true;
    m_thread = std::thread(&Ticker::run, this);
}

void Ticker::stop()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_running = false;
    }
    m_wake.notify_all();
    if (m_thread.joinable()) {
        if (m_thread.get_id() == std::this_thread::get_id())
            m_thread.detach();
        else
            m_thread.join();
    }
}

void Ticker::waitForTick()
{
    if (m_thread.joinable() && m_thread.get_id() == std::this_thread::get_id())
        return;
    std::lock_guard<std::mutex> lock(m_tickMutex);
}

void Ticker::run()
{
    using Clock = std::chrono::steady_clock;
    std::unique_lock<std::mutex> lock(m_mutex);
    // Ticks keep to a steady deadline, so the rate holds however long each tick takes.
    Clock::time_point next = Clock::now();
    while (m_running) {
        const int fps = Hub::instance().videoRate();
        const Clock::duration period = fps > 0
            ? Clock::duration(std::chrono::nanoseconds(1000000000LL / fps))
            : Clock::duration(std::chrono::milliseconds(200));
        next += period;
        const Clock::time_point now = Clock::now();
        // After a stall (or a pause at rate 0) start afresh instead of catching up in a burst.
        if (next + period < now)
            next = now;
        m_wake.wait_until(lock, next, [&] { return !m_running; });
        if (!m_running)
            return;
        if (fps <= 0)
            continue;
        lock.unlock();
        {
            std::lock_guard<std::mutex> tickLock(m_tickMutex);
            m_tick();
        }
        lock.lock();
    }
}

} // namespace RoomWire
