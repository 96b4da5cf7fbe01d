#pragma once

#include "orvane/classroomwindow/board/boarditemtypes.h"
#include "orvane/classroomwindow/board/boardlayer.h"

#include <QPointer>

namespace OV {

class BoardSelectionIndicator;

// The parent of texts, pictures, stickers and shapes. After every left release in select mode
// it reports the selected objects as modified, which is how a drag reaches the others.
class BoardObjectLayer final : public BoardLayer, public IBoardMouseEventHandler
{
    Q_OBJECT

public:
    enum { Type = BoardItemObjectLayer };

    explicit BoardObjectLayer(QGraphicsScene *scene);
    int type() const override { return Type; }

    void onMouseMove(QGraphicsSceneMouseEvent *event) override;
    void onMousePress(QGraphicsSceneMouseEvent *event) override;
    void onMouseRelease(QGraphicsSceneMouseEvent *event) override;
};

// The parent of selection frames, object toolbars and the rubber bands of the select and
// eraser tools. Lies above every other layer.
class BoardBoundingLayer final : public BoardLayer
{
    Q_OBJECT

public:
    enum { Type = BoardItemBoundingLayer };

    explicit BoardBoundingLayer(QGraphicsScene *scene);
    int type() const override { return Type; }

    // A new rubber band (select, area erase) that becomes the current one; the previous one,
    // if still there, is freed later.
    BoardSelectionIndicator *startSelection();
    BoardSelectionIndicator *startAreaErase();
    BoardSelectionIndicator *currentIndicator() const;

private:
    BoardSelectionIndicator *startIndicator(int kind);

    QPointer<BoardSelectionIndicator> m_indicator;
};

// The parent of the pen and writer markers, placed in scene coordinates.
class BoardIndicatorLayer final : public BoardLayer
{
    Q_OBJECT

public:
    enum { Type = BoardItemIndicatorLayer };

    explicit BoardIndicatorLayer(QGraphicsScene *scene);
    int type() const override { return Type; }
};

} // namespace OV
