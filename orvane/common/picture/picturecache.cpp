/*
 * Shows pictures from web addresses out of a file cache and downloads those that are absent or
 * unreadable. show() tries the cached file, falls back to the default picture and, for an http(s)
 * address, starts a size-limited download whose success signal updates the label. Both the cached
 * file and the finished download must pass isReadableImage before they are shown.
 */
#include "orvane/common/picture/picturecache.h"

#include "base/widgets/labels.h"
#include "orvane/common/currentusersession.h"
#include "orvane/http/downloadhelper.h"
#include "orvane/http/downloadtask.h"

#include <QFileInfo>
#include <QImageReader>
#include <QPointer>
#include <QUrl>
#include <QtDebug>

namespace OV {
namespace PictureCache {

const char *const kDefaultScorePicture = ":/Image/Score/default_img.png";

bool isWebUrl(const QString &url)
{
    const QUrl parsed(url);
    if (!parsed.isValid() || parsed.host().isEmpty())
        return false;
    const QString scheme = parsed.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

// Only the hosts are compared, without regard to case; a different port or path still matches.
bool isOnHostOf(const QString &url, const QString &base)
{
    const QString host = QUrl(base).host();
    return isWebUrl(url) && !host.isEmpty() && QUrl(url).host().compare(host, Qt::CaseInsensitive) == 0;
}

void limit(DownloadHelper *downloader)
{
    downloader->setMaxBytes(kMaxBytes);
}

void limit(DownloadTask *task)
{
    task->setMaxBytes(kMaxBytes);
}

QString cachePath(const QString &url)
{
    return CurrentUserSession::cacheFilePathFor(url);
}

bool isReadableImage(const QString &path)
{
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return false;
    // canRead() looks at whether the content can be read as an image without decoding all of it.
    QImageReader reader(path);
    return reader.canRead();
}

QString localOr(const QString &url, const QString &fallback)
{
    const QString path = cachePath(url);
    return isReadableImage(path) ? path : fallback;
}

void show(RoundImgLabel *label, DownloadHelper *downloader, const QString &url, const QString &defaultPicture)
{
    const QString path = cachePath(url);
    if (isReadableImage(path)) {
        label->setImage(path);
        return;
    }
    // Set before the checks below, so each early return and a failed download leave the default
    // showing.
    label->setImage(defaultPicture);
    if (path.isEmpty())
        return;
    if (!isWebUrl(url)) {
        qWarning() << "Picture not fetched, it is no http(s) address";
        return;
    }
    QPointer<RoundImgLabel> guard(label);
    // Only the newest picture of a label is awaited.
    QObject::disconnect(downloader, &DownloadHelper::signal_downloadFileSucceed, label, nullptr);
    // Connected before DownloadFile, so a quick finish is not missed. The label is the context
    // object, so the connection ends with it, and the path test ignores other files the same
    // downloader finishes.
    QObject::connect(downloader, &DownloadHelper::signal_downloadFileSucceed, label,
                     [guard, path](const QString &filePath) {
                         if (!guard || filePath != path)
                             return;
                         if (isReadableImage(filePath))
                             guard->setImage(filePath);
                         else
                             qWarning() << "Picture is no image, the default stays";
                     });
    // The file may exist without being an image: fetch it again.
    downloader->setForceDownload(true);
    limit(downloader);
    downloader->DownloadFile(url, path);
}

} // namespace PictureCache
} // namespace OV
