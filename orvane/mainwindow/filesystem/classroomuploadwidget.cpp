/*
 * Follows each classroom file from a local path to a finished server record. Files queued for a
 * folder wait in m_pending until the folder's creation is answered, then addFile hands them to the
 * base class and notes their cloud paths in m_uploading. A finished upload moves to m_waiting,
 * where the timer asks the server about it until it reports status 2 and dragFileUploadDone goes
 * out. Files that take too long move to m_late and come back through a status push. The cloud path
 * is the key throughout, so list, replies and pushes must spell it alike.
 */
#include "orvane/mainwindow/filesystem/classroomuploadwidget.h"

#include "base/locale.h"
#include "base/widgets/toastwidget.h"
#include "orvane/http/httperrortext.h"
#include "orvane/mainwindow/filesystem/filesystemnotifier.h"
#include "orvane/mainwindow/filesystem/filesystemuploadtablemodel.h"

#include <QDebug>
#include <QFileInfo>
#include <QTimer>

namespace OV {

ClassRoomUploadWidget::ClassRoomUploadWidget(QWidget *parent)
    : FileSystemUploadWidget(parent)
    , m_client(new FileSystemHttpHelper(this))
    , m_notifier(new FileSystemNotifier(this))
    , m_timer(new QTimer(this))
{
    qRegisterMetaType<OV::FSFileResponse>("OV::FSFileResponse");
    m_timer->setInterval(1000);
    FileSystemUploadTableModel *model = FileSystemUploadTableModel::instance();
    connect(m_client, &FileSystemHttpHelper::fetchFileReply, this, &ClassRoomUploadWidget::slotDropFileInfo);
    connect(model, &FileSystemUploadTableModel::oneTaskFinished, this, &ClassRoomUploadWidget::slotOneFinished);
    // This window closes on its own terms, not whenever the shared list is done.
    disconnect(model, &FileSystemUploadTableModel::allTaskFinished, this, &FileSystemUploadWidget::slotAllTaskFinished);
    connect(model, &FileSystemUploadTableModel::allTaskFinished, this, &ClassRoomUploadWidget::slotAllTaskFinished);
    connect(model, &FileSystemUploadTableModel::oneTaskRemoved, this, &ClassRoomUploadWidget::slotTaskRemoved);
    connect(m_timer, &QTimer::timeout, this, &ClassRoomUploadWidget::slotTimeout);
    connect(m_client, &FileSystemHttpHelper::createDirReply, this, &ClassRoomUploadWidget::slotCreateDirReply);
    // A network failure has to clear the flag and release the queue too, or later files would wait
    // for a reply that never comes.
    connect(m_client, &FileSystemHttpHelper::createDirNetError, this, [this] {
        m_creating = false;
        uploadPendingToRoot();
    });
    connect(m_notifier, &FileSystemNotifier::fileStatusUpdated, this, &ClassRoomUploadWidget::onStatus);
}

ClassRoomUploadWidget::~ClassRoomUploadWidget()
{
    m_timer->stop();
}

void ClassRoomUploadWidget::setPollIntervalMs(int ms)
{
    m_timer->setInterval(ms);
}

void ClassRoomUploadWidget::uploadFiles(const QString &targetDir, const QStringList &files)
{
    if (files.isEmpty())
        return;
    if (!m_creating) {
        m_creating = true;
        m_client->createDir(targetDir);
    }
    for (const QString &file : files)
        m_pending.append({targetDir, file});
}

void ClassRoomUploadWidget::slotCreateDirReply(QSharedPointer<FSCreateDirResponse> reply)
{
    m_creating = false;
    // A folder that exists already (every class after the first) is the folder to use.
    if (reply && (reply->code == 0 || reply->code == kFolderExistsCode)) {
        // The queue is emptied before the first addFile, so files queued meanwhile start a new
        // list instead of changing the one being walked.
        const auto pending = m_pending;
        m_pending.clear();
        for (const auto &file : pending)
            addFile(file.first, file.second);
        return;
    }
    qWarning() << "classroom upload: folder not created, code" << (reply ? reply->code : -1) << ", files go to /";
    uploadPendingToRoot();
}

void ClassRoomUploadWidget::uploadPendingToRoot()
{
    const auto pending = m_pending;
    m_pending.clear();
    for (const auto &file : pending)
        addFile(QStringLiteral("/"), file.second);
}

void ClassRoomUploadWidget::addFile(const QString &targetDir, const QString &localPath)
{
    FileSystemUploadWidget::addFile(targetDir, localPath);
    // The folder is joined without a separator and so needs its trailing slash: "/" with
    // "C:/tmp/a.png" gives "/a.png".
    const QString netPath = targetDir + QFileInfo(localPath).fileName();
    // Only rows the list really holds; a file that does not exist never finishes.
    if (FileSystemUploadTableModel::instance()->rowOfNetPath(netPath) >= 0)
        m_uploading.insert(netPath);
}

void ClassRoomUploadWidget::slotOneFinished(const UploadFileInfoItem *item)
{
    // The list is shared, so a file this window did not add is not in m_uploading and is passed
    // over here.
    if (item && m_uploading.remove(item->net_path))
        m_waiting.insert(item->net_path, 0);
    if (!m_timer->isActive())
        m_timer->start();
}

void ClassRoomUploadWidget::closeWhenIdle()
{
    if (m_waiting.isEmpty() && m_uploading.isEmpty()) {
        m_timer->stop();
        close();
    }
}

void ClassRoomUploadWidget::slotTimeout()
{
    if (m_waiting.isEmpty() && m_uploading.isEmpty()) {
        closeWhenIdle();
        return;
    }
    // The keys are copied because the loop removes entries from the map. A file gets its five
    // queries on five ticks, and the sixth tick moves it to m_late.
    const QStringList paths = m_waiting.keys();
    for (const QString &path : paths) {
        int &count = m_waiting[path];
        if (count < kMaxQueries) {
            ++count;
            m_client->fetchFile(path);
            continue;
        }
        // Not ready yet: say so, and let the file's status push finish it later.
        m_waiting.remove(path);
        m_late.insert(path);
        ToastWidget::showToast(parentWidget() ? parentWidget() : this,
                               Locale::instance().GetStringFromID(QStringLiteral("IDS_HANDLING_TIP")), 3000);
        closeWhenIdle();
    }
}

void ClassRoomUploadWidget::onStatus(const FileStatusInfo &info)
{
    if (!m_late.contains(info.filepath) || info.upload_status != 2)
        return;
    // The path goes back into m_waiting before the query, since slotDropFileInfo emits for paths
    // it finds there. Starting at 4 leaves a running timer one more query.
    m_late.remove(info.filepath);
    m_waiting.insert(info.filepath, kMaxQueries - 1); // one last query for the record
    m_client->fetchFile(info.filepath);
}

void ClassRoomUploadWidget::slotDropFileInfo(QSharedPointer<FSGetFileResponse> fileResp)
{
    if (!fileResp)
        return;
    // After an error code the file stays in m_waiting, so the next tick asks again while queries
    // remain.
    if (fileResp->code != 0) {
        ToastWidget::showToast(parentWidget() ? parentWidget() : this, httpErrorText(fileResp->code, QString()), 3000);
        return;
    }
    if (fileResp->file.upload_status == 2) {
        hide();
        // Several queries for one file may be answered; the first success removes the path, so the
        // signal goes out once.
        if (m_waiting.remove(fileResp->file.filepath) > 0)
            emit dragFileUploadDone(fileResp->file);
        return;
    }
    ToastWidget::showToast(this, Locale::instance().GetStringFromID(QStringLiteral("IDS_HANDLING_TIP")), 1500);
}

void ClassRoomUploadWidget::slotAllTaskFinished()
{
    closeWhenIdle();
}

void ClassRoomUploadWidget::slotTaskRemoved(const QString &netPath)
{
    // Dropped from each set, so neither a tick nor a push asks about a removed file again.
    m_uploading.remove(netPath);
    m_waiting.remove(netPath);
    m_late.remove(netPath);
}

} // namespace OV
