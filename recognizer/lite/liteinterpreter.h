#pragma once

// A small interpreter for the operators the shape model uses: CONV_2D, MAX_POOL_2D,
// FULLY_CONNECTED, RESHAPE, SOFTMAX and DEQUANTIZE on float32 tensors in NHWC order,
// with the fused activations NONE, RELU and RELU6. Anything else fails at creation.

#include "recognizer/lite/litemodel.h"

namespace OV {
namespace Plugin {
namespace Lite {

struct Tensor
{
    ElementType type = ElementType::Float32;
    std::vector<int> shape;
    size_t elementCount = 0;
    size_t byteSize = 0;
    float scale = 0.0f;      // per-tensor quantisation, read by DEQUANTIZE
    int64_t zeroPoint = 0;
    bool constant = false;   // filled from the model's buffer
    uint8_t *data = nullptr; // null until allocateTensors()

    template<typename T> T *dataAs() { return reinterpret_cast<T *>(data); }
    template<typename T> const T *dataAs() const { return reinterpret_cast<const T *>(data); }
};

class Interpreter final
{
public:
    // Upper bound of the memory that all tensors of one model may take together.
    static constexpr size_t MaxTensorBytes = 64u * 1024u * 1024u;

    // Null with a reason in *error for an unknown operator, a wrong option table or an
    // unsupported activation or type. The model must outlive the interpreter.
    static std::unique_ptr<Interpreter> create(const Model &model, std::string *error);

    // 0 on success; fails when shapes do not fit together or exceed the memory cap.
    int allocateTensors(std::string *error = nullptr);
    // 0 on success; fails when the tensors were not allocated.
    int invoke();

    const std::vector<int> &inputs() const { return m_inputs; }
    const std::vector<int> &outputs() const { return m_outputs; }
    size_t tensorCount() const { return m_tensors.size(); }
    // Null for an index outside the tensors.
    Tensor *tensor(int index);

    // Accepted for the callers' sake; this interpreter always runs plain code on one thread.
    void useNNAPI(bool) {}
    void setAllowFp16PrecisionForFp32(bool) {}
    void setNumThreads(int) {}

    ~Interpreter();
    Interpreter(const Interpreter &) = delete;
    Interpreter &operator=(const Interpreter &) = delete;

    struct Node;

private:
    Interpreter();
    bool addNode(const Format::Model &root, const Format::Operator &op, std::string *error);

    std::vector<Tensor> m_tensors;
    std::vector<const uint8_t *> m_constantData; // per tensor, into the model
    std::vector<int> m_inputs;
    std::vector<int> m_outputs;
    std::vector<Node> m_nodes;
    std::unique_ptr<float[]> m_arena; // float storage keeps every tensor 4-byte aligned
    bool m_allocated = false;
};

} // namespace Lite
} // namespace Plugin
} // namespace OV
