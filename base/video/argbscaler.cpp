/*
 * Scales four-byte pixels in up to two stages. scale() checks the arguments and halves the picture
 * while it is at least twice the target both ways; bilinear() then resamples the rest to the exact
 * size. For each target row it blends two source rows into a buffer and filters the columns from
 * there.
 */
#include "base/video/argbscaler.h"

#include <libyuv/cpu_id.h>
#include <libyuv/row.h>
#include <libyuv/scale_row.h>

#include <algorithm>
#include <cstddef>

namespace OV {

namespace {

using InterpolateRowFn = void (*)(uint8_t *, const uint8_t *, ptrdiff_t, int, int);
using FilterColsFn = void (*)(uint8_t *, const uint8_t *, int, int, int);
using Down2BoxFn = void (*)(const uint8_t *, ptrdiff_t, uint8_t *, int);

// The same choices libyuv's own scaler makes for these row functions.
InterpolateRowFn interpolateRow()
{
    // Later checks override earlier ones, so AVX2 wins where both are present. The Any variants
    // accept widths that are not a multiple of the vector size.
    InterpolateRowFn fn = libyuv::InterpolateRow_C;
#if defined(HAS_INTERPOLATEROW_SSSE3)
    if (libyuv::TestCpuFlag(libyuv::kCpuHasSSSE3))
        fn = libyuv::InterpolateRow_Any_SSSE3;
#endif
#if defined(HAS_INTERPOLATEROW_AVX2)
    if (libyuv::TestCpuFlag(libyuv::kCpuHasAVX2))
        fn = libyuv::InterpolateRow_Any_AVX2;
#endif
    return fn;
}

FilterColsFn filterCols(int srcWidth)
{
    // Column positions are 16.16 fixed point, and 32768 << 16 no longer fits a signed 32-bit int.
    if (srcWidth >= 32768)
        return libyuv::ScaleARGBFilterCols64_C;
#if defined(HAS_SCALEARGBFILTERCOLS_SSSE3)
    if (libyuv::TestCpuFlag(libyuv::kCpuHasSSSE3))
        return libyuv::ScaleARGBFilterCols_SSSE3;
#endif
    return libyuv::ScaleARGBFilterCols_C;
}

Down2BoxFn down2Box()
{
#if defined(HAS_SCALEARGBROWDOWN2_SSE2)
    if (libyuv::TestCpuFlag(libyuv::kCpuHasSSE2))
        return libyuv::ScaleARGBRowDown2Box_Any_SSE2;
#endif
    return libyuv::ScaleARGBRowDown2Box_C;
}

// Grows only: after the first picture of a size nothing is allocated.
uint8_t *reserve(std::vector<uint8_t> &buffer, size_t bytes)
{
    if (buffer.size() < bytes)
        buffer.resize(bytes);
    return buffer.data();
}

} // namespace

bool ArgbScaler::scale(const uint8_t *src, int srcStride, int srcWidth, int srcHeight,
                       uint8_t *dst, int dstStride, int dstWidth, int dstHeight)
{
    // Strides may be larger than a row of pixels, for padding, but not smaller, which also rules
    // out negative ones.
    if (!src || !dst || srcWidth <= 0 || srcHeight <= 0 || dstWidth <= 0 || dstHeight <= 0
        || srcStride < srcWidth * 4 || dstStride < dstWidth * 4 || srcWidth >= 32768
        || dstWidth >= 32768) {
        return false;
    }
    int half = 0;
    // From 1920 x 1080 to 320 x 180 this makes 960 x 540, then 480 x 270, and stops because 480 <
    // 640.
    while (srcWidth >= 2 * dstWidth && srcHeight >= 2 * dstHeight) {
        // Odd sizes round down: a row of 5 pixels becomes 2, and the fifth column is left out.
        const int w = srcWidth / 2;
        const int h = srcHeight / 2;
        uint8_t *out = reserve(m_halves[half], size_t(w) * size_t(h) * 4);
        const Down2BoxFn box = down2Box();
        for (int row = 0; row < h; ++row)
            box(src + ptrdiff_t(2 * row) * srcStride, srcStride, out + ptrdiff_t(row) * w * 4, w);
        src = out;
        srcStride = w * 4;
        srcWidth = w;
        srcHeight = h;
        // The next pass reads the buffer just written, so it must write to the other one; growing
        // or filling the same one would pull the pixels from under src.
        half ^= 1;
    }
    bilinear(src, srcStride, srcWidth, srcHeight, dst, dstStride, dstWidth, dstHeight);
    return true;
}

void ArgbScaler::bilinear(const uint8_t *src, int srcStride, int srcWidth, int srcHeight,
                          uint8_t *dst, int dstStride, int dstWidth, int dstHeight)
{
    int x = 0;
    int y = 0;
    int dx = 0;
    int dy = 0;
    // Yields start positions and steps in 16.16 fixed point: 480 columns to 320 give dx = 98304,
    // or 1.5 source pixels.
    libyuv::ScaleSlope(srcWidth, srcHeight, dstWidth, dstHeight, libyuv::kFilterBilinear, &x,
                       &y, &dx, &dy);
    // Only the columns the filter reads, from a four-pixel boundary, plus one pixel to the
    // right, as libyuv does.
    const int64_t xlast = x + int64_t(dstWidth - 1) * dx;
    int64_t xl = dx >= 0 ? x : xlast;
    int64_t xr = dx >= 0 ? xlast : x;
    xl = (xl >> 16) & ~3;
    xr = (xr >> 16) + 1;
    // With the last position in column 478, xr is 479 here and rounds up to 480; the next line
    // keeps it inside the source row.
    xr = (xr + 1 + 3) & ~3;
    xr = std::min<int64_t>(xr, srcWidth);
    const int clipBytes = int(xr - xl) * 4;
    src += xl * 4;
    // The row buffer starts at source column xl, so the column position moves left by as much.
    x -= int(xl << 16);

    const InterpolateRowFn interpolate = interpolateRow();
    const FilterColsFn cols = filterCols(srcWidth);
    // The column filter may read a pixel past the clipped row, weighted zero.
    uint8_t *row = reserve(m_row, size_t(clipBytes) + 64);
    const int maxY = (srcHeight - 1) << 16;
    // At maxY the fraction is 0 and the blend becomes a plain copy, so the row below the last one
    // gets no weight.
    y = std::min(y, maxY);
    for (int j = 0; j < dstHeight; ++j) {
        // For y = 98304 the row is 1 and the fraction 128, which mixes rows 1 and 2 in equal
        // parts.
        const int yi = y >> 16;
        const int yf = (y >> 8) & 255;
        interpolate(row, src + ptrdiff_t(yi) * srcStride, srcStride, clipBytes, yf);
        cols(dst, row, dstWidth, x, dx);
        dst += dstStride;
        y = std::min(y + dy, maxY);
    }
}

} // namespace OV
