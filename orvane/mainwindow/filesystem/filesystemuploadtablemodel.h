#pragma once

#include "orvane/common/filesystemuploader.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QPointer>
#include <QSharedPointer>
#include <QVector>

namespace OV {

struct FSUploadFileResponse;

// Every file the user asked to put on the cloud disk: checked, registered with the service,
// handed to the uploader, one row each (newest on top). One list per process, GUI thread.
class FileSystemUploadTableModel final : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum ErrorCode {
        NoError = 0,
        ReadError = 1,
        IsFolder = 2,
        EmptyFile = 3,
        Over100M = 4,
        PptOver30M = 5,
        NameRejected = 6,
        NameTooLong = 7,
        InvalidCharacter = 8,
        InvalidType = 9,
        NetError = 10,
    };
    enum Action { ActionNone = 0, ActionDelete = 1, ActionRetry = 2 };
    enum Column { BlankColumn = 0, NameColumn, BarColumn, PercentColumn, StatusColumn, ActionColumn, ColumnCount };
    static constexpr int ProgressRole = Qt::UserRole;
    static constexpr int ActionRole = Qt::UserRole + 1;

    static FileSystemUploadTableModel *instance();
    ~FileSystemUploadTableModel() override;

    // targetDir ends with "/"; the cloud path is targetDir followed by the file name.
    void addFile(const QString &targetDir, const QString &localPath);
    void remove(int row);
    void retry(int row);
    bool allFinished() const;

    UploadFileInfoItem *itemAt(int row) const;
    int rowOfNetPath(const QString &netPath) const;
    // True while the file of this row is with the uploader.
    bool isTransferring(const UploadFileInfoItem *item) const;

    static QString errorText(int code);
    // "1.5/3.0MB" at 50 % of a 3 MB file; the waiting text at 0.
    static QString progressText(const UploadFileInfoItem &item);
    // The checks a file passes before it is registered: 0 or the first error code.
    static int checkFile(const QString &localPath, qint64 *size = nullptr);

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    // Rows forgotten at once; for tests that share the one list.
    void clearForTesting();

public slots:
    void updateProgressByLocalPath(const QString &filePath, int ratio);
    void onUploadFileReply(QSharedPointer<OV::FSUploadFileResponse> resp);
    void onUploadFileNetError(const QString &netPath);

signals:
    void allTaskFinished();
    void oneTaskFinished(const OV::UploadFileInfoItem *item);
    void oneTaskRemoved(const QString &fileNetPath);

private:
    FileSystemUploadTableModel();

    void createConnections();
    FileSystemUploader *connectedUploader();
    void resetItem(UploadFileInfoItem *item, const QString &localPath);
    void registerItem(UploadFileInfoItem *item);
    void handleReply(const QString &netPath, const FSUploadFileResponse &resp);
    void startUpload(UploadFileInfoItem *item);
    void setProgress(UploadFileInfoItem *item, int progress);
    void failTransfer(UploadFileInfoItem *item, const char *why);
    void transferEnded(const QString &localPath);
    void signalColumns(int first, int last);
    void onUploaderReinitialised();

    QVector<UploadFileInfoItem *> m_rows;
    // One transfer per local file at a time: the row the uploader is sending it for.
    QHash<QString, UploadFileInfoItem *> m_inFlight;
    // Rows whose transfer waits for another row of the same file.
    QVector<UploadFileInfoItem *> m_pending;
    QPointer<FileSystemUploader> m_uploader;
};

} // namespace OV

Q_DECLARE_METATYPE(const OV::UploadFileInfoItem *)
