#include "loguploader/uploader.h"

#include "base/appchannel.h"
#include "base/updatelaunch.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <QtDebug>

#include <algorithm>
#include <atomic>

#include <dirent.h>

namespace OV {
namespace {
std::atomic<Uploader *> s_uploader{nullptr};

constexpr char kEnvName[] = "pd";

std::string utf8(const QString &text)
{
    return text.toUtf8().toStdString();
}

int envInt(const char *name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value > 0 ? value : fallback;
}

bool mainProgramRuns()
{
    return AppChannel::IsAppRunning(QString::fromLatin1(kMainProgramKey));
}

// Answers "is this a file" for the rows of one pass: a folder holding many of them is read
// once instead of each file being looked up on its own.
class PassFileCheck
{
public:
    explicit PassFileCheck(const QVector<LogUploadRecord::UploadRecord> &records)
    {
        for (const LogUploadRecord::UploadRecord &r : records)
            ++m_rowsPerFolder[folderOf(r.filePath)];
    }

    bool isFile(const QString &path)
    {
        const int slash = path.lastIndexOf(QLatin1Char('/'));
        const QString folder = folderOf(path);
        if (slash < 0 || m_rowsPerFolder.value(folder) < kListFrom)
            return QFileInfo(path).isFile();
        auto listed = m_folders.find(folder);
        if (listed == m_folders.end())
            listed = m_folders.insert(folder, list(folder));
        const QString name = path.mid(slash + 1);
        if (listed->files.contains(name))
            return true;
        // Links and entries of unknown type are looked up themselves.
        return listed->others.contains(name) && QFileInfo(path).isFile();
    }

private:
    static constexpr int kListFrom = 16;

    struct Listing
    {
        QSet<QString> files;
        QSet<QString> others;
    };

    static QString folderOf(const QString &path)
    {
        const int slash = path.lastIndexOf(QLatin1Char('/'));
        return slash < 0 ? QString() : slash == 0 ? QStringLiteral("/") : path.left(slash);
    }

    static Listing list(const QString &folder)
    {
        Listing listing;
        DIR *dir = ::opendir(QFile::encodeName(folder).constData());
        if (!dir)
            return listing;
        while (const dirent *entry = ::readdir(dir)) {
            const QString name = QFile::decodeName(entry->d_name);
            if (entry->d_type == DT_REG)
                listing.files.insert(name);
            else if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN)
                listing.others.insert(name);
        }
        ::closedir(dir);
        return listing;
    }

    QHash<QString, int> m_rowsPerFolder;
    QHash<QString, Listing> m_folders;
};
} // namespace

Uploader::Options Uploader::optionsFromEnvironment(const QString &dataDir, const QString &configDir)
{
    Options options;
    options.dataDir = dataDir;
    options.configDir = configDir;
    options.passIntervalMs = envInt("OV_LOGUPLOADER_PASS_MS", options.passIntervalMs);
    options.maxFailures = envInt("OV_LOGUPLOADER_MAX_FAILURES", options.maxFailures);
    options.maxAgeSecs = envInt("OV_LOGUPLOADER_MAX_AGE_S", int(options.maxAgeSecs));
    return options;
}

Uploader::Uploader(UploadLibrary *library, const Options &options, QObject *parent)
    : QObject(parent)
    , m_library(library)
    , m_options(options)
    , m_store(options.databasePath)
{
    s_uploader.store(this);
    connect(this, &Uploader::uploadProgressChanged, this, &Uploader::OnUploadProgress, Qt::QueuedConnection);
}

Uploader::~Uploader()
{
    if (m_timer)
        m_timer->stop();
    // No callback arrives once the library is destroyed, so the pointer may go after it.
    if (m_libraryReady)
        m_library->destroy();
    s_uploader.store(nullptr);
    m_store.Close();
}

bool Uploader::init()
{
    QDir().mkpath(m_options.dataDir);
    if (!m_library->init(utf8(m_options.dataDir), utf8(m_options.configDir), kEnvName)) {
        qCritical() << "log uploader: upload library not ready";
        return false;
    }
    m_libraryReady = true;
    m_library->registerProgress(&Uploader::uploadProgressCallback, nullptr);
    // A table locked by the main program is opened again at the next passes.
    QDir().mkpath(QFileInfo(m_store.databasePath()).path());
    if (!m_store.Init())
        qWarning() << "log uploader: table not open yet";
    m_timer = new QTimer(this);
    m_timer->setInterval(m_options.passIntervalMs);
    connect(m_timer, &QTimer::timeout, this, &Uploader::OnUploadFileTimer);
    m_timer->start();
    OnUploadFileTimer();
    return true;
}

void Uploader::uploadProgressCallback(const char *file, int percent, void *)
{
    Uploader *uploader = s_uploader.load();
    if (uploader && file)
        emit uploader->uploadProgressChanged(QString::fromUtf8(file), percent);
}

FerryboxHeaders Uploader::headersFor(const LogUploadRecord::UploadRecord &r, const QDate &today)
{
    return headersFor(r, dayText(today));
}

QString Uploader::dayText(const QDate &day)
{
    return day.toString(QStringLiteral("yyyyMMdd"));
}

