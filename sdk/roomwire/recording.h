#pragma once

// The recording of a class: what the room keeps so that the class can be played back later
// (openReplay). Written by the in-process hub (and, over Redis, by a silent recorder
// participant), read by the replay player; the sandbox reads and writes the same files.
//
// Every number is little-endian. A file is one header followed by records.
//
// Header
//   offset  size  field
//   0       8     magic "RWREC\r\n\x1a"
//   8       2     version, 1
//   10      2     flags: bit 0 set when video records may follow; other bits 0
//   12      4     room id
//   16      8     start: milliseconds since 1970-01-01 UTC (signed)
//   24      2     n, the length of the course id (at most 255)
//   26      n     course id, UTF-8
//   26+n    4     CRC-32 (zlib's) of bytes 0 .. 25+n
//
// Record
//   0       4     p, the length of the payload (at most kMaxRecordPayload)
//   4       4     time: milliseconds since the start; never less than the record before
//   8       1     kind (RecordKind)
//   9       p     payload
//   9+p     4     CRC-32 of bytes 0 .. 8+p
//
// Payloads (texts UTF-8; "rest" runs to the end of the payload)
//   1  user joined      uid u32, state bits u32, identity u32, name length u16, name
//   2  user left        uid u32
//   3  user state       uid u32, bit u32 (one UserStateBit), set u8 (0 or 1)
//   4  room mode        room_mode u32, room_state u8
//   5  store set        key u32, value (rest)
//   6  store delete     key u32
//   7  whiteboard       sender uid u32, keep u8 (1: joins the board snapshot), record (rest)
//   8  control message  sender u32, receiver u32 (0 everybody), priority u8, text (rest)
//   9  public chat      sender u32, priority u8, text (rest)
//   10 class over       empty: the last record of a class that was ended
//   11 video picture    uid u32, picture id u8, width u16, height u16, then the Y, U and V
//                       planes, tightly packed (chroma planes (width+1)/2 x (height+1)/2)
// The state at the start (users already in the room, the room mode, the store and the kept
// whiteboard records) is written first, as records of time 0. A reader skips records of a
// kind it does not know.
//
// A reader refuses a file whose magic, version or header checksum is wrong. A record whose
// length runs past the end of the file or over kMaxRecordPayload, whose checksum is wrong or
// whose time goes backwards ends what is read: the records before it are the intact part.
//
// For a seek the player leaves erased strokes out of the board snapshot, so it knows two
// whiteboard record kinds: ink (byte 0 = 11, stroke serial u32 at byte 8; the writer is the
// record's sender) and erase (byte 0 = 12, 12 bytes, the stroke id serial << 32 | writer uid
// as u64 at byte 4). Both carry the board id as u16 at byte 2.

#include "sdk/roomwire/roomwire.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace RoomWire {
namespace Recording {

constexpr char kMagic[8] = {'R', 'W', 'R', 'E', 'C', '\r', '\n', '\x1a'};
constexpr uint16_t kVersion = 1;
constexpr uint16_t kFlagVideo = 1;
constexpr size_t kMaxCourseIdBytes = 255;
// The largest store value (1 MiB) with its key, and room to spare; a picture of 640 x 480
// fits too.
constexpr uint32_t kMaxRecordPayload = 1024 * 1024 + 64;
constexpr size_t kRecordOverhead = 4 + 4 + 1 + 4;
constexpr uint32_t kViewerUid = 88888888;

enum class Kind : uint8_t {
    UserJoined = 1,
    UserLeft = 2,
    UserState = 3,
    RoomMode = 4,
    StoreSet = 5,
    StoreDelete = 6,
    Whiteboard = 7,
    Control = 8,
    Chat = 9,
    ClassOver = 10,
    Video = 11,
};

struct Header {
    uint16_t version = kVersion;
    uint16_t flags = 0;
    uint32_t roomId = 0;
    int64_t startMs = 0;
    std::string courseId;
};

ROOMWIRE_EXPORT uint32_t crc32(const void *data, size_t length, uint32_t crc = 0);

// The header's bytes, checksum included.
ROOMWIRE_EXPORT std::string encodeHeader(const Header &header);
// Reads a header from the start of `bytes`; its size goes to `headerBytes`. False with the
// reason in `error` for a wrong magic, version, length or checksum.
ROOMWIRE_EXPORT bool decodeHeader(const char *bytes, size_t size, Header *out, size_t *headerBytes,
                  std::string *error);
// The header of the file at `path` (only its first bytes are read).
ROOMWIRE_EXPORT bool readHeader(const std::string &path, Header *out, std::string *error);

// One record's bytes, checksum included.
ROOMWIRE_EXPORT std::string encodeRecord(Kind kind, uint32_t timeMs, const std::string &payload);

// Payload builders, in the layouts above.
ROOMWIRE_EXPORT std::string userJoinedPayload(const UserInfo &user);
ROOMWIRE_EXPORT std::string uidPayload(uint32_t uid);
ROOMWIRE_EXPORT std::string userStatePayload(uint32_t uid, uint32_t bit, bool set);
ROOMWIRE_EXPORT std::string roomModePayload(uint32_t mode, uint8_t state);
ROOMWIRE_EXPORT std::string storeSetPayload(uint32_t key, const std::string &value);
ROOMWIRE_EXPORT std::string keyPayload(uint32_t key);
ROOMWIRE_EXPORT std::string whiteboardPayload(uint32_t sender, bool keep, const std::string &record);
ROOMWIRE_EXPORT std::string controlPayload(uint32_t sender, uint32_t receiver, uint8_t priority,
                           const std::string &text);
ROOMWIRE_EXPORT std::string chatPayload(uint32_t sender, uint8_t priority, const std::string &text);

// The functions and the writer above are exported for tests, benchmarks and tools; reading
// is the player's.

// Appends records to a new file, named `path` + ".part" while it is written and renamed to
// `path` by finish().
class ROOMWIRE_EXPORT Writer {
public:
    Writer() = default;
    ~Writer();
    Writer(const Writer &) = delete;
    Writer &operator=(const Writer &) = delete;

