// What the room server sends the room SDK, as the bytes that arrive: replies read by the same
// protocol reader the client uses, then taken apart as the room reads them. XREAD replies go
// through the streams, their keys and every entry; range replies through the stream the first
// byte names; hash replies as user records and roster entries; every string as a camera
// picture. Whatever is accepted must keep the bounds the room relies on.
//
// Input: [stream byte][reply bytes...]. The stream byte picks the stream a bare range reply is
// read as (its kind and writer).

#include "sdk/roomwire/redislayout.h"
#include "sdk/roomwire/redismessages.h"
#include "sdk/roomwire/redisvideo.h"
#include "sdk/roomwire/roomrules.h"
#include "fuzzsupport.h"

#include <hiredis/hiredis.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace RoomWire;
using namespace RoomWire::RedisWire;

constexpr unsigned kRoom = 5107;

// The reply objects the reader builds, made as the protocol reader's own default ones are (so
// freeReplyObject frees them), with one bound of the harness's: no array of more than this
// many elements. An array header alone makes the reader allocate every element's slot, and
// this reader has no limit of its own; the client reads only its own server.
constexpr int kMaxElements = 1 << 14;

redisReply *attach(const redisReadTask *task, redisReply *r)
{
    if (task->parent) {
        auto *parent = static_cast<redisReply *>(task->parent->obj);
        parent->element[task->idx] = r;
    }
    return r;
}

redisReply *newReply(int type)
{
    auto *r = static_cast<redisReply *>(std::calloc(1, sizeof(redisReply)));
    if (r)
        r->type = type;
    return r;
}

void *createString(const redisReadTask *task, char *str, size_t len)
{
    redisReply *r = newReply(task->type);
    if (!r)
        return nullptr;
    r->str = static_cast<char *>(std::malloc(len + 1));
    if (!r->str) {
        std::free(r);
        return nullptr;
    }
    std::memcpy(r->str, str, len);
    r->str[len] = '\0';
    r->len = len;
    return attach(task, r);
}

void *createArray(const redisReadTask *task, int elements)
{
    if (elements < 0 || elements > kMaxElements)
        return nullptr;
    redisReply *r = newReply(REDIS_REPLY_ARRAY);
    if (!r)
        return nullptr;
    if (elements > 0) {
        r->element = static_cast<redisReply **>(std::calloc(size_t(elements), sizeof(redisReply *)));
        if (!r->element) {
            std::free(r);
            return nullptr;
        }
    }
    r->elements = size_t(elements);
    return attach(task, r);
}

void *createInteger(const redisReadTask *task, long long value)
{
    redisReply *r = newReply(REDIS_REPLY_INTEGER);
    if (!r)
        return nullptr;
    r->integer = value;
    return attach(task, r);
}

void *createNil(const redisReadTask *task)
{
    redisReply *r = newReply(REDIS_REPLY_NIL);
    return r ? attach(task, r) : nullptr;
}

void freeObject(void *reply)
{
    freeReplyObject(reply);
}

redisReplyObjectFunctions g_functions = {createString, createArray, createInteger, createNil,
                                         freeObject};

// What an accepted entry promises whoever applies it.
void checkEvent(const StreamName &stream, const Entry &entry, const Event &event)
{
    unsigned long long seq = 0;
    OV_FUZZ_CHECK(parseEntryId(entry.id, &seq) && seq == event.seq && seq > 0);
    OV_FUZZ_CHECK(RedisLayout::entryId(seq) == entry.id);
    switch (stream.kind) {
    case StreamKind::System:
        OV_FUZZ_CHECK(event.sender == 0);
        OV_FUZZ_CHECK(event.kind == Event::Admit || event.kind == Event::Seats
                      || event.kind == Event::RoomMode || event.kind == Event::ClassOver);
        OV_FUZZ_CHECK(event.kind != Event::Admit || event.uid != 0);
        OV_FUZZ_CHECK(event.seats >= 0);
        break;
    case StreamKind::KvOpen:
    case StreamKind::KvTeacher:
        OV_FUZZ_CHECK(event.sender == 0);
        OV_FUZZ_CHECK(event.kind == Event::KvSet || event.kind == Event::KvDelete);
        OV_FUZZ_CHECK(teacherSideKey(event.key)
                      == (stream.kind == StreamKind::KvTeacher));
        OV_FUZZ_CHECK(event.data.size() <= RedisLayout::kMaxValueBytes);
        OV_FUZZ_CHECK(event.kind == Event::KvSet || event.data.empty());
        break;
    case StreamKind::Messages:
        // The sender is the stream's writer, never a field of the entry.
        OV_FUZZ_CHECK(event.sender == stream.uid && event.sender != 0);
        OV_FUZZ_CHECK(event.kind != Event::Admit && event.kind != Event::Seats
                      && event.kind != Event::RoomMode && event.kind != Event::Record
                      && event.kind != Event::KvSet && event.kind != Event::KvDelete);
        OV_FUZZ_CHECK(event.priority <= 0xFF);
        OV_FUZZ_CHECK(event.kind != Event::State || event.uid != 0);
        OV_FUZZ_CHECK(event.pic <= 1);
        OV_FUZZ_CHECK(event.name.size() <= RedisLayout::kMaxNameBytes);
        OV_FUZZ_CHECK(event.data.size() <= RedisLayout::kMaxMessageBytes);
        OV_FUZZ_CHECK(event.kind != Event::Graph || !event.data.empty());
        break;
    case StreamKind::Records:
        OV_FUZZ_CHECK(event.sender == stream.uid && event.sender != 0);
        OV_FUZZ_CHECK(event.kind == Event::Record);
        OV_FUZZ_CHECK(!event.data.empty() && event.data.size() <= RedisLayout::kMaxRecordBytes);
        {
            uint64_t stroke = 0;
            if (inkStroke(event.data, event.sender, &stroke))
                OV_FUZZ_CHECK(strokeWriter(stroke) == event.sender);
            if (eraseStroke(event.data, &stroke) && strokeWriter(stroke) != event.sender)
                OV_FUZZ_CHECK(!mayEraseStroke(event.sender, 0, stroke));
        }
        break;
    case StreamKind::Video:
        OV_FUZZ_CHECK(false); // pictures are never room events
        break;
    }
}

