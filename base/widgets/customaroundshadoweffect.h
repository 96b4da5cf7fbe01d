/*
 * Declares a graphics effect that keeps the shadow's geometry and colour as plain fields, which
 * draw reads afresh at each paint. Distance and blur radius also decide how far the effect reaches
 * beyond its widget, while colour and offsets change only what is painted inside that area.
 */
#pragma once

#include <QColor>
#include <QGraphicsEffect>

namespace OV {

// A soft shadow on all four sides of a widget.
class CustomAroundShadowEffect : public QGraphicsEffect
{
    Q_OBJECT
    Q_PROPERTY(qreal _blurRadius READ blurRadius WRITE setBlurRadius)
    Q_PROPERTY(qreal _distance READ distance WRITE setDistance)

public:
    explicit CustomAroundShadowEffect(QObject *parent = nullptr);
    ~CustomAroundShadowEffect() override;

    QRectF boundingRectFor(const QRectF &rect) const override;

    void setDistance(qreal distance);
    qreal distance() const { return m_distance; }
    void setBlurRadius(qreal radius);
    qreal blurRadius() const { return m_blurRadius; }
    void setColor(const QColor &color) { m_color = color; }
    QColor color() const { return m_color; }
    // Moves the shadow by whole pixels, e.g. lower than the widget.
    void setXOffset(int offset) { m_xOffset = offset; update(); }
    // The offsets are not part of boundingRectFor, so a repaint is enough here and no new bounding
    // rectangle is needed.
    void setYOffset(int offset) { m_yOffset = offset; update(); }
    int yOffset() const { return m_yOffset; }

protected:
    void draw(QPainter *painter) override;

private:
    qreal m_distance = 4.0;
    qreal m_blurRadius = 10.0;
    // Alpha 80 of 255 makes the shadow about 31 % opaque where the blur mask is full.
    QColor m_color = QColor(0, 0, 0, 80);
    int m_xOffset = 0;
    int m_yOffset = 0;

    Q_DISABLE_COPY(CustomAroundShadowEffect)
};

} // namespace OV
