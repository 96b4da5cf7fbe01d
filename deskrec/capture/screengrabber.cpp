/*
 * Copies a rectangle of the X root window into one reused pixel buffer at a steady rate and shows
 * it to the registered callbacks. Start checks the rectangle against the screen, sets up the
 * buffer (a shared segment, or m_copy as the fallback) and launches the thread. ThreadProc then
 * paces the calls to GrabOnce and runs the callbacks itself. Connection, buffer and format belong
 * to that thread while it runs, so Stop joins it before ReleaseConnection frees them.
 */
#include "deskrec/capture/screengrabber.h"

#include "deskrec/capture/log.h"
#include "deskrec/capture/platformutil.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

namespace MediaFileRecorder {

namespace {

struct ScreenSize
{
    int width = 0;
    int height = 0;
};

// Opens a connection of its own just for the measurement; the size stays 0 x 0 when the server
// can't be reached or the screen doesn't exist.
ScreenSize MeasureScreen()
{
    ScreenSize size;
    int screenNumber = 0;
    xcb_connection_t *conn = xcb_connect(nullptr, &screenNumber);
    if (!xcb_connection_has_error(conn)) {
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(conn));
        for (int i = 0; i < screenNumber && it.rem; ++i)
            xcb_screen_next(&it);
        if (it.rem) {
            size.width = it.data->width_in_pixels;
            size.height = it.data->height_in_pixels;
        }
    }
    // Needed after a failed connect as well: xcb_connect returns an object even then, and it has
    // to be released.
    xcb_disconnect(conn);
    return size;
}

// Depth counts the significant bits, while the server's format list tells how many a pixel takes
// up in an image: depth 24 is commonly stored in 32. Returns 0 for a depth that isn't listed.
int BitsPerPixelForDepth(xcb_connection_t *conn, uint8_t depth)
{
    const xcb_setup_t *setup = xcb_get_setup(conn);
    xcb_format_iterator_t it = xcb_setup_pixmap_formats_iterator(setup);
    for (; it.rem; xcb_format_next(&it)) {
        if (it.data->depth == depth)
            return it.data->bits_per_pixel;
    }
    return 0;
}

} // namespace

bool CScreenGdiGrabber::MeasureScreenSize(int *width, int *height)
{
    const ScreenSize screen = MeasureScreen();
    if (width)
        *width = screen.width;
    if (height)
        *height = screen.height;
    return screen.width > 0 && screen.height > 0;
}

// The default rectangle is the whole screen. Without an X server it stays empty, and Start turns
// it down unless SetCaptureRect supplies another.
CScreenGdiGrabber::CScreenGdiGrabber()
{
    const ScreenSize screen = MeasureScreen();
    m_right = screen.width;
    m_bottom = screen.height;
}

CScreenGdiGrabber::~CScreenGdiGrabber()
{
    if (m_started)
        Stop();
}

int CScreenGdiGrabber::AddDataCb(IScreenGrabberDataCb *cb)
{
    return m_callbacks.Add(cb);
}

int CScreenGdiGrabber::RemoveDataCb(IScreenGrabberDataCb *cb)
{
    return m_callbacks.Remove(cb);
}

// The order is left, right, top, bottom, with right and bottom exclusive: {100, 740, 50, 530}
// gives 640 x 480. Only null is refused here; the bounds are checked in Start, once the screen is
// known. Refused while started, because the grabbing thread reads these fields without a lock.
int CScreenGdiGrabber::SetCaptureRect(const int *rect)
{
    if (m_started || !rect)
        return -1;
    m_left = rect[0];
    m_right = rect[1];
    m_top = rect[2];
    m_bottom = rect[3];
    return 0;
}

int CScreenGdiGrabber::SetFrameRate(int fps)
{
    if (m_started || fps < 1)
        return -1;
    m_frameRate = fps;
    return 0;
}

// Copes with a half-finished Start, so its error paths can call it at any stage. The grabbing
// thread must have ended, or it would use a freed connection and buffer.
void CScreenGdiGrabber::ReleaseConnection()
{
    if (m_conn) {
        if (m_shmSeg)
            xcb_shm_detach(m_conn, m_shmSeg);
        xcb_disconnect(m_conn);
    }
    // m_pixels may also point into m_copy, which must not go to shmdt; a valid m_shmId tells that
    // it is the shared segment.
    if (m_shmId >= 0 && m_pixels)
        shmdt(m_pixels);
    m_conn = nullptr;
    m_shmSeg = 0;
    m_shmId = -1;
    m_pixels = nullptr;
    m_copy.clear();
}

