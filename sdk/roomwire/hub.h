#pragma once

// The in-process room hub shared by every frame of the process. One mutex guards all room
// and frame state; callbacks are posted to each frame's own event thread and run without it,
// so a callback may call back into any frame.

#include "sdk/roomwire/roomrules.h"
#include "sdk/roomwire/roomwire.h"
#include "sdk/roomwire/roomwirecontrol.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace RoomWire {

class Frame;
class RoomRecorder;

struct Participant {
    UserInfo info;
    Frame *frame = nullptr; // null for a scripted user
};

struct Room {
    unsigned id = 0;
    std::string courseKey;
    unsigned mode = 0;
    unsigned char state = 1;
    int seats = 0;
    std::vector<Participant> users; // join order
    std::map<unsigned, std::string> store;
    std::vector<std::pair<unsigned, std::string>> keptRecords; // (writer uid, record)
    unsigned nextIdBase = 1;
    unsigned nextZ = 1;
    std::set<std::pair<unsigned, unsigned char>> senders; // (uid, picture) being sent
    // While the class is recorded (recorder.h); shared only so Room needs no complete type.
    std::shared_ptr<RoomRecorder> recorder;
    // The class was ended: it is not recorded again.
    bool classOver = false;

    Participant *find(unsigned uid);
};

class Hub {
public:
    static Hub &instance();

    std::recursive_mutex mutex;

    // Guarded by mutex.
    std::map<unsigned, Room> rooms;
    std::set<Frame *> frames;
    std::map<unsigned, unsigned> identities;
    std::map<unsigned, int> levels;
    std::set<Control::Failure> failures;
    unsigned connectResult = 0;
    bool solo = false;
    // Device tables a test fixed (Control::setDevices), by Devices::Kind; the other kinds are
    // the machine's.
    std::vector<std::string> mics;
    std::vector<std::string> speakers;
    std::vector<std::string> cameras;
    bool fixedDevices[3] = {false, false, false};

    int videoRate() const { return m_videoRate.load(); }
    void setVideoRate(int fps) { m_videoRate = fps; }
    std::atomic<int> videoWidth{320};
    std::atomic<int> videoHeight{240};

    bool failing(Control::Failure f) const { return failures.count(f) != 0; }
    Room &room(unsigned id);
    unsigned identityFor(unsigned uid, const std::string &ticket) const;

    // Each of these must be called with mutex held.
    void announceUserAdded(Room &room, const Participant &who);
    void announceUserRemoved(Room &room, const UserInfo &who);
    void deliverCtrl(Room &room, bool chat, unsigned sender, unsigned receiver,
                     unsigned char priority, const std::string &data);
    void deliverGraph(Room &room, unsigned sender, bool keep, const std::string &record);
    void storeSet(Room &room, unsigned key, const std::string &value);
    void storeDelete(Room &room, unsigned key);
    // `caller` is the uid of the frame that asks; the all-users operations need a teacher
    // or an assistant.
    int changeUserState(Room &room, unsigned caller, int op, unsigned uid, unsigned bits);
    // False for a student's write or delete of a category that only the teacher's side
    // writes (the table is in hub.cpp).
    bool mayWriteKey(Room &room, unsigned writer, unsigned key);
    bool isController(Room &room, unsigned uid);
    void changeRoomMode(Room &room, unsigned mode);
    void setSending(Room &room, unsigned uid, unsigned char pic, bool on);
    void fillWithBots(Room &room, const Participant &joiner);
    // Level of a uid's audio: the scripted value, or a wave while active.
    int levelFor(unsigned uid, bool active) const;

    // Recording (recorder.h). A join whose ticket asks for it starts the room's recording.
    void startRecordingFor(Room &room, const std::string &ticket);
    // The room has lost or gained its last participant with a frame.
    void noteOccupancy(Room &room);
    // Ends the class for everybody: on_class_over, and the recording is finished.
    void endClass(Room &room);
    void finishRecording(Room &room, bool classOver);
    // Finished recordings, oldest first.
    std::vector<std::string> finishedRecordings;

    ~Hub();

private:
    Hub();
    // Finishes recordings of rooms that stayed empty for the idle time.
    void reapIdleRecordings();
    std::thread m_reaper;
    std::mutex m_reaperMutex;
    std::condition_variable m_reaperWake;
    bool m_reaperStop = false;
    bool m_reaperWanted = false;
    void applyBit(Room &room, Participant &who, unsigned bit, bool set);

    std::atomic<int> m_videoRate{15};
};

// User state bits in the order their callbacks are sent, and the callback of one bit.
extern const unsigned kUserStateBits[7];
void sendUserBitEvent(IWBZoneEvent *ev, unsigned bit, unsigned uid, bool set);

// What a joiner hears first: the connect notice, the kept records and the store, each
// followed by its completion.
struct Snapshot {
    unsigned uid = 0;
    unsigned room = 0;
    unsigned mode = 0;
    unsigned char state = 1;
    std::vector<std::pair<unsigned, std::string>> records; // (writer uid, record)
    std::map<unsigned, std::string> store;
    // Records that lie in memory `owner` keeps (a recording's bytes), handed out after
    // `records` without a copy of their own.
    struct RecordView {
        unsigned writer;
        const char *data;
        uint32_t length;
    };
    std::vector<RecordView> recordViews;
    std::shared_ptr<const void> owner;
};
void deliverSnapshot(IWBZoneEvent *ev, const Snapshot &snapshot);

// Fills a uid-coloured I420 test pattern into buffer and points frame at it.
void makeTestPattern(std::vector<uint8_t> &buffer, VideoFrame &frame, unsigned uid,
                     unsigned sequence, int width, int height);

// The picture a frame without a camera sends for uid: its flat colour and size when a test set
// them (Control::setVideoColor, setVideoSize), the test pattern otherwise.
void makeLookPicture(std::vector<uint8_t> &buffer, VideoFrame &frame, unsigned uid, unsigned sequence);

// Class watching in process: a frame whose user sends its camera hands the peeker each
// picture it takes (peeker.cpp decides whether that teacher's room is watched).
namespace PeekTap {
bool watching();
void deliver(unsigned uid, unsigned room, const VideoFrame &frame);
} // namespace PeekTap

} // namespace RoomWire
