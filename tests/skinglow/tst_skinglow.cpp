// Life cycle, logging, driver check and bad input of the library, on the GLFW window under
// an X display, or (built with SKINGLOW_TEST_EGL) on the EGL surfaceless context with no
// display at all.
#include "skinglow/skinglow.h"
#include "skinglow/skinglowtesting.h"
#include "skinglowtestsupport.h"

#include <QtTest>

#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <thread>

using namespace FaceBeauty;
using SkinGlowReference::FrameKind;
using SkinGlowReference::makeFrame;
using namespace SkinGlowTest;

// Drives SkinGlow objects through open, render and close, and judges them by return values,
// captured log lines and the number of context users the library reports. Picture results are
// compared with SkinGlowReference, which runs the same settings on the CPU and also writes into
// the planes it is given. Tables that just need an open object borrow one from m_shared, while
// other tests make their own on the stack. init() empties the log before a row, and cleanup()
// removes injected driver strings and shader sources, so they do not reach the next row, and
// checks that the row's own contexts are gone.
Q_DECLARE_METATYPE(std::vector<FaceBeauty::FilterParam>)

class TestSkinGlow : public QObject {
    Q_OBJECT

private slots:
    // QtTest finds these slots by name and runs the tests in the order declared here. A slot
    // ending in _data fills the table for the slot of the same name, which then runs once per row.
    // init() and cleanup() surround a single row, not the whole table.
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void openRenderCloseReopen();
    void badSize_data();
    void badSize();
    void secondOpen();
    void intelDriver_data();
    void intelDriver();
    void driverRule_data();
    void driverRule();
    void skippedSettings_data();
    void skippedSettings();
    void resizeOnSizeChange();
    void badFrames_data();
    void badFrames();
    void renderWhenClosed();
    void shaderFailure_data();
    void shaderFailure();
    void twoObjects();
    void renderFromAnotherThread();
    void formatTextWithoutEnd();

private:
    static const char *expectedBackend();
    // An open object per format, shared by the rows of a table (opening costs a context).
    SkinGlow *shared(const char *format);
    // Contexts held beyond the shared objects.
    int ownUsers() const { return Testing::contextUsers() - int(m_shared.size()); }
    // Keyed by the format text. Entries stay until cleanupTestCase(), and ownUsers() subtracts one
    // context per entry, so its result is right as long as the shared objects are open.
    std::map<QString, std::unique_ptr<SkinGlow>> m_shared;
};

// Opens an object the first time a format is asked for and hands out the same one later; the map
// keeps ownership. Its size, 48 x 36, is that of the good frames in skippedSettings() and
// badFrames(), so those need no resize. The result of open() is not passed on, so callers check
// is_open() first.
SkinGlow *TestSkinGlow::shared(const char *format)
{
    // operator[] inserts an empty pointer for a new format, and the reference lets the object be
    // put straight into that slot.
    auto &slot = m_shared[QString::fromUtf8(format)];
    if (!slot) {
        slot = std::make_unique<SkinGlow>(Log::callback);
        slot->open(48, 36, nullptr, format);
    }
    return slot.get();
}

// Must agree with the build switch used in initTestCase(), since openRenderCloseReopen() looks for
// this text after "context: " in the log.
const char *TestSkinGlow::expectedBackend()
{
#ifdef SKINGLOW_TEST_EGL
    return "egl surfaceless";
#else
    return "glfw";
#endif
}

void TestSkinGlow::initTestCase()
{
#ifdef SKINGLOW_TEST_EGL
    // Has to happen before the first open(), so that the context cannot come from a display the
    // machine happens to have.
    qunsetenv("DISPLAY");
    qunsetenv("WAYLAND_DISPLAY");
#else
    // When initTestCase() fails, QtTest runs none of the test functions, so a missing display
    // gives one clear message instead of a string of failed opens.
    QVERIFY2(!qgetenv("DISPLAY").isEmpty(), "needs an X display: run under xvfb-run");
#endif
}

void TestSkinGlow::init()
{
    // Several tests count lines or expect no errors, so messages from the previous row must be
    // gone.
    Log::clear();
}

