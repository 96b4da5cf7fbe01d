// The PDF plug-in as the program sees it: loaded by base name, two exports, a reader that
// opens whole PDFs only and renders RGB888 pages into malloc'd buffers within its bounds.

#include "sdk/pdfplugin/ipdfreader.h"
#include "tests/support/testpdf.h"

#include <QLibrary>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <cstddef>
#include <cstdlib>
#include <memory>

using OV::Plugin::IPDFReader;
using OV::Plugin::PDFPageImage;
using OV::Plugin::PDFPageSize;

// The record's fields in their order; on 64-bit the pointer comes after four ints.
static_assert(offsetof(PDFPageImage, width) == sizeof(int), "width is the second word");
static_assert(offsetof(PDFPageImage, height) == 2 * sizeof(int), "height is the third word");
static_assert(offsetof(PDFPageImage, bytesPerLine) == 3 * sizeof(int), "bytesPerLine is fourth");
static_assert(offsetof(PDFPageImage, pixels) == 4 * sizeof(int), "pixels come last");
// Four 4-byte ints take 16 bytes, already a multiple of 8, so the pointer follows without padding:
// 16 + 8 = 24. Plug-in and program are built apart and share this record by layout alone, so a
// changed or added field must fail here.
static_assert(sizeof(void *) != 8 || sizeof(PDFPageImage) == 24, "24 bytes on 64-bit");
static_assert(sizeof(PDFPageSize) == 2 * sizeof(float), "two floats");

namespace {

// Entry i fills page i of four.pdf, so a sampled colour tells which page was drawn. Red and blue
// differ in each entry by more than the tolerance of near(), so swapped channels would show too.
const QVector<QColor> kColours = {QColor(220, 40, 40), QColor(40, 170, 60), QColor(40, 80, 220),
                                  QColor(240, 180, 20)};

// The buffers come from malloc, so they go back through free(); delete[] would not match. A
// unique_ptr skips its deleter on null, so a refused render can be wrapped as well.
struct FreePixels
{
    void operator()(unsigned char *p) const { std::free(p); }
};
using Pixels = std::unique_ptr<unsigned char, FreePixels>;

// Widens to size_t before multiplying, so the offset is not computed in int. With 1500 bytes per
// line, pixel (250, 353) starts at 353 * 1500 + 250 * 3 = 530,250. Nothing is checked here: the
// caller makes sure that pixels is set and that x and y lie inside the image.
QColor pixelAt(const PDFPageImage &image, int x, int y)
{
    const unsigned char *p = image.pixels + size_t(y) * size_t(image.bytesPerLine) + size_t(x) * 3;
    return QColor(p[0], p[1], p[2]);
}

// The tolerance applies to each channel by itself: against a red of 220, values from 214 to 226
// pass.
bool near(const QColor &a, const QColor &b, int tolerance = 6)
{
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance
           && qAbs(a.blue() - b.blue()) <= tolerance;
}

} // namespace

// Qt Test runs initTestCase() first and cleanupTestCase() last, and calls a _data slot before the
// slot it feeds, once per row. The tests share the loaded library and four.pdf but each run takes
// its own reader, so no open document carries over.
class TestPdfPlugin : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void exportsOnlyTheTwoFunctions();
    void opensTheDocument();
    void rendersEachPageAtTheWidthAsked();
    void rendersBySizeAsked_data();
    void rendersBySizeAsked();
    void refusesFilesThatAreNoWholePdf_data();
    void refusesFilesThatAreNoWholePdf();
    void refusesRenders_data();
    void refusesRenders();
    void openAgainReplacesTheDocument();

private:
    // The pointer is borrowed: m_readers owns the reader, so a test must not destroy it.
    IPDFReader *newReader();

    QLibrary m_library;
    CreatePDFReaderFunction m_create = nullptr;
    DestroyPDFReaderFunction m_destroy = nullptr;
    QTemporaryDir m_dir;
    QString m_pdf;
    // Each deleter is a function inside the plug-in, so this list must be emptied while the
    // library is still loaded.
    std::vector<std::unique_ptr<IPDFReader, DestroyPDFReaderFunction>> m_readers;
};

