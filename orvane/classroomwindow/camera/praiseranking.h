#pragma once

#include <QAbstractItemModel>
#include <QAbstractProxyModel>
#include <QList>
#include <QPixmap>
#include <QQueue>
#include <QSet>
#include <QSharedPointer>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVector>

#include <map>

class QLabel;

namespace OV {

class AvatarSettingHttpHelper;
class CameraContext;
class CourseHttpHelper;
class DownloadTask;
struct GetPraiseResponse;
struct UserInfoResponse;

// Where an avatar URL is kept in the current user's temporary folder: a hash of the URL plus
// its suffix, so two pictures with the same file name never replace each other. Empty when
// nobody is logged in or the URL is not http(s).
QString praiseAvatarPath(const QString &url);

// Downloads avatar files one at a time, in queue order. A file already present is not fetched
// again; a download that fails or stops is skipped and the next one starts.
class PraiseRankingDownloadSequence final : public QObject
{
    Q_OBJECT

public:
    explicit PraiseRankingDownloadSequence(QObject *parent = nullptr);
    ~PraiseRankingDownloadSequence() override;

    void addDownloadUrls(const QList<QString> &urls);
    int queued() const { return m_queue.size(); }
    bool isBusy() const { return !m_task.isNull(); }

signals:
    void taskFinished(QString filePath);
    void taskFailed(QString url);

public slots:
    void onTaskFinsihed(QString filePath);

private:
    void next();
    void onTaskFailed();

    QQueue<QString> m_queue;
    QSharedPointer<DownloadTask> m_task;
    QString m_taskUrl;

    Q_DISABLE_COPY(PraiseRankingDownloadSequence)
};

// Sorts a flat model by praise (role 257), equal counts by uid (role 258). A changed count
// moves its one row instead of re-sorting: with ties ordered by uid nearly every praise moves
// a row, and a general sort proxy lays the whole table out again for each move.
class PraiseRankingSortProxy final : public QAbstractProxyModel
{
    Q_OBJECT

public:
    explicit PraiseRankingSortProxy(QObject *parent = nullptr);

    // Whether left sorts before right in ascending order; true without a source model.
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const;

    void setSourceModel(QAbstractItemModel *source) override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
    int sortColumn() const { return m_sortColumn; }
    Qt::SortOrder sortOrder() const { return m_order; }

    QModelIndex mapToSource(const QModelIndex &proxyIndex) const override;
    QModelIndex mapFromSource(const QModelIndex &sourceIndex) const override;
    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    QModelIndex sibling(int row, int column, const QModelIndex &idx) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex &parent = QModelIndex()) const override;

private:
    struct Key
    {
        int praise = 0;
        uint uid = 0;
        bool operator==(const Key &o) const { return praise == o.praise && uid == o.uid; }
    };
    static bool keyLess(const Key &left, const Key &right);
    Key keyOf(const QModelIndex &source) const;
    Key keyOfRow(int sourceRow) const;
    bool before(const Key &a, const Key &b) const;
    bool sorted() const { return m_sortColumn >= 0 && m_sortColumn < m_columns; }

    // Rebuilds the row order from the source; persistent indexes are the caller's concern.
    void rebuild();
    // Moves one row whose key changed to its place; gives the proxy rows it passed.
    QPair<int, int> reposition(int sourceRow);
    void beginReset();
    void endReset();
    void onDataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                       const QVector<int> &roles);
    void onHeaderDataChanged(Qt::Orientation orientation, int first, int last);

    QVector<int> m_proxyToSource;
    QVector<int> m_sourceToProxy;
    QVector<Key> m_keys; // per source row, read from the sort column
    int m_columns = 0;
    int m_sortColumn = -1;
    Qt::SortOrder m_order = Qt::AscendingOrder;
    QVector<QMetaObject::Connection> m_sourceConnections;

    Q_DISABLE_COPY(PraiseRankingSortProxy)
};

class PraiseRankingTableModel final : public QAbstractItemModel
{
    Q_OBJECT

public:
    enum Role { RankRole = 256, PraiseRole = 257, UidRole = 258, AvatarUrlRole = 259,
                AvatarFileRole = 260 };
    static constexpr int kColumns = 5;