void TestSkinGlow::cleanup()
{
    // The overrides belong to the library as a whole, not to one object. Left in place, an old
    // driver version or a broken shader would make the next row's open() fail.
    Testing::setDriverStrings(nullptr, nullptr);
    Testing::setFragmentSource(nullptr, nullptr);
    // The test's local objects are destroyed by now. The count therefore also checks that the
    // destructor gives the context back when a test returns with its object still open, as
    // secondOpen() does.
    QCOMPARE(ownUsers(), 0);
}

void TestSkinGlow::cleanupTestCase()
{
    // The shared objects must go before the count, which covers the whole process here with
    // nothing subtracted.
    m_shared.clear();
    QCOMPARE(Testing::contextUsers(), 0);
}

void TestSkinGlow::openRenderCloseReopen()
{
    SkinGlow glow(Log::callback);
    QVERIFY(!glow.is_open());
    QVERIFY2(glow.open(64, 48, nullptr, "rgb"), qPrintable(Log::lines().join('\n')));
    QVERIFY(glow.is_open());
    QVERIFY(Log::has(LogInfo, "open start... "));
    QVERIFY(Log::has(LogInfo, "open ok! "));
    QVERIFY(Log::has(LogInfo, QStringLiteral("context: ") + expectedBackend()));
    QVERIFY(Log::has(LogInfo, "opengl version: "));
    QCOMPARE(Log::errors(), 0);
    QCOMPARE(ownUsers(), 1);

    // Packed RGB with no settings comes back as it went in.
    const auto picture = makeFrame(FrameKind::Gradient, 64, 48);
    Frame frame(picture, "rgb");
    // Null strides stand for tightly packed rows, and a null settings pointer goes with a count of
    // 0.
    QVERIFY(glow.render(frame.planes(), 64, 48, nullptr, nullptr, 0));
    QVERIFY(frame.bytes(0) == picture.pixels);

    QVERIFY(glow.close());
    QVERIFY(!glow.is_open());
    QVERIFY(Log::has(LogInfo, "close start... "));
    QVERIFY(Log::has(LogInfo, "close ok! "));
    QCOMPARE(ownUsers(), 0);
    QVERIFY(!glow.render(frame.planes(), 64, 48, nullptr, nullptr, 0));

    // The same object now opens again with another format. The refused render just above may have
    // logged an error, which the last check of this test would otherwise count.
    Log::clear();
    QVERIFY(glow.open(64, 48, nullptr, "yuv"));
    Frame yuv(picture, "yuv");
    FilterParam sharpen{2, 1.0f};
    QVERIFY(glow.render(yuv.planes(), 64, 48, nullptr, &sharpen, 1));
    // Both renderers overwrite their input, so the reference needs its own fresh copy of the
    // picture. The tolerance of 2 per byte leaves room for rounding on the two sides.
    Frame expected(picture, "yuv");
    QVERIFY(SkinGlowReference::render(expected.planes(), 64, 48, nullptr, "yuv", &sharpen, 1));
    QVERIFY(compare(yuv, expected, 2).beyond == 0);
    QCOMPARE(Log::errors(), 0);
}

// The sizes reach different limits. 65536 x 65536 is 4294967296, which wraps to 0 in 32 bits, so
// the wrapped product would not look large. 40000 x 20000 is 800000000 and fits an int, but at
// three bytes a pixel it becomes 2400000000, above the int limit of 2147483647. For -2 x -2 the
// product is a positive 4, so the sides have to be judged one by one.
void TestSkinGlow::badSize_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<bool>("reopen");
    QTest::newRow("0 x 480") << 0 << 480 << true;
    QTest::newRow("640 x 0") << 640 << 0 << false;
    QTest::newRow("negative width") << -640 << 480 << false;
    QTest::newRow("both negative") << -2 << -2 << false;
    QTest::newRow("product overflows int") << 65536 << 65536 << false;
    QTest::newRow("buffer overflows int") << 40000 << 20000 << false;
    // The longest texture side is a limit of the graphics driver; the row relies on it being below
    // 100000.
    QTest::newRow("wider than a texture") << 100000 << 4 << true;
}

