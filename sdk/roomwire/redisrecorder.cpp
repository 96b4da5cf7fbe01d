/*
 * Turns the rooms named in a Redis index into recording files, with one Tap for each room being
 * followed. A background thread runs scan(), which starts taps for rooms new to the index, and
 * then takeEnded(), which collects the taps that are over and notes their files. Inside a tap a
 * RedisRoom joins as a listener, and its events go straight into a RoomRecorder under the tap's
 * mutex. Locks are taken in the order link, recorder, tap, and new code has to keep to it.
 * Collected taps are destroyed with neither recorder lock held, because their destructor joins
 * threads.
 */
#include "sdk/roomwire/redisrecorder.h"

#include "sdk/roomwire/eventqueue.h"
#include "sdk/roomwire/recorder.h"
#include "sdk/roomwire/redislayout.h"
#include "sdk/roomwire/redismessages.h"
#include "sdk/roomwire/redisroom.h"
#include "sdk/roomwire/roomrules.h"

#include <hiredis/hiredis.h>

#include <cstdio>
#include <set>

namespace RoomWire {

namespace {

constexpr int kConnectTimeoutMs = 2000;
constexpr std::chrono::milliseconds kFlushLimit{2000};
constexpr std::chrono::seconds kRetryAfter{2};

} // namespace

// One recorded room: a listener whose events become records. Every event runs at once, under
// the tap's mutex, on the thread that hands it on (the listener's worker for the snapshot, its
// event thread after that).
class RedisRecorder::Tap final : private RoomSink, private IWBZoneEvent {
public:
    // Construction joins nothing: the room is entered when listen() queues the join, and by then
    // the event queue has been started.
    Tap(unsigned room, const RoomServer &server, RedisRecorder::Log log)
        : m_roomId(room), m_log(std::move(log)), m_room(new RedisRoom(static_cast<RoomSink &>(*this), server))
    {
        m_events.start();
    }
    ~Tap() override
    {
        // The listener's threads end, then the tasks it left on the event thread, before the
        // listener goes and the file is closed.
        m_room->shutdown();
        m_events.stop();
        m_room.reset();
        // No lock is needed here, as the threads that could run an event are gone. A recording
        // that was closed before is left alone by finishLocked().
        std::string error;
        finishLocked(false, &error);
    }

    bool listen() { return m_room->listen(m_roomId); }
    bool waitForSeq(unsigned long long seq) { return m_room->waitForSeq(seq, kFlushLimit); }

    // Recording, or still joining: not ended.
    bool ended()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_ended;
    }
    bool failed()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_failed;
    }
    // The finished file, once (empty: none).
    std::string takeFinished()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::string out;
        out.swap(m_finishedPath);
        return out;
    }
    // Ends the recording when the room has stayed empty for `idle`.
    void checkIdle(std::chrono::milliseconds idle)
    {
        // With an idle limit of 60 s and a room empty since t = 100 s, a call at 159 s does
        // nothing and one at 160 s closes the file. The tap has no timer for this; takeEnded()
        // asks on its rounds.
        std::lock_guard<std::mutex> lock(m_mutex);
        std::chrono::steady_clock::time_point since;
        if (m_recorder && m_recorder->emptySince(&since) && std::chrono::steady_clock::now() - since >= idle) {
            std::string error;
            finishLocked(false, &error);
        }
    }
    // Closes the file from outside the event path. A call after the recording has ended finds no
    // recorder and changes nothing; events that arrive later are dropped by postEvent().
    void end()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::string error;
        finishLocked(false, &error);
    }

