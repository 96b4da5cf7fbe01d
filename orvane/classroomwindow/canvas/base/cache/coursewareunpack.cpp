/*
 * Unpacks a zip archive in two passes over its central directory. The first pass adds up the
 * declared members and sizes and compares them with the limits and the free space; the second
 * writes the members. Declared sizes need not match what a member inflates to, so the second pass
 * counts the bytes it really reads against the same limit, in one total that runs across the
 * members. Names are classified and normalized before they become paths under the target folder. A
 * failure ends the work with false and leaves what was already written on the disk.
 */
#include "orvane/classroomwindow/canvas/base/cache/coursewareunpack.h"

#include "base/installsafety.h"
#include "orvane/common/globalconfig.h"

#include <QByteArray>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStorageInfo>

#include <minizip/unzip.h>

#include <memory>

namespace OV {
namespace {

constexpr uLong kMaxEntryNameBytes = 4096;
// Members are copied in pieces of this size, so the memory needed does not grow with the member.
constexpr int kCopyBlockBytes = 64 * 1024;

// unique_ptr calls its deleter for a non-null handle only, so a failed open does not lead to
// unzClose.
struct UnzCloser {
    void operator()(void *handle) const { unzClose(handle); }
};
using UnzHandle = std::unique_ptr<void, UnzCloser>;

// Members and their declared sizes from the central directory, before anything is written.
bool checkTotals(unzFile zip, const QString &targetFolder, const PackageUnpackLimits &limits)
{
    qint64 entries = 0;
    qint64 totalBytes = 0;
    int step = unzGoToFirstFile(zip);
    while (step == UNZ_OK) {
        unz_file_info64 info{};
        if (unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
            return false;
        ++entries;
        totalBytes += qint64(info.uncompressed_size);
        // Both limits are compared after each member, so the walk stops at the first one too many.
        // Reaching a limit exactly is still accepted.
        if (entries > limits.maxEntries) {
            qCritical() << "courseware package refused, more than" << limits.maxEntries << "members";
            return false;
        }
        if (totalBytes > limits.maxTotalBytes || totalBytes < 0) {
            qCritical() << "courseware package refused, more than" << limits.maxTotalBytes << "bytes";
            return false;
        }
        step = unzGoToNextFile(zip);
    }
    // The end of the list has a code of its own. With another code the walk broke off early, and
    // the totals would cover just part of the archive.
    if (step != UNZ_END_OF_LIST_OF_FILE) {
        qCritical() << "courseware package directory corrupt" << step;
        return false;
    }
    const qint64 available = limits.bytesAvailable ? limits.bytesAvailable(targetFolder)
                                                   : QStorageInfo(targetFolder).bytesAvailable();
    // QStorageInfo answers -1 for a volume it cannot read. The free space then counts as unknown
    // and does not refuse the package; the byte limit above still applies.
    if (available >= 0 && totalBytes > available) {
        qCritical() << "courseware package refused, needs" << totalBytes << "bytes, free" << available;
        return false;
    }
    return true;
}

bool extractCurrent(unzFile zip, const QString &target, qint64 *written, qint64 maxTotalBytes)
{
    // Copies the member the zip cursor stands on. A failure after this point sets ok to false
    // instead of returning, so that the member and the file are still closed below.
    if (unzOpenCurrentFile(zip) != UNZ_OK) {
        qCritical() << "courseware package member cannot be opened";
        return false;
    }
    QFile out(target);
    bool ok = out.open(QIODevice::WriteOnly | QIODevice::Truncate);
    if (!ok)
        qCritical() << "courseware package member cannot be written" << out.errorString();
    QByteArray block(kCopyBlockBytes, Qt::Uninitialized);
    while (ok) {
        const int read = unzReadCurrentFile(zip, block.data(), block.size());
        // A negative result is an error code of minizip, and 0 is the end of the member.
        if (read < 0) {
            qCritical() << "courseware package member corrupt" << read;
            ok = false;
        } else if (read == 0) {
            break;
        } else if ((*written += read) > maxTotalBytes) {
            // The total was raised before the write, so the block that crosses the limit is not
            // written. With a limit of 100000, the first block of 65536 passes and a second full
            // one, at 131072, ends the copy.
            qCritical() << "courseware package larger than it declares";
            ok = false;
        } else if (out.write(block.constData(), read) != read) {
            qCritical() << "courseware package member write failed" << out.errorString();
            ok = false;
        }
    }
    // The CRC is checked when the member is closed.
    const int closed = unzCloseCurrentFile(zip);
    // After an earlier failure the cause is already logged, and the result of closing a half-read
    // member adds nothing.
    if (ok && closed != UNZ_OK) {
        qCritical() << "courseware package member check failed" << closed;
        ok = false;
    }
    out.close();
    return ok;
}

// minizip refuses an archive without members, which is only its end record (and comment).
bool isEmptyArchive(const QString &zipPath)
{
    constexpr int kEndRecordBytes = 22;
    QFile file(zipPath);
    // The comment's length is a 16-bit field, so a file of this kind has between 22 and 65557
    // bytes. The bound also keeps readAll from loading a large broken package.
    if (!file.open(QIODevice::ReadOnly) || file.size() < kEndRecordBytes || file.size() > kEndRecordBytes + 0xFFFF)
        return false;
    const QByteArray data = file.readAll();
    // Zip numbers are little-endian: the bytes 05 01 give 5 + 256 = 261.
    const auto u16 = [&data](int at) { return int(uchar(data.at(at))) | int(uchar(data.at(at + 1))) << 8; };
    // Both member counts must be 0, and the comment length must cover exactly the rest of the
    // file: 30 bytes in all require a length of 8.
    return data.startsWith(QByteArray("PK\x05\x06", 4)) && u16(8) == 0 && u16(10) == 0
        && u16(20) == data.size() - kEndRecordBytes;
}

} // namespace

PackageUnpackLimits PackageUnpackLimits::fromSettings()
{
    PackageUnpackLimits limits;
    // Widened before multiplying: 4096 megabytes are 4294967296 bytes, more than a 32-bit int
    // holds.
    limits.maxTotalBytes = qint64(GlobalConfig::instance().GetCoursewareUnpackMegabytes()) * 1024 * 1024;
    limits.maxEntries = GlobalConfig::instance().GetCoursewareUnpackEntries();
    return limits;
}

bool unpackCoursewarePackage(const QString &zipPath, const QString &targetFolder, const PackageUnpackLimits &limits)
{
    UnzHandle zip(unzOpen64(QFile::encodeName(zipPath).constData()));
    if (!zip) {
        // An archive without members is a success that writes nothing, as is a member count of 0
        // below.
        if (isEmptyArchive(zipPath))
            return true;
        qCritical() << "courseware package cannot be opened";
        return false;
    }
    unz_global_info64 global{};
    if (unzGetGlobalInfo64(zip.get(), &global) != UNZ_OK) {
        qCritical() << "courseware package has no directory";
        return false;
    }
    if (global.number_entry == 0)
        return true;
    if (!checkTotals(zip.get(), targetFolder, limits))
        return false;

    const QString root = targetFolder + QLatin1Char('/');
    qint64 written = 0;
    QByteArray rawName;
    QSet<QString> madeFolders;
    int step = unzGoToFirstFile(zip.get());
    while (step == UNZ_OK) {
        unz_file_info64 info{};
        // This call passes no name buffer and just learns the length. The length is checked before
        // the buffer is resized, which bounds the memory, and a second call then fetches the name.
        if (unzGetCurrentFileInfo64(zip.get(), &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
            return false;
        if (info.size_filename > kMaxEntryNameBytes) {
            qWarning() << "courseware package member skipped, name of" << info.size_filename << "bytes";
            step = unzGoToNextFile(zip.get());
            continue;
        }
        rawName.resize(int(info.size_filename));
        if (info.size_filename > 0
            && unzGetCurrentFileInfo64(zip.get(), &info, rawName.data(), info.size_filename, nullptr, 0, nullptr, 0)
                != UNZ_OK)
            return false;
        const QString name = QString::fromUtf8(rawName);
        const InstallSafety::ZipEntryKind kind = InstallSafety::zipEntryKind(name, info.version, info.external_fa);
        QString relative;
        // Links are sorted out before the name is examined, so a link with a harmless name is
        // skipped as well.
        if (kind == InstallSafety::ZipEntryKind::Link) {
            qWarning() << "courseware package link skipped:" << name.left(80);
        } else if (!InstallSafety::normalizeRelativePath(name, &relative)) {
            // From here on the paths are built from the normalized name, not from the one in the
            // archive.
            qWarning() << "courseware package member skipped, it would leave its folder:" << name.left(80);
        } else if (kind == InstallSafety::ZipEntryKind::Folder) {
            if (!QDir().mkpath(root + relative)) {
                qCritical() << "courseware package folder cannot be made";
                return false;
            }
            madeFolders.insert(relative);
        } else {
            const QString target = root + relative;
            // For "a/b/c.png" the slash is at 3 and the parent is "a/b". A file at the top level
            // gives -1 and needs no folder.
            const int slash = relative.lastIndexOf(QLatin1Char('/'));
            if (slash > 0) {
                const QString parent = relative.left(slash);
                // Files often share a folder; remembering the ones already made saves a mkpath for
                // each further file.
                if (!madeFolders.contains(parent)) {
                    if (!QDir().mkpath(root + parent)) {
                        qCritical() << "courseware package folder cannot be made";
                        return false;
                    }
                    madeFolders.insert(parent);
                }
            }
            if (!extractCurrent(zip.get(), target, &written, limits.maxTotalBytes))
                return false;
        }
        step = unzGoToNextFile(zip.get());
    }
    if (step != UNZ_END_OF_LIST_OF_FILE) {
        qCritical() << "courseware package directory corrupt" << step;
        return false;
    }
    return true;
}

} // namespace OV