    bool open(const std::string &path, const Header &header, std::string *error);
    bool isOpen() const { return m_file != nullptr; }
    // Times below the last one written are raised to it.
    bool write(Kind kind, uint32_t timeMs, const std::string &payload);
    uint32_t lastTimeMs() const { return m_lastTimeMs; }
    // Closes and renames; false (the part file removed) when a write failed.
    bool finish(std::string *error);
    const std::string &path() const { return m_path; }

private:
    struct FileCloser {
        void operator()(std::FILE *file) const;
    };
    std::unique_ptr<std::FILE, FileCloser> m_file;
    std::string m_path;
    uint32_t m_lastTimeMs = 0;
    bool m_failed = false;
};

// One record of a loaded recording: its payload lies in the recording's bytes.
struct Entry {
    uint32_t timeMs = 0;
    Kind kind = Kind::UserJoined;
    uint32_t offset = 0;  // of the payload
    uint32_t length = 0;  // of the payload
};

struct Loaded {
    Header header;
    // Not zeroed first: every byte kept is read from the file.
    std::unique_ptr<char[]> bytes;
    size_t size = 0;
    std::vector<Entry> entries;
    uint32_t durationMs = 0;
    // False when reading stopped at a damaged record: entries hold the intact part.
    bool complete = true;
    std::string problem;

    const char *payload(const Entry &e) const { return bytes.get() + e.offset; }
};

// Reads and checks the whole file. Progress runs from 0 to 1000. Null, with the reason in
// `error`, when the file cannot be read, its header is bad, or `stop` was set meanwhile.
std::shared_ptr<const Loaded> load(const std::string &path,
                                   const std::function<void(unsigned)> &progress,
                                   const std::atomic<bool> *stop, std::string *error);

// The room as it stood at some time of a recording: what a late joiner would have been given.
struct RoomState {
    unsigned roomMode = 0;
    unsigned char roomState = 1;
    std::vector<UserInfo> users; // in the order they joined
    std::map<unsigned, std::string> store;
    // The kept whiteboard records, each where it lies in the recording's bytes.
    struct Kept {
        unsigned sender;
        const char *record;
        uint32_t length;
    };
    std::vector<Kept> keptRecords;
};

// Follows the records of a recording one by one and gives the room's state at that point,
// with erased strokes (and the erase records) left out of the kept records. An erase counts
// only when its sender wrote the stroke or teaches (a teacher or an assistant), as the boards
// apply it.
class StateBuilder {
public:
    // False for a payload that does not parse (nothing changes then). Kept whiteboard records
    // and store values are not copied: their payloads must outlive the builder (the player's
    // are the bytes of the loaded file), and a copy of the builder (a seek's checkpoint) copies
    // no text.
    bool apply(Kind kind, const char *payload, uint32_t length);
    RoomState state() const;
    // The user as the room knows it (after its last change), or a user with only the uid.
    UserInfo user(uint32_t uid) const;

private:
    struct Kept {
        unsigned sender;
        const char *record;
        uint32_t length;
    };
    struct Value {
        const char *data;
        uint32_t length;
    };

    RoomState m_state; // without its kept records and store, which are in m_kept and m_store
    std::vector<Kept> m_kept;
    size_t m_erases = 0; // kept erase records among them
    std::map<unsigned, Value> m_store;
    std::map<unsigned, unsigned> m_identities; // every uid seen, also after it left
};

// Reads the payloads of the layouts above; every read is checked against the length.
class PayloadReader {
public:
    PayloadReader(const char *data, uint32_t length) : m_data(data), m_length(length) {}
    bool u8(uint8_t *out);
    bool u16(uint16_t *out);
    bool u32(uint32_t *out);
    bool text(size_t length, std::string *out);
    std::string rest();
    bool atEnd() const { return m_at == m_length; }

private:
    const char *m_data;
    uint32_t m_length;
    uint32_t m_at = 0;
};

} // namespace Recording
} // namespace RoomWire
