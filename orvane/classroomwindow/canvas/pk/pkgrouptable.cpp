/*
 * Shows a group's members with their counts, highest first, and hides those who are not in the
 * room. The model keeps a row for a user who leaves and only flips its present flag, which the
 * proxy filters on. Model resets and data changes both reach the view's resort(), which filters
 * and orders again, because the proxy does not do so by itself.
 */
#include "orvane/classroomwindow/canvas/pk/pkgrouptable.h"

#include "orvane/common/room/zoneframewrapper.h"

#include <QApplication>
#include <QColor>
#include <QFont>
#include <QHeaderView>

namespace OV {

namespace {

QString roomUserName(ZoneFrameWrapper *room, quint32 uid)
{
    // An empty name stands for no room, an unknown user or a user without a name; appendUsers()
    // treats all three as absent.
    RoomWire::UserInfo user;
    if (!room || !room->findUser(uid, user))
        return QString();
    return QString::fromStdString(user.name);
}

} // namespace

PKGroupTableModel::PKGroupTableModel(ZoneFrameWrapper *room, QObject *parent)
    : QAbstractTableModel(parent)
    , m_room(room)
{
    // Without a room no names are found and no arrivals are heard, so the rows that are added stay
    // hidden.
    if (m_room) {
        connect(m_room, &ZoneFrameWrapper::signal_on_remote_user_add, this, &PKGroupTableModel::onUserAdded);
        connect(m_room, &ZoneFrameWrapper::signal_on_del_user, this, &PKGroupTableModel::onUserRemoved);
    }
}

int PKGroupTableModel::rowCount(const QModelIndex &parent) const
{
    // The table is flat: a valid parent is a cell, and cells have no children.
    return parent.isValid() ? 0 : m_rows.size();
}

int PKGroupTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 2;
}

QVariant PKGroupTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= m_rows.size() || index.column() > 1)
        return QVariant();
    const Row &row = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        // The leading spaces serve as a left margin and are not part of the stored name.
        if (index.column() == 0)
            return QString(QStringLiteral("   ") + row.name);
        // Returned as a number, which lessThan() reads back to order the rows.
        return int(row.record.count);
    case Qt::FontRole:
        if (index.column() == 0) {
            QFont font = QApplication::font();
            font.setPixelSize(12);
            return font;
        }
        return QVariant();
    case Qt::TextAlignmentRole:
        return index.column() == 1 ? int(Qt::AlignHCenter | Qt::AlignVCenter) : int(Qt::AlignLeft | Qt::AlignVCenter);
    case Qt::ForegroundRole:
        return QColor(Qt::white);
    case kPresentRole:
        return row.present;
    default:
        return QVariant();
    }
}

void PKGroupTableModel::appendUsers(const QVector<PKUserInfo> &users)
{
    // New rows join those already there. The reset around the whole batch makes the view sort once
    // and not for each user.
    beginResetModel();
    for (const PKUserInfo &user : users) {
        Row row;
        row.record = user;
        row.name = roomUserName(m_room, user.uid);
        row.present = !row.name.isEmpty();
        m_rows.append(row);
    }
    endResetModel();
}

void PKGroupTableModel::updateUser(const PKUserInfo &user)
{
    // A user who has no row here is ignored, so updates never add rows.
    const int at = rowOf(user.uid);
    if (at < 0)
        return;
    m_rows[at].record = user;
    emit dataChanged(index(at, 0), index(at, 1));
}

int PKGroupTableModel::rowOf(quint32 uid) const
{
    for (int i = 0; i < m_rows.size(); ++i) {
        if (m_rows.at(i).record.uid == uid)
            return i;
    }
    return -1;
}

void PKGroupTableModel::onUserAdded(const RoomWire::UserInfo &user)
{
    const int at = rowOf(user.uid);
    if (at < 0)
        return;
    m_rows[at].present = true;
    // The name found earlier is kept when a user returns. It is filled in only for someone who was
    // unknown to the room when the row was made.
    if (m_rows.at(at).name.isEmpty())
        m_rows[at].name = QString::fromStdString(user.name);
    if (!m_rows.isEmpty())
        emit dataChanged(index(0, 0), index(m_rows.size() - 1, 1));
}

void PKGroupTableModel::onUserRemoved(const RoomWire::UserInfo &user)
{
    const int at = rowOf(user.uid);
    if (at < 0)
        return;
    // The row keeps its record, so a user who comes back shows up with the same count, including
    // updates received while away.
    m_rows[at].present = false;
    emit dataChanged(index(0, 0), index(m_rows.size() - 1, 1));
}

PKGroupTableSortFilter::PKGroupTableSortFilter(QObject *parent)
    : QSortFilterProxyModel(parent)
{
    setFilterKeyColumn(0);
    // Sorting and filtering are left to PKGroupTableView::resort(), which runs after the model has
    // finished its change.
    setDynamicSortFilter(false);
}

bool PKGroupTableSortFilter::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    // The flag is the same for both columns of a row, so asking column 0 is enough.
    const QModelIndex index = sourceModel()->index(sourceRow, 0, sourceParent);
    return index.data(PKGroupTableModel::kPresentRole).toBool();
}

bool PKGroupTableSortFilter::lessThan(const QModelIndex &left, const QModelIndex &right) const
{
    // Compares the counts in column 1 whichever column is being sorted. With the view's descending
    // order, counts of 2, 10 and 5 are shown as 10, 5, 2.
    const QModelIndex a = left.sibling(left.row(), 1);
    const QModelIndex b = right.sibling(right.row(), 1);
    return a.data().toInt() < b.data().toInt();
}

PKGroupTableView::PKGroupTableView(ZoneFrameWrapper *room, QWidget *parent)
    : QTableView(parent)
    , m_model(new PKGroupTableModel(room, this))
    , m_proxy(new PKGroupTableSortFilter(this))
{
    setObjectName(QStringLiteral("PKGroupTableView"));
    setFixedSize(130, 230);
    m_proxy->setSourceModel(m_model);
    setModel(m_proxy);
    setWordWrap(false);
    horizontalHeader()->hide();
    verticalHeader()->hide();
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // The columns take 80 + 38 = 118 of the 130 pixels, which leaves 12 for the frame and the
    // vertical scroll bar that is always shown.
    setColumnWidth(0, 80);
    setColumnWidth(1, 38);
    setSelectionMode(QAbstractItemView::NoSelection);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setShowGrid(false);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(20);
    // A reset follows added users; a data change follows a new count or someone coming or going.
    // Any of them can alter the order or the visible rows.
    connect(m_model, &QAbstractItemModel::modelReset, this, &PKGroupTableView::resort);
    connect(m_model, &QAbstractItemModel::dataChanged, this, &PKGroupTableView::resort);
}

void PKGroupTableView::setUsers(const QVector<PKUserInfo> &users)
{
    m_model->appendUsers(users);
}

void PKGroupTableView::updateUser(const PKUserInfo &user)
{
    m_model->updateUser(user);
}

void PKGroupTableView::resort()
{
    // The filter reads the present flag, which changes in place: filter again, then order.
    m_proxy->invalidate();
    m_proxy->sort(1, Qt::DescendingOrder);
}

} // namespace OV
