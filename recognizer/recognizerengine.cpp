/*
 * Carries a stroke from the caller's doubles to a shape code with vertices. The stroke is cut to
 * integers, the geometry tries to settle its class by rule, and the model is asked when the rules
 * leave it open; the geometry then fits vertices, and the class and vertex count pick the code.
 * The geometry object remembers the stroke between these steps, so their order matters.
 */
#include "recognizer/recognizerengine.h"

#include "recognizer/shapeclassifier.h"

#include <cmath>

namespace OV {
namespace Plugin {

// Both parts exist from construction until release() drops them. Nothing here creates them again,
// so init() and recognize() return false from then on.
struct RecognizerEngine::Private
{
    std::unique_ptr<StrokeGeometry> geometry = std::make_unique<StrokeGeometry>(100);
    std::unique_ptr<ShapeClassifier> classifier = std::make_unique<ShapeClassifier>(1);
};

namespace {

constexpr float ModelThreshold = 0.5f;

// Both bounds are inclusive. Values that pass fit an int, which keeps the casts in toIntStroke()
// defined.
bool inRange(double value, double low)
{
    return std::isfinite(value) && value >= low && value <= RecognizerEngine::MaxCoordinate;
}

// The comparisons are strict, so a flat box such as (3,3)-(3,9) is no shape.
bool isBox(const std::vector<cv::Point> &v)
{
    return v.size() == 2 && v[1].x > v[0].x && v[1].y > v[0].y;
}

} // namespace

bool toIntStroke(const RecognizeInput &input, IntStroke &stroke)
{
    if (input.points.empty() || input.points.size() > RecognizerEngine::MaxPoints)
        return false;
    if (!inRange(input.width, 0.0) || !inRange(input.height, 0.0))
        return false;
    stroke.width = static_cast<int>(input.width);
    stroke.height = static_cast<int>(input.height);
    stroke.points.clear();
    stroke.points.reserve(input.points.size());
    for (const RecognizePoint &p : input.points) {
        // A refusal here leaves the stroke partly filled, so the caller must drop it. Accepted
        // values are cut toward zero: 12.9 becomes 12 and -12.9 becomes -12.
        if (!inRange(p.x, -RecognizerEngine::MaxCoordinate) || !inRange(p.y, -RecognizerEngine::MaxCoordinate))
            return false;
        stroke.points.emplace_back(static_cast<int>(p.x), static_cast<int>(p.y));
    }
    return true;
}

int shapeCode(const FitResult &fit)
{
    const std::vector<cv::Point> &v = fit.vertices;
    switch (fit.shapeClass) {
    case ShapeLine: return v.size() == 2 ? RecognizeLine : RecognizeNone;
    case ShapeArrow: return v.size() == 2 ? RecognizeArrow : RecognizeNone;
    case ShapeAngle: return v.size() == 3 ? RecognizeOpenPolyline : RecognizeNone;
    case ShapeTriangle: return v.size() == 3 ? RecognizeClosedPolygon : RecognizeNone;
    case ShapeAxisRectangle: return isBox(v) ? RecognizeRectangle : RecognizeNone;
    case ShapeRotatedRectangle:
    case ShapeQuadrilateral: return v.size() == 4 ? RecognizeClosedPolygon : RecognizeNone;
    case ShapeCircle:
    case ShapeEllipse: return isBox(v) ? RecognizeEllipse : RecognizeNone;
    default: return RecognizeNone;
    }
}

RecognizerEngine::RecognizerEngine()
    : d(std::make_unique<Private>())
{
}

RecognizerEngine::~RecognizerEngine() = default;

StrokeGeometry *RecognizerEngine::geometry() const
{
    return d->geometry.get();
}

ShapeClassifier *RecognizerEngine::classifier() const
{
    return d->classifier.get();
}

bool RecognizerEngine::init(const std::string &modelFolder)
{
    if (!d->classifier)
        return false;
    return d->classifier->load(modelFolder);
}

void RecognizerEngine::release()
{
    d->geometry.reset();
    d->classifier.reset();
}

// Needs both parts present, which recognize() checks first. preClassify() must come first because
// it draws the image and finds the corners that the later steps read.
FitResult RecognizerEngine::classify(const IntStroke &stroke)
{
    StrokeGeometry &geometry = *d->geometry;
    int shapeClass = geometry.preClassify(stroke);
    if (shapeClass == ShapeUndecided) {
        shapeClass = d->classifier->classify(geometry.image(), ModelThreshold);
        // The model has one class for round shapes, so the side ratio splits it: sides of 90 and
        // 100 give 0.9, a circle, while 70 and 100 give 0.7, an ellipse.
        if (shapeClass == ShapeCircle)
            shapeClass = geometry.sideRatio() > 0.8 ? ShapeCircle : ShapeEllipse;
    }
    if (shapeClass == ShapeRotatedRectangle)
        shapeClass = geometry.classifyQuadrilateral();
    FitResult result;
    geometry.fit(shapeClass, result);
    return result;
}

bool RecognizerEngine::recognize(const RecognizeInput &input, RecognizeOutput &output)
{
    // False means a released engine. A refused or unrecognised stroke still returns true, with
    // RecognizeNone as its code.
    if (!d->geometry || !d->classifier)
        return false;
    int code = RecognizeNone;
    FitResult fit;
    try {
        IntStroke stroke;
        if (toIntStroke(input, stroke)) {
            fit = classify(stroke);
            code = shapeCode(fit);
        }
    } catch (...) {
        // Nothing may leave the plug-in: a failed fit is just no shape.
        code = RecognizeNone;
    }
    output.code = code;
    if (code != RecognizeNone) {
        // Vertices are appended, so whatever the caller already had in the list stays in front.
        output.vertices.reserve(output.vertices.size() + fit.vertices.size());
        for (const cv::Point &p : fit.vertices)
            output.vertices.push_back({static_cast<double>(p.x), static_cast<double>(p.y)});
    }
    return true;
}

} // namespace Plugin
} // namespace OV
