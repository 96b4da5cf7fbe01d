/*
 * Keeps one client, a participant or a silent listener, in a room that lives as keys and streams
 * on a Redis server. Public calls check against a local member table and queue their writes; a
 * worker thread takes the queue in order, joins and leaves included, and sends over one link,
 * while a second link is read on the sink's event thread. m_state tells who may act: writes are
 * accepted while joining or up, and the worker reconnects while down. Separate mutexes guard the
 * queue, the table, the strokes and the fences. The room has to be shut down before its sink goes.
 */
#include "sdk/roomwire/redisroom.h"

#include "sdk/roomwire/hub.h"
#include "sdk/roomwire/recorder.h"
#include "sdk/roomwire/redislayout.h"
#include "sdk/roomwire/roomrules.h"

#include <hiredis/hiredis.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace RoomWire {

using namespace RedisLayout;
using namespace RedisWire;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kConnectTimeoutMs = 2000;
constexpr int kFirstRetryMs = 100;
constexpr int kLastRetryMs = 2000;
constexpr int kRenewMs = 1000;
constexpr int kReadCount = 1000;
constexpr int kSnapshotChunk = 10000;
// As long as the links wait for a reply (RedisLink's reply timeout).
constexpr int kReplyWaitMs = 20000;
// A flush that waits longer than this has met a server that does not answer.
constexpr auto kFlushLimit = std::chrono::seconds(30);
// How long leaving may hold up a frame's shutdown when the server does not answer.
constexpr auto kShutdownLimit = std::chrono::seconds(2);

// Zero stands for no override. A room reads these values once, in its constructor, and keeps what
// it got.
std::atomic<int> g_leaseOverride{0};
std::atomic<int> g_lifetimeOverride{0};

// Zero, text that parseU32() does not take and values from 0x7FFFFFFF up give the fallback, so a
// value from the environment is positive and fits an int.
int envMs(const char *name, int fallback)
{
    const char *text = std::getenv(name);
    unsigned value = 0;
    if (text && parseU32(text, &value) && value > 0 && value < 0x7FFFFFFF)
        return int(value);
    return fallback;
}

// Key 255 becomes "0x000000FF", ten characters and a terminator, which fits the buffer.
std::string hexKey(unsigned key)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", key);
    return text;
}

// A null pointer, meaning the link gave no reply, counts as an error too. Callers that must tell
// the two apart look at the pointer afterwards.
bool isErrorReply(const redisReply *r)
{
    return !r || r->type == REDIS_REPLY_ERROR;
}

// The flat JSON object of an admission ticket: string and number members; anything nested
// is skipped.
class TicketReader {
public:
    // Keeps a reference to the text and no copy, so the string has to outlive the reader.
    explicit TicketReader(const std::string &text) : m_text(text) {}

    // Reads pairs until the closing brace and ignores what follows it. Numbers, true and null are
    // stored as their raw text, and a repeated name keeps the last value: {"identity":2,"x":[1]}
    // yields identity = 2 and no x. On false the map may hold some members already; parseTicket()
    // does not use them.
    bool read(std::map<std::string, std::string> *out)
    {
        skipSpace();
        if (!take('{'))
            return false;
        skipSpace();
        if (take('}'))
            return true;
        for (;;) {
            std::string name;
            skipSpace();
            if (!string(&name))
                return false;
            skipSpace();
            if (!take(':'))
                return false;
            skipSpace();
            std::string value;
            if (peek() == '"') {
                if (!string(&value))
                    return false;
                (*out)[name] = value;
            } else if (peek() == '{' || peek() == '[') {
                if (!skipNested())
                    return false;
            } else {
                const size_t start = m_at;
                // strchr() also finds the terminator of its list, so a zero byte ends the value
                // here. Neither take() below accepts it, and the text does not pass as JSON.
                while (m_at < m_text.size() && std::strchr(",}] \t\r\n", m_text[m_at]) == nullptr)
                    ++m_at;
                (*out)[name] = m_text.substr(start, m_at - start);
            }
            skipSpace();
            if (take('}'))
                return true;
            if (!take(','))
                return false;
        }
    }

private:
    // Past the end it gives a zero byte, which matches none of the characters take() is asked for,
    // so a cut-off text stops the parser without a size test at each step.
    char peek() const { return m_at < m_text.size() ? m_text[m_at] : '\0'; }
    bool take(char c)
    {
        if (peek() != c)
            return false;
        ++m_at;
        return true;
    }
    void skipSpace()
    {
        // The last test is there because strchr() finds a zero byte as well, as the end of its
        // list, and would have it skipped as white space.
        while (m_at < m_text.size() && std::strchr(" \t\r\n", m_text[m_at]) && m_text[m_at])
            ++m_at;
    }
    // Expects the opening quote at the current place and appends to *out up to the closing one.
    // False means there was no quote, or the text ended inside the string or an escape.
    bool string(std::string *out)
    {
        if (!take('"'))
            return false;
        while (m_at < m_text.size()) {
            const char c = m_text[m_at++];
            if (c == '"')
                return true;
            if (c != '\\') {
                out->push_back(c);
                continue;
            }
            if (m_at >= m_text.size())
                return false;
            const char e = m_text[m_at++];
            switch (e) {
            case 'n': out->push_back('\n'); break;
            case 't': out->push_back('\t'); break;
            case 'r': out->push_back('\r'); break;
            case 'b': out->push_back('\b'); break;
            case 'f': out->push_back('\f'); break;
            case 'u': {
                // Credentials are plain ASCII; other characters only need to be skipped.
                if (m_at + 4 > m_text.size())
                    return false;
                // The digits 0041 give 0x41 and append an A, while 00e9 gives 0xE9, which is
                // beyond ASCII and adds nothing.
                const unsigned long code = std::strtoul(m_text.substr(m_at, 4).c_str(), nullptr, 16);
                m_at += 4;
                if (code < 0x80)
                    out->push_back(char(code));
                break;
            }
            // Covers the escaped quote, backslash and slash, which stand for themselves.
            default: out->push_back(e); break;
            }
        }
        return false;
    }
    // Starts at an opening bracket and stops just after the one that closes it. Strings are read
    // whole, so a bracket inside one does not count: [{"a":"}"}] goes through the depths 1, 2, 1
    // and 0.
    bool skipNested()
    {
        int depth = 0;
        while (m_at < m_text.size()) {
            const char c = m_text[m_at];
            if (c == '"') {
                std::string ignored;
                if (!string(&ignored))
                    return false;
                continue;
            }
            ++m_at;
            if (c == '{' || c == '[')
                ++depth;
            else if ((c == '}' || c == ']') && --depth == 0)
                return true;
        }
        return false;
    }

    const std::string &m_text;
    size_t m_at = 0;
};

} // namespace

// An override wins over the environment, and that over the built-in default. The renewal interval
// is a quarter of the lease, held between 100 ms and kRenewMs: a lease of 2000 ms is renewed every
// 500 ms, one of 20000 ms every 1000 ms and one of 200 ms every 100 ms.
RoomTimings configuredTimings()
{
    RoomTimings t;
    t.leaseMs = g_leaseOverride > 0 ? g_leaseOverride.load() : envMs("ROOMWIRE_LEASE_MS", kDefaultLeaseMs);
    t.lifetimeMs = g_lifetimeOverride > 0 ? g_lifetimeOverride.load()
                                          : envMs("ROOMWIRE_ROOM_LIFETIME_MS", kDefaultRoomLifetimeMs);
    // Renewed often enough that a few lost renewals do not end the lease.
    t.renewMs = std::max(100, std::min(kRenewMs, t.leaseMs / 4));
    return t;
}

// Negative values are stored as 0 and so switch the override off. Rooms that exist already keep
// their timings.
void setTimingsOverride(int leaseMs, int lifetimeMs)
{
    g_leaseOverride = std::max(0, leaseMs);
    g_lifetimeOverride = std::max(0, lifetimeMs);
}

// Takes a JSON object, or any other text, in which it looks for identity= followed by digits.
// False comes back in one case, a user without a secret or the reverse, and then *out stays as it
// was. An identity other than teacher, assistant or student becomes 0, and begin() then uses the
// declared one.
bool parseTicket(const std::string &ticket, Credentials *out)
{
    Credentials c;
    std::map<std::string, std::string> members;
    if (TicketReader(ticket).read(&members)) {
        c.user = members["room_user"];
        c.secret = members["room_secret"];
        unsigned identity = 0;
        if (parseU32(members["identity"], &identity))
            c.identity = identity;
    } else {
        const std::string marker = "identity=";
        const size_t at = ticket.find(marker);
        unsigned identity = 0;
        if (at != std::string::npos) {
            // When the digits run to the end of the ticket this is npos. The length computed from
            // it is far too large, and substr() cuts it to what is there.
            const size_t end = ticket.find_first_not_of("0123456789", at + marker.size());
            if (parseU32(ticket.substr(at + marker.size(), end - at - marker.size()), &identity))
                c.identity = identity;
        }
    }
    if (c.identity != kIdentityTeacher && c.identity != kIdentityAssistant
        && c.identity != kIdentityStudent)
        c.identity = 0;
    if (c.user.empty() != c.secret.empty())
        return false;
    *out = c;
    return true;
}

// --- the frame's side ------------------------------------------------------------------------

RedisRoom::RedisRoom(RoomSink &sink, const RoomServer &server)
    : m_sink(sink), m_server(server), m_timings(configuredTimings())
{
    // While replies are due the worker sleeps in poll(), where a condition variable cannot reach
    // it; a write to this descriptor wakes it. Should eventfd() fail, poll() ignores the -1, and
    // the worker notices new writes when its poll times out, after renewMs at most.
    m_windowWake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    m_worker = std::thread([this] { workerLoop(); });
}

// The descriptor is closed after shutdown() has joined the worker, which polls it.
RedisRoom::~RedisRoom()
{
    shutdown();
    if (m_windowWake >= 0)
        ::close(m_windowWake);
}

// Needs m_queueMutex. The worker may be asleep on the condition variable or in runBatch()'s poll,
// so both are woken. Clearing m_windowWaiting makes it one signal for one sleep, however many
// writes are queued before the worker runs.
void RedisRoom::wakeWorkerLocked()
{
    m_queueWake.notify_all();
    if (m_windowWaiting && m_windowWake >= 0) {
        m_windowWaiting = false;
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(m_windowWake, &one, sizeof one);
    }
}

std::string RedisRoom::key(const char *suffix) const
{
    return RedisLayout::roomKey(m_room, suffix);
}

bool RedisRoom::connect(const JoinInfo &join, unsigned declaredIdentity)
{
    return begin(join, declaredIdentity, false);
}

