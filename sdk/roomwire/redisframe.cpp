/*
 * Splits the work of one frame between parts: room calls go to m_room, pictures to m_video, and
 * camera, screen and sound also to m_media when that exists, while the base Frame does the local
 * side. The parts report back through the sink and host overrides, which post events or deliver
 * pictures. Two shared values steer video: m_sending holds what is being sent (bit 0 camera, bit 1
 * screen), and m_mediaUp decides whether m_video gets that mask or 0. RedisControl at the end
 * works without a frame, over a link of its own.
 */
#include "sdk/roomwire/redisframe.h"

#include "sdk/roomwire/hub.h"
#include "sdk/roomwire/redislayout.h"
#include "sdk/roomwire/redismessages.h"

#include <hiredis/hiredis.h>

#include <algorithm>
#include <mutex>

namespace RoomWire {

using Lock = std::lock_guard<std::recursive_mutex>;

RedisFrame::RedisFrame(const RoomServer &server)
    : m_server(server), m_video(static_cast<VideoHost &>(*this))
{
    m_room = std::make_unique<RedisRoom>(static_cast<RoomSink &>(*this), server);
    const MediaServer media = configuredMediaServer();
    if (media.configured()) {
        if (JanusMedia::available()) {
            m_media = std::make_unique<JanusMedia>(static_cast<MediaHost &>(*this), media);
            // Taken as up before the first report, so setSending gives m_video 0 from the start;
            // mediaState or mediaFailed corrects it if the media path does not come up.
            m_mediaUp = true;
        }
        else
            log(3, "media: WebRTC elements are missing; camera pictures go through the room server");
    }
}

// The parts hold references to this object and call back into it, so they are shut down here,
// while all members still exist, and not left to member destruction.
RedisFrame::~RedisFrame()
{
    uninit();
    m_room->shutdown();
    if (m_media)
        m_media->stop();
    m_video.stop();
}

// Sending ends before the room is left, and m_sending is cleared directly, not through setSending,
// so the room gets no separate notice for each picture. Room and uid 0 then detach m_video, and
// the base frame is taken down last.
void RedisFrame::uninit()
{
    m_video.setSending(0);
    m_sending = 0;
    if (m_media)
        m_media->setCamera(false);
    m_room->leaveAndWait();
    m_video.setRoom(0, 0, m_server);
    Frame::uninit();
}

// True when the hub has been told to make this kind of call fail. The callers then return -1
// before m_room is asked.
bool RedisFrame::failing(Control::Failure failure)
{
    Lock lock(Hub::instance().mutex);
    return Hub::instance().failing(failure);
}

void RedisFrame::postEvent(std::function<void(IWBZoneEvent *)> fn)
{
    Lock lock(Hub::instance().mutex);
    post(std::move(fn));
}

void RedisFrame::logLine(int level, const std::string &text)
{
    Lock lock(Hub::instance().mutex);
    log(level, text);
}

void RedisFrame::roomChanged(unsigned room, unsigned uid, const RoomServer &server)
{
    m_video.setRoom(room, uid, server);
    if (m_media)
        m_media->setRoom(room, uid);
}

// Moves the pictures between the two paths. With camera and screen both on (mask 3), going down
// gives m_video 3 and coming up gives it 0. The first report makes the switch but posts no event;
// later ones tell the listener of a loss or a reconnect.
void RedisFrame::mediaState(bool up, bool first)
{
    m_mediaUp = up;
    m_video.setSending(up ? 0 : m_sending.load());
    if (first)
        return;
    if (up)
        postEvent([](IWBZoneEvent *ev) { ev->on_reconnect_notify(0); });
    else
        postEvent([](IWBZoneEvent *ev) { ev->on_disconnect_notify(); });
}

// Falls back to m_video as a loss does, but the listener gets on_error with the code in place of a
// disconnect.
void RedisFrame::mediaFailed(unsigned code)
{
    m_mediaUp = false;
    m_video.setSending(m_sending.load());
    postEvent([code](IWBZoneEvent *ev) { ev->on_error(code); });
}

void RedisFrame::makePicture(std::vector<uint8_t> &buffer, VideoFrame &frame, unsigned sequence)
{
    makeOwnPicture(buffer, frame, sequence);
}

int RedisFrame::capturedScreen(std::vector<uint8_t> &buffer, VideoFrame &frame)
{
    return screenPicture(buffer, frame);
}

void RedisFrame::deliverPicture(unsigned uid, unsigned char pic, VideoFrame &frame)
{
    {
        // The lock covers only the check that this picture is being played; it is released before
        // the delivery, so this function does not hold up other users of the hub meanwhile.
        Lock lock(Hub::instance().mutex);
        if (!playingLocked(uid, pic))
            return;
    }
    deliverReceived(uid, pic, frame);
}

bool RedisFrame::isMember(unsigned uid)
{
    return m_room->isMember(uid);
}

// Returns -1 for a refused call. A 0 means only that the attempt was accepted: a preset failure,
// for one, returns 0 and arrives as an event.
int RedisFrame::connectRoom(const JoinInfo *join)
{
    Hub &hub = Hub::instance();
    unsigned identity = kIdentityStudent;
    unsigned connectResult = 0;
    {
        Lock lock(hub.mutex);
        note(join ? "connectRoom(" + std::to_string(join->room_id) + "," + std::to_string(join->uid) + ")"
                  : std::string("connectRoom(null)"));
        // Zero is not a valid uid or room id here; roomChanged's receivers get 0, 0 in uninit to
        // mean no room.
        if (!initialisedLocked() || !join || join->uid == 0 || join->room_id == 0
            || hub.failing(Control::Failure::Connect)) {
            log(3, "connectRoom refused");
            return -1;
        }
        // Identity and preset result are copied out under the lock, so that the connect below runs
        // without this function holding the hub's mutex.
        identity = hub.identityFor(join->uid, join->ticket);
        connectResult = hub.connectResult;
        setLocalUidLocked(join->uid);
    }
    // A preset result other than 0 plays out as a failed connect: a room already joined is left,
    // and the code goes to on_connect_notify without the room server being asked.
    if (connectResult != 0) {
        m_room->leave();
        postEvent([connectResult](IWBZoneEvent *ev) { ev->on_connect_notify(connectResult, 0, 0, 0, 0); });
        return 0;
    }
    return m_room->connect(*join, identity) ? 0 : -1;
}

// Sending and playing stop before the room is left, and the base frame follows last. As in uninit,
// the mask is cleared directly because leaving makes a notice for each picture needless.
void RedisFrame::leaveRoom()
{
    note("leaveRoom()");
    m_video.setSending(0);
    m_sending = 0;
    if (m_media)
        m_media->setCamera(false);
    m_video.stopAll();
    m_room->leave();
    Frame::leaveRoom();
}

// Stops the pictures as leaveRoom does, but the base frame's leaveRoom is not called, so its side
// of leaving does not run.
void RedisFrame::dropConnection()
{
    m_video.setSending(0);
    m_sending = 0;
    if (m_media)
        m_media->setCamera(false);
    m_video.stopAll();
    m_room->dropConnection();
}

// The room goes first: events it posts while flushing are then already in the frame's queue when
// the base class flushes that.
void RedisFrame::flushEvents()
{
    m_room->flush();
    Frame::flushEvents();
}

void RedisFrame::flushWrites()
{
    m_room->flushWrites();
}

void RedisFrame::flushRoom()
{
    m_room->flush();
}

std::string RedisFrame::roomKey()
{
    return m_room->roomKey();
}

unsigned RedisFrame::roomId()
{
    return m_room->roomId();
}

int RedisFrame::localUser(UserInfo &out)
{
    if (failing(Control::Failure::LocalUser))
        return -1;
    return m_room->localUser(out);
}

int RedisFrame::remoteUsers(std::map<unsigned, UserInfo> &out)
{
    if (failing(Control::Failure::RemoteUsers))
        return -1;
    return m_room->remoteUsers(out);
}

int RedisFrame::findUser(unsigned uid, UserInfo &out)
{
    if (failing(Control::Failure::FindUser))
        return -1;
    return m_room->findUser(uid, out);
}

void RedisFrame::userList(std::list<unsigned> &out)
{
    m_room->userList(out);
}

// Shares m_room->sendMessage with sendChatMessage; the first argument tells them apart, false for
// control and true for chat.
int RedisFrame::sendCtrlMessage(unsigned receiver, unsigned short priority, const char *data,
                                unsigned length)
{
    note("sendCtrlMessage(" + std::to_string(receiver) + "," + std::to_string(length) + ")");
    if (failing(Control::Failure::CtrlMessage))
        return -1;
    return m_room->sendMessage(false, receiver, priority, data, length);
}

int RedisFrame::sendChatMessage(unsigned receiver, unsigned short priority, const char *data,
                                unsigned length)
{
    note("sendChatMessage(" + std::to_string(receiver) + "," + std::to_string(length) + ")");
    if (failing(Control::Failure::ChatMessage))
        return -1;
    return m_room->sendMessage(true, receiver, priority, data, length);
}

int RedisFrame::setUserState(int op, unsigned uid, unsigned bits)
{
    note("setUserState(" + std::to_string(op) + "," + std::to_string(uid) + "," + std::to_string(bits) + ")");
    return m_room->setUserState(op, uid, bits);
}

int RedisFrame::sendGraphData(unsigned char keep, const void *record, unsigned length)
{
    return m_room->sendGraphData(keep, record, length);
}

int RedisFrame::kvSet(unsigned key, const char *data, unsigned length)
{
    char hex[16];
    // Ten characters and the terminator, so 16 bytes are enough: key 255 is noted as 0x000000FF.
    std::snprintf(hex, sizeof hex, "0x%08X", key);
    note("kvSet(" + std::string(hex) + "," + std::to_string(length) + ")");
    if (failing(Control::Failure::KvSet))
        return -1;
    return m_room->kvSet(key, data, length);
}

int RedisFrame::kvDelete(unsigned key)
{
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08X", key);
    note("kvDelete(" + std::string(hex) + ")");
    return m_room->kvDelete(key);
}

int RedisFrame::requestAtomicId(int kind, int count)
{
    note("requestAtomicId(" + std::to_string(kind) + "," + std::to_string(count) + ")");
    return m_room->requestAtomicId(kind, count);
}

int RedisFrame::stageSeatLimit()
{
    return m_room->stageSeatLimit();
}

// --- video -----------------------------------------------------------------------------------

void RedisFrame::setSending(unsigned char pic, bool on)
{
    // Any nonzero pic is the screen (bit value 2), zero the camera (1). The atomic fetch returns
    // the mask from before the change: with the camera on, turning on the screen gives before = 1
    // and a new mask of 3.
    const unsigned bit = 1u << (pic ? 1 : 0);
    const unsigned before = on ? m_sending.fetch_or(bit) : m_sending.fetch_and(~bit);
    m_video.setSending(m_mediaUp ? 0 : m_sending.load());
    // Follows bit 0 alone; the screen is passed to m_media by the capture methods, which know its
    // size.
    if (m_media)
        m_media->setCamera((m_sending & 1) != 0);
    // The room hears only of real changes. Turning on the screen a second time finds its bit
    // already in before, so nothing is sent.
    if (((before & bit) != 0) != on)
        m_room->setSending(pic ? 1 : 0, on);
}

// Only answers with an event, 0 when the room is up and -1 otherwise. It leaves m_sending alone:
// opening the camera or screen sets the bits, while stopRecord does clear one.
void RedisFrame::startRecord(unsigned char pic_id)
{
    note("startRecord(" + std::to_string(pic_id) + ")");
    const int result = m_room->isUp() ? 0 : -1;
    postEvent([pic_id, result](IWBZoneEvent *ev) { ev->on_vch_start_record(pic_id, result); });
}

void RedisFrame::stopRecord(unsigned char pic_id)
{
    Frame::stopRecord(pic_id);
    setSending(pic_id, false);
}

// A null rectangle keeps the tile size m_video already has; sending starts either way.
void RedisFrame::openCamera(const Rect *rect)
{
    Frame::openCamera(rect);
    if (rect)
        m_video.setTileSize(rect->w, rect->h);
    setSending(0, true);
}

void RedisFrame::closeCamera()
{
    Frame::closeCamera();
    setSending(0, false);
}

void RedisFrame::openScreenCapture(const Rect *rect)
{
    Frame::openScreenCapture(rect);
    // A refused rectangle leaves nothing to send, on either path.
    const bool sending = screenSending();
    // Passing the result, not a plain true, also clears the bit of an earlier capture when the new
    // rectangle is refused.
    setSending(1, sending);
    if (m_media)
        m_media->setScreen(sending, rect ? rect->w : 0, rect ? rect->h : 0);
}

void RedisFrame::closeScreenCapture()
{
    Frame::closeScreenCapture();
    setSending(1, false);
    if (m_media)
        m_media->setScreen(false, 0, 0);
}

void RedisFrame::closeAllCapture()
{
    Frame::closeAllCapture();
    setSending(0, false);
    setSending(1, false);
    if (m_media)
        m_media->setScreen(false, 0, 0);
}

void RedisFrame::startPlay(unsigned uid, unsigned char pic_id)
{
    Frame::startPlay(uid, pic_id);
    m_video.play(uid, pic_id, true);
}

void RedisFrame::stopPlay(unsigned uid, unsigned char pic_id)
{
    Frame::stopPlay(uid, pic_id);
    m_video.play(uid, pic_id, false);
}

void RedisFrame::stopAllPlay()
{
    Frame::stopAllPlay();
    m_video.stopAll();
}

void RedisFrame::startLocalAudio()
{
    Frame::startLocalAudio();
    if (m_media)
        m_media->setMic(true);
}

void RedisFrame::stopLocalAudio()
{
    Frame::stopLocalAudio();
    if (m_media)
        m_media->setMic(false);
}

void RedisFrame::startRemoteAudio(unsigned uid)
{
    Frame::startRemoteAudio(uid);
    if (m_media)
        m_media->setRemoteMuted(uid, false);
}

void RedisFrame::stopRemoteAudio(unsigned uid)
{
    Frame::stopRemoteAudio(uid);
    if (m_media)
        m_media->setRemoteMuted(uid, true);
}

// While the media path is up the level comes from there; otherwise the base frame supplies it.
int RedisFrame::remoteAudioLevel(unsigned uid)
{
    if (m_media && m_mediaUp)
        return m_media->level(uid);
    return Frame::remoteAudioLevel(uid);
}

void RedisFrame::setSpeakerVolume(int volume)
{
    Frame::setSpeakerVolume(volume);
    if (m_media)
        m_media->setSpeakerVolume(volume);
}

// --- control ---------------------------------------------------------------------------------

namespace RedisControl {

namespace {

// Held by each function below that sends commands, since they share one link. control() does not
// lock it itself, so its callers must.
std::mutex g_mutex;

// One link of the process for the control API, opened on first use.
Reply control(const std::vector<std::string> &args)
{
    // Kept for later calls once open; a call that finds it closed tries to open it again. No
    // connection, no reply and an error reply all come back as null, so callers have one failure
    // to handle.
    static RedisLink link;
    if (!link.isOpen()) {
        std::string error;
        if (link.open(configuredRoomServer(), 2000, &error) != RedisLink::Result::Ok)
            return nullptr;
    }
    Reply reply = link.command(args);
    return reply && !isError(reply.get()) ? std::move(reply) : nullptr;
}

} // namespace

bool active()
{
    return configuredRoomServer().configured();
}

void reset()
{
    // Rooms keep their course, who was admitted and the users in them; the store, the
    // whiteboard and the room's settings start afresh.
    std::lock_guard<std::mutex> lock(g_mutex);
    // SCAN starts at cursor 0 and is finished when the server hands back 0. It may return a key
    // twice, which does no harm because deleting again changes nothing. A failed step ends the
    // reset, and what was deleted before it stays deleted.
    std::string cursor = "0";
    do {
        Reply reply = control({"SCAN", cursor, "MATCH", "rw:{*}:*", "COUNT", "1000"});
        if (!isArray(reply.get()) || reply->elements != 2)
            return;
        cursor = replyString(reply->element[0]);
        const redisReply *keys = reply->element[1];
        for (size_t i = 0; isArray(keys) && i < keys->elements; ++i) {
            // The suffix is what follows the braces: "rw:{7}:rec:3" gives "rec:3" and is deleted,
            // while "rw:{7}:meta" loses just three fields. A suffix that matches neither test
            // leaves its key untouched.
            const std::string k = replyString(keys->element[i]);
            const auto close = k.find("}:");
            const std::string suffix = close == std::string::npos ? std::string() : k.substr(close + 2);
            if (suffix == "kv" || suffix == "kvt" || suffix == "ids" || suffix.rfind("rec:", 0) == 0)
                control({"DEL", k});
            else if (suffix == "meta")
                control({"HDEL", k, "mode", "seats", "over"});
        }
    } while (cursor != "0");
}

void setRoomMode(unsigned room, unsigned mode)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    // The "3" tells EVAL that the next three arguments are keys; the field name and value after
    // them are the script's arguments. Redis runs a script as one step, so no other client's
    // command comes in between. endClass and setStageSeatLimit use the same script with another
    // field.
    control({"EVAL", RedisLayout::kControlScript, "3", RedisLayout::roomKey(room, "seq"),
             RedisLayout::roomKey(room, "meta"), RedisLayout::roomKey(room, "sys"), "mode",
             std::to_string(mode)});
}

void endClass(unsigned room)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    control({"EVAL", RedisLayout::kControlScript, "3", RedisLayout::roomKey(room, "seq"),
             RedisLayout::roomKey(room, "meta"), RedisLayout::roomKey(room, "sys"), "over", "1"});
}

// Gives 0 when the stored text does not parse as a number, so a caller cannot tell that from a
// stored mode 0.
unsigned roomMode(unsigned room)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    Reply reply = control({"HGET", RedisLayout::roomKey(room, "meta"), "mode"});
    unsigned mode = 0;
    return RedisWire::parseU32(replyString(reply.get()), &mode) ? mode : 0;
}

void setStageSeatLimit(unsigned room, int seats)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    // A negative limit is stored as 0: seats = -3 sends "0".
    control({"EVAL", RedisLayout::kControlScript, "3", RedisLayout::roomKey(room, "seq"),
             RedisLayout::roomKey(room, "meta"), RedisLayout::roomKey(room, "sys"), "seats",
             std::to_string(std::max(0, seats))});
}

} // namespace RedisControl

} // namespace RoomWire
