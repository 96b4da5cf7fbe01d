/*
 * Runs a small TensorFlow Lite graph on the CPU. create turns the model's first subgraph into
 * tensor records and nodes and refuses operators it cannot compute; allocateTensors derives the
 * output shapes, places the tensors in one arena and prepares the convolution filters; invoke then
 * runs the nodes in file order, each reading and writing arena memory. The calls must come in that
 * order, and invoke returns 1 until an allocation has succeeded. Constant data is referenced
 * inside the model's bytes until allocateTensors copies it, so the model must live at least that
 * long.
 */
#include "recognizer/lite/liteinterpreter.h"

#include "recognizer/lite/model_generated.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace OV {
namespace Plugin {
namespace Lite {

// Named, not anonymous: Interpreter::Node holds them.
namespace kernel {
enum class OpKind { Conv2D, MaxPool2D, FullyConnected, Reshape, Softmax, Dequantize };
enum class Activation { None, Relu, Relu6 };
} // namespace kernel
using kernel::Activation;
using kernel::OpKind;

namespace {

// Activations beyond these three return false, which makes addNode refuse the model instead of
// computing a wrong result.
bool toActivation(Format::ActivationFunctionType type, Activation *out)
{
    switch (type) {
    case Format::ActivationFunctionType::NONE: *out = Activation::None; return true;
    case Format::ActivationFunctionType::RELU: *out = Activation::Relu; return true;
    case Format::ActivationFunctionType::RELU6: *out = Activation::Relu6; return true;
    default: return false;
    }
}

inline float activate(float value, Activation activation)
{
    switch (activation) {
    case Activation::None: return value;
    case Activation::Relu: return std::max(value, 0.0f);
    case Activation::Relu6: return std::min(std::max(value, 0.0f), 6.0f);
    }
    return value;
}

// Output length and leading padding of one spatial axis; false when the window never fits.
bool windowAxis(int in, int filter, int stride, int dilation, bool same, int *out, int *padBefore)
{
    // Span of the dilated filter along the axis: 3 taps with dilation 2 cover (3 - 1) * 2 + 1 = 5
    // positions. Computed in 64 bits so that large values from the file do not overflow.
    const int64_t effective = static_cast<int64_t>(filter - 1) * dilation + 1;
    int64_t length;
    if (same) {
        // SAME rounds in / stride up. For in 28, filter 3, stride 2 the length is 14 and 13 * 2 +
        // 3 - 28 = 1 position of padding is needed; half of it, rounded down to 0, goes in front,
        // so an odd position falls behind the data.
        length = (static_cast<int64_t>(in) + stride - 1) / stride;
        const int64_t needed = (length - 1) * stride + effective - in;
        *padBefore = static_cast<int>(std::max<int64_t>(needed, 0) / 2);
    } else {
        if (in < effective)
            return false;
        // VALID counts only windows that lie fully inside: in 28, filter 3, stride 2 gives 25 / 2
        // + 1 = 13.
        length = (in - effective) / stride + 1;
        *padBefore = 0;
    }
    // An empty axis ends here under SAME, where its length comes out as 0.
    if (length <= 0 || length > std::numeric_limits<int32_t>::max())
        return false;
    *out = static_cast<int>(length);
    return true;
}

// An empty shape is a scalar and counts 1; a zero dimension makes the count 0. On failure the
// count is left untouched.
bool elementCount(const std::vector<int> &shape, size_t *count)
{
    uint64_t elements = 1;
    for (int dim : shape) {
        if (dim < 0)
            return false;
        elements *= static_cast<uint64_t>(dim);
        // Tested after every factor: both operands stay below 2^31, so the 64-bit product cannot
        // wrap before it is checked. The limit also lets counts be cast to int later.
        if (elements > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()))
            return false;
    }
    *count = static_cast<size_t>(elements);
    return true;
}

} // namespace

// One operator, reduced to what allocateTensors and invoke need. addNode fills it and checks it
// first, so both of them can index its inputs and outputs without further tests.
struct Interpreter::Node
{
    OpKind kind = OpKind::Reshape;
    std::vector<int> inputs;  // -1 marks an absent optional input
    std::vector<int> outputs;
    Activation activation = Activation::None;
    bool samePadding = false;
    int strideW = 1, strideH = 1;
    int dilationW = 1, dilationH = 1;
    // Window size of MAX_POOL_2D; a convolution takes its size from the shape of its filter tensor
    // instead.
    int filterW = 1, filterH = 1;
    // FULLY_CONNECTED: keep the leading dimensions of the input rather than flatten the output to
    // two.
    bool keepNumDims = false;
    float beta = 1.0f;
    std::vector<int> newShape; // RESHAPE: empty when the output's own shape applies
    // Kept apart from newShape because an empty new shape is itself a valid target, a scalar with
    // one element.
    bool hasNewShape = false;
    std::vector<float> filterByTap; // CONV_2D: the filter reordered for the kernel
};

// Defined here because the node container needs the complete Node type, which only this file has.
Interpreter::Interpreter() = default;
Interpreter::~Interpreter() = default;

// Looks a tensor up by its index in the model's tensor list; an index outside the list gives null.
// The record's data pointer is set by allocateTensors and replaced by the next allocation.
Tensor *Interpreter::tensor(int index)
{
    if (index < 0 || static_cast<size_t>(index) >= m_tensors.size())
        return nullptr;
    return &m_tensors[static_cast<size_t>(index)];
}

// Returns null with the reason in error as soon as one operator is refused, so a caller never
// holds a partly built graph. Shapes read here are those declared in the file; allocateTensors
// replaces them for operator outputs.
std::unique_ptr<Interpreter> Interpreter::create(const Model &model, std::string *error)
{
    const Format::Model *root = model.root();
    if (!root) {
        refuse(error, "no model");
        return nullptr;
    }
    // Further subgraphs are ignored. Get(0) needs the list to hold at least one.
    const auto *subgraph = root->subgraphs()->Get(0);
    const auto *buffers = root->buffers();
    std::unique_ptr<Interpreter> interpreter(new Interpreter);

    if (const auto *tensors = subgraph->tensors()) {
        for (const auto *source : *tensors) {
            Tensor tensor;
            toElementType(source->type(), &tensor.type); // the model check let only known types pass
            if (const auto *shape = source->shape())
                tensor.shape.assign(shape->begin(), shape->end());
            elementCount(tensor.shape, &tensor.elementCount);
            tensor.byteSize = tensor.elementCount * elementSize(tensor.type);
            const uint8_t *constant = nullptr;
            // A tensor with bytes in its buffer is a constant. One with an empty buffer is a graph
            // input or is computed by an operator.
            if (buffers && source->buffer() < buffers->size()) {
                const auto *data = buffers->Get(source->buffer())->data();
                if (data && data->size() != 0)
                    constant = data->data();
            }
            tensor.constant = constant != nullptr;
            // Only a single scale and zero point for the whole tensor are taken; per-channel lists
            // leave the defaults in place.
            if (const auto *q = source->quantization()) {
                if (q->scale() && q->scale()->size() == 1)
                    tensor.scale = q->scale()->Get(0);
                if (q->zero_point() && q->zero_point()->size() == 1)
                    tensor.zeroPoint = q->zero_point()->Get(0);
            }
            // Both vectors grow together, so one index addresses a tensor and its constant bytes.
            // The pointer is null for tensors that are not constant.
            interpreter->m_tensors.push_back(std::move(tensor));
            interpreter->m_constantData.push_back(constant);
        }
    }
    if (const auto *inputs = subgraph->inputs())
        interpreter->m_inputs.assign(inputs->begin(), inputs->end());
    if (const auto *outputs = subgraph->outputs())
        interpreter->m_outputs.assign(outputs->begin(), outputs->end());

    if (const auto *operators = subgraph->operators()) {
        // Nodes keep the file's order, which is also the order of shape derivation and execution:
        // an operator must come after those that produce its inputs.
        for (const auto *op : *operators) {
            if (!interpreter->addNode(*root, *op, error))
                return nullptr;
        }
    }
    return interpreter;
}

// Window options shared by CONV_2D and MAX_POOL_2D.
template<typename Options>
bool readWindow(const Options &options, Interpreter::Node &node, std::string *error)
{
    if (!toActivation(options.fused_activation_function(), &node.activation))
        return refuse(error, "unsupported fused activation");
    // Padding other than SAME is handled as VALID.
    node.samePadding = options.padding() == Format::Padding::SAME;
    node.strideW = options.stride_w();
    node.strideH = options.stride_h();
    // windowAxis divides by the stride, so a zero must not get past this point.
    if (node.strideW < 1 || node.strideH < 1)
        return refuse(error, "stride below 1");
    return true;
}

// Translates one operator into a Node. Types, options and constness are checked here, while shapes
// wait for allocateTensors, because inputs computed by earlier operators get theirs only there.
// The node is appended after the last check, so a refusal leaves m_nodes unchanged.
bool Interpreter::addNode(const Format::Model &root, const Format::Operator &op, std::string *error)
{
    const auto *code = root.operator_codes()->Get(op.opcode_index());
    if (code->custom_code())
        return refuse(error, "custom operators are not supported");
    // Newer files carry the code in the wide field, older ones only in the byte.
    const int builtin = std::max(static_cast<int>(code->deprecated_builtin_code()), static_cast<int>(code->builtin_code()));
    Node node;
    if (op.inputs())
        node.inputs.assign(op.inputs()->begin(), op.inputs()->end());
    if (op.outputs())
        node.outputs.assign(op.outputs()->begin(), op.outputs()->end());
    // Later code reads outputs[0] without looking at the size.
    if (node.outputs.size() != 1)
        return refuse(error, "an operator needs exactly one output");
    // A negative index means an absent tensor and gives null. There is no upper bound test, so
    // indices must already lie within the tensor list.
    auto tensorAt = [this](int index) -> const Tensor * {
        return index < 0 ? nullptr : &m_tensors[static_cast<size_t>(index)];
    };
    const Tensor *output = tensorAt(node.outputs[0]);
    // Constants are copied into the arena once per allocation; an operator writing over one would
    // change the results of later invoke calls.
    if (output->constant)
        return refuse(error, "an operator writes into a constant tensor");
    // Kernels write the output while still reading the input, and RESHAPE uses memcpy, which
    // forbids overlapping memory.
    if (std::find(node.inputs.begin(), node.inputs.end(), node.outputs[0]) != node.inputs.end())
        return refuse(error, "an operator reads its own output");
    const Tensor *input = node.inputs.empty() ? nullptr : tensorAt(node.inputs[0]);
    // allocateTensors and invoke use inputs[0] directly, so an absent first input must stop here.
    if (!input)
        return refuse(error, "an operator lacks its input");
    auto isFloat = [](const Tensor *t) { return t && t->type == ElementType::Float32; };
    // An absent slot passes only when it is optional; a present one must be a constant float
    // tensor either way. Weights have to be constant because the reordered convolution filter is
    // built once, at allocation.
    auto constFloat = [&](size_t slot, bool optional) {
        if (slot >= node.inputs.size() || node.inputs[slot] < 0)
            return optional;
        const Tensor *t = tensorAt(node.inputs[slot]);
        return isFloat(t) && t->constant;
    };
    // Float input, constant float weights, optional constant bias, float output.
    auto weighted = [&] {
        return node.inputs.size() >= 2 && node.inputs.size() <= 3 && isFloat(input) && constFloat(1, false)
            && constFloat(2, true) && isFloat(output);
    };
    // FULLY_CONNECTED, RESHAPE and DEQUANTIZE may come without options and then keep the Node
    // defaults; options of another kind are refused.
    const auto optionsType = op.builtin_options_type();

    switch (static_cast<Format::BuiltinOperator>(builtin)) {
    case Format::BuiltinOperator::CONV_2D: {
        const auto *options = op.builtin_options_as_Conv2DOptions();
        if (!options)
            return refuse(error, "CONV_2D without its options");
        node.kind = OpKind::Conv2D;
        if (!readWindow(*options, node, error))
            return false;
        node.dilationW = options->dilation_w_factor();
        node.dilationH = options->dilation_h_factor();
        // A dilation of 0 would put all taps on the same position, and a negative one would run
        // them backwards.
        if (node.dilationW < 1 || node.dilationH < 1)
            return refuse(error, "CONV_2D dilation below 1");
        if (!weighted())
            return refuse(error, "CONV_2D needs float input, constant filter and bias");
        break;
    }
    case Format::BuiltinOperator::MAX_POOL_2D: {
        const auto *options = op.builtin_options_as_Pool2DOptions();
        if (!options)
            return refuse(error, "MAX_POOL_2D without its options");
        node.kind = OpKind::MaxPool2D;
        if (!readWindow(*options, node, error))
            return false;
        node.filterW = options->filter_width();
        node.filterH = options->filter_height();
        if (node.filterW < 1 || node.filterH < 1)
            return refuse(error, "MAX_POOL_2D filter below 1");
        if (node.inputs.size() != 1 || !isFloat(input) || !isFloat(output))
            return refuse(error, "MAX_POOL_2D needs one float input");
        break;
    }
    case Format::BuiltinOperator::FULLY_CONNECTED: {
        node.kind = OpKind::FullyConnected;
        if (optionsType != Format::BuiltinOptions::NONE) {
            const auto *options = op.builtin_options_as_FullyConnectedOptions();
            if (!options)
                return refuse(error, "FULLY_CONNECTED with foreign options");
            if (!toActivation(options->fused_activation_function(), &node.activation))
                return refuse(error, "unsupported fused activation");
            // Other formats store the weights in a different order, which the plain row-by-row
            // product in invoke would misread.
            if (options->weights_format() != Format::FullyConnectedOptionsWeightsFormat::DEFAULT)
                return refuse(error, "unsupported weights format");
            node.keepNumDims = options->keep_num_dims();
        }
        if (!weighted())
            return refuse(error, "FULLY_CONNECTED needs float input, constant weights and bias");
        break;
    }
    case Format::BuiltinOperator::RESHAPE: {
        node.kind = OpKind::Reshape;
        if (optionsType != Format::BuiltinOptions::NONE) {
            const auto *options = op.builtin_options_as_ReshapeOptions();
            if (!options)
                return refuse(error, "RESHAPE with foreign options");
            // The shape in the options wins over one given as second input.
            if (options->new_shape()) {
                node.newShape.assign(options->new_shape()->begin(), options->new_shape()->end());
                node.hasNewShape = true;
            }
        }
        if (!node.hasNewShape && node.inputs.size() == 2 && node.inputs[1] >= 0) {
            const size_t shapeIndex = static_cast<size_t>(node.inputs[1]);
            const Tensor *shape = tensorAt(node.inputs[1]);
            // A shape tensor counts only when it is constant, because shapes are settled before
            // invoke runs. If it does not qualify, hasNewShape stays false and the output's
            // declared shape is used.
            if (shape->constant && shape->type == ElementType::Int32 && shape->shape.size() == 1
                && shape->elementCount <= static_cast<size_t>(Model::MaxRank)) {
                const uint8_t *values = m_constantData[shapeIndex];
                for (size_t i = 0; i < shape->elementCount; ++i) {
                    int32_t dim;
                    // memcpy, because the bytes in the file need not be aligned for int32_t.
                    std::memcpy(&dim, values + i * sizeof dim, sizeof dim);
                    node.newShape.push_back(dim);
                }
                node.hasNewShape = true;
            }
        }
        // Equal types together with equal element counts, checked at allocation, let invoke copy
        // in.byteSize bytes into the output.
        if (node.inputs.empty() || node.inputs.size() > 2 || input->type != output->type)
            return refuse(error, "RESHAPE needs one input of the output's type");
        if (node.newShape.size() > static_cast<size_t>(Model::MaxRank))
            return refuse(error, "RESHAPE rank too large");
        break;
    }
    case Format::BuiltinOperator::SOFTMAX: {
        const auto *options = op.builtin_options_as_SoftmaxOptions();
        if (!options)
            return refuse(error, "SOFTMAX without its options");
        node.kind = OpKind::Softmax;
        node.beta = options->beta();
        // An infinite or NaN beta would turn the probabilities into NaN.
        if (!std::isfinite(node.beta))
            return refuse(error, "SOFTMAX beta is not finite");
        if (node.inputs.size() != 1 || !isFloat(input) || !isFloat(output))
            return refuse(error, "SOFTMAX needs one float input");
        break;
    }
    case Format::BuiltinOperator::DEQUANTIZE: {
        node.kind = OpKind::Dequantize;
        if (optionsType != Format::BuiltinOptions::NONE && optionsType != Format::BuiltinOptions::DequantizeOptions)
            return refuse(error, "DEQUANTIZE with foreign options");
        // The input type is limited to the two 8-bit ones because invoke treats whatever is not
        // UInt8 as Int8.
        if (node.inputs.size() != 1 || !isFloat(output)
            || (input->type != ElementType::UInt8 && input->type != ElementType::Int8)) {
            return refuse(error, "DEQUANTIZE needs one 8-bit input and a float output");
        }
        if (!std::isfinite(input->scale))
            return refuse(error, "DEQUANTIZE scale is not finite");
        break;
    }
    default:
        // The message carries the numeric operator code, so a model that was refused can be traced
        // to the operator it needs.
        return refuse(error, "unsupported operator " + std::to_string(builtin));
    }
    m_nodes.push_back(std::move(node));
    return true;
}

// Returns 0 on success and 1 on failure. In the failing returns the comma operator discards the
// result of refuse, which records the reason, and yields the 1.
int Interpreter::allocateTensors(std::string *error)
{
    // Cleared first, so a failure further down leaves invoke refusing to run rather than working
    // on half-prepared memory. Data pointers from an earlier allocation end with the arena.
    m_allocated = false;
    m_arena.reset();
    // Shapes follow from the operators, in their order, as the format intends.
    for (const Node &node : m_nodes) {
        // Inputs made by an earlier node already have their derived shape, because that node was
        // handled in a previous pass of this loop.
        const Tensor &in = m_tensors[static_cast<size_t>(node.inputs[0])];
        Tensor &out = m_tensors[static_cast<size_t>(node.outputs[0])];
        std::vector<int> shape;
        switch (node.kind) {
        case OpKind::Conv2D: {
            const Tensor &filter = m_tensors[static_cast<size_t>(node.inputs[1])];
            // Images are laid out as batch, height, width, channels, and filters as output
            // channels, height, width, input channels. The last dimensions must therefore agree.
            if (in.shape.size() != 4 || filter.shape.size() != 4 || filter.shape[3] != in.shape[3]
                || filter.shape[0] < 1 || filter.shape[1] < 1 || filter.shape[2] < 1) {
                return refuse(error, "CONV_2D shapes do not fit"), 1;
            }
            if (node.inputs.size() > 2 && node.inputs[2] >= 0) {
                const Tensor &bias = m_tensors[static_cast<size_t>(node.inputs[2])];
                // The bias holds one value per output channel.
                if (bias.elementCount != static_cast<size_t>(filter.shape[0]))
                    return refuse(error, "CONV_2D bias does not fit"), 1;
            }
            // The padding is thrown away here; runConv works it out again from the same numbers.
            int outH, outW, pad;
            if (!windowAxis(in.shape[1], filter.shape[1], node.strideH, node.dilationH, node.samePadding, &outH, &pad)
                || !windowAxis(in.shape[2], filter.shape[2], node.strideW, node.dilationW, node.samePadding, &outW, &pad)) {
                return refuse(error, "CONV_2D window does not fit"), 1;
            }
            // An input of {1, 28, 28, 1} with a {16, 3, 3, 1} filter, stride 1 and SAME padding
            // gives {1, 28, 28, 16}.
            shape = {in.shape[0], outH, outW, filter.shape[0]};
            break;
        }
        case OpKind::MaxPool2D: {
            if (in.shape.size() != 4)
                return refuse(error, "MAX_POOL_2D needs a 4-D input"), 1;
            int outH, outW, pad;
            if (!windowAxis(in.shape[1], node.filterH, node.strideH, 1, node.samePadding, &outH, &pad)
                || !windowAxis(in.shape[2], node.filterW, node.strideW, 1, node.samePadding, &outW, &pad)) {
                return refuse(error, "MAX_POOL_2D window does not fit"), 1;
            }
            // Pooling works on each channel separately, so batch and channel counts carry over.
            shape = {in.shape[0], outH, outW, in.shape[3]};
            break;
        }
        case OpKind::FullyConnected: {
            const Tensor &weights = m_tensors[static_cast<size_t>(node.inputs[1])];
            if (weights.shape.size() != 2 || weights.shape[0] < 1 || weights.shape[1] < 1)
                return refuse(error, "FULLY_CONNECTED weights must be 2-D"), 1;
            const int units = weights.shape[0];
            const int depth = weights.shape[1];
            if (node.inputs.size() > 2 && node.inputs[2] >= 0) {
                const Tensor &bias = m_tensors[static_cast<size_t>(node.inputs[2])];
                if (bias.elementCount != static_cast<size_t>(units))
                    return refuse(error, "FULLY_CONNECTED bias does not fit"), 1;
            }
            // The input is read as rows of depth values whatever its rank, so the total has to
            // divide evenly.
            if (in.elementCount % static_cast<size_t>(depth) != 0)
                return refuse(error, "FULLY_CONNECTED input does not fit the weights"), 1;
            // With the dimensions kept, {2, 5, 64} and 10 units give {2, 5, 10}. That needs the
            // last dimension itself to equal the depth, not just an even division.
            if (node.keepNumDims) {
                if (in.shape.empty() || in.shape.back() != depth)
                    return refuse(error, "FULLY_CONNECTED input does not fit the weights"), 1;
                shape = in.shape;
                shape.back() = units;
            } else {
                // Flattened form: {1, 7, 7, 64} holds 3136 values, so weights of {128, 3136} give
                // an output of {1, 128}.
                shape = {static_cast<int>(in.elementCount / static_cast<size_t>(depth)), units};
            }
            break;
        }
        case OpKind::Reshape: {
            shape = node.hasNewShape ? node.newShape : out.shape;
            int wildcard = -1;
            uint64_t known = 1;
            for (size_t i = 0; i < shape.size(); ++i) {
                // The first -1 is the dimension to be worked out; a second one falls through to
                // the test for negative values and is refused.
                if (shape[i] == -1 && wildcard < 0) {
                    wildcard = static_cast<int>(i);
                    continue;
                }
                if (shape[i] < 0)
                    return refuse(error, "RESHAPE shape is invalid"), 1;
                known *= static_cast<uint64_t>(shape[i]);
                if (known > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()))
                    return refuse(error, "RESHAPE shape too large"), 1;
            }
            if (wildcard >= 0) {
                // A zero among the known dimensions leaves the wildcard undetermined, and the test
                // for it must come first because the remainder by 0 is undefined.
                if (known == 0 || in.elementCount % known != 0)
                    return refuse(error, "RESHAPE shape does not fit"), 1;
                // For 3136 elements, {-1, 64} becomes {49, 64}.
                shape[static_cast<size_t>(wildcard)] = static_cast<int>(in.elementCount / known);
                known = in.elementCount;
            }
            if (known != in.elementCount)
                return refuse(error, "RESHAPE changes the element count"), 1;
            break;
        }
        case OpKind::Softmax:
        case OpKind::Dequantize:
            // Both work element for element, so the shape carries over unchanged.
            shape = in.shape;
            break;
        }
        size_t count;
        // Recounted from the derived shape, since the product of dimensions that are valid one by
        // one may still be too large.
        if (!elementCount(shape, &count))
            return refuse(error, "tensor too large"), 1;
        out.shape = shape;
        out.elementCount = count;
        // The element type stays as declared in the file; only shape and sizes are derived.
        out.byteSize = count * elementSize(out.type);
    }

