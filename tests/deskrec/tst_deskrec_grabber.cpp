// The screen grabber against an X server of the test's own.

#include "deskrectestenv.h"
#include "deskrecfakes.h"

#include "deskrec/deskrecimpl.h"
#include "deskrec/capture/platformutil.h"
#include "deskrec/capture/screengrabber.h"

#include <QtTest>

#include <algorithm>
#include <atomic>
#include <mutex>

using namespace MediaFileRecorder;
using namespace DeskRecTest;

namespace {

// Stands in for the recorder on the receiving end of a grabber. Images arrive on the grabber's
// thread while the test polls frames from its own, so the other fields are kept under the mutex.
// The tests stop the grabber before they look at pixels or times.
class FrameCollector final : public IScreenGrabberDataCb
{
public:
    void OnVideoData(const unsigned char *data, const VideoFormat *format) override
    {
        // The whole update is one locked step, so pixel() can't pair the width of one image with
        // the bytes of another.
        std::lock_guard<std::mutex> lock(mutex);
        times.push_back(MonotonicUs());
        lastFormat = *format;
        // A copy, so the image can still be examined after the callback has returned. The size
        // takes rows as packed, four bytes a pixel with no padding: 1280 x 720 gives 3686400
        // bytes.
        last.assign(data, data + size_t(format->width) * size_t(format->height) * 4);
        // Raised last: a test that sees a count of 1 knows the format and bytes of that image are
        // already stored.
        ++frames;
    }
    // Needs an image to have arrived and a point inside it. Bytes lie in the order blue, green,
    // red, unused, so at a width of 1280 the pixel (200, 0) starts at byte 800 and its red is byte
    // 802.
    QRgb pixel(int x, int y)
    {
        std::lock_guard<std::mutex> lock(mutex);
        const size_t at = (size_t(y) * size_t(lastFormat.width) + size_t(x)) * 4;
        return qRgb(last[at + 2], last[at + 1], last[at]);
    }
    // The median rather than the mean, so that one late image on a busy machine doesn't decide the
    // result. Twelve images give eleven gaps, and the sixth smallest is returned. With fewer than
    // two images there is no gap and the result is 0.
    double medianIntervalMs()
    {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<double> d;
        for (size_t i = 1; i < times.size(); ++i)
            d.push_back(double(times[i] - times[i - 1]) / 1000.0);
        std::sort(d.begin(), d.end());
        return d.empty() ? 0 : d[d.size() / 2];
    }

    std::mutex mutex;
    // Atomic so that QTRY_VERIFY can poll it without taking the mutex.
    std::atomic<int> frames{0};
    std::vector<int64_t> times;
    std::vector<uint8_t> last;
    VideoFormat lastFormat{0, 0, 0};
};

// Order is left, right, top, bottom, with right and bottom exclusive: 1380 - 100 = 1280 wide, 770
// - 50 = 720 high.
const int kRect[4] = {100, 1380, 50, 770};

} // namespace

class TestDeskRecGrabber : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    // Several tests search for the same messages, so the log is emptied before each one and a
    // match can only come from the current test.
    void init() { Log::clear(); }

    void defaultRectIsTheScreen();
    void rectStartsAtItsTopRow();
    void frameInterval_data();
    void frameInterval();
    void settersRefusedWhileStarted();
    void startTwice();
    void registration();
    void offScreenRect_data();
    void offScreenRect();
    void offScreenRectGivesRecorderBit4();
    void withoutSharedMemory();
    void noXServer();
    void xServerVanishes();

private:
    DisplayServer m_display;
    ColourWindow m_row50;
    ColourWindow m_above;
};

void TestDeskRecGrabber::initTestCase()
{
    Log::install();
    QVERIFY(m_display.start());
    // Red from screen row 50 down, green on the ten rows just above it.
    QVERIFY(m_row50.show(300, 50, 100, 40, qRgb(220, 20, 20)));
    // The green band covers rows 40 to 49. A grab starting one row too high would therefore show
    // green in image row 0 instead of red.
    QVERIFY(m_above.show(300, 40, 100, 10, qRgb(20, 220, 20)));
}

