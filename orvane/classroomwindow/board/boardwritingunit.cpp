/*
 * Builds free-hand strokes from incoming segments while keeping each repaint small. A segment is
 * appended twice, to the unit's full path and to its last child chunk: the chunks paint the
 * pixels, while the full path serves the selection frame, the shape and rebuilding. Bounds grow
 * with each drawn segment, and then the writing layer, if the unit has one, is told that the
 * stroke changed. For a baked stroke, selecting, dimming or hiding it is also reported to that
 * layer.
 */
#include "orvane/classroomwindow/board/boardwritingunit.h"

#include "orvane/classroomwindow/board/boardcontext.h"
#include "orvane/classroomwindow/board/boardglobaldata.h"
#include "orvane/classroomwindow/board/boardwritinglayer.h"

#include <QPainter>

#include <cmath>

namespace OV {

namespace {

const QColor kSelectionColor(QStringLiteral("#2A3554"));
// Antialiasing reaches a pixel past the pen.
constexpr double kPaintSlack = 1.0;
// The bounding rectangle grows by at least this much (or a quarter of its size) at a time.
constexpr double kBoundsStep = 64.0;

// Plain minima and maxima, so a vertical segment from (10,0) to (10,50) gives a rectangle of zero
// width at x = 10 instead of being lost. The list must not be empty, or the result is infinite and
// inverted.
QRectF pointsRect(std::initializer_list<QPointF> points)
{
    double l = INFINITY, t = INFINITY, r = -INFINITY, b = -INFINITY;
    for (const QPointF &p : points) {
        l = qMin(l, p.x());
        t = qMin(t, p.y());
        r = qMax(r, p.x());
        b = qMax(b, p.y());
    }
    return QRectF(QPointF(l, t), QPointF(r, b));
}

QRectF unite(const QRectF &a, const QRectF &b)
{
    // QRectF::united drops empty (zero-width) rectangles; a vertical segment still counts.
    if (a.isNull() && a.topLeft().isNull())
        return b;
    return QRectF(QPointF(qMin(a.left(), b.left()), qMin(a.top(), b.top())),
                  QPointF(qMax(a.right(), b.right()), qMax(a.bottom(), b.bottom())));
}

} // namespace

// A piece of a stroke with its own bounds; drawn with its unit's pen.
class BoardWritingChunk final : public QGraphicsItem
{
public:
    explicit BoardWritingChunk(BoardAbstractWritingUnit *unit)
        : QGraphicsItem(unit)
        , m_unit(unit)
    {
        // Presses fall through to the items beneath, so the unit is what gets clicked, not one of
        // its pieces.
        setAcceptedMouseButtons(Qt::NoButton);
    }

    QRectF boundingRect() const override { return m_bounds; }
    QPainterPath shape() const override { return m_path; }
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *) override
    {
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(m_unit->pen());
        painter->setBrush(Qt::NoBrush);
        painter->drawPath(m_path);
    }

    QPainterPath &path() { return m_path; }
    int segments = 0;
    // Control-point rectangle without the pen's margin; it means something only once segments is
    // above 0.
    QRectF pathRect;

    // Only this chunk's old and new area are repainted.
    void grow(const QRectF &segmentRect)
    {
        pathRect = segments == 0 ? segmentRect : unite(pathRect, segmentRect);
        ++segments;
        const double m = m_unit->width() / 2 + kPaintSlack;
        const QRectF wanted = pathRect.adjusted(-m, -m, m, m);
        if (wanted != m_bounds) {
            // The scene must hear of the change while boundingRect() still returns the old area,
            // otherwise its index goes stale and old pixels may stay behind.
            prepareGeometryChange();
            m_bounds = wanted;
        }
        update(segmentRect.adjusted(-m, -m, m, m));
    }
    // For a new pen width: pathRect doesn't depend on the pen, so only the margin is worked out
    // again. The unit's pen must already have the new width; going from 4 to 10 moves the margin
    // from 3 to 6.
    void refit()
    {
        prepareGeometryChange();
        const double m = m_unit->width() / 2 + kPaintSlack;
        m_bounds = pathRect.adjusted(-m, -m, m, m);
    }

private:
    BoardAbstractWritingUnit *m_unit;
    QPainterPath m_path;
    QRectF m_bounds;
};

