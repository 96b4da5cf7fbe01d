/*
 * Creates and destroys frames and gives tests control of the room they talk to. Without a room
 * server the state lives in the Hub singleton and is changed under its recursive mutex. With one,
 * the functions that branch on RedisControl::active() first flush the frames' pending writes where
 * earlier calls must count, then act on the server, and flush the frames' rooms where a change
 * must be seen. A frame pointer from a caller is looked up in Hub::frames before use, and work
 * done outside the hub lock pins the frames it visits.
 */
#include "sdk/roomwire/frame.h"
#include "sdk/roomwire/hub.h"
#include "sdk/roomwire/recorder.h"
#include "sdk/roomwire/redisframe.h"
#include "sdk/roomwire/redisrecorder.h"
#include "sdk/roomwire/roomwirecontrol.h"
#include "sdk/roomwire/screencapture.h"

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace RoomWire {

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

// The frame shared through create_zone_frame; read and written under the hub mutex.
Frame *g_processFrame = nullptr;

// The recorder participant over the room server (startRoomRecorder).
std::mutex g_recorderMutex;
std::shared_ptr<RedisRecorder> g_recorder;

// Hands out a shared copy, so the recorder outlives a concurrent stopRoomRecorder until the caller
// is done, and g_recorderMutex is not held while the recorder works.
std::shared_ptr<RedisRecorder> roomRecorder()
{
    std::lock_guard<std::mutex> lock(g_recorderMutex);
    return g_recorder;
}

// Compares the pointer with the known frames without following it, so a destroyed or null frame
// gives null. Call it with the hub mutex held: after that is released, the answer may be out of
// date.
Frame *knownFrame(IZoneFrame *frame)
{
    auto *f = static_cast<Frame *>(frame);
    return Hub::instance().frames.count(f) ? f : nullptr;
}

// Frames in use outside the hub lock (waited for there): a frame is not deleted while pinned.
std::mutex g_pinMutex;
std::condition_variable g_unpinned;
std::map<Frame *, int> g_pins;

// Runs fn for every frame of the process, outside the hub lock.
void forEachFrame(const std::function<void(Frame &)> &fn)
{
    std::vector<Frame *> frames;
    {
        Lock lock(Hub::instance().mutex);
        frames.assign(Hub::instance().frames.begin(), Hub::instance().frames.end());
        // Pins are added while the hub mutex is still held. destroyFrame erases a frame under that
        // mutex before it waits for pins, so a frame is either missing from this list or pinned in
        // time. The lock order is hub mutex, then g_pinMutex.
        std::lock_guard<std::mutex> pins(g_pinMutex);
        for (Frame *f : frames)
            ++g_pins[f];
    }
    for (Frame *f : frames)
        fn(*f);
    std::lock_guard<std::mutex> pins(g_pinMutex);
    for (Frame *f : frames) {
        // A count is needed because several threads may visit the same frame. The entry is erased
        // at zero, since destroyFrame waits for the entry to be gone. It follows that fn must not
        // destroy a frame it is visiting.
        if (--g_pins[f] == 0)
            g_pins.erase(f);
    }
    g_unpinned.notify_all();
}

// With the room server, what every frame of the process wrote so far reaches the room first:
// the control API sees the room as the calls made until now left it, as with the hub.
void flushAllWrites()
{
    if (RedisControl::active())
        forEachFrame([](Frame &f) { f.flushWrites(); });
}

// And what the control API changed reaches every frame's view of the room.
void flushAllRooms()
{
    if (RedisControl::active())
        forEachFrame([](Frame &f) { f.flushRoom(); });
}

} // namespace

IZoneFrame *create_zone_frame()
{
    Hub &hub = Hub::instance();
    Lock lock(hub.mutex);
    // createFrame locks the hub mutex again, which works because it is recursive. If creation
    // fails the pointer stays null, and the next call tries again.
    if (!g_processFrame)
        g_processFrame = static_cast<Frame *>(Control::createFrame());
    return g_processFrame;
}

void destroy_zone_frame()
{
    Frame *frame = nullptr;
    {
        Lock lock(Hub::instance().mutex);
        frame = g_processFrame;
        g_processFrame = nullptr;
    }
    // Called after the lock is released, so that destroyFrame can wait without holding the hub
    // mutex.
    if (frame)
        Control::destroyFrame(frame);
}

