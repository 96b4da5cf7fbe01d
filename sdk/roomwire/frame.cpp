/*
 * Runs one classroom client inside the process: it joins a room held by the shared Hub, passes
 * messages, user states and stored values through it, drives the local devices and hands pictures
 * to video filters. A request takes the hub's mutex, finds the frame's room again with roomLocked,
 * changes hub or frame state, and reports later results as events through m_queue. Video takes
 * another path: a ticker copies what it needs under the hub's mutex, lets go of it, and then calls
 * the filters with no lock held. Filters and the list of noted calls have mutexes of their own.
 * Events and log lines flow only between a successful init and uninit, which takes the threads
 * down in a fixed order.
 */
#include "sdk/roomwire/frame.h"

#include "sdk/roomwire/devices/devicenames.h"
#include "sdk/roomwire/devices/wavclip.h"
#include "sdk/roomwire/hub.h"
#include "sdk/roomwire/replayplayer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace RoomWire {

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

// The callback's length is 16-bit: longer messages are refused, never cut.
constexpr unsigned kMaxMessageBytes = 0xFFFF;
constexpr unsigned kMaxRecordBytes = 0xFFFF;
// Stored values may be far larger than messages: kvSet takes a value of exactly 1048576 bytes and
// refuses one byte more.
constexpr unsigned kMaxValueBytes = 1024 * 1024;
constexpr unsigned kMaxId = 0xFFFF;

// Keys are padded to eight digits, so 26 becomes 0x0000001A. That is ten characters and a
// terminator, which fits the 16-byte buffer for every 32-bit key.
std::string hexKey(unsigned key)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", key);
    return text;
}

} // namespace

// Nothing runs yet: init starts the ticker and the queue. The two slots belong to the frame and
// stay registered for its whole life, so that a filter's removal can see calls made by the video
// tick and by deliverReceived.
Frame::Frame() : m_video([this] { videoTick(); })
{
    m_callSlots.push_back(&m_mainSlot);
    m_callSlots.push_back(&m_receivedSlot);
    m_deviceLayer.reset(new Devices::FrameDevices(this));
}

// The threads call back into this object, so uninit has to end them before any member goes. The
// device layer, which holds a pointer to the frame, is then destroyed while the other members
// still exist.
Frame::~Frame()
{
    uninit();
    m_deviceLayer.reset();
}

// Has its own mutex, so it may be called with or without the hub's lock held.
void Frame::note(const std::string &call)
{
    std::lock_guard<std::mutex> lock(m_callMutex);
    // A class of some hours makes many calls: only the recent ones are kept, dropped in
    // halves so a call costs the same on average.
    if (m_calls.size() >= 2 * kKeptCalls)
        m_calls.erase(m_calls.begin(), m_calls.begin() + std::ptrdiff_t(kKeptCalls));
    // The list never exceeds twice kKeptCalls: with K kept, a call that finds 2K entries drops the
    // oldest K and leaves K + 1.
    m_calls.push_back(call);
}

// Returns a copy, so the caller can go through it while other threads keep adding calls.
std::vector<std::string> Frame::calls()
{
    std::lock_guard<std::mutex> lock(m_callMutex);
    return m_calls;
}

void Frame::clearCalls()
{
    std::lock_guard<std::mutex> lock(m_callMutex);
    m_calls.clear();
}

// Callers hold the hub's lock, so events enter the queue in the order of the changes they report.
// Outside init and uninit the event is dropped without a word.
void Frame::post(std::function<void(IWBZoneEvent *)> fn)
{
    // The pointer is copied now and travels with the work, so the queue's thread never reads
    // m_events, which uninit sets to null.
    IWBZoneEvent *events = m_events;
    if (!m_initialised || !events)
        return;
    m_queue.post([events, fn = std::move(fn)] { fn(events); });
}

void Frame::postDevice(std::function<void(IEndpointDevEventCB *)> fn)
{
    IEndpointDevEventCB *devices = m_devices;
    if (!m_initialised || !devices)
        return;
    m_queue.post([devices, fn = std::move(fn)] { fn(devices); });
}

// The text is captured by value because the callback gets a bare character pointer, which must
// still be valid when the queue runs it.
void Frame::log(int level, const std::string &text)
{
    LogFunction fn = m_log;
    if (!m_initialised || !fn)
        return;
    m_queue.post([fn, level, text] { fn(level, text.c_str()); });
}

// Looks the room up afresh on each call, since the hub owns it. The result is null when the frame
// is in no room, when the room is gone, or when m_uid is no longer among its users. A non-null
// pointer is good only while the hub's lock is held.
Room *Frame::roomLocked()
{
    if (!m_roomId)
        return nullptr;
    Hub &hub = Hub::instance();
    auto it = hub.rooms.find(m_roomId);
    if (it == hub.rooms.end() || !it->second.find(m_uid))
        return nullptr;
    return &it->second;
}

void Frame::setDataDir(std::string folder)
{
    note("setDataDir(" + folder + ")");
    Lock lock(Hub::instance().mutex);
    m_dataDir = std::move(folder);
}

// Returns -1 and changes nothing when the frame is already running or events is null. The log
// function and the device callbacks may be null: log and postDevice then drop what they are given.
// The flag is only noted.
int Frame::init(IWBZoneEvent *events, LogFunction log, IEndpointDevEventCB *devices, int flag)
{
    note("init(" + std::to_string(flag) + ")");
    Hub &hub = Hub::instance();
    Lock lock(hub.mutex);
    if (m_initialised || !events || hub.failing(Control::Failure::Init))
        return -1;
    m_events = events;
    m_devices = devices;
    m_log = log;
    // Has to be set before the first log line below, because log discards everything while the
    // flag is false.
    m_initialised = true;
    // A second copy of the log function, which device threads read without the hub's lock; see
    // deviceLog.
    m_deviceLog = log;
    m_queue.start();
    m_video.start();
    // Written with this-> because the parameter log hides the method of the same name.
    this->log(1, "roomwire stand-in started, data folder " + m_dataDir);
    return 0;
}

// Calling it twice, or without init, does nothing beyond the note. The order matters: leave the
// room and clear the flag, end the video threads, end the devices, end the queue they all post to,
// and only then forget the callbacks.
void Frame::uninit()
{
    note("uninit()");
    Hub &hub = Hub::instance();
    {
        Lock lock(hub.mutex);
        if (!m_initialised)
            return;
        leaveLocked(true);
        // From here on a tick that gets the lock returns at once, and post, postDevice and log
        // accept nothing more.
        m_initialised = false;
    }
    // Outside the hub lock: a callback in flight may still call into the hub.
    m_video.stop();
    // The main ticker is stopped first because its tick is what starts sender threads; after that
    // the map can no longer change under this loop.
    for (auto &sender : m_senderThreads)
        sender.second->ticker.stop();
    {
        // m_callSlots holds plain pointers into the VideoThread objects, so those entries must go
        // before m_senderThreads is cleared. The frame's own two slots stay for a later init.
        std::lock_guard<std::mutex> lock(m_filterMutex);
        m_callSlots.erase(std::remove_if(m_callSlots.begin(), m_callSlots.end(),
                                         [this](CallSlot *slot) {
                                             return slot != &m_mainSlot && slot != &m_receivedSlot;
                                         }),
                          m_callSlots.end());
    }
    m_senderThreads.clear();
    // Outside the hub lock too: the devices' threads take it to report.
    m_deviceLayer->shutdown();
    // Cleared only after the shutdown, so lines the devices report while stopping can still reach
    // the queue.
    m_deviceLog = nullptr;
    m_queue.stop();
    Lock lock(hub.mutex);
    m_events = nullptr;
    m_devices = nullptr;
    m_log = nullptr;
}

// --- devices -------------------------------------------------------------------------------

int Frame::deviceName(const std::vector<std::string> &names, int current, int index, char *out)
{
    if (!out || Hub::instance().failing(Control::Failure::DeviceName))
        return -1;
    // Index -1 asks for the current device. With three names, 0 to 2 are valid, and 3, -2 or a
    // current index outside the table give -1.
    const int which = index == -1 ? current : index;
    if (which < 0 || which >= int(names.size()))
        return -1;
    // The copy below checks no length. It relies on fitDeviceName leaving room for the terminator
    // in the caller's 128-byte buffer.
    const std::string name = Devices::fitDeviceName(names[size_t(which)]);
    std::memcpy(out, name.data(), name.size());
    out[name.size()] = '\0';
    return 0;
}

