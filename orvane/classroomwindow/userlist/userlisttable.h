#pragma once

#include <QItemDelegate>
#include <QPersistentModelIndex>
#include <QTableView>

namespace OV {

class UserListItemModel;

// Paints the roster's cells from the row's record: the name with a role badge, and 20 px
// icons or a dash for the switches; the hovered actionable cell shows its "_hover" icon.
class UserListItemDelegate final : public QItemDelegate
{
    Q_OBJECT
    Q_DISABLE_COPY(UserListItemDelegate)

public:
    static constexpr int kIconSide = 20;
    static constexpr int kDashLength = 16;
    static constexpr QRgb kDashColor = 0xffbdbdbd;
    static constexpr int kNameIndent = 10;
    static constexpr int kBadgeWidth = 26;
    static constexpr int kBadgeHeight = 14;

    explicit UserListItemDelegate(QObject *parent = nullptr);
    ~UserListItemDelegate() override;

    void setModel(UserListItemModel *model) { m_model = model; }
    QModelIndex hoverCell() const { return m_hover; }
    void clearHoverCell() { m_hover = QPersistentModelIndex(); }

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

    // The icon file of a switch cell, or empty where a dash is drawn.
    QString iconFile(const QModelIndex &index, bool hovered) const;
    // Where the role badge of the name cell goes, for a cell rectangle.
    static QRect badgeRect(const QRect &cell);

signals:
    void mouseLeaveIndex(QModelIndex index, QModelIndex old);

private:
    UserListItemModel *m_model = nullptr;
    QPersistentModelIndex m_hover;
};

// The roster's table. Only an operable table (the teacher's or an assistant's) reacts to the
// mouse: clicks become requests, the cursor and the hover icons follow actionable cells.
class UserListTable final : public QTableView
{
    Q_OBJECT
    Q_DISABLE_COPY(UserListTable)

public:
    static constexpr int kNameColumnWidth = 130;
    static constexpr int kRowHeight = 42;
    static constexpr int kHeaderHeight = 35;

    explicit UserListTable(QWidget *parent = nullptr);
    ~UserListTable() override;

    void setItemModel(UserListItemModel *model);
    void setOperable(bool operable);
    bool isOperable() const { return m_operable; }
    UserListItemDelegate *itemDelegate() const { return m_delegate; }

public slots:
    void OnItemClicked(const QModelIndex &index);
    void onMouseLeaveIndex(const QModelIndex &index, const QModelIndex &old);

protected:
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    UserListItemModel *m_model = nullptr;
    UserListItemDelegate *m_delegate = nullptr;
    bool m_operable = false;
};

} // namespace OV