void TestSkinGlow::badSize()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(bool, reopen);
    SkinGlow glow(Log::callback);
    QVERIFY(!glow.open(width, height, nullptr, "yuv"));
    QVERIFY(!glow.is_open());
    QVERIFY2(Log::has(LogError, QStringLiteral("Size error: %1, %2").arg(width).arg(height)),
             qPrintable(Log::lines().join('\n')));
    QCOMPARE(Log::count(0, "open ok! "), 0);
    QCOMPARE(ownUsers(), 0);
    // A refused size leaves the object able to open.
    if (reopen)
        QVERIFY(glow.open(32, 32, nullptr, "yuv"));
}

// open() on an open object reports success but ignores the new size and format. Comparing the
// whole list shows that a single message was logged; the digit before the colon is its level.
void TestSkinGlow::secondOpen()
{
    SkinGlow glow(Log::callback);
    QVERIFY(glow.open(32, 24, nullptr, "bgr"));
    Log::clear();
    QVERIFY(glow.open(640, 480, nullptr, "yuv"));
    QCOMPARE(Log::lines(), QStringList{QStringLiteral("2: It's been opened!")});
    QCOMPARE(ownUsers(), 1);
    // Unchanged: still the first size and format.
    const auto picture = makeFrame(FrameKind::Noise, 32, 24);
    Frame frame(picture, "bgr");
    QVERIFY(glow.render(frame.planes(), 32, 24, nullptr, nullptr, 0));
    // A resize message would mean that 640 x 480 had taken effect and this render had to change
    // back to 32 x 24.
    QCOMPARE(Log::count(0, "resize ok!"), 0);
    QVERIFY(frame.toRgb().pixels == picture.pixels);
}

void TestSkinGlow::intelDriver_data()
{
    QTest::addColumn<QString>("renderer");
    QTest::addColumn<QString>("version");
    QTest::addColumn<bool>("accepted");
    const QString hd = QStringLiteral("Intel(R) HD Graphics 4000");
    QTest::newRow("build 9.17.10.4228") << hd << "4.0.0 - Build 9.17.10.4228" << false;
    QTest::newRow("build 9.17.10.4229") << hd << "4.0.0 - Build 9.17.10.4229" << true;
    QTest::newRow("build 9.17.11.0") << hd << "4.0.0 - Build 9.17.11.0" << true;
    QTest::newRow("build 10.0.0.0") << hd << "4.0.0 - Build 10.0.0.0" << true;
    QTest::newRow("mesa intel")
        << "Mesa Intel(R) UHD Graphics 620 (KBL GT2)" << "4.6 (Core Profile) Mesa 22.3.6" << true;
}

// Runs the rule through open() with injected strings in place of the real driver's, so the result
// does not depend on the machine. A refused driver must leave no context behind, hence the 0
// users.
void TestSkinGlow::intelDriver()
{
    QFETCH(QString, renderer);
    QFETCH(QString, version);
    QFETCH(bool, accepted);
    Testing::setDriverStrings(renderer.toUtf8().constData(), version.toUtf8().constData());
    SkinGlow glow(Log::callback);
    QCOMPARE(glow.open(64, 48, nullptr, "yuv"), accepted);
    QCOMPARE(glow.is_open(), accepted);
    QCOMPARE(Log::has(LogError, "version not supported!"), !accepted);
    QCOMPARE(ownUsers(), accepted ? 1 : 0);
    // Also reached when open() was refused; closing an object that is not open succeeds, as
    // renderWhenClosed() checks.
    glow.close();
}

