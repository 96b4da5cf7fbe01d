#pragma once

#include <QString>

namespace OV {

// Unpacks an archive whose suffix is "zip" (any case) into a folder beside it named like the
// archive without its suffix; that folder is emptied first. False, and no folder left
// behind, when the archive is missing, not a zip, corrupt, or holds an entry that is unsafe
// to write: an absolute name, a ".." part, a symbolic link, or an over-long name. Backslashes
// in names are folder separators. Permission bits of entries made on a Unix system are kept,
// without setuid, setgid or sticky bits.
bool zipUncompress(const QString &zipPath, QString &unpackDir);

} // namespace OV
