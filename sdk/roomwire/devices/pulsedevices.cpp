/*
 * Keeps one list of PulseAudio's sources and sinks for the whole process, reads and sets their
 * volumes, and tells listeners which devices came and went. ensureConnected() must succeed first:
 * it connects, takes a listing while the caller waits and subscribes to changes; from then on
 * change events lead to background listings on the mainloop's thread. Finished listings go to
 * publish(), which compares them with the stored lists, and the differences pass through a queue
 * to dispatchLoop() on a thread of its own. The mainloop lock guards the context and m_fetch,
 * m_listMutex the lists, and m_listenerMutex the listeners and queue.
 */
#include "sdk/roomwire/devices/pulsedevices.h"

#include "deskrec/capture/pulseutil.h"
#include "sdk/roomwire/devices/devicenames.h"
#include "sdk/roomwire/devices/soundlevel.h"

#include <algorithm>
#include <cmath>
#include <pulse/pulseaudio.h>

namespace RoomWire {
namespace Devices {

using MediaFileRecorder::ConnectPulseContext;
using MediaFileRecorder::RunPulseOperation;

// One listing of the server: its default devices and both device lists. The synchronous
// listing waits for each part in turn; the one that follows a change event finishes when its
// last part has come.
struct PulseDevices::Fetch {
    Lists lists;
    std::vector<std::string> inputLabels;
    std::vector<std::string> outputLabels;
    std::string serverInput;
    std::string serverOutput;
    // One each for the server info, the sources and the sinks.
    int pending = 3;
    // Set when no caller waits, so the last answer itself has to finish the listing.
    bool background = false;

