#pragma once

// The room SDK: audio, video, the room's user list, control and chat messages, whiteboard
// records and the room's key/value store. This build is a stand-in that works inside one
// process: every frame that joins a room shares it through an in-process hub (see
// roomwirecontrol.h for the test-control side), or, when a room server is configured
// (ROOMWIRE_SERVER=redis://[:password@]host:port in the environment or in the "config" file
// next to the program, with ROOMWIRE_PASSWORD), through a Redis server shared by any number
// of processes (redislayout.h has the key layout).
//
// Callbacks arrive on the SDK's own threads, never on the caller's. Frame operations may be
// called from any thread, including from inside a callback.
//
// Other names callers have used for the same operations (the names below are the ones to use):
//
//   name here                        also known as
//   -------------------------------  -----------------------------------------------
//   connectRoom                      joinRoom
//   startLocalAudio / stopLocalAudio openLocalMic / closeLocalMic
//   startRemoteAudio / stopRemoteAudio openRemoteMic / closeRemoteMic
//   openCamera(rect) / closeCamera   startVideoRecord(rect) / stopVideoRecord
//   startRecord / stopRecord(pic)    openVideoChannel / closeVideoChannel(pic);
//                                    stopScreenRecord is stopRecord(1)
//   openScreenCapture / closeScreenCapture startScreenCapture(int[4]) / stopScreenCapture
//   startPlay / stopPlay / stopAllPlay startVideoPlay / stopVideoPlay / stopAllVideoPlay
//   closeAllCapture                  stopAllVideoRecord
//   roomKey() -> std::string         roomKey (string out)
//   micLevel() -> int                micLevel, "16-bit": only the low 16 bits carry the level

#include <cstdint>
#include <cstring>
#include <list>
#include <map>
#include <string>

#if defined(_WIN32)
#  define ROOMWIRE_EXPORT __declspec(dllexport)
#else
#  define ROOMWIRE_EXPORT __attribute__((visibility("default")))
#endif

namespace RoomWire {

// State bits of UserInfo::state; the same values are the bits of IZoneFrame::setUserState.
enum UserStateBit : uint32_t {
    kStateMic = 1,
    kStateStage = 2,
    kStateChat = 4,
    kStateMovedOut = 8,
    kStateBoard = 16,
    kStateBigHead = 32,
    kStatePen = 64,
};

enum Identity : uint32_t {
    kIdentityStudent = 6,
    kIdentityTeacher = 9,
    kIdentityAssistant = 12,
};

// Bits of the room_mode word reported by the connect and room-state callbacks.
enum RoomModeBit : uint32_t {
    kRoomChatProhibited = 0x100,
    kRoomAutoMicOnStage = 0x200,
    kRoomAnswerSheet = 0x400,
};

// setUserState operations: one user, or every user (uid 0).
enum UserStateOp : int {
    kOpSet = 3,
    kOpClear = 4,
    kOpSetAll = 5,
    kOpClearAll = 6,
};

// Error codes of this stand-in, reported through on_error or as a connect result.
enum ErrorCode : uint32_t {
    kErrorNone = 0,
    kErrorNotInitialised = 100,
    kErrorRoomFull = 113,
    kErrorIdsExhausted = 130,
    // The room server cannot be reached, or refused the connection (password).
    kErrorServerUnreachable = 140,
    kErrorServerRefused = 141,
    // The media server cannot be reached, or refused the connection (secret); the class goes
    // on without its media.
    kErrorMediaUnreachable = 150,
    kErrorMediaRefused = 151,
};

enum SyncStatus : int {
    kSyncMore = 1,
    kSyncComplete = 2,
};

struct UserInfo {
    uint32_t uid = 0;
    uint32_t state = 0;
    uint32_t identity = 0;
    std::string name; // UTF-8
};

struct Rect {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
};

// An I420 frame. A frame handed to a filter only points at the SDK's planes and is valid
// during the call; a copy allocates and owns its planes (the further word stays zero), so it
// may cross threads.
struct VideoFrame {
    uint8_t *y = nullptr;
    uint8_t *u = nullptr;
    uint8_t *v = nullptr;
    int width = 0;
    int height = 0;
    int y_stride = 0;
    int u_stride = 0;
    int v_stride = 0;
    int reserved = 0;

