/*
 * Turns the server's replies into checked values in two stages. The read functions flatten a
 * hiredis reply tree into plain strings, refusing shapes that do not fit. parseEntry then picks a
 * parser by the kind of stream that parseStreamKey found in the key, and fills one Event from the
 * named fields. A refusal returns false, with a Drop reason where the function takes one and the
 * caller gave it a place. The parsers keep no state between calls; only DropLog does, behind its
 * own mutex.
 */
#include "sdk/roomwire/redismessages.h"

#include "sdk/roomwire/redislayout.h"
#include "sdk/roomwire/roomrules.h"

#include <hiredis/hiredis.h>

#include <cstdlib>

namespace RoomWire {
namespace RedisWire {

using namespace RedisLayout;

namespace {

// Both reply types carry str and len, so either may go on to text(). Null, nil, integers and
// arrays are refused.
bool isString(const redisReply *r)
{
    return r && (r->type == REDIS_REPLY_STRING || r->type == REDIS_REPLY_STATUS);
}

// Copies by length, so a value with zero bytes inside survives whole. The caller must have passed
// isString() first: neither r nor r->str is checked here.
std::string text(const redisReply *r)
{
    return std::string(r->str, r->len);
}

// With a name given twice, the first one wins. The pointer leads into fields and holds only as
// long as that list is unchanged.
const std::string *field(const Fields &fields, const char *name)
{
    for (const auto &f : fields) {
        if (f.first == name)
            return &f.second;
    }
    return nullptr;
}

// A missing field and a malformed one both give false, and *out keeps its old value.
bool u32Field(const Fields &fields, const char *name, unsigned *out)
{
    const std::string *value = field(fields, name);
    return value && parseU32(*value, out);
}

bool flagField(const Fields &fields, const char *name, bool *out)
{
    unsigned value = 0;
    if (!u32Field(fields, name, &value) || value > 1)
        return false;
    *out = value == 1;
    return true;
}

// The constant false lets a parser refuse in one return statement. why may be null, as it is when
// readEntries() calls readFields().
bool fail(Drop *why, Drop reason)
{
    if (why)
        *why = reason;
    return false;
}

// On false, *out may already hold some of the fields; parseEntry() therefore passes in a local
// Event and discards it.
bool parseMessage(const Entry &entry, Event *out, Drop *why)
{
    const Fields &f = entry.fields;
    const std::string *kind = field(f, "k");
    if (!kind)
        return fail(why, Drop::BadEntry);
    if (*kind == "ctrl" || *kind == "chat") {
        const std::string *data = field(f, "d");
        // The priority has to fit one byte because apply() narrows it to unsigned char: 256 would
        // arrive there as 0.
        if (!u32Field(f, "r", &out->receiver) || !u32Field(f, "p", &out->priority)
            || out->priority > 0xFF || !data)
            return fail(why, Drop::BadEntry);
        // Only the upper limit is checked, so an empty message is valid, unlike an empty graph
        // below.
        if (data->size() > kMaxMessageBytes)
            return fail(why, Drop::WrongSize);
        out->kind = *kind == "ctrl" ? Event::Ctrl : Event::Chat;
        out->data = *data;
        return true;
    }
    if (*kind == "graph") {
        const std::string *data = field(f, "d");
        if (!data)
            return fail(why, Drop::BadEntry);
        if (data->empty() || data->size() > kMaxRecordBytes)
            return fail(why, Drop::WrongSize);
        out->kind = Event::Graph;
        out->data = *data;
        return true;
    }
    if (*kind == "st") {
        if (!u32Field(f, "u", &out->uid) || out->uid == 0 || !flagField(f, "o", &out->set)
            || !u32Field(f, "b", &out->bits) || !u32Field(f, "s", &out->state))
            return fail(why, Drop::BadEntry);
        out->kind = Event::State;
        return true;
    }
    if (*kind == "join") {
        const std::string *name = field(f, "name");
        if (!name || !u32Field(f, "s", &out->state) || !u32Field(f, "send", &out->send))
            return fail(why, Drop::BadEntry);
        if (name->size() > kMaxNameBytes)
            return fail(why, Drop::WrongSize);
        out->kind = Event::Join;
        out->name = *name;
        return true;
    }
    if (*kind == "leave" || *kind == "fence") {
        out->kind = *kind == "leave" ? Event::Leave : Event::Fence;
        return true;
    }
    if (*kind == "mode") {
        if (!u32Field(f, "m", &out->mode) || !u32Field(f, "t", &out->roomState))
            return fail(why, Drop::BadEntry);
        out->kind = Event::Mode;
        return true;
    }
    if (*kind == "play") {
        // pic is used as a bit number in the sender's send mask, where bits 0 and 1 are the ones
        // looked at later.
        if (!u32Field(f, "p", &out->pic) || out->pic > 1 || !flagField(f, "o", &out->set))
            return fail(why, Drop::BadEntry);
        out->kind = Event::Play;
        return true;
    }
    return fail(why, Drop::UnknownKind);
}

// Field letters belong to their kind, not to the protocol as a whole: the mode is in "v" here but
// in "m" in a member's own entry, where "v" is not read.
bool parseSystem(const Entry &entry, Event *out, Drop *why)
{
    const Fields &f = entry.fields;
    const std::string *kind = field(f, "k");
    if (!kind)
        return fail(why, Drop::BadEntry);
    if (*kind == "admit") {
        unsigned identity = 0;
        if (!u32Field(f, "u", &out->uid) || out->uid == 0 || !u32Field(f, "i", &identity)) 
            return fail(why, Drop::BadEntry);
        const std::string *order = field(f, "o");
        if (!order || !parseU64(*order, &out->order))
            return fail(why, Drop::BadEntry);
        out->kind = Event::Admit;
        out->identity = identity;
        return true;
    }
    if (*kind == "seats") {
        unsigned seats = 0;
        // Anything above the largest 32-bit signed value would turn negative in the conversion to
        // int below.
        if (!u32Field(f, "v", &seats) || seats > 0x7FFFFFFF)
            return fail(why, Drop::BadEntry);
        out->kind = Event::Seats;
        out->seats = int(seats);
        return true;
    }
    if (*kind == "over") {
        out->kind = Event::ClassOver;
        return true;
    }
    if (*kind == "mode") {
        if (!u32Field(f, "v", &out->mode) || !u32Field(f, "t", &out->roomState))
            return fail(why, Drop::BadEntry);
        out->kind = Event::RoomMode;
        return true;
    }
    return fail(why, Drop::UnknownKind);
}

// Operation 1 sets a key and 2 deletes it. teacherSide tells which of the two logs the entry came
// from, and the key has to belong to that same side.
bool parseKv(bool teacherSide, const Entry &entry, Event *out, Drop *why)
{
    const Fields &f = entry.fields;
    unsigned op = 0;
    if (!u32Field(f, "k", &out->key) || !u32Field(f, "o", &op) || (op != 1 && op != 2))
        return fail(why, Drop::BadEntry);
    // An entry of one category's log that names another's is not the room's.
    if (teacherSideKey(out->key) != teacherSide)
        return fail(why, Drop::BadEntry);
    // Only a set needs "v". A delete leaves data empty, and a "v" it may carry is not looked at.
    if (op == 1) {
        const std::string *value = field(f, "v");
        if (!value)
            return fail(why, Drop::BadEntry);
        if (value->size() > kMaxValueBytes)
            return fail(why, Drop::WrongSize);
        out->data = *value;
    }
    out->kind = op == 1 ? Event::KvSet : Event::KvDelete;
    return true;
}

} // namespace

const char *dropText(Drop why)
{
    switch (why) {
    case Drop::None: return "nothing";
    case Drop::WrongType: return "a reply of the wrong type";
    case Drop::UnknownStream: return "an entry of an unknown stream";
    case Drop::BadId: return "an entry with a malformed id";
    case Drop::WrongSize: return "an entry of the wrong size";
    case Drop::BadEntry: return "a malformed entry";
    case Drop::UnknownKind: return "an entry of an unknown kind";
    case Drop::BadUser: return "a user record that does not parse";
    case Drop::Count: break;
    }
    // Reached for Count and for a number outside the enum, so the log line has some text in any
    // case.
    return "?";
}

// Digits are checked first because strtoull itself would take leading spaces and a sign. Ten
// digits fit in 64 bits, so the range test sees the true value: "4294967295" passes, "4294967296"
// does not. Leading zeros are accepted within the ten characters: "007" gives 7.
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

// Nineteen nines are still below 2^64, so strtoull cannot overflow. The price is that a number of
// twenty digits is refused even if it would fit.
bool parseU64(const std::string &text, unsigned long long *out)
{
    if (text.empty() || text.size() > 19 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    *out = std::strtoull(text.c_str(), nullptr, 10);
    return true;
}

// Strips the room's prefix, reads the kind and numbers from what is left, then compares the key
// with one rebuilt from those numbers. *out is written only when all of that holds.
bool parseStreamKey(unsigned room, const std::string &key, StreamName *out)
{
    const std::string prefix = roomPrefix(room);
    if (key.compare(0, prefix.size(), prefix) != 0)
        return false;
    const std::string rest = key.substr(prefix.size());
    StreamName name;
    if (rest == "sys") {
        name.kind = StreamKind::System;
    } else if (rest == "kvlog") {
        name.kind = StreamKind::KvOpen;
    } else if (rest == "kvtlog") {
        name.kind = StreamKind::KvTeacher;
    } else if (rest.compare(0, 4, "msg:") == 0 || rest.compare(0, 4, "rec:") == 0) {
        name.kind = rest[0] == 'm' ? StreamKind::Messages : StreamKind::Records;
        if (!parseU32(rest.substr(4), &name.uid) || name.uid == 0)
            return false;
    } else if (rest.compare(0, 4, "vid:") == 0) {
        // The search starts behind the colon of "vid:". For "vid:7:1" it finds position 5, which
        // gives uid 7 and pic 1.
        const auto colon = rest.find(':', 4);
        unsigned pic = 0;
        if (colon == std::string::npos || !parseU32(rest.substr(4, colon - 4), &name.uid)
            || name.uid == 0 || !parseU32(rest.substr(colon + 1), &pic) || pic > 1)
            return false;
        name.kind = StreamKind::Video;
        name.pic = static_cast<unsigned char>(pic);
    } else {
        return false;
    }
    // One stream, one key: "msg:07" is not the stream of writer 7.
    const std::string canonical = name.kind == StreamKind::Messages ? messagesKey(room, name.uid)
                                  : name.kind == StreamKind::Records ? recordsKey(room, name.uid)
                                  : name.kind == StreamKind::Video ? videoKey(room, name.uid, name.pic)
                                                                   : key;
    // This matters for the keys with numbers in them, since parseU32() lets leading zeros through.
    // For the others canonical is the key itself and the test passes.
    if (canonical != key)
        return false;
    *out = name;
    return true;
}

// The reply is one flat array of name, value, name, value, hence the test for an even count. An
// empty array is a success with no fields.
bool readFields(const redisReply *reply, Fields *out, Drop *why)
{
    out->clear();
    if (!reply || reply->type != REDIS_REPLY_ARRAY || reply->elements % 2 != 0)
        return fail(why, Drop::WrongType);
    out->reserve(reply->elements / 2);
    for (size_t i = 0; i + 1 < reply->elements; i += 2) {
        const redisReply *name = reply->element[i];
        const redisReply *value = reply->element[i + 1];
        if (!isString(name) || !isString(value)) {
            out->clear();
            return fail(why, Drop::WrongType);
        }
        out->emplace_back(text(name), text(value));
    }
    return true;
}

// All or nothing: one malformed entry empties the list and refuses the whole reply. Entries with
// nil for their fields are the exception, and are left out.
bool readEntries(const redisReply *reply, std::vector<Entry> *out, Drop *why)
{
    out->clear();
    if (!reply || reply->type != REDIS_REPLY_ARRAY)
        return fail(why, Drop::WrongType);
    out->reserve(reply->elements);
    for (size_t i = 0; i < reply->elements; ++i) {
        const redisReply *entry = reply->element[i];
        // An entry deleted while a reader held its id comes back as [id, nil]: skipped.
        if (entry && entry->type == REDIS_REPLY_ARRAY && entry->elements == 2
            && isString(entry->element[0]) && entry->element[1]
            && entry->element[1]->type == REDIS_REPLY_NIL)
            continue;
        Entry e;
        if (!entry || entry->type != REDIS_REPLY_ARRAY || entry->elements != 2
            || !isString(entry->element[0]) || !readFields(entry->element[1], &e.fields, nullptr)) {
            out->clear();
            return fail(why, Drop::WrongType);
        }
        e.id = text(entry->element[0]);
        out->push_back(std::move(e));
    }
    return true;
}

// Each stream is a pair of its key and its entries. Nil is how XREAD says that nothing came in
// time, so it counts as success with an empty list. As in readEntries(), one bad element refuses
// everything.
bool readStreams(const redisReply *reply, std::vector<StreamEntries> *out, Drop *why)
{
    out->clear();
    if (reply && reply->type == REDIS_REPLY_NIL)
        return true;
    if (!reply || reply->type != REDIS_REPLY_ARRAY)
        return fail(why, Drop::WrongType);
    for (size_t i = 0; i < reply->elements; ++i) {
        const redisReply *stream = reply->element[i];
        StreamEntries s;
        if (!stream || stream->type != REDIS_REPLY_ARRAY || stream->elements != 2
            || !isString(stream->element[0]) || !readEntries(stream->element[1], &s.entries, nullptr)) {
            out->clear();
            return fail(why, Drop::WrongType);
        }
        s.key = text(stream->element[0]);
        out->push_back(std::move(s));
    }
    return true;
}

// "12-0" gives 12. "12-1", "012-0" and "0-0" are refused, so a sequence number stands for exactly
// one id and 0 is free to mean "none yet".
bool parseEntryId(const std::string &id, unsigned long long *seq)
{
    const auto dash = id.find('-');
    // Only the form the server writes: no leading zeros, so one entry has one id.
    return dash != std::string::npos && dash > 0 && id[0] != '0'
           && id.compare(dash, std::string::npos, "-0") == 0 && parseU64(id.substr(0, dash), seq)
           && *seq > 0;
}

// Works on a local Event and moves it out at the end, so on false the caller's *out is as it was
// and *why holds the reason.
bool parseEntry(const StreamName &stream, const Entry &entry, Event *out, Drop *why)
{
    Event event;
    if (!parseEntryId(entry.id, &event.seq))
        return fail(why, Drop::BadId);
    bool ok = false;
    switch (stream.kind) {
    case StreamKind::System:
        ok = parseSystem(entry, &event, why);
        break;
    case StreamKind::KvOpen:
    case StreamKind::KvTeacher:
        ok = parseKv(stream.kind == StreamKind::KvTeacher, entry, &event, why);
        break;
    case StreamKind::Messages:
        // The writer is taken from the stream's key, not from the entry, so no field can name
        // another sender.
        event.sender = stream.uid;
        ok = parseMessage(entry, &event, why);
        break;
    case StreamKind::Records: {
        event.sender = stream.uid;
        // A kept record has no kind to look up: its stream already says what it is, and "d" is the
        // one field read.
        const std::string *data = field(entry.fields, "d");
        if (!data) {
            ok = fail(why, Drop::BadEntry);
        } else if (data->empty() || data->size() > kMaxRecordBytes) {
            ok = fail(why, Drop::WrongSize);
        } else {
            event.kind = Event::Record;
            event.data = *data;
            ok = true;
        }
        break;
    }
    case StreamKind::Video:
        ok = fail(why, Drop::UnknownStream);
        break;
    }
    if (!ok)
        return false;
    *out = std::move(event);
    if (why)
        *why = Drop::None;
    return true;
}

// "2|15" is identity 2, order 15. The split is at the first bar, so "2|15|3" fails: "15|3" is not
// all digits.
bool parseRosterEntry(const std::string &uid, const std::string &value, RosterEntry *out)
{
    const auto bar = value.find('|');
    RosterEntry entry;
    if (bar == std::string::npos || !parseU32(uid, &entry.uid) || entry.uid == 0
        || !parseU32(value.substr(0, bar), &entry.identity)
        || !parseU64(value.substr(bar + 1), &entry.order))
        return false;
    *out = entry;
    return true;
}

bool parseUserRecord(const Fields &fields, UserRecord *out)
{
    UserRecord record;
    const std::string *name = field(fields, "name");
    if (!name || name->size() > kMaxNameBytes || !u32Field(fields, "s", &record.state))
        return false;
    record.name = *name;
    // "send" is optional: missing, it stays 0; present but malformed, it refuses the record.
    if (field(fields, "send") && !u32Field(fields, "send", &record.send))
        return false;
    *out = record;
    return true;
}

// The minute runs from the last line written, not from the last drop. For one kind dropped at 0,
// 10, 20 and 70 seconds, the calls at 0 and 70 return true, the latter with 2 suppressed.
// *suppressed is left alone when the answer is false.
bool DropLog::take(int kind, unsigned long long *suppressed)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto now = std::chrono::steady_clock::now();
    auto it = m_last.find(kind);
    if (it != m_last.end() && now - it->second.first < std::chrono::minutes(1)) {
        ++it->second.second;
        return false;
    }
    *suppressed = it == m_last.end() ? 0 : it->second.second;
    m_last[kind] = {now, 0};
    return true;
}

} // namespace RedisWire
} // namespace RoomWire
