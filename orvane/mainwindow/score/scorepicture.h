#pragma once

#include <QString>

namespace OV {

class DownloadHelper;
class RoundImgLabel;

namespace ScorePicture {

extern const char *const kDefaultPicture; // ":/Image/Score/default_img.png"

// Only http and https pictures are fetched; anything else a peer or a server names is
// refused.
bool isWebUrl(const QString &url);
// Where a picture from `url` is cached: the user's temporary folder under the URL's hash
// name; empty without a session or URL.
QString cachePath(const QString &url);
// True for a file Qt can read as an image.
bool isReadableImage(const QString &path);
// Shows the cached picture of `url` at once, or the default and downloads it (http and https
// only); the label changes when the download ends with a readable image. The downloader
// must be the caller's own and live as long as the label.
void show(RoundImgLabel *label, DownloadHelper *downloader, const QString &url,
          const QString &defaultPicture = QString::fromLatin1(kDefaultPicture));
// The cached file when it is there and readable, else `fallback`.
QString localOr(const QString &url, const QString &fallback);

} // namespace ScorePicture
} // namespace OV
