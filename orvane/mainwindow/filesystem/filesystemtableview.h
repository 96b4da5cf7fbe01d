/*
 * Declares the table that shows one cloud folder, together with the helpers around it. The view
 * holds pointers to its model, header, delegate, drag handler, notice, failure tip and loading
 * view, and hands them out through plain accessors. Clicks inside cells reach the delegate through
 * editorEvent(), and the delegate announces them by signals. Busy cells share one movie, and the
 * delegate records which entries use it. Entries are passed around as raw pointers, so their
 * lifetime is tied to the model's resets.
 */
#pragma once

#include "base/widgets/tabledragdelegate.h"

#include <QFrame>
#include <QHeaderView>
#include <QPointer>
#include <QSet>
#include <QStyledItemDelegate>
#include <QTableView>

class QCheckBox;
class QLabel;
class QPushButton;

namespace OV {

// Only pointers and references to these types appear below, so a forward declaration is enough;
// code that calls into them has to include their own headers.
struct FileItem;
class CommonLoadingView;
class FileSystemHttpHelper;
class FileSystemMovie;
class FileSystemTableModel;
class NetStatusListener;

// Check boxes, busy and error icons and the hovered row's delete button of the cloud table.
class FileSystemTableDelegate final : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit FileSystemTableDelegate(QObject *parent = nullptr);
    ~FileSystemTableDelegate() override;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    // The view passes mouse and key events of a cell here. Returning true tells the view that the
    // event was used up, so it starts no editing of its own for it.
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

    // Stores the flag and nothing more: cells already on screen keep their look until something
    // repaints them.
    void setCheckColumnShown(bool shown) { m_checkColumn = shown; }
    FileSystemMovie *movie() const { return m_movie; }
    // Forgets every busy cell, before a reset deletes the entries they stand for.
    void releaseBusyCells();

    // Static and dependent only on the cell's rectangle, so painting and hit testing can use the
    // same geometry without a delegate instance.
    static QRect checkBoxRect(const QRect &cell);
    static QRect errorIconRect(const QRect &cell);

signals:
    void deleteRowClicked(int row);
    // A QModelIndex is only good until the model changes; a receiver that needs it later must keep
    // a QPersistentModelIndex.
    void rowClicked(QModelIndex index);
    void publicFileClicked();

private:
    // Const because paint() is const, although showing a frame has to be recorded; that is why
    // m_busy is mutable.
    void showBusyAnimation(QPainter *painter, const QRect &cell, const QModelIndex &index) const;
    void hideBusyAnimation(const QModelIndex &index) const;
    // Repaints the visible busy cells with the movie's new frame.
    void updateBusyCells();

    QCheckBox *m_checkBox = nullptr;
    QPushButton *m_errorIcon = nullptr;
    QPushButton *m_deleteIcon = nullptr;
    bool m_checkColumn = true;
    QTableView *m_view = nullptr;
    FileSystemMovie *m_movie = nullptr;
    // The pointers serve as identities only and, being void, can't be dereferenced by accident.
    // One left behind after its entry is deleted could match a new entry at the same address,
    // which would then look busy already.
    mutable QSet<const void *> m_busy; // entries whose busy frame is shown, one use of the movie each
};

// Moves a file by dragging its row onto a folder's row.
class FileSystemTableDragDelegate final : public TableDragDelegate
{
    Q_OBJECT

public:
    explicit FileSystemTableDragDelegate(QAbstractItemView *view);

protected:
    void createDragWidget() override;
    void prepareDragWidget() override;
    void onEnterIndex(const QModelIndex &index) override;
    bool shouldShowDragWidget(const QPoint &pos) override;
    QSize dragIconSize() override { return QSize(22, 22); }
    void dropOnIndex(const QModelIndex &index) override;
    bool canDragIndex(const QModelIndex &index) override;

private:
    FileSystemHttpHelper *m_client = nullptr;
    QLabel *m_icon = nullptr;
    QLabel *m_name = nullptr;
};

// A header view with a real QCheckBox widget, since header sections are painted areas and offer no
// check box of their own to click.
class FileSystemTableHeaderView final : public QHeaderView
{
    Q_OBJECT

public:
    explicit FileSystemTableHeaderView(QWidget *parent = nullptr);
    // Hands out the widget itself, so a caller can both read its state and connect to its signals.
    QCheckBox *checkBox() const { return m_checkBox; }

private:
    QWidget *m_box = nullptr;
    QCheckBox *m_checkBox = nullptr;
};