// True means the join is queued; how it went is told later through on_connect_notify(). False
// means the ticket held half of its credentials, and an earlier room is then not left. A room
// still open gets its leave queued ahead of the new join.
bool RedisRoom::begin(const JoinInfo &join, unsigned declaredIdentity, bool listener)
{
    Credentials credentials;
    if (!parseTicket(join.ticket, &credentials)) {
        log(3, "connectRoom: the ticket's credentials are incomplete");
        return false;
    }
    if (m_state != State::Idle)
        leave();
    // Set before the worker can take the join below.
    m_listener = listener;
    Write write;
    write.kind = Write::Join;
    write.join = join;
    write.identity = declaredIdentity;
    write.credentials = credentials;
    {
        // Emptied right away, so calls made before the snapshot arrives do not answer from the
        // room before. An identity that comes with the ticket's credentials goes ahead of the
        // declared one; for a participant, joinRoom() replaces either with the roster's.
        std::lock_guard<std::mutex> table(m_tableMutex);
        m_members.clear();
        m_roomKey.clear();
        m_mode = 0;
        m_roomState = 1;
        m_seats = 0;
        m_identity = credentials.participant() && credentials.identity ? credentials.identity
                                                                       : declaredIdentity;
    }
    std::lock_guard<std::mutex> lock(m_queueMutex);
    m_room = join.room_id;
    m_me = join.uid;
    m_state = State::Joining;
    // Marks this join. The worker compares the epoch before and after its network part, so a join
    // overtaken by a newer connect does not touch the state.
    write.epoch = ++m_epoch;
    m_queue.push_back(std::move(write));
    ++m_pushed;
    wakeWorkerLocked();
    return true;
}

// A listener joins as uid 0 with an empty ticket, so the links use the login given in m_server.
// The true passed last makes acceptingWrites() refuse its writes.
bool RedisRoom::listen(unsigned room)
{
    if (room == 0)
        return false;
    JoinInfo join;
    join.room_id = room;
    join.uid = 0;
    return begin(join, kIdentityStudent, true);
}

// True means the reader has reached seq. The wait also ends when the link goes down or the room is
// left, since nothing more would be read then; the test after it turns that into false unless seq
// had been reached already.
bool RedisRoom::waitForSeq(unsigned long long seq, std::chrono::milliseconds limit)
{
    std::unique_lock<std::mutex> fence(m_fenceMutex);
    return m_fenceWake.wait_for(fence, limit, [&] {
        return m_seenSeq >= seq || m_state == State::Down || m_state == State::Idle;
    }) && m_seenSeq >= seq;
}

// m_state and m_seenSeq change without the fence mutex. Taking it before notifying closes the gap
// in which a waiter has tested the old values, is not asleep yet and would miss the call.
void RedisRoom::wakeFlushes()
{
    std::lock_guard<std::mutex> fence(m_fenceMutex);
    m_fenceWake.notify_all();
}

// The state turns Idle on the calling thread, so further writes are refused at once, while telling
// the server is left to the worker. An idle room with an empty queue has nothing to leave. The
// queue lock is released before wakeFlushes() takes the fence lock, so the two are not held
// together.
void RedisRoom::leave()
{
    {
        std::lock_guard<std::mutex> table(m_tableMutex);
        m_members.clear();
    }
    std::unique_lock<std::mutex> lock(m_queueMutex);
    if (m_state == State::Idle && m_queue.empty())
        return;
    m_state = State::Idle;
    Write write;
    write.kind = Write::Leave;
    write.epoch = m_epoch;
    m_queue.push_back(std::move(write));
    ++m_pushed;
    wakeWorkerLocked();
    lock.unlock();
    wakeFlushes();
}

// Waits until the queue is empty and nothing is in flight. After 2 s the command link is shut down
// while the worker may still be using it, and one more wait of that length follows, so the two
// waits take 4 s at most.
void RedisRoom::leaveAndWait()
{
    leave();
    std::unique_lock<std::mutex> lock(m_queueMutex);
    if (!m_queueDrained.wait_for(lock, kShutdownLimit,
                                 [this] { return m_queue.empty() && m_inFlight == 0; })) {
        log(2, "the room server does not answer: leaving without saying so");
        m_link.shutdown();
        m_queueDrained.wait_for(lock, kShutdownLimit, [this] { return m_queue.empty() && m_inFlight == 0; });
    }
}

// A second call, as from the destructor after an owner's own, finds no joinable thread and
// returns. The leave comes first because the worker carries it out. After the join the reader is
// stopped and then the links are closed, in that order, since the reader uses one of them.
void RedisRoom::shutdown()
{
    if (!m_worker.joinable())
        return;
    leaveAndWait();
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        m_stopping = true;
        wakeWorkerLocked();
    }
    m_worker.join();
    stopReading();
    closeLinks();
}

// Joining counts, so writes made right after connect() wait in the queue behind the join. While
// the link is down new writes are refused, though those queued before are kept for the reconnect.
bool RedisRoom::acceptingWrites() const
{
    const State state = m_state;
    return !m_listener && (state == State::Joining || state == State::Up);
}

// Needs m_tableMutex. This client's own identity comes from m_identity, which is set before its
// row in the table exists; a uid that is not in the table gives 0.
unsigned RedisRoom::identityLocked(unsigned uid) const
{
    if (uid == m_me)
        return m_identity;
    const auto it = m_members.find(uid);
    return it == m_members.end() ? 0 : it->second.info.identity;
}

// Gives 0 until the snapshot has entered this client as present, so no room number shows while the
// join is under way.
unsigned RedisRoom::roomId()
{
    std::lock_guard<std::mutex> table(m_tableMutex);
    const auto it = m_members.find(m_me);
    return it != m_members.end() && it->second.present ? m_room.load() : 0;
}

std::string RedisRoom::roomKey()
{
    std::lock_guard<std::mutex> table(m_tableMutex);
    return m_roomKey;
}

int RedisRoom::localUser(UserInfo &out)
{
    std::lock_guard<std::mutex> table(m_tableMutex);
    const auto it = m_members.find(m_me);
    if (it == m_members.end() || !it->second.present)
        return -1;
    out = it->second.info;
    return 0;
}

// -1 means this client is not in the room, and out is left as it was; on success its former
// content is replaced.
int RedisRoom::remoteUsers(std::map<unsigned, UserInfo> &out)
{
    std::lock_guard<std::mutex> table(m_tableMutex);
    const auto self = m_members.find(m_me);
    if (self == m_members.end() || !self->second.present)
        return -1;
    out.clear();
    for (const auto &m : m_members) {
        if (m.first != m_me && m.second.present)
            out[m.first] = m.second.info;
    }
    return 0;
}

int RedisRoom::findUser(unsigned uid, UserInfo &out)
{
    std::lock_guard<std::mutex> table(m_tableMutex);
    const auto self = m_members.find(m_me);
    const auto it = m_members.find(uid);
    if (self == m_members.end() || !self->second.present || it == m_members.end()
        || !it->second.present)
        return -1;
    out = it->second.info;
    return 0;
}

// Lists the present users in the order of their roster entries. Equal orders fall back to the
// lower uid, as pairs compare that way. Outside a room the list comes back empty.
void RedisRoom::userList(std::list<unsigned> &out)
{
    out.clear();
    std::vector<std::pair<unsigned long long, unsigned>> ordered;
    {
        std::lock_guard<std::mutex> table(m_tableMutex);
        const auto self = m_members.find(m_me);
        if (self == m_members.end() || !self->second.present)
            return;
        for (const auto &m : m_members) {
            if (m.second.present)
                ordered.emplace_back(m.second.order, m.first);
        }
    }
    std::sort(ordered.begin(), ordered.end());
    for (const auto &o : ordered)
        out.push_back(o.second);
}

int RedisRoom::stageSeatLimit()
{
    std::lock_guard<std::mutex> table(m_tableMutex);
    return m_seats;
}

bool RedisRoom::isMember(unsigned uid)
{
    std::lock_guard<std::mutex> table(m_tableMutex);
    const auto it = m_members.find(uid);
    return it != m_members.end() && it->second.present;
}

// Writes that were sent and still wait for an answer count as well.
size_t RedisRoom::queuedWrites()
{
    std::lock_guard<std::mutex> lock(m_queueMutex);
    return m_queue.size() + m_inFlight;
}

std::vector<std::string> RedisRoom::writerScript(const char *script, std::vector<std::string> keys,
                                                 std::vector<std::string> args) const
{
    // Lays out EVAL, script, key count, keys, write number and arguments. The room's seq and the
    // writer's own record lead the keys, hence the + 2. With one further key the count is 3, the
    // keys sit at 3 to 5 and the number at index 6, which enqueue() and setNumber() find as 3 +
    // keys.
    const unsigned room = m_room;
    const unsigned me = m_me;
    std::vector<std::string> command{"EVAL", script, std::to_string(keys.size() + 2),
                                     RedisLayout::roomKey(room, "seq"), userKey(room, me)};
    for (std::string &k : keys)
        command.push_back(std::move(k));
    // The write number, filled in when the write is queued.
    command.emplace_back("0");
    for (std::string &a : args)
        command.push_back(std::move(a));
    return command;
}

int RedisRoom::enqueueCommand(std::vector<std::string> args, bool passing, const char *what)
{
    Write write;
    write.kind = passing ? Write::Passing : Write::Command;
    write.what = what;
    write.args = std::move(args);
    return enqueue(std::move(write));
}

// Returns 0 once the write is queued, and -1 when writes are not accepted or the queue is full.
// Numbers are given under the queue lock, so they rise in queue order.
int RedisRoom::enqueue(Write write, unsigned long long *number)
{
    for (const std::string &a : write.args)
        write.bytes += a.size();
    write.bytes += write.record.size();
    std::lock_guard<std::mutex> lock(m_queueMutex);
    if (!acceptingWrites())
        return -1;
    while (m_queue.size() >= kMaxQueuedWrites || m_queueBytes + write.bytes > kMaxQueuedBytes) {
        // The oldest passing record makes room; nothing else is ever dropped.
        const auto passing = std::find_if(m_queue.begin(), m_queue.end(),
                                          [](const Write &w) { return w.kind == Write::Passing; });
        // A queue full of writes that must not be lost refuses the new one. The log slot lies past
        // the Drop reasons, so this message is limited apart from theirs.
        if (passing == m_queue.end()) {
            unsigned long long suppressed = 0;
            if (m_drops.take(int(Drop::Count) + 1, &suppressed))
                log(2, "the room server has not taken writes for long: a write was refused");
            return -1;
        }
        // A dropped record counts as done, or flushWrites() would wait for a write that is no
        // longer there.
        m_queueBytes -= passing->bytes;
        m_queue.erase(passing);
        ++m_droppedPassing;
        ++m_done;
        m_queueDrained.notify_all();
    }
    write.number = ++m_writeNumber;
    write.epoch = m_epoch;
    // These two kinds arrive with their command built. Erase and fence writes get their number in
    // commandFor(), and id requests carry none.
    if (write.kind == Write::Command || write.kind == Write::Passing) {
        // EVAL script numkeys keys... number args...
        unsigned keys = 0;
        if (write.args.size() > 3 && write.args[0] == "EVAL" && parseU32(write.args[2], &keys)
            && write.args.size() > 3 + keys)
            write.args[3 + keys] = std::to_string(write.number);
    }
    m_queueBytes += write.bytes;
    if (number)
        *number = write.number;
    m_queue.push_back(std::move(write));
    ++m_pushed;
    wakeWorkerLocked();
    return 0;
}

