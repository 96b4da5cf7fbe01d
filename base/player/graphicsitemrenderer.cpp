/*
 * Keeps the latest frame and paints it centred in the item's area. receiveFrame() stores the image
 * and schedules a repaint; paint() later scales whatever is stored at that moment.
 */
#include "base/player/graphicsitemrenderer.h"

#include <QPainter>

namespace OV {
namespace Media {

GraphicsItemRenderer::GraphicsItemRenderer(QGraphicsItem *parent) : QGraphicsObject(parent)
{
    setFlag(QGraphicsItem::ItemUsesExtendedStyleOption, false);
}

GraphicsItemRenderer::~GraphicsItemRenderer() = default;

bool GraphicsItemRenderer::receiveFrame(const VideoFrame &frame)
{
    m_image = frame.toImage();
    // An invalid frame clears the picture and still repaints, but is not counted.
    if (frame.isValid())
        ++m_framesReceived;
    update();
    emit frameReceived();
    return true;
}

QRectF GraphicsItemRenderer::boundingRect() const
{
    return QRectF(QPointF(0, 0), QSizeF(rendererSize()));
}

void GraphicsItemRenderer::onResizeRenderer(const QSize &)
{
    // The bounding rectangle follows the renderer size, and the scene's index must be told when it
    // changes.
    prepareGeometryChange();
}

void GraphicsItemRenderer::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    const QRectF area = boundingRect();
    if (area.isEmpty() || m_image.isNull())
        return;
    // A 1920x1080 frame in a 400x400 area becomes 400x225, placed 87.5 down.
    QSizeF target = QSizeF(m_image.size()).scaled(area.size(), Qt::KeepAspectRatio);
    const QRectF picture(area.x() + (area.width() - target.width()) / 2,
                         area.y() + (area.height() - target.height()) / 2, target.width(),
                         target.height());
    if (picture != area)
        painter->fillRect(area, Qt::black);
    painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter->drawImage(picture, m_image);
}

} // namespace Media
} // namespace OV
