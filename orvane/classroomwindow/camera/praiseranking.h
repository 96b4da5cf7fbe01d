#pragma once

#include <QAbstractItemModel>
#include <QList>
#include <QPixmap>
#include <QQueue>
#include <QSet>
#include <QSharedPointer>
#include <QSortFilterProxyModel>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVector>

#include <map>

class QLabel;

namespace OV {

class AvatarSettingHttpHelper;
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

class PraiseRankingSortProxy final : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    explicit PraiseRankingSortProxy(QObject *parent = nullptr) : QSortFilterProxyModel(parent) {}

protected:
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;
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

    PraiseRankingTableModel(PraiseRankingSortProxy *proxy, QObject *parent);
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
    explicit PraiseRankingTableView(QWidget *parent);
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
    PraiseRankingSortProxy *m_proxy = nullptr;
    PraiseRankingTableModel *m_model = nullptr;
    PraiseRankingTableDelegate *m_delegate = nullptr;
    QLabel *m_emptyImage = nullptr;
    QLabel *m_emptyText = nullptr;

    Q_DISABLE_COPY(PraiseRankingTableView)
};

} // namespace OV