void TestPdfPlugin::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // No prefix or suffix is given; QLibrary tries those of the platform, such as lib and .so on
    // Linux.
    m_library.setFileName(QStringLiteral(OV_BIN_DIR "/OVPDFPlugin"));
    QVERIFY2(m_library.load(), qPrintable(m_library.errorString()));
    // resolve() looks up the plain name, so the plug-in has to export it with C linkage; a mangled
    // name would give null and fail the checks below.
    m_create = reinterpret_cast<CreatePDFReaderFunction>(m_library.resolve("createPDFReader"));
    m_destroy = reinterpret_cast<DestroyPDFReaderFunction>(m_library.resolve("destroyPDFReader"));
    QVERIFY(m_create);
    QVERIFY(m_destroy);

    m_pdf = m_dir.filePath(QStringLiteral("four.pdf"));
    QVector<OV::Test::TestPdfPage> pages;
    for (int i = 0; i < 4; ++i) {
        // Only the last page is landscape, so a size or ratio taken from the wrong page shows up.
        pages << OV::Test::TestPdfPage{i == 3 ? OV::Test::a4Landscape() : OV::Test::a4Portrait(),
                                       kColours.at(i), QString(), false};
    }
    QVERIFY(OV::Test::writeTestPdf(m_pdf, pages));
}

void TestPdfPlugin::cleanupTestCase()
{
    // Runs the plug-in's destroy function for each reader, so it must come before unload(), after
    // which that code may be gone.
    m_readers.clear();
    m_library.unload();
}

IPDFReader *TestPdfPlugin::newReader()
{
    IPDFReader *reader = m_create();
    m_readers.emplace_back(reader, m_destroy);
    return reader;
}

void TestPdfPlugin::exportsOnlyTheTwoFunctions()
{
    const QString nm = QStandardPaths::findExecutable(QStringLiteral("nm"));
    if (nm.isEmpty())
        QSKIP("nm is not installed");
    QProcess process;
    // Once loaded, fileName() gives the resolved file and no longer the base name, so nm gets a
    // real path.
    process.start(nm, {QStringLiteral("-D"), QStringLiteral("--defined-only"),
                       m_library.fileName()});
    QVERIFY(process.waitForFinished(30000));
    QStringList functions;
    const QList<QByteArray> lines = process.readAllStandardOutput().split('\n');
    for (const QByteArray &line : lines) {
        // A defined symbol has three fields: address, type, name. simplified() folds repeated
        // spaces, and the empty piece after the last newline yields one field and is dropped. T
        // marks a global function in the code section; other types are not counted.
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() == 3 && fields.at(1) == "T")
            functions << QString::fromLatin1(fields.at(2));
    }
    functions.sort();
    QCOMPARE(functions, QStringList({QStringLiteral("createPDFReader"),
                                     QStringLiteral("destroyPDFReader")}));
    // The call is itself the check: destroying null has to return without a crash.
    m_destroy(nullptr);
}

void TestPdfPlugin::opensTheDocument()
{
    IPDFReader *reader = newReader();
    QVERIFY(reader);
    QVERIFY(!reader->isOpen());
    QCOMPARE(reader->pageCount(), 0);
    QVERIFY(reader->open(m_pdf.toUtf8().toStdString()));
    QVERIFY(reader->isOpen());
    QCOMPARE(reader->lastError(), int(OV::Plugin::PDFReaderNoError));
    QCOMPARE(reader->pageCount(), 4);
    const PDFPageSize first = reader->pageSize();
    const QSizeF a4 = OV::Test::a4Portrait();
    // Only the ratio is compared, about 0.707 for A4 portrait and 1.414 for landscape, so the test
    // does not depend on the unit of the sizes.
    QVERIFY(qAbs(first.width / first.height - a4.width() / a4.height()) < 1e-3);
    const PDFPageSize last = reader->pageSizeAt(3);
    QVERIFY(qAbs(last.width / last.height - a4.height() / a4.width()) < 1e-3);
    // Index 4 is one past the last page and must give a zero size.
    QCOMPARE(reader->pageSizeAt(4).width, 0.0f);
    reader->close();
    QVERIFY(!reader->isOpen());
    QCOMPARE(reader->pageCount(), 0);
    QCOMPARE(reader->renderPage(0, 600, -1).pixels, nullptr);
}

void TestPdfPlugin::rendersEachPageAtTheWidthAsked()
{
    IPDFReader *reader = newReader();
    QVERIFY(reader->open(m_pdf.toUtf8().toStdString()));
    for (int page = 0; page < 4; ++page) {
        const PDFPageImage image = reader->renderPage(page, 600, -1);
        // Takes the buffer before the first check, because a failing QVERIFY returns from the
        // function at once and would leak it.
        Pixels owner(image.pixels);
        QVERIFY(image.pixels);
        QCOMPARE(image.page, page);
        QCOMPARE(image.width, 600);
        const PDFPageSize size = reader->pageSizeAt(page);
        // At 600 wide an A4 portrait page comes out about 849 high and the landscape page about
        // 424; one pixel is left for rounding.
        QVERIFY(qAbs(image.height - qRound(600.0 * size.height / size.width)) <= 1);
        QVERIFY(image.bytesPerLine >= 3 * image.width);
        QCOMPARE(image.bytesPerLine % 4, 0);
        // Rows lie bytesPerLine apart: the colour holds at the centre and in the last row.
        QVERIFY2(near(pixelAt(image, image.width / 2, image.height / 2), kColours.at(page)),
                 qPrintable(pixelAt(image, image.width / 2, image.height / 2).name()));
        QVERIFY(near(pixelAt(image, image.width - 2, image.height - 2), kColours.at(page)));
        QVERIFY(near(pixelAt(image, 1, 1), kColours.at(page)));
    }
}

