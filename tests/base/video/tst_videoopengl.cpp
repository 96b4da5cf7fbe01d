/*
 * Shows flat frames of one YUV colour on the OpenGL widget and reads the painted pixels back from
 * its inner surface. Each data row gives a frame size and a colour; the test builds the frame,
 * hands its planes and strides to the widget and compares the grab with what fullRange() computes.
 * The surface must be exposed and initialised before the first grab, and it must be black both
 * before a frame is set and after it is cleared.
 */
#include "base/video/videodisplaywidget.h"
#include "tests/base/video/videotestframes.h"

#include <QOpenGLContext>
#include <QTest>

using OV::Test::FlatFrame;

// The OpenGL surface on a real display (Xvfb with Mesa's software renderer).
class TestVideoOpenGL : public QObject
{
    Q_OBJECT

private slots:
    void showsColourThroughShader_data();
    void showsColourThroughShader();
};

void TestVideoOpenGL::showsColourThroughShader_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("Y");
    QTest::addColumn<int>("U");
    QTest::addColumn<int>("V");

    // fullRange() turns this row into (238, 14, 14): red is 81 + 1.402 * (240 - 128), about 238.
    QTest::newRow("red") << 64 << 48 << 81 << 90 << 240;
    QTest::newRow("green, odd size") << 33 << 17 << 145 << 54 << 34;
    QTest::newRow("642 wide") << 642 << 20 << 41 << 240 << 110;
}

void TestVideoOpenGL::showsColourThroughShader()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, Y);
    QFETCH(int, U);
    QFETCH(int, V);

    OV::VideoDisplayOpenGLWidget w;
    w.resize(120, 90);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTRY_VERIFY_WITH_TIMEOUT(w.inner()->isInitialised(), 10000);
    QCOMPARE(w.inner()->size(), QSize(120, 90));

    // Before any frame: the background.
    const QImage empty = w.inner()->grabFramebuffer();
    QVERIFY(OV::Test::near(empty.pixelColor(60, 45), QColor(Qt::black), 1));

    const FlatFrame f(width, height, uint8_t(Y), uint8_t(U), uint8_t(V));
    w.SetFrame(f.y.data(), f.u.data(), f.v.data(), f.yStride, f.cStride, f.cStride, width, height);
    const QImage grab = w.inner()->grabFramebuffer();
    const QColor want = OV::Test::fullRange(Y, U, V);
    // Two opposite corners and the centre: a 642 by 20 frame must fill this 120 by 90 surface too,
    // without bars.
    for (const QPoint p : {QPoint(2, 2), QPoint(60, 45), QPoint(117, 87)}) {
        const QColor got = grab.pixelColor(p);
        QVERIFY2(OV::Test::near(got, want),
                 qPrintable(QStringLiteral("(%1,%2,%3) want (%4,%5,%6)")
                                .arg(got.red()).arg(got.green()).arg(got.blue())
                                .arg(want.red()).arg(want.green()).arg(want.blue())));
    }
    w.ClearFrame();
    QVERIFY(OV::Test::near(w.inner()->grabFramebuffer().pixelColor(60, 45), QColor(Qt::black), 1));
}

QTEST_MAIN(TestVideoOpenGL)
#include "tst_videoopengl.moc"
