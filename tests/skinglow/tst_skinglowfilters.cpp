// The library's passes on the graphics card against the CPU reference, on generated frames.
#include "skinglow/lookupimages.h"
#include "skinglow/skinglow.h"
#include "skinglow/skinglowtesting.h"
#include "skinglowtestsupport.h"

#include <QtTest>

#include <QImage>

#include <cstring>
#include <map>
#include <memory>

using namespace FaceBeauty;
using SkinGlowReference::FrameKind;
using SkinGlowReference::Image;
using SkinGlowReference::makeFrame;
using namespace SkinGlowTest;

// Renders generated pictures with SkinGlow and holds the bytes against SkinGlowReference, or
// against a property the filter must keep, such as black staying black. Both renderers work in
// place, so a test builds a separate Frame from one picture for each of them. glow() supplies open
// objects that are reused across rows and tests until cleanupTestCase() destroys them and checks
// that no context is left. The last table checks the embedded lookup images themselves, decoded
// once by Qt and once by the library, without rendering.
Q_DECLARE_METATYPE(std::vector<FaceBeauty::FilterParam>)
Q_DECLARE_METATYPE(SkinGlowReference::FrameKind)

class TestSkinGlowFilters : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void againstReference_data();
    void againstReference();
    void blackStaysBlack();
    void lowBlueIsNotSmoothed();
    void sharpnessIsClamped_data();
    void sharpnessIsClamped();
    void repeatedType();
    void oddHeightYuv();
    void lookupAnchors_data();
    void lookupAnchors();

private:
    // One open object per format and size, shared by the rows.
    SkinGlow *glow(const char *format, int width, int height);
    // The key joins format and size, as in "yuv 96x64", so tests that ask for the same pair share
    // one context.
    std::map<QString, std::unique_ptr<SkinGlow>> m_open;
};

void TestSkinGlowFilters::initTestCase()
{
    // A failure here stops QtTest from running the test functions, which would otherwise fail one
    // by one at open().
    QVERIFY2(!qgetenv("DISPLAY").isEmpty(), "needs an X display: run under xvfb-run");
}

void TestSkinGlowFilters::cleanupTestCase()
{
    // Destroys the objects before the count; with them still open it could not be 0.
    m_open.clear();
    QCOMPARE(Testing::contextUsers(), 0);
}

// A row that asks for a known format and size gets the object already open for it, so frames of
// that size need no resize. If open() fails, the log is printed and the closed object is still
// returned; the caller then notices through is_open() or a failing render().
SkinGlow *TestSkinGlowFilters::glow(const char *format, int width, int height)
{
    const QString key = QStringLiteral("%1 %2x%3").arg(format).arg(width).arg(height);
    auto &slot = m_open[key];
    if (!slot) {
        slot = std::make_unique<SkinGlow>(Log::callback);
        if (!slot->open(width, height, nullptr, format))
            qWarning() << Log::lines();
    }
    return slot.get();
}

// Gives 60 rows: for each of three formats, three pictures with five chains plus a padded run,
// then one row with pixel-wide padding and one with an odd size. The full chain gets a looser
// limit, since rounding differences add up over its filters.
void TestSkinGlowFilters::againstReference_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<SkinGlowReference::FrameKind>("kind");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("padding");
    QTest::addColumn<std::vector<FilterParam>>("params");
    // Largest difference allowed, and the share of values that must keep within it.
    QTest::addColumn<int>("tolerance");
    QTest::addColumn<double>("share");

    // Later rows pick the full chain as chains[4], so an entry added before it would change what
    // they run.
    const struct {
        const char *name;
        std::vector<FilterParam> params;
        int tolerance;
        double share;
    } chains[] = {
        {"conversions", {}, 2, 1.0},
        {"skin", {{0, 0.8f}}, 2, 1.0},
        {"buffing", {{1, 0.9f}}, 2, 1.0},
        {"sharpen", {{2, 0.6f}}, 2, 1.0},
        {"all", {{0, 0.7f}, {1, 1.0f}, {2, 0.5f}}, 3, 0.999},
    };
    const struct {
        const char *name;
        FrameKind kind;
    } frames[] = {
        {"gradient", FrameKind::Gradient},
        {"skin patch", FrameKind::SkinPatch},
        {"noise", FrameKind::Noise},
    };
    for (const char *format : {"yuv", "bgr", "rgb"}) {
        for (const auto &frame : frames) {
            for (const auto &chain : chains) {
                QTest::addRow("%s %s %s", format, frame.name, chain.name)
                    << format << frame.kind << 96 << 64 << 0 << chain.params << chain.tolerance
                    << chain.share;
            }
            // For rgb and bgr, 64 bytes are not a whole number of pixels: a row takes 96 x 3 + 64
            // = 352 bytes, which three does not divide. With 60 bytes of padding it is 348, or 116
            // pixels.
            QTest::addRow("%s %s all, padded rows", format, frame.name)
                << format << frame.kind << 96 << 64 << 64 << chains[4].params << 3 << 0.999;
        }
        // Packed rows padded by whole pixels take the other upload path.
        QTest::addRow("%s gradient all, rows padded by 20 pixels", format)
            << format << FrameKind::Gradient << 96 << 64 << 60 << chains[4].params << 3 << 0.999;
        // With 75 x 51 the chroma planes have to round up, to 38 x 26. A packed row is 225 bytes,
        // not a multiple of four, which is the row alignment OpenGL assumes by default.
        QTest::addRow("%s odd size all", format)
            << format << FrameKind::SkinPatch << 75 << 51 << 0 << chains[4].params << 3 << 0.999;
    }
}

