#pragma once

// Runs the stroke image through the shape model and turns its scores into a class number.
// Diagnostics go to standard output, as the program that loads the plug-in expects.

#include <opencv2/core.hpp>

#include <memory>
#include <string>

namespace OV {
namespace Plugin {

namespace Lite {
class Model;
class Interpreter;
struct Tensor;
} // namespace Lite

class ShapeClassifier final
{
public:
    explicit ShapeClassifier(int threadCount = 1);
    ~ShapeClassifier();

    // Loads "<folder>/shape.tflite"; a failed load leaves the classifier unloaded.
    bool load(const std::string &folder);
    // 3, 4, 5, 7, 9, 10, 11 or 12: the first model index whose score exceeds the threshold.
    int classify(const cv::Mat &image, float threshold);
    void fillInput(const cv::Mat &image);
    // Null when the output is not float32 (or there is none).
    const float *outputScores();

    bool isLoaded() const { return m_loaded; }
    Lite::Tensor *inputTensor() const { return m_input; }
    Lite::Tensor *outputTensor() const { return m_output; }

    ShapeClassifier(const ShapeClassifier &) = delete;
    ShapeClassifier &operator=(const ShapeClassifier &) = delete;

private:
    void unload();

    std::unique_ptr<Lite::Model> m_model;
    std::unique_ptr<Lite::Interpreter> m_interpreter;
    Lite::Tensor *m_input = nullptr;
    Lite::Tensor *m_output = nullptr;
    int m_threadCount;
    bool m_loaded = false;
};

} // namespace Plugin
} // namespace OV
