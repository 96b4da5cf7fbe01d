/*
 * Declares the table that lists the students in class and offers a reminder button in each row.
 * The view owns the model, the delegate and the photo downloader, while the model only borrows its
 * items. The delegate reads cells through the model's roles, and the view repeats its reminder
 * signal for the panel. Model and delegate state is used on the GUI thread; image scaling alone
 * runs elsewhere and reports back by queued signals.
 */
#pragma once

#include <QAbstractTableModel>
#include <QSet>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVector>

class QPushButton;

namespace OV {

class PraiseRankingDownloadSequence;
class ScoreUserGiftInfoItem;

// The students present, one row each: avatar, name, gift state with its reminder button.
// Rows follow the set's order, not sorted.
class ScoreUserGiftTableModel final : public QAbstractTableModel
{
    Q_OBJECT
    Q_DISABLE_COPY(ScoreUserGiftTableModel)

public:
    enum Role {
        AvatarPathRole = Qt::UserRole + 1, // 257
        StateTextRole,                     // 258
        RemindEnabledRole,                 // 259
        UidRole,                           // 260
    };

    explicit ScoreUserGiftTableModel(QObject *parent = nullptr);
    ~ScoreUserGiftTableModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    void setItems(const QVector<ScoreUserGiftInfoItem *> &items);
    QVector<unsigned int> rowUids() const;
    QStringList photoUrls() const;
    ScoreUserGiftInfoItem *itemAt(int row) const;

signals:
    // Carries the number of rows after a presence signal or a destroyed item. It may repeat the
    // same number, and setItems() does not emit it.
    void userCountChanged(int currentCount);

public slots:
    // Both slots find the item through sender(), so they do their work when reached from an item's
    // signal, not when called directly.
    void onItemStateChanged();
    void onItemInClassChanged(bool inClass);

private:
    void watch(ScoreUserGiftInfoItem *item);
    void rebuildRows();

    // Not owned; a destroyed item is taken out by the lambda in watch().
    QSet<ScoreUserGiftInfoItem *> m_items;
    // The set's iteration order, taken once per change, so row lookups are constant time.
    QVector<ScoreUserGiftInfoItem *> m_rows;
};

// Paints the avatar (scaled off the GUI thread and cached) and the reminder button.
class ScoreUserGiftTableDelegate final : public QStyledItemDelegate
{
    Q_OBJECT
    Q_DISABLE_COPY(ScoreUserGiftTableDelegate)

public:
    static constexpr int kAvatarSize = 34;

    ScoreUserGiftTableDelegate(ScoreUserGiftTableModel *model, QObject *parent = nullptr);
    ~ScoreUserGiftTableDelegate() override;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

    // Scaling tasks started so far (each path once while it runs).
    int scalingStarted() const { return m_scalingStarted; }

signals:
    void remindChooseGift(uint uid);

private:
    void paintAvatar(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const;
    void paintButton(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const;
    void onScaled(const QImage &image, const QString &key);

    ScoreUserGiftTableModel *m_model;
    // Owned without a parent and deleted in the destructor.
    QPushButton *m_button;
    // Keys with a scaling task under way. Mutable because paint() is const and adds to it.
    mutable QSet<QString> m_scaling;
    mutable int m_scalingStarted = 0;
};

// Fixes the column and row sizes, and on a model reset queues the photos of the students present
// for download.
class ScoreUserGiftTableView final : public QTableView
{
    Q_OBJECT
    Q_DISABLE_COPY(ScoreUserGiftTableView)

public:
    explicit ScoreUserGiftTableView(QWidget *parent = nullptr);
    ~ScoreUserGiftTableView() override;

    ScoreUserGiftTableModel *giftModel() const { return m_model; }
    ScoreUserGiftTableDelegate *giftDelegate() const { return m_delegate; }
    PraiseRankingDownloadSequence *downloads() const { return m_downloads; }

signals:
    void remindChooseGift(uint uid);

public slots:
    void onModelReset();

private:
    ScoreUserGiftTableModel *m_model;
    ScoreUserGiftTableDelegate *m_delegate;
    PraiseRankingDownloadSequence *m_downloads;
};

} // namespace OV