// Compares exactly length bytes, so the name needs no terminator, and a length that counts one
// finds no match. Among equal names the first wins.
int Frame::selectDevice(const std::vector<std::string> &names, const char *name, int length)
{
    if (!name || length < 0)
        return -1;
    const std::string wanted(name, size_t(length));
    auto it = std::find(names.begin(), names.end(), wanted);
    return it == names.end() ? -1 : int(it - names.begin());
}

namespace {

// The names pointer leads straight into the hub's own vector, so a table may be used only while
// the hub's lock is held.
struct DeviceTable {
    std::vector<std::string> *names;
    const char *select;
    const char *noun;
};

DeviceTable tableOf(Devices::Kind kind)
{
    Hub &hub = Hub::instance();
    switch (kind) {
    case Devices::Kind::Mic: return {&hub.mics, "selectMic", "microphone"};
    case Devices::Kind::Speaker: return {&hub.speakers, "selectSpeaker", "speaker"};
    case Devices::Kind::Camera: break;
    }
    // The camera's case breaks out to here, which also gives the function a result for a value
    // outside the enumeration.
    return {&hub.cameras, "selectCamera", "camera"};
}

} // namespace

// Tells whether a kind of device is served from the hub's list of names. If so, counting, naming
// and selecting use that list and do not ask the device layer.
bool Frame::fixedLocked(Devices::Kind kind) const
{
    return Hub::instance().fixedDevices[int(kind)];
}

int Frame::countOf(Devices::Kind kind)
{
    Lock lock(Hub::instance().mutex);
    if (fixedLocked(kind))
        return int(tableOf(kind).names->size());
    return m_deviceLayer->count(kind);
}

int Frame::nameOf(Devices::Kind kind, int index, char *out)
{
    Lock lock(Hub::instance().mutex);
    // These indexes matter only for a fixed table. The device layer gets the index as it came, -1
    // included.
    int &current = kind == Devices::Kind::Mic ? m_mic : kind == Devices::Kind::Speaker ? m_speaker : m_camera;
    if (fixedLocked(kind))
        return deviceName(*tableOf(kind).names, current, index, out);
    if (!out || Hub::instance().failing(Control::Failure::DeviceName))
        return -1;
    return m_deviceLayer->name(kind, index, out);
}

// A name that is not found leaves a fixed table's current device as it was. The method returns
// nothing, so the log line is the caller's only sign of failure.
void Frame::selectOf(Devices::Kind kind, const char *name, int length)
{
    Lock lock(Hub::instance().mutex);
    const DeviceTable table = tableOf(kind);
    int index = -1;
    if (fixedLocked(kind)) {
        index = selectDevice(*table.names, name, length);
        int &current = kind == Devices::Kind::Mic ? m_mic : kind == Devices::Kind::Speaker ? m_speaker : m_camera;
        if (index >= 0)
            current = index;
    } else if (name && length >= 0) {
        index = m_deviceLayer->select(kind, std::string(name, size_t(length)));
    }
    // Noted after the search, so the list shows the index found and not the name: selectMic(2), or
    // selectMic(-1) for an unknown microphone.
    note(std::string(table.select) + "(" + std::to_string(index) + ")");
    if (index < 0)
        log(2, std::string(table.select) + ": no such " + table.noun);
}

int Frame::micCount()
{
    return countOf(Devices::Kind::Mic);
}

int Frame::micName(int index, char name[128])
{
    return nameOf(Devices::Kind::Mic, index, name);
}

int Frame::speakerCount()
{
    return countOf(Devices::Kind::Speaker);
}

int Frame::speakerName(int index, char name[128])
{
    return nameOf(Devices::Kind::Speaker, index, name);
}

int Frame::cameraCount()
{
    return countOf(Devices::Kind::Camera);
}

int Frame::cameraName(int index, char name[128])
{
    return nameOf(Devices::Kind::Camera, index, name);
}

void Frame::selectMic(const char *name, int length)
{
    selectOf(Devices::Kind::Mic, name, length);
}

void Frame::selectSpeaker(const char *name, int length)
{
    selectOf(Devices::Kind::Speaker, name, length);
}

void Frame::selectCamera(const char *name, int length)
{
    selectOf(Devices::Kind::Camera, name, length);
}

int Frame::micLevel()
{
    Hub &hub = Hub::instance();
    Lock lock(hub.mutex);
    // A level a test scripted wins; a fixed table has no sound of its own.
    if (hub.levels.count(m_uid) || fixedLocked(Devices::Kind::Mic))
        return hub.levelFor(m_uid, m_micOpen || m_micTest);
    return m_deviceLayer->micLevel();
}

// Goes by the microphone bit in the user's state, not by startRemoteAudio. A user who is not in
// the room, or a frame outside a room, counts as silent unless the hub decides otherwise.
int Frame::remoteAudioLevel(unsigned uid)
{
    Lock lock(Hub::instance().mutex);
    Room *room = roomLocked();
    Participant *who = room ? room->find(uid) : nullptr;
    return Hub::instance().levelFor(uid, who && (who->info.state & kStateMic));
}

int Frame::speakerLevel()
{
    Hub &hub = Hub::instance();
    Lock lock(hub.mutex);
    // Uid 0 stands for the speaker in the hub's levels. The device layer is asked only during a
    // speaker test on a real device; at other times the hub answers, with the speaker taken as
    // active while a room is joined.
    if (hub.levels.count(0) || fixedLocked(Devices::Kind::Speaker) || !m_speakerTest)
        return hub.levelFor(0, m_speakerTest || m_roomId != 0);
    return m_deviceLayer->speakerLevel();
}

// A device of the sound server has a volume of its own; the stand-ins and fixed tables keep the
// frame's.
int Frame::micVolume()
{
    Lock lock(Hub::instance().mutex);
    if (Hub::instance().failing(Control::Failure::Volume))
        return -1;
    // A negative answer means that the device has no volume of its own, and the value kept by
    // setMicVolume is returned in its place.
    const int own = fixedLocked(Devices::Kind::Mic) ? -1 : m_deviceLayer->volume(Devices::Kind::Mic);
    return own >= 0 ? own : m_micVolume;
}

int Frame::speakerVolume()
{
    Lock lock(Hub::instance().mutex);
    if (Hub::instance().failing(Control::Failure::Volume))
        return -1;
    const int own = fixedLocked(Devices::Kind::Speaker) ? -1 : m_deviceLayer->volume(Devices::Kind::Speaker);
    return own >= 0 ? own : m_speakerVolume;
}

void Frame::setMicVolume(int volume)
{
    note("setMicVolume(" + std::to_string(volume) + ")");
    Lock lock(Hub::instance().mutex);
    // Kept in the range 0 to 255 and stored for real devices too, as the fallback for micVolume:
    // 300 becomes 255 and -5 becomes 0, while the note shows the number as given.
    m_micVolume = std::clamp(volume, 0, 255);
    if (!fixedLocked(Devices::Kind::Mic))
        m_deviceLayer->setVolume(Devices::Kind::Mic, m_micVolume);
}

void Frame::setSpeakerVolume(int volume)
{
    note("setSpeakerVolume(" + std::to_string(volume) + ")");
    Lock lock(Hub::instance().mutex);
    m_speakerVolume = std::clamp(volume, 0, 255);
    if (!fixedLocked(Devices::Kind::Speaker))
        m_deviceLayer->setVolume(Devices::Kind::Speaker, m_speakerVolume);
}

// --- room, users and media -----------------------------------------------------------------

