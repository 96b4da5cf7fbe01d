#pragma once

#include "recognizer/irecognizer.h"
#include "recognizer/strokegeometry.h"

#include <memory>

namespace OV {
namespace Plugin {

class ShapeClassifier;

class RecognizerEngine final : public IRecognizer
{
public:
    // Strokes with more points are refused rather than drawn.
    static constexpr size_t MaxPoints = 100000;
    // Coordinates and sizes beyond this are refused: the geometry works in 32-bit integers
    // and float fits, which hold such values exactly.
    static constexpr double MaxCoordinate = 16777216.0;

    RecognizerEngine();
    ~RecognizerEngine() override;

    bool init(const std::string &modelFolder) override;
    void release() override;
    bool recognize(const RecognizeInput &input, RecognizeOutput &output) override;

    // A class and its vertices for an integer stroke; the geometry keeps its working state.
    FitResult classify(const IntStroke &stroke);

    // Both null after release().
    StrokeGeometry *geometry() const;
    ShapeClassifier *classifier() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// Turns a double stroke into the integer stroke; false for input the geometry cannot take.
bool toIntStroke(const RecognizeInput &input, IntStroke &stroke);
// The shape code for a fitted class, -1 when the vertices do not make that shape.
int shapeCode(const FitResult &fit);

} // namespace Plugin
} // namespace OV
