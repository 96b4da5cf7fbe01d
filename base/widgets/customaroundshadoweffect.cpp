/*
 * Paints a shadow by stretching the widget's rendered pixels, blurring the stretched copy,
 * recolouring it and drawing the source on top. boundingRectFor reserves the margin for this and
 * draw fetches a pixmap padded to it, so a change of distance or radius has to go through
 * updateBoundingRect.
 */
#include "base/widgets/customaroundshadoweffect.h"

#include "base/widgets/qtblur.h"

#include <QPainter>

namespace OV {

CustomAroundShadowEffect::CustomAroundShadowEffect(QObject *parent)
    : QGraphicsEffect(parent)
{
}

CustomAroundShadowEffect::~CustomAroundShadowEffect() = default;

void CustomAroundShadowEffect::setDistance(qreal distance)
{
    m_distance = distance;
    updateBoundingRect();
}

void CustomAroundShadowEffect::setBlurRadius(qreal radius)
{
    m_blurRadius = radius;
    updateBoundingRect();
}

QRectF CustomAroundShadowEffect::boundingRectFor(const QRectF &rect) const
{
    // Distance 4 and radius 10 widen the rectangle by 14 px on each side.
    const qreal d = m_distance + m_blurRadius;
    return rect.united(rect.adjusted(-d, -d, d, d));
}

void CustomAroundShadowEffect::draw(QPainter *painter)
{
    const qreal d = m_distance;
    const qreal b = m_blurRadius;
    if (d + b <= 0) {
        drawSource(painter);
        return;
    }
    QPoint offset;
    const QPixmap source = sourcePixmap(Qt::DeviceCoordinates, &offset, QGraphicsEffect::PadToEffectiveBoundingRect);
    if (source.isNull())
        return;

    const QTransform saved = painter->worldTransform();
    // The pixmap and its offset are in device coordinates, so a world transform left in place
    // would be applied a second time.
    painter->setWorldTransform(QTransform());

    const QSize shadowSize(qRound(source.width() + 2 * d), qRound(source.height() + 2 * d));
    QImage scaled(shadowSize, QImage::Format_ARGB32_Premultiplied);
    scaled.fill(Qt::transparent);
    {
        QPainter p(&scaled);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        // Starting at -d centres the enlarged copy on the source: with d = 4, a 100 px wide source
        // becomes 108 px and spans -4 to 104.
        p.drawPixmap(QPointF(m_xOffset - d, m_yOffset - d),
                     source.scaled(shadowSize, Qt::IgnoreAspectRatio, Qt::FastTransformation));
    }
    QImage blurred(shadowSize, QImage::Format_ARGB32_Premultiplied);
    blurred.fill(Qt::transparent);
    {
        QPainter p(&blurred);
        qt_blurImage(&p, scaled, b, false, true);
    }
    {
        QPainter p(&blurred);
        // SourceIn keeps the blurred alpha as a mask and takes the colour from m_color, scaling
        // its opacity by that mask.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(blurred.rect(), m_color);
    }
    painter->drawImage(offset, blurred);
    painter->drawPixmap(offset, source);
    painter->setWorldTransform(saved);
}

} // namespace OV
