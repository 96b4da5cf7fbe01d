/*
 * Works through the upload table on a timer and hands each row flagged 1 to the upload library,
 * removing rows as they are settled. A pass opens the table if needed, fixes one day and time for
 * its rows, then finishes, drops, skips or offers each of them. Results come back through a static
 * callback, which turns them into a queued signal, so the records of files in flight, uploaded and
 * failed change on the uploader's own thread. init() has to succeed before passes start, because
 * it creates the timer. The work ends with finished(), either when the main program is gone and
 * the table reads empty or when opening the table has failed too often.
 */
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
#include <utility>

#include <dirent.h>
#include <sys/stat.h>
#include <time.h>

namespace OV {
namespace {
// The way from the static progress callback to the object, since the callback is registered
// without user data. It holds one address, so it serves one Uploader at a time, and it is atomic
// because the library may call from another thread.
std::atomic<Uploader *> s_uploader{nullptr};

constexpr char kEnvName[] = "pd";

std::string utf8(const QString &text)
{
    if (text.isEmpty())
        return std::string();
    const QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), size_t(bytes.size()));
}

// An unset, non-numeric, zero or negative variable gives the fallback, so an option read this way
// is positive as long as its default is.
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

} // namespace

// Answers "is this a file" for the rows of a pass: a folder holding many of them is read once
// instead of each file being looked up on its own, and read again only once it has changed.
class FolderFiles
{
public:
    void beginPass(const QVector<LogUploadRecord::UploadRecord> &records)
    {
        // These counts decide in isFile() whether a folder is worth listing, so beginPass() has to
        // run before the first isFile() of a pass.
        m_rowsPerFolder.clear();
        for (const LogUploadRecord::UploadRecord &r : records)
            ++m_rowsPerFolder[folderOf(r.filePath)];
        // Emptied so that each listed folder has its stamp compared once per pass, at its first
        // row, and not again for the rows after it.
        m_checked.clear();
        // Folders no row points at any more are forgotten.
        for (auto it = m_folders.begin(); it != m_folders.end();) {
            if (m_rowsPerFolder.contains(it.key()))
                ++it;
            else
                it = m_folders.erase(it);
        }
    }

    bool isFile(const QString &path)
    {
        const int slash = path.lastIndexOf(QLatin1Char('/'));
        const QString folder = folderOf(path);
        // With 15 rows in a folder each file is looked up singly; from 16 on the folder is listed.
        // A path without a slash has no folder to list.
        if (slash < 0 || m_rowsPerFolder.value(folder) < kListFrom)
            return QFileInfo(path).isFile();
        Listing &listing = m_folders[folder];
        if (!m_checked.contains(folder)) {
            m_checked.insert(folder);
            refresh(folder, listing);
        }
        const QString name = path.mid(slash + 1);
        if (listing.files.contains(name))
            return true;
        // Links and entries of unknown type are looked up themselves.
        return listing.others.contains(name) && QFileInfo(path).isFile();
    }

private:
    static constexpr int kListFrom = 16;
    // A folder changed this recently may change again within the same time stamp; any later
    // change of its entries gives it a newer one.
    static constexpr qint64 kSettledNs = 2000000000;

    // Identifies one state of a folder. Inode and device tell apart a different folder put at the
    // same path, and the two times tell apart changes to the same one.
    struct Stamp
    {
        qint64 mtimeNs = -1;
        qint64 ctimeNs = -1;
        quint64 inode = 0;
        quint64 device = 0;
        bool operator==(const Stamp &o) const
        {
            return mtimeNs == o.mtimeNs && ctimeNs == o.ctimeNs && inode == o.inode && device == o.device;
        }
    };

    // What one reading of a folder found: regular files, and names that need their own lookup.
    // Unless settled is set, the listing is good for the current pass only.
    struct Listing
    {
        Stamp stamp;
        bool settled = false;
        QSet<QString> files;
        QSet<QString> others;
    };

    // "/a/b.log" gives "/a", "/b.log" gives "/", and "b.log" gives an empty string.
    static QString folderOf(const QString &path)
    {
        const int slash = path.lastIndexOf(QLatin1Char('/'));
        return slash < 0 ? QString() : slash == 0 ? QStringLiteral("/") : path.left(slash);
    }

    static bool stampOf(const QByteArray &folder, Stamp &stamp)
    {
        struct stat st;
        if (::stat(folder.constData(), &st) != 0)
            return false;
        stamp.mtimeNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
        stamp.ctimeNs = qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
        stamp.inode = st.st_ino;
        stamp.device = st.st_dev;
        return true;
    }

