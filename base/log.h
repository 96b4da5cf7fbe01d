#pragma once

#include <QByteArray>
#include <QSharedPointer>
#include <QStringList>
#include <QThread>
#include <QVector>
#include <QPair>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>

class QFile;

namespace OV {

class CrashHandlerPosix;
class LogUploadRecord;

enum LogLevel : int { DEBUG = 0, INFO = 1, WARNING = 2, ERROR = 3 };

// A value from the room or a peer as a log line shows it: a value longer than
// kLogValueMaxBytes is cut at a character boundary and followed by its length, as in
// "{"a":"xyz...(1048576 bytes)".
constexpr int kLogValueMaxBytes = 512;
QString logValueText(const QByteArray &utf8);

// The program's log: one file per run in "<data folder>/log", written by this thread so no
// caller waits for the disk. Also owns the crash handler and the upload records, and starts
// the log uploader program.
class Log final : public QThread
{
    Q_OBJECT

public:
    static Log &instance();

    explicit Log(QObject *parent = nullptr);
    ~Log() override;

    void SetFilePrefix(const QString &prefix);
    // The environment name for the upload records ("PD" and so on).
    void SetEnvName(const QString &envName) { m_envName = envName; }
    // Defaults: "<data folder>/log" and the uploader beside the program. An empty program
    // path skips the start.
    void SetLogFolder(const QString &folder) { m_logFolder = folder; }
    void SetUploaderProgram(const QString &program)
    {
        m_uploaderProgram = program;
        m_uploaderProgramSet = true;
    }
    // How long a crashing thread waits for the GUI thread to record the dump.
    void SetCrashHandOverTimeoutMs(int ms) { m_crashHandOverTimeoutMs = ms; }

    bool Start();
    bool Start(const QStringList &arguments);
    bool OpenLogFile(const QString &folder);
    void CreateConnections();
    bool InitUploadRecord();
    void StartUploadProc();
    void Stop();

    void LogMsg(LogLevel level, const QString &text);
    void LogMsgFormat(LogLevel level, const char *format, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 3, 4)))
#endif
        ;

    static void QtMessageHandler(QtMsgType type, const QMessageLogContext &context,
                                 const QString &message);

    // Runs on the crash handler's watcher thread; `installingThread` says the thread that
    // crashed is the one that started the log (and now waits in the signal handler).
    void OnCrashHandler(const std::string &dumpPath, bool installingThread = false);
    void SetUserInfo(int uid, const QString &phone, const QString &userName);
    void UpdateOrderId(const QString &courseId);
    void SetSynchronous(bool on);

    QString filePath() const { return m_filePath; }
    QString logFolder() const;
    bool isDebugMode() const { return m_debugMode; }
    // A started log in its normal mode drops debug lines: callers may skip formatting them.
    static bool dropsDebugLines();
    bool isSynchronous() const { return m_synchronous.load(); }
    QSharedPointer<LogUploadRecord> uploadRecords() const { return m_uploadRecords; }
    // The most lines that were waiting for the writer at one time since the start.
    int queueHighWaterMark() const;
    // Bytes of lines waiting for the writer. Past the limit a line is dropped, never waited
    // for: the callers are the GUI and network threads. Each run of drops is counted and
    // written as one line where the gap is.
    static constexpr int kDefaultQueueLimitBytes = 8 * 1024 * 1024;
    void SetQueueLimitBytes(int bytes);
    int queuedBytes() const;
    qint64 droppedLineCount() const;

    // A log file rolls over to a new one before it grows past this; the run keeps its
    // newest files only. Each finished file is recorded for upload like the first.
    static constexpr qint64 kDefaultMaxFileBytes = 20 * 1024 * 1024;
    static constexpr int kDefaultKeptFiles = 5;
    void SetFileLimits(qint64 maxFileBytes, int keptFiles);
    // This run's files that still exist, oldest first; the last is the one written now.
    QStringList runFiles() const;

    static QString versionText() { return QStringLiteral("2.0.2.13"); }
    static QString formatLine(LogLevel level, const QString &text);

signals:
    void crashHappened(QString crash_info, QString dump_file_path);

public slots:
    void OnCrashHappened(QString crash_info, QString dump_file_path);

protected:
    void run() override;

private:
    static void crashCallback(const std::string &dumpPath, bool installingThread);
    // Dumps of earlier runs that died before they were recorded.
    void RegisterUnrecordedDumps();
    void writeBytes(const QByteArray &bytes);
    // Writes through m_file, rolling over at the size limit. File lock held.
    void writeLocked(const QByteArray &bytes);
    bool rollLocked();
    // Records and prunes the files the writer has rolled away from (thread of the log).
    void takeRolledFiles();
    QString newFilePath(const QString &folder) const;
    // The line that tells of the lines dropped since the last write, if any. Queue lock held.
    QByteArray takeDropNotice();
    // Writes what is queued on the calling thread; used once the process is going down.
    void drainQueue();

    std::atomic<bool> m_synchronous{false};
    bool m_debugMode = false;
    QFile *m_file = nullptr;
    QString m_filePath;
    QSharedPointer<CrashHandlerPosix> m_crashHandler;
    QSharedPointer<LogUploadRecord> m_uploadRecords;
    QString m_filePrefix;
    bool m_running = false;
    // Lines wait as UTF-8 bytes in one buffer, so a line is no allocation of its own that
    // the writer thread would free. Standard locks, so that thread checkers see them.
    mutable std::mutex m_queueLock;
    std::condition_variable m_queueSignal;
    QByteArray m_pending;
    int m_pendingLines = 0;
    int m_highWaterLines = 0;
    int m_queueLimitBytes = kDefaultQueueLimitBytes;
    int m_droppedSinceWrite = 0;
    qint64 m_droppedLines = 0;
    bool m_writerIdle = false;
    Qt::HANDLE m_creatingThread = nullptr;

    // The writer thread and synchronous callers take turns on the file, and on what
    // follows it: its size, the path being written, the files rolled away from.
    std::mutex m_fileLock;
    qint64 m_fileBytes = 0;
    QString m_writingPath;
    QVector<QPair<QString, QString>> m_rolled;
    bool m_emergencyLine = false;
    std::atomic<qint64> m_maxFileBytes{kDefaultMaxFileBytes};
    int m_keptFiles = kDefaultKeptFiles;
    // Thread of the log only.
    QStringList m_runFiles;
    QString m_envName;
    QString m_logFolder;
    QString m_uploaderProgram;
    bool m_uploaderProgramSet = false;
    bool m_runLogRegistered = false;
    int m_crashHandOverTimeoutMs = 3000;
    ::QtMessageHandler m_previousHandler = nullptr;
};

} // namespace OV
