#include "orvane/classroomwindow/camera/praiseranking.h"

#include "base/fileutility.h"
#include "base/widgets/imagescalingtask.h"
#include "base/widgets/labels.h"
#include "orvane/classroomwindow/camera/cameracontext.h"
#include "orvane/classroomwindow/camera/camerastrings.h"
#include "orvane/classroomwindow/classroomwindow.h"
#include "orvane/common/currentusersession.h"
#include "orvane/common/room/zoneframewrapper.h"
#include "orvane/http/coursehttphelper.h"
#include "orvane/http/courseinfo.h"
#include "orvane/common/picture/picturecache.h"
#include "orvane/http/downloadtask.h"
#include "orvane/http/globaldownloadmanager.h"
#include "orvane/http/ui/avatarsettinghttphelper.h"
#include "orvane/http/ui/httperrorpresenter.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPixmapCache>
#include <QThreadPool>
#include <QUrl>

#include <algorithm>
#include <climits>

namespace OV {

QString praiseAvatarPath(const QString &url)
{
    return PictureCache::isWebUrl(url) ? PictureCache::cachePath(url) : QString();
}

// --- downloads -----------------------------------------------------------------------------

PraiseRankingDownloadSequence::PraiseRankingDownloadSequence(QObject *parent)
    : QObject(parent)
{
}

PraiseRankingDownloadSequence::~PraiseRankingDownloadSequence()
{
    if (m_task)
        disconnect(m_task.data(), nullptr, this, nullptr);
}

void PraiseRankingDownloadSequence::addDownloadUrls(const QList<QString> &urls)
{
    qInfo() << "PraiseRankingDownloadSequence::addDownloadUrls" << urls.size() << "URLs";
    for (const QString &url : urls) {
        if (!url.isEmpty())
            m_queue.enqueue(url);
    }
    if (!m_task)
        next();
}

void PraiseRankingDownloadSequence::next()
{
    while (!m_task && !m_queue.isEmpty()) {
        const QString url = m_queue.dequeue();
        if (!CurrentUserSession::instance()) {
            qInfo() << "PraiseRankingDownloadSequence: nobody logged in, avatar dropped";
            return;
        }
        const QString target = praiseAvatarPath(url);
        if (target.isEmpty()) {
            qWarning() << "PraiseRankingDownloadSequence: not an http(s) avatar, skipped";
            emit taskFailed(url);
            continue;
        }
        if (QFileInfo::exists(target)) {
            emit taskFinished(target);
            continue;
        }
        QSharedPointer<DownloadTask> task = GlobalDownloadManager::instance()->download(url, target);
        if (!task) {
            qWarning() << "PraiseRankingDownloadSequence: the avatar download did not start";
            emit taskFailed(url);
            continue;
        }
        PictureCache::limit(task.data());
        m_task = task;
        m_taskUrl = url;
        connect(task.data(), &DownloadTask::finished, this,
                &PraiseRankingDownloadSequence::onTaskFinsihed);
        connect(task.data(), &DownloadTask::stopped, this,
                &PraiseRankingDownloadSequence::onTaskFailed);
        connect(task.data(), &DownloadTask::taskNetError, this,
                &PraiseRankingDownloadSequence::onTaskFailed);
    }
}

void PraiseRankingDownloadSequence::onTaskFinsihed(QString filePath)
{
    if (m_task)
        disconnect(m_task.data(), nullptr, this, nullptr);
    m_task.reset();
    emit taskFinished(filePath);
    next();
}

void PraiseRankingDownloadSequence::onTaskFailed()
{
    if (m_task)
        disconnect(m_task.data(), nullptr, this, nullptr);
    m_task.reset();
    qWarning() << "PraiseRankingDownloadSequence: an avatar download failed, skipped";
    emit taskFailed(m_taskUrl);
    next();
}

// --- sorting -------------------------------------------------------------------------------

PraiseRankingSortProxy::PraiseRankingSortProxy(QObject *parent)
    : QAbstractProxyModel(parent)
{
}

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
        for (auto about : {&M::rowsAboutToBeInserted, &M::rowsAboutToBeRemoved,
                           &M::columnsAboutToBeInserted, &M::columnsAboutToBeRemoved})
            c << connect(source, about, this, &P::beginReset);
        for (auto done : {&M::rowsInserted, &M::rowsRemoved, &M::columnsInserted, &M::columnsRemoved})
            c << connect(source, done, this, &P::endReset);
    }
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
    if (sorted()) {
        m_keys.reserve(rows);
        for (int r = 0; r < rows; ++r)
            m_keys.push_back(keyOfRow(r));
        std::stable_sort(m_proxyToSource.begin(), m_proxyToSource.end(), [this](int a, int b) {
            return before(m_keys.at(a), m_keys.at(b));
        });
    }
    for (int p = 0; p < m_proxyToSource.size(); ++p)
        m_sourceToProxy[m_proxyToSource.at(p)] = p;
}

