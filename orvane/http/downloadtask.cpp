/*
 * Downloads one address into a ".tmp" file beside the target and renames it into place once
 * complete. Reply signals drive it: data is written as it arrives, progress restarts the stall
 * timer, and the end leads to one of finished, stopped or taskNetError. m_ended guards these
 * paths, so the first outcome wins and later signals are ignored. It is never reset, so a task
 * serves for one download.
 */
#include "orvane/http/downloadtask.h"

#include "orvane/http/globalnetworkmanager.h"
#include "orvane/http/httpreply.h"

#include <QDebug>
#include <QFile>
#include <QTimer>
#include <QUrl>

#include <atomic>
#include <cstdio>

namespace OV {

namespace {
// Shared by all tasks and atomic, so it can be set from another thread. A task copies it when
// constructed; later changes do not reach it.
std::atomic<int> g_stallTimeoutMs{DownloadTask::kDefaultStallTimeoutMs};
} // namespace

void DownloadTask::setDefaultStallTimeoutMs(int timeoutMs)
{
    // Zero or a negative value restores the built-in default.
    g_stallTimeoutMs.store(timeoutMs > 0 ? timeoutMs : kDefaultStallTimeoutMs);
}

int DownloadTask::defaultStallTimeoutMs()
{
    return g_stallTimeoutMs.load();
}

// The temporary file lies in the target's directory, which keeps the final rename within one file
// system. File and timer have no parent and are deleted in the destructor.
DownloadTask::DownloadTask(const QString &savePath, const QString &url, QObject *parent)
    : QObject(parent)
    , m_url(url)
    , m_savePath(savePath)
    , m_file(new QFile(savePath + QStringLiteral(".tmp")))
    , m_timer(new QTimer)
{
    m_timer->setInterval(defaultStallTimeoutMs());
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &DownloadTask::slotActiveTimeout);
}

DownloadTask::~DownloadTask()
{
    // Worked out before detachReply() clears m_reply. Only a transfer cut short removes its
    // temporary file here.
    const bool unfinished = m_reply && !m_ended;
    detachReply();
    if (m_file->isOpen())
        m_file->close();
    if (unfinished)
        m_file->remove();
    delete m_file;
    m_timer->stop();
    delete m_timer;
}

QString DownloadTask::tempFilePath() const
{
    return m_file->fileName();
}

bool DownloadTask::isRunning() const
{
    return m_reply && !m_ended;
}

// Removes leftovers of an earlier attempt and starts the stall timer, so waiting for the first
// byte is limited too.
bool DownloadTask::prepare()
{
    m_written = 0;
    // The target stays: it is replaced only once the new file is complete.
    if (m_file->isOpen())
        m_file->close();
    if (m_file->exists())
        m_file->remove();
    m_timer->start();
    return m_file->open(QIODevice::ReadWrite | QIODevice::Truncate);
}

void DownloadTask::start()
{
    if (m_reply || m_ended)
        return;
    if (!prepare()) {
        qWarning() << "download task cannot open" << m_file->fileName();
        // Reported from the event loop, so a caller that connects after start() hears it.
        QTimer::singleShot(0, this, [this] { reportError(-1, QString::fromLatin1(kFileErrorText)); });
        return;
    }
    // The silence limit below is the interval rounded up to whole seconds plus one: 30000 ms gives
    // 31 s, 1500 ms gives 3 s.
    HttpRequest request;
    request.setUrl(QString::fromLatin1(QUrl(m_url, QUrl::TolerantMode).toEncoded(QUrl::FullyEncoded)));
    // libcurl drops a connection that stays silent a little longer than the task waits.
    request.setLowSpeedTimeSeconds((m_timer->interval() + 999) / 1000 + 1);
    m_reply = GlobalNetworkManager::instance()->download(request, [this](HttpProgressReply *reply) {
        connect(reply, &HttpReply::finished, this, &DownloadTask::slotFinished);
        connect(reply, &HttpProgressReply::progressChanged, this, &DownloadTask::slotProgressChanged);
        connect(reply, &HttpReply::progressStopped, this, &DownloadTask::slotProgressStopped);
        connect(reply, &HttpReply::modify, this, &DownloadTask::slotWriteLocalFile);
    });
}

// Only asks for the stop; the task ends when slotProgressStopped runs. Before start() or after the
// end it does nothing.
void DownloadTask::stop()
{
    if (m_reply && !m_ended) {
        m_stopRequested = true;
        m_reply->setStopped(true);
    }
}

