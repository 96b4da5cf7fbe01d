/*
 * Unpacks a zip archive into a fresh folder and reports success only if the whole archive came
 * through. zipUncompress prepares the folder and removes it on failure, so the helpers may stop
 * midway and leave partial output behind. unpackAll walks the entries through minizip's
 * current-entry cursor, checking name and kind before it touches the disk. extractCurrent then
 * copies the data of whichever entry that cursor is on.
 */
#include "updater/ziputil.h"

#include "base/fileutility.h"
#include "base/installsafety.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtDebug>

#include <minizip/unzip.h>

#include <memory>
#include <sys/stat.h>

namespace OV {
namespace {
// The bound also keeps the later cast of the name length to int in range.
constexpr uLong kMaxEntryNameBytes = 4096;
constexpr int kCopyBlockBytes = 64 * 1024;
constexpr int kMadeByUnix = 3;

// Ties the archive handle to scope, so each early return in unpackAll closes it.
struct UnzCloser {
    void operator()(void *handle) const { unzClose(handle); }
};
using UnzHandle = std::unique_ptr<void, UnzCloser>;

// Maps Unix mode bits to Qt flags and adds owner read and write: 0444 comes out as 0644, and 0555
// as 0755.
QFile::Permissions permissionsOf(unsigned mode)
{
    QFile::Permissions p;
    if (mode & S_IRUSR) p |= QFile::ReadOwner | QFile::ReadUser;
    if (mode & S_IWUSR) p |= QFile::WriteOwner | QFile::WriteUser;
    if (mode & S_IXUSR) p |= QFile::ExeOwner | QFile::ExeUser;
    if (mode & S_IRGRP) p |= QFile::ReadGroup;
    if (mode & S_IWGRP) p |= QFile::WriteGroup;
    if (mode & S_IXGRP) p |= QFile::ExeGroup;
    if (mode & S_IROTH) p |= QFile::ReadOther;
    if (mode & S_IWOTH) p |= QFile::WriteOther;
    if (mode & S_IXOTH) p |= QFile::ExeOther;
    // The installer must be able to replace the file again later.
    return p | QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser;
}

// Needs the cursor on the wanted entry. Once the entry is open, failures only clear ok instead of
// returning, so the entry is closed on every path. A target that cannot be opened skips the copy
// loop.
bool extractCurrent(unzFile zip, const QString &target)
{
    if (unzOpenCurrentFile(zip) != UNZ_OK) {
        qCritical() << "zipUncompress: entry cannot be opened";
        return false;
    }
    QFile out(target);
    bool ok = out.open(QIODevice::WriteOnly | QIODevice::Truncate);
    QByteArray block(kCopyBlockBytes, Qt::Uninitialized);
    while (ok) {
        const int read = unzReadCurrentFile(zip, block.data(), block.size());
        if (read < 0) {
            qCritical() << "zipUncompress: entry data corrupt";
            ok = false;
        } else if (read == 0) {
            // Zero means the end of the entry's data, so an empty entry leaves an empty file.
            break;
        } else if (out.write(block.constData(), read) != read) {
            qCritical() << "zipUncompress: write failed" << out.errorString();
            ok = false;
        }
    }
    // The CRC is checked when the entry is closed.
    const int closed = unzCloseCurrentFile(zip);
    if (closed != UNZ_OK) {
        qCritical() << "zipUncompress: entry check failed" << closed;
        ok = false;
    }
    out.close();
    return ok;
}

bool unpackAll(const QString &zipPath, const QString &unpackDir)
{
    UnzHandle zip(unzOpen64(QFile::encodeName(zipPath).constData()));
    if (!zip) {
        qCritical() << "unzOpen file failed";
        return false;
    }
    unz_global_info64 global{};
    if (unzGetGlobalInfo64(zip.get(), &global) != UNZ_OK) {
        qCritical() << "unzGetGlobalInfo64 failed";
        return false;
    }
    // An archive without entries counts as success and leaves an empty folder.
    if (global.number_entry == 0)
        return true;
    int step = unzGoToFirstFile(zip.get());
    while (step == UNZ_OK) {
        unz_file_info64 info{};
        // This first call passes no buffers and only learns the name length, which is checked
        // before memory is reserved for the name.
        if (unzGetCurrentFileInfo64(zip.get(), &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
            return false;
        if (info.size_filename == 0 || info.size_filename > kMaxEntryNameBytes) {
            qCritical() << "zipUncompress: entry name refused, length" << info.size_filename;
            return false;
        }
        QByteArray rawName(static_cast<int>(info.size_filename), '\0');
        if (unzGetCurrentFileInfo64(zip.get(), &info, rawName.data(), info.size_filename, nullptr, 0, nullptr, 0)
            != UNZ_OK)
            return false;
        const QString name = QString::fromUtf8(rawName);
        QString relative;
        // The raw name is not used for a path; the target below is built from the normalized form.
        if (!InstallSafety::normalizeRelativePath(name, &relative)) {
            qCritical() << "zipUncompress: unsafe entry name refused" << name.left(80);
            return false;
        }
        // The high byte of the version field tells which system made the entry, and for Unix the
        // upper 16 bits of the attributes hold the mode. For example, 0x81ED0000 >> 16 is 0100755,
        // whose permission part is 0755.
        const bool unixMade = (info.version >> 8) == kMadeByUnix;
        const unsigned mode = unixMade ? static_cast<unsigned>(info.external_fa >> 16) : 0;
        const InstallSafety::ZipEntryKind kind = InstallSafety::zipEntryKind(name, info.version, info.external_fa);
        if (kind == InstallSafety::ZipEntryKind::Link) {
            qCritical() << "zipUncompress: link entry refused" << relative;
            return false;
        }
        const QString target = unpackDir + QLatin1Char('/') + relative;
        if (kind == InstallSafety::ZipEntryKind::Folder) {
            if (!QDir().mkpath(target))
                return false;
        } else {
            const QString parent = QFileInfo(target).path();
            // An archive may list a file without listing its folder first, so the parent is
            // created here. A file whose name already exists as a folder ends the run.
            if (!QDir().mkpath(parent) || QFileInfo(target).isDir())
                return false;
            if (!extractCurrent(zip.get(), target))
                return false;
            // A mode without permission bits is treated as not given, and the file keeps the
            // permissions it was created with.
            if (unixMade && (mode & 0777))
                QFile::setPermissions(target, permissionsOf(mode & 0777));
        }
        step = unzGoToNextFile(zip.get());
    }
    // The loop ends on any code other than UNZ_OK, so a real end of the list has to be told apart
    // from a read error.
    if (step != UNZ_END_OF_LIST_OF_FILE) {
        qCritical() << "zipUncompress: archive directory corrupt" << step;
        return false;
    }
    return true;
}
} // namespace

// unpackDir is output only: it is untouched when the archive is missing or has another suffix, and
// is set from then on, even if unpacking fails.
bool zipUncompress(const QString &zipPath, QString &unpackDir)
{
    const QFileInfo file(zipPath);
    if (!file.isFile() || file.suffix().toLower() != QLatin1String("zip"))
        return false;
    // Cuts at the last dot only, so "pack.v2.ZIP" unpacks into "pack.v2".
    unpackDir = zipPath.left(zipPath.lastIndexOf(QLatin1Char('.')));
    // Whatever an earlier run left there must not be taken for this archive's contents.
    FileUtility::RemoveDirectory(unpackDir);
    if (!QDir().mkpath(unpackDir))
        return false;
    if (!unpackAll(zipPath, unpackDir)) {
        FileUtility::RemoveDirectory(unpackDir);
        return false;
    }
    return true;
}

} // namespace OV