int CScreenGdiGrabber::Start()
{
    if (m_started) {
        WriteLog(LOG_ERROR, "CScreenGdiGrabber: Already started");
        return -1;
    }
    int screenNumber = 0;
    m_conn = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(m_conn)) {
        WriteLog(LOG_ERROR, "CScreenGdiGrabber: connect to the X server failed, display: %s",
                 getenv("DISPLAY") ? getenv("DISPLAY") : "(none)");
        xcb_disconnect(m_conn);
        m_conn = nullptr;
        return -1;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(m_conn));
    for (int i = 0; i < screenNumber && it.rem; ++i)
        xcb_screen_next(&it);
    if (!it.rem) {
        WriteLog(LOG_ERROR, "CScreenGdiGrabber: no screen %d", screenNumber);
        ReleaseConnection();
        return -1;
    }
    const xcb_screen_t *screen = it.data;
    const int width = m_right - m_left;
    const int height = m_bottom - m_top;
    // Checked here rather than left to the server: an X error would only say "bad match".
    if (width < 1 || height < 1 || m_left < 0 || m_top < 0 || m_right > screen->width_in_pixels
        || m_bottom > screen->height_in_pixels) {
        WriteLog(LOG_ERROR,
                 "CScreenGdiGrabber: capture rect off the screen, left: %d, right: %d, top: %d, "
                 "bottom: %d, screen: %d x %d",
                 m_left, m_right, m_top, m_bottom, screen->width_in_pixels,
                 screen->height_in_pixels);
        ReleaseConnection();
        return -1;
    }
    // The buffer size and the format handed to callbacks both assume 4 bytes per pixel, so other
    // layouts are refused.
    if (BitsPerPixelForDepth(m_conn, screen->root_depth) != 32) {
        WriteLog(LOG_ERROR, "CScreenGdiGrabber: screen depth %d not supported", screen->root_depth);
        ReleaseConnection();
        return -1;
    }
    m_root = screen->root;
    // Widened before multiplying, so the product isn't computed in int; 1920 x 1080 needs
    // 8,294,400 bytes.
    const size_t bytes = size_t(width) * size_t(height) * 4;

    const xcb_query_extension_reply_t *shmExt = xcb_get_extension_data(m_conn, &xcb_shm_id);
    if (shmExt && shmExt->present) {
        m_shmId = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
        if (m_shmId >= 0) {
            void *mem = shmat(m_shmId, nullptr, 0);
            m_pixels = mem == reinterpret_cast<void *>(-1) ? nullptr : static_cast<uint8_t *>(mem);
            if (m_pixels) {
                m_shmSeg = xcb_generate_id(m_conn);
                // The checked request waits for the server's verdict here. A server on another
                // machine, for example, can't attach a local segment; the error then leads to the
                // plain-request fallback below.
                xcb_generic_error_t *error = xcb_request_check(
                    m_conn, xcb_shm_attach_checked(m_conn, m_shmSeg, uint32_t(m_shmId), 0));
                if (error) {
                    free(error);
                    m_shmSeg = 0;
                    shmdt(m_pixels);
                    m_pixels = nullptr;
                }
            }
            // Marked for removal at once: the segment goes when both sides detach, even after
            // a crash.
            shmctl(m_shmId, IPC_RMID, nullptr);
            // Cleared so that ReleaseConnection won't take the m_copy buffer for a shared segment.
            if (!m_pixels)
                m_shmId = -1;
        }
    }
    if (!m_pixels) {
        WriteLog(LOG_INFO, "CScreenGdiGrabber: shared memory not available, plain image requests");
        try {
            m_copy.assign(bytes, 0);
        } catch (const std::bad_alloc &) {
            WriteLog(LOG_ERROR, "Create DIB section failed");
            ReleaseConnection();
            return -1;
        }
        m_pixels = m_copy.data();
    }
    // Set before the thread starts, as GrabOnce takes its width and height from here.
    m_format = VideoFormat{width, height, 4};
    if (!m_threadRunning) {
        // Raised before the thread exists; ThreadProc would otherwise find it false and leave at
        // once.
        m_threadRunning = true;
        m_thread = std::thread(&CScreenGdiGrabber::ThreadProc, this);
    }
    m_started = true;
    WriteLog(LOG_INFO, "ScreenGdiGrabber: start grab succeed!");
    return 0;
}