    void done(PulseDevices *self)
    {
        // finishBackgroundFetch() destroys this Fetch, so no member may be used after it; the
        // signal goes through self alone.
        if (--pending == 0 && background)
            self->finishBackgroundFetch();
        pa_threaded_mainloop_signal(self->m_loop, 0);
    }
    void finish()
    {
        const auto listed = [](const std::vector<AudioDevice> &list, const std::string &id) {
            return std::any_of(list.begin(), list.end(),
                               [&](const AudioDevice &d) { return d.id == id; });
        };
        // A default that is not in the list, such as a monitor source left out of the inputs,
        // becomes empty, and inUseLocked() then takes the first entry.
        lists.defaultInput = listed(lists.inputs, serverInput) ? serverInput : std::string();
        lists.defaultOutput = listed(lists.outputs, serverOutput) ? serverOutput : std::string();
    }
};

std::shared_ptr<PulseDevices> PulseDevices::instance()
{
    // Frames hold the catalog too, so one that outlives this pointer keeps it alive.
    static std::shared_ptr<PulseDevices> catalog(new PulseDevices);
    return catalog;
}

PulseDevices::~PulseDevices()
{
    {
        // With m_stopping set, queueChanges() can start no new dispatcher after the join, even
        // though the mainloop still runs until further down.
        std::lock_guard<std::mutex> lock(m_listenerMutex);
        m_stopping = true;
    }
    m_dispatchWake.notify_all();
    if (m_dispatcher.joinable())
        m_dispatcher.join();
    if (m_loop) {
        pa_threaded_mainloop_lock(m_loop);
        dropContextLocked();
        pa_threaded_mainloop_unlock(m_loop);
        // The loop's thread needs the lock to finish, so PulseAudio wants it released before the
        // stop.
        pa_threaded_mainloop_stop(m_loop);
        pa_threaded_mainloop_free(m_loop);
    }
}

void PulseDevices::dropContextLocked()
{
    m_fetch.reset();
    m_fetchAgain = false;
    if (!m_context)
        return;
    // Cleared before the disconnect, whose state change would otherwise call contextState() for a
    // context being given up.
    pa_context_set_state_callback(m_context, nullptr, nullptr);
    pa_context_set_subscribe_callback(m_context, nullptr, nullptr);
    pa_context_disconnect(m_context);
    pa_context_unref(m_context);
    m_context = nullptr;
}

namespace {

// Works for source and sink info alike, as both have name and description. The server's name
// becomes the id, and the label must be unique because frames choose devices by it: a second "USB
// Audio" becomes "USB Audio (2)".
template <typename Info>
void addDevice(const Info *info, std::vector<AudioDevice> *list, std::vector<std::string> *labels)
{
    const std::string described = info->description && *info->description ? info->description
                                                                           : info->name;
    AudioDevice device{info->name, uniqueDeviceName(described, *labels)};
    labels->push_back(device.label);
    list->push_back(std::move(device));
}

} // namespace

// Sends three requests at once; needs the mainloop lock, which also keeps the answers from running
// before pending is corrected below. The callbacks look the listing up in m_fetch instead of
// holding a pointer to it, since it may be dropped while they are on their way.
void PulseDevices::startFetchLocked(Fetch *fetch)
{
    pa_operation *ops[] = {
        pa_context_get_server_info(
            m_context,
            [](pa_context *, const pa_server_info *info, void *userdata) {
                auto *self = static_cast<PulseDevices *>(userdata);
                Fetch *f = self->m_fetch.get();
                if (!f)
                    return;
                if (info) {
                    f->serverInput = info->default_source_name ? info->default_source_name : "";
                    f->serverOutput = info->default_sink_name ? info->default_sink_name : "";
                }
                f->done(self);
            },
            this),
        pa_context_get_source_info_list(
            m_context,
            [](pa_context *, const pa_source_info *info, int eol, void *userdata) {
                auto *self = static_cast<PulseDevices *>(userdata);
                Fetch *f = self->m_fetch.get();
                if (!f)
                    return;
                // The list callback runs once per device and a last time with eol set, positive at
                // the end and negative on an error; either one ends the part.
                if (eol != 0) {
                    f->done(self);
                    return;
                }
                // A sink's monitor is what the sink plays, not a microphone.
                if (info && info->monitor_of_sink == PA_INVALID_INDEX)
                    addDevice(info, &f->lists.inputs, &f->inputLabels);
            },
            this),
        pa_context_get_sink_info_list(
            m_context,
            [](pa_context *, const pa_sink_info *info, int eol, void *userdata) {
                auto *self = static_cast<PulseDevices *>(userdata);
                Fetch *f = self->m_fetch.get();
                if (!f)
                    return;
                if (eol != 0) {
                    f->done(self);
                    return;
                }
                if (info)
                    addDevice(info, &f->lists.outputs, &f->outputLabels);
            },
            this),
    };
    for (pa_operation *op : ops) {
        if (op) {
            pa_operation_unref(op);
        } else {
            // A part that cannot be asked for counts as answered, empty.
            fetch->pending--;
        }
    }
}

bool PulseDevices::fetchNowLocked(Lists *out)
{
    m_fetch = std::make_unique<Fetch>();
    Fetch *fetch = m_fetch.get();
    startFetchLocked(fetch);
    // The wait releases the mainloop lock, so m_fetch may change meanwhile; the pointer is
    // compared first, before fetch is read. A broken connection ends the loop too, and the
    // unfinished listing is cleared by dropContextLocked().
    while (m_fetch.get() == fetch && fetch->pending > 0
           && PA_CONTEXT_IS_GOOD(pa_context_get_state(m_context)))
        pa_threaded_mainloop_wait(m_loop);
    if (m_fetch.get() != fetch || fetch->pending > 0)
        return false;
    fetch->finish();
    *out = std::move(fetch->lists);
    m_fetch.reset();
    return true;
}

void PulseDevices::startBackgroundFetchLocked()
{
    // One listing at a time. Five events during a listing set the flag five times and lead to one
    // more listing, which is enough as it starts after the last of them.
    if (m_fetch) {
        m_fetchAgain = true;
        return;
    }
    m_fetch = std::make_unique<Fetch>();
    m_fetch->background = true;
    startFetchLocked(m_fetch.get());
    if (m_fetch && m_fetch->pending == 0)
        finishBackgroundFetch();
}

void PulseDevices::finishBackgroundFetch()
{
    // Taken out of m_fetch first; otherwise startBackgroundFetchLocked() below would see a listing
    // under way and only set the flag again.
    std::unique_ptr<Fetch> fetch = std::move(m_fetch);
    fetch->finish();
    publish(std::move(fetch->lists));
    if (m_fetchAgain) {
        m_fetchAgain = false;
        startBackgroundFetchLocked();
    }
}

void PulseDevices::contextState(pa_context *context, void *userdata)
{
    auto *self = static_cast<PulseDevices *>(userdata);
    const pa_context_state_t state = pa_context_get_state(context);
    // exchange() lets a lost connection through once, and a failure during connecting not at all,
    // as m_connected is not yet set; ensureConnected() handles that one. The dead context stays
    // until the next attempt drops it.
    if ((state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) && context == self->m_context
        && self->m_connected.exchange(false)) {
        // The server went away: so did every device it had.
        self->m_fetch.reset();
        self->publish(Lists());
    }
    pa_threaded_mainloop_signal(self->m_loop, 0);
}

void PulseDevices::contextEvent(pa_context *context, pa_subscription_event_type_t, uint32_t,
                                void *userdata)
{
    auto *self = static_cast<PulseDevices *>(userdata);
    if (context == self->m_context && self->m_connected)
        self->startBackgroundFetchLocked();
}

// m_connectMutex is held until the new lists are published, so a second caller waits and then
// finds them filled. The loop's thread outlives a lost connection; only the context is made anew.
bool PulseDevices::ensureConnected()
{
    std::lock_guard<std::mutex> guard(m_connectMutex);
    if (m_connected)
        return true;
    const int64_t now = steadyMs();
    // Counted from the start of the last attempt, so callers that list devices often do not each
    // sit through a connect timeout while there is no server.
    if (now - m_lastAttemptMs < kRetryMs)
        return false;
    m_lastAttemptMs = now;
    if (!m_loop) {
        m_loop = pa_threaded_mainloop_new();
        if (!m_loop)
            return false;
        if (pa_threaded_mainloop_start(m_loop) < 0) {
            pa_threaded_mainloop_free(m_loop);
            m_loop = nullptr;
            return false;
        }
    }
    pa_threaded_mainloop_lock(m_loop);
    dropContextLocked();
    Lists lists;
    bool ok = false;
    m_context = pa_context_new(pa_threaded_mainloop_get_api(m_loop), "roomwire devices");
    if (m_context) {
        pa_context_set_state_callback(m_context, &contextState, this);
        ok = ConnectPulseContext(m_loop, m_context, kConnectTimeoutMs) && fetchNowLocked(&lists);
        if (ok) {
            pa_context_set_subscribe_callback(m_context, &contextEvent, this);
            const auto mask = pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SINK
                                                     | PA_SUBSCRIPTION_MASK_SOURCE
                                                     | PA_SUBSCRIPTION_MASK_SERVER);
            if (pa_operation *op = pa_context_subscribe(m_context, mask, nullptr, nullptr))
                pa_operation_unref(op);
            m_connected = true;
        } else {
            dropContextLocked();
        }
    }
    pa_threaded_mainloop_unlock(m_loop);
    if (ok)
        publish(std::move(lists));
    return ok;
}

std::vector<AudioDevice> PulseDevices::devices(AudioDirection direction) const
{
    std::lock_guard<std::mutex> lock(m_listMutex);
    return direction == AudioDirection::Input ? m_lists.inputs : m_lists.outputs;
}

std::string PulseDevices::defaultId(AudioDirection direction) const
{
    std::lock_guard<std::mutex> lock(m_listMutex);
    return direction == AudioDirection::Input ? m_lists.defaultInput : m_lists.defaultOutput;
}

namespace {

struct VolumeQuery {
    pa_threaded_mainloop *loop = nullptr;
    pa_cvolume volume{};
    bool found = false;
    bool succeeded = false;
};

template <typename Info>
void takeVolume(pa_context *, const Info *info, int eol, void *userdata)
{
    auto *q = static_cast<VolumeQuery *>(userdata);
    if (eol == 0 && info) {
        q->volume = info->volume;
        q->found = true;
    }
    pa_threaded_mainloop_signal(q->loop, 0);
}

void volumeSet(pa_context *, int success, void *userdata)
{
    auto *q = static_cast<VolumeQuery *>(userdata);
    q->succeeded = success != 0;
    pa_threaded_mainloop_signal(q->loop, 0);
}

} // namespace

int PulseDevices::volume(AudioDirection direction, const std::string &id)
{
    if (id.empty() || !ensureConnected())
        return -1;
    VolumeQuery q;
    q.loop = m_loop;
    pa_threaded_mainloop_lock(m_loop);
    // Looked at again under the lock, as the connection may have dropped since ensureConnected().
    if (m_context && m_connected) {
        RunPulseOperation(m_loop, direction == AudioDirection::Output
                                      ? pa_context_get_sink_info_by_name(
                                          m_context, id.c_str(), &takeVolume<pa_sink_info>, &q)
                                      : pa_context_get_source_info_by_name(
                                          m_context, id.c_str(), &takeVolume<pa_source_info>, &q));
    }
    pa_threaded_mainloop_unlock(m_loop);
    if (!q.found || !pa_cvolume_valid(&q.volume))
        return -1;
    // The channels' mean as a share of 100 %. A mean of 32768 out of 65536 gives 0.5 and, rounded,
    // 128; 150 % is held at 255.
    const double nominal = double(pa_cvolume_avg(&q.volume)) / double(PA_VOLUME_NORM);
    return int(std::lround(std::clamp(nominal, 0.0, 1.0) * 255.0));
}

bool PulseDevices::setVolume(AudioDirection direction, const std::string &id, int volume255)
{
    if (id.empty() || !ensureConnected())
        return false;
    const bool output = direction == AudioDirection::Output;
    VolumeQuery q;
    q.loop = m_loop;
    pa_threaded_mainloop_lock(m_loop);
    if (m_context && m_connected) {
        RunPulseOperation(m_loop, output ? pa_context_get_sink_info_by_name(
                                               m_context, id.c_str(), &takeVolume<pa_sink_info>, &q)
                                         : pa_context_get_source_info_by_name(
                                               m_context, id.c_str(), &takeVolume<pa_source_info>, &q));
        if (q.found) {
            pa_cvolume wanted;
            // The inverse of volume(): 128 becomes 32897, which reads back as 128, and 300 is held
            // at 255. All channels get this one value, so a balance between them is not kept.
            const auto value = pa_volume_t(std::lround(std::clamp(volume255, 0, 255)
                                                       * double(PA_VOLUME_NORM) / 255.0));
            pa_cvolume_set(&wanted, q.volume.channels, value);
            RunPulseOperation(m_loop, output ? pa_context_set_sink_volume_by_name(
                                                   m_context, id.c_str(), &wanted, &volumeSet, &q)
                                             : pa_context_set_source_volume_by_name(
                                                   m_context, id.c_str(), &wanted, &volumeSet, &q));
        }
    }
    pa_threaded_mainloop_unlock(m_loop);
    return q.succeeded;
}

// Devices are matched by id, so a new label or default is stored without a notice. Going from A, B
// to B, C reports A removed, then C added.
void PulseDevices::publish(Lists lists)
{
    std::vector<AudioChange> changes;
    {
        std::lock_guard<std::mutex> lock(m_listMutex);
        const auto diff = [&changes](AudioDirection direction, const std::vector<AudioDevice> &before,
                                     const std::vector<AudioDevice> &after) {
            const auto has = [](const std::vector<AudioDevice> &list, const AudioDevice &d) {
                return std::any_of(list.begin(), list.end(),
                                   [&](const AudioDevice &x) { return x.id == d.id; });
            };
            for (const AudioDevice &d : before) {
                if (!has(after, d))
                    changes.push_back({direction, false, d});
            }
            for (const AudioDevice &d : after) {
                if (!has(before, d))
                    changes.push_back({direction, true, d});
            }
        };
        diff(AudioDirection::Input, m_lists.inputs, lists.inputs);
        diff(AudioDirection::Output, m_lists.outputs, lists.outputs);
        m_lists = std::move(lists);
    }
    if (!changes.empty())
        queueChanges(std::move(changes));
}

int PulseDevices::addListener(Listener listener)
{
    std::lock_guard<std::mutex> lock(m_listenerMutex);
    // Ids must differ from 0, which m_running uses for no listener running.
    const int id = m_nextListener++;
    m_listeners[id] = std::make_shared<Listener>(std::move(listener));
    return id;
}

// After the wait the listener runs no more, so its owner may be destroyed. The caller must not
// hold a lock the listener takes, or the wait never ends.
void PulseDevices::removeListener(int id)
{
    std::unique_lock<std::mutex> lock(m_listenerMutex);
    m_listeners.erase(id);
    // On the dispatcher's own thread the wait could be for the very call it is in.
    if (std::this_thread::get_id() == m_dispatchThread)
        return;
    m_listenerIdle.wait(lock, [&] { return m_running != id; });
}

void PulseDevices::queueChanges(std::vector<AudioChange> changes)
{
    std::lock_guard<std::mutex> lock(m_listenerMutex);
    if (m_stopping)
        return;
    m_pending.push_back(std::move(changes));
    if (!m_dispatcher.joinable())
        m_dispatcher = std::thread(&PulseDevices::dispatchLoop, this);
    m_dispatchWake.notify_all();
}

void PulseDevices::dispatchLoop()
{
    std::unique_lock<std::mutex> lock(m_listenerMutex);
    m_dispatchThread = std::this_thread::get_id();
    for (;;) {
        m_dispatchWake.wait(lock, [this] { return m_stopping || !m_pending.empty(); });
        if (m_stopping)
            return;
        const std::vector<AudioChange> changes = std::move(m_pending.front());
        m_pending.pop_front();
        // The lock is released during each call and listeners may come or go then, so the ids are
        // copied and each one is looked up again.
        std::vector<int> ids;
        for (const auto &entry : m_listeners)
            ids.push_back(entry.first);
        for (int id : ids) {
            const auto it = m_listeners.find(id);
            if (it == m_listeners.end())
                continue;
            // This reference keeps the function alive if the listener removes itself while it
            // runs.
            const std::shared_ptr<Listener> listener = it->second;
            // Set before the unlock, so removeListener() cannot slip in between and miss the call.
            m_running = id;
            lock.unlock();
            (*listener)(changes);
            lock.lock();
            m_running = 0;
            m_listenerIdle.notify_all();
        }
    }
}

} // namespace Devices
} // namespace RoomWire
