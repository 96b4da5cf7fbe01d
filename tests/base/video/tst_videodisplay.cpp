/*
 * The video widgets are fed flat-coloured YUV frames and checked through grabbed pixels, held
 * sizes and counters of frames, allocations and repaints. A frame passed to SetFrame is checked
 * and stored; the GDI widget also scales it to its target size when that differs, then queues a
 * repaint for the GUI thread. The target size follows resize events, so the order of resize, show
 * and feed matters in these tests. The OpenGL widget is checked through its inner surface, which
 * holds the copied frame.
 */
#include "base/video/videodisplaywidget.h"
#include "tests/base/video/videotestframes.h"

#include <QImage>
#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <thread>

using OV::Test::FlatFrame;

namespace {

// Callers often pass a temporary frame that is gone after the statement, so a later grab relies on
// the widget holding its own copy. Both chroma planes share one stride.
void feed(OV::VideoDisplayWidget &w, const FlatFrame &f)
{
    w.SetFrame(f.y.data(), f.u.data(), f.v.data(), f.yStride, f.cStride, f.cStride, f.width,
               f.height);
}

// Used for failure messages, to show the colour found beside the one wanted.
QString describe(const QColor &c)
{
    return QStringLiteral("(%1,%2,%3)").arg(c.red()).arg(c.green()).arg(c.blue());
}

} // namespace

class TestVideoDisplay : public QObject
{
    Q_OBJECT

private slots:
    void unusedSurfaceIsBackground();
    void flatColours_data();
    void flatColours();
    void refusedFrames_data();
    void refusedFrames();
    void sizeHintRule_data();
    void sizeHintRule();
    void buffersReusedUntilSizeChanges();
    void zeroSizedWidgetSkipsScaling();
    void hiddenSurfaceCatchesUpWithItsSize();
    void repaintsCoalesce();
    void clearWhileFramesArrive();
    void openGLCopyStrides_data();
    void openGLCopyStrides();
};

void TestVideoDisplay::unusedSurfaceIsBackground()
{
    // The widget is never shown; grab() renders it off screen, which is enough to see the
    // background.
    OV::VideoDisplayGDIWidget w;
    w.resize(40, 30);
    const QImage black = w.grab().toImage();
    QCOMPARE(black.size(), QSize(40, 30));
    for (const QPoint p : {QPoint(0, 0), QPoint(39, 29), QPoint(20, 15)})
        QCOMPARE(black.pixelColor(p), QColor(Qt::black));
    w.SetBackgroundColor(QColor(10, 200, 30));
    QCOMPARE(w.grab().toImage().pixelColor(5, 5), QColor(10, 200, 30));
}

void TestVideoDisplay::flatColours_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<QSize>("widget");
    QTest::addColumn<int>("padding");
    QTest::addColumn<int>("Y");
    QTest::addColumn<int>("U");
    QTest::addColumn<int>("V");

    QTest::newRow("red, scaled up") << 64 << 48 << QSize(160, 120) << 0 << 81 << 90 << 240;
    QTest::newRow("green, exact size") << 160 << 120 << QSize(160, 120) << 0 << 145 << 54 << 34;
    QTest::newRow("blue, scaled down") << 320 << 240 << QSize(100, 75) << 0 << 60 << 170 << 120;
    // With 33 x 17 pixels the chroma planes cannot be exact halves; they round up to 17 x 9.
    QTest::newRow("grey, odd size") << 33 << 17 << QSize(66, 34) << 0 << 126 << 128 << 128;
    // Padding makes the row stride differ from the width, so code that steps by width would drift
    // from row to row.
    QTest::newRow("odd size, padded rows") << 31 << 7 << QSize(62, 14) << 5 << 170 << 166 << 16;
}

void TestVideoDisplay::flatColours()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(QSize, widget);
    QFETCH(int, padding);
    QFETCH(int, Y);
    QFETCH(int, U);
    QFETCH(int, V);

    OV::VideoDisplayGDIWidget w;
    w.resize(widget);
    // Showing delivers the pending resize event. Without it the target size would not yet match
    // the widget when the frame is scaled.
    w.show();
    feed(w, FlatFrame(width, height, uint8_t(Y), uint8_t(U), uint8_t(V), padding));
    // The frame is held at its own size, and the scaled picture is kept beside it.
    QCOMPARE(w.heldFrameSize(), QSize(width, height));
    // A frame of the target size is painted without a scaling step.
    if (QSize(width, height) == widget)
        QCOMPARE(w.heldScaledSize(), QSize(0, 0));
    else
        QCOMPARE(w.heldScaledSize(), widget);
    const QImage grab = w.grab().toImage();
    const QColor want = OV::Test::bt601(Y, U, V);
    // Samples lie near two opposite corners and in the centre, so a picture that fills only part
    // of the widget is noticed.
    for (const QPoint p : {QPoint(1, 1), QPoint(widget.width() / 2, widget.height() / 2),
                           QPoint(widget.width() - 2, widget.height() - 2)}) {
        const QColor got = grab.pixelColor(p);
        QVERIFY2(OV::Test::near(got, want), qPrintable(describe(got) + " want " + describe(want)));
    }
}

