/*
 * The ARGB scaler is compared with libyuv's bilinear filter and checked on pictures whose result
 * can be worked out by hand. Two helpers serve the comparison: one builds a repeatable source
 * picture with padded rows, the other finds the largest byte difference between two results. The
 * remaining tests cover strong reduction, flat colours and refused arguments, using tightly packed
 * rows.
 */
#include "base/video/argbscaler.h"

#include <QRandomGenerator>
#include <QtTest>

#include <libyuv/scale_argb.h>

#include <cstdlib>
#include <vector>

namespace {

// The random bytes survive only in the padding behind each row, since the loop below overwrites
// the pixels with a gradient. A scaler that reads past a row therefore picks up noise. The fixed
// seed makes the picture repeatable.
std::vector<uint8_t> noise(int width, int height, int stride, quint32 seed)
{
    QRandomGenerator random(seed);
    std::vector<uint8_t> picture(size_t(stride) * size_t(height));
    for (uint8_t &b : picture)
        b = uint8_t(random.bounded(256));
    // Smooth enough that two bilinear filters with different rounding stay close.
    for (int y = 0; y < height; ++y) {
        // The value wraps at 256. For x = 5, y = 2 it is 3 + 4 + 40 = 47: pixel 1, row 2, channel
        // 1.
        for (int x = 0; x < width * 4; ++x)
            picture[size_t(y) * stride + x] = uint8_t((x / 4 * 3 + y * 2 + (x % 4) * 40) & 0xff);
    }
    return picture;
}

// Padding is left out of the comparison, as the two scalers need to agree on pixels only. An empty
// picture gives 0.
int largestDifference(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b, int width,
                      int height, int stride)
{
    int worst = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width * 4; ++x) {
            const size_t i = size_t(y) * stride + x;
            worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
        }
    }
    return worst;
}

} // namespace

class TestArgbScaler : public QObject
{
    Q_OBJECT

private slots:
    void matchesLibyuvBilinear_data();
    void matchesLibyuvBilinear();
    void largePicturesAreAveraged();
    void flatColourStaysFlat_data();
    void flatColourStaysFlat();
    void refusesBadArguments();
};

void TestArgbScaler::matchesLibyuvBilinear_data()
{
    QTest::addColumn<QSize>("from");
    QTest::addColumn<QSize>("to");
    QTest::newRow("tile") << QSize(320, 240) << QSize(213, 160);
    QTest::newRow("odd") << QSize(321, 241) << QSize(177, 133);
    QTest::newRow("narrow") << QSize(7, 5) << QSize(4, 3);
    QTest::newRow("up") << QSize(160, 120) << QSize(301, 227);
    QTest::newRow("one way up") << QSize(320, 100) << QSize(200, 150);
    // With one source pixel there is no neighbour to blend with, in either direction.
    QTest::newRow("single pixel") << QSize(1, 1) << QSize(3, 2);
}

void TestArgbScaler::matchesLibyuvBilinear()
{
    QFETCH(QSize, from);
    QFETCH(QSize, to);
    // Source and target get different padding, so mixing up the strides would show. For the "tile"
    // row they are 320 * 4 + 12 = 1292 and 213 * 4 + 8 = 860 bytes.
    const int srcStride = from.width() * 4 + 12;
    const int dstStride = to.width() * 4 + 8;
    const std::vector<uint8_t> src = noise(from.width(), from.height(), srcStride, 1);
    // The zero fill is needed by the padding check at the end, which looks for bytes that are no
    // longer 0.
    std::vector<uint8_t> ours(size_t(dstStride) * to.height(), 0);
    std::vector<uint8_t> theirs(ours.size(), 0);
    OV::ArgbScaler scaler;
    // Twice: the kept buffers give the same picture again.
    for (int round = 0; round < 2; ++round) {
        QVERIFY(scaler.scale(src.data(), srcStride, from.width(), from.height(), ours.data(),
                             dstStride, to.width(), to.height()));
        // libyuv returns 0 on success.
        QCOMPARE(libyuv::ARGBScale(src.data(), srcStride, from.width(), from.height(),
                                   theirs.data(), dstStride, to.width(), to.height(),
                                   libyuv::kFilterBilinear),
                 0);
        // A difference of up to 2 per channel byte is accepted.
        QVERIFY2(largestDifference(ours, theirs, to.width(), to.height(), dstStride) <= 2,
                 qPrintable(QString::number(largestDifference(ours, theirs, to.width(),
                                                              to.height(), dstStride))));
    }
    // Nothing written past a row's pixels.
    for (int y = 0; y < to.height(); ++y) {
        // For the "tile" row this covers bytes 852 to 859 of each target row.
        for (int x = to.width() * 4; x < dstStride; ++x)
            QCOMPARE(int(ours[size_t(y) * dstStride + x]), 0);
    }
}

