#include "orvane/classroomwindow/userlist/userlistitemmodel.h"

#include "base/locale.h"
#include "orvane/common/room/zoneframewrapper.h"

#include <QBrush>
#include <QSet>

#include <algorithm>

namespace OV {

namespace {

bool isStudent(const RoomWire::UserInfo &user)
{
    return user.identity == RoomWire::kIdentityStudent;
}

bool isAssistant(const RoomWire::UserInfo &user)
{
    return user.identity == RoomWire::kIdentityAssistant;
}

} // namespace

UserListItemModel::UserListItemModel(QObject *parent, ZoneFrameWrapper *room)
    : QAbstractTableModel(parent)
    , m_room(room ? room : ZoneFrameWrapper::instance())
{
    const Locale &strings = Locale::instance();
    for (const char *key : {"IDS_STUDENT_NAME", "IDS_ON_OFF_STAGE", "IDS_AUTHORIZE", "IDS_MIC",
                            "IDS_TEXT_CHAT", "IDS_MOVE_OUT"})
        m_headers << strings.GetStringFromID(QLatin1String(key));
}

UserListItemModel::~UserListItemModel() = default;

int UserListItemModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_shown.size();
}

int UserListItemModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_headers.size();
}

RoomWire::UserInfo UserListItemModel::userAt(int row) const
{
    return row >= 0 && row < m_shown.size() ? m_shown.at(row) : RoomWire::UserInfo();
}

QVariant UserListItemModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_shown.size())
        return QVariant();
    switch (role) {
    case Qt::DisplayRole: return QVariant::fromValue(m_shown.at(index.row()));
    case Qt::TextAlignmentRole: return kAlignment;
    case Qt::ForegroundRole: return QBrush(QColor::fromRgba(kTextColor));
    default: return QVariant();
    }
}

QVariant UserListItemModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && section >= 0 && section < m_headers.size()) {
        switch (role) {
        case Qt::DisplayRole: return m_headers.at(section);
        case Qt::TextAlignmentRole: return kAlignment;
        case Qt::ForegroundRole: return QBrush(QColor::fromRgba(kTextColor));
        default: break;
        }
    }
    return QAbstractTableModel::headerData(section, orientation, role);
}

void UserListItemModel::OnUserAdd(RoomWire::UserInfo user_info)
{
    if (!isStudent(user_info) && !isAssistant(user_info))
        return;
    const auto same = std::find_if(m_all.begin(), m_all.end(), [&](const RoomWire::UserInfo &u) {
        return u.uid == user_info.uid;
    });
    if (same != m_all.end())
        *same = user_info;
    else if (isAssistant(user_info))
        m_all.prepend(user_info);
    else
        m_all.append(user_info);
    followUsers();
}

void UserListItemModel::OnUserLeave(RoomWire::UserInfo user_info)
{
    const auto same = std::find_if(m_all.begin(), m_all.end(), [&](const RoomWire::UserInfo &u) {
        return u.uid == user_info.uid;
    });
    if (same == m_all.end())
        return;
    m_all.erase(same);
    followUsers();
}

void UserListItemModel::changeBit(uint uid, uint bit, bool set)
{
    const auto user = std::find_if(m_all.begin(), m_all.end(), [uid](const RoomWire::UserInfo &u) {
        return u.uid == uid;
    });
    if (user == m_all.end())
        return;
    if (set)
        user->state |= bit;
    else
        user->state &= ~bit;
    // A state bit moves no row and hides none, so only that row is told; resetting the whole
    // roster for it cost more than a frame with hundreds of users.
    for (int row = 0; row < m_shown.size(); ++row) {
        if (m_shown.at(row).uid == uid) {
            m_shown[row].state = user->state;
            emit dataChanged(index(row, 0), index(row, columnCount() - 1));
            break;
        }
    }
}

void UserListItemModel::OnUserMicStateChange(uint uid, bool set)
{
    changeBit(uid, RoomWire::kStateMic, set);
}

void UserListItemModel::OnUserStageStateChange(uint uid, bool set)
{
    changeBit(uid, RoomWire::kStateStage, set);
}

void UserListItemModel::OnUserChatStateChange(uint uid, bool set)
{
    changeBit(uid, RoomWire::kStateChat, set);
}

