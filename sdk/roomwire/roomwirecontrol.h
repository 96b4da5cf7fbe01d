#pragma once

// Test and demo control of the in-process room hub. Not part of IZoneFrame: only tests,
// benchmarks and the solo demo use it.

#include "sdk/roomwire/roomwire.h"

#include <functional>
#include <string>
#include <vector>

namespace RoomWire {
namespace Control {

// Further frames on the same hub, for several participants in one process (teacher and
// student in one test). create_zone_frame/destroy_zone_frame keep managing the process frame.
ROOMWIRE_EXPORT IZoneFrame *createFrame();
ROOMWIRE_EXPORT void destroyFrame(IZoneFrame *frame);

// Forgets every room (store, kept records, id counters) and every scripted user. Frames that
// are still in a room stay there, in a fresh room.
ROOMWIRE_EXPORT void resetHub();

// Solo mode fills an empty room with scripted users (a teacher or students, and one more
// student) who greet in chat and send camera pictures. Also on when ROOMWIRE_SOLO=1.
ROOMWIRE_EXPORT void setSoloMode(bool on);
ROOMWIRE_EXPORT bool soloMode();

// The identity the hub gives a uid when it joins (default: student). A ticket holding
// "identity=N" does the same for the program run against the sandbox.
ROOMWIRE_EXPORT void setIdentity(unsigned uid, unsigned identity);

// Scripted users in a room (created on demand); announced to every frame in the room.
ROOMWIRE_EXPORT void addRemoteUser(unsigned room_id, const UserInfo &user);
ROOMWIRE_EXPORT void removeRemoteUser(unsigned room_id, unsigned uid);
// Messages as if a user of the room sent them (receiver 0 = everybody but the sender).
ROOMWIRE_EXPORT void injectCtrlMessage(unsigned room_id, unsigned sender, unsigned receiver,
                                       const std::string &data);
ROOMWIRE_EXPORT void injectChatMessage(unsigned room_id, unsigned sender, unsigned receiver,
                                       const std::string &data);
ROOMWIRE_EXPORT void injectGraphData(unsigned room_id, unsigned sender, bool keep,
                                     const std::string &record);
ROOMWIRE_EXPORT void injectKvSet(unsigned room_id, unsigned key, const std::string &value);
ROOMWIRE_EXPORT void injectKvDelete(unsigned room_id, unsigned key);
// Changes the room_mode word and reports it to every frame in the room.
ROOMWIRE_EXPORT void setRoomMode(unsigned room_id, unsigned room_mode);
ROOMWIRE_EXPORT unsigned roomMode(unsigned room_id);
ROOMWIRE_EXPORT void setStageSeatLimit(unsigned room_id, int seats);
// A scripted user starts or stops sending a picture channel (0 camera, 1 screen).
ROOMWIRE_EXPORT void setVideoSending(unsigned room_id, unsigned uid, unsigned char pic_id,
                                     bool on);
// Level reported for a uid by micLevel/remoteAudioLevel; -1 returns to the scripted wave.
ROOMWIRE_EXPORT void setAudioLevel(unsigned uid, int level);

// Runs fn with the frame's sinks on the frame's event thread, after the events already queued.
ROOMWIRE_EXPORT void postEvent(IZoneFrame *frame, std::function<void(IWBZoneEvent *)> fn);
ROOMWIRE_EXPORT void postDeviceEvent(IZoneFrame *frame,
                                     std::function<void(IEndpointDevEventCB *)> fn);
// Blocks until the frame's event thread has run everything queued so far. With the room
// server, first every frame of the process has its writes so far in the room, and this frame
// has heard everything the room had then.
ROOMWIRE_EXPORT void flush(IZoneFrame *frame);
// The connection drops (on_disconnect_notify); the frame leaves its room.
ROOMWIRE_EXPORT void dropConnection(IZoneFrame *frame);

enum class Failure {
    CreateFrame,  // create_zone_frame / createFrame return null
    Init,         // init returns non-zero
    Connect,      // connectRoom returns -1
    LocalUser,    // localUser returns -1
    RemoteUsers,  // remoteUsers returns -1
    FindUser,
    CtrlMessage,  // sendCtrlMessage returns -1
    ChatMessage,
    KvSet,
    DeviceName,   // micName/speakerName/cameraName return -1
    Volume,       // micVolume/speakerVolume return -1
    MicTest,
    SpeakerTest,
    CameraTest,
};
// Applies to every frame made afterwards and to the frames alive now.
ROOMWIRE_EXPORT void setFailure(Failure failure, bool on);
// The connect notice carries this result instead of 0 (0 restores success).
ROOMWIRE_EXPORT void setConnectResult(unsigned result);
ROOMWIRE_EXPORT void clearFailures();

// Video generation: pictures per second of every frame's video thread (0 stops it; at most
// 120) and the size of generated pictures (odd sizes allowed). Ticks keep a steady deadline.
ROOMWIRE_EXPORT void setVideoRate(int fps);
ROOMWIRE_EXPORT void setVideoSize(int width, int height);
// One sender's picture size (replacing the common size for that uid; the local camera of a
// frame counts as its user's uid) and a flat colour instead of the moving test pattern.
// resetHub forgets both.
ROOMWIRE_EXPORT void setVideoSize(unsigned uid, int width, int height);
ROOMWIRE_EXPORT void setVideoColor(unsigned uid, unsigned char y, unsigned char u,
                                   unsigned char v);
// Pictures of uid's channel pic handed to the frame's filters so far (the local camera under
// the frame's own uid).
ROOMWIRE_EXPORT unsigned long long videoFramesSent(IZoneFrame *frame, unsigned uid,
                                                    unsigned char pic);
// On: every sender a frame plays gets a video thread of its own in that frame, so filters are
// called from several threads at once. Removing a filter still waits for every thread.
ROOMWIRE_EXPORT void setVideoThreadPerSender(bool on);

// Fixed device tables: a kind's table replaces the machine's devices of that kind in every frame
// (an empty table: no device). Their sound is scripted (setAudioLevel), their camera the test
// pattern. useMachineDevices returns a kind to the machine's.
enum class DeviceKind { Mic, Speaker, Camera };
ROOMWIRE_EXPORT void setDevices(DeviceKind kind, const std::vector<std::string> &names);
ROOMWIRE_EXPORT void useMachineDevices(DeviceKind kind);

// Recording (recorder.h has the rules, recording.h the file). The folder finished recordings
// go to (empty: none; this replaces what the environment or the config file say), how long a
// recorded room may stay empty before its recording ends, and the clock recordings take their
// times from (milliseconds since 1970; null: the system clock).
ROOMWIRE_EXPORT void setRecordingFolder(const std::string &folder);
ROOMWIRE_EXPORT void setRecordingIdleTimeout(unsigned milliseconds);
ROOMWIRE_EXPORT void setRecordingClock(std::function<long long()> clock);
// Back to the environment's and the config file's folder, the default idle time, the system
// clock.
ROOMWIRE_EXPORT void resetRecordingSettings();
// With a room server, the recorder participant of this process (redisrecorder.h) answers
// these; in process, the hub does.
ROOMWIRE_EXPORT bool isRecording(unsigned room_id);
// Paths of the recordings finished so far, oldest first.
ROOMWIRE_EXPORT std::vector<std::string> finishedRecordings();
// The class is over: every frame in the room gets on_class_over and the recording is finished.
ROOMWIRE_EXPORT void endClass(unsigned room_id);
// The recorder participant of the configured room server, in this process (the roomrecorder
// program's, or a test's); false without a room server. The in-process hub needs none.
ROOMWIRE_EXPORT bool startRoomRecorder();
// Finishes what it records (without a class over) and stops it.
ROOMWIRE_EXPORT void stopRoomRecorder();
// Returns once the recorder has written everything its rooms had until now.
ROOMWIRE_EXPORT void flushRecordings();

// Every operation called on the frame, as "name(args)", oldest first.
ROOMWIRE_EXPORT std::vector<std::string> callLog(IZoneFrame *frame);
ROOMWIRE_EXPORT void clearCallLog(IZoneFrame *frame);

// Screen captures of the X screen running now, over every frame of the process.
ROOMWIRE_EXPORT int runningScreenCaptures();

} // namespace Control
} // namespace RoomWire
