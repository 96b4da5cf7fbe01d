/*
 * Paints a mouse stroke into an off-screen image while it is being drawn, then passes it on as a
 * path. Press starts two paths, one in image scale for painting and one in layer coordinates for
 * pathReady; each move extends both, and release ends in clear(). setSize must have run before
 * anything can be painted, because it creates the image and its painter.
 */
#include "orvane/classroomwindow/board/boardwritingcanvas.h"

#include "orvane/classroomwindow/board/boardcontext.h"
#include "orvane/classroomwindow/board/boardlayers.h"
#include "orvane/classroomwindow/board/boardscene.h"
#include "orvane/classroomwindow/board/boardwritinglayer.h"

#include <QGraphicsSceneMouseEvent>
#include <QGuiApplication>

#include <cmath>

namespace OV {

namespace {

int g_deviceScale = 0;

BoardLayer *indicatorLayerOf(BoardWritingLayer *layer)
{
    auto *scene = layer ? qobject_cast<BoardScene *>(layer->scene()) : nullptr;
    return scene ? static_cast<BoardLayer *>(scene->indicatorLayer()) : nullptr;
}

} // namespace

// 1.5 gives 1, while 2 and 3 both give 2; NaN and infinity fall back to 1.
int boardDeviceScaleFor(double devicePixelRatio)
{
    if (!std::isfinite(devicePixelRatio) || devicePixelRatio < 2.0)
        return 1;
    return 2;
}

int BoardWritingCanvas::deviceScale()
{
    // Zero means not computed yet. Later changes of the pixel ratio have no effect.
    if (g_deviceScale == 0)
        g_deviceScale = boardDeviceScaleFor(qApp ? qApp->devicePixelRatio() : 1.0);
    return g_deviceScale;
}

BoardWritingCanvas::BoardWritingCanvas(BoardWritingLayer *layer)
    : BoardLayerObject(false, indicatorLayerOf(layer))
    , m_writing(layer)
    , m_pen(QBrush(Qt::black), 1.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin)
{
    deviceScale();
    setZValue(kZ);
    setVisible(false);
    setAcceptedMouseButtons(Qt::NoButton);
}

BoardWritingCanvas::~BoardWritingCanvas()
{
    m_painter.reset();
}

void BoardWritingCanvas::setSize(const QSizeF &size)
{
    if (!size.isValid())
        return;
    if (m_size.isValid() && qFuzzyCompare(size.width(), m_size.width())
        && qFuzzyCompare(size.height(), m_size.height()))
        return;
    prepareGeometryChange();
    m_size = size;
    // The painter must end before the image it paints on is replaced.
    m_painter.reset();
    const int scale = deviceScale();
    // Rounded to whole units before scaling: a width of 100.4 at scale 2 gives 200 pixels, not
    // 201.
    const int w = int(std::lround(std::lround(size.width()) * double(scale)));
    const int h = int(std::lround(std::lround(size.height()) * double(scale)));
    m_image = QImage(qMax(w, 1), qMax(h, 1), QImage::Format_ARGB32_Premultiplied);
    m_image.fill(Qt::transparent);
    m_painter.reset(new QPainter(&m_image));
    m_painter->setPen(m_pen);
    m_painter->setRenderHint(QPainter::Antialiasing);
}

void BoardWritingCanvas::setPosition(const QPointF &position)
{
    m_position = position;
    setPos(position);
}

void BoardWritingCanvas::setColor(const QColor &color)
{
    m_pen.setColor(color);
    if (m_painter)
        m_painter->setPen(m_pen);
}

void BoardWritingCanvas::setWidth(double level)
{
    const QSize canvas = boardContext()->canvasSize();
    // Level × 10 logical units across the canvas width (a 1920-pixel canvas when unknown).
    const double pixels = canvas.width() > 0 ? level * 10.0 * canvas.width() / 19200.0
                                             : level;
    // The pen works in image pixels: level 2 on a 960-pixel canvas is 1 pixel, and 2 at device
    // scale 2.
    m_pen.setWidthF(deviceScale() * pixels);
    if (m_painter)
        m_painter->setPen(m_pen);
}

void BoardWritingCanvas::onMousePress(QGraphicsSceneMouseEvent *event)
{
    if (!event)
        return;
    m_devicePath = QPainterPath(event->scenePos() * deviceScale());
    m_layerPath = QPainterPath(m_writing ? m_writing->sceneToLayer(event->scenePos())
                                         : event->scenePos());
}

void BoardWritingCanvas::onMouseMove(QGraphicsSceneMouseEvent *event)
{
    if (!event)
        return;
    const int scale = deviceScale();
    const QPointF c = event->scenePos() * scale;
    const QPointF l = event->lastScenePos() * scale;
    if (c - l == QPointF(0, 0))
        return;
    const QPointF lc = m_writing ? m_writing->sceneToLayer(event->scenePos()) : event->scenePos();
    const QPointF ll = m_writing ? m_writing->sceneToLayer(event->lastScenePos())
                                 : event->lastScenePos();
    QPainterPath a(m_devicePath.currentPosition());
    // The last point is the control point and the curve ends halfway to the new one: last (10,0)
    // and current (20,0) end it at (15,0). The next piece starts there in the same direction, so
    // the joins are smooth.
    a.quadTo(l, (l + c) / 2);
    m_devicePath.quadTo(l, (l + c) / 2);
    m_layerPath.quadTo(ll, (ll + lc) / 2);
    // Moves the piece to the image's own origin: at scale 2 and position (100,50), device point
    // (220,120) becomes pixel (20,20).
    const QPainterPath drawn = a.translated(-m_position * scale);
    if (m_painter)
        m_painter->drawPath(drawn);
    // Only the new piece's area is repainted.
    const double m = m_pen.widthF() / 2 + 2;
    // Half the pen width plus two pixels covers the stroke's edge; dividing by the scale returns
    // to item coordinates.
    const QRectF r = drawn.boundingRect().adjusted(-m, -m, m, m);
    update(QRectF(r.topLeft() / scale, r.size() / scale));
}

void BoardWritingCanvas::onMouseRelease(QGraphicsSceneMouseEvent *)
{
    clear();
}

void BoardWritingCanvas::clear()
{
    // A click's path holds only its starting point, which counts as empty.
    if (!m_layerPath.isEmpty())
        emit pathReady(m_layerPath);
    m_layerPath = QPainterPath();
    m_devicePath = QPainterPath();
    if (!m_image.isNull()) {
        // Painting transparent with SourceOver would leave the old stroke in place; Source
        // overwrites it.
        m_painter->setCompositionMode(QPainter::CompositionMode_Source);
        m_painter->fillRect(m_image.rect(), Qt::transparent);
        m_painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    update();
}

void BoardWritingCanvas::clearAndHide()
{
    clear();
    // The bounding rectangle depends on visibility, so the scene must be told before hiding. A
    // stroke under way has already gone out through clear().
    prepareGeometryChange();
    hide();
}

void BoardWritingCanvas::showCanvas()
{
    prepareGeometryChange();
    show();
}

QRectF BoardWritingCanvas::boardBoundingRect() const
{
    // Hidden, it takes no room in a scene that measures its items.
    return m_size.isValid() && isVisible() ? QRectF(QPointF(0, 0), m_size) : QRectF();
}

void BoardWritingCanvas::boardPaint(QPainter *painter)
{
    if (m_image.isNull())
        return;
    painter->drawImage(boardBoundingRect(), m_image);
}

} // namespace OV
