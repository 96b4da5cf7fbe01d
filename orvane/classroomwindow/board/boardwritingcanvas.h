#pragma once

#include "orvane/classroomwindow/board/boarditemtypes.h"
#include "orvane/classroomwindow/board/boardlayer.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPen>

#include <memory>

namespace OV {

class BoardWritingLayer;

// The scale of the canvas's backing image: the device pixel ratio truncated, at most 2.
int boardDeviceScaleFor(double devicePixelRatio);

// The raster scratch surface a mouse stroke is painted on while the button is held, above
// every stroke and object. On release it hands the stroke over in writing-layer coordinates
// (pathReady) and clears itself. Each move paints one short curve and repaints its area.
class BoardWritingCanvas final : public BoardLayerObject, public IBoardMouseEventHandler
{
    Q_OBJECT

public:
    enum { Type = BoardItemWritingCanvas };
    static constexpr double kZ = 10000;

    // A child of the writing layer's scene's indicator layer, hidden.
    explicit BoardWritingCanvas(BoardWritingLayer *layer);
    ~BoardWritingCanvas() override;
    int type() const override { return Type; }

    // Computed from the application's device pixel ratio with the first canvas, then fixed.
    static int deviceScale();

    QSizeF size() const { return m_size; }
    void setSize(const QSizeF &size);
    void setPosition(const QPointF &position);
    void setColor(const QColor &color);
    // A width level: device scale × the logical-to-pixel width of level × 10 units.
    void setWidth(double level);
    const QPen &pen() const { return m_pen; }
    const QImage &image() const { return m_image; }
    QPainterPath layerPath() const { return m_layerPath; }

    void clear();
    void clearAndHide();
    void showCanvas();

    void onMousePress(QGraphicsSceneMouseEvent *event) override;
    void onMouseMove(QGraphicsSceneMouseEvent *event) override;
    void onMouseRelease(QGraphicsSceneMouseEvent *event) override;

    QRectF boardBoundingRect() const override;
    void boardPaint(QPainter *painter) override;

signals:
    void pathReady(QPainterPath path);

private:
    BoardWritingLayer *m_writing;
    QPen m_pen;
    QSizeF m_size;
    QPointF m_position;
    QImage m_image;
    std::unique_ptr<QPainter> m_painter;
    QPainterPath m_devicePath;
    QPainterPath m_layerPath;
};

} // namespace OV
