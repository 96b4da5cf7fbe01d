#pragma once

#include "orvane/mainwindow/filesystem/filesystemnotifier.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QSharedPointer>
#include <QVector>

namespace OV {

struct FileItem;
struct FSCDResponse;
class FileSystemHttpHelper;

// One cloud folder at a time: every entry of the folder, of which the names that pass the
// filter are the rows. Follows the conversion pushes of the entries it lists. GUI thread.
class FileSystemTableModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Role {
        CheckedRole = Qt::UserRole,  // column 0: the check mark; column 1: a folder
        NameElidedRole = 257,
        TransStatusRole = 258,
        UploadStatusRole = 259,
        TransResultCodeRole = 260,
        PublicRole = 261,
        IconRole = 456,
        NameRole = 457,
        DropTargetRole = 458,
    };
    enum Column { CheckColumn = 0, NameColumn, StateColumn, Spare1Column, SizeColumn, TimeColumn, Spare2Column,
                  ColumnCount };

    explicit FileSystemTableModel(QObject *parent = nullptr);
    ~FileSystemTableModel() override;

    // False without a request for an empty path.
    bool cd(const QString &path, bool isPublic);
    // As cd; "/" is always the personal root.
    bool cdPath(const QString &path, bool isPublic);
    bool cdRow(const QModelIndex &index);
    void cdRoot();

    void setFilter(const QString &text);
    QString filterText() const { return m_filter; }
    QString currentPath() const { return m_currentPath; }
    bool isPublic() const { return m_currentPublic; }
    void setNameElideWidth(int width);

    FileItem *itemAt(int row) const;
    int checkedCount() const;
    void checkedItems(QVector<FileItem *> &out) const;
    int checkableCount() const;
    void setAllChecked(bool checked);
    // Every entry of the folder, filtered or not.
    const QVector<FileItem *> &allItems() const { return m_all; }

    // Sorts the rows in the listing order without a signal; the view announces it.
    void sort();
    void sort(int column, Qt::SortOrder order) override;
    void updateItem(const FileItem &item);

    int hoveredRow = -1;

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    FileSystemHttpHelper *client() const { return m_client; }
    FileSystemNotifier *notifier() const { return m_notifier; }

    // The kind icon of an entry, 22 × 22.
    static QPixmap iconFor(const FileItem &item);
    // The roles a conversion or upload status push changes.
    static const QVector<int> &statusRoles();

signals:
    void pathChanged(const QString &curPath, bool bPublic);
    void netError();
    void beginCdDir();
    void filterChanged(const QString &text);

public slots:
    void slotCdReply(QSharedPointer<OV::FSCDResponse> resp);
    void slotCDNetError(int code, const QString &msg);
    void slotFileStatusUpdated(const OV::FileStatusInfo &info);

private:
    void clearAll();
    void applyFilter();
    QString displayName(const FileItem &item) const;
    FileItem *findByPath(const QString &path);

    QString m_currentPath;
    bool m_currentPublic = false;
    QVector<FileItem *> m_all;
    QVector<FileItem *> m_rows;
    QString m_filter;
    int m_nameElideWidth = 230;
    QHash<QString, FileItem *> m_byPath;                  // built on the first status push
    mutable QHash<const FileItem *, QString> m_elidedNames; // names elided to m_nameElideWidth
    FileSystemHttpHelper *m_client = nullptr;
    FileSystemNotifier *m_notifier = nullptr;
};

// The cloud disk page's model, one per process.
class GlobalFileSystemModel final : public FileSystemTableModel
{
    Q_OBJECT

public:
    static GlobalFileSystemModel *instance();

private:
    using FileSystemTableModel::FileSystemTableModel;
};

} // namespace OV