    VideoFrame() = default;
    VideoFrame(const VideoFrame &other) { copyFrom(other); }
    VideoFrame(VideoFrame &&other) noexcept { takeFrom(other); }
    VideoFrame &operator=(const VideoFrame &other)
    {
        if (this != &other) {
            release();
            copyFrom(other);
        }
        return *this;
    }
    VideoFrame &operator=(VideoFrame &&other) noexcept
    {
        if (this != &other) {
            release();
            takeFrom(other);
        }
        return *this;
    }
    ~VideoFrame() { release(); }

    bool ownsPlanes() const { return owns_; }

    static size_t planeBytes(int rows, int stride)
    {
        return rows > 0 && stride > 0 ? size_t(rows) * size_t(stride) : 0;
    }

private:
    void copyFrom(const VideoFrame &o)
    {
        width = o.width;
        height = o.height;
        y_stride = o.y_stride;
        u_stride = o.u_stride;
        v_stride = o.v_stride;
        reserved = 0;
        if (o.width == 0 && o.height == 0)
            return;
        const int chromaRows = (o.height + 1) / 2;
        y = copyPlane(o.y, planeBytes(o.height, o.y_stride));
        u = copyPlane(o.u, planeBytes(chromaRows, o.u_stride));
        v = copyPlane(o.v, planeBytes(chromaRows, o.v_stride));
        owns_ = true;
    }
    static uint8_t *copyPlane(const uint8_t *src, size_t bytes)
    {
        if (!src || bytes == 0)
            return nullptr;
        auto *dst = new uint8_t[bytes];
        std::memcpy(dst, src, bytes);
        return dst;
    }
    void takeFrom(VideoFrame &o)
    {
        y = o.y;
        u = o.u;
        v = o.v;
        width = o.width;
        height = o.height;
        y_stride = o.y_stride;
        u_stride = o.u_stride;
        v_stride = o.v_stride;
        reserved = o.reserved;
        owns_ = o.owns_;
        o.y = o.u = o.v = nullptr;
        o.owns_ = false;
    }
    void release()
    {
        if (owns_) {
            delete[] y;
            delete[] u;
            delete[] v;
        }
        y = u = v = nullptr;
        owns_ = false;
    }

    bool owns_ = false;
};

// The join record for connectRoom and openReplay. Texts are UTF-8 except replay_file, which is
// in the local 8-bit encoding.
struct JoinInfo {
    uint32_t uid = 0;
    uint32_t room_id = 0;
    std::string course_id;
    std::string course_name;
    std::string ticket;
    std::string user_name;
    uint8_t flag = 1;
    uint8_t replay = 0;
    std::string replay_file;
};

// Playback of a local recording, owned by the frame; valid until leaveRoom or uninit.
class IReplayPlayer {
public:
    enum State { kStopped = 0, kOpened = 1, kPlaying = 2, kPaused = 4 };
    virtual ~IReplayPlayer() = default;
    virtual void seek(uint32_t ms) = 0;
    virtual void pause() = 0;
    virtual void resume() = 0;
    virtual int state() = 0;
};

// Room events, on an SDK thread.
class IWBZoneEvent {
public:
    virtual ~IWBZoneEvent() = default;

    // Connection and users. uid and room_id of the connect notice are informational.
    virtual void on_connect_notify(unsigned result, unsigned uid, unsigned room_id,
                                   unsigned room_mode, unsigned char room_state) = 0;
    virtual void on_disconnect_notify() = 0;
    virtual void on_reconnect_notify(uint64_t notify_code) = 0;
    virtual void on_remote_user_add(const UserInfo &user) = 0;
    virtual void on_del_user(const UserInfo &user) = 0;

