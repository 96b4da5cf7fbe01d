#pragma once

#include "orvane/classroomwindow/board/boarditemtypes.h"
#include "orvane/classroomwindow/board/boardobject.h"

#include <QLineF>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QPointer>
#include <QPolygonF>
#include <QRectF>
#include <QVector>

class QGraphicsSceneHoverEvent;

namespace OV {

class BoardStandardObject;

// What a line frame reads of its shape (lines and arrows).
class IBoardLineShape
{
public:
    virtual ~IBoardLineShape() = default;
    // In object coordinates.
    virtual QLineF line() const = 0;
    // The width of the band along the line that hits the shape.
    virtual int hitWidth() const = 0;
};

// What a polyline frame reads of its shape, and the one change it makes to it.
class IBoardPolylineShape
{
public:
    virtual ~IBoardPolylineShape() = default;
    virtual bool isClosed() const = 0;
    virtual int pointCount() const = 0;
    // In object coordinates.
    virtual QPolygonF polygon() const = 0;
    virtual int hitWidth() const = 0;
    virtual void movePoint(int index, QPointF point) = 0;
};

// The selection frame of a standard object: an item on the bounding layer at the object's
// position (so its coordinates are the object's), shown while the object is hovered in select
// mode or selected. A dashed outline; while active, 10 × 10 handles whose drag reshapes the
// object.
class BoardBoundingBox : public BoardObject
{
    Q_OBJECT

public:
    static constexpr double kHandleSide = 10.0;
    // A handle is picked this far outside its square.
    static constexpr double kHandleReach = 5.0;
    static constexpr double kShownZ = 10000.0;

    // On the bounding layer of the object's board scene (none without one), hidden.
    BoardBoundingBox(int handleCount, BoardStandardObject *object);
    ~BoardBoundingBox() override;

    BoardStandardObject *object() const;
    // The layer the frame draws on. A hidden frame waits under a hidden item of that layer, so
    // its parent item is the layer only while it is shown.
    QGraphicsItem *layer() const;
    bool isHovered() const { return m_hovered; }
    bool isActiveFlag() const { return m_active; }
    int currentHandle() const { return m_currentHandle; }
    const QVector<QRectF> &handles() const { return m_handles; }

    // Focused and the only selected item, or in the middle of a handle drag.
    bool isActive() const;
    // The first handle whose square grown by 5 holds the point (frame coordinates); -1 for
    // none, and always while inactive when onlyWhenActive.
    int handleAt(QPointF point, bool onlyWhenActive) const;
    void setHovered(bool hovered);
    void setActive(bool active);

    virtual void refresh();
    virtual void syncWithObject();
    virtual QRectF frameRect() const = 0;
    // Empty: the frame draws frameRect.
    virtual QPainterPath framePath() const = 0;
    virtual void layoutHandles(QVector<QRectF> &handles) = 0;
    virtual void setHandleCursor(int handle) = 0;
    // point: relative to the object's position, in layer units.
    virtual void dragHandle(int handle, QPointF point) = 0;

    QRectF boardBoundingRect() const override;
    void boardPaint(QPainter *painter) override;

    // The object forwards its hover here in select mode.
    void handleHoverEnter(QGraphicsSceneHoverEvent *event);
    void handleHoverMove(QGraphicsSceneHoverEvent *event);
    void handleHoverLeave(QGraphicsSceneHoverEvent *event);

signals:
    void resizing();
    void resized();

protected:
    void hoverEnterEvent(QGraphicsSceneHoverEvent *event) override;
    void hoverMoveEvent(QGraphicsSceneHoverEvent *event) override;
    void hoverLeaveEvent(QGraphicsSceneHoverEvent *event) override;
    void mousePressEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent *event) override;
    QVariant itemChange(GraphicsItemChange change, const QVariant &value) override;

    QVector<QRectF> &handleRects() { return m_handles; }
    // The handle square centred on a point.
    static QRectF handleSquareAt(QPointF centre);
    void setClipsToShape();

private:
    void updateHovered(QGraphicsSceneHoverEvent *event);
    void showIfWanted();
    void shelve();
    void unshelve();

    bool m_hovered = false;
    bool m_active = false;
    QPointer<BoardStandardObject> m_object;
    int m_currentHandle = -1;
    QVector<QRectF> m_handles;
};

