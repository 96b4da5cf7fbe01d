#pragma once

// Flat I420 test frames and the colours the two surfaces must show for them.

#include <QColor>
#include <QtGlobal>

#include <cstdint>
#include <vector>

namespace OV {
namespace Test {

struct FlatFrame
{
    int width = 0;
    int height = 0;
    int yStride = 0;
    int cStride = 0;
    std::vector<uint8_t> y, u, v;

    FlatFrame(int w, int h, uint8_t Y, uint8_t U, uint8_t V, int padding = 0)
        : width(w), height(h), yStride(w + padding), cStride((w + 1) / 2 + padding)
    {
        y.assign(size_t(yStride) * size_t(h), Y);
        u.assign(size_t(cStride) * size_t((h + 1) / 2), U);
        v.assign(size_t(cStride) * size_t((h + 1) / 2), V);
    }
};

inline int clampByte(double x)
{
    return qBound(0, int(x + 0.5), 255);
}

// BT.601 studio range, as a tile shows it.
inline QColor bt601(int Y, int U, int V)
{
    const double c = 1.164 * (Y - 16);
    return QColor(clampByte(c + 1.596 * (V - 128)),
                  clampByte(c - 0.813 * (V - 128) - 0.391 * (U - 128)),
                  clampByte(c + 2.018 * (U - 128)));
}

// The screen-share shader's full-range coefficients.
inline QColor fullRange(int Y, int U, int V)
{
    const double y = Y / 255.0;
    const double u = U / 255.0 - 0.501960814;
    const double v = V / 255.0 - 0.501960814;
    auto byte = [](double x) { return clampByte(x * 255.0); };
    return QColor(byte(y + 1.402 * v), byte(y - 0.3441 * u - 0.7141 * v), byte(y + 1.772 * u));
}

inline bool near(const QColor &a, const QColor &b, int tolerance = 3)
{
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance
           && qAbs(a.blue() - b.blue()) <= tolerance;
}

} // namespace Test
} // namespace OV