void TestSkinGlow::driverRule_data()
{
    QTest::addColumn<QString>("renderer");
    QTest::addColumn<QString>("version");
    QTest::addColumn<bool>("accepted");
    const QString hd = QStringLiteral("Intel(R) HD Graphics");
    QTest::newRow("equal") << hd << "Build 9.17.10.4229" << true;
    QTest::newRow("last part lower") << hd << "Build 9.17.10.4228" << false;
    QTest::newRow("second part higher") << hd << "Build 9.18.0.0" << true;
    QTest::newRow("three parts") << hd << "Build 9.17.10" << false;
    QTest::newRow("two parts, higher") << hd << "Build 9.18" << true;
    QTest::newRow("not a number") << hd << "Build beta" << false;
    QTest::newRow("trailing text") << hd << "4.5.0 - Build 9.17.10.4229 (release)" << true;
    QTest::newRow("no build") << hd << "4.6 (Core Profile) Mesa 23.0.0" << true;
    QTest::newRow("empty version") << hd << "" << true;
    QTest::newRow("llvmpipe") << "llvmpipe (LLVM 15.0.6, 256 bits)" << "4.5 (Core Profile) Mesa 22.3.6" << true;
    QTest::newRow("old build, not intel") << "AMD Radeon HD 7700" << "4.5 - Build 1.0.0.0" << true;
    QTest::newRow("no renderer") << "" << "4.5 - Build 1.0.0.0" << true;
}

// Asks the rule directly, so these rows need neither injected strings nor an open object.
void TestSkinGlow::driverRule()
{
    QFETCH(QString, renderer);
    QFETCH(QString, version);
    QFETCH(bool, accepted);
    QCOMPARE(Testing::driverSupported(renderer.toUtf8().constData(), version.toUtf8().constData()),
             accepted);
}

// Types 5 and 10 are skipped silently, while 11 and -1 are skipped with an error. Values closer to
// zero than 0.00001 count as switched off, in either sign, and are no error. NaN and infinities
// are logged and skipped. In these rows render() still returns true, because a skipped setting
// does not spoil the frame.
void TestSkinGlow::skippedSettings_data()
{
    QTest::addColumn<std::vector<FilterParam>>("params");
    QTest::addColumn<bool>("logged");
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    QTest::newRow("type 5") << std::vector<FilterParam>{{5, 1.0f}} << false;
    QTest::newRow("type 10") << std::vector<FilterParam>{{10, 1.0f}} << false;
    QTest::newRow("type 11") << std::vector<FilterParam>{{11, 1.0f}} << true;
    QTest::newRow("type -1") << std::vector<FilterParam>{{-1, 1.0f}} << true;
    QTest::newRow("values below 0.00001")
        << std::vector<FilterParam>{{0, 0.0000099f}, {1, -0.0000099f}, {2, 0.0f}} << false;
    // NaN compares false with any number, so a test for small values alone would let it through to
    // the shader.
    QTest::newRow("nan") << std::vector<FilterParam>{{1, nan}} << true;
    QTest::newRow("infinite") << std::vector<FilterParam>{{2, inf}, {0, -inf}} << true;
}

void TestSkinGlow::skippedSettings()
{
    QFETCH(std::vector<FilterParam>, params);
    QFETCH(bool, logged);
    const auto picture = makeFrame(FrameKind::SkinPatch, 48, 36);
    for (const char *format : {"yuv", "bgr", "rgb"}) {
        SkinGlow *glow = shared(format);
        QVERIFY(glow->is_open());
        // The baseline is a render without settings, because yuv passes through a colour
        // conversion and need not come back as it went in.
        Frame plain(picture, format);
        QVERIFY(glow->render(plain.planes(), 48, 36, nullptr, nullptr, 0));
        // Cleared after the possible open() and the baseline render, so the errors counted below
        // stem from the settings alone.
        Log::clear();
        Frame skipped(picture, format);
        QVERIFY(glow->render(skipped.planes(), 48, 36, nullptr, params.data(), int(params.size())));
        QCOMPARE(Log::errors() > 0, logged);
        // The conversions alone: the same bytes as no settings at all.
        QVERIFY2(compare(skipped, plain, 0).largest == 0, format);
        if (strcmp(format, "yuv") != 0)
            QVERIFY2(skipped.toRgb().pixels == picture.pixels, format);
    }
}

