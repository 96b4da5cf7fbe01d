#pragma once

#include "orvane/classroomwindow/board/boardboundingbox.h"
#include "orvane/classroomwindow/board/boarditemtypes.h"
#include "orvane/classroomwindow/board/boardshapeobject.h"

#include <QPolygonF>

namespace OV {

// A closed or open line through many points, made from a recognised stroke or received; it is
// never drawn with the mouse. Its points are moved one at a time through its frame.
class BoardPolylineShapeObject final : public BoardShapeObject, public IBoardPolylineShape
{
    Q_OBJECT

public:
    enum { Type = BoardItemPolylineShape };

    BoardPolylineShapeObject(bool closed, BoardObjectLayer *layer);
    ~BoardPolylineShapeObject() override;
    int type() const override { return Type; }

    bool isClosed() const override { return m_closed; }
    int pointCount() const override { return m_points.size(); }
    // Object coordinates.
    QPolygonF polygon() const override { return m_points; }
    // Pen width + 20.
    int hitWidth() const override { return width() + 20; }
    void movePoint(int index, QPointF point) override;

    // Layer coordinates. More than 1,000 points or a point that is not finite is refused.
    QVector<QPointF> points() const override;
    void setPoints(const QVector<QPointF> &points) override;
    void applyPen(const QPen &pen) override;

    BoardBoundingBox *createBoundingBox() override;
    QRectF boardBoundingRect() const override;
    void boardPaint(QPainter *painter) override;
    QRectF boundingRect() const override;
    QPainterPath shape() const override;

    void onMouseMove(QGraphicsSceneMouseEvent *) override {}
    void onMousePress(QGraphicsSceneMouseEvent *) override {}
    void onMouseRelease(QGraphicsSceneMouseEvent *) override {}

private:
    // The frame's band may change after a point moved (it is rebuilt from the points), so
    // the kept rectangle is measured again on the next lookup.
    void invalidateBounds() { m_boundsValid = false; }

    const bool m_closed;
    QPen m_drawPen;
    QPolygonF m_points;
    // Lookups ask for it on every press and hover move; renewed when the points change.
    QRectF m_pointsRect;
    mutable QRectF m_bounds;
    mutable bool m_boundsValid = false;
};

} // namespace OV
