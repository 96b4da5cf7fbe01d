// The smart-pen engine over the library stand-in: device listing, the tablet's mapping onto
// the logical canvas, connecting, the thinning of points and hover reports with an injected
// clock, and the listener called on the library's thread.

#include "orvane/common/pen/robotpenwindows.h"
#include "sdk/robotpen/robotpencontrol.h"

#include <QtTest>

#include <algorithm>
#include <mutex>
#include <thread>

using namespace OV;

namespace {

// Notes down each listener call with its arguments and the thread it came on. Calls arrive both on
// the library's thread and on the test's own, so the list is kept under a mutex. Nothing is
// cleared: counts run from the start of the test.
struct Recorder final : IRobotPenEngineListener
{
    struct Call
    {
        std::string what;
        PenSample sample;
        int x = 0;
        int y = 0;
        std::thread::id thread;
    };
    std::mutex mutex;
    std::vector<Call> calls;

    // The sample is copied while the call lasts, so the record does not depend on the engine's
    // pointer afterwards. Arguments a call does not have stay 0.
    void add(const std::string &what, int x = 0, int y = 0, const PenSample *s = nullptr)
    {
        std::lock_guard<std::mutex> lock(mutex);
        Call c;
        c.what = what;
        c.x = x;
        c.y = y;
        if (s)
            c.sample = *s;
        c.thread = std::this_thread::get_id();
        calls.push_back(c);
    }
    // Flushes first, so that calls still on their way are in the copy. The lock must come after
    // it: add takes the same mutex on the library's thread, and flushing with it held could wait
    // for ever.
    std::vector<Call> taken()
    {
        RobotPenControl::flush();
        std::lock_guard<std::mutex> lock(mutex);
        return calls;
    }
    std::vector<Call> of(const std::string &what)
    {
        std::vector<Call> found;
        for (const Call &c : taken()) {
            if (c.what == what)
                found.push_back(c);
        }
        return found;
    }

    void onDeviceFound(std::string name) override { add("found " + name); }
    void onDeviceConnected(std::string name) override { add("connected " + name); }
    void onDeviceConnectFailed() override { add("connectFailed"); }
    void onDeviceDisconnected() override { add("disconnected"); }
    void onDeviceEvent(int code) override { add("event", code); }
    void onPenDown(int x, int y) override { add("down", x, y); }
    void onPenUp(int x, int y) override { add("up", x, y); }
    void onPenPoint(const PenSample *sample) override { add("point", 0, 0, sample); }
    void onDeviceStatusChanged(int status) override { add("status", status); }
};

// An engine with a recorder and a hand-set clock. pen is declared last and so is destroyed first,
// while the listener and the time its clock reads still exist; the listener has been taken off by
// then. The clock captures this, so an Engine must not be copied or moved.
struct Engine
{
    Recorder listener;
    // Milliseconds; stands still until a test moves it.
    int64_t now = 1000;
    RobotPenWindows pen;
    Engine()
    {
        pen.setListener(&listener);
        pen.setClock([this] { return now; });
    }
    ~Engine() { pen.setListener(nullptr); }
};

bool logged(const std::string &call)
{
    const std::vector<std::string> calls = RobotPenControl::calls();
    return std::find(calls.begin(), calls.end(), call) != calls.end();
}

} // namespace

class TestRobotPenWindows : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void devicesOfSupportedModels();
    void mapping_data();
    void mapping();
    void connectAnswersForThisOpen();
    void noDevice();
    void touchingSamples_data();
    void touchingSamples();
    void repeatsAgreeOnTouching();
    void hoverReports();
    void rawReportsFedBack();
    void statusAndEvents();
};

void TestRobotPenWindows::init()
{
    // Both hold state outside the engine object. Left alone, devices and calls would carry over,
    // and a first point equal to the previous test's last could be taken for a repeat.
    RobotPenControl::reset();
    RobotPenWindows::resetRepeatFilter();
}

