/*
 * Builds the names of a room's Redis keys and holds the Lua scripts that change a room. Redis runs
 * a script without interleaving others, so a hash change and the stream entry announcing it appear
 * together, and clock numbers enter the streams in rising order. The writer scripts share a
 * prelude: fresh() turns away a write number already applied, and add() uses the next clock number
 * as the entry's id. Arguments are positional, so callers and scripts must change together.
 */
#include "sdk/roomwire/redislayout.h"

#include "sdk/roomwire/hub.h"

namespace RoomWire {
namespace RedisLayout {

// Room 7 gives "rw:{7}:". A cluster hashes just the text inside the braces, and scripts that touch
// several keys of one room depend on that.
std::string roomPrefix(unsigned room)
{
    return "rw:{" + std::to_string(room) + "}:";
}

std::string roomKey(unsigned room, const char *suffix)
{
    return roomPrefix(room) + suffix;
}

std::string userKey(unsigned room, unsigned uid)
{
    return roomPrefix(room) + "u:" + std::to_string(uid);
}

std::string liveKey(unsigned room, unsigned uid)
{
    return roomPrefix(room) + "live:" + std::to_string(uid);
}

std::string messagesKey(unsigned room, unsigned uid)
{
    return roomPrefix(room) + "msg:" + std::to_string(uid);
}

std::string recordsKey(unsigned room, unsigned uid)
{
    return roomPrefix(room) + "rec:" + std::to_string(uid);
}

// Room 7, uid 12, channel 1 gives "rw:{7}:vid:12:1". kLifetimeScript spells out channels 0 and 1
// itself, so a further channel must be added there too.
std::string videoKey(unsigned room, unsigned uid, unsigned char pic)
{
    return roomPrefix(room) + "vid:" + std::to_string(uid) + ":" + std::to_string(unsigned(pic));
}

std::string hostingKey(unsigned uid)
{
    return "rw:hosting:" + std::to_string(uid);
}

std::string recordingKey()
{
    return "rw:recording";
}

// Must choose with the same test as kvLogKey(), since kKvScript changes a hash and its log as a
// pair.
std::string kvHashKey(unsigned room, unsigned key)
{
    return roomKey(room, teacherSideKey(key) ? "kvt" : "kv");
}

std::string kvLogKey(unsigned room, unsigned key)
{
    return roomKey(room, teacherSideKey(key) ? "kvtlog" : "kvlog");
}

std::string entryId(unsigned long long seq)
{
    return std::to_string(seq) + "-0";
}

// The writer scripts' common part: the write number's check, and an append with or without a
// length limit.
#define OV_WRITER_PRELUDE                                                                          \
    "local function fresh()\n"                                                                     \
    "  local n = tonumber(ARGV[1]) or 0\n"                                                         \
    "  if n > 0 then\n"                                                                            \
    "    local last = tonumber(redis.call('HGET', KEYS[2], 'n') or '0') or 0\n"                    \
    "    if n <= last then return false end\n"                                                     \
    "    redis.call('HSET', KEYS[2], 'n', n)\n"                                                    \
    "  end\n"                                                                                      \
    "  return true\n"                                                                              \
    "end\n"                                                                                        \
    "local function add(stream, maxlen, ...)\n"                                                    \
    "  local s = redis.call('INCR', KEYS[1])\n"                                                    \
    "  if (tonumber(maxlen) or 0) > 0 then\n"                                                      \
    "    redis.call('XADD', stream, 'MAXLEN', '~', maxlen, s .. '-0', ...)\n"                      \
    "  else\n"                                                                                     \
    "    redis.call('XADD', stream, s .. '-0', ...)\n"                                             \
    "  end\n"                                                                                      \
    "  return s\n"                                                                                 \
    "end\n"

// Everything from ARGV[3] on passes through as field and value pairs. With n at 5, a resend
// numbered 5 returns 0 and appends nothing. The '~' makes trimming approximate, so a stream may
// hold somewhat more than maxlen.
const char *const kAppendScript = OV_WRITER_PRELUDE R"lua(
if not fresh() then return 0 end
return add(KEYS[3], ARGV[2], unpack(ARGV, 3))
)lua";

// Ids go out 500 at a time because Lua's unpack cannot spread an unlimited list: 1203 arguments
// make the batches 4-503, 504-1003 and 1004-1203. Without ids the erase record is still appended.
const char *const kEraseScript = OV_WRITER_PRELUDE R"lua(
if not fresh() then return 0 end
for i = 4, #ARGV, 500 do
  redis.call('XDEL', KEYS[4], unpack(ARGV, i, math.min(i + 499, #ARGV)))
end
return add(KEYS[3], ARGV[2], 'k', 'graph', 'd', ARGV[3])
)lua";

// A delete must still pass a placeholder as ARGV[4], since the limit is read from ARGV[5].
const char *const kKvScript = OV_WRITER_PRELUDE R"lua(
if not fresh() then return 0 end
if ARGV[2] == '1' then
  redis.call('HSET', KEYS[3], ARGV[3], ARGV[4])
  return add(KEYS[4], ARGV[5], 'k', ARGV[3], 'o', '1', 'v', ARGV[4])
end
redis.call('HDEL', KEYS[3], ARGV[3])
return add(KEYS[4], ARGV[5], 'k', ARGV[3], 'o', '2')
)lua";

// The target is checked before fresh(), so a -1 does not use up the write number and HSET cannot
// create a record holding only s. The bit functions return signed 32-bit numbers: setting bit 31
// on state 1 gives -2147483647, and adding 4294967296 stores 2147483649.
const char *const kStateScript = OV_WRITER_PRELUDE R"lua(
if redis.call('EXISTS', KEYS[4]) == 0 then return -1 end
if not fresh() then return 0 end
local v = tonumber(redis.call('HGET', KEYS[4], 's') or '0') or 0
local b = tonumber(ARGV[5]) or 0
if ARGV[4] == '1' then v = bit.bor(v, b) else v = bit.band(v, bit.bnot(b)) end
if v < 0 then v = v + 4294967296 end
redis.call('HSET', KEYS[4], 's', v)
add(KEYS[3], ARGV[2], 'k', 'st', 'u', ARGV[3], 'o', ARGV[4], 'b', ARGV[5], 's', v)
return v
)lua";

// Clearing comes after setting, so a bit in both masks ends up off: mode 1 with set 6 and clear 2
// becomes 7, then 5.
const char *const kModeScript = OV_WRITER_PRELUDE R"lua(
if not fresh() then return 0 end
local m = tonumber(redis.call('HGET', KEYS[4], 'mode') or '0') or 0
m = bit.band(bit.bor(m, tonumber(ARGV[3]) or 0), bit.bnot(tonumber(ARGV[4]) or 0))
if m < 0 then m = m + 4294967296 end
redis.call('HSET', KEYS[4], 'mode', m)
local st = redis.call('HGET', KEYS[4], 'state') or '1'
add(KEYS[3], ARGV[2], 'k', 'mode', 'm', m, 't', st)
return m
)lua";

