/*
 * Gives board tests ready-made objects and a small board to put them on. Each shape keeps its
 * geometry in its own coordinates, with the scene position held apart. The rectangle and the line
 * copy their geometry back from their frame whenever it signals a resize, while the polyline has
 * its points changed through movePoint. The board struct builds context, view and scene together,
 * and its object method adds a rectangle that already has creator and frame set up.
 */
#pragma once

// Small standard objects for the board tests (a rectangle with a rectangular frame, a line
// with a line frame and a polyline with a polyline frame, each following its frame the way the
// real shapes do), and a board of one participant.

#include "orvane/classroomwindow/board/boardboundingbox.h"
#include "orvane/classroomwindow/board/boardcontext.h"
#include "orvane/classroomwindow/board/boardglobaldata.h"
#include "orvane/classroomwindow/board/boardlayers.h"
#include "orvane/classroomwindow/board/boardscene.h"
#include "orvane/classroomwindow/board/boardstandardobject.h"
#include "tests/support/boardharness.h"

#include <QCoreApplication>
#include <QPainter>

namespace OV {
namespace Test {

class RectObject : public BoardStandardObject
{
    Q_OBJECT

public:
    // Splits the given rectangle into a position and a local size: (30, 40, 100, 50) puts the item
    // at (30, 40) with m_rect (0, 0, 100, 50).
    RectObject(BoardLayer *layer, const QRectF &rect, int handleCount = 8, bool lazy = false)
        : BoardStandardObject(lazy, layer)
        , m_rect(0, 0, rect.width(), rect.height())
        , m_handleCount(handleCount)
    {
        setPos(rect.topLeft());
    }

    QRectF rect() const { return m_rect; }
    void resize(const QSizeF &size)
    {
        // Must come before m_rect changes, since the scene has to know the old bounds to repaint
        // them and keep its index right.
        prepareGeometryChange();
        m_rect.setSize(size);
    }
    QRectF boardBoundingRect() const override { return m_rect; }
    void boardPaint(QPainter *painter) override
    {
        // Without a pen the fill stays within m_rect, so nothing is drawn outside the reported
        // bounds.
        painter->setPen(Qt::NoPen);
        painter->setBrush(QColor(QStringLiteral("#48BD32")));
        painter->drawRect(m_rect);
    }
    bool isSelectable() const override { return isEditable(); }

    BoardBoundingBox *createBoundingBox() override
    {
        // An existing frame is handed back, so a repeated call makes neither a second frame nor a
        // second connection.
        if (boundingBox())
            return boundingBox();
        auto *frame = new BoardRectangularBoundingBox(m_handleCount, this);
        connect(frame, &BoardBoundingBox::resizing, this, [this, frame] {
            prepareGeometryChange();
            m_rect = frame->innerRect();
        });
        return frame;
    }

    // Tests read these counters directly; the overrides count the calls and do nothing else.
    int suspends = 0;
    int resumes = 0;
    void suspend() override { ++suspends; }
    void resume() override { ++resumes; }

private:
    QRectF m_rect;
    int m_handleCount;
};

// A standard object of no kind: it makes no frame.
class BoardStandardObjectPlain final : public BoardStandardObject
{
    Q_OBJECT

public:
    explicit BoardStandardObjectPlain(BoardLayer *layer)
        : BoardStandardObject(false, layer)
    {
    }
    QRectF boardBoundingRect() const override { return QRectF(0, 0, 10, 10); }
    void boardPaint(QPainter *) override {}
};

class LineObject final : public BoardStandardObject, public IBoardLineShape
{
    Q_OBJECT

public:
    LineObject(BoardLayer *layer, const QPointF &from, const QPointF &to)
        : BoardStandardObject(false, layer)
    {
        // The smaller x and the smaller y are taken separately, so the origin need not be an end
        // point: (50, 10) to (20, 40) gives position (20, 10) and the local line (30, 0) to (0,
        // 30).
        const QPointF t(qMin(from.x(), to.x()), qMin(from.y(), to.y()));
        setPos(t);
        m_line = QLineF(from - t, to - t);
    }

    QLineF line() const override { return m_line; }
    int hitWidth() const override { return 22; }
    QRectF boardBoundingRect() const override
    {
        // A line running left or up would give a negative width or height; normalizing turns it
        // into a proper rectangle.
        return QRectF(m_line.p1(), m_line.p2()).normalized();
    }
    void boardPaint(QPainter *painter) override { painter->drawLine(m_line); }

    BoardBoundingBox *createBoundingBox() override
    {
        if (boundingBox())
            return boundingBox();
        auto *frame = new BoardLinearBoundingBox(this);
        connect(frame, &BoardBoundingBox::resizing, this, [this, frame] {
            prepareGeometryChange();
            m_line = frame->line();
        });
        return frame;
    }

private:
    QLineF m_line;
};

class PolylineObject final : public BoardStandardObject, public IBoardPolylineShape
{
    Q_OBJECT

public:
    PolylineObject(BoardLayer *layer, const QPolygonF &points, bool closed)
        : BoardStandardObject(false, layer)
        , m_closed(closed)
    {
        const QPointF t = points.boundingRect().topLeft();
        setPos(t);
        m_points = points.translated(-t);
    }

    bool isClosed() const override { return m_closed; }
    int pointCount() const override { return m_points.size(); }
    QPolygonF polygon() const override { return m_points; }
    int hitWidth() const override { return 22; }
    // Takes the point in local coordinates, then shifts the origin back to the top left of the
    // points. With position (100, 100) and points (0, 0), (10, 10), moving point 0 to (-5, 0)
    // gives position (95, 100) and points (0, 0), (15, 10), so the other point stays at (110, 110)
    // on the scene. An index out of range changes no point.
    void movePoint(int index, QPointF point) override
    {
        prepareGeometryChange();
        if (index < 0 || index >= m_points.size())
            return;
        m_points[index] = point;
        const QPointF t = m_points.boundingRect().topLeft();
        setPos(pos() + t);
        m_points.translate(-t);
    }
    void setPoints(const QPolygonF &points) { m_points = points; }

    QRectF boardBoundingRect() const override { return m_points.boundingRect(); }
    void boardPaint(QPainter *painter) override { painter->drawPolyline(m_points); }
    BoardBoundingBox *createBoundingBox() override
    {
        return boundingBox() ? boundingBox() : new BoardPolylineBoundingBox(this);
    }

private:
    QPolygonF m_points;
    bool m_closed;
};

// A one-page board of its own over a context of its own; the scene is active, as in a shown
// window, so items can take the focus.
struct Board
{
    explicit Board(const QSize &size = QSize(1920, 1080), int uid = 2001)
        : context(nullptr, uid)
        , view(&context, size)
    {
        context.globalData()->setObjectIdRange(1000, 6000);
        QEvent activate(QEvent::WindowActivate);
        // sendEvent delivers at once, so the scene has handled the activation before the
        // constructor returns.
        QCoreApplication::sendEvent(scene(), &activate);
    }
    BoardScene *scene() const { return view.boardScene(); }
    RectObject *object(const QRectF &rect, int handles = 8)
    {
        auto *o = new RectObject(scene()->objectLayer(), rect, handles);
        o->setCreatorUid(context.localUid());
        o->buildBoundingBox();
        return o;
    }
    // Declared before the view, which takes its address: the context is built first and destroyed
    // last.
    BoardContext context;
    OnePageBoardView view;
};

} // namespace Test
} // namespace OV