    // Brings a listing up to date, reading the folder only if its stamp differs or the last
    // reading was not settled. A folder that cannot be examined or opened ends with an empty
    // listing, so isFile() answers no for its files, and with settled false, so the next pass
    // tries again.
    static void refresh(const QString &folder, Listing &listing)
    {
        const QByteArray name = QFile::encodeName(folder);
        Stamp stamp;
        if (!stampOf(name, stamp)) {
            listing = Listing();
            return;
        }
        if (listing.settled && listing.stamp == stamp)
            return;
        listing = Listing();
        DIR *dir = ::opendir(name.constData());
        if (!dir)
            return;
        while (const dirent *entry = ::readdir(dir)) {
            const QString entryName = QFile::decodeName(entry->d_name);
            // Folders, sockets and other special entries go into neither set and so never count as
            // files.
            if (entry->d_type == DT_REG)
                listing.files.insert(entryName);
            else if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN)
                listing.others.insert(entryName);
        }
        ::closedir(dir);
        // Kept for later passes only when the folder had not changed lately and did not change
        // while it was read.
        Stamp after;
        timespec now {};
        ::clock_gettime(CLOCK_REALTIME, &now);
        const qint64 nowNs = qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
        listing.stamp = stamp;
        // The stamp was taken before the reading, so a second, equal one shows that nothing
        // changed meanwhile. A folder modified 1.5 seconds ago gives 1500000000, not above the
        // limit, and is read again next pass; one modified 3 seconds ago is kept.
        listing.settled = stampOf(name, after) && after == stamp
                          && nowNs - stamp.mtimeNs > kSettledNs;
    }

    QHash<QString, int> m_rowsPerFolder;
    QHash<QString, Listing> m_folders;
    QSet<QString> m_checked;
};

// The database path is left empty here. The default age of 14 days is 1209600 seconds, which fits
// the int that envInt() takes.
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
    , m_files(new FolderFiles)
{
    s_uploader.store(this);
    // Queued, so the slot runs from this object's event loop whichever thread emits. A report made
    // while uploadFile() is still running is thus handled after the pass has put the file in
    // m_inFlight.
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

// Returns false only when the library cannot start; no timer exists then and no pass runs. A table
// that does not open is no failure here.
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
    // The first pass runs at once instead of after one interval. It can already emit finished(),
    // so receivers must be connected before init() is called.
    OnUploadFileTimer();
    return true;
}

// Runs on whatever thread the library calls from, so it does no more than copy the path and emit.
// Reports are ignored while no uploader exists.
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
    FerryboxHeaders headers;
    fillHeaders(r, todayText, headers);
    return headers;
}

// Fills the headers for one row, reusing the map's entries where it can. Names and values are
// paired by position, so a new header needs an entry at the same place in both arrays.
void Uploader::fillHeaders(const LogUploadRecord::UploadRecord &r, const QString &todayText, FerryboxHeaders &headers)
{
    // In the map's own order, so a map of the same names is refilled in one walk.
    static const char *const names[] = {
        "Forward-Service-Name", "X-File-Type",   "X-Key-Biz",           "X-Key-Order-Id",
        "X-Key-Telephone",      "X-Mervik-App", "X-Mervik-Create-Time", "X-Mervik-Key",
        "X-Mervik-Model",       "X-Mervik-Os",  "X-Mervik-Platform",   "X-Mervik-Uid",
        "X-Mervik-User-Name",   "X-Mervik-V1",  "X-Mervik-V2",
    };
    constexpr size_t count = sizeof(names) / sizeof(names[0]);
    // A row without v1 gets an order id made of the phone number followed by the eight digits of
    // the day.
    const QString orderId = r.v1.isEmpty() ? r.userPhoneNum + todayText : r.v1;
    std::string values[count] = {
        "default",         utf8(r.logType),      "orVane",        utf8(orderId), utf8(r.userPhoneNum),
        utf8(r.version),   utf8(r.createTime),   utf8(r.key),     utf8(r.model), utf8(r.system),
        utf8(r.platform),  utf8(r.uid),          utf8(r.userName), utf8(r.v1),   utf8(r.v2),
    };
    // The quick path needs the same number of names and the same name at each position. One
    // mismatch ends the walk, and the map is rebuilt below.
    bool sameNames = headers.size() == count;
    size_t i = 0;
    for (auto it = headers.begin(); sameNames && it != headers.end(); ++it, ++i)
        sameNames = it->first == names[i];
    if (sameNames) {
        i = 0;
        for (auto &header : headers)
            header.second = std::move(values[i++]);
        return;
    }
    headers.clear();
    for (i = 0; i < count; ++i)
        headers.emplace_hint(headers.end(), names[i], std::move(values[i]));
}

// Offers one row directly, without the flag, age and waiting checks of a pass and without noting
// the result in m_inFlight or m_failures. A missing file costs the row and gives 0.
int Uploader::uploadRecord(const LogUploadRecord::UploadRecord &record)
{
    if (!QFileInfo(record.filePath).isFile()) {
        m_store.DeleteRecord(record.filePath);
        return 0;
    }
    return offerFile(record);
}

