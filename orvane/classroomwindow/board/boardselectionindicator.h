#pragma once

#include "orvane/classroomwindow/board/boarditemtypes.h"
#include "orvane/classroomwindow/board/boardlayer.h"

#include <QHash>
#include <QPointer>

class QGraphicsRectItem;

namespace OV {

// The rubber band of the select tool (selects what it touches) and of the area eraser (marks
// what it touches and removes it on release). Made by the bounding layer for one gesture; it
// frees itself on release.
class BoardSelectionIndicator final : public BoardLayerObject, public IBoardMouseEventHandler
{
    Q_OBJECT

public:
    enum { Type = BoardItemSelectionIndicator };
    enum Kind : int { Selection = 1, AreaErase = 2 };

    BoardSelectionIndicator(int kind, BoardLayer *layer);
    ~BoardSelectionIndicator() override;
    int type() const override { return Type; }

    int kind() const { return m_kind; }
    // In layer coordinates.
    QRectF bandRect() const;
    QList<BoardLayerObject *> markedObjects() const;

    void onMouseMove(QGraphicsSceneMouseEvent *event) override;
    void onMousePress(QGraphicsSceneMouseEvent *event) override;
    void onMouseRelease(QGraphicsSceneMouseEvent *event) override;

    QRectF boardBoundingRect() const override;
    void boardPaint(QPainter *painter) override;

private:
    void track(QGraphicsSceneMouseEvent *event);
    void mark(const QRectF &sceneArea);

    const int m_kind;
    QGraphicsRectItem *m_band = nullptr;
    QHash<BoardLayerObject *, QPointer<BoardLayerObject>> m_marked;
};

} // namespace OV
