#pragma once

// A frame whose room lives on a Redis server (or a Redis Cluster: every key of a room carries
// the room id as its hash tag, so one room sits in one slot), so frames in any number of
// processes on any machines share it. Chosen instead of the in-process hub when a room server
// is configured (redislink.h). Devices, filters, the local camera and the event thread are the
// hub frame's.
//
// Key layout of room R (every write that others must hear is one Lua script, so the change
// and its announcement are atomic and carry one rising sequence number):
//   rw:{R}:meta     hash    course, state (room state byte), mode (room_mode), seats,
//                           ids (last object id handed out), z (last z value),
//                           joins (join counter: users' order), seq (announcement counter)
//   rw:{R}:users    hash    uid -> "state|identity|order|name"
//   rw:{R}:leases   zset    uid -> lease end (server ms); a user whose lease ends is removed
//                           by whichever frame sees it first, with its announcement
//   rw:{R}:kv       hash    key (decimal) -> value
//   rw:{R}:graph    stream  kept whiteboard records, fields s (seq), u (uid), d (record)
//   rw:{R}:senders  set     "uid:pic" of pictures being sent
// Channels:
//   rw:{R}:ev       every announcement of the room
//   rw:{R}:to:U     control and chat messages for uid U
//   rw:{R}:vid:U:P  uid U's pictures of channel P (redisvideo.h), heard by frames playing them
// A message is "seq type body"; seq is 0 for messages that no snapshot holds. A joiner
// subscribes first, then joins and takes the snapshot in one script; announcements numbered
// at or below the snapshot's seq are already in it and are dropped.
//   uadd / udel  "uid|state|identity|order|name"    kv1 / kv2  "key value"
//   st           "uid set bits"                     mode       "mode state"
//   play         "uid pic on"                       graph      "uid record"
//   ctrl / chat  "sender receiver priority data"
// Everything read back is checked: a malformed message, an unknown sender or an oversized
// record is logged and dropped.

#include "sdk/roomwire/frame.h"
#include "sdk/roomwire/redislink.h"
#include "sdk/roomwire/redisvideo.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <set>
#include <mutex>
#include <string>
#include <thread>

namespace RoomWire {

class RedisFrame final : public Frame {
public:
    explicit RedisFrame(const RoomServer &server);
    ~RedisFrame() override;

    void uninit() override;
    int connectRoom(const JoinInfo *join) override;
    void leaveRoom() override;
    std::string roomKey() override;
    unsigned roomId() override;
    int localUser(UserInfo &out) override;
    int remoteUsers(std::map<unsigned, UserInfo> &out) override;
    int findUser(unsigned uid, UserInfo &out) override;
    void userList(std::list<unsigned> &out) override;
    int sendCtrlMessage(unsigned receiver, unsigned short priority, const char *data,
                        unsigned length) override;
    int sendChatMessage(unsigned receiver, unsigned short priority, const char *data,
                        unsigned length) override;
    int setUserState(int op, unsigned uid, unsigned bits) override;
    int sendGraphData(unsigned char keep, const void *record, unsigned length) override;
    void startRecord(unsigned char pic_id) override;
    void stopRecord(unsigned char pic_id) override;
    void openCamera(const Rect *rect) override;
    void closeCamera() override;
    void openScreenCapture(const Rect *rect) override;
    void closeScreenCapture() override;
    void closeAllCapture() override;
    int kvSet(unsigned key, const char *data, unsigned length) override;
    int kvDelete(unsigned key) override;
    int requestAtomicId(int kind, int count) override;
    int stageSeatLimit() override;

    void startPlay(unsigned uid, unsigned char pic_id) override;
    void stopPlay(unsigned uid, unsigned char pic_id) override;
    void stopAllPlay() override;

    void flushEvents() override;
    void dropConnection() override;