// Outside a pass m_todayText may still hold an earlier day, so the date is read afresh.
int Uploader::offerFile(const LogUploadRecord::UploadRecord &record)
{
    // One map refilled for every offer; the library copies what it keeps.
    fillHeaders(record, m_inPass ? m_todayText : dayText(QDate::currentDate()), m_headers);
    return m_library->uploadFile(record.filePath.toUtf8().constData(), m_headers);
}

// A creation time that is not a positive number of seconds since the epoch never makes a row too
// old. With the default limit a row aged exactly 1209600 seconds stays and one a second older
// goes; a time in the future gives a negative age and stays.
bool Uploader::tooOld(const LogUploadRecord::UploadRecord &record) const
{
    bool ok = false;
    const qint64 created = record.createTime.toLongLong(&ok);
    const qint64 now = m_inPass ? m_passTime : QDateTime::currentSecsSinceEpoch();
    return ok && created > 0 && now - created > m_options.maxAgeSecs;
}

// If the row cannot be deleted, its failure count is kept, so the next pass reaches the same
// verdict and tries the deletion again.
void Uploader::dropRow(const QString &filePath, const char *why)
{
    qWarning() << "log uploader: row dropped," << why << QFileInfo(filePath).fileName();
    if (m_store.DeleteRecord(filePath)) {
        m_failures.remove(filePath);
        m_inFlight.remove(filePath);
    }
}

// The wait doubles with each failure: 1, 2, 4, then 8 passes, where the default maxBackoffPasses
// holds it. Limiting the exponent to 16 keeps the shift within an int however high the count goes.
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
    // Counted even when the table cannot be opened, so waits set by noteFailure() run in timer
    // ticks, not in successful passes.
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
    // An unreadable table skips quitIfDone() as well, so it is not mistaken for an empty one.
    if (!m_store.GetAllRecords(records)) {
        qWarning() << "log uploader: table not readable, pass skipped";
        return;
    }
    m_files->beginPass(records);
    // While this is set, tooOld() and offerFile() use the pass's own time and day, and finishRow()
    // leaves the test for the end to the code after the loop.
    m_inPass = true;
    for (const LogUploadRecord::UploadRecord &record : qAsConst(records)) {
        if (m_finished)
            break;
        if (record.flag != 1)
            continue;
        const QString path = record.filePath;
        // Comes before the other tests: this file is already uploaded and only its row is left, so
        // it must be neither offered again nor dropped as old.
        if (m_uploaded.contains(path)) {
            finishRow(path);
            continue;
        }
        if (m_inFlight.contains(path))
            continue;
        // The iterator is used again further down. That holds because dropRow(), which may remove
        // the entry, is followed by leaving the row.
        const auto failure = m_failures.constFind(path);
        if (failure != m_failures.constEnd() && failure->count >= m_options.maxFailures) {
            dropRow(path, "too many failed uploads");
            continue;
        }
        if (tooOld(record)) {
            dropRow(path, "too old");
            continue;
        }
        // A second failure noted in pass 5 sets retryPass to 7, so pass 6 skips the file and pass
        // 7 offers it.
        if (failure != m_failures.constEnd() && m_passes < failure->retryPass)
            continue;
        if (!m_files->isFile(path)) {
            m_store.DeleteRecord(path);
            continue;
        }
        // A stored file is finished at once. An accepted or busy one stays in m_inFlight, and is
        // not offered again by a pass, until a report of 100 or a negative ratio arrives.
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

// A ratio of 100 finishes the row even if no pass offered the file. A negative one counts only
// while the file is in flight, so a repeated failure report is not counted twice; 0 to 99 change
// nothing.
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
    // Only files whose path ends in "crash", in any case, are deleted from disk, and only after
    // their row is gone. Other uploaded files stay.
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
    // With 3 rows and none held back the function returns here. With 3 rows of which 1 is held
    // back, with no rows, or with a failed count, it goes on to ask whether the main program runs.
    if (m_store.CountRecords(rows, heldBack) && rows > 0 && heldBack == 0)
        return;
    if (mainProgramRuns())
        return;
    // Done only once the main program is gone. If rows remain after this, the timer keeps running
    // and later passes deal with them.
    m_store.MarkAllUploadable();
    QVector<LogUploadRecord::UploadRecord> records;
    // Only a table read whole and found empty ends the program.
    if (m_store.GetAllRecords(records) && records.isEmpty()) {
        // Set before the signal goes out, so a receiver that leads back into a pass or into this
        // function finds the work ended and finished() is not emitted twice.
        m_finished = true;
        if (m_timer)
            m_timer->stop();
        emit finished();
    }
}

} // namespace OV