int Frame::connectRoom(const JoinInfo *join)
{
    // A result of -1 means the request was refused on the spot. A result of 0 means only that it
    // was taken: a failure set in hub.connectResult or a uid already present still returns 0 and
    // arrives as on_connect_notify.
    Hub &hub = Hub::instance();
    Lock lock(hub.mutex);
    note(join ? "connectRoom(" + std::to_string(join->room_id) + "," + std::to_string(join->uid) + ")"
              : std::string("connectRoom(null)"));
    if (!m_initialised || !join || join->uid == 0 || join->room_id == 0
        || hub.failing(Control::Failure::Connect)) {
        log(3, "connectRoom refused");
        return -1;
    }
    // The old room is left before the new one is tried, so a connection that fails below leaves
    // the frame in no room. A request refused above keeps the old room.
    if (m_roomId)
        leaveLocked(true);

    Room &room = hub.room(join->room_id);
    // The first joiner with a course id gives the room its key; later joiners do not change it.
    if (room.courseKey.empty())
        room.courseKey = join->course_id;
    if (hub.connectResult != 0) {
        const unsigned result = hub.connectResult;
        post([result](IWBZoneEvent *ev) { ev->on_connect_notify(result, 0, 0, 0, 0); });
        return 0;
    }
    // Checked after leaveLocked, so a frame that joins its own room again is not mistaken for a
    // second user with the same uid.
    if (room.find(join->uid)) {
        // The same uid twice in one room: the real service refuses the second entry.
        post([](IWBZoneEvent *ev) { ev->on_connect_notify(kErrorRoomFull, 0, 0, 0, 0); });
        return 0;
    }

    Participant me;
    // The pointer marks a user backed by a live frame; the bots that fill a room have null here.
    me.frame = this;
    me.info.uid = join->uid;
    me.info.identity = hub.identityFor(join->uid, join->ticket);
    me.info.name = join->user_name;
    // The teacher comes in on stage with the microphone open; everybody else waits off stage.
    me.info.state = me.info.identity == kIdentityTeacher ? (kStateChat | kStateStage | kStateMic)
                                                         : unsigned(kStateChat);
    // Must run before this user is added, since the test asks whether any live frame is in the
    // room. A second frame joining the same room therefore brings no further bots.
    if (hub.solo && std::none_of(room.users.begin(), room.users.end(),
                                 [](const Participant &p) { return p.frame != nullptr; }))
        hub.fillWithBots(room, me);
    hub.startRecordingFor(room, join->ticket);
    // Only with this entry and the two ids below does roomLocked find the room.
    room.users.push_back(me);
    m_roomId = room.id;
    m_uid = me.info.uid;
    log(1, "connectRoom room=" + std::to_string(room.id) + " uid=" + std::to_string(m_uid));

    // The snapshot is taken under the hub lock, so later changes queue up behind it.
    const unsigned uid = m_uid;
    // Everything is copied, so the queue's thread can deliver it later without the hub's lock,
    // whatever has changed in the room by then.
    Snapshot snapshot;
    snapshot.uid = uid;
    snapshot.room = room.id;
    snapshot.mode = room.mode;
    snapshot.state = room.state;
    snapshot.records = room.keptRecords;
    snapshot.store = room.store;
    post([snapshot](IWBZoneEvent *ev) { deliverSnapshot(ev, snapshot); });
    // The newcomer hears of the users already present after the snapshot. The others hear of the
    // newcomer through announceUserAdded below.
    for (const Participant &other : room.users) {
        if (other.info.uid == uid)
            continue;
        const UserInfo info = other.info;
        post([info](IWBZoneEvent *ev) { ev->on_remote_user_add(info); });
    }
    hub.announceUserAdded(room, room.users.back());
    post([](IWBZoneEvent *ev) { ev->on_vch_connect_notify(0); });
    // A sender is stored as {uid, picture}, but on_vch_start_play takes the picture first: {7, 1}
    // is reported as (1, 7).
    for (const auto &sender : room.senders) {
        if (sender.first != uid)
            post([sender](IWBZoneEvent *ev) { ev->on_vch_start_play(sender.second, sender.first); });
    }
    if (me.info.identity == kIdentityTeacher)
        post([](IWBZoneEvent *ev) { ev->on_vch_start_record(0, 0); });
    if (hub.solo) {
        // The hub is given the newcomer's uid as receiver, although the text itself carries to_uid
        // 0.
        for (const Participant &bot : room.users) {
            if (bot.frame)
                continue;
            // A chat command as the classroom sends it (bot names need no JSON escaping).
            hub.deliverCtrl(room, true, bot.info.uid, uid, 0,
                            "{\"data\":{\"msg\":\"Hello from " + bot.info.name
                                + "\",\"uid\":" + std::to_string(bot.info.uid)
                                + "},\"to_uid\":0,\"type\":1,\"ver\":1}");
        }
    }
    return 0;
}

// Returns null when the frame is not running, no file is named or its header cannot be read. Only
// the last case is logged, and in all three the current room is kept.
IReplayPlayer *Frame::openReplay(const JoinInfo *join)
{
    note("openReplay()");
    {
        Lock lock(Hub::instance().mutex);
        if (!m_initialised || !join || join->replay_file.empty())
            return nullptr;
    }
    // The file is read with the hub's lock released, so that a slow disk does not hold up every
    // other frame.
    Recording::Header header;
    std::string error;
    if (!Recording::readHeader(join->replay_file, &header, &error)) {
        log(3, "openReplay: " + join->replay_file + " refused: " + error);
        return nullptr;
    }
    // A replay frame is in no room: whatever it sends is refused.
    leaveRoom();
    Lock lock(Hub::instance().mutex);
    // Asked again because the lock was free in between and uninit may have run meanwhile.
    if (!m_initialised)
        return nullptr;
    m_replay.reset();
    IWBZoneEvent *events = m_events;
    EventQueue *queue = &m_queue;
    const LogFunction logFn = m_log;
    // The player gets the queue and the callbacks directly instead of Frame::post, so its thread
    // needs neither the hub's lock nor the frame's flags. What the queue returns is passed back to
    // it.
    auto post = [queue, events](std::function<void(IWBZoneEvent *)> fn) {
        return queue->post([events, fn = std::move(fn)] { fn(events); });
    };
    auto logLine = [queue, logFn](int level, const std::string &text) {
        if (logFn)
            queue->post([logFn, level, text] { logFn(level, text.c_str()); });
    };
    m_replay = std::make_unique<ReplayPlayer>(join->replay_file, join->uid, post, logLine);
    m_replay->start();
    log(1, "openReplay: playing " + join->replay_file);
    // The frame keeps ownership. The pointer is dead after leaveRoom, dropConnection, uninit or
    // the next openReplay that gets past the header.
    return m_replay.get();
}

// Needs the hub's lock. Local media and a replay are shut down even when no room is joined, which
// is why the room is checked only afterwards. Tests of the microphone, camera or speaker go on.
void Frame::leaveLocked(bool announce)
{
    Hub &hub = Hub::instance();
    m_playing.clear();
    m_cameraOpen = false;
    m_screenOpen = false;
    stopScreenCaptureLocked();
    m_micOpen = false;
    m_deviceLayer->stopMic(Devices::kClassMic);
    // Comes after m_cameraOpen is cleared, because it works from the flags; a running camera test
    // keeps the camera on.
    syncCameraLocked();
    m_replay.reset();
    if (!m_roomId)
        return;
    auto it = hub.rooms.find(m_roomId);
    // Cleared before the announcement, so this frame already counts as outside the room. m_uid
    // keeps its last value.
    m_roomId = 0;
    if (it == hub.rooms.end())
        return;
    Room &room = it->second;
    for (auto p = room.users.begin(); p != room.users.end(); ++p) {
        if (p->frame == this) {
            // Copied first, because erasing destroys the participant whose details the others are
            // to receive.
            const UserInfo info = p->info;
            room.users.erase(p);
            if (announce)
                hub.announceUserRemoved(room, info);
            // Erasing has made the iterator invalid, so the loop must end here.
            break;
        }
    }
}

// For the others this is an ordinary departure. The frame's own events get on_disconnect_notify in
// addition, even if it was in no room.
void Frame::dropConnection()
{
    Lock lock(Hub::instance().mutex);
    leaveLocked(true);
    post([](IWBZoneEvent *ev) { ev->on_disconnect_notify(); });
}

void Frame::leaveRoom()
{
    note("leaveRoom()");
    Lock lock(Hub::instance().mutex);
    leaveLocked(true);
}