// Refuses null data with a length, text over the limit and a receiver who is not present; receiver
// 0 skips that last check. The priority is cut to one byte, so 258 is sent as 2. Success means
// queued, not delivered.
int RedisRoom::sendMessage(bool chat, unsigned receiver, unsigned short priority, const char *data,
                           unsigned length)
{
    if (!acceptingWrites() || (!data && length) || length > kMaxMessageBytes)
        return -1;
    const unsigned me = m_me;
    if (receiver != 0) {
        std::lock_guard<std::mutex> table(m_tableMutex);
        const auto it = m_members.find(receiver);
        if (it == m_members.end() || !it->second.present)
            return -1;
        if (receiver == me)
            return 0; // never back to the sender
    }
    return enqueueCommand(writerScript(kAppendScript, {messagesKey(m_room, me)},
                                       {std::to_string(kMessagesKept), "k", chat ? "chat" : "ctrl",
                                        "r", std::to_string(receiver), "p",
                                        std::to_string(static_cast<unsigned char>(priority)), "d",
                                        std::string(data ? data : "", length)}));
}

// Checks the right to make the change and collects the targets under the table lock, then queues
// one write per target after letting it go. Bits outside the known ones are dropped. If the queue
// refuses a write the result is -1, and those queued before it stay queued.
int RedisRoom::setUserState(int op, unsigned uid, unsigned bits)
{
    if (!acceptingWrites())
        return -1;
    bits &= kStateMic | kStateStage | kStateChat | kStateMovedOut | kStateBoard | kStateBigHead
            | kStatePen;
    const unsigned room = m_room;
    const unsigned me = m_me;
    std::vector<unsigned> targets;
    unsigned identity = 0;
    {
        std::lock_guard<std::mutex> table(m_tableMutex);
        identity = m_identity;
        if (op == kOpSet || op == kOpClear) {
            if (uid == 0) {
                // uid 0 in a one-user operation addresses every user but the teachers.
                if (!isController(identity)) {
                    log(2, "setUserState: uid " + std::to_string(me) + " may not change other users");
                    return -1;
                }
                for (const auto &m : m_members) {
                    if (m.second.present && m.second.info.identity != kIdentityTeacher)
                        targets.push_back(m.first);
                }
            } else {
                const auto it = m_members.find(uid);
                if (it == m_members.end() || !it->second.present)
                    return -1;
                if (!mayChangeState(identity, me, uid)) {
                    log(2, "setUserState: uid " + std::to_string(me) + " may not change uid "
                               + std::to_string(uid));
                    return -1;
                }
                targets.push_back(uid);
            }
        } else if (op == kOpSetAll || op == kOpClearAll) {
            if (!isController(identity)) {
                log(2, "setUserState: all-users operation refused for uid " + std::to_string(me));
                return -1;
            }
            // Unlike uid 0 above, the all-users operations take in the teachers too.
            for (const auto &m : m_members) {
                if (m.second.present)
                    targets.push_back(m.first);
            }
        } else {
            return -1;
        }
    }
    const bool set = op == kOpSet || op == kOpSetAll;
    // Passes the bit in the place for setting or in the one for clearing, with 0 in the other.
    auto changeMode = [&](unsigned bit) {
        return enqueueCommand(writerScript(kModeScript, {messagesKey(room, me), RedisLayout::roomKey(room, "meta")},
                                           {std::to_string(kMessagesKept), set ? std::to_string(bit) : "0",
                                            set ? "0" : std::to_string(bit)}));
    };
    unsigned userBits = bits;
    if (op == kOpSetAll || op == kOpClearAll) {
        // The all-users microphone value is the room's chat prohibition, and the all-users chat
        // value its answer-sheet flag, not every user's bits.
        if ((bits & kStateMic) && changeMode(kRoomChatProhibited) != 0)
            return -1;
        if ((bits & kStateChat) && changeMode(kRoomAnswerSheet) != 0)
            return -1;
        // With kOpSetAll and the bits for microphone and stage, the microphone has become one
        // change of the room's mode, and the stage bit goes on as one write per present user. With
        // the microphone alone nothing is left and the method ends below.
        userBits &= ~unsigned(kStateMic | kStateChat);
    }
    if (!userBits)
        return 0;
    for (unsigned target : targets) {
        // The name travels with the write because the answer comes later: noteReply() uses it to
        // log that the room has no such user.
        if (enqueueCommand(writerScript(kStateScript, {messagesKey(room, me), userKey(room, target)},
                                        {std::to_string(kMessagesKept), std::to_string(target),
                                         set ? "1" : "0", std::to_string(userBits)}),
                           false, "setUserState")
            != 0)
            return -1;
    }
    return 0;
}

// Sends a record one of three ways. With keep other than 1 it is a passing record, which a full
// queue may drop. An erase this client may make becomes an Erase write. The rest is appended to
// this writer's own kept records.
int RedisRoom::sendGraphData(unsigned char keep, const void *record, unsigned length)
{
    if (!acceptingWrites() || !record || length == 0 || length > kMaxRecordBytes)
        return -1;
    std::string data(static_cast<const char *>(record), length);
    const unsigned room = m_room;
    const unsigned me = m_me;
    if (keep != 1) {
        return enqueueCommand(writerScript(kAppendScript, {messagesKey(room, me)},
                                           {std::to_string(kMessagesKept), "k", "graph", "d",
                                            std::move(data)}),
                              true);
    }
    unsigned identity = 0;
    {
        std::lock_guard<std::mutex> table(m_tableMutex);
        identity = m_identity;
    }
    uint64_t stroke = 0;
    if (eraseStroke(data, &stroke) && mayEraseStroke(me, identity, stroke)) {
        // The command is not built yet: it needs the entry ids of the stroke, and some may still
        // be on their way in the answers to earlier writes.
        Write write;
        write.kind = Write::Erase;
        write.stroke = stroke;
        write.record = std::move(data);
        return enqueue(std::move(write));
    }
    Write write;
    write.kind = Write::Command;
    // Looks at the record before the next line moves it away. For ink, noteReply() files the entry
    // id from the answer under recordStroke, so that a later erase can name it.
    write.keptRecord = inkStroke(data, me, &write.recordStroke);
    write.args = writerScript(kAppendScript, {recordsKey(room, me)}, {"0", "d", std::move(data)});
    return enqueue(std::move(write));
}

// Whether the key may be written depends on the identity and the key. The first script argument
// tells a set (1) from a delete (2, in kvDelete()), the same codes on_kv_op_notify() gets. Null
// data with length 0 stores an empty value.
int RedisRoom::kvSet(unsigned k, const char *data, unsigned length)
{
    if (!acceptingWrites() || (!data && length) || length > kMaxValueBytes)
        return -1;
    unsigned identity = 0;
    {
        std::lock_guard<std::mutex> table(m_tableMutex);
        identity = m_identity;
    }
    if (!mayWriteKey(identity, k)) {
        log(2, "kvSet: key " + hexKey(k) + " refused for uid " + std::to_string(m_me));
        return -1;
    }
    const unsigned room = m_room;
    return enqueueCommand(writerScript(kKvScript, {kvHashKey(room, k), kvLogKey(room, k)},
                                       {"1", std::to_string(k), std::string(data ? data : "", length),
                                        std::to_string(kKvChangesKept)}));
}

// Uses the script of kvSet() with code 2 and an empty value. The delete is queued without looking
// whether the key exists.
int RedisRoom::kvDelete(unsigned k)
{
    if (!acceptingWrites())
        return -1;
    unsigned identity = 0;
    {
        std::lock_guard<std::mutex> table(m_tableMutex);
        identity = m_identity;
    }
    if (!mayWriteKey(identity, k)) {
        log(2, "kvDelete: key " + hexKey(k) + " refused for uid " + std::to_string(m_me));
        return -1;
    }
    const unsigned room = m_room;
    return enqueueCommand(writerScript(kKvScript, {kvHashKey(room, k), kvLogKey(room, k)},
                                       {"2", std::to_string(k), "", std::to_string(kKvChangesKept)}));
}

// The ids come later, through on_atomic_id_notify(). A count above 0xFFFF is cut down to it. For
// kind 1 the count is not used, as commandFor() asks for one value at a time.
int RedisRoom::requestAtomicId(int kind, int count)
{
    if (!acceptingWrites() || count <= 0 || (kind != 0 && kind != 1))
        return -1;
    Write write;
    write.kind = Write::Ids;
    write.idKind = kind;
    write.count = std::min(count, 0xFFFF);
    return enqueue(std::move(write));
}

void RedisRoom::setSending(unsigned char pic, bool on)
{
    if (!acceptingWrites())
        return;
    const unsigned room = m_room;
    enqueueCommand(writerScript(kPlayScript, {messagesKey(room, m_me)},
                                {std::to_string(kMessagesKept), std::to_string(unsigned(pic)),
                                 on ? "1" : "0"}));
}

// Waits for what was queued up to this call and not for later writes: with m_pushed at 40 it
// returns once m_done reaches 40. Joins, leaves and dropped writes go into both counters, which
// keeps them comparable. A link that is down, a stopping worker or kFlushLimit also end the wait.
void RedisRoom::flushWrites()
{
    std::unique_lock<std::mutex> lock(m_queueMutex);
    const unsigned long long target = m_pushed;
    m_queueDrained.wait_until(lock, Clock::now() + kFlushLimit, [&] {
        return m_done >= target || m_state == State::Down || m_stopping;
    });
}

// Goes further than flushWrites(): the reader has to catch up as well. A fence is queued behind
// the earlier writes, its answer gives the seq it got, and m_seenSeq must then reach that seq. If
// the queue refuses the fence there is no answer to wait for.
void RedisRoom::flush()
{
    if (!acceptingWrites()) {
        flushWrites();
        return;
    }
    Write write;
    write.kind = Write::Fence;
    unsigned long long number = 0;
    if (enqueue(std::move(write), &number) != 0)
        return;
    std::unique_lock<std::mutex> fence(m_fenceMutex);
    const auto deadline = Clock::now() + kFlushLimit;
    // The fence's answer says its seq; then the reader must pass it (not on the event thread,
    // the reader's own).
    const bool onEventThread = m_sink.events().isQueueThread();
    // noteReply() keeps the highest fence number and seq, so the answer to a later fence serves
    // earlier waiters too. On the event thread the last test is left out, as the reader cannot go
    // on while its own thread sleeps here.
    m_fenceWake.wait_until(fence, deadline, [&] {
        return !acceptingWrites() || m_state == State::Down
               || (m_fenceAsked != 0 && m_fenceNumber >= number
                   && (onEventThread || m_seenSeq >= m_fenceAsked));
    });
}

// Leaves before it emits, so a handler of the event finds the room idle and writes refused.
void RedisRoom::dropConnection()
{
    leave();
    emit([](IWBZoneEvent *ev) { ev->on_disconnect_notify(); });
}

// --- the worker -------------------------------------------------------------------------------