    // One arena for everything; each tensor starts on a 16-byte boundary.
    const uint64_t cap = MaxTensorBytes;
    uint64_t total = 0;
    std::vector<uint64_t> offsets(m_tensors.size());
    for (size_t i = 0; i < m_tensors.size(); ++i) {
        offsets[i] = total;
        // Rounds the size up to a multiple of 16: 20 bytes take 32, and 32 stay 32. The running
        // total is held against the cap after each tensor, before any memory is requested.
        total += (static_cast<uint64_t>(m_tensors[i].byteSize) + 15u) & ~uint64_t(15);
        if (total > cap)
            return refuse(error, "tensors exceed the memory cap"), 1;
    }
    // At least 16 bytes are requested, so a graph without data still gets a valid arena. The
    // trailing parentheses zero the memory, so tensors nobody has filled read as 0.
    m_arena.reset(new (std::nothrow) float[std::max<uint64_t>(total, 16) / sizeof(float)]());
    if (!m_arena)
        return refuse(error, "out of memory"), 1;
    uint8_t *base = reinterpret_cast<uint8_t *>(m_arena.get());
    for (size_t i = 0; i < m_tensors.size(); ++i) {
        Tensor &tensor = m_tensors[i];
        // Set only now, after the offsets of all tensors are known; the pointers belong to the
        // arena and must not be freed on their own.
        tensor.data = base + offsets[i];
        // Copied, so that kernels read aligned values whatever the file's layout.
        if (tensor.constant)
            std::memcpy(tensor.data, m_constantData[i], tensor.byteSize);
    }
    // Runs after the constants were copied, because the filters are read from the arena.
    for (Node &node : m_nodes) {
        if (node.kind != OpKind::Conv2D)
            continue;
        const Tensor &filter = m_tensors[static_cast<size_t>(node.inputs[1])];
        const size_t outC = static_cast<size_t>(filter.shape[0]), kH = static_cast<size_t>(filter.shape[1]);
        const size_t kW = static_cast<size_t>(filter.shape[2]), inC = static_cast<size_t>(filter.shape[3]);
        const float *source = filter.dataAs<float>();
        node.filterByTap.assign(filter.elementCount, 0.0f);
        // Moves output channels from the outermost to the innermost position. With 2 output
        // channels, 9 taps and 1 input channel, the weight for channel 1, tap 3 goes from index 1
        // * 9 + 3 = 12 to 3 * 2 + 1 = 7, next to channel 0 of the same tap at 6.
        for (size_t oc = 0; oc < outC; ++oc)
            for (size_t t = 0; t < kH * kW; ++t)
                for (size_t ic = 0; ic < inC; ++ic)
                    node.filterByTap[(t * inC + ic) * outC + oc] = source[(oc * kH * kW + t) * inC + ic];
    }
    // Last step, reached only when shapes, memory and filters are ready.
    m_allocated = true;
    return 0;
}

