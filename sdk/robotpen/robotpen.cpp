/*
 * Simulates a pen library in memory, with one lazily created instance per process and a thread of
 * its own that calls the registered handler. Scripted devices and the open failure are stored
 * twice, in globals for an instance still to come and in the live instance. The send functions
 * queue closures, which the instance's thread takes out in order and runs against the current
 * handler; flush waits on counters of posted and delivered closures. g_instanceMutex guards the
 * globals and the instance's m_mutex its state; where both are held, g_instanceMutex is taken
 * first.
 */
#include "sdk/robotpen/robotpencontrol.h"

#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>

namespace {

struct Device
{
    std::string name;
    uint16_t productId = 0;
    int width = 0;
    int height = 0;
    int model = 0;
};

// One mutex guards the devices, the call log, the queue and the counters. It is not recursive, so
// methods that log do so before they take the lock themselves. Reading the device list or the
// tablet size leaves no entry in the log.
class Instance final : public IRobotUsbInstance
{
public:
    Instance() { m_thread = std::thread([this] { run(); }); }
    ~Instance()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Set under the mutex so that the thread cannot miss it between testing its wait
            // condition and going to sleep. What is already queued is still delivered before join
            // returns.
            m_stop = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }

    // There is one handler for every kind; the kind is just logged. A later call replaces the
    // handler, also for closures already queued, because run reads it at delivery.
    void registerEventHandler(int kind, IRobotEventHandler *handler) override
    {
        log("registerEventHandler " + std::to_string(kind));
        std::lock_guard<std::mutex> lock(m_mutex);
        m_handler = handler;
    }
    int deviceCount() override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return int(m_devices.size());
    }
    bool deviceRecord(int index, RobotDeviceRecord *record) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!record || index < 0 || index >= int(m_devices.size()))
            return false;
        const Device &d = m_devices[size_t(index)];
        *record = RobotDeviceRecord();
        // The record was zeroed just above and at most 255 bytes are copied, so a longer name is
        // cut and still ends in a zero.
        std::strncpy(reinterpret_cast<char *>(record->bytes + RobotDeviceRecord::kNameOffset),
                     d.name.c_str(), RobotDeviceRecord::kNameCapacity - 1);
        // Low byte first: product id 0x1234 is stored as 0x34, then 0x12.
        record->bytes[RobotDeviceRecord::kProductIdOffset] = uint8_t(d.productId & 0xFF);
        record->bytes[RobotDeviceRecord::kProductIdOffset + 1] = uint8_t(d.productId >> 8);
        // Reading a record also selects the device, so tabletWidth and tabletHeight then answer
        // for it.
        m_selected = index;
        return true;
    }
    void selectModel(int model) override
    {
        log("selectModel " + std::to_string(model));
        std::lock_guard<std::mutex> lock(m_mutex);
        for (size_t i = 0; i < m_devices.size(); ++i) {
            // Model 0 matches nothing, and an unknown model keeps the current selection. When
            // several devices share the model, the last one wins.
            if (m_devices[i].model == model && model != 0)
                m_selected = int(i);
        }
    }
    int tabletWidth() override { return selected().width; }
    int tabletHeight() override { return selected().height; }
    void setPressureSetting(float value) override
    {
        log("setPressureSetting " + std::to_string(value));
    }
    void setFlag(uint8_t flag) override { log("setFlag " + std::to_string(flag)); }
    void setSetting(int value) override { log("setSetting " + std::to_string(value)); }
    // The area is logged and not applied: sendPoint's coordinates reach the handler unscaled.
    void setLogicalArea(int width, int height) override
    {
        log("setLogicalArea " + std::to_string(width) + " " + std::to_string(height));
    }
    int open() override
    {
        log("open");
        std::lock_guard<std::mutex> lock(m_mutex);
        // The condition covers both cases: a scripted failure or an empty device list gives -1,
        // anything else 0.
        return m_openFails || m_devices.empty() ? -1 : 0;
    }
    void close() override { log("close"); }
    void feedReport(const RobotReport &r) override
    {
        log("feedReport " + std::to_string(r.status) + " " + std::to_string(r.x) + " "
            + std::to_string(r.y));
    }

    void addDevice(const Device &d)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_devices.push_back(d);
    }
    // The handler, the queue and both counters stay, so closures already posted are still
    // delivered and a flush in progress can finish.
    void reset()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_devices.clear();
        m_openFails = false;
        m_calls.clear();
        m_selected = -1;
    }
    void setOpenFails(bool fails)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_openFails = fails;
    }
    void post(std::function<void(IRobotEventHandler *)> fn)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_queue.push_back(std::move(fn));
            ++m_posted;
        }
        m_wake.notify_all();
    }
    void flush()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The target is fixed at entry, so closures posted later do not prolong the wait. Call
        // this from another thread than the instance's own: a running callback is counted after it
        // returns, so waiting inside one would never end.
        const unsigned long long target = m_posted;
        m_done.wait(lock, [this, target] { return m_delivered >= target; });
    }
    std::thread::id threadId() const { return m_thread.get_id(); }
    std::vector<std::string> calls()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_calls;
    }

