/*
 * Turns mouse events on an item view's viewport into dragging a row. A press picks the row and has
 * the subclass create and prepare a drag widget, moves carry that widget along once the pointer
 * has gone far enough, and a release over a different row calls dropOnIndex. Subclasses supply the
 * widget, the rule for what may be dragged and the drop itself.
 */
#include "base/widgets/tabledragdelegate.h"

#include <QAbstractItemView>
#include <QMouseEvent>

namespace OV {

TableDragDelegate::TableDragDelegate(QAbstractItemView *view)
    : QObject(view)
    , m_view(view)
{
    connect(view, &QAbstractItemView::entered, this, &TableDragDelegate::procMouseEntered);
}

TableDragDelegate::~TableDragDelegate() = default;

bool TableDragDelegate::shouldShowDragWidget(const QPoint &pos)
{
    // The comparison is strict: 5 px on an axis is still a click, 6 px starts the drag.
    const QPoint d = pos - m_pressPoint;
    return qAbs(d.x()) > kDragThresholdPx || qAbs(d.y()) > kDragThresholdPx;
}

void TableDragDelegate::procMouseEntered(QModelIndex index)
{
    // The drag widget is kept between drags, so onEnterIndex can also be called with no row
    // pressed; pressedIndex() tells the cases apart.
    if (m_dragWidget)
        onEnterIndex(index);
}

bool TableDragDelegate::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    // Only mouse events touch the view: focus and activation events also reach the filter
    // while the view is being destroyed, when it is no scroll area any more.
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove
        && type != QEvent::MouseButtonRelease)
        return false;
    if (!m_view || watched != m_view->viewport())
        return false;
    switch (type) {
    case QEvent::MouseButtonPress:
        onPress(static_cast<QMouseEvent *>(event));
        break;
    case QEvent::MouseMove:
        onMove(static_cast<QMouseEvent *>(event));
        break;
    case QEvent::MouseButtonRelease:
        onRelease(static_cast<QMouseEvent *>(event));
        break;
    default:
        break;
    }
    // Events are only observed; the view still handles them itself.
    return false;
}

void TableDragDelegate::onPress(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QModelIndex index = m_view->indexAt(event->pos());
    // The index is invalid over an empty area, so canDragIndex must cope with that.
    if (!canDragIndex(index))
        return;
    m_pressedIndex = index;
    if (index.isValid()) {
        if (!m_dragWidget)
            createDragWidget();
        if (m_dragWidget)
            prepareDragWidget();
    }
    m_pressPoint = event->pos();
}

void TableDragDelegate::onMove(QMouseEvent *event)
{
    // The left button must be the only one held.
    if (event->buttons() != Qt::LeftButton || !m_pressedIndex.isValid() || !m_dragWidget)
        return;
    if (m_dragWidget->isHidden() && shouldShowDragWidget(event->pos()))
        m_dragWidget->show();
    m_dragWidget->move(event->pos());
}

void TableDragDelegate::onRelease(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QModelIndex index = m_view->indexAt(event->pos());
    // Rows are what is dropped on: another column of the pressed row is the same row.
    const bool sameRow = index.row() == m_pressedIndex.row() && index.parent() == m_pressedIndex.parent();
    // The row decides, not the distance: a short move across a row border is a drop too, even if
    // the drag widget never appeared.
    if (index.isValid() && m_pressedIndex.isValid() && !sameRow)
        dropOnIndex(index);
    if (m_dragWidget)
        m_dragWidget->hide();
    // Cleared last, because dropOnIndex may still need the source row.
    m_pressedIndex = QModelIndex();
}

} // namespace OV
