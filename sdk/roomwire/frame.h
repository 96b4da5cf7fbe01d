#pragma once

#include "sdk/roomwire/devices/framedevices.h"
#include "sdk/roomwire/eventqueue.h"
#include "sdk/roomwire/roomwire.h"
#include "sdk/roomwire/screencapture.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <cstddef>
#include <vector>

namespace RoomWire {

class Hub;
class ReplayPlayer;
struct Room;

// Per-sender video settings of the test-control API: a sender's picture size and a flat
// colour instead of the moving test pattern, and whether each sender gets a video thread of
// its own in every receiving frame.
namespace VideoLook {
void setSize(unsigned uid, int width, int height);
void setColor(unsigned uid, uint8_t y, uint8_t u, uint8_t v);
void setThreadPerSender(bool on);
bool threadPerSender();
void reset();
} // namespace VideoLook

// The frame of the in-process hub; the room server's frame (redisframe.h) builds on its devices,
// filters, local video and event thread. Its devices are the machine's (devices/framedevices.h),
// unless a test has fixed a kind's table (Control::setDevices).
class Frame : public IZoneFrame, private Devices::DeviceHost {
public:
    Frame();
    ~Frame() override;

    void setDataDir(std::string folder) override;
    int init(IWBZoneEvent *events, LogFunction log, IEndpointDevEventCB *devices,
             int flag) override;
    void uninit() override;

    int micCount() override;
    int micName(int index, char name[128]) override;
    int speakerCount() override;
    int speakerName(int index, char name[128]) override;
    int cameraCount() override;
    int cameraName(int index, char name[128]) override;
    void selectMic(const char *name, int length) override;
    void selectSpeaker(const char *name, int length) override;
    void selectCamera(const char *name, int length) override;
    int micLevel() override;
    int remoteAudioLevel(unsigned uid) override;
    int speakerLevel() override;
    int micVolume() override;
    int speakerVolume() override;
    void setMicVolume(int volume) override;
    void setSpeakerVolume(int volume) override;

    int connectRoom(const JoinInfo *join) override;
    IReplayPlayer *openReplay(const JoinInfo *join) override;
    void leaveRoom() override;
    std::string roomKey() override;
    unsigned roomId() override;
    int localUser(UserInfo &out) override;
    int remoteUsers(std::map<unsigned, UserInfo> &out) override;
    int findUser(unsigned uid, UserInfo &out) override;
    void userList(std::list<unsigned> &out) override;
    void startLocalAudio() override;
    void stopLocalAudio() override;
    void startRemoteAudio(unsigned uid) override;
    void stopRemoteAudio(unsigned uid) override;
    int sendCtrlMessage(unsigned receiver, unsigned short priority, const char *data,
                        unsigned length) override;
    int sendChatMessage(unsigned receiver, unsigned short priority, const char *data,
                        unsigned length) override;
    int setUserState(int op, unsigned uid, unsigned bits) override;
    int sendGraphData(unsigned char keep, const void *record, unsigned length) override;
    void preOpenCamera() override;
    void startRecord(unsigned char pic_id) override;
    void stopRecord(unsigned char pic_id) override;
    int startCameraTest() override;
    void stopCameraTest() override;
    void openCamera(const Rect *rect) override;
    void closeCamera() override;
    void setVideoSize(const Rect *rect) override;
    void openScreenCapture(const Rect *rect) override;
    void closeScreenCapture() override;
    void closeAllCapture() override;
    void startPlay(unsigned uid, unsigned char pic_id) override;
    void stopPlay(unsigned uid, unsigned char pic_id) override;
    void stopAllPlay() override;
    void setVideoEnabled(int enabled) override;

    int startMicTest(int mode) override;
    void stopMicTest() override;
    int startSpeakerTest(const char *wav_path) override;
    void stopSpeakerTest() override;
    int kvSet(unsigned key, const char *data, unsigned length) override;
    int kvDelete(unsigned key) override;
    void addLocalVideoFilter(ILocalVideoFilter *filter) override;
    void removeLocalVideoFilter(ILocalVideoFilter *filter) override;
    void addRemoteVideoFilter(IRemoteVideoFilter *filter) override;
    void removeRemoteVideoFilter(IRemoteVideoFilter *filter) override;
    void setBeautyEnabled(bool enabled) override;
    void setMirror(bool mirrored) override;
    int requestAtomicId(int kind, int count) override;
    int stageSeatLimit() override;

