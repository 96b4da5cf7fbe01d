#pragma once

// Small model files built in the test, for the classifier's and the interpreter's branches.

#include "recognizer/lite/model_generated.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace OV {
namespace Test {

namespace Format = Plugin::Lite::Format;

struct TinyTensor
{
    TinyTensor(std::vector<int> shape_, Format::TensorType type_ = Format::TensorType::FLOAT32,
               std::vector<uint8_t> data_ = {})
        : shape(std::move(shape_)), type(type_), data(std::move(data_))
    {
    }

    std::vector<int> shape;
    Format::TensorType type = Format::TensorType::FLOAT32;
    std::vector<uint8_t> data; // empty: not a constant
    bool quantised = false;
    float scale = 1.0f;
    int64_t zeroPoint = 0;
    int buffer = -1;           // -1: a buffer of its own (or the empty one)
};

struct TinyOp
{
    int code = 0;
    std::vector<int> inputs;
    std::vector<int> outputs;
    Format::BuiltinOptions optionsType = Format::BuiltinOptions::NONE;
    std::function<flatbuffers::Offset<void>(flatbuffers::FlatBufferBuilder &)> options;
    int opcodeIndex = -1;      // -1: the code's own entry
};

struct TinyModel
{
    std::vector<TinyTensor> tensors;
    std::vector<TinyOp> ops;
    std::vector<int> inputs;
    std::vector<int> outputs;

    int addTensor(TinyTensor tensor);
    std::vector<uint8_t> build() const;
    // Writes <folder>/shape.tflite.
    bool write(const QString &folder) const;
};

std::vector<uint8_t> floatBytes(const std::vector<float> &values);

// Option tables of the operators.
flatbuffers::Offset<void> reshapeTo(flatbuffers::FlatBufferBuilder &b, const std::vector<int> &shape);
TinyOp fullyConnected(int input, int weights, int bias, int output,
                      Format::ActivationFunctionType activation = Format::ActivationFunctionType::NONE);

// [1, 32, 32, 3] float32 -> RESHAPE -> FULLY_CONNECTED with zero weights whose bias is `scores`.
TinyModel scoresModel(const std::vector<float> &scores);
// [1, H, W, 3] input of the given type -> RESHAPE [1, H*W*3] (-> DEQUANTIZE for 8 bits): the
// output repeats what the classifier put into the input.
TinyModel echoModel(Format::TensorType inputType, int size = 32);

} // namespace Test
} // namespace OV