namespace {

// Does for commands built at sending what enqueue() does for finished ones. An erase has two keys
// besides the fixed pair, so its count is 4 and the number goes to index 7.
void setNumber(std::vector<std::string> &args, unsigned long long number)
{
    unsigned keys = 0;
    if (args.size() > 3 && parseU32(args[2], &keys) && args.size() > 3 + keys)
        args[3 + keys] = std::to_string(number);
}

// Leaves *out alone when the reply is not an integer, so the value a caller put there beforehand
// serves as the default.
bool replyInt(const redisReply *r, long long *out)
{
    if (r && r->type == REDIS_REPLY_INTEGER) {
        *out = r->integer;
        return true;
    }
    return false;
}

// How many entries a stream ever got and how many it keeps, from an XINFO STREAM reply (no
// such stream: none).
void logCounts(const redisReply *info, long long *added, long long *kept)
{
    *added = 0;
    *kept = 0;
    if (!info || info->type != REDIS_REPLY_ARRAY)
        return;
    // The reply is a flat list of names and values by turns, hence the step of two. A stream that
    // does not exist answers with an error and no array, which leaves both counts at 0.
    for (size_t i = 0; i + 1 < info->elements; i += 2) {
        const redisReply *name = info->element[i];
        if (!name || (name->type != REDIS_REPLY_STRING && name->type != REDIS_REPLY_STATUS))
            continue;
        const std::string n(name->str, name->len);
        if (n == "length")
            replyInt(info->element[i + 1], kept);
        else if (n == "entries-added")
            replyInt(info->element[i + 1], added);
    }
}

} // namespace

// Serves the first join, the renewals and the way back in after a lost link. A listener's GET
// takes the same place at the head of the caller's commands, so the replies after it are found at
// the same positions.
std::vector<std::string> RedisRoom::joinScript(bool fresh)
{
    const unsigned room = m_room;
    const unsigned me = m_me;
    // A listener has no record and no lease: it only reads the room's clock in their place.
    if (m_listener)
        return {"GET", RedisLayout::roomKey(room, "seq")};
    unsigned identity = 0;
    {
        std::lock_guard<std::mutex> table(m_tableMutex);
        identity = m_identity;
    }
    // The teacher comes in on stage with the microphone open; everybody else waits off stage.
    const unsigned state = identity == kIdentityTeacher ? (kStateChat | kStateStage | kStateMic)
                                                        : unsigned(kStateChat);
    return {"EVAL", kJoinScript, "4", RedisLayout::roomKey(room, "seq"), userKey(room, me), messagesKey(room, me),
            liveKey(room, me), "0", std::to_string(kMessagesKept), fresh ? "1" : "0", m_name,
            std::to_string(state), std::to_string(m_timings.leaseMs), std::to_string(3 * m_timings.renewMs)};
}

// Does one task a turn and then looks at everything again, so a stop or a leave is noticed between
// tasks. The order of the tests is the priority: a lost link, a change in what is read, a join or
// leave at the front, writes with no room to go to, reconnecting, sending, renewing. m_queueMutex
// is held for the tests and released around whatever talks to the server.
void RedisRoom::workerLoop()
{
    std::unique_lock<std::mutex> lock(m_queueMutex);
    auto isControl = [](const Write &w) { return w.kind == Write::Join || w.kind == Write::Leave; };
    while (!m_stopping) {
        // The teardown has to happen on this thread: stopReading() waits for a read in progress,
        // and called from that read it would wait for itself.
        if (m_lostByReader) {
            m_lostByReader = false;
            lock.unlock();
            linkLost("reading the room");
            lock.lock();
            continue;
        }
        if (m_readMoved || (m_readPaused && Clock::now() >= m_readRetry)) {
            // Cleared before the lock is let go, so a request made while followRead() runs is seen
            // on the next turn.
            m_readMoved = false;
            m_readPaused = false;
            if (m_state == State::Up) {
                lock.unlock();
                followRead();
                lock.lock();
            }
            continue;
        }
        const State state = m_state;
        if (!m_queue.empty() && isControl(m_queue.front())) {
            Write write = std::move(m_queue.front());
            m_queue.pop_front();
            // Keeps leaveAndWait() waiting: the queue may be empty now, but the leave has not been
            // carried out.
            ++m_inFlight;
            lock.unlock();
            if (write.kind == Write::Join)
                runJoin(write);
            else
                runLeave(true);
            lock.lock();
            --m_inFlight;
            ++m_done;
            m_queueDrained.notify_all();
            continue;
        }
        if (!m_queue.empty() && (state == State::Idle || state == State::Down)) {
            // Writes of a room this frame left (or never got into), or writes held for a link
            // that is down while a leave or a new join waits behind them: they go.
            const bool controlBehind = std::any_of(m_queue.begin(), m_queue.end(), isControl);
            // With w1, w2, leave and join queued and the link down, w1 and w2 go and the leave
            // comes to the front for the next turn. With no leave or join behind them the writes
            // stay for the reconnect.
            if (state == State::Idle || controlBehind) {
                size_t dropped = 0;
                while (!m_queue.empty() && !isControl(m_queue.front())) {
                    m_queueBytes -= m_queue.front().bytes;
                    m_queue.pop_front();
                    ++dropped;
                }
                m_done += dropped;
                lock.unlock();
                log(2, std::to_string(dropped) + " writes not sent: the frame is no longer in the room");
                lock.lock();
                m_queueDrained.notify_all();
                continue;
            }
        }
        if (state == State::Down) {
            if (Clock::now() >= m_nextRetry) {
                lock.unlock();
                reconnect();
                lock.lock();
            } else {
                m_queueWake.wait_until(lock, m_nextRetry);
            }
            continue;
        }
        if (state == State::Up && !m_queue.empty()) {
            std::vector<Write> batch;
            // Stops at a join or leave, because what stands behind it may belong to another room.
            while (!m_queue.empty() && !isControl(m_queue.front())) {
                m_queueBytes -= m_queue.front().bytes;
                batch.push_back(std::move(m_queue.front()));
                m_queue.pop_front();
            }
            m_inFlight = batch.size();
            lock.unlock();
            // Counts what is done with itself, and takes more from the queue while it sends.
            const bool sent = runBatch(batch);
            lock.lock();
            // runBatch() has cut the batch down to what is still to do. Walking it from the back
            // and pushing to the front turns a batch of a and b before a queue of c into a, b, c.
            // A write sent a second time keeps its number.
            if (!sent) {
                // Back to the front, in order: sent again once the link is back.
                for (auto it = batch.rbegin(); it != batch.rend(); ++it) {
                    m_queueBytes += it->bytes;
                    m_queue.push_front(std::move(*it));
                }
            }
            m_inFlight = 0;
            m_queueDrained.notify_all();
            continue;
        }
        if (state == State::Up) {
            if (Clock::now() >= m_nextRenew) {
                lock.unlock();
                renew();
                lock.lock();
            } else {
                // A quiet room sleeps until the next renewal, or until the retry of a paused read
                // when that is earlier. Whatever is queued meanwhile wakes it.
                m_queueWake.wait_until(lock, m_readPaused ? std::min(m_nextRenew, m_readRetry) : m_nextRenew);
            }
            continue;
        }
        m_queueDrained.notify_all();
        m_queueWake.wait(lock);
    }
}

// Opens both links with the same login: the participant's own when the ticket had one, otherwise
// the one in m_server. If the second fails the first is closed again, so a failure leaves no link
// half in use.
bool RedisRoom::openLinks(RedisLink::Result *result, std::string *error)
{
    RoomServer server = m_server;
    if (m_credentials.participant()) {
        server.user = m_credentials.user;
        server.password = m_credentials.secret;
    }
    *result = m_link.open(server, kConnectTimeoutMs, error);
    if (*result != RedisLink::Result::Ok)
        return false;
    *result = m_read.open(server, kConnectTimeoutMs, error);
    if (*result != RedisLink::Result::Ok) {
        m_link.close();
        return false;
    }
    // Reads wait for as long as the room is quiet.
    m_read.waitForever();
    m_sink.roomChanged(m_room, m_me, server);
    return true;
}

// A running reader has to be stopped before this, as it reads from m_read. In failJoin() none has
// been started yet.
void RedisRoom::closeLinks()
{
    m_link.close();
    m_read.close();
}

// Hands the read link to the event queue, which calls readReady() from then on. The reading
// positions must be complete by now, as the first call may come at once.
void RedisRoom::startReading()
{
    m_reading = m_sink.events().watch(m_read.fd(), [this](bool readable) { return readReady(readable); });
    if (!m_reading)
        log(3, "the room cannot be read: the frame is shutting down");
}

void RedisRoom::stopReading()
{
    // Waits for a read in progress.
    m_sink.events().unwatch();
    m_reading = false;
}

// The state is put back only while this join is still the current one; a newer connect has its own
// epoch and keeps its Joining. This happens before the event, so a handler that connects again
// starts from Idle.
void RedisRoom::failJoin(unsigned code, unsigned long long epoch)
{
    closeLinks();
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        if (epoch == m_epoch && m_state == State::Joining)
            m_state = State::Idle;
    }
    emit([code](IWBZoneEvent *ev) { ev->on_connect_notify(code, 0, 0, 0, 0); });
    wakeFlushes();
}

// Runs on the worker. The steps build on each other: open the links, get admitted, read the room,
// turn the state Up and start reading. A failure on the way ends in failJoin(), which closes the
// links and reports a code.
void RedisRoom::runJoin(const Write &join)
{
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        // A later connect or a leave came first: this join is over before it began.
        if (join.epoch != m_epoch || m_state != State::Joining)
            return;
    }
    stopReading();
    closeLinks();
    m_name = join.join.user_name;
    m_course = join.join.course_id;
    m_declaredIdentity = join.identity;
    m_credentials = join.credentials;
    m_participant = m_credentials.participant();
    {
        std::lock_guard<std::mutex> strokes(m_strokeMutex);
        m_strokes.clear();
    }
    // Positions, known keys and seq belong to one room. Left over, they would point the reader at
    // the streams of the room before.
    m_positions.clear();
    m_knownKeys.clear();
    m_seenSeq = 0;
    RedisLink::Result result = RedisLink::Result::Ok;
    std::string error;
    if (!openLinks(&result, &error)) {
        log(3, error);
        // A rejected login and a server that cannot be reached get different codes. The steps
        // below draw the same line: no reply means unreachable, an error reply means refused.
        failJoin(result == RedisLink::Result::AuthFailed ? kErrorServerRefused : kErrorServerUnreachable,
                 join.epoch);
        return;
    }
    const unsigned room = m_room;
    const unsigned me = m_me;
    // A participant with its own credentials was admitted beforehand, and a listener is nobody in
    // the room, so neither admits itself here.
    if (!m_participant && !m_listener) {
        // The shared password: this client admits itself, with the identity it declares.
        Reply admitted = m_link.command({"EVAL", kAdmitScript, "4", RedisLayout::roomKey(room, "seq"),
                                         RedisLayout::roomKey(room, "meta"), RedisLayout::roomKey(room, "roster"),
                                         RedisLayout::roomKey(room, "sys"), std::to_string(me),
                                         std::to_string(m_declaredIdentity), m_course});
        if (isErrorReply(admitted.get())) {
            log(3, "connectRoom: the room server did not admit uid " + std::to_string(me)
                       + (admitted ? ": " + replyString(admitted.get()) : std::string()));
            failJoin(admitted ? kErrorServerRefused : kErrorServerUnreachable, join.epoch);
            return;
        }
        // Someone is in the room again: it keeps its keys.
        m_link.command({"EVAL", kLifetimeScript, "1", RedisLayout::roomKey(room, "roster"), roomPrefix(room), "0", "0"});
        // The class is to be recorded: the recorder finds the room in its index (with
        // participant credentials the admission adds it).
        if (RecorderSettings::ticketWantsRecording(join.join.ticket)) {
            Reply added = m_link.command({"SADD", RedisLayout::recordingKey(), std::to_string(room)});
            if (isErrorReply(added.get()))
                log(2, "connectRoom: the room server did not note room " + std::to_string(room) + " for recording");
        }
    }
    const unsigned code = joinRoom(true);
    if (code != 0) {
        failJoin(code, join.epoch);
        return;
    }
    {
        // If a leave or another connect came while the network was busy, its state stands. The
        // reading started below is then ended by the entry that call has queued.
        std::lock_guard<std::mutex> lock(m_queueMutex);
        if (join.epoch == m_epoch && m_state == State::Joining)
            m_state = State::Up;
    }
    log(1, "connectRoom room=" + std::to_string(room) + " uid=" + std::to_string(me) + " at "
               + m_server.address());
    if (!m_listener)
        noteHosting(true);
    m_retryMs = kFirstRetryMs;
    m_nextRenew = Clock::now() + std::chrono::milliseconds(m_timings.renewMs);
    // Due at once, so the first renewal also refreshes the room's lifetime.
    m_nextRefresh = Clock::now();
    // Comes after the events of the snapshot were emitted, so what the reader hears follows them.
    startReading();
    // A listener waiting for the snapshot's seq has it now.
    wakeFlushes();
}

