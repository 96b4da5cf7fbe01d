#pragma once

#include <QFrame>
#include <QStringList>
#include <QVector>

class QHBoxLayout;
class QLabel;
class QMimeData;
class QPushButton;

namespace OV {

struct FileItem;
struct UploadFileInfoItem;
class CustomEditBox;
class FileSystemHttpHelper;
class FileSystemTableView;
class FileSystemUploadWidget;

// Upload, new folder, delete, search and refresh above the cloud table.
class FileSystemOptionWidget final : public QFrame
{
    Q_OBJECT

public:
    explicit FileSystemOptionWidget(QWidget *parent = nullptr);

    void setNewEnabled(bool enabled);
    void setDeleteEnabled(bool enabled);
    void setReadOnly();
    void setWritable();
    void clearSearch();
    void relayout();
    bool eventFilter(QObject *watched, QEvent *event) override;

    QPushButton *uploadButton() const { return m_upload; }
    QPushButton *newButton() const { return m_new; }
    QPushButton *deleteButton() const { return m_delete; }
    QPushButton *refreshButton() const { return m_refresh; }
    CustomEditBox *searchBox() const { return m_search; }

private:
    QHBoxLayout *m_layout = nullptr;
    QPushButton *m_upload = nullptr;
    QPushButton *m_new = nullptr;
    QPushButton *m_delete = nullptr;
    CustomEditBox *m_search = nullptr;
    QPushButton *m_refresh = nullptr;
};

// The current folder as crumbs, and the count of entries.
class FileSystemTraceWidget final : public QFrame
{
    Q_OBJECT

public:
    explicit FileSystemTraceWidget(QWidget *parent = nullptr);

    void setFileCount(int count);
    void setSelectedCount(int count);
    QString countText() const;
    QString path() const { return m_path; }
    // The crumb buttons, the root first.
    QVector<QPushButton *> crumbs() const;

public slots:
    void setPath(const QString &path);

signals:
    void pathChanged(const QString &path);

private:
    void rebuild();

    QString m_path;
    QStringList m_parts;
    QHBoxLayout *m_crumbLayout = nullptr;
    QLabel *m_count = nullptr;
};

// The cloud disk page: option bar, crumbs and the table of the shared folder model.
class FileSystemWidget final : public QFrame
{
    Q_OBJECT

public:
    explicit FileSystemWidget(QWidget *parent = nullptr);
    ~FileSystemWidget() override;

    void relayoutOptionBar();
    void setColumnWidths(const QVector<int> &widths);

    FileSystemOptionWidget *optionBar() const { return m_option; }
    FileSystemTraceWidget *trace() const { return m_trace; }
    FileSystemTableView *tableView() const { return m_view; }
    FileSystemUploadWidget *uploadWidget() const { return m_upload; }

    // What a drop hands over: the local files of a "text/uri-list"; true when taken.
    bool dropMimeData(const QMimeData *mime);

    // Files dropped at most at once; more are refused with a log line.
    static constexpr int kMaxDroppedFiles = 100;
    // Folder names the new-folder dialog takes: CJK ideographs, ASCII letters and digits.
    static const QString newFolderNamePattern;

public slots:
    void slotCurrentDirChanged(const QString &curdir, bool bPublic);
    void slotUpload();
    void slotUploadFinished();
    void slotCreateNew(const QString &newDirName);
    void slotCreateNewBtnClicked();
    void slotDeleteSelectedFiles();
    void slotDeleteRow(int row);
    void slotSelectedCountChanged(int count);
    void slotFilterChanged(const QString &filter);
    void onModelFilterChanged(const QString &text);

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void initUi();
    void createConnections();
    void confirmDelete(const QVector<QPair<QString, bool>> &targets);
    void deletionAnswered(bool failed);
    QRect maskRect() const;

    FileSystemOptionWidget *m_option = nullptr;
    FileSystemTraceWidget *m_trace = nullptr;
    FileSystemTableView *m_view = nullptr;
    FileSystemHttpHelper *m_client = nullptr;
    FileSystemUploadWidget *m_upload = nullptr;
    // The running deletion batch: answers still awaited and failures so far.
    int m_deletesPending = 0;
    int m_deleteFailures = 0;
};

} // namespace OV
