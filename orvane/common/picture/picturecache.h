#pragma once

#include <QString>

namespace OV {

class DownloadHelper;
class DownloadTask;
class RoundImgLabel;

// Pictures shown from web addresses (score gifts, avatars, course cards): one cache file per
// address, fetched over http(s) only, and never more than kMaxBytes of it.
namespace PictureCache {

// No picture the program shows is larger; a longer download stops there and keeps nothing.
constexpr qint64 kMaxBytes = 4 * 1024 * 1024;

extern const char *const kDefaultScorePicture; // ":/Image/Score/default_img.png"

// Only http and https pictures are fetched; anything else a peer or a server names is
// refused.
bool isWebUrl(const QString &url);
// Whether `url` is an http(s) picture on the host of `base` (the service that lists the
// pictures), whatever its path; false for an empty base.
bool isOnHostOf(const QString &url, const QString &base);
// Where a picture from `url` is cached: the user's temporary folder under the URL's hash
// name; empty without a session or URL.
QString cachePath(const QString &url);
// True for a file Qt can read as an image.
bool isReadableImage(const QString &path);
// Limits a picture download to kMaxBytes; the one place every picture download goes through.
void limit(DownloadHelper *downloader);
void limit(DownloadTask *task);
// Shows the cached picture of `url` at once, or the default and downloads it (http and https
// only); the label changes when the download ends with a readable image. The downloader
// must be the caller's own and live as long as the label.
void show(RoundImgLabel *label, DownloadHelper *downloader, const QString &url,
          const QString &defaultPicture = QString::fromLatin1(kDefaultScorePicture));
// The cached file when it is there and readable, else `fallback`.
QString localOr(const QString &url, const QString &fallback);

} // namespace PictureCache
} // namespace OV