// Fills m_pixels with one image and waits for the server's answer. False means that this frame is
// lost, not that capture is over.
bool CScreenGdiGrabber::GrabOnce()
{
    const int x = m_left, y = m_top, w = m_format.width, h = m_format.height;
    xcb_generic_error_t *error = nullptr;
    bool ok = false;
    if (m_shmSeg) {
        auto cookie = xcb_shm_get_image(m_conn, m_root, int16_t(x), int16_t(y), uint16_t(w),
                                        uint16_t(h), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, m_shmSeg, 0);
        // The server writes the pixels straight into the segment before it replies, so the reply
        // itself carries no image and only its arrival matters.
        xcb_shm_get_image_reply_t *reply = xcb_shm_get_image_reply(m_conn, cookie, &error);
        ok = reply != nullptr;
        free(reply);
    } else {
        auto cookie = xcb_get_image(m_conn, XCB_IMAGE_FORMAT_Z_PIXMAP, m_root, int16_t(x),
                                    int16_t(y), uint16_t(w), uint16_t(h), ~0u);
        xcb_get_image_reply_t *reply = xcb_get_image_reply(m_conn, cookie, &error);
        if (reply) {
            // Never more than the image we own, whatever length the reply claims.
            const int length = xcb_get_image_data_length(reply);
            memcpy(m_pixels, xcb_get_image_data(reply),
                   std::min<size_t>(size_t(std::max(length, 0)), m_copy.size()));
            ok = true;
            free(reply);
        }
    }
    if (error) {
        WriteLog(LOG_ERROR, "CScreenGdiGrabber: get image failed, X error: %d", error->error_code);
        free(error);
    }
    return ok;
}

void CScreenGdiGrabber::ThreadProc()
{
    MakeThreadTimeCritical("Screen grabber");
    using clock = std::chrono::steady_clock; // CLOCK_MONOTONIC
    // Whole microseconds: 15 frames per second give 66,666.
    const auto interval = std::chrono::microseconds(1000000 / m_frameRate);
    auto next = clock::now();
    while (m_threadRunning) {
        {
            std::unique_lock<std::mutex> lock(m_waitLock);
            // Sleeps until the frame is due, yet wakes at once when Stop clears the flag. The lock
            // is dropped before grabbing, so Stop isn't held up by it.
            m_wake.wait_until(lock, next, [this] { return !m_threadRunning; });
        }
        if (!m_threadRunning)
            break;
        // The next time is counted from the planned one, not from now, so small delays don't add
        // up. At 15 fps, waking 5 ms late still leaves the following frame 66.7 ms after the plan;
        // waking 200 ms late restarts the count from now.
        const auto now = clock::now();
        // After a stall, start afresh instead of grabbing a burst to catch up.
        next = now - next > interval ? now + interval : next + interval;
        if (xcb_connection_has_error(m_conn)) {
            WriteLog(LOG_ERROR, "CScreenGdiGrabber: connection to the X server lost, capture ends");
            // m_started stays set, which makes threadEnded() true. Stop is still needed to join
            // the thread and release the buffer before another Start.
            m_threadRunning = false;
            break;
        }
        if (!GrabOnce())
            continue;
        // Callbacks run on this thread and see the shared buffer itself. The next grab overwrites
        // it, so a callback that needs the pixels later must copy them.
        m_callbacks.ForEach(
            [this](IScreenGrabberDataCb *cb) { cb->OnVideoData(m_pixels, &m_format); });
    }
}

// Not to be called from a data callback, since it would then join its own thread.
int CScreenGdiGrabber::Stop()
{
    if (!m_started)
        return -1;
    {
        // With the lock held, the flag can't change between the thread's check and its going to
        // sleep, where the wake-up would be lost.
        std::lock_guard<std::mutex> lock(m_waitLock);
        m_threadRunning = false;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
    ReleaseConnection();
    m_started = false;
    return 0;
}

} // namespace MediaFileRecorder