void readEntriesAs(const StreamName &stream, const std::vector<Entry> &entries)
{
    for (const Entry &entry : entries) {
        Event event;
        Drop why = Drop::Count;
        if (parseEntry(stream, entry, &event, &why)) {
            OV_FUZZ_CHECK(why == Drop::None);
            checkEvent(stream, entry, event);
        } else {
            OV_FUZZ_CHECK(why != Drop::None && why != Drop::Count);
            OV_FUZZ_CHECK(std::strcmp(dropText(why), "?") != 0);
        }
        for (const auto &field : entry.fields) {
            VideoPacket packet;
            if (unpackVideo(field.second, &packet)) {
                OV_FUZZ_CHECK(packet.pic <= 1 && packet.width >= 2 && packet.height >= 2);
                OV_FUZZ_CHECK(packet.width <= kMaxVideoSide && packet.height <= kMaxVideoSide);
                OV_FUZZ_CHECK(!packet.payload.empty()
                              && packet.payload.size() <= kMaxVideoPayloadBytes);
                OV_FUZZ_CHECK(packet.payload.size() + kVideoHeaderBytes == field.second.size());
                VideoPacket again;
                OV_FUZZ_CHECK(unpackVideo(packVideo(packet), &again));
                OV_FUZZ_CHECK(again.pic == packet.pic && again.key == packet.key
                              && again.width == packet.width && again.height == packet.height
                              && again.sequence == packet.sequence && again.uid == packet.uid
                              && again.payload == packet.payload);
            }
        }
    }
}

// The key the layout gives a stream: a key the room accepts is exactly that one.
std::string keyOf(const StreamName &stream)
{
    switch (stream.kind) {
    case StreamKind::System: return RedisLayout::roomKey(kRoom, "sys");
    case StreamKind::KvOpen: return RedisLayout::roomKey(kRoom, "kvlog");
    case StreamKind::KvTeacher: return RedisLayout::roomKey(kRoom, "kvtlog");
    case StreamKind::Messages: return RedisLayout::messagesKey(kRoom, stream.uid);
    case StreamKind::Records: return RedisLayout::recordsKey(kRoom, stream.uid);
    case StreamKind::Video: return RedisLayout::videoKey(kRoom, stream.uid, stream.pic);
    }
    return std::string();
}

StreamName streamFromByte(uint8_t byte)
{
    static const StreamKind kinds[] = {StreamKind::System,   StreamKind::KvOpen,
                                       StreamKind::KvTeacher, StreamKind::Messages,
                                       StreamKind::Records,  StreamKind::Video};
    StreamName stream;
    stream.kind = kinds[(byte & 7) % 6];
    stream.uid = stream.kind == StreamKind::Messages || stream.kind == StreamKind::Records
                         || stream.kind == StreamKind::Video
                     ? 1u + (byte >> 3)
                     : 0u;
    stream.pic = stream.kind == StreamKind::Video ? (byte >> 7) : 0;
    return stream;
}

void readReply(const redisReply *reply, uint8_t streamByte)
{
    std::vector<StreamEntries> streams;
    Drop why = Drop::None;
    if (readStreams(reply, &streams, &why)) {
        for (const StreamEntries &s : streams) {
            StreamName name;
            if (!parseStreamKey(kRoom, s.key, &name))
                continue;
            OV_FUZZ_CHECK(keyOf(name) == s.key);
            OV_FUZZ_CHECK(name.kind == StreamKind::System || name.kind == StreamKind::KvOpen
                          || name.kind == StreamKind::KvTeacher || name.uid != 0);
            readEntriesAs(name, s.entries);
        }
    } else {
        OV_FUZZ_CHECK(why == Drop::WrongType && streams.empty());
    }

    std::vector<Entry> entries;
    if (readEntries(reply, &entries, &why))
        readEntriesAs(streamFromByte(streamByte), entries);
    else
        OV_FUZZ_CHECK(entries.empty());

    Fields fields;
    if (readFields(reply, &fields, &why)) {
        OV_FUZZ_CHECK(fields.size() * 2 == reply->elements);
        UserRecord user;
        if (parseUserRecord(fields, &user))
            OV_FUZZ_CHECK(user.name.size() <= RedisLayout::kMaxNameBytes);
        for (const auto &field : fields) {
            RosterEntry roster;
            if (parseRosterEntry(field.first, field.second, &roster))
                OV_FUZZ_CHECK(roster.uid != 0 && std::to_string(roster.uid).size() <= field.first.size());
        }
    } else {
        OV_FUZZ_CHECK(fields.empty());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    redisReader *reader = redisReaderCreateWithFunctions(&g_functions);
    if (!reader)
        std::abort();
    // A copy of exactly the bytes received: any read past them is caught.
    const std::vector<char> bytes(data + 1, data + size);
    if (redisReaderFeed(reader, bytes.data(), bytes.size()) == REDIS_OK) {
        for (;;) {
            void *reply = nullptr;
            if (redisReaderGetReply(reader, &reply) != REDIS_OK || !reply)
                break;
            readReply(static_cast<redisReply *>(reply), data[0]);
            freeReplyObject(reply);
        }
    }
    redisReaderFree(reader);
    return 0;
}
