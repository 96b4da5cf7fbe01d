#pragma once

#include "orvane/common/pen/robotpen.h"
#include "sdk/robotpen/robotpen.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace OV {

// The engine over the USB smart-pen library: lists the devices of the supported models,
// opens one, maps the tablet onto the logical canvas with its aspect ratio kept (it covers
// the canvas and overhangs it equally in one dimension), thins the point stream and reports
// to one listener, on the library's thread.
class RobotPenWindows final : public RobotPen, public IRobotEventHandler
{
public:
    // Milliseconds of a monotonic clock.
    using Clock = std::function<int64_t()>;

    RobotPenWindows();
    ~RobotPenWindows() override;

    // Model number of a supported USB product id; 0 for any other.
    static int modelForProductId(uint16_t productId);
    // The monotonic clock samples are thinned by; replaced in tests.
    void setClock(Clock clock);

    void setListener(IRobotPenEngineListener *listener) override;
    void refreshDevices() override;
    void deviceNames(std::vector<std::string> &names) override;
    bool connectDevice(int index) override;
    void disconnectDevice() override;

    bool isConnected() const { return m_connected; }
    int logicalWidth() const;
    int logicalHeight() const;
    int xOffset() const;
    int yOffset() const;

    void onDeviceStatus(int flag, int detail) override;
    void onDeviceInformation(const RobotDeviceRecord &record) override;
    void onEvent(int code) override;
    void onRawReport(const RobotReport &report) override;
    void onPoint(float x, float y, float pressure, int reserved, int sequence) override;

    // Forgets the process-wide last point, so an exact repeat from an earlier test is new.
    static void resetRepeatFilter();

private:
    struct Mapping
    {
        int logicalWidth = 19200;
        int logicalHeight = 10800;
        int xOffset = 0;
        int yOffset = 0;
        double xScale = 0;
        double yScale = 0;
    };
    Mapping mapping() const;
    int64_t now() const;

    IRobotUsbInstance *m_library = nullptr;
    std::atomic<IRobotPenEngineListener *> m_listener{nullptr};
    std::vector<RobotDeviceRecord> m_devices;
    std::atomic<bool> m_connected{false};
    // Library-thread state.
    bool m_penDown = false;
    bool m_reportsThrough = false;
    int m_previousStatus = 0;
    double m_lastX = -1;
    double m_lastY = -1;
    int64_t m_lastHoverTime = 0;
    int64_t m_lastPointTime = 0;
    bool m_hoverTimed = false;
    bool m_pointTimed = false;

    mutable std::mutex m_mappingMutex;
    Mapping m_mapping;
    Clock m_clock;
};

} // namespace OV