void TestRobotPenWindows::devicesOfSupportedModels()
{
    RobotPenControl::addDevice("T7", 0x6002, 4000, 3000);
    RobotPenControl::addDevice("Unknown", 0x1234, 4000, 3000);
    RobotPenControl::addDevice("Pad", 0x604A, 4000, 3000);
    Engine e;
    std::vector<std::string> names;
    e.pen.deviceNames(names);
    QCOMPARE(names, (std::vector<std::string>{"T7", "Pad"}));
    QCOMPARE(RobotPenWindows::modelForProductId(0x6021), 33);
    QCOMPARE(RobotPenWindows::modelForProductId(0x1234), 0);
    // Indexes count the supported devices only: with T7 at 0 and Pad at 1, 2 is out of range
    // although three devices were added.
    QVERIFY(!e.pen.connectDevice(2));
    QVERIFY(!e.pen.connectDevice(-1));
}

void TestRobotPenWindows::mapping_data()
{
    QTest::addColumn<int>("tabletWidth");
    QTest::addColumn<int>("tabletHeight");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("xOffset");
    QTest::addColumn<int>("yOffset");
    // The tablet is scaled by the larger of 19200 / width and 10800 / height, so it covers the
    // canvas, and the surplus is split evenly. 4000 x 3000: 4.8 beats 3.6, giving 19200 x 14400,
    // and 3600 units too many in height make an offset of -1800. 4000 x 2000: 5.4 beats 4.8,
    // giving 21600 x 10800 and -1200 across. 1600 x 900 fits exactly at 12.
    QTest::newRow("4:3") << 4000 << 3000 << 19200 << 14400 << 0 << -1800;
    QTest::newRow("2:1") << 4000 << 2000 << 21600 << 10800 << -1200 << 0;
    QTest::newRow("16:9") << 1600 << 900 << 19200 << 10800 << 0 << 0;
}

void TestRobotPenWindows::mapping()
{
    QFETCH(int, tabletWidth);
    QFETCH(int, tabletHeight);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, xOffset);
    QFETCH(int, yOffset);
    RobotPenControl::addDevice("T7", 0x600D, tabletWidth, tabletHeight);
    Engine e;
    e.pen.refreshDevices();
    QVERIFY(e.pen.connectDevice(0));
    QVERIFY(e.pen.isConnected());
    QCOMPARE(e.pen.logicalWidth(), width);
    QCOMPARE(e.pen.logicalHeight(), height);
    QCOMPARE(e.pen.xOffset(), xOffset);
    QCOMPARE(e.pen.yOffset(), yOffset);
    const std::vector<std::string> calls = RobotPenControl::calls();
    const std::vector<std::string> expected = {
        "selectModel 13", "setPressureSetting 1.000000", "setFlag 1", "setSetting 0",
        "setLogicalArea " + std::to_string(width) + " " + std::to_string(height),
        "setSetting 180", "open", "setSetting 19"};
    // Starts at the model selection and wants the rest in this order with nothing in between; the
    // logical area is set before the device is opened.
    auto at = std::find(calls.begin(), calls.end(), expected.front());
    QVERIFY(at != calls.end());
    QVERIFY(std::equal(expected.begin(), expected.end(), at));
    QCOMPARE(e.listener.of("connected T7").size(), size_t(1));
    e.pen.disconnectDevice();
    QVERIFY(!e.pen.isConnected());
    QVERIFY(logged("close"));
}

void TestRobotPenWindows::connectAnswersForThisOpen()
{
    RobotPenControl::addDevice("Wide", 0x6002, 4000, 3000, 6);
    RobotPenControl::addDevice("Long", 0x600E, 4000, 2000, 14);
    Engine e;
    e.pen.refreshDevices();
    QVERIFY(e.pen.connectDevice(0));
    QCOMPARE(e.pen.yOffset(), -1800);
    // The first device is still connected when this open fails, so the answer cannot be taken from
    // the connected state.
    RobotPenControl::setOpenFails(true);
    // A device was open before: this open failed all the same.
    QVERIFY(!e.pen.connectDevice(1));
    RobotPenControl::setOpenFails(false);
    QVERIFY(e.pen.connectDevice(1));
    // The 4:3 offset does not survive into the 2:1 mapping.
    QCOMPARE(e.pen.xOffset(), -1200);
    QCOMPARE(e.pen.yOffset(), 0);
    QCOMPARE(e.listener.of("connected Long").size(), size_t(1));
}

