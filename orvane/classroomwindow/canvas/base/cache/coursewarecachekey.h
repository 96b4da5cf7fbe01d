#pragma once

#include <QString>

namespace OV {

struct CoursewareInfo;
struct MateInfo;

// The identity of one entry of the per-user courseware cache.
struct CoursewareCacheKey
{
    QString url;      // fully percent-encoded
    QString urlMd5;   // 32 lower-case hex digits of `url`'s bytes; empty for an empty URL
    QString fileName; // a plain file name

    bool isValid() const { return !url.isEmpty() && !fileName.isEmpty(); }
    bool operator==(const CoursewareCacheKey &other) const
    {
        return url == other.url && urlMd5 == other.urlMd5 && fileName == other.fileName;
    }
    bool operator!=(const CoursewareCacheKey &other) const { return !(*this == other); }

    // The one key function: the entry a courseware window asks the cache for.
    static CoursewareCacheKey forCourseware(const CoursewareInfo &info);
    // The entry of a course's main courseware, as the canvas will open it from "mate_info";
    // invalid when the record names no file or a picture.
    static CoursewareCacheKey fromMateInfo(const MateInfo &mate);
};

// Which URL a courseware is downloaded from: Word its converted PDF, PowerPoint its package
// (a zip upload being its own package), every other kind its origin URL.
QString coursewareDownloadUrl(const CoursewareInfo &info);

// A name taken from a cloud path or a peer, made safe for the disk: the text after the last
// separator, without control characters, at most kMaxCacheNameBytes of UTF-8 (cut at a
// character); empty for ".", ".." or nothing left.
constexpr int kMaxCacheNameBytes = 180;
QString plainCacheFileName(const QString &name);

// A package is a URL whose path ends with ".zip" (case matters), whatever query follows.
bool isZipUrl(const QString &url);

// Cache folder + fileName + "_" + urlMd5; empty when nobody is logged in or the key is invalid.
QString coursewareCachePath(const CoursewareCacheKey &key);
// The folder a package is unpacked into before it moves to its entry path.
QString coursewareUnpackPath(const CoursewareCacheKey &key);
// Written into a package's folder once it stands complete at its entry path.
constexpr const char *kPackageCompleteMarker = ".ov_unpacked";
QString packageCompleteMarkerPath(const QString &entryPath);

// Something (file or folder) lies at the key's entry path.
bool isCoursewareCached(const CoursewareCacheKey &key);
// The entry can be opened: a file for a plain key; for a package key a folder holding the
// completion marker. Costs two file look-ups at most, whatever the package holds.
bool isCoursewareUsable(const CoursewareCacheKey &key);
bool isPackageFolderUsable(const QString &entryPath);

} // namespace OV