void DownloadTask::slotWriteLocalFile(QByteArray data)
{
    if (m_ended || !m_file->isOpen())
        return;
    // Checked before writing, so the file never passes the limit. With a limit of 100 and 60
    // written, 40 more bytes are accepted and 41 are refused.
    if (m_maxBytes > 0 && m_written + data.size() > m_maxBytes) {
        tooLarge();
        return;
    }
    m_written += data.size();
    // A short write does not end the transfer; slotFinished sees the flag and rejects the file.
    if (m_file->write(data) != data.size())
        m_writeFailed = true;
}

void DownloadTask::tooLarge()
{
    qWarning() << "download task stopped at its limit of" << m_maxBytes << "bytes:"
               << QUrl(m_url).toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo);
    // Must precede reportError, which clears m_reply. That call also disconnects the reply, so the
    // outcome is the size error and not a later stop.
    if (m_reply)
        m_reply->setStopped(true);
    reportError(kTooLargeCode, QString::fromLatin1(kTooLargeText));
}

void DownloadTask::slotProgressChanged()
{
    if (m_ended || !m_reply)
        return;
    // The announced length is known before the body: no need to fetch the first part of it.
    if (m_maxBytes > 0 && m_reply->bytesTotal() > m_maxBytes) {
        tooLarge();
        return;
    }
    const qint64 received = m_reply->bytesReceived();
    // libcurl reports progress also while nothing arrives: only new bytes count.
    if (received > m_lastReceived) {
        m_lastReceived = received;
        m_timer->start();
    }
    emit progressChanged(filePath(), int(received), int(m_reply->bytesTotal()));
}

void DownloadTask::slotFinished()
{
    if (m_ended || !m_reply)
        return;
    if (m_reply->isFailed()) {
        onNetError();
        return;
    }
    // The flush comes before the error check because buffered data may fail only when it is
    // written out, for example on a full disk.
    m_timer->stop();
    m_file->flush();
    const bool complete = !m_writeFailed && m_file->error() == QFile::NoError;
    m_file->close();
    if (!complete) {
        m_file->remove();
        reportError(-1, QString::fromLatin1(kFileErrorText));
        return;
    }
    // rename(2) replaces the old target in one step, so readers never see a partial file.
    if (std::rename(QFile::encodeName(m_file->fileName()).constData(),
                    QFile::encodeName(m_savePath).constData())
        != 0) {
        qWarning() << "download task cannot move the file into place:" << m_savePath;
        m_file->remove();
        reportError(-1, QString::fromLatin1(kFileErrorText));
        return;
    }
    onDownloadFinished();
}

void DownloadTask::onDownloadFinished()
{
    // Set before the signal, so a receiver that asks isRunning() gets false.
    m_ended = true;
    emit finished(filePath());
}

void DownloadTask::slotProgressStopped()
{
    if (m_ended)
        return;
    m_ended = true;
    // The partial file is closed and deleted; the target, if there was one, stays as it was.
    m_file->close();
    m_timer->stop();
    m_file->remove();
    emit stopped(filePath());
}

void DownloadTask::slotActiveTimeout()
{
    if (m_ended)
        return;
    qCritical() << "download task inactive!  url :"
                << QUrl(m_url).toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo)
                << "local path :" << m_savePath;
    m_timedOut = true;
    onNetError();
}

void DownloadTask::onNetError()
{
    // An HTTP status above 200 wins, such as 404. Otherwise the curl code tells why the transfer
    // broke, and without a reply the code is -1.
    const int code = m_reply && m_reply->httpCode() > 200 ? m_reply->httpCode()
                     : m_reply                             ? m_reply->curlCode()
                                                           : -1;
    reportError(code, QString::fromLatin1(kNetErrorText));
}

// The common end of all failures. The emit comes last, when the file is gone and the reply
// detached.
void DownloadTask::reportError(int code, const QString &msg)
{
    if (m_ended)
        return;
    m_ended = true;
    m_timer->stop();
    if (m_file->isOpen())
        m_file->close();
    m_file->remove();
    // A stalled transfer is aborted and its reply freed once the HTTP thread let it go.
    detachReply();
    emit taskNetError(filePath(), code, msg);
}

void DownloadTask::detachReply()
{
    if (!m_reply)
        return;
    // Disconnected before it is let go, so signals the reply still sends while winding down no
    // longer reach this task.
    HttpProgressReply *reply = m_reply;
    disconnect(reply, nullptr, this, nullptr);
    m_reply = nullptr;
    reply->releaseWhenDone();
}

} // namespace OV
