/*
 * Starts downloads through the shared manager and repeats each task's outcome as signals of its
 * own. connectTask counts this object as a client and keeps the task in m_tasks; the end slots
 * undo both through dropSender before they emit. The destructor does the same for tasks still
 * held.
 */
#include "orvane/http/downloadhelper.h"

#include "orvane/http/downloadtask.h"
#include "orvane/http/globaldownloadmanager.h"

#include <QDebug>
#include <QFile>
#include <QUrl>

namespace OV {

DownloadHelper::DownloadHelper(QObject *parent)
    : QObject(parent)
{
}

DownloadHelper::~DownloadHelper()
{
    // Disconnecting comes first, so that stopping a task cannot call back into an object being
    // destroyed. A task that other clients still wait for keeps running.
    for (const QSharedPointer<DownloadTask> &task : qAsConst(m_tasks)) {
        disconnect(task.data(), nullptr, this, nullptr);
        if (task->removeClient())
            task->stop();
        GlobalDownloadManager::releaseLater(task);
    }
    m_tasks.clear();
}

void DownloadHelper::DownloadFile(const QString &url, const QString &savePath)
{
    if (!m_forceDownload && QFile::exists(savePath)) {
        emit signal_downloadFileSucceed(savePath);
        return;
    }
    qInfo() << "DownloadHelper::DownloadFile: " + QUrl(url).toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo)
                   + ", save path: " + savePath;
    const QSharedPointer<DownloadTask> task = GlobalDownloadManager::instance()->download(url, savePath);
    // No task means the path is taken; the error is emitted before this call returns.
    if (!task) {
        emit signal_downloadFileNetError(savePath, -1, QString::fromLatin1(kPathBusyText));
        return;
    }
    connectTask(task);
}

void DownloadHelper::DownloadFile(const QSharedPointer<DownloadTask> &task)
{
    if (!task)
        return;
    if (!m_forceDownload && QFile::exists(task->filePath())) {
        emit signal_downloadFileSucceed(task->filePath());
        return;
    }
    qInfo() << " DownloadFile task, url: " + QUrl(task->url()).toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo)
                   + ",save path: " + task->filePath();
    // Connected before it is handed to the manager, so no signal sent during that call is missed.
    connectTask(task);
    GlobalDownloadManager::instance()->download(task);
}

void DownloadHelper::stopAllTasks()
{
    // Stops the tasks even if other clients share them, unlike the destructor.
    for (const QSharedPointer<DownloadTask> &task : qAsConst(m_tasks))
        task->stop();
}

void DownloadHelper::connectTask(const QSharedPointer<DownloadTask> &task)
{
    DownloadTask *raw = task.data();
    // The limit is only ever tightened, 0 meaning none: with 100 here, a task at 200 or 0 goes to
    // 100 and one at 50 stays.
    if (m_maxBytes > 0 && (raw->maxBytes() == 0 || raw->maxBytes() > m_maxBytes))
        raw->setMaxBytes(m_maxBytes);
    connect(raw, &DownloadTask::finished, this, &DownloadHelper::slotDownloadSucceed);
    connect(raw, &DownloadTask::progressChanged, this, [this](const QString &path, int cur, int total) {
        emit signal_downloadFileProgress(path, qint64(cur), qint64(total));
    });
    connect(raw, &DownloadTask::taskNetError, this, &DownloadHelper::slotDownloadFileNetError);
    connect(raw, &DownloadTask::stopped, this, &DownloadHelper::slotDownloadFileStopped);
    task->addClient();
    m_tasks.append(task);
}

void DownloadHelper::dropSender()
{
    // sender() is valid only inside a slot run by a signal, so this must be called directly from
    // the end slots.
    QObject *task = sender();
    for (int i = 0; i < m_tasks.size(); ++i) {
        if (m_tasks.at(i).data() == task) {
            m_tasks.at(i)->removeClient();
            // The task is still emitting: free it (if this was the last holder) later.
            GlobalDownloadManager::releaseLater(m_tasks.takeAt(i));
            return;
        }
    }
}

void DownloadHelper::slotDownloadSucceed(QString filePath)
{
    // Dropped before emitting, so receivers see a taskCount() without this task. The emit stays
    // last: nothing here is touched after receivers have run.
    dropSender();
    qInfo() << "slotDownloadSucceed: " + filePath;
    emit signal_downloadFileSucceed(filePath);
}

void DownloadHelper::slotDownloadFileNetError(QString filePath, int code, const QString &msg)
{
    dropSender();
    qWarning() << "slotDownloadFileNetError: " + filePath + " code: " + QString::number(code) + " msg: " + msg;
    emit signal_downloadFileNetError(filePath, code, msg);
}

void DownloadHelper::slotDownloadFileStopped(QString filePath)
{
    dropSender();
    qWarning() << "slotDownloadFileStopped: " + filePath;
    emit signal_downloadFileStopped(filePath);
}

} // namespace OV
