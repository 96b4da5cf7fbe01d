#pragma once

// Stand-in for the USB smart-pen maker's library: device listing, model selection, tablet
// size, settings, open and close, and a callback interface through which the library reports
// device status, events, raw reports and points on a thread of its own. No device is ever
// present on this platform; robotpencontrol.h scripts devices for tests.

#include <cstdint>

#if defined(_WIN32)
#  define ROBOTPEN_EXPORT __declspec(dllexport)
#else
#  define ROBOTPEN_EXPORT __attribute__((visibility("default")))
#endif

// The library's device record: 524 bytes, the name zero-terminated at 260, the USB product
// id at 522.
struct RobotDeviceRecord
{
    static constexpr int kSize = 524;
    static constexpr int kNameOffset = 260;
    static constexpr int kNameCapacity = 256;
    static constexpr int kProductIdOffset = 522;
    unsigned char bytes[kSize] = {};
};

// A raw report of the pen: status byte and position in device units.
struct RobotReport
{
    uint8_t status = 0;
    uint16_t x = 0;
    uint16_t y = 0;
};

// Implemented by the library's user; called on the library's thread.
class IRobotEventHandler
{
public:
    virtual ~IRobotEventHandler() = default;
    virtual void onDeviceStatus(int flag, int detail) = 0;
    virtual void onDeviceInformation(const RobotDeviceRecord &record) = 0;
    virtual void onEvent(int code) = 0;
    virtual void onRawReport(const RobotReport &report) = 0;
    // x and y in the logical area given with setLogicalArea.
    virtual void onPoint(float x, float y, float pressure, int reserved, int sequence) = 0;
};

class IRobotUsbInstance
{
public:
    virtual void registerEventHandler(int kind, IRobotEventHandler *handler) = 0;
    virtual int deviceCount() = 0;
    // False for an index out of range.
    virtual bool deviceRecord(int index, RobotDeviceRecord *record) = 0;
    virtual void selectModel(int model) = 0;
    virtual int tabletWidth() = 0;
    virtual int tabletHeight() = 0;
    virtual void setPressureSetting(float value) = 0;
    virtual void setFlag(uint8_t flag) = 0;
    virtual void setSetting(int value) = 0;
    virtual void setLogicalArea(int width, int height) = 0;
    // 0 on success.
    virtual int open() = 0;
    virtual void close() = 0;
    virtual void feedReport(const RobotReport &report) = 0;

protected:
    ~IRobotUsbInstance() = default;
};

extern "C" {
ROBOTPEN_EXPORT IRobotUsbInstance *GetInstance();
ROBOTPEN_EXPORT void DestroyInstance();
}
