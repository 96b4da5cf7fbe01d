// The recognizer with the shipped model on held-out strokes from generator seeds the model
// never saw: every clean shape kind gets its code, noisy ones nearly as often, scribbles none.

#include "recognizer/recognizerengine.h"
#include "tools/shapemodel/strokeset.h"

#include <QtTest>

using namespace OV;
using ShapeModel::Kind;

// Each row of accuracy_data() runs accuracy() once with its own engine and confusion table, so
// clean and noisy counts do not mix.
class TestRecognizerHeldOut : public QObject
{
    Q_OBJECT

private slots:
    void accuracy_data();
    void accuracy();
};

// A row names a stroke file and the lowest accuracy accepted for shapes and for scribbles. Noise
// lowers only the shape target, from 0.95 to 0.90.
void TestRecognizerHeldOut::accuracy_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<double>("shapeTarget");
    QTest::addColumn<double>("scribbleTarget");
    QTest::newRow("clean") << QStringLiteral("heldout_clean.strokes") << 0.95 << 0.90;
    QTest::newRow("noisy") << QStringLiteral("heldout_noisy.strokes") << 0.90 << 0.90;
}

void TestRecognizerHeldOut::accuracy()
{
    QFETCH(QString, file);
    QFETCH(double, shapeTarget);
    QFETCH(double, scribbleTarget);
    QString error;
    const QVector<ShapeModel::Stroke> strokes
        = ShapeModel::readStrokes(QStringLiteral(OV_SOURCE_DIR "/tests/recognizer/data/") + file, &error);
    // A file that cannot be read must stop the test here with the reader's error text, otherwise
    // it would show up only as a stroke count that is too low further down.
    QVERIFY2(!strokes.isEmpty(), qPrintable(error));

    Plugin::RecognizerEngine engine;
    QVERIFY(engine.init(OV_BIN_DIR "/Assets/Recognizer/"));
    ShapeModel::Confusion confusion;
    for (const ShapeModel::Stroke &stroke : strokes) {
        Plugin::RecognizeOutput output;
        // A scribble must make recognize() return true as well. Whether the answer is right is
        // judged afterwards, from the confusion table.
        QVERIFY(engine.recognize(stroke.input, output));
        confusion.add(stroke.kind, output);
    }
    // Logged before the checks, so a failing run still shows where the answers went.
    qInfo().noquote() << "\n" << confusion.table();

    const Kind shapes[] = {ShapeModel::Triangle, ShapeModel::AxisRectangle, ShapeModel::RotatedRectangle,
                           ShapeModel::Circle, ShapeModel::Ellipse, ShapeModel::Line, ShapeModel::Arrow,
                           ShapeModel::Angle};
    for (Kind kind : shapes) {
        // The minimum count keeps a handful of strokes from deciding the accuracy, and catches a
        // kind that is missing from the file.
        QVERIFY2(confusion.total[kind] >= 200, ShapeModel::kindName(kind));
        QVERIFY2(confusion.accuracy(kind) >= shapeTarget,
                 qPrintable(QStringLiteral("%1: %2").arg(ShapeModel::kindName(kind)).arg(confusion.accuracy(kind))));
    }
    QVERIFY(confusion.total[ShapeModel::Scribble] >= 200);
    QVERIFY2(confusion.accuracy(ShapeModel::Scribble) >= scribbleTarget,
             qPrintable(QString::number(confusion.accuracy(ShapeModel::Scribble))));
}

QTEST_GUILESS_MAIN(TestRecognizerHeldOut)
#include "tst_recognizerheldout.moc"
