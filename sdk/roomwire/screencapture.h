#pragma once

// The screen share's picture source: a rectangle of the X screen grabbed at 15 pictures a
// second and converted to I420 into buffers kept from picture to picture. The room frames
// only see this interface (pictures out, start and stop), so another transport can publish
// the same pictures.

#include "sdk/roomwire/roomwire.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace RoomWire {

constexpr int kScreenFps = 15;
constexpr int kMaxScreenSide = 1920;

// Why a rectangle cannot be shared from a screen of that size; empty when it can.
std::string screenRectProblem(const Rect &rect, int screenWidth, int screenHeight);

class ScreenCapture {
public:
    // Runs on the capture's thread; the picture is valid during the call only.
    using PictureSink = std::function<void(const VideoFrame &picture)>;

    virtual ~ScreenCapture() = default;
    // Starts grabbing rect; false with the reason when the rectangle or the display refuses.
    virtual bool start(const Rect &rect, PictureSink sink, std::string *error) = 0;
    // Returns once no picture is being handed out; nothing is grabbed afterwards.
    virtual void stop() = 0;
    virtual bool running() const = 0;
};

// The X display's grabber (DISPLAY); refuses to start without one.
std::unique_ptr<ScreenCapture> makeXScreenCapture();
// X captures started and not yet stopped, over the process.
int liveScreenCaptures();
// Tests: the capture the next frames make, instead of the X grabber (null: the X grabber).
using ScreenCaptureFactory = std::function<std::unique_ptr<ScreenCapture>()>;
void setScreenCaptureFactory(ScreenCaptureFactory factory);
std::unique_ptr<ScreenCapture> makeScreenCapture();

// The newest picture of one sharer, handed from the capture thread to whoever plays it.
class ScreenPictures {
public:
    void put(const VideoFrame &picture);
    // Copies the newest picture into buffer (kept by the caller) and points out at it; false
    // while there is none.
    bool copyNewest(std::vector<uint8_t> &buffer, VideoFrame &out) const;
    void clear();
    uint64_t count() const;

private:
    mutable std::mutex m_mutex;
    std::vector<uint8_t> m_planes;
    int m_width = 0;
    int m_height = 0;
    uint64_t m_count = 0;
};

} // namespace RoomWire
