#pragma once

#include "orvane/classroomwindow/board/boardlayer.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

namespace OV {

class BoardBoundingBox;
class BoardToolBar;

// One button of an object's toolbar.
struct BoardToolAction
{
    QString objectName;
    QString toolTip;
    std::function<void()> action;
};

// The base of every board object the room keeps as one store entry (texts, pictures,
// stickers, shapes, audio, video): its 16-bit id, its creator, the z value the room gave it,
// the local user's right to change it, its selection frame, its toolbar, and the two signals
// through which local changes reach the room.
class BoardStandardObject : public BoardLayerObject
{
    Q_OBJECT

public:
    // The item's z value until the room assigns one.
    static constexpr double kUnassignedZ = 1000000.0;

    BoardStandardObject(bool lazy, BoardLayer *layer);
    ~BoardStandardObject() override;

    quint16 id() const { return m_id; }
    void setId(quint16 id) { m_id = id; }
    // -1 until the room assigned one.
    int zOrder() const { return m_zOrder; }
    int setZOrder(int z);
    int creatorUid() const { return m_creatorUid; }
    // Sets the creator and with it the local user's rights on the object.
    void setCreatorUid(int uid);
    bool isEditable() const { return m_editable; }
    bool isOwn() const;

    BoardBoundingBox *boundingBox() const;
    BoardToolBar *toolBar() const;
    void setMovable(bool movable);

    // Only an editable object takes actions.
    void addToolAction(const BoardToolAction &action);
    const QList<BoardToolAction> &toolActions() const { return m_toolActions; }
    void ensureToolBar();
    void updateToolBarPosition();
    // Centres the object in the visible part of its view; nothing without a view.
    void centerInView();
    // Removed by someone else: gone from the board, and the scene is not told.
    void discard();

    // True while a handle of the frame is dragged.
    virtual bool isBoundingBoxShown();
    virtual QPointF position();
    virtual void setPosition(QPointF position);
    virtual void setSelectedState(bool selected);
    // Each kind returns its existing frame or makes one of its own kind; none by default.
    virtual BoardBoundingBox *createBoundingBox();
    virtual void setBoundingBoxVisible(bool visible);
    virtual void setBoundingBoxActive(bool active);
    virtual void onPositionChanged(QPointF position);

    // Announced as removed by the local user (unless a handle is being dragged).
    void detachFromLayer() override;

public slots:
    void buildBoundingBox();

signals:
    void created();
    void modified();

protected:
    QVariant itemChange(GraphicsItemChange change, const QVariant &value) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void hoverEnterEvent(QGraphicsSceneHoverEvent *event) override;
    void hoverMoveEvent(QGraphicsSceneHoverEvent *event) override;
    void hoverLeaveEvent(QGraphicsSceneHoverEvent *event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent *event) override;

private:
    bool forwardsHover() const;
    void dropBoundingBox();

    int m_zOrder = -1;
    quint16 m_id = 0;
    int m_creatorUid = 0;
    bool m_editable = false;
    QPointer<BoardToolBar> m_toolBar;
    // Owned; guarded because the bounding layer may go first when the scene is freed.
    QPointer<BoardBoundingBox> m_boundingBox;
    QList<BoardToolAction> m_toolActions;
};

} // namespace OV
