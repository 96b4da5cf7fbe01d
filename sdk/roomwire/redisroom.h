#pragma once

// A room on the room server (redislayout.h), as one frame takes part in it.
//
// Threads. No call of the frame's caller waits for the server: queries answer from the table
// below, which the frame's event thread keeps (it reads the room's streams itself,
// EventQueue::watch) and the worker fills on joining; writes go into a bounded queue that
// the worker thread sends on a link of its own, everything that arrived since its last turn
// as one pipeline, and without waiting for the replies of what it sent before (at most
// kMaxWindowWrites writes unanswered): over a slow network a write waits for no earlier
// write's round trip. Video has links of its own (redisvideo.h).
//
// The write queue holds at most kMaxQueuedWrites writes and kMaxQueuedBytes bytes. When it is
// full (the server has stalled for long), the oldest passing records (keep 0: the pointer)
// make room first; kept records and every other write are never dropped: once nothing can
// make room, the new write is refused (-1). Writes taken while the link was up are sent in
// order once it is back, each once (a write number the server checks).
//
// After a reconnect the frame reads what the room's streams got while it was away, from the
// last entry it saw, and delivers it as the usual live events; key/value changes come from
// the store's change log, and the whole store again only if the log no longer reaches back.

#include "sdk/roomwire/eventqueue.h"
#include "sdk/roomwire/redislink.h"
#include "sdk/roomwire/redismessages.h"
#include "sdk/roomwire/roomwire.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace RoomWire {

constexpr size_t kMaxQueuedWrites = 20000;
constexpr size_t kMaxQueuedBytes = 64u * 1024 * 1024;
constexpr size_t kMaxWindowWrites = 4096;
constexpr size_t kMaxWindowBytes = 4u * 1024 * 1024;

// How long a lease lasts and is renewed, and a room's lifetime once empty: the defaults, or
// ROOMWIRE_LEASE_MS / ROOMWIRE_ROOM_LIFETIME_MS, or what the control API set.
struct RoomTimings {
    int leaseMs = 0;
    int renewMs = 0;
    int lifetimeMs = 0;
};
RoomTimings configuredTimings();
void setTimingsOverride(int leaseMs, int lifetimeMs);

// What an admission ticket says: the participant's own credentials and identity. The ticket
// is the admission's JSON text ("room_user", "room_secret", "identity"), or "identity=N".
struct Credentials {
    std::string user;
    std::string secret; // never logged
    unsigned identity = 0;
    bool participant() const { return !user.empty(); }
};
bool parseTicket(const std::string &ticket, Credentials *out);

// What the room hands back to the frame it belongs to.
class RoomSink {
public:
    virtual ~RoomSink() = default;
    virtual void postEvent(std::function<void(IWBZoneEvent *)> fn) = 0;
    virtual void logLine(int level, const std::string &text) = 0;
    virtual EventQueue &events() = 0;
    // The room was joined (uid known) or left; the video side follows it.
    virtual void roomChanged(unsigned room, unsigned uid, const RoomServer &server) = 0;
    // A whiteboard record someone else wrote; `kept` when it joins the board snapshot.
    virtual void whiteboardHeard(unsigned sender, bool kept, const std::string &record)
    {
        (void)kept;
        postEvent([sender, record](IWBZoneEvent *ev) { ev->on_graph_data(sender, record.data(), int(record.size())); });
    }
};

class RedisRoom {
public:
    RedisRoom(RoomSink &sink, const RoomServer &server);
    ~RedisRoom();
    RedisRoom(const RedisRoom &) = delete;
    RedisRoom &operator=(const RedisRoom &) = delete;

    // Starts joining (the result comes as on_connect_notify); false when refused at once.
    bool connect(const JoinInfo &join, unsigned declaredIdentity);
    // Follows a room without joining it (the recorder): the same snapshot and events, but no
    // admission, record, lease or index entry, and every write refused. The result comes as
    // on_connect_notify (uid 0).
    bool listen(unsigned room);
    // A listener: returns true once everything the room had at `seq` has been handed on, false
    // after `limit` or once the link is down.
    bool waitForSeq(unsigned long long seq, std::chrono::milliseconds limit);
    void leave();
    // Leaves, waiting at most a moment for the leave to reach the server.
    void leaveAndWait();
    // Leaves as leaveAndWait does and stops the worker.
    void shutdown();

