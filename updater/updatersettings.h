#pragma once

#include <QString>

namespace OV {

// Where the updater finds its files and how long it waits; read once per use.
namespace UpdaterSettings {

// The store of update files, ending with "/": the key UPDATE_BASE_URL of the "config" file
// in the installation folder when it is an https address or an http address on the loopback
// host, else the built-in store.
QString updateBaseUrl(const QString &appDir);
// A download that receives nothing for this long fails (OV_UPDATER_STALL_MS, default 60 s).
int stallTimeoutMs();
// How long a configuration script may run (OV_UPDATER_SCRIPT_WAIT_MS, default 30 s).
int scriptWaitMs();
// The main program's file in a folder ending with "/".
QString mainProgramPath(const QString &appDir);
bool hasMainProgram(const QString &appDir);
// Removes one pair of enclosing double quotes and makes sure of the trailing "/".
QString normalizedAppDir(const QString &value);

} // namespace UpdaterSettings
} // namespace OV
