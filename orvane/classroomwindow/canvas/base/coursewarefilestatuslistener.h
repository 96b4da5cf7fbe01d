#pragma once

#include "orvane/classroomwindow/canvas/base/cache/coursewareinfo.h"
#include "orvane/mainwindow/filesystem/filesystemnotifier.h"

#include <QObject>
#include <QSharedPointer>

#include <functional>

class QTimer;

namespace OV {

class FileSystemHttpHelper;
struct FSGetFileResponse;

// Waits for the server's conversion of a courseware window's file: one "get_file" request
// (the teacher's window), the cloud disk's push notices, or, for files of the public folder,
// a poll while the file converts. Tells the window once the conversion succeeded (with the
// converted URLs) or failed. Every check reads the window's current description.
class CoursewareFileStatusListener final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(CoursewareFileStatusListener)

public:
    static constexpr int kPollIntervalMs = 3000;
    using InfoSource = std::function<CoursewareInfo()>;

    // `window` owns the listener; `currentInfo` gives the window's description as it is now.
    CoursewareFileStatusListener(QObject *window, InfoSource currentInfo);

    void attemptFetchFileStatus();
    // true: push notices only (every participant but the teacher); false: a public file is
    // polled, any other followed through push notices.
    void startListening(bool listenOnly);

    static FileStatusInfo toFileStatusInfo(const FSGetFileResponse &reply);
    // A path beginning with "/" and the public folder's prefix.
    static bool isPublicFile(const QString &netPath);

    // Test seam: the wait between two polls.
    void setPollIntervalMs(int intervalMs);

signals:
    void fileTransSucceed(OV::FileStatusInfo info);
    void fileTransFailed();

public slots:
    void onFileStatusUpdated(OV::FileStatusInfo info);
    void onAttemptFetchFileStatusFinished(QSharedPointer<OV::FSGetFileResponse> reply);
    void onPollFetchPublicFileStatusSucceed(QSharedPointer<OV::FSGetFileResponse> reply);
    void onPollFetchPublicFileStatusNetError();

private:
    void listenForFileStatus();
    void pollFetchPublicFileStatus();

    InfoSource m_info;
    FileSystemHttpHelper *m_fetcher = nullptr;
    FileSystemNotifier *m_notifier = nullptr;
    FileSystemHttpHelper *m_poller = nullptr;
    QTimer *m_pollTimer = nullptr;
};

} // namespace OV
