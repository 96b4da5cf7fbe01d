/*
 * Plays a loaded recording back as events: one thread loads it, posts the opening state, then
 * sleeps until the next record, tick, end or request is due. Callers on other threads only change
 * shared fields under m_mutex and wake that thread, which does the work. Position is not counted
 * but computed from a base position and the clock time at which it held, so whatever moves or
 * restarts playback must set both. Seeking rebuilds the room from the records, while normal
 * playback posts them one by one and tracks only the users.
 */
#include "sdk/roomwire/replayplayer.h"

#include "sdk/roomwire/hub.h"

#include <algorithm>
#include <deque>
#include <set>

namespace RoomWire {

namespace {

constexpr auto kPlayingTick = std::chrono::milliseconds(500);
constexpr unsigned kSeekDone = 0;
constexpr unsigned kSeekWhileReading = 1;
constexpr unsigned kSeekPastEnd = 2;
// Spacing of the saved room states. With checkpoints at 4096 and 8192, a seek that needs the first
// 10000 records starts from 8192 and applies 1808.
constexpr size_t kCheckpointEvery = 4096;
// The message callbacks take the length as an unsigned short, so a text of 65536 bytes would
// arrive with length 0.
constexpr unsigned kMaxMessageBytes = 0xFFFF;

} // namespace

ReplayPlayer::ReplayPlayer(std::string path, unsigned viewerUid, Post post, Log log)
    : m_path(std::move(path)), m_viewer(viewerUid), m_post(std::move(post)), m_log(std::move(log))
{
}

ReplayPlayer::~ReplayPlayer()
{
    {
        // Setting the flag under the mutex means the playing thread either sees it before it
        // sleeps or is already waiting when the notify comes, so the wakeup cannot be lost. While
        // loading, the thread watches the flag through the pointer given to load.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

// Call at most once: assigning to a thread that is still joinable terminates the program.
void ReplayPlayer::start()
{
    m_thread = std::thread([this] { run(); });
}

// Only records the request; the playing thread carries it out. A second seek before that thread
// wakes replaces the first. A time equal to the duration is accepted, and a seek also restarts
// playback that was paused or had finished.
void ReplayPlayer::seek(uint32_t ms)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_loaded) {
        m_post([](IWBZoneEvent *ev) { ev->on_rep_seek_notify(kSeekWhileReading); });
        return;
    }
    if (ms > m_recording->durationMs) {
        m_post([](IWBZoneEvent *ev) { ev->on_rep_seek_notify(kSeekPastEnd); });
        return;
    }
    m_seekWanted = true;
    m_seekTo = ms;
    m_wake.notify_all();
}

void ReplayPlayer::pause()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_state != kPlaying)
        return;
    // The position must be taken before the state changes, because positionLocked adds the elapsed
    // time only while playing.
    m_basePositionMs = positionLocked(SteadyClock::now());
    m_state = kPaused;
    m_wake.notify_all();
}

void ReplayPlayer::resume()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_state != kPaused)
        return;
    // A fresh base time keeps the pause itself out of the position; m_basePositionMs still holds
    // what pause stored.
    m_base = SteadyClock::now();
    m_nextTick = m_base + kPlayingTick;
    m_state = kPlaying;
    m_wake.notify_all();
}

int ReplayPlayer::state()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_state;
}

// Needs m_mutex held. From base position 2000, 700 ms after m_base, it gives 2700, or 2500 if the
// recording is 2500 ms long. The sum is made in 64 bits so that it cannot wrap before it is
// limited to the duration.
uint32_t ReplayPlayer::positionLocked(SteadyClock::time_point now) const
{
    if (m_state != kPlaying)
        return m_basePositionMs;
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - m_base).count();
    const uint64_t position = uint64_t(m_basePositionMs) + uint64_t(std::max<int64_t>(0, elapsed));
    return uint32_t(std::min<uint64_t>(position, m_recording ? m_recording->durationMs : 0));
}