private:
    // Needs m_mutex held, or no other thread left, as in the destructor. m_ended is set even
    // without a recorder, so a tap ended while still joining drops the events of its snapshot and
    // opens no file. An empty path from finish() means the recording is lost, with the reason in
    // *error.
    void finishLocked(bool classOver, std::string *error)
    {
        m_ended = true;
        if (!m_recorder)
            return;
        if (classOver)
            m_recorder->classOver();
        const std::string path = m_recorder->finish(error);
        m_recorder.reset();
        if (path.empty())
            logLine(3, "the recording of room " + std::to_string(m_roomId) + " is lost: " + *error);
        else
            m_finishedPath = path;
    }

    // Follows each change of m_present. The extra call at the end of the snapshot covers a room
    // with nobody in it, where no user event would report it empty.
    void setEmptyLocked()
    {
        if (m_recorder)
            m_recorder->setEmpty(m_present.empty());
    }

    // RoomSink
    void postEvent(std::function<void(IWBZoneEvent *)> fn) override
    {
        // Runs the event on the calling thread instead of queueing it. The mutex is not recursive,
        // so the event methods below use the Locked helpers and must not call end(), ended() or
        // failed(). RedisRoom for its part must not emit while it holds a lock that an event
        // needs, such as the table lock taken by roomKey().
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_ended)
            fn(this);
    }
    // Takes no lock, as it is called with m_mutex already held, from events and from
    // finishLocked().
    void logLine(int level, const std::string &text) override
    {
        if (m_log)
            m_log(level, "recorder: " + text);
    }
    EventQueue &events() override { return m_events; }
    void roomChanged(unsigned, unsigned, const RoomServer &) override {}
    // Does not pass through postEvent() and so locks for itself. After the end there is no
    // recorder and the record is ignored. The stroke number is an output eraseStroke() asks for;
    // nothing here uses it.
    void whiteboardHeard(unsigned sender, bool kept, const std::string &record) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        uint64_t stroke = 0;
        // An erase passes by on the room server; the recording keeps it with the board, as the
        // in-process room does, so that a seek leaves the stroke out.
        if (m_recorder)
            m_recorder->whiteboard(sender, kept || eraseStroke(record, &stroke), record);
    }

    // IWBZoneEvent: the room as the listener hears it.
    void on_connect_notify(unsigned result, unsigned, unsigned, unsigned mode, unsigned char state) override
    {
        // A join that did not work marks the tap both ended and failed: the first lets takeEnded()
        // collect it, the second keeps the room in the index for another try.
        if (result != 0) {
            m_failed = true;
            m_ended = true;
            return;
        }
        // The file is opened here and not in listen(), because it needs the room's key, which
        // readSnapshot() stores before it emits its events.
        const std::string folder = RecorderSettings::folder();
        std::string error;
        if (!folder.empty())
            m_recorder = RoomRecorder::open(m_roomId, m_room->roomKey(), folder, RecorderSettings::clock(), &error);
        if (!m_recorder) {
            logLine(3, "room " + std::to_string(m_roomId) + " is not recorded: "
                           + (folder.empty() ? std::string("no recordings folder") : error));
            m_failed = true;
            m_ended = true;
            return;
        }
        // Mode 0 and state 1 are the values RedisRoom starts a room with, so they need no record.
        // Mode 0 with state 2 is written.
        if (mode != 0 || state != 1)
            m_recorder->roomMode(mode, state);
    }
    void on_disconnect_notify() override {}
    void on_reconnect_notify(uint64_t) override {}
    // Users of the snapshot and users who come later both arrive here. m_present is a set, so a
    // uid reported twice is still removed by one departure.
    void on_remote_user_add(const UserInfo &user) override
    {
        if (!m_recorder)
            return;
        m_recorder->userJoined(user);
        m_present.insert(user.uid);
        setEmptyLocked();
    }
    void on_del_user(const UserInfo &user) override
    {
        if (!m_recorder)
            return;
        m_recorder->userLeft(user.uid);
        m_present.erase(user.uid);
        setEmptyLocked();
    }
    void on_open_local_mic_notify() override {}
    void on_close_local_mic_notify() override {}
    void on_open_remote_mic_notify(unsigned) override {}
    void on_close_remote_mic_notify(unsigned) override {}
    void on_mic_queue_notify(const unsigned *, int) override {}
    void on_ctrl_message(unsigned sender, unsigned receiver, unsigned char priority, const char *data,
                         unsigned short length) override
    {
        if (m_recorder)
            m_recorder->control(sender, receiver, priority, std::string(data, length));
    }
    void on_chat_message(unsigned sender, unsigned receiver, unsigned char priority, const char *data,
                         unsigned short length) override
    {
        if (m_recorder)
            m_recorder->chat(sender, receiver, priority, std::string(data, length));
    }
    void on_blob_data(unsigned, unsigned, unsigned short, const char *, int) override {}
    void on_blob_data_progress(int, unsigned, unsigned short, int, int) override {}
    void on_room_state_change_notify(unsigned, unsigned short mode, unsigned short state) override
    {
        if (m_recorder)
            m_recorder->roomMode(mode, static_cast<unsigned char>(state));
    }
    void on_room_reserved_notify(unsigned, unsigned) override {}
    void userBit(unsigned uid, unsigned bit, bool set)
    {
        if (m_recorder)
            m_recorder->userState(uid, bit, set);
    }
    void on_user_mic_state_change(unsigned uid, bool set) override { userBit(uid, kStateMic, set); }
    void on_user_stage_state_change(unsigned uid, bool set) override { userBit(uid, kStateStage, set); }
    void on_user_chat_state_change(unsigned uid, bool set) override { userBit(uid, kStateChat, set); }
    void on_user_kick_state_change(unsigned uid, bool set) override { userBit(uid, kStateMovedOut, set); }
    void on_user_auth_state_change(unsigned uid, bool set) override { userBit(uid, kStateBoard, set); }
    void on_user_head_state_change(unsigned uid, bool set) override { userBit(uid, kStateBigHead, set); }
    void on_user_pen_state_change(unsigned uid, bool set) override { userBit(uid, kStatePen, set); }
    void on_kickout_notify(unsigned) override {}
    void on_error(unsigned) override {}
    void on_lock_notify() override {}
    void on_graph_data(unsigned, const char *, int) override {} // whiteboardHeard has them
    // A piece of the board as it stood at the join is recorded as kept. Another status than
    // kSyncMore, or a piece without data, is passed over.
    void on_graph_sync_data(SyncStatus status, int uid, const char *data, int length) override
    {
        if (m_recorder && status == kSyncMore && data && length > 0)
            m_recorder->whiteboard(unsigned(uid), true, std::string(data, size_t(length)));
    }
    void on_publish_notify(unsigned char, const char *, int) override {}
    void on_state_info(const char *) override {}
    // The snapshot's last event: the users it had are in.
    void on_vch_connect_notify(int) override { setEmptyLocked(); }
    void on_vch_error_notify(int) override {}
    void on_vch_disconnect_notify() override {}
    void on_vch_start_record(unsigned char, int) override {}
    void on_vch_stop_record(unsigned char) override {}
    void on_vch_start_play(unsigned char, unsigned) override {}
    void on_vch_stop_play(unsigned char, unsigned) override {}
    void on_vch_state(unsigned, unsigned) override {}
    void on_vch_adjust(unsigned char, unsigned, int) override {}
    // Operation 1 sets a key and 2 deletes it, as RedisRoom::resyncStore() emits them. A null or
    // empty value is recorded as an empty string, which is still a set and not a delete.
    void on_kv_op_notify(unsigned operation, unsigned key, const char *data, int length) override
    {
        if (!m_recorder)
            return;
        if (operation == 1)
            m_recorder->storeSet(key, data && length > 0 ? std::string(data, size_t(length)) : std::string());
        else if (operation == 2)
            m_recorder->storeDelete(key);
    }
    void on_kv_sync_notify(SyncStatus status, unsigned key, unsigned char *data, int length) override
    {
        if (m_recorder && status == kSyncMore)
            m_recorder->storeSet(key, data && length > 0
                                          ? std::string(reinterpret_cast<const char *>(data), size_t(length))
                                          : std::string());
    }
    // Runs inside postEvent() with m_mutex held, hence finishLocked() and not end(), which would
    // lock the same mutex again.
    void on_class_over() override
    {
        std::string error;
        finishLocked(true, &error);
    }
    void on_rep_read_notify(unsigned, int64_t) override {}
    void on_rep_reading(unsigned) override {}
    void on_rep_playing(unsigned) override {}
    void on_rep_seeking(unsigned) override {}
    void on_rep_seek_notify(unsigned) override {}
    void on_rep_finished_notify() override {}
    void on_atomic_id_notify(unsigned char, unsigned, unsigned) override {}

    const unsigned m_roomId;
    RedisRecorder::Log m_log;
    EventQueue m_events;

    // Guards everything below; held while an event runs.
    std::mutex m_mutex;
    std::unique_ptr<RoomRecorder> m_recorder;
    std::set<unsigned> m_present;
    bool m_ended = false;
    bool m_failed = false;
    std::string m_finishedPath;

    // Last: its threads end first.
    std::unique_ptr<RedisRoom> m_room;
};

