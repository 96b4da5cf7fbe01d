/*
 * Shares one download among all askers of a save path. download() registers a tag under the path
 * and starts the helper; the helper's outcome signal reaches a slot, which takes the tag out of
 * m_tags and lets tell() emit the result on it. m_starting names the path whose DownloadFile()
 * call is still running, so an outcome reported inside that call is held back until the asker has
 * the tag.
 */
#include "orvane/mainwindow/schedule/data/coursedownloadmanager.h"

#include "orvane/http/downloadhelper.h"

#include <QDebug>

namespace OV {

CourseDownloadManager *CourseDownloadManager::instance()
{
    static CourseDownloadManager manager;
    return &manager;
}

CourseDownloadManager::CourseDownloadManager(QObject *parent)
    : QObject(parent)
    , m_helper(new DownloadHelper(this))
{
    connect(m_helper, &DownloadHelper::signal_downloadFileSucceed, this, &CourseDownloadManager::slotDownloadSucceed);
    connect(m_helper, &DownloadHelper::signal_downloadFileNetError, this,
            &CourseDownloadManager::slotDownloadNetError);
}

CourseDownloadTag *CourseDownloadManager::download(const QString &url, const QString &savePath)
{
    if (url.isEmpty())
        return nullptr;
    // The save path alone decides: while its download is outstanding, a later asker gets the first
    // tag even if the url differs.
    if (CourseDownloadTag *tag = m_tags.value(savePath))
        return tag;
    auto *tag = new CourseDownloadTag(this);
    tag->url = url;
    tag->filePath = savePath;
    // Registered first: a client that reports at once must find the tag.
    m_tags.insert(savePath, tag);
    m_starting = savePath;
    m_helper->DownloadFile(url, savePath);
    m_starting.clear();
    return tag;
}

void CourseDownloadManager::tell(CourseDownloadTag *tag, void (CourseDownloadTag::*outcome)())
{
    // The tag is the context of the queued call, so the call is dropped if the tag is destroyed
    // first.
    if (tag->filePath == m_starting) {
        // Reported before download() returned: the asker has not connected yet.
        QMetaObject::invokeMethod(
            tag,
            [tag, outcome] {
                emit(tag->*outcome)();
                tag->deleteLater();
            },
            Qt::QueuedConnection);
        return;
    }
    emit(tag->*outcome)();
    tag->deleteLater();
}

CourseDownloadTag *CourseDownloadManager::takeTag(const QString &filePath)
{
    const auto it = m_tags.find(filePath);
    if (it == m_tags.end())
        return nullptr;
    CourseDownloadTag *tag = it.value();
    // Erased before the outcome is emitted, so a receiver that calls download() for this path
    // again starts a new download rather than getting the finished tag.
    m_tags.erase(it);
    tag->filePath = filePath;
    return tag;
}

void CourseDownloadManager::slotDownloadSucceed(QString filePath)
{
    if (CourseDownloadTag *tag = takeTag(filePath))
        tell(tag, &CourseDownloadTag::downloadFinished);
}

void CourseDownloadManager::slotDownloadNetError(QString filePath, int code, QString msg)
{
    CourseDownloadTag *tag = takeTag(filePath);
    if (!tag)
        return;
    qInfo().noquote() << QStringLiteral("CourseDownloadManager, download failed:%1 code:%2 %3")
                             .arg(filePath)
                             .arg(code)
                             .arg(msg);
    tell(tag, &CourseDownloadTag::downloadNetError);
}

} // namespace OV
