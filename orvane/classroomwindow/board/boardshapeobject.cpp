/*
 * Builds the board's shapes and styles them from one shared set of tool settings.
 * createShapeForTool() reads those settings, lets createShapeForType() make the matching subclass,
 * and setStyle() then turns width, style and colour into a pen that reaches the subclass through
 * applyPen(). The values are copied into the pen, so a later change of the tool touches only
 * shapes made afterwards.
 */
#include "orvane/classroomwindow/board/boardshapeobject.h"

#include "orvane/classroomwindow/board/boardboxshapeobject.h"
#include "orvane/classroomwindow/board/boardglobaldata.h"
#include "orvane/classroomwindow/board/boardlayers.h"
#include "orvane/classroomwindow/board/boardlineshapeobject.h"
#include "orvane/classroomwindow/board/boardpolylineshapeobject.h"

namespace OV {

BoardShapeObject::BoardShapeObject(BoardObjectLayer *layer)
    : BoardStandardObject(false, layer)
    , m_pen(QBrush(), 0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin)
{
}

BoardShapeObject::~BoardShapeObject() = default;

QVector<qreal> BoardShapeObject::dashPatternForWidth(int width)
{
    // The numbers count in pen widths: at width 4 a dash and a gap are 12 units each, at width 14
    // they are 28. The round caps then lengthen each dash by one pen width and shorten the gap by
    // as much.
    switch (width) {
    case 2:
        return {5, 5};
    case 4:
        return {3, 3};
    case 8:
    case 14:
        return {2, 2};
    default:
        return {};
    }
}

void BoardShapeObject::setStyle(int width, int style, const QColor &color)
{
    const int w = qMax(0, width);
    m_pen.setWidth(w);
    m_pen.setColor(color);
    if (style == kBoardLineSolid) {
        m_pen.setStyle(Qt::SolidLine);
    } else {
        const QVector<qreal> pattern = dashPatternForWidth(w);
        // Qt ignores an empty dash pattern, so without this test the pen would keep the style it
        // had before, solid on a new shape.
        if (pattern.isEmpty())
            m_pen.setStyle(Qt::DashLine);
        else
            m_pen.setDashPattern(pattern);
    }
    applyPen(m_pen);
}

void BoardShapeObject::dropUndrawn()
{
    // Not in the room's store: removed without announcing a removal.
    discard();
}

BoardShapeObject *createShapeForType(int type, BoardObjectLayer *layer)
{
    BoardShapeObject *shape = nullptr;
    switch (type) {
    case BoardShapeLine:
        shape = new BoardLineShapeObject(layer);
        break;
    case BoardShapeArrow:
        shape = new BoardArrowShapeObject(layer);
        break;
    case BoardShapeEllipse:
        shape = new BoardCircleShapeObject(layer);
        break;
    case BoardShapeRectangle:
        shape = new BoardRectangleShapeObject(layer);
        break;
    case BoardShapeTriangle:
        shape = new BoardTriangleShapeObject(layer);
        break;
    case BoardShapeDiamond:
        shape = new BoardDiamondShapeObject(layer);
        break;
    case BoardShapeClosedPolyline:
        shape = new BoardPolylineShapeObject(true, layer);
        break;
    case BoardShapeOpenPolyline:
        shape = new BoardPolylineShapeObject(false, layer);
        break;
    default:
        return nullptr;
    }
    // Set in one place for every kind, because the constructors are given only the layer and, for
    // polylines, whether the line is closed.
    shape->setShapeType(type);
    return shape;
}

BoardShapeToolSettings &shapeToolSettings()
{
    // Made on the first call with the defaults of the struct; the palette colour comes in only
    // with a reset.
    static BoardShapeToolSettings settings;
    return settings;
}

void setShapeToolType(int type)
{
    shapeToolSettings().type = type;
}

int shapeToolWidth()
{
    return shapeToolSettings().width;
}

void setShapeToolWidth(int width)
{
    shapeToolSettings().width = width;
}

int shapeToolStyle()
{
    return shapeToolSettings().style;
}

void setShapeToolStyle(int style)
{
    shapeToolSettings().style = style;
}

QColor shapeToolColor()
{
    return shapeToolSettings().color;
}

void setShapeToolColor(const QColor &color)
{
    shapeToolSettings().color = color;
}

void resetShapeToolDefaults()
{
    resetShapeToolDefaultsForTheme(true);
}

void resetShapeToolDefaultsForTheme(bool first)
{
    BoardShapeToolSettings &s = shapeToolSettings();
    s.width = 2;
    s.type = BoardShapeLine;
    s.style = kBoardLineSolid;
    s.color = boardColor(first ? 1 : 2);
}

BoardShapeObject *createShapeForTool(BoardObjectLayer *layer)
{
    const BoardShapeToolSettings &s = shapeToolSettings();
    // Polylines (51 and 52) are refused here although createShapeForType() knows them. For 1 to 6
    // that function has a case each, so its result is used without a null check.
    if (s.type < BoardShapeLine || s.type > BoardShapeDiamond)
        return nullptr;
    BoardShapeObject *shape = createShapeForType(s.type, layer);
    shape->setStyle(s.width, s.style, s.color);
    return shape;
}

} // namespace OV