namespace Control {

IZoneFrame *createFrame()
{
    Hub &hub = Hub::instance();
    Lock lock(hub.mutex);
    if (hub.failing(Failure::CreateFrame))
        return nullptr;
    const RoomServer server = configuredRoomServer();
    Frame *frame = server.configured() ? new RedisFrame(server) : new Frame;
    // From here on knownFrame accepts the pointer, and forEachFrame visits the frame.
    hub.frames.insert(frame);
    return frame;
}

// The order matters: uninit runs while the frame is still known, erasing it stops new lookups and
// pins, and the wait lets current visitors finish before the delete. An unknown or already
// destroyed frame is ignored.
void destroyFrame(IZoneFrame *frame)
{
    Hub &hub = Hub::instance();
    Frame *f = nullptr;
    {
        Lock lock(hub.mutex);
        f = knownFrame(frame);
        if (!f)
            return;
        // Otherwise create_zone_frame would go on returning the deleted frame.
        if (f == g_processFrame)
            g_processFrame = nullptr;
    }
    f->uninit();
    {
        Lock lock(hub.mutex);
        hub.frames.erase(f);
    }
    {
        std::unique_lock<std::mutex> pins(g_pinMutex);
        g_unpinned.wait(pins, [f] { return g_pins.count(f) == 0; });
    }
    delete f;
}

// Puts rooms back to a fresh state without disconnecting the frames in them. Failures, the connect
// result, solo mode and the device lists are not touched here.
void resetHub()
{
    Hub &hub = Hub::instance();
    Lock lock(hub.mutex);
    // Recordings are finished while the old rooms, which hold their recorders, still exist.
    for (auto &entry : hub.rooms)
        hub.finishRecording(entry.second, false);
    std::map<unsigned, Room> fresh;
    for (auto &entry : hub.rooms) {
        for (const Participant &p : entry.second.users) {
            // Remote users have no frame and are dropped. A room with user 1 on a frame and remote
            // user 2 keeps user 1, its id and its course key, and takes the rest from a new Room;
            // a room of remote users alone disappears.
            if (!p.frame)
                continue;
            Room &r = fresh[entry.first];
            r.id = entry.first;
            r.courseKey = entry.second.courseKey;
            r.users.push_back(p);
        }
    }
    hub.rooms.swap(fresh);
    hub.identities.clear();
    hub.levels.clear();
    VideoLook::reset();
    if (RedisControl::active()) {
        // Pending writes go out before the server is reset, so that they cannot arrive afterwards
        // and bring old state back.
        flushAllWrites();
        if (auto recorder = roomRecorder())
            recorder->reset();
        RedisControl::reset();
    }
}

void setSoloMode(bool on)
{
    Lock lock(Hub::instance().mutex);
    Hub::instance().solo = on;
}

bool soloMode()
{
    Lock lock(Hub::instance().mutex);
    return Hub::instance().solo;
}

void setIdentity(unsigned uid, unsigned identity)
{
    Lock lock(Hub::instance().mutex);
    Hub::instance().identities[uid] = identity;
}

void addRemoteUser(unsigned room_id, const UserInfo &user)
{
    Hub &hub = Hub::instance();
    Lock lock(hub.mutex);
    Room &room = hub.room(room_id);
    // A uid already in the room, local or remote, is left as it is and nothing is announced.
    if (room.find(user.uid))
        return;
    // The null frame is what marks a participant as remote, for removeRemoteUser and resetHub
    // alike.
    room.users.push_back({user, nullptr});
    hub.announceUserAdded(room, room.users.back());
}

void removeRemoteUser(unsigned room_id, unsigned uid)
{
    Hub &hub = Hub::instance();
    Lock lock(hub.mutex);
    Room &room = hub.room(room_id);
    for (auto it = room.users.begin(); it != room.users.end(); ++it) {
        // A participant with a frame is local and is not removed here, even when the uid matches.
        if (it->info.uid == uid && !it->frame) {
            // Copied first because erase destroys the entry, while the announcement comes after
            // the user has left the list.
            const UserInfo info = it->info;
            room.users.erase(it);
            hub.announceUserRemoved(room, info);
            return;
        }
    }
}

void injectCtrlMessage(unsigned room_id, unsigned sender, unsigned receiver,
                       const std::string &data)
{
    Hub &hub = Hub::instance();
    Lock lock(hub.mutex);
    // Data beyond 65535 bytes is cut off. The false marks a control message; injectChatMessage
    // takes the same path with true.
    hub.deliverCtrl(hub.room(room_id), false, sender, receiver, 0, data.substr(0, 0xFFFF));
}

void injectChatMessage(unsigned room_id, unsigned sender, unsigned receiver,
                       const std::string &data)
{
    Hub &hub = Hub::instance();
    Lock lock(hub.mutex);
    hub.deliverCtrl(hub.room(room_id), true, sender, receiver, 0, data.substr(0, 0xFFFF));
}

void injectGraphData(unsigned room_id, unsigned sender, bool keep, const std::string &record)
{
    Hub &hub = Hub::instance();
    Lock lock(hub.mutex);
    hub.deliverGraph(hub.room(room_id), sender, keep, record);
}

void injectKvSet(unsigned room_id, unsigned key, const std::string &value)
{
    Hub &hub = Hub::instance();
    Lock lock(hub.mutex);
    hub.storeSet(hub.room(room_id), key, value);
}

void injectKvDelete(unsigned room_id, unsigned key)
{
    Hub &hub = Hub::instance();
    Lock lock(hub.mutex);
    hub.storeDelete(hub.room(room_id), key);
}

// Earlier writes go first so that they cannot overtake the new mode, and the room flush afterwards
// lets every frame see it before this returns.
void setRoomMode(unsigned room_id, unsigned room_mode)
{
    if (RedisControl::active()) {
        flushAllWrites();
        RedisControl::setRoomMode(room_id, room_mode);
        flushAllRooms();
        return;
    }
    Hub &hub = Hub::instance();
    Lock lock(hub.mutex);
    hub.changeRoomMode(hub.room(room_id), room_mode);
}

unsigned roomMode(unsigned room_id)
{
    if (RedisControl::active()) {
        // A read needs just the pending writes; it changes nothing the frames would have to hear
        // of.
        flushAllWrites();
        return RedisControl::roomMode(room_id);
    }
    Hub &hub = Hub::instance();
    Lock lock(hub.mutex);
    return hub.room(room_id).mode;
}

void setStageSeatLimit(unsigned room_id, int seats)
{
    if (RedisControl::active()) {
        flushAllWrites();
        RedisControl::setStageSeatLimit(room_id, seats);
        flushAllRooms();
        return;
    }
    Hub &hub = Hub::instance();
    Lock lock(hub.mutex);
    hub.room(room_id).seats = seats;
}

void setVideoSending(unsigned room_id, unsigned uid, unsigned char pic_id, bool on)
{
    Hub &hub = Hub::instance();
    Lock lock(hub.mutex);
    hub.setSending(hub.room(room_id), uid, pic_id, on);
}

void setAudioLevel(unsigned uid, int level)
{
    Hub &hub = Hub::instance();
    Lock lock(hub.mutex);
    // A negative level removes the entry for the uid, whereas 0 is stored as a level.
    if (level < 0)
        hub.levels.erase(uid);
    else
        hub.levels[uid] = level;
}

// Posting under the hub mutex keeps the frame alive meanwhile, as destroyFrame needs that mutex
// before it can delete. An unknown frame drops the callback.
void postEvent(IZoneFrame *frame, std::function<void(IWBZoneEvent *)> fn)
{
    Lock lock(Hub::instance().mutex);
    if (Frame *f = knownFrame(frame))
        f->post(std::move(fn));
}

void postDeviceEvent(IZoneFrame *frame, std::function<void(IEndpointDevEventCB *)> fn)
{
    Lock lock(Hub::instance().mutex);
    if (Frame *f = knownFrame(frame))
        f->postDevice(std::move(fn));
}

void flush(IZoneFrame *frame)
{
    Frame *f = nullptr;
    {
        Lock lock(Hub::instance().mutex);
        f = knownFrame(frame);
    }
    // Waiting happens outside the hub lock: the callbacks being waited for may need it. With
    // the room server, every frame's writes reach the room first, so this frame hears what
    // the calls made so far said (as it does at once with the hub).
    if (!f)
        return;
    flushAllWrites();
    f->flushEvents();
}

void dropConnection(IZoneFrame *frame)
{
    Frame *f = nullptr;
    {
        Lock lock(Hub::instance().mutex);
        f = knownFrame(frame);
    }
    if (f)
        f->dropConnection();
}

void setFailure(Failure failure, bool on)
{
    Hub &hub = Hub::instance();
    Lock lock(hub.mutex);
    if (on)
        hub.failures.insert(failure);
    else
        hub.failures.erase(failure);
}

void setConnectResult(unsigned result)
{
    Lock lock(Hub::instance().mutex);
    Hub::instance().connectResult = result;
}

// Also puts the connect result back to 0, which setFailure does not touch.
void clearFailures()
{
    Lock lock(Hub::instance().mutex);
    Hub::instance().failures.clear();
    Hub::instance().connectResult = 0;
}

void setVideoRate(int fps)
{
    // The rate is held within 0 to 120: -5 becomes 0 and 200 becomes 120.
    Hub::instance().setVideoRate(fps < 0 ? 0 : (fps > 120 ? 120 : fps));
}

void setVideoSize(int width, int height)
{
    Hub &hub = Hub::instance();
    // Each side is checked by itself, so 0 by 480 becomes 2 by 480.
    hub.videoWidth = width > 0 ? width : 2;
    hub.videoHeight = height > 0 ? height : 2;
}

void setVideoSize(unsigned uid, int width, int height)
{
    VideoLook::setSize(uid, width, height);
}

void setVideoColor(unsigned uid, unsigned char y, unsigned char u, unsigned char v)
{
    VideoLook::setColor(uid, y, u, v);
}

unsigned long long videoFramesSent(IZoneFrame *frame, unsigned uid, unsigned char pic)
{
    Lock lock(Hub::instance().mutex);
    Frame *f = knownFrame(frame);
    return f ? f->framesSent(uid, pic) : 0;
}

int runningScreenCaptures()
{
    return liveScreenCaptures();
}

void setVideoThreadPerSender(bool on)
{
    VideoLook::setThreadPerSender(on);
}

void setDevices(DeviceKind kind, const std::vector<std::string> &names)
{
    Hub &hub = Hub::instance();
    Lock lock(hub.mutex);
    switch (kind) {
    case DeviceKind::Mic: hub.mics = names; break;
    case DeviceKind::Speaker: hub.speakers = names; break;
    case DeviceKind::Camera: hub.cameras = names; break;
    }
    // The flag is separate from the names, so an empty list also counts as fixed.
    // useMachineDevices clears the flag and leaves the names.
    hub.fixedDevices[int(kind)] = true;
}

void useMachineDevices(DeviceKind kind)
{
    Hub &hub = Hub::instance();
    Lock lock(hub.mutex);
    hub.fixedDevices[int(kind)] = false;
}

std::vector<std::string> callLog(IZoneFrame *frame)
{
    Lock lock(Hub::instance().mutex);
    Frame *f = knownFrame(frame);
    return f ? f->calls() : std::vector<std::string>();
}

void clearCallLog(IZoneFrame *frame)
{
    Lock lock(Hub::instance().mutex);
    if (Frame *f = knownFrame(frame))
        f->clearCalls();
}

void setRecordingFolder(const std::string &folder)
{
    RecorderSettings::setFolder(folder);
}

void setRecordingIdleTimeout(unsigned milliseconds)
{
    RecorderSettings::setIdleTimeout(std::chrono::milliseconds(milliseconds));
}

void setRecordingClock(std::function<long long()> clock)
{
    // An empty function is passed on as null. Wrapped in the lambda it would look like a usable
    // clock and throw when called.
    if (clock)
        RecorderSettings::setClock([clock] { return int64_t(clock()); });
    else
        RecorderSettings::setClock(nullptr);
}

void resetRecordingSettings()
{
    RecorderSettings::reset();
}

bool isRecording(unsigned room_id)
{
    if (RedisControl::active()) {
        const auto recorder = roomRecorder();
        if (!recorder)
            return false;
        // Scans before answering, so the answer does not rest on an earlier scan.
        recorder->scan();
        return recorder->isRecording(room_id);
    }
    Hub &hub = Hub::instance();
    Lock lock(hub.mutex);
    // Uses find so that asking about an unknown room answers false without adding it.
    auto it = hub.rooms.find(room_id);
    return it != hub.rooms.end() && it->second.recorder != nullptr;
}

std::vector<std::string> finishedRecordings()
{
    if (RedisControl::active()) {
        const auto recorder = roomRecorder();
        return recorder ? recorder->finished() : std::vector<std::string>();
    }
    Hub &hub = Hub::instance();
    Lock lock(hub.mutex);
    return hub.finishedRecordings;
}

void endClass(unsigned room_id)
{
    if (RedisControl::active()) {
        RedisControl::endClass(room_id);
        // The recorder of this process has heard it once this returns.
        if (auto recorder = roomRecorder())
            recorder->flush();
        return;
    }
    Hub &hub = Hub::instance();
    Lock lock(hub.mutex);
    hub.endClass(hub.room(room_id));
}

bool startRoomRecorder()
{
    const RoomServer server = configuredRoomServer();
    if (!server.configured())
        return false;
    std::lock_guard<std::mutex> lock(g_recorderMutex);
    // Checked and created under one lock, so two callers cannot start two recorders. A second call
    // keeps the running one and also returns true.
    if (!g_recorder)
        g_recorder = std::make_shared<RedisRecorder>(server);
    return true;
}

void stopRoomRecorder()
{
    std::shared_ptr<RedisRecorder> recorder;
    {
        std::lock_guard<std::mutex> lock(g_recorderMutex);
        // Swapped out under the lock, but released when the function ends, after the lock is gone.
        // If another thread still holds a copy from roomRecorder, the recorder lives until that
        // copy is dropped.
        recorder.swap(g_recorder);
    }
}

void flushRecordings()
{
    if (auto recorder = roomRecorder())
        recorder->flush();
}

} // namespace Control
} // namespace RoomWire
