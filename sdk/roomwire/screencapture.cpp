/*
 * Grabs a rectangle of the X screen, converts its pictures to I420 and passes them to readers
 * through a bounded pool of reusable pictures. On the grab thread, OnVideoData takes a spare
 * picture, fills it outside the pool's lock and publishes it as the newest, which readers then
 * hold by shared pointer. Reference counts decide which picture may be overwritten, so a writer
 * has to finish filling before publish and leave the picture alone afterwards. A replaceable
 * factory decides which kind of capture callers get.
 */
#include "sdk/roomwire/screencapture.h"

#include "deskrec/capture/screengrabber.h"

#include <libyuv/convert.h>

#include <atomic>
#include <cstring>
#include <utility>

namespace RoomWire {

namespace {

// Rounds up so that an odd last column or row still gets its chroma sample: side 5 gives 3.
int chromaSide(int side)
{
    return (side + 1) / 2;
}

size_t i420Bytes(int width, int height)
{
    return size_t(width) * size_t(height)
           + 2 * size_t(chromaSide(width)) * size_t(chromaSide(height));
}

// Lays Y, U and V back to back without row padding: for 5x3, U starts at byte 15, V at 21 and the
// end is 27, as i420Bytes counts. The buffer must outlive the use of out.
void pointPlanes(uint8_t *planes, int width, int height, VideoFrame &out)
{
    // Frees planes out may own and leaves it a non-owner, so its destructor does not delete the
    // borrowed buffer.
    out = VideoFrame();
    out.y = planes;
    out.u = planes + size_t(width) * size_t(height);
    out.v = out.u + size_t(chromaSide(width)) * size_t(chromaSide(height));
    out.width = width;
    out.height = height;
    out.y_stride = width;
    out.u_stride = chromaSide(width);
    out.v_stride = chromaSide(width);
}

std::atomic<int> g_live{0};

class XScreenCapture final : public ScreenCapture, private MediaFileRecorder::IScreenGrabberDataCb {
public:
    // The grab thread calls into this object, so it must be joined before the members are
    // destroyed.
    ~XScreenCapture() override { stop(); }

    // A running capture ends first, even when the new rectangle is then refused. After false
    // nothing runs; error may be null.
    bool start(const Rect &rect, std::shared_ptr<ScreenPictures> out, std::string *error) override
    {
        stop();
        int screenWidth = 0;
        int screenHeight = 0;
        if (!MediaFileRecorder::CScreenGdiGrabber::MeasureScreenSize(&screenWidth, &screenHeight)) {
            if (error)
                *error = "no X display to capture";
            return false;
        }
        const std::string problem = screenRectProblem(rect, screenWidth, screenHeight);
        if (!problem.empty()) {
            if (error)
                *error = problem;
            return false;
        }
        // A 640x480 rect at 100,50 becomes 100, 740, 50, 530: right and bottom lie one past the
        // last pixel.
        m_grabber.reset(new MediaFileRecorder::CScreenGdiGrabber);
        // The grabber takes left, right, top, bottom.
        const int edges[4] = {rect.x, rect.x + rect.w, rect.y, rect.y + rect.h};
        // Set before Start, because the grab thread reads m_out without a lock.
        m_out = std::move(out);
        m_grabber->AddDataCb(this);
        if (m_grabber->SetCaptureRect(edges) != 0 || m_grabber->SetFrameRate(kScreenFps) != 0
            || m_grabber->Start() != 0) {
            m_grabber.reset();
            m_out.reset();
            if (error)
                *error = "the X screen grabber did not start";
            return false;
        }
        ++g_live;
        return true;
    }

    // A repeated call returns at once, so g_live drops exactly once for each successful start.
    void stop() override
    {
        if (!m_grabber)
            return;
        // Stop joins the grab thread, so no picture is on its way afterwards.
        m_grabber->Stop();
        m_grabber->RemoveDataCb(this);
        m_grabber.reset();
        m_out.reset();
        --g_live;
    }

    bool running() const override { return m_grabber != nullptr; }

private:
    void OnVideoData(const unsigned char *data, const MediaFileRecorder::VideoFormat *format) override
    {
        // The grabber hands out BGRA bytes, which is libyuv's ARGB on a little-endian machine.
        if (!data || !format || format->pix_fmt != 4 || format->width < 1 || format->height < 1)
            return;
        if (!m_out)
            return;
        // Converted straight into a picture no viewer holds: no copy on the way to them.
        const std::shared_ptr<ScreenPicture> picture = m_out->spare(format->width, format->height);
        // No picture is free: this one is dropped and readers keep the previous newest.
        if (!picture)
            return;
        VideoFrame planes;
        picture->pointAt(planes);
        libyuv::ARGBToI420(data, format->width * 4, planes.y, planes.y_stride, planes.u, planes.u_stride,
                           planes.v, planes.v_stride, format->width, format->height);
        m_out->publish(picture);
    }

