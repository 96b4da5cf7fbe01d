#pragma once

#include "orvane/classroomwindow/canvas/base/cache/coursecachetask.h"
#include "orvane/classroomwindow/canvas/base/cache/coursewareinfo.h"

#include <QObject>
#include <QPointer>
#include <QSharedPointer>

namespace OV {

// What a courseware window asks for its file: the cache entry's path at once, or a download
// into the cache and then the path, or a cache miss with a logged reason. GUI thread only.
class CoursewareCacheSolver final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(CoursewareCacheSolver)

public:
    enum CacheMissReason {
        DownloadNetError = 2,
        DownloadNotAllowed = 3,
        DownloadRepeated = 4,
        CacheFileMissing = 6,
        PackageInvalid = 7,
    };
    Q_ENUM(CacheMissReason)

    // `info` belongs to the window and outlives the solver; the key is fixed now.
    CoursewareCacheSolver(const CoursewareInfo *info, QObject *parent = nullptr);
    ~CoursewareCacheSolver() override;

    void setDownloadEnabled(bool enabled) { m_downloadEnabled = enabled; }
    bool isDownloadEnabled() const { return m_downloadEnabled; }
    const CoursewareCacheKey &key() const { return m_key; }
    QString cachePath() const { return coursewareCachePath(m_key); }
    // The reason of the last cacheMiss (0 before any).
    int lastMissReason() const { return m_lastMissReason; }

    void solve();
    // The window's description changed (a conversion finished): a new key, solved again.
    void UpdateCourseware(const CoursewareInfo *info);

    QString downloadUrl() const;
    // A package entry that can be opened.
    static bool isPackageFolderValid(const QString &entryPath) { return isPackageFolderUsable(entryPath); }

signals:
    void cacheDownloadFinished(const QString &cachePath);
    void downloadProgressChanged(const QString &file_path, qint64 bytes_sent, qint64 bytes_total);
    void cacheMiss();
    void downloadStart();

private slots:
    void onDownloadNetError();
    void onTaskFinished(const QString &filePath);

private:
    void downloadToCache();
    void releaseCurrentTask();
    void waitForStoppingTask(const QSharedPointer<DownloadTask> &task);
    void emitCacheMiss(CacheMissReason reason);

    const CoursewareInfo *m_info = nullptr;
    bool m_downloadEnabled = false;
    QSharedPointer<CourseCacheTask> m_currentTask;
    CoursewareCacheKey m_key;
    // A download of the same entry that is being stopped, whose end we wait for.
    QPointer<DownloadTask> m_awaited;
    int m_lastMissReason = 0;
};

} // namespace OV