// Renders one picture on both sides and asks that the given share of values lies within the
// tolerance. Padded rows are then rendered again tightly packed, where the result must match
// exactly, because the row layout must not influence the pixels.
void TestSkinGlowFilters::againstReference()
{
    QFETCH(QString, format);
    QFETCH(SkinGlowReference::FrameKind, kind);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, padding);
    QFETCH(std::vector<FilterParam>, params);
    QFETCH(int, tolerance);
    QFETCH(double, share);
    const QByteArray fmt = format.toUtf8();
    SkinGlow *glow = this->glow(fmt.constData(), width, height);
    QVERIFY(glow->is_open());

    const Image picture = makeFrame(kind, width, height, 7);
    Frame gpu(picture, fmt.constData(), padding);
    Frame cpu(picture, fmt.constData(), padding);
    Log::clear();
    QVERIFY(glow->render(gpu.planes(), width, height, gpu.strides(), params.data(),
                         int(params.size())));
    QCOMPARE(Log::errors(), 0);
    QVERIFY(SkinGlowReference::render(cpu.planes(), width, height, cpu.strides(), fmt.constData(),
                                      params.data(), int(params.size())));
    const Difference d = compare(gpu, cpu, tolerance);
    const QString name = QString::fromUtf8(QTest::currentDataTag());
    // The images are written before the check that may fail, so they are there to look at
    // afterwards. The "before" image goes through the frame format too, so it already shows what
    // the yuv conversion costs.
    savePng(Frame(picture, fmt.constData()).toRgb(), name + " before");
    savePng(gpu.toRgb(), name + " after");
    // A 96 x 64 rgb frame has 18432 values. With a share of 0.999, 18 of them may be off by more
    // than the tolerance, since 1 - 18/18432 is about 0.99902; 19 would fail.
    const double kept = 1.0 - double(d.beyond) / double(d.values);
    QVERIFY2(kept >= share, qPrintable(QStringLiteral("largest %1, %2 of %3 values off by more than %4")
                                           .arg(d.largest).arg(d.beyond).arg(d.values).arg(tolerance)));
    if (padding) {
        QVERIFY(gpu.paddingIntact());
        // The same picture as with tightly packed rows.
        Frame packed(picture, fmt.constData());
        QVERIFY(glow->render(packed.planes(), width, height, nullptr, params.data(),
                             int(params.size())));
        QCOMPARE(compare(gpu, packed, 0).largest, 0);
    }
}

// Uses the packed formats, where no yuv conversion can shift a value and exact equality can be
// asked for.
void TestSkinGlowFilters::blackStaysBlack()
{
    Image black(64, 48);
    FilterParam skin{0, 1.0f};
    for (const char *format : {"rgb", "bgr"}) {
        Frame frame(black, format);
        QVERIFY(glow(format, 64, 48)->render(frame.planes(), 64, 48, nullptr, &skin, 1));
        QVERIFY2(frame.toRgb().pixels == black.pixels, format);
    }
    // The same filter does change other colours.
    const Image grey = makeFrame(FrameKind::Gradient, 64, 48);
    Frame frame(grey, "rgb");
    QVERIFY(glow("rgb", 64, 48)->render(frame.planes(), 64, 48, nullptr, &skin, 1));
    QVERIFY(frame.toRgb().pixels != grey.pixels);
}