std::string Frame::roomKey()
{
    Lock lock(Hub::instance().mutex);
    Room *room = roomLocked();
    return room ? room->courseKey : std::string();
}

unsigned Frame::roomId()
{
    Lock lock(Hub::instance().mutex);
    return roomLocked() ? m_roomId : 0;
}

int Frame::localUser(UserInfo &out)
{
    Lock lock(Hub::instance().mutex);
    Room *room = roomLocked();
    if (!room || Hub::instance().failing(Control::Failure::LocalUser))
        return -1;
    // The lookup cannot fail here: roomLocked has just found m_uid in this room under the same
    // lock.
    out = room->find(m_uid)->info;
    return 0;
}

// The frame's own user is left out. On failure the map keeps its old content, since it is cleared
// only after the checks.
int Frame::remoteUsers(std::map<unsigned, UserInfo> &out)
{
    Lock lock(Hub::instance().mutex);
    Room *room = roomLocked();
    if (!room || Hub::instance().failing(Control::Failure::RemoteUsers))
        return -1;
    out.clear();
    for (const Participant &p : room->users) {
        if (p.info.uid != m_uid)
            out[p.info.uid] = p.info;
    }
    return 0;
}

int Frame::findUser(unsigned uid, UserInfo &out)
{
    Lock lock(Hub::instance().mutex);
    Room *room = roomLocked();
    if (!room || Hub::instance().failing(Control::Failure::FindUser))
        return -1;
    Participant *who = room->find(uid);
    if (!who)
        return -1;
    out = who->info;
    return 0;
}

// Unlike remoteUsers, it includes the frame's own uid and empties the list even when there is no
// room.
void Frame::userList(std::list<unsigned> &out)
{
    Lock lock(Hub::instance().mutex);
    out.clear();
    if (Room *room = roomLocked()) {
        for (const Participant &p : room->users)
            out.push_back(p.info.uid);
    }
}

void Frame::startLocalAudio()
{
    note("startLocalAudio()");
    Lock lock(Hub::instance().mutex);
    // Set whether or not the device starts: a failure is logged and nothing more. With a fixed
    // table the flag is all there is.
    m_micOpen = true;
    if (!fixedLocked(Devices::Kind::Mic) && m_deviceLayer->startMic(Devices::kClassMic) != 0)
        log(3, "startLocalAudio: the microphone does not start");
}

void Frame::stopLocalAudio()
{
    note("stopLocalAudio()");
    Lock lock(Hub::instance().mutex);
    m_micOpen = false;
    m_deviceLayer->stopMic(Devices::kClassMic);
}

// Only noted: no sound is started here, and remoteAudioLevel does not depend on it.
void Frame::startRemoteAudio(unsigned uid)
{
    note("startRemoteAudio(" + std::to_string(uid) + ")");
}

void Frame::stopRemoteAudio(unsigned uid)
{
    note("stopRemoteAudio(" + std::to_string(uid) + ")");
}

// Receiver 0 is accepted without a lookup; any other must be in the room, the sender included.
// Null data is fine with length 0 and sends an empty message. Of the priority only the low byte
// travels, so 0x0102 goes out as 2.
int Frame::sendCtrlMessage(unsigned receiver, unsigned short priority, const char *data,
                           unsigned length)
{
    note("sendCtrlMessage(" + std::to_string(receiver) + "," + std::to_string(length) + ")");
    Hub &hub = Hub::instance();
    Lock lock(hub.mutex);
    Room *room = roomLocked();
    if (!room || (!data && length) || length > kMaxMessageBytes
        || hub.failing(Control::Failure::CtrlMessage)
        || (receiver != 0 && !room->find(receiver)))
        return -1;
    hub.deliverCtrl(*room, false, m_uid, receiver, static_cast<unsigned char>(priority),
                    std::string(data ? data : "", length));
    return 0;
}

// Same checks as sendCtrlMessage; the true passed to deliverCtrl is what marks the text as chat.
int Frame::sendChatMessage(unsigned receiver, unsigned short priority, const char *data,
                           unsigned length)
{
    note("sendChatMessage(" + std::to_string(receiver) + "," + std::to_string(length) + ")");
    Hub &hub = Hub::instance();
    Lock lock(hub.mutex);
    Room *room = roomLocked();
    if (!room || (!data && length) || length > kMaxMessageBytes
        || hub.failing(Control::Failure::ChatMessage)
        || (receiver != 0 && !room->find(receiver)))
        return -1;
    hub.deliverCtrl(*room, true, m_uid, receiver, static_cast<unsigned char>(priority),
                    std::string(data ? data : "", length));
    return 0;
}

int Frame::setUserState(int op, unsigned uid, unsigned bits)
{
    note("setUserState(" + std::to_string(op) + "," + std::to_string(uid) + ","
         + std::to_string(bits) + ")");
    Hub &hub = Hub::instance();
    Lock lock(hub.mutex);
    Room *room = roomLocked();
    if (!room)
        return -1;
    if ((op == kOpSet || op == kOpClear) && uid == 0) {
        // uid 0 in a one-user operation addresses every user but the teachers; only a teacher
        // or an assistant may.
        if (!hub.isController(*room, m_uid)) {
            log(2, "setUserState: uid " + std::to_string(m_uid) + " may not change other users");
            return -1;
        }
        // The uids are collected before the first change, so the walk over room->users does not
        // depend on what changeUserState does to the room.
        std::vector<unsigned> targets;
        for (const Participant &p : room->users) {
            if (p.info.identity != kIdentityTeacher)
                targets.push_back(p.info.uid);
        }
        for (unsigned target : targets)
            hub.changeUserState(*room, m_uid, op, target, bits);
        // The results of the single changes are not looked at: 0 means that the caller was allowed
        // to ask.
        return 0;
    }
    // Rights for a single uid and for the all-users operations are decided inside changeUserState.
    // A refusal is logged below, except for the caller's own uid or one that is not in the room.
    const int result = hub.changeUserState(*room, m_uid, op, uid, bits);
    if (result != 0 && (op == kOpSetAll || op == kOpClearAll))
        log(2, "setUserState: all-users operation refused for uid " + std::to_string(m_uid));
    else if (result != 0 && uid != m_uid && room->find(uid))
        log(2, "setUserState: uid " + std::to_string(m_uid) + " may not change uid " + std::to_string(uid));
    return result;
}

// Unlike a message, an empty record is refused. Only a keep of exactly 1 asks for the record to be
// kept; 2 counts as no. The length travels with the bytes, so zeros inside a record survive.
int Frame::sendGraphData(unsigned char keep, const void *record, unsigned length)
{
    Hub &hub = Hub::instance();
    Lock lock(hub.mutex);
    Room *room = roomLocked();
    if (!room || !record || length == 0 || length > kMaxRecordBytes)
        return -1;
    hub.deliverGraph(*room, m_uid, keep == 1,
                     std::string(static_cast<const char *>(record), length));
    return 0;
}

void Frame::preOpenCamera()
{
    note("preOpenCamera()");
}

// Only answers with an event, 0 in a room and -1 outside. The room learns of a sender later, from
// openCamera or openScreenCapture.
void Frame::startRecord(unsigned char pic_id)
{
    note("startRecord(" + std::to_string(pic_id) + ")");
    Lock lock(Hub::instance().mutex);
    if (!roomLocked()) {
        post([pic_id](IWBZoneEvent *ev) { ev->on_vch_start_record(pic_id, -1); });
        return;
    }
    post([pic_id](IWBZoneEvent *ev) { ev->on_vch_start_record(pic_id, 0); });
}

void Frame::stopRecord(unsigned char pic_id)
{
    note("stopRecord(" + std::to_string(pic_id) + ")");
    Hub &hub = Hub::instance();
    Lock lock(hub.mutex);
    // Picture 0 is the camera and every other number ends the screen. The closing event is posted
    // even when the frame is in no room.
    if (pic_id == 0) {
        m_cameraOpen = false;
    } else {
        m_screenOpen = false;
        stopScreenCaptureLocked();
    }
    syncCameraLocked();
    if (Room *room = roomLocked())
        hub.setSending(*room, m_uid, pic_id, false);
    post([pic_id](IWBZoneEvent *ev) { ev->on_vch_stop_record(pic_id); });
}

