/*
 * Play notices on the GUI thread create, reuse or drop one view, while frames arrive on the video
 * thread and are drawn into it. The two sides meet in m_view, guarded by the frame mutex, and in
 * the atomic m_sharer. Teardown must take the filter off before the view goes.
 */
#include "orvane/classroomwindow/canvas/screenshare/screensharereceiver.h"

#include "orvane/classroomwindow/canvas/screenshare/screenshareview.h"

#include <QWidget>

namespace OV {

ScreenShareReceiver::ScreenShareReceiver(RoomWire::IZoneFrame *room, QWidget *canvas)
    : QObject(canvas), m_room(room), m_canvas(canvas)
{
}

ScreenShareReceiver::~ScreenShareReceiver()
{
    reset();
}

QRect ScreenShareReceiver::fitRectFor(const QSize &canvas)
{
    // Leaves 50 pixels free on the left and right: a canvas of 1280 by 720 gives a rectangle at
    // 50, 0 of 1180 by 720.
    return QRect(50, 0, canvas.width() - 100, canvas.height());
}

void ScreenShareReceiver::onStartPlay(unsigned uid, unsigned char picId)
{
    if (picId != 1)
        return;
    // Set on each start, so a later sharer takes over the existing view and the earlier one's
    // frames are dropped from here on.
    m_sharer.store(uid);
    if (!m_view) {
        auto *view = new ScreenShareView(m_canvas);
        view->setFitRect(fitRectFor(m_canvas ? m_canvas->size() : QSize()));
        view->adjustPos();
        // Whoever deletes the view (its canvas too), frames stop reaching it first.
        view->setDestroyHook([this, view] {
            std::lock_guard<std::mutex> lock(m_frameMutex);
            if (m_view == view)
                m_view = nullptr;
        });
        std::lock_guard<std::mutex> lock(m_frameMutex);
        m_view = view;
    }
    if (!m_registered && m_room) {
        m_room->addRemoteVideoFilter(this);
        m_registered = true;
    }
    m_view->show();
    m_view->raise();
}

void ScreenShareReceiver::onStopPlay(unsigned uid, unsigned char picId)
{
    // A sharer replaced by a later one stops its own play: the view stays with the later one.
    if (picId != 1 || uid != m_sharer.load())
        return;
    reset();
}

void ScreenShareReceiver::reset()
{
    removeFilter();
    dropView();
    m_sharer.store(0);
}

void ScreenShareReceiver::canvasResized()
{
    if (!m_view || !m_canvas)
        return;
    m_view->setFitRect(fitRectFor(m_canvas->size()));
    m_view->adjustPos();
}

void ScreenShareReceiver::removeFilter()
{
    // Not under the frame mutex: the removal waits for a callback that may be waiting for it.
    if (m_registered && m_room)
        m_room->removeRemoteVideoFilter(this);
    m_registered = false;
}

void ScreenShareReceiver::dropView()
{
    ScreenShareView *view = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_frameMutex);
        view = m_view;
        m_view = nullptr;
    }
    // The delete runs outside the lock and with the hook cleared, because the hook would take the
    // same mutex, which is not recursive.
    if (view) {
        view->setDestroyHook(nullptr);
        delete view;
    }
}

void ScreenShareReceiver::on_remote_video_frame(unsigned uid, unsigned char picId, RoomWire::VideoFrame *frame)
{
    if (picId != 1 || !frame || uid != m_sharer.load()) {
        ++m_dropped;
        return;
    }
    // Held until setFrame returns, so the GUI thread cannot delete the view halfway through a
    // frame.
    std::lock_guard<std::mutex> lock(m_frameMutex);
    if (!m_view) {
        ++m_dropped;
        return;
    }
    const uchar *const planes[3] = {frame->y, frame->u, frame->v};
    const int strides[3] = {frame->y_stride, frame->u_stride, frame->v_stride};
    m_view->setFrame(planes, strides, frame->width, frame->height);
    ++m_shown;
}

} // namespace OV
