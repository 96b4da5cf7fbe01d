/*
 * Drags child widgets with the left button, resizes them at a fixed aspect ratio, and centres a
 * closable panel. A press stores the global pointer position, each accepted move shifts the widget
 * by the step since then, and release or leave ends the drag through finishDrag. For resizing,
 * beginScale stores the start geometry and a zone; while that zone is set,
 * ScalableWidget::mouseMoveEvent computes a new geometry through ScaleHelper instead of dragging,
 * until endScale clears it.
 */
#include "base/widgets/moveablewidget.h"

#include "base/widgets/customaroundshadoweffect.h"

#include <QMouseEvent>
#include <QPushButton>

namespace OV {

MoveableWidget::MoveableWidget(QWidget *parent)
    : QFrame(parent)
{
}

MoveableWidget::~MoveableWidget() = default;

bool MoveableWidget::isAboveBoundingLine() const
{
    return m_boundingLineY < 0 || y() <= m_boundingLineY;
}

void MoveableWidget::mousePressEvent(QMouseEvent *event)
{
    if (!m_movable || !(event->buttons() & Qt::LeftButton)) {
        event->accept();
        return;
    }
    if (event->button() == Qt::LeftButton)
        m_lastGlobalPos = event->globalPos();
    QWidget::mousePressEvent(event);
}

void MoveableWidget::mouseMoveEvent(QMouseEvent *event)
{
    dragMove(event);
}

void MoveableWidget::dragMove(QMouseEvent *event)
{
    // canDragAt is asked at each step, not just at the press. A refused step leaves
    // m_lastGlobalPos as it was, so the next accepted one covers the whole distance since.
    if (!m_movable || !(event->buttons() & Qt::LeftButton) || !canDragAt(event->pos())) {
        event->accept();
        return;
    }
    m_dragged = true;
    const QPoint delta = event->globalPos() - m_lastGlobalPos;
    // Advanced before the limits apply, so a cancelled step is not made up later and the widget
    // follows again as soon as the pointer turns back.
    m_lastGlobalPos = event->globalPos();

    QPoint d = delta;
    if (m_boundingRect.width() > 0 && m_boundingRect.height() > 0) {
        // A step that would cross an edge is cancelled, not shortened.
        if (x() + delta.x() < 0)
            d.setX(0);
        if (y() + delta.y() < 0 && m_topLimited)
            d.setY(0);
        // In a 400 px wide area a 100 px wide widget gets to x 299 at most: from 290 a step of 5
        // is taken, while 12 would give 302 and is dropped.
        if (x() + delta.x() >= m_boundingRect.width() - width())
            d.setX(0);
        if (y() + delta.y() >= m_boundingRect.height() - height())
            d.setY(0);
    }
    move(pos() + d);

    // The direction comes from the pointer's step, even if the limits cancelled it, and the side
    // from the position after the move. A purely horizontal step counts as upward. The signal
    // repeats at each matching step, not once per crossing.
    if (m_boundingLineY >= 0 && !m_boundingLineDisabled) {
        if (delta.y() < 1 && m_boundingLineY >= y())
            emit moveToBoudingUpper();
        else if (delta.y() >= 1 && m_boundingLineY < y())
            emit moveToBoudingLower();
    }
    QWidget::mouseMoveEvent(event);
}

// Shared by release and leave. Both clear m_dragged after this call, so isDragged() is still true
// inside the hooks and in slots connected directly to moved(), and a leave that follows the
// release does not report the drag twice. Ending below the line calls onMoveOut, otherwise
// onMoveIn.
void MoveableWidget::finishDrag()
{
    if (m_boundingLineY >= 0 && !m_boundingLineDisabled) {
        if (y() > m_boundingLineY)
            onMoveOut();
        else
            onMoveIn();
    }
    emit moved(pos());
}

void MoveableWidget::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_movable && m_dragged)
        finishDrag();
    m_dragged = false;
    QWidget::mouseReleaseEvent(event);
}

void MoveableWidget::leaveEvent(QEvent *event)
{
    if (m_dragged)
        finishDrag();
    m_dragged = false;
    QWidget::leaveEvent(event);
}

ScaleHelper::ScaleHelper(QWidget *target)
    : QObject(target)
    , m_target(target)
{
}

