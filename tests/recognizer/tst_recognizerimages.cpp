// The stroke images the model sees: fixed strokes against committed golden images, and the
// fast dot drawing against OpenCV's own on every held-out stroke.

#include "recognizer/recognizerengine.h"
#include "recognizer/strokegeometry.h"
#include "tests/recognizer/strokes.h"
#include "tools/shapemodel/strokeset.h"

#include <QDir>
#include <QFile>
#include <QtTest>

using namespace OV;
using namespace OV::Test;

// The polylines travel from the data function to QFETCH through Qt's meta-type system, which has
// to know this type. The macro must stand outside any namespace and before the first use.
Q_DECLARE_METATYPE(std::vector<QPointF>)

namespace {

const QString DataDir = QStringLiteral(OV_SOURCE_DIR "/tests/recognizer/data/");

// Writes a binary PGM with one byte per pixel, taken from the first channel. A 32 by 32 image
// gives a 13-byte header and 1024 pixels, 1037 bytes in all. Reading Vec3b requires an 8-bit image
// with three channels, which goldenImages() checks before it calls this.
QByteArray toPgm(const cv::Mat &image)
{
    QByteArray pgm = QByteArray("P5\n") + QByteArray::number(image.cols) + ' ' + QByteArray::number(image.rows) + "\n255\n";
    for (int row = 0; row < image.rows; ++row) {
        for (int col = 0; col < image.cols; ++col)
            pgm.append(static_cast<char>(image.at<cv::Vec3b>(row, col)[0]));
    }
    return pgm;
}

// Draws one stroke with a geometry of its own, so nothing carries over between calls. The flag
// picks OpenCV's drawing instead of the fast one. A stroke that toIntStroke() refuses gives an
// empty image.
cv::Mat imageOf(const Plugin::RecognizeInput &input, bool reference)
{
    Plugin::IntStroke stroke;
    if (!Plugin::toIntStroke(input, stroke))
        return cv::Mat();
    Plugin::StrokeGeometry geometry;
    geometry.setReferenceDrawing(reference);
    geometry.rasterize(stroke);
    // Copying a cv::Mat shares its pixels. The clone gives the caller its own, independent of the
    // local geometry that ends here.
    return geometry.image().clone();
}

} // namespace

class TestRecognizerImages : public QObject
{
    Q_OBJECT

private slots:
    void goldenImages_data();
    void goldenImages();
    void stampDrawsWhatOpenCvDraws_data();
    void stampDrawsWhatOpenCvDraws();
};

// The row name also names the golden file, so a renamed row needs its file renamed too. The
// square, the rectangle and the triangle end 4 or 6 units short of their start.
void TestRecognizerImages::goldenImages_data()
{
    QTest::addColumn<std::vector<QPointF>>("polyline");
    QTest::newRow("line") << std::vector<QPointF>{{0, 0}, {240, 90}};
    QTest::newRow("square") << std::vector<QPointF>{{0, 0}, {200, 0}, {200, 200}, {0, 200}, {0, 4}};
    QTest::newRow("wide rectangle") << std::vector<QPointF>{{0, 0}, {600, 0}, {600, 150}, {0, 150}, {0, 6}};
    QTest::newRow("triangle") << std::vector<QPointF>{{0, 300}, {150, 0}, {300, 300}, {6, 300}};
    QTest::newRow("circle") << circlePolyline(100, 100, 100, 100);
    QTest::newRow("small circle") << circlePolyline(10, 10, 9, 9);
    QTest::newRow("large ellipse") << circlePolyline(800, 300, 800, 300);
    QTest::newRow("arrow") << std::vector<QPointF>{{0, 0}, {300, 0}, {262, 28}};
}

void TestRecognizerImages::goldenImages()
{
    QFETCH(std::vector<QPointF>, polyline);
    const cv::Mat image = imageOf(sampledStroke(polyline), false);
    QCOMPARE(image.size(), cv::Size(32, 32));
    QCOMPARE(image.type(), CV_8UC3);
    // White strokes: the three channels agree everywhere.
    std::vector<cv::Mat> channels;
    cv::split(image, channels);
    QCOMPARE(cv::countNonZero(channels[0] != channels[1]), 0);
    QCOMPARE(cv::countNonZero(channels[0] != channels[2]), 0);
    // An entirely black image would pass the channel comparison as well, so something must have
    // been drawn.
    QVERIFY(cv::countNonZero(channels[0]) > 0);

    // Spaces become underscores: the row "small circle" is kept in golden_small_circle.pgm.
    const QString name = DataDir + QStringLiteral("golden_%1.pgm").arg(QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_'));
    // With this variable set, even to an empty value, the golden files are rewritten from the
    // current drawing. The row is then skipped, so a writing run does not count as a passed
    // comparison.
    if (qEnvironmentVariableIsSet("OV_WRITE_GOLDEN")) {
        QFile out(name);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(toPgm(image));
        QSKIP("golden image written");
    }
    QFile golden(name);
    QVERIFY2(golden.open(QIODevice::ReadOnly), qPrintable(name));
    // Compares header and pixels byte for byte, so a single grey level of difference in one pixel
    // fails.
    QCOMPARE(toPgm(image), golden.readAll());
}

void TestRecognizerImages::stampDrawsWhatOpenCvDraws_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("clean held-out strokes") << QStringLiteral("heldout_clean.strokes");
    QTest::newRow("noisy held-out strokes") << QStringLiteral("heldout_noisy.strokes");
}

void TestRecognizerImages::stampDrawsWhatOpenCvDraws()
{
    QFETCH(QString, file);
    QString error;
    const QVector<ShapeModel::Stroke> strokes = ShapeModel::readStrokes(DataDir + file, &error);
    QVERIFY2(!strokes.isEmpty(), qPrintable(error));
    int compared = 0;
    for (const ShapeModel::Stroke &stroke : strokes) {
        const cv::Mat fast = imageOf(stroke.input, false);
        const cv::Mat reference = imageOf(stroke.input, true);
        // An empty image means the stroke could not be converted, and must not reach the
        // comparison below.
        QVERIFY(!fast.empty());
        // NORM_INF is the largest difference in any pixel, so only identical images give 0. The
        // number in the message is the stroke's position in the file, counted from 0.
        if (cv::norm(fast, reference, cv::NORM_INF) != 0)
            QFAIL(qPrintable(QStringLiteral("stroke %1 (%2) draws differently").arg(compared).arg(ShapeModel::kindName(stroke.kind))));
        ++compared;
    }
    QCOMPARE(compared, strokes.size());
}

QTEST_GUILESS_MAIN(TestRecognizerImages)
#include "tst_recognizerimages.moc"