void PraiseRankingSortProxy::sort(int column, Qt::SortOrder order)
{
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList persistent = persistentIndexList();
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

QPair<int, int> PraiseRankingSortProxy::reposition(int sourceRow)
{
    const int from = m_sourceToProxy.at(sourceRow);
    const Key key = m_keys.at(sourceRow);
    // The first place, among the other rows, that the row sorts before; equal keys stay ahead.
    int lo = 0;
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
    const QModelIndexList persistent = persistentIndexList();
    for (const QModelIndex &index : persistent) {
        if (index.row() >= top && index.row() <= bottom)
            held.append({index, m_proxyToSource.at(index.row())});
    }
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
        if (changed.size() == 1) {
            // Every row of the table looks alike (one height, none hidden), so a row that
            // moves is told as a change of the rows it passes: a move or a layout change makes
            // the view and both headers go over every row again.
            const QPair<int, int> passed = reposition(changed.first());
            if (passed.first != passed.second) {
                top = passed.first;
                bottom = passed.second;
                left = 0;
                right = m_columns - 1;
                changedRoles.clear();
            }
        } else if (!changed.isEmpty()) {
            sort(m_sortColumn, m_order);
        }
    }
    for (int r = first; r <= last; ++r) {
        top = qMin(top, m_sourceToProxy.at(r));
        bottom = qMax(bottom, m_sourceToProxy.at(r));
    }
    emit dataChanged(index(top, left), index(bottom, right), changedRoles);
}

void PraiseRankingSortProxy::onHeaderDataChanged(Qt::Orientation orientation, int first, int last)
{
    if (orientation == Qt::Horizontal || m_proxyToSource.isEmpty())
        emit headerDataChanged(orientation, first, last);
    else
        emit headerDataChanged(orientation, 0, m_proxyToSource.size() - 1);
}

QModelIndex PraiseRankingSortProxy::mapToSource(const QModelIndex &proxyIndex) const
{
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
    return !parent.isValid() && !m_proxyToSource.isEmpty() && m_columns > 0;
}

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
    const QVector<unsigned int> uids = m_pending;
    m_pending.clear();
    fetchUserInfo(uids);
}

QString PraiseRankingTableModel::roomName(uint uid) const
{
    RoomWire::UserInfo who;
    ZoneFrameWrapper *room = m_context->room();
    if (room && room->findUser(uid, who) && !who.name.empty())
        return QString::fromStdString(who.name);
    return cameraText("IDS_UNKNOWN_USER");
}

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
    return it == m_distinct.cend() || *it != praise ? 0 : int(it - m_distinct.cbegin()) + 1;
}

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
        if (!it->nick_name.isEmpty())
            row.name = it->nick_name;
        row.avatarUrl = it->photo_url;
        if (!it->photo_url.isEmpty())
            urls << it->photo_url;
    }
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
            emit dataChanged(index(0, 0), index(m_rows.size() - 1, 0), {RankRole, Qt::DisplayRole});
        }
        return;
    }
    beginResetModel();
    Row row;
    row.uid = uint(uid);
    row.name = cameraText("IDS_UNKNOWN_USER");
    row.praise = count;
    m_rows.push_back(row);
    recomputeRanks();
    endResetModel();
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
        return row.praise;
    case UidRole:
        return row.uid;
    case AvatarUrlRole:
        return row.avatarUrl.isEmpty() ? QVariant() : QVariant(row.avatarUrl);
    case AvatarFileRole: {
        const QString path = praiseAvatarPath(row.avatarUrl);
        return path.isEmpty() ? QVariant() : QVariant(path);
    }
    default:
        return QVariant();
    }
}