namespace {

// Declared ahead so that invoke can call these two kernels, which are defined after it.
void runConv(const Tensor &in, const Tensor &filter, const Tensor *bias, Tensor &out,
             const Interpreter::Node &node);
void runMaxPool(const Tensor &in, Tensor &out, const Interpreter::Node &node);

} // namespace

// Runs the graph once on what the input tensors hold at the moment and leaves the results in the
// output tensors. It returns 0, or 1 without touching a tensor when no allocation has succeeded.
// Nothing is allocated here, so it can be repeated with new input values.
int Interpreter::invoke()
{
    if (!m_allocated)
        return 1;
    for (const Node &node : m_nodes) {
        const Tensor &in = m_tensors[static_cast<size_t>(node.inputs[0])];
        Tensor &out = m_tensors[static_cast<size_t>(node.outputs[0])];
        switch (node.kind) {
        case OpKind::Conv2D: {
            // The bias may be missing altogether or marked absent with -1; null then stands for a
            // bias of zero.
            const Tensor *bias = node.inputs.size() > 2 && node.inputs[2] >= 0
                ? &m_tensors[static_cast<size_t>(node.inputs[2])] : nullptr;
            runConv(in, m_tensors[static_cast<size_t>(node.inputs[1])], bias, out, node);
            break;
        }
        case OpKind::MaxPool2D:
            runMaxPool(in, out, node);
            break;
        case OpKind::FullyConnected: {
            const Tensor &weights = m_tensors[static_cast<size_t>(node.inputs[1])];
            const Tensor *bias = node.inputs.size() > 2 && node.inputs[2] >= 0
                ? &m_tensors[static_cast<size_t>(node.inputs[2])] : nullptr;
            const size_t units = static_cast<size_t>(weights.shape[0]);
            const size_t depth = static_cast<size_t>(weights.shape[1]);
            // Divides evenly, as allocateTensors has checked; depth is at least 1 there too.
            const size_t batches = in.elementCount / depth;
            const float *x = in.dataAs<float>();
            const float *w = weights.dataAs<float>();
            float *y = out.dataAs<float>();
            for (size_t b = 0; b < batches; ++b) {
                for (size_t u = 0; u < units; ++u) {
                    float sum = bias ? bias->dataAs<float>()[u] : 0.0f;
                    // Each row of the weight matrix belongs to one output unit and is multiplied
                    // with the whole input vector of the batch.
                    const float *row = w + u * depth;
                    const float *col = x + b * depth;
                    for (size_t d = 0; d < depth; ++d)
                        sum += row[d] * col[d];
                    y[b * units + u] = activate(sum, node.activation);
                }
            }
            break;
        }
        case OpKind::Reshape:
            // Only the shape differs between the two tensors; the values keep their order.
            std::memcpy(out.data, in.data, in.byteSize);
            break;
        case OpKind::Softmax: {
            // Normalises along the last axis, one group of depth values at a time; a scalar is a
            // group of one.
            const size_t depth = in.shape.empty() ? in.elementCount : static_cast<size_t>(in.shape.back());
            // An empty last axis has no maximum to read.
            if (depth == 0)
                break;
            const float *x = in.dataAs<float>();
            float *y = out.dataAs<float>();
            for (size_t start = 0; start + depth <= in.elementCount; start += depth) {
                // Subtracting the largest value leaves the ratios unchanged but keeps exp from
                // overflowing when beta is not negative. With beta 1, inputs 1000 and 1001 become
                // exp(-1) = 0.368 and exp(0) = 1, which end as 0.269 and 0.731. For finite inputs
                // the top element adds 1, so the sum cannot be 0.
                const float top = *std::max_element(x + start, x + start + depth);
                float sum = 0.0f;
                for (size_t i = 0; i < depth; ++i) {
                    y[start + i] = std::exp((x[start + i] - top) * node.beta);
                    sum += y[start + i];
                }
                for (size_t i = 0; i < depth; ++i)
                    y[start + i] /= sum;
            }
            break;
        }
        case OpKind::Dequantize: {
            float *y = out.dataAs<float>();
            for (size_t i = 0; i < in.elementCount; ++i) {
                // The same byte reads differently by type: 0xFF is 255 as UInt8 and -1 as Int8. It
                // is widened before the zero point is subtracted; 130 with zero point 128 and
                // scale 0.5 gives 1.0.
                const int64_t q = in.type == ElementType::UInt8
                    ? static_cast<int64_t>(in.data[i])
                    : static_cast<int64_t>(reinterpret_cast<const int8_t *>(in.data)[i]);
                y[i] = static_cast<float>(q - in.zeroPoint) * in.scale;
            }
            break;
        }
        }
    }
    return 0;
}