// Gives 0 or the code for on_connect_notify(). The roster is read twice: alone first, because the
// transaction must name the keys of the admitted users, and then inside it, where it belongs to
// the same moment as the rest. readSnapshot() makes up for anyone admitted in between.
unsigned RedisRoom::joinRoom(bool fresh)
{
    (void)fresh;
    const unsigned room = m_room;
    const unsigned me = m_me;
    // Who is admitted, for the keys of the view below.
    Reply roster = m_link.command({"HGETALL", RedisLayout::roomKey(room, "roster")});
    Fields rosterFields;
    Drop why = Drop::None;
    if (!roster || !readFields(roster.get(), &rosterFields, &why)) {
        log(3, "connectRoom: the room server " + m_server.address() + " gave no roster"
                   + (roster ? ": " + replyString(roster.get()) : std::string()));
        return roster ? kErrorServerRefused : kErrorServerUnreachable;
    }
    std::vector<unsigned> uids;
    bool admitted = m_listener; // a listener is nobody in the room
    for (const auto &f : rosterFields) {
        RosterEntry entry;
        if (!parseRosterEntry(f.first, f.second, &entry))
            continue;
        uids.push_back(entry.uid);
        // The roster's word on the identity replaces the one this client declared.
        if (entry.uid == me) {
            admitted = true;
            std::lock_guard<std::mutex> table(m_tableMutex);
            m_identity = entry.identity;
        }
    }
    if (!admitted) {
        log(3, "connectRoom: uid " + std::to_string(me) + " is not admitted to room " + std::to_string(room));
        return kErrorServerRefused;
    }
    // The join and the view of the room in one transaction: nothing written between them is
    // missed or heard twice.
    std::vector<std::vector<std::string>> view{joinScript(true),
                                               {"GET", RedisLayout::roomKey(room, "seq")},
                                               {"HGETALL", RedisLayout::roomKey(room, "meta")},
                                               {"HGETALL", RedisLayout::roomKey(room, "roster")},
                                               {"HGETALL", RedisLayout::roomKey(room, "kv")},
                                               {"HGETALL", RedisLayout::roomKey(room, "kvt")}};
    // Six fixed commands come first, then a pair for each uid, then the two logs. Three uids make
    // 6 + 6 + 2 = 14 replies: the third user's record is at 10, its lease at 11 and the logs at 12
    // and 13. readSnapshot() counts on this layout.
    for (unsigned uid : uids) {
        view.push_back({"HGETALL", userKey(room, uid)});
        view.push_back({"EXISTS", liveKey(room, uid)});
    }
    view.push_back({"XINFO", "STREAM", RedisLayout::roomKey(room, "kvlog")});
    view.push_back({"XINFO", "STREAM", RedisLayout::roomKey(room, "kvtlog")});
    Reply reply = m_link.transaction(view);
    if (!reply) {
        log(3, "connectRoom: lost the room server " + m_server.address() + " while joining");
        return kErrorServerUnreachable;
    }
    // Anything but a full list of answers means the transaction did not run as asked, and the
    // positions used below would not hold.
    if (reply->type != REDIS_REPLY_ARRAY || reply->elements != view.size()) {
        log(3, "connectRoom: the room server refused the join: " + replyString(reply.get()));
        return kErrorServerRefused;
    }
    const redisReply *joined = reply->element[0];
    long long joinedSeq = 0;
    // The join script answers with three values, the first being a seq, or negative when the uid
    // is taken. A listener's GET has another form and is not checked.
    if (!m_listener && (!joined || joined->type != REDIS_REPLY_ARRAY || joined->elements != 3
                        || !replyInt(joined->element[0], &joinedSeq))) {
        log(3, "connectRoom: the room server refused the join: " + replyString(joined));
        return kErrorServerRefused;
    }
    if (joinedSeq < 0)
        return kErrorRoomFull; // the same uid twice in one room
    unsigned long long seq = 0;
    // A room without a clock yet reads as 0, and the search for kept records is then skipped.
    if (!parseU64(replyString(reply->element[1]), &seq))
        seq = 0;
    return readSnapshot(seq, reply.get(), uids) ? 0u : unsigned(kErrorServerUnreachable);
}

// Turns the replies of joinRoom() into the member table, the store, the board and the reading
// positions, and then emits them as events. Everything is gathered in local variables first: a
// link lost while asking for late users or records returns false before this object's tables
// change. Single entries that cannot be read are skipped and do not fail the join.
bool RedisRoom::readSnapshot(unsigned long long seq, const redisReply *view,
                             const std::vector<unsigned> &viewed)
{
    const unsigned room = m_room;
    const unsigned me = m_me;
    Drop why = Drop::None;
    Fields meta;
    readFields(view->element[2], &meta, &why);
    std::string course;
    // These values hold when the room has no such field. A seat count beyond 0x7FFFFFFF is taken
    // as 0 as well, because m_seats is an int.
    unsigned mode = 0;
    unsigned roomState = 1;
    unsigned seats = 0;
    for (const auto &f : meta) {
        if (f.first == "course")
            course = f.second;
        else if (f.first == "mode" && !parseU32(f.second, &mode))
            dropped(Drop::BadEntry, "the room's mode");
        else if (f.first == "state" && !parseU32(f.second, &roomState))
            roomState = 1;
        else if (f.first == "seats" && (!parseU32(f.second, &seats) || seats > 0x7FFFFFFF))
            seats = 0;
    }
    Fields rosterFields;
    readFields(view->element[3], &rosterFields, &why);
    std::map<unsigned, Member> members;
    for (const auto &f : rosterFields) {
        RosterEntry entry;
        if (!parseRosterEntry(f.first, f.second, &entry)) {
            dropped(Drop::BadUser, "roster entry " + f.first);
            continue;
        }
        // The roster makes a user admitted, not present. takeRecord() below adds name and state
        // and decides on presence.
        Member &m = members[entry.uid];
        m.admitted = true;
        m.order = entry.order;
        m.info.uid = entry.uid;
        m.info.identity = entry.identity;
    }
    // Each user's record and lease: from the view for the users admitted when it was asked,
    // read now for anyone admitted since.
    auto takeRecord = [&](unsigned uid, const redisReply *hash, const redisReply *live) {
        const auto it = members.find(uid);
        if (it == members.end())
            return;
        Fields fields;
        UserRecord record;
        Drop bad = Drop::None;
        if (!readFields(hash, &fields, &bad) || fields.empty())
            return; // admitted, never joined
        if (!parseUserRecord(fields, &record)) {
            dropped(Drop::BadUser, "the record of uid " + std::to_string(uid));
            return;
        }
        long long alive = 0;
        it->second.info.name = record.name;
        it->second.info.state = record.state;
        it->second.send = record.send;
        // A user counts as present while its lease key exists, so one that crashed drops out when
        // the key expires. This client has just joined and is not asked about.
        it->second.present = uid == me || (replyInt(live, &alive) && alive == 1);
    };
    std::set<unsigned> seen;
    for (size_t i = 0; i < viewed.size() && 6 + 2 * i + 1 < view->elements; ++i) {
        takeRecord(viewed[i], view->element[6 + 2 * i], view->element[6 + 2 * i + 1]);
        seen.insert(viewed[i]);
    }
    // These users are in the transaction's roster but were not in the first one, so the view has
    // no replies for them.
    std::vector<unsigned> late;
    for (const auto &m : members) {
        if (!seen.count(m.first))
            late.push_back(m.first);
    }
    if (!late.empty()) {
        std::vector<std::vector<std::string>> asks;
        for (unsigned uid : late) {
            asks.push_back({"HGETALL", userKey(room, uid)});
            asks.push_back({"EXISTS", liveKey(room, uid)});
        }
        std::vector<Reply> replies = m_link.pipeline(asks);
        if (replies.size() != asks.size())
            return false;
        for (size_t i = 0; i < late.size(); ++i)
            takeRecord(late[i], replies[2 * i].get(), replies[2 * i + 1].get());
    }
    if (!m_listener) {
        const auto self = members.find(me);
        // Fills the row from what this client knows when the server's record is missing or carries
        // another name. The state is then taken from the second value of the join's answer.
        if (self == members.end() || self->second.info.name != m_name) {
            // Our own record as the join wrote it.
            Member &m = members[me];
            m.admitted = true;
            m.info.uid = me;
            m.info.name = m_name;
        }
        members[me].present = true;
        const redisReply *joined = view->element[0];
        long long ownState = 0;
        if (joined && joined->type == REDIS_REPLY_ARRAY && joined->elements == 3
            && replyInt(joined->element[1], &ownState))
            members[me].info.state = unsigned(ownState);
    }

    // The store: an open category's key found among the teacher-side ones (or the other way
    // round) is not the room's.
    Snapshot snapshot;
    // Round 0 reads kv, the open keys, and round 1 reads kvt, the teacher-side ones. A key is
    // accepted when teacherSideKey() agrees with the hash it was found in.
    for (int which = 0; which < 2; ++which) {
        Fields entries;
        if (!readFields(view->element[4 + which], &entries, &why))
            continue;
        for (auto &f : entries) {
            unsigned k = 0;
            if (!parseU32(f.first, &k) || teacherSideKey(k) != (which == 1)) {
                dropped(Drop::BadEntry, "store entry " + f.first);
                continue;
            }
            if (f.second.size() > kMaxValueBytes) {
                dropped(Drop::WrongSize, "store entry " + f.first);
                continue;
            }
            snapshot.store[k] = std::move(f.second);
        }
    }

    // Every writer's kept records up to the view's seq, in chunks.
    struct Kept {
        unsigned long long seq;
        unsigned uid;
        std::string data;
    };
    std::vector<Kept> kept;
    std::map<uint64_t, std::vector<std::string>> strokes;
    const std::string end = entryId(seq);
    std::map<unsigned, std::string> from;
    for (const auto &m : members)
        from[m.first] = "-";
    // Each round asks the unfinished writers for their next chunk. A writer with 25000 records
    // takes three rounds, of 10000, 10000 and 5000, and the short one ends it; exactly 10000 cost
    // a second, empty round. Stopping at the view's seq leaves later records to the reader.
    while (!from.empty() && seq > 0) {
        std::vector<std::vector<std::string>> asks;
        std::vector<unsigned> order;
        for (const auto &f : from) {
            asks.push_back({"XRANGE", recordsKey(room, f.first), f.second, end, "COUNT",
                            std::to_string(kSnapshotChunk)});
            order.push_back(f.first);
        }
        std::vector<Reply> replies = m_link.pipeline(asks);
        if (replies.size() != asks.size())
            return false;
        std::map<unsigned, std::string> next;
        for (size_t i = 0; i < order.size(); ++i) {
            std::vector<Entry> entries;
            if (!readEntries(replies[i].get(), &entries, &why)) {
                dropped(why, "the kept records of uid " + std::to_string(order[i]));
                continue;
            }
            StreamName name;
            name.kind = StreamKind::Records;
            name.uid = order[i];
            for (const Entry &entry : entries) {
                Event event;
                if (!parseEntry(name, entry, &event, &why)) {
                    dropped(why, recordsKey(room, order[i]));
                    continue;
                }
                uint64_t stroke = 0;
                // Notes which entries make up a stroke, so that a later erase can name them. It
                // has to look at the data before that is moved below.
                if (inkStroke(event.data, order[i], &stroke))
                    strokes[stroke].push_back(entry.id);
                kept.push_back({event.seq, order[i], std::move(event.data)});
            }
            // The bracket makes the start exclusive, so the next chunk does not repeat the last
            // entry of this one.
            if (entries.size() >= size_t(kSnapshotChunk))
                next[order[i]] = "(" + entries.back().id;
        }
        from.swap(next);
    }
    // The records come writer by writer, and sorting by seq restores the room's order: 3 and 9
    // from one writer and 5 from another become 3, 5, 9.
    std::stable_sort(kept.begin(), kept.end(),
                     [](const Kept &a, const Kept &b) { return a.seq < b.seq; });
    snapshot.records.reserve(kept.size());
    for (Kept &k : kept)
        snapshot.records.emplace_back(k.uid, std::move(k.data));

    // Where reading goes on: right after the view, for every stream of the room.
    m_positions.clear();
    m_positions[RedisLayout::roomKey(room, "sys")] = end;
    m_positions[RedisLayout::roomKey(room, "kvlog")] = end;
    m_positions[RedisLayout::roomKey(room, "kvtlog")] = end;
    for (const auto &m : members) {
        m_positions[messagesKey(room, m.first)] = end;
        // This client's own kept records are left out of the reading. Its messages stream is
        // followed, since flush() has its fence written there and waits for the reader to pass it.
        if (m.first != me)
            m_positions[recordsKey(room, m.first)] = end;
    }
    m_knownKeys.clear();
    // resyncStore() compares against this set to find the keys that were deleted while the link
    // was down.
    for (const auto &entry : snapshot.store)
        m_knownKeys.insert(entry.first);
    takeLogCounts(view->element[view->elements - 2], view->element[view->elements - 1]);
    m_seenSeq = seq;
    {
        std::lock_guard<std::mutex> lock(m_strokeMutex);
        m_strokes.swap(strokes);
    }
    std::vector<Member> others;
    unsigned identity = kIdentityStudent;
    {
        // The table changes under one lock, so other threads see the room before the snapshot or
        // after it. The events come after the lock is released, because a sink may run them at
        // once and call methods that take it again.
        std::lock_guard<std::mutex> table(m_tableMutex);
        m_members = members;
        m_roomKey = course;
        m_mode = mode;
        m_roomState = roomState;
        m_seats = int(seats);
        if (!m_listener) {
            identity = m_members[me].info.identity;
            m_identity = identity;
        }
        for (const auto &m : m_members) {
            if (m.first != me && m.second.present)
                others.push_back(m.second);
        }
    }
    std::sort(others.begin(), others.end(),
              [](const Member &a, const Member &b) { return a.order < b.order; });
    snapshot.uid = me;
    snapshot.room = room;
    snapshot.mode = mode;
    snapshot.state = static_cast<unsigned char>(roomState);
    // The order counts for whoever handles these events: the room itself, then its users, then
    // on_vch_connect_notify() as the end of that list, and after it who is sending.
    emit([snapshot = std::move(snapshot)](IWBZoneEvent *ev) { deliverSnapshot(ev, snapshot); });
    for (const Member &m : others) {
        const UserInfo info = m.info;
        emit([info](IWBZoneEvent *ev) { ev->on_remote_user_add(info); });
    }
    emit([](IWBZoneEvent *ev) { ev->on_vch_connect_notify(0); });
    for (const Member &m : others) {
        for (unsigned char pic = 0; pic < 2; ++pic) {
            const unsigned uid = m.info.uid;
            // send has one bit for each pic: the value 2, binary 10, starts pic 1 alone.
            if (m.send & (1u << pic))
                emit([pic, uid](IWBZoneEvent *ev) { ev->on_vch_start_play(pic, uid); });
        }
    }
    if (identity == kIdentityTeacher && !m_listener)
        emit([](IWBZoneEvent *ev) { ev->on_vch_start_record(0, 0); });
    return true;
}