    // Microphones.
    virtual void on_open_local_mic_notify() = 0;
    virtual void on_close_local_mic_notify() = 0;
    virtual void on_open_remote_mic_notify(unsigned uid) = 0;
    virtual void on_close_remote_mic_notify(unsigned uid) = 0;
    virtual void on_mic_queue_notify(const unsigned *ids, int count) = 0;

    // Messages and blobs.
    virtual void on_ctrl_message(unsigned sender, unsigned receiver, unsigned char priority,
                                 const char *data, unsigned short length) = 0;
    virtual void on_chat_message(unsigned sender, unsigned receiver, unsigned char priority,
                                 const char *data, unsigned short length) = 0;
    virtual void on_blob_data(unsigned sender, unsigned receiver, unsigned short token,
                              const char *data, int length) = 0;
    virtual void on_blob_data_progress(int type, unsigned id, unsigned short token, int progress,
                                       int estimate_len) = 0;

    // Room state.
    virtual void on_room_state_change_notify(unsigned room_id, unsigned short room_mode,
                                             unsigned short room_state) = 0;
    // Reserved notice; this SDK never sends it.
    virtual void on_room_reserved_notify(unsigned value1, unsigned value2) = 0;

    // User state.
    virtual void on_user_mic_state_change(unsigned uid, bool set) = 0;
    virtual void on_user_stage_state_change(unsigned uid, bool set) = 0;
    virtual void on_user_chat_state_change(unsigned uid, bool set) = 0;
    virtual void on_user_kick_state_change(unsigned uid, bool set) = 0;
    virtual void on_user_auth_state_change(unsigned uid, bool set) = 0;
    virtual void on_user_head_state_change(unsigned uid, bool set) = 0;
    virtual void on_user_pen_state_change(unsigned uid, bool set) = 0;
    virtual void on_kickout_notify(unsigned uid) = 0;
    virtual void on_error(unsigned code) = 0;
    virtual void on_lock_notify() = 0;

    // Whiteboard records.
    virtual void on_graph_data(unsigned uid, const char *data, int length) = 0;
    virtual void on_graph_sync_data(SyncStatus status, int uid, const char *data, int length) = 0;

    // Miscellaneous.
    virtual void on_publish_notify(unsigned char key, const char *data, int length) = 0;
    virtual void on_state_info(const char *text) = 0;

    // Video channel.
    virtual void on_vch_connect_notify(int res) = 0;
    virtual void on_vch_error_notify(int res) = 0;
    virtual void on_vch_disconnect_notify() = 0;
    virtual void on_vch_start_record(unsigned char pic_id, int res) = 0;
    virtual void on_vch_stop_record(unsigned char pic_id) = 0;
    virtual void on_vch_start_play(unsigned char pic_id, unsigned uid) = 0;
    virtual void on_vch_stop_play(unsigned char pic_id, unsigned uid) = 0;
    virtual void on_vch_state(unsigned recv_bandwidth, unsigned send_bandwidth) = 0;
    virtual void on_vch_adjust(unsigned char pic_id, unsigned rate, int flag) = 0;

    // Key/value store: operation 1 set, 2 delete.
    virtual void on_kv_op_notify(unsigned operation, unsigned key, const char *data,
                                 int length) = 0;
    virtual void on_kv_sync_notify(SyncStatus status, unsigned key, unsigned char *data,
                                   int length) = 0;

    virtual void on_class_over() = 0;

    // Replay.
    virtual void on_rep_read_notify(unsigned replay_times, int64_t replay_start_ts) = 0;
    virtual void on_rep_reading(unsigned process) = 0;
    virtual void on_rep_playing(unsigned curr_time) = 0;
    virtual void on_rep_seeking(unsigned process) = 0;
    virtual void on_rep_seek_notify(unsigned result) = 0;
    virtual void on_rep_finished_notify() = 0;