    // A user record as stored: "state|identity|order|name".
    struct StoredUser {
        UserInfo info;
        unsigned long long order = 0;
    };
    static bool parseUser(const std::string &uid, const std::string &record, StoredUser *out);

private:
    struct Users;
    void emit(std::function<void(IWBZoneEvent *)> fn);
    std::string key(const char *suffix) const;
    // Runs a command on the command link; null (and the link marked down) when it failed.
    Reply run(const std::vector<std::string> &args);
    int sendMessage(const char *type, unsigned receiver, unsigned short priority,
                    const char *data, unsigned length);
    bool openLinks(std::string *error, RedisLink::Result *result);
    // Joins (or, after a reconnect, re-joins) and delivers the snapshot. Returns a connect
    // result code.
    unsigned join(bool rejoin);
    bool fetchUsers(std::map<unsigned, StoredUser> *out);
    void leave(bool announce);
    void setSending(unsigned char pic, bool on);
    void changeState(unsigned uid, bool set, unsigned bits);
    int changeMode(unsigned setMask, unsigned clearMask);

    void subscribeVideo(unsigned uid, unsigned char pic, bool on);
    void sendTick();
    void receiveVideo(const std::string &channel, const std::string &message);
    void videoLoop();
    void stopVideo();

    // Reads the subscriber link on the event thread (EventQueue::watch); false once it failed.
    bool readReady(bool readable);
    bool startReading();
    void stopReading();
    void keepLoop();
    void handle(const std::string &channel, const std::string &message);
    void linkLost();

    const RoomServer m_server;

    // The command link; m_linkMutex also guards the room fields below.
    std::mutex m_linkMutex;
    RedisLink m_link;
    unsigned m_room = 0;
    unsigned m_me = 0;
    unsigned m_identity = 0;
    std::string m_name;
    std::string m_course;

    // The subscriber link belongs to the event thread while it is watched (m_reading, guarded
    // by m_linkMutex); other threads only write ready-made commands to its socket.
    RedisLink m_sub;
    bool m_reading = false;
    std::mutex m_fenceMutex;
    std::condition_variable m_fenceDone;
    unsigned long long m_fencesSent = 0;
    unsigned long long m_fencesSeen = 0;

    std::thread m_keeper;
    std::mutex m_keepMutex;
    std::condition_variable m_keepWake;
    bool m_stopping = false;
    std::atomic<bool> m_up{false};

    // Used by the event thread's reads (and by join before they start).
    std::atomic<unsigned long long> m_snapshotSeq{0};
    std::mutex m_usersMutex;
    std::map<unsigned, UserInfo> m_users; // who the event thread has heard of

    // Sending: the pictures being sent (bit 0 camera, bit 1 screen) at the tile's size.
    std::atomic<unsigned> m_sendingMask{0};
    std::atomic<int> m_tileWidth{160};
    std::atomic<int> m_tileHeight{120};
    Ticker m_sender;
    VideoEncoder m_encoders[2];         // the sender thread's
    std::vector<uint8_t> m_senderBuffer;
    uint32_t m_senderSequence = 0;

    // Receiving: the channels played (guarded by m_linkMutex), and one mailbox per sender
    // holding only the newest packet, so a receiver that falls behind skips pictures.
    std::set<std::pair<unsigned, unsigned char>> m_videoChannels;
    struct Mailbox {
        VideoPacket packet;
        bool fresh = false;
        bool needKey = true; // nothing to decode against until a key picture comes
    };
    std::mutex m_videoMutex;
    std::condition_variable m_videoWake;
    bool m_videoStopping = false;
    std::map<std::pair<unsigned, unsigned char>, Mailbox> m_mailboxes;
    std::thread m_videoThread;
    std::map<std::pair<unsigned, unsigned char>, std::unique_ptr<VideoDecoder>> m_decoders;

public:
    // Pictures received but never decoded because a newer one came first.
    unsigned long long videoPicturesSkipped() const { return m_videoSkipped; }

private:
    std::atomic<unsigned long long> m_videoSkipped{0};
};

// The control API's room operations against the configured room server.
namespace RedisControl {
bool active();
void reset();
void setRoomMode(unsigned room, unsigned mode);
unsigned roomMode(unsigned room);
void setStageSeatLimit(unsigned room, int seats);
} // namespace RedisControl

} // namespace RoomWire
