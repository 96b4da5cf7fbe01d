#pragma once

#include "skinglow/reference/skinglowreference.h"
#include "skinglow/skinglow.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace SkinGlowTest {

// Collects the library's log lines (the callback may run on any thread).
namespace Log {
void callback(FaceBeauty::LogLevel level, const char *text);
void clear();
// Lines of that level (0: any) that start with the text.
int count(int level, const QString &start);
bool has(int level, const QString &text);
int errors();
QStringList lines();
} // namespace Log

// A frame in the planes the library takes, rows optionally padded with a marker byte.
class Frame {
public:
    static constexpr unsigned char kPadByte = 0xA5;

    // rgb is the picture; "bgr" stores it in B, G, R order, "yuv" as I420.
    Frame(const SkinGlowReference::Image &rgb, const char *format, int rowPadding = 0);

    unsigned char **planes() { return m_pointers; }
    int *strides() { return m_padding ? m_strides : nullptr; }
    int width() const { return m_width; }
    int height() const { return m_height; }
    bool isYuv() const { return m_yuv; }
    int planeCount() const { return m_yuv ? 3 : 1; }
    int rowBytes(int plane) const;
    int rows(int plane) const;
    int stride(int plane) const { return m_strides[plane]; }
    const std::vector<unsigned char> &bytes(int plane) const { return m_bytes[plane]; }
    std::vector<unsigned char> &bytes(int plane) { return m_bytes[plane]; }

    bool paddingIntact() const;
    // The picture as RGB, for looking at.
    SkinGlowReference::Image toRgb() const;

private:
    bool m_yuv = false;
    bool m_bgr = false;
    int m_width = 0;
    int m_height = 0;
    int m_padding = 0;
    int m_strides[3] = {0, 0, 0};
    std::vector<unsigned char> m_bytes[3];
    unsigned char *m_pointers[3] = {nullptr, nullptr, nullptr};
};

struct Difference {
    int largest = 0;
    long long values = 0;
    long long beyond = 0; // values off by more than the tolerance
};
// Compares the picture bytes of two frames of the same shape (padding excluded).
Difference compare(const Frame &a, const Frame &b, int tolerance);

// Writes the image as a PNG into the test's output folder; returns the path.
QString savePng(const SkinGlowReference::Image &image, const QString &name);

} // namespace SkinGlowTest