    // Ids: type 0 an object-id range (ids base + 1 .. limit), type 1 a z value (base == limit).
    virtual void on_atomic_id_notify(unsigned char type, unsigned base, unsigned limit) = 0;
};

// Audio device events, on an SDK thread.
class IEndpointDevEventCB {
public:
    virtual ~IEndpointDevEventCB() = default;
    virtual void on_dev_state_changed(const char *dev_name, unsigned new_state) = 0;
    virtual void on_dev_added(const char *dev_name) = 0;
    virtual void on_dev_removed(const char *dev_name) = 0;
    virtual void on_default_device_changed(const char *dev_name, unsigned flow,
                                           unsigned role) = 0;
    virtual void on_open_mic_failed() = 0;
    virtual void on_open_speaker_failed() = 0;
    virtual void on_recording_error() = 0;
    virtual void on_playing_error() = 0;
};

// Video filters, called on the SDK's video thread; the frame is valid only during the call.
// pic_id 0 is the camera, 1 the screen share.
class ILocalVideoFilter {
public:
    virtual ~ILocalVideoFilter() = default;
    virtual void on_local_video_frame(unsigned char pic_id, VideoFrame *frame) = 0;
};

class IRemoteVideoFilter {
public:
    virtual ~IRemoteVideoFilter() = default;
    virtual void on_remote_video_frame(unsigned uid, unsigned char pic_id, VideoFrame *frame) = 0;
};

using LogFunction = void (*)(int level, const char *text);

class IZoneFrame {
public:
    virtual ~IZoneFrame() = default;

    // Lifecycle.
    virtual void setDataDir(std::string folder) = 0;
    virtual int init(IWBZoneEvent *events, LogFunction log, IEndpointDevEventCB *devices,
                     int flag) = 0;
    virtual void uninit() = 0;

    // Devices. Names are zero-terminated UTF-8 in 128-byte buffers; index -1 is the device
    // in use.
    virtual int micCount() = 0;
    virtual int micName(int index, char name[128]) = 0;
    virtual int speakerCount() = 0;
    virtual int speakerName(int index, char name[128]) = 0;
    virtual int cameraCount() = 0;
    virtual int cameraName(int index, char name[128]) = 0;
    virtual void selectMic(const char *name, int length) = 0;
    virtual void selectSpeaker(const char *name, int length) = 0;
    virtual void selectCamera(const char *name, int length) = 0;
    virtual int micLevel() = 0;
    virtual int remoteAudioLevel(unsigned uid) = 0;
    virtual int speakerLevel() = 0;
    virtual int micVolume() = 0;
    virtual int speakerVolume() = 0;
    virtual void setMicVolume(int volume) = 0;
    virtual void setSpeakerVolume(int volume) = 0;

    // Room, users and media.
    virtual int connectRoom(const JoinInfo *join) = 0;
    virtual IReplayPlayer *openReplay(const JoinInfo *join) = 0;
    virtual void leaveRoom() = 0;
    virtual std::string roomKey() = 0;
    virtual unsigned roomId() = 0;
    virtual int localUser(UserInfo &out) = 0;
    virtual int remoteUsers(std::map<unsigned, UserInfo> &out) = 0;
    virtual int findUser(unsigned uid, UserInfo &out) = 0;
    virtual void userList(std::list<unsigned> &out) = 0;
    virtual void startLocalAudio() = 0;
    virtual void stopLocalAudio() = 0;
    virtual void startRemoteAudio(unsigned uid) = 0;
    virtual void stopRemoteAudio(unsigned uid) = 0;
    // receiver 0 = every other user. 0 ok, -1 failed.
    virtual int sendCtrlMessage(unsigned receiver, unsigned short priority, const char *data,
                                unsigned length) = 0;
    virtual int sendChatMessage(unsigned receiver, unsigned short priority, const char *data,
                                unsigned length) = 0;
    // The all-users operations (kOpSetAll, kOpClearAll, uid 0) are the room's: only a teacher
    // or an assistant may send them; anyone else gets -1 and nothing changes. With the
    // microphone bit they set or clear the chat prohibition (room_mode 0x100) instead of a
    // user bit.
    virtual int setUserState(int op, unsigned uid, unsigned bits) = 0;
    // keep 1: the record also enters the room's graph snapshot.
    virtual int sendGraphData(unsigned char keep, const void *record, unsigned length) = 0;
    virtual void preOpenCamera() = 0;
    virtual void startRecord(unsigned char pic_id) = 0;
    virtual void stopRecord(unsigned char pic_id) = 0;
    virtual int startCameraTest() = 0;
    virtual void stopCameraTest() = 0;
    virtual void openCamera(const Rect *rect) = 0;
    virtual void closeCamera() = 0;
    virtual void setVideoSize(const Rect *rect) = 0;
    virtual void openScreenCapture(const Rect *rect) = 0;
    virtual void closeScreenCapture() = 0;
    virtual void closeAllCapture() = 0;
    virtual void startPlay(unsigned uid, unsigned char pic_id) = 0;
    virtual void stopPlay(unsigned uid, unsigned char pic_id) = 0;
    virtual void stopAllPlay() = 0;
    virtual void setVideoEnabled(int enabled) = 0;

