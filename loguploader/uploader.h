#pragma once

#include "base/loguploadrecord.h"
#include "loguploader/uploadlibrary.h"

#include <QDate>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

#include <memory>

class QTimer;

namespace OV {

class FolderFiles;

// Hands the diagnostic files recorded in the upload table to the upload library, one offer
// per file at a time, and removes their rows once they are uploaded.
class Uploader final : public QObject
{
    Q_OBJECT

public:
    struct Options
    {
        QString databasePath;     // empty: the shared table in the data folder
        QString dataDir;          // the library's own folder
        QString configDir;        // where the library finds its "config" file
        int passIntervalMs = 5000;
        // A row whose upload failed this many times, or that is older than maxAgeSecs, is
        // dropped; its file stays on disk.
        int maxFailures = 10;
        qint64 maxAgeSecs = 14 * 24 * 3600;
        // Longest wait, in passes, before a failed file is offered again.
        int maxBackoffPasses = 8;
        // Passes that may fail to open the table (locked or corrupt) before the program ends.
        int maxOpenFailures = 10;
    };

    Uploader(UploadLibrary *library, const Options &options, QObject *parent = nullptr);
    ~Uploader() override;

    bool init();
    int uploadRecord(const LogUploadRecord::UploadRecord &record);
    void quitIfDone();

    static FerryboxHeaders headersFor(const LogUploadRecord::UploadRecord &record, const QDate &today);
    // As above, with the day already written as yyyyMMdd.
    static FerryboxHeaders headersFor(const LogUploadRecord::UploadRecord &record, const QString &todayText);
    static QString dayText(const QDate &day);
    static void fillHeaders(const LogUploadRecord::UploadRecord &record, const QString &todayText,
                            FerryboxHeaders &headers);
    static void uploadProgressCallback(const char *file, int percent, void *userData);

    // Options from the environment (OV_LOGUPLOADER_PASS_MS, _MAX_FAILURES, _MAX_AGE_S).
    static Options optionsFromEnvironment(const QString &dataDir, const QString &configDir);

    int passes() const { return m_passes; }
    bool inFlight(const QString &filePath) const { return m_inFlight.contains(filePath); }

signals:
    void uploadProgressChanged(const QString &file_path, int ratio);
    // The main program is gone and no row is left.
    void finished();

public slots:
    void OnUploadProgress(const QString &file_path, int ratio);
    void OnUploadFileTimer();

private:
    struct Failure
    {
        int count = 0;
        int retryPass = 0;
    };

    // Offers a file known to exist.
    int offerFile(const LogUploadRecord::UploadRecord &record);
    void finishRow(const QString &filePath);
    void noteFailure(const QString &filePath);
    bool tooOld(const LogUploadRecord::UploadRecord &record) const;
    void dropRow(const QString &filePath, const char *why);

    UploadLibrary *m_library;
    Options m_options;
    LogUploadRecord m_store;
    QTimer *m_timer = nullptr;
    bool m_libraryReady = false;
    bool m_finished = false;
    bool m_inPass = false;
    int m_passes = 0;
    int m_openFailures = 0;
    // The date and time of the running pass, read once for all its rows.
    QString m_todayText;
    qint64 m_passTime = 0;
    QSet<QString> m_inFlight;
    // Uploaded files whose row could not be deleted yet (a busy table).
    QSet<QString> m_uploaded;
    QHash<QString, Failure> m_failures;
    std::unique_ptr<FolderFiles> m_files;
    FerryboxHeaders m_headers;
};

} // namespace OV
