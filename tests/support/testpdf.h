#pragma once

#include <QByteArray>
#include <QColor>
#include <QSizeF>
#include <QString>
#include <QVector>

namespace OV {
namespace Test {

// One page of a PDF made at test time.
struct TestPdfPage
{
    QSizeF points;            // page size in points
    QColor colour;            // fills the page
    QString label;            // drawn large in the middle
    bool textAndShapes = false; // adds lines of text and shapes over the page
};

// Writes the pages with QPdfWriter; false when the file cannot be written.
bool writeTestPdf(const QString &path, const QVector<TestPdfPage> &pages);

// A4 in points, upright and on its side.
QSizeF a4Portrait();
QSizeF a4Landscape();

// PDFs written object by object, for what QPdfWriter never makes: every page of mediaBox
// points holds a grey square. encrypted adds a standard security handler whose user password
// is not empty.
QByteArray handmadePdf(const QSizeF &mediaBox, int pages, bool encrypted = false);

bool writeFile(const QString &path, const QByteArray &data);

} // namespace Test
} // namespace OV
