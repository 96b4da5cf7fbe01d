#pragma once

#include <QFrame>
#include <QPoint>
#include <QRect>

class QPushButton;

namespace OV {

// A child frame that follows a left-button drag, optionally kept inside a bounding area. It
// watches a horizontal bounding line: signals while dragged across it, hooks when dropped.
class MoveableWidget : public QFrame
{
    Q_OBJECT

public:
    explicit MoveableWidget(QWidget *parent = nullptr);
    ~MoveableWidget() override;

    void setMovable(bool movable) { m_movable = movable; }
    bool isMovable() const { return m_movable; }
    // Only the size counts: the area (0, 0)-(width, height) of the parent. Empty: no bound.
    void setBoundingRect(const QRect &rect) { m_boundingRect = rect; }
    QRect boundingRect() const { return m_boundingRect; }
    int boundingLineY() const { return m_boundingLineY; }
    // -1: no line.
    void setBoundingLineY(int y) { m_boundingLineY = y; }
    void setBoundingLineDisabled(bool disabled) { m_boundingLineDisabled = disabled; }
    virtual void setTopLimited(bool limited) { m_topLimited = limited; }
    bool isAboveBoundingLine() const;
    bool isDragged() const { return m_dragged; }
    // Whether a drag may move the widget with the pointer at pos (widget coordinates).
    virtual bool canDragAt(const QPoint &pos) { Q_UNUSED(pos) return true; }

signals:
    void moved(QPoint pos);
    void moveToBoudingLower();
    void moveToBoudingUpper();

protected:
    // Called after a drag that ends below, respectively at or above, the bounding line.
    virtual void onMoveIn() {}
    virtual void onMoveOut() {}

    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

    // One drag step; the scaling subclass calls it when it is not scaling.
    void dragMove(QMouseEvent *event);

private:
    void finishDrag();

    bool m_dragged = false;
    bool m_movable = true;
    QPoint m_lastGlobalPos;
    QRect m_boundingRect;
    int m_boundingLineY = -1;
    bool m_boundingLineDisabled = false;
    bool m_topLimited = true;

    Q_DISABLE_COPY(MoveableWidget)
};

// Picks the scaling zone from a press and computes the geometry while scaling.
class ScaleHelper : public QObject
{
public:
    enum Zone { None = 0, TopLeft = 1, TopRight = 2, BottomRight = 3, BottomLeft = 4,
                TopOrRight = 5, LeftOrBottom = 6 };
    static constexpr int kZoneSize = 10;

    explicit ScaleHelper(QWidget *target);

    static int zoneAt(const QPoint &pos, const QSize &size);
    // The corner that stays put while scaling from zone.
    static QPoint anchorOf(const QRect &geometry, int zone);
    // The rectangle of size anchored at anchor, extending toward the dragged corner.
    static QRect anchoredRect(const QPoint &anchor, const QSize &size, int zone);
    // The new geometry for pointer p (parent coordinates); start is the geometry at the press.
    static QRect scaledGeometry(const QRect &start, int zone, const QPoint &p,
                                const QSize &minimum, const QRect &parentRect);

    int zone() const { return m_zone; }
    void setZone(int zone) { m_zone = zone; }
    QWidget *target() const { return m_target; }

private:
    int m_zone = None;
    QWidget *m_target;
};

// A movable widget that is also resized from 10 px edge and corner zones, keeping the aspect
// ratio of its minimum scaling size, never below that size and never outside its parent.
class ScalableWidget : public MoveableWidget
{
    Q_OBJECT

public:
    ScalableWidget(const QSize &minimumSize, QWidget *parent = nullptr);
    ~ScalableWidget() override;

    QSize minScaleSize() const { return m_minScaleSize; }
    void setMinScaleSize(const QSize &size) { m_minScaleSize = size; }

    virtual void updateScaleCursor(QMouseEvent *event);
    virtual bool isScaling() const;
    virtual bool canScale() const = 0;
    virtual bool beginScale(QMouseEvent *event);
    virtual void endScale(QMouseEvent *event);

signals:
    void geometryChanged();

protected:
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    ScaleHelper *m_helper = nullptr;
    QSize m_minScaleSize;
    QRect m_scaleStartGeometry;

    Q_DISABLE_COPY(ScalableWidget)
};

class CustomAroundShadowEffect;

// A white panel dragged by its top 36 px, with a close button; centred over its parent's
// window when shown.
class DraggableWidget : public MoveableWidget
{
    Q_OBJECT

public:
    explicit DraggableWidget(QWidget *parent = nullptr);
    ~DraggableWidget() override;

    QPushButton *closeButton() const { return m_closeBtn; }

    bool canDragAt(const QPoint &pos) override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QPushButton *m_closeBtn = nullptr;

    Q_DISABLE_COPY(DraggableWidget)
};

} // namespace OV