    // Queries, from the table.
    unsigned roomId();
    std::string roomKey();
    int localUser(UserInfo &out);
    int remoteUsers(std::map<unsigned, UserInfo> &out);
    int findUser(unsigned uid, UserInfo &out);
    void userList(std::list<unsigned> &out);
    int stageSeatLimit();
    bool isUp() const { return m_state == State::Up; }
    unsigned uid() const { return m_me; }

    // Writes: 0 queued, -1 refused.
    int sendMessage(bool chat, unsigned receiver, unsigned short priority, const char *data,
                    unsigned length);
    int setUserState(int op, unsigned uid, unsigned bits);
    int sendGraphData(unsigned char keep, const void *record, unsigned length);
    int kvSet(unsigned key, const char *data, unsigned length);
    int kvDelete(unsigned key);
    int requestAtomicId(int kind, int count);
    void setSending(unsigned char pic, bool on);
    // Whether uid is in the room as this frame knows it (the video side's check).
    bool isMember(unsigned uid);

    // Returns once every write queued so far is on the server and everything the room had
    // until then has been handed to the event thread (not on the event thread itself, which
    // only waits for the writes), or once the link is known to be down.
    void flush();
    // Returns once every write queued so far (a leave too) was answered by the server, or
    // once the link is known to be down.
    void flushWrites();
    // Drops the connection as a lost network would (the control API's dropConnection).
    void dropConnection();

    // Queued writes, and passing records dropped because the queue was full.
    size_t queuedWrites();
    unsigned long long droppedPassingRecords() const { return m_droppedPassing; }

private:
    enum class State { Idle, Joining, Up, Down };
    struct Write {
        enum Kind { Join, Leave, Command, Passing, Erase, Ids, Fence } kind = Command;
        std::vector<std::string> args;  // the command, for Command and Passing
        std::string record;             // Erase: the erase record
        uint64_t stroke = 0;            // Erase
        unsigned long long number = 0;  // the write number (Erase, Fence)
        int idKind = 0;
        int count = 0;
        size_t bytes = 0;
        bool keptRecord = false;        // a kept record: its stroke's entry goes to the index
        uint64_t recordStroke = 0;
        const char *what = "";          // for log lines
        JoinInfo join;
        unsigned identity = 0;
        Credentials credentials;
        unsigned long long epoch = 0;   // the connect it belongs to
    };
    struct Member {
        UserInfo info;
        unsigned long long order = 0;
        bool admitted = false;
        bool present = false;
        unsigned send = 0;
        unsigned long long joinSeq = 0;
    };

    // Caller side.
    bool begin(const JoinInfo &join, unsigned declaredIdentity, bool listener);
    int enqueue(Write write, unsigned long long *number = nullptr);
    int enqueueCommand(std::vector<std::string> args, bool passing = false, const char *what = "");
    std::vector<std::string> writerScript(const char *script, std::vector<std::string> keys,
                                          std::vector<std::string> args) const;
    bool acceptingWrites() const;
    unsigned identityLocked(unsigned uid) const;

    // Worker.
    void workerLoop();
    void runJoin(const Write &join);
    void runLeave(bool announce);
    // Keeps the index of the rooms a teacher is in (hostingKey).
    void noteHosting(bool in);
    bool runBatch(std::vector<Write> &batch);
    // More writes for the window, from the queue (the queue's lock held); false when the
    // worker has something else to do first.
    bool takeForWindow(std::vector<Write> &batch, size_t unanswered, size_t unansweredBytes);
    void wakeWorkerLocked();
    std::vector<std::string> commandFor(const Write &write);
    std::vector<std::vector<std::string>> renewal(std::vector<std::pair<unsigned, unsigned long long>> *checked);
    bool renewed(const std::vector<Reply> &replies, size_t at,
                 const std::vector<std::pair<unsigned, unsigned long long>> &checked);
    bool readLost();
    bool readMoved();
    void followRead();
    bool readStreamsOneByOne();
    bool openLinks(RedisLink::Result *result, std::string *error);
    unsigned joinRoom(bool fresh);
    bool readSnapshot(unsigned long long seq, const redisReply *view, const std::vector<unsigned> &viewed);
    bool resyncStore();
    void takeLogCounts(const redisReply *open, const redisReply *teacherSide);
    void reconnect();
    void renew();
    void failJoin(unsigned code, unsigned long long epoch);
    void wakeFlushes();
    void linkLost(const char *where);
    void closeLinks();
    std::vector<std::string> eraseIds(uint64_t stroke);
    void noteReply(const Write &write, const redisReply *reply);
    void startReading();
    void stopReading();
    std::vector<std::string> joinScript(bool fresh);