BoardAbstractWritingUnit::BoardAbstractWritingUnit(double width, const QColor &color, int serial,
                                                   int ownerUid, BoardLayer *layer)
    : BoardLayerObject(true, layer)
    , m_pen(QBrush(color), width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin)
    , m_margins(width / 2, width / 2, width / 2, width / 2)
    , m_serial(serial)
    , m_ownerUid(ownerUid)
{
    setFlag(ItemIsSelectable, boardContext()->globalData()->canEditObjectsOf(ownerUid));
    // One counter shared by all units, so creation order is stacking order, whichever owner or
    // layer a stroke belongs to. The first stroke gets 1.
    static quint64 s_nextOrder = 0;
    m_order = ++s_nextOrder;
    // Null when the layer is of another kind; each notification to the writing layer tests for
    // that.
    m_writing = qobject_cast<BoardWritingLayer *>(layer);
}

BoardAbstractWritingUnit::~BoardAbstractWritingUnit()
{
    setCacheMode(NoCache);
    for (BoardWritingChunk *chunk : qAsConst(m_chunks))
        chunk->setCacheMode(NoCache);
}

quint64 BoardAbstractWritingUnit::uniqueId() const
{
    // Both halves pass through quint32 so that a negative uid can't sign-extend into the serial's
    // bits. Serial 3 and uid 7 give 3 × 4294967296 + 7 = 12884901895.
    return (quint64(quint32(m_serial)) << 32) | quint64(quint32(m_ownerUid));
}

void BoardAbstractWritingUnit::setWidth(double width)
{
    if (width == m_pen.widthF())
        return;
    m_pen.setWidthF(width);
    m_margins = QMarginsF(width / 2, width / 2, width / 2, width / 2);
    // The whole stroke takes the new width.
    for (BoardWritingChunk *chunk : qAsConst(m_chunks))
        chunk->refit();
    // Uniting the path's rectangle with itself leaves it as it is, so this only checks the new
    // margin against the bounds. A thinner pen never shrinks them.
    if (m_hasPathRect)
        growBounds(m_pathRect);
    update();
    noteChanged();
}

QRectF BoardAbstractWritingUnit::strokeRect() const
{
    return m_path.boundingRect() + m_margins;
}

QRectF BoardAbstractWritingUnit::boardBoundingRect() const
{
    return m_bounds;
}

