#pragma once

#include <QString>

namespace OV {

// Keys of the options the programs pass each other ("appDir=...&&updateInfoPath=...").
namespace UpdateArgs {
constexpr const char kAppDir[] = "appDir";
constexpr const char kUpdateInfoPath[] = "updateInfoPath";
constexpr const char kHotfixInfoPath[] = "hotfixInfoPath";
constexpr const char kUpdateType[] = "ut";
constexpr const char kEnv[] = "env";
constexpr const char kNoCheckUpdate[] = "noCheckUpdate";
} // namespace UpdateArgs

constexpr const char kMainProgramKey[] = "mervik_classroom";
constexpr const char kMainProgramName[] = "mervik_classroom";
constexpr const char kUpdaterProgramName[] = "mervik_classroom_updater";

// The updater's one argument: appDir=<programDir>&&updateInfoPath=<infoPath>, plus &&ut=1
// for a hot fix. It travels as a single argument, so paths may hold blanks.
QString updaterArgument(const QString &programDir, const QString &infoPath, bool hotfix);

// Brings the running main program to the front, or starts it from `programDir` (ending in
// "/") with "noCheckUpdate=1" as an ordinary user.
void RelaunchMainProgram(const QString &programDir);

} // namespace OV