int Frame::startCameraTest()
{
    note("startCameraTest()");
    Hub &hub = Hub::instance();
    Lock lock(hub.mutex);
    if (hub.failing(Control::Failure::CameraTest))
        return -1;
    // A fixed table needs at least one name; a real camera is checked by the device layer, where 0
    // means usable. The flag is set only after that, so a failed test leaves the camera alone.
    if (fixedLocked(Devices::Kind::Camera) ? hub.cameras.empty() : m_deviceLayer->checkCamera() != 0)
        return -1;
    m_cameraTest = true;
    syncCameraLocked();
    return 0;
}

void Frame::stopCameraTest()
{
    note("stopCameraTest()");
    Lock lock(Hub::instance().mutex);
    m_cameraTest = false;
    syncCameraLocked();
}

// The camera runs for the class or for a test, whichever wants it, and only while video is
// enabled. Change the flags before calling this, under the hub's lock. Example: closeCamera during
// a camera test leaves the camera on until stopCameraTest.
void Frame::syncCameraLocked()
{
    m_deviceLayer->setCameraWanted(m_videoEnabled && (m_cameraOpen || m_cameraTest),
                               fixedLocked(Devices::Kind::Camera));
}

// A null rectangle keeps the earlier size. Outside a room the camera still opens, but no sending
// is announced.
void Frame::openCamera(const Rect *rect)
{
    Hub &hub = Hub::instance();
    Lock lock(hub.mutex);
    note(rect ? "openCamera(" + std::to_string(rect->w) + "x" + std::to_string(rect->h) + ")"
              : std::string("openCamera(null)"));
    if (rect)
        m_videoSize = *rect;
    m_cameraOpen = true;
    syncCameraLocked();
    if (Room *room = roomLocked())
        hub.setSending(*room, m_uid, 0, true);
}

void Frame::closeCamera()
{
    note("closeCamera()");
    Hub &hub = Hub::instance();
    Lock lock(hub.mutex);
    m_cameraOpen = false;
    syncCameraLocked();
    if (Room *room = roomLocked())
        hub.setSending(*room, m_uid, 0, false);
}

// No restart is needed: the video tick reads the size afresh each time.
void Frame::setVideoSize(const Rect *rect)
{
    Lock lock(Hub::instance().mutex);
    note(rect ? "setVideoSize(" + std::to_string(rect->w) + "x" + std::to_string(rect->h) + ")"
              : std::string("setVideoSize(null)"));
    if (rect)
        m_videoSize = *rect;
}

void Frame::openScreenCapture(const Rect *rect)
{
    Hub &hub = Hub::instance();
    Lock lock(hub.mutex);
    note(rect ? "openScreenCapture(" + std::to_string(rect->x) + "," + std::to_string(rect->y) + ","
                    + std::to_string(rect->w) + "x" + std::to_string(rect->h) + ")"
              : std::string("openScreenCapture(null)"));
    // A new rectangle replaces the one being captured.
    stopScreenCaptureLocked();
    if (rect) {
        // Only the asked rectangle of the real screen is grabbed, and only a sane one.
        std::unique_ptr<ScreenCapture> capture = makeScreenCapture();
        std::string error;
        if (!capture || !capture->start(*rect, m_screenPictures, &error)) {
            log(2, "openScreenCapture refused: " + (error.empty() ? std::string("no capture") : error));
            post([](IWBZoneEvent *ev) { ev->on_vch_error_notify(-1); });
            // The previous capture has already been stopped above, so a screen that was being sent
            // must now be withdrawn from the room as well.
            if (m_screenOpen) {
                m_screenOpen = false;
                if (Room *room = roomLocked())
                    hub.setSending(*room, m_uid, 1, false);
            }
            return;
        }
        // Stored only once it has started. Other methods take a non-null m_screenCapture to mean
        // that real screen pictures are to be used.
        m_screenCapture = std::move(capture);
    }
    // Without a rectangle the stand-in sends its test pattern as the screen.
    m_screenOpen = true;
    if (Room *room = roomLocked())
        hub.setSending(*room, m_uid, 1, true);
}

// The capture is stopped before its pictures are cleared, so that none of the old rectangle are
// left for the next one. The picture store itself stays, because players may still share it.
void Frame::stopScreenCaptureLocked()
{
    if (m_screenCapture) {
        m_screenCapture->stop();
        m_screenCapture.reset();
    }
    m_screenPictures->clear();
}

// Takes the pictures straight from the sending user's frame. Null means that the sender is gone,
// is a bot or has no real capture, and playedPicture then draws a picture instead. The shared
// pointer keeps the store alive once the hub's lock is released.
std::shared_ptr<ScreenPictures> Frame::capturedScreenLocked(Room &room, unsigned uid)
{
    Participant *sender = room.find(uid);
    if (!sender || !sender->frame || !sender->frame->m_screenCapture)
        return nullptr;
    return sender->frame->m_screenPictures;
}

// Returns -1 without a capture, 0 while it has no picture yet and 1 after copying one. The copy is
// made outside the hub's lock, so a large screen does not block other calls.
int Frame::screenPicture(std::vector<uint8_t> &buffer, VideoFrame &frame)
{
    std::shared_ptr<ScreenPictures> pictures;
    {
        Lock lock(Hub::instance().mutex);
        if (!m_screenCapture)
            return -1;
        pictures = m_screenPictures;
    }
    return pictures->copyNewest(buffer, frame) ? 1 : 0;
}

bool Frame::screenSending()
{
    Lock lock(Hub::instance().mutex);
    return m_screenOpen;
}


void Frame::closeScreenCapture()
{
    note("closeScreenCapture()");
    Hub &hub = Hub::instance();
    Lock lock(hub.mutex);
    m_screenOpen = false;
    stopScreenCaptureLocked();
    if (Room *room = roomLocked())
        hub.setSending(*room, m_uid, 1, false);
}

void Frame::closeAllCapture()
{
    note("closeAllCapture()");
    Hub &hub = Hub::instance();
    Lock lock(hub.mutex);
    m_cameraOpen = false;
    m_screenOpen = false;
    stopScreenCaptureLocked();
    syncCameraLocked();
    if (Room *room = roomLocked()) {
        hub.setSending(*room, m_uid, 0, false);
        hub.setSending(*room, m_uid, 1, false);
    }
}

// Registers a wish and does not check it: pictures flow on ticks where the same {uid, picture} is
// also among the room's senders. It may therefore be called before the sender starts.
void Frame::startPlay(unsigned uid, unsigned char pic_id)
{
    note("startPlay(" + std::to_string(uid) + "," + std::to_string(pic_id) + ")");
    Lock lock(Hub::instance().mutex);
    m_playing.insert({uid, pic_id});
}

void Frame::stopPlay(unsigned uid, unsigned char pic_id)
{
    note("stopPlay(" + std::to_string(uid) + "," + std::to_string(pic_id) + ")");
    Lock lock(Hub::instance().mutex);
    m_playing.erase({uid, pic_id});
}

void Frame::stopAllPlay()
{
    note("stopAllPlay()");
    Lock lock(Hub::instance().mutex);
    m_playing.clear();
}

// Switches only the frame's own camera. The open and test flags are kept, so enabling video again
// brings the camera back, and remote pictures go on meanwhile.
void Frame::setVideoEnabled(int enabled)
{
    note("setVideoEnabled(" + std::to_string(enabled) + ")");
    Lock lock(Hub::instance().mutex);
    m_videoEnabled = enabled != 0;
    syncCameraLocked();
}

// --- tests, store, filters and ids ---------------------------------------------------------

int Frame::startMicTest(int mode)
{
    note("startMicTest(" + std::to_string(mode) + ")");
    Hub &hub = Hub::instance();
    Lock lock(hub.mutex);
    if (hub.failing(Control::Failure::MicTest))
        return -1;
    // The device layer is told which use of the microphone this is, kMicTest or kClassMic, so that
    // ending a test and closing the class microphone remain separate requests.
    if (fixedLocked(Devices::Kind::Mic) ? hub.mics.empty()
                                        : m_deviceLayer->startMic(Devices::kMicTest) != 0)
        return -1;
    m_micTest = true;
    return 0;
}

