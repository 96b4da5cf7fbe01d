#pragma once

#include <QByteArray>
#include <QString>

namespace OV {

// Stateless file helpers. Every function reports success by its result and never throws.
class FileUtility final
{
public:
    FileUtility() = delete;

    // 32 lower-case hex characters; empty when the file cannot be opened.
    static QString GetFileMd5(const QString &path);
    static QString GetDataMd5(const QByteArray &data);
    // True only for a regular file whose digest equals `md5` exactly.
    static bool CheckFileMd5(const QString &path, const QString &md5);
    // The name under which a file downloaded from `url` is cached: the MD5 of the whole URL
    // (32 lower-case hex characters) plus the suffix of the URL path's last segment when it
    // is short and alphanumeric (".png"). Two URLs never share a name however alike their
    // file names, and nothing of the URL but that suffix reaches the disk.
    static QString CacheFileNameForUrl(const QString &url);

    static bool MakePath(const QString &dirPath);
    // Removes the folder and everything below it, hidden entries included. Symbolic links
    // are removed as links; their targets are never touched.
    static bool RemoveDirectory(const QString &dirPath);
    static bool CopyDirectory(const QString &source, const QString &target, bool overwrite);
    static bool CopyDirectoryIfExists(const QString &source, const QString &target);
    // Copies one file; with `overwrite` the old target is kept as a backup until the copy
    // worked, and put back when it did not.
    static bool CopyFileReplacing(const QString &source, const QString &target, bool overwrite);
    // Registers a font file with the application's font database; needs the application object.
    static bool AddApplicationFont(const QString &path);
};

} // namespace OV
