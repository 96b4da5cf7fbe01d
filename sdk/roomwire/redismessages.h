#pragma once

// The room server's replies and stream entries read into room events (redislayout.h has the
// layout). Pure: no link and no room state. Everything that comes from the server is checked
// here before anything else reads it; what does not fit is dropped with the reason.

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

struct redisReply;

namespace RoomWire {
namespace RedisWire {

enum class StreamKind { System, KvOpen, KvTeacher, Messages, Records, Video };

struct StreamName {
    StreamKind kind = StreamKind::System;
    unsigned uid = 0;       // the writer, for Messages, Records and Video
    unsigned char pic = 0;  // Video
};
// A stream key of room `room`; false for any other key (another room's, or no stream's).
bool parseStreamKey(unsigned room, const std::string &key, StreamName *out);

using Fields = std::vector<std::pair<std::string, std::string>>;
struct Entry {
    std::string id;
    Fields fields;
};
struct StreamEntries {
    std::string key;
    std::vector<Entry> entries;
};

// Why something was dropped; one log line per reason and minute is enough.
enum class Drop {
    None,
    WrongType,     // a reply of the wrong type or shape
    UnknownStream, // a stream the room does not have
    BadId,         // an entry id that is not the room's "<seq>-0"
    WrongSize,     // a message, record, value or name longer than it may be, or an empty record
    BadEntry,      // missing or malformed fields
    UnknownKind,   // a kind of entry this client does not know
    BadUser,       // a roster entry or user record that does not parse
    Count
};
const char *dropText(Drop why);

// An XREAD reply (nil: nothing new) into its streams' entries.
bool readStreams(const redisReply *reply, std::vector<StreamEntries> *out, Drop *why);
// An XRANGE reply, or one stream's entry list of an XREAD reply.
bool readEntries(const redisReply *reply, std::vector<Entry> *out, Drop *why);
// An HGETALL reply.
bool readFields(const redisReply *reply, Fields *out, Drop *why);

struct Event {
    enum Kind {
        Admit,    // uid, identity, order (the roster's)
        Seats,    // seats
        RoomMode, // mode, roomState (the room's own, from the control side)
        Join,     // name, state, send
        Leave,
        Ctrl,     // receiver, priority, data
        Chat,
        Graph,    // data: a passing record
        Record,   // data: a kept record
        State,    // uid (target), set, bits, state (the target's state after it)
        Mode,     // mode, roomState
        Play,     // pic, set
        Fence,
        KvSet,    // key, data
        KvDelete, // key
        ClassOver, // the room's own, from the control side
    };
    Kind kind = Fence;
    unsigned long long seq = 0;
    // Who wrote it: the uid the stream belongs to; 0 for the room's own streams.
    unsigned sender = 0;
    unsigned uid = 0;
    unsigned identity = 0;
    unsigned long long order = 0;
    unsigned receiver = 0;
    unsigned priority = 0;
    bool set = false;
    unsigned bits = 0;
    unsigned state = 0;
    unsigned send = 0;
    unsigned pic = 0;
    unsigned key = 0;
    unsigned mode = 0;
    unsigned roomState = 1;
    int seats = 0;
    std::string name;
    std::string data;
};
bool parseEntryId(const std::string &id, unsigned long long *seq);
bool parseEntry(const StreamName &stream, const Entry &entry, Event *out, Drop *why);

// The roster's "identity|order".
struct RosterEntry {
    unsigned uid = 0;
    unsigned identity = 0;
    unsigned long long order = 0;
};
bool parseRosterEntry(const std::string &uid, const std::string &value, RosterEntry *out);

// A user's own record (rw:{R}:u:U).
struct UserRecord {
    std::string name;
    unsigned state = 0;
    unsigned send = 0;
};
bool parseUserRecord(const Fields &fields, UserRecord *out);

// At most one line per kind of drop and minute.
class DropLog {
public:
    // True when this line is to be written now; `suppressed` says how many were not since.
    bool take(int kind, unsigned long long *suppressed);

private:
    std::mutex m_mutex;
    std::map<int, std::pair<std::chrono::steady_clock::time_point, unsigned long long>> m_last;
};

// A decimal number that fits in 32 (64) bits, nothing else.
bool parseU32(const std::string &text, unsigned *out);
bool parseU64(const std::string &text, unsigned long long *out);

} // namespace RedisWire
} // namespace RoomWire
