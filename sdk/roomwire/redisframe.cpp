#include "sdk/roomwire/redisframe.h"

#include "sdk/roomwire/hub.h"

#include <hiredis/hiredis.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iterator>

namespace RoomWire {

// Helpers of the room server frame.
namespace RedisRoom {

using Lock = std::lock_guard<std::recursive_mutex>;

constexpr unsigned kMaxMessageBytes = 0xFFFF;
constexpr unsigned kMaxRecordBytes = 0xFFFF;
constexpr unsigned kMaxValueBytes = 1024 * 1024;
constexpr int kLeaseMs = 3000;
constexpr int kRenewMs = 1000;
constexpr int kConnectTimeoutMs = 2000;
constexpr int kFirstRetryMs = 100;
constexpr int kLastRetryMs = 2000;


// Server time in ms, and the removal of one user with its announcements.
const char *const kPrelude = R"lua(
local function nowMs()
  local t = redis.call('TIME')
  return tonumber(t[1]) * 1000 + math.floor(tonumber(t[2]) / 1000)
end
local function leave(users, leases, meta, senders, ev, uid)
  local old = redis.call('HGET', users, uid)
  redis.call('ZREM', leases, uid)
  if not old then return 0 end
  for _, m in ipairs(redis.call('SMEMBERS', senders)) do
    local su, sp = string.match(m, '^(%d+):(%d+)$')
    if su == uid then
      redis.call('SREM', senders, m)
      local s = redis.call('HINCRBY', meta, 'seq', 1)
      redis.call('PUBLISH', ev, s .. ' play ' .. uid .. ' ' .. sp .. ' 0')
    end
  end
  redis.call('HDEL', users, uid)
  local s = redis.call('HINCRBY', meta, 'seq', 1)
  redis.call('PUBLISH', ev, s .. ' udel ' .. uid .. '|' .. old)
  return 1
end
)lua";

// KEYS users leases meta kv graph senders; ARGV uid identity state name leaseMs course ev rejoin.
// Runs in a transaction with the reads of the snapshot (large: they stay out of Lua).
const char *const kJoin = R"lua(
local uid = ARGV[1]
local now = nowMs()
local present = redis.call('HGET', KEYS[1], uid)
local lease = tonumber(redis.call('ZSCORE', KEYS[2], uid) or '0')
if present and ARGV[8] == '1' then
  redis.call('ZADD', KEYS[2], now + tonumber(ARGV[5]), uid)
else
  if present and lease > now then return {-1} end
  if present then leave(KEYS[1], KEYS[2], KEYS[3], KEYS[6], ARGV[7], uid) end
  redis.call('HSETNX', KEYS[3], 'course', ARGV[6])
  redis.call('HSETNX', KEYS[3], 'state', '1')
  redis.call('HSETNX', KEYS[3], 'mode', '0')
  local order = redis.call('HINCRBY', KEYS[3], 'joins', 1)
  local rec = ARGV[3] .. '|' .. ARGV[2] .. '|' .. order .. '|' .. ARGV[4]
  redis.call('HSET', KEYS[1], uid, rec)
  redis.call('ZADD', KEYS[2], now + tonumber(ARGV[5]), uid)
  local s = redis.call('HINCRBY', KEYS[3], 'seq', 1)
  redis.call('PUBLISH', ARGV[7], s .. ' uadd ' .. uid .. '|' .. rec)
end
return {tonumber(redis.call('HGET', KEYS[3], 'seq') or '0')}
)lua";

// KEYS users leases meta senders; ARGV uid ev
const char *const kLeave = R"lua(
return leave(KEYS[1], KEYS[2], KEYS[3], KEYS[4], ARGV[2], ARGV[1])
)lua";

// KEYS users leases meta senders; ARGV uid leaseMs ev. Renews the caller's lease and removes
// users whose lease ended (or who never had one). 1 while the caller is still in the room.
const char *const kKeep = R"lua(
local now = nowMs()
local alive = 0
if redis.call('HEXISTS', KEYS[1], ARGV[1]) == 1 then
  redis.call('ZADD', KEYS[2], now + tonumber(ARGV[2]), ARGV[1])
  alive = 1
end
for _, u in ipairs(redis.call('ZRANGEBYSCORE', KEYS[2], '-inf', now)) do
  leave(KEYS[1], KEYS[2], KEYS[3], KEYS[4], ARGV[3], u)
end
for _, u in ipairs(redis.call('HKEYS', KEYS[1])) do
  if not redis.call('ZSCORE', KEYS[2], u) then
    leave(KEYS[1], KEYS[2], KEYS[3], KEYS[4], ARGV[3], u)
  end
end
return alive
)lua";

// KEYS kv meta; ARGV key value ev op(1 set, 2 delete)
const char *const kKv = R"lua(
if ARGV[4] == '1' then redis.call('HSET', KEYS[1], ARGV[1], ARGV[2])
else redis.call('HDEL', KEYS[1], ARGV[1]) end
local s = redis.call('HINCRBY', KEYS[2], 'seq', 1)
redis.call('PUBLISH', ARGV[3], s .. ' kv' .. ARGV[4] .. ' ' .. ARGV[1] .. ' ' .. ARGV[2])
return s
)lua";

// KEYS graph meta; ARGV uid record ev
const char *const kGraph = R"lua(
local s = redis.call('HINCRBY', KEYS[2], 'seq', 1)
redis.call('XADD', KEYS[1], '*', 's', s, 'u', ARGV[1], 'd', ARGV[2])
redis.call('PUBLISH', ARGV[3], s .. ' graph ' .. ARGV[1] .. ' ' .. ARGV[2])
return s
)lua";

// KEYS users meta; ARGV uid set bits ev
const char *const kState = R"lua(
local rec = redis.call('HGET', KEYS[1], ARGV[1])
if not rec then return -1 end
local st, rest = string.match(rec, '^(%d+)|(.*)$')
if not st then return -1 end
local v = tonumber(st)
if ARGV[2] == '1' then v = bit.bor(v, tonumber(ARGV[3]))
else v = bit.band(v, bit.bnot(tonumber(ARGV[3]))) end
if v < 0 then v = v + 4294967296 end
redis.call('HSET', KEYS[1], ARGV[1], v .. '|' .. rest)
local s = redis.call('HINCRBY', KEYS[2], 'seq', 1)
redis.call('PUBLISH', ARGV[4], s .. ' st ' .. ARGV[1] .. ' ' .. ARGV[2] .. ' ' .. ARGV[3])
return s
)lua";

// KEYS meta; ARGV setMask clearMask ev
const char *const kMode = R"lua(
local m = tonumber(redis.call('HGET', KEYS[1], 'mode') or '0') or 0
m = bit.band(bit.bor(m, tonumber(ARGV[1])), bit.bnot(tonumber(ARGV[2])))
if m < 0 then m = m + 4294967296 end
redis.call('HSET', KEYS[1], 'mode', m)
local st = redis.call('HGET', KEYS[1], 'state') or '1'
local s = redis.call('HINCRBY', KEYS[1], 'seq', 1)
redis.call('PUBLISH', ARGV[3], s .. ' mode ' .. m .. ' ' .. st)
return m
)lua";

