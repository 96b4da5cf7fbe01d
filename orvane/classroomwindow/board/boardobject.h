#pragma once

#include <QGraphicsObject>

class QGraphicsSceneMouseEvent;

namespace OV {

class BoardContext;
class BoardScene;
class BoardView;

// The root of every board item: Qt's bounding-rectangle and paint calls go to boardBoundingRect
// and boardPaint, and the item reports entering and leaving a scene.
class BoardObject : public QGraphicsObject
{
    Q_OBJECT

public:
    explicit BoardObject(QGraphicsItem *parent = nullptr);
    ~BoardObject() override;

    virtual QRectF boardBoundingRect() const = 0;
    virtual void boardPaint(QPainter *painter) = 0;
    // Not called for a move straight from one scene to another.
    virtual void onAddedToScene(QGraphicsScene *scene);
    virtual void onRemovedFromScene(QGraphicsScene *scene);

    QRectF boundingRect() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option,
               QWidget *widget = nullptr) override;

    // The item's scene as a board scene, and that scene's view; null otherwise.
    BoardScene *boardScene() const;
    BoardView *boardView() const;
    // The context of the item's board; the program's default while the item is on none.
    BoardContext *boardContext() const;

public slots:
    // Removes the item from its scene now, frees it later and emits destroyed().
    void destroy();

signals:
    // The item left its board for good (it is freed later). Hides QObject::destroyed(QObject*),
    // which still comes when the item is freed.
    void destroyed();

protected:
    QVariant itemChange(GraphicsItemChange change, const QVariant &value) override;

private:
    Q_DISABLE_COPY(BoardObject)
};

// Receives the left button's press, moves and release of the gesture in progress.
class IBoardMouseEventHandler
{
public:
    virtual ~IBoardMouseEventHandler() = default;
    virtual void onMouseMove(QGraphicsSceneMouseEvent *event) = 0;
    virtual void onMousePress(QGraphicsSceneMouseEvent *event) = 0;
    virtual void onMouseRelease(QGraphicsSceneMouseEvent *event) = 0;
};

} // namespace OV
