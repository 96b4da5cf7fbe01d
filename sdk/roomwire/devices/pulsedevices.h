#pragma once

// The sound server's microphones (sources, monitors of sinks left out) and speakers (sinks),
// kept up to date from its change events. One per process, shared by every frame; a frame
// holds it (shared_ptr) while it lives.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <pulse/def.h>

struct pa_context;
struct pa_threaded_mainloop;

namespace RoomWire {
namespace Devices {

enum class AudioDirection { Input, Output };

struct AudioDevice {
    std::string id;    // the sound server's name
    std::string label; // the description as the lists show it (fitted, unique)
};

struct AudioChange {
    AudioDirection direction = AudioDirection::Input;
    bool added = false;
    AudioDevice device;
};

class PulseDevices {
public:
    static std::shared_ptr<PulseDevices> instance();
    ~PulseDevices();
    PulseDevices(const PulseDevices &) = delete;
    PulseDevices &operator=(const PulseDevices &) = delete;

    // Connects when not connected (an attempt at most every kRetryMs) and says whether the
    // server answers. Blocks for at most kConnectTimeoutMs.
    bool ensureConnected();
    bool connected() const { return m_connected.load(); }
    std::vector<AudioDevice> devices(AudioDirection direction) const;
    // The server's default device; empty when it is not one of the listed devices.
    std::string defaultId(AudioDirection direction) const;
    // The volume of a sink or source in 0..255 of its nominal volume (louder reads 255); -1
    // when it cannot be read.
    int volume(AudioDirection direction, const std::string &id);
    bool setVolume(AudioDirection direction, const std::string &id, int volume255);

    // Called on a thread of the catalog's own, never while a lock of the catalog is held,
    // with the devices that came and went. removeListener returns once the listener is not
    // running (unless called from inside it).
    using Listener = std::function<void(const std::vector<AudioChange> &)>;
    int addListener(Listener listener);
    void removeListener(int id);

    static constexpr int kRetryMs = 250;
    static constexpr int kConnectTimeoutMs = 1500;

private:
    PulseDevices() = default;

    struct Lists {
        std::vector<AudioDevice> inputs;
        std::vector<AudioDevice> outputs;
        std::string defaultInput;
        std::string defaultOutput;
    };
    struct Fetch;

    // With the main loop locked.
    void dropContextLocked();
    void startFetchLocked(Fetch *fetch);
    bool fetchNowLocked(Lists *out);
    void startBackgroundFetchLocked();
    void finishBackgroundFetch();
    void publish(Lists lists);
    static void contextState(pa_context *context, void *self);
    static void contextEvent(pa_context *context, pa_subscription_event_type_t type, uint32_t index,
                             void *self);

    void dispatchLoop();
    void queueChanges(std::vector<AudioChange> changes);

    std::mutex m_connectMutex;
    int64_t m_lastAttemptMs = INT64_MIN / 2;
    pa_threaded_mainloop *m_loop = nullptr;
    pa_context *m_context = nullptr;
    std::atomic<bool> m_connected{false};
    // Guarded by the main loop's lock: the listing under way, and whether a change came
    // while it ran.
    std::unique_ptr<Fetch> m_fetch;
    bool m_fetchAgain = false;

    mutable std::mutex m_listMutex;
    Lists m_lists;

    std::mutex m_listenerMutex;
    std::condition_variable m_listenerIdle;
    std::condition_variable m_dispatchWake;
    std::map<int, std::shared_ptr<Listener>> m_listeners;
    int m_nextListener = 1;
    int m_running = 0; // the listener being called, 0 when none
    std::thread::id m_dispatchThread;
    std::deque<std::vector<AudioChange>> m_pending;
    bool m_stopping = false;
    std::thread m_dispatcher;
};

} // namespace Devices
} // namespace RoomWire