    // Used by the hub, with its mutex held.
    void post(std::function<void(IWBZoneEvent *)> fn);
    void postDevice(std::function<void(IEndpointDevEventCB *)> fn);
    void log(int level, const std::string &text);
    void leaveLocked(bool announce);
    unsigned uid() const { return m_uid; }
    bool micOpen() const { return m_micOpen; }
    // Returns once every event that reached the frame so far has run.
    virtual void flushEvents() { m_queue.flush(); }
    // Returns once every write made so far is in the room (the hub's are at once).
    virtual void flushWrites() {}
    // Returns once the frame's own view of the room holds everything the room had when called
    // (the hub's at once).
    virtual void flushRoom() {}
    // The connection drops: on_disconnect_notify, and the frame leaves its room.
    virtual void dropConnection();
    std::vector<std::string> calls();
    void clearCalls();

protected:
    void note(const std::string &call);
    bool initialisedLocked() const { return m_initialised; }
    // The uid the local camera's pictures are made for, when the room is not the hub's.
    void setLocalUidLocked(unsigned uid) { m_uid = uid; }
    // A picture of the local camera (the stand-in's generated one) for sending.
    void makeOwnPicture(std::vector<uint8_t> &buffer, VideoFrame &frame, unsigned sequence);
    // Hands a picture that arrived from elsewhere to the remote filters. One thread only.
    void deliverReceived(unsigned uid, unsigned char pic, VideoFrame &frame);
    bool playingLocked(unsigned uid, unsigned char pic) const { return m_playing.count({uid, pic}) != 0; }
    // The event thread, for a frame that reads its socket there.
    EventQueue &eventQueue() { return m_queue; }

private:
    Room *roomLocked();
    int deviceName(const std::vector<std::string> &names, int current, int index, char *out);
    int selectDevice(const std::vector<std::string> &names, const char *name, int length);
    // The devices of a kind: a test's fixed table, or the machine's.
    bool fixedLocked(Devices::Kind kind) const;
    int countOf(Devices::Kind kind);
    int nameOf(Devices::Kind kind, int index, char *out);
    void selectOf(Devices::Kind kind, const char *name, int length);
    // Tells the devices whether the local camera is wanted now.
    void syncCameraLocked();
    void deviceLog(int level, const std::string &text) override;
    void deviceAdded(Devices::Kind kind, const std::string &name) override;
    void deviceRemoved(Devices::Kind kind, const std::string &name, bool testEnded) override;
    // One video thread's view of the filters: the callback it is inside (so a removal can
    // wait for it) and its own copies, reused from frame to frame.
    struct CallSlot {
        std::thread::id thread;
        const void *filter = nullptr;
    };
    // A sender with a video thread of its own in this frame.
    struct VideoThread {
        VideoThread(Frame *frame, unsigned sender);
        unsigned uid;
        CallSlot slot;
        std::vector<uint8_t> buffer;
        std::vector<IRemoteVideoFilter *> scratch;
        std::shared_ptr<ScreenPictures> screen;
        unsigned sequence = 0;
        Ticker ticker;
    };

