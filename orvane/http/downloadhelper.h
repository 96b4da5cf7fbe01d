#pragma once

#include <QList>
#include <QObject>
#include <QSharedPointer>
#include <QString>

namespace OV {

class DownloadTask;

// The download client that widgets and services own: starts downloads through the download
// manager and re-emits each task's outcome. Destroying it stops the downloads that no other
// client still waits for.
class DownloadHelper final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(DownloadHelper)

public:
    static constexpr const char *kPathBusyText = "download path busy";

    explicit DownloadHelper(QObject *parent = nullptr);
    ~DownloadHelper() override;

    // With force download off, an existing file counts as downloaded and succeed is
    // emitted before this returns: connect first.
    void DownloadFile(const QString &url, const QString &savePath);
    void DownloadFile(const QSharedPointer<DownloadTask> &task);
    void setForceDownload(bool force) { m_forceDownload = force; }
    // Downloads started from now on stop past this many bytes (DownloadTask::setMaxBytes).
    void setMaxBytes(qint64 bytes) { m_maxBytes = bytes; }
    void stopAllTasks();
    int taskCount() const { return m_tasks.size(); }

signals:
    void signal_downloadFileProgress(QString file_path, qint64 bytes_sent, qint64 bytes_total);
    void signal_downloadFileNetError(QString file_path, int code, QString msg);
    void signal_downloadFileSucceed(QString file_path);
    void signal_downloadFileStopped(QString file_path);

public slots:
    void slotDownloadSucceed(QString filePath);
    void slotDownloadFileNetError(QString filePath, int code, const QString &msg);
    void slotDownloadFileStopped(QString filePath);

private:
    void connectTask(const QSharedPointer<DownloadTask> &task);
    void dropSender();

    QList<QSharedPointer<DownloadTask>> m_tasks;
    bool m_forceDownload = true;
    qint64 m_maxBytes = 0;
};

} // namespace OV