// Four corner handles that keep the aspect ratio, and with eight also four edge handles that
// change it. Pictures, stickers and the on-board player use four; box shapes eight.
class BoardRectangularBoundingBox final : public BoardBoundingBox
{
    Q_OBJECT

public:
    enum { Type = BoardItemRectangularBoundingBox };
    static constexpr double kFrameMargin = 5.0;
    static constexpr double kDefaultMinimumExtent = 50.0;

    // handleCount 4 or 8.
    BoardRectangularBoundingBox(int handleCount, BoardStandardObject *object);
    int type() const override { return Type; }

    // The object's new rectangle in object coordinates.
    QRectF innerRect() const;
    double aspect() const { return m_aspect; }
    double minimumExtent() const { return m_minimumExtent; }
    void setMinimumExtent(double extent) { m_minimumExtent = extent; }

    void syncWithObject() override;
    QRectF frameRect() const override { return m_frame; }
    QPainterPath framePath() const override;
    void layoutHandles(QVector<QRectF> &handles) override;
    void setHandleCursor(int handle) override;
    void dragHandle(int handle, QPointF point) override;
    QPainterPath shape() const override;

private:
    void readObject();

    QRectF m_frame;
    double m_aspect = 1.0;
    double m_minimumExtent = kDefaultMinimumExtent;
    QPainterPathStroker m_stroker;
};

// A frame drawn as the outline of a band around its shape's path (lines, polylines): the thin
// band is the frame, the slightly wider one takes the mouse.
class BoardOutlineBoundingBox : public BoardBoundingBox
{
    Q_OBJECT

public:
    BoardOutlineBoundingBox(int handleCount, BoardStandardObject *shape, int hitWidth,
                            Qt::PenJoinStyle join);

    void refresh() override;
    void syncWithObject() override;
    QRectF frameRect() const override { return m_thinOutline.boundingRect(); }
    QPainterPath framePath() const override { return m_thinOutline; }
    QPainterPath shape() const override { return m_wideOutline; }

protected:
    // Re-reads the shape and rebuilds both outlines.
    virtual void rebuildOutlines() = 0;
    void setOutlines(const QPainterPath &path, bool simplify);

private:
    QPainterPath m_thinOutline;
    QPainterPath m_wideOutline;
    QPainterPathStroker m_thinStroker;
    QPainterPathStroker m_wideStroker;
};

// The two end points of a line or arrow.
class BoardLinearBoundingBox final : public BoardOutlineBoundingBox
{
    Q_OBJECT

public:
    enum { Type = BoardItemLinearBoundingBox };

    // shape must also be an IBoardLineShape; otherwise the frame holds a null line.
    explicit BoardLinearBoundingBox(BoardStandardObject *shape);
    int type() const override { return Type; }

    // In object coordinates.
    QLineF line() const { return m_line; }

    void layoutHandles(QVector<QRectF> &handles) override;
    void setHandleCursor(int handle) override;
    void dragHandle(int handle, QPointF point) override;

protected:
    void rebuildOutlines() override;

private:
    void outlineLine();

    QLineF m_line;
    IBoardLineShape *m_shape = nullptr;
};

// One handle per point of a polyline.
class BoardPolylineBoundingBox final : public BoardOutlineBoundingBox
{
    Q_OBJECT

public:
    enum { Type = BoardItemPolylineBoundingBox };

    // shape must also be an IBoardPolylineShape; the handle count is its point count now.
    explicit BoardPolylineBoundingBox(BoardStandardObject *shape);
    int type() const override { return Type; }

    void layoutHandles(QVector<QRectF> &handles) override;
    void setHandleCursor(int handle) override;
    void dragHandle(int handle, QPointF point) override;

protected:
    void rebuildOutlines() override;

private:
    IBoardPolylineShape *m_shape = nullptr;
};

// A dashed rectangle without handles (texts, audio and video cards).
class BoardStaticBoundingBox final : public BoardBoundingBox
{
    Q_OBJECT

public:
    enum { Type = BoardItemStaticBoundingBox };

    explicit BoardStaticBoundingBox(BoardStandardObject *object);
    int type() const override { return Type; }

    QRectF frameRect() const override;
    QPainterPath framePath() const override { return QPainterPath(); }
    void layoutHandles(QVector<QRectF> &) override {}
    void setHandleCursor(int) override {}
    void dragHandle(int, QPointF) override {}
    QPainterPath shape() const override;

private:
    QPainterPathStroker m_stroker;
};

} // namespace OV