// KEYS senders meta; ARGV uid pic on ev
const char *const kPlay = R"lua(
local m = ARGV[1] .. ':' .. ARGV[2]
local changed
if ARGV[3] == '1' then changed = redis.call('SADD', KEYS[1], m)
else changed = redis.call('SREM', KEYS[1], m) end
if changed == 0 then return 0 end
local s = redis.call('HINCRBY', KEYS[2], 'seq', 1)
redis.call('PUBLISH', ARGV[4], s .. ' play ' .. m:gsub(':', ' ') .. ' ' .. ARGV[3])
return s
)lua";

// KEYS meta; ARGV kind count. Object ids travel as 16-bit values: a range never reaches past
// 65535, and the next one starts after the previous limit.
const char *const kIds = R"lua(
if ARGV[1] == '1' then
  local z = redis.call('HINCRBY', KEYS[1], 'z', 1)
  return {z, z}
end
local cur = tonumber(redis.call('HGET', KEYS[1], 'ids') or '0') or 0
local base = cur + 1
if base >= 65535 then return {-1, -1} end
local limit = math.min(65535, base + tonumber(ARGV[2]))
redis.call('HSET', KEYS[1], 'ids', limit)
return {base, limit}
)lua";

std::string roomKeyOf(unsigned room, const char *suffix);

std::string videoChannel(unsigned room, unsigned uid, unsigned char pic)
{
    return roomKeyOf(room, ("vid:" + std::to_string(uid) + ":" + std::to_string(pic)).c_str());
}

// One command in the wire format, for the subscriber link while the event thread reads it.
std::string resp(const std::vector<std::string> &args)
{
    std::string out = "*" + std::to_string(args.size()) + "\r\n";
    for (const std::string &a : args)
        out += "$" + std::to_string(a.size()) + "\r\n" + a + "\r\n";
    return out;
}

std::string script(const char *body)
{
    return std::string(kPrelude) + body;
}

std::string roomKeyOf(unsigned room, const char *suffix)
{
    return "rw:{" + std::to_string(room) + "}:" + suffix;
}

// A decimal number that fits in 32 bits, nothing else.
bool parseU32(const std::string &text, unsigned *out)
{
    if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const unsigned long long value = std::strtoull(text.c_str(), nullptr, 10);
    if (value > 0xFFFFFFFFull)
        return false;
    *out = unsigned(value);
    return true;
}

bool parseU64(const std::string &text, unsigned long long *out)
{
    if (text.empty() || text.size() > 19 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    *out = std::strtoull(text.c_str(), nullptr, 10);
    return true;
}

// Splits off count space-separated words; the remainder (which may hold spaces) is last.
bool splitWords(const std::string &text, size_t count, std::vector<std::string> *out)
{
    out->clear();
    size_t at = 0;
    for (size_t i = 0; i < count; ++i) {
        const size_t space = text.find(' ', at);
        if (space == std::string::npos)
            return false;
        out->push_back(text.substr(at, space - at));
        at = space + 1;
    }
    out->push_back(text.substr(at));
    return true;
}

std::string hexKey(unsigned key)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", key);
    return text;
}

// Field/value pairs of an HGETALL reply.
std::vector<std::pair<std::string, std::string>> pairs(const redisReply *reply)
{
    std::vector<std::pair<std::string, std::string>> out;
    if (!isArray(reply))
        return out;
    for (size_t i = 0; i + 1 < reply->elements; i += 2)
        out.emplace_back(replyString(reply->element[i]), replyString(reply->element[i + 1]));
    return out;
}

} // namespace RedisRoom

using namespace RedisRoom;

bool RedisFrame::parseUser(const std::string &uid, const std::string &record, StoredUser *out)
{
    std::vector<std::string> parts;
    size_t at = 0;
    for (int i = 0; i < 3; ++i) {
        const size_t bar = record.find('|', at);
        if (bar == std::string::npos)
            return false;
        parts.push_back(record.substr(at, bar - at));
        at = bar + 1;
    }
    StoredUser user;
    if (!parseU32(uid, &user.info.uid) || user.info.uid == 0
        || !parseU32(parts[0], &user.info.state) || !parseU32(parts[1], &user.info.identity)
        || !parseU64(parts[2], &user.order))
        return false;
    user.info.name = record.substr(at);
    *out = user;
    return true;
}

RedisFrame::RedisFrame(const RoomServer &server)
    : m_server(server), m_sender([this] { sendTick(); })
{
}

RedisFrame::~RedisFrame()
{
    uninit();
}

void RedisFrame::uninit()
{
    leave(true);
    Frame::uninit();
}

void RedisFrame::emit(std::function<void(IWBZoneEvent *)> fn)
{
    Lock lock(Hub::instance().mutex);
    post(std::move(fn));
}

std::string RedisFrame::key(const char *suffix) const
{
    return roomKeyOf(m_room, suffix);
}

Reply RedisFrame::run(const std::vector<std::string> &args)
{
    // Called with m_linkMutex held.
    if (!m_up || !m_link.isOpen())
        return nullptr;
    Reply reply = m_link.command(args);
    if (!reply) {
        linkLost();
        return nullptr;
    }
    if (isError(reply.get())) {
        log(3, "room server error: " + replyString(reply.get()));
        return nullptr;
    }
    return reply;
}

void RedisFrame::linkLost()
{
    if (!m_up.exchange(false))
        return;
    log(3, "lost the room server " + m_server.address());
    emit([](IWBZoneEvent *ev) { ev->on_disconnect_notify(); });
    m_sub.shutdown();
    {
        // Fences sent on the lost link never come back.
        std::lock_guard<std::mutex> fence(m_fenceMutex);
        m_fencesSeen = m_fencesSent;
        m_fenceDone.notify_all();
    }
    std::lock_guard<std::mutex> lock(m_keepMutex);
    m_keepWake.notify_all();
}

bool RedisFrame::openLinks(std::string *error, RedisLink::Result *result)
{
    *result = m_link.open(m_server, kConnectTimeoutMs, error);
    if (*result != RedisLink::Result::Ok)
        return false;
    *result = m_sub.open(m_server, kConnectTimeoutMs, error);
    if (*result != RedisLink::Result::Ok) {
        m_link.close();
        return false;
    }
    // Subscribed before the snapshot, so nothing announced after it is missed.
    std::vector<std::string> channels{"SUBSCRIBE", key("ev"),
                                      key(("to:" + std::to_string(m_me)).c_str())};
    for (const auto &play : m_videoChannels)
        channels.push_back(videoChannel(m_room, play.first, play.second));
    bool subscribed = m_sub.send(channels);
    for (size_t i = 1; subscribed && i < channels.size(); ++i)
        subscribed = m_sub.read() != nullptr;
    if (!subscribed) {
        *error = "cannot subscribe at the room server " + m_server.address();
        *result = RedisLink::Result::Unreachable;
        m_link.close();
        m_sub.close();
        return false;
    }
    m_sub.waitForever();
    return true;
}