// The empty-folder or load-failure notice over the table.
class FileSystemTableMsgWidget final : public QFrame
{
    Q_OBJECT

public:
    explicit FileSystemTableMsgWidget(QWidget *parent = nullptr);
    void showMessage(bool failed);
    QString text() const;
    bool isFailure() const { return m_failed; }

private:
    QLabel *m_icon = nullptr;
    QLabel *m_text = nullptr;
    bool m_failed = false;
};

// The dark tip naming why a conversion failed. Plain text only.
class FileSystemToolTip final : public QFrame
{
    Q_OBJECT

public:
    // Takes no parent, unlike the other widgets here, so Qt's parent-child deletion doesn't cover
    // the tip unless a parent is set afterwards.
    FileSystemToolTip();
    void setText(const QString &text);
    QString text() const;

private:
    QLabel *m_msg = nullptr;
};

// The table of the current cloud folder; always the shared folder model.
class FileSystemTableView final : public QTableView
{
    Q_OBJECT

public:
    explicit FileSystemTableView(QWidget *parent = nullptr);
    ~FileSystemTableView() override;

    bool cdDir(const QString &path, bool isPublic);
    void cdFromTrace(const QString &path);
    void refresh();
    // The result points at an entry and is no copy. A reset deletes the entries, so don't keep the
    // pointer across one; the same goes for the list from checkedItems().
    FileItem *itemAt(int row) const;
    void checkedItems(QVector<FileItem *> &out) const;
    void setFilter(const QString &text);
    bool isPublic() const;
    int rowCount() const;
    QString currentPath() const;
    void setCheckColumnHidden(bool hidden);
    void setNameElideWidth(int width);
    void setColumnResizeMode(int column, QHeaderView::ResizeMode mode);
    void setMessageGeometry(const QRect &rect);
    void updateItem(const FileItem &item);
    void setModel(QAbstractItemModel *model) override;

    FileSystemTableModel *fileModel() const { return m_model; }
    FileSystemTableHeaderView *header() const { return m_header; }
    FileSystemTableDelegate *delegate() const { return m_delegate; }
    FileSystemTableMsgWidget *messageWidget() const { return m_message; }
    FileSystemToolTip *failureTip() const { return m_tip; }
    CommonLoadingView *loadingView() const { return m_loading; }
    NetStatusListener *recoveryListener() const { return m_recovery; }
    FileSystemTableDragDelegate *dragDelegate() const { return m_drag; }
    // The delete button of a row, empty for a public row.
    QRect deleteButtonRect(int row) const;

signals:
    void currentDirChanged(const QString &curdir, bool bPublic);
    void selectedCountChanged(int count);
    void signalModelReset();
    void mouseMove(QPoint p);
    void deleteKeyPressed();
    // This signal and rowClicked() have the same parameters as the delegate's signals of those
    // names, so each pair can be connected signal to signal.
    void deleteRowClicked(int row);
    void rowClicked(QModelIndex index);

public slots:
    void slotCheckAll(bool state);
    void slotShowToolTip(const QModelIndex &index);
    void slotDataChanged();
    void slotDoubleClickItem(const QModelIndex &index);
    void slotCurrentDirChanged();
    void slotNetError();
    void onPublicFileCheckBoxClicked();

protected slots:
    // Overrides the virtual slot that QAbstractItemView connects to its model's dataChanged
    // signal. The default for roles is repeated because C++ takes default arguments from the
    // static type of the caller's pointer, not from the overridden method.
    void dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                     const QVector<int> &roles = QVector<int>()) override;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    // Mouse moves stop arriving once the pointer is outside, so leaving the view is an event of
    // its own.
    void leaveEvent(QEvent *event) override;

private:
    void updateHover(const QPoint &pos);
    void updateMessage(bool failed);
    void showFailureTip(const QModelIndex &index);
    void uncheckAllBox();

    FileSystemTableModel *m_model = nullptr;
    FileSystemTableHeaderView *m_header = nullptr;
    FileSystemTableDelegate *m_delegate = nullptr;
    FileSystemToolTip *m_tip = nullptr;
    FileSystemTableMsgWidget *m_message = nullptr;
    // Starts as a null rectangle, which isNull() tells apart from a geometry that has been set.
    QRect m_messageRect;
    NetStatusListener *m_recovery = nullptr;
    FileSystemTableDragDelegate *m_drag = nullptr;
    CommonLoadingView *m_loading = nullptr;
};

} // namespace OV
