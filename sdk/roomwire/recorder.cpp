/*
 * Turns the events of one room into timed records and holds the process-wide settings for where,
 * how long and by which clock to record. One mutex guards those settings, and a value set in code
 * wins over a configured one. start() writes the room as it stands, so a replay needs nothing from
 * before; each event method then packs its payload and hands it to write(), which adds the time
 * since the start. finish() has to be called to keep the file: a recorder destroyed without it
 * deletes its partial file.
 */
#include "sdk/roomwire/recorder.h"

#include "sdk/roomwire/hub.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <mutex>

namespace RoomWire {

namespace {

std::string trimmedText(const std::string &text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return std::string();
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

std::string folderOfProgram()
{
    char path[4096];
    // readlink adds no terminating zero, so the string below is built from the returned length.
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return ".";
    std::string text(path, size_t(n));
    const auto slash = text.rfind('/');
    // A program directly in the root gives an empty folder, and appending "/config" still makes a
    // valid path.
    return slash == std::string::npos ? "." : text.substr(0, slash);
}

// A key of the environment, else of the "config" file next to the program.
std::string configured(const char *key)
{
    // A variable that is set but empty counts as an answer, so the file is not consulted then.
    if (const char *env = std::getenv(key))
        return env;
    std::ifstream file(folderOfProgram() + "/config");
    std::string line;
    while (std::getline(file, line)) {
        if (trimmedText(line).rfind("//", 0) == 0)
            continue;
        // Splits at the first '=', so a value may contain more of them: "a = b=c" gives key "a"
        // and value "b=c". The first matching line wins.
        const auto equals = line.find('=');
        if (equals != std::string::npos && trimmedText(line.substr(0, equals)) == key)
            return trimmedText(line.substr(equals + 1));
    }
    return std::string();
}

constexpr std::chrono::seconds kDefaultIdle{300};

// The two flags tell "set in code" from "not set", so that an empty folder or a zero idle time can
// be set on purpose. An empty clock stands for the system clock.
struct Settings {
    std::mutex mutex;
    bool folderSet = false;
    std::string folder;
    bool idleSet = false;
    std::chrono::milliseconds idle{kDefaultIdle};
    RoomRecorder::Clock clock;
};

Settings &settings()
{
    static Settings s;
    return s;
}

int64_t systemMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

} // namespace

namespace RecorderSettings {

std::string folder()
{
    Settings &s = settings();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.folderSet ? s.folder : configured("ROOMWIRE_RECORDINGS");
}

void setFolder(const std::string &folder)
{
    Settings &s = settings();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.folderSet = true;
    s.folder = folder;
}

std::chrono::milliseconds idleTimeout()
{
    Settings &s = settings();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.idleSet)
        return s.idle;
    const std::string text = configured("ROOMWIRE_RECORD_IDLE_SECONDS");
    char *end = nullptr;
    // "120" gives 120 seconds and "0" gives zero. "120s" leaves end at the 's', and like empty or
    // negative text it falls back to the default.
    const long seconds = text.empty() ? -1 : std::strtol(text.c_str(), &end, 10);
    if (seconds >= 0 && end && *end == '\0')
        return std::chrono::seconds(seconds);
    return kDefaultIdle;
}

void setIdleTimeout(std::chrono::milliseconds timeout)
{
    Settings &s = settings();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.idleSet = true;
    s.idle = std::max(std::chrono::milliseconds(0), timeout);
}

RoomRecorder::Clock clock()
{
    Settings &s = settings();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.clock ? s.clock : RoomRecorder::Clock(systemMs);
}

void setClock(RoomRecorder::Clock clock)
{
    Settings &s = settings();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.clock = std::move(clock);
}

bool ticketWantsRecording(const std::string &ticket)
{
    if (ticket.find("isrecord=1") != std::string::npos)
        return true;
    // The sandbox's tickets are compact JSON; a value of 1 (and not 10, 11 …) asks for it.
    const std::string key = "\"isrecord\":";
    // Looks at every occurrence, so an earlier "isrecord":0 does not hide a later 1.
    for (size_t at = ticket.find(key); at != std::string::npos; at = ticket.find(key, at + 1)) {
        size_t v = at + key.size();
        while (v < ticket.size() && ticket[v] == ' ')
            ++v;
        // The character after the 1 decides: "isrecord":1} matches, "isrecord":10 does not.
        if (v < ticket.size() && ticket[v] == '1'
            && (v + 1 == ticket.size() || ticket[v + 1] == ',' || ticket[v + 1] == '}'
                || ticket[v + 1] == ' '))
            return true;
    }
    return false;
}

void reset()
{
    Settings &s = settings();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.folderSet = false;
    s.folder.clear();
    s.idleSet = false;
    s.idle = kDefaultIdle;
    s.clock = nullptr;
}

} // namespace RecorderSettings

std::unique_ptr<RoomRecorder> RoomRecorder::open(unsigned roomId, const std::string &courseId,
                                                 const std::string &folder, Clock clock, std::string *error)
{
    std::unique_ptr<RoomRecorder> recorder(new RoomRecorder);
    recorder->m_clock = clock ? std::move(clock) : Clock(systemMs);
    // The clock is read once for the start, so that the header, the file name and the record
    // offsets agree.
    recorder->m_startMs = recorder->m_clock();
    Recording::Header header;
    header.roomId = roomId;
    header.startMs = recorder->m_startMs;
    header.courseId = courseId;
    const std::string path = folder + "/room" + std::to_string(roomId) + "-"
                             + std::to_string(recorder->m_startMs) + ".rec";
    if (!recorder->m_writer.open(path, header, error))
        return nullptr;
    return recorder;
}

std::unique_ptr<RoomRecorder> RoomRecorder::start(const Room &room, const std::string &folder,
                                                  Clock clock, std::string *error)
{
    std::unique_ptr<RoomRecorder> recorder = open(room.id, room.courseKey, folder, std::move(clock), error);
    if (!recorder)
        return nullptr;
    for (const Participant &p : room.users)
        recorder->userJoined(p.info);
    // Mode 0 with state 1 is left out, so a replay has to begin with those same values.
    if (room.mode != 0 || room.state != 1)
        recorder->roomMode(room.mode, room.state);
    for (const auto &entry : room.store)
        recorder->storeSet(entry.first, entry.second);
    for (const auto &kept : room.keptRecords)
        recorder->whiteboard(kept.first, true, kept.second);
    return recorder;
}

RoomRecorder::~RoomRecorder() = default;

void RoomRecorder::write(Recording::Kind kind, const std::string &payload)
{
    // An oversized payload is dropped here by itself. Passed on, the writer would refuse it and
    // the failure flag would end the whole recording.
    if (m_writeFailed || payload.size() > Recording::kMaxRecordPayload)
        return;
    // A clock set back before the start gives 0, and past UINT32_MAX milliseconds (about 49.7
    // days) the offset stays at that maximum.
    const int64_t offset = std::max<int64_t>(0, m_clock() - m_startMs);
    if (!m_writer.write(kind, uint32_t(std::min<int64_t>(offset, UINT32_MAX)), payload))
        m_writeFailed = true;
}

void RoomRecorder::userJoined(const UserInfo &user)
{
    write(Recording::Kind::UserJoined, Recording::userJoinedPayload(user));
}

void RoomRecorder::userLeft(unsigned uid)
{
    write(Recording::Kind::UserLeft, Recording::uidPayload(uid));
}

void RoomRecorder::userState(unsigned uid, unsigned bit, bool set)
{
    write(Recording::Kind::UserState, Recording::userStatePayload(uid, bit, set));
}

void RoomRecorder::roomMode(unsigned mode, unsigned char state)
{
    write(Recording::Kind::RoomMode, Recording::roomModePayload(mode, state));
}

void RoomRecorder::storeSet(unsigned key, const std::string &value)
{
    write(Recording::Kind::StoreSet, Recording::storeSetPayload(key, value));
}

void RoomRecorder::storeDelete(unsigned key)
{
    write(Recording::Kind::StoreDelete, Recording::keyPayload(key));
}

void RoomRecorder::whiteboard(unsigned sender, bool keep, const std::string &record)
{
    write(Recording::Kind::Whiteboard, Recording::whiteboardPayload(sender, keep, record));
}

void RoomRecorder::control(unsigned sender, unsigned receiver, unsigned char priority,
                           const std::string &text)
{
    write(Recording::Kind::Control, Recording::controlPayload(sender, receiver, priority, text));
}

void RoomRecorder::chat(unsigned sender, unsigned receiver, unsigned char priority,
                        const std::string &text)
{
    if (receiver == 0)
        write(Recording::Kind::Chat, Recording::chatPayload(sender, priority, text));
}

void RoomRecorder::classOver()
{
    // The kind and time say it all, so the payload is empty. The file stays open until finish().
    write(Recording::Kind::ClassOver, std::string());
}

std::string RoomRecorder::finish(std::string *error)
{
    // The writer remembers its own failures, so m_writeFailed is not asked. A second call returns
    // an empty path and leaves `error` as it was.
    return m_writer.finish(error) ? m_writer.path() : std::string();
}

bool RoomRecorder::emptySince(std::chrono::steady_clock::time_point *since) const
{
    if (m_empty && since)
        *since = m_emptySince;
    return m_empty;
}

void RoomRecorder::setEmpty(bool empty)
{
    // Only the change to empty takes the time. Repeated calls with true keep the first moment,
    // otherwise the idle time would start over with each call.
    if (empty && !m_empty)
        m_emptySince = std::chrono::steady_clock::now();
    m_empty = empty;
}

} // namespace RoomWire
