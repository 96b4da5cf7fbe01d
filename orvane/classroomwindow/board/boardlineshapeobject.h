#pragma once

#include "orvane/classroomwindow/board/boardboundingbox.h"
#include "orvane/classroomwindow/board/boarditemtypes.h"
#include "orvane/classroomwindow/board/boardshapeobject.h"

#include <QLineF>

class QGraphicsLineItem;
class QGraphicsPolygonItem;

namespace OV {

// A straight line, drawn by a drag with the shape tool; its points are its two ends.
class BoardLineShapeObject : public BoardShapeObject, public IBoardLineShape
{
    Q_OBJECT

public:
    enum { Type = BoardItemLineShape };

    explicit BoardLineShapeObject(BoardObjectLayer *layer);
    ~BoardLineShapeObject() override;
    int type() const override { return Type; }

    // Object coordinates.
    QLineF line() const override;
    virtual QPointF p2() const;
    virtual QPointF p1() const;
    // The band along the line that hits it: pen width + 20.
    int hitWidth() const override;
    virtual void setLine(const QLineF &line);

    QGraphicsLineItem *lineItem() const { return m_lineItem; }

    QVector<QPointF> points() const override;
    void setPoints(const QVector<QPointF> &points) override;
    void applyPen(const QPen &pen) override;

    BoardBoundingBox *createBoundingBox() override;
    QRectF boardBoundingRect() const override;
    void boardPaint(QPainter *painter) override;
    // Also holds the hit band, which reaches past the pen.
    QRectF boundingRect() const override;
    QPainterPath shape() const override;

    void onMouseMove(QGraphicsSceneMouseEvent *event) override;
    void onMousePress(QGraphicsSceneMouseEvent *event) override;
    void onMouseRelease(QGraphicsSceneMouseEvent *event) override;

public slots:
    void onBoundingBoxResized();
    void onBoundingBoxResizing();

protected:
    // The rectangle of what the children paint, in object coordinates.
    virtual QRectF paintedRect() const;
    // Qt strokes a line item's shape for its bounding rectangle on every call: the rectangle
    // is kept here instead, renewed whenever the children change.
    void refreshPaintedRect();
    // The bounding rectangle with the frame's band, kept because a lookup asks every shape
    // for it: renewed whenever the children or the frame change.
    void refreshBounds();

private:
    QRectF m_paintedRect;
    QRectF m_bounds;
    QPointF m_dragStart{-1, -1};
    QPointF m_dragCurrent{-1, -1};
    QGraphicsLineItem *m_lineItem = nullptr;
};

// A line with an equilateral head on its tip; the shaft ends at the head's base.
class BoardArrowShapeObject final : public BoardLineShapeObject
{
    Q_OBJECT

public:
    enum { Type = BoardItemArrowShape };

    explicit BoardArrowShapeObject(BoardObjectLayer *layer);
    ~BoardArrowShapeObject() override;
    int type() const override { return Type; }

    int headSize() const { return m_headSize; }
    // The side of the head for a pen width: 10, 20, 28, 42 for 2, 4, 8, 14, else 10.
    static int headSizeForWidth(int width);
    QGraphicsPolygonItem *headItem() const { return m_headItem; }

    // Tail to tip.
    QLineF line() const override;
    QPointF p2() const override;
    QPointF p1() const override;
    // Head size + 10.
    int hitWidth() const override;
    void setLine(const QLineF &line) override;
    void setStyle(int width, int style, const QColor &color) override;

protected:
    QRectF paintedRect() const override;

private:
    int m_headSize = 0;
    QLineF m_fullLine;
    QGraphicsPolygonItem *m_headItem = nullptr;
};

} // namespace OV