void TestRobotPenWindows::noDevice()
{
    Engine e;
    std::vector<std::string> names;
    e.pen.deviceNames(names);
    QVERIFY(names.empty());
    QVERIFY(!e.pen.connectDevice(0));
    QVERIFY(!logged("open"));
    // Points without a device or connection do not crash the engine.
    RobotPenControl::sendPoint(10, 10, 0.5, 1);
    // With no mapping set up, the first touching point still counts as a pen down and is reported.
    QCOMPARE(e.listener.of("down").size(), size_t(1));
}

void TestRobotPenWindows::touchingSamples_data()
{
    QTest::addColumn<int>("gap");
    QTest::addColumn<int>("samples");
    // gap is added to the clock before the last timed point. One millisecond is too short for a
    // second sample, two are enough.
    QTest::newRow("1 ms") << 1 << 1;
    QTest::newRow("2 ms") << 2 << 2;
    // The wall clock may be set back; the engine's clock never is, but a clock that goes
    // back is no time passed.
    QTest::newRow("back") << -5 << 1;
}

void TestRobotPenWindows::touchingSamples()
{
    QFETCH(int, gap);
    QFETCH(int, samples);
    RobotPenControl::addDevice("T7", 0x6002, 4000, 3000);
    Engine e;
    e.pen.refreshDevices();
    QVERIFY(e.pen.connectDevice(0));
    // Points come in logical units and only the offset is added: y is 2000 - 1800 = 200. The touch
    // itself makes a pen down and no sample.
    RobotPenControl::sendPoint(100, 2000, 0.5, 1);
    RobotPenControl::flush();
    QCOMPARE(e.listener.of("down").size(), size_t(1));
    QCOMPARE(e.listener.of("down").at(0).y, 200);
    QVERIFY(e.listener.of("point").empty());
    // The next call only sets the last point.
    RobotPenControl::sendPoint(110, 2000, 0.5, 2);
    RobotPenControl::flush();
    QVERIFY(e.listener.of("point").empty());
    RobotPenControl::sendPoint(120, 2000, 0.6, 3);
    RobotPenControl::flush();
    // The engine's clock reads this variable, so the earlier points are flushed before the time
    // moves; otherwise they could be handled at the later time.
    e.now += gap;
    RobotPenControl::sendPoint(130, 2000, 0.7, 4);
    const std::vector<Recorder::Call> points = e.listener.of("point");
    QCOMPARE(int(points.size()), samples);
    // Runs from the point that was only stored, 110, to the next, 120. With two samples the second
    // one starts at 120, so the line has no gap.
    const PenSample first = points.at(0).sample;
    QCOMPARE(int(first.flags), 1);
    QCOMPARE(first.previousX, 110.0);
    QCOMPARE(first.previousY, 2000.0 - 1800);
    QCOMPARE(first.currentX, 120.0);
    QVERIFY(qAbs(first.pressure - 0.6) < 1e-6);
    if (samples == 2)
        QCOMPARE(points.at(1).sample.previousX, 120.0);
    // A move below one unit is ignored.
    e.now += 10;
    RobotPenControl::sendPoint(samples == 2 ? 130.5f : 120.5f, 2000, 0.7f, 5);
    QCOMPARE(int(e.listener.of("point").size()), samples);
    // Every pen call reached the listener on the library's thread (the connection's own
    // report comes on the caller's).
    for (const Recorder::Call &c : e.listener.taken()) {
        if (c.what == "down" || c.what == "point")
            QVERIFY(c.thread == RobotPenControl::libraryThread());
    }
    QVERIFY(RobotPenControl::libraryThread() != std::this_thread::get_id());
}

void TestRobotPenWindows::repeatsAgreeOnTouching()
{
    RobotPenControl::addDevice("T7", 0x6002, 1600, 900);
    Engine e;
    e.pen.refreshDevices();
    QVERIFY(e.pen.connectDevice(0));
    RobotPenControl::sendPoint(500, 500, 0.5, 7);
    // An exact repeat is dropped.
    RobotPenControl::sendPoint(500.4f, 500, 0.5, 7);
    RobotPenControl::sendPoint(600, 500, 0.5, 8);
    // The pen lifts where it last touched: not a repeat, the stroke ends.
    RobotPenControl::sendPoint(600, 500, 0, 8);
    // Position and last argument match the touch before; only the pressure, now 0, tells the lift
    // apart. A filter that ignored it would leave the stroke open.
    const std::vector<Recorder::Call> ups = e.listener.of("up");
    QCOMPARE(ups.size(), size_t(1));
    QCOMPARE(ups.at(0).x, 600);
    // Lifted, a repeat of the lift is dropped; the next touch is a new stroke.
    RobotPenControl::sendPoint(600, 500, 0, 8);
    RobotPenControl::sendPoint(700, 500, 0.5, 9);
    QCOMPARE(e.listener.of("down").size(), size_t(2));
    QCOMPARE(e.listener.of("up").size(), size_t(1));
}