int RedisFrame::connectRoom(const JoinInfo *join)
{
    Hub &hub = Hub::instance();
    unsigned identity = kIdentityStudent;
    unsigned connectResult = 0;
    {
        Lock lock(hub.mutex);
        note(join ? "connectRoom(" + std::to_string(join->room_id) + "," + std::to_string(join->uid) + ")"
                  : std::string("connectRoom(null)"));
        if (!initialisedLocked() || !join || join->uid == 0 || join->room_id == 0
            || hub.failing(Control::Failure::Connect)) {
            log(3, "connectRoom refused");
            return -1;
        }
        identity = hub.identityFor(join->uid, join->ticket);
        connectResult = hub.connectResult;
        setLocalUidLocked(join->uid);
    }
    leave(true);
    if (connectResult != 0) {
        emit([connectResult](IWBZoneEvent *ev) { ev->on_connect_notify(connectResult, 0, 0, 0, 0); });
        return 0;
    }
    std::lock_guard<std::mutex> lock(m_linkMutex);
    m_room = join->room_id;
    m_me = join->uid;
    m_identity = identity;
    m_name = join->user_name;
    m_course = join->course_id;
    std::string error;
    RedisLink::Result result;
    if (!openLinks(&error, &result)) {
        log(3, error);
        const unsigned code = result == RedisLink::Result::AuthFailed ? kErrorServerRefused
                                                                     : kErrorServerUnreachable;
        m_room = 0;
        emit([code](IWBZoneEvent *ev) { ev->on_connect_notify(code, 0, 0, 0, 0); });
        return 0;
    }
    m_up = true;
    const unsigned code = this->join(false);
    if (code != 0) {
        m_up = false;
        m_link.close();
        m_sub.close();
        m_room = 0;
        emit([code](IWBZoneEvent *ev) { ev->on_connect_notify(code, 0, 0, 0, 0); });
        return 0;
    }
    log(1, "connectRoom room=" + std::to_string(m_room) + " uid=" + std::to_string(m_me)
               + " at " + m_server.address());
    {
        std::lock_guard<std::mutex> keep(m_keepMutex);
        m_stopping = false;
    }
    startReading();
    m_keeper = std::thread([this] { keepLoop(); });
    {
        std::lock_guard<std::mutex> video(m_videoMutex);
        m_videoStopping = false;
    }
    m_videoThread = std::thread([this] { videoLoop(); });
    m_sender.start();
    return 0;
}

unsigned RedisFrame::join(bool rejoin)
{
    // Called with m_linkMutex held and the links open; nothing reads the subscriber link yet.
    std::string state = std::to_string(m_identity == kIdentityTeacher
                                           ? (kStateChat | kStateStage | kStateMic)
                                           : unsigned(kStateChat));
    {
        std::lock_guard<std::mutex> users(m_usersMutex);
        const auto self = m_users.find(m_me);
        if (rejoin && self != m_users.end())
            state = std::to_string(self->second.state);
    }
    // The join and the snapshot in one transaction: nothing announced between them is missed
    // or heard twice.
    Reply reply;
    if (m_up && m_link.isOpen()) {
        reply = m_link.transaction(
            {{"EVAL", script(kJoin), "6", key("users"), key("leases"), key("meta"), key("kv"),
              key("graph"), key("senders"), std::to_string(m_me), std::to_string(m_identity), state,
              m_name, std::to_string(kLeaseMs), m_course, key("ev"), rejoin ? "1" : "0"},
             {"HGETALL", key("meta")},
             {"HGETALL", key("users")},
             {"HGETALL", key("kv")},
             {"XRANGE", key("graph"), "-", "+"},
             {"SMEMBERS", key("senders")}});
        if (!reply)
            linkLost();
        else if (isError(reply.get()))
            log(3, "room server error: " + replyString(reply.get()));
    }
    long long seq = 0;
    const redisReply *joined = isArray(reply.get()) && reply->elements == 6 ? reply->element[0] : nullptr;
    if (!isArray(joined) || joined->elements < 1 || !replyInteger(joined->element[0], &seq)) {
        log(3, "connectRoom: the room server " + m_server.address() + " gave no snapshot");
        return kErrorServerUnreachable;
    }
    if (seq < 0)
        return kErrorRoomFull; // the same uid twice in one room
    m_snapshotSeq = static_cast<unsigned long long>(seq);

    unsigned mode = 0;
    unsigned roomState = 1;
    for (const auto &field : pairs(reply->element[1])) {
        if (field.first == "mode" && !parseU32(field.second, &mode))
            log(2, "room mode is garbage, taken as 0");
        else if (field.first == "state" && !parseU32(field.second, &roomState))
            roomState = 1;
    }
    std::vector<StoredUser> users;
    for (const auto &field : pairs(reply->element[2])) {
        StoredUser user;
        if (parseUser(field.first, field.second, &user))
            users.push_back(user);
        else
            log(2, "dropped a malformed user record from the room");
    }
    std::sort(users.begin(), users.end(),
              [](const StoredUser &a, const StoredUser &b) { return a.order < b.order; });
    Snapshot snapshot;
    std::map<unsigned, std::string> &store = snapshot.store;
    for (const auto &field : pairs(reply->element[3])) {
        unsigned k = 0;
        if (parseU32(field.first, &k) && field.second.size() <= kMaxValueBytes)
            store[k] = field.second;
        else
            log(2, "dropped a malformed key/value entry from the room");
    }
    std::vector<std::pair<unsigned, std::string>> &records = snapshot.records;
    const redisReply *stream = reply->element[4];
    for (size_t i = 0; isArray(stream) && i < stream->elements; ++i) {
        const redisReply *entry = stream->element[i];
        if (!isArray(entry) || entry->elements != 2) {
            log(2, "dropped a malformed whiteboard record");
            continue;
        }
        unsigned uid = 0;
        std::string data;
        bool haveUid = false, haveData = false;
        for (const auto &field : pairs(entry->element[1])) {
            if (field.first == "u")
                haveUid = parseU32(field.second, &uid);
            else if (field.first == "d") {
                data = field.second;
                haveData = !data.empty() && data.size() <= kMaxRecordBytes;
            }
        }
        if (haveUid && haveData)
            records.emplace_back(uid, std::move(data));
        else
            log(2, "dropped a malformed whiteboard record");
    }
    std::vector<std::pair<unsigned, unsigned char>> senders;
    const redisReply *sending = reply->element[5];
    for (size_t i = 0; isArray(sending) && i < sending->elements; ++i) {
        const std::string member = replyString(sending->element[i]);
        const auto colon = member.find(':');
        unsigned uid = 0, pic = 0;
        if (colon != std::string::npos && parseU32(member.substr(0, colon), &uid)
            && parseU32(member.substr(colon + 1), &pic) && pic <= 1)
            senders.emplace_back(uid, static_cast<unsigned char>(pic));
    }

    std::map<unsigned, UserInfo> known;
    for (const StoredUser &u : users)
        known[u.info.uid] = u.info;
    std::map<unsigned, UserInfo> before;
    {
        std::lock_guard<std::mutex> lock(m_usersMutex);
        before.swap(m_users);
        m_users = known;
    }
    const unsigned room = m_room;
    const unsigned me = m_me;
    if (rejoin) {
        // Who came and went while the link was down.
        for (const auto &old : before) {
            if (old.first != me && !known.count(old.first)) {
                const UserInfo info = old.second;
                emit([info](IWBZoneEvent *ev) { ev->on_del_user(info); });
            }
        }
        for (const StoredUser &u : users) {
            if (u.info.uid != me && !before.count(u.info.uid)) {
                const UserInfo info = u.info;
                emit([info](IWBZoneEvent *ev) { ev->on_remote_user_add(info); });
            }
        }
        return 0;
    }
    snapshot.uid = me;
    snapshot.room = room;
    snapshot.mode = mode;
    snapshot.state = static_cast<unsigned char>(roomState);
    emit([snapshot](IWBZoneEvent *ev) { deliverSnapshot(ev, snapshot); });
    for (const StoredUser &u : users) {
        if (u.info.uid == me)
            continue;
        const UserInfo info = u.info;
        emit([info](IWBZoneEvent *ev) { ev->on_remote_user_add(info); });
    }
    emit([](IWBZoneEvent *ev) { ev->on_vch_connect_notify(0); });
    for (const auto &sender : senders) {
        if (sender.first != me)
            emit([sender](IWBZoneEvent *ev) { ev->on_vch_start_play(sender.second, sender.first); });
    }
    if (m_identity == kIdentityTeacher)
        emit([](IWBZoneEvent *ev) { ev->on_vch_start_record(0, 0); });
    return 0;
}

