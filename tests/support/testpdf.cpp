/*
 * Makes small PDF files for tests in two ways. writeTestPdf() paints pages through QPdfWriter,
 * with one drawing unit equal to one point, while handmadePdf() joins the raw objects,
 * cross-reference table and trailer in memory and returns the bytes. Object numbers and byte
 * offsets in the second way follow from the order of appending, so inserting or moving an object
 * changes the references to it.
 */
#include "tests/support/testpdf.h"

#include <QFile>
#include <QFont>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

namespace OV {
namespace Test {

QSizeF a4Portrait()
{
    return QPageSize(QPageSize::A4).size(QPageSize::Point);
}

QSizeF a4Landscape()
{
    return a4Portrait().transposed();
}

namespace {

void drawTextAndShapes(QPainter &painter, const QRectF &page)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(11);
    painter.setFont(font);
    painter.setPen(QColor(30, 30, 30));
    const qreal margin = page.width() * 0.08;
    // Forty baselines share the height between the margins. On a 595 by 842 page the margin is
    // 47.6, so they lie 18.67 points apart.
    for (int line = 0; line < 40; ++line) {
        const qreal y = margin + line * (page.height() - 2 * margin) / 40;
        painter.drawText(QPointF(margin, y),
                         QStringLiteral("Line %1: the quick brown fox jumps over the lazy dog, "
                                        "0123456789.").arg(line + 1));
    }
    painter.setPen(QPen(QColor(20, 60, 160), 2));
    painter.setBrush(QColor(250, 200, 40, 160));
    // Boxes start every eighth of the page width and are a tenth wide, which leaves a gap of a
    // fortieth. Odd ones are ellipses, even ones rectangles.
    for (int i = 0; i < 6; ++i) {
        const QRectF box(margin + i * page.width() / 8, page.height() * 0.7, page.width() / 10,
                         page.width() / 10);
        if (i % 2)
            painter.drawEllipse(box);
        else
            painter.drawRect(box);
    }
    painter.drawLine(QPointF(margin, page.height() * 0.9),
                     QPointF(page.width() - margin, page.height() * 0.85));
}

} // namespace

bool writeTestPdf(const QString &path, const QVector<TestPdfPage> &pages)
{
    if (pages.isEmpty())
        return false;
    QPdfWriter writer(path);
    // At 72 dots per inch a device unit is a point, so page sizes serve directly as drawing
    // coordinates.
    writer.setResolution(72);
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    // Must precede painter.begin(), which opens the first page with the size set by then.
    writer.setPageSize(QPageSize(pages.first().points, QPageSize::Point));
    QPainter painter;
    if (!painter.begin(&writer))
        return false;
    for (int i = 0; i < pages.size(); ++i) {
        const TestPdfPage &page = pages.at(i);
        if (i > 0) {
            // The new size applies from the next page on, so it is set before newPage().
            writer.setPageSize(QPageSize(page.points, QPageSize::Point));
            writer.newPage();
        }
        const QRectF rect(QPointF(0, 0), page.points);
        painter.fillRect(rect, page.colour);
        if (page.textAndShapes)
            drawTextAndShapes(painter, rect);
        // Drawn last so that it lies on top; a page 842 points high gets a font of 168 pixels.
        if (!page.label.isEmpty()) {
            QFont font(QStringLiteral("DejaVu Sans"));
            font.setPixelSize(int(page.points.height() / 5));
            font.setBold(true);
            painter.setFont(font);
            painter.setPen(Qt::white);
            painter.drawText(rect, Qt::AlignCenter, page.label);
        }
    }
    return painter.end();
}

QByteArray handmadePdf(const QSizeF &mediaBox, int pages, bool encrypted)
{
    const QByteArray box = QByteArray::number(mediaBox.width()) + ' '
                           + QByteArray::number(mediaBox.height());
    const QByteArray content = "0.5 g 0 0 " + box + " re f\n";
    // Objects are numbered from 1 by position: 1 the catalogue, 2 the page tree, 3 the content
    // shared by all pages, and the pages from 4. Two pages give the kids "4 0 R 5 0 R".
    QVector<QByteArray> objects;
    objects << "<< /Type /Catalog /Pages 2 0 R >>";
    QByteArray kids;
    for (int i = 0; i < pages; ++i)
        kids += QByteArray::number(4 + i) + " 0 R ";
    objects << "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pages) + " >>";
    objects << "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content
                   + "endstream";
    for (int i = 0; i < pages; ++i) {
        objects << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + box
                       + "] /Contents 3 0 R >>";
    }
    // /Size is the highest object number plus one. The encryption object is not appended yet, so
    // it is counted ahead: one page gives 5, or 6 when encrypted.
    QByteArray trailer = "/Size " + QByteArray::number(objects.size() + (encrypted ? 2 : 1))
                         + " /Root 1 0 R";
    if (encrypted) {
        // Revision 2 of the standard handler; /U cannot match the empty password, so a reader
        // has to ask for one.
        objects << "<< /Filter /Standard /V 1 /R 2 /P -4 /O <" + QByteArray(64, 'a')
                       + "> /U <" + QByteArray(64, 'b') + "> >>";
        // Read after the append, so the size is now the encryption object's own number.
        trailer += " /Encrypt " + QByteArray::number(objects.size()) + " 0 R /ID [<"
                   + QByteArray(32, '1') + "> <" + QByteArray(32, '1') + ">]";
    }
    QByteArray out = "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n";
    QVector<int> offsets;
    for (int i = 0; i < objects.size(); ++i) {
        // Taken before the object is appended, since the table needs the position of its first
        // byte; the header puts object 1 at 15.
        offsets << out.size();
        out += QByteArray::number(i + 1) + " 0 obj\n" + objects.at(i) + "\nendobj\n";
    }
    const int xref = out.size();
    out += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    // Readers count on entries of exactly 20 bytes, hence the zero padding and the space before
    // the line end: 15 becomes "0000000015 00000 n ".
    for (int offset : offsets)
        out += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    out += "trailer\n<< " + trailer + " >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return out;
}

bool writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    // A short write counts as failure too.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

} // namespace Test
} // namespace OV