void TestRobotPenWindows::hoverReports()
{
    RobotPenControl::addDevice("T7", 0x6002, 4000, 3000);
    Engine e;
    e.pen.refreshDevices();
    QVERIFY(e.pen.connectDevice(0));
    // x scale 19200 / 4000 = 4.8, y scale 14400 / 3000 = 4.8, y offset -1800.
    RobotPenControl::sendReport(0x10, 1000, 1000);
    RobotPenControl::flush();
    QVERIFY(e.listener.of("point").empty());
    e.now += 5;
    RobotPenControl::sendReport(0x10, 1001, 1000);
    RobotPenControl::flush();
    QCOMPARE(e.listener.of("point").size(), size_t(1));
    e.now += 5;
    // Too soon: nothing, and the last point stays.
    RobotPenControl::sendReport(0x10, 1010, 1000);
    RobotPenControl::flush();
    QCOMPARE(e.listener.of("point").size(), size_t(1));
    e.now += 6;
    RobotPenControl::sendReport(0x10, 1020, 1010);
    const std::vector<Recorder::Call> points = e.listener.of("point");
    QCOMPARE(points.size(), size_t(2));
    const PenSample s = points.at(1).sample;
    QCOMPARE(int(s.flags), 0);
    QCOMPARE(s.pressure, 0.0);
    // The dropped 1010 has left no trace: the segment starts at 1001, with 4804.8 cut to 4804. The
    // offset is added after the cut: y is 1010 * 4.8 - 1800 = 3048.
    QCOMPARE(s.previousX, std::trunc(1001 * 4.8));
    QCOMPARE(s.currentX, std::trunc(1020 * 4.8));
    QCOMPARE(s.currentY, std::trunc(1010 * 4.8) - 1800);
}

void TestRobotPenWindows::rawReportsFedBack()
{
    RobotPenControl::addDevice("T7", 0x6002, 4000, 3000);
    Engine e;
    e.pen.refreshDevices();
    QVERIFY(e.pen.connectDevice(0));
    RobotPenControl::sendReport(0x10, 5, 6);
    RobotPenControl::sendReport(0x11, 7, 8);
    RobotPenControl::sendReport(0x11, 9, 10);
    RobotPenControl::flush();
    const std::vector<std::string> calls = RobotPenControl::calls();
    std::vector<std::string> fed;
    for (const std::string &c : calls) {
        if (c.rfind("feedReport", 0) == 0)
            fed.push_back(c);
    }
    // The 0x10 report is not fed back. The first 0x11 report is preceded by one with 0 in its
    // place at the same position, 17 being 0x11; the one after it is fed alone.
    QCOMPARE(fed, (std::vector<std::string>{"feedReport 0 7 8", "feedReport 17 7 8",
                                            "feedReport 17 9 10"}));
}

void TestRobotPenWindows::statusAndEvents()
{
    Engine e;
    RobotPenControl::sendDeviceStatus(3);
    RobotPenControl::sendDeviceStatus(0);
    RobotPenControl::sendEvent(42);
    const std::vector<Recorder::Call> status = e.listener.of("status");
    QCOMPARE(status.size(), size_t(2));
    // Status codes are translated, 3 to 2 and 0 to 1, while the event code passes unchanged.
    QCOMPARE(status.at(0).x, 2);
    QCOMPARE(status.at(1).x, 1);
    QCOMPARE(e.listener.of("event").at(0).x, 42);
    // Detached, the engine reports nothing.
    e.pen.setListener(nullptr);
    RobotPenControl::sendEvent(43);
    QCOMPARE(e.listener.of("event").size(), size_t(1));
}

QTEST_GUILESS_MAIN(TestRobotPenWindows)
#include "tst_robotpenwindows.moc"