// --- delegate ------------------------------------------------------------------------------

PraiseRankingTableDelegate::PraiseRankingTableDelegate(PraiseRankingSortProxy *proxy,
                                                       QObject *parent)
    : QStyledItemDelegate(parent), m_proxy(proxy)
{
}

void PraiseRankingTableDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                       const QModelIndex &index) const
{
    if (!m_proxy || !m_proxy->sourceModel())
        return;
    const QModelIndex source = m_proxy->mapToSource(index);
    if (!source.isValid())
        return;
    if (source.column() == 0) {
        const int rank = source.data(PraiseRankingTableModel::RankRole).toInt();
        static const char *medals[] = {":/Image/PraiseRanking/icon_first.png",
                                       ":/Image/PraiseRanking/icon_second.png",
                                       ":/Image/PraiseRanking/icon_third.png"};
        if (rank >= 1 && rank <= 3) {
            const QRect r(option.rect.right() - 10 - 40 + 1, option.rect.top() + 10, 40, 40);
            painter->save();
            painter->setRenderHint(QPainter::SmoothPixmapTransform);
            painter->drawPixmap(r, QPixmap(QString::fromLatin1(medals[rank - 1])));
            painter->restore();
            return;
        }
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    if (source.column() == 1) {
        const QVariant file = source.data(PraiseRankingTableModel::AvatarFileRole);
        QString path = QStringLiteral(":/Image/Content/Nav/default_avatar.png");
        if (file.isValid() && QFileInfo::exists(file.toString())
            && !ImageScalingTask::isFailedPath(file.toString()))
            path = file.toString();
        const QSize scaledSize(2 * kAvatarSide, 2 * kAvatarSide);
        const QString key = ImageScalingTask::cacheKey(path, scaledSize);
        QPixmap cached;
        if (QPixmapCache::find(key, &cached)) {
            const QRect target(option.rect.topLeft() + QPoint(0, 15), QSize(kAvatarSide, kAvatarSide));
            const QPixmap round = RoundImgLabel::makeRoundedPixmap(cached, QRect(0, 0, kAvatarSide, kAvatarSide));
            painter->drawPixmap(target, round);
        } else if (!m_scaling.contains(key)) {
            m_scaling.insert(key);
            auto *task = new ImageScalingTask(path, scaledSize);
            connect(task, &ImageScalingTask::taskFinished, this,
                    &PraiseRankingTableDelegate::onAvatarScaled, Qt::QueuedConnection);
            QThreadPool::globalInstance()->start(task);
        }
        return;
    }
    QStyledItemDelegate::paint(painter, option, index);
}

void PraiseRankingTableDelegate::onAvatarScaled(QImage image, QString cacheKey)
{
    m_scaling.remove(cacheKey);
    QPixmap existing;
    if (!image.isNull() && !QPixmapCache::find(cacheKey, &existing))
        QPixmapCache::insert(cacheKey, QPixmap::fromImage(image));
    emit avatarReady();
}

// --- view ----------------------------------------------------------------------------------

PraiseRankingTableView::PraiseRankingTableView(QWidget *parent, CameraContext *context)
    : QTableView(parent), m_context(CameraContext::orDefault(context))
{
    m_downloads = new PraiseRankingDownloadSequence(this);
    setObjectName(QStringLiteral("PraiseRankingTableView"));
    m_proxy = new PraiseRankingSortProxy(this);
    m_model = new PraiseRankingTableModel(m_proxy, this, m_context);
    m_delegate = new PraiseRankingTableDelegate(m_proxy, this);
    m_proxy->setSourceModel(m_model);
    setModel(m_proxy);
    setItemDelegate(m_delegate);
    m_model->setFetchNow([this] { return isVisible(); });

    horizontalHeader()->hide();
    verticalHeader()->hide();
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    for (int c = 0; c < kColumns; ++c) {
        horizontalHeader()->setSectionResizeMode(c, QHeaderView::Fixed);
        setColumnWidth(c, kColumnWidths[c]);
    }
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerItem);
    setSelectionMode(QAbstractItemView::NoSelection);
    setShowGrid(false);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(60);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSortingEnabled(true);

    if (m_context->window())
        m_model->requestPraise(m_context->courseInfo().course_id);

    connect(m_model, &QAbstractItemModel::modelReset, this, &PraiseRankingTableView::onModelReset);
    connect(m_model, &QAbstractItemModel::dataChanged, this,
            &PraiseRankingTableView::onModelDataChanged);
    connect(m_model, &PraiseRankingTableModel::newUserAdded, this,
            &PraiseRankingTableView::onUserAdded);
    connect(m_downloads, &PraiseRankingDownloadSequence::taskFinished, viewport(),
            [this] { viewport()->update(); });
    connect(m_delegate, &PraiseRankingTableDelegate::avatarReady, viewport(),
            [this] { viewport()->update(); });
    onModelReset();
}