void Frame::stopMicTest()
{
    note("stopMicTest()");
    Lock lock(Hub::instance().mutex);
    m_micTest = false;
    m_deviceLayer->stopMic(Devices::kMicTest);
}

int Frame::startSpeakerTest(const char *wav_path)
{
    note(std::string("startSpeakerTest(") + (wav_path ? wav_path : "null") + ")");
    Lock lock(Hub::instance().mutex);
    if (!wav_path || Hub::instance().failing(Control::Failure::SpeakerTest))
        return -1;
    if (fixedLocked(Devices::Kind::Speaker)) {
        // Nothing plays on a fixed table, but the file is checked as it would be.
        Devices::WavClip clip;
        std::string error;
        if (!Devices::readWavFile(wav_path, &clip, &error)) {
            log(2, "startSpeakerTest: " + error + ": " + wav_path);
            return -1;
        }
    } else if (m_deviceLayer->startSpeakerTest(wav_path) != 0) {
        return -1;
    }
    // Set only on success; speakerLevel asks the device layer for a level only while it is true.
    m_speakerTest = true;
    return 0;
}

void Frame::stopSpeakerTest()
{
    note("stopSpeakerTest()");
    Lock lock(Hub::instance().mutex);
    m_speakerTest = false;
    m_deviceLayer->stopSpeakerTest();
}

// The call is noted before any check, so refused ones are listed too. Arguments are checked first,
// then the right to write this key. Length 0 passes an empty value to the store, which is not the
// same as kvDelete.
int Frame::kvSet(unsigned key, const char *data, unsigned length)
{
    note("kvSet(" + hexKey(key) + "," + std::to_string(length) + ")");
    Hub &hub = Hub::instance();
    Lock lock(hub.mutex);
    Room *room = roomLocked();
    if (!room || (!data && length) || length > kMaxValueBytes
        || hub.failing(Control::Failure::KvSet))
        return -1;
    if (!hub.mayWriteKey(*room, m_uid, key)) {
        log(2, "kvSet: key " + hexKey(key) + " refused for uid " + std::to_string(m_uid));
        return -1;
    }
    hub.storeSet(*room, key, std::string(data ? data : "", length));
    return 0;
}

int Frame::kvDelete(unsigned key)
{
    note("kvDelete(" + hexKey(key) + ")");
    Hub &hub = Hub::instance();
    Lock lock(hub.mutex);
    Room *room = roomLocked();
    if (!room)
        return -1;
    if (!hub.mayWriteKey(*room, m_uid, key)) {
        log(2, "kvDelete: key " + hexKey(key) + " refused for uid " + std::to_string(m_uid));
        return -1;
    }
    hub.storeDelete(*room, key);
    return 0;
}

// Null and a filter already in the list are ignored, so one removal is enough. The frame does not
// own the filter: it must live until its removal has returned.
void Frame::addLocalVideoFilter(ILocalVideoFilter *filter)
{
    std::lock_guard<std::mutex> lock(m_filterMutex);
    if (filter && std::find(m_localFilters.begin(), m_localFilters.end(), filter) == m_localFilters.end())
        m_localFilters.push_back(filter);
}

// Taking the pointer off the list stops new calls; the wait then covers one already running on
// another thread. The caller must hold no lock that the filter's callback needs, or the two wait
// for each other.
void Frame::removeLocalVideoFilter(ILocalVideoFilter *filter)
{
    std::unique_lock<std::mutex> lock(m_filterMutex);
    m_localFilters.erase(std::remove(m_localFilters.begin(), m_localFilters.end(), filter),
                         m_localFilters.end());
    waitUntilNotCalled(lock, filter);
}

void Frame::addRemoteVideoFilter(IRemoteVideoFilter *filter)
{
    std::lock_guard<std::mutex> lock(m_filterMutex);
    if (filter && std::find(m_remoteFilters.begin(), m_remoteFilters.end(), filter) == m_remoteFilters.end())
        m_remoteFilters.push_back(filter);
}

void Frame::removeRemoteVideoFilter(IRemoteVideoFilter *filter)
{
    std::unique_lock<std::mutex> lock(m_filterMutex);
    m_remoteFilters.erase(std::remove(m_remoteFilters.begin(), m_remoteFilters.end(), filter),
                          m_remoteFilters.end());
    waitUntilNotCalled(lock, filter);
}

// Needs m_filterMutex held. Waiting releases it, which lets deliver take it to empty its slot.
// Example: a filter that removes itself on the video thread finds only its own thread's slot busy
// and returns at once.
template <typename F>
void Frame::waitUntilNotCalled(std::unique_lock<std::mutex> &lock, const F *filter)
{
    if (!filter)
        return;
    const std::thread::id me = std::this_thread::get_id();
    // Tells deliver that somebody is waiting, so that it can skip the wake-up when nobody is.
    ++m_removalWaiters;
    // The calling thread's own slot does not count: a filter may remove itself.
    m_filterIdle.wait(lock, [&] {
        return std::none_of(m_callSlots.begin(), m_callSlots.end(), [&](const CallSlot *slot) {
            return slot->filter == filter && slot->thread != me;
        });
    });
    --m_removalWaiters;
}

void Frame::setBeautyEnabled(bool enabled)
{
    note(std::string("setBeautyEnabled(") + (enabled ? "1" : "0") + ")");
    Lock lock(Hub::instance().mutex);
    m_beauty = enabled;
    m_deviceLayer->setBeauty(enabled);
}

void Frame::setMirror(bool mirrored)
{
    note(std::string("setMirror(") + (mirrored ? "1" : "0") + ")");
    Lock lock(Hub::instance().mutex);
    m_mirror = mirrored;
    m_deviceLayer->setMirror(mirrored);
}

// Success returns 0 and the ids arrive later in on_atomic_id_notify. A count of zero or less is
// refused for both kinds.
int Frame::requestAtomicId(int kind, int count)
{
    note("requestAtomicId(" + std::to_string(kind) + "," + std::to_string(count) + ")");
    Lock lock(Hub::instance().mutex);
    Room *room = roomLocked();
    if (!room || count <= 0)
        return -1;
    // This kind hands out one number per call, reported as both ends of the range, and takes no
    // notice of how large count is.
    if (kind == 1) {
        const unsigned z = room->nextZ++;
        post([z](IWBZoneEvent *ev) { ev->on_atomic_id_notify(1, z, z); });
        return 0;
    }
    if (kind != 0)
        return -1;
    // Ids travel as 16-bit values: a range never reaches past 0xFFFF, and the next range
    // starts after the previous limit so two users never share an id.
    const unsigned base = room->nextIdBase;
    // The caller learns of exhaustion twice, from the result and from on_error. A range cut off at
    // 0xFFFF leaves nextIdBase at 65536, so the next request ends here.
    if (base >= kMaxId) {
        log(3, "requestAtomicId: the room has no ids left");
        post([](IWBZoneEvent *ev) { ev->on_error(kErrorIdsExhausted); });
        return -1;
    }
    // Base 100 and count 50 give the limit 150 and the next base 151; base 65500 and count 100 are
    // cut to 65535. The sum cannot wrap, because base is below 65535 and count is a positive int.
    const unsigned limit = std::min<unsigned>(kMaxId, base + unsigned(count));
    room->nextIdBase = limit + 1;
    post([base, limit](IWBZoneEvent *ev) { ev->on_atomic_id_notify(0, base, limit); });
    return 0;
}

int Frame::stageSeatLimit()
{
    Lock lock(Hub::instance().mutex);
    Room *room = roomLocked();
    return room ? room->seats : 0;
}

// --- video ---------------------------------------------------------------------------------

