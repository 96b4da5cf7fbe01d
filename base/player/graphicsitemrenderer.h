#pragma once

#include "base/player/videorenderer.h"

#include <QGraphicsObject>
#include <QImage>

namespace OV {
namespace Media {

// Video drawn as a graphics item: the picture is scaled into (0, 0, rendererSize()),
// keeping its aspect, with black bars where the shapes differ.
class GraphicsItemRenderer final : public QGraphicsObject, public VideoRenderer
{
    Q_OBJECT

public:
    static constexpr VideoRendererId Id = 101;

    explicit GraphicsItemRenderer(QGraphicsItem *parent = nullptr);
    ~GraphicsItemRenderer() override;

    VideoRendererId id() const override { return Id; }
    bool receiveFrame(const VideoFrame &frame) override;
    QGraphicsItem *graphicsItem() override { return this; }

    QRectF boundingRect() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

    // The last frame received; null once the picture was cleared.
    QImage currentImage() const { return m_image; }
    int framesReceived() const { return m_framesReceived; }

signals:
    void frameReceived();

protected:
    void onResizeRenderer(const QSize &size) override;

private:
    QImage m_image;
    int m_framesReceived = 0;
};

} // namespace Media
} // namespace OV