// Channel 1 has bit value 2, so switching it on over send 1 stores 3. Switching it on again
// appends nothing and returns 0.
const char *const kPlayScript = OV_WRITER_PRELUDE R"lua(
if not fresh() then return 0 end
local send = tonumber(redis.call('HGET', KEYS[2], 'send') or '0') or 0
local b = bit.lshift(1, tonumber(ARGV[3]) or 0)
local now
if ARGV[4] == '1' then now = bit.bor(send, b) else now = bit.band(send, bit.bnot(b)) end
if now == send then return 0 end
redis.call('HSET', KEYS[2], 'send', now)
return add(KEYS[3], ARGV[2], 'k', 'play', 'p', ARGV[3], 'o', ARGV[4])
)lua";

// A fresh join while the user's lease was renewed lately is the same uid twice: refused. A
// lease that has not been renewed for a few renewals belongs to a process that is gone.
const char *const kJoinScript = OV_WRITER_PRELUDE R"lua(
local fresh = ARGV[3] == '1'
local lease = tonumber(ARGV[6]) or 15000
if fresh and redis.call('PTTL', KEYS[4]) > lease - (tonumber(ARGV[7]) or 3000) then return {-1, 0, 0} end
if fresh or redis.call('EXISTS', KEYS[2]) == 0 then
  redis.call('DEL', KEYS[2])
  redis.call('HSET', KEYS[2], 'name', ARGV[4], 's', ARGV[5], 'send', '0', 'n', '0')