void ReplayPlayer::run()
{
    std::string error;
    // Loading runs without the mutex, so state and seek can answer meanwhile. The result stays
    // local until it is published under the lock below.
    auto recording = Recording::load(
        m_path,
        [this](unsigned progress) {
            m_post([progress](IWBZoneEvent *ev) { ev->on_rep_reading(progress); });
        },
        &m_stop, &error);
    if (m_stop)
        return;
    if (!recording) {
        m_log(3, "replay: cannot read " + m_path + ": " + error);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_state = kStopped;
        // A failed read still gives both notices, with zero length and start, so the sink sees the
        // replay end.
        m_post([](IWBZoneEvent *ev) {
            ev->on_rep_read_notify(0, 0);
            ev->on_rep_finished_notify();
        });
        return;
    }
    if (!recording->complete)
        m_log(2, "replay: " + m_path + ": " + recording->problem + "; the part before it is played");

    std::unique_lock<std::mutex> lock(m_mutex);
    // Set together with m_loaded under one lock, since seek reads the duration as soon as m_loaded
    // is true.
    m_recording = recording;
    m_loaded = true;
    const unsigned length = recording->durationMs;
    const int64_t startSeconds = recording->header.startMs / 1000;
    m_post([length, startSeconds](IWBZoneEvent *ev) { ev->on_rep_read_notify(length, startSeconds); });
    // postStateAt takes the mutex itself, and a std::mutex must not be locked twice by one thread.
    lock.unlock();
    postStateAt(0);
    lock.lock();
    m_state = kPlaying;
    m_basePositionMs = 0;
    m_base = SteadyClock::now();
    m_nextTick = m_base + kPlayingTick;
    playLocked(lock);
}

// Enters and leaves with the lock held, and releases it only to wait or to rebuild the state for a
// seek. Each pass looks at every condition afresh, so spurious wakeups do no harm. Reaching the
// end does not leave the loop: the thread waits on, ready for a later seek.
void ReplayPlayer::playLocked(std::unique_lock<std::mutex> &lock)
{
    const auto &entries = m_recording->entries;
    while (!m_stop) {
        if (m_seekWanted) {
            // Cleared before the lock is released, so a seek that arrives during the rebuild sets
            // it again and is served on the next pass.
            m_seekWanted = false;
            const uint32_t to = m_seekTo;
            lock.unlock();
            m_post([](IWBZoneEvent *ev) {
                ev->on_rep_seeking(0);
                ev->on_rep_seeking(1000);
                ev->on_rep_seek_notify(kSeekDone);
            });
            postStateAt(to);
            lock.lock();
            m_basePositionMs = to;
            m_base = SteadyClock::now();
            m_nextTick = m_base + kPlayingTick;
            m_state = kPlaying;
            continue;
        }
        if (m_state != kPlaying) {
            m_wake.wait(lock);
            continue;
        }
        const auto now = SteadyClock::now();
        const uint32_t position = positionLocked(now);
        // After a late wakeup several records may be due; they go out together, in recorded order.
        while (m_next < entries.size() && entries[m_next].timeMs <= position) {
            postEntry(entries[m_next]);
            ++m_next;
        }
        if (now >= m_nextTick) {
            m_post([position](IWBZoneEvent *ev) { ev->on_rep_playing(position); });
            m_nextTick += kPlayingTick;
            // A thread that falls behind skips the missed ticks instead of sending a burst: with a
            // tick due at 1000 and now at 2200, the next is 2700, not 1500.
            if (m_nextTick <= now)
                m_nextTick = now + kPlayingTick;
        }
        // Both conditions are needed, so silence after the last record is played out too.
        if (m_next >= entries.size() && position >= m_recording->durationMs) {
            m_basePositionMs = m_recording->durationMs;
            m_state = kStopped;
            m_post([](IWBZoneEvent *ev) { ev->on_rep_finished_notify(); });
            continue;
        }
        auto deadline = m_nextTick;
        if (m_next < entries.size()) {
            // With base position 2000, a record at 2300 is due 300 ms after m_base. The unsigned
            // difference cannot wrap, because every record up to the current position has just
            // been posted.
            const auto due = m_base + std::chrono::milliseconds(entries[m_next].timeMs - m_basePositionMs);
            deadline = std::min(deadline, due);
        } else {
            deadline = std::min(deadline, m_base + std::chrono::milliseconds(m_recording->durationMs
                                                                              - m_basePositionMs));
        }
        m_wake.wait_until(lock, deadline);
    }
}