void TestVideoDisplay::refusedFrames_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("yStride");
    QTest::addColumn<int>("cStride");
    QTest::addColumn<bool>("nullPlane");

    QTest::newRow("zero width") << 0 << 10 << 16 << 8 << false;
    QTest::newRow("negative height") << 16 << -2 << 16 << 8 << false;
    // The strides fit the claimed width, (4097 + 1) / 2 being 2049, so the size limit alone must
    // refuse this frame.
    QTest::newRow("too wide") << 4097 << 2 << 4097 << 2049 << false;
    QTest::newRow("too high") << 2 << 4097 << 2 << 1 << false;
    QTest::newRow("luma stride below width") << 16 << 4 << 15 << 8 << false;
    // A width of 17 needs (17 + 1) / 2 = 9 chroma bytes per row, one more than the stride offers.
    QTest::newRow("chroma stride below half width") << 17 << 4 << 17 << 8 << false;
    QTest::newRow("no plane") << 16 << 4 << 16 << 8 << true;
}

void TestVideoDisplay::refusedFrames()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, yStride);
    QFETCH(int, cStride);
    QFETCH(bool, nullPlane);

    // Planes large enough for what the frame claims, so only the checks can stop it.
    std::vector<uint8_t> plane(64 * 1024, 100);
    OV::VideoDisplayGDIWidget gdi;
    gdi.resize(32, 24);
    OV::VideoDisplayOpenGLWidget gl;
    QSignalSpy shown(&gdi, &OV::VideoDisplayWidget::displayFrame);
    for (OV::VideoDisplayWidget *w : {static_cast<OV::VideoDisplayWidget *>(&gdi),
                                      static_cast<OV::VideoDisplayWidget *>(&gl)}) {
        // The missing plane is U; Y and V stay valid, so checking the first pointer alone would
        // not be enough.
        w->SetFrame(plane.data(), nullPlane ? nullptr : plane.data(), plane.data(), yStride,
                    cStride, cStride, width, height);
        // No allocation may be counted: the checks have to come before the buffers are touched.
        QCOMPARE(w->framesRefused(), 1ull);
        QCOMPARE(w->framesStored(), 0ull);
        QCOMPARE(w->bufferAllocations(), 0ull);
    }
    QCOMPARE(gdi.heldFrameSize(), QSize(0, 0));
    QCOMPARE(gl.inner()->heldFrameSize(), QSize(0, 0));
    QCOMPARE(shown.count(), 0);
    // The surface still shows its background.
    QCOMPARE(gdi.grab().toImage().pixelColor(3, 3), QColor(Qt::black));
}

void TestVideoDisplay::sizeHintRule_data()
{
    QTest::addColumn<QSize>("hint");
    QTest::addColumn<QSize>("widget");
    QTest::addColumn<QSize>("target");

    // A default QSize is invalid, so the test leaves the hint unset for this row.
    QTest::newRow("no hint") << QSize() << QSize(100, 80) << QSize(100, 80);
    QTest::newRow("hint larger both ways") << QSize(180, 135) << QSize(100, 80) << QSize(180, 135);
    // The hint wins only when it is larger in both directions. Here 180 exceeds 100 but 60 is
    // below 80, so the widget's size is used.
    QTest::newRow("hint wider only") << QSize(180, 60) << QSize(100, 80) << QSize(100, 80);
    QTest::newRow("hint higher only") << QSize(90, 135) << QSize(100, 80) << QSize(100, 80);
    // Equal does not count as larger: a width of 100 against 100 makes the whole hint lose,
    // although 135 exceeds 80.
    QTest::newRow("hint equal width") << QSize(100, 135) << QSize(100, 80) << QSize(100, 80);
    QTest::newRow("hint smaller") << QSize(50, 40) << QSize(100, 80) << QSize(100, 80);
}

