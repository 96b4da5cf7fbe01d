/*
 * Declares the upload list in three layers: a window, the table view inside it and the delegate
 * that paints its cells. Clicks travel up from the delegate as row numbers, while files enter
 * through the window's slots; both end at the one shared model.
 */
#pragma once

#include "base/widgets/shadowdlg.h"

#include <QProgressBar>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableView>

namespace OV {

class CommonTitleBar;

// Paints the progress bar and the action button of the upload list from two template
// widgets that are never shown.
class FileSystemUploadTableDelegate final : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit FileSystemUploadTableDelegate(QObject *parent = nullptr);
    ~FileSystemUploadTableDelegate() override;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

    // Fixed offsets from the cell's top left, meant for the view's rows of 50 pixels. The second
    // row's bar cell starts at (210, 50), which gives a bar at (210, 69), 140 by 6.
    static QRect barRect(const QRect &cell) { return QRect(cell.left(), cell.top() + 19, 140, 6); }
    static QRect buttonRect(const QRect &cell) { return QRect(cell.left(), cell.top() + 15, 24, 17); }

signals:
    void signalDeleteBtnClicked(int row);
    void signalRetryBtnClicked(int row);

private:
    // Held by value, so the delegate needs a running QApplication and the GUI thread, as any
    // QWidget does.
    QProgressBar m_bar;
    QPushButton m_button;
};

class FileSystemUploadTableView final : public QTableView
{
    Q_OBJECT

public:
    explicit FileSystemUploadTableView(QWidget *parent = nullptr);
    FileSystemUploadTableDelegate *delegate() const { return m_delegate; }

private:
    FileSystemUploadTableDelegate *m_delegate = nullptr;
};

// The upload list window; closes itself once every file is done.
class FileSystemUploadWidget : public ShadowDlg
{
    Q_OBJECT

public:
    explicit FileSystemUploadWidget(QWidget *parent = nullptr);
    ~FileSystemUploadWidget() override;

    FileSystemUploadTableView *tableView() const { return m_view; }

public slots:
    virtual void addFile(const QString &targetDir, const QString &localPath);
    virtual void addFiles(const QString &targetDir, const QStringList &localPaths);
    void slotAllTaskFinished();

private:
    FileSystemUploadTableView *m_view = nullptr;

    Q_DISABLE_COPY(FileSystemUploadWidget)
};

} // namespace OV