void RedisFrame::leave(bool announce)
{
    // Stop new pictures first: the sender and the decoder use the links and the filters.
    m_sender.stop();
    m_sendingMask = 0;
    stopVideo();
    {
        std::lock_guard<std::mutex> keep(m_keepMutex);
        m_stopping = true;
        m_keepWake.notify_all();
    }
    if (m_keeper.joinable())
        m_keeper.join();
    {
        std::lock_guard<std::mutex> lock(m_linkMutex);
        if (m_room && announce && m_up)
            run({"EVAL", script(kLeave), "4", key("users"), key("leases"), key("meta"),
                 key("senders"), std::to_string(m_me), key("ev")});
        m_up = false;
        m_sub.shutdown();
    }
    stopReading();
    std::lock_guard<std::mutex> lock(m_linkMutex);
    m_link.close();
    m_sub.close();
    m_room = 0;
    m_videoChannels.clear();
    {
        std::lock_guard<std::mutex> users(m_usersMutex);
        m_users.clear();
    }
    // A flush waiting for a fence that will never come back.
    std::lock_guard<std::mutex> fence(m_fenceMutex);
    m_fencesSeen = m_fencesSent;
    m_fenceDone.notify_all();
}

void RedisFrame::leaveRoom()
{
    note("leaveRoom()");
    leave(true);
    Frame::leaveRoom();
}

void RedisFrame::dropConnection()
{
    leave(true);
    Frame::dropConnection();
}

void RedisFrame::flushEvents()
{
    // A PING on the subscriber link comes back after every message the server had queued for
    // this frame, so once it is seen those messages are on the event thread.
    unsigned long long target = 0;
    bool sent = false;
    {
        std::lock_guard<std::mutex> lock(m_linkMutex);
        std::lock_guard<std::mutex> fence(m_fenceMutex);
        // Not on the event thread: the answer could only be read there.
        if (m_up && m_reading && !eventQueue().isQueueThread()) {
            target = ++m_fencesSent;
            sent = m_sub.sendRaw("*1\r\n$4\r\nPING\r\n");
            if (!sent)
                --m_fencesSent;
        }
    }
    if (sent) {
        std::unique_lock<std::mutex> fence(m_fenceMutex);
        m_fenceDone.wait_for(fence, std::chrono::seconds(10),
                             [&] { return m_fencesSeen >= target; });
    }
    Frame::flushEvents();
}

bool RedisFrame::startReading()
{
    // Called with m_linkMutex held and the links open.
    m_reading = eventQueue().watch(m_sub.fd(), [this](bool readable) { return readReady(readable); });
    if (!m_reading)
        log(3, "the room's channels cannot be read: the frame is shutting down");
    return m_reading;
}

void RedisFrame::stopReading()
{
    // Waits for a read in progress, holding no lock: a read takes the hub's and the fence's.
    eventQueue().unwatch();
    std::lock_guard<std::mutex> lock(m_linkMutex);
    m_reading = false;
}

bool RedisFrame::readReady(bool readable)
{
    // On the event thread: what the socket holds, each message handled as it is complete.
    if (readable && !m_sub.fill()) {
        linkLost();
        return false;
    }
    for (;;) {
        Reply reply = m_sub.take();
        if (!reply) {
            if (m_sub.isOpen())
                return true;
            log(2, "garbage on the room's channels");
            linkLost();
            return false;
        }
        if (!isArray(reply.get()) || reply->elements < 2) {
            log(2, "dropped an unexpected reply on the room's channels");
            continue;
        }
        const std::string kind = replyString(reply->element[0]);
        if (kind == "pong") {
            std::lock_guard<std::mutex> fence(m_fenceMutex);
            ++m_fencesSeen;
            m_fenceDone.notify_all();
        } else if (kind == "message" && reply->elements == 3) {
            const std::string channel = replyString(reply->element[1]);
            if (channel.find("}:vid:") != std::string::npos)
                receiveVideo(channel, replyString(reply->element[2]));
            else
                handle(channel, replyString(reply->element[2]));
        }
    }
}

void RedisFrame::keepLoop()
{
    int retryMs = kFirstRetryMs;
    std::unique_lock<std::mutex> keep(m_keepMutex);
    while (!m_stopping) {
        m_keepWake.wait_for(keep, std::chrono::milliseconds(m_up ? kRenewMs : retryMs));
        if (m_stopping)
            break;
        keep.unlock();
        if (m_up) {
            std::lock_guard<std::mutex> lock(m_linkMutex);
            Reply alive = run({"EVAL", script(kKeep), "4", key("users"), key("leases"), key("meta"),
                               key("senders"), std::to_string(m_me), std::to_string(kLeaseMs),
                               key("ev")});
            long long value = 0;
            if (alive && replyInteger(alive.get(), &value) && value == 0)
                log(2, "the room removed this user; it joins again");
            if (alive && value == 0)
                join(true);
        } else {
            stopReading();
            std::lock_guard<std::mutex> lock(m_linkMutex);
            std::string error;
            RedisLink::Result result;
            if (openLinks(&error, &result)) {
                m_up = true;
                if (join(true) == 0) {
                    retryMs = kFirstRetryMs;
                    log(1, "reconnected to the room server " + m_server.address());
                    startReading();
                    emit([](IWBZoneEvent *ev) { ev->on_reconnect_notify(0); });
                } else {
                    m_up = false;
                    m_link.close();
                    m_sub.close();
                }
            } else {
                retryMs = std::min(kLastRetryMs, retryMs * 2);
            }
        }
        keep.lock();
    }
}

