#pragma once

#include "orvane/classroomwindow/board/boarditemtypes.h"
#include "orvane/classroomwindow/board/boardlayer.h"

#include <QList>
#include <QMarginsF>
#include <QPainterPath>
#include <QPen>

namespace OV {

class BoardWritingChunk;
class BoardWritingLayer;

// One free-hand stroke: one path, one pen and a unique id (serial × 2^32 + owner uid) that
// names it on every participant. The path is drawn by child chunks of a bounded number of
// segments, so a new segment repaints only its own chunk, and a finished part of a long
// stroke is not stroked again unless its own area needs repainting.
class BoardAbstractWritingUnit : public BoardLayerObject
{
    Q_OBJECT

public:
    enum { Type = BoardItemWritingUnit };
    // Segments per chunk.
    static constexpr int kChunkSegments = 32;

    BoardAbstractWritingUnit(double width, const QColor &color, int serial, int ownerUid,
                             BoardLayer *layer);
    ~BoardAbstractWritingUnit() override;
    int type() const override { return Type; }

    const QPen &pen() const { return m_pen; }
    QColor color() const { return m_pen.color(); }
    double width() const { return m_pen.widthF(); }
    void setWidth(double width);
    int serial() const { return m_serial; }
    int ownerUid() const { return m_ownerUid; }
    quint64 uniqueId() const;

    QPainterPath path() const { return m_path; }
    virtual void addSegment(const QPointF &from, const QPointF &to) = 0;
    // The path's bounding rectangle grown by half the width.
    QRectF strokeRect() const;
    int chunkCount() const { return m_chunks.size(); }

    QRectF boardBoundingRect() const override;
    void boardPaint(QPainter *painter) override;
    QPainterPath shape() const override;
    void suspend() override;
    void resume() override;
    void detachFromLayer() override;
    bool isSelectable() const override;

    // Draws the stroke as its chunks do, in the unit's coordinates.
    void paintStroke(QPainter *painter) const;
    // Later strokes have higher numbers (the stacking order of strokes).
    quint64 order() const { return m_order; }

    // Where the writing layer keeps the stroke: drawn as an item (being written or waiting
    // for an older stroke under it), or baked into the layer's tiles.
    enum RasterState { RasterNone, RasterDrawn, RasterWaiting, RasterBaked };
    RasterState rasterState() const { return m_rasterState; }
    void setRasterState(RasterState state) { m_rasterState = state; }
    // When the path or pen last changed (the writing layer's clock).
    qint64 lastChange() const { return m_lastChange; }
    void setLastChange(qint64 ms) { m_lastChange = ms; }

protected:
    QVariant itemChange(GraphicsItemChange change, const QVariant &value) override;
    void onRemovedFromScene(QGraphicsScene *scene) override;

    // Appends to the path and to the last chunk; starts a new chunk (at the path's current
    // point) when the last one is full. Repaints the chunk's area only.
    void appendLine(const QPointF &from, const QPointF &to, bool moveFirst);
    void appendQuad(const QPointF &control, const QPointF &end);
    void startAt(const QPointF &point);
    void replacePath(const QPainterPath &path);
    // Replaces every chunk with the chunks of the whole path.
    void rebuildChunks();

private:
    BoardWritingChunk *chunkForNextSegment();
    void growBounds(const QRectF &segmentRect);
    // Tells the writing layer the stroke's pixels changed.
    void noteChanged();

    QPen m_pen;
    QMarginsF m_margins;
    int m_serial;
    int m_ownerUid;
    QPainterPath m_path;
    // The path's control-point rectangle, kept as segments come.
    QRectF m_pathRect;
    bool m_hasPathRect = false;
    // Bounding rectangle, grown in steps so that the whole stroke is rarely invalidated.
    QRectF m_bounds;
    QList<BoardWritingChunk *> m_chunks;
    bool m_cached = false;
    BoardWritingLayer *m_writing = nullptr;
    quint64 m_order = 0;
    RasterState m_rasterState = RasterNone;
    qint64 m_lastChange = 0;
};

// Straight segments, each a subpath of its own (pen strokes).
class BoardPlainWritingUnit final : public BoardAbstractWritingUnit
{
    Q_OBJECT

public:
    using BoardAbstractWritingUnit::BoardAbstractWritingUnit;
    void addSegment(const QPointF &from, const QPointF &to) override;
};

// Quadratic curves through the midpoints of successive samples (mouse strokes).
class BoardSmoothWritingUnit final : public BoardAbstractWritingUnit
{
    Q_OBJECT

public:
    using BoardAbstractWritingUnit::BoardAbstractWritingUnit;
    void addSegment(const QPointF &from, const QPointF &to) override;
    void setPath(const QPainterPath &path);
};

} // namespace OV
