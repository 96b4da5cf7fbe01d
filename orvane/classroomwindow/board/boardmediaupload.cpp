/*
 * Unregisters destroyed upload notifiers, recognizes web addresses and builds cache paths for
 * courseware files.
 */
#include "orvane/classroomwindow/board/boardmediaupload.h"

#include "base/fileutility.h"
#include "orvane/classroomwindow/board/boardscene.h"
#include "orvane/classroomwindow/board/boardcontext.h"

#include <QUrl>

namespace OV {

// The scene may still list this notifier, so it is removed there before the pointer dangles.
IBoardUploadNotifier::~IBoardUploadNotifier()
{
    BoardScene::forgetUploads(this);
}

// A path such as C:/a.png parses with scheme "c" and no host, so it is refused.
bool isBoardWebSource(const QString &source)
{
    const QUrl url(source, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

QString boardCoursewareCachePath(const QString &url, const QString &folder)
{
    const QString base = folder.isEmpty() ? BoardContext::defaultContext()->coursewareCacheDir()
                                          : folder;
    if (base.isEmpty() || url.isEmpty())
        return QString();
    return base + FileUtility::CacheFileNameForUrl(url);
}

} // namespace OV