// Runs on the playing thread with m_mutex not held. The records must be sorted by time for the
// binary search, and those at exactly `ms` count as past: with times 0, 100, 100 and 250, a seek
// to 100 applies three and leaves the fourth to be played.
void ReplayPlayer::postStateAt(uint32_t ms)
{
    const auto &entries = m_recording->entries;
    // The records up to `ms`, applied from the nearest checkpoint before them.
    const size_t end = size_t(std::upper_bound(entries.begin(), entries.end(), ms,
                                               [](uint32_t t, const Recording::Entry &e) { return t < e.timeMs; })
                              - entries.begin());
    Recording::StateBuilder builder;
    size_t next = 0;
    // Keys are the number of records already applied, so the entry just before upper_bound is the
    // largest that does not go beyond `end`.
    auto checkpoint = m_checkpoints.upper_bound(end);
    if (checkpoint != m_checkpoints.begin()) {
        --checkpoint;
        next = checkpoint->first;
        builder = checkpoint->second;
    }
    for (; next < end; ++next) {
        builder.apply(entries[next].kind, m_recording->payload(entries[next]), entries[next].length);
        if ((next + 1) % kCheckpointEvery == 0)
            m_checkpoints.emplace(next + 1, builder);
    }
    Recording::RoomState room = builder.state();
    Snapshot snapshot;
    snapshot.uid = m_viewer;
    snapshot.room = m_recording->header.roomId;
    snapshot.mode = room.roomMode;
    snapshot.state = room.roomState;
    // The records are handed out where they lie in the file's bytes, which the snapshot keeps.
    snapshot.recordViews.reserve(room.keptRecords.size());
    for (const auto &kept : room.keptRecords)
        snapshot.recordViews.push_back({kept.sender, kept.record, kept.length});
    // The event may run after the player is gone; this share keeps the bytes under the views
    // alive.
    snapshot.owner = m_recording;
    snapshot.store = std::move(room.store);
    std::vector<UserInfo> users = std::move(room.users);
    m_post([snapshot = std::move(snapshot), users = std::move(users)](IWBZoneEvent *ev) {
        deliverSnapshot(ev, snapshot);
        for (const UserInfo &user : users)
            ev->on_remote_user_add(user);
    });
    m_played = std::move(builder);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_next = next;
}

