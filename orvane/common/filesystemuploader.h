#pragma once

#include <QObject>
#include <QString>

#include <string>

namespace OV {

// One file of the upload list.
struct UploadFileInfoItem
{
    QString local_path; // the library reports progress under this path
    QString net_path;   // target folder followed directly by the file name
    QString md5;        // empty until the file is registered
    qint64 file_size = 0;
    int progress = 0;   // 0 to 100
    bool finished = false;
    bool valid = false;
    int error_code = 0; // the upload list's codes; 0 none
};

// The process-wide front to the upload library. It owns the library while it exists, so the
// shutdown sequence frees it explicitly. GUI thread only, except the progress callback.
class FileSystemUploader final : public QObject
{
    Q_OBJECT

public:
    // The instance, initialised for the logged-in user; null while nobody is logged in or the
    // library cannot start. When another user has logged in since, the library is set up
    // again for that user (its transfers of the previous user are dropped).
    static FileSystemUploader *instance();
    static bool exists();
    static void destroyInstance();

    // The folder of the "config" file the library and the cloud-disk environment are read
    // from; the program folder unless set (tests point it at the sandbox's file).
    static void setConfigFolder(const QString &folder);

    bool init();
    // Hands the file to the library; true when the library took it. The outcome arrives as
    // progress reports.
    bool upload(const std::string &uidText, const UploadFileInfoItem &item);
    // True when the library refused (no such transfer); false when it was cancelled.
    bool cancel(const QString &localPath);

    // The library's return of the last upload call (0 accepted).
    int lastUploadResult() const { return m_lastUploadResult; }
    int initialisedUid() const { return m_uid; }

    // "_"-separated file key of a cloud path.
    static QString fileKeyFor(const QString &netPath);

signals:
    void signal_fileUploadProgress(QString file_path, int ration);
    // The library was set up again (another user); transfers under way are gone.
    void reinitialised();

private:
    explicit FileSystemUploader(QObject *parent = nullptr);
    ~FileSystemUploader() override;

    bool m_ready = false;
    int m_uid = 0;
    int m_lastUploadResult = 0;
};

} // namespace OV
