#pragma once

// The devices one frame uses, for both room backends: the lists of microphones, speakers and
// cameras, the choice of each, the microphone (its test and the class microphone), the speaker
// test, the speaker and microphone volumes and the local camera's pictures.
//
// Microphones and speakers are the sound server's (PulseAudio: sources without the sinks'
// monitors, and sinks, by description; index -1 is the server's default). Cameras are V4L2
// devices read through libavdevice. Where the machine has no device of a kind, a stand-in
// named as such is listed instead (the synthetic microphone, the null speaker, the test
// pattern camera), unless ROOMWIRE_DEVICE_FALLBACKS=0 is set in the environment or the
// "config" file: then the list is empty.

#include "sdk/roomwire/devices/pulsedevices.h"
#include "sdk/roomwire/devices/camerapictures.h"
#include "sdk/roomwire/roomwire.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace RoomWire {
namespace Devices {

class SoundSession;
class V4l2Camera;
struct WavClip;

enum class Kind { Mic = 0, Speaker = 1, Camera = 2 };

// Names the stand-ins carry in the lists.
extern const char *const kSyntheticMicName;
extern const char *const kNullSpeakerName;
extern const char *const kPatternCameraName;

// What the devices tell their frame. Called on the device layer's threads, never with a lock of
// the device layer held, so the frame may take its own locks.
class DeviceHost {
public:
    virtual ~DeviceHost() = default;
    // Levels 1 info, 2 warning, 3 error.
    virtual void deviceLog(int level, const std::string &text) = 0;
    virtual void deviceAdded(Kind kind, const std::string &name) = 0;
    // testEnded: the device was under test (or, for the camera, open) and that has stopped.
    virtual void deviceRemoved(Kind kind, const std::string &name, bool testEnded) = 0;
};

enum MicUse : unsigned { kMicTest = 1, kClassMic = 2 };

class FrameDevices {
public:
    explicit FrameDevices(DeviceHost *host);
    ~FrameDevices();
    FrameDevices(const FrameDevices &) = delete;
    FrameDevices &operator=(const FrameDevices &) = delete;

    // Stops every device and stops listening to the sound server; no call to the host runs
    // afterwards. The caller must not hold a lock that the host's calls take.
    void shutdown();

    // Lists the devices afresh; name() reads that listing.
    int count(Kind kind);
    // Index -1 names the device in use. 0 when a name was written.
    int name(Kind kind, int index, char out[128]);
    // The chosen device's index in a fresh listing; -1 when there is no such device.
    int select(Kind kind, const std::string &name);

    // 0 when the microphone runs (for this use); the level is 0..100.
    int startMic(MicUse use);
    void stopMic(MicUse use);
    int micLevel();

    // 0 when the clip plays; -1 (logged) for a file that is not a usable WAV.
    int startSpeakerTest(const std::string &wavPath);
    void stopSpeakerTest();
    bool speakerTestRunning();
    int speakerLevel();

    // 0..255, or -1 when the device in use has no volume of its own (a stand-in).
    int volume(Kind kind);
    bool setVolume(Kind kind, int volume255);
    // Whether the device in use is one of the stand-ins (or there is none).
    bool inUseIsStandIn(Kind kind);

    // 0 when the camera in use can be opened (or is the pattern); -1 without a camera.
    int checkCamera();
    // The frame wants pictures (a test or the class camera): a V4L2 camera is opened or closed.
    // patternOnly: the frame's own device table is in use, whose cameras are all the pattern.
    void setCameraWanted(bool wanted, bool patternOnly);
    // The next local picture at the asked size (the camera's own size when none is asked), into
    // buffer: the V4L2 camera's newest, or else the pattern the frame draws. Mirror and beauty
    // applied. False when there is none yet. Any video thread.
    using PatternMaker = std::function<void(std::vector<uint8_t> &, VideoFrame &)>;
    bool localPicture(std::vector<uint8_t> &buffer, VideoFrame &frame, const Rect &capture,
                      const PatternMaker &pattern);
    void setMirror(bool on) { m_mirror = on; }
    void setBeauty(bool on) { m_beauty = on; }

private:
    struct Entry {
        enum Type { Sound, V4l2, StandIn } type = StandIn;
        std::string id;
        std::string name;
    };
    std::vector<Entry> entriesLocked(Kind kind);
    // The device in use: the chosen one while it is listed, else the default, else the first.
    bool inUseLocked(Kind kind, Entry *out);
    bool restartMicLocked();
    bool restartSpeakerLocked();
    void restartCameraLocked();
    void onAudioChanges(const std::vector<AudioChange> &changes);
    void log(int level, const std::string &text);

    DeviceHost *m_host;
    std::shared_ptr<PulseDevices> m_pulse;
    int m_listener = 0;

    std::mutex m_mutex;
    bool m_shutDown = false;
    std::vector<Entry> m_listed[3];
    std::string m_chosen[3];
    unsigned m_micUses = 0;
    std::unique_ptr<SoundSession> m_mic;
    std::string m_micId;
    std::unique_ptr<SoundSession> m_speaker;
    std::string m_speakerId;
    std::shared_ptr<const WavClip> m_clip;

    // The camera, used by the video threads under its own lock.
    std::mutex m_cameraMutex;
    enum class CameraSource { None, Pattern, V4l2, Lost };
    CameraSource m_source = CameraSource::None;
    bool m_cameraWanted = false;
    bool m_patternOnly = false;
    std::unique_ptr<V4l2Camera> m_camera;
    std::string m_cameraName;
    PictureScaler m_scaler;
    std::vector<uint8_t> m_patternBuffer;
    std::vector<uint8_t> m_smoothScratch;
    std::atomic<bool> m_mirror{false};
    std::atomic<bool> m_beauty{false};
};

} // namespace Devices
} // namespace RoomWire