void RedisFrame::handle(const std::string &channel, const std::string &message)
{
    (void)channel;
    std::vector<std::string> head;
    unsigned long long seq = 0;
    if (!splitWords(message, 2, &head) || !parseU64(head[0], &seq)) {
        log(2, "dropped a malformed room message");
        return;
    }
    if (seq != 0 && seq <= m_snapshotSeq)
        return; // already in the snapshot
    const std::string &type = head[1];
    const std::string &body = head[2];
    const unsigned me = m_me;
    const unsigned room = m_room;
    std::vector<std::string> w;
    auto knownUser = [this](unsigned uid) {
        std::lock_guard<std::mutex> lock(m_usersMutex);
        return m_users.count(uid) != 0;
    };
    if (type == "uadd" || type == "udel") {
        const auto bar = body.find('|');
        StoredUser user;
        if (bar == std::string::npos || !parseUser(body.substr(0, bar), body.substr(bar + 1), &user)) {
            log(2, "dropped a malformed user announcement");
            return;
        }
        const UserInfo info = user.info;
        if (info.uid == me)
            return;
        {
            std::lock_guard<std::mutex> lock(m_usersMutex);
            if (type == "uadd")
                m_users[info.uid] = info;
            else
                m_users.erase(info.uid);
        }
        if (type == "uadd")
            emit([info](IWBZoneEvent *ev) { ev->on_remote_user_add(info); });
        else
            emit([info](IWBZoneEvent *ev) { ev->on_del_user(info); });
    } else if (type == "kv1" || type == "kv2") {
        unsigned k = 0;
        if (!splitWords(body, 1, &w) || !parseU32(w[0], &k) || w[1].size() > kMaxValueBytes) {
            log(2, "dropped a malformed key/value announcement");
            return;
        }
        const unsigned op = type == "kv1" ? 1 : 2;
        const std::string value = op == 1 ? w[1] : std::string();
        emit([=](IWBZoneEvent *ev) {
            ev->on_kv_op_notify(op, k, op == 1 ? value.data() : nullptr, int(value.size()));
        });
    } else if (type == "graph") {
        unsigned sender = 0;
        if (!splitWords(body, 1, &w) || !parseU32(w[0], &sender) || w[1].empty()
            || w[1].size() > kMaxRecordBytes) {
            log(2, "dropped a malformed whiteboard record");
            return;
        }
        if (sender == me)
            return;
        if (!knownUser(sender)) {
            log(2, "dropped a whiteboard record from unknown uid " + std::to_string(sender));
            return;
        }
        const std::string record = w[1];
        emit([=](IWBZoneEvent *ev) { ev->on_graph_data(sender, record.data(), int(record.size())); });
    } else if (type == "ctrl" || type == "chat") {
        unsigned sender = 0, receiver = 0, priority = 0;
        if (!splitWords(body, 3, &w) || !parseU32(w[0], &sender) || !parseU32(w[1], &receiver)
            || !parseU32(w[2], &priority) || priority > 0xFF || w[3].size() > kMaxMessageBytes) {
            log(2, "dropped a malformed room message");
            return;
        }
        if (sender == me || (receiver != 0 && receiver != me))
            return;
        if (!knownUser(sender)) {
            log(2, "dropped a message from unknown uid " + std::to_string(sender));
            return;
        }
        const bool chat = type == "chat";
        const std::string data = w[3];
        emit([=](IWBZoneEvent *ev) {
            const auto length = static_cast<unsigned short>(data.size());
            const auto prio = static_cast<unsigned char>(priority);
            if (chat)
                ev->on_chat_message(sender, receiver, prio, data.data(), length);
            else
                ev->on_ctrl_message(sender, receiver, prio, data.data(), length);
        });
    } else if (type == "st") {
        unsigned uid = 0, set = 0, bits = 0;
        if (!splitWords(body, 2, &w) || !parseU32(w[0], &uid) || !parseU32(w[1], &set) || set > 1
            || !parseU32(w[2], &bits)) {
            log(2, "dropped a malformed user state change");
            return;
        }
        {
            std::lock_guard<std::mutex> lock(m_usersMutex);
            const auto it = m_users.find(uid);
            if (it == m_users.end()) {
                log(2, "dropped a state change of unknown uid " + std::to_string(uid));
                return;
            }
            it->second.state = set ? (it->second.state | bits) : (it->second.state & ~bits);
        }
        const bool on = set == 1;
        for (unsigned bit : kUserStateBits) {
            if (!(bits & bit))
                continue;
            emit([=](IWBZoneEvent *ev) { sendUserBitEvent(ev, bit, uid, on); });
            if (bit == kStateMic) {
                emit([=](IWBZoneEvent *ev) {
                    if (uid == me)
                        on ? ev->on_open_local_mic_notify() : ev->on_close_local_mic_notify();
                    else
                        on ? ev->on_open_remote_mic_notify(uid) : ev->on_close_remote_mic_notify(uid);
                });
            } else if (bit == kStateStage && uid == me) {
                // Going on stage asks this client to send its camera; leaving stops it.
                emit([on](IWBZoneEvent *ev) {
                    on ? ev->on_vch_start_record(0, 0) : ev->on_vch_stop_record(0);
                });
            } else if (bit == kStateMovedOut && on) {
                emit([uid](IWBZoneEvent *ev) { ev->on_kickout_notify(uid); });
            }
        }
    } else if (type == "mode") {
        unsigned mode = 0, state = 0;
        if (!splitWords(body, 1, &w) || !parseU32(w[0], &mode) || !parseU32(w[1], &state)) {
            log(2, "dropped a malformed room state change");
            return;
        }
        emit([=](IWBZoneEvent *ev) {
            ev->on_room_state_change_notify(room, static_cast<unsigned short>(mode),
                                            static_cast<unsigned short>(state));
        });
    } else if (type == "play") {
        unsigned uid = 0, pic = 0, on = 0;
        if (!splitWords(body, 2, &w) || !parseU32(w[0], &uid) || !parseU32(w[1], &pic) || pic > 1
            || !parseU32(w[2], &on) || on > 1) {
            log(2, "dropped a malformed video announcement");
            return;
        }
        if (uid == me)
            return;
        const auto p = static_cast<unsigned char>(pic);
        emit([=](IWBZoneEvent *ev) {
            on ? ev->on_vch_start_play(p, uid) : ev->on_vch_stop_play(p, uid);
        });
    } else {
        log(2, "dropped a room message of unknown type");
    }
}

