/*
 * Chooses the download store from the first acceptable source: the config file, then the
 * environment, then the built-in host. It also reads the wait times from the environment and
 * locates the main program. Nothing is cached, so a changed file or variable takes effect at the
 * next call. Folders and file names are joined without a separator, which is why a folder has to
 * go through normalizedAppDir first.
 */
#include "updater/updatersettings.h"

#include "base/processstart.h"
#include "base/updatelaunch.h"

#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QTextStream>
#include <QUrl>
#include <QtDebug>

namespace OV {
namespace UpdaterSettings {
namespace {
// The same store as the main program's update check: its host (PELORA_UPDATE_HOST or the
// built-in one) followed by the client's folder.
constexpr char kDefaultHost[] = "https://updates.pelora.example.org/";
constexpr char kHostVariable[] = "PELORA_UPDATE_HOST";
constexpr char kStoreFolder[] = "client/classroom-pc/";
constexpr int kDefaultStallMs = 60000;
constexpr int kDefaultScriptWaitMs = 30000;

// Text that is not a number, zero and negative values give the fallback, so a bad setting cannot
// turn a wait into zero.
int envMs(const char *name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value > 0 ? value : fallback;
}

bool acceptableBase(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty() || url.hasQuery() || url.hasFragment())
        return false;
    if (url.scheme() == QLatin1String("https"))
        return true;
    const QHostAddress host(url.host());
    return url.scheme() == QLatin1String("http") && !host.isNull() && host.isLoopback();
}
} // namespace

QString updateBaseUrl(const QString &appDir)
{
    QFile file(appDir + QStringLiteral("config"));
    if (file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        QTextStream in(&file);
        while (!in.atEnd()) {
            const QString line = in.readLine().trimmed();
            if (!line.startsWith(QLatin1String("UPDATE_BASE_URL=")))
                continue;
            QString value = line.mid(int(qstrlen("UPDATE_BASE_URL="))).trimmed();
            if (!value.endsWith(QLatin1Char('/')))
                value += QLatin1Char('/');
            // The value is returned as it stands, without kStoreFolder. An empty value has become
            // "/", which has no host and is refused; the loop then goes on, so a later valid line
            // still counts.
            if (acceptableBase(QUrl(value)))
                return value;
            qCritical() << "updater: UPDATE_BASE_URL refused";
        }
    }
    QString host = qEnvironmentVariable(kHostVariable);
    if (!host.isEmpty() && !host.endsWith(QLatin1Char('/')))
        host += QLatin1Char('/');
    if (host.isEmpty() || !acceptableBase(QUrl(host)))
        host = QString::fromLatin1(kDefaultHost);
    return host + QLatin1String(kStoreFolder);
}

int stallTimeoutMs()
{
    return envMs("OV_UPDATER_STALL_MS", kDefaultStallMs);
}

int scriptWaitMs()
{
    return envMs("OV_UPDATER_SCRIPT_WAIT_MS", kDefaultScriptWaitMs);
}

QString mainProgramPath(const QString &appDir)
{
    return appDir + platformProgramName(QString::fromLatin1(kMainProgramName) + QStringLiteral(".exe"));
}

bool hasMainProgram(const QString &appDir)
{
    if (appDir.isEmpty())
        return false;
    const QFileInfo info(mainProgramPath(appDir));
    return info.isFile() && info.isExecutable();
}

QString normalizedAppDir(const QString &value)
{
    QString dir = value;
    // The size test keeps a lone quote from counting as both ends of a pair.
    if (dir.size() >= 2 && dir.startsWith(QLatin1Char('"')) && dir.endsWith(QLatin1Char('"')))
        dir = dir.mid(1, dir.size() - 2);
    // An empty folder stays empty instead of becoming "/", the root, and hasMainProgram then
    // answers false.
    if (!dir.isEmpty() && !dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    return dir;
}

} // namespace UpdaterSettings
} // namespace OV