private:
    // Returns a copy, so the caller needs no lock afterwards. With nothing selected it is an empty
    // Device, whose width and height are 0.
    Device selected()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_selected < 0 || m_selected >= int(m_devices.size()))
            return Device();
        return m_devices[size_t(m_selected)];
    }
    void log(const std::string &call)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_calls.push_back(call);
    }
    void run()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_stop || !m_queue.empty(); });
            if (m_stop && m_queue.empty())
                return;
            auto fn = std::move(m_queue.front());
            m_queue.pop_front();
            IRobotEventHandler *handler = m_handler;
            // The handler runs unlocked because it may call back into this instance, which would
            // otherwise block on m_mutex.
            lock.unlock();
            if (handler)
                fn(handler);
            lock.lock();
            // Counted even when no handler was registered and the closure was dropped; otherwise
            // flush would wait forever.
            ++m_delivered;
            m_done.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    std::deque<std::function<void(IRobotEventHandler *)>> m_queue;
    unsigned long long m_posted = 0;
    unsigned long long m_delivered = 0;
    bool m_stop = false;
    IRobotEventHandler *m_handler = nullptr;
    std::vector<Device> m_devices;
    std::vector<std::string> m_calls;
    bool m_openFails = false;
    int m_selected = -1;
    std::thread m_thread;
};

std::mutex g_instanceMutex;
Instance *g_instance = nullptr;
// Devices scripted before the instance exists are kept for it.
std::vector<Device> g_pending;
bool g_pendingOpenFails = false;

Instance *instance()
{
    std::lock_guard<std::mutex> lock(g_instanceMutex);
    return g_instance;
}

} // namespace

extern "C" IRobotUsbInstance *GetInstance()
{
    std::lock_guard<std::mutex> lock(g_instanceMutex);
    if (!g_instance) {
        g_instance = new Instance;
        // The pending list is copied, not emptied, so an instance created after DestroyInstance
        // starts with the same devices.
        for (const Device &d : g_pending)
            g_instance->addDevice(d);
        g_instance->setOpenFails(g_pendingOpenFails);
    }
    return g_instance;
}

extern "C" void DestroyInstance()
{
    Instance *doomed = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_instanceMutex);
        doomed = g_instance;
        g_instance = nullptr;
    }
    // Deleted outside g_instanceMutex, since the destructor waits for the thread and a last
    // callback may itself need that mutex. Without an instance this deletes null, which does
    // nothing.
    delete doomed;
}

namespace RobotPenControl {

void addDevice(const std::string &name, uint16_t productId, int tabletWidth, int tabletHeight,
               int model)
{
    const Device d{name, productId, tabletWidth, tabletHeight, model};
    {
        std::lock_guard<std::mutex> lock(g_instanceMutex);
        g_pending.push_back(d);
    }
    if (Instance *i = instance())
        i->addDevice(d);
}

void reset()
{
    {
        std::lock_guard<std::mutex> lock(g_instanceMutex);
        g_pending.clear();
        g_pendingOpenFails = false;
    }
    if (Instance *i = instance())
        i->reset();
}

void setOpenFails(bool fails)
{
    {
        std::lock_guard<std::mutex> lock(g_instanceMutex);
        g_pendingOpenFails = fails;
    }
    if (Instance *i = instance())
        i->setOpenFails(fails);
}

// Without an instance the point is dropped, not kept for a later one. The values are captured by
// copy because the closure runs after this returns.
void sendPoint(float x, float y, float pressure, int sequence)
{
    if (Instance *i = instance())
        i->post([=](IRobotEventHandler *h) { h->onPoint(x, y, pressure, 0, sequence); });
}

void sendReport(uint8_t status, uint16_t x, uint16_t y)
{
    if (Instance *i = instance()) {
        RobotReport r;
        r.status = status;
        r.x = x;
        r.y = y;
        i->post([r](IRobotEventHandler *h) { h->onRawReport(r); });
    }
}

void sendDeviceStatus(int flag)
{
    if (Instance *i = instance())
        i->post([flag](IRobotEventHandler *h) { h->onDeviceStatus(flag, 0); });
}

void sendEvent(int code)
{
    if (Instance *i = instance())
        i->post([code](IRobotEventHandler *h) { h->onEvent(code); });
}

void flush()
{
    if (Instance *i = instance())
        i->flush();
}

std::thread::id libraryThread()
{
    Instance *i = instance();
    // A default id stands for no thread, so it compares unequal to that of any running thread.
    return i ? i->threadId() : std::thread::id();
}

std::vector<std::string> calls()
{
    Instance *i = instance();
    return i ? i->calls() : std::vector<std::string>();
}

bool instanceAlive()
{
    return instance() != nullptr;
}

} // namespace RobotPenControl
