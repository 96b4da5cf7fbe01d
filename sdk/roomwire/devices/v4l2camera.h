#pragma once

// A V4L2 camera read through FFmpeg's libavdevice: a reader thread takes the camera's packets
// as they come and keeps only the newest; the video thread decodes it when it wants a picture.

#include "sdk/roomwire/devices/camerapictures.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace RoomWire {
namespace Devices {

struct CameraDevice {
    std::string id;    // the device node, /dev/videoN
    std::string label; // the card's name (fitted, unique)
};

// The capture devices libavdevice finds; empty on a machine without any.
std::vector<CameraDevice> listV4l2Cameras();

// Whether the device node can be opened for capture now.
bool cameraAccessible(const std::string &id);

class V4l2Camera {
public:
    using Log = std::function<void(int level, const std::string &text)>;
    V4l2Camera(std::string id, Log log);
    ~V4l2Camera();
    V4l2Camera(const V4l2Camera &) = delete;
    V4l2Camera &operator=(const V4l2Camera &) = delete;

    void start();
    // Returns once the reader thread has ended; an open or a read under way is interrupted.
    void stop();
    // The newest picture, decoded at most once per packet; null before the first. One video
    // thread at a time.
    const AVFrame *newestPicture();
    // The device could not be opened or stopped answering (unplugged).
    bool lost() const { return m_lost.load(); }
    const std::string &id() const { return m_id; }

private:
    void readLoop();
    FormatPtr openDevice(bool withSize);
    static int interrupted(void *self);

    const std::string m_id;
    Log m_log;
    std::atomic<bool> m_stopping{false};
    std::atomic<bool> m_lost{false};
    std::thread m_reader;

    // Handed from the reader to the video thread.
    std::mutex m_mutex;
    PacketPtr m_newest;
    ParametersPtr m_stream;

    // The video thread's.
    PacketDecoder m_decoder;
    const AVFrame *m_picture = nullptr;
};

} // namespace Devices
} // namespace RoomWire