// Gives one command per write, because replies are matched to writes by position. Joins and leaves
// are kept out of batches by the callers, and the PING would keep the count right even for them.
std::vector<std::string> RedisRoom::commandFor(const Write &write)
{
    const unsigned room = m_room;
    const unsigned me = m_me;
    switch (write.kind) {
    case Write::Command:
    case Write::Passing:
        return write.args;
    case Write::Erase: {
        std::vector<std::string> args{std::to_string(kMessagesKept), write.record};
        // The ids are the last arguments, however many there are; for a stroke with none on file
        // the command goes out without them.
        for (std::string &id : eraseIds(write.stroke))
            args.push_back(std::move(id));
        std::vector<std::string> command = writerScript(
            kEraseScript, {messagesKey(room, me), recordsKey(room, strokeWriter(write.stroke))},
            std::move(args));
        setNumber(command, write.number);
        return command;
    }
    case Write::Ids:
        // For kind 0 the counter moves by one more than the count, for the base that goes with
        // each range. From 0, a count of 10 gives 11 and the range 1 to 11; a count of 5 after
        // that gives 17 and the range 12 to 17.
        return {"HINCRBY", RedisLayout::roomKey(room, "ids"), write.idKind == 1 ? "z" : "ids",
                std::to_string(write.idKind == 1 ? 1 : write.count + 1)};
    case Write::Fence: {
        std::vector<std::string> command = writerScript(kAppendScript, {messagesKey(room, me)},
                                                        {std::to_string(kMessagesKept), "k", "fence"});
        setNumber(command, write.number);
        return command;
    }
    case Write::Join:
    case Write::Leave:
        break;
    }
    return {"PING"};
}

std::vector<std::string> RedisRoom::eraseIds(uint64_t stroke)
{
    std::lock_guard<std::mutex> lock(m_strokeMutex);
    const auto it = m_strokes.find(stroke);
    return it == m_strokes.end() ? std::vector<std::string>() : it->second;
}

// Builds a renewal: the lease, a look at the lease of each other present user and, when due, the
// room's lifetime. *checked lists the users in the order of their EXISTS commands, which renewed()
// needs to match the replies.
std::vector<std::vector<std::string>> RedisRoom::renewal(
    std::vector<std::pair<unsigned, unsigned long long>> *checked)
{
    const unsigned room = m_room;
    const unsigned me = m_me;
    std::vector<std::vector<std::string>> commands{joinScript(false)};
    checked->clear();
    {
        std::lock_guard<std::mutex> table(m_tableMutex);
        for (const auto &m : m_members) {
            if (m.first != me && m.second.present)
                checked->emplace_back(m.first, m.second.joinSeq);
        }
    }
    for (const auto &c : *checked)
        commands.push_back({"EXISTS", liveKey(room, c.first)});
    // With the shared password every client keeps the room's lifetime fresh while it is in
    // it, so a room whose last client crashed still ends; with participant credentials the
    // admission does that.
    if (!m_participant && !m_listener && Clock::now() >= m_nextRefresh) {
        // A lifetime of 40 s is refreshed every 10 s, one of 10 minutes every 60 s. The expiry
        // asked for adds this interval and a lease to the lifetime, so it lies well beyond the
        // next refresh.
        const int refreshMs = std::max(m_timings.renewMs, std::min(60000, m_timings.lifetimeMs / 4));
        commands.push_back({"EVAL", kLifetimeScript, "1", RedisLayout::roomKey(room, "roster"), roomPrefix(room),
                            std::to_string(m_timings.lifetimeMs + refreshMs + m_timings.leaseMs), "0"});
        m_nextRefresh = Clock::now() + std::chrono::milliseconds(refreshMs);
    }
    return commands;
}

// Reads the replies from position at on: the lease first, then one EXISTS for each checked user. A
// refused lease is logged and not treated as a lost link, and the next renewal is set in either
// case.
bool RedisRoom::renewed(const std::vector<Reply> &replies, size_t at,
                        const std::vector<std::pair<unsigned, unsigned long long>> &checked)
{
    const redisReply *joined = replies[at].get();
    long long seq = 0;
    if (m_listener) {
        // Nothing of its own to renew.
    } else if (!joined || joined->type != REDIS_REPLY_ARRAY || joined->elements != 3
               || !replyInt(joined->element[0], &seq)) {
        log(2, "the room server refused to renew the lease: " + replyString(joined));
    } else if (seq >= 0 && static_cast<unsigned long long>(seq) + 0 < m_seenSeq) {
        log(3, "the room server's clock went back: the room was lost there");
    }
    for (size_t i = 0; i < checked.size(); ++i) {
        // Starts as 1, so an answer that is not a number leaves the user in the room.
        long long alive = 1;
        if (replyInt(replies[at + 1 + i].get(), &alive) && alive == 0) {
            // Gone without leaving (a crash, a lost network): once its lease has run out.
            const unsigned uid = checked[i].first;
            const unsigned long long joinSeq = checked[i].second;
            m_sink.events().post([this, uid, joinSeq] { removeMember(uid, joinSeq); });
        }
    }
    m_nextRenew = Clock::now() + std::chrono::milliseconds(m_timings.renewMs);
    return true;
}

// For times when nothing else is on the link. During a batch, runBatch() sends the same commands
// among the writes.
void RedisRoom::renew()
{
    std::vector<std::pair<unsigned, unsigned long long>> checked;
    const std::vector<std::vector<std::string>> commands = renewal(&checked);
    std::vector<Reply> replies = m_link.pipeline(commands);
    if (replies.size() != commands.size()) {
        linkLost("renewing the lease");
        return;
    }
    renewed(replies, 0, checked);
}