    std::unique_ptr<MediaFileRecorder::CScreenGdiGrabber> m_grabber;
    std::shared_ptr<ScreenPictures> m_out;
};

std::mutex g_factoryMutex;
ScreenCaptureFactory g_factory;

} // namespace

// An empty result means the rect is usable. Touching the edge is allowed: on a 1920 wide screen, x
// 1000 with w 920 passes and w 921 does not.
std::string screenRectProblem(const Rect &rect, int screenWidth, int screenHeight)
{
    const std::string text = std::to_string(rect.x) + "," + std::to_string(rect.y) + " "
                             + std::to_string(rect.w) + "x" + std::to_string(rect.h);
    if (rect.w <= 0 || rect.h <= 0)
        return "empty capture rect " + text;
    if (rect.w > kMaxScreenSide || rect.h > kMaxScreenSide)
        return "capture rect " + text + " over " + std::to_string(kMaxScreenSide) + " a side";
    // Compared in 64 bits: x + w must not wrap.
    if (rect.x < 0 || rect.y < 0 || int64_t(rect.x) + rect.w > screenWidth
        || int64_t(rect.y) + rect.h > screenHeight)
        return "capture rect " + text + " off the screen of " + std::to_string(screenWidth) + "x"
               + std::to_string(screenHeight);
    return std::string();
}

int liveScreenCaptures()
{
    return g_live;
}

std::unique_ptr<ScreenCapture> makeXScreenCapture()
{
    return std::unique_ptr<ScreenCapture>(new XScreenCapture);
}

// An empty factory brings back the X capture; captures already made are unaffected.
void setScreenCaptureFactory(ScreenCaptureFactory factory)
{
    std::lock_guard<std::mutex> lock(g_factoryMutex);
    g_factory = std::move(factory);
}

std::unique_ptr<ScreenCapture> makeScreenCapture()
{
    {
        // The factory runs under this lock, so it must not call setScreenCaptureFactory or
        // makeScreenCapture itself.
        std::lock_guard<std::mutex> lock(g_factoryMutex);
        if (g_factory)
            return g_factory();
    }
    return makeXScreenCapture();
}

void ScreenPicture::pointAt(VideoFrame &out) const
{
    // The frame only points at the planes; the reader keeps the picture held meanwhile.
    pointPlanes(const_cast<uint8_t *>(planes.data()), width, height, out);
}

// The returned picture has a second owner, the caller, so another call cannot hand it out before
// it is published or let go. Null means a bad size or that every picture is in use.
std::shared_ptr<ScreenPicture> ScreenPictures::spare(int width, int height)
{
    if (width < 1 || height < 1)
        return nullptr;
    std::lock_guard<std::mutex> lock(m_mutex);
    std::shared_ptr<ScreenPicture> free;
    // Held only here (the newest is held by m_newest too): no reader can take it meanwhile,
    // since readers only ever get the newest.
    for (const auto &kept : m_kept) {
        if (kept.use_count() == 1) {
            free = kept;
            break;
        }
    }
    if (!free) {
        if (m_kept.size() >= kKept)
            return nullptr;
        free = std::make_shared<ScreenPicture>();
        m_kept.push_back(free);
    }
    const size_t bytes = i420Bytes(width, height);
    // Same-sized pictures reuse their memory; old contents stay until the writer overwrites them.
    if (free->planes.size() != bytes)
        free->planes.resize(bytes);
    free->width = width;
    free->height = height;
    return free;
}

// The previous newest becomes spare once its last reader lets go.
void ScreenPictures::publish(std::shared_ptr<ScreenPicture> picture)
{
    if (!picture)
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_newest = std::move(picture);
    ++m_count;
}

// Copies a picture from outside the pool, row by row, so padded strides are fine. Strides must
// cover the width (5 wide needs 5, 3 and 3); anything else is ignored.
void ScreenPictures::put(const VideoFrame &picture)
{
    if (!picture.y || !picture.u || !picture.v || picture.width < 1 || picture.height < 1
        || picture.y_stride < picture.width || picture.u_stride < chromaSide(picture.width)
        || picture.v_stride < chromaSide(picture.width))
        return;
    const std::shared_ptr<ScreenPicture> kept = spare(picture.width, picture.height);
    if (!kept)
        return;
    VideoFrame planes;
    kept->pointAt(planes);
    libyuv::I420Copy(picture.y, picture.y_stride, picture.u, picture.u_stride, picture.v,
                     picture.v_stride, planes.y, planes.y_stride, planes.u, planes.u_stride, planes.v,
                     planes.v_stride, picture.width, picture.height);
    publish(kept);
}

std::shared_ptr<const ScreenPicture> ScreenPictures::newest() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_newest;
}

bool ScreenPictures::copyNewest(std::vector<uint8_t> &buffer, VideoFrame &out) const
{
    // Holding the picture keeps spare from reusing it, so the copy needs no lock.
    const std::shared_ptr<const ScreenPicture> picture = newest();
    if (!picture)
        return false;
    if (buffer.size() != picture->planes.size())
        buffer.resize(picture->planes.size());
    std::memcpy(buffer.data(), picture->planes.data(), picture->planes.size());
    // out points into buffer and is valid only until buffer is resized or destroyed.
    pointPlanes(buffer.data(), picture->width, picture->height, out);
    return true;
}

// Readers keep what they hold, and the pool keeps its memory for the next pictures.
void ScreenPictures::clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_newest.reset();
    m_count = 0;
}

// Counts publishes since the last clear, including pictures replaced before anyone read them.
uint64_t ScreenPictures::count() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_count;
}

} // namespace RoomWire