PraiseRankingTableView::~PraiseRankingTableView() = default;

void PraiseRankingTableView::onModelReset()
{
    sortByColumn(4, Qt::DescendingOrder);
    if (m_proxy->rowCount() > 0) {
        if (m_emptyImage)
            m_emptyImage->hide();
        if (m_emptyText)
            m_emptyText->hide();
        return;
    }
    if (!m_emptyImage) {
        m_emptyImage = new QLabel(this);
        const QPixmap picture(QStringLiteral(":/Image/PraiseRanking/icon_empty.png"));
        m_emptyImage->setPixmap(picture.scaled(207, 123, Qt::KeepAspectRatio,
                                               Qt::SmoothTransformation));
        m_emptyImage->setFixedSize(207, 123);
        m_emptyText = new QLabel(cameraText("IDS_NOBODY_PRAISED"), this);
        m_emptyText->setObjectName(QStringLiteral("PraiseRankingTableView_emptyText"));
        m_emptyText->adjustSize();
    }
    m_emptyImage->move(95, 138);
    m_emptyText->move(143, 300);
    m_emptyImage->show();
    m_emptyText->show();
}

void PraiseRankingTableView::onModelDataChanged()
{
    // The proxy re-sorts changed rows itself; sorting again on every change is a full pass.
    if (m_proxy->sortColumn() != 4 || m_proxy->sortOrder() != Qt::DescendingOrder)
        sortByColumn(4, Qt::DescendingOrder);
}

void PraiseRankingTableView::resizeEvent(QResizeEvent *event)
{
    QTableView::resizeEvent(event);
    fitCountColumn();
}

void PraiseRankingTableView::fitCountColumn()
{
    // The count column takes the rest of the width, as a stretched section would; a stretched
    // section makes the header lay itself out again on every changed row.
    int fixed = 0;
    for (int c = 0; c + 1 < kColumns; ++c)
        fixed += kColumnWidths[c];
    const int rest = qMax(horizontalHeader()->minimumSectionSize(), viewport()->width() - fixed);
    if (columnWidth(kColumns - 1) != rest)
        setColumnWidth(kColumns - 1, rest);
}

void PraiseRankingTableView::onUserAdded(QList<QString> avatarUrl)
{
    m_downloads->addDownloadUrls(avatarUrl);
}

void PraiseRankingTableView::showEvent(QShowEvent *event)
{
    m_model->flushPendingUserInfo();
    QTableView::showEvent(event);
}

} // namespace OV