void TestPdfPlugin::rendersBySizeAsked_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<QSize>("expected"); // -1: from the page's ratio

    const QSizeF a4 = OV::Test::a4Portrait();
    const double r = a4.width() / a4.height();
    QTest::newRow("portrait by width") << 0 << 500 << -1 << QSize(500, qRound(500 / r));
    QTest::newRow("portrait by height") << 0 << -1 << 700 << QSize(qRound(700 * r), 700);
    // The box limits by its tighter side: 900 wide would need about 1273 in height, so 400 high
    // decides and the width becomes about 283.
    QTest::newRow("portrait fit in a wide box") << 0 << 900 << 400 << QSize(qRound(400 * r), 400);
    // The landscape page is 1/r wide for each unit of height, so its height is width times r: 300
    // gives about 212.
    QTest::newRow("landscape fit in a tall box") << 3 << 300 << 900 << QSize(300, qRound(300 * r));
    // A width of 0 counts as not given, like -1, as long as the height is positive.
    QTest::newRow("landscape by height") << 3 << 0 << 300 << QSize(qRound(300 / r), 300);
}

void TestPdfPlugin::rendersBySizeAsked()
{
    QFETCH(int, page);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(QSize, expected);
    IPDFReader *reader = newReader();
    QVERIFY(reader->open(m_pdf.toUtf8().toStdString()));
    const PDFPageImage image = reader->renderPage(page, width, height);
    Pixels owner(image.pixels);
    QVERIFY(image.pixels);
    QVERIFY2(qAbs(image.width - expected.width()) <= 1 && qAbs(image.height - expected.height()) <= 1,
             qPrintable(QStringLiteral("%1 x %2").arg(image.width).arg(image.height)));
    QVERIFY(near(pixelAt(image, image.width / 2, image.height / 2), kColours.at(page)));
}

void TestPdfPlugin::refusesFilesThatAreNoWholePdf_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content"); // null: no file at all
    QTest::addColumn<int>("error");

    QFile whole(m_pdf);
    QVERIFY(whole.open(QIODevice::ReadOnly));
    const QByteArray pdf = whole.readAll();
    QTest::newRow("missing file") << QStringLiteral("missing.pdf") << QByteArray()
                                  << int(OV::Plugin::PDFReaderFileUnreadable);
    QTest::newRow("zero bytes") << QStringLiteral("empty.pdf") << QByteArray("")
                                << int(OV::Plugin::PDFReaderFileUnreadable);
    QTest::newRow("truncated") << QStringLiteral("half.pdf") << pdf.left(pdf.size() / 2)
                               << int(OV::Plugin::PDFReaderTruncated);
    // Seven bytes cover a closing %%EOF and up to two line-end bytes, so a file ending that way
    // loses its end marker though nearly all content remains.
    QTest::newRow("last bytes cut") << QStringLiteral("cut.pdf") << pdf.left(pdf.size() - 7)
                                    << int(OV::Plugin::PDFReaderTruncated);
    QTest::newRow("encrypted") << QStringLiteral("locked.pdf")
                               << OV::Test::handmadePdf(QSizeF(300, 400), 2, true)
                               << int(OV::Plugin::PDFReaderEncrypted);
    // Has the end marker but no %PDF header, so the expected error is not the one for truncation.
    QTest::newRow("not a pdf") << QStringLiteral("notes.pdf")
                               << QByteArray("These are notes, not a document.\n%%EOF\n")
                               << int(OV::Plugin::PDFReaderNotPDF);
    // Header and end marker are both in place, so only reading what lies between can refuse this
    // one.
    QTest::newRow("pdf header over garbage")
        << QStringLiteral("garbage.pdf") << QByteArray("%PDF-1.4\n" + QByteArray(4000, 'x') + "\n%%EOF\n")
        << int(OV::Plugin::PDFReaderNotPDF);
}

void TestPdfPlugin::refusesFilesThatAreNoWholePdf()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(int, error);
    const QString path = m_dir.filePath(name);
    // isNull() decides, not isEmpty(): an empty array that is not null still gets its file, with
    // zero bytes.
    if (!content.isNull())
        QVERIFY(OV::Test::writeFile(path, content));
    IPDFReader *reader = newReader();
    QVERIFY(!reader->open(path.toUtf8().toStdString()));
    QCOMPARE(reader->lastError(), error);
    QVERIFY(!reader->isOpen());
    QCOMPARE(reader->pageCount(), 0);
    QCOMPARE(reader->renderPage(0, 600, -1).pixels, nullptr);
    // The same reader opens a whole document afterwards.
    QVERIFY(reader->open(m_pdf.toUtf8().toStdString()));
    // A successful open also clears the error left by the failed one.
    QCOMPARE(reader->lastError(), int(OV::Plugin::PDFReaderNoError));
}

