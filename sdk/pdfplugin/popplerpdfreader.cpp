// poppler-qt5's headers still use QLinkedList, which the tree's deprecation cut-off hides; so
// this file is compiled without the shared precompiled headers and with an older cut-off.
#undef QT_DISABLE_DEPRECATED_BEFORE
#define QT_DISABLE_DEPRECATED_BEFORE 0x050E00

#include "sdk/pdfplugin/popplerpdfreader.h"

#include <poppler-qt5.h>

#include <QFile>
#include <QImage>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace OV {
namespace Plugin {

namespace {

// A complete PDF ends with its end-of-file marker; readers look for it in the last 1024 bytes.
constexpr qint64 kTailBytes = 1024;

// Cheap checks made before Poppler sees the file, so that a cut-off download is told apart from a
// file that is no PDF.
int checkFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() <= 0)
        return PDFReaderFileUnreadable;
    if (file.read(5) != "%PDF-")
        return PDFReaderNotPDF;
    const qint64 size = file.size();
    // A file shorter than 1024 bytes is searched from its start. The marker may stand anywhere in
    // the tail, so trailing line ends do no harm.
    if (!file.seek(std::max<qint64>(0, size - kTailBytes)))
        return PDFReaderFileUnreadable;
    if (!file.read(kTailBytes).contains("%%EOF"))
        return PDFReaderTruncated;
    return PDFReaderNoError;
}

// Poppler renders 32-bit pixels (0xAARRGGBB in the machine's order) on an opaque paper.
void copyToRgb888(const QImage &image, unsigned char *out, int bytesPerLine)
{
    const int width = image.width();
    for (int y = 0; y < image.height(); ++y) {
        const auto *in = reinterpret_cast<const quint32 *>(image.constScanLine(y));
        unsigned char *row = out + size_t(y) * size_t(bytesPerLine);
        for (int x = 0; x < width; ++x) {
            // Shifting the value, not picking bytes, works in either byte order: 0xFF102030 gives
            // 0x10, 0x20, 0x30 and the alpha is dropped.
            const quint32 p = in[x];
            row[0] = static_cast<unsigned char>(p >> 16);
            row[1] = static_cast<unsigned char>(p >> 8);
            row[2] = static_cast<unsigned char>(p);
            row += 3;
        }
    }
}

} // namespace

PopplerPDFReader::PopplerPDFReader() = default;

PopplerPDFReader::~PopplerPDFReader()
{
    close();
}

// The document is kept in a local until it has passed its checks, so a failure before that leaves
// the reader closed, with the reason in m_lastError.
bool PopplerPDFReader::open(const std::string &path)
{
    close();
    const QString file = QString::fromStdString(path);
    m_lastError = checkFile(file);
    if (m_lastError != PDFReaderNoError)
        return false;
    std::unique_ptr<Poppler::Document> document(Poppler::Document::load(file));
    if (!document) {
        m_lastError = PDFReaderNotPDF;
        return false;
    }
    if (document->isLocked()) {
        m_lastError = PDFReaderEncrypted;
        return false;
    }
    const int count = document->numPages();
    if (count <= 0) {
        m_lastError = PDFReaderNoPages;
        return false;
    }
    document->setRenderHint(Poppler::Document::Antialiasing, true);
    document->setRenderHint(Poppler::Document::TextAntialiasing, true);
    m_document = std::move(document);
    m_pageCount = count;
    // One empty slot per page, filled on first use by page(); the slots must exist before page(0)
    // below.
    m_pages.resize(size_t(count));
    // A document whose first page cannot be read is no document to show.
    if (!page(0)) {
        close();
        m_lastError = PDFReaderNotPDF;
        return false;
    }
    return true;
}

void PopplerPDFReader::close()
{
    // Pages go before the document they came from, as they must not outlive it.
    m_pages.clear();
    m_document.reset();
    m_pageCount = 0;
}

bool PopplerPDFReader::isOpen() const
{
    return m_document != nullptr;
}

// Loads a page once and keeps it. The reader owns the result, which is valid until the next close
// or open. A page that failed to load leaves its slot empty and is tried again on the next call.
Poppler::Page *PopplerPDFReader::page(int index) const
{
    if (!m_document || index < 0 || index >= m_pageCount)
        return nullptr;
    std::unique_ptr<Poppler::Page> &slot = m_pages[size_t(index)];
    if (!slot)
        slot.reset(m_document->page(index));
    return slot.get();
}

