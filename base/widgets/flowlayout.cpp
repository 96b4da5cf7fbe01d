/*
 * Arranges items from left to right at their size hints and starts a new row when the next one
 * would cross the right edge. One routine, doLayout, does both jobs: setGeometry runs it to place
 * the items, heightForWidth to learn the height without moving anything. The layout owns the items
 * given to addItem and deletes them in its destructor.
 */
#include "base/widgets/flowlayout.h"

#include <QWidget>

namespace OV {

FlowLayout::FlowLayout(QWidget *parent, int margin, int hSpacing, int vSpacing)
    : QLayout(parent)
    , m_hSpace(hSpacing)
    , m_vSpace(vSpacing)
{
    // A negative margin leaves the default margins in place.
    if (margin >= 0)
        setContentsMargins(margin, margin, margin, margin);
}

FlowLayout::FlowLayout(int margin, int hSpacing, int vSpacing)
    : m_hSpace(hSpacing)
    , m_vSpace(vSpacing)
{
    if (margin >= 0)
        setContentsMargins(margin, margin, margin, margin);
}

FlowLayout::~FlowLayout()
{
    // takeAt returns null once the list is empty, which ends the loop. Deleting an item does not
    // delete the widget it holds.
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem *item)
{
    m_items.append(item);
}

int FlowLayout::horizontalSpacing() const
{
    return m_hSpace >= 0 ? m_hSpace : smartSpacing(QStyle::PM_LayoutHorizontalSpacing);
}

int FlowLayout::verticalSpacing() const
{
    return m_vSpace >= 0 ? m_vSpace : smartSpacing(QStyle::PM_LayoutVerticalSpacing);
}

void FlowLayout::setHorizontalSpacing(int spacing)
{
    if (spacing >= 0)
        m_hSpace = spacing;
}

void FlowLayout::setVerticalSpacing(int spacing)
{
    if (spacing >= 0)
        m_vSpace = spacing;
}

// Finds a spacing when none was set: the style's metric under a widget, the outer layout's spacing
// when nested, and -1 with no parent, which makes doLayout ask each widget's style.
int FlowLayout::smartSpacing(QStyle::PixelMetric metric) const
{
    QObject *parent = this->parent();
    if (!parent)
        return -1;
    if (parent->isWidgetType()) {
        auto *widget = static_cast<QWidget *>(parent);
        return widget->style()->pixelMetric(metric, nullptr, widget);
    }
    // A layout's parent is either a widget or another layout, so the cast holds here.
    return static_cast<QLayout *>(parent)->spacing();
}

Qt::Orientations FlowLayout::expandingDirections() const
{
    return {};
}

bool FlowLayout::hasHeightForWidth() const
{
    return true;
}

int FlowLayout::heightForWidth(int) const
{
    // The height needed at the parent's present width, whatever width is asked about.
    QWidget *widget = parentWidget();
    if (!widget)
        return doLayout(geometry(), true);
    const QRect rect = widget->testAttribute(Qt::WA_LayoutOnEntireRect) ? widget->rect()
                                                                         : widget->contentsRect();
    return doLayout(rect, true);
}

int FlowLayout::count() const
{
    return m_items.size();
}

QLayoutItem *FlowLayout::itemAt(int index) const
{
    // Qt walks a layout by raising the index until it gets null, so an index past the end must
    // return null.
    return index >= 0 && index < m_items.size() ? m_items.at(index) : nullptr;
}

QLayoutItem *FlowLayout::takeAt(int index)
{
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

QSize FlowLayout::minimumSize() const
{
    QSize size(0, 0);
    // Room for the widest and the tallest item: 80 by 20 and 50 by 30 give 80 by 30, plus margins.
    for (const QLayoutItem *item : m_items)
        size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

void FlowLayout::setGeometry(const QRect &rect)
{
    // The base class stores the rectangle that geometry() returns.
    QLayout::setGeometry(rect);
    doLayout(rect, false);
}

QSize FlowLayout::sizeHint() const
{
    return minimumSize();
}

int FlowLayout::doLayout(const QRect &rect, bool measureOnly) const
{
    const QMargins m = contentsMargins();
    const QRect e = rect.marginsRemoved(m);
    int x = e.x();
    int y = e.y();
    int rowHeight = 0;
    for (QLayoutItem *item : m_items) {
        const QWidget *widget = item->widget();
        int spaceX = horizontalSpacing();
        if (spaceX == -1 && widget)
            spaceX = widget->style()->layoutSpacing(QSizePolicy::PushButton, QSizePolicy::PushButton,
                                                    Qt::Horizontal);
        int spaceY = verticalSpacing();
        if (spaceY == -1 && widget)
            spaceY = widget->style()->layoutSpacing(QSizePolicy::PushButton, QSizePolicy::PushButton,
                                                    Qt::Vertical);
        // A style may still answer with a negative number, which would make items overlap.
        spaceX = qMax(0, spaceX);
        spaceY = qMax(0, spaceY);
        const QSize hint = item->sizeHint();
        int nextX = x + hint.width() + spaceX;
        // An item whose last pixel lands on the right edge still fits.
        if (nextX - spaceX - 1 > e.right() && rowHeight > 0) {
            // With a right edge of 199, spacing 10 and items 90 wide, the first two start at 0 and
            // 100; the third would end at 289 and wraps. The rowHeight test keeps an item wider
            // than the row from leaving an empty row above it.
            x = e.x();
            y = y + rowHeight + spaceY;
            nextX = x + hint.width() + spaceX;
            // Reset only after y has used the finished row's height.
            rowHeight = 0;
        }
        if (!measureOnly)
            item->setGeometry(QRect(QPoint(x, y), hint));
        x = nextX;
        rowHeight = qMax(rowHeight, hint.height());
    }
    // y is the top of the last row and already includes the top margin: margins of 9 and one row
    // of 20 give 9 + 20 + 9 = 38.
    return y + rowHeight - rect.y() + m.bottom();
}

} // namespace OV
