#pragma once

#include <QObject>
#include <QSharedPointer>
#include <QStringList>

namespace OV {

class DownloadTask;

// Downloads avatar files one at a time, in queue order, into the current user's temporary
// folder under each URL's cache name. A download that stops or fails counts as done, so one
// bad avatar never holds back the ones after it.
class PraiseRankingDownloadSequence final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(PraiseRankingDownloadSequence)

public:
    explicit PraiseRankingDownloadSequence(QObject *parent = nullptr);
    ~PraiseRankingDownloadSequence() override;

    void addDownloadUrls(const QStringList &urls);
    int queued() const { return m_queue.size(); }
    bool isBusy() const { return !m_task.isNull(); }

signals:
    // A file is in place, downloaded or already there.
    void taskFinished(QString filePath);
    // An avatar that could not be fetched (no http(s) address, a failed or stopped download).
    void taskFailed(QString url);

public slots:
    void onTaskFinsihed(const QString &filePath);

private:
    void startNext();
    void onTaskFailed();

    QStringList m_queue;
    QSharedPointer<DownloadTask> m_task;
    QString m_taskUrl;
};

} // namespace OV
