#pragma once

// poppler-qt5 used as a program would use it directly: the baseline of bench_pdf. Compiled on
// its own (poppler's headers need deprecated Qt classes the tree hides).

#include <QImage>
#include <QString>

#include <memory>

namespace OV {
namespace Bench {

class PopplerBaseline
{
public:
    PopplerBaseline();
    ~PopplerBaseline();

    // Loads the document with the plug-in's render hints.
    bool load(const QString &path);
    void close();
    int pageCount() const;
    // The whole page at this width, at the page's ratio.
    QImage render(int page, int width) const;

private:
    struct Document;
    std::unique_ptr<Document> m_document;
};

} // namespace Bench
} // namespace OV
