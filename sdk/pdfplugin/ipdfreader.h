#pragma once

// The PDF reader plug-in's interface, shared by the plug-in and the program that loads it.
// The program only includes this header; it never links the plug-in or its PDF library.
// The order of the virtual operations is part of the interface: the program calls the first,
// fifth, sixth and eighth through the table, so a new operation only ever goes after the
// eighth.

#include <string>

namespace OV {
namespace Plugin {

// A page's size in points; only the ratio of the two is meaningful to a caller.
struct PDFPageSize
{
    float width = 0.0f;
    float height = 0.0f;
};

// One rendered page. The pixels are rows of 24-bit RGB (red, green, blue, 8 bits each),
// bytesPerLine apart (a multiple of 4). The buffer comes from malloc and passes to the caller,
// who releases it with free. pixels is null when nothing was rendered; the sizes are 0 then.
struct PDFPageImage
{
    int page = -1;          // the page rendered; callers need not read it
    int width = 0;
    int height = 0;
    int bytesPerLine = 0;
    unsigned char *pixels = nullptr;
};

// Renders larger than this are refused (null pixels): a page can ask for any size, and one
// narrow page scaled to a wide view would otherwise ask for gigabytes.
constexpr int kPDFMaxRenderSide = 8192;
constexpr long long kPDFMaxRenderPixels = 64LL * 1000 * 1000;

// Why the last open failed.
enum PDFReaderError : int {
    PDFReaderNoError = 0,
    PDFReaderFileUnreadable = 1, // missing, empty or not readable
    PDFReaderNotPDF = 2,         // not a PDF, or damaged beyond reading
    PDFReaderTruncated = 3,      // the end of the file is missing
    PDFReaderEncrypted = 4,      // needs a password
    PDFReaderNoPages = 5,
};

class IPDFReader
{
public:
    // 1. Opens the file (path in UTF-8), closing any document opened before; false when it
    // is not a complete, readable PDF with at least one page.
    virtual bool open(const std::string &path) = 0;
    // 2. Closes the document; pageCount is 0 afterwards.
    virtual void close() = 0;
    // 3.
    virtual bool isOpen() const = 0;
    // 4. The size of one page (0 × 0 outside the document).
    virtual PDFPageSize pageSizeAt(int page) const = 0;
    // 5.
    virtual int pageCount() const = 0;
    // 6. The size of the first page (0 × 0 without a document).
    virtual PDFPageSize pageSize() const = 0;
    // 7. A PDFReaderError for the last open.
    virtual int lastError() const = 0;
    // 8. Renders page (from 0) at width × height pixels. A height of -1 (any value below 1)
    // keeps the page's ratio at that width, a width below 1 keeps it at that height, and two
    // positive values fit the page inside that box at its own ratio. Null pixels for a page
    // outside the document, a width and height both below 1, or a result past the bounds.
    virtual PDFPageImage renderPage(int page, int width, int height) = 0;

    virtual ~IPDFReader() = default;
};

} // namespace Plugin
} // namespace OV

extern "C" {
// Exported by OVPDFPlugin. A reader lives in the plug-in's heap: free it only through
// destroyPDFReader (null is ignored).
typedef OV::Plugin::IPDFReader *(*CreatePDFReaderFunction)();
typedef void (*DestroyPDFReaderFunction)(OV::Plugin::IPDFReader *reader);
}