// Needs m_queueMutex. False also means that the worker has something more urgent than writes:
// runBatch() then lets its window run dry and goes back to workerLoop(). A join or leave at the
// front stops it too, since the writes before it have to be answered first.
bool RedisRoom::takeForWindow(std::vector<Write> &batch, size_t unanswered, size_t unansweredBytes)
{
    if (m_stopping || m_lostByReader || m_readMoved || (m_readPaused && Clock::now() >= m_readRetry)
        || m_state != State::Up)
        return false;
    bool took = false;
    while (!m_queue.empty() && m_queue.front().kind != Write::Join && m_queue.front().kind != Write::Leave
           && unanswered < kMaxWindowWrites && unansweredBytes < kMaxWindowBytes) {
        m_queueBytes -= m_queue.front().bytes;
        unansweredBytes += m_queue.front().bytes;
        ++unanswered;
        ++m_inFlight;
        batch.push_back(std::move(m_queue.front()));
        m_queue.pop_front();
        took = true;
    }
    return took;
}

// Sends writes without waiting for each answer and takes more from the queue meanwhile. The two
// indexes split the batch into answered, sent and not yet sent. Answers come in the order of
// sending, so they belong to the front chunk. True means the batch is done; on false it holds just
// the writes still to do, in order, for workerLoop() to put back.
bool RedisRoom::runBatch(std::vector<Write> &batch)
{
    // What went out in one pipeline: the lease's commands (when due) and then writes.
    struct Chunk {
        size_t renewals = 0;
        std::vector<std::pair<unsigned, unsigned long long>> checked;
        size_t writes = 0;
    };
    std::deque<Chunk> chunks;
    std::vector<Reply> replies; // the front chunk's, so far
    size_t answered = 0;        // batch[0, answered): done with
    size_t sent = 0;            // batch[0, sent): on the link
    size_t unansweredBytes = 0;
    // A multiset, as one stroke may have several records under way, and an erase has to wait for
    // the last of them.
    std::multiset<uint64_t> unansweredStrokes; // kept records on their way
    std::vector<Write> again;   // redirected by a cluster node: asked again once all is read
    bool redirected = false;
    bool renewalRedirected = false;
    auto lastProgress = Clock::now();

    auto fail = [&](const char *where) {
        // What was not answered goes back, in order: the redirected writes were first.
        std::vector<Write> rest(std::make_move_iterator(again.begin()), std::make_move_iterator(again.end()));
        // Starts at answered and not at sent: a write that is on the link without an answer counts
        // as not done.
        for (size_t i = answered; i < batch.size(); ++i)
            rest.push_back(std::move(batch[i]));
        batch.swap(rest);
        linkLost(where);
        return false;
    };
    // Sends what is not on the link yet, up to the first erase that must wait for a kept
    // record of its stroke (it reads the record's entry id from the reply).
    auto sendMore = [&]() {
        // After a redirect nothing new goes out, so the redirected writes can be asked again ahead
        // of the ones not yet sent.
        if (redirected)
            return true;
        Chunk chunk;
        std::vector<std::vector<std::string>> commands;
        // m_nextRenew moves on when the renewal is answered. Without the second test every pass
        // until then would send another one.
        if (Clock::now() >= m_nextRenew
            && std::none_of(chunks.begin(), chunks.end(), [](const Chunk &c) { return c.renewals > 0; })) {
            commands = renewal(&chunk.checked);
            chunk.renewals = commands.size();
        }
        while (sent < batch.size()) {
            const Write &w = batch[sent];
            // With ink for stroke 7 on the link and its erase next, sending stops here. The ink's
            // answer makes noteReply() store the entry id, and the erase, built on a later pass,
            // includes it.
            if (w.kind == Write::Erase && unansweredStrokes.count(w.stroke))
                break;
            if (w.keptRecord)
                unansweredStrokes.insert(w.recordStroke);
            commands.push_back(commandFor(w));
            unansweredBytes += w.bytes;
            ++chunk.writes;
            ++sent;
        }
        if (commands.empty())
            return true;
        // With nothing on the link the time limit for replies starts now; the quiet time before
        // this send does not count.
        if (chunks.empty())
            lastProgress = Clock::now();
        if (!m_link.sendAll(commands))
            return false;
        chunks.push_back(std::move(chunk));
        return true;
    };
    // The front chunk is answered in full.
    auto finishChunk = [&]() {
        Chunk &chunk = chunks.front();
        if (chunk.renewals > 0) {
            // A redirected renewal is not read at all; renew() repeats it as a whole once the link
            // has nothing else on the way.
            if (std::any_of(replies.begin(), replies.begin() + std::ptrdiff_t(chunk.renewals),
                            [](const Reply &r) { return RedisLink::isRedirect(r.get()); }))
                renewalRedirected = true;
            else
                renewed(replies, 0, chunk.checked);
        }
        size_t done = 0;
        for (size_t i = 0; i < chunk.writes; ++i) {
            Write &w = batch[answered + i];
            const redisReply *reply = replies[chunk.renewals + i].get();
            // Removes one entry through its iterator. Erasing by value would also drop the other
            // records of the stroke that are still under way.
            if (w.keptRecord)
                unansweredStrokes.erase(unansweredStrokes.find(w.recordStroke));
            unansweredBytes -= w.bytes;
            // Not counted as done: the write stays in flight until it has been asked again after
            // the loop.
            if (RedisLink::isRedirect(reply)) {
                redirected = true;
                again.push_back(std::move(w));
                continue;
            }
            noteReply(w, reply);
            ++done;
        }
        answered += chunk.writes;
        {
            std::lock_guard<std::mutex> lock(m_queueMutex);
            m_done += done;
            m_inFlight -= done;
            m_queueDrained.notify_all();
        }
        replies.clear();
        chunks.pop_front();
        // A long session keeps the window open: what is done with leaves the batch.
        if (answered >= 1024) {
            // With 1030 answered and 1040 sent, the first 1030 leave the batch, sent becomes 10
            // and answered 0.
            batch.erase(batch.begin(), batch.begin() + std::ptrdiff_t(answered));
            sent -= answered;
            answered = 0;
        }
    };

    for (;;) {
        // Whatever is complete so far.
        while (!chunks.empty()) {
            // No reply means that the next one is not complete yet or that the link has closed;
            // the isOpen() test after this loop tells which.
            Reply reply = m_link.take();
            if (!reply)
                break;
            replies.push_back(std::move(reply));
            lastProgress = Clock::now();
            if (replies.size() == chunks.front().renewals + chunks.front().writes)
                finishChunk();
        }
        if (!m_link.isOpen())
            return fail("reading replies");
        if (!sendMore())
            return fail("sending");
        bool more = false;
        {
            std::lock_guard<std::mutex> lock(m_queueMutex);
            more = !redirected && takeForWindow(batch, batch.size() - answered, unansweredBytes);
            // Nothing to take and nothing unanswered: what is left, if anything, are redirected
            // writes and those held back behind them.
            if (!more && chunks.empty())
                break;
            // Set under the same lock as the look into the queue. A write queued from now on sees
            // the flag and signals the descriptor, which stays readable even if poll() has not
            // begun.
            m_windowWaiting = !more;
        }
        if (more)
            continue; // sent at the top, after the replies read meanwhile
        // Until the server answers or the queue has more.
        const auto waited = Clock::now() - lastProgress;
        // Counts the time without any reply, not the age of the batch: each reply starts the 20 s
        // anew. The poll below is also cut to renewMs, so the loop comes round for a renewal that
        // falls due.
        const long long left = kReplyWaitMs - std::chrono::duration_cast<std::chrono::milliseconds>(waited).count();
        if (left <= 0)
            return fail("waiting for replies");
        pollfd fds[2] = {{m_link.fd(), POLLIN, 0}, {m_windowWake, POLLIN, 0}};
        const int ready = ::poll(fds, 2, int(std::min<long long>(left, m_timings.renewMs)));
        {
            std::lock_guard<std::mutex> lock(m_queueMutex);
            m_windowWaiting = false;
        }
        if (ready > 0 && (fds[1].revents & POLLIN)) {
            // Reading resets the descriptor's counter; otherwise each later poll() would return at
            // once.
            uint64_t count = 0;
            [[maybe_unused]] const ssize_t read = ::read(m_windowWake, &count, sizeof count);
        }
        // A hang-up or an error is handled like data, so that fill() meets the failure and reports
        // it.
        if (ready > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) && !m_link.fill())
            return fail("reading replies");
    }
    if (!redirected) {
        batch.clear();
        return true;
    }
    // Asked again on their own, now that nothing else is on the way; then what was not sent.
    for (size_t i = 0; i < again.size(); ++i) {
        Reply reply = m_link.command(commandFor(again[i]));
        if (!reply) {
            // The writes before this one have been answered, so they leave the list and fail()
            // puts back the rest.
            again.erase(again.begin(), again.begin() + std::ptrdiff_t(i));
            return fail("sending");
        }
        noteReply(again[i], reply.get());
        std::lock_guard<std::mutex> lock(m_queueMutex);
        ++m_done;
        --m_inFlight;
        m_queueDrained.notify_all();
    }
    if (renewalRedirected)
        renew();
    // Everything up to sent has been answered or repeated by now. What the redirect held back
    // starts a new round with fresh counters.
    batch.erase(batch.begin(), batch.begin() + std::ptrdiff_t(sent));
    return batch.empty() || runBatch(batch);
}

// Settles a write by its answer. An error is logged, with a limit on how often, and the write is
// given up and not sent again. For a write that carries a name, a negative number means the user
// it addressed does not exist.
void RedisRoom::noteReply(const Write &write, const redisReply *reply)
{
    if (isErrorReply(reply)) {
        unsigned long long suppressed = 0;
        if (m_drops.take(int(Drop::Count) + 2, &suppressed))
            log(2, "the room server refused a write: " + replyString(reply)
                       + (suppressed ? " (and " + std::to_string(suppressed) + " more)" : std::string()));
        return;
    }
    long long value = 0;
    const bool integer = replyInt(reply, &value);
    switch (write.kind) {
    case Write::Command:
        // The answer is the seq of the new entry, and entryId() makes of it the id that a later
        // erase will name.
        if (write.keptRecord && integer && value > 0) {
            std::lock_guard<std::mutex> lock(m_strokeMutex);
            m_strokes[write.recordStroke].push_back(entryId(static_cast<unsigned long long>(value)));
        }
        break;
    case Write::Erase: {
        std::lock_guard<std::mutex> lock(m_strokeMutex);
        // Forgets the stroke once its erase has been answered, so its ids are not named a second
        // time.
        m_strokes.erase(write.stroke);
        break;
    }
    case Write::Ids: {
        if (!integer)
            break;
        if (write.idKind == 1) {
            const auto z = static_cast<unsigned>(value);
            emit([z](IWBZoneEvent *ev) { ev->on_atomic_id_notify(1, z, z); });
            break;
        }
        // Ids travel as 16-bit values: a range never reaches past 0xFFFF, and each range
        // starts after the one before (its base is the range's own tag key).
        const long long base = value - write.count;
        // A range that begins below the limit but ends beyond it is cut short: a counter at 65540
        // after a request for 10 has base 65530, and the client gets 65530 to 65535.
        if (base >= 0xFFFF) {
            log(3, "requestAtomicId: the room has no ids left");
            emit([](IWBZoneEvent *ev) { ev->on_error(kErrorIdsExhausted); });
            break;
        }
        const auto b = static_cast<unsigned>(base);
        const auto l = static_cast<unsigned>(std::min<long long>(0xFFFF, value));
        emit([b, l](IWBZoneEvent *ev) { ev->on_atomic_id_notify(0, b, l); });
        break;
    }
    case Write::Fence: {
        std::lock_guard<std::mutex> lock(m_fenceMutex);
        if (integer && value > 0)
            m_fenceAsked = std::max(m_fenceAsked, static_cast<unsigned long long>(value));
        m_fenceNumber = std::max(m_fenceNumber, write.number);
        m_fenceWake.notify_all();
        break;
    }
    case Write::Passing:
    case Write::Join:
    case Write::Leave:
        break;
    }
    if (integer && value < 0 && write.what[0])
        log(2, std::string(write.what) + ": the room has no such user");
}