void TestDeskRecGrabber::cleanupTestCase()
{
    m_display.stop();
}

void TestDeskRecGrabber::defaultRectIsTheScreen()
{
    CScreenGdiGrabber grabber;
    FrameCollector frames;
    QCOMPARE(grabber.AddDataCb(&frames), 0);
    QCOMPARE(grabber.Start(), 0);
    QVERIFY(Log::contains("1 ScreenGdiGrabber: start grab succeed!"));
    QTRY_VERIFY(frames.frames >= 1);
    QCOMPARE(grabber.Stop(), 0);
    // No rectangle was set, so the size must come from the screen itself.
    QCOMPARE(frames.lastFormat.width, 1920);
    QCOMPARE(frames.lastFormat.height, 1080);
    QCOMPARE(frames.lastFormat.pix_fmt, 4);
}

void TestDeskRecGrabber::rectStartsAtItsTopRow()
{
    CScreenGdiGrabber grabber;
    FrameCollector frames;
    QCOMPARE(grabber.AddDataCb(&frames), 0);
    QCOMPARE(grabber.SetCaptureRect(kRect), 0);
    QCOMPARE(grabber.Start(), 0);
    // Makes sure this test covers the shared memory path; withoutSharedMemory() covers the other
    // one.
    QVERIFY(grabber.usesSharedMemory());
    QTRY_VERIFY(frames.frames >= 2);
    QCOMPARE(grabber.Stop(), 0);
    QCOMPARE(frames.lastFormat.width, 1280);
    QCOMPARE(frames.lastFormat.height, 720);
    QCOMPARE(frames.lastFormat.pix_fmt, 4);
    QCOMPARE(frames.last.size(), size_t(1280 * 720 * 4));
    // Window column 300 is image column 200; screen row 50 is image row 0.
    QCOMPARE(frames.pixel(200, 0), qRgb(220, 20, 20));
    // The window's columns 300 to 399 and rows 50 to 89 become 200 to 299 and 0 to 39. This is its
    // last pixel; the three checks below lie one pixel outside it, on the bare screen.
    QCOMPARE(frames.pixel(299, 39), qRgb(220, 20, 20));
    QCOMPARE(frames.pixel(200, 40), qRgb(0, 0, 0));
    QCOMPARE(frames.pixel(199, 0), qRgb(0, 0, 0));
    QCOMPARE(frames.pixel(300, 0), qRgb(0, 0, 0));
}

void TestDeskRecGrabber::frameInterval_data()
{
    QTest::addColumn<int>("fps");
    QTest::addColumn<double>("expectedMs");
    // Expected values are 1000 / fps in whole milliseconds. The tolerance of 10 keeps the rows
    // apart: 30 fps passes up to 43 ms, 15 fps only from 56 ms.
    QTest::newRow("15 fps") << 15 << 66.0;
    QTest::newRow("30 fps") << 30 << 33.0;
}

void TestDeskRecGrabber::frameInterval()
{
    QFETCH(int, fps);
    QFETCH(double, expectedMs);
    CScreenGdiGrabber grabber;
    FrameCollector frames;
    QCOMPARE(grabber.AddDataCb(&frames), 0);
    QCOMPARE(grabber.SetCaptureRect(kRect), 0);
    QCOMPARE(grabber.SetFrameRate(fps), 0);
    QCOMPARE(grabber.Start(), 0);
    // Twelve images take about 0.8 s at 15 fps, well within the limit.
    QTRY_VERIFY_WITH_TIMEOUT(frames.frames >= 12, 5000);
    QCOMPARE(grabber.Stop(), 0);
    const double median = frames.medianIntervalMs();
    QVERIFY2(std::fabs(median - expectedMs) <= 10, qPrintable(QString::number(median)));
}

