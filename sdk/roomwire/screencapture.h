#pragma once

// The screen share's picture source: a rectangle of the X screen grabbed at 15 pictures a
// second and converted to I420 into buffers kept from picture to picture. The room frames
// only see this interface (start, stop, and the pictures out in a ScreenPictures), so another
// transport can publish the same pictures.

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
ROOMWIRE_EXPORT std::string screenRectProblem(const Rect &rect, int screenWidth, int screenHeight);

// One I420 picture of a sharer's screen, its planes one after the other without padding.
struct ScreenPicture {
    std::vector<uint8_t> planes;
    int width = 0;
    int height = 0;
    // Points out at the planes (valid while this picture is held).
    void pointAt(VideoFrame &out) const;
};

// The newest picture of one sharer, handed from the capture thread to whoever plays it without
// a copy: readers hold the picture they show, the capture writes into one nobody holds.
class ROOMWIRE_EXPORT ScreenPictures {
public:
    static constexpr size_t kKept = 4;

    // Capture side: a picture no reader holds, of w x h (its planes reallocated only when the
    // size changes); null when readers hold every kept one.
    std::shared_ptr<ScreenPicture> spare(int width, int height);
    void publish(std::shared_ptr<ScreenPicture> picture);
    // Copies a picture of any other source in (checked: planes, sizes, strides).
    void put(const VideoFrame &picture);

    // Reader side: the newest picture, null while there is none.
    std::shared_ptr<const ScreenPicture> newest() const;
    // Copies the newest picture into buffer (kept by the caller); false while there is none.
    bool copyNewest(std::vector<uint8_t> &buffer, VideoFrame &out) const;
    void clear();
    uint64_t count() const;

private:
    mutable std::mutex m_mutex;
    std::vector<std::shared_ptr<ScreenPicture>> m_kept;
    std::shared_ptr<const ScreenPicture> m_newest;
    uint64_t m_count = 0;
};

class ScreenCapture {
public:
    virtual ~ScreenCapture() = default;
    // Starts grabbing rect into out; false with the reason when the rectangle or the display
    // refuses.
    virtual bool start(const Rect &rect, std::shared_ptr<ScreenPictures> out, std::string *error) = 0;
    // Returns once no picture is being written; nothing is grabbed afterwards.
    virtual void stop() = 0;
    virtual bool running() const = 0;
};

// X captures started and not yet stopped, over the process.
int liveScreenCaptures();
// The X display's grabber (DISPLAY); refuses to start without one.
std::unique_ptr<ScreenCapture> makeXScreenCapture();
// Tests: the capture the next frames make, instead of the X grabber (null: the X grabber).
using ScreenCaptureFactory = std::function<std::unique_ptr<ScreenCapture>()>;
ROOMWIRE_EXPORT void setScreenCaptureFactory(ScreenCaptureFactory factory);
std::unique_ptr<ScreenCapture> makeScreenCapture();

} // namespace RoomWire