namespace {

// How a user's drawn picture looks. A width or height of 0 means not set, and the hub's default is
// used; without flat the picture is the moving test pattern.
struct Look {
    int width = 0;
    int height = 0;
    bool flat = false;
    uint8_t y = 0, u = 0, v = 0;
};

// Guards g_looks, which all frames in the process share. The thread switch is atomic and is read
// without it.
std::mutex g_lookMutex;
std::map<unsigned, Look> g_looks;
std::atomic<bool> g_threadPerSender{false};

// Returns a copy, so the mutex is not held while a picture is drawn. A uid without an entry gets
// the defaults and no entry is created.
Look lookFor(unsigned uid)
{
    std::lock_guard<std::mutex> lock(g_lookMutex);
    const auto it = g_looks.find(uid);
    return it == g_looks.end() ? Look() : it->second;
}

// A picture of uid's size and look in buffer (reused, so steady sizes allocate nothing). A
// capture size asked for (the local camera's setVideoSize or openCamera) wins over the look's.
void makePicture(std::vector<uint8_t> &buffer, VideoFrame &frame, unsigned uid, unsigned sequence,
                 const Rect &capture = Rect())
{
    const Hub &hub = Hub::instance();
    const Look look = lookFor(uid);
    // Both sides must be positive: a request of 640x0 is ignored as a whole, and the look or the
    // hub's default decides.
    const bool asked = capture.w > 0 && capture.h > 0;
    const int width = asked ? capture.w : look.width > 0 ? look.width : hub.videoWidth.load();
    const int height = asked ? capture.h : look.height > 0 ? look.height : hub.videoHeight.load();
    if (!look.flat) {
        makeTestPattern(buffer, frame, uid, sequence, width, height);
        return;
    }
    // Chroma planes have half the size, rounded up so that odd sizes keep their last row and
    // column. A 5x3 picture has 15 luma bytes and two planes of 3x2, 27 bytes in all.
    const int chromaW = (width + 1) / 2;
    const int chromaH = (height + 1) / 2;
    const size_t ySize = size_t(width) * size_t(height);
    const size_t cSize = size_t(chromaW) * size_t(chromaH);
    buffer.resize(ySize + 2 * cSize);
    uint8_t *y = buffer.data();
    std::fill(y, y + ySize, look.y);
    std::fill(y + ySize, y + ySize + cSize, look.u);
    std::fill(y + ySize + cSize, y + ySize + 2 * cSize, look.v);
    // The planes point into buffer, so the frame is valid only until the buffer is used again or
    // destroyed.
    frame.y = y;
    frame.u = y + ySize;
    frame.v = y + ySize + cSize;
    frame.width = width;
    frame.height = height;
    frame.y_stride = width;
    frame.u_stride = chromaW;
    frame.v_stride = chromaW;
}

} // namespace

void makeLookPicture(std::vector<uint8_t> &buffer, VideoFrame &frame, unsigned uid, unsigned sequence)
{
    makePicture(buffer, frame, uid, sequence);
}

namespace VideoLook {

void setSize(unsigned uid, int width, int height)
{
    std::lock_guard<std::mutex> lock(g_lookMutex);
    Look &look = g_looks[uid];
    // A size that is not positive is stored as 2, since 0 would mean not set. Once a size is
    // given, only reset brings back the hub's default.
    look.width = width > 0 ? width : 2;
    look.height = height > 0 ? height : 2;
}

// Leaves the size alone: a user with a colour but no size gets a flat picture of the hub's default
// size.
void setColor(unsigned uid, uint8_t y, uint8_t u, uint8_t v)
{
    std::lock_guard<std::mutex> lock(g_lookMutex);
    Look &look = g_looks[uid];
    look.flat = true;
    look.y = y;
    look.u = u;
    look.v = v;
}

// Applies to every frame in the process and takes effect at each one's next video tick.
void setThreadPerSender(bool on)
{
    g_threadPerSender = on;
}

bool threadPerSender()
{
    return g_threadPerSender;
}

void reset()
{
    std::lock_guard<std::mutex> lock(g_lookMutex);
    g_looks.clear();
    g_threadPerSender = false;
}

} // namespace VideoLook

// Counts pictures that reached at least one filter, once per picture however many filters saw it.
uint64_t Frame::framesSent(unsigned uid, unsigned char pic)
{
    std::lock_guard<std::mutex> lock(m_filterMutex);
    const auto it = m_sentFrames.find({uid, pic});
    return it == m_sentFrames.end() ? 0 : it->second;
}

void Frame::countSent(unsigned uid, unsigned char pic)
{
    // Called with m_filterMutex held; only a sender's first frame inserts.
    ++m_sentFrames[{uid, pic}];
}

// Calls the filters one by one with the mutex released, so that a filter may add or remove
// filters. Each slot and scratch list must be used by one thread at a time. Returns whether any
// filter was called.
template <typename F, typename Call>
bool Frame::deliver(CallSlot &slot, const std::vector<F *> &filters, std::vector<F *> &scratch,
                    Call call)
{
    std::unique_lock<std::mutex> lock(m_filterMutex);
    // The round runs over a copy because the list can change during a call. Example: with A, B and
    // C, if A removes B, the check below skips B and C is still called; a filter added meanwhile
    // waits for the next round.
    scratch.assign(filters.begin(), filters.end());
    bool delivered = false;
    for (F *filter : scratch) {
        // A filter removed by an earlier one of this round is not called again.
        if (std::find(filters.begin(), filters.end(), filter) == filters.end())
            continue;
        // The slot is filled before the mutex is released. A removal therefore either takes the
        // filter off the list before the check above or finds it here and waits.
        slot.thread = std::this_thread::get_id();
        slot.filter = filter;
        lock.unlock();
        call(filter);
        lock.lock();
        // Emptied under the mutex again, before the waiters are woken, so that a removal finds the
        // filter idle.
        slot.filter = nullptr;
        delivered = true;
        if (m_removalWaiters)
            m_filterIdle.notify_all();
    }
    return delivered;
}

void Frame::deliverLocal(CallSlot &slot, VideoFrame &frame)
{
    if (deliver(slot, m_localFilters, m_localScratch,
                [&frame](ILocalVideoFilter *f) { f->on_local_video_frame(0, &frame); })) {
        // The mutex is taken again because deliver has already released it, and countSent needs
        // it.
        std::lock_guard<std::mutex> lock(m_filterMutex);
        countSent(m_uid, 0);
    }
}

void Frame::deliverRemote(CallSlot &slot, std::vector<IRemoteVideoFilter *> &scratch, unsigned uid,
                          unsigned char pic, VideoFrame &frame)
{
    if (deliver(slot, m_remoteFilters, scratch, [&](IRemoteVideoFilter *f) {
            f->on_remote_video_frame(uid, pic, &frame);
        })) {
        std::lock_guard<std::mutex> lock(m_filterMutex);
        countSent(uid, pic);
    }
}

// Settings are copied under the hub's lock and the picture is made without it. With the camera off
// a picture is drawn; with it on, the device layer supplies one, calling the given function if it
// needs one drawn.
void Frame::makeOwnPicture(std::vector<uint8_t> &buffer, VideoFrame &frame, unsigned sequence)
{
    unsigned uid = 0;
    Rect capture;
    bool camera = false;
    {
        Lock lock(Hub::instance().mutex);
        uid = m_uid;
        capture = m_videoSize;
        camera = m_videoEnabled && (m_cameraOpen || m_cameraTest);
    }
    if (!camera) {
        makePicture(buffer, frame, uid, sequence, capture);
        return;
    }
    // A camera without a picture yet sends nothing.
    if (!m_deviceLayer->localPicture(buffer, frame, capture,
                                 [&](std::vector<uint8_t> &drawn, VideoFrame &picture) {
                                     makePicture(drawn, picture, uid, sequence);
                                 }))
        frame = VideoFrame();
}

bool Frame::playedPicture(const std::shared_ptr<ScreenPictures> &screen,
                          std::shared_ptr<const ScreenPicture> &held, std::vector<uint8_t> &buffer,
                          VideoFrame &frame, unsigned uid, unsigned sequence)
{
    if (screen) {
        // Held by the caller until the filters have seen it.
        held = screen->newest();
        // A capture that has no picture yet sends nothing for this tick; no drawn picture takes
        // its place.
        if (!held)
            return false;
        // No copy is made: the frame points into the held picture, which is why held must outlive
        // the filters' calls.
        held->pointAt(frame);
        return true;
    }
    makePicture(buffer, frame, uid, sequence);
    return true;
}

// Has a slot and scratch list apart from the video tick's, so it can run on another thread at the
// same time as the tick. Two threads must not call it at once.
void Frame::deliverReceived(unsigned uid, unsigned char pic, VideoFrame &frame)
{
    deliverRemote(m_receivedSlot, m_receivedScratch, uid, pic, frame);
}