void UserListItemModel::OnUserKickStateChange(uint uid, bool set)
{
    changeBit(uid, RoomWire::kStateMovedOut, set);
}

void UserListItemModel::OnUserAuthStateChange(uint uid, bool set)
{
    changeBit(uid, RoomWire::kStateBoard, set);
}

void UserListItemModel::clear()
{
    m_all.clear();
    m_search.clear();
    refilter();
}

void UserListItemModel::setSearchText(const QString &text)
{
    if (text == m_search)
        return;
    m_search = text;
    refilter();
}

bool UserListItemModel::matchesSearch(const RoomWire::UserInfo &user) const
{
    return QString::fromStdString(user.name).contains(m_search, Qt::CaseSensitive);
}

QVector<RoomWire::UserInfo> UserListItemModel::filtered() const
{
    if (m_search.isEmpty())
        return m_all;
    QVector<RoomWire::UserInfo> shown;
    for (const RoomWire::UserInfo &user : qAsConst(m_all)) {
        if (!matchesSearch(user))
            continue;
        if (isAssistant(user))
            shown.prepend(user);
        else
            shown.append(user);
    }
    return shown;
}

void UserListItemModel::refilter()
{
    beginResetModel();
    m_shown = filtered();
    endResetModel();
}

void UserListItemModel::followUsers()
{
    const QVector<RoomWire::UserInfo> wanted = filtered();
    QSet<uint> kept;
    for (const RoomWire::UserInfo &user : wanted)
        kept.insert(user.uid);
    // Rows leave and arrive one by one, so a view keeps its selection and scroll position;
    // the rows that stay keep their order.
    for (int row = m_shown.size() - 1; row >= 0; --row) {
        if (kept.contains(m_shown.at(row).uid))
            continue;
        beginRemoveRows(QModelIndex(), row, row);
        m_shown.remove(row);
        endRemoveRows();
    }
    for (int row = 0; row < wanted.size(); ++row) {
        if (row < m_shown.size() && m_shown.at(row).uid == wanted.at(row).uid) {
            const RoomWire::UserInfo &now = wanted.at(row);
            RoomWire::UserInfo &was = m_shown[row];
            if (was.state != now.state || was.identity != now.identity || was.name != now.name) {
                was = now;
                emit dataChanged(index(row, 0), index(row, columnCount() - 1));
            }
            continue;
        }
        if (std::any_of(m_shown.cbegin() + row, m_shown.cend(),
                        [&](const RoomWire::UserInfo &u) { return u.uid == wanted.at(row).uid; })) {
            // The rows that stay moved: not what an arrival or departure does.
            refilter();
            return;
        }
        beginInsertRows(QModelIndex(), row, row);
        m_shown.insert(row, wanted.at(row));
        endInsertRows();
    }
}

bool UserListItemModel::isCellActionable(const QModelIndex &index) const
{
    if (!index.isValid() || index.row() >= m_shown.size())
        return false;
    const RoomWire::UserInfo &user = m_shown.at(index.row());
    switch (index.column()) {
    case StageColumn: return true;
    case AuthColumn:
    case MicColumn: return isStudent(user) || (user.state & RoomWire::kStateStage);
    case ChatColumn:
    case MoveOutColumn: return isStudent(user);
    default: return false;
    }
}

void UserListItemModel::onCellClicked(const QModelIndex &index)
{
    if (!index.isValid() || index.row() >= m_shown.size())
        return;
    const RoomWire::UserInfo user = m_shown.at(index.row());
    switch (index.column()) {
    case StageColumn:
        if (user.state & RoomWire::kStateStage)
            m_room->setUserStage(user.uid, false, true);
        else
            m_room->setUserStage(user.uid, true, m_room->isAutoMicOnStage());
        break;
    case AuthColumn: m_room->setUserAuthorized(user.uid, !(user.state & RoomWire::kStateBoard)); break;
    case MicColumn: m_room->setUserMic(user.uid, !(user.state & RoomWire::kStateMic)); break;
    case ChatColumn: m_room->setUserChat(user.uid, !(user.state & RoomWire::kStateChat)); break;
    case MoveOutColumn: m_room->kickOutUser(user.uid); break;
    default: return;
    }
    followUsers();
}

} // namespace OV
