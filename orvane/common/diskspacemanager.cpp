/*
 * Deletes cached files on worker threads. The age pass runs in the manager's own thread and drops
 * entries older than a limit picked from the free space; a clear on demand runs in a separate task
 * thread and ignores age. Both reach the disk through the same hooks, fixed at construction. The
 * task list has no lock, so clears must be started and stopped on the thread the manager object
 * lives in, where the finish slot also runs.
 */
#include "orvane/common/diskspacemanager.h"

#include "base/crashhandler.h"
#include "base/fileutility.h"
#include "orvane/common/globalconfig.h"

#include <QDir>
#include <QFile>
#include <QStorageInfo>

namespace OV {

namespace {

// Files, folders and drives; hidden and system entries are left alone.
QFileInfoList entriesOf(const QString &folder)
{
    return QDir(folder).entryInfoList(QDir::Files | QDir::Dirs | QDir::Drives
                                      | QDir::NoDotAndDotDot);
}

bool removeEntryDefault(const QFileInfo &entry)
{
    // A link to a folder is removed as a link; recursing into it would delete files outside the
    // cache.
    if (entry.isDir() && !entry.isSymLink())
        return FileUtility::RemoveDirectory(entry.absoluteFilePath());
    return QFile::remove(entry.absoluteFilePath());
}

DiskSpaceManager::Hooks withDefaults(DiskSpaceManager::Hooks hooks)
{
    if (!hooks.cacheRoot)
        hooks.cacheRoot = [] { return GlobalConfig::instance().GetDataCacheDir(); };
    if (!hooks.now)
        hooks.now = [] { return QDateTime::currentDateTime(); };
    if (!hooks.bytesAvailable)
        hooks.bytesAvailable = [](const QString &folder) {
            return QStorageInfo(folder).bytesAvailable();
        };
    if (!hooks.entryTime)
        hooks.entryTime = [](const QFileInfo &entry) {
            // Some file systems keep no creation time and give an invalid date here; the metadata
            // change time then decides the age.
            const QDateTime birth = entry.birthTime();
            return birth.isValid() ? birth : entry.metadataChangeTime();
        };
    if (!hooks.removeEntry)
        hooks.removeEntry = &removeEntryDefault;
    return hooks;
}

} // namespace

DiskSpaceManager &DiskSpaceManager::instance()
{
    static DiskSpaceManager manager;
    return manager;
}

DiskSpaceManager::DiskSpaceManager(QObject *parent)
    : DiskSpaceManager(Hooks{}, parent)
{
}

DiskSpaceManager::DiskSpaceManager(const Hooks &hooks, QObject *parent)
    : QThread(parent)
    , m_hooks(withDefaults(hooks))
{
}

DiskSpaceManager::~DiskSpaceManager()
{
    // Every task is asked to stop before the first wait, so they wind down side by side instead of
    // one after another.
    for (ClearCacheTask *task : qAsConst(m_tasks))
        task->requestInterruption();
    for (ClearCacheTask *task : qAsConst(m_tasks)) {
        task->wait();
        delete task;
    }
    m_tasks.clear();
    // The age pass does not check for interruption, so this blocks until it has gone through its
    // folders.
    wait();
}

int DiskSpaceManager::ageLimitDays(qint64 bytesAvailable)
{
    // Exactly 1 GiB free still counts as enough and gives 30 days; one byte less gives 3.
    return bytesAvailable >= kLowSpaceBytes ? 30 : 3;
}

bool DiskSpaceManager::startCleanup()
{
    if (isRunning())
        return false;
    start();
    return true;
}

QStringList DiskSpaceManager::cacheDirs(bool includeTemp) const
{
    QStringList dirs;
    const QString root = m_hooks.cacheRoot();
    // QDir takes an empty path as the current directory, whose subfolders would then be treated as
    // accounts.
    if (root.isEmpty())
        return dirs;
    const QDir rootDir(root);
    const QStringList accounts = rootDir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &account : accounts) {
        const QString base = rootDir.filePath(account) + QLatin1Char('/');
        dirs << base + QStringLiteral("coursewares") << base + QStringLiteral("replays");
        if (includeTemp)
            dirs << base + QStringLiteral("temp");
    }
    dirs.removeDuplicates();
    return dirs;
}

void DiskSpaceManager::run()
{
    prepareThreadForCrashReports();
    const QStringList dirs = cacheDirs(true);
    for (const QString &dir : dirs) {
        if (!QFileInfo(dir).isDir())
            continue;
        // Measured anew for each folder, since earlier deletions may have freed enough space to
        // raise the limit from 3 to 30 days.
        const int limit = ageLimitDays(m_hooks.bytesAvailable(dir));
        const QDateTime now = m_hooks.now();
        for (const QFileInfo &entry : entriesOf(dir)) {
            // Calendar days, so yesterday 23:59 is one day old at 00:01.
            if (m_hooks.entryTime(entry).daysTo(now) >= limit)
                m_hooks.removeEntry(entry);
        }
    }
}

void DiskSpaceManager::clearAllCache()
{
    if (m_currentTask)
        return;
    auto *task = new ClearCacheTask(cacheDirs(false), m_hooks.removeEntry);
    connect(task, &QThread::finished, this, &DiskSpaceManager::onClearAllCacheFinished);
    m_currentTask = task;
    // Listed before start(), so the destructor and the finish slot can find even a task that ends
    // at once.
    m_tasks.append(task);
    task->start();
    emit clearAllCacheStart();
}

void DiskSpaceManager::stopClearAllCache()
{
    if (m_currentTask && m_currentTask->isRunning()) {
        m_currentTask->requestInterruption();
        // Forgetting the task here lets a new clear begin while the old one finishes its current
        // entry; m_tasks still holds it until it ends.
        m_currentTask = nullptr;
    }
}

void DiskSpaceManager::onClearAllCacheFinished()
{
    auto *task = qobject_cast<ClearCacheTask *>(sender());
    if (task) {
        m_tasks.removeAll(task);
        task->deleteLater();
        // A stopped task can finish after a newer one has started, and must not clear the newer
        // one's pointer.
        if (task == m_currentTask)
            m_currentTask = nullptr;
    }
    emit clearAllCacheFinished();
}

DiskSpaceManager::ClearCacheTask::ClearCacheTask(const QStringList &dirs,
                                                 std::function<bool(const QFileInfo &)> removeEntry)
    : m_dirs(dirs)
    , m_removeEntry(std::move(removeEntry))
{
}

void DiskSpaceManager::ClearCacheTask::run()
{
    prepareThreadForCrashReports();
    for (const QString &dir : qAsConst(m_dirs)) {
        if (!QFileInfo(dir).isDir())
            continue;
        for (const QFileInfo &entry : entriesOf(dir)) {
            // Tested between entries, so a stop takes effect only after the removal under way,
            // even of a large folder.
            if (isInterruptionRequested())
                return;
            m_removeEntry(entry);
        }
    }
}

} // namespace OV
