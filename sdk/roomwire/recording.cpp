/*
 * Defines the byte format of a room recording, writes and loads such files, and rebuilds the state
 * of the room from their records. Integers are little-endian, and the header and each record end
 * in a CRC-32 of their own bytes, so that loading can tell where a damaged file stops being
 * usable. Writer fills a ".part" file that gets its final name in finish(). load() reads the file
 * into one buffer and indexes the records; StateBuilder takes them in file order through apply(),
 * and state() may be called between any two. The builder keeps pointers into the payloads, so
 * their buffer must outlive it.
 */
#include "sdk/roomwire/recording.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

namespace RoomWire {
namespace Recording {

namespace {

// Magic 8, version 2, flags 2, room id 4, start time 8 and course id length 2 bytes. The course id
// and a 4-byte checksum follow.
constexpr size_t kFixedHeaderBytes = 26;
constexpr size_t kReadChunk = 1024 * 1024;

constexpr uint8_t kInkKind = 11;
constexpr uint8_t kEraseKind = 12;
// Both minimums cover the last byte strokeOf reads, which is byte 11 in either kind of record.
constexpr size_t kInkMinBytes = 12;
constexpr size_t kEraseBytes = 12;

void put8(std::string &out, uint8_t v)
{
    out.push_back(char(v));
}

// Shifting makes the byte order independent of the machine: 0x1234 is written as 34 12.
void put16(std::string &out, uint16_t v)
{
    out.push_back(char(v & 0xFF));
    out.push_back(char(v >> 8));
}

void put32(std::string &out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(char((v >> (8 * i)) & 0xFF));
}

void put64(std::string &out, uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        out.push_back(char((v >> (8 * i)) & 0xFF));
}

uint16_t get16(const char *b)
{
    // The casts to uint8_t matter where char is signed: a byte of 0xFF would otherwise become -1
    // and set all the higher bits.
    return uint16_t(uint8_t(b[0]) | (uint16_t(uint8_t(b[1])) << 8));
}

uint32_t get32(const char *b)
{
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= uint32_t(uint8_t(b[i])) << (8 * i);
    return v;
}

uint64_t get64(const char *b)
{
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
        v |= uint64_t(uint8_t(b[i])) << (8 * i);
    return v;
}

bool isTeaching(unsigned identity)
{
    return identity == kIdentityTeacher || identity == kIdentityAssistant;
}

// (board id, stroke id) of an ink or erase record; false for other records.
bool strokeOf(const char *record, size_t size, unsigned sender, std::pair<uint16_t, uint64_t> *out,
              bool *erase)
{
    if (size == 0)
        return false;
    const auto kind = uint8_t(record[0]);
    if (kind == kInkKind && size >= kInkMinBytes) {
        // Ink carries just a serial, and the sender completes the id: serial 5 from user 7 gives
        // 0x0000000500000007.
        const uint64_t serial = get32(record + 8);
        *out = {get16(record + 2), (serial << 32) | sender};
        *erase = false;
        return true;
    }
    // An erase record carries the full id of its target, whose low half is the uid of the stroke's
    // writer. That may be someone other than the sender.
    if (kind == kEraseKind && size >= kEraseBytes) {
        *out = {get16(record + 2), get64(record + 4)};
        *erase = true;
        return true;
    }
    return false;
}

} // namespace

// The result can be passed back as `crc` to continue over a further stretch of data; a length of 0
// returns `crc` unchanged.
uint32_t crc32(const void *data, size_t length, uint32_t crc)
{
    const auto *bytes = static_cast<const Bytef *>(data);
    // zlib takes lengths as uInt: feed very large buffers in parts.
    while (length > 0) {
        const auto part = uInt(std::min<size_t>(length, 1u << 30));
        // The leading :: selects zlib's function; without it the name would mean this one.
        crc = uint32_t(::crc32(crc, bytes, part));
        bytes += part;
        length -= part;
    }
    return crc;
}

std::string encodeHeader(const Header &header)
{
    std::string out(kMagic, sizeof kMagic);
    put16(out, header.version);
    put16(out, header.flags);
    put32(out, header.roomId);
    put64(out, uint64_t(header.startMs));
    // Cut to the limit that decodeHeader enforces, and before the length is written, so that
    // length and text agree. An id of 4 bytes makes a header of 26 + 4 + 4 = 34 bytes.
    const std::string id = header.courseId.substr(0, kMaxCourseIdBytes);
    put16(out, uint16_t(id.size()));
    out += id;
    // Covers everything written so far, so a new field has to go in before this line.
    put32(out, crc32(out.data(), out.size()));
    return out;
}

// `size` may reach past the header, and `headerBytes` then tells where the first record starts. On
// failure neither `out` nor `headerBytes` is touched.
bool decodeHeader(const char *bytes, size_t size, Header *out, size_t *headerBytes,
                  std::string *error)
{
    auto fail = [error](const char *why) {
        if (error)
            *error = why;
        return false;
    };
    // 30 bytes is a header with an empty course id. This makes the fixed fields below readable
    // without further checks.
    if (size < kFixedHeaderBytes + 4)
        return fail("shorter than a header");
    if (std::memcmp(bytes, kMagic, sizeof kMagic) != 0)
        return fail("not a recording (wrong magic)");
    Header h;
    h.version = get16(bytes + 8);
    // Checked before the remaining fields, because their places are known for this version only.
    if (h.version != kVersion)
        return fail("unknown version");
    h.flags = get16(bytes + 10);
    h.roomId = get32(bytes + 12);
    h.startMs = int64_t(get64(bytes + 16));
    const size_t idBytes = get16(bytes + 24);
    // This limit also guarantees that a buffer for the largest header, as readHeader and load use,
    // holds any header accepted here.
    if (idBytes > kMaxCourseIdBytes)
        return fail("course id too long");
    const size_t total = kFixedHeaderBytes + idBytes + 4;
    if (size < total)
        return fail("header cut short");
    if (get32(bytes + kFixedHeaderBytes + idBytes) != crc32(bytes, kFixedHeaderBytes + idBytes))
        return fail("header checksum wrong");
    h.courseId.assign(bytes + kFixedHeaderBytes, idBytes);
    if (out)
        *out = h;
    if (headerBytes)
        *headerBytes = total;
    return true;
}

bool readHeader(const std::string &path, Header *out, std::string *error)
{
    std::FILE *file = std::fopen(path.c_str(), "rb");
    if (!file) {
        if (error)
            *error = std::string("cannot open: ") + std::strerror(errno);
        return false;
    }
    char buffer[kFixedHeaderBytes + kMaxCourseIdBytes + 4];
    // A file shorter than the buffer is normal; decodeHeader judges by the bytes actually read.
    // Records are not looked at.
    const size_t got = std::fread(buffer, 1, sizeof buffer, file);
    std::fclose(file);
    return decodeHeader(buffer, got, out, nullptr, error);
}

// The length field counts the payload alone. A payload of 5 bytes makes a record of 18: length 4,
// time 4, kind 1, payload 5, checksum 4.
std::string encodeRecord(Kind kind, uint32_t timeMs, const std::string &payload)
{
    std::string out;
    out.reserve(kRecordOverhead + payload.size());
    put32(out, uint32_t(payload.size()));
    put32(out, timeMs);
    put8(out, uint8_t(kind));
    out += payload;
    put32(out, crc32(out.data(), out.size()));
    return out;
}

std::string userJoinedPayload(const UserInfo &user)
{
    std::string out;
    put32(out, user.uid);
    put32(out, user.state);
    put32(out, user.identity);
    // The name has a 16-bit length in front, so it is cut to 65535 bytes to fit.
    const std::string name = user.name.substr(0, 0xFFFF);
    put16(out, uint16_t(name.size()));
    out += name;
    return out;
}

std::string uidPayload(uint32_t uid)
{
    std::string out;
    put32(out, uid);
    return out;
}

std::string userStatePayload(uint32_t uid, uint32_t bit, bool set)
{
    std::string out;
    put32(out, uid);
    put32(out, bit);
    put8(out, set ? 1 : 0);
    return out;
}

std::string roomModePayload(uint32_t mode, uint8_t state)
{
    std::string out;
    put32(out, mode);
    put8(out, state);
    return out;
}

// The value has no length of its own: it runs to the end of the payload, as the record or text
// does in the payloads below.
std::string storeSetPayload(uint32_t key, const std::string &value)
{
    std::string out;
    put32(out, key);
    out += value;
    return out;
}

std::string keyPayload(uint32_t key)
{
    return uidPayload(key);
}

std::string whiteboardPayload(uint32_t sender, bool keep, const std::string &record)
{
    std::string out;
    put32(out, sender);
    // Sender and flag take 5 bytes, and StateBuilder::apply relies on the record starting right
    // there.
    put8(out, keep ? 1 : 0);
    out += record;
    return out;
}

std::string controlPayload(uint32_t sender, uint32_t receiver, uint8_t priority,
                           const std::string &text)
{
    std::string out;
    put32(out, sender);
    put32(out, receiver);
    put8(out, priority);
    out += text;
    return out;
}

std::string chatPayload(uint32_t sender, uint8_t priority, const std::string &text)
{
    std::string out;
    put32(out, sender);
    put8(out, priority);
    out += text;
    return out;
}

// --- writer ------------------------------------------------------------------------------------

void Writer::FileCloser::operator()(std::FILE *file) const
{
    if (file)
        std::fclose(file);
}

Writer::~Writer()
{
    // A file that is still open was not finished, so its part file goes too. finish() releases
    // m_file, which keeps this from touching its result.
    if (m_file) {
        m_file.reset();
        std::remove((m_path + ".part").c_str());
    }
}

bool Writer::open(const std::string &path, const Header &header, std::string *error)
{
    m_path = path;
    m_lastTimeMs = 0;
    m_failed = false;
    m_file.reset(std::fopen((path + ".part").c_str(), "wb"));
    if (!m_file) {
        if (error)
            *error = std::string("cannot create: ") + std::strerror(errno);
        return false;
    }
    const std::string bytes = encodeHeader(header);
    if (std::fwrite(bytes.data(), 1, bytes.size(), m_file.get()) != bytes.size()) {
        // The file stays open but marked as failed: write() then refuses, and finish() or the
        // destructor removes the part file.
        m_failed = true;
        if (error)
            *error = "cannot write the header";
        return false;
    }
    return true;
}

bool Writer::write(Kind kind, uint32_t timeMs, const std::string &payload)
{
    // An oversized payload is refused without marking the file as failed, since nothing of it was
    // written. In the file it would make load() stop there.
    if (!m_file || m_failed || payload.size() > kMaxRecordPayload)
        return false;
    // Times must not go back, because load() stops at a record earlier than the one before it.
    // Times 500, 300, 700 are written as 500, 500, 700.
    m_lastTimeMs = std::max(m_lastTimeMs, timeMs);
    const std::string bytes = encodeRecord(kind, m_lastTimeMs, payload);
    if (std::fwrite(bytes.data(), 1, bytes.size(), m_file.get()) != bytes.size()) {
        // The file may now end in the middle of a record, and load() could not read past that
        // point, so later writes are refused.
        m_failed = true;
        return false;
    }
    return true;
}

bool Writer::finish(std::string *error)
{
    if (!m_file)
        return false;
    // fwrite may have left data in the buffer, so a full disk can show up only at this flush.
    const bool flushed = std::fflush(m_file.get()) == 0;
    m_file.reset();
    const std::string part = m_path + ".part";
    if (m_failed || !flushed) {
        std::remove(part.c_str());
        if (error)
            *error = "a write failed";
        return false;
    }
    // The final name appears only after all writes and the flush succeeded. A part file that
    // cannot be renamed is removed.
    if (std::rename(part.c_str(), m_path.c_str()) != 0) {
        if (error)
            *error = std::string("cannot rename: ") + std::strerror(errno);
        std::remove(part.c_str());
        return false;
    }
    return true;
}

// --- reading -----------------------------------------------------------------------------------

std::shared_ptr<const Loaded> load(const std::string &path,
                                   const std::function<void(unsigned)> &progress,
                                   const std::atomic<bool> *stop, std::string *error)
{
    // nullptr converts to an empty shared_ptr, so each failure below can be a single return.
    auto fail = [error](const std::string &why) {
        if (error)
            *error = why;
        return nullptr;
    };
    struct Closer {
        void operator()(std::FILE *f) const { std::fclose(f); }
    };
    std::unique_ptr<std::FILE, Closer> file(std::fopen(path.c_str(), "rb"));
    if (!file)
        return fail(std::string("cannot open: ") + std::strerror(errno));
    if (std::fseek(file.get(), 0, SEEK_END) != 0)
        return fail("cannot seek");
    const long size = std::ftell(file.get());
    std::rewind(file.get());
    // Entry offsets have 32 bits, so a larger file could not be indexed.
    if (size < 0 || uint64_t(size) > UINT32_MAX)
        return fail("size unknown or over 4 GiB");

    // The header is checked before the file is read into memory.
    char head[kFixedHeaderBytes + kMaxCourseIdBytes + 4];
    const size_t headGot = std::fread(head, 1, sizeof head, file.get());
    auto loaded = std::make_shared<Loaded>();
    size_t at = 0;
    std::string why;
    // Leaves `at` just behind the header, where the record loop below starts.
    if (!decodeHeader(head, headGot, &loaded->header, &at, &why))
        return fail(why);
    std::rewind(file.get());

    if (progress)
        progress(0);
    loaded->bytes.reset(new char[size_t(size)]);
    size_t read = 0;
    unsigned reported = 0;
    while (read < size_t(size)) {
        // Looked at once per chunk, so a stop takes effect after at most 1 MiB more. The record
        // check further down does not look at it.
        if (stop && stop->load())
            return fail("stopped");
        const size_t want = std::min(kReadChunk, size_t(size) - read);
        const size_t got = std::fread(loaded->bytes.get() + read, 1, want, file.get());
        if (got == 0)
            break;
        read += got;
        // Reading is most of the work; checking the records is the last tenth.
        const unsigned now = unsigned(uint64_t(read) * 900 / uint64_t(size));
        // Progress counts in thousandths and is reported in steps of at least 100. In a 10 MiB
        // file each chunk adds 90, so the calls come at 180, 360, 540, 720 and 900.
        if (progress && now >= reported + 100) {
            reported = now;
            progress(now);
        }
    }
    loaded->size = read;

    const char *bytes = loaded->bytes.get();
    const size_t total = loaded->size;
    uint32_t lastTime = 0;
    // A rough guess at the number of records; a wrong one costs memory or reallocation, not
    // correctness.
    loaded->entries.reserve(total / 48);
    // Damage does not fail the load: the records before it are kept and `problem` names the byte.
    // The loop must end there, because the place of the next record follows from the length of
    // this one.
    while (at < total) {
        if (total - at < kRecordOverhead) {
            loaded->complete = false;
            loaded->problem = "a record cut short at byte " + std::to_string(at);
            break;
        }
        const uint32_t length = get32(bytes + at);
        if (length > kMaxRecordPayload) {
            loaded->complete = false;
            loaded->problem = "a record over the maximum length at byte " + std::to_string(at);
            break;
        }
        // The first check in the loop keeps this subtraction from wrapping. With 20 bytes left and
        // 13 of overhead, a length of 7 fits and 8 does not.
        if (length > total - at - kRecordOverhead) {
            loaded->complete = false;
            loaded->problem = "a record past the end at byte " + std::to_string(at);
            break;
        }
        const uint32_t time = get32(bytes + at + 4);
        // Length, time and kind are 9 bytes; the checksum stands right behind the payload.
        const size_t body = 9 + size_t(length);
        if (get32(bytes + at + body) != crc32(bytes + at, body)) {
            loaded->complete = false;
            loaded->problem = "a record checksum wrong at byte " + std::to_string(at);
            break;
        }
        // Equal times are allowed, so the entries end up sorted by time with ties in file order.
        if (time < lastTime) {
            loaded->complete = false;
            loaded->problem = "a record out of time order at byte " + std::to_string(at);
            break;
        }
        lastTime = time;
        Entry e;
        e.timeMs = time;
        // Kinds unknown to this code are kept as they are; StateBuilder::apply passes over them.
        e.kind = Kind(uint8_t(bytes[at + 8]));
        e.offset = uint32_t(at + 9);
        e.length = length;
        loaded->entries.push_back(e);
        at += body + 4;
    }
    loaded->durationMs = lastTime;
    if (progress)
        progress(1000);
    return loaded;
}

// --- payload reader ----------------------------------------------------------------------------

bool PayloadReader::u8(uint8_t *out)
{
    // m_at does not pass m_length, so the subtraction cannot wrap. A failed read leaves both the
    // position and `out` unchanged, here and in the readers below.
    if (m_length - m_at < 1)
        return false;
    *out = uint8_t(m_data[m_at]);
    m_at += 1;
    return true;
}

bool PayloadReader::u16(uint16_t *out)
{
    if (m_length - m_at < 2)
        return false;
    *out = get16(m_data + m_at);
    m_at += 2;
    return true;
}

bool PayloadReader::u32(uint32_t *out)
{
    if (m_length - m_at < 4)
        return false;
    *out = get32(m_data + m_at);
    m_at += 4;
    return true;
}

bool PayloadReader::text(size_t length, std::string *out)
{
    if (m_length - m_at < length)
        return false;
    out->assign(m_data + m_at, length);
    m_at += uint32_t(length);
    return true;
}

std::string PayloadReader::rest()
{
    std::string out(m_data + m_at, m_length - m_at);
    m_at = m_length;
    return out;
}

// --- state at a time ---------------------------------------------------------------------------

bool StateBuilder::apply(Kind kind, const char *payload, uint32_t length)
{
    // Each case reads its fields into locals first, so a payload that is too short returns false
    // without changing the state.
    PayloadReader r(payload, length);
    switch (kind) {
    case Kind::UserJoined: {
        UserInfo user;
        uint16_t nameBytes = 0;
        if (!r.u32(&user.uid) || !r.u32(&user.state) || !r.u32(&user.identity) || !r.u16(&nameBytes)
            || !r.text(nameBytes, &user.name))
            return false;
        // Kept when the user leaves, since state() still has to judge the erasures of a teacher
        // who is gone.
        m_identities[user.uid] = user.identity;
        auto &users = m_state.users;
        auto it = std::find_if(users.begin(), users.end(),
                               [&](const UserInfo &u) { return u.uid == user.uid; });
        // A repeated join replaces the entry in place, so a uid appears once and the order of
        // users is kept.
        if (it != users.end())
            *it = user;
        else
            users.push_back(user);
        return true;
    }
    case Kind::UserLeft: {
        uint32_t uid = 0;
        if (!r.u32(&uid))
            return false;
        auto &users = m_state.users;
        users.erase(std::remove_if(users.begin(), users.end(),
                                   [uid](const UserInfo &u) { return u.uid == uid; }),
                    users.end());
        return true;
    }
    case Kind::UserState: {
        uint32_t uid = 0, bit = 0;
        uint8_t set = 0;
        if (!r.u32(&uid) || !r.u32(&bit) || !r.u8(&set))
            return false;
        // `bit` is a mask: clearing 4 in a state of 5 leaves 1. A uid that is not in the room
        // changes nothing.
        for (UserInfo &u : m_state.users) {
            if (u.uid == uid)
                u.state = set ? (u.state | bit) : (u.state & ~bit);
        }
        return true;
    }
    case Kind::RoomMode: {
        uint32_t mode = 0;
        uint8_t state = 0;
        if (!r.u32(&mode) || !r.u8(&state))
            return false;
        m_state.roomMode = mode;
        m_state.roomState = state;
        return true;
    }
    case Kind::StoreSet: {
        uint32_t key = 0;
        // Passing this check means at least 4 bytes, so the length below cannot wrap.
        if (!r.u32(&key))
            return false;
        // The value is the rest of the payload, after the key.
        m_store[key] = {payload + 4, length - 4};
        return true;
    }
    case Kind::StoreDelete: {
        uint32_t key = 0;
        if (!r.u32(&key))
            return false;
        m_store.erase(key);
        return true;
    }
    case Kind::Whiteboard: {
        uint32_t sender = 0;
        uint8_t keep = 0;
        if (!r.u32(&sender) || !r.u8(&keep))
            return false;
        // The record is the rest of the payload, after sender and keep.
        if (keep == 1) {
            // Points into the payload instead of copying it. Records sent without keep leave no
            // trace in the state.
            m_kept.push_back({sender, payload + 5, length - 5});
            // Just counts that erasures exist; whether one is valid and permitted is decided in
            // state().
            if (length > 5 && uint8_t(payload[5]) == kEraseKind)
                ++m_erases;
        }
        return true;
    }
    default:
        // Chat, control and class-over records change nothing in the state and still count as
        // applied.
        return true;
    }
}

RoomState StateBuilder::state() const
{
    RoomState out;
    out.roomMode = m_state.roomMode;
    out.roomState = m_state.roomState;
    out.users = m_state.users;
    for (const auto &entry : m_store)
        out.store.emplace_hint(out.store.end(), entry.first, std::string(entry.second.data, entry.second.length));

    out.keptRecords.reserve(m_kept.size());
    if (m_erases == 0) {
        // Nothing erased: every kept record, without looking into them.
        for (const Kept &kept : m_kept)
            out.keptRecords.push_back({kept.sender, kept.record, kept.length});
        return out;
    }
    // Erasures are collected before any record is copied, so a stroke is dropped wherever its ink
    // stands among the kept records.
    std::set<std::pair<uint16_t, uint64_t>> erased;
    std::pair<uint16_t, uint64_t> stroke;
    bool erase = false;
    for (const Kept &kept : m_kept) {
        if (!strokeOf(kept.record, kept.length, kept.sender, &stroke, &erase) || !erase)
            continue;
        const auto writer = uint32_t(stroke.second & 0xFFFFFFFFu);
        auto identity = m_identities.find(kept.sender);
        // Writers may erase their own strokes, and teachers and assistants those of others. A
        // stroke of user 7 goes when 7 or a teacher erases it, but stays when student 9 tries.
        if (kept.sender == writer
            || (identity != m_identities.end() && isTeaching(identity->second)))
            erased.insert(stroke);
    }
    for (const Kept &kept : m_kept) {
        // Leaves out every well-formed erase record, permitted or not, along with the erased ink.
        // Records of other kinds pass through in their order.
        if (strokeOf(kept.record, kept.length, kept.sender, &stroke, &erase)
            && (erase || (!erased.empty() && erased.count(stroke))))
            continue;
        out.keptRecords.push_back({kept.sender, kept.record, kept.length});
    }
    return out;
}

UserInfo StateBuilder::user(uint32_t uid) const
{
    for (const UserInfo &u : m_state.users) {
        if (u.uid == uid)
            return u;
    }
    // Someone who has left or never joined still gets an answer, with just the uid filled in.
    UserInfo u;
    u.uid = uid;
    return u;
}

} // namespace Recording
} // namespace RoomWire