void TestDeskRecGrabber::settersRefusedWhileStarted()
{
    CScreenGdiGrabber grabber;
    FrameCollector frames;
    QCOMPARE(grabber.AddDataCb(&frames), 0);
    QCOMPARE(grabber.SetCaptureRect(kRect), 0);
    QCOMPARE(grabber.Start(), 0);
    const int other[4] = {0, 64, 0, 64};
    QCOMPARE(grabber.SetCaptureRect(other), -1);
    QCOMPARE(grabber.SetFrameRate(30), -1);
    QTRY_VERIFY(frames.frames >= 1);
    QCOMPARE(frames.lastFormat.width, 1280);
    QCOMPARE(grabber.Stop(), 0);
    // The first Stop() ended the capture, so a second one has nothing to stop and reports it.
    QCOMPARE(grabber.Stop(), -1);
    // Unchanged by the refused calls: a restart grabs the same rectangle.
    frames.frames = 0;
    QCOMPARE(grabber.Start(), 0);
    QTRY_VERIFY(frames.frames >= 1);
    QCOMPARE(grabber.Stop(), 0);
    QCOMPARE(frames.lastFormat.width, 1280);
    QCOMPARE(frames.lastFormat.height, 720);
    // The grabber is stopped by now, so this refusal is about the value and not the state.
    QCOMPARE(grabber.SetFrameRate(0), -1);
}

void TestDeskRecGrabber::startTwice()
{
    CScreenGdiGrabber grabber;
    QCOMPARE(grabber.Start(), 0);
    QCOMPARE(grabber.Start(), -1);
    QVERIFY(Log::contains("3 CScreenGdiGrabber: Already started"));
    // The refused second Start() has left the first capture running, so there is still one to
    // stop.
    QCOMPARE(grabber.Stop(), 0);
}

void TestDeskRecGrabber::registration()
{
    CScreenGdiGrabber grabber;
    FrameCollector a, b;
    QCOMPARE(grabber.AddDataCb(&a), 0);
    // A duplicate, a null pointer and a callback that was never added are each refused with -1.
    QCOMPARE(grabber.AddDataCb(&a), -1);
    QCOMPARE(grabber.AddDataCb(nullptr), -1);
    QCOMPARE(grabber.RemoveDataCb(&b), -1);
    QCOMPARE(grabber.AddDataCb(&b), 0);
    QCOMPARE(grabber.Start(), 0);
    QTRY_VERIFY(a.frames >= 1 && b.frames >= 1);
    // Removed while the thread runs: no further images reach it.
    QCOMPARE(grabber.RemoveDataCb(&b), 0);
    const int seen = b.frames;
    const int aSeen = a.frames;
    // The unchanged count of b means something only if images kept flowing, which a shows. Two are
    // awaited because one might already have been on its way when b was removed.
    QTRY_VERIFY(a.frames >= aSeen + 2);
    QCOMPARE(b.frames.load(), seen);
    QCOMPARE(grabber.RemoveDataCb(&b), -1);
    QCOMPARE(grabber.Stop(), 0);
}

void TestDeskRecGrabber::offScreenRect_data()
{
    QTest::addColumn<int>("left");
    QTest::addColumn<int>("right");
    QTest::addColumn<int>("top");
    QTest::addColumn<int>("bottom");
    QTest::newRow("past the right edge") << 1000 << 2000 << 0 << 100;
    QTest::newRow("past the bottom") << 0 << 100 << 1000 << 1200;
    QTest::newRow("negative left") << -10 << 100 << 0 << 100;
    QTest::newRow("negative top") << 0 << 100 << -1 << 100;
    // Lies within the screen but has no width, and is refused with the same message as the others.
    QTest::newRow("empty") << 10 << 10 << 0 << 100;
    QTest::newRow("far outside") << 40000 << 40100 << 40000 << 40100;
}

void TestDeskRecGrabber::offScreenRect()
{
    QFETCH(int, left);
    QFETCH(int, right);
    QFETCH(int, top);
    QFETCH(int, bottom);
    CScreenGdiGrabber grabber;
    const int rect[4] = {left, right, top, bottom};
    // The setter takes the rectangle as it is; it is measured against the screen in Start().
    QCOMPARE(grabber.SetCaptureRect(rect), 0);
    QCOMPARE(grabber.Start(), -1);
    QVERIFY(Log::contains(QString("3 CScreenGdiGrabber: capture rect off the screen, left: %1, right: %2, top: %3, bottom: %4, screen: 1920 x 1080")
                              .arg(left).arg(right).arg(top).arg(bottom)));
    // A failed Start() leaves the grabber not started, so Stop() has nothing to end.
    QCOMPARE(grabber.Stop(), -1);
    // Still usable afterwards.
    QCOMPARE(grabber.SetCaptureRect(kRect), 0);
    QCOMPARE(grabber.Start(), 0);
    QCOMPARE(grabber.Stop(), 0);
}

