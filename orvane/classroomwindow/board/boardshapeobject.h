#pragma once

#include "orvane/classroomwindow/board/boardobject.h"
#include "orvane/classroomwindow/board/boardstandardobject.h"

#include <QColor>
#include <QGraphicsItem>
#include <QPainterPath>
#include <QPen>
#include <QPointF>
#include <QVector>

#include <utility>

namespace OV {

class BoardObjectLayer;

// Shape kinds as they travel between participants.
enum BoardShapeType : int {
    BoardShapeNone = 0,
    BoardShapeLine = 1,
    BoardShapeArrow = 2,
    BoardShapeEllipse = 3,
    BoardShapeRectangle = 4,
    BoardShapeTriangle = 5,
    BoardShapeDiamond = 6,
    BoardShapeClosedPolyline = 51,
    BoardShapeOpenPolyline = 52,
};

// Line styles: 1 solid, anything else dashed.
constexpr int kBoardLineSolid = 1;
constexpr int kBoardLineDashed = 2;

// A polyline with more points than this is refused.
constexpr int kBoardPolylineMaxPoints = 1000;

// The geometric board objects: a shape type, a pen and a few defining points in layer
// coordinates, which is what travels. Apart from polylines a shape paints through its child
// items.
class BoardShapeObject : public BoardStandardObject, public IBoardMouseEventHandler
{
    Q_OBJECT

public:
    explicit BoardShapeObject(BoardObjectLayer *layer);
    ~BoardShapeObject() override;

    int shapeType() const { return m_shapeType; }
    void setShapeType(int type) { m_shapeType = type; }
    int width() const { return int(m_pen.widthF()); }
    // 1 solid, 2 dashed.
    int lineStyle() const { return m_pen.style() == Qt::SolidLine ? kBoardLineSolid : kBoardLineDashed; }
    QColor color() const { return m_pen.color(); }
    const QPen &pen() const { return m_pen; }

    // Layer coordinates; an empty list means there is nothing to send.
    virtual QVector<QPointF> points() const = 0;
    virtual void setPoints(const QVector<QPointF> &points) = 0;
    // A negative width counts as 0; style 1 is solid, any other dashed.
    virtual void setStyle(int width, int style, const QColor &color);
    virtual void applyPen(const QPen &pen) = 0;

    bool isSelectable() const override { return isEditable(); }

    // The dash pattern of a dashed pen of this width (in pen widths); empty where Qt's
    // DashLine is used.
    static QVector<qreal> dashPatternForWidth(int width);

protected:
    // Drops a shape drawn by a press and release without a drag: it was never announced as
    // created, and nothing of it may stay.
    void dropUndrawn();

private:
    int m_shapeType = BoardShapeNone;
    QPen m_pen;
};

// What a child's stroked shape depends on besides its pen.
inline QRectF boardShapeKey(const QGraphicsRectItem &item) { return item.rect(); }
inline QPolygonF boardShapeKey(const QGraphicsPolygonItem &item) { return item.polygon(); }
inline QLineF boardShapeKey(const QGraphicsLineItem &item) { return item.line(); }
inline QPolygonF boardShapeKey(const QGraphicsEllipseItem &item)
{
    // The angles change the outline too; a polygon of the three keeps the comparison plain.
    const QRectF r = item.rect();
    return QPolygonF({r.topLeft(), r.bottomRight(), QPointF(item.startAngle(), item.spanAngle())});
}

// A child that draws part of a shape. Qt strokes such an item's outline again on every
// shape() call, and a lookup that hits the shape asks its children too: the stroke is kept
// for as long as the geometry and the pen stay the same.
template <class Item>
class BoardKeptShapeItem final : public Item
{
public:
    using Item::Item;

    QPainterPath shape() const override
    {
        const auto key = boardShapeKey(*this);
        if (!m_kept || key != m_key || this->pen() != m_pen) {
            m_shape = Item::shape();
            m_key = key;
            m_pen = this->pen();
            m_kept = true;
        }
        return m_shape;
    }

private:
    mutable QPainterPath m_shape;
    mutable decltype(boardShapeKey(std::declval<const Item &>())) m_key;
    mutable QPen m_pen;
    mutable bool m_kept = false;
};

// The shape of one kind (1 line .. 6 diamond, 51 closed and 52 open polyline) on the layer,
// with its type set; null for any other kind.
BoardShapeObject *createShapeForType(int type, BoardObjectLayer *layer);

// The shape tool: one set of settings for the program.
struct BoardShapeToolSettings
{
    int type = BoardShapeLine;
    int width = 2;
    int style = kBoardLineSolid;
    QColor color = QColor(0xEC, 0x34, 0x50);
};
BoardShapeToolSettings &shapeToolSettings();
void setShapeToolType(int type);
// The line width (pixels), line style (kBoardLineSolid or kBoardLineDashed) and colour the
// tool gives every new shape; the main toolbar's shape box writes them.
int shapeToolWidth();
void setShapeToolWidth(int width);
int shapeToolStyle();
void setShapeToolStyle(int style);
QColor shapeToolColor();
void setShapeToolColor(const QColor &color);
// Width 2, colour "#EC3450", type 1, solid.
void resetShapeToolDefaults();
// As resetShapeToolDefaults, the colour palette index 1 when first, else index 2.
void resetShapeToolDefaultsForTheme(bool first);
// A shape of the tool's type (1 to 6 only) styled as the tool says; null for other types.
BoardShapeObject *createShapeForTool(BoardObjectLayer *layer);

} // namespace OV
