/*
 * Turns a plain description of tensors and operators into the bytes of a TensorFlow Lite model
 * file. Tensors are added first, and the index each one gets is how operators and graph inputs and
 * outputs refer to it. build() then serialises everything into one subgraph, and write() stores
 * the result where the classifier looks for it. The descriptions are not validated on the way, so
 * tests can also produce broken models on purpose.
 */
#include "tests/recognizer/tinymodel.h"

#include <QFile>

#include <cstring>

namespace OV {
namespace Test {

// The returned index stays valid because tensors are only appended; replacing an entry in place
// keeps it too.
int TinyModel::addTensor(TinyTensor tensor)
{
    tensors.push_back(std::move(tensor));
    return static_cast<int>(tensors.size()) - 1;
}

std::vector<uint8_t> floatBytes(const std::vector<float> &values)
{
    std::vector<uint8_t> bytes(values.size() * sizeof(float));
    std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}

// FlatBuffers does not allow a table to be started inside another, so children are created first
// and their offsets are passed upwards: buffers, tensors, operators, operator codes, subgraph,
// model.
std::vector<uint8_t> TinyModel::build() const
{
    flatbuffers::FlatBufferBuilder b;
    // Entry 0 is the empty buffer. Tensors without data refer to it, which marks them as not
    // constant.
    std::vector<flatbuffers::Offset<Format::Buffer>> buffers{Format::CreateBuffer(b)};
    std::vector<flatbuffers::Offset<Format::Tensor>> tensorOffsets;
    for (const TinyTensor &t : tensors) {
        uint32_t buffer = 0;
        // An explicit index is written as it stands, even out of range, and the tensor's own data
        // is then left out of the file.
        if (t.buffer >= 0) {
            buffer = static_cast<uint32_t>(t.buffer);
        } else if (!t.data.empty()) {
            // Must directly precede CreateVector: it aligns the vector's bytes to 16 within the
            // file, so floats can be read in place.
            b.ForceVectorAlignment(t.data.size(), 1, 16);
            buffers.push_back(Format::CreateBuffer(b, b.CreateVector(t.data)));
            buffer = static_cast<uint32_t>(buffers.size() - 1);
        }
        flatbuffers::Offset<Format::QuantizationParameters> quantisation;
        if (t.quantised) {
            // One scale and one zero point, which apply to the whole tensor. The two zeros leave
            // out the optional min and max.
            quantisation = Format::CreateQuantizationParameters(b, 0, 0, b.CreateVector(std::vector<float>{t.scale}),
                                                                b.CreateVector(std::vector<int64_t>{t.zeroPoint}));
        }
        tensorOffsets.push_back(Format::CreateTensor(b, b.CreateVector(t.shape), t.type, buffer, b.CreateString("t"),
                                                     quantisation));
    }
    std::vector<int> codes;
    std::vector<flatbuffers::Offset<Format::Operator>> opOffsets;
    for (const TinyOp &op : ops) {
        int index = op.opcodeIndex;
        // Equal codes share an entry: RESHAPE, FULLY_CONNECTED, RESHAPE get the indices 0, 1, 0.
        // With an explicit opcodeIndex the code is not entered in the list at all.
        if (index < 0) {
            auto found = std::find(codes.begin(), codes.end(), op.code);
            // For a new code this is the list's current size, which is the position the push_back
            // below gives it.
            index = static_cast<int>(found - codes.begin());
            if (found == codes.end())
                codes.push_back(op.code);
        }
        flatbuffers::Offset<void> options = op.options ? op.options(b) : flatbuffers::Offset<void>();
        opOffsets.push_back(Format::CreateOperator(b, static_cast<uint32_t>(index), b.CreateVector(op.inputs),
                                                   b.CreateVector(op.outputs), op.optionsType, options));
    }
    std::vector<flatbuffers::Offset<Format::OperatorCode>> codeOffsets;
    for (int code : codes) {
        // The older one-byte field cannot hold codes above 127, so it is capped there and the full
        // code goes into the wider field: 200 is written as 127 and 200.
        codeOffsets.push_back(Format::CreateOperatorCode(b, static_cast<int8_t>(std::min(code, 127)), 0, 1,
                                                         static_cast<Format::BuiltinOperator>(code)));
    }
    auto subgraph = Format::CreateSubGraph(b, b.CreateVector(tensorOffsets), b.CreateVector(inputs),
                                           b.CreateVector(outputs), b.CreateVector(opOffsets), b.CreateString("main"));
    auto model = Format::CreateModel(b, 3, b.CreateVector(codeOffsets), b.CreateVector(std::vector<decltype(subgraph)>{subgraph}),
                                     b.CreateString("test"), b.CreateVector(buffers));
    // Finishes the buffer with the format's file identifier, which follows the four-byte root
    // offset.
    Format::FinishModelBuffer(b, model);
    // Copied out, because the builder owns its memory and frees it on return.
    return std::vector<uint8_t>(b.GetBufferPointer(), b.GetBufferPointer() + b.GetSize());
}

// False when the file cannot be opened or fewer bytes than intended were written. An existing file
// is replaced.
bool TinyModel::write(const QString &folder) const
{
    const std::vector<uint8_t> bytes = build();
    QFile file(folder + QStringLiteral("/shape.tflite"));
    return file.open(QIODevice::WriteOnly)
        && file.write(reinterpret_cast<const char *>(bytes.data()), static_cast<qint64>(bytes.size()))
        == static_cast<qint64>(bytes.size());
}

flatbuffers::Offset<void> reshapeTo(flatbuffers::FlatBufferBuilder &b, const std::vector<int> &shape)
{
    // Union() drops the table's type, so the operator's optionsType has to name it.
    return Format::CreateReshapeOptions(b, b.CreateVector(shape)).Union();
}

TinyOp fullyConnected(int input, int weights, int bias, int output, Format::ActivationFunctionType activation)
{
    TinyOp op;
    op.code = static_cast<int>(Format::BuiltinOperator::FULLY_CONNECTED);
    op.inputs = {input, weights, bias};
    op.outputs = {output};
    op.optionsType = Format::BuiltinOptions::FullyConnectedOptions;
    // Runs later, inside build(), so the activation is captured by value; a reference to the
    // parameter would dangle by then.
    op.options = [activation](flatbuffers::FlatBufferBuilder &b) {
        return Format::CreateFullyConnectedOptions(b, activation).Union();
    };
    return op;
}

// The weights are zero, so the image has no influence and the output equals the bias, that is, the
// scores. Tensor indices are fixed by the order of the calls: input 0, flat 1, weights 2, bias 3,
// output 4. Tests that damage this model address tensors by these numbers.
TinyModel scoresModel(const std::vector<float> &scores)
{
    TinyModel m;
    const int k = static_cast<int>(scores.size());
    const int input = m.addTensor({{1, 32, 32, 3}});
    const int flat = m.addTensor({{1, 3072}});
    // 3072 is 32 * 32 * 3, one weight for each input value and score.
    const int weights = m.addTensor({{k, 3072}, Format::TensorType::FLOAT32,
                                     floatBytes(std::vector<float>(static_cast<size_t>(k) * 3072, 0.0f))});
    const int bias = m.addTensor({{k}, Format::TensorType::FLOAT32, floatBytes(scores)});
    const int output = m.addTensor({{1, k}});
    TinyOp reshape;
    reshape.code = static_cast<int>(Format::BuiltinOperator::RESHAPE);
    reshape.inputs = {input};
    reshape.outputs = {flat};
    reshape.optionsType = Format::BuiltinOptions::ReshapeOptions;
    reshape.options = [](flatbuffers::FlatBufferBuilder &b) { return reshapeTo(b, {1, 3072}); };
    m.ops = {reshape, fullyConnected(flat, weights, bias, output)};
    m.inputs = {input};
    m.outputs = {output};
    return m;
}

TinyModel echoModel(Format::TensorType inputType, int size)
{
    TinyModel m;
    const int elements = size * size * 3;
    TinyTensor in{{1, size, size, 3}, inputType};
    // With the default scale 1 and zero point 0, dequantising returns the stored number unchanged,
    // so a byte of 1 comes out as 1.0.
    in.quantised = inputType != Format::TensorType::FLOAT32;
    const int input = m.addTensor(in);
    const int flat = m.addTensor({{1, elements}, inputType});
    TinyOp reshape;
    reshape.code = static_cast<int>(Format::BuiltinOperator::RESHAPE);
    reshape.inputs = {input};
    reshape.outputs = {flat};
    reshape.optionsType = Format::BuiltinOptions::ReshapeOptions;
    reshape.options = [elements](flatbuffers::FlatBufferBuilder &b) { return reshapeTo(b, {1, elements}); };
    m.ops = {reshape};
    int output = flat;
    if (inputType == Format::TensorType::UINT8 || inputType == Format::TensorType::INT8) {
        TinyTensor quantised{{1, elements}, inputType};
        quantised.quantised = true;
        // Gives the intermediate tensor its quantisation as well, as DEQUANTIZE reads from it. It
        // is replaced in place, so the index flat used by the reshape still holds.
        m.tensors[static_cast<size_t>(flat)] = quantised;
        output = m.addTensor({{1, elements}});
        TinyOp dequantize;
        dequantize.code = static_cast<int>(Format::BuiltinOperator::DEQUANTIZE);
        dequantize.inputs = {flat};
        dequantize.outputs = {output};
        m.ops.push_back(dequantize);
    }
    m.inputs = {input};
    // For float input this is the reshaped tensor itself, for 8-bit input the float tensor behind
    // DEQUANTIZE.
    m.outputs = {output};
    return m;
}

} // namespace Test
} // namespace OV
