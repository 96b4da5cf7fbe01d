/*
 * Keeps finished strokes as pixels in square tiles and blits them when the view paints. bake moves
 * a unit under the shelf and lists its order in each tile it touches; refresh, forget and take
 * mark what must be redone. Nothing is stroked until paint, which brings the exposed tiles up to
 * date. Tiles live in device space without the whole-pixel offset, so scrolling by whole pixels
 * reuses them, while a new scale or fraction starts them again. Orders, not pointers, run through
 * the tiles, and each tile's stroke list stays sorted, oldest first.
 */
#include "orvane/classroomwindow/board/boardwritingraster.h"

#include "orvane/classroomwindow/board/boardwritinglayer.h"
#include "orvane/classroomwindow/board/boardwritingunit.h"

#include <QPainter>
#include <QStyleOptionGraphicsItem>

#include <algorithm>
#include <cmath>
#include <vector>

namespace OV {

namespace {

// Antialiasing and rounding reach this far (device pixels) past a stroke's rectangle.
constexpr int kDeviceSlack = 2;
// The shelf's bounds while the view paints: far from any exposed area.
const QRectF kNowhere(-1.0e7, -1.0e7, 1, 1);

// Rounds down for negative a too; b must be positive. With b = 10, -1 gives -1, -10 gives -1 and
// -11 gives -2, where plain division would put -1 into tile 0 beside 1.
int floorDiv(int a, int b)
{
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// Keeps the list ascending and free of duplicates. An order newer than the whole list is appended
// without a search.
void insertOrdered(QVector<quint64> &list, quint64 order)
{
    if (list.isEmpty() || list.constLast() < order) {
        list.append(order);
        return;
    }
    const auto at = std::lower_bound(list.begin(), list.end(), order);
    if (at == list.end() || *at != order)
        list.insert(at, order);
}

void removeOrdered(QVector<quint64> &list, quint64 order)
{
    const auto at = std::lower_bound(list.begin(), list.end(), order);
    if (at != list.end() && *at == order)
        list.erase(at);
}

} // namespace

// The parent of the baked strokes: found by items() and hit tests, passed by the view's paint.
class BoardWritingShelf final : public QGraphicsItem
{
public:
    enum { Type = BoardItemWritingShelf };

    explicit BoardWritingShelf(BoardWritingRaster *raster)
        : QGraphicsItem(raster)
        , m_raster(raster)
    {
        // The children stay inside the bounds; while they are nowhere, the paint skips them.
        setFlag(ItemContainsChildrenInShape, true);
        setAcceptedMouseButtons(Qt::NoButton);
    }
    int type() const override { return Type; }
    QRectF boundingRect() const override
    {
        return m_raster->isViewPainting() ? kNowhere : m_bounds;
    }
    void paint(QPainter *, const QStyleOptionGraphicsItem *, QWidget *) override {}