void TestDeskRecGrabber::offScreenRectGivesRecorderBit4()
{
    auto *writer = new FakeWriter;
    CDeskRec rec(writer, new CScreenGdiGrabber, new FakeCapture, new FakeCapture);
    RecordInfo info = MakeRecordInfo("a.mp4");
    info.left = 1800;
    // 1280 wide as usual, but reaching 1160 columns past the right edge of the 1920 wide screen.
    info.right = 3080;
    QCOMPARE(rec.SetRecordInfo(&info), 0);
    // The result 4 reports the lost picture, yet the recording is under way: the writer is set up
    // without video and StopRecord() succeeds.
    QCOMPARE(rec.StartRecord(), 4);
    QVERIFY(Log::contains("Start screen capture failed"));
    QVERIFY(!writer->initInfo.record_video);
    QCOMPARE(rec.StopRecord(), 0);
}

void TestDeskRecGrabber::withoutSharedMemory()
{
    DisplayServer plain;
    QVERIFY(plain.start(1920, 1080, {"-extension", "MIT-SHM"}));
    // The main server's windows don't exist on this one. Blue instead of red also shows that the
    // image came from this server.
    ColourWindow window;
    QVERIFY(window.show(300, 50, 100, 40, qRgb(20, 20, 220)));
    CScreenGdiGrabber grabber;
    FrameCollector frames;
    QCOMPARE(grabber.AddDataCb(&frames), 0);
    QCOMPARE(grabber.SetCaptureRect(kRect), 0);
    QCOMPARE(grabber.Start(), 0);
    QVERIFY(!grabber.usesSharedMemory());
    QVERIFY(Log::contains("CScreenGdiGrabber: shared memory not available, plain image requests"));
    QTRY_VERIFY(frames.frames >= 2);
    QCOMPARE(grabber.Stop(), 0);
    QCOMPARE(frames.lastFormat.width, 1280);
    QCOMPARE(frames.pixel(200, 0), qRgb(20, 20, 220));
    QCOMPARE(frames.pixel(200, 40), qRgb(0, 0, 0));
    plain.stop();
}

void TestDeskRecGrabber::noXServer()
{
    // Kept so the main server can be found again once the grabber in the inner block is gone.
    const QByteArray previous = qgetenv("DISPLAY");
    qputenv("DISPLAY", ":4242");
    {
        CScreenGdiGrabber grabber;
        QCOMPARE(grabber.Start(), -1);
        QVERIFY(Log::contains("3 CScreenGdiGrabber: connect to the X server failed, display: :4242"));
    }
    qputenv("DISPLAY", previous);
}

void TestDeskRecGrabber::xServerVanishes()
{
    DisplayServer second;
    QVERIFY(second.start(640, 480));
    CScreenGdiGrabber grabber;
    FrameCollector frames;
    QCOMPARE(grabber.AddDataCb(&frames), 0);
    QCOMPARE(grabber.Start(), 0);
    QTRY_VERIFY(frames.frames >= 2);
    QCOMPARE(frames.lastFormat.width, 640);
    // Ends only the server process, under a running grabber. The full second.stop() waits until
    // the grabber has noticed.
    second.process().stop();
    QTRY_VERIFY_WITH_TIMEOUT(Log::contains("3 CScreenGdiGrabber: connection to the X server lost, capture ends"), 5000);
    QTRY_VERIFY(grabber.threadEnded());
    // The thread has ended by itself, but the grabber still counts as started until Stop() is
    // called.
    QCOMPARE(grabber.Stop(), 0);
    second.stop();
    // Stopping the second server must leave DISPLAY pointing at the main one for whatever runs
    // next.
    QCOMPARE(qgetenv("DISPLAY"), m_display.display().toLatin1());
}

QTEST_GUILESS_MAIN(TestDeskRecGrabber)
#include "tst_deskrec_grabber.moc"
