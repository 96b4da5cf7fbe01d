/*
 * Arranges tiles and placeholders in an inner box that sits in an outer box between a leading
 * filler and a trailing stretch. Code that centres the row works on outer item 0, which may be a
 * stretch, a fixed gap or, with no filler, the inner box itself. m_inner holds the order,
 * m_widgets the membership of tiles and placeholders alike, and m_placeholders finds a placeholder
 * by uid. A change to one of these has to be matched in the others, which is why tiles go in and
 * out through the methods here.
 */
#include "orvane/classroomwindow/camera/cameraviewlayout.h"

#include "orvane/classroomwindow/camera/cameracontext.h"
#include "orvane/classroomwindow/camera/peerview.h"
#include "orvane/classroomwindow/classroomwindow.h"
#include "orvane/common/room/zoneframewrapper.h"

#include <QBoxLayout>
#include <QDebug>
#include <QStyle>

namespace OV {

namespace {

const QString kPlaceholderName = QStringLiteral("PeerViewPlaceHolder");
const QString kPlaceholderBorderName = QStringLiteral("PeerViewPlaceHolderWithBorder");

// Style sheet rules that match on the object name are not applied again when the name changes, so
// the widget is unpolished and polished to pick up the new look.
void restyle(QWidget *w, const QString &name)
{
    w->setObjectName(name);
    w->style()->unpolish(w);
    w->style()->polish(w);
    w->update();
}

} // namespace

CameraViewLayout::PeerViewPlaceholder::PeerViewPlaceholder(uint uid, int index, const QSize &size)
    : QFrame(nullptr), m_uid(uid), m_index(index)
{
    setObjectName(kPlaceholderName);
    setFixedSize(size);
}

// Clears a border left from dragging, so the placeholder does not come back with it when shown
// again.
void CameraViewLayout::PeerViewPlaceholder::hideEvent(QHideEvent *event)
{
    if (objectName() != kPlaceholderName)
        restyle(this, kPlaceholderName);
    QFrame::hideEvent(event);
}

CameraViewLayout::CameraViewLayout(QWidget *scrollContent, CameraContext *context)
    : QObject(scrollContent), m_context(CameraContext::orDefault(context)), m_content(scrollContent)
{
    m_outer = new QBoxLayout(QBoxLayout::LeftToRight, scrollContent);
    m_outer->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    m_inner = new QBoxLayout(QBoxLayout::LeftToRight);
    m_inner->setSpacing(kSpacing);
    m_inner->setAlignment(Qt::AlignCenter);
    m_outer->addStretch(1);
    m_outer->addLayout(m_inner);
    m_outer->addStretch(1);
}

// The room's seat limit wins, then the course's stagecount, then 8. The value is refreshed on each
// addPeerViewWidget() call, because it decides between stretch and fixed gap.
void CameraViewLayout::computeMaximumTileCount()
{
    int limit = 0;
    ZoneFrameWrapper *room = m_context->room();
    if (RoomWire::IZoneFrame *frame = room ? room->zoneFrame() : nullptr)
        limit = frame->stageSeatLimit();
    if (limit <= 0 && m_context->window())
        limit = m_context->courseInfo().stagecount;
    m_maxTiles = limit > 0 ? limit : 8;
}

// Checks for a spacer because in a column item 0 can be m_inner, which must stay. takeAt() passes
// ownership to the caller, hence the delete.
bool CameraViewLayout::takeLeadingSpacer()
{
    QLayoutItem *first = m_outer->itemAt(0);
    if (!first || !first->spacerItem())
        return false;
    delete m_outer->takeAt(0);
    return true;
}

bool CameraViewLayout::hasLeadingStretch() const
{
    QLayoutItem *first = m_outer->itemAt(0);
    return first && first->spacerItem() && m_outer->stretch(0) > 0;
}

// Returns -1 when the filler is missing or is a stretch; 0 is a real gap of no width.
int CameraViewLayout::leadingSpacing() const
{
    QLayoutItem *first = m_outer->itemAt(0);
    if (!first || !first->spacerItem() || m_outer->stretch(0) > 0)
        return -1;
    return first->spacerItem()->sizeHint().width();
}

void CameraViewLayout::resetLeadingStretch()
{
    if (m_outer->direction() != QBoxLayout::LeftToRight)
        return;
    takeLeadingSpacer();
    m_outer->insertStretch(0, 1);
}

// Centres a row with a fixed gap computed from the window's width rather than the strip's. With W
// = 1000, four tiles and w + kSpacing = 170, d = (1000 - 680) / 2 = 160. Counts above m_maxTiles
// are capped, and a row too wide for the window gets a gap of 0 so that it starts at the left.
void CameraViewLayout::applyCentringSpacing(int count)
{
    if (m_outer->direction() != QBoxLayout::LeftToRight)
        return;
    const ClassroomWindow *window = m_context->window();
    if (!window)
        return;
    takeLeadingSpacer();
    const int W = window->width();
    const int m = qMin(count, m_maxTiles);
    const int w = PeerView::stripTileSize(window).width();
    const int d = (W - m * (w + kSpacing)) / 2;
    if (d >= 1)
        m_outer->insertSpacing(0, d);
    else if (W >= 1)
        m_outer->insertSpacing(0, 0);
    else
        m_outer->insertStretch(0, 1);
}

void CameraViewLayout::addPeerViewWidget(QWidget *widget)
{
    computeMaximumTileCount();
    if (!widget || m_widgets.contains(widget))
        return;
    qDebug() << "addPeerViewWidget" << m_inner->count() << m_widgets.size();
    m_inner->addWidget(widget);
    m_widgets.insert(widget);
    // Below the limit a stretch centres the row. From the limit on the gap is computed, or dropped
    // altogether if there is no window to measure.
    if (m_widgets.size() < m_maxTiles) {
        resetLeadingStretch();
    } else if (m_context->window()) {
        applyCentringSpacing(m_widgets.size());
    } else {
        takeLeadingSpacer();
    }
}

// Leaves the leading filler as it is, unlike addPeerViewWidget().
void CameraViewLayout::insertPeerViewWidget(int position, QWidget *widget)
{
    if (!widget || m_widgets.contains(widget))
        return;
    m_inner->insertWidget(position, widget);
    m_widgets.insert(widget);
}

// Inserts before the first item with a greater index, so a tile or placeholder regains its old
// place: index 2 among 0, 1 and 3 lands in front of 3. If no index is greater, the widget is
// appended.
void CameraViewLayout::insertPeerViewWidgetForPosition(int index, QWidget *widget)
{
    if (!widget)
        return;
    for (int i = 0; i < m_inner->count(); ++i) {
        QWidget *item = m_inner->itemAt(i)->widget();
        if (auto *tile = qobject_cast<PeerView *>(item)) {
            if (tile == widget)
                return;
            if (tile->index() > index) {
                insertPeerViewWidget(i, widget);
                return;
            }
        } else if (auto *holder = dynamic_cast<PeerViewPlaceholder *>(item)) {
            if (holder->index() > index) {
                insertPeerViewWidget(i, widget);
                return;
            }
        }
    }
    addPeerViewWidget(widget);
}

// Only takes the widget out of the layout; its parent and visibility are unchanged, so the caller
// must place, hide or delete it. Returns false if it was not in the row.
bool CameraViewLayout::removePeerViewWidget(QWidget *widget)
{
    if (!widget || !m_widgets.contains(widget))
        return false;
    qDebug() << "removePeerViewWidget";
    m_inner->removeWidget(widget);
    m_widgets.remove(widget);
    if (m_widgets.size() < m_maxTiles)
        resetLeadingStretch();
    return true;
}

void CameraViewLayout::addPlaceholder(PeerView *tile)
{
    if (!tile || m_placeholders.contains(tile->uid()))
        return;
    auto *holder = new PeerViewPlaceholder(tile->uid(), tile->index(),
                                           PeerView::stripTileSize(tile->window()));
    m_placeholders.insert(tile->uid(), holder);
    qDebug() << "insertPeerViewWidgetForPosition : " << tile->index();
    insertPeerViewWidgetForPosition(tile->index(), holder);
    holder->show();
}

// The tile goes first, so the placeholder with the same index takes over the vacated slot.
void CameraViewLayout::replaceWithPlaceholder(PeerView *tile)
{
    removePeerViewWidget(tile);
    addPlaceholder(tile);
}

// Without a placeholder to swap with, the tile is put back by its index.
void CameraViewLayout::addPeerViewToPlaceholder(PeerView *tile)
{
    if (!tile)
        return;
    if (m_placeholders.contains(tile->uid())) {
        restorePeerView(tile);
        return;
    }
    qDebug() << "insertPeerViewWidgetForPosition";
    insertPeerViewWidgetForPosition(tile->index(), tile);
}

// Callers first take the placeholder out of m_placeholders, because the pointer dies once the
// event loop handles deleteLater().
void CameraViewLayout::dropPlaceholder(PeerViewPlaceholder *holder)
{
    holder->hide();
    holder->setParent(nullptr);
    holder->deleteLater();
}

// Puts the tile in its placeholder's exact slot, and does nothing if it has none. m_restoring
// makes a nested call return at once while the swap is half done.
void CameraViewLayout::restorePeerView(PeerView *tile)
{
    if (m_restoring || !tile)
        return;
    m_restoring = true;
    if (PeerViewPlaceholder *holder = m_placeholders.value(tile->uid(), nullptr)) {
        qDebug() << "replacePeerViewWidget";
        if (tile->parentWidget() != m_content)
            tile->setParent(m_content);
        // replaceWidget() returns the old layout item, which now belongs to the caller. Deleting
        // it does not delete the placeholder widget; dropPlaceholder() does that.
        QLayoutItem *old = m_inner->replaceWidget(holder, tile, Qt::FindChildrenRecursively);
        delete old;
        m_widgets.remove(holder);
        m_widgets.insert(tile);
        m_placeholders.remove(tile->uid());
        dropPlaceholder(holder);
        // setParent() hides a widget, so the tile has to be shown again.
        tile->show();
    }
    m_restoring = false;
}

void CameraViewLayout::removePlaceholder(uint uid)
{
    PeerViewPlaceholder *holder = m_placeholders.value(uid, nullptr);
    if (!holder)
        return;
    removePeerViewWidget(holder);
    m_placeholders.remove(uid);
    dropPlaceholder(holder);
}

// Moves the entry of the main speaker's tile, filed under 0 until a teacher is bound, to the
// teacher's uid.
void CameraViewLayout::rekeyPlaceholder(uint uid)
{
    PeerViewPlaceholder *holder = m_placeholders.value(0, nullptr);
    if (!holder)
        return;
    m_placeholders.remove(0);
    m_placeholders.insert(uid, holder);
}

QPoint CameraViewLayout::placeholderPos(uint uid) const
{
    const PeerViewPlaceholder *holder = m_placeholders.value(uid, nullptr);
    return holder ? holder->pos() : QPoint(0, 0);
}

void CameraViewLayout::showPlaceHolderBorder(uint uid)
{
    if (PeerViewPlaceholder *holder = m_placeholders.value(uid, nullptr))
        restyle(holder, kPlaceholderBorderName);
}

void CameraViewLayout::hidePlaceHolderBorder(uint uid)
{
    if (PeerViewPlaceholder *holder = m_placeholders.value(uid, nullptr))
        restyle(holder, kPlaceholderName);
}

// A direction of 2 makes a column, any other value a row. A column loses its leading filler so
// that the tiles start at the top; the layout() test keeps a repeated call from removing m_inner.
// A row gets a stretch back if it has none.
void CameraViewLayout::setDirection(int direction)
{
    const auto dir = direction == 2 ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight;
    m_outer->setDirection(dir);
    m_inner->setDirection(dir);
    if (direction == 2) {
        if (m_outer->itemAt(0) && !m_outer->itemAt(0)->layout())
            delete m_outer->takeAt(0);
    } else {
        QLayoutItem *first = m_outer->itemAt(0);
        if (!first || !first->spacerItem())
            m_outer->insertStretch(0, 1);
    }
}

void CameraViewLayout::updateLeadingSpace()
{
    applyCentringSpacing(m_widgets.size());
}

QVector<QWidget *> CameraViewLayout::rowWidgets() const
{
    QVector<QWidget *> out;
    for (int i = 0; i < m_inner->count(); ++i) {
        if (QWidget *w = m_inner->itemAt(i)->widget())
            out.push_back(w);
    }
    return out;
}

// Lists uids in row order, with placeholders standing for tiles that are away. Uid 0 is left out,
// so a row of 0, 12, 7 gives 12, 7.
QVector<unsigned int> CameraViewLayout::uidOrder() const
{
    QVector<unsigned int> out;
    for (QWidget *w : rowWidgets()) {
        uint uid = 0;
        if (auto *tile = qobject_cast<PeerView *>(w))
            uid = tile->uid();
        else if (auto *holder = dynamic_cast<PeerViewPlaceholder *>(w))
            uid = holder->uid();
        else
            continue;
        if (uid != 0)
            out.push_back(uid);
    }
    return out;
}

// Reaches only the tiles in the row; detached ones are not in m_inner.
void CameraViewLayout::reparentFunctionBars()
{
    for (QWidget *w : rowWidgets()) {
        if (auto *tile = qobject_cast<PeerView *>(w))
            tile->reparentFunctionBar();
    }
}

} // namespace OV