// Parses one record into an event that owns its data, since it runs later on another thread. Only
// user records are applied to m_played, which is asked for nothing but users; a seek rebuilds
// mode, store and board from the records.
void ReplayPlayer::postEntry(const Recording::Entry &entry)
{
    using Recording::Kind;
    const char *data = m_recording->payload(entry);
    Recording::PayloadReader r(data, entry.length);
    const unsigned room = m_recording->header.roomId;
    bool good = true;
    switch (entry.kind) {
    case Kind::UserJoined: {
        // Applied first, so that the lookup below finds the user who has just joined.
        good = m_played.apply(entry.kind, data, entry.length);
        if (!good)
            break;
        uint32_t uid = 0;
        r.u32(&uid);
        const UserInfo user = m_played.user(uid);
        m_post([user](IWBZoneEvent *ev) { ev->on_remote_user_add(user); });
        break;
    }
    case Kind::UserLeft: {
        uint32_t uid = 0;
        if (!(good = r.u32(&uid)))
            break;
        // Looked up before the record is applied, because the leave notice needs the user as known
        // until then.
        const UserInfo user = m_played.user(uid);
        m_played.apply(entry.kind, data, entry.length);
        m_post([user](IWBZoneEvent *ev) { ev->on_del_user(user); });
        break;
    }
    case Kind::UserState: {
        uint32_t uid = 0, bit = 0;
        uint8_t set = 0;
        if (!(good = r.u32(&uid) && r.u32(&bit) && r.u8(&set)))
            break;
        m_played.apply(entry.kind, data, entry.length);
        m_post([uid, bit, on = set != 0](IWBZoneEvent *ev) {
            // Every bit gets the general event first. The microphone bit adds a notice for both on
            // and off, the moved-out bit only when it is set.
            sendUserBitEvent(ev, bit, uid, on);
            if (bit == kStateMic)
                on ? ev->on_open_remote_mic_notify(uid) : ev->on_close_remote_mic_notify(uid);
            else if (bit == kStateMovedOut && on)
                ev->on_kickout_notify(uid);
        });
        break;
    }
    case Kind::RoomMode: {
        uint32_t mode = 0;
        uint8_t state = 0;
        if (!(good = r.u32(&mode) && r.u8(&state)))
            break;
        m_post([room, mode, state](IWBZoneEvent *ev) {
            ev->on_room_state_change_notify(room, static_cast<unsigned short>(mode), state);
        });
        break;
    }
    case Kind::StoreSet: {
        uint32_t key = 0;
        if (!(good = r.u32(&key)))
            break;
        std::string value = r.rest();
        m_post([key, value = std::move(value)](IWBZoneEvent *ev) {
            ev->on_kv_op_notify(1, key, value.data(), int(value.size()));
        });
        break;
    }
    case Kind::StoreDelete: {
        uint32_t key = 0;
        if (!(good = r.u32(&key)))
            break;
        m_post([key](IWBZoneEvent *ev) { ev->on_kv_op_notify(2, key, nullptr, 0); });
        break;
    }
    case Kind::Whiteboard: {
        uint32_t sender = 0;
        uint8_t keep = 0;
        if (!(good = r.u32(&sender) && r.u8(&keep)))
            break;
        std::string record = r.rest();
        m_post([sender, record = std::move(record)](IWBZoneEvent *ev) {
            ev->on_graph_data(sender, record.data(), int(record.size()));
        });
        break;
    }
    case Kind::Control: {
        uint32_t sender = 0, receiver = 0;
        uint8_t priority = 0;
        if (!(good = r.u32(&sender) && r.u32(&receiver) && r.u8(&priority)))
            break;
        std::string text = r.rest();
        // What went to one participant was not the viewer's to see.
        if (receiver != 0 || text.size() > kMaxMessageBytes)
            break;
        m_post([sender, priority, text = std::move(text)](IWBZoneEvent *ev) {
            ev->on_ctrl_message(sender, 0, priority, text.data(),
                                static_cast<unsigned short>(text.size()));
        });
        break;
    }
    case Kind::Chat: {
        uint32_t sender = 0;
        uint8_t priority = 0;
        if (!(good = r.u32(&sender) && r.u8(&priority)))
            break;
        std::string text = r.rest();
        if (text.size() > kMaxMessageBytes)
            break;
        m_post([sender, priority, text = std::move(text)](IWBZoneEvent *ev) {
            ev->on_chat_message(sender, 0, priority, text.data(),
                                static_cast<unsigned short>(text.size()));
        });
        break;
    }
    default:
        // The end of the class, pictures and kinds this player does not know.
        break;
    }
    // A record that does not parse costs only itself, and playback goes on. Messages dropped for
    // their receiver or size leave `good` true and are not logged.
    if (!good)
        m_log(2, "replay: " + m_path + ": a record of kind " + std::to_string(int(entry.kind))
                     + " does not parse; skipped");
}

} // namespace RoomWire