void TestArgbScaler::largePicturesAreAveraged()
{
    // Alternating black and white columns: sampling would give black or white, averaging grey.
    const int width = 1280;
    const int height = 720;
    std::vector<uint8_t> src(size_t(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const uint8_t v = (x % 2) ? 255 : 0;
            uint8_t *p = &src[(size_t(y) * width + x) * 4];
            p[0] = p[1] = p[2] = v;
            p[3] = 255;
        }
    }
    // 1280 / 150 is about 8.5 source columns for one target column, so an average covers several
    // black and white ones and lands near 127.5.
    std::vector<uint8_t> dst(size_t(150) * 90 * 4);
    OV::ArgbScaler scaler;
    QVERIFY(scaler.scale(src.data(), width * 4, width, height, dst.data(), 150 * 4, 150, 90));
    for (size_t i = 0; i < dst.size(); i += 4) {
        // The three colour bytes are equal in the source, so the first one is checked for them
        // all.
        QVERIFY2(std::abs(int(dst[i]) - 128) <= 2, qPrintable(QString::number(dst[i])));
        // Alpha is 255 throughout the source; up to 3 may be lost to rounding.
        QVERIFY(dst[i + 3] >= 252);
    }
}

void TestArgbScaler::flatColourStaysFlat_data()
{
    QTest::addColumn<QSize>("from");
    QTest::addColumn<QSize>("to");
    QTest::newRow("down") << QSize(64, 48) << QSize(33, 21);
    // About 32 to 1 in both directions, where small rounding losses have the most chance to add
    // up.
    QTest::newRow("far down") << QSize(641, 479) << QSize(20, 15);
    QTest::newRow("up") << QSize(64, 48) << QSize(333, 251);
}

void TestArgbScaler::flatColourStaysFlat()
{
    QFETCH(QSize, from);
    QFETCH(QSize, to);
    std::vector<uint8_t> src(size_t(from.width()) * from.height() * 4);
    for (size_t i = 0; i < src.size(); i += 4) {
        src[i] = 30;
        src[i + 1] = 200;
        src[i + 2] = 10;
        src[i + 3] = 255;
    }
    std::vector<uint8_t> dst(size_t(to.width()) * to.height() * 4);
    OV::ArgbScaler scaler;
    QVERIFY(scaler.scale(src.data(), from.width() * 4, from.width(), from.height(), dst.data(),
                         to.width() * 4, to.width(), to.height()));
    // libyuv's SIMD column filter weighs by 127ths: a flat colour may lose up to 2.
    const int want[4] = {30, 200, 10, 255};
    // The remainder i % 4 picks the channel. The tolerance is one-sided: for 200 the values 198 to
    // 200 pass, and 201 fails.
    for (size_t i = 0; i < dst.size(); ++i)
        QVERIFY2(want[i % 4] - int(dst[i]) >= 0 && want[i % 4] - int(dst[i]) <= 2,
                 qPrintable(QString::number(dst[i])));
}

void TestArgbScaler::refusesBadArguments()
{
    // Full rows take 16 * 4 = 64 bytes in the source and 8 * 4 = 32 in the target. Each call below
    // spoils one argument of this otherwise valid set, so the refusal can be traced to it.
    std::vector<uint8_t> src(16 * 16 * 4, 7);
    std::vector<uint8_t> dst(8 * 8 * 4, 0);
    OV::ArgbScaler scaler;
    QVERIFY(!scaler.scale(nullptr, 64, 16, 16, dst.data(), 32, 8, 8));
    QVERIFY(!scaler.scale(src.data(), 64, 16, 16, nullptr, 32, 8, 8));
    QVERIFY(!scaler.scale(src.data(), 60, 16, 16, dst.data(), 32, 8, 8));
    QVERIFY(!scaler.scale(src.data(), 64, 16, 16, dst.data(), 28, 8, 8));
    QVERIFY(!scaler.scale(src.data(), 64, 0, 16, dst.data(), 32, 8, 8));
    QVERIFY(!scaler.scale(src.data(), 64, 16, 16, dst.data(), 32, 8, -1));
    // A refused call must not write anything. The source is filled with 7, so copied pixels would
    // stand out from the zeros.
    QVERIFY(std::all_of(dst.begin(), dst.end(), [](uint8_t b) { return b == 0; }));
}

// Scaling works on plain memory, so no application object is created.
QTEST_APPLESS_MAIN(TestArgbScaler)
#include "tst_argbscaler.moc"
