#pragma once

// A frame whose room lives on the room server (a Redis server or Redis Cluster,
// redislayout.h), so frames in any number of processes on any machines share it. Chosen
// instead of the in-process hub when a room server is configured (redislink.h). Devices,
// filters, the local camera and the event thread are the hub frame's; the room is a RedisRoom
// (redisroom.h: the table, the write queue and its worker, the reader on the event thread),
// the video a RedisVideo (redisvideo.h). No call of the frame waits for the server.

#include "sdk/roomwire/frame.h"
#include "sdk/roomwire/janusmedia.h"
#include "sdk/roomwire/redislink.h"
#include "sdk/roomwire/redisroom.h"
#include "sdk/roomwire/redisvideo.h"
#include "sdk/roomwire/roomwirecontrol.h"

#include <atomic>
#include <map>
#include <memory>
#include <string>

namespace RoomWire {

class RedisFrame final : public Frame, private RoomSink, private MediaHost {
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
    void startLocalAudio() override;
    void stopLocalAudio() override;
    void startRemoteAudio(unsigned uid) override;
    void stopRemoteAudio(unsigned uid) override;
    int remoteAudioLevel(unsigned uid) override;
    void setSpeakerVolume(int volume) override;

    void flushEvents() override;
    void flushWrites() override;
    void flushRoom() override;
    void dropConnection() override;

    // Pictures received but never decoded because a newer one came first.
    unsigned long long videoPicturesSkipped() const { return m_video.skipped(); }
    // Writes waiting for the server, and passing records dropped because too many waited.
    size_t queuedWrites() { return m_room->queuedWrites(); }
    unsigned long long droppedPassingRecords() const { return m_room->droppedPassingRecords(); }

private:
    // RoomSink
    void postEvent(std::function<void(IWBZoneEvent *)> fn) override;
    void logLine(int level, const std::string &text) override;
    EventQueue &events() override { return eventQueue(); }
    void roomChanged(unsigned room, unsigned uid, const RoomServer &server) override;
    // VideoHost (through MediaHost)
    void makePicture(std::vector<uint8_t> &buffer, VideoFrame &frame, unsigned sequence) override;
    void deliverPicture(unsigned uid, unsigned char pic, VideoFrame &frame) override;
    int capturedScreen(std::vector<uint8_t> &buffer, VideoFrame &frame) override;
    bool isMember(unsigned uid) override;
    // MediaHost: camera and sound through the media server when one is configured and up;
    // the room's own video path otherwise.
    void mediaState(bool up, bool first) override;
    void mediaFailed(unsigned code) override;

    bool failing(Control::Failure failure);
    void setSending(unsigned char pic, bool on);

    const RoomServer m_server;
    RedisVideo m_video;
    std::unique_ptr<RedisRoom> m_room;
    std::atomic<unsigned> m_sending{0};
    std::unique_ptr<JanusMedia> m_media;
    // Media goes through the server while it answers; the room's own video path serves when it
    // failed or was lost.
    std::atomic<bool> m_mediaUp{false};
};

// The control API's room operations against the configured room server.
namespace RedisControl {
bool active();
void reset();
void setRoomMode(unsigned room, unsigned mode);
unsigned roomMode(unsigned room);
void setStageSeatLimit(unsigned room, int seats);
// Every frame in the room hears on_class_over; the recorder finishes the room's recording.
void endClass(unsigned room);
} // namespace RedisControl

} // namespace RoomWire