// Corners are tested first because they lie inside the edge strips. For a size of 200x100, (195,
// 95) is BottomRight, (100, 5) and (195, 50) are TopOrRight, (5, 50) is LeftOrBottom and (100, 50)
// is None.
int ScaleHelper::zoneAt(const QPoint &pos, const QSize &size)
{
    const int w = size.width();
    const int h = size.height();
    const int z = kZoneSize;
    if (QRect(w - z, h - z, z, z).contains(pos))
        return BottomRight;
    if (QRect(0, h - z, z, z).contains(pos))
        return BottomLeft;
    if (QRect(0, 0, z, z).contains(pos))
        return TopLeft;
    if (QRect(w - z, 0, z, z).contains(pos))
        return TopRight;
    if (pos.y() <= z - 1 || pos.x() > w - z)
        return TopOrRight;
    if (pos.x() <= z - 1 || pos.y() > h - z)
        return LeftOrBottom;
    return None;
}

QPoint ScaleHelper::anchorOf(const QRect &g, int zone)
{
    switch (zone) {
    case TopLeft:
        return g.bottomRight();
    case TopRight:
    case TopOrRight:
        return g.bottomLeft();
    case BottomRight:
        return g.topLeft();
    case BottomLeft:
    case LeftOrBottom:
        return g.topRight();
    default:
        return g.topLeft();
    }
}

// QRect's right is left + width - 1, hence the + 1 here. A 100x50 rectangle at (10, 20) has its
// bottom right at (109, 69), and from that anchor 109 - 100 + 1 = 10 and 69 - 50 + 1 = 20 restore
// it.
QRect ScaleHelper::anchoredRect(const QPoint &a, const QSize &s, int zone)
{
    const int w = s.width();
    const int h = s.height();
    switch (zone) {
    case TopLeft:
        return QRect(a.x() - w + 1, a.y() - h + 1, w, h);
    case TopRight:
    case TopOrRight:
        return QRect(a.x(), a.y() - h + 1, w, h);
    case BottomLeft:
    case LeftOrBottom:
        return QRect(a.x() - w + 1, a.y(), w, h);
    default:
        return QRect(a, s);
    }
}

// The size first grows to cover what the pointer asks for, then shrinks to fit the parent. With
// minimum 100x50 and the BottomRight anchor at (0, 0), pointer (299, 119) wants 300x120 and gets
// 300x150; a 250x200 parent leaves room for 250x125.
QRect ScaleHelper::scaledGeometry(const QRect &start, int zone, const QPoint &p,
                                  const QSize &minimum, const QRect &parentRect)
{
    const QPoint a = anchorOf(start, zone);
    QSize wanted;
    switch (zone) {
    case TopLeft:
        wanted = QSize(a.x() - p.x(), a.y() - p.y());
        break;
    case TopRight:
    case TopOrRight:
        wanted = QSize(p.x() - a.x(), a.y() - p.y());
        break;
    case BottomRight:
        wanted = QRect(a, p).size();
        break;
    case BottomLeft:
    case LeftOrBottom:
        wanted = QSize(a.x() - p.x(), p.y() - a.y());
        break;
    default:
        return QRect();
    }
    // The pointer has passed the anchor. Most zones return an invalid rectangle, which the caller
    // takes as no change. BottomRight lets the other side drive the size: -5x80 becomes 0x80, and
    // a 100x50 minimum then gives 160x80.
    if (wanted.width() < 0 || wanted.height() < 0) {
        if (zone != BottomRight)
            return QRect();
        wanted = wanted.expandedTo(QSize(0, 0));
    }

    // Rectangles get exactly the computed size, so the aspect ratio holds to the pixel.
    QRect rect = anchoredRect(a, minimum.scaled(wanted, Qt::KeepAspectRatioByExpanding), zone);
    if (rect.width() < minimum.width() || rect.height() < minimum.height())
        return anchoredRect(a, minimum, zone);
    if (parentRect.isValid() && !parentRect.contains(rect)) {
        QSize room;
        switch (zone) {
        case TopLeft:
            room = QSize(a.x() - parentRect.left() + 1, a.y() - parentRect.top() + 1);
            break;
        case TopRight:
        case TopOrRight:
            room = QSize(parentRect.right() - a.x() + 1, a.y() - parentRect.top() + 1);
            break;
        case BottomRight:
            room = QSize(parentRect.right() - a.x() + 1, parentRect.bottom() - a.y() + 1);
            break;
        default:
            room = QSize(a.x() - parentRect.left() + 1, parentRect.bottom() - a.y() + 1);
            break;
        }
        rect = anchoredRect(a, minimum.scaled(room.expandedTo(QSize(0, 0)), Qt::KeepAspectRatio), zone);
    }
    return rect;
}

ScalableWidget::ScalableWidget(const QSize &minimumSize, QWidget *parent)
    : MoveableWidget(parent)
    , m_helper(new ScaleHelper(this))
    , m_minScaleSize(minimumSize)
{
    setMouseTracking(true);
}

