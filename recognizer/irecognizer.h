#pragma once

// The shape recognizer's interface, shared by the plug-in and the program that loads it.
// Both sides pass these records by reference across the library boundary, so they must be
// built against the same standard library.

#include <string>
#include <vector>

namespace OV {
namespace Plugin {

struct RecognizePoint
{
    double x = 0.0;
    double y = 0.0;
};

struct RecognizeInput
{
    double width = 0.0;                  // bounding box of the stroke
    double height = 0.0;
    std::vector<RecognizePoint> points;  // drawing order, relative to the box's top-left corner
};

// Shape codes written to RecognizeOutput::code.
enum RecognizeCode : int {
    RecognizeNone = -1,
    RecognizeLine = 1,           // start, end
    RecognizeArrow = 2,          // tail, tip
    RecognizeEllipse = 3,        // top-left, bottom-right of its box
    RecognizeRectangle = 4,      // top-left, bottom-right
    RecognizeClosedPolygon = 51, // 3 or 4 vertices along the outline
    RecognizeOpenPolyline = 52   // start, corner, end
};

struct RecognizeOutput
{
    int code = RecognizeNone;              // the caller presets -1
    std::vector<RecognizePoint> vertices;  // the caller passes it empty
};

struct IRecognizer
{
    // Loads "<modelFolder>/shape.tflite"; false when the model is not usable.
    virtual bool init(const std::string &modelFolder) = 0;
    // Frees the analysis objects and the model; afterwards init and recognize return false.
    virtual void release() = 0;
    // False only after release(); otherwise true, also when nothing was recognised.
    virtual bool recognize(const RecognizeInput &input, RecognizeOutput &output) = 0;
    virtual ~IRecognizer() = default;
};

} // namespace Plugin
} // namespace OV

extern "C" {
// Exported by OVRecognizerPlugin. The object lives in the plug-in's heap: free it only
// through destroyRecognizer (null is ignored).
typedef OV::Plugin::IRecognizer *(*CreateRecognizerFunction)();
typedef void (*DestroyRecognizerFunction)(OV::Plugin::IRecognizer *recognizer);
}
