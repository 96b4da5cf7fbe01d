/*
 * Starts programs detached through QProcess, after cutting a Windows suffix from the name, and
 * turns the outcome into the result codes callers test.
 */
#include "base/processstart.h"

#include <QProcess>
#include <QStringList>

namespace OV {
namespace {
constexpr int kStartSucceeded = 42;
constexpr int kStartFailed = 0;
} // namespace

QString platformProgramName(const QString &name)
{
    if (name.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive))
        return name.left(name.size() - 4);
    return name;
}

int StartProcessElevated(const QString &program, const QString &parameters, const QString &workingDir)
{
    // The parameters travel as one argument: the updater reads one "&&"-joined list.
    QStringList arguments;
    // An empty string in the list would still reach the program as one empty argument.
    if (!parameters.isEmpty())
        arguments << parameters;
    const bool started =
        QProcess::startDetached(platformProgramName(program), arguments, workingDir, nullptr);
    return started ? kStartSucceeded : kStartFailed;
}

int StartProcessAsNormalUser(const QString &commandLine, const QString &workingDir)
{
    // Quotes group words: "/a b/x.exe" "k=1" splits into the program /a b/x.exe, started as /a
    // b/x, and the single argument k=1.
    QStringList parts = QProcess::splitCommand(commandLine);
    if (parts.isEmpty())
        return 0;
    const QString program = platformProgramName(parts.takeFirst());
    return QProcess::startDetached(program, parts, workingDir, nullptr) ? 1 : 0;
}

} // namespace OV