// --- room operations -----------------------------------------------------------------------

bool RedisFrame::fetchUsers(std::map<unsigned, StoredUser> *out)
{
    std::lock_guard<std::mutex> lock(m_linkMutex);
    if (!m_room)
        return false;
    Reply reply = run({"HGETALL", key("users")});
    if (!reply)
        return false;
    out->clear();
    for (const auto &field : pairs(reply.get())) {
        StoredUser user;
        if (parseUser(field.first, field.second, &user))
            (*out)[user.info.uid] = user;
    }
    return out->count(m_me) != 0;
}

std::string RedisFrame::roomKey()
{
    std::lock_guard<std::mutex> lock(m_linkMutex);
    if (!m_room)
        return std::string();
    Reply reply = run({"HGET", key("meta"), "course"});
    return replyString(reply.get());
}

unsigned RedisFrame::roomId()
{
    std::lock_guard<std::mutex> lock(m_linkMutex);
    return m_room;
}

int RedisFrame::localUser(UserInfo &out)
{
    {
        Lock lock(Hub::instance().mutex);
        if (Hub::instance().failing(Control::Failure::LocalUser))
            return -1;
    }
    std::map<unsigned, StoredUser> users;
    if (!fetchUsers(&users))
        return -1;
    out = users.at(m_me).info;
    return 0;
}

int RedisFrame::remoteUsers(std::map<unsigned, UserInfo> &out)
{
    {
        Lock lock(Hub::instance().mutex);
        if (Hub::instance().failing(Control::Failure::RemoteUsers))
            return -1;
    }
    std::map<unsigned, StoredUser> users;
    if (!fetchUsers(&users))
        return -1;
    out.clear();
    for (const auto &u : users) {
        if (u.first != m_me)
            out[u.first] = u.second.info;
    }
    return 0;
}

int RedisFrame::findUser(unsigned uid, UserInfo &out)
{
    {
        Lock lock(Hub::instance().mutex);
        if (Hub::instance().failing(Control::Failure::FindUser))
            return -1;
    }
    std::map<unsigned, StoredUser> users;
    if (!fetchUsers(&users) || !users.count(uid))
        return -1;
    out = users.at(uid).info;
    return 0;
}

void RedisFrame::userList(std::list<unsigned> &out)
{
    out.clear();
    std::map<unsigned, StoredUser> users;
    if (!fetchUsers(&users))
        return;
    std::vector<StoredUser> ordered;
    for (const auto &u : users)
        ordered.push_back(u.second);
    std::sort(ordered.begin(), ordered.end(),
              [](const StoredUser &a, const StoredUser &b) { return a.order < b.order; });
    for (const StoredUser &u : ordered)
        out.push_back(u.info.uid);
}

int RedisFrame::sendMessage(const char *type, unsigned receiver, unsigned short priority,
                            const char *data, unsigned length)
{
    std::lock_guard<std::mutex> lock(m_linkMutex);
    if (!m_room || (!data && length) || length > kMaxMessageBytes)
        return -1;
    if (receiver != 0) {
        bool known = false;
        {
            std::lock_guard<std::mutex> users(m_usersMutex);
            known = m_users.count(receiver) != 0;
        }
        // Someone whose arrival has not reached this frame yet: the room knows.
        long long value = 0;
        if (!known) {
            Reply exists = run({"HEXISTS", key("users"), std::to_string(receiver)});
            known = exists && replyInteger(exists.get(), &value) && value == 1;
        }
        if (!known)
            return -1;
        if (receiver == m_me)
            return 0; // never back to the sender
    }
    const std::string channel = receiver == 0 ? key("ev")
                                              : key(("to:" + std::to_string(receiver)).c_str());
    const std::string message = std::string("0 ") + type + " " + std::to_string(m_me) + " "
                                + std::to_string(receiver) + " "
                                + std::to_string(static_cast<unsigned char>(priority)) + " "
                                + std::string(data ? data : "", length);
    return run({"PUBLISH", channel, message}) ? 0 : -1;
}

int RedisFrame::sendCtrlMessage(unsigned receiver, unsigned short priority, const char *data,
                                unsigned length)
{
    note("sendCtrlMessage(" + std::to_string(receiver) + "," + std::to_string(length) + ")");
    {
        Lock lock(Hub::instance().mutex);
        if (Hub::instance().failing(Control::Failure::CtrlMessage))
            return -1;
    }
    return sendMessage("ctrl", receiver, priority, data, length);
}

int RedisFrame::sendChatMessage(unsigned receiver, unsigned short priority, const char *data,
                                unsigned length)
{
    note("sendChatMessage(" + std::to_string(receiver) + "," + std::to_string(length) + ")");
    {
        Lock lock(Hub::instance().mutex);
        if (Hub::instance().failing(Control::Failure::ChatMessage))
            return -1;
    }
    return sendMessage("chat", receiver, priority, data, length);
}

void RedisFrame::changeState(unsigned uid, bool set, unsigned bits)
{
    // Called with m_linkMutex held.
    run({"EVAL", kState, "2", key("users"), key("meta"), std::to_string(uid), set ? "1" : "0",
         std::to_string(bits), key("ev")});
}

int RedisFrame::changeMode(unsigned setMask, unsigned clearMask)
{
    Reply reply = run({"EVAL", kMode, "1", key("meta"), std::to_string(setMask),
                       std::to_string(clearMask), key("ev")});
    return reply ? 0 : -1;
}

int RedisFrame::setUserState(int op, unsigned uid, unsigned bits)
{
    note("setUserState(" + std::to_string(op) + "," + std::to_string(uid) + ","
         + std::to_string(bits) + ")");
    std::map<unsigned, StoredUser> users;
    if (!fetchUsers(&users))
        return -1;
    std::vector<StoredUser> ordered;
    for (const auto &u : users)
        ordered.push_back(u.second);
    std::sort(ordered.begin(), ordered.end(),
              [](const StoredUser &a, const StoredUser &b) { return a.order < b.order; });
    std::lock_guard<std::mutex> lock(m_linkMutex);
    bits &= kStateMic | kStateStage | kStateChat | kStateMovedOut | kStateBoard | kStateBigHead
            | kStatePen;
    if (op == kOpSet || op == kOpClear) {
        if (uid == 0) {
            // uid 0 in a one-user operation addresses every user but the teachers.
            for (const StoredUser &u : ordered) {
                if (u.info.identity != kIdentityTeacher)
                    changeState(u.info.uid, op == kOpSet, bits);
            }
            return 0;
        }
        if (!users.count(uid))
            return -1;
        changeState(uid, op == kOpSet, bits);
        return 0;
    }
    if (op == kOpSetAll || op == kOpClearAll) {
        // The caller's identity as the room stores it.
        const unsigned identity = users.at(m_me).info.identity;
        if (identity != kIdentityTeacher && identity != kIdentityAssistant) {
            log(2, "setUserState: all-users operation refused for uid " + std::to_string(m_me));
            return -1;
        }
        const bool set = op == kOpSetAll;
        if (bits & kStateMic) {
            if (set)
                changeMode(kRoomChatProhibited, 0);
            else
                changeMode(0, kRoomChatProhibited);
        }
        // The all-users chat value is the room's answer-sheet flag, not every user's chat.
        if (bits & kStateChat) {
            if (set)
                changeMode(kRoomAnswerSheet, 0);
            else
                changeMode(0, kRoomAnswerSheet);
        }
        const unsigned others = bits & ~unsigned(kStateMic | kStateChat);
        if (others) {
            for (const StoredUser &u : ordered)
                changeState(u.info.uid, set, others);
        }
        return 0;
    }
    return -1;
}

