#include "sdk/roomwire/devices/devicenames.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <unistd.h>

namespace RoomWire {
namespace Devices {

std::string fitDeviceName(const std::string &name, size_t maxBytes)
{
    if (name.size() <= maxBytes)
        return name;
    size_t n = maxBytes;
    // name[n] is the first byte cut off; while it is a continuation byte the cut moves back. With
    // C3 A9 after one letter and maxBytes 2, n goes from 2 to 1.
    while (n > 0 && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80)
        --n;
    return name.substr(0, n);
}

std::string uniqueDeviceName(const std::string &name, const std::vector<std::string> &taken)
{
    std::string candidate = fitDeviceName(name);
    for (int n = 2; std::find(taken.begin(), taken.end(), candidate) != taken.end(); ++n) {
        const std::string suffix = " (" + std::to_string(n) + ")";
        // The original name is cut again to leave room: " (2)" takes 4 bytes, so 123 of 127
        // remain.
        candidate = fitDeviceName(name, kMaxDeviceNameBytes - suffix.size()) + suffix;
    }
    return candidate;
}

namespace {

std::string stripped(const std::string &text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return std::string();
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

std::string configFilePath()
{
    char path[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return std::string();
    const std::string exe(path, size_t(n));
    return exe.substr(0, exe.rfind('/') + 1) + "config";
}

} // namespace

std::string deviceSetting(const char *key)
{
    // A variable that is set but empty still hides the file's value.
    if (const char *env = std::getenv(key))
        return stripped(env);
    std::ifstream file(configFilePath());
    std::string line;
    std::string value;
    // No early exit, so the last line with the key wins.
    while (std::getline(file, line)) {
        line = stripped(line);
        const auto equals = line.find('=');
        if (line.compare(0, 2, "//") == 0 || equals == std::string::npos)
            continue;
        if (stripped(line.substr(0, equals)) == key)
            value = stripped(line.substr(equals + 1));
    }
    return value;
}

bool deviceFallbacksEnabled()
{
    std::string value = deviceSetting("ROOMWIRE_DEVICE_FALLBACKS");
    std::transform(value.begin(), value.end(), value.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return !(value == "0" || value == "off" || value == "false" || value == "no");
}

} // namespace Devices
} // namespace RoomWire
