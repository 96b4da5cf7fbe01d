/*
 * Collects log messages, builds padded pixel buffers from a reference picture, and measures or
 * saves the results. Messages arrive through callback in a mutex-guarded list that the query
 * helpers read; they accumulate until clear is called. A Frame holds the picture as packed RGB,
 * packed BGR or planar I420 with marker bytes after each row. Its pixels can be converted back to
 * RGB, checked for overwritten padding or compared with another Frame.
 */
#include "skinglowtestsupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace SkinGlowTest {

namespace Log {

namespace {
// Held by each function that touches g_lines directly. It is not recursive, so has and errors must
// not lock it before calling count.
QMutex g_mutex;
std::vector<std::pair<int, QString>> g_lines;
} // namespace

void callback(FaceBeauty::LogLevel level, const char *text)
{
    QMutexLocker lock(&g_mutex);
    g_lines.emplace_back(int(level), QString::fromUtf8(text));
}

void clear()
{
    QMutexLocker lock(&g_mutex);
    g_lines.clear();
}

// Level 0 matches all levels and an empty start matches all texts, which is how errors counts by
// level alone.
int count(int level, const QString &start)
{
    QMutexLocker lock(&g_mutex);
    return int(std::count_if(g_lines.begin(), g_lines.end(), [&](const auto &line) {
        return (level == 0 || line.first == level) && line.second.startsWith(start);
    }));
}

bool has(int level, const QString &text)
{
    return count(level, text) > 0;
}

int errors()
{
    return count(FaceBeauty::LogError, QString());
}

QStringList lines()
{
    QMutexLocker lock(&g_mutex);
    QStringList out;
    for (const auto &line : g_lines)
        out << QString::number(line.first) + ": " + line.second;
    return out;
}

} // namespace Log

// Formats other than "yuv" and "bgr" are stored as RGB. A yuv picture 5 wide with padding 3 gets
// strides of 8 for luma and 6 for chroma.
Frame::Frame(const SkinGlowReference::Image &rgb, const char *format, int rowPadding)
    : m_yuv(strcmp(format, "yuv") == 0),
      m_bgr(strcmp(format, "bgr") == 0),
      m_width(rgb.width),
      m_height(rgb.height),
      m_padding(rowPadding)
{
    for (int p = 0; p < planeCount(); ++p) {
        m_strides[p] = rowBytes(p) + rowPadding;
        // Fills pixels and padding alike; the copies below overwrite only the pixel part, leaving
        // the markers for paddingIntact.
        m_bytes[p].assign(size_t(m_strides[p]) * rows(p), kPadByte);
        m_pointers[p] = m_bytes[p].data();
    }
    if (!m_yuv) {
        m_strides[1] = m_strides[2] = (m_width + 1) / 2;
        for (int y = 0; y < m_height; ++y) {
            unsigned char *row = m_pointers[0] + size_t(y) * m_strides[0];
            memcpy(row, rgb.at(0, y), size_t(m_width) * 3);
            if (m_bgr) {
                // Swaps inside the frame's own copy, so the caller's image stays RGB.
                for (int x = 0; x < m_width; ++x)
                    std::swap(row[x * 3], row[x * 3 + 2]);
            }
        }
        return;
    }
    const SkinGlowReference::Planes planes = SkinGlowReference::toI420(rgb);
    const std::vector<uint8_t> *source[3] = {&planes.y, &planes.u, &planes.v};
    for (int p = 0; p < 3; ++p) {
        // Copies row by row because the source planes are tightly packed while these rows may
        // carry padding.
        for (int y = 0; y < rows(p); ++y)
            memcpy(m_pointers[p] + size_t(y) * m_strides[p],
                   source[p]->data() + size_t(y) * rowBytes(p), rowBytes(p));
    }
}

int Frame::rowBytes(int plane) const
{
    if (!m_yuv)
        return m_width * 3;
    // Chroma rounds up so an odd last column keeps a sample: width 5 gives 3.
    return plane == 0 ? m_width : (m_width + 1) / 2;
}

int Frame::rows(int plane) const
{
    return m_yuv && plane > 0 ? (m_height + 1) / 2 : m_height;
}

// With zero padding there is nothing to inspect and the result is true.
bool Frame::paddingIntact() const
{
    for (int p = 0; p < planeCount(); ++p) {
        for (int y = 0; y < rows(p); ++y) {
            const unsigned char *row = m_bytes[p].data() + size_t(y) * m_strides[p];
            for (int x = rowBytes(p); x < m_strides[p]; ++x) {
                if (row[x] != kPadByte)
                    return false;
            }
        }
    }
    return true;
}

SkinGlowReference::Image Frame::toRgb() const
{
    // Padding is dropped here because the conversion takes no strides.
    std::vector<uint8_t> tight[3];
    for (int p = 0; p < planeCount(); ++p) {
        for (int y = 0; y < rows(p); ++y) {
            const unsigned char *row = m_bytes[p].data() + size_t(y) * m_strides[p];
            tight[p].insert(tight[p].end(), row, row + rowBytes(p));
        }
    }
    if (m_yuv)
        return SkinGlowReference::yuvToRgb(tight[0].data(), tight[1].data(), tight[2].data(),
                                           m_width, m_height);
    SkinGlowReference::Image image(m_width, m_height);
    image.pixels = tight[0];
    return m_bgr ? SkinGlowReference::swapRedBlue(image) : image;
}

// Loop bounds come from a, so b needs the same format and size; strides may differ. With tolerance
// 2, values 10 and 13 raise largest to at least 3 and add one to beyond.
Difference compare(const Frame &a, const Frame &b, int tolerance)
{
    Difference d;
    for (int p = 0; p < a.planeCount(); ++p) {
        for (int y = 0; y < a.rows(p); ++y) {
            const unsigned char *ra = a.bytes(p).data() + size_t(y) * a.stride(p);
            const unsigned char *rb = b.bytes(p).data() + size_t(y) * b.stride(p);
            for (int x = 0; x < a.rowBytes(p); ++x) {
                const int off = std::abs(int(ra[x]) - int(rb[x]));
                d.largest = std::max(d.largest, off);
                d.beyond += off > tolerance;
                ++d.values;
            }
        }
    }
    return d;
}

QString savePng(const SkinGlowReference::Image &image, const QString &name)
{
    const QString folder =
        QStringLiteral(OV_BIN_DIR "/../tests/output/") + QCoreApplication::applicationName();
    QDir().mkpath(folder);
    // QImage borrows these pixels, and the explicit stride is needed because its default assumes
    // rows aligned to 4 bytes.
    QImage picture(image.pixels.data(), image.width, image.height, image.width * 3,
                   QImage::Format_RGB888);
    QString file = name;
    // Replaces characters such as slashes and spaces, so "a/b 1" becomes "a_b_1" and stays inside
    // the folder.
    file.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_.-]")), QStringLiteral("_"));
    const QString path = QDir(folder).filePath(file + QStringLiteral(".png"));
    picture.save(path);
    return path;
}

} // namespace SkinGlowTest
