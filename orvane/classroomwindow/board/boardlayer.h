#pragma once

#include "orvane/classroomwindow/board/boardobject.h"

#include <QPointer>
#include <QRectF>
#include <QSizeF>

namespace OV {

// The logical width of a page on a scaled layer.
constexpr double kBoardLayerPageWidth = 1920.0;

// One of the scene's fixed layers: the parent item of every board item of one kind. It paints
// nothing. A scaled layer maps a logical page 1920 units wide onto the scene, so the items on
// it keep their logical coordinates whatever the size of the view.
class BoardLayer : public BoardObject
{
    Q_OBJECT

public:
    // Adds itself to the scene when one is given; the caller sets the z value.
    BoardLayer(bool scaled, QGraphicsScene *scene);
    ~BoardLayer() override;

    bool isScaled() const { return m_scaled; }
    double scaleX() const { return m_scaleX; }
    double scaleY() const { return m_scaleY; }

    // Unchanged on an unscaled layer.
    QPointF layerToScene(const QPointF &p) const;
    QSizeF layerToScene(const QSizeF &s) const;
    QPointF sceneToLayer(const QPointF &p) const;
    QSizeF sceneToLayer(const QSizeF &s) const;
    QRectF sceneToLayer(const QRectF &r) const;

    // The scale of a scene of sceneSize holding pageCount pages of width / height ratio; false
    // (and nothing written) for no pages, a ratio of magnitude at most 1e-12, or an empty scene.
    static bool scaleFor(int pageCount, double ratio, const QSizeF &sceneSize, double *scaleX,
                         double *scaleY);

    // Recomputes the scale from the board view's aspect and the scene's size.
    virtual void updateTransform();
    virtual void suspend();
    virtual void resume();
    virtual void setOperable(bool on);
    virtual void setWritable(bool on);

    QRectF boardBoundingRect() const override;
    void boardPaint(QPainter *painter) override;

private:
    const bool m_scaled;
    double m_scaleX = 1.0;
    double m_scaleY = 1.0;
    mutable bool m_measuringScene = false;
};

// The base of every item that lives on a layer.
class BoardLayerObject : public BoardObject
{
    Q_OBJECT

public:
    // A lazy object starts hidden and asks its scene to hold it each time it is shown.
    BoardLayerObject(bool lazy, BoardLayer *layer);
    ~BoardLayerObject() override;

    BoardLayer *layer() const { return m_layer.data(); }
    bool isLazy() const { return m_lazy; }
    bool isDimmed() const { return m_dimmed; }
    // Dimmed objects are drawn at 0.4 opacity (marked for erasing).
    void setDimmed(bool dimmed);

    // The conversions of the object's layer; null values without a layer.
    QPointF layerToScene(const QPointF &p) const;
    QSizeF layerToScene(const QSizeF &s) const;
    QPointF sceneToLayer(const QPointF &p) const;
    QRectF sceneToLayer(const QRectF &r) const;
    QSizeF sceneToLayer(const QSizeF &s) const;

    virtual void suspend();
    virtual void resume();
    // The user removes the object (Delete key, area eraser).
    virtual void detachFromLayer();
    virtual bool isSelectable() const;

protected:
    QVariant itemChange(GraphicsItemChange change, const QVariant &value) override;

private:
    bool m_dimmed = false;
    const bool m_lazy;
    QPointer<BoardLayer> m_layer;
};

} // namespace OV
