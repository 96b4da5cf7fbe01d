#pragma once

#include <QString>

#include <functional>

namespace OV {

// What one package may unpack to. The free space of the target's volume is checked too.
struct PackageUnpackLimits
{
    qint64 maxTotalBytes = 0;
    qint64 maxEntries = 0;
    // Free bytes of the volume holding the folder; the system's answer unless set.
    std::function<qint64(const QString &folder)> bytesAvailable;

    // The limits of the settings (GlobalConfig), read on the calling thread.
    static PackageUnpackLimits fromSettings();
};

// Unpacks a courseware package into `targetFolder` (which exists). Backslashes in member names
// are folder separators; a name ending with a separator, the DOS folder bit or a Unix folder
// mode marks a folder. Members that would land outside the folder (an absolute name, a ".."
// part, a drive letter), links and names longer than 4096 bytes are skipped with a log line.
// False on an archive that cannot be read (not a zip, truncated, a CRC mismatch), a file that
// cannot be written, or a package past the limits; the caller removes what was written.
// Touches only the file system: safe on any thread.
bool unpackCoursewarePackage(const QString &zipPath, const QString &targetFolder, const PackageUnpackLimits &limits);

} // namespace OV