void TestSkinGlowFilters::lowBlueIsNotSmoothed()
{
    // Noisy red and green, blue at most 0.2: nothing to smooth.
    Image picture = makeFrame(FrameKind::Noise, 64, 48, 3);
    // Index 2 in steps of 3 is the blue byte of an RGB pixel. The remainder by 52 is at most 51,
    // and 51/255 is exactly 0.2.
    for (size_t i = 2; i < picture.pixels.size(); i += 3)
        picture.pixels[i] = uint8_t(picture.pixels[i] % 52);
    FilterParam buffing{1, 1.0f};
    Frame frame(picture, "rgb");
    QVERIFY(glow("rgb", 64, 48)->render(frame.planes(), 64, 48, nullptr, &buffing, 1));
    QVERIFY(frame.bytes(0) == picture.pixels);
    savePng(picture, "low blue before");
    savePng(frame.toRgb(), "low blue after");
    // With blue lifted the same noise is smoothed.
    for (size_t i = 2; i < picture.pixels.size(); i += 3)
        picture.pixels[i] = uint8_t(200 + picture.pixels[i] % 50);
    Frame lifted(picture, "rgb");
    QVERIFY(glow("rgb", 64, 48)->render(lifted.planes(), 64, 48, nullptr, &buffing, 1));
    QVERIFY(lifted.bytes(0) != picture.pixels);
}

// The limits are -4 and 4. 1e30 is huge but finite, so it is clamped like 7 and not dropped as an
// infinite value would be.
void TestSkinGlowFilters::sharpnessIsClamped_data()
{
    QTest::addColumn<float>("given");
    QTest::addColumn<float>("acting");
    QTest::newRow("7 acts as 4") << 7.0f << 4.0f;
    QTest::newRow("-9 acts as -4") << -9.0f << -4.0f;
    QTest::newRow("4 stays") << 4.0f << 4.0f;
    QTest::newRow("huge acts as 4") << 1e30f << 4.0f;
}

// Renders once with the given strength and once with the strength it should act as, and wants
// identical bytes. The last check makes sure that sharpening did something, since two untouched
// frames would be equal as well.
void TestSkinGlowFilters::sharpnessIsClamped()
{
    QFETCH(float, given);
    QFETCH(float, acting);
    const Image picture = makeFrame(FrameKind::SkinPatch, 64, 48, 5);
    FilterParam asGiven{2, given};
    FilterParam asActing{2, acting};
    Frame a(picture, "rgb");
    Frame b(picture, "rgb");
    QVERIFY(glow("rgb", 64, 48)->render(a.planes(), 64, 48, nullptr, &asGiven, 1));
    QVERIFY(glow("rgb", 64, 48)->render(b.planes(), 64, 48, nullptr, &asActing, 1));
    QCOMPARE(compare(a, b, 0).largest, 0);
    QVERIFY(a.bytes(0) != picture.pixels);
}

void TestSkinGlowFilters::repeatedType()
{
    // The same filter twice runs twice, each time on the previous result.
    const Image picture = makeFrame(FrameKind::SkinPatch, 64, 48, 9);
    // The order matters: two sharpen steps, then two buffing steps on their result. The render
    // with a count of 1 further down reads just the first entry of this list.
    const std::vector<FilterParam> twice = {{2, 0.3f}, {2, 0.3f}, {1, 0.8f}, {1, 0.8f}};
    Frame gpu(picture, "rgb");
    Frame cpu(picture, "rgb");
    // render() takes a pointer to non-const settings, hence the cast; the reference accepts the
    // const data as it is.
    QVERIFY(glow("rgb", 64, 48)->render(gpu.planes(), 64, 48, nullptr,
                                        const_cast<FilterParam *>(twice.data()), 4));
    QVERIFY(SkinGlowReference::render(cpu.planes(), 64, 48, nullptr, "rgb", twice.data(), 4));
    const Difference d = compare(gpu, cpu, 3);
    // 64 x 48 x 3 is 9216 values, and the integer division allows 9 of them beyond the tolerance.
    QVERIFY2(d.beyond <= d.values / 1000, qPrintable(QString::number(d.largest)));
    Frame once(picture, "rgb");
    QVERIFY(glow("rgb", 64, 48)->render(once.planes(), 64, 48, nullptr,
                                        const_cast<FilterParam *>(twice.data()), 1));
    QVERIFY(compare(gpu, once, 0).largest > 0);
}

