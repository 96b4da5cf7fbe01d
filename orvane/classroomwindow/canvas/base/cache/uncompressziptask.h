#pragma once

#include "orvane/classroomwindow/canvas/base/cache/coursewareunpack.h"

#include <QObject>
#include <QRunnable>
#include <QString>

namespace OV {

// Unpacks one zip file into one folder on a pool thread (auto-delete): made on the GUI thread,
// it reports there through its signals, which arrive queued. It shares nothing with other
// threads but the paths it was given.
class UncompressZipTask final : public QObject, public QRunnable
{
    Q_OBJECT
    Q_DISABLE_COPY(UncompressZipTask)

public:
    UncompressZipTask(const QString &zipPath, const QString &targetFolder,
                      const PackageUnpackLimits &limits = PackageUnpackLimits::fromSettings());

    void run() override;

signals:
    void taskFailed();
    void taskFinished();

private:
    const QString m_zipPath;
    const QString m_targetFolder;
    const PackageUnpackLimits m_limits;
};

} // namespace OV
