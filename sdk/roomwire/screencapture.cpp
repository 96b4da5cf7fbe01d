#include "sdk/roomwire/screencapture.h"

#include "deskrec/capture/screengrabber.h"

#include <libyuv/convert.h>

#include <atomic>
#include <cstring>
#include <utility>

namespace RoomWire {

namespace {

int chromaSide(int side)
{
    return (side + 1) / 2;
}

size_t i420Bytes(int width, int height)
{
    return size_t(width) * size_t(height)
           + 2 * size_t(chromaSide(width)) * size_t(chromaSide(height));
}

void pointAt(uint8_t *planes, int width, int height, VideoFrame &out)
{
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
    ~XScreenCapture() override { stop(); }

    bool start(const Rect &rect, PictureSink sink, std::string *error) override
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
        m_grabber.reset(new MediaFileRecorder::CScreenGdiGrabber);
        // The grabber takes left, right, top, bottom.
        const int edges[4] = {rect.x, rect.x + rect.w, rect.y, rect.y + rect.h};
        m_sink = std::move(sink);
        m_grabber->AddDataCb(this);
        if (m_grabber->SetCaptureRect(edges) != 0 || m_grabber->SetFrameRate(kScreenFps) != 0
            || m_grabber->Start() != 0) {
            m_grabber.reset();
            m_sink = nullptr;
            if (error)
                *error = "the X screen grabber did not start";
            return false;
        }
        ++g_live;
        return true;
    }

    void stop() override
    {
        if (!m_grabber)
            return;
        // Stop joins the grab thread, so no picture is on its way afterwards.
        m_grabber->Stop();
        m_grabber->RemoveDataCb(this);
        m_grabber.reset();
        m_sink = nullptr;
        --g_live;
    }

    bool running() const override { return m_grabber != nullptr; }

private:
    void OnVideoData(const unsigned char *data, const MediaFileRecorder::VideoFormat *format) override
    {
        // The grabber hands out BGRA bytes, which is libyuv's ARGB on a little-endian machine.
        if (!data || !format || format->pix_fmt != 4 || format->width < 1 || format->height < 1)
            return;
        const int width = format->width;
        const int height = format->height;
        const size_t bytes = i420Bytes(width, height);
        if (m_planes.size() != bytes)
            m_planes.resize(bytes);
        VideoFrame picture;
        pointAt(m_planes.data(), width, height, picture);
        libyuv::ARGBToI420(data, width * 4, picture.y, picture.y_stride, picture.u,
                           picture.u_stride, picture.v, picture.v_stride, width, height);
        if (m_sink)
            m_sink(picture);
        picture.y = picture.u = picture.v = nullptr; // the planes stay ours
    }

    std::unique_ptr<MediaFileRecorder::CScreenGdiGrabber> m_grabber;
    PictureSink m_sink;
    std::vector<uint8_t> m_planes; // used by the grab thread only
};

std::mutex g_factoryMutex;
ScreenCaptureFactory g_factory;

} // namespace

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

void setScreenCaptureFactory(ScreenCaptureFactory factory)
{
    std::lock_guard<std::mutex> lock(g_factoryMutex);
    g_factory = std::move(factory);
}

std::unique_ptr<ScreenCapture> makeScreenCapture()
{
    {
        std::lock_guard<std::mutex> lock(g_factoryMutex);
        if (g_factory)
            return g_factory();
    }
    return makeXScreenCapture();
}

void ScreenPictures::put(const VideoFrame &picture)
{
    if (!picture.y || !picture.u || !picture.v || picture.width < 1 || picture.height < 1
        || picture.y_stride < picture.width || picture.u_stride < chromaSide(picture.width)
        || picture.v_stride < chromaSide(picture.width))
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    const size_t bytes = i420Bytes(picture.width, picture.height);
    if (m_planes.size() != bytes)
        m_planes.resize(bytes);
    VideoFrame kept;
    pointAt(m_planes.data(), picture.width, picture.height, kept);
    libyuv::I420Copy(picture.y, picture.y_stride, picture.u, picture.u_stride, picture.v,
                     picture.v_stride, kept.y, kept.y_stride, kept.u, kept.u_stride, kept.v,
                     kept.v_stride, picture.width, picture.height);
    kept.y = kept.u = kept.v = nullptr;
    m_width = picture.width;
    m_height = picture.height;
    ++m_count;
}

bool ScreenPictures::copyNewest(std::vector<uint8_t> &buffer, VideoFrame &out) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_count || m_width < 1)
        return false;
    const size_t bytes = i420Bytes(m_width, m_height);
    if (buffer.size() != bytes)
        buffer.resize(bytes);
    std::memcpy(buffer.data(), m_planes.data(), bytes);
    pointAt(buffer.data(), m_width, m_height, out);
    return true;
}

void ScreenPictures::clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_count = 0;
    m_width = m_height = 0;
}

uint64_t ScreenPictures::count() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_count;
}

} // namespace RoomWire
