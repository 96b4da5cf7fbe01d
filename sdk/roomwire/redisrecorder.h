#pragma once

// The recorder of rooms on the room server: a silent participant in every room of the
// recording index (redislayout.h). It follows each such room as a listener (RedisRoom::listen:
// in no user list, sending nothing, writing nothing into the room) and writes what it hears
// in the recording format (recording.h), by the rules of recorder.h: from the time it finds
// the room (the room as it stood then first) until the class is over or the room has stayed
// empty for the idle time. Finished files go into the recordings folder, where the sandbox
// takes them for their course; the room then leaves the index.
//
// Run by the roomrecorder program (scripts/run --server) and, in process, by tests
// (Control::startRoomRecorder). Without a recordings folder nothing is recorded.

#include "sdk/roomwire/redislink.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace RoomWire {

class RedisRecorder {
public:
    using Log = std::function<void(int level, const std::string &text)>;

    explicit RedisRecorder(const RoomServer &server, Log log = nullptr);
    // Finishes what is being recorded (without a class over).
    ~RedisRecorder();
    RedisRecorder(const RedisRecorder &) = delete;
    RedisRecorder &operator=(const RedisRecorder &) = delete;

    // Looks at the index now (the recorder's thread does so a few times a second).
    void scan();
    bool isRecording(unsigned room);
    // Paths of the recordings finished so far, oldest first.
    std::vector<std::string> finished();
    // Returns once everything each recorded room had until now is in its file, or after a
    // moment (a room whose reading is down).
    void flush();
    // Finishes every recording (without a class over) and empties the index.
    void reset();

private:
    class Tap;
    static constexpr int kScanMs = 200;

    void run();
    // Ended taps: their files noted, their rooms out of the index; destroyed by the caller
    // without any lock held.
    std::vector<std::shared_ptr<Tap>> takeEnded();
    Reply command(const std::vector<std::string> &args);
    void log(int level, const std::string &text);

    const RoomServer m_server;
    Log m_log;

    std::mutex m_linkMutex; // the link, for scans and flushes from any thread
    RedisLink m_link;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
    std::map<unsigned, std::shared_ptr<Tap>> m_taps;
    std::map<unsigned, std::chrono::steady_clock::time_point> m_retry; // rooms that failed
    std::vector<std::string> m_finished;
    std::thread m_thread;
};

} // namespace RoomWire
