/*
 * Derives the cache identity of a courseware and answers what the disk holds for it. The
 * description yields a download URL and a file name, these make the key, and the key gives the
 * entry path that the look-ups test. An invalid key or a missing session gives an empty path,
 * which the look-ups treat as not cached. A package is told from a plain file by its URL, not by
 * its file name.
 */
#include "orvane/classroomwindow/canvas/base/cache/coursewarecachekey.h"

#include "base/fileutility.h"
#include "orvane/classroomwindow/canvas/base/cache/coursewareinfo.h"
#include "orvane/common/currentusersession.h"
#include "orvane/common/protocol/vocabulary.h"
#include "orvane/http/courseinfo.h"

#include <QFileInfo>
#include <QUrl>

namespace OV {

QString coursewareDownloadUrl(const CoursewareInfo &info)
{
    switch (info.type) {
    case CoursewareWord:
        return info.convertedUrl;
    case CoursewarePPT: {
        // The caller's description is const, so the package URL is filled in on a copy.
        CoursewareInfo completed = info;
        completePackageUrl(&completed);
        return completed.packageUrl;
    }
    default:
        return info.originUrl;
    }
}

QString plainCacheFileName(const QString &name)
{
    QString plain;
    plain.reserve(name.size());
    // Format characters include invisible ones such as the right-to-left override, which can make
    // a name display differently from what it is. They go before the dot test below, so two dots
    // with a zero-width space between them are also rejected.
    for (const QChar c : cloudFileName(name)) {
        if (c.category() != QChar::Other_Control && c.category() != QChar::Other_Format)
            plain += c;
    }
    if (plain == QLatin1String(".") || plain == QLatin1String(".."))
        return {};
    // Cut from the end, so a long name loses its extension first. For example, 61 Chinese
    // characters of 3 bytes make 183 bytes; one is cut and 180 remain.
    while (plain.toUtf8().size() > kMaxCacheNameBytes) {
        plain.chop(1);
        // A character outside the basic plane takes two QChars; once its low half is cut, the high
        // half must follow.
        if (!plain.isEmpty() && plain.at(plain.size() - 1).isHighSurrogate())
            plain.chop(1);
    }
    return plain;
}

CoursewareCacheKey CoursewareCacheKey::forCourseware(const CoursewareInfo &info)
{
    CoursewareCacheKey key;
    const QString url = coursewareDownloadUrl(info);
    // Encoding first gives one key to equal addresses written differently: a space and "%20" both
    // end up as "%20".
    if (!url.isEmpty())
        key.url = QString::fromLatin1(QUrl(url, QUrl::TolerantMode).toEncoded(QUrl::FullyEncoded));
    // Hashing no bytes would still give 32 digits, so an empty URL is skipped to keep the field
    // empty.
    if (!key.url.isEmpty())
        key.urlMd5 = FileUtility::GetDataMd5(key.url.toUtf8());
    key.fileName = plainCacheFileName(info.netPath);
    return key;
}

CoursewareCacheKey CoursewareCacheKey::fromMateInfo(const MateInfo &mate)
{
    CoursewareInfo info;
    if (!mainCoursewareFromMate(mate, &info))
        return {};
    return forCourseware(info);
}

bool isZipUrl(const QString &url)
{
    // A signed address keeps its token in the query, after the name.
    return QUrl(url, QUrl::TolerantMode).path().endsWith(QLatin1String(".zip"));
}

QString coursewareCachePath(const CoursewareCacheKey &key)
{
    const CurrentUserSession *session = CurrentUserSession::instance();
    if (!session || !key.isValid())
        return {};
    // The name part is at most 180 + 1 + 32 = 213 bytes, or 220 with ".unpack", within the 255
    // bytes common file systems allow.
    return session->coursewareCacheDir() + key.fileName + QLatin1Char('_') + key.urlMd5;
}

QString coursewareUnpackPath(const CoursewareCacheKey &key)
{
    const QString entry = coursewareCachePath(key);
    // CourseCompressedCacheTask::unpackPath() builds the same name by itself, so the suffix must
    // be changed in both places.
    return entry.isEmpty() ? entry : entry + QStringLiteral(".unpack");
}

QString packageCompleteMarkerPath(const QString &entryPath)
{
    return entryPath + QLatin1Char('/') + QLatin1String(kPackageCompleteMarker);
}

bool isCoursewareCached(const CoursewareCacheKey &key)
{
    const QString entry = coursewareCachePath(key);
    // Mere existence, not usability: a zip still waiting to be unpacked counts as cached here.
    return !entry.isEmpty() && QFileInfo::exists(entry);
}

bool isPackageFolderUsable(const QString &entryPath)
{
    return !entryPath.isEmpty() && QFileInfo(entryPath).isDir()
        && QFileInfo::exists(packageCompleteMarkerPath(entryPath));
}

bool isCoursewareUsable(const CoursewareCacheKey &key)
{
    const QString entry = coursewareCachePath(key);
    if (entry.isEmpty())
        return false;
    if (isZipUrl(key.url))
        return isPackageFolderUsable(entry);
    return QFileInfo(entry).isFile();
}

} // namespace OV
