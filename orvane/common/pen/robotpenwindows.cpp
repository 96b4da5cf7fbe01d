/*
 * Drives USB pen tablets through the one library instance that GetInstance returns and turns its
 * callbacks into listener calls. refreshDevices fills m_devices, connectDevice takes an index into
 * that list, works out the mapping and opens the pen. Afterwards onRawReport makes the hover
 * samples and feeds reports back to the library, while onPoint makes pen-down, move and pen-up.
 * The two callbacks share m_penDown, m_reportsThrough and the last position, so a change to one
 * must be checked against the other. The mapping has its own mutex because connecting writes it
 * and the callbacks read it.
 */
#include "orvane/common/pen/robotpenwindows.h"

#include <QLoggingCategory>

#include <chrono>
#include <cmath>
#include <cstring>

namespace OV {

namespace {

Q_LOGGING_CATEGORY(lcPen, "ov.pen")

constexpr float kPressureSetting = 1.0f;
constexpr uint8_t kLibraryFlag = 1;
constexpr int kCanvasWidth = 19200;
constexpr int kCanvasHeight = 10800;
constexpr uint8_t kStatusHover = 0x10;
constexpr uint8_t kStatusTouch = 0x11;
constexpr int64_t kPointInterval = 1;
constexpr int64_t kHoverInterval = 5;

struct ModelEntry
{
    uint16_t productId;
    int model;
};
// A product id without a row here gets model 0, which refreshDevices takes as unsupported, so no
// row may use 0 as its model.
constexpr ModelEntry kModels[] = {
    {0x6002, 6}, {0x600D, 13}, {0x600E, 14}, {0x6021, 33},
    {0x602A, 42}, {0x6030, 48}, {0x604A, 74},
};

// The id is stored low byte first: the bytes 0x0D, 0x60 give 0x600D.
uint16_t productIdOf(const RobotDeviceRecord &r)
{
    return uint16_t(r.bytes[RobotDeviceRecord::kProductIdOffset]
                    | (r.bytes[RobotDeviceRecord::kProductIdOffset + 1] << 8));
}

std::string nameOf(const RobotDeviceRecord &r)
{
    const char *name = reinterpret_cast<const char *>(r.bytes + RobotDeviceRecord::kNameOffset);
    // The name field may fill the record up to the product id.
    const size_t capacity = RobotDeviceRecord::kProductIdOffset - RobotDeviceRecord::kNameOffset;
    // strnlen stops at the capacity, because a name that fills its field has no terminating zero.
    return std::string(name, strnlen(name, capacity));
}

// The process-wide last point the library delivered, to drop exact repeats. A repeat must
// also agree on touching: a pen-up at the last touching point is not a repeat.
struct LastPoint
{
    bool set = false;
    int x = 0;
    int y = 0;
    int sequence = 0;
    bool touching = false;
};
std::mutex g_lastMutex;
LastPoint g_last;

int64_t steadyMilliseconds()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

RobotPenWindows::RobotPenWindows()
    : m_clock(steadyMilliseconds)
{
    m_library = GetInstance();
    if (m_library)
        m_library->registerEventHandler(0, this);
}

// The handler is cleared first, so the library no longer holds a pointer to this object when the
// instance goes.
RobotPenWindows::~RobotPenWindows()
{
    if (m_library)
        m_library->registerEventHandler(0, nullptr);
    DestroyInstance();
    m_devices.clear();
}

int RobotPenWindows::modelForProductId(uint16_t productId)
{
    for (const ModelEntry &e : kModels) {
        if (e.productId == productId)
            return e.model;
    }
    return 0;
}

// An empty function brings the steady clock back, so now() can call m_clock without a check;
// calling an empty std::function would throw.
void RobotPenWindows::setClock(Clock clock)
{
    m_clock = clock ? std::move(clock) : Clock(steadyMilliseconds);
}

int64_t RobotPenWindows::now() const
{
    return m_clock();
}

void RobotPenWindows::resetRepeatFilter()
{
    std::lock_guard<std::mutex> lock(g_lastMutex);
    g_last = LastPoint();
}

// Each callback loads the pointer once into a local, so a listener cleared between the null test
// and the call cannot turn that call into a null one.
void RobotPenWindows::setListener(IRobotPenEngineListener *listener)
{
    m_listener.store(listener);
}

// Unreadable and unsupported records are skipped, so an index into m_devices is not the library's
// index: if the second of three devices is unsupported, indexes 0 and 1 stand for the library's 0
// and 2.
void RobotPenWindows::refreshDevices()
{
    m_devices.clear();
    if (!m_library)
        return;
    const int count = m_library->deviceCount();
    for (int i = 0; i < count; ++i) {
        RobotDeviceRecord record;
        if (!m_library->deviceRecord(i, &record))
            continue;
        if (modelForProductId(productIdOf(record)) != 0)
            m_devices.push_back(record);
    }
}

// The names follow the order of m_devices, so a name's place among those appended here is the
// index connectDevice expects, until the next refresh.
void RobotPenWindows::deviceNames(std::vector<std::string> &names)
{
    refreshDevices();
    for (const RobotDeviceRecord &r : m_devices)
        names.push_back(nameOf(r));
}

// Hands out a copy taken under the lock, so a callback works with scales and offsets of one
// connect even while another replaces them.
RobotPenWindows::Mapping RobotPenWindows::mapping() const
{
    std::lock_guard<std::mutex> lock(m_mappingMutex);
    return m_mapping;
}

int RobotPenWindows::logicalWidth() const
{
    return mapping().logicalWidth;
}

int RobotPenWindows::logicalHeight() const
{
    return mapping().logicalHeight;
}

int RobotPenWindows::xOffset() const
{
    return mapping().xOffset;
}

int RobotPenWindows::yOffset() const
{
    return mapping().yOffset;
}

bool RobotPenWindows::connectDevice(int index)
{
    if (!m_library || index < 0 || index >= int(m_devices.size())) {
        qCWarning(lcPen) << "no smart pen" << index << "to connect;" << m_devices.size()
                         << "supported devices found";
        return false;
    }
    const RobotDeviceRecord &device = m_devices[size_t(index)];
    const int model = modelForProductId(productIdOf(device));
    if (model == 0)
        return false;
    m_library->selectModel(model);
    const int tw = m_library->tabletWidth();
    const int th = m_library->tabletHeight();
    if (tw <= 0 || th <= 0) {
        qCWarning(lcPen) << "smart pen reports no tablet size:" << tw << "x" << th;
        return false;
    }

    Mapping m;
    // A 15000 x 10000 tablet has r = 1.5, so the width stays 19200, the height becomes 12800 and
    // yOffset is (10800 - 12800) / 2 = -1000. A 20000 x 10000 one has r = 2, giving a width of
    // 21600 and xOffset -1200.
    const double r = double(tw) / double(th);
    // Both offsets are recomputed: the dimension that matches the canvas has none.
    if (r > 16.0 / 9.0) {
        m.logicalHeight = kCanvasHeight;
        m.logicalWidth = int(r * kCanvasHeight);
        m.xOffset = (kCanvasWidth - m.logicalWidth) / 2;
        m.yOffset = 0;
    } else {
        m.logicalWidth = kCanvasWidth;
        m.logicalHeight = int(kCanvasWidth / r);
        m.xOffset = 0;
        m.yOffset = (kCanvasHeight - m.logicalHeight) / 2;
    }
    // Only onRawReport needs the scales, as its coordinates are in tablet units. onPoint adds just
    // the offsets, since the library is given the logical area below.
    m.xScale = double(m.logicalWidth) / tw;
    m.yScale = double(m.logicalHeight) / th;
    {
        // Stored before open(), so callbacks that follow the opening already find the new mapping.
        std::lock_guard<std::mutex> lock(m_mappingMutex);
        m_mapping = m;
    }

    m_library->setPressureSetting(kPressureSetting);
    m_library->setFlag(kLibraryFlag);
    m_library->setSetting(0);
    m_library->setLogicalArea(m.logicalWidth, m.logicalHeight);
    m_library->setSetting(180);
    // The answer is this open's, whatever was open before.
    const bool opened = m_library->open() == 0;
    if (opened) {
        m_library->setSetting(19);
        // Set before the listener is told, so isConnected() is already true inside
        // onDeviceConnected.
        m_connected = true;
        if (IRobotPenEngineListener *l = m_listener.load())
            l->onDeviceConnected(nameOf(device));
    } else {
        qCWarning(lcPen) << "opening the smart pen" << nameOf(device).c_str() << "failed";
    }
    return opened;
}

// The device list and the mapping stay, so the same index can be connected again without a
// refresh.
void RobotPenWindows::disconnectDevice()
{
    if (!m_library)
        return;
    m_library->close();
    m_connected = false;
}

// --- library callbacks (library thread) ----------------------------------------------------

void RobotPenWindows::onDeviceStatus(int flag, int)
{
    if (IRobotPenEngineListener *l = m_listener.load())
        l->onDeviceStatusChanged(flag != 0 ? 2 : 1);
}

void RobotPenWindows::onDeviceInformation(const RobotDeviceRecord &) {}

void RobotPenWindows::onEvent(int code)
{
    if (IRobotPenEngineListener *l = m_listener.load())
        l->onDeviceEvent(code);
}

void RobotPenWindows::onRawReport(const RobotReport &report)
{
    const uint8_t s = report.status;
    if (m_library) {
        // The first touching report after any other status is preceded by a copy with status 0.
        // The statuses 0x10, 0x11, 0x11 with the pen up thus feed 0, 0x11, 0x11.
        if (m_previousStatus != kStatusTouch && s == kStatusTouch) {
            RobotReport lead = report;
            lead.status = 0;
            m_library->feedReport(lead);
        }
        // onPoint sets m_reportsThrough from pen-down to pen-up. In that time reports of every
        // status pass, including those that end the touch.
        if (m_reportsThrough || s == kStatusTouch)
            m_library->feedReport(report);
    }
    if (s == kStatusHover && !m_penDown) {
        const double x = report.x;
        const double y = report.y;
        // -1 in both coordinates means no last position: the first hover report only sets the
        // start of a segment.
        if (m_lastX == -1 && m_lastY == -1) {
            m_lastX = x;
            m_lastY = y;
        } else if (std::fabs(float(m_lastX) - float(x)) >= 1.0f
                   || std::fabs(float(m_lastY) - float(y)) >= 1.0f) {
            const int64_t t = now();
            // Strictly greater, so after a sample at 100 ms the next goes out at 106 at the
            // earliest. The last position moves only with a sent sample, so a skipped movement
            // becomes part of the next segment and no gap appears.
            if (!m_hoverTimed || t - m_lastHoverTime > kHoverInterval) {
                m_hoverTimed = true;
                m_lastHoverTime = t;
                const Mapping m = mapping();
                PenSample sample;
                sample.flags = 0;
                // The last position is kept in tablet units and scaled only here. With a scale of
                // 1.28 and an offset of -1000, y = 1001 gives 1281.28, cut to 1281, and so 281.
                sample.previousX = std::trunc(m_lastX * m.xScale) + m.xOffset;
                sample.previousY = std::trunc(m_lastY * m.yScale) + m.yOffset;
                sample.currentX = std::trunc(x * m.xScale) + m.xOffset;
                sample.currentY = std::trunc(y * m.yScale) + m.yOffset;
                if (IRobotPenEngineListener *l = m_listener.load())
                    l->onPenPoint(&sample);
                m_lastX = x;
                m_lastY = y;
            }
        }
    }
    // Updated last, because the lead test above needs the status of the report before this one.
    m_previousStatus = s;
}

void RobotPenWindows::onPoint(float x, float y, float pressure, int, int sequence)
{
    // Converting NaN or an infinity to int is undefined, so such points go before the truncations
    // below.
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(pressure))
        return;
    const bool touching = pressure > 0;
    {
        // The lock covers only the comparison and the update and is released before the listener
        // is called. Fractions don't count: x = 10.2 and 10.8 with equal y, sequence and touching
        // are a repeat, but a new sequence number makes the point new.
        std::lock_guard<std::mutex> lock(g_lastMutex);
        const int ix = int(std::trunc(x));
        const int iy = int(std::trunc(y));
        if (g_last.set && g_last.x == ix && g_last.y == iy && g_last.sequence == sequence
            && g_last.touching == touching)
            return;
        g_last.set = true;
        g_last.x = ix;
        g_last.y = iy;
        g_last.sequence = sequence;
        g_last.touching = touching;
    }
    const Mapping m = mapping();
    IRobotPenEngineListener *l = m_listener.load();
    if (touching) {
        if (!m_penDown) {
            m_penDown = true;
            m_reportsThrough = true;
            // Forgets the hover position, which is in tablet units and must not start a stroke
            // segment in logical units.
            m_lastX = -1;
            m_lastY = -1;
            if (l)
                l->onPenDown(int(std::trunc(m.xOffset + x)), int(std::trunc(m.yOffset + y)));
        } else if (m_lastX == -1 && m_lastY == -1) {
            // The second touching point only sets the start, so the first move sample runs from
            // the second point to the third or a later one.
            m_lastX = x;
            m_lastY = y;
        } else if (std::fabs(float(m_lastX) - x) >= 1.0f || std::fabs(float(m_lastY) - y) >= 1.0f) {
            const int64_t t = now();
            // As for hover, but with an interval of 1: samples are at least 2 ms apart.
            if (!m_pointTimed || t - m_lastPointTime > kPointInterval) {
                m_pointTimed = true;
                m_lastPointTime = t;
                PenSample sample;
                sample.flags = 1;
                sample.previousX = m.xOffset + m_lastX;
                sample.previousY = m.yOffset + m_lastY;
                sample.currentX = m.xOffset + double(x);
                sample.currentY = m.yOffset + double(y);
                sample.pressure = pressure;
                if (l)
                    l->onPenPoint(&sample);
                m_lastX = x;
                m_lastY = y;
            }
        }
    } else if (m_penDown) {
        // Pen-up skips the distance and interval tests, so it is reported even right after a
        // sample. A point without pressure while the pen is already up changes nothing here.
        m_penDown = false;
        m_reportsThrough = false;
        m_lastX = -1;
        m_lastY = -1;
        if (l)
            l->onPenUp(int(std::trunc(m.xOffset + x)), int(std::trunc(m.yOffset + y)));
    }
}

} // namespace OV
