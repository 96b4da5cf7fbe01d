/*
 * Loads a picture, crops and scales it on the thread that runs the task, and reports by signal
 * with the key built from the requested path and size. A failed load also enters a process-wide
 * set guarded by a mutex. Each run emits exactly one of the two signals.
 */
#include "base/widgets/imagescalingtask.h"

#include "base/crashhandler.h"

#include <QMutex>
#include <QMutexLocker>
#include <QSet>

namespace OV {

namespace {

struct FailedPaths
{
    QMutex mutex;
    QSet<QString> paths;
};

FailedPaths &failedPaths()
{
    // Built on first use; the language makes that initialisation thread-safe.
    static FailedPaths failed;
    return failed;
}

} // namespace

ImageScalingTask::ImageScalingTask(const QString &path, const QSize &size)
    : m_path(path)
    , m_size(size)
{
    setAutoDelete(true);
}

ImageScalingTask::~ImageScalingTask() = default;

QString ImageScalingTask::cacheKey(const QString &path, const QSize &size)
{
    return path + QLatin1Char('_') + QString::number(size.width()) + QLatin1Char('_')
            + QString::number(size.height());
}

void ImageScalingTask::addFailedPath(const QString &path)
{
    FailedPaths &failed = failedPaths();
    QMutexLocker locker(&failed.mutex);
    failed.paths.insert(path);
}

bool ImageScalingTask::isFailedPath(const QString &path)
{
    FailedPaths &failed = failedPaths();
    QMutexLocker locker(&failed.mutex);
    return failed.paths.contains(path);
}

QImage ImageScalingTask::cropAndScale(const QImage &image, const QSize &size)
{
    if (image.isNull())
        return QImage();
    const int w = image.width();
    const int h = image.height();
    // A 300 x 200 image gives x = (300 - 200) / 2 = 50 and side 200. Expanding then covers a
    // target that is not square: 100 x 50 yields 100 x 100.
    const QRect square = w > h ? QRect((w - h) / 2, 0, h, h) : QRect(0, (h - w) / 2, w, w);
    return image.copy(square).scaled(size, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
}

void ImageScalingTask::run()
{
    prepareThreadForCrashReports();
    QImage image(m_path);
    // A bad target size fails the task without marking the path.
    if (image.isNull() || !m_size.isValid() || m_size.isEmpty()) {
        if (image.isNull()) {
            addFailedPath(m_path);
            qWarning() << "image could not be loaded:" << m_path;
        }
        emit taskFailed();
        return;
    }
    emit taskFinished(cropAndScale(image, m_size), cacheKey(m_path, m_size));
}

} // namespace OV