// A frame size other than the current one makes render() resize first, up or down, and then carry
// on with that same frame. A second frame of equal size must not resize again, hence the count of
// 1.
void TestSkinGlow::resizeOnSizeChange()
{
    SkinGlow glow(Log::callback);
    QVERIFY(glow.open(640, 480, nullptr, "yuv"));
    const auto large = makeFrame(FrameKind::Gradient, 1280, 720);
    Frame frame(large, "yuv");
    FilterParam skin{0, 0.5f};
    QVERIFY(glow.render(frame.planes(), 1280, 720, nullptr, &skin, 1));
    QVERIFY(Log::has(LogInfo, "resize ok! 640, 480 -> 1280, 720"));
    Frame again(large, "yuv");
    QVERIFY(glow.render(again.planes(), 1280, 720, nullptr, &skin, 1));
    QCOMPARE(Log::count(0, "resize ok!"), 1);
    // The first frame after a resize must equal the second, so nothing of the old size may linger
    // in the result.
    QVERIFY(compare(frame, again, 0).largest == 0);
    // Back down, with padded rows this time.
    Frame small(makeFrame(FrameKind::Gradient, 640, 480), "yuv", 64);
    QVERIFY(glow.render(small.planes(), 640, 480, small.strides(), &skin, 1));
    QVERIFY(Log::has(LogInfo, "resize ok! 1280, 720 -> 640, 480"));
    QVERIFY(small.paddingIntact());
    QCOMPARE(Log::errors(), 0);
}

// The stride rows use 32 x 24 frames: luma needs 32 bytes a row, U and V need 16, packed pixels
// need 32 x 3 = 96. So 31, 15 and 95 are one byte short. The error text shows three strides for
// packed formats as well. An empty stride list is passed on as null.
void TestSkinGlow::badFrames_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<int>("nullPlane"); // -1: none
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<QVector<int>>("strides");
    QTest::addColumn<QString>("error");
    QTest::newRow("yuv without U") << "yuv" << 1 << 48 << 36 << QVector<int>() << "Plane error: 1";
    QTest::newRow("yuv without V") << "yuv" << 2 << 48 << 36 << QVector<int>() << "Plane error: 2";
    QTest::newRow("rgb without plane") << "rgb" << 0 << 48 << 36 << QVector<int>() << "Plane error: 0";
    QTest::newRow("zero width") << "rgb" << -1 << 0 << 36 << QVector<int>() << "Size error: 0, 36";
    QTest::newRow("wider than a texture") << "rgb" << -1 << 100000 << 1 << QVector<int>()
                                          << "Size error: 100000, 1";
    QTest::newRow("overflowing size") << "yuv" << -1 << 65536 << 65536 << QVector<int>()
                                      << "Size error: 65536, 65536";
    QTest::newRow("luma stride short") << "yuv" << -1 << 32 << 24 << QVector<int>{31, 16, 16}
                                       << "Stride error: 31, 16, 16";
    QTest::newRow("chroma stride short") << "yuv" << -1 << 32 << 24 << QVector<int>{32, 16, 15}
                                         << "Stride error: 32, 16, 15";
    QTest::newRow("rgb stride short") << "rgb" << -1 << 32 << 24 << QVector<int>{95, 16, 16}
                                      << "Stride error: 95, 16, 16";
    QTest::newRow("negative stride") << "bgr" << -1 << 32 << 24 << QVector<int>{-96, 0, 0}
                                     << "Stride error: -96, 0, 0";
}

// A bad frame must be refused before a byte of the caller's planes is written, and the object must
// stay open and working.
void TestSkinGlow::badFrames()
{
    QFETCH(QString, format);
    QFETCH(int, nullPlane);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(QVector<int>, strides);
    QFETCH(QString, error);
    const QByteArray fmt = format.toUtf8();
    SkinGlow &glow = *shared(fmt.constData());
    QVERIFY(glow.is_open());
    // A frame big enough for any of the rows above; none of it may change.
    const auto picture = makeFrame(FrameKind::Noise, 48, 36);
    Frame frame(picture, fmt.constData(), 64);
    Frame untouched(picture, fmt.constData(), 64);
    // Changes the pointer handed to the library, not the bytes behind it, so the comparison below
    // can still read that plane.
    if (nullPlane >= 0)
        frame.planes()[nullPlane] = nullptr;
    // These settings are active ones, so a frame cannot stay unchanged merely because there was
    // nothing to do.
    FilterParam all[] = {{0, 1.0f}, {1, 1.0f}, {2, 1.0f}};
    Log::clear();
    QVERIFY(!glow.render(frame.planes(), width, height, strides.isEmpty() ? nullptr : strides.data(),
                         all, 3));
    QVERIFY2(Log::has(LogError, error), qPrintable(Log::lines().join('\n')));
    for (int p = 0; p < frame.planeCount(); ++p)
        QVERIFY(frame.bytes(p) == untouched.bytes(p));
    // The object is still usable with a good frame.
    Frame good(picture, fmt.constData());
    QVERIFY(glow.render(good.planes(), 48, 36, nullptr, all, 3));
    // A null array of planes is a separate case from a null entry inside it.
    QVERIFY(!glow.render(nullptr, 48, 36, nullptr, all, 3));
}

