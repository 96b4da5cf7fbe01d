#pragma once

#include <QString>

namespace OV {

// Checks on names that arrive from an update list, a hot-fix information file or an archive
// (the updater's packages and the courseware packages alike).
namespace InstallSafety {

// A version of digits separated by single dots ("2.0.3"), at most 64 characters.
bool isPlainVersion(const QString &version);
// One file name: no separator, not "." or "..", no control character, at most 255 bytes.
bool isPlainName(const QString &name);
// A path relative to a folder that cannot leave it: "/" separated plain names only.
// Backslashes count as separators. On success `normalized` holds the "/" form.
bool normalizeRelativePath(const QString &path, QString *normalized);
// True when `path` (existing or not) lies inside `folder` once the symbolic links of its
// existing part are resolved.
bool staysInside(const QString &folder, const QString &path);

enum class ZipEntryKind {
    File,
    Folder,
    Link,
};
// What a zip member is, from its name and the central directory's "version made by" and
// external attributes: a folder when the name ends with a separator, the DOS folder bit is
// set or a Unix tool stored a folder mode; a link only when a Unix tool stored a link mode.
ZipEntryKind zipEntryKind(const QString &name, unsigned long versionMadeBy, unsigned long externalAttributes);

} // namespace InstallSafety
} // namespace OV
