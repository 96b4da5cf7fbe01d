#pragma once

// Where a room lives on the room server, and the scripts that change it. Every key of room R
// carries {R} as its hash tag, so a room sits in one slot of a Redis Cluster.
//
//   rw:{R}:seq      string  the room's clock: every entry of the room's streams is <seq>-0, so
//                           the streams of all writers merge into one order, and a reader that
//                           read up to seq S has seen everything written before it
//   rw:{R}:meta     hash    course (room key), state, mode (room_mode), seats, joins, over (1
//                           once the class was ended)
//   rw:{R}:roster   hash    uid -> "identity|order": who was admitted, as the admission wrote it
//   rw:{R}:sys      stream  the admission's and the room's own entries: admit, seats, mode, over
//   rw:{R}:ids      hash    ids (object ids handed out), z (last z value); only HINCRBY
//   rw:{R}:kv       hash    key (decimal) -> value, the categories every participant writes
//   rw:{R}:kvlog    stream  their changes: k key, o 1 set / 2 delete, v value
//   rw:{R}:kvt      hash    the teacher-side categories (teacherSideKey), written only by a
//   rw:{R}:kvtlog   stream  teacher's or an assistant's credentials
//   rw:{R}:u:U      hash    uid U's own record: name, s (state bits), send (bit 0 camera, bit 1
//                           screen), n (the last write number applied, for resends)
//   rw:{R}:live:U   string  U's presence, a lease (PX) U renews; gone when U crashed
//   rw:{R}:msg:U    stream  what U says: join, leave, ctrl, chat, graph (passing records), st
//                           (a user's state), mode, play, fence; trimmed to kMessagesKept
//   rw:{R}:rec:U    stream  U's kept whiteboard records (d); an erased stroke's records are
//                           deleted from it (by the writer or a teacher), so late joiners never
//                           read them
//   rw:{R}:vid:U:P  stream  U's pictures of channel P (redisvideo.h), the last few only
//   rw:recording    set     the rooms whose class is to be recorded (added by the admission, or
//                           with the shared password by the joining client whose ticket says so;
//                           removed by the recorder once the recording is finished)
//   rw:hosting:U    set     the rooms teacher U is in (added on joining, removed on leaving;
//                           a crashed teacher's entry stays, so readers check U's lease): how
//                           class watching finds a teacher's room without joining it
//
// The stream an entry sits in names its writer: receivers take the sender from the key, never
// from the entry. With participant credentials (an ACL user per participant and room, made by
// the admission) Redis itself refuses a write outside the writer's own keys and its role's
// categories; with the shared password (a development setup) every client may write anything,
// and each client admits itself.
//
// A room's keys get a lifetime once its last participant has left (kRoomLifetimeMs unless
// configured); a participant who joins again takes it off.

#include <string>

namespace RoomWire {
namespace RedisLayout {

constexpr unsigned kMaxMessageBytes = 0xFFFF; // the callbacks' lengths are 16-bit
constexpr unsigned kMaxRecordBytes = 0xFFFF;
constexpr unsigned kMaxValueBytes = 1024 * 1024;
constexpr unsigned kMaxNameBytes = 1024;
// Messages a writer's stream keeps for readers that were away; the key/value log keeps more,
// since a reader that missed part of it must read the whole store again.
constexpr unsigned kMessagesKept = 10000;
constexpr unsigned kKvChangesKept = 100000;
constexpr unsigned kPicturesKept = 8;
constexpr int kDefaultLeaseMs = 15000;
constexpr int kDefaultRoomLifetimeMs = 3600 * 1000;

std::string roomPrefix(unsigned room);
std::string roomKey(unsigned room, const char *suffix);
std::string userKey(unsigned room, unsigned uid);
std::string liveKey(unsigned room, unsigned uid);
std::string messagesKey(unsigned room, unsigned uid);
std::string recordsKey(unsigned room, unsigned uid);
std::string videoKey(unsigned room, unsigned uid, unsigned char pic);
std::string hostingKey(unsigned uid);
std::string recordingKey();
// The hash and log of a key/value key's category.
std::string kvHashKey(unsigned room, unsigned key);
std::string kvLogKey(unsigned room, unsigned key);

// "<seq>-0"
std::string entryId(unsigned long long seq);

// Scripts. Writer scripts take KEYS[1] the room's clock and KEYS[2] the writer's own record,
// ARGV[1] the write number (0: not numbered); a number at or below the record's n was applied
// before and changes nothing (a resend after a lost reply). They return the entry's seq, or 0.
//
// append: KEYS +stream; ARGV +maxlen (0 none), field, value, ... Appends one entry.
extern const char *const kAppendScript;
// erase: KEYS +messages, +records of the stroke's writer; ARGV +maxlen, record, ids... Deletes
// the stroke's entries and says the erase record as a passing record.
extern const char *const kEraseScript;
// kv: KEYS +hash, +log; ARGV +op (1 set, 2 delete), key, value, maxlen.
extern const char *const kKvScript;
// state: KEYS +messages, +target's record; ARGV +maxlen, target uid, set (1/0), bits. Returns
// the target's new state, or -1 when the target has no record.
extern const char *const kStateScript;
// mode: KEYS +messages, +meta; ARGV +maxlen, set mask, clear mask. Returns the new mode.
extern const char *const kModeScript;
// play: KEYS +messages; ARGV +maxlen, pic, on. Records and says what the writer sends.
extern const char *const kPlayScript;
// join: KEYS seq, record, messages, live; ARGV 0, maxlen, fresh (1/0), name, state, leaseMs,
// staleMs. A fresh join starts the record afresh, and is refused ({-1}) while the uid's lease
// was renewed within the last staleMs (the same uid twice); a renewal (fresh 0) says "join"
// again only when the lease had run out, so whoever dropped the user takes it back. Returns
// {seq, state, send}.
extern const char *const kJoinScript;
// leave: KEYS seq, record, messages, live; ARGV n, maxlen.
extern const char *const kLeaveScript;
// admit: KEYS seq, meta, roster, sys; ARGV uid, identity, course. What the admission does
// (the room service with participant credentials; each client itself with the shared
// password): the roster entry, with the join order kept across admissions.
extern const char *const kAdmitScript;
// lifetime: KEYS roster; ARGV room prefix, ms, only-if-empty (1/0). Gives every key of the
// room that lifetime (only when no participant's lease is alive, with only-if-empty), or
// takes it off (ms 0). Returns how many participants are alive.
extern const char *const kLifetimeScript;
// control: KEYS seq, meta, sys; ARGV field (mode, seats or over), value. The control API's writes.
extern const char *const kControlScript;

} // namespace RedisLayout
} // namespace RoomWire
