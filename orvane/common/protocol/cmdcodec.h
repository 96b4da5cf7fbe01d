#pragma once

#include "orvane/common/protocol/commands.h"

#include <QByteArray>

#include <memory>

namespace OV {

// The compact JSON envelope {"data", "to_uid", "type", "ver"} of a command, keys in ascending
// order at every level. A command without a payload writer of its type (or whose dynamic type
// does not match its `type`) gets an empty "data". A null command gives an empty text.
QByteArray serializeCmd(const BaseCmd *command);

// The command a received text describes, or an empty pointer when the text is not a JSON
// object, has no "type", or names a type, sub-kind or board object kind that has no struct.
// Absent keys and keys of the wrong JSON type read as their defaults; numbers stored into
// narrow fields keep their low bits. Never trusts the sender: any byte sequence is safe here.
std::shared_ptr<BaseCmd> parseCmd(const QByteArray &text);

// A checked downcast of a parsed command: null when the pointer is empty or holds another
// struct.
template <class T>
std::shared_ptr<T> cmdCast(const std::shared_ptr<BaseCmd> &command)
{
    return std::dynamic_pointer_cast<T>(command);
}

} // namespace OV