PDFPageSize PopplerPDFReader::pageSizeAt(int index) const
{
    PDFPageSize size;
    if (const Poppler::Page *p = page(index)) {
        const QSizeF points = p->pageSizeF();
        size.width = float(points.width());
        size.height = float(points.height());
    }
    return size;
}

int PopplerPDFReader::pageCount() const
{
    return m_pageCount;
}

PDFPageSize PopplerPDFReader::pageSize() const
{
    return pageSizeAt(0);
}

int PopplerPDFReader::lastError() const
{
    return m_lastError;
}

bool PopplerPDFReader::renderSize(double pointWidth, double pointHeight, int width, int height,
                                  int *pixelWidth, int *pixelHeight)
{
    // Written as !(x > 0) so that NaN is rejected too.
    if (!(pointWidth > 0) || !(pointHeight > 0) || !std::isfinite(pointWidth)
        || !std::isfinite(pointHeight)) {
        return false;
    }
    double w = 0;
    double h = 0;
    if (width > 0 && height > 0) {
        // The smaller ratio makes both sides fit: a 600 × 800 page in a 300 × 300 box scales by
        // 0.375 to 225 × 300. With only the width given as 300, the height becomes 400.
        const double scale = std::min(width / pointWidth, height / pointHeight);
        w = pointWidth * scale;
        h = pointHeight * scale;
    } else if (width > 0) {
        w = width;
        h = pointHeight * width / pointWidth;
    } else if (height > 0) {
        h = height;
        w = pointWidth * height / pointHeight;
    } else {
        return false;
    }
    // Sizes are worked out in double: a narrow page at full width overflows an int.
    w = std::max(1.0, std::round(w));
    // A side that rounds to 0 is raised to one pixel, so an accepted size is never empty.
    h = std::max(1.0, std::round(h));
    // Both bounds are needed: 8192 × 8192 meets the side limit but has 67,108,864 pixels, over the
    // 64,000,000 allowed. This also runs before the casts, which therefore fit an int.
    if (!(w <= kPDFMaxRenderSide) || !(h <= kPDFMaxRenderSide) || w * h > double(kPDFMaxRenderPixels))
        return false;
    *pixelWidth = int(w);
    *pixelHeight = int(h);
    return true;
}

PDFPageImage PopplerPDFReader::renderPage(int index, int width, int height)
{
    PDFPageImage result;
    result.page = index;
    const Poppler::Page *p = page(index);
    if (!p)
        return result;
    const QSizeF points = p->pageSizeF();
    int w = 0;
    int h = 0;
    if (!renderSize(points.width(), points.height(), width, height, &w, &h))
        return result;
    // A point is 1/72 inch, so 600 points drawn 300 pixels wide need 36 dpi. Each axis has its own
    // resolution because width and height were rounded separately.
    QImage image = p->renderToImage(72.0 * w / points.width(), 72.0 * h / points.height(), 0, 0,
                                    w, h);
    if (image.isNull())
        return result;
    // copyToRgb888 reads each pixel as one 32-bit value, so any other format is converted first.
    if (image.format() != QImage::Format_RGB32 && image.format() != QImage::Format_ARGB32
        && image.format() != QImage::Format_ARGB32_Premultiplied) {
        image = image.convertToFormat(QImage::Format_RGB32);
    }
    // The image may differ from the size asked for; taking the smaller of each keeps the copy
    // inside both.
    w = std::min(w, image.width());
    h = std::min(h, image.height());
    if (w != image.width() || h != image.height())
        image = image.copy(0, 0, w, h);
    // Rounds the row up to a multiple of 4: 225 pixels take 675 bytes and get 676, while 300
    // pixels take exactly 900.
    const int bytesPerLine = (w * 3 + 3) & ~3;
    auto *pixels = static_cast<unsigned char *>(std::malloc(size_t(bytesPerLine) * size_t(h)));
    // The sizes are filled in only after this point, so null pixels come with sizes of 0.
    if (!pixels)
        return result;
    copyToRgb888(image, pixels, bytesPerLine);
    result.width = w;
    result.height = h;
    result.bytesPerLine = bytesPerLine;
    result.pixels = pixels;
    return result;
}

} // namespace Plugin
} // namespace OV
