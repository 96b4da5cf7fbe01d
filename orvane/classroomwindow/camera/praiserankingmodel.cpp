/*
 * Keeps one row per praised user and ranks the rows by count. requestPraise leads to
 * slotGetPraiseReply, which replaces the whole table, while onUserPraised changes or adds a single
 * row from a live count. Users new to the table are then looked up, at once or later through
 * flushPendingUserInfo, and slotFetchPraiseUserInfo fills in names and avatar URLs and passes the
 * URLs on with newUserAdded. Ranks are read from m_values and m_distinct, which have to follow
 * each change of a count.
 */
#include "orvane/classroomwindow/camera/praiseranking.h"

#include "orvane/classroomwindow/camera/cameracontext.h"
#include "orvane/classroomwindow/camera/camerastrings.h"
#include "orvane/classroomwindow/classroomwindow.h"
#include "orvane/common/currentusersession.h"
#include "orvane/common/room/zoneframewrapper.h"
#include "orvane/http/coursehttphelper.h"
#include "orvane/http/courseinfo.h"
#include "orvane/http/ui/avatarsettinghttphelper.h"
#include "orvane/http/ui/httperrorpresenter.h"

#include <QDebug>

namespace OV {

// --- model ---------------------------------------------------------------------------------

PraiseRankingTableModel::PraiseRankingTableModel(PraiseRankingSortProxy *proxy, QObject *parent,
                                                 CameraContext *context)
    : QAbstractItemModel(parent), m_context(CameraContext::orDefault(context)), m_proxy(proxy)
{
    m_course = new CourseHttpHelper(this);
    m_users = new AvatarSettingHttpHelper(this);
    connect(m_course, &CourseHttpHelper::getPraiseReply, this,
            &PraiseRankingTableModel::slotGetPraiseReply);
    connect(m_users, &AvatarSettingHttpHelper::signal_fetchUserInfoResponse, this,
            &PraiseRankingTableModel::slotFetchPraiseUserInfo);
    if (ClassroomWindow *window = m_context->window()) {
        connect(window, &ClassroomWindow::signal_userPraiseCountChanged, this,
                [this](uint uid, int count) { onUserPraised(int(uid), count); });
    }
}

PraiseRankingTableModel::~PraiseRankingTableModel() = default;

void PraiseRankingTableModel::requestPraise(const QString &courseId)
{
    GetPraiseRequest request;
    request.course_id = courseId;
    m_course->getPraiseRequest(request);
}

void PraiseRankingTableModel::fetchUserInfo(const QVector<unsigned int> &uids)
{
    if (uids.isEmpty())
        return;
    emit userInfoRequested(uids);
    m_users->fetchUserInfo(uids);
}

void PraiseRankingTableModel::flushPendingUserInfo()
{
    if (m_pending.isEmpty())
        return;
    // Copied and cleared before the request, so a listener on userInfoRequested that flushes again
    // finds nothing to repeat.
    const QVector<unsigned int> uids = m_pending;
    m_pending.clear();
    fetchUserInfo(uids);
}

// Gives the name the room knows, or the unknown-user text when there is no room, no such user or
// an empty name.
QString PraiseRankingTableModel::roomName(uint uid) const
{
    RoomWire::UserInfo who;
    ZoneFrameWrapper *room = m_context->room();
    if (room && room->findUser(uid, who) && !who.name.empty())
        return QString::fromStdString(who.name);
    return cameraText("IDS_UNKNOWN_USER");
}

// Counts all rows afresh, for when rows were replaced or added. A single changed count adjusts
// m_values in place and needs rebuildRanks at most.
void PraiseRankingTableModel::recomputeRanks()
{
    m_values.clear();
    for (const Row &row : qAsConst(m_rows))
        ++m_values[row.praise];
    rebuildRanks();
}

void PraiseRankingTableModel::rebuildRanks()
{
    m_distinct.clear();
    m_distinct.reserve(int(m_values.size()));
    for (const auto &entry : m_values)
        m_distinct.push_back(entry.first);
}

int PraiseRankingTableModel::rankOf(int praise) const
{
    // Dense rank: the place of the count among the distinct counts, highest first.
    const auto it = std::lower_bound(m_distinct.cbegin(), m_distinct.cend(), praise,
                                     std::greater<int>());
    // Counts 9, 7, 7, 4 give the list 9, 7, 4, so both 7s rank 2 and the 4 ranks 3. Asking for 8
    // lands on the 7, which is not equal, and gives 0, meaning no rank.
    return it == m_distinct.cend() || *it != praise ? 0 : int(it - m_distinct.cbegin()) + 1;
}

// The rows are cleared whatever arrives, so a null response leaves an empty table.
void PraiseRankingTableModel::slotGetPraiseReply(QSharedPointer<GetPraiseResponse> response)
{
    beginResetModel();
    m_rows.clear();
    if (response) {
        QHash<uint, int> at;
        for (const GetPraiseResponse::PraiseData &entry : response->praises) {
            // A negative count arrives as a huge unsigned one.
            if (entry.praise == 0 || entry.praise > quint32(INT_MAX)) {
                if (entry.praise != 0)
                    qWarning() << "PraiseRanking: count" << entry.praise << "of" << entry.uid
                               << "dropped";
                continue;
            }
            if (entry.uid == 0)
                continue;
            // A uid listed twice keeps its first row and takes the later count.
            if (at.contains(entry.uid)) {
                m_rows[at.value(entry.uid)].praise = int(entry.praise);
                continue;
            }
            Row row;
            row.uid = entry.uid;
            row.name = roomName(entry.uid);
            row.praise = int(entry.praise);
            at.insert(entry.uid, m_rows.size());
            m_rows.push_back(row);
        }
    }
    recomputeRanks();
    endResetModel();
    // Names and avatars are asked for once the rows are in place, since the answer is matched to
    // them by uid.
    QVector<unsigned int> uids;
    for (const Row &row : m_rows)
        uids.push_back(row.uid);
    fetchUserInfo(uids);
}

void PraiseRankingTableModel::slotFetchPraiseUserInfo(QSharedPointer<UserInfoResponse> response)
{
    if (!response)
        return;
    if (response->code != 0) {
        // QObject::parent() is spelled out because this class's parent(const QModelIndex &) hides
        // it. The cast gives null when the parent is no widget.
        handleHttpError(response->code, qobject_cast<QWidget *>(QObject::parent()), QString());
        return;
    }
    QHash<uint, UserBasicInfo> byUid;
    for (const UserBasicInfo &info : response->infos)
        byUid.insert(info.uid, info);
    QList<QString> urls;
    for (Row &row : m_rows) {
        const auto it = byUid.constFind(row.uid);
        if (it == byUid.constEnd())
            continue;
        // An empty nickname leaves the name the row already has, while the avatar URL is
        // overwritten even by an empty one.
        if (!it->nick_name.isEmpty())
            row.name = it->nick_name;
        row.avatarUrl = it->photo_url;
        if (!it->photo_url.isEmpty())
            urls << it->photo_url;
    }
    // Columns 1 and 2, avatar and name, are what changed here. An empty table has no last row to
    // point at, so it sends nothing.
    if (!m_rows.isEmpty())
        emit dataChanged(index(0, 1), index(m_rows.size() - 1, 2));
    emit newUserAdded(urls);
}

void PraiseRankingTableModel::onUserPraised(int uid, int count)
{
    qInfo().noquote() << QStringLiteral(" PraiseRankingTableModel::onUserPraised uid= ")
                             + QString::number(uid) + QStringLiteral(",count=")
                             + QString::number(count);
    if (uid <= 0 || count < 0)
        return;
    for (int r = 0; r < m_rows.size(); ++r) {
        Row &row = m_rows[r];
        if (row.uid != uint(uid))
            continue;
        const int old = row.praise;
        row.praise = count;
        // Takes the row off its old count and puts it on the new one. With counts 5, 5, 3, raising
        // one 5 to 6 leaves a row at 5, so removed is false, but 6 is new, so added is true and
        // the ranks become 1, 2, 3.
        auto gone = m_values.find(old);
        const bool removed = gone != m_values.end() && --gone->second == 0;
        if (removed)
            m_values.erase(gone);
        const bool added = ++m_values[count] == 1;
        // The praised row re-sorts; when the set of counts changed, the other rows' ranks
        // may have moved and only their rank column repaints.
        emit dataChanged(index(r, 0), index(r, kColumns - 1));
        if (removed || added) {
            rebuildRanks();
            // The praise and uid roles are left out of the list, so the sort proxy can tell that
            // the order is unaffected and skips reading the keys.
            emit dataChanged(index(0, 0), index(m_rows.size() - 1, 0), {RankRole, Qt::DisplayRole});
        }
        return;
    }
    // The user has no row yet. It goes in as a full reset, under a placeholder name until
    // slotFetchPraiseUserInfo brings a nickname.
    beginResetModel();
    Row row;
    row.uid = uint(uid);
    row.name = cameraText("IDS_UNKNOWN_USER");
    row.praise = count;
    m_rows.push_back(row);
    recomputeRanks();
    endResetModel();
    // Without a callback, or when it says no, the uid waits for flushPendingUserInfo; the contains
    // test keeps it from being listed twice.
    if (m_fetchNow && m_fetchNow())
        fetchUserInfo({uint(uid)});
    else if (!m_pending.contains(uint(uid)))
        m_pending.push_back(uint(uid));
}

QModelIndex PraiseRankingTableModel::index(int row, int column, const QModelIndex &parent) const
{
    if (parent.isValid() || row < 0 || column < 0 || column >= kColumns || row >= m_rows.size())
        return QModelIndex();
    return createIndex(row, column);
}

QModelIndex PraiseRankingTableModel::parent(const QModelIndex &) const
{
    return QModelIndex();
}

int PraiseRankingTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rows.size();
}

int PraiseRankingTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : kColumns;
}

QVariant PraiseRankingTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return QVariant();
    const Row &row = m_rows.at(index.row());
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
        if (column == 0) {
            const int rank = rankOf(row.praise);
            // Ranks 1 to 3 give no text because the delegate draws medals there. The trailing
            // spaces hold the right-aligned number off the cell's edge.
            return rank > 3 ? QVariant(QString::number(rank) + QStringLiteral("    ")) : QVariant();
        }
        if (column == 2)
            return row.name;
        if (column == 3)
            return cameraText("IDS_PRAISE_COUNT");
        if (column == 4)
            return row.praise;
        return QVariant();
    case Qt::TextAlignmentRole:
        return column == 0 ? QVariant(int(Qt::AlignRight | Qt::AlignVCenter)) : QVariant();
    case Qt::ForegroundRole:
        if (column == 0 || column == 2)
            return QColor(26, 61, 75);
        if (column == 3)
            return QColor(127, 137, 154);
        if (column == 4)
            return QColor(26, 165, 255);
        return QVariant();
    case RankRole:
        return column == 0 ? QVariant(rankOf(row.praise)) : QVariant();
    case PraiseRole:
        // Answered for every column, since the proxy reads its keys from whichever column is
        // sorted.
        return row.praise;
    case UidRole:
        return row.uid;
    case AvatarUrlRole:
        return row.avatarUrl.isEmpty() ? QVariant() : QVariant(row.avatarUrl);
    case AvatarFileRole: {
        // This only names the place: the file may not be downloaded yet, and the delegate checks
        // for it before use.
        const QString path = praiseAvatarPath(row.avatarUrl);
        return path.isEmpty() ? QVariant() : QVariant(path);
    }
    default:
        return QVariant();
    }
}

} // namespace OV