void TestPdfPlugin::refusesRenders_data()
{
    QTest::addColumn<QString>("document"); // the four pages, a narrow page, a square page
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");

    QTest::newRow("page -1") << "four" << -1 << 600 << -1;
    QTest::newRow("page past the last") << "four" << 4 << 600 << -1;
    QTest::newRow("width 0") << "four" << 0 << 0 << -1;
    QTest::newRow("width and height 0") << "four" << 0 << 0 << 0;
    QTest::newRow("wider than 8192") << "four" << 0 << 8193 << -1;
    // The width is just allowed; the height that follows from it, about 11,585, is not.
    QTest::newRow("taller than 8192") << "four" << 0 << 8192 << -1;
    // Both sides stay under 8192, but 8100 * 8100 is 65,610,000 pixels. That is over 64,000,000
    // yet under 64 * 1024 * 1024, so the row also fixes a megapixel as one million.
    QTest::newRow("over 64 megapixels") << "square" << 0 << 8100 << -1;
    QTest::newRow("narrow page at full width") << "narrow" << 0 << 600 << -1;
    // The height would be 8192 * 14,400 = 117,964,800 and the pixel count about 966 billion, far
    // beyond 32 bits, so the bounds must hold without overflow.
    QTest::newRow("narrow page at the widest") << "narrow" << 0 << 8192 << -1;
}

void TestPdfPlugin::refusesRenders()
{
    QFETCH(QString, document);
    QFETCH(int, page);
    QFETCH(int, width);
    QFETCH(int, height);
    QString path = m_pdf;
    if (document == QLatin1String("narrow")) {
        // 1 × 14,400 pt: at 600 px wide it would be 8.6 million pixels high.
        path = m_dir.filePath(QStringLiteral("narrow.pdf"));
        QVERIFY(OV::Test::writeFile(path, OV::Test::handmadePdf(QSizeF(1, 14400), 1)));
    } else if (document == QLatin1String("square")) {
        path = m_dir.filePath(QStringLiteral("square.pdf"));
        QVERIFY(OV::Test::writeFile(path, OV::Test::handmadePdf(QSizeF(500, 500), 1)));
    }
    IPDFReader *reader = newReader();
    QVERIFY(reader->open(path.toUtf8().toStdString()));
    const PDFPageImage image = reader->renderPage(page, width, height);
    QCOMPARE(image.pixels, nullptr);
    QCOMPARE(image.width, 0);
    QCOMPARE(image.height, 0);
    QCOMPARE(image.bytesPerLine, 0);
    // Asked within the bounds, the same page renders.
    if (page == 0) {
        // For the narrow page 2000 high means a width of about 0.14 pixel, and a buffer is still
        // expected.
        const PDFPageImage small = reader->renderPage(0, -1, 2000);
        Pixels owner(small.pixels);
        QVERIFY(small.pixels);
        QCOMPARE(small.height, 2000);
    }
}

void TestPdfPlugin::openAgainReplacesTheDocument()
{
    const QString other = m_dir.filePath(QStringLiteral("grey.pdf"));
    QVERIFY(OV::Test::writeFile(other, OV::Test::handmadePdf(QSizeF(400, 300), 7)));
    IPDFReader *reader = newReader();
    QVERIFY(reader->open(m_pdf.toUtf8().toStdString()));
    // No close() in between: open() itself has to drop the first document.
    QVERIFY(reader->open(other.toUtf8().toStdString()));
    QCOMPARE(reader->pageCount(), 7);
    // Page 6 exists only in the second document, as the first has four pages. At 400 by 300, a
    // width of 200 gives a height of 150.
    const PDFPageImage image = reader->renderPage(6, 200, -1);
    Pixels owner(image.pixels);
    // Also guards the sample below: a refused render has height 0 and stops here, before its null
    // pixels are read.
    QCOMPARE(image.height, 150);
    QVERIFY(near(pixelAt(image, 100, 75), QColor(128, 128, 128)));
    QVERIFY(!reader->open(m_dir.filePath(QStringLiteral("missing.pdf")).toUtf8().toStdString()));
    // A failed open leaves the reader closed; it does not fall back to the seven pages it held
    // before.
    QCOMPARE(reader->pageCount(), 0);
}

QTEST_MAIN(TestPdfPlugin)
#include "tst_pdfplugin.moc"