void TestVideoDisplay::sizeHintRule()
{
    QFETCH(QSize, hint);
    QFETCH(QSize, widget);
    QFETCH(QSize, target);

    OV::VideoDisplayGDIWidget w;
    if (hint.isValid())
        w.SetFrameSize(hint);
    w.resize(widget);
    w.show();
    QCOMPARE(w.targetSize(), target);
    feed(w, FlatFrame(64, 48, 81, 90, 240));
    // The 64 x 48 frame differs from every target in the table, so a scaled picture is always made
    // and its size can be read here.
    QCOMPARE(w.heldScaledSize(), target);
    // Drawn into the widget's rectangle whatever the target.
    const QImage grab = w.grab().toImage();
    QCOMPARE(grab.size(), widget);
    QVERIFY(OV::Test::near(grab.pixelColor(widget.width() - 1, widget.height() - 1),
                           OV::Test::bt601(81, 90, 240)));
}

void TestVideoDisplay::buffersReusedUntilSizeChanges()
{
    OV::VideoDisplayGDIWidget w;
    w.resize(100, 75);
    w.show();
    const FlatFrame small(64, 48, 81, 90, 240);
    for (int i = 0; i < 20; ++i)
        feed(w, small);
    // One frame buffer and one scaled buffer.
    QCOMPARE(w.bufferAllocations(), 2ull);
    QCOMPARE(w.framesStored(), 20ull);

    // A widget resize alone reallocates the scaled buffer only, at the next frame.
    w.resize(120, 90);
    // The resize by itself changes nothing that is held: the old 100 x 75 picture stays until a
    // frame arrives.
    QCOMPARE(w.bufferAllocations(), 2ull);
    QCOMPARE(w.heldScaledSize(), QSize(100, 75));
    feed(w, small);
    QCOMPARE(w.bufferAllocations(), 3ull);
    QCOMPARE(w.heldScaledSize(), QSize(120, 90));

    // A new frame size reallocates the frame buffer only.
    feed(w, FlatFrame(66, 50, 81, 90, 240));
    // The scaled buffer still fits the 120 x 90 widget, so the count rises by one and not by two.
    QCOMPARE(w.bufferAllocations(), 4ull);
    QCOMPARE(w.heldFrameSize(), QSize(66, 50));

    // After a clear the next frame allocates again.
    w.ClearFrame();
    QCOMPARE(w.heldFrameSize(), QSize(0, 0));
    QCOMPARE(w.grab().toImage().pixelColor(3, 3), QColor(Qt::black));
    feed(w, small);
    // Four before the clear, plus a new frame buffer and a new scaled buffer.
    QCOMPARE(w.bufferAllocations(), 6ull);

    OV::VideoDisplayOpenGLWidget gl;
    for (int i = 0; i < 5; ++i)
        feed(gl, small);
    // Five equal frames share one allocation here; no scaled buffer is counted for this widget.
    QCOMPARE(gl.bufferAllocations(), 1ull);
    feed(gl, FlatFrame(65, 48, 1, 2, 3));
    QCOMPARE(gl.bufferAllocations(), 2ull);
}

void TestVideoDisplay::zeroSizedWidgetSkipsScaling()
{
    // A child laid out at 0 x 0, as a tile's surface can be before its strip is laid out.
    QWidget parent;
    parent.resize(100, 100);
    // The parent owns the child and deletes it when the test returns.
    auto &w = *new OV::VideoDisplayGDIWidget(&parent);
    w.resize(0, 0);
    parent.show();
    QCOMPARE(w.targetSize(), QSize(0, 0));
    feed(w, FlatFrame(64, 48, 81, 90, 240));
    QCOMPARE(w.heldFrameSize(), QSize(64, 48));
    QCOMPARE(w.heldScaledSize(), QSize(0, 0));
    // Only the frame buffer was allocated; with an empty target there is nothing to scale into.
    QCOMPARE(w.bufferAllocations(), 1ull);
    QCOMPARE(w.framesStored(), 1ull);
    // Laid out later, it paints the held frame stretched, then scales from the next frame.
    w.resize(32, 24);
    QVERIFY(OV::Test::near(w.grab().toImage().pixelColor(16, 12), OV::Test::bt601(81, 90, 240)));
    feed(w, FlatFrame(64, 48, 81, 90, 240));
    QCOMPARE(w.heldScaledSize(), QSize(32, 24));
}

void TestVideoDisplay::hiddenSurfaceCatchesUpWithItsSize()
{
    // A hidden surface gets no resize event; the repaint after a frame catches up.
    QWidget parent;
    parent.resize(200, 200);
    auto *w = new OV::VideoDisplayGDIWidget(&parent);
    w->resize(30, 20);
    parent.show();
    // Hidden after being shown at 30 x 20, the widget keeps that target although it is then
    // resized to 50 x 40.
    w->hide();
    w->resize(50, 40);
    feed(*w, FlatFrame(64, 48, 81, 90, 240));
    // The first frame is still scaled to the old size.
    QCOMPARE(w->heldScaledSize(), QSize(30, 20));
    // Waiting here runs the event loop, which lets the queued repaint bring the target size up to
    // date for the next frame.
    QTRY_COMPARE(w->targetSize(), QSize(50, 40));
    feed(*w, FlatFrame(64, 48, 81, 90, 240));
    QCOMPARE(w->heldScaledSize(), QSize(50, 40));
}