    // Tests, store, filters and ids.
    virtual int startMicTest(int mode) = 0;
    virtual void stopMicTest() = 0;
    virtual int startSpeakerTest(const char *wav_path) = 0;
    virtual void stopSpeakerTest() = 0;
    // Key/value notices carry no writer, so the room guards the categories (the key's high
    // byte) that only the teacher's side writes: a student's kvSet or kvDelete of
    //   0x05 camera layout, 0x06 stage rotation, 0x07 praise ranking, 0x08 answer sheet,
    //   0x09 team competition, 0x0A team competition records
    // returns -1 and changes nothing. Courseware (0x00 to 0x03), board objects (0x64) and other
    // categories are open to every participant.
    virtual int kvSet(unsigned key, const char *data, unsigned length) = 0;
    virtual int kvDelete(unsigned key) = 0;
    virtual void addLocalVideoFilter(ILocalVideoFilter *filter) = 0;
    // Returns once no callback into the filter is running; unknown filters are ignored.
    virtual void removeLocalVideoFilter(ILocalVideoFilter *filter) = 0;
    virtual void addRemoteVideoFilter(IRemoteVideoFilter *filter) = 0;
    virtual void removeRemoteVideoFilter(IRemoteVideoFilter *filter) = 0;
    virtual void setBeautyEnabled(bool enabled) = 0;
    virtual void setMirror(bool mirrored) = 0;
    // kind 0: a range of count object ids; kind 1: one z value. Answered by on_atomic_id_notify.
    virtual int requestAtomicId(int kind, int count) = 0;
    // Seats on the stage; 0 or less when unknown.
    virtual int stageSeatLimit() = 0;
};

// Class watching (supervision).
class IPeekEvent {
public:
    virtual ~IPeekEvent() = default;
    virtual void on_connect_notify(unsigned result) = 0;
    virtual void on_disconnect_notify() = 0;
    virtual void on_peek_reserved() = 0;
    virtual void on_peek_stopped(unsigned uid, unsigned room_id) = 0;
};

class IPeekerFilter {
public:
    virtual ~IPeekerFilter() = default;
    // Planes are valid during the call. Returns 0.
    virtual int on_peek_video_frame(unsigned uid, unsigned room_id, VideoFrame frame) = 0;
};

class IPeekFrameWork {
public:
    virtual ~IPeekFrameWork() = default;
    virtual void setEventSink(IPeekEvent *sink) = 0;
    // host in the local 8-bit encoding; the uid array is read before the call returns.
    virtual int startPeek(unsigned uid, const char *host, unsigned short port, int count,
                          const unsigned *uids, IPeekerFilter *filter) = 0;
    virtual int updatePeekList(bool flush, int count, const unsigned *uids) = 0;
};

// The process holds one frame: a second create_zone_frame returns the same frame.
ROOMWIRE_EXPORT IZoneFrame *create_zone_frame();
ROOMWIRE_EXPORT void destroy_zone_frame();
ROOMWIRE_EXPORT IPeekFrameWork *create_peeker();
ROOMWIRE_EXPORT void destroy_peeker();

} // namespace RoomWire