// One round of video: collect what to play under the hub's lock, serve the frame's own camera and
// a watcher, then deliver the remote pictures here or leave them to the sender threads.
void Frame::videoTick()
{
    bool local = false;
    unsigned uid = 0;
    unsigned peekRoom = 0;
    Rect capture;
    const bool perSender = VideoLook::threadPerSender();
    m_remotePlays.clear();
    m_remoteScreens.clear();
    {
        Lock lock(Hub::instance().mutex);
        if (!m_initialised)
            return;
        uid = m_uid;
        capture = m_videoSize;
        local = m_videoEnabled && (m_cameraOpen || m_cameraTest);
        if (Room *room = roomLocked()) {
            for (const auto &play : m_playing) {
                // The user was asked for but is not sending at the moment. The wish stays in
                // m_playing for later ticks.
                if (!room->senders.count(play))
                    continue;
                m_remotePlays.push_back(play);
                // Goes in step with m_remotePlays: the same index belongs to the same play. Only
                // picture 1, the screen, can come from a real capture.
                m_remoteScreens.push_back(play.second == 1 ? capturedScreenLocked(*room, play.first)
                                                           : nullptr);
            }
            // Room id 0 is refused by connectRoom, so peekRoom can use 0 to mean that nobody is to
            // be served.
            if (PeekTap::watching() && room->senders.count({uid, 0}))
                peekRoom = room->id;
        }
    }
    ++m_videoSequence;
    VideoFrame frame;
    if (local) {
        bool anyFilter = false;
        {
            std::lock_guard<std::mutex> lock(m_filterMutex);
            anyFilter = !m_localFilters.empty();
        }
        const unsigned sequence = m_videoSequence;
        // Without a filter or a watcher the picture is not fetched at all.
        if ((anyFilter || peekRoom)
            && m_deviceLayer->localPicture(m_videoBuffer, frame, capture,
                                       [&](std::vector<uint8_t> &drawn, VideoFrame &picture) {
                                           makePicture(drawn, picture, uid, sequence);
                                       })) {
            // The watcher sees the picture as it was taken, before any local filter.
            if (peekRoom)
                PeekTap::deliver(uid, peekRoom, frame);
            if (anyFilter)
                deliverLocal(m_mainSlot, frame);
        }
    } else if (peekRoom) {
        // The room still lists the camera as sending although it is not running here, for instance
        // after setVideoEnabled(0). The watcher then gets a drawn picture.
        makePicture(m_videoBuffer, frame, uid, m_videoSequence, capture);
        PeekTap::deliver(uid, peekRoom, frame);
    }
    if (perSender) {
        syncSenderThreads();
        return;
    }
    // The switch has just been turned off: the remaining threads are ended before this thread
    // delivers, so that no sender is served by both.
    if (!m_senderThreads.empty())
        syncSenderThreads();
    std::shared_ptr<const ScreenPicture> held;
    for (size_t i = 0; i < m_remotePlays.size(); ++i) {
        const auto &play = m_remotePlays[i];
        if (playedPicture(m_remoteScreens[i], held, m_videoBuffer, frame, play.first, m_videoSequence))
            deliverRemote(m_mainSlot, m_remoteScratch, play.first, play.second, frame);
        // Clears the plane pointers, so nothing from this play carries over to the next.
        frame = VideoFrame();
    }
    // Lets go of the last screen picture and the stores now, instead of keeping them until the
    // next tick.
    held.reset();
    m_remoteScreens.clear();
}

// Must be called without the hub's lock, since stopping a thread waits for a tick that may need
// it. There is one thread for each sender, not for each picture, so a user's camera and screen
// share one.
void Frame::syncSenderThreads()
{
    // Runs on the main video thread: starts a thread for every sender being played, and
    // stops (joining) the threads of senders no longer played.
    const bool perSender = VideoLook::threadPerSender();
    for (auto it = m_senderThreads.begin(); it != m_senderThreads.end();) {
        const unsigned sender = it->first;
        const bool wanted = perSender && std::any_of(m_remotePlays.begin(), m_remotePlays.end(),
                                                     [sender](const auto &p) { return p.first == sender; });
        if (wanted) {
            ++it;
            continue;
        }
        // Stopped before its slot is taken off the list: until then a filter may still be running
        // in it, and a removal must be able to see that.
        it->second->ticker.stop();
        {
            std::lock_guard<std::mutex> lock(m_filterMutex);
            m_callSlots.erase(std::remove(m_callSlots.begin(), m_callSlots.end(), &it->second->slot),
                              m_callSlots.end());
        }
        it = m_senderThreads.erase(it);
    }
    if (!perSender)
        return;
    for (const auto &play : m_remotePlays) {
        if (m_senderThreads.count(play.first))
            continue;
        auto thread = std::make_unique<VideoThread>(this, play.first);
        {
            std::lock_guard<std::mutex> lock(m_filterMutex);
            // The slot is registered before the ticker starts, so not even the first call to a
            // filter can be missed by a removal.
            m_callSlots.push_back(&thread->slot);
        }
        VideoThread *raw = thread.get();
        m_senderThreads.emplace(play.first, std::move(thread));
        raw->ticker.start();
    }
}

// The ticker keeps a pointer to this object, so it must never move; the map therefore holds it
// through a unique_ptr.
Frame::VideoThread::VideoThread(Frame *frame, unsigned sender)
    : uid(sender), ticker([frame, this] { frame->senderTick(*this); })
{
}

// Checks afresh at every tick what is played and sent, so stopPlay works at once and need not wait
// for the main video thread to end this one.
void Frame::senderTick(VideoThread &sender)
{
    unsigned char pics[2];
    int count = 0;
    {
        Lock lock(Hub::instance().mutex);
        if (!m_initialised)
            return;
        Room *room = roomLocked();
        if (!room)
            return;
        for (unsigned char pic : {static_cast<unsigned char>(0), static_cast<unsigned char>(1)}) {
            const auto play = std::make_pair(sender.uid, pic);
            if (m_playing.count(play) && room->senders.count(play))
                pics[count++] = pic;
        }
        // Fetched once for the tick under the lock; only picture 1 makes use of it.
        sender.screen = capturedScreenLocked(*room, sender.uid);
    }
    ++sender.sequence;
    VideoFrame frame;
    for (int i = 0; i < count; ++i) {
        // Declared inside the loop so that it lives through the filters' calls and is released
        // before the next picture.
        std::shared_ptr<const ScreenPicture> held;
        if (playedPicture(pics[i] == 1 ? sender.screen : nullptr, held, sender.buffer, frame, sender.uid,
                          sender.sequence))
            deliverRemote(sender.slot, sender.scratch, sender.uid, pics[i], frame);
    }
    sender.screen.reset();
}

// --- what the devices report ----------------------------------------------------------------

void Frame::deviceLog(int level, const std::string &text)
{
    // No hub lock: the devices may report while the hub's mutex is held elsewhere.
    const LogFunction fn = m_deviceLog.load();
    if (fn)
        m_queue.post([fn, level, text] { fn(level, text.c_str()); });
}

// The callback carries only a name, so the kind goes unused. The name is copied into the work, as
// the device's own string may be gone by then.
void Frame::deviceAdded(Devices::Kind, const std::string &name)
{
    Lock lock(Hub::instance().mutex);
    postDevice([name](IEndpointDevEventCB *cb) { cb->on_dev_added(name.c_str()); });
}

void Frame::deviceRemoved(Devices::Kind kind, const std::string &name, bool testEnded)
{
    Lock lock(Hub::instance().mutex);
    // The device under test has vanished, so its test counts as over and the level methods stop
    // treating it as running. The class's own microphone and camera flags are left as they are.
    if (testEnded) {
        if (kind == Devices::Kind::Mic)
            m_micTest = false;
        else if (kind == Devices::Kind::Speaker)
            m_speakerTest = false;
        else
            m_cameraTest = false;
    }
    log(2, "device removed: " + name);
    postDevice([name](IEndpointDevEventCB *cb) { cb->on_dev_removed(name.c_str()); });
}

} // namespace RoomWire
