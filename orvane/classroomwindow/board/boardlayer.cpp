/*
 * Keeps one scale per layer and uses it twice: as the item transform that Qt applies to the
 * children, and as the factors the conversion methods multiply or divide by. updateTransform takes
 * the page count and ratio from the board view and the size from the scene, lets scaleFor work out
 * the factors, and stores both forms together. It has to run again after the scene's size or the
 * view's aspect changes, because the conversions only read the stored factors. Layer objects hand
 * their conversions on to the layer they were built with.
 */
#include "orvane/classroomwindow/board/boardlayer.h"

#include "orvane/classroomwindow/board/boardgeometry.h"
#include "orvane/classroomwindow/board/boardscene.h"
#include "orvane/classroomwindow/board/boardview.h"

#include <QGraphicsScene>
#include <QTransform>

#include <cmath>

namespace OV {

namespace {

constexpr double kDimmedOpacity = 0.4;

} // namespace

// --- BoardLayer ----------------------------------------------------------------------------

BoardLayer::BoardLayer(bool scaled, QGraphicsScene *scene)
    : BoardObject(nullptr)
    , m_scaled(scaled)
{
    setFlag(ItemHasNoContents, true);
    if (scene)
        scene->addItem(this);
}

BoardLayer::~BoardLayer() = default;

QPointF BoardLayer::layerToScene(const QPointF &p) const
{
    return m_scaled ? QPointF(p.x() * m_scaleX, p.y() * m_scaleY) : p;
}

QSizeF BoardLayer::layerToScene(const QSizeF &s) const
{
    return m_scaled ? QSizeF(s.width() * m_scaleX, s.height() * m_scaleY) : s;
}

QPointF BoardLayer::sceneToLayer(const QPointF &p) const
{
    // The factors start at 1.0 and change only in updateTransform, so before its first success
    // both directions return their input.
    return m_scaled ? QPointF(p.x() / m_scaleX, p.y() / m_scaleY) : p;
}

QSizeF BoardLayer::sceneToLayer(const QSizeF &s) const
{
    return m_scaled ? QSizeF(s.width() / m_scaleX, s.height() / m_scaleY) : s;
}

QRectF BoardLayer::sceneToLayer(const QRectF &r) const
{
    // Corner and size can be converted separately because the mapping is a pure scale from the
    // origin, with no offset or rotation.
    return m_scaled ? QRectF(sceneToLayer(r.topLeft()), sceneToLayer(r.size())) : r;
}

bool BoardLayer::scaleFor(int pageCount, double ratio, const QSizeF &sceneSize, double *scaleX,
                          double *scaleY)
{
    // The negated comparisons also turn away NaN, which a plain "<= 0" test would let through.
    if (pageCount == 0 || !(std::fabs(ratio) > kBoardMinimumRatio) || !(sceneSize.width() > 0)
        || !(sceneSize.height() > 0)) {
        return false;
    }
    const double sx = sceneSize.width() / kBoardLayerPageWidth;
    // Scene height per page over logical page height. Two 16:9 pages in a 960 x 1080 scene give sx
    // = 960 / 1920 = 0.5 and sy = 540 / 1080 = 0.5.
    const double sy = (sceneSize.height() / pageCount) / (kBoardLayerPageWidth / ratio);
    if (!std::isfinite(sx) || !std::isfinite(sy))
        return false;
    *scaleX = sx;
    *scaleY = sy;
    return true;
}

void BoardLayer::updateTransform()
{
    if (!m_scaled)
        return;
    const BoardView *view = boardView();
    const QGraphicsScene *s = scene();
    if (!view || !s)
        return;
    double sx = 0;
    double sy = 0;
    // On failure the last good scale and transform stay in force.
    if (!scaleFor(view->aspectPageCount(), view->aspectRatio(), s->sceneRect().size(), &sx, &sy))
        return;
    // The bounding rectangle is the scene's divided by the scale, so Qt must be told before the
    // factors change.
    prepareGeometryChange();
    m_scaleX = sx;
    m_scaleY = sy;
    setTransform(QTransform::fromScale(sx, sy));
}

void BoardLayer::suspend() {}

void BoardLayer::resume() {}

void BoardLayer::setOperable(bool) {}

void BoardLayer::setWritable(bool) {}

QRectF BoardLayer::boardBoundingRect() const
{
    const QGraphicsScene *s = scene();
    // A scene without a rectangle of its own (an empty view sets a null one) measures its
    // items, this layer among them: while it does, the layer adds nothing.
    if (!s || m_measuringScene)
        return QRectF();
    m_measuringScene = true;
    const QRectF rect = s->sceneRect();
    m_measuringScene = false;
    // Back in layer units: at scale 0.5 a scene 960 wide gives a rectangle 1920 wide.
    return sceneToLayer(rect);
}

void BoardLayer::boardPaint(QPainter *) {}

// --- BoardLayerObject ----------------------------------------------------------------------

BoardLayerObject::BoardLayerObject(bool lazy, BoardLayer *layer)
    : BoardObject(layer)
    , m_lazy(lazy)
    , m_layer(layer)
{
    // Qt reports a visibility change only when the state really changes; starting hidden makes the
    // first show reach itemChange.
    if (lazy)
        setVisible(false);
}

BoardLayerObject::~BoardLayerObject() = default;

void BoardLayerObject::setDimmed(bool dimmed)
{
    m_dimmed = dimmed;
    setOpacity(dimmed ? kDimmedOpacity : 1.0);
}

QPointF BoardLayerObject::layerToScene(const QPointF &p) const
{
    // The pointer is set once in the constructor and turns null when the layer is destroyed.
    return m_layer ? m_layer->layerToScene(p) : QPointF();
}

QSizeF BoardLayerObject::layerToScene(const QSizeF &s) const
{
    return m_layer ? m_layer->layerToScene(s) : QSizeF();
}

QPointF BoardLayerObject::sceneToLayer(const QPointF &p) const
{
    return m_layer ? m_layer->sceneToLayer(p) : QPointF();
}

QRectF BoardLayerObject::sceneToLayer(const QRectF &r) const
{
    return m_layer ? m_layer->sceneToLayer(r) : QRectF();
}

QSizeF BoardLayerObject::sceneToLayer(const QSizeF &s) const
{
    return m_layer ? m_layer->sceneToLayer(s) : QSizeF();
}

void BoardLayerObject::suspend() {}

void BoardLayerObject::resume() {}

void BoardLayerObject::detachFromLayer() {}

bool BoardLayerObject::isSelectable() const
{
    return false;
}

QVariant BoardLayerObject::itemChange(GraphicsItemChange change, const QVariant &value)
{
    // Runs after the change, so a true value means the object has just been shown; hiding
    // registers nothing.
    if (change == ItemVisibleHasChanged && value.toBool() && m_lazy) {
        if (BoardScene *s = boardScene())
            s->registerLazyObject(this);
    }
    return BoardObject::itemChange(change, value);
}

} // namespace OV
