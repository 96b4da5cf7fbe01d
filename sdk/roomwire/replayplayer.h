#pragma once

// Plays a recording (recording.h) to one frame's event sink as the room's own events, at the
// times they happened, on a thread of its own. Events reach the sink through the frame's event
// queue, in order:
//   on_rep_reading 0 .. 1000 while the file is read and checked, then on_rep_read_notify
//   (length in ms, start in seconds since 1970), then the room as it stood at 0 (the connect
//   notice for the viewer, the board and store snapshots, the users), then every record as
//   its event (users, state bits, room mode, store changes, whiteboard records, control
//   messages to everybody, public chat) and on_rep_playing every 500 ms of playback; at the
//   end on_rep_finished_notify, and the player stops (state 0). The class-over record is the
//   end, not an event: a replay is not a class that ends. Video records are skipped.
// pause and resume stop and continue playback; seek answers on_rep_seeking (0, then 1000),
// on_rep_seek_notify and, for result 0, the room as it stood at that time (a late joiner's
// view, erased strokes left out), then plays on from there. Results: 0 done, 1 the file is
// still being read, 2 past the end.
// The player never takes the hub's mutex, so the hub may destroy it while holding it.

#include "sdk/roomwire/recording.h"
#include "sdk/roomwire/roomwire.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace RoomWire {

class ReplayPlayer final : public IReplayPlayer {
public:
    // Hands one event to the frame's sink, on the frame's event thread; false once the frame
    // takes no more.
    using Post = std::function<bool(std::function<void(IWBZoneEvent *)>)>;
    using Log = std::function<void(int level, const std::string &text)>;

    ReplayPlayer(std::string path, unsigned viewerUid, Post post, Log log);
    // Stops the thread; events already posted still run.
    ~ReplayPlayer() override;
    ReplayPlayer(const ReplayPlayer &) = delete;
    ReplayPlayer &operator=(const ReplayPlayer &) = delete;

    void start();

    void seek(uint32_t ms) override;
    void pause() override;
    void resume() override;
    int state() override;

private:
    using SteadyClock = std::chrono::steady_clock;

    void run();
    void playLocked(std::unique_lock<std::mutex> &lock);
    // Posts the room at `ms` and sets the next record to play.
    void postStateAt(uint32_t ms);
    void postEntry(const Recording::Entry &entry);
    uint32_t positionLocked(SteadyClock::time_point now) const;

    const std::string m_path;
    const unsigned m_viewer;
    Post m_post;
    Log m_log;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    int m_state = kOpened;
    bool m_loaded = false;
    bool m_seekWanted = false;
    uint32_t m_seekTo = 0;
    std::shared_ptr<const Recording::Loaded> m_recording;
    // Playback: the position at m_base, and the next record.
    uint32_t m_basePositionMs = 0;
    SteadyClock::time_point m_base;
    size_t m_next = 0;
    SteadyClock::time_point m_nextTick;
    // Who is in the room as played so far (for the leave notices), on the thread only.
    Recording::StateBuilder m_played;
    // The room after every kCheckpointEvery-th record, made by the seeks that passed there, so
    // a later seek starts from the nearest one before it; on the thread only.
    std::map<size_t, Recording::StateBuilder> m_checkpoints;
};

} // namespace RoomWire
