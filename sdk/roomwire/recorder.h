#pragma once

// Writes the recording of one room (recording.h) while its class runs. The in-process hub
// keeps one per recorded room and calls it, with the hub mutex held, for everything the room
// hands its participants; it sends nothing and is in no user list.
//
// Where recordings go: Control::setRecordingFolder, else ROOMWIRE_RECORDINGS from the
// environment or the "config" file next to the program. Without a folder nothing is recorded.
// A room is recorded when its admission ticket says so ("isrecord":1 in the ticket's JSON, or
// isrecord=1), from the first such join until the class is over (Control::endClass) or until
// the room has stayed without participants for the idle time (ROOMWIRE_RECORD_IDLE_SECONDS,
// 300 by default; Control::setRecordingIdleTimeout). A finished file is named
// "room<room id>-<start ms>.rec" (written as ".part" until then).

#include "sdk/roomwire/recording.h"
#include "sdk/roomwire/roomwire.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace RoomWire {

struct Room;

class RoomRecorder {
public:
    using Clock = std::function<int64_t()>; // milliseconds since 1970-01-01 UTC

    // Opens the file and writes the room as it stands (users, mode, store, kept records);
    // null with the reason in `error` when the file cannot be made.
    static std::unique_ptr<RoomRecorder> start(const Room &room, const std::string &folder,
                                               Clock clock, std::string *error);
    // Opens the file of a room whose state at the start the caller writes itself.
    static std::unique_ptr<RoomRecorder> open(unsigned roomId, const std::string &courseId,
                                              const std::string &folder, Clock clock, std::string *error);
    ~RoomRecorder();

    void userJoined(const UserInfo &user);
    void userLeft(unsigned uid);
    void userState(unsigned uid, unsigned bit, bool set);
    void roomMode(unsigned mode, unsigned char state);
    void storeSet(unsigned key, const std::string &value);
    void storeDelete(unsigned key);
    void whiteboard(unsigned sender, bool keep, const std::string &record);
    void control(unsigned sender, unsigned receiver, unsigned char priority, const std::string &text);
    // Only chat to everybody is kept.
    void chat(unsigned sender, unsigned receiver, unsigned char priority, const std::string &text);
    // Writes the class-over record.
    void classOver();
    // Closes the file and gives it its final name; the path, or empty (with `error`) when the
    // recording could not be kept.
    std::string finish(std::string *error);

    const std::string &path() const { return m_writer.path(); }

    // The room stays empty: since when (steady clock), or none.
    bool emptySince(std::chrono::steady_clock::time_point *since) const;
    void setEmpty(bool empty);

private:
    RoomRecorder() = default;
    void write(Recording::Kind kind, const std::string &payload);

    Clock m_clock;
    int64_t m_startMs = 0;
    Recording::Writer m_writer;
    bool m_writeFailed = false;
    bool m_empty = false;
    std::chrono::steady_clock::time_point m_emptySince;
};

namespace RecorderSettings {
// The folder set by the test-control API, or the one configured; empty: none.
std::string folder();
void setFolder(const std::string &folder);
std::chrono::milliseconds idleTimeout();
void setIdleTimeout(std::chrono::milliseconds timeout);
RoomRecorder::Clock clock();
void setClock(RoomRecorder::Clock clock);
// Whether an admission ticket asks for the room to be recorded.
bool ticketWantsRecording(const std::string &ticket);
// Back to what the environment and the config file say.
void reset();
} // namespace RecorderSettings

} // namespace RoomWire
