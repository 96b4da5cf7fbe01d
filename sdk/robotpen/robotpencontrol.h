#pragma once

// Test control of the smart-pen stand-in: scripted devices, a failing open, reports and
// points delivered from the library's own thread, and a log of the calls made on it.

#include "sdk/robotpen/robotpen.h"

#include <string>
#include <thread>
#include <vector>

namespace RobotPenControl {

// A device the library lists (tablet size in device units). selectModel(model) makes it the
// device whose tablet size is answered; model 0 leaves that to the record read last.
ROBOTPEN_EXPORT void addDevice(const std::string &name, uint16_t productId, int tabletWidth,
                               int tabletHeight, int model = 0);
// Forgets the devices, the failing open, the call log; keeps the instance.
ROBOTPEN_EXPORT void reset();
ROBOTPEN_EXPORT void setOpenFails(bool fails);

// Delivered to the registered handler on the library's thread, in order.
ROBOTPEN_EXPORT void sendPoint(float x, float y, float pressure, int sequence);
ROBOTPEN_EXPORT void sendReport(uint8_t status, uint16_t x, uint16_t y);
ROBOTPEN_EXPORT void sendDeviceStatus(int flag);
ROBOTPEN_EXPORT void sendEvent(int code);
// Blocks until the library's thread has delivered everything sent so far.
ROBOTPEN_EXPORT void flush();
ROBOTPEN_EXPORT std::thread::id libraryThread();

// Calls made on the instance, e.g. "selectModel 6", "setLogicalArea 19200 14400", "open".
ROBOTPEN_EXPORT std::vector<std::string> calls();
ROBOTPEN_EXPORT bool instanceAlive();

} // namespace RobotPenControl