// The thread starts in the body, when the other members exist, because run() uses the mutexes and
// the maps at once.
RedisRecorder::RedisRecorder(const RoomServer &server, Log log) : m_server(server), m_log(std::move(log))
{
    m_thread = std::thread([this] { run(); });
}

// Joins the scanning thread before touching the taps, so that it cannot add one behind the swap.
// The files are closed in one pass and their paths logged in a second. The taps die at the end of
// the method, without a lock.
RedisRecorder::~RedisRecorder()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
        m_wake.notify_all();
    }
    m_thread.join();
    std::map<unsigned, std::shared_ptr<Tap>> taps;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        taps.swap(m_taps);
    }
    for (auto &entry : taps)
        entry.second->end();
    for (auto &entry : taps) {
        const std::string path = entry.second->takeFinished();
        if (!path.empty())
            log(1, "recorder: room " + std::to_string(entry.first) + " recorded in " + path);
    }
}

// Called with m_mutex held (takeEnded()) and from the taps' threads, so it must not take a
// recorder lock.
void RedisRecorder::log(int level, const std::string &text)
{
    if (m_log)
        m_log(level, text);
    else
        std::fprintf(stderr, "roomwire: %s\n", text.c_str());
}

// Opens the link on first use and again after a failure. No reply gives nullptr and closes the
// link, so the next call connects afresh; an error answer is still a Reply and leaves the link
// open.
Reply RedisRecorder::command(const std::vector<std::string> &args)
{
    // m_linkMutex held.
    if (!m_link.isOpen()) {
        std::string error;
        if (m_link.open(m_server, kConnectTimeoutMs, &error) != RedisLink::Result::Ok)
            return nullptr;
    }
    Reply reply = m_link.command(args);
    if (!reply)
        m_link.close();
    return reply;
}

