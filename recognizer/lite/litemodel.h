#pragma once

// A model file of the TensorFlow Lite format, read and checked once so that the
// interpreter can trust every index and size in it.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace OV {
namespace Plugin {
namespace Lite {

namespace Format {
struct Model;
struct Operator;
enum class TensorType : int8_t;
} // namespace Format

enum class ElementType { Float32, Int32, UInt8, Int8 };

// Bytes per element; the types the interpreter knows.
size_t elementSize(ElementType type);
// False for a type the interpreter does not know.
bool toElementType(Format::TensorType type, ElementType *out);

// Stores the reason a model is refused; always false.
inline bool refuse(std::string *error, const std::string &reason)
{
    if (error)
        *error = reason;
    return false;
}

class Model final
{
public:
    // Files above this size are refused before they are read.
    static constexpr size_t MaxFileBytes = 64u * 1024u * 1024u;
    static constexpr int MaxRank = 8;

    // Null with a reason in *error when the file is missing, truncated or inconsistent.
    static std::unique_ptr<Model> fromFile(const std::string &path, std::string *error);
    static std::unique_ptr<Model> fromBytes(std::vector<uint8_t> bytes, std::string *error);

    const Format::Model *root() const { return m_root; }

    Model(const Model &) = delete;
    Model &operator=(const Model &) = delete;

private:
    Model() = default;
    bool check(std::string *error) const;

    std::vector<uint8_t> m_bytes;
    const Format::Model *m_root = nullptr;
};

} // namespace Lite
} // namespace Plugin
} // namespace OV
