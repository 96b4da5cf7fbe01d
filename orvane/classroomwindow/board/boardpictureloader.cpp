/*
 * Turns a picture source into a file on disk, by download or by copying an uploaded local file
 * into the cache. Only a valid address starting with "http" gets a downloader, whose results are
 * passed on as this class's own signals. The cache path is worked out from the current URL on each
 * call, so a local picture gains one once setUploadedUrl has given it an address. Connect to the
 * signals before calling download, which can emit loadedError before it returns.
 */
#include "orvane/classroomwindow/board/boardpictureloader.h"

#include "base/player/avtypes.h"
#include "orvane/classroomwindow/board/boardmediaupload.h"
#include "orvane/http/downloadhelper.h"

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

namespace OV {

namespace {
Q_LOGGING_CATEGORY(lcPictureLoader, "ov.board.picture")
}

BoardPictureLoader::BoardPictureLoader(const QString &source, QObject *parent,
                                       const QString &cacheFolder)
    : QObject(parent)
    , m_cacheFolder(cacheFolder)
{
    if (source.startsWith(QLatin1String("http"))) {
        m_url = QUrl(source);
        if (m_url.isValid()) {
            m_downloader = new DownloadHelper(this);
            connect(m_downloader, &DownloadHelper::signal_downloadFileSucceed, this,
                    &BoardPictureLoader::onDownloadOk);
            connect(m_downloader, &DownloadHelper::signal_downloadFileNetError, this,
                    &BoardPictureLoader::onDownloadError);
            connect(m_downloader, &DownloadHelper::signal_downloadFileProgress, this,
                    &BoardPictureLoader::onDownloadProgress);
        } else {
            // An invalid address leaves both the URL and the local path empty, so cachePath is
            // empty and download does nothing.
            m_url = QUrl();
        }
    } else {
        m_localPath = source;
    }
}

BoardPictureLoader::~BoardPictureLoader() = default;

QString BoardPictureLoader::cachePath() const
{
    if (m_url.isEmpty())
        return QString();
    return boardCoursewareCachePath(m_url.toString(), m_cacheFolder);
}

bool BoardPictureLoader::isCached() const
{
    const QString path = cachePath();
    return !path.isEmpty() && QFileInfo(path).isFile();
}

bool BoardPictureLoader::isDownloading() const
{
    return m_downloader && m_downloader->taskCount() > 0;
}

bool BoardPictureLoader::download()
{
    // Nothing to fetch also counts as true, and no signal follows in that case.
    if (!m_downloader)
        return true;
    const QString target = cachePath();
    if (target.isEmpty()) {
        qCWarning(lcPictureLoader) << "[Board] no cache folder for picture"
                                   << Media::displaySource(m_url.toString());
        emit loadedError();
        return true;
    }
    m_downloader->DownloadFile(m_url.toString(), target);
    return true;
}

bool BoardPictureLoader::setUploadedUrl(const QString &url)
{
    // Set before cachePath is called below, which derives the target from it. The new address
    // stays even when the copy fails.
    m_url = QUrl(url);
    if (m_localPath.isEmpty() || !QFileInfo(m_localPath).isFile())
        return false;
    const QString target = cachePath();
    if (target.isEmpty())
        return false;
    // QFile::copy does not overwrite, so an older cache file has to go first.
    if (QFileInfo::exists(target))
        QFile::remove(target);
    return QFile::copy(m_localPath, target);
}

int BoardPictureLoader::progressPercent(qint64 sentBytes, qint64 totalBytes)
{
    if (totalBytes <= 0)
        return -1;
    // Truncated, not rounded: 2 of 3 bytes give 66.
    return int(double(sentBytes) / double(totalBytes) * 100.0);
}

void BoardPictureLoader::onDownloadOk(QString)
{
    emit loadedOk();
}

void BoardPictureLoader::onDownloadError(const QString &file, int code, const QString &message)
{
    emit loadedError();
    qCWarning(lcPictureLoader).noquote()
        << QStringLiteral("[Board] Download Picture Error! (File=%1 Code=%2 Message=%3)")
               .arg(file)
               .arg(code)
               .arg(message);
}

void BoardPictureLoader::onDownloadProgress(QString, qint64 sentBytes, qint64 totalBytes)
{
    const int percent = progressPercent(sentBytes, totalBytes);
    // With an unknown total the percent is -1 and no progress is signalled.
    if (percent >= 0)
        emit loadedProgress(percent);
}

} // namespace OV
