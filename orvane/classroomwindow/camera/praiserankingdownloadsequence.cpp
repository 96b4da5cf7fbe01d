/*
 * Works through a queue of avatar URLs with at most one download running. addDownloadUrls fills
 * the queue and starts it when idle. startNext takes URLs until one needs a real download, and the
 * end of that task comes back through onTaskFinsihed or onTaskFailed, which report it and call
 * startNext again. m_task doubles as the busy flag: while it is set, nothing new starts.
 */
#include "orvane/classroomwindow/camera/praiserankingdownloadsequence.h"

#include "orvane/common/currentusersession.h"
#include "orvane/http/downloadtask.h"
#include "orvane/http/globaldownloadmanager.h"

#include <QFile>
#include <QUrl>
#include <QtDebug>

namespace OV {

namespace {

bool isWebUrl(const QString &url)
{
    const QUrl parsed(url);
    const QString scheme = parsed.scheme().toLower();
    return parsed.isValid() && !parsed.host().isEmpty()
        && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

} // namespace

PraiseRankingDownloadSequence::PraiseRankingDownloadSequence(QObject *parent) : QObject(parent)
{
}

PraiseRankingDownloadSequence::~PraiseRankingDownloadSequence()
{
    if (m_task)
        disconnect(m_task.data(), nullptr, this, nullptr);
}

void PraiseRankingDownloadSequence::addDownloadUrls(const QStringList &urls)
{
    qInfo() << "PraiseRankingDownloadSequence::addDownloadUrls" << urls.size() << "addresses";
    m_queue << urls;
    if (!m_task)
        startNext();
}

void PraiseRankingDownloadSequence::onTaskFinsihed(const QString &filePath)
{
    // Cut off first, so a second signal from the same task cannot advance the queue again.
    if (m_task)
        disconnect(m_task.data(), nullptr, this, nullptr);
    // Cleared before the signal: a listener that calls addDownloadUrls may start the next download
    // right there, and the startNext below then finds m_task set and does nothing.
    m_task.reset();
    emit taskFinished(filePath);
    startNext();
}

void PraiseRankingDownloadSequence::onTaskFailed()
{
    if (m_task)
        disconnect(m_task.data(), nullptr, this, nullptr);
    m_task.reset();
    qWarning() << "PraiseRankingDownloadSequence: an avatar download failed, skipped";
    emit taskFailed(m_taskUrl);
    startNext();
}

void PraiseRankingDownloadSequence::startNext()
{
    // Files already there finish at once; a loop, so a long run of them cannot recurse.
    while (!m_task && !m_queue.isEmpty()) {
        // Tested before takeFirst, so no URL is lost while nobody is logged in.
        if (!CurrentUserSession::instance())
            return; // the next addDownloadUrls resumes
        const QString url = m_queue.takeFirst();
        if (!isWebUrl(url)) {
            qWarning() << "PraiseRankingDownloadSequence: skipped an avatar that is no http(s) address";
            emit taskFailed(url);
            continue;
        }
        const QString path = CurrentUserSession::cacheFilePathFor(url);
        // A URL queued twice is fetched once if its first download succeeded: the second turn
        // finds the file here.
        if (QFile::exists(path)) {
            emit taskFinished(path);
            continue;
        }
        const QSharedPointer<DownloadTask> task = GlobalDownloadManager::instance()->download(url, path);
        if (!task) {
            qWarning() << "PraiseRankingDownloadSequence: the avatar download did not start, skipped";
            emit taskFailed(url);
            continue;
        }
        m_task = task;
        m_taskUrl = url;
        DownloadTask *raw = task.data();
        connect(raw, &DownloadTask::finished, this, &PraiseRankingDownloadSequence::onTaskFinsihed);
        connect(raw, &DownloadTask::stopped, this, &PraiseRankingDownloadSequence::onTaskFailed);
        connect(raw, &DownloadTask::taskNetError, this, &PraiseRankingDownloadSequence::onTaskFailed);
    }
}

} // namespace OV
