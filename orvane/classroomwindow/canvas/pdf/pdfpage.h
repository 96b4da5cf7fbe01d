#pragma once

#include <QPixmap>

namespace OV {
namespace Plugin {
struct PDFPageImage;
}

// One page's rendered pixmap, and the render width it was made for.
class PDFPage final
{
public:
    PDFPage() = default;
    Q_DISABLE_COPY(PDFPage)

    // Takes the image's buffer in every case (it is freed here). The record is checked first:
    // sizes above 0 and within the plug-in's bounds, rows of at least 3 × width bytes. False,
    // and the page empty, when it fails; the reason goes to *why when given.
    bool setImage(const Plugin::PDFPageImage &image, int renderWidth = 0,
                  const char **why = nullptr);
    void clear();
    bool hasImage() const { return !m_pixmap.isNull(); }
    const QPixmap &pixmap() const { return m_pixmap; }
    // The book's render width this page was rendered for; 0 when empty.
    int renderWidth() const { return m_renderWidth; }
    qint64 pixmapBytes() const;

    // Whether a record may be wrapped as an image; the reason when not.
    static const char *checkImage(const Plugin::PDFPageImage &image);

private:
    QPixmap m_pixmap;
    int m_renderWidth = 0;
};

} // namespace OV