FerryboxHeaders Uploader::headersFor(const LogUploadRecord::UploadRecord &r, const QString &todayText)
{
    const QString orderId = r.v1.isEmpty() ? r.userPhoneNum + todayText : r.v1;
    return {
        {"X-Key-Biz", "orVane"},
        {"X-Key-Order-Id", utf8(orderId)},
        {"X-File-Type", utf8(r.logType)},
        {"X-Mervik-Create-Time", utf8(r.createTime)},
        {"X-Mervik-Platform", utf8(r.platform)},
        {"X-Mervik-Key", utf8(r.key)},
        {"X-Mervik-V1", utf8(r.v1)},
        {"X-Mervik-V2", utf8(r.v2)},
        {"X-Mervik-Uid", utf8(r.uid)},
        {"X-Mervik-User-Name", utf8(r.userName)},
        {"X-Key-Telephone", utf8(r.userPhoneNum)},
        {"X-Mervik-Os", utf8(r.system)},
        {"X-Mervik-App", utf8(r.version)},
        {"X-Mervik-Model", utf8(r.model)},
        {"Forward-Service-Name", "default"},
    };
}

int Uploader::uploadRecord(const LogUploadRecord::UploadRecord &record)
{
    if (!QFileInfo(record.filePath).isFile()) {
        m_store.DeleteRecord(record.filePath);
        return 0;
    }
    return offerFile(record);
}

int Uploader::offerFile(const LogUploadRecord::UploadRecord &record)
{
    FerryboxHeaders headers = headersFor(record, m_inPass ? m_todayText : dayText(QDate::currentDate()));
    return m_library->uploadFile(record.filePath.toUtf8().constData(), headers);
}

bool Uploader::tooOld(const LogUploadRecord::UploadRecord &record) const
{
    bool ok = false;
    const qint64 created = record.createTime.toLongLong(&ok);
    const qint64 now = m_inPass ? m_passTime : QDateTime::currentSecsSinceEpoch();
    return ok && created > 0 && now - created > m_options.maxAgeSecs;
}

void Uploader::dropRow(const QString &filePath, const char *why)
{
    qWarning() << "log uploader: row dropped," << why << QFileInfo(filePath).fileName();
    if (m_store.DeleteRecord(filePath)) {
        m_failures.remove(filePath);
        m_inFlight.remove(filePath);
    }
}

void Uploader::noteFailure(const QString &filePath)
{
    m_inFlight.remove(filePath);
    Failure &failure = m_failures[filePath];
    ++failure.count;
    failure.retryPass = m_passes + std::min(1 << std::min(failure.count - 1, 16), m_options.maxBackoffPasses);
}

void Uploader::OnUploadFileTimer()
{
    if (m_finished)
        return;
    ++m_passes;
    if (!m_store.isOpen() && !m_store.Init()) {
        if (++m_openFailures >= m_options.maxOpenFailures) {
            qCritical() << "log uploader: table cannot be opened, giving up";
            m_finished = true;
            m_timer->stop();
            emit finished();
        }
        return;
    }
    m_todayText = dayText(QDate::currentDate());
    m_passTime = QDateTime::currentSecsSinceEpoch();
    QVector<LogUploadRecord::UploadRecord> records;
    if (!m_store.GetAllRecords(records)) {
        qWarning() << "log uploader: table not readable, pass skipped";
        return;
    }
    PassFileCheck files(records);
    m_inPass = true;
    for (const LogUploadRecord::UploadRecord &record : qAsConst(records)) {
        if (m_finished)
            break;
        if (record.flag != 1)
            continue;
        const QString path = record.filePath;
        if (m_uploaded.contains(path)) {
            finishRow(path);
            continue;
        }
        if (m_inFlight.contains(path))
            continue;
        const auto failure = m_failures.constFind(path);
        if (failure != m_failures.constEnd() && failure->count >= m_options.maxFailures) {
            dropRow(path, "too many failed uploads");
            continue;
        }
        if (tooOld(record)) {
            dropRow(path, "too old");
            continue;
        }
        if (failure != m_failures.constEnd() && m_passes < failure->retryPass)
            continue;
        if (!files.isFile(path)) {
            m_store.DeleteRecord(path);
            continue;
        }
        const int result = offerFile(record);
        if (result == kFerryboxStored)
            finishRow(path);
        else if (result == kFerryboxAccepted || result == kFerryboxBusy)
            m_inFlight.insert(path);
        else
            noteFailure(path);
    }
    m_inPass = false;
    if (!m_finished)
        quitIfDone();
}

void Uploader::OnUploadProgress(const QString &file_path, int ratio)
{
    if (ratio == 100) {
        finishRow(file_path);
    } else if (ratio < 0 && m_inFlight.contains(file_path)) {
        qWarning() << "log uploader: upload failed" << ratio << QFileInfo(file_path).fileName();
        noteFailure(file_path);
    }
}

void Uploader::finishRow(const QString &filePath)
{
    m_inFlight.remove(filePath);
    m_failures.remove(filePath);
    if (!m_store.DeleteRecord(filePath)) {
        // Kept for the next pass; the file is not offered again meanwhile.
        m_uploaded.insert(filePath);
        return;
    }
    m_uploaded.remove(filePath);
    if (filePath.endsWith(QLatin1String("crash"), Qt::CaseInsensitive))
        QFile::remove(filePath);
    // A pass tests for the end once, after its last row.
    if (!m_inPass)
        quitIfDone();
}

void Uploader::quitIfDone()
{
    if (m_finished)
        return;
    // While rows are left and none waits for the main program to end, its state changes
    // nothing here, so the socket probe is spared.
    int rows = 0;
    int heldBack = 0;
    if (m_store.CountRecords(rows, heldBack) && rows > 0 && heldBack == 0)
        return;
    if (mainProgramRuns())
        return;
    m_store.MarkAllUploadable();
    QVector<LogUploadRecord::UploadRecord> records;
    // Only a table read whole and found empty ends the program.
    if (m_store.GetAllRecords(records) && records.isEmpty()) {
        m_finished = true;
        if (m_timer)
            m_timer->stop();
        emit finished();
    }
}

} // namespace OV
