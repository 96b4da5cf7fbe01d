/*
 * Describes the machine through independent functions that share no state: a fixed platform label,
 * the product name Qt reports, the wireless state read afresh from sysfs, and Windows edition
 * names picked by version number.
 */
#include "base/systeminfo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>

namespace OV {

namespace {

QByteArray readSmallFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    // Trimmed because sysfs values end in a line break. A file that cannot be opened gives an
    // empty array, which matches none of the states compared below.
    return file.read(256).trimmed();
}

} // namespace

std::string GetPlatformName()
{
    return "PC";
}

std::string GetOSName()
{
    return QSysInfo::prettyProductName().toStdString();
}

bool GetConnectedWifiInfo(const QString &sysClassNet)
{
    // A wireless interface has a "wireless" (or "phy80211") entry in its sysfs folder.
    const QDir net(sysClassNet);
    // Sorted by name, so wlan0 is asked before wlan1 whatever order the folder lists them in.
    const QStringList names = net.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System,
                                            QDir::Name);
    for (const QString &name : names) {
        const QString base = net.filePath(name);
        if (!QFileInfo::exists(base + QStringLiteral("/wireless"))
            && !QFileInfo::exists(base + QStringLiteral("/phy80211")))
            continue;
        // Only the first wireless interface is asked.
        const QByteArray state = readSmallFile(base + QStringLiteral("/operstate"));
        const QByteArray carrier = readSmallFile(base + QStringLiteral("/carrier"));
        // Some drivers leave operstate at "unknown"; the carrier then decides. "down" counts as
        // not connected whatever the carrier says.
        return state == "up" || (state == "unknown" && carrier == "1");
    }
    return false;
}

std::string UnknownWindowsVersionName()
{
    return "Unknown Windows Version";
}

std::string WindowsEditionName(unsigned major, unsigned minor, bool workstation, bool serverR2)
{
    // Both numbers must match exactly: 6.1 gives Windows 7 or Windows Server 2008 R2, while 6.4
    // falls through to the last line. The workstation flag has no effect on the 5.x names.
    if (major == 5 && minor == 1)
        return "Windows XP";
    if (major == 5 && minor == 2)
        return serverR2 ? "Windows Server 2003 R2" : "Windows Server 2003";
    if (major == 6 && minor == 0)
        return workstation ? "Windows Vista" : "Windows Server 2008";
    if (major == 6 && minor == 1)
        return workstation ? "Windows 7" : "Windows Server 2008 R2";
    if (major == 6 && minor == 2)
        return workstation ? "Windows 8" : "Windows Server 2012";
    if (major == 6 && minor == 3)
        return workstation ? "Windows 8.1" : "Windows Server 2012 R2";
    if (major == 10 && minor == 0)
        return workstation ? "Windows 10" : "Windows Server 2016 Preview";
    return "Unsupport Windows Version";
}

} // namespace OV
