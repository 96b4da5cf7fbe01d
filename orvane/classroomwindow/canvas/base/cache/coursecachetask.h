#pragma once

#include "orvane/classroomwindow/canvas/base/cache/coursewarecachekey.h"
#include "orvane/http/downloadtask.h"

namespace OV {

// A courseware download into the cache. Made from a cache key it downloads the key's URL to
// the key's entry path; with the rename option (made from a path) it stores the file under
// its path followed by the file's MD5, so different versions of one courseware never collide.
class CourseCacheTask : public DownloadTask
{
    Q_OBJECT
    Q_DISABLE_COPY(CourseCacheTask)

public:
    enum class Naming {
        KeepName,
        AppendMd5,
    };

    CourseCacheTask(const QString &savePath, const QString &url, Naming naming, QObject *parent = nullptr);
    explicit CourseCacheTask(const CoursewareCacheKey &key, QObject *parent = nullptr);

    const CoursewareCacheKey &key() const { return m_key; }
    // The course the task was queued for; only its order matters.
    void setCourseTime(qint64 time) { m_courseTime = time; }
    qint64 courseTime() const { return m_courseTime; }
    // The entry can be opened as it is (see isCoursewareUsable).
    bool isCached() const;

protected:
    // An entry that exists but cannot be opened (a package left half done) goes first: the
    // new download replaces it.
    bool prepare() override;
    void onDownloadFinished() override;

private:
    CoursewareCacheKey m_key;
    Naming m_naming = Naming::KeepName;
    qint64 m_courseTime = 0;
};

} // namespace OV
