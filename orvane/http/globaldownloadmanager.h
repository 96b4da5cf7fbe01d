#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QSharedPointer>
#include <QString>

namespace OV {

class DownloadTask;

// The running downloads by target path: at most one task per path. Forgets a task when it
// ends; the task itself is freed only after the signal that ended it has returned.
class GlobalDownloadManager final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(GlobalDownloadManager)

public:
    static GlobalDownloadManager *instance();

    // The started task for the path. A running task for the path is shared when it
    // downloads the same URL; a different URL is refused with a null task.
    QSharedPointer<DownloadTask> download(const QString &url, const QString &savePath);
    // Registers and starts a task made by the caller; false when its path is busy.
    bool download(const QSharedPointer<DownloadTask> &task);
    bool addDownloadTask(const QSharedPointer<DownloadTask> &task);
    bool isDownloading(const QString &savePath) const;
    // The task registered for the path, or null.
    QSharedPointer<DownloadTask> registeredTask(const QString &savePath) const;
    QSharedPointer<DownloadTask> downloadToTempDir(const QString &url);

    // Keeps `task` alive until control is back in the event loop.
    static void releaseLater(QSharedPointer<DownloadTask> task);

public slots:
    void slotTaskFinished(QString localPath);
    void slotTaskStopped(QString localPath);
    void slotTaskNetError(QString localPath, int code, QString msg);

private:
    explicit GlobalDownloadManager(QObject *parent = nullptr);
    void connectTask(DownloadTask *task);
    void forget(const QString &localPath);

    QHash<QString, QSharedPointer<DownloadTask>> m_tasks;
    // Tasks held until the event loop runs again (see releaseLater).
    QList<QSharedPointer<DownloadTask>> m_releasing;
};

} // namespace OV