// Acts once for a loss, since a call in any state but Up returns at once: a renewal, a batch and
// the reader may report the same one. The state goes Down first, so new writes are refused and
// waiting flushes let go.
void RedisRoom::linkLost(const char *where)
{
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        if (m_state != State::Up)
            return;
        m_state = State::Down;
        m_nextRetry = Clock::now() + std::chrono::milliseconds(m_retryMs);
        m_queueDrained.notify_all();
    }
    log(3, "lost the room server " + m_server.address() + " (" + where + ")");
    emit([](IWBZoneEvent *ev) { ev->on_disconnect_notify(); });
    // stopReading() waits for a read in progress, and this link was told to wait forever, so it is
    // shut down first.
    m_read.shutdown();
    stopReading();
    closeLinks();
    std::lock_guard<std::mutex> fence(m_fenceMutex);
    m_fenceWake.notify_all();
}

// Stays Down when it fails, with the next try set for later. On success the reading goes on from
// the kept positions and no new snapshot is read; the store alone is read again if its logs have
// lost entries.
void RedisRoom::reconnect()
{
    stopReading();
    closeLinks();
    RedisLink::Result result = RedisLink::Result::Ok;
    std::string error;
    auto retryLater = [this] {
        // After the 100 ms that linkLost() sets first come 200, 400, 800, 1600 and then 2000 ms
        // for each further try.
        m_retryMs = std::min(kLastRetryMs, m_retryMs * 2);
        std::lock_guard<std::mutex> lock(m_queueMutex);
        m_nextRetry = Clock::now() + std::chrono::milliseconds(m_retryMs);
    };
    if (!openLinks(&result, &error)) {
        // Holds for a participant's own login. With the shared password a refusal is tried again
        // later, like any other failure.
        if (result == RedisLink::Result::AuthFailed && m_participant) {
            // This participant's credentials were taken back (it left or was moved out):
            // asking again cannot help.
            log(3, "the room server no longer accepts this participant's credentials: the frame has left room "
                       + std::to_string(m_room.load()));
            {
                std::lock_guard<std::mutex> lock(m_queueMutex);
                if (m_state == State::Down)
                    m_state = State::Idle;
                wakeWorkerLocked();
                m_queueDrained.notify_all();
            }
            {
                std::lock_guard<std::mutex> table(m_tableMutex);
                m_members.clear();
            }
            m_sink.roomChanged(0, 0, m_server);
            wakeFlushes();
            return;
        }
        retryLater();
        return;
    }
    const unsigned room = m_room;
    const unsigned me = m_me;
    // Back in (the lease renewed, or taken again when it ran out), and whether the store's logs
    // still reach back to what this frame read last.
    std::vector<std::vector<std::string>> commands{joinScript(false),
                                                   {"HGET", RedisLayout::roomKey(room, "roster"), std::to_string(me)},
                                                   {"XINFO", "STREAM", RedisLayout::roomKey(room, "kvlog")},
                                                   {"XINFO", "STREAM", RedisLayout::roomKey(room, "kvtlog")}};
    std::vector<Reply> replies = m_link.pipeline(commands);
    if (replies.size() != commands.size()) {
        closeLinks();
        retryLater();
        return;
    }
    if (replies[1] && replies[1]->type == REDIS_REPLY_NIL && !m_participant && !m_listener) {
        // The server lost the room (a restart without its data): admitted again.
        m_link.command({"EVAL", kAdmitScript, "4", RedisLayout::roomKey(room, "seq"), RedisLayout::roomKey(room, "meta"),
                        RedisLayout::roomKey(room, "roster"), RedisLayout::roomKey(room, "sys"), std::to_string(me),
                        std::to_string(m_declaredIdentity), m_course});
    }
    // The logs lose their oldest entries first: what was added since this frame last read is
    // all there while the log keeps at least that many.
    bool reaches = true;
    for (int which = 0; which < 2; ++which) {
        long long added = 0;
        long long kept = 0;
        logCounts(replies[2 + which].get(), &added, &kept);
        // With 500 entries added at the last count, 20 read since and 530 added now, 10 are
        // unread. A log that keeps 8 has lost some of them, one that keeps 10 or more has them
        // all.
        const long long unread = added - m_kvLog[which].added - m_kvLog[which].read;
        if (unread > kept)
            reaches = false;
    }
    if (!reaches) {
        log(2, "the store's change log no longer reaches back: reading the whole store");
        if (!resyncStore()) {
            closeLinks();
            retryLater();
            return;
        }
    }
    {
        // A leave or connect made during the reconnect has changed the state and queued its own
        // entry, which closes the links opened here.
        std::lock_guard<std::mutex> lock(m_queueMutex);
        if (m_state != State::Down)
            return; // left meanwhile
        m_state = State::Up;
    }
    m_retryMs = kFirstRetryMs;
    m_nextRenew = Clock::now() + std::chrono::milliseconds(m_timings.renewMs);
    log(1, "reconnected to the room server " + m_server.address());
    // Emitted before reading starts, so the handler hears of the return ahead of what the reader
    // brings.
    emit([](IWBZoneEvent *ev) { ev->on_reconnect_notify(0); });
    startReading();
}

// Sets the starting point for the test in reconnect(): the entries each log has had up to now, and
// none read since. How many are kept does not matter here.
void RedisRoom::takeLogCounts(const redisReply *open, const redisReply *teacherSide)
{
    long long kept = 0;
    logCounts(open, &m_kvLog[0].added, &kept);
    logCounts(teacherSide, &m_kvLog[1].added, &kept);
    m_kvLog[0].read = 0;
    m_kvLog[1].read = 0;
}

// Reads the store in one transaction, so that the seq, both hashes and the log counts fit
// together. The result is told as single operations: with keys 1 and 2 known and 2 and 3 in the
// store now, 1 is deleted and 2 and 3 are set, whether or not 2 has changed.
bool RedisRoom::resyncStore()
{
    const unsigned room = m_room;
    Reply reply = m_link.transaction({{"GET", RedisLayout::roomKey(room, "seq")},
                                      {"HGETALL", RedisLayout::roomKey(room, "kv")},
                                      {"HGETALL", RedisLayout::roomKey(room, "kvt")},
                                      {"XINFO", "STREAM", RedisLayout::roomKey(room, "kvlog")},
                                      {"XINFO", "STREAM", RedisLayout::roomKey(room, "kvtlog")}});
    if (!reply || reply->type != REDIS_REPLY_ARRAY || reply->elements != 5)
        return false;
    takeLogCounts(reply->element[3], reply->element[4]);
    unsigned long long seq = 0;
    parseU64(replyString(reply->element[0]), &seq);
    std::map<unsigned, std::string> store;
    Drop why = Drop::None;
    for (int which = 0; which < 2; ++which) {
        Fields entries;
        if (!readFields(reply->element[1 + which], &entries, &why))
            continue;
        for (auto &f : entries) {
            unsigned k = 0;
            if (parseU32(f.first, &k) && teacherSideKey(k) == (which == 1) && f.second.size() <= kMaxValueBytes)
                store[k] = std::move(f.second);
        }
    }
    for (unsigned k : m_knownKeys) {
        if (!store.count(k))
            emit([k](IWBZoneEvent *ev) { ev->on_kv_op_notify(2, k, nullptr, 0); });
    }
    m_knownKeys.clear();
    for (auto &entry : store) {
        m_knownKeys.insert(entry.first);
        const unsigned k = entry.first;
        std::string value = std::move(entry.second);
        // The event owns a copy of the value, as a sink may run it later and the pointer must
        // still be valid then.
        emit([k, value](IWBZoneEvent *ev) { ev->on_kv_op_notify(1, k, value.data(), int(value.size())); });
    }
    // Both logs are read on from the transaction's seq, so changes already in the hashes are not
    // told again.
    m_positions[RedisLayout::roomKey(room, "kvlog")] = entryId(seq);
    m_positions[RedisLayout::roomKey(room, "kvtlog")] = entryId(seq);
    return true;
}

// Telling the server is an attempt: its replies are not looked at, and the local clearing follows
// in any case. A listener, or a link that is closed already, skips it.
void RedisRoom::runLeave(bool announce)
{
    const unsigned room = m_room;
    const unsigned me = m_me;
    if (announce && m_link.isOpen() && room && !m_listener) {
        noteHosting(false);
        std::vector<std::vector<std::string>> commands{
            {"EVAL", kLeaveScript, "4", RedisLayout::roomKey(room, "seq"), userKey(room, me), messagesKey(room, me),
             liveKey(room, me), "0", std::to_string(kMessagesKept)}};
        // The last one out starts the room's lifetime (with participant credentials the
        // admission does that).
        if (!m_participant)
            commands.push_back({"EVAL", kLifetimeScript, "1", RedisLayout::roomKey(room, "roster"), roomPrefix(room),
                                std::to_string(m_timings.lifetimeMs), "1"});
        m_link.pipeline(commands);
    }
    stopReading();
    closeLinks();
    m_positions.clear();
    m_knownKeys.clear();
    m_seenSeq = 0;
    {
        std::lock_guard<std::mutex> strokes(m_strokeMutex);
        m_strokes.clear();
    }
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        // Changes nothing but Down. leave() has set Idle by itself, and a Joining set by a newer
        // connect has to stand.
        if (m_state == State::Down)
            m_state = State::Idle;
    }
    m_sink.roomChanged(0, 0, m_server);
    std::lock_guard<std::mutex> fence(m_fenceMutex);
    m_fenceWake.notify_all();
}

// Adds the room to the teacher's index when the join is through and removes it on leaving. Other
// identities send nothing, and a failure is logged without stopping the join or the leave.
void RedisRoom::noteHosting(bool in)
{
    unsigned identity = 0;
    {
        std::lock_guard<std::mutex> table(m_tableMutex);
        identity = m_identity;
    }
    if (identity != kIdentityTeacher)
        return;
    Reply reply = m_link.command({in ? "SADD" : "SREM", RedisLayout::hostingKey(m_me), std::to_string(m_room)});
    if (isErrorReply(reply.get()))
        log(2, std::string("the room server did not ") + (in ? "add" : "remove") + " uid " + std::to_string(m_me)
                   + " in the index of teachers" + (reply ? ": " + replyString(reply.get()) : std::string()));
}

// Sets a flag and wakes the worker, which takes the links down in linkLost(). The reading side
// cannot do that itself, as stopping the reader waits for the read in progress.
bool RedisRoom::readLost()
{
    std::lock_guard<std::mutex> lock(m_queueMutex);
    m_lostByReader = true;
    wakeWorkerLocked();
    return false;
}

} // namespace RoomWire
