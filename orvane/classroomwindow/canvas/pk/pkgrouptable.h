#pragma once

#include "orvane/classroomwindow/canvas/pk/pkkvhandler.h"

#include <QAbstractTableModel>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QVector>

namespace RoomWire {
struct UserInfo;
}

namespace OV {

class ZoneFrameWrapper;

// One team's members with their praise counts. Members who left the room stay as rows but
// are marked absent, so the list hides them until they return.
class PKGroupTableModel final : public QAbstractTableModel
{
    Q_OBJECT

public:
    static constexpr int kPresentRole = Qt::UserRole + 3;

    explicit PKGroupTableModel(ZoneFrameWrapper *room, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    void appendUsers(const QVector<PKUserInfo> &users);
    void updateUser(const PKUserInfo &user);

private:
    struct Row
    {
        PKUserInfo record;
        QString name;
        bool present = false;
    };

    void onUserAdded(const RoomWire::UserInfo &user);
    void onUserRemoved(const RoomWire::UserInfo &user);
    int rowOf(quint32 uid) const;

    ZoneFrameWrapper *m_room;
    QVector<Row> m_rows;

    Q_DISABLE_COPY(PKGroupTableModel)
};

// Shows the present members only, most praised first (equal counts keep the record order).
class PKGroupTableSortFilter final : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    explicit PKGroupTableSortFilter(QObject *parent = nullptr);

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;

private:
    Q_DISABLE_COPY(PKGroupTableSortFilter)
};

class PKGroupTableView final : public QTableView
{
    Q_OBJECT

public:
    explicit PKGroupTableView(ZoneFrameWrapper *room, QWidget *parent = nullptr);

    void setUsers(const QVector<PKUserInfo> &users);
    void updateUser(const PKUserInfo &user);

    PKGroupTableModel *sourceModel() const { return m_model; }
    PKGroupTableSortFilter *proxy() const { return m_proxy; }

private:
    void resort();

    PKGroupTableModel *m_model;
    PKGroupTableSortFilter *m_proxy;

    Q_DISABLE_COPY(PKGroupTableView)
};

} // namespace OV
