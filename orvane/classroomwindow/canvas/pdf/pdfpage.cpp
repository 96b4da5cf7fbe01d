/*
 * Turns a page image rendered by the plug-in into a pixmap and releases the image's buffer with
 * free. The record is checked before its pixels are read, then wrapped in place or copied row by
 * row. The old pixmap goes first, so a refused image leaves the page empty and not stale.
 */
#include "orvane/classroomwindow/canvas/pdf/pdfpage.h"

#include "sdk/pdfplugin/ipdfreader.h"

#include <QImage>

#include <cstdlib>
#include <cstring>

namespace OV {

namespace {

void freeBuffer(void *pixels)
{
    std::free(pixels);
}

} // namespace

const char *PDFPage::checkImage(const Plugin::PDFPageImage &image)
{
    if (!image.pixels)
        return "no pixels";
    if (image.width <= 0 || image.height <= 0)
        return "empty size";
    if (image.width > Plugin::kPDFMaxRenderSide || image.height > Plugin::kPDFMaxRenderSide
        || qint64(image.width) * image.height > Plugin::kPDFMaxRenderPixels) {
        return "larger than the render bound";
    }
    // RGB takes three bytes a pixel, so a row of 101 pixels needs at least 303. A negative stride
    // fails here too, since the width is above 0 by now.
    if (qint64(image.bytesPerLine) < 3 * qint64(image.width))
        return "rows shorter than the width";
    return nullptr;
}

bool PDFPage::setImage(const Plugin::PDFPageImage &image, int renderWidth, const char **why)
{
    clear();
    const char *problem = checkImage(image);
    if (why)
        *why = problem;
    if (problem) {
        std::free(image.pixels);
        return false;
    }
    QImage wrapped;
    if (image.bytesPerLine % 4 == 0) {
        // The image frees the buffer when it goes, right after the pixmap is made of it.
        wrapped = QImage(image.pixels, image.width, image.height, image.bytesPerLine,
                         QImage::Format_RGB888, freeBuffer, image.pixels);
    } else {
        // Qt wants rows on 4-byte boundaries: copy them into an image of its own.
        wrapped = QImage(image.width, image.height, QImage::Format_RGB888);
        // Packed rows of 101 pixels are 303 bytes apart in the buffer but 304 apart in the image,
        // so one copy of the whole block would shear the picture.
        for (int y = 0; y < image.height && !wrapped.isNull(); ++y) {
            std::memcpy(wrapped.scanLine(y),
                        image.pixels + qint64(y) * image.bytesPerLine, size_t(image.width) * 3);
        }
        std::free(image.pixels);
    }
    if (wrapped.isNull())
        return false;
    m_pixmap = QPixmap::fromImage(wrapped);
    m_renderWidth = m_pixmap.isNull() ? 0 : renderWidth;
    return !m_pixmap.isNull();
}

void PDFPage::clear()
{
    m_pixmap = QPixmap();
    m_renderWidth = 0;
}

qint64 PDFPage::pixmapBytes() const
{
    // Depth counts bits: 100 × 50 pixels at depth 32 give 20000 bytes.
    return m_pixmap.isNull() ? 0 : qint64(m_pixmap.width()) * m_pixmap.height() * m_pixmap.depth() / 8;
}

} // namespace OV