int RedisFrame::sendGraphData(unsigned char keep, const void *record, unsigned length)
{
    std::lock_guard<std::mutex> lock(m_linkMutex);
    if (!m_room || !record || length == 0 || length > kMaxRecordBytes)
        return -1;
    const std::string data(static_cast<const char *>(record), length);
    if (keep == 1) {
        return run({"EVAL", kGraph, "2", key("graph"), key("meta"), std::to_string(m_me), data,
                    key("ev")})
                   ? 0
                   : -1;
    }
    return run({"PUBLISH", key("ev"), "0 graph " + std::to_string(m_me) + " " + data}) ? 0 : -1;
}

void RedisFrame::setSending(unsigned char pic, bool on)
{
    std::lock_guard<std::mutex> lock(m_linkMutex);
    if (!m_room)
        return;
    run({"EVAL", kPlay, "2", key("senders"), key("meta"), std::to_string(m_me),
         std::to_string(pic), on ? "1" : "0", key("ev")});
}

void RedisFrame::startRecord(unsigned char pic_id)
{
    note("startRecord(" + std::to_string(pic_id) + ")");
    bool inRoom = false;
    {
        std::lock_guard<std::mutex> lock(m_linkMutex);
        inRoom = m_room != 0 && m_up;
    }
    const int result = inRoom ? 0 : -1;
    emit([pic_id, result](IWBZoneEvent *ev) { ev->on_vch_start_record(pic_id, result); });
}

void RedisFrame::stopRecord(unsigned char pic_id)
{
    Frame::stopRecord(pic_id);
    m_sendingMask &= ~(1u << (pic_id ? 1 : 0));
    setSending(pic_id, false);
}

void RedisFrame::openCamera(const Rect *rect)
{
    Frame::openCamera(rect);
    if (rect && rect->w > 0 && rect->h > 0) {
        m_tileWidth = rect->w;
        m_tileHeight = rect->h;
    }
    m_sendingMask |= 1u;
    setSending(0, true);
}

void RedisFrame::closeCamera()
{
    Frame::closeCamera();
    m_sendingMask &= ~1u;
    setSending(0, false);
}

void RedisFrame::openScreenCapture(const Rect *rect)
{
    Frame::openScreenCapture(rect);
    m_sendingMask |= 2u;
    setSending(1, true);
}

void RedisFrame::closeScreenCapture()
{
    Frame::closeScreenCapture();
    m_sendingMask &= ~2u;
    setSending(1, false);
}

void RedisFrame::closeAllCapture()
{
    Frame::closeAllCapture();
    m_sendingMask = 0;
    setSending(0, false);
    setSending(1, false);
}

// --- video -----------------------------------------------------------------------------------

void RedisFrame::startPlay(unsigned uid, unsigned char pic_id)
{
    Frame::startPlay(uid, pic_id);
    subscribeVideo(uid, pic_id, true);
}

void RedisFrame::stopPlay(unsigned uid, unsigned char pic_id)
{
    Frame::stopPlay(uid, pic_id);
    subscribeVideo(uid, pic_id, false);
}

void RedisFrame::stopAllPlay()
{
    Frame::stopAllPlay();
    std::set<std::pair<unsigned, unsigned char>> playing;
    {
        std::lock_guard<std::mutex> lock(m_linkMutex);
        playing = m_videoChannels;
    }
    for (const auto &play : playing)
        subscribeVideo(play.first, play.second, false);
}

void RedisFrame::subscribeVideo(unsigned uid, unsigned char pic, bool on)
{
    if (pic > 1)
        return;
    const auto play = std::make_pair(uid, pic);
    {
        std::lock_guard<std::mutex> lock(m_linkMutex);
        if (!m_room || on == (m_videoChannels.count(play) != 0))
            return;
        if (on)
            m_videoChannels.insert(play);
        else
            m_videoChannels.erase(play);
        // The event thread reads this link: the command goes straight to the socket. A link
        // that is down subscribes again from m_videoChannels when it comes back.
        if (m_up)
            m_sub.sendRaw(resp({on ? "SUBSCRIBE" : "UNSUBSCRIBE", videoChannel(m_room, uid, pic)}));
    }
    if (!on) {
        std::lock_guard<std::mutex> video(m_videoMutex);
        m_mailboxes.erase(play);
    }
}

void RedisFrame::sendTick()
{
    const unsigned mask = m_sendingMask;
    if (!mask || !m_up)
        return;
    VideoFrame picture;
    makeOwnPicture(m_senderBuffer, picture, ++m_senderSequence);
    const int fps = std::max(1, Hub::instance().videoRate());
    for (unsigned char pic = 0; pic < 2; ++pic) {
        if (!(mask & (1u << pic)))
            continue;
        VideoPacket packet;
        if (!m_encoders[pic].encode(picture, m_tileWidth, m_tileHeight, fps, &packet))
            continue;
        packet.uid = m_me;
        packet.pic = pic;
        packet.sequence = m_senderSequence;
        std::lock_guard<std::mutex> lock(m_linkMutex);
        if (m_room)
            run({"PUBLISH", videoChannel(m_room, m_me, pic), packVideo(packet)});
    }
}

void RedisFrame::receiveVideo(const std::string &channel, const std::string &message)
{
    VideoPacket packet;
    if (!unpackVideo(message, &packet)
        || channel != videoChannel(m_room, packet.uid, packet.pic)) {
        log(2, "dropped a malformed video packet");
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_usersMutex);
        if (!m_users.count(packet.uid)) {
            log(2, "dropped a video packet of unknown uid " + std::to_string(packet.uid));
            return;
        }
    }
    std::lock_guard<std::mutex> video(m_videoMutex);
    const auto stream = std::make_pair(packet.uid, packet.pic);
    Mailbox &box = m_mailboxes[stream];
    if (box.fresh) {
        // The decoder has not taken the previous picture: skip it, and decode nothing until
        // the next key picture (the skipped one may have been a reference).
        ++m_videoSkipped;
        box.fresh = false;
        box.needKey = true;
    }
    if (box.needKey && !packet.key) {
        ++m_videoSkipped;
        return;
    }
    box.needKey = false;
    box.packet = std::move(packet);
    box.fresh = true;
    m_videoWake.notify_all();
}