end
local alive = redis.call('EXISTS', KEYS[4])
redis.call('SET', KEYS[4], '1', 'PX', lease)
local rec = redis.call('HMGET', KEYS[2], 'name', 's', 'send')
if fresh or alive == 0 then
  add(KEYS[3], ARGV[2], 'k', 'join', 'name', rec[1] or '', 's', rec[2] or '0', 'send', rec[3] or '0')
end
return {tonumber(redis.call('GET', KEYS[1]) or '0') or 0, tonumber(rec[2]) or 0, tonumber(rec[3]) or 0}
)lua";

// Deleting the lease lets the same uid join afresh at once, because PTTL of a missing key is
// negative. The record keeps its name and state.
const char *const kLeaveScript = OV_WRITER_PRELUDE R"lua(
redis.call('DEL', KEYS[4])
redis.call('HSET', KEYS[2], 'send', '0')
return add(KEYS[3], ARGV[2], 'k', 'leave')
)lua";

// HSETNX keeps the first admission's course. If a uid came third with identity 2, its roster entry
// is "2|3"; identity 1 later makes it "1|3" and logs an entry, while an unchanged identity logs
// none.
const char *const kAdmitScript = R"lua(
redis.call('HSETNX', KEYS[2], 'course', ARGV[3])
redis.call('HSETNX', KEYS[2], 'state', '1')
redis.call('HSETNX', KEYS[2], 'mode', '0')
local old = redis.call('HGET', KEYS[3], ARGV[1])
local order = old and string.match(old, '^%d+|(%d+)$')
if not order then order = tostring(redis.call('HINCRBY', KEYS[2], 'joins', 1)) end
local rec = ARGV[2] .. '|' .. order
if old ~= rec then
  redis.call('HSET', KEYS[3], ARGV[1], rec)
  local s = redis.call('INCR', KEYS[1])
  redis.call('XADD', KEYS[4], s .. '-0', 'k', 'admit', 'u', ARGV[1], 'i', ARGV[2], 'o', order)
end
return tonumber(order)
)lua";

// Key names are rebuilt here from the prefix, so they must match the functions above, and a new
// kind of room key needs a place in this list. The live keys are left out because they carry their
// own expiry.
const char *const kLifetimeScript = R"lua(
local uids = redis.call('HKEYS', KEYS[1])
local alive = 0
for _, u in ipairs(uids) do alive = alive + redis.call('EXISTS', ARGV[1] .. 'live:' .. u) end
if ARGV[3] == '1' and alive > 0 then return alive end
local keys = {'seq', 'meta', 'roster', 'sys', 'ids', 'kv', 'kvlog', 'kvt', 'kvtlog'}
for _, u in ipairs(uids) do
  for _, k in ipairs({'u:', 'msg:', 'rec:', 'vid:'}) do
    if k == 'vid:' then
      table.insert(keys, k .. u .. ':0')
      table.insert(keys, k .. u .. ':1')
    else
      table.insert(keys, k .. u)
    end
  end
end
local ms = tonumber(ARGV[2]) or 0
for _, k in ipairs(keys) do
  if ms > 0 then redis.call('PEXPIRE', ARGV[1] .. k, ms) else redis.call('PERSIST', ARGV[1] .. k) end
end
return alive
)lua";

// There is no write number, so a repeated call adds another entry. A mode change carries its value
// under v here, but under m in kModeScript.
const char *const kControlScript = R"lua(
redis.call('HSET', KEYS[2], ARGV[1], ARGV[2])
local st = redis.call('HGET', KEYS[2], 'state') or '1'
local s = redis.call('INCR', KEYS[1])
redis.call('XADD', KEYS[3], s .. '-0', 'k', ARGV[1], 'v', ARGV[2], 't', st)
return s
)lua";

#undef OV_WRITER_PRELUDE

} // namespace RedisLayout
} // namespace RoomWire
