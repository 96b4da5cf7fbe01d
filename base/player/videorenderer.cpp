/*
 * Tells the player when a renderer is destroyed, drops resize calls that change nothing, and keeps
 * each received frame next to a pixmap converted from it.
 */
#include "base/player/videorenderer.h"

#include "base/player/avplayer.h"

namespace OV {
namespace Media {

VideoRenderer::~VideoRenderer()
{
    if (m_player)
        m_player->rendererGone(this);
}

void VideoRenderer::resizeRenderer(const QSize &size)
{
    if (size == m_size)
        return;
    // Stored before the hook runs, so rendererSize() already gives the new size inside
    // onResizeRenderer().
    m_size = size;
    onResizeRenderer(size);
}

bool QPainterRenderer::receiveFrame(const VideoFrame &frame)
{
    m_frame = frame;
    preparePixmap(frame);
    return true;
}

bool QPainterRenderer::preparePixmap(const VideoFrame &frame)
{
    if (!frame.isValid()) {
        m_pixmap = QPixmap();
        return false;
    }
    m_pixmap = QPixmap::fromImage(frame.toImage());
    return !m_pixmap.isNull();
}

} // namespace Media
} // namespace OV
