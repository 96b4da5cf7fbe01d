/*
 * Builds the option text for the updater and brings the main program back: a running one gets a
 * message through its channel, otherwise a new one is started, with a direct QProcess start as the
 * fallback.
 */
#include "base/updatelaunch.h"

#include "base/appchannel.h"
#include "base/processstart.h"

#include <QDir>
#include <QProcess>

namespace OV {

QString updaterArgument(const QString &programDir, const QString &infoPath, bool hotfix)
{
    QString argument = QLatin1String(UpdateArgs::kAppDir) + QLatin1Char('=') + programDir + QLatin1String("&&")
        + QLatin1String(UpdateArgs::kUpdateInfoPath) + QLatin1Char('=') + infoPath;
    if (hotfix)
        argument += QLatin1String("&&") + QLatin1String(UpdateArgs::kUpdateType) + QLatin1String("=1");
    return argument;
}

void RelaunchMainProgram(const QString &programDir)
{
    const QString key = QString::fromLatin1(kMainProgramKey);
    if (AppChannel::IsAppRunning(key)) {
        AppChannel::SendAppMsg(key, QStringLiteral("app_show"));
        return;
    }
    const QString program = QDir::toNativeSeparators(programDir + QLatin1String(kMainProgramName));
    const QString workingDir = QDir::toNativeSeparators(programDir);
    const QString argument = QLatin1String(UpdateArgs::kNoCheckUpdate) + QLatin1String("=1");
    // Quoted because the command line is split again at blanks: a program folder such as /opt/a b/
    // would otherwise break into two words.
    const QString commandLine = QLatin1Char('"') + program + QLatin1String("\" \"") + argument + QLatin1Char('"');
    // Zero means the start failed. The fallback passes the argument in a list, so nothing is split
    // and no quotes are needed.
    if (StartProcessAsNormalUser(commandLine, workingDir) == 0)
        QProcess::startDetached(program, {argument}, workingDir);
}

} // namespace OV