ScalableWidget::~ScalableWidget() = default;

bool ScalableWidget::isScaling() const
{
    return m_helper->zone() != ScaleHelper::None;
}

bool ScalableWidget::beginScale(QMouseEvent *event)
{
    // Moves are computed from this geometry, not from the current one, so rounding does not build
    // up from step to step.
    m_scaleStartGeometry = geometry();
    m_helper->setZone(ScaleHelper::zoneAt(event->pos(), size()));
    return m_helper->zone() != ScaleHelper::None;
}

void ScalableWidget::endScale(QMouseEvent *event)
{
    Q_UNUSED(event)
    if (isScaling() && geometry() != m_scaleStartGeometry)
        emit geometryChanged();
    // Cleared last, so slots connected directly to geometryChanged() still see isScaling() as
    // true.
    m_helper->setZone(ScaleHelper::None);
}

void ScalableWidget::updateScaleCursor(QMouseEvent *event)
{
    if (event->buttons() != Qt::NoButton)
        return;
    const int x = event->pos().x();
    const int y = event->pos().y();
    const int w = width();
    const int h = height();
    const int z = ScaleHelper::kZoneSize;
    const bool topRight = QRect(w - z, 0, z, z).contains(event->pos());
    const bool bottomLeft = QRect(0, h - z, z, z).contains(event->pos());
    const bool topLeft = QRect(0, 0, z, z).contains(event->pos());
    const bool bottomRight = QRect(w - z, h - z, z, z).contains(event->pos());
    Qt::CursorShape shape = Qt::SizeAllCursor;
    if (topRight || bottomLeft)
        shape = Qt::SizeBDiagCursor;
    else if (topLeft || bottomRight)
        shape = Qt::SizeFDiagCursor;
    else if (y < z || y > h - z)
        shape = Qt::SizeVerCursor;
    else if (x <= z - 1 || x > w - z)
        shape = Qt::SizeHorCursor;
    setCursor(shape);
}

void ScalableWidget::mouseMoveEvent(QMouseEvent *event)
{
    if (!isScaling()) {
        dragMove(event);
        return;
    }
    const QWidget *parent = parentWidget();
    const QPoint p = mapToParent(event->pos());
    const QRect rect = ScaleHelper::scaledGeometry(m_scaleStartGeometry, m_helper->zone(), p,
                                                   m_minScaleSize,
                                                   parent ? parent->rect() : QRect());
    if (!rect.isValid())
        return;
    // setGeometry clips to the maximum size, which would break the aspect ratio, so the maximum is
    // raised first.
    if (maximumWidth() < rect.width())
        setMaximumWidth(rect.width());
    if (maximumHeight() < rect.height())
        setMaximumHeight(rect.height());
    setGeometry(rect);
}

DraggableWidget::DraggableWidget(QWidget *parent)
    : MoveableWidget(parent)
{
    setObjectName(QStringLiteral("DraggableWidget"));
    m_closeBtn = new QPushButton(this);
    m_closeBtn->setObjectName(QStringLiteral("CommonWndCloseBtn"));
    m_closeBtn->setCursor(Qt::PointingHandCursor);
    m_closeBtn->setFocusPolicy(Qt::NoFocus);
    m_closeBtn->setFixedSize(12, 12);
    connect(m_closeBtn, &QPushButton::clicked, this, &QWidget::close);
    auto *effect = new CustomAroundShadowEffect(this);
    effect->setBlurRadius(10);
    effect->setDistance(0.5);
    effect->setColor(QColor(72, 72, 72, 255));
    setGraphicsEffect(effect);
}

DraggableWidget::~DraggableWidget() = default;

bool DraggableWidget::canDragAt(const QPoint &pos)
{
    return pos.y() <= 36;
}

void DraggableWidget::resizeEvent(QResizeEvent *event)
{
    MoveableWidget::resizeEvent(event);
    m_closeBtn->move(width() - 25, 10);
}

void DraggableWidget::showEvent(QShowEvent *event)
{
    MoveableWidget::showEvent(event);
    QWidget *parent = parentWidget();
    if (!parent)
        return;
    QWidget *top = parent->window();
    // Centred in window coordinates, then mapped because move() expects parent coordinates. A
    // 400x300 panel in a 1000x800 window goes to (300, 250) of the window. This runs at each show,
    // so a dragged position is not kept.
    const QPoint topLeftInTop((top->width() - width()) / 2, (top->height() - height()) / 2);
    move(top == parent ? topLeftInTop : parent->mapFrom(top, topLeftInTop));
}

} // namespace OV