// Holds the link for its whole length. That keeps two scans from starting the same room twice,
// since m_mutex is free between the look into m_taps and the insert at the end.
void RedisRecorder::scan()
{
    if (RecorderSettings::folder().empty())
        return;
    std::lock_guard<std::mutex> link(m_linkMutex);
    Reply members = command({"SMEMBERS", RedisLayout::recordingKey()});
    if (!members || members->type != REDIS_REPLY_ARRAY)
        return;
    const auto now = std::chrono::steady_clock::now();
    for (size_t i = 0; i < members->elements; ++i) {
        unsigned room = 0;
        if (!RedisWire::parseU32(replyString(members->element[i]), &room) || room == 0)
            continue;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // A room that failed at t = 10 s is passed over until 12 s, although scans come every
            // 200 ms.
            const auto retry = m_retry.find(room);
            if (m_stopping || m_taps.count(room) || (retry != m_retry.end() && now < retry->second))
                continue;
        }
        // A class already over is not recorded again.
        Reply over = command({"HGET", RedisLayout::roomKey(room, "meta"), "over"});
        if (over && replyString(over.get()) == "1") {
            command({"SREM", RedisLayout::recordingKey(), std::to_string(room)});
            continue;
        }
        // listen() queues the join and returns. Whether the room could be joined shows later, in
        // the tap's ended() and failed().
        auto tap = std::make_shared<Tap>(room, m_server, [this](int level, const std::string &text) { log(level, text); });
        if (!tap->listen())
            continue;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_retry.erase(room);
        m_taps[room] = std::move(tap);
    }
}

