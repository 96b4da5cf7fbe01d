#pragma once

#include <QString>

namespace OV {

// Starts a program that asks for administrator rights. There is no elevation on this
// platform: the program starts detached with the caller's rights. Returns a value greater
// than 32 on success and 32 or less on failure, as callers expect.
int StartProcessElevated(const QString &program, const QString &parameters, const QString &workingDir);

// Starts a command line (program path and arguments, as a shell would split them) detached,
// with the rights of an ordinary user. Returns non-zero on success, 0 on failure.
int StartProcessAsNormalUser(const QString &commandLine, const QString &workingDir);

// The Linux name of a program the system names with a Windows suffix: "x.exe" runs as "x".
QString platformProgramName(const QString &name);

} // namespace OV
