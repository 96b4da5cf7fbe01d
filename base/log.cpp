#include "base/log.h"

#include "base/crashhandler.h"
#include "base/loguploadrecord.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSemaphore>
#include <QSet>
#include <QStandardPaths>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>

namespace OV {

namespace {

std::atomic<Log *> g_active{nullptr};
// Set while this log's message handler is installed (never in debug mode).
std::atomic<bool> g_dropsDebug{false};

// The writer gathers what comes within this time, or this many bytes, into one write.
constexpr std::chrono::milliseconds kGatherTime{20};
constexpr int kBatchBytes = 64 * 1024;

// A batch is full sooner under a small queue limit, so the writer does not gather while
// lines are being dropped.
int batchFullBytes(int queueLimitBytes)
{
    return std::min(kBatchBytes, queueLimitBytes / 2);
}

// Local time as text is the dearest part of a line: made once per second and thread.
struct StampCache
{
    qint64 second = -1;
    QString prefix;
    QByteArray prefixBytes;
};

const StampCache &stampFor(qint64 ms)
{
    thread_local StampCache cache;
    const qint64 second = ms / 1000;
    if (second != cache.second) {
        cache.second = second;
        cache.prefix = QDateTime::fromSecsSinceEpoch(second).toString(
            QStringLiteral("yyyy-MM-dd hh:mm:ss."));
        cache.prefixBytes = cache.prefix.toUtf8();
    }
    return cache;
}

// A lock with a time limit made of try_lock: the timed locks of the standard library end in
// pthread_mutex_clocklock, which ThreadSanitizer does not see.
bool lockWithin(std::mutex &mutex, int ms)
{
    for (int waited = 0; !mutex.try_lock(); ++waited) {
        if (waited >= ms)
            return false;
        QThread::msleep(1);
    }
    return true;
}

// UTF-8 of the text at the end of out; plain ASCII without an allocation.
void appendUtf8(QByteArray &out, const QString &text)
{
    const int start = out.size();
    out.resize(start + text.size());
    char *p = out.data() + start;
    const QChar *c = text.constData();
    for (int i = 0, n = text.size(); i < n; ++i) {
        const ushort u = c[i].unicode();
        if (u >= 0x80) {
            out.resize(start + i);
            out.append(QStringView(c + i, n - i).toUtf8());
            return;
        }
        p[i] = char(u);
    }
}

QString threadIdText()
{
    return QString::number(reinterpret_cast<quintptr>(QThread::currentThreadId()));
}

const char *levelTag(LogLevel level)
{
    switch (level) {
    case DEBUG: return "[DEBUG]";
    case INFO: return "[INFO]";
    case WARNING: return "[WARNING]";
    case ERROR: return "[ERROR]";
    }
    return "";
}

} // namespace

QString logValueText(const QByteArray &utf8)
{
    if (utf8.size() <= kLogValueMaxBytes)
        return QString::fromUtf8(utf8);
    int cut = kLogValueMaxBytes;
    while (cut > 0 && (uchar(utf8.at(cut)) & 0xC0) == 0x80)
        --cut;
    return QString::fromUtf8(utf8.constData(), cut) + QStringLiteral("...(%1 bytes)").arg(utf8.size());
}

Log &Log::instance()
{
    static Log log;
    return log;
}

Log::Log(QObject *parent)
    : QThread(parent)
{
}

Log::~Log()
{
    Stop();
    Log *self = this;
    g_active.compare_exchange_strong(self, nullptr);
    m_crashHandler.reset();
    m_uploadRecords.reset();
}

void Log::SetFilePrefix(const QString &prefix)
{
    m_filePrefix = prefix;
    if (m_uploadRecords)
        m_uploadRecords->SetKey(prefix);
}

QString Log::logFolder() const
{
    if (!m_logFolder.isEmpty())
        return m_logFolder;
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
           + QStringLiteral("/log");
}

bool Log::Start()
{
    return Start(QCoreApplication::arguments());
}

bool Log::Start(const QStringList &arguments)
{
    if (m_crashHandler)
        return true; // started already
    const QString folder = logFolder();
    // Dumps and the upload database live here too, also when no log file is written.
    QDir().mkpath(folder);
    g_active = this;
    if (arguments.contains(QStringLiteral("-debug"))) {
        m_debugMode = true;
    } else {
        OpenLogFile(folder);
        {
            std::lock_guard<std::mutex> locker(m_queueLock);
            m_running = true;
        }
        start();
        m_previousHandler = qInstallMessageHandler(&Log::QtMessageHandler);
        g_dropsDebug.store(true);
    }
    CreateConnections();

    m_crashHandler = QSharedPointer<CrashHandlerPosix>::create();
    m_crashHandler->Install(folder.toStdString(), &Log::crashCallback);
    m_crashHandler->SetCallbackTimeoutMs(m_crashHandOverTimeoutMs + 1000);
    {
        std::lock_guard<std::mutex> locker(m_fileLock);
        m_emergencyLine = m_file != nullptr;
        if (m_file)
            CrashHandlerPosix::SetEmergencyFd(m_file->handle());
    }

    InitUploadRecord();
    StartUploadProc();
    return true;
}

QString Log::newFilePath(const QString &folder) const
{
    const QString stamp =
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy_MM_dd_hh_mm_ss_zzz"));
    QString path = folder + QLatin1Char('/') + m_filePrefix + QLatin1Char('_') + stamp
                   + QStringLiteral(".txt");
    // Two files in the same millisecond must not share (and empty) one file.
    for (int n = 1; QFile::exists(path); ++n) {
        path = folder + QLatin1Char('/') + m_filePrefix + QLatin1Char('_') + stamp
               + QLatin1Char('_') + QString::number(n) + QStringLiteral(".txt");
    }
    return path;
}

bool Log::OpenLogFile(const QString &folder)
{
    if (!QDir().mkpath(folder))
        return false;
    const QString path = newFilePath(folder);
    // No parent: a rolled file is made on the writer thread.
    auto *file = new QFile(path);
    // Batches arrive whole: a buffer of QFile's own would only copy them once more.
    if (!file->open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        delete file;
        return false;
    }
    std::lock_guard<std::mutex> locker(m_fileLock);
    m_file = file;
    m_fileBytes = 0;
    m_writingPath = path;
    m_filePath = path;
    m_runFiles = QStringList{path};
    return true;
}

void Log::CreateConnections()
{
    m_creatingThread = QThread::currentThreadId();
    qCritical().noquote() << "CreateConnections QThread::currentThreadId()  " + threadIdText();
    // Queued, not blocking: a blocking call from the GUI thread to itself never returns, and
    // the crash path waits with a time limit of its own.
    connect(this, &Log::crashHappened, this, &Log::OnCrashHappened, Qt::QueuedConnection);
}

bool Log::InitUploadRecord()
{
    m_uploadRecords = QSharedPointer<LogUploadRecord>::create(
        logFolder() + QStringLiteral("/upload_info"));
    m_uploadRecords->SetKey(m_filePrefix);
    m_uploadRecords->SetEnvName(m_envName);
    m_uploadRecords->SetVersion(versionText());
    if (!m_uploadRecords->Init())
        return false;
    m_uploadRecords->MarkAllUploadable();
    RegisterUnrecordedDumps();
    return true;
}

void Log::RegisterUnrecordedDumps()
{
    QVector<LogUploadRecord::UploadRecord> rows;
    m_uploadRecords->GetAllRecords(rows);
    QSet<QString> known;
    for (const auto &row : rows)
        known.insert(QFileInfo(row.filePath).fileName());
    const QString folder = logFolder();
    const QStringList dumps =
        QDir(folder).entryList({QStringLiteral("*.dmp")}, QDir::Files, QDir::Name);
    for (const QString &name : dumps) {
        if (known.contains(name))
            continue;
        const QString path = folder + QLatin1Char('/') + name;
        if (m_uploadRecords->AddFileRecord(path, LogUploadRecord::CrashDump, 1))
            qInfo().noquote() << "Crash dump of an earlier run registered: " + path;
    }
}

void Log::StartUploadProc()
{
    QString program = m_uploaderProgram;
    if (program.isEmpty() && !m_uploaderProgramSet) {
        program = QDir::toNativeSeparators(QCoreApplication::applicationDirPath()
                                           + QDir::separator()
                                           + QStringLiteral("mervik_classroom_loguploader"));
    }
    if (!program.isEmpty() && QProcess::startDetached(program, QStringList()))
        qInfo() << "Start log process succeed";
    else
        qCritical() << "Start log process failed";
}

void Log::Stop()
{
    if (m_running) {
        g_dropsDebug.store(false);
        qInstallMessageHandler(m_previousHandler);
    }
    bool wasRunning = false;
    {
        std::lock_guard<std::mutex> locker(m_queueLock);
        wasRunning = m_running;
        m_running = false;
    }
    m_queueSignal.notify_all();
    if (wasRunning)
        wait();
    {
        std::lock_guard<std::mutex> locker(m_fileLock);
        if (m_emergencyLine)
            CrashHandlerPosix::SetEmergencyFd(-1);
        m_emergencyLine = false;
        if (m_file) {
            m_file->close();
            delete m_file;
            m_file = nullptr;
        }
    }
    takeRolledFiles();
    if (m_uploadRecords && m_uploadRecords->isOpen()) {
        if (!m_filePath.isEmpty() && m_runLogRegistered)
            m_uploadRecords->UpdateRecordFlag(m_filePath, 1);
        m_uploadRecords->Close();
    }
}

QString Log::formatLine(LogLevel level, const QString &text)
{
    const qint64 ms = QDateTime::currentMSecsSinceEpoch();
    const StampCache &cache = stampFor(ms);
    const int milli = int(ms % 1000);
    const QChar digits[3] = {QChar('0' + milli / 100), QChar('0' + milli / 10 % 10),
                             QChar('0' + milli % 10)};
    return cache.prefix + QStringView(digits, 3) + QLatin1String(levelTag(level))
           + QLatin1Char(':') + text + QLatin1String("\r\n");
}

void Log::LogMsg(LogLevel level, const QString &text)
{
    if (m_debugMode) {
        qDebug().noquote() << formatLine(level, text);
        return;
    }
    if (level <= DEBUG)
        return;
    // The same bytes as formatLine(), written straight into the queue.
    const qint64 ms = QDateTime::currentMSecsSinceEpoch();
    const StampCache &stamp = stampFor(ms);
    const int milli = int(ms % 1000);
    const char digits[3] = {char('0' + milli / 100), char('0' + milli / 10 % 10),
                            char('0' + milli % 10)};
    const char *tag = levelTag(level);
    if (m_synchronous.load()) {
        QByteArray line = stamp.prefixBytes;
        line.append(digits, 3).append(tag).append(':');
        appendUtf8(line, text);
        line.append("\r\n", 2);
        writeBytes(line);
        return;
    }
    // UTF-8 takes one to three bytes per UTF-16 unit.
    const qint64 fixedBytes = qint64(stamp.prefixBytes.size()) + 3 + qint64(std::strlen(tag)) + 1 + 2;
    const qint64 leastBytes = fixedBytes + text.size();
    const qint64 mostBytes = fixedBytes + 3 * qint64(text.size());
    bool wake = false;
    {
        std::lock_guard<std::mutex> locker(m_queueLock);
        const int before = m_pending.size();
        const qint64 room = qint64(m_queueLimitBytes) - before;
        if (mostBytes <= room) {
            m_pending.append(stamp.prefixBytes).append(digits, 3).append(tag).append(':');
            appendUtf8(m_pending, text);
            m_pending.append("\r\n", 2);
        } else {
            // Near the limit: measure the line exactly before taking it.
            QByteArray line;
            if (leastBytes <= room) {
                line = stamp.prefixBytes;
                line.append(digits, 3).append(tag).append(':');
                appendUtf8(line, text);
                line.append("\r\n", 2);
            }
            if (!line.isEmpty() && line.size() <= room) {
                m_pending.append(line);
            } else {
                ++m_droppedSinceWrite;
                ++m_droppedLines;
                // An idle writer with nothing queued still has the drop to tell.
                wake = m_writerIdle && before == 0 && m_droppedSinceWrite == 1;
            }
        }
        if (m_pending.size() > before) {
            m_highWaterLines = std::max(m_highWaterLines, ++m_pendingLines);
            // An idle writer wakes for the first line; a gathering one once a batch is full.
            const int full = batchFullBytes(m_queueLimitBytes);
            wake = m_writerIdle && (before == 0 || (before < full && m_pending.size() >= full));
        }
    }
    if (wake)
        m_queueSignal.notify_one();
}

bool Log::dropsDebugLines()
{
    return g_dropsDebug.load(std::memory_order_relaxed);
}

int Log::queueHighWaterMark() const
{
    std::lock_guard<std::mutex> locker(m_queueLock);
    return m_highWaterLines;
}

void Log::SetQueueLimitBytes(int bytes)
{
    std::lock_guard<std::mutex> locker(m_queueLock);
    m_queueLimitBytes = std::max(0, bytes);
}

int Log::queuedBytes() const
{
    std::lock_guard<std::mutex> locker(m_queueLock);
    return m_pending.size();
}

qint64 Log::droppedLineCount() const
{
    std::lock_guard<std::mutex> locker(m_queueLock);
    return m_droppedLines;
}

QByteArray Log::takeDropNotice()
{
    if (m_droppedSinceWrite == 0)
        return QByteArray();
    const QString text = QStringLiteral("Log queue full: %1 lines dropped (%2 since the start)")
                             .arg(m_droppedSinceWrite)
                             .arg(m_droppedLines);
    m_droppedSinceWrite = 0;
    return formatLine(WARNING, text).toUtf8();
}

void Log::LogMsgFormat(LogLevel level, const char *format, ...)
{
    char buffer[4096];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    LogMsg(level, QString::fromUtf8(buffer));
}

void Log::QtMessageHandler(QtMsgType type, const QMessageLogContext &context,
                           const QString &message)
{
    Log *log = g_active.load();
    // The handler is installed only outside debug mode, where LogMsg drops debug lines: they
    // are not worth building the line for.
    if (!log || type == QtDebugMsg)
        return;
    LogLevel level;
    switch (type) {
    case QtDebugMsg: level = DEBUG; break;
    case QtInfoMsg: level = INFO; break;
    case QtWarningMsg: level = WARNING; break;
    case QtCriticalMsg: level = ERROR; break;
    case QtFatalMsg:
        // Qt aborts right after this returns: the line must be on disk first.
        level = ERROR;
        log->SetSynchronous(true);
        break;
    default:
        return;
    }
    const QString text = QLatin1String("File:(") + QString::fromUtf8(context.file ? context.file : "")
                         + QLatin1String(") Line:(") + QString::number(context.line)
                         + QLatin1String(")  ") + message;
    log->LogMsg(level, text);
}

void Log::run()
{
    prepareThreadForCrashReports();
    // Two buffers that keep their storage: the callers fill one while this writes the other.
    QByteArray batch;
    batch.reserve(2 * kBatchBytes);
    {
        std::lock_guard<std::mutex> locker(m_queueLock);
        m_pending.reserve(2 * kBatchBytes);
    }
    for (;;) {
        bool stopping = false;
        {
            std::unique_lock<std::mutex> locker(m_queueLock);
            m_writerIdle = true;
            m_queueSignal.wait(locker, [this] {
                return !m_pending.isEmpty() || m_droppedSinceWrite > 0 || !m_running;
            });
            // A flush per line would cost a write call each: lines that follow within a
            // moment go into the same write.
            if (m_running && m_pending.size() < batchFullBytes(m_queueLimitBytes))
                m_queueSignal.wait_for(locker, kGatherTime, [this] {
                    return m_pending.size() >= batchFullBytes(m_queueLimitBytes) || !m_running;
                });
            m_writerIdle = false;
            batch.swap(m_pending);
            m_pendingLines = 0;
            // After the lines kept, before the ones that come next: where the gap is.
            batch.append(takeDropNotice());
            stopping = !m_running;
        }
        writeBytes(batch);
        if (batch.capacity() > 4 * kBatchBytes) {
            // A flood grew the buffer; it need not stay that large.
            batch = QByteArray();
            batch.reserve(2 * kBatchBytes);
        }
        batch.resize(0);
        if (stopping)
            return;
    }
}

void Log::writeBytes(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return;
    std::lock_guard<std::mutex> locker(m_fileLock);
    writeLocked(bytes);
}

void Log::writeLocked(const QByteArray &bytes)
{
    const qint64 limit = m_maxFileBytes.load();
    const char *data = bytes.constData();
    qint64 left = bytes.size();
    while (m_file && left > 0) {
        const qint64 room = limit - m_fileBytes;
        if (left <= room) {
            m_fileBytes += std::max<qint64>(0, m_file->write(data, left));
            return;
        }
        // As many whole lines as still fit, then a new file for the rest.
        qint64 take = 0;
        for (qint64 i = std::min(room, left); i >= 2; --i) {
            if (data[i - 2] == '\r' && data[i - 1] == '\n') {
                take = i;
                break;
            }
        }
        if (take == 0 && m_fileBytes == 0) {
            // One line longer than a whole file: its start, ended as a line.
            take = std::min(left, std::max<qint64>(limit - 2, 0));
            m_fileBytes += std::max<qint64>(0, m_file->write(data, take));
            m_fileBytes += std::max<qint64>(0, m_file->write("\r\n", 2));
            const char *end = static_cast<const char *>(std::memchr(data + take, '\n', size_t(left - take)));
            take = end ? end - data + 1 : left;
        } else if (take > 0) {
            m_fileBytes += std::max<qint64>(0, m_file->write(data, take));
        }
        data += take;
        left -= take;
        if (left > 0 && !rollLocked())
            return;
    }
}

bool Log::rollLocked()
{
    const QString folder = QFileInfo(m_writingPath).path();
    const QString path = newFilePath(folder);
    auto *next = new QFile(path);
    if (!next->open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        // Keep writing where we were rather than lose the lines.
        delete next;
        m_maxFileBytes = std::numeric_limits<qint64>::max();
        return true;
    }
    if (m_emergencyLine)
        CrashHandlerPosix::SetEmergencyFd(next->handle());
    m_file->close();
    delete m_file;
    m_file = next;
    m_fileBytes = 0;
    m_rolled.append(qMakePair(m_writingPath, path));
    m_writingPath = path;
    // The upload records belong to the thread that made the log.
    QMetaObject::invokeMethod(this, &Log::takeRolledFiles, Qt::QueuedConnection);
    return true;
}

void Log::takeRolledFiles()
{
    QVector<QPair<QString, QString>> rolled;
    {
        std::lock_guard<std::mutex> locker(m_fileLock);
        rolled.swap(m_rolled);
    }
    for (const auto &roll : qAsConst(rolled)) {
        m_filePath = roll.second;
        m_runFiles.append(roll.second);
        if (m_runLogRegistered && m_uploadRecords && m_uploadRecords->isOpen()) {
            // The finished file may go now; the new one waits, as the first one did.
            m_uploadRecords->UpdateRecordFlag(roll.first, 1);
            m_uploadRecords->AddFileRecord(roll.second, LogUploadRecord::RunLog, 0);
        }
    }
    while (m_runFiles.size() > m_keptFiles) {
        const QString oldest = m_runFiles.takeFirst();
        QFile::remove(oldest);
        if (m_runLogRegistered && m_uploadRecords && m_uploadRecords->isOpen())
            m_uploadRecords->DeleteRecord(oldest);
    }
}

void Log::SetFileLimits(qint64 maxFileBytes, int keptFiles)
{
    m_maxFileBytes = std::max<qint64>(maxFileBytes, 64);
    m_keptFiles = std::max(keptFiles, 1);
}

QStringList Log::runFiles() const
{
    return m_runFiles;
}

void Log::drainQueue()
{
    // Time-limited: the crashing thread may itself hold a lock.
    QByteArray batch;
    if (lockWithin(m_queueLock, 500)) {
        batch.swap(m_pending);
        m_pendingLines = 0;
        batch.append(takeDropNotice());
        m_queueLock.unlock();
    }
    if (batch.isEmpty() || !lockWithin(m_fileLock, 500))
        return;
    writeLocked(batch);
    m_fileLock.unlock();
}

void Log::SetSynchronous(bool on)
{
    m_synchronous = on;
    if (on)
        drainQueue();
}

void Log::crashCallback(const std::string &dumpPath, bool installingThread)
{
    if (Log *log = g_active.load())
        log->OnCrashHandler(dumpPath, installingThread);
}

void Log::OnCrashHandler(const std::string &dumpPath, bool installingThread)
{
    // The dump and a fixed line are on disk already; from here on everything is best effort,
    // and what is not recorded now is recorded at the next start.
    SetSynchronous(true);
    qCritical().noquote() << "OnCrashHandler QThread::currentThreadId()  " + threadIdText();
    const QString path = QString::fromUtf8(dumpPath.c_str());
    if (QThread::currentThreadId() == m_creatingThread) {
        OnCrashHappened(QString(), path);
        return;
    }
    if (installingThread) {
        // The GUI thread is the one that crashed and waits in the signal handler: it cannot
        // take the hand-over, and its database connection belongs to it, so use another one.
        qCritical().noquote() << "!!!Crash happens, file:" + path;
        if (m_uploadRecords) {
            LogUploadRecord store(m_uploadRecords->databasePath(), QStringLiteral("crash_watcher"));
            store.CopySettingsFrom(*m_uploadRecords);
            if (store.Init())
                store.AddFileRecord(path, LogUploadRecord::CrashDump, 1);
        }
        return;
    }
    // Only the GUI thread may use the upload database. It may be blocked or gone, so the
    // crashing thread waits a bounded time instead of a blocking queued call.
    auto done = QSharedPointer<QSemaphore>::create();
    QMetaObject::invokeMethod(
        this,
        [this, path, done] {
            OnCrashHappened(QString(), path);
            done->release();
        },
        Qt::QueuedConnection);
    if (!done->tryAcquire(1, m_crashHandOverTimeoutMs))
        qCritical() << "Crash hand-over to the GUI thread timed out";
}

void Log::OnCrashHappened(QString crash_info, QString dump_file_path)
{
    Q_UNUSED(crash_info)
    qCritical().noquote() << "OnCrashHappened QThread::currentThreadId()  " + threadIdText();
    SetSynchronous(true);
    qCritical().noquote() << "!!!Crash happens, file:" + dump_file_path;
    if (m_uploadRecords)
        m_uploadRecords->AddFileRecord(dump_file_path, LogUploadRecord::CrashDump, 1);
}

void Log::SetUserInfo(int uid, const QString &phone, const QString &userName)
{
    if (!m_uploadRecords)
        return;
    m_uploadRecords->SetUserInfo(uid, phone, userName);
    if (m_filePath.isEmpty())
        return;
    // One row per run: a later login of the same run only changes the user columns.
    if (m_runLogRegistered) {
        m_uploadRecords->UpdateRecordUser(m_filePath);
        return;
    }
    // Files this run filled before the login go too, as finished ones.
    for (const QString &finished : qAsConst(m_runFiles)) {
        if (finished != m_filePath)
            m_uploadRecords->AddFileRecord(finished, LogUploadRecord::RunLog, 1);
    }
    m_runLogRegistered = m_uploadRecords->AddFileRecord(m_filePath, LogUploadRecord::RunLog, 0);
}

void Log::UpdateOrderId(const QString &courseId)
{
    if (m_uploadRecords)
        m_uploadRecords->UpdateRecordOrderId(m_filePath, courseId);
}

} // namespace OV
