/*
 * Opens a PDF with poppler-qt5 and renders single pages to a wanted pixel width, holding one
 * document at a time. The macro is redefined ahead of the first Qt header, since Qt reads it while
 * its headers are parsed.
 */
#undef QT_DISABLE_DEPRECATED_BEFORE
#define QT_DISABLE_DEPRECATED_BEFORE 0x050E00

#include "bench/pdfbaseline.h"

#include <poppler-qt5.h>

namespace OV {
namespace Bench {

struct PopplerBaseline::Document
{
    std::unique_ptr<Poppler::Document> document;
};

PopplerBaseline::PopplerBaseline() = default;
PopplerBaseline::~PopplerBaseline() = default;

bool PopplerBaseline::load(const QString &path)
{
    auto document = std::make_unique<Document>();
    document->document.reset(Poppler::Document::load(path));
    // A locked document counts as a failure. m_document is replaced only at the end, so a failed
    // load keeps the earlier document open.
    if (!document->document || document->document->isLocked())
        return false;
    document->document->setRenderHint(Poppler::Document::Antialiasing, true);
    document->document->setRenderHint(Poppler::Document::TextAntialiasing, true);
    m_document = std::move(document);
    return true;
}

void PopplerBaseline::close()
{
    m_document.reset();
}

int PopplerBaseline::pageCount() const
{
    return m_document ? m_document->document->numPages() : 0;
}

QImage PopplerBaseline::render(int index, int width) const
{
    if (!m_document)
        return QImage();
    std::unique_ptr<Poppler::Page> page(m_document->document->page(index));
    if (!page)
        return QImage();
    // Page sizes are in points, 72 to the inch: a page 595 points wide at 1190 pixels needs 144
    // dpi.
    const double dpi = 72.0 * width / page->pageSizeF().width();
    return page->renderToImage(dpi, dpi);
}

} // namespace Bench
} // namespace OV
