#pragma once

#include "orvane/classroomwindow/canvas/base/cache/coursecachetask.h"

namespace OV {

// A courseware package: downloaded like any cache entry, then unpacked on the thread pool into
// the entry's unpack folder, which replaces the zip at the entry path and is marked complete.
// `finished` comes only then; a failed unpack leaves nothing and reports taskNetError(path,
// -1, "").
class CourseCompressedCacheTask final : public CourseCacheTask
{
    Q_OBJECT
    Q_DISABLE_COPY(CourseCompressedCacheTask)

public:
    explicit CourseCompressedCacheTask(const CoursewareCacheKey &key, QObject *parent = nullptr);

private slots:
    void onUncompressFinished();
    void onUncompressFailed();

protected:
    void onDownloadFinished() override;

private:
    // Beside the entry, so packages of the same name from different URLs never share it.
    QString unpackPath() const { return filePath() + QStringLiteral(".unpack"); }
};

// Puts an unpacked package folder at its entry path (replacing what lies there: the
// downloaded zip) and marks it complete; false when it cannot (the caller removes both).
bool movePackageIntoPlace(const QString &unpacked, const QString &entry);

} // namespace OV
