#include "orvane/http/globaldownloadmanager.h"

#include "orvane/common/currentusersession.h"
#include "orvane/http/downloadtask.h"

#include <QDebug>
#include <QTimer>
#include <QUrl>

#include <utility>

namespace OV {

namespace {

QString loggableUrl(const QString &url)
{
    // Signed URLs carry their signature in the query.
    return QUrl(url).toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo);
}

} // namespace

GlobalDownloadManager *GlobalDownloadManager::instance()
{
    static auto *manager = new GlobalDownloadManager; // never destroyed: tasks may outlive main
    return manager;
}

GlobalDownloadManager::GlobalDownloadManager(QObject *parent)
    : QObject(parent)
{
}

void GlobalDownloadManager::releaseLater(QSharedPointer<DownloadTask> task)
{
    if (!task)
        return;
    // The references wait here, not in the posted call: a call still queued when the
    // application object goes is destroyed under the event queue's lock, and a task freed
    // there would post its own deletion into that locked queue and hang the exit.
    GlobalDownloadManager *manager = instance();
    const bool scheduled = !manager->m_releasing.isEmpty();
    manager->m_releasing.append(std::move(task));
    if (!scheduled) {
        // Taken out first: a task freed here may lead to another release.
        QTimer::singleShot(0, manager, [manager] { std::exchange(manager->m_releasing, {}); });
    }
}

void GlobalDownloadManager::connectTask(DownloadTask *task)
{
    connect(task, &DownloadTask::finished, this, &GlobalDownloadManager::slotTaskFinished, Qt::UniqueConnection);
    connect(task, &DownloadTask::stopped, this, &GlobalDownloadManager::slotTaskStopped, Qt::UniqueConnection);
    connect(task, &DownloadTask::taskNetError, this, &GlobalDownloadManager::slotTaskNetError,
            Qt::UniqueConnection);
}

QSharedPointer<DownloadTask> GlobalDownloadManager::download(const QString &url, const QString &savePath)
{
    qInfo() << "GlobalDownloadManager::download:" << "url: " + loggableUrl(url) + " file_save_path:" + savePath;
    const auto found = m_tasks.constFind(savePath);
    if (found != m_tasks.constEnd()) {
        qInfo() << "Download File Repeated :" + savePath;
        if ((*found)->url() != url) {
            qWarning() << "download refused, the path is busy with another URL:" << savePath;
            return {};
        }
        return *found;
    }
    QSharedPointer<DownloadTask> task(new DownloadTask(savePath, url), &QObject::deleteLater);
    connectTask(task.data());
    m_tasks.insert(savePath, task);
    task->start();
    return task;
}

bool GlobalDownloadManager::addDownloadTask(const QSharedPointer<DownloadTask> &task)
{
    if (!task)
        return false;
    if (m_tasks.contains(task->filePath())) {
        qInfo() << "Download File Repeated :" + task->filePath();
        return false;
    }
    connectTask(task.data());
    m_tasks.insert(task->filePath(), task);
    return true;
}

bool GlobalDownloadManager::download(const QSharedPointer<DownloadTask> &task)
{
    if (!addDownloadTask(task))
        return false;
    task->start();
    qInfo() << "DownloadFile:" << "url: " + loggableUrl(task->url()) + " file_save_path:" + task->filePath();
    return true;
}

bool GlobalDownloadManager::isDownloading(const QString &savePath) const
{
    return m_tasks.contains(savePath);
}

QSharedPointer<DownloadTask> GlobalDownloadManager::registeredTask(const QString &savePath) const
{
    return m_tasks.value(savePath);
}

QSharedPointer<DownloadTask> GlobalDownloadManager::downloadToTempDir(const QString &url)
{
    const QString path = CurrentUserSession::tempFilePathFor(QUrl(url));
    if (path.isEmpty())
        return {};
    return download(url, path);
}

void GlobalDownloadManager::forget(const QString &localPath)
{
    auto found = m_tasks.find(localPath);
    auto *task = qobject_cast<DownloadTask *>(sender());
    if (found == m_tasks.end() || (task && found->data() != task)) {
        // A derived task may have moved its file (and so changed its path) before it ended.
        found = m_tasks.end();
        for (auto it = m_tasks.begin(); it != m_tasks.end(); ++it) {
            if (it->data() == task) {
                found = it;
                break;
            }
        }
    }
    if (found == m_tasks.end())
        return;
    // The task is still emitting the signal that brought us here.
    releaseLater(found.value());
    m_tasks.erase(found);
}

void GlobalDownloadManager::slotTaskFinished(QString localPath)
{
    forget(localPath);
}

void GlobalDownloadManager::slotTaskStopped(QString localPath)
{
    forget(localPath);
}

void GlobalDownloadManager::slotTaskNetError(QString localPath, int, QString)
{
    forget(localPath);
}

} // namespace OV