void TestVideoDisplay::repaintsCoalesce()
{
    OV::VideoDisplayGDIWidget w;
    w.resize(40, 30);
    // The spy counts the repaint signal from the start. No event loop runs while the ten frames
    // are fed, so the first request stays pending.
    QSignalSpy shown(&w, &OV::VideoDisplayWidget::displayFrame);
    const FlatFrame f(16, 12, 81, 90, 240);
    for (int i = 0; i < 10; ++i)
        feed(w, f);
    // Ten frames before the GUI thread ran: one queued repaint.
    QCOMPARE(shown.count(), 1);
    QCOMPARE(w.repaintsRequested(), 1ull);
    QVERIFY(w.isRepaintPending());
    // The GUI thread picks the frame up and paints it; the next frame asks again.
    QTRY_VERIFY(!w.isRepaintPending());
    feed(w, f);
    // The spy keeps its total: one signal for the first ten frames and one for this frame.
    QCOMPARE(shown.count(), 2);
}

// Stress test for two threads: one feeds frames while the GUI thread clears, resizes, grabs and
// handles events. It passes by finishing with frames stored, not by comparing pixels.
void TestVideoDisplay::clearWhileFramesArrive()
{
    OV::VideoDisplayGDIWidget w;
    w.resize(90, 60);
    w.show();
    // Written by the GUI thread and read by the video thread, hence atomic.
    std::atomic<bool> stop{false};
    std::thread video([&] {
        FlatFrame a(64, 48, 81, 90, 240);
        FlatFrame b(33, 17, 145, 54, 34);
        int i = 0;
        while (!stop.load()) {
            // The two frames differ in size, so the buffers keep being reallocated while the other
            // thread uses the widget.
            feed(w, (i++ & 1) ? a : b);
            std::this_thread::yield();
        }
    });
    QElapsedTimer t;
    t.start();
    int clears = 0;
    while (t.elapsed() < 600) {
        w.ClearFrame();
        ++clears;
        // The size cycles through widths 60 to 109 and heights 40 to 69, changing the scaling
        // target as well. The first pass gives 61 x 41.
        w.resize(60 + clears % 50, 40 + clears % 30);
        w.grab();
        QCoreApplication::processEvents();
    }
    stop = true;
    // The thread must be joined before the checks, because a failed QVERIFY returns at once.
    // Destroying a thread that is still joinable would end the process, and the thread uses the
    // widget by reference.
    video.join();
    QVERIFY(clears > 3);
    QVERIFY(w.framesStored() > 0);
    // Repaints queued by the last frames are delivered while the widget still exists.
    QCoreApplication::processEvents();
}

void TestVideoDisplay::openGLCopyStrides_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("yStride");
    QTest::addColumn<int>("cStride");

    // Held strides are rounded up to a multiple of 4. Luma 642 becomes 644; chroma is (642 + 1) /
    // 2 = 321 and becomes 324.
    QTest::newRow("642") << 642 << 644 << 324;
    QTest::newRow("641") << 641 << 644 << 324;
    // Both 640 and 320 are already multiples of 4, so nothing is added.
    QTest::newRow("640") << 640 << 640 << 320;
    QTest::newRow("1") << 1 << 4 << 4;
    QTest::newRow("9") << 9 << 12 << 8;
}

void TestVideoDisplay::openGLCopyStrides()
{
    QFETCH(int, width);
    QFETCH(int, yStride);
    QFETCH(int, cStride);

    OV::VideoDisplayOpenGLWidget gl;
    // The source has a padding of 3 of its own, yet the strides expected below follow from the
    // width alone.
    feed(gl, FlatFrame(width, 7, 10, 20, 30, 3));
    QCOMPARE(gl.inner()->heldFrameSize(), QSize(width, 7));
    QCOMPARE(gl.inner()->heldStrides(), QSize(yStride, cStride));
    gl.ClearFrame();
    QCOMPARE(gl.inner()->heldFrameSize(), QSize(0, 0));
}

// Widgets need a full application object, unlike tests that manage with a core one or none.
QTEST_MAIN(TestVideoDisplay)
#include "tst_videodisplay.moc"