    void include(const QRectF &rect)
    {
        if (m_hasBounds && m_bounds.contains(rect))
            return;
        // The scene must hear of the change while the old bounds still hold. The bounds only grow;
        // taking a stroke away does not shrink them.
        prepareGeometryChange();
        m_bounds = m_hasBounds ? m_bounds.united(rect) : rect;
        m_hasBounds = true;
    }

private:
    BoardWritingRaster *m_raster;
    QRectF m_bounds;
    bool m_hasBounds = false;
};

BoardWritingRaster::BoardWritingRaster(BoardWritingLayer *layer)
    : QGraphicsItem(layer)
    , m_layer(layer)
{
    setAcceptedMouseButtons(Qt::NoButton);
    // Without this flag exposedRect is the whole bounding rectangle, and every paint would go
    // through all tiles in it.
    setFlag(ItemUsesExtendedStyleOption, true);
    // Below every stroke still drawn as an item.
    setZValue(-1);
    m_shelf = new BoardWritingShelf(this);
}

BoardWritingRaster::~BoardWritingRaster() = default;

bool BoardWritingRaster::holds(const BoardAbstractWritingUnit *unit) const
{
    return m_orderOf.contains(unit);
}

int BoardWritingRaster::paintedTileCount() const
{
    return m_imageCount;
}

void BoardWritingRaster::layerResized()
{
    prepareGeometryChange();
    // The tiles start again at the next paint, within the new area.
    m_hasSpace = false;
}

QRectF BoardWritingRaster::boundingRect() const
{
    // The layer's area (empty while the scene measures its items).
    return m_layer->boardBoundingRect().united(m_strokeBounds);
}

void BoardWritingRaster::includeStroke(const QRectF &layerRect)
{
    if (m_strokeBounds.contains(layerRect))
        return;
    prepareGeometryChange();
    m_strokeBounds = m_strokeBounds.isEmpty() ? layerRect : m_strokeBounds.united(layerRect);
}

// Does nothing for a unit already held. The order is the key in m_baked, so it must be unique
// among the baked strokes. Before the first paint there is no tile space yet; resetTiles then
// places the stroke.
void BoardWritingRaster::bake(BoardAbstractWritingUnit *unit)
{
    if (!unit || holds(unit))
        return;
    Baked b;
    b.unit = unit;
    b.order = unit->order();
    b.layerRect = unit->mapRectToItem(m_layer, unit->strokeRect());
    const QRectF itemRect = unit->mapRectToItem(m_layer, unit->boundingRect());
    unit->setParentItem(m_shelf);
    static_cast<BoardWritingShelf *>(m_shelf)->include(itemRect.united(b.layerRect));
    includeStroke(b.layerRect);
    if (m_hasSpace) {
        b.deviceRect = deviceRectOf(b.layerRect);
        addToTiles(b);
    }
    m_baked.insert(b.order, b);
    m_orderOf.insert(unit, b.order);
}

void BoardWritingRaster::take(BoardAbstractWritingUnit *unit)
{
    if (!holds(unit))
        return;
    forget(unit);
    // The new parent puts the unit on top of its siblings, hence the search for the nearest newer
    // stroke. With 3, 8 and 12 drawn as items, order 5 goes just below 8; with nothing newer it
    // stays on top.
    unit->setParentItem(m_layer);
    // Among the strokes drawn as items, it goes back to its place in the order.
    const BoardAbstractWritingUnit *next = nullptr;
    const QList<QGraphicsItem *> siblings = m_layer->childItems();
    for (QGraphicsItem *item : siblings) {
        if (item->type() != BoardAbstractWritingUnit::Type || item == unit)
            continue;
        const auto *other = static_cast<const BoardAbstractWritingUnit *>(item);
        if (other->order() > unit->order() && (!next || other->order() < next->order()))
            next = other;
    }
    if (next)
        unit->stackBefore(next);
}

void BoardWritingRaster::refresh(BoardAbstractWritingUnit *unit)
{
    const auto it = m_orderOf.constFind(unit);
    if (it == m_orderOf.constEnd())
        return;
    Baked &b = m_baked[it.value()];
    const QRectF old = b.layerRect;
    // removeFromTiles works from the old deviceRect, so it must run before the rectangles are
    // replaced. The order stays the same, which keeps the stroke at its depth.
    if (m_hasSpace)
        removeFromTiles(b);
    b.layerRect = unit->mapRectToItem(m_layer, unit->strokeRect());
    static_cast<BoardWritingShelf *>(m_shelf)->include(
        unit->mapRectToItem(m_layer, unit->boundingRect()).united(b.layerRect));
    includeStroke(b.layerRect);
    if (m_hasSpace) {
        b.deviceRect = deviceRectOf(b.layerRect);
        addToTiles(b);
    }
    update(old.united(b.layerRect));
}

bool BoardWritingRaster::isUnderLaterStrokes(const BoardAbstractWritingUnit *unit) const
{
    const auto it = m_orderOf.constFind(unit);
    if (it == m_orderOf.constEnd())
        return false;
    const Baked &b = m_baked[it.value()];
    // The record still holds the rectangle from before the change, so the old and the new area
    // both count. Rectangles are compared, not ink, so the answer can be true where no ink meets.
    const QRectF area =
        b.layerRect.united(unit->mapRectToItem(m_layer, unit->strokeRect()));
    for (auto o = m_baked.constBegin(); o != m_baked.constEnd(); ++o) {
        if (o.key() > b.order && o->layerRect.intersects(area))
            return true;
    }
    return false;
}

// Leaves the unit's parent alone; take moves it back to the layer. The record is copied out
// because removeFromTiles needs its rectangle after it has left m_baked.
void BoardWritingRaster::forget(BoardAbstractWritingUnit *unit)
{
    const auto it = m_orderOf.find(unit);
    if (it == m_orderOf.end())
        return;
    const Baked b = m_baked.take(it.value());
    m_orderOf.erase(it);
    if (m_hasSpace)
        removeFromTiles(b);
    update(b.layerRect);
}

// Maps layer units to tile space: the scale plus the fraction of the offset. At scale 1.5 and
// fraction 0.25, x 10 and width 20 give 15.25 to 45.25, aligned to 15 and 46, with slack 13 and
// 48. Outside the limit the result is empty and the stroke is in no tile.
QRect BoardWritingRaster::deviceRectOf(const QRectF &r) const
{
    // Far-off points of a bad record must not make a rectangle of countless tiles.
    const QRectF mapped = QRectF(r.x() * m_scaleX + m_fracX, r.y() * m_scaleY + m_fracY,
                                 r.width() * m_scaleX, r.height() * m_scaleY)
                              .normalized()
                          & QRectF(m_deviceLimit);
    if (mapped.isEmpty())
        return QRect();
    return mapped.toAlignedRect().adjusted(-kDeviceSlack, -kDeviceSlack, kDeviceSlack,
                                           kDeviceSlack);
}

QRect BoardWritingRaster::tileRange(const QRect &d) const
{
    // A null QRect has right and bottom at -1, so loops over the range do not run at all.
    if (d.isEmpty())
        return QRect();
    return QRect(QPoint(floorDiv(d.left(), kTileSize), floorDiv(d.top(), kTileSize)),
                 QPoint(floorDiv(d.right(), kTileSize), floorDiv(d.bottom(), kTileSize)));
}

QRect BoardWritingRaster::tileRect(int i, int j) const
{
    return QRect(i * kTileSize, j * kTileSize, kTileSize, kTileSize);
}

void BoardWritingRaster::addToTiles(const Baked &b)
{
    const QRect range = tileRange(b.deviceRect);
    for (int j = range.top(); j <= range.bottom(); ++j) {
        for (int i = range.left(); i <= range.right(); ++i) {
            Tile &tile = m_tiles[tileKey(i, j)];
            insertOrdered(tile.strokes, b.order);
            if (tile.image.isNull())
                continue;
            // On top is right unless a newer stroke already there overlaps this one.
            bool under = false;
            // Walks from the newest down to this stroke. With 4 and 9 in the tile and 6 added,
            // only 9 is looked at: if it overlaps, the area is redone in order, else 6 is painted
            // on top later.
            for (auto o = tile.strokes.crbegin(); o != tile.strokes.crend() && *o > b.order;
                 ++o) {
                const auto newer = m_baked.constFind(*o);
                if (newer != m_baked.constEnd() && newer->deviceRect.intersects(b.deviceRect)) {
                    under = true;
                    break;
                }
            }
            if (under) {
                const QRect r = tileRect(i, j);
                tile.dirty |= (b.deviceRect & r).translated(-r.topLeft());
            } else {
                tile.pending.append(b.order);
            }
        }
    }
}

void BoardWritingRaster::removeFromTiles(const Baked &b)
{
    const QRect range = tileRange(b.deviceRect);
    for (int j = range.top(); j <= range.bottom(); ++j) {
        for (int i = range.left(); i <= range.right(); ++i) {
            const auto it = m_tiles.find(tileKey(i, j));
            if (it == m_tiles.end())
                continue;
            Tile &tile = it.value();
            removeOrdered(tile.strokes, b.order);
            // Also out of pending, so a stroke removed before it was painted does not turn up
            // later. dirty is one rectangle that grows to cover each such area, in pixels of the
            // tile.
            tile.pending.removeOne(b.order);
            if (!tile.image.isNull()) {
                const QRect r = tileRect(i, j);
                tile.dirty |= (b.deviceRect & r).translated(-r.topLeft());
            }
        }
    }
}

void BoardWritingRaster::resetTiles()
{
    m_tiles.clear();
    m_imageCount = 0;
    std::vector<quint64> orders;
    orders.reserve(size_t(m_baked.size()));
    for (auto it = m_baked.begin(); it != m_baked.end(); ++it) {
        it->deviceRect = deviceRectOf(it->layerRect);
        orders.push_back(it.key());
    }
    // Ascending orders let insertOrdered append each time. No tile has an image at this point, so
    // only the lists are filled.
    std::sort(orders.begin(), orders.end());
    for (quint64 order : orders)
        addToTiles(m_baked.value(order));
}

void BoardWritingRaster::paintStrokes(QPainter *painter, const QVector<quint64> &orders,
                                      const QRect &clip)
{
    // clip and the painter's origin are in tile space.
    const QTransform space(m_scaleX, 0, 0, m_scaleY, m_fracX, m_fracY);
    const QTransform origin = painter->transform();
    for (quint64 order : orders) {
        const auto it = m_baked.constFind(order);
        if (it == m_baked.constEnd() || !it->unit || !it->deviceRect.intersects(clip))
            continue;
        // Read from left to right: item to layer, layer to tile space, then to where the tile's
        // image starts.
        painter->setTransform(it->unit->itemTransform(m_layer) * space * origin);
        it->unit->paintStroke(painter);
    }
}

void BoardWritingRaster::bringUpToDate(Tile &tile, int i, int j)
{
    const QRect r = tileRect(i, j);
    const QTransform origin = QTransform::fromTranslate(-r.x(), -r.y());
    // A new image is painted from the full list, which covers whatever was pending or dirty.
    if (tile.image.isNull()) {
        tile.image = QImage(kTileSize, kTileSize, QImage::Format_ARGB32_Premultiplied);
        tile.image.fill(Qt::transparent);
        ++m_imageCount;
        QPainter p(&tile.image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setTransform(origin);
        paintStrokes(&p, tile.strokes, r);
        tile.pending.clear();
        tile.dirty = QRect();
        return;
    }
    if (tile.pending.isEmpty() && tile.dirty.isEmpty())
        return;
    QPainter p(&tile.image);
    p.setRenderHint(QPainter::Antialiasing);
    // Pending strokes go first. Where they reach into the dirty area they are wiped and painted
    // again in order, so no edge there is blended twice.
    if (!tile.pending.isEmpty()) {
        p.setTransform(origin);
        paintStrokes(&p, tile.pending, r);
        tile.pending.clear();
    }
    if (!tile.dirty.isEmpty()) {
        // The area is made again from every stroke there, in order.
        p.resetTransform();
        // Source overwrites the pixels; a transparent fill with SourceOver would leave the old
        // ink.
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.fillRect(tile.dirty, Qt::transparent);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        // Without the clip, strokes crossing the area would be painted again outside it and their
        // antialiased edges would grow darker.
        p.setClipRect(tile.dirty);
        p.setTransform(origin);
        paintStrokes(&p, tile.strokes, tile.dirty.translated(r.topLeft()));
        tile.dirty = QRect();
    }
}

// Frees the images of the tiles unused longest until the limit holds. Tiles used in this frame
// stay, so the count can remain above kMaxTiles. The stroke lists stay too, and a freed tile is
// painted again from its list when next needed.
void BoardWritingRaster::evictTiles()
{
    if (m_imageCount <= kMaxTiles)
        return;
    std::vector<std::pair<quint64, quint64>> byUse;
    for (auto it = m_tiles.constBegin(); it != m_tiles.constEnd(); ++it) {
        if (!it->image.isNull() && it->lastUse != m_frame)
            byUse.emplace_back(it->lastUse, it.key());
    }
    std::sort(byUse.begin(), byUse.end());
    for (const auto &entry : byUse) {
        if (m_imageCount <= kMaxTiles)
            break;
        Tile &tile = m_tiles[entry.second];
        tile.image = QImage();
        tile.pending.clear();
        tile.dirty = QRect();
        --m_imageCount;
    }
}

void BoardWritingRaster::paint(QPainter *painter, const QStyleOptionGraphicsItem *option,
                               QWidget *)
{
    // Outside a view paint the shelf has its real bounds, so the units under it are reached as
    // items.
    if (!isViewPainting() || m_baked.isEmpty())
        return;
    const QRectF exposed = option ? option->exposedRect : boundingRect();
    const QTransform t = painter->deviceTransform();
    if (t.type() > QTransform::TxScale) {
        // Never so on a board; the strokes are stroked rather than lost.
        std::vector<quint64> orders;
        for (auto it = m_baked.constBegin(); it != m_baked.constEnd(); ++it) {
            if (it->layerRect.intersects(exposed))
                orders.push_back(it.key());
        }
        std::sort(orders.begin(), orders.end());
        const QTransform base = painter->transform();
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        for (quint64 order : orders) {
            const Baked &b = m_baked[order];
            if (!b.unit)
                continue;
            painter->setTransform(b.unit->itemTransform(m_layer) * base);
            b.unit->paintStroke(painter);
        }
        painter->restore();
        return;
    }
    // floor keeps the fraction between 0 and 1 for negative offsets too: 12.75 splits into 12 and
    // 0.75, -3.25 into -4 and 0.75.
    const int offsetX = int(std::floor(t.dx()));
    const int offsetY = int(std::floor(t.dy()));
    const double fracX = t.dx() - offsetX;
    const double fracY = t.dy() - offsetY;
    // The tolerance absorbs rounding left by the subtraction; with an exact test a whole-pixel
    // scroll could throw all tiles away.
    if (!m_hasSpace || t.m11() != m_scaleX || t.m22() != m_scaleY
        || std::fabs(fracX - m_fracX) > 1e-9 || std::fabs(fracY - m_fracY) > 1e-9) {
        m_scaleX = t.m11();
        m_scaleY = t.m22();
        m_fracX = fracX;
        m_fracY = fracY;
        m_hasSpace = true;
        const QRectF area = m_layer->boardBoundingRect();
        m_deviceLimit = QRectF(area.x() * m_scaleX + m_fracX, area.y() * m_scaleY + m_fracY,
                               area.width() * m_scaleX, area.height() * m_scaleY)
                            .normalized()
                            .toAlignedRect()
                            .adjusted(-kTileSize, -kTileSize, kTileSize, kTileSize);
        resetTiles();
    }
    ++m_frame;

    const QRectF exposedDevice = t.mapRect(exposed & boundingRect());
    const QRect area =
        exposedDevice.toAlignedRect().translated(-offsetX, -offsetY) & m_deviceLimit;
    const QRect range = tileRange(area);
    if (range.isEmpty())
        return;
    painter->save();
    // Whole device pixels from here: the tiles are blitted as they are.
    painter->setWorldTransform(QTransform());
    // With the world transform cleared, deviceTransform holds only what the painter adds itself,
    // such as a viewport mapping. Its inverse cancels that, so one unit is one device pixel.
    painter->setWorldTransform(painter->deviceTransform().inverted());
    for (int j = range.top(); j <= range.bottom(); ++j) {
        for (int i = range.left(); i <= range.right(); ++i) {
            // find rather than the index operator, so that looking at empty areas does not create
            // tiles.
            const auto it = m_tiles.find(tileKey(i, j));
            if (it == m_tiles.end() || it->strokes.isEmpty())
                continue;
            Tile &tile = it.value();
            bringUpToDate(tile, i, j);
            tile.lastUse = m_frame;
            const QRect r = tileRect(i, j);
            const QRect part = area & r;
            if (part.isEmpty())
                continue;
            painter->drawImage(part.topLeft() + QPoint(offsetX, offsetY), tile.image,
                               part.translated(-r.topLeft()));
        }
    }
    painter->restore();
    evictTiles();
}

} // namespace OV
