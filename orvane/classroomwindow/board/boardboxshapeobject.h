#pragma once

#include "orvane/classroomwindow/board/boarditemtypes.h"
#include "orvane/classroomwindow/board/boardshapeobject.h"

#include <QPainterPath>
#include <QPolygonF>
#include <QRectF>

#include <memory>

class QAbstractGraphicsShapeItem;
class QGraphicsEllipseItem;
class QGraphicsLineItem;
class QGraphicsPolygonItem;
class QGraphicsRectItem;

namespace OV {

// A shape drawn inside a rectangle (ellipse, rectangle, triangle, diamond): dragged out with a
// dotted 45° guide that snaps it to a square, resized through eight handles. Its points are
// the rectangle's top-left and bottom-right corners; the outline lies on the rectangle, half a
// pen width on each side of it.
class BoardBoxShapeObject : public BoardShapeObject
{
    Q_OBJECT

public:
    // Within this summed distance of the guide the drag snaps; within the wider one the guide
    // shows.
    static constexpr double kSnapDistance = 15.0;
    static constexpr double kGuideDistance = 50.0;
    static constexpr double kMarkerSide = 16.0;
    // The hit band is this much wider than the pen.
    static constexpr int kHitBandExtra = 50;

    explicit BoardBoxShapeObject(BoardObjectLayer *layer);
    ~BoardBoxShapeObject() override;

    // The shape's rectangle in object coordinates (the outline's centre line).
    QRectF rect() const { return m_rect; }
    virtual void setRect(const QRectF &rect);

    QAbstractGraphicsShapeItem *drawingItem() const { return m_drawingItem; }
    // Present only while a drag is in progress.
    QGraphicsLineItem *guideLine() const { return m_guideLine; }
    QGraphicsEllipseItem *snapMarker() const { return m_snapMarker; }

    QVector<QPointF> points() const override;
    void setPoints(const QVector<QPointF> &points) override;
    void applyPen(const QPen &pen) override;

    BoardBoundingBox *createBoundingBox() override;
    QRectF boardBoundingRect() const override;
    void boardPaint(QPainter *painter) override;
    // Also holds the hit band, which reaches past the outline.
    QRectF boundingRect() const override;
    QPainterPath shape() const override;

    void onMouseMove(QGraphicsSceneMouseEvent *event) override;
    void onMousePress(QGraphicsSceneMouseEvent *event) override;
    void onMouseRelease(QGraphicsSceneMouseEvent *event) override;

public slots:
    void onBoundingBoxResized();
    void onBoundingBoxResizing();

protected:
    // Each kind gives its drawing child the rectangle.
    virtual void applyRect(const QRectF &rect) = 0;
    // The geometric outline, closed.
    virtual QPainterPath outlinePath() const = 0;
    void setDrawingItem(QAbstractGraphicsShapeItem *item);

private:
    void rebuildHitShape();
    // Renews the kept bounding rectangle after the outline, pen, guide or marker changed.
    void refreshBounds();
    void endDrag();

    std::unique_ptr<QPointF> m_dragStart;
    QGraphicsLineItem *m_guideLine = nullptr;
    QGraphicsEllipseItem *m_snapMarker = nullptr;
    QAbstractGraphicsShapeItem *m_drawingItem = nullptr;
    QRectF m_rect;
    // The stroked band is kept: lookups happen on every press and hover move.
    QPainterPath m_hitShape;
    QRectF m_hitRect;
    // Every lookup asks every shape for it.
    QRectF m_bounds;
};

class BoardCircleShapeObject final : public BoardBoxShapeObject
{
    Q_OBJECT

public:
    enum { Type = BoardItemCircleShape };
    explicit BoardCircleShapeObject(BoardObjectLayer *layer);
    int type() const override { return Type; }

protected:
    void applyRect(const QRectF &rect) override;
    QPainterPath outlinePath() const override;

private:
    QGraphicsEllipseItem *m_ellipse = nullptr;
};

class BoardRectangleShapeObject final : public BoardBoxShapeObject
{
    Q_OBJECT

public:
    enum { Type = BoardItemRectangleShape };
    explicit BoardRectangleShapeObject(BoardObjectLayer *layer);
    int type() const override { return Type; }

protected:
    void applyRect(const QRectF &rect) override;
    QPainterPath outlinePath() const override;

private:
    QGraphicsRectItem *m_rectItem = nullptr;
};

// A polygon fitted into the rectangle.
class BoardPolygonShapeObject : public BoardBoxShapeObject
{
    Q_OBJECT

public:
    explicit BoardPolygonShapeObject(BoardObjectLayer *layer);
    virtual QPolygonF polygonForRect(const QRectF &rect) const = 0;

protected:
    void applyRect(const QRectF &rect) override;
    QPainterPath outlinePath() const override;

private:
    QGraphicsPolygonItem *m_polygonItem = nullptr;
};

// Apex at the top centre, base along the bottom.
class BoardTriangleShapeObject final : public BoardPolygonShapeObject
{
    Q_OBJECT

public:
    enum { Type = BoardItemTriangleShape };
    explicit BoardTriangleShapeObject(BoardObjectLayer *layer);
    int type() const override { return Type; }
    QPolygonF polygonForRect(const QRectF &rect) const override;
};

// Corners at the middles of the rectangle's sides.
class BoardDiamondShapeObject final : public BoardPolygonShapeObject
{
    Q_OBJECT

public:
    enum { Type = BoardItemDiamondShape };
    explicit BoardDiamondShapeObject(BoardObjectLayer *layer);
    int type() const override { return Type; }
    QPolygonF polygonForRect(const QRectF &rect) const override;
};

} // namespace OV
