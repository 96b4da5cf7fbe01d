#pragma once

#include <QString>

#include <string>

namespace OV {

// What the room service and problem reports are told about the machine.
std::string GetPlatformName();
// The system's product name and version.
std::string GetOSName();
// True when the first wireless interface is connected. `sysClassNet` is the kernel's network
// interface folder, replaceable for tests.
bool GetConnectedWifiInfo(const QString &sysClassNet = QStringLiteral("/sys/class/net"));

// Windows edition names by version; `serverR2` is the SM_SERVERR2 metric for 5.2.
std::string WindowsEditionName(unsigned major, unsigned minor, bool workstation, bool serverR2);
// The name when the version could not be read.
std::string UnknownWindowsVersionName();

} // namespace OV
