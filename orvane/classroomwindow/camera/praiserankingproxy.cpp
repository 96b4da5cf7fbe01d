/*
 * Shows the source rows in key order by way of two index tables, one for each direction, plus a
 * cached key per source row. Source resets and changes of shape pass through beginReset and
 * endReset, which rebuild all three. onDataChanged compares fresh keys with the cached ones: one
 * changed key goes to reposition, several go to sort, and none leaves the order alone. The mapping
 * methods read only these tables, so the tables must be current before views are told of a change.
 */
#include "orvane/classroomwindow/camera/praiseranking.h"

#include <algorithm>
#include <climits>

namespace OV {

// --- sorting -------------------------------------------------------------------------------

PraiseRankingSortProxy::PraiseRankingSortProxy(QObject *parent)
    : QAbstractProxyModel(parent)
{
}

// At equal praise the higher uid counts as less, so in descending order the lower uid comes out on
// top: with 5 praises each, uid 4 stands above uid 9.
bool PraiseRankingSortProxy::keyLess(const Key &left, const Key &right)
{
    if (left.praise == right.praise)
        return right.uid < left.uid;
    return left.praise < right.praise;
}

PraiseRankingSortProxy::Key PraiseRankingSortProxy::keyOf(const QModelIndex &source) const
{
    return {source.data(PraiseRankingTableModel::PraiseRole).toInt(),
            source.data(PraiseRankingTableModel::UidRole).toUInt()};
}

PraiseRankingSortProxy::Key PraiseRankingSortProxy::keyOfRow(int sourceRow) const
{
    return keyOf(sourceModel()->index(sourceRow, m_sortColumn));
}

bool PraiseRankingSortProxy::lessThan(const QModelIndex &left, const QModelIndex &right) const
{
    if (!sourceModel())
        return true;
    return keyLess(keyOf(left), keyOf(right));
}

bool PraiseRankingSortProxy::before(const Key &a, const Key &b) const
{
    // Descending swaps the arguments instead of negating the result, so equal keys come before
    // each other in neither order, as std::stable_sort requires.
    return m_order == Qt::AscendingOrder ? keyLess(a, b) : keyLess(b, a);
}

void PraiseRankingSortProxy::setSourceModel(QAbstractItemModel *source)
{
    beginResetModel();
    for (const QMetaObject::Connection &c : qAsConst(m_sourceConnections))
        disconnect(c);
    m_sourceConnections.clear();
    QAbstractProxyModel::setSourceModel(source);
    if (source) {
        using M = QAbstractItemModel;
        using P = PraiseRankingSortProxy;
        auto &c = m_sourceConnections;
        c << connect(source, &M::dataChanged, this, &P::onDataChanged)
          << connect(source, &M::headerDataChanged, this, &P::onHeaderDataChanged);
        // The table's model only ever resets; any other change of shape is taken as a reset.
        c << connect(source, &M::modelAboutToBeReset, this, &P::beginReset)
          << connect(source, &M::modelReset, this, &P::endReset)
          << connect(source, &M::layoutAboutToBeChanged, this, &P::beginReset)
          << connect(source, &M::layoutChanged, this, &P::endReset)
          << connect(source, &M::rowsAboutToBeMoved, this, &P::beginReset)
          << connect(source, &M::rowsMoved, this, &P::endReset)
          << connect(source, &M::columnsAboutToBeMoved, this, &P::beginReset)
          << connect(source, &M::columnsMoved, this, &P::endReset);
        // These signals share one signature, so a single loop can connect them; the moved and
        // layout signals have others.
        for (auto about : {&M::rowsAboutToBeInserted, &M::rowsAboutToBeRemoved,
                           &M::columnsAboutToBeInserted, &M::columnsAboutToBeRemoved})
            c << connect(source, about, this, &P::beginReset);
        for (auto done : {&M::rowsInserted, &M::rowsRemoved, &M::columnsInserted, &M::columnsRemoved})
            c << connect(source, done, this, &P::endReset);
    }
    // Must come before endResetModel, because views read the new rows as soon as they hear of the
    // reset.
    rebuild();
    endResetModel();
}

void PraiseRankingSortProxy::beginReset()
{
    beginResetModel();
}

void PraiseRankingSortProxy::endReset()
{
    rebuild();
    endResetModel();
}

void PraiseRankingSortProxy::rebuild()
{
    const int rows = sourceModel() ? sourceModel()->rowCount() : 0;
    m_columns = sourceModel() ? sourceModel()->columnCount() : 0;
    m_proxyToSource.resize(rows);
    m_sourceToProxy.resize(rows);
    for (int r = 0; r < rows; ++r)
        m_proxyToSource[r] = r;
    m_keys.clear();
    // Without a valid sort column the rows keep source order and m_keys stays empty. Otherwise the
    // keys are read once up front, so the comparisons need no calls into the source.
    if (sorted()) {
        m_keys.reserve(rows);
        for (int r = 0; r < rows; ++r)
            m_keys.push_back(keyOfRow(r));
        std::stable_sort(m_proxyToSource.begin(), m_proxyToSource.end(), [this](int a, int b) {
            return before(m_keys.at(a), m_keys.at(b));
        });
    }
    // Inverts the table. Rows (5, uid 9), (7, uid 2), (5, uid 4) in descending order give
    // m_proxyToSource 1, 2, 0 and so m_sourceToProxy 2, 0, 1.
    for (int p = 0; p < m_proxyToSource.size(); ++p)
        m_sourceToProxy[m_proxyToSource.at(p)] = p;
}

void PraiseRankingSortProxy::sort(int column, Qt::SortOrder order)
{
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Read after the signal, since a view may take new persistent indexes while handling it.
    const QModelIndexList persistent = persistentIndexList();
    // Persistent indexes are followed through their source rows: mapped out under the old order
    // here, and mapped back under the new one after rebuild.
    QModelIndexList sources;
    sources.reserve(persistent.size());
    for (const QModelIndex &index : persistent)
        sources << mapToSource(index);
    m_sortColumn = column;
    m_order = order;
    rebuild();
    QModelIndexList moved;
    moved.reserve(sources.size());
    for (const QModelIndex &source : qAsConst(sources))
        moved << mapFromSource(source);
    changePersistentIndexList(persistent, moved);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

// Expects m_keys to hold the row's new key already and all other rows to be in order; the binary
// search is wrong otherwise.
QPair<int, int> PraiseRankingSortProxy::reposition(int sourceRow)
{
    const int from = m_sourceToProxy.at(sourceRow);
    const Key key = m_keys.at(sourceRow);
    // The first place, among the other rows, that the row sorts before; equal keys stay ahead.
    int lo = 0;
    // The search runs over the other rows, so positions from the row's own place on are shifted by
    // one. With descending counts 9, 7, 5, 3 and the 3 raised to 8, from is 3 and the others are
    // 9, 7, 5: 8 sorts before 7, so hi is 1, but not before 9, so lo is 1. The row goes to place 1
    // and {1, 3} is returned.
    int hi = m_proxyToSource.size() - 1;
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        const int other = m_proxyToSource.at(mid < from ? mid : mid + 1);
        if (before(key, m_keys.at(other)))
            hi = mid;
        else
            lo = mid + 1;
    }
    const int to = lo;
    if (to == from)
        return {from, from};
    const int top = qMin(from, to);
    const int bottom = qMax(from, to);
    // Persistent indexes (the hovered row, say) go with their rows.
    QVector<QPair<QModelIndex, int>> held;
    // Each index is noted with its source row before the rotation, because the source row is what
    // stays the same while the proxy row changes.
    const QModelIndexList persistent = persistentIndexList();
    for (const QModelIndex &index : persistent) {
        if (index.row() >= top && index.row() <= bottom)
            held.append({index, m_proxyToSource.at(index.row())});
    }
    // Rotating by one shifts the passed rows a single place towards the gap and drops the moved
    // row at its new end; rows outside the range keep their places.
    if (to > from)
        std::rotate(m_proxyToSource.begin() + from, m_proxyToSource.begin() + from + 1,
                    m_proxyToSource.begin() + to + 1);
    else
        std::rotate(m_proxyToSource.begin() + to, m_proxyToSource.begin() + from,
                    m_proxyToSource.begin() + from + 1);
    for (int p = top; p <= bottom; ++p)
        m_sourceToProxy[m_proxyToSource.at(p)] = p;
    for (const auto &h : qAsConst(held))
        changePersistentIndex(h.first, index(m_sourceToProxy.at(h.second), h.first.column()));
    return {top, bottom};
}

void PraiseRankingSortProxy::onDataChanged(const QModelIndex &topLeft,
                                           const QModelIndex &bottomRight,
                                           const QVector<int> &roles)
{
    if (!topLeft.isValid() || !bottomRight.isValid() || topLeft.parent().isValid())
        return;
    const int first = topLeft.row();
    const int last = qMin(bottomRight.row(), m_sourceToProxy.size() - 1);
    if (first > last)
        return;
    int left = topLeft.column();
    int right = bottomRight.column();
    int top = INT_MAX;
    int bottom = -1;
    QVector<int> changedRoles = roles;
    // An empty role list means that any role may have changed, so the keys are read then too.
    const bool keysMayChange = sorted() && left <= m_sortColumn && m_sortColumn <= right
                               && (roles.isEmpty() || roles.contains(PraiseRankingTableModel::PraiseRole)
                                   || roles.contains(PraiseRankingTableModel::UidRole));
    if (keysMayChange) {
        QVector<int> changed;
        for (int r = first; r <= last; ++r) {
            const Key key = keyOfRow(r);
            if (!(key == m_keys.at(r))) {
                m_keys[r] = key;
                changed << r;
            }
        }
        // reposition relies on the other rows being in order, which holds when a single key
        // changed. With several, the whole table is sorted again.
        if (changed.size() == 1) {
            // Every row of the table looks alike (one height, none hidden), so a row that
            // moves is told as a change of the rows it passes: a move or a layout change makes
            // the view and both headers go over every row again.
            const QPair<int, int> passed = reposition(changed.first());
            if (passed.first != passed.second) {
                top = passed.first;
                bottom = passed.second;
                // Each passed row now shows a different source row, so all columns count as
                // changed and, through the emptied list, all roles.
                left = 0;
                right = m_columns - 1;
                changedRoles.clear();
            }
        } else if (!changed.isEmpty()) {
            sort(m_sortColumn, m_order);
        }
    }
    // Neighbouring source rows may lie far apart here, so one range spans them all: source rows 0
    // and 1 at proxy rows 4 and 1 are reported as 1 to 4.
    for (int r = first; r <= last; ++r) {
        top = qMin(top, m_sourceToProxy.at(r));
        bottom = qMax(bottom, m_sourceToProxy.at(r));
    }
    emit dataChanged(index(top, left), index(bottom, right), changedRoles);
}

void PraiseRankingSortProxy::onHeaderDataChanged(Qt::Orientation orientation, int first, int last)
{
    // Columns keep their numbers, but a run of source rows may be scattered by the sort, so a
    // vertical change is reported for all rows.
    if (orientation == Qt::Horizontal || m_proxyToSource.isEmpty())
        emit headerDataChanged(orientation, first, last);
    else
        emit headerDataChanged(orientation, 0, m_proxyToSource.size() - 1);
}

QModelIndex PraiseRankingSortProxy::mapToSource(const QModelIndex &proxyIndex) const
{
    // An index of another model, or one whose row no longer exists, maps to nothing instead of
    // reading past the table.
    if (!proxyIndex.isValid() || !sourceModel() || proxyIndex.model() != this
        || proxyIndex.row() >= m_proxyToSource.size())
        return QModelIndex();
    return sourceModel()->index(m_proxyToSource.at(proxyIndex.row()), proxyIndex.column());
}

QModelIndex PraiseRankingSortProxy::mapFromSource(const QModelIndex &sourceIndex) const
{
    if (!sourceIndex.isValid() || sourceIndex.model() != sourceModel()
        || sourceIndex.parent().isValid() || sourceIndex.row() >= m_sourceToProxy.size())
        return QModelIndex();
    return createIndex(m_sourceToProxy.at(sourceIndex.row()), sourceIndex.column());
}

QModelIndex PraiseRankingSortProxy::index(int row, int column, const QModelIndex &parent) const
{
    if (parent.isValid() || row < 0 || column < 0 || row >= m_proxyToSource.size()
        || column >= m_columns)
        return QModelIndex();
    return createIndex(row, column);
}

QModelIndex PraiseRankingSortProxy::parent(const QModelIndex &) const
{
    return QModelIndex();
}

QModelIndex PraiseRankingSortProxy::sibling(int row, int column, const QModelIndex &idx) const
{
    // The model is flat, so any sibling is a top-level index and needs no trip through the source.
    return idx.isValid() ? index(row, column) : QModelIndex();
}

int PraiseRankingSortProxy::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_proxyToSource.size();
}

int PraiseRankingSortProxy::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_columns;
}

bool PraiseRankingSortProxy::hasChildren(const QModelIndex &parent) const
{
    // Only the root can have children, and only when there is at least one row and one column.
    return !parent.isValid() && !m_proxyToSource.isEmpty() && m_columns > 0;
}

} // namespace OV
