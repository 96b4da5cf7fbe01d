// Draws the model's images of generated strokes with the recognizer's own geometry, so the
// model trains on exactly what it will see; or scores the recognizer on a stroke file.
//
//   shapemodel_raster images STROKES OUT     one record per stroke: kind, pre-class, corners,
//                                            noisy flag, then the 32 x 32 image (one channel)
//   shapemodel_raster score MODEL_DIR STROKES...   the confusion table

#include "recognizer/recognizerengine.h"
#include "recognizer/strokegeometry.h"
#include "tools/shapemodel/strokeset.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>

#include <cstdio>

using namespace OV;

// Returns 0 once the records are written, or 1 when the stroke file yields no strokes or the
// output cannot be opened. Strokes are read before the output is opened, so a bad input leaves an
// existing output file untouched.
static int images(const QString &strokesPath, const QString &outPath)
{
    QString error;
    const QVector<ShapeModel::Stroke> strokes = ShapeModel::readStrokes(strokesPath, &error);
    if (strokes.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    QFile out(outPath);
    if (!out.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(outPath));
        return 1;
    }
    // The header is 12 bytes: eight characters without a terminator, then the count in the
    // machine's own byte order. With a 32 x 32 image each record takes 4 + 1024 bytes, so 10
    // strokes make a file of 10292 bytes.
    out.write("OVRAST01");
    const quint32 count = static_cast<quint32>(strokes.size());
    out.write(reinterpret_cast<const char *>(&count), sizeof count);
    Plugin::StrokeGeometry geometry(100);
    for (const ShapeModel::Stroke &stroke : strokes) {
        Plugin::IntStroke intStroke;
        // These defaults and the black image are written as they stand when toIntStroke refuses a
        // stroke. The record is kept so that the count in the header still holds and record i
        // still belongs to stroke i.
        quint8 record[4] = {quint8(stroke.kind), quint8(Plugin::ShapeUndecided), 0, quint8(stroke.noisy)};
        cv::Mat image = cv::Mat::zeros(Plugin::StrokeGeometry::ImageSize, Plugin::StrokeGeometry::ImageSize, CV_8UC3);
        if (Plugin::toIntStroke(stroke.input, intStroke)) {
            // preClassify has to run first: the corners and image read below are the geometry
            // object's state for this stroke, and the object is reused for the next one.
            record[1] = quint8(geometry.preClassify(intStroke));
            // The count must fit one byte, so 300 corners are stored as 255 instead of wrapping to
            // 44.
            record[2] = quint8(std::min<size_t>(geometry.corners().size(), 255));
            // An image of another size is passed over and the black one kept, because every record
            // must have the same length and the line buffer holds exactly ImageSize bytes.
            if (geometry.image().rows == image.rows && geometry.image().cols == image.cols)
                image = geometry.image();
        }
        out.write(reinterpret_cast<const char *>(record), sizeof record);
        for (int row = 0; row < image.rows; ++row) {
            const uchar *pixels = image.ptr(row);
            char line[Plugin::StrokeGeometry::ImageSize];
            // Keeps the first of three interleaved channel bytes, so column 5 comes from byte 15
            // of the row.
            for (int col = 0; col < image.cols; ++col)
                line[col] = static_cast<char>(pixels[col * 3]);
            out.write(line, sizeof line);
        }
    }
    return 0;
}

static int score(const QString &modelDir, const QStringList &files)
{
    Plugin::RecognizerEngine engine;
    if (!engine.init(modelDir.toStdString())) {
        std::fprintf(stderr, "\nno model in %s\n", qPrintable(modelDir));
        return 1;
    }
    for (const QString &file : files) {
        QString error;
        const QVector<ShapeModel::Stroke> strokes = ShapeModel::readStrokes(file, &error);
        if (strokes.isEmpty()) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return 1;
        }
        // A new tally for each file keeps the tables separate. Tables already printed stay valid
        // if a later file cannot be read.
        ShapeModel::Confusion confusion;
        for (const ShapeModel::Stroke &stroke : strokes) {
            Plugin::RecognizeOutput output;
            engine.recognize(stroke.input, output);
            confusion.add(stroke.kind, output);
        }
        std::printf("%s\n%s\n", qPrintable(file), qPrintable(confusion.table()));
    }
    return 0;
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 4 && args[1] == QLatin1String("images"))
        return images(args[2], args[3]);
    // At least four arguments means that mid(3) holds one or more stroke files.
    if (args.size() >= 4 && args[1] == QLatin1String("score"))
        return score(args[2], args.mid(3));
    std::fprintf(stderr, "usage: %s images STROKES OUT | score MODEL_DIR STROKES...\n", argv[0]);
    // Wrong usage gives 2, which a script can tell from the 1 of a failed run.
    return 2;
}
