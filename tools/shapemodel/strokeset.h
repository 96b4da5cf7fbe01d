#pragma once

// Stroke files written by tools/shapemodel/generate.py (layout in strokefile.py), and the
// scoring of the recognizer on them, shared by the raster tool, the tests and the benchmark.

#include "recognizer/irecognizer.h"

#include <QString>
#include <QVector>

#include <array>

namespace OV {
namespace ShapeModel {

enum Kind {
    Triangle, AxisRectangle, RotatedRectangle, Circle, Ellipse, Line, Arrow, Angle,
    Scribble, OpenCurve, Cross, Quadrilateral, KindCount
};

const char *kindName(int kind);

struct Stroke
{
    int kind = 0;
    bool noisy = false;
    Plugin::RecognizeInput input;
};

// Empty with a reason in *error when the file is missing or malformed.
QVector<Stroke> readStrokes(const QString &path, QString *error);

// Whether the recognizer's answer is the one expected for the kind; the reject kinds expect -1.
bool isExpected(int kind, const Plugin::RecognizeOutput &output);

// Outcome columns of the confusion table.
enum Outcome { NoShape, LineCode, ArrowCode, EllipseCode, RectangleCode, Polygon3, Polygon4, PolylineCode, OtherCode, OutcomeCount };
int outcomeOf(const Plugin::RecognizeOutput &output);

struct Confusion
{
    std::array<std::array<int, OutcomeCount>, KindCount> counts{};
    std::array<int, KindCount> total{};
    std::array<int, KindCount> correct{};

    void add(int kind, const Plugin::RecognizeOutput &output);
    double accuracy(int kind) const { return total[kind] ? double(correct[kind]) / total[kind] : 0.0; }
    QString table() const;
};

} // namespace ShapeModel
} // namespace OV
