/*
 * Loads a shape model and scores stroke images with it. A successful load() keeps the model, its
 * interpreter and pointers to the input and output tensors; classify() then resizes the image to
 * the input's size, copies it in, runs the model and maps the first score above the threshold to a
 * class number. Failures are printed, and during classification they come back as ShapeUndecided,
 * so a caller needs no separate error path.
 */
#include "recognizer/shapeclassifier.h"

#include "recognizer/lite/liteinterpreter.h"
#include "recognizer/strokegeometry.h"

#include <opencv2/imgproc.hpp>

#include <cstring>
#include <iostream>

namespace OV {
namespace Plugin {

namespace {

// Flushed at once because some of the messages carry no line end.
void say(const char *text)
{
    std::cout << text << std::flush;
}

// The reason behind a refused model, for whoever reads the error stream.
void explain(const std::string &reason)
{
    if (!reason.empty())
        std::cerr << "shape model: " << reason << std::endl;
}

bool fitsImageContract(const Lite::Tensor &tensor)
{
    return tensor.shape.size() == 4 && tensor.shape[0] >= 1 && tensor.shape[1] >= 1 && tensor.shape[2] >= 1 && tensor.shape[3] == 3;
}

} // namespace

// The count is just stored here; load() hands it to the interpreter it creates.
ShapeClassifier::ShapeClassifier(int threadCount)
    : m_threadCount(threadCount)
{
}

// Defined in this file because the header merely forward-declares the model and interpreter, and
// deleting them needs their full types.
ShapeClassifier::~ShapeClassifier()
{
    unload();
}

// The tensor pointers were obtained from the interpreter, so they are cleared before it is
// destroyed. Repeated calls do no harm.
void ShapeClassifier::unload()
{
    m_input = nullptr;
    m_output = nullptr;
    m_loaded = false;
    m_interpreter.reset(); // the interpreter reads the model: it goes first
    m_model.reset();
}

bool ShapeClassifier::load(const std::string &folder)
{
    const std::string path = folder + "/shape.tflite";
    // The old model goes before the new one is read, so a failed reload does not fall back to it.
    unload();

    std::string reason;
    m_model = Lite::Model::fromFile(path, &reason);
    if (!m_model) {
        explain(reason);
        say(("Failed to load model: " + path).c_str());
        unload();
        return false;
    }
    m_interpreter = Lite::Interpreter::create(*m_model, &reason);
    if (!m_interpreter) {
        explain(reason);
        say("Failed to create interpreter!");
        unload();
        return false;
    }
    if (m_interpreter->allocateTensors(&reason) != 0) {
        explain(reason);
        say("Failed to allocate tensors!");
        unload();
        return false;
    }
    m_interpreter->useNNAPI(true);
    m_interpreter->setAllowFp16PrecisionForFp32(true);
    m_interpreter->setNumThreads(m_threadCount);

    if (m_interpreter->inputs().size() != 1) {
        say("Graph needs to have 1 and only 1 input!");
        unload();
        return false;
    }
    m_input = m_interpreter->tensor(m_interpreter->inputs().front());
    // A model without outputs still loads; outputScores() then returns null and classify() gives
    // ShapeUndecided.
    m_output = m_interpreter->outputs().empty() ? nullptr : m_interpreter->tensor(m_interpreter->outputs().front());
    m_loaded = true;
    return true;
}

int ShapeClassifier::classify(const cv::Mat &image, float threshold)
{
    if (!m_loaded) {
        say("retinaface detector model uninitialized.\n");
        return ShapeUndecided;
    }
    if (!image.data || image.empty()) {
        say("input empty.\n");
        return ShapeUndecided;
    }
    // The image is resized to the input's own size: only a [1, H, W, 3] input can take it.
    if (!m_input || !fitsImageContract(*m_input) || image.type() != CV_8UC3) {
        say("Should not reach here!\n");
        return ShapeUndecided;
    }
    // Copying a Mat shares its pixels, so the clone keeps the steps below from altering the
    // caller's image.
    cv::Mat input = image.clone();
    // cv::Size takes the width first, hence shape[2] before shape[1].
    cv::resize(input, input, cv::Size(m_input->shape[2], m_input->shape[1]), 0, 0, cv::INTER_LINEAR);
    cv::cvtColor(input, input, cv::COLOR_BGR2RGB);
    // In the image's own 8-bit type, so every value rounds to 0 or 1.
    input = input / 255.0;
    // The pixels are now 0 or 1: 127 has become 0 and 128 has become 1.
    fillInput(input);

    if (m_interpreter->invoke() != 0) {
        say("invoke error!\n");
        return ShapeUndecided;
    }
    const float *scores = outputScores();
    if (!scores)
        return ShapeUndecided;
    // The second dimension is the number of scores. An output with fewer dimensions gives 0, which
    // skips the loop.
    const size_t k = m_output->shape.size() >= 2 ? static_cast<size_t>(m_output->shape[1]) : 0;
    // Indexed by the model's output position, so the order must match the model: position 3 means
    // ShapeCircle.
    static const int classes[] = {ShapeTriangle, ShapeAxisRectangle, ShapeRotatedRectangle, ShapeCircle,
                                  ShapeModelOther1, ShapeModelOther2, ShapeModelOther3};
    // The first passing score wins, not the highest: 0.1, 0.6, 0.9 with a threshold of 0.5 gives
    // position 1, ShapeAxisRectangle. Positions past the table give ShapeUndecided.
    for (size_t i = 0; i < k; ++i) {
        if (scores[i] > threshold)
            return i < sizeof classes / sizeof classes[0] ? classes[i] : ShapeUndecided;
    }
    return ShapeUndecided;
}

void ShapeClassifier::fillInput(const cv::Mat &image)
{
    if (!m_input || !m_input->data || !fitsImageContract(*m_input) || image.type() != CV_8UC3
        || image.rows < m_input->shape[1] || image.cols < m_input->shape[2]
        || (m_input->type != Lite::ElementType::Float32 && m_input->type != Lite::ElementType::UInt8)) {
        say("Should not reach here!\n");
        return;
    }
    const int rows = m_input->shape[1];
    // Counts bytes in the source row and also elements in the target row: a width of 32 gives 96,
    // so row 2 starts at element 192 for either tensor type.
    const size_t rowBytes = static_cast<size_t>(m_input->shape[2]) * 3;
    for (int row = 0; row < rows; ++row) {
        // Uses the Mat's own row step, since its rows may be padded or belong to a wider image.
        const uint8_t *source = image.data + image.step[0] * static_cast<size_t>(row);
        if (m_input->type == Lite::ElementType::Float32) {
            float *target = m_input->dataAs<float>() + rowBytes * static_cast<size_t>(row);
            for (size_t i = 0; i < rowBytes; ++i)
                target[i] = source[i];
        } else {
            std::memcpy(m_input->data + rowBytes * static_cast<size_t>(row), source, rowBytes);
        }
    }
}

const float *ShapeClassifier::outputScores()
{
    if (!m_output || !m_output->data || m_output->type != Lite::ElementType::Float32) {
        say("Should not reach here!\n");
        return nullptr;
    }
    return m_output->dataAs<float>();
}

} // namespace Plugin
} // namespace OV