    void videoTick();
    void senderTick(VideoThread &sender);
    void syncSenderThreads();
    void deliverLocal(CallSlot &slot, VideoFrame &frame);
    void deliverRemote(CallSlot &slot, std::vector<IRemoteVideoFilter *> &scratch, unsigned uid,
                       unsigned char pic, VideoFrame &frame);
    template <typename F, typename Call>
    bool deliver(CallSlot &slot, const std::vector<F *> &filters, std::vector<F *> &scratch,
                 Call call);
    template <typename F>
    void waitUntilNotCalled(std::unique_lock<std::mutex> &lock, const F *filter);
    void countSent(unsigned uid, unsigned char pic);
    // Ends the screen capture, if one runs (hub mutex held).
    void stopScreenCaptureLocked();
    // The captured screen of a sender of the room, null when it sends none (hub mutex held).
    std::shared_ptr<ScreenPictures> capturedScreenLocked(Room &room, unsigned uid);
    // A played channel's picture: the sender's captured screen when it has one, else the
    // stand-in's pattern; false when a captured screen has no picture yet.
    bool playedPicture(const std::shared_ptr<ScreenPictures> &screen,
                       std::shared_ptr<const ScreenPicture> &held, std::vector<uint8_t> &buffer,
                       VideoFrame &frame, unsigned uid, unsigned sequence);

public:
    uint64_t framesSent(unsigned uid, unsigned char pic);
    // The local screen capture's state: -1 none runs, 0 no picture yet, 1 a picture copied.
    int screenPicture(std::vector<uint8_t> &buffer, VideoFrame &frame);
    // Picture 1 is being sent (a refused capture leaves it off).
    bool screenSending();

private:

    EventQueue m_queue;
    Ticker m_video;

    // Guarded by the hub mutex.
    IWBZoneEvent *m_events = nullptr;
    IEndpointDevEventCB *m_devices = nullptr;
    LogFunction m_log = nullptr;
    bool m_initialised = false;
    std::string m_dataDir;
    unsigned m_roomId = 0;
    unsigned m_uid = 0;
    int m_mic = 0;
    int m_speaker = 0;
    int m_camera = 0;
    int m_micVolume = 200;
    int m_speakerVolume = 200;
    bool m_micOpen = false;
    bool m_micTest = false;
    bool m_speakerTest = false;
    bool m_cameraTest = false;
    bool m_cameraOpen = false;
    bool m_screenOpen = false;
    bool m_videoEnabled = true;
    bool m_beauty = false;
    bool m_mirror = false;
    Rect m_videoSize;
    std::set<std::pair<unsigned, unsigned char>> m_playing;
    std::unique_ptr<ReplayPlayer> m_replay;
    // The screen share's capture while one runs; its newest picture has a mutex of its own,
    // so the capture thread never takes the hub's.
    std::unique_ptr<ScreenCapture> m_screenCapture;
    std::shared_ptr<ScreenPictures> m_screenPictures = std::make_shared<ScreenPictures>();

    // Guards the filter lists, the call slots and the sent counts. A removal waits until no
    // other video thread is inside the removed filter; a filter may remove filters from its
    // own callback.
    std::mutex m_filterMutex;
    std::condition_variable m_filterIdle;
    int m_removalWaiters = 0;
    std::vector<ILocalVideoFilter *> m_localFilters;
    std::vector<IRemoteVideoFilter *> m_remoteFilters;
    std::vector<CallSlot *> m_callSlots;
    std::map<std::pair<unsigned, unsigned char>, uint64_t> m_sentFrames;

    // Used by the thread that delivers received pictures only.
    CallSlot m_receivedSlot;
    std::vector<IRemoteVideoFilter *> m_receivedScratch;

    // Used by the frame's main video thread only.
    CallSlot m_mainSlot;
    std::vector<uint8_t> m_videoBuffer;
    std::vector<ILocalVideoFilter *> m_localScratch;
    std::vector<IRemoteVideoFilter *> m_remoteScratch;
    std::vector<std::pair<unsigned, unsigned char>> m_remotePlays;
    std::vector<std::shared_ptr<ScreenPictures>> m_remoteScreens; // one per remote play
    unsigned m_videoSequence = 0;
    // Senders with a thread of their own; changed by the main video thread and by uninit
    // once that thread has stopped.
    std::map<unsigned, std::unique_ptr<VideoThread>> m_senderThreads;

    // At least the last kKeptCalls calls, at most twice as many.
    static constexpr std::size_t kKeptCalls = 10000;
    std::mutex m_callMutex;
    std::vector<std::string> m_calls;

    // Read by the device layer's threads without the hub mutex.
    std::atomic<LogFunction> m_deviceLog{nullptr};
    // Last, so it goes first: its threads may still call the frame until it has gone.
    std::unique_ptr<Devices::FrameDevices> m_deviceLayer;
};

} // namespace RoomWire
