/*
 * Hashes, copies and deletes files and folders through Qt's file classes, and derives cache names
 * from URLs. Folder copies and removals recurse over their entries, and a folder copy passes each
 * file to CopyFileReplacing, which holds the backup logic. No state is kept between calls.
 */
#include "base/fileutility.h"

#include <QFontDatabase>

#include <QCryptographicHash>
#include <QUrl>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace OV {

namespace {

constexpr qint64 kHashBlockBytes = 4096;

} // namespace

QString FileUtility::GetFileMd5(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qCritical() << "get file md5 failed because file cannot open";
        return QString();
    }
    QCryptographicHash hash(QCryptographicHash::Md5);
    char block[kHashBlockBytes];
    for (;;) {
        // Reading in blocks keeps memory use constant for large files. Zero is the end of the
        // file; a negative count is an error and gives an empty result, not the digest of a part.
        const qint64 n = file.read(block, kHashBlockBytes);
        if (n < 0) {
            qCritical() << "get file md5 failed because file cannot be read";
            return QString();
        }
        if (n == 0)
            break;
        hash.addData(block, static_cast<int>(n));
    }
    return QString::fromLatin1(hash.result().toHex());
}

QString FileUtility::GetDataMd5(const QByteArray &data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex());
}

QString FileUtility::CacheFileNameForUrl(const QString &url)
{
    const QString digest = GetDataMd5(url.toUtf8());
    const QString path = QUrl(url).path();
    // For a path ending in "/img/Logo.PNG" this is "Logo.PNG", and the result is the digest plus
    // ".png". Without a slash, lastIndexOf gives -1 and the whole path is taken.
    const QString last = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    const int dot = last.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return digest;
    const QString suffix = last.mid(dot + 1);
    constexpr int kMaxSuffix = 8;
    if (suffix.isEmpty() || suffix.size() > kMaxSuffix)
        return digest;
    for (const QChar c : suffix) {
        // isLetterOrNumber() alone would also admit letters outside ASCII.
        if (c.unicode() > 0x7f || !c.isLetterOrNumber())
            return digest;
    }
    return digest + QLatin1Char('.') + suffix.toLower();
}

bool FileUtility::CheckFileMd5(const QString &path, const QString &md5)
{
    const QFileInfo info(path);
    if (!info.isFile())
        return false;
    // The comparison is case-sensitive and the computed digest is lower case.
    return GetFileMd5(path) == md5;
}

bool FileUtility::MakePath(const QString &dirPath)
{
    if (dirPath.isEmpty())
        return false;
    if (QFileInfo(dirPath).isDir())
        return true;
    return QDir().mkpath(dirPath);
}

bool FileUtility::RemoveDirectory(const QString &dirPath)
{
    if (dirPath.isEmpty())
        return false;
    const QFileInfo root(dirPath);
    // Tested before exists(), which follows the link and is false for a dangling one; the link
    // would then stay behind with a result of true.
    if (root.isSymLink())
        return QFile::remove(dirPath);
    if (!root.exists())
        return true;

    QDir dir(dirPath);
    const QFileInfoList entries = dir.entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        if (entry.isDir() && !entry.isSymLink())
            RemoveDirectory(entry.absoluteFilePath());
        else
            dir.remove(entry.fileName());
    }
    // Single removals above are not checked one by one: rmdir refuses a folder that is not empty,
    // so anything left behind makes the result false.
    return QDir().rmdir(root.absoluteFilePath());
}

bool FileUtility::CopyDirectory(const QString &source, const QString &target, bool overwrite)
{
    QDir targetDir(target);
    // mkdir creates one level only, so the parent of the target must exist.
    if (!targetDir.exists() && !QDir().mkdir(target))
        return false;

    const QDir sourceDir(source);
    const QFileInfoList entries = sourceDir.entryInfoList();
    for (const QFileInfo &entry : entries) {
        const QString name = entry.fileName();
        if (name == QLatin1String(".") || name == QLatin1String(".."))
            continue;
        if (entry.isDir()) {
            // A linked folder could point back up the tree and never end.
            if (entry.isSymLink())
                continue;
            if (!CopyDirectory(entry.filePath(), target + QLatin1Char('/') + name, overwrite))
                return false;
        } else if (!CopyFileReplacing(entry.filePath(), targetDir.filePath(name), overwrite)) {
            return false;
        }
    }
    return true;
}

bool FileUtility::CopyDirectoryIfExists(const QString &source, const QString &target)
{
    // Without this test a missing source would list no entries, and CopyDirectory would create an
    // empty target and return true.
    if (!QFileInfo::exists(source))
        return false;
    return CopyDirectory(source, target, true);
}

bool FileUtility::CopyFileReplacing(const QString &source, const QString &targetIn, bool overwrite)
{
    QString target = targetIn;
    target.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Must come before the rename below, which would otherwise move the source itself away.
    if (source == target)
        return true;
    if (!QFileInfo::exists(source))
        return false;

    const QString backup = target + QLatin1Char('.')
                           + QString::number(QDateTime::currentSecsSinceEpoch());
    // QFile::copy refuses an existing target, so the old file has to be moved aside first. Without
    // overwrite it stays, and the copy fails.
    if (overwrite && QFileInfo::exists(target))
        QFile::rename(target, backup);

    if (QFile::copy(source, target)) {
        if (QFileInfo::exists(backup))
            QFile::remove(backup);
        return true;
    }
    if (QFileInfo::exists(backup))
        QFile::rename(backup, target);
    return false;
}

bool FileUtility::AddApplicationFont(const QString &path)
{
    return QFontDatabase::addApplicationFont(path) != -1;
}

} // namespace OV