    struct Row
    {
        uint uid = 0;
        QString name;
        int praise = 0;
        QString avatarUrl;
    };

    // Course and names from the context (the program's when null).
    PraiseRankingTableModel(PraiseRankingSortProxy *proxy, QObject *parent, CameraContext *context = nullptr);
    ~PraiseRankingTableModel() override;

    void requestPraise(const QString &courseId);
    void flushPendingUserInfo();
    const QVector<Row> &rows() const { return m_rows; }
    int rankOfRow(int row) const { return row >= 0 && row < m_rows.size() ? rankOf(m_rows.at(row).praise) : 0; }
    QVector<uint> pendingUids() const { return m_pending; }
    // Whether live user lookups go out now (the table is visible) or wait for its next show.
    void setFetchNow(std::function<bool()> fetchNow) { m_fetchNow = std::move(fetchNow); }

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

signals:
    void newUserAdded(QList<QString> avatatUrl);
    // The user lookups this model asked for, for tests and logs.
    void userInfoRequested(QVector<unsigned int> uids);

public slots:
    void slotGetPraiseReply(QSharedPointer<OV::GetPraiseResponse> response);
    void slotFetchPraiseUserInfo(QSharedPointer<OV::UserInfoResponse> response);
    void onUserPraised(int uid, int count);

private:
    void recomputeRanks();
    void rebuildRanks();
    int rankOf(int praise) const;
    void fetchUserInfo(const QVector<unsigned int> &uids);
    QString roomName(uint uid) const;

    CameraContext *m_context;
    PraiseRankingSortProxy *m_proxy;
    QVector<Row> m_rows;
    // Rows per count, highest count first, and the distinct counts in that order.
    std::map<int, int, std::greater<int>> m_values;
    QVector<int> m_distinct;
    CourseHttpHelper *m_course = nullptr;
    AvatarSettingHttpHelper *m_users = nullptr;
    QVector<uint> m_pending;
    std::function<bool()> m_fetchNow;

    Q_DISABLE_COPY(PraiseRankingTableModel)
};

class PraiseRankingTableDelegate final : public QStyledItemDelegate
{
    Q_OBJECT

public:
    static constexpr int kAvatarSide = 34;

    PraiseRankingTableDelegate(PraiseRankingSortProxy *proxy, QObject *parent);
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;

signals:
    void avatarReady();

public slots:
    void onAvatarScaled(QImage image, QString cacheKey);

private:
    PraiseRankingSortProxy *m_proxy;
    mutable QSet<QString> m_scaling;
};

class PraiseRankingTableView final : public QTableView
{
    Q_OBJECT

public:
    explicit PraiseRankingTableView(QWidget *parent, CameraContext *context = nullptr);
    ~PraiseRankingTableView() override;

    PraiseRankingTableModel *rankingModel() const { return m_model; }
    PraiseRankingSortProxy *proxy() const { return m_proxy; }
    PraiseRankingDownloadSequence *downloads() const { return m_downloads; }
    QLabel *emptyImage() const { return m_emptyImage; }
    QLabel *emptyText() const { return m_emptyText; }

public slots:
    void onModelReset();
    void onModelDataChanged();
    void onUserAdded(QList<QString> avatarUrl);

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    static constexpr int kColumns = PraiseRankingTableModel::kColumns;
    // Rank, avatar, name, the count's label; the count takes the rest.
    static constexpr int kColumnWidths[kColumns] = {80, 52, 150, 55, 0};

    void fitCountColumn();

    PraiseRankingDownloadSequence *m_downloads = nullptr;
    CameraContext *m_context;
    PraiseRankingSortProxy *m_proxy = nullptr;
    PraiseRankingTableModel *m_model = nullptr;
    PraiseRankingTableDelegate *m_delegate = nullptr;
    QLabel *m_emptyImage = nullptr;
    QLabel *m_emptyText = nullptr;

    Q_DISABLE_COPY(PraiseRankingTableView)
};

} // namespace OV