void BoardAbstractWritingUnit::boardPaint(QPainter *painter)
{
    // The chunks draw the stroke.
    if (!isSelected())
        return;
    // Width 0 is a cosmetic pen: the frame stays one pixel wide at any zoom.
    painter->setPen(QPen(kSelectionColor, 0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(strokeRect());
}

QPainterPath BoardAbstractWritingUnit::shape() const
{
    return m_path;
}

void BoardAbstractWritingUnit::suspend()
{
    // Remembered so that chunks created later get the same cache mode as the present ones.
    m_cached = false;
    for (BoardWritingChunk *chunk : qAsConst(m_chunks))
        chunk->setCacheMode(NoCache);
}

void BoardAbstractWritingUnit::resume()
{
    m_cached = true;
    for (BoardWritingChunk *chunk : qAsConst(m_chunks))
        chunk->setCacheMode(DeviceCoordinateCache);
}

void BoardAbstractWritingUnit::detachFromLayer()
{
    if (auto *writing = qobject_cast<BoardWritingLayer *>(layer()))
        writing->erase(uniqueId());
}

bool BoardAbstractWritingUnit::isSelectable() const
{
    return flags() & ItemIsSelectable;
}

// Goes chunk by chunk, not along the full path, so that overlaps where chunks meet look the same
// as when drawn as items. Antialiasing is not switched on here; the painter's own setting applies.
void BoardAbstractWritingUnit::paintStroke(QPainter *painter) const
{
    painter->setPen(m_pen);
    painter->setBrush(Qt::NoBrush);
    for (BoardWritingChunk *chunk : qAsConst(m_chunks))
        painter->drawPath(chunk->path());
}

QVariant BoardAbstractWritingUnit::itemChange(GraphicsItemChange change, const QVariant &value)
{
    const QVariant result = BoardLayerObject::itemChange(change, value);
    // A selected, dimmed or hidden stroke is drawn as an item. (The scene also reports a
    // new item visible once, when it polishes it.)
    const bool drawnAsItem = (change == ItemSelectedHasChanged && value.toBool())
                             || (change == ItemOpacityHasChanged && value.toDouble() != 1.0)
                             || (change == ItemVisibleHasChanged && !value.toBool());
    // Only the change away from the plain look is reported here; deselecting or returning to full
    // opacity is not.
    if (m_writing && m_rasterState == RasterBaked && drawnAsItem)
        m_writing->strokeLookChanged(this);
    return result;
}

void BoardAbstractWritingUnit::onRemovedFromScene(QGraphicsScene *scene)
{
    BoardLayerObject::onRemovedFromScene(scene);
    if (m_writing)
        m_writing->strokeRemoved(this);
}

void BoardAbstractWritingUnit::noteChanged()
{
    if (m_writing)
        m_writing->strokeChanged(this);
}

// Call this before extending m_path: a new chunk starts at the path's current position, which must
// still be the end of the previous segment. With 32 segments per chunk, the 33rd opens the second
// chunk.
BoardWritingChunk *BoardAbstractWritingUnit::chunkForNextSegment()
{
    if (!m_chunks.isEmpty() && m_chunks.last()->segments < kChunkSegments)
        return m_chunks.last();
    auto *chunk = new BoardWritingChunk(this);
    if (m_cached)
        chunk->setCacheMode(DeviceCoordinateCache);
    // A chunk carries on where the stroke is.
    if (!m_path.isEmpty())
        chunk->path().moveTo(m_path.currentPosition());
    m_chunks.append(chunk);
    return chunk;
}

void BoardAbstractWritingUnit::growBounds(const QRectF &segmentRect)
{
    m_pathRect = m_hasPathRect ? unite(m_pathRect, segmentRect) : segmentRect;
    m_hasPathRect = true;
    const double m = width() / 2 + kPaintSlack;
    const QRectF needed = m_pathRect.adjusted(-m, -m, m, m);
    if (m_bounds.contains(needed) && !m_bounds.isEmpty())
        return;
    // A line from (0,0) to (100,0) with width 4 needs (-3,-3) to (103,3). A quarter of 106 is
    // below 64, so the bounds become (-67,-67) to (167,67), and further segments inside them cause
    // no geometry change.
    const double step = qMax(kBoundsStep, qMax(needed.width(), needed.height()) / 4);
    prepareGeometryChange();
    m_bounds = needed.adjusted(-step, -step, step, step);
}

void BoardAbstractWritingUnit::appendLine(const QPointF &from, const QPointF &to, bool moveFirst)
{
    BoardWritingChunk *chunk = chunkForNextSegment();
    if (moveFirst) {
        // In a fresh chunk this replaces the starting point chunkForNextSegment() set, since a
        // moveTo directly after another overwrites it.
        m_path.moveTo(from);
        chunk->path().moveTo(from);
    }
    m_path.lineTo(to);
    chunk->path().lineTo(to);
    const QRectF r = pointsRect({from, to});
    growBounds(r);
    chunk->grow(r);
    noteChanged();
}

// Adds no segment and no bounds, as nothing is visible until a curve follows.
void BoardAbstractWritingUnit::startAt(const QPointF &point)
{
    BoardWritingChunk *chunk = chunkForNextSegment();
    m_path.moveTo(point);
    chunk->path().moveTo(point);
    noteChanged();
}

void BoardAbstractWritingUnit::replacePath(const QPainterPath &path)
{
    m_path = path;
    rebuildChunks();
}

void BoardAbstractWritingUnit::appendQuad(const QPointF &control, const QPointF &end)
{
    BoardWritingChunk *chunk = chunkForNextSegment();
    // Read before quadTo() moves the current position to the end point.
    const QPointF start = m_path.currentPosition();
    m_path.quadTo(control, end);
    chunk->path().quadTo(control, end);
    // A curve stays within the hull of its control points, so this rectangle surely covers it, if
    // sometimes generously.
    const QRectF r = pointsRect({start, control, end});
    growBounds(r);
    chunk->grow(r);
    noteChanged();
}

void BoardAbstractWritingUnit::rebuildChunks()
{
    for (BoardWritingChunk *chunk : qAsConst(m_chunks))
        delete chunk;
    m_chunks.clear();
    prepareGeometryChange();
    m_bounds = QRectF();
    m_pathRect = QRectF();
    m_hasPathRect = false;
    BoardWritingChunk *chunk = nullptr;
    QPointF current;
    const int n = m_path.elementCount();
    for (int i = 0; i < n; ++i) {
        const QPainterPath::Element e = m_path.elementAt(i);
        if (e.isMoveTo()) {
            current = e;
            // A moveTo doesn't count as a segment, so a chunk with room left takes on the next
            // subpath too.
            if (!chunk || chunk->segments >= kChunkSegments) {
                chunk = new BoardWritingChunk(this);
                m_chunks.append(chunk);
            }
            chunk->path().moveTo(current);
            continue;
        }
        if (!chunk || chunk->segments >= kChunkSegments) {
            chunk = new BoardWritingChunk(this);
            m_chunks.append(chunk);
            // The curve or line carries on from the previous chunk's last point, so the split
            // leaves no gap.
            chunk->path().moveTo(current);
        }
        if (e.isLineTo()) {
            chunk->path().lineTo(e);
            const QRectF r = pointsRect({current, e});
            growBounds(r);
            chunk->grow(r);
            current = e;
        } else if (e.isCurveTo() && i + 2 < n) {
            // A cubic takes three elements: with i = 1 the control points are 1 and 2 and the end
            // is 3, so i skips to 3 and the loop goes on at 4. Quadratic curves arrive here too,
            // because QPainterPath stores them as cubics.
            const QPointF c1 = e;
            const QPointF c2 = m_path.elementAt(i + 1);
            const QPointF end = m_path.elementAt(i + 2);
            chunk->path().cubicTo(c1, c2, end);
            const QRectF r = pointsRect({current, c1, c2, end});
            growBounds(r);
            chunk->grow(r);
            current = end;
            i += 2;
        }
    }
    // The chunks above were made without chunkForNextSegment(), so the cache mode is set here.
    for (BoardWritingChunk *c : qAsConst(m_chunks))
        c->setCacheMode(m_cached ? DeviceCoordinateCache : NoCache);
    update();
    noteChanged();
}

void BoardPlainWritingUnit::addSegment(const QPointF &from, const QPointF &to)
{
    appendLine(from, to, true);
}

void BoardSmoothWritingUnit::addSegment(const QPointF &from, const QPointF &to)
{
    if (path().isEmpty())
        startAt(from);
    // Samples (0,0), (10,0), (10,10) give a curve to (5,0), then one bending around (10,0) to
    // (10,5). Each curve begins at the previous midpoint, which keeps the joins smooth.
    appendQuad(from, (from + to) / 2);
}

void BoardSmoothWritingUnit::setPath(const QPainterPath &path)
{
    replacePath(path);
}

} // namespace OV