// On an object that was not opened, render() fails and leaves the frame alone, while close()
// reports success.
void TestSkinGlow::renderWhenClosed()
{
    SkinGlow glow(Log::callback);
    const auto picture = makeFrame(FrameKind::Noise, 16, 16);
    Frame frame(picture, "rgb");
    QVERIFY(!glow.render(frame.planes(), 16, 16, nullptr, nullptr, 0));
    QVERIFY(frame.bytes(0) == picture.pixels);
    QVERIFY(glow.close());
    QVERIFY(!glow.is_open());
}

// The number ending the message tells which filter did not open. BeautyFilterGuassBlur and
// BeautyFilterAdjust both report 1, so a failure in either counts against the same filter. The
// converters are numbered separately as base filters, 1 for input and 2 for output.
void TestSkinGlow::shaderFailure_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("error");
    QTest::newRow("sharpen") << "BeautyFilterSharpen" << "yuv" << "open beauty filter error: 2";
    QTest::newRow("skin") << "BeautyFilterSkin" << "rgb" << "open beauty filter error: 0";
    QTest::newRow("blur pass") << "BeautyFilterGuassBlur" << "bgr" << "open beauty filter error: 1";
    QTest::newRow("adjust") << "BeautyFilterAdjust" << "yuv" << "open beauty filter error: 1";
    QTest::newRow("input converter") << "TransFilterYUVToRGB" << "yuv" << "open base filter error: 1";
    QTest::newRow("output converter") << "TransFilterRGBToYUV" << "yuv" << "open base filter error: 2";
}

void TestSkinGlow::shaderFailure()
{
    QFETCH(QString, filter);
    QFETCH(QString, format);
    QFETCH(QString, error);
    // The source is valid GLSL apart from one undeclared name, which a compiler has to reject and
    // which the test can then look for in the log.
    Testing::setFragmentSource(filter.toUtf8().constData(),
                               "#version 330 core\nout vec4 fragColor;\n"
                               "void main() { fragColor = undeclaredColour; }\n");
    SkinGlow glow(Log::callback);
    QVERIFY(!glow.open(64, 48, nullptr, format.toUtf8().constData()));
    QVERIFY(!glow.is_open());
    QVERIFY2(Log::has(LogError, error), qPrintable(Log::lines().join('\n')));
    // The driver's information log follows the message and names the fault.
    const QStringList lines = Log::lines();
    // The leading 3 is the level as Log::lines() shows it, so the search checks the level as well
    // as the text.
    const auto info = std::find_if(lines.begin(), lines.end(), [](const QString &line) {
        return line.startsWith("3: init_shader fragment error! ");
    });
    QVERIFY(info != lines.end());
    QVERIFY2(info->contains("undeclaredColour"), qPrintable(*info));
    QCOMPARE(ownUsers(), 0);

    // Tied to the row's name: renaming the row would silently drop this part. A null source brings
    // the filter's own shader back, and the object whose open() failed must then open.
    if (QByteArray(QTest::currentDataTag()) == "sharpen") {
        Testing::setFragmentSource(filter.toUtf8().constData(), nullptr);
        QVERIFY(glow.open(64, 48, nullptr, format.toUtf8().constData()));
    }
}

