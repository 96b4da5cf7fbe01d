#pragma once

#include "orvane/common/room/roommetatypes.h"

#include <QAbstractTableModel>
#include <QStringList>
#include <QVector>

namespace OV {

class ZoneFrameWrapper;

// The rows of the roster: the room's assistants (first, newest at the front) and students (in
// arrival order), filtered by a case-sensitive name search. The teacher is never a row. A
// row changes only when the room reports the change; a click is a request to the room.
// Arrivals and departures insert and remove their rows (a view keeps its selection and
// scroll position), a state change updates its row, a search rebuilds the rows.
class UserListItemModel final : public QAbstractTableModel
{
    Q_OBJECT
    Q_DISABLE_COPY(UserListItemModel)

public:
    enum Column { NameColumn, StageColumn, AuthColumn, MicColumn, ChatColumn, MoveOutColumn, ColumnCount };
    static constexpr int kAlignment = Qt::AlignHCenter | Qt::AlignVCenter;
    static constexpr QRgb kTextColor = 0xff2e3d4b;

    // room null: the process's room wrapper.
    explicit UserListItemModel(QObject *parent = nullptr, ZoneFrameWrapper *room = nullptr);
    ~UserListItemModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    // The display role of every cell is the row's record (RoomWire::UserInfo).
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    RoomWire::UserInfo userAt(int row) const;
    const QVector<RoomWire::UserInfo> &allUsers() const { return m_all; }
    QString searchText() const { return m_search; }
    bool isCellActionable(const QModelIndex &index) const;

public slots:
    void OnUserAdd(RoomWire::UserInfo user_info);
    void OnUserLeave(RoomWire::UserInfo user_info);
    void OnUserMicStateChange(uint uid, bool set);
    void OnUserStageStateChange(uint uid, bool set);
    void OnUserChatStateChange(uint uid, bool set);
    void OnUserKickStateChange(uint uid, bool set);
    void OnUserAuthStateChange(uint uid, bool set);
    void clear();
    void setSearchText(const QString &text);
    void onCellClicked(const QModelIndex &index);
    void refilter();

private:
    void changeBit(uint uid, uint bit, bool set);
    bool matchesSearch(const RoomWire::UserInfo &user) const;
    // The rows the room's users and the search make.
    QVector<RoomWire::UserInfo> filtered() const;
    // Brings the rows to filtered() by inserting, removing and updating rows.
    void followUsers();

    ZoneFrameWrapper *m_room;
    QStringList m_headers;
    QVector<RoomWire::UserInfo> m_all;
    QVector<RoomWire::UserInfo> m_shown;
    QString m_search;
};

} // namespace OV