namespace {

// Computes each output pixel for all its channels at once, adding up one filter tap after another.
// It relies on the shapes set by allocateTensors and on filterByTap having been filled there.
void runConv(const Tensor &in, const Tensor &filter, const Tensor *bias, Tensor &out,
             const Interpreter::Node &node)
{
    const int batches = in.shape[0], inH = in.shape[1], inW = in.shape[2], inC = in.shape[3];
    const int outC = filter.shape[0], kH = filter.shape[1], kW = filter.shape[2];
    const int outH = out.shape[1], outW = out.shape[2];
    int padH = 0, padW = 0, unused;
    // Called for the padding alone. The length is already in out.shape, and the call cannot fail
    // because allocateTensors succeeded with the same arguments.
    windowAxis(inH, kH, node.strideH, node.dilationH, node.samePadding, &unused, &padH);
    windowAxis(inW, kW, node.strideW, node.dilationW, node.samePadding, &unused, &padW);
    const float *x = in.dataAs<float>();
    // [ky][kx][ic][oc]: the output channels of one tap lie side by side.
    const float *w = node.filterByTap.data();
    const float *b = bias ? bias->dataAs<float>() : nullptr;
    float *y = out.dataAs<float>();
    for (int n = 0; n < batches; ++n) {
        for (int oy = 0; oy < outH; ++oy) {
            for (int ox = 0; ox < outW; ++ox) {
                // The sums are built directly in the output tensor, starting from the bias, so
                // leftovers of the previous run are overwritten. The index is computed as size_t
                // to avoid overflowing int.
                float *acc = y + ((static_cast<size_t>(n) * outH + oy) * outW + ox) * outC;
                for (int oc = 0; oc < outC; ++oc)
                    acc[oc] = b ? b[oc] : 0.0f;
                for (int ky = 0; ky < kH; ++ky) {
                    // With padding 1, output row 0 and tap row 0 this is -1, a row outside the
                    // image. Skipping it has the same effect as padding with zeros.
                    const int iy = oy * node.strideH - padH + ky * node.dilationH;
                    if (iy < 0 || iy >= inH)
                        continue;
                    for (int kx = 0; kx < kW; ++kx) {
                        const int ix = ox * node.strideW - padW + kx * node.dilationW;
                        if (ix < 0 || ix >= inW)
                            continue;
                        const float *pixel = x + ((static_cast<size_t>(n) * inH + iy) * inW + ix) * inC;
                        // Start of this tap's block in filterByTap, which holds inC groups of outC
                        // weights.
                        const float *tap = w + (static_cast<size_t>(ky) * kW + kx) * inC * outC;
                        for (int ic = 0; ic < inC; ++ic) {
                            const float value = pixel[ic];
                            // Stroke images and ReLU outputs are mostly zero.
                            if (value == 0.0f)
                                continue;
                            const float *weights = tap + static_cast<size_t>(ic) * outC;
                            // Weights and sums are both contiguous here, which is the reason for
                            // the reordered filter: one input value is spread over the output
                            // channels in a straight run through memory.
                            for (int oc = 0; oc < outC; ++oc)
                                acc[oc] += value * weights[oc];
                        }
                    }
                }
                // Applied only after the last tap, since a sum that is negative halfway may still
                // become positive.
                for (int oc = 0; oc < outC; ++oc)
                    acc[oc] = activate(acc[oc], node.activation);
            }
        }
    }
}

// Takes the largest value under the window for each channel. Positions in the padding are left out
// rather than counted as 0, so a window at the edge holding -3 and -1 gives -1.
void runMaxPool(const Tensor &in, Tensor &out, const Interpreter::Node &node)
{
    const int batches = in.shape[0], inH = in.shape[1], inW = in.shape[2], channels = in.shape[3];
    const int outH = out.shape[1], outW = out.shape[2];
    int padH = 0, padW = 0, unused;
    // Dilation is fixed at 1, as in allocateTensors; both calls must use the same arguments, or
    // the windows would not match the output size.
    windowAxis(inH, node.filterH, node.strideH, 1, node.samePadding, &unused, &padH);
    windowAxis(inW, node.filterW, node.strideW, 1, node.samePadding, &unused, &padW);
    const float *x = in.dataAs<float>();
    float *y = out.dataAs<float>();
    for (int n = 0; n < batches; ++n) {
        for (int oy = 0; oy < outH; ++oy) {
            for (int ox = 0; ox < outW; ++ox) {
                for (int c = 0; c < channels; ++c) {
                    // Starts below every finite value, so the first position inside the image
                    // takes over.
                    float best = -std::numeric_limits<float>::infinity();
                    for (int ky = 0; ky < node.filterH; ++ky) {
                        const int iy = oy * node.strideH - padH + ky;
                        if (iy < 0 || iy >= inH)
                            continue;
                        for (int kx = 0; kx < node.filterW; ++kx) {
                            const int ix = ox * node.strideW - padW + kx;
                            if (ix < 0 || ix >= inW)
                                continue;
                            best = std::max(best, x[((static_cast<size_t>(n) * inH + iy) * inW + ix) * channels + c]);
                        }
                    }
                    // The fused activation comes after the maximum; with Relu6 a best value of 8
                    // is stored as 6.
                    y[((static_cast<size_t>(n) * outH + oy) * outW + ox) * channels + c] = activate(best, node.activation);
                }
            }
        }
    }
}

} // namespace

} // namespace Lite
} // namespace Plugin
} // namespace OV
