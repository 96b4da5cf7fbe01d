#pragma once

#include "orvane/http/filesystemhttphelper.h"
#include "orvane/mainwindow/filesystem/filesystemuploadwidget.h"

#include <QMap>
#include <QPair>
#include <QSet>
#include <QSharedPointer>
#include <QVector>

class QTimer;

namespace OV {

struct FileStatusInfo;
struct UploadFileInfoItem;
class FileSystemNotifier;

// Uploads files from the classroom (dropped ones and screenshots) and hands each one to the
// canvas once the server holds it.
class ClassRoomUploadWidget final : public FileSystemUploadWidget
{
    Q_OBJECT

public:
    // What create_dir answers for a folder that is there already: that folder is used.
    static constexpr int kFolderExistsCode = 33;
    // Status queries per finished file before the user is told to wait.
    static constexpr int kMaxQueries = 5;

    explicit ClassRoomUploadWidget(QWidget *parent = nullptr);
    ~ClassRoomUploadWidget() override;

    // Files for a folder that is created first (screenshots); the window stays hidden.
    void uploadFiles(const QString &targetDir, const QStringList &files);
    void addFile(const QString &targetDir, const QString &localPath) override;

    void setPollIntervalMs(int ms);
    bool isIdle() const { return m_pending.isEmpty() && m_uploading.isEmpty() && m_waiting.isEmpty(); }
    QSet<QString> uploading() const { return m_uploading; }
    QMap<QString, int> waiting() const { return m_waiting; }
    QSet<QString> late() const { return m_late; }

signals:
    void dragFileUploadDone(OV::FSFileResponse resp);

public slots:
    void slotOneFinished(const OV::UploadFileInfoItem *item);
    void slotDropFileInfo(QSharedPointer<OV::FSGetFileResponse> fileResp);
    void slotTimeout();
    void slotAllTaskFinished();
    void slotTaskRemoved(const QString &netPath);
    void slotCreateDirReply(QSharedPointer<OV::FSCreateDirResponse> reply);

private:
    void uploadPendingToRoot();
    void closeWhenIdle();
    void onStatus(const FileStatusInfo &info);

    QVector<QPair<QString, QString>> m_pending;
    bool m_creating = false;
    QSet<QString> m_uploading;
    QMap<QString, int> m_waiting;
    // Files not ready after every query: followed by their status push instead.
    QSet<QString> m_late;
    FileSystemHttpHelper *m_client = nullptr;
    FileSystemNotifier *m_notifier = nullptr;
    QTimer *m_timer = nullptr;
};

} // namespace OV

Q_DECLARE_METATYPE(OV::FSFileResponse)
