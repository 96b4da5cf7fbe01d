#pragma once

#include <QDateTime>
#include <QFileInfo>
#include <QList>
#include <QStringList>
#include <QThread>

#include <functional>

namespace OV {

// Keeps the per-user caches under the cache root in check: one age-based pass per start
// (shorter ages on a nearly full disk), and an on-demand, stoppable clear of every
// account's coursewares and replays. Deletion never runs on the GUI thread.
class DiskSpaceManager final : public QThread
{
    Q_OBJECT

public:
    class ClearCacheTask;

    // Seams for tests; every empty member takes the real source.
    struct Hooks
    {
        std::function<QString()> cacheRoot;
        std::function<QDateTime()> now;
        std::function<qint64(const QString &folder)> bytesAvailable;
        std::function<QDateTime(const QFileInfo &entry)> entryTime;
        std::function<bool(const QFileInfo &entry)> removeEntry;
    };

    static DiskSpaceManager &instance();

    explicit DiskSpaceManager(QObject *parent = nullptr);
    explicit DiskSpaceManager(const Hooks &hooks, QObject *parent = nullptr);
    // Stops the clear tasks and waits for them and for a running pass.
    ~DiskSpaceManager() override;

    // Starts one age-based pass; false while a pass runs.
    bool startCleanup();
    void clearAllCache();
    void stopClearAllCache();
    QStringList cacheDirs(bool includeTemp) const;
    bool hasClearTask() const { return m_currentTask != nullptr; }

    static constexpr qint64 kLowSpaceBytes = qint64(1) << 30;
    static int ageLimitDays(qint64 bytesAvailable);

signals:
    void clearAllCacheStart();
    void clearAllCacheFinished();

public slots:
    void onClearAllCacheFinished();

protected:
    void run() override;

private:
    Hooks m_hooks;
    ClearCacheTask *m_currentTask = nullptr;
    // Every task not yet finished, the forgotten ones included, so exit can wait for them.
    QList<ClearCacheTask *> m_tasks;
};

class DiskSpaceManager::ClearCacheTask final : public QThread
{
    Q_OBJECT

public:
    ClearCacheTask(const QStringList &dirs, std::function<bool(const QFileInfo &)> removeEntry);

protected:
    void run() override;

private:
    QStringList m_dirs;
    std::function<bool(const QFileInfo &)> m_removeEntry;
};

} // namespace OV