    // Event thread.
    bool readReady(bool readable);
    bool sendRead();
    void handleStreams(std::vector<RedisWire::StreamEntries> &streams);
    void apply(const RedisWire::Event &event);
    void admit(unsigned uid, unsigned identity, unsigned long long order, unsigned long long seq);
    void dropped(RedisWire::Drop why, const std::string &what);
    void removeMember(unsigned uid, unsigned long long joinSeq);

    void emit(std::function<void(IWBZoneEvent *)> fn) { m_sink.postEvent(std::move(fn)); }
    void log(int level, const std::string &text) { m_sink.logLine(level, text); }
    std::string key(const char *suffix) const;

    RoomSink &m_sink;
    const RoomServer m_server;
    const RoomTimings m_timings;

    std::atomic<State> m_state{State::Idle};
    std::atomic<unsigned> m_room{0};
    std::atomic<unsigned> m_me{0};
    bool m_participant = false; // own credentials (else the shared password: a development setup)
    std::atomic<bool> m_listener{false}; // listen(): in no user list, writes nothing

    // The queue.
    std::mutex m_queueMutex;
    std::condition_variable m_queueWake;
    std::condition_variable m_queueDrained;
    std::deque<Write> m_queue;
    size_t m_queueBytes = 0;
    size_t m_inFlight = 0;
    unsigned long long m_pushed = 0; // writes (joins and leaves too) queued, and done with
    unsigned long long m_done = 0;
    bool m_stopping = false;
    bool m_lostByReader = false;
    bool m_readMoved = false;
    bool m_readPaused = false; // a cluster refuses reads for a moment: again at m_readRetry
    std::chrono::steady_clock::time_point m_readRetry;
    unsigned long long m_writeNumber = 0;
    unsigned long long m_epoch = 0;
    std::atomic<unsigned long long> m_droppedPassing{0};
    int m_windowWake = -1;       // an eventfd: the worker waits on it and the link's replies
    bool m_windowWaiting = false; // it does so now
    std::thread m_worker;

    // Worker-owned.
    RedisLink m_link;
    std::string m_name;
    std::string m_course;
    unsigned m_declaredIdentity = kIdentityStudent;
    Credentials m_credentials;
    std::chrono::steady_clock::time_point m_nextRenew;
    std::chrono::steady_clock::time_point m_nextRefresh;
    std::chrono::steady_clock::time_point m_nextRetry;
    int m_retryMs = 100;

    // The table, guarded by m_tableMutex.
    mutable std::mutex m_tableMutex;
    std::map<unsigned, Member> m_members;
    std::string m_roomKey;
    unsigned m_mode = 0;
    unsigned m_roomState = 1;
    int m_seats = 0;
    unsigned m_identity = kIdentityStudent;

    // The reader: the event thread's while it watches the read link, the worker's otherwise.
    RedisLink m_read;
    bool m_reading = false;
    std::map<std::string, std::string> m_positions; // stream -> last id read
    std::set<unsigned> m_knownKeys;                 // store keys this frame has heard of
    // Each store log's entries ever added when the frame last read the whole store, and the
    // entries it read since: a log that lost fewer than it got since still holds them all.
    struct LogCount {
        long long added = 0;
        long long read = 0;
    };
    LogCount m_kvLog[2]; // the open categories' log, the teacher side's
    std::atomic<unsigned long long> m_seenSeq{0};

    // Kept records of each stroke (entry ids in its writer's stream), for erasing.
    std::mutex m_strokeMutex;
    std::map<uint64_t, std::vector<std::string>> m_strokes;

    // Fences: the seq of the last fence written, and whether the reader has passed it.
    std::mutex m_fenceMutex;
    std::condition_variable m_fenceWake;
    unsigned long long m_fenceAsked = 0;
    unsigned long long m_fenceNumber = 0;

    RedisWire::DropLog m_drops;
};

} // namespace RoomWire
