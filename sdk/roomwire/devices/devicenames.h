#pragma once

// Device names as the device lists show them: UTF-8 in a 128-byte buffer.

#include <string>
#include <vector>

namespace RoomWire {
namespace Devices {

constexpr size_t kMaxDeviceNameBytes = 127;

// The name cut to at most maxBytes bytes, never inside a UTF-8 character.
std::string fitDeviceName(const std::string &name, size_t maxBytes = kMaxDeviceNameBytes);

// The name fitted, and made different from every name in taken by a " (2)", " (3)" … suffix
// (two identical cards show two entries the user can tell apart and choose).
std::string uniqueDeviceName(const std::string &name, const std::vector<std::string> &taken);

// A setting of the device layer: the environment variable of that name, else the key of the
// "config" file beside the program ("key=value" lines, "//" comments); empty when neither.
std::string deviceSetting(const char *key);

// Whether the stand-ins for missing devices are listed (ROOMWIRE_DEVICE_FALLBACKS, on unless it
// says 0, off, false or no).
bool deviceFallbacksEnabled();

} // namespace Devices
} // namespace RoomWire
