#pragma once

#include "sdk/pdfplugin/ipdfreader.h"

#include <memory>
#include <vector>

namespace Poppler {
class Document;
class Page;
} // namespace Poppler

namespace OV {
namespace Plugin {

// The plug-in's reader over poppler-qt5. Single-threaded: one caller at a time.
class PopplerPDFReader final : public IPDFReader
{
public:
    PopplerPDFReader();
    ~PopplerPDFReader() override;
    PopplerPDFReader(const PopplerPDFReader &) = delete;
    PopplerPDFReader &operator=(const PopplerPDFReader &) = delete;

    bool open(const std::string &path) override;
    void close() override;
    bool isOpen() const override;
    PDFPageSize pageSizeAt(int page) const override;
    int pageCount() const override;
    PDFPageSize pageSize() const override;
    int lastError() const override;
    PDFPageImage renderPage(int page, int width, int height) override;

    // The pixel size renderPage gives for (width, height) on a page of size points, or false
    // when it refuses; shared with the tests.
    static bool renderSize(double pointWidth, double pointHeight, int width, int height,
                           int *pixelWidth, int *pixelHeight);

private:
    Poppler::Page *page(int index) const;

    std::unique_ptr<Poppler::Document> m_document;
    // Made on first use: opening a long document touches no page but the first.
    mutable std::vector<std::unique_ptr<Poppler::Page>> m_pages;
    int m_pageCount = 0;
    int m_lastError = PDFReaderNoError;
};

} // namespace Plugin
} // namespace OV