// Interleaves two objects: the first closes while the second is in use, opens again beside it, and
// goes on rendering after the second has closed. An order dependence in the shared context
// bookkeeping would show as a failed call or a wrong picture.
void TestSkinGlow::twoObjects()
{
    SkinGlow first(Log::callback);
    SkinGlow second(Log::callback);
    QVERIFY(first.open(40, 30, nullptr, "yuv"));
    QVERIFY(second.open(40, 30, nullptr, "rgb"));
    QCOMPARE(ownUsers(), 2);
    QVERIFY(first.close());
    // Closing one must leave the other's context standing.
    const auto picture = makeFrame(FrameKind::SkinPatch, 40, 30);
    FilterParam buffing{1, 1.0f};
    Frame frame(picture, "rgb");
    QVERIFY(second.render(frame.planes(), 40, 30, nullptr, &buffing, 1));
    Frame expected(picture, "rgb");
    QVERIFY(SkinGlowReference::render(expected.planes(), 40, 30, nullptr, "rgb", &buffing, 1));
    // 0LL because QCOMPARE wants both sides to have the same type and beyond is a long long.
    QCOMPARE(compare(frame, expected, 2).beyond, 0LL);
    QVERIFY(first.open(40, 30, nullptr, "yuv"));
    QVERIFY(second.close());
    Frame yuv(picture, "yuv");
    QVERIFY(first.render(yuv.planes(), 40, 30, nullptr, &buffing, 1));
    QVERIFY(first.close());
    QCOMPARE(Log::errors(), 0);
}

// An OpenGL context can be current on one thread at a time, so open() must let go of it before it
// returns, or the worker could not take it over.
void TestSkinGlow::renderFromAnotherThread()
{
    SkinGlow glow(Log::callback);
    QVERIFY(glow.open(48, 32, nullptr, "bgr"));
    const auto picture = makeFrame(FrameKind::Gradient, 48, 32);
    FilterParam sharpen{2, 2.0f};
    Frame frame(picture, "bgr");
    bool rendered = false;
    // QVERIFY inside the lambda would merely return from it, so the result travels out in a
    // variable. It is read after join(), when the worker can no longer write to it.
    std::thread worker([&] {
        rendered = glow.render(frame.planes(), 48, 32, nullptr, &sharpen, 1);
    });
    worker.join();
    QVERIFY(rendered);
    Frame expected(picture, "bgr");
    QVERIFY(SkinGlowReference::render(expected.planes(), 48, 32, nullptr, "bgr", &sharpen, 1));
    QCOMPARE(compare(frame, expected, 2).beyond, 0LL);
    // And back on this thread: the context was released by the worker.
    Frame again(picture, "bgr");
    QVERIFY(glow.render(again.planes(), 48, 32, nullptr, &sharpen, 1));
    QVERIFY(compare(frame, again, 0).largest == 0);
}

// The initialisers must fill the array, since a missing one would become a zero and end the text.
// open() accepts the unknown text and treats the planes as "rgb", which is why the frame and the
// reference both use that format.
void TestSkinGlow::formatTextWithoutEnd()
{
    // Ten characters and no terminator: only these may be read, and "bgr" followed by more
    // text is not "bgr".
    const char format[SkinGlow::kFormatChars] = {'b', 'g', 'r', 'x', 'x', 'x', 'x', 'x', 'x', 'x'};
    SkinGlow glow(Log::callback);
    QVERIFY(glow.open(16, 8, nullptr, format));
    const auto picture = makeFrame(FrameKind::Noise, 16, 8);
    Frame frame(picture, "rgb");
    FilterParam sharpen{2, 1.0f};
    QVERIFY(glow.render(frame.planes(), 16, 8, nullptr, &sharpen, 1));
    Frame expected(picture, "rgb");
    QVERIFY(SkinGlowReference::render(expected.planes(), 16, 8, nullptr, "rgb", &sharpen, 1));
    QCOMPARE(compare(frame, expected, 2).beyond, 0LL);
}

// Creates a QCoreApplication, so Qt itself asks for no display. The moc include after it is needed
// because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestSkinGlow)
#include "tst_skinglow.moc"
