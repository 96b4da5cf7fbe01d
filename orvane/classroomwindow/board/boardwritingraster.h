#pragma once

#include "orvane/classroomwindow/board/boarditemtypes.h"

#include <QGraphicsItem>
#include <QHash>
#include <QImage>
#include <QPointer>
#include <QRect>
#include <QRectF>
#include <QVector>

namespace OV {

class BoardAbstractWritingUnit;
class BoardWritingLayer;

// The finished strokes of a writing layer as device-pixel tiles, so a repaint of the board
// blits pixels instead of stroking every stroke under the exposed area again.
//
// A finished stroke moves under the shelf, a child of this item that the view's own paint
// passes by (its bounds are nowhere while the view paints): the scene neither strokes it nor
// walks through it, yet items(), hit tests and the area eraser still find it. This item draws
// the tiles, below the strokes still being written. Anywhere else (QGraphicsScene::render to
// an image or printer) the strokes are stroked as before and the tiles are not drawn.
//
// Tiles are kept for one device transform scale and sub-pixel offset (a resize or a new
// device pixel ratio starts them again); scrolling by whole device pixels keeps them. A
// stroke baked after every stroke it touches is painted on top of the tiles it reaches; any
// other change (erased, taken back to be written on, baked under a newer stroke) repaints
// the area it covered from the strokes there, in their order.
class BoardWritingRaster final : public QGraphicsItem
{
public:
    enum { Type = BoardItemWritingRaster };
    static constexpr int kTileSize = 256;
    // Tiles holding pixels at most (256 × 256 × 4 bytes each: 48 MB).
    static constexpr int kMaxTiles = 192;

    explicit BoardWritingRaster(BoardWritingLayer *layer);
    ~BoardWritingRaster() override;
    int type() const override { return Type; }

    // The parent of every baked stroke.
    QGraphicsItem *shelf() const { return m_shelf; }
    bool isViewPainting() const { return m_viewPainting > 0; }
    // Around the view's own paint: only then are the tiles used.
    void beginViewPaint() { ++m_viewPainting; }
    void endViewPaint() { --m_viewPainting; }

    // The unit moves under the shelf and into the tiles.
    void bake(BoardAbstractWritingUnit *unit);
    // Back under the layer, drawn as an item again; its pixels leave the tiles.
    void take(BoardAbstractWritingUnit *unit);
    // The unit leaves the scene: its pixels leave the tiles.
    void forget(BoardAbstractWritingUnit *unit);
    // A baked stroke that changed and stays baked: its old and new area are repainted.
    void refresh(BoardAbstractWritingUnit *unit);
    // Whether a later baked stroke meets the unit's area (as baked, or as it is now).
    bool isUnderLaterStrokes(const BoardAbstractWritingUnit *unit) const;
    bool holds(const BoardAbstractWritingUnit *unit) const;
    int bakedCount() const { return m_baked.size(); }
    // Tiles holding pixels now.
    int paintedTileCount() const;

    // The layer's area changed.
    void layerResized();

    QRectF boundingRect() const override;
    // Never hit: the baked strokes are found as themselves.
    QPainterPath shape() const override { return QPainterPath(); }
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option,
               QWidget *widget) override;

private:
    struct Baked
    {
        QPointer<BoardAbstractWritingUnit> unit;
        quint64 order = 0;
        // The stroke's area on the layer, and in tile space (whole pixels, antialiasing in).
        QRectF layerRect;
        QRect deviceRect;
    };
    struct Tile
    {
        QImage image;
        // Orders of the baked strokes reaching this tile, ascending.
        QVector<quint64> strokes;
        // Baked after the image was last brought up to date, to be painted on top.
        QVector<quint64> pending;
        // Tile pixels to repaint from the strokes.
        QRect dirty;
        quint64 lastUse = 0;
    };

    QRect deviceRectOf(const QRectF &layerRect) const;
    // The tiles a device rectangle reaches.
    QRect tileRange(const QRect &deviceRect) const;
    static quint64 tileKey(int i, int j) { return (quint64(quint32(i)) << 32) | quint32(j); }
    QRect tileRect(int i, int j) const;
    void addToTiles(const Baked &baked);
    void removeFromTiles(const Baked &baked);
    // Drops every tile; the stroke lists are made again for the current tile space.
    void resetTiles();
    void bringUpToDate(Tile &tile, int i, int j);
    void paintStrokes(QPainter *painter, const QVector<quint64> &orders, const QRect &clip);
    void evictTiles();
    void includeStroke(const QRectF &layerRect);

    BoardWritingLayer *m_layer;
    QGraphicsItem *m_shelf = nullptr;
    int m_viewPainting = 0;
    // Every baked stroke's area (a layer without a scene rectangle yet still shows them).
    QRectF m_strokeBounds;
    QHash<quint64, Baked> m_baked;
    QHash<const BoardAbstractWritingUnit *, quint64> m_orderOf;
    QHash<quint64, Tile> m_tiles;
    // Tile space: layer coordinates scaled, plus the sub-pixel part of the view's offset.
    double m_scaleX = 0;
    double m_scaleY = 0;
    double m_fracX = 0;
    double m_fracY = 0;
    bool m_hasSpace = false;
    // The layer's area in tile space: no stroke reaches tiles beyond it.
    QRect m_deviceLimit;
    quint64 m_frame = 0;
    int m_imageCount = 0;
};

} // namespace OV