void RedisFrame::videoLoop()
{
    std::unique_lock<std::mutex> video(m_videoMutex);
    while (!m_videoStopping) {
        auto ready = std::find_if(m_mailboxes.begin(), m_mailboxes.end(),
                                  [](const auto &box) { return box.second.fresh; });
        if (ready == m_mailboxes.end()) {
            m_videoWake.wait(video);
            continue;
        }
        const auto stream = ready->first;
        VideoPacket packet = std::move(ready->second.packet);
        ready->second.fresh = false;
        video.unlock();
        std::unique_ptr<VideoDecoder> &decoder = m_decoders[stream];
        if (!decoder)
            decoder = std::make_unique<VideoDecoder>();
        VideoFrame picture;
        const bool decoded = decoder->decode(packet, &picture);
        bool playing = false;
        {
            Lock lock(Hub::instance().mutex);
            playing = playingLocked(stream.first, stream.second);
        }
        if (decoded && playing)
            deliverReceived(stream.first, stream.second, picture);
        video.lock();
        if (!decoded) {
            log(2, "dropped a video packet that does not decode");
            const auto box = m_mailboxes.find(stream);
            if (box != m_mailboxes.end())
                box->second.needKey = true;
            m_decoders.erase(stream);
        }
    }
}

void RedisFrame::stopVideo()
{
    {
        std::lock_guard<std::mutex> video(m_videoMutex);
        m_videoStopping = true;
        m_videoWake.notify_all();
    }
    if (m_videoThread.joinable())
        m_videoThread.join();
    std::lock_guard<std::mutex> video(m_videoMutex);
    m_mailboxes.clear();
    m_decoders.clear();
}

int RedisFrame::kvSet(unsigned k, const char *data, unsigned length)
{
    note("kvSet(" + hexKey(k) + "," + std::to_string(length) + ")");
    {
        Lock lock(Hub::instance().mutex);
        if (Hub::instance().failing(Control::Failure::KvSet))
            return -1;
    }
    std::lock_guard<std::mutex> lock(m_linkMutex);
    if (!m_room || (!data && length) || length > kMaxValueBytes)
        return -1;
    if (m_identity == kIdentityStudent && teacherSideKey(k)) {
        log(2, "kvSet: key " + hexKey(k) + " refused for uid " + std::to_string(m_me));
        return -1;
    }
    return run({"EVAL", kKv, "2", key("kv"), key("meta"), std::to_string(k),
                std::string(data ? data : "", length), key("ev"), "1"})
               ? 0
               : -1;
}

int RedisFrame::kvDelete(unsigned k)
{
    note("kvDelete(" + hexKey(k) + ")");
    std::lock_guard<std::mutex> lock(m_linkMutex);
    if (!m_room)
        return -1;
    if (m_identity == kIdentityStudent && teacherSideKey(k)) {
        log(2, "kvDelete: key " + hexKey(k) + " refused for uid " + std::to_string(m_me));
        return -1;
    }
    return run({"EVAL", kKv, "2", key("kv"), key("meta"), std::to_string(k), "", key("ev"), "2"})
               ? 0
               : -1;
}

int RedisFrame::requestAtomicId(int kind, int count)
{
    note("requestAtomicId(" + std::to_string(kind) + "," + std::to_string(count) + ")");
    std::lock_guard<std::mutex> lock(m_linkMutex);
    if (!m_room || count <= 0 || (kind != 0 && kind != 1))
        return -1;
    Reply reply = run({"EVAL", kIds, "1", key("meta"), std::to_string(kind),
                       std::to_string(std::min(count, 0xFFFF))});
    long long base = 0, limit = 0;
    if (!isArray(reply.get()) || reply->elements != 2 || !replyInteger(reply->element[0], &base)
        || !replyInteger(reply->element[1], &limit))
        return -1;
    if (base < 0) {
        log(3, "requestAtomicId: the room has no ids left");
        emit([](IWBZoneEvent *ev) { ev->on_error(kErrorIdsExhausted); });
        return -1;
    }
    const auto type = static_cast<unsigned char>(kind);
    const auto b = static_cast<unsigned>(base);
    const auto l = static_cast<unsigned>(limit);
    emit([type, b, l](IWBZoneEvent *ev) { ev->on_atomic_id_notify(type, b, l); });
    return 0;
}

int RedisFrame::stageSeatLimit()
{
    std::lock_guard<std::mutex> lock(m_linkMutex);
    if (!m_room)
        return 0;
    unsigned seats = 0;
    Reply reply = run({"HGET", key("meta"), "seats"});
    return reply && parseU32(replyString(reply.get()), &seats) && seats < 0x7FFFFFFF ? int(seats) : 0;
}

// --- control ---------------------------------------------------------------------------------

namespace RedisControl {

namespace {

std::mutex g_mutex;

// One link of the process for the control API, opened on first use.
Reply control(const std::vector<std::string> &args)
{
    static RedisLink link;
    if (!link.isOpen()) {
        std::string error;
        if (link.open(configuredRoomServer(), kConnectTimeoutMs, &error) != RedisLink::Result::Ok)
            return nullptr;
    }
    Reply reply = link.command(args);
    return reply && !isError(reply.get()) ? std::move(reply) : nullptr;
}

} // namespace

bool active()
{
    return configuredRoomServer().configured();
}

void reset()
{
    // Rooms keep their course and the users in them; everything else starts afresh.
    std::lock_guard<std::mutex> lock(g_mutex);
    std::string cursor = "0";
    do {
        Reply reply = control({"SCAN", cursor, "MATCH", "rw:{*}:*", "COUNT", "1000"});
        if (!isArray(reply.get()) || reply->elements != 2)
            return;
        cursor = replyString(reply->element[0]);
        const redisReply *keys = reply->element[1];
        for (size_t i = 0; isArray(keys) && i < keys->elements; ++i) {
            const std::string k = replyString(keys->element[i]);
            const auto close = k.find("}:");
            const std::string suffix = close == std::string::npos ? std::string() : k.substr(close + 2);
            if (suffix == "kv" || suffix == "graph" || suffix == "senders")
                control({"DEL", k});
            else if (suffix == "meta")
                control({"HDEL", k, "mode", "ids", "z", "seats"});
        }
    } while (cursor != "0");
}

void setRoomMode(unsigned room, unsigned mode)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    control({"EVAL", kMode, "1", roomKeyOf(room, "meta"), std::to_string(mode),
             std::to_string(~mode), roomKeyOf(room, "ev")});
}

unsigned roomMode(unsigned room)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    Reply reply = control({"HGET", roomKeyOf(room, "meta"), "mode"});
    unsigned mode = 0;
    return parseU32(replyString(reply.get()), &mode) ? mode : 0;
}

void setStageSeatLimit(unsigned room, int seats)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    control({"HSET", roomKeyOf(room, "meta"), "seats", std::to_string(std::max(0, seats))});
}

} // namespace RedisControl

} // namespace RoomWire
