#pragma once

#include <QImage>
#include <QObject>
#include <QRunnable>
#include <QSize>
#include <QString>

namespace OV {

// Loads one image file on a pool thread, cuts the largest centred square out of it and scales
// that to the target size. The result travels as a QImage, since a QPixmap may only be made
// on the GUI thread; receivers turn it into a pixmap and cache it under the key.
class ImageScalingTask final : public QObject, public QRunnable
{
    Q_OBJECT

public:
    ImageScalingTask(const QString &path, const QSize &size);
    ~ImageScalingTask() override;

    void run() override;

    QString path() const { return m_path; }
    QSize size() const { return m_size; }

    // path + "_" + width + "_" + height
    static QString cacheKey(const QString &path, const QSize &size);
    // Paths whose file could not be loaded, for the life of the process. Any thread.
    static void addFailedPath(const QString &path);
    static bool isFailedPath(const QString &path);

    // The centred square of image scaled to size; a null image stays null.
    static QImage cropAndScale(const QImage &image, const QSize &size);

signals:
    void taskFinished(QImage image, QString cacheKey);
    void taskFailed();

private:
    QString m_path;
    QSize m_size;

    Q_DISABLE_COPY(ImageScalingTask)
};

} // namespace OV
