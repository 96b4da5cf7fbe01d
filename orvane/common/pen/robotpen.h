#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace OV {

// One smart-pen sample in logical canvas units (19200 × 10800).
struct PenSample
{
    // Bit 0: the tip touches; clear: hover.
    uint8_t flags = 0;
    uint8_t value = 0;
    double previousX = 0;
    double previousY = 0;
    double currentX = 0;
    double currentY = 0;
    // 0 for hover samples.
    double pressure = 0;
};

// Receives what a pen engine reports, on the pen library's thread: hand it on to the GUI
// thread by posted events or queued signals.
class IRobotPenEngineListener
{
public:
    virtual ~IRobotPenEngineListener() = default;
    virtual void onDeviceFound(std::string name) = 0;
    virtual void onDeviceConnected(std::string name) = 0;
    virtual void onDeviceConnectFailed() = 0;
    virtual void onDeviceDisconnected() = 0;
    virtual void onDeviceEvent(int code) = 0;
    virtual void onPenDown(int x, int y) = 0;
    virtual void onPenUp(int x, int y) = 0;
    // Valid during the call.
    virtual void onPenPoint(const PenSample *sample) = 0;
    virtual void onDeviceStatusChanged(int status) = 0;
};

// A pen engine as the classroom window uses it.
class RobotPen
{
public:
    virtual ~RobotPen() = default;
    // Null detaches.
    virtual void setListener(IRobotPenEngineListener *listener) = 0;
    virtual void refreshDevices() = 0;
    virtual void reserved() {}
    // Refreshes, then appends the name of every supported device.
    virtual void deviceNames(std::vector<std::string> &names) = 0;
    // True when this open succeeded.
    virtual bool connectDevice(int index) = 0;
    virtual void disconnectDevice() = 0;

    // The names the classroom window uses for the three calls above.
    void scanDevices() { refreshDevices(); }
    bool openDevice(int index) { return connectDevice(index); }
    void closeDevice() { disconnectDevice(); }
};

} // namespace OV
