#pragma once

#include "sdk/roomwire/eventqueue.h"
#include "sdk/roomwire/roomwire.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace RoomWire {

class Hub;
class ReplayPlayer;
struct Room;

class Frame final : public IZoneFrame {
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
    void flushEvents() { m_queue.flush(); }
    std::vector<std::string> calls();
    void clearCalls();

private:
    Room *roomLocked();
    void note(const std::string &call);
    int deviceName(const std::vector<std::string> &names, int current, int index, char *out);
    int selectDevice(const std::vector<std::string> &names, const char *name, int length);
    void videoTick();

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

    // Held while a filter runs, so removal waits for callbacks in flight.
    std::recursive_mutex m_filterMutex;
    std::vector<ILocalVideoFilter *> m_localFilters;
    std::vector<IRemoteVideoFilter *> m_remoteFilters;
    std::vector<uint8_t> m_videoBuffer;
    unsigned m_videoSequence = 0;

    std::mutex m_callMutex;
    std::vector<std::string> m_calls;
};

} // namespace RoomWire
