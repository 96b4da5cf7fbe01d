/*
 * Loads a model in two entry points that meet in one path: fromFile reads the whole file into
 * memory and hands the bytes to fromBytes, which verifies the flat buffer, takes the root pointer
 * and runs check over the tables. The order matters, since check follows offsets that are only
 * known to be readable after the verifier has passed. Each failure stores its reason through
 * refuse and yields null, so a caller gets either a fully checked model or none.
 */
#include "recognizer/lite/litemodel.h"

#include "recognizer/lite/model_generated.h"

#include <fstream>
#include <limits>

namespace OV {
namespace Plugin {
namespace Lite {

namespace {

// Capping the product at 2147483647 keeps element counts within a 32-bit int and leaves room in 64
// bits for the next multiplication.
constexpr uint64_t MaxElements = std::numeric_limits<int32_t>::max();

bool indexInRange(int index, size_t count, bool optional)
{
    // -1 marks an omitted tensor, which is acceptable only where the caller says so.
    if (index == -1)
        return optional;
    return index >= 0 && static_cast<size_t>(index) < count;
}

bool checkIndexList(const flatbuffers::Vector<int32_t> *list, size_t count, bool optional)
{
    // An absent list counts as an empty one.
    if (!list)
        return true;
    for (int32_t index : *list) {
        if (!indexInRange(index, count, optional))
            return false;
    }
    return true;
}

} // namespace

bool toElementType(Format::TensorType type, ElementType *out)
{
    switch (type) {
    case Format::TensorType::FLOAT32: *out = ElementType::Float32; return true;
    case Format::TensorType::INT32: *out = ElementType::Int32; return true;
    case Format::TensorType::UINT8: *out = ElementType::UInt8; return true;
    case Format::TensorType::INT8: *out = ElementType::Int8; return true;
    default: return false;
    }
}

size_t elementSize(ElementType type)
{
    switch (type) {
    case ElementType::Float32:
    case ElementType::Int32:
        return 4;
    case ElementType::UInt8:
    case ElementType::Int8:
        return 1;
    }
    // Reached only by a value outside the enumerators.
    return 0;
}

std::unique_ptr<Model> Model::fromFile(const std::string &path, std::string *error)
{
    // Opening at the end lets tellg report the size; the seek back to 0 must come before the read.
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file) {
        refuse(error, "cannot open the file");
        return nullptr;
    }
    const std::streamoff size = file.tellg();
    // A failed tellg gives -1, so this test catches it together with the empty file.
    if (size <= 0 || static_cast<uint64_t>(size) > MaxFileBytes) {
        refuse(error, "file size out of range");
        return nullptr;
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    file.seekg(0);
    if (!file.read(reinterpret_cast<char *>(bytes.data()), size)) {
        refuse(error, "cannot read the file");
        return nullptr;
    }
    return fromBytes(std::move(bytes), error);
}

std::unique_ptr<Model> Model::fromBytes(std::vector<uint8_t> bytes, std::string *error)
{
    // Repeated here because callers can enter with bytes that did not come through fromFile.
    if (bytes.size() > MaxFileBytes) {
        refuse(error, "file size out of range");
        return nullptr;
    }
    std::unique_ptr<Model> model(new Model);
    // The bytes move to their final owner before anything points into them. The root is a pointer
    // into this vector, so m_bytes must not change while the model lives.
    model->m_bytes = std::move(bytes);
    flatbuffers::Verifier verifier(model->m_bytes.data(), model->m_bytes.size());
    if (!Format::VerifyModelBuffer(verifier)) {
        refuse(error, "not a valid model file");
        return nullptr;
    }
    model->m_root = Format::GetModel(model->m_bytes.data());
    if (!model->check(error))
        return nullptr;
    return model;
}

// The verifier proves only that the tables can be read; this proves that what they say
// about each other holds.
bool Model::check(std::string *error) const
{
    const auto *codes = m_root->operator_codes();
    const auto *buffers = m_root->buffers();
    const auto *subgraphs = m_root->subgraphs();
    const size_t codeCount = codes ? codes->size() : 0;
    const size_t bufferCount = buffers ? buffers->size() : 0;
    if (!subgraphs || subgraphs->size() == 0)
        return refuse(error, "no subgraph");

    // The size test further down looks only at data stored inline, so buffers that place it
    // elsewhere are turned away first.
    if (buffers) {
        for (const auto *buffer : *buffers) {
            if (buffer && (buffer->offset() != 0 || buffer->size() != 0))
                return refuse(error, "buffer data outside the flat buffer is not supported");
        }
    }

    for (const auto *subgraph : *subgraphs) {
        if (!subgraph)
            return refuse(error, "empty subgraph entry");
        const auto *tensors = subgraph->tensors();
        const size_t tensorCount = tensors ? tensors->size() : 0;
        if (tensors) {
            for (const auto *tensor : *tensors) {
                if (!tensor)
                    return refuse(error, "empty tensor entry");
                ElementType type;
                if (!toElementType(tensor->type(), &type))
                    return refuse(error, "unsupported tensor type");
                // A missing shape leaves the product at 1, as for a scalar.
                uint64_t elements = 1;
                if (const auto *shape = tensor->shape()) {
                    if (shape->size() > static_cast<uint32_t>(MaxRank))
                        return refuse(error, "tensor rank too large");
                    for (int32_t dim : *shape) {
                        if (dim < 0)
                            return refuse(error, "negative tensor dimension");
                        // Both factors are below 2^31, so the product cannot overflow 64 bits
                        // before the test. The running product is tested, so {65536, 65536, 0} is
                        // refused although its total is 0.
                        elements *= static_cast<uint64_t>(dim);
                        if (elements > MaxElements)
                            return refuse(error, "tensor too large");
                    }
                }
                // A file with no buffers passes if its tensors name buffer 0; they then simply
                // have no data.
                if (tensor->buffer() >= bufferCount && !(tensor->buffer() == 0 && bufferCount == 0))
                    return refuse(error, "buffer index out of range");
                const auto *buffer = bufferCount ? buffers->Get(tensor->buffer()) : nullptr;
                const auto *data = buffer ? buffer->data() : nullptr;
                // Absent or empty data is accepted, as the tensor has no constant content.
                // Otherwise the size must match exactly: a Float32 tensor of shape {2, 3} needs 6
                // * 4 = 24 bytes.
                if (data && data->size() != 0
                    && static_cast<uint64_t>(data->size()) != elements * elementSize(type)) {
                    return refuse(error, "buffer size does not match the tensor's shape and type");
                }
                if (const auto *q = tensor->quantization()) {
                    const size_t scales = q->scale() ? q->scale()->size() : 0;
                    const size_t zeros = q->zero_point() ? q->zero_point()->size() : 0;
                    // Zero points may be left out, but if present they pair with the scales: 3
                    // scales with none pass, 3 scales with 1 do not.
                    if (zeros != 0 && zeros != scales)
                        return refuse(error, "quantisation scale and zero point disagree");
                }
            }
        }
        if (!checkIndexList(subgraph->inputs(), tensorCount, false)
            || !checkIndexList(subgraph->outputs(), tensorCount, false)) {
            return refuse(error, "graph input or output out of range");
        }
        if (const auto *operators = subgraph->operators()) {
            for (const auto *op : *operators) {
                if (!op)
                    return refuse(error, "empty operator entry");
                if (op->opcode_index() >= codeCount)
                    return refuse(error, "operator code index out of range");
                // Only operator inputs may hold -1; an output must name a real tensor.
                if (!checkIndexList(op->inputs(), tensorCount, true)
                    || !checkIndexList(op->outputs(), tensorCount, false)) {
                    return refuse(error, "operator tensor index out of range");
                }
            }
        }
    }
    return true;
}

} // namespace Lite
} // namespace Plugin
} // namespace OV
