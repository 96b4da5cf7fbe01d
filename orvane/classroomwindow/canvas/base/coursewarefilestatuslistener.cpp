/*
 * Turns three sources of a file's conversion status (a single request, push notices, a repeated
 * request) into one of two signals. The single request also picks the source that follows: a final
 * answer is reported at once, otherwise a public file goes on to polling and any other to notices.
 * Final statuses from all three pass through onFileStatusUpdated, which checks the path before it
 * emits; a refused request emits fileTransFailed directly.
 */
#include "orvane/classroomwindow/canvas/base/coursewarefilestatuslistener.h"

#include "base/locale.h"
#include "orvane/http/filesystemhttphelper.h"

#include <QDebug>
#include <QTimer>

namespace OV {
namespace {

constexpr int kConverting = 1;
constexpr int kConverted = 2;

bool isFailure(int transStatus)
{
    return transStatus == 3 || transStatus == 4;
}

// A reply without a readable "code", or a success without its file record.
bool isMalformed(const FSGetFileResponse &reply)
{
    return reply.code == -1 || (reply.code == 0 && reply.file.filepath.isEmpty());
}

} // namespace

CoursewareFileStatusListener::CoursewareFileStatusListener(QObject *window, InfoSource currentInfo)
    : QObject(window)
    , m_info(std::move(currentInfo))
    , m_pollTimer(new QTimer(this))
{
    // Single shot, so the next request is timed from the answer to the last one and slow answers
    // cannot pile up requests.
    m_pollTimer->setSingleShot(true);
    m_pollTimer->setInterval(kPollIntervalMs);
    connect(m_pollTimer, &QTimer::timeout, this, &CoursewareFileStatusListener::pollFetchPublicFileStatus);
}

void CoursewareFileStatusListener::setPollIntervalMs(int intervalMs)
{
    // Zero or less brings back the default of 3000 ms; a timer at 0 would ask again without a
    // pause.
    m_pollTimer->setInterval(intervalMs > 0 ? intervalMs : kPollIntervalMs);
}

bool CoursewareFileStatusListener::isPublicFile(const QString &netPath)
{
    return netPath.startsWith(QLatin1Char('/') + Locale::instance().GetStringFromID(QStringLiteral("IDS_PUBLIC_DIR_HEADER")));
}

FileStatusInfo CoursewareFileStatusListener::toFileStatusInfo(const FSGetFileResponse &reply)
{
    FileStatusInfo info;
    info.filepath = reply.file.filepath;
    info.trans_status = int(reply.file.trans_status);
    info.trans_url = reply.file.transurl;
    info.trans_zip_url = reply.file.trans_zip_url;
    return info;
}

void CoursewareFileStatusListener::attemptFetchFileStatus()
{
    // Made and connected once, as a child of the listener: connecting again on each call would run
    // the slots several times for one reply.
    if (!m_fetcher) {
        m_fetcher = new FileSystemHttpHelper(this);
        connect(m_fetcher, &FileSystemHttpHelper::fetchFileReply, this,
                &CoursewareFileStatusListener::onAttemptFetchFileStatusFinished);
        // Without an answer the push notices still tell.
        connect(m_fetcher, &FileSystemHttpHelper::fetchFileNetError, this,
                &CoursewareFileStatusListener::listenForFileStatus);
    }
    m_fetcher->fetchFile(m_info().netPath);
}

void CoursewareFileStatusListener::onAttemptFetchFileStatusFinished(QSharedPointer<FSGetFileResponse> reply)
{
    if (!reply || isMalformed(*reply)) {
        qWarning() << "CoursewareFileStatusListener: unreadable file status dropped";
        listenForFileStatus();
        return;
    }
    if (reply->code != 0) {
        // Nothing will tell us more about this file: the window shows the failed look.
        qWarning() << "CoursewareFileStatusListener: file status refused, code" << reply->code;
        emit fileTransFailed();
        return;
    }
    const CoursewareInfo info = m_info();
    const int status = int(reply->file.trans_status);
    // A finished conversion is news only while the window has no converted URL; a failure is
    // passed on either way. Anything else goes on to the waiting below.
    if ((status == kConverted && info.convertedUrl.isEmpty()) || isFailure(status)) {
        onFileStatusUpdated(toFileStatusInfo(*reply));
        return;
    }
    if (isPublicFile(info.netPath))
        pollFetchPublicFileStatus();
    else
        listenForFileStatus();
}

void CoursewareFileStatusListener::listenForFileStatus()
{
    // Several paths lead here, and a second notifier could deliver the same notice to the slot
    // twice.
    if (m_notifier)
        return;
    m_notifier = new FileSystemNotifier(this);
    connect(m_notifier, &FileSystemNotifier::fileStatusUpdated, this, &CoursewareFileStatusListener::onFileStatusUpdated);
}

void CoursewareFileStatusListener::pollFetchPublicFileStatus()
{
    if (!m_poller) {
        m_poller = new FileSystemHttpHelper(this);
        connect(m_poller, &FileSystemHttpHelper::fetchFileReply, this,
                &CoursewareFileStatusListener::onPollFetchPublicFileStatusSucceed);
        connect(m_poller, &FileSystemHttpHelper::fetchFileNetError, this,
                &CoursewareFileStatusListener::onPollFetchPublicFileStatusNetError);
    }
    m_poller->fetchFile(m_info().netPath);
}

void CoursewareFileStatusListener::onPollFetchPublicFileStatusSucceed(QSharedPointer<FSGetFileResponse> reply)
{
    // An unusable answer says nothing about the file, so the poll goes on instead of reporting a
    // failure.
    if (!reply || isMalformed(*reply)) {
        qWarning() << "CoursewareFileStatusListener: unreadable file status dropped, asked again";
        m_pollTimer->start();
        return;
    }
    if (reply->code != 0) {
        qWarning() << "CoursewareFileStatusListener: file status refused, code" << reply->code;
        emit fileTransFailed();
        return;
    }
    const FileStatusInfo info = toFileStatusInfo(*reply);
    // Status 1 waits another interval; 2, 3 or 4 ends the poll, since the timer is not started
    // again.
    if (info.trans_status == kConverting)
        m_pollTimer->start();
    else
        onFileStatusUpdated(info);
}

void CoursewareFileStatusListener::onPollFetchPublicFileStatusNetError()
{
    // A lost connection is not a failed conversion: the same question is asked after the interval,
    // with no limit on tries.
    m_pollTimer->start();
}

void CoursewareFileStatusListener::startListening(bool listenOnly)
{
    if (!listenOnly && isPublicFile(m_info().netPath))
        pollFetchPublicFileStatus();
    else
        listenForFileStatus();
}

void CoursewareFileStatusListener::onFileStatusUpdated(FileStatusInfo info)
{
    // A notice can concern another file, and a reply can arrive after the description changed, so
    // the path must equal the window's present one.
    if (info.filepath != m_info().netPath)
        return;
    if (info.trans_status == kConverted)
        emit fileTransSucceed(info);
    else if (isFailure(info.trans_status))
        emit fileTransFailed();
}

} // namespace OV
