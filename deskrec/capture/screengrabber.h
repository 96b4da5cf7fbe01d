#pragma once
#include "deskrec/capture/callbacklist.h"
#include "deskrec/deskrec.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

struct xcb_connection_t;

namespace MediaFileRecorder {

// Grabs a rectangle of the X screen at a fixed rate (xcb, through shared memory when the server
// offers MIT-SHM) and hands each BGRA image to the registered callbacks. X errors come back per
// request, so a failing grab is logged and never ends the host process.
class CScreenGdiGrabber final : public IScreenGrabber
{
public:
    CScreenGdiGrabber();
    ~CScreenGdiGrabber() override;
    CScreenGdiGrabber(const CScreenGdiGrabber &) = delete;
    CScreenGdiGrabber &operator=(const CScreenGdiGrabber &) = delete;

    int AddDataCb(IScreenGrabberDataCb *cb) override;
    int RemoveDataCb(IScreenGrabberDataCb *cb) override;
    int SetCaptureRect(const int *rect) override;
    int SetFrameRate(int fps) override;
    int Start() override;
    int Stop() override;

    bool usesSharedMemory() const { return m_shmSeg != 0; }
    // The default X screen's size; false without an X server.
    static bool MeasureScreenSize(int *width, int *height);
    // The thread ended by itself (the X server went away).
    bool threadEnded() const { return m_started && !m_threadRunning; }

private:
    void ThreadProc();
    bool GrabOnce();
    void ReleaseConnection();

    CallbackList<IScreenGrabberDataCb> m_callbacks;
    int m_left = 0, m_right = 0, m_top = 0, m_bottom = 0;
    int m_frameRate = 15;
    VideoFormat m_format{0, 0, 4};

    xcb_connection_t *m_conn = nullptr;
    uint32_t m_root = 0;
    uint32_t m_shmSeg = 0;
    int m_shmId = -1;
    uint8_t *m_pixels = nullptr; // shared segment, or m_copy without shared memory
    std::vector<uint8_t> m_copy;

    std::atomic<bool> m_started{false};
    std::atomic<bool> m_threadRunning{false};
    std::mutex m_waitLock;
    std::condition_variable m_wake;
    std::thread m_thread;
};

} // namespace MediaFileRecorder