bool RedisRecorder::isRecording(unsigned room)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_taps.find(room);
    return it != m_taps.end() && !it->second->ended();
}

// Works in two steps, because m_mutex must be let go before m_linkMutex is taken: scan() takes
// them the other way round. The first step removes the ended taps and notes their files, the
// second updates the index.
std::vector<std::shared_ptr<RedisRecorder::Tap>> RedisRecorder::takeEnded()
{
    std::vector<std::pair<unsigned, std::shared_ptr<Tap>>> ended;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto idle = RecorderSettings::idleTimeout();
        for (auto it = m_taps.begin(); it != m_taps.end();) {
            it->second->checkIdle(idle);
            if (!it->second->ended()) {
                ++it;
                continue;
            }
            const std::string path = it->second->takeFinished();
            if (!path.empty()) {
                m_finished.push_back(path);
                log(1, "recorder: room " + std::to_string(it->first) + " recorded in " + path);
            }
            if (it->second->failed())
                m_retry[it->first] = std::chrono::steady_clock::now() + kRetryAfter;
            // The tap is moved out first, so erasing its map entry does not run ~Tap() under
            // m_mutex.
            ended.emplace_back(it->first, std::move(it->second));
            it = m_taps.erase(it);
        }
    }
    std::vector<std::shared_ptr<Tap>> out;
    std::lock_guard<std::mutex> link(m_linkMutex);
    for (auto &e : ended) {
        // A room that failed stays in the index and is tried again later.
        if (!e.second->failed())
            command({"SREM", RedisLayout::recordingKey(), std::to_string(e.first)});
        out.push_back(std::move(e.second));
    }
    return out;
}

std::vector<std::string> RedisRecorder::finished()
{
    // The returned vector is a temporary that dies with this statement, and the ended taps with
    // it, before m_mutex is locked below.
    takeEnded();
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_finished;
}

// Scans first, so a room just added to the index has a tap to wait for. Then each tap has to reach
// its room's seq as it stands now. Rooms are waited for one after another, two seconds each at
// most, so three silent ones can take six; the link stays locked meanwhile and scans wait.
void RedisRecorder::flush()
{
    scan();
    // Copies: a tap that ends meanwhile goes with the last of them, after the link's lock.
    std::vector<std::pair<unsigned, std::shared_ptr<Tap>>> taps;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto &entry : m_taps)
            taps.emplace_back(entry.first, entry.second);
    }
    std::lock_guard<std::mutex> link(m_linkMutex);
    for (const auto &t : taps) {
        Reply seq = command({"GET", RedisLayout::roomKey(t.first, "seq")});
        unsigned long long at = 0;
        if (seq && RedisWire::parseU64(replyString(seq.get()), &at) && at > 0)
            t.second->waitForSeq(at);
    }
}

// The files are closed after both locks are released. Clearing m_retry lets a room that failed be
// tried at once when it enters the index again.
void RedisRecorder::reset()
{
    std::map<unsigned, std::shared_ptr<Tap>> taps;
    {
        // A scan holds the link throughout: none starts a room of the old index after this.
        std::lock_guard<std::mutex> link(m_linkMutex);
        command({"DEL", RedisLayout::recordingKey()});
        std::lock_guard<std::mutex> lock(m_mutex);
        taps.swap(m_taps);
        m_retry.clear();
    }
    for (auto &entry : taps) {
        entry.second->end();
        const std::string path = entry.second->takeFinished();
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!path.empty())
            m_finished.push_back(path);
    }
}

// The wait ends after kScanMs or as soon as the destructor sets m_stopping. The lock is dropped
// before scan(), which takes the link lock first and m_mutex after it.
void RedisRecorder::run()
{
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait_for(lock, std::chrono::milliseconds(kScanMs), [this] { return m_stopping; });
            if (m_stopping)
                return;
        }
        scan();
        // Destroyed here, without a lock: their threads may be handing on an event.
        takeEnded();
    }
}

} // namespace RoomWire
