#pragma once

#include "base/player/avtypes.h"

#include <QPixmap>
#include <QSize>

class QGraphicsItem;
class QWidget;

namespace OV {
namespace Media {

class AVPlayer;

using VideoRendererId = int;

// Something a player draws its pictures into. Frames arrive on the GUI thread. A renderer
// serves one player at a time; deleting either side detaches the other.
class VideoRenderer
{
public:
    VideoRenderer() = default;
    virtual ~VideoRenderer();
    VideoRenderer(const VideoRenderer &) = delete;
    VideoRenderer &operator=(const VideoRenderer &) = delete;

    virtual VideoRendererId id() const = 0;

    // Takes a frame; returns whether it was used. An invalid frame clears the picture.
    virtual bool receiveFrame(const VideoFrame &frame) = 0;

    void resizeRenderer(const QSize &size);
    void resizeRenderer(int width, int height) { resizeRenderer(QSize(width, height)); }
    QSize rendererSize() const { return m_size; }

    virtual QWidget *widget() { return nullptr; }
    virtual QGraphicsItem *graphicsItem() { return nullptr; }

    AVPlayer *player() const { return m_player; }

protected:
    virtual void onResizeRenderer(const QSize &size) { Q_UNUSED(size) }

private:
    friend class AVPlayer;
    AVPlayer *m_player = nullptr;
    QSize m_size;
};

// A renderer that turns frames into a pixmap for painting. preparePixmap must run on the
// GUI thread (pixmaps belong to it), which is where the player delivers frames.
class QPainterRenderer : public VideoRenderer
{
public:
    QPainterRenderer() = default;

    // Default handling: keep the frame and prepare its pixmap.
    bool receiveFrame(const VideoFrame &frame) override;

    // Converts the frame into pixmap(); false for an invalid frame (the pixmap is cleared).
    bool preparePixmap(const VideoFrame &frame);
    QPixmap pixmap() const { return m_pixmap; }
    VideoFrame currentFrame() const { return m_frame; }

protected:
    QPixmap m_pixmap;
    VideoFrame m_frame;
};

} // namespace Media
} // namespace OV
