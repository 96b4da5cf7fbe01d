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
    int queuedCount() const { return m_queue.size(); }
    bool isRunning() const { return !m_task.isNull(); }

signals:
    // A file is in place (downloaded or already there), or its download ended without it.
    void taskFinished(QString filePath);

public slots:
    void onTaskFinsihed(const QString &filePath);

private:
    void startNext();

    QStringList m_queue;
    QSharedPointer<DownloadTask> m_task;
};

} // namespace OV