void TestSkinGlowFilters::oddHeightYuv()
{
    // 5 rows: U and V have 3 rows each, the last from picture row 4.
    const int width = 8;
    const int height = 5;
    const Image picture = makeFrame(FrameKind::Noise, width, height, 11);
    // Kept unrendered, so the loop below can tell a value that was written from one that still
    // holds its input.
    const Frame input(picture, "yuv");
    Frame gpu(picture, "yuv");
    Frame cpu(picture, "yuv");
    QCOMPARE(gpu.rows(1), 3);
    // Strong enough to move every chroma value, so a row left unwritten shows.
    const FilterParam params[] = {{0, 1.0f}, {2, 4.0f}};
    QVERIFY(glow("yuv", width, height)
                ->render(gpu.planes(), width, height, nullptr, const_cast<FilterParam *>(params), 2));
    QVERIFY(SkinGlowReference::render(cpu.planes(), width, height, nullptr, "yuv", params, 2));
    // Starts at 1 to leave out luma. In both chroma planes the values must lie within 2 of the
    // reference, and the third row is also compared with the input.
    for (int p = 1; p < 3; ++p) {
        int changed = 0;
        for (int row = 0; row < 3; ++row) {
            for (int x = 0; x < gpu.rowBytes(p); ++x) {
                const size_t at = size_t(row) * gpu.stride(p) + x;
                const int g = gpu.bytes(p)[at];
                const int c = cpu.bytes(p)[at];
                QVERIFY2(std::abs(g - c) <= 2, qPrintable(QStringLiteral("plane %1 row %2: %3, %4")
                                                              .arg(p).arg(row).arg(g).arg(c)));
                // Adds 1 for a changed value in the last row and 0 otherwise. A picture 8 wide has
                // 4 chroma values a row, so at least 3 of the 4 must have moved.
                changed += row == 2 && g != input.bytes(p)[at];
            }
        }
        QVERIFY2(changed >= 3, qPrintable(QStringLiteral("plane %1: last row kept").arg(p)));
    }
}

// The curve is a strip of 256 x 1, so x is the input value and y stays 0. The cube is 64 x 64 with
// 4 x 4 tiles of 16 x 16. Pixel (48, 48) is the first of the tile in row 3, column 3, so its blue
// step is 3 x 4 + 3 = 15 with red and green at 0. Pixel (63, 63) has the three at 15.
void TestSkinGlowFilters::lookupAnchors_data()
{
    QTest::addColumn<int>("image"); // 0 curve, 1 cube
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("y");
    QTest::addColumn<QColor>("expected");
    const int curve[][2] = {{0, 0},     {16, 17},   {32, 33},   {48, 50},   {64, 67},   {96, 101},
                            {128, 133}, {160, 165}, {192, 196}, {224, 226}, {240, 241}, {255, 255}};
    for (const auto &point : curve)
        QTest::addRow("curve %d", point[0])
            << 0 << point[0] << 0 << QColor(point[1], point[1], point[1]);
    // Tile = blue step (row × 4 + column); red along x and green along y inside a tile.
    QTest::newRow("cube black") << 1 << 0 << 0 << QColor(0, 0, 0);
    QTest::newRow("cube red") << 1 << 15 << 0 << QColor(251, 5, 23);
    QTest::newRow("cube green") << 1 << 0 << 15 << QColor(10, 233, 37);
    QTest::newRow("cube blue") << 1 << 48 << 48 << QColor(48, 57, 229);
    QTest::newRow("cube white") << 1 << 63 << 63 << QColor(242, 249, 251);
}

// Checks Qt's result against the table within 1 per channel, then the library's result against
// Qt's exactly, so the library's decoder is tied to the expected colours through Qt.
void TestSkinGlowFilters::lookupAnchors()
{
    QFETCH(int, image);
    QFETCH(int, x);
    QFETCH(int, y);
    QFETCH(QColor, expected);
    const LookupImageId id = image == 0 ? LookupImageId::Gray : LookupImageId::Lookup;
    // Decoded by Qt, independently of the library's decoder...
    const QImage png = QImage::fromData(QByteArray::fromBase64(lookupImageBase64(id)), "PNG");
    QCOMPARE(png.size(), image == 0 ? QSize(256, 1) : QSize(64, 64));
    QVERIFY(png.hasAlphaChannel());
    const QColor got = png.pixelColor(x, y);
    QVERIFY2(std::abs(got.red() - expected.red()) <= 1 && std::abs(got.green() - expected.green()) <= 1 &&
                 std::abs(got.blue() - expected.blue()) <= 1,
             qPrintable(got.name() + " for " + expected.name()));
    // ...and by the library's, which must agree byte for byte.
    LookupImage decoded;
    QVERIFY(decodeLookupImage(id, &decoded));
    QCOMPARE(decoded.channels, 4);
    // Four bytes a pixel, rows one after another without padding. The cast comes first so that the
    // offset is worked out in size_t.
    const unsigned char *p = decoded.pixels.data() + (size_t(y) * decoded.width + x) * 4;
    // QColor built from three values is opaque and its comparison includes alpha, so this also
    // requires the pixel Qt decoded to be fully opaque.
    QCOMPARE(QColor(p[0], p[1], p[2]), got);
}

QTEST_GUILESS_MAIN(TestSkinGlowFilters)
#include "tst_skinglowfilters.moc"
