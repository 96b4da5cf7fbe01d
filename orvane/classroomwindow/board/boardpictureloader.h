#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

namespace OV {

class DownloadHelper;

// Where a picture's file comes from: a web address, downloaded once into the user's
// courseware cache, or a local file the local user inserted (no download).
class BoardPictureLoader final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(BoardPictureLoader)

public:
    // The cache folder is the default board context's when none is given.
    BoardPictureLoader(const QString &source, QObject *parent,
                       const QString &cacheFolder = QString());
    ~BoardPictureLoader() override;

    QUrl url() const { return m_url; }
    QString localPath() const { return m_localPath; }
    bool hasDownloader() const { return m_downloader != nullptr; }
    // A download started and not finished yet.
    bool isDownloading() const;

    // The cache file of the URL; empty without a URL or a logged-in user.
    QString cachePath() const;
    bool isCached() const;
    // Starts the download when there is something to download.
    bool download();
    // The local file has been uploaded under `url`: it is copied to that URL's cache file,
    // so a later load reads it from there. False when the local file is gone.
    bool setUploadedUrl(const QString &url);

    // Percent of a download, truncated; -1 when the total is unknown.
    static int progressPercent(qint64 sentBytes, qint64 totalBytes);

signals:
    void loadedOk();
    void loadedError();
    void loadedProgress(int progress);

public slots:
    void onDownloadOk(QString file);
    void onDownloadError(const QString &file, int code, const QString &message);
    void onDownloadProgress(QString file, qint64 sentBytes, qint64 totalBytes);

private:
    DownloadHelper *m_downloader = nullptr;
    QUrl m_url;
    QString m_localPath;
    QString m_cacheFolder;
};

} // namespace OV
