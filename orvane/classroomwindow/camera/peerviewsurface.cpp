// The tile's video surface, made with the first frame and fed from the video thread.
#include "orvane/classroomwindow/camera/peerview.h"

#include "base/video/videodisplaywidget.h"
#include "orvane/classroomwindow/camera/peerviewparts.h"

namespace OV {

using namespace PeerViewParts;

void PeerView::makeSurface()
{
    if (m_surface)
        return;
    m_surface = new VideoDisplayGDIWidget(this);
    m_surface->SetFrameSize(stripTileSize(window()));
    m_surface->setGeometry(rect());
    m_surface->hide();
    stackBottomParts();
    // Published last: the release store pairs with the acquire load in setVideoFrame(), so the
    // video thread sees either no surface or one fully set up.
    m_frameSurface.store(m_surface, std::memory_order_release);
}

// Each lower() goes beneath the one before, so the list runs from top to bottom and the avatar
// ends lowest.
void PeerView::stackBottomParts()
{
    // From the bottom: avatar, teacher-leave picture, video surface, then everything else.
    for (QWidget *part : {static_cast<QWidget *>(m_surface), static_cast<QWidget *>(m_teacherLeave),
                          static_cast<QWidget *>(m_avatar)}) {
        if (part)
            part->lower();
    }
}

void PeerView::hideSurface()
{
    if (m_surface)
        m_surface->hide();
    // Lets the next frame of a user on stage ask for the surface again.
    m_surfaceShown.store(false);
}

VideoDisplayGDIWidget *PeerView::videoSurface() const
{
    const_cast<PeerView *>(this)->makeSurface();
    return m_surface;
}

// Reads only atomics of the tile. Until the surface is marked as shown, each frame on stage emits
// the signal; frames arriving before a surface exists are dropped.
void PeerView::setVideoFrame(const RoomWire::VideoFrame &frame)
{
    if ((m_stateBits.load() & kBitStage) && !m_surfaceShown.load())
        emit signal_showVideo();
    if (VideoDisplayGDIWidget *surface = m_frameSurface.load(std::memory_order_acquire))
        surface->SetFrame(frame.y, frame.u, frame.v, frame.y_stride, frame.u_stride,
                          frame.v_stride, frame.width, frame.height);
}

} // namespace OV
