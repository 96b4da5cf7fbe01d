/*
 * Decides who may write store keys, change user states and erase strokes, from the identities and
 * ids passed in. It keeps no state, and the stroke ids built from records here are what the erase
 * rule later takes apart.
 */
#include "sdk/roomwire/roomrules.h"

#include "sdk/roomwire/roomwire.h"

#include <algorithm>
#include <iterator>

namespace RoomWire {

namespace {

constexpr unsigned char kTeacherSideCategories[] = {0x05, 0x06, 0x07, 0x08, 0x09, 0x0A};
constexpr unsigned char kInkKind = 11;
constexpr unsigned char kEraseKind = 12;

// Little-endian; the caller must make sure that four bytes follow `at`.
uint32_t readU32(const std::string &bytes, size_t at)
{
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + size_t(i)]);
    return value;
}

} // namespace

bool isController(unsigned identity)
{
    return identity == kIdentityTeacher || identity == kIdentityAssistant;
}

// The top byte is the category: 0x05000001 is teacher-side, 0x0B000001 is not.
bool teacherSideKey(unsigned key)
{
    const auto category = static_cast<unsigned char>(key >> 24);
    return std::find(std::begin(kTeacherSideCategories), std::end(kTeacherSideCategories), category)
           != std::end(kTeacherSideCategories);
}

bool mayWriteKey(unsigned identity, unsigned key)
{
    return isController(identity) || !teacherSideKey(key);
}

bool mayChangeState(unsigned callerIdentity, unsigned caller, unsigned target)
{
    return target == caller || isController(callerIdentity);
}

// Number 5 by writer 7 becomes 0x0000000500000007, so equal numbers from different writers stay
// distinct. `stroke` is untouched on false.
bool inkStroke(const std::string &record, unsigned writer, uint64_t *stroke)
{
    if (record.size() < 12 || static_cast<unsigned char>(record[0]) != kInkKind)
        return false;
    *stroke = (uint64_t(readU32(record, 8)) << 32) | writer;
    return true;
}

bool eraseStroke(const std::string &record, uint64_t *stroke)
{
    if (record.size() < 12 || static_cast<unsigned char>(record[0]) != kEraseKind)
        return false;
    *stroke = (uint64_t(readU32(record, 8)) << 32) | readU32(record, 4);
    return true;
}

// Stricter than isController: an assistant may erase only their own strokes.
bool mayEraseStroke(unsigned eraser, unsigned eraserIdentity, uint64_t stroke)
{
    return strokeWriter(stroke) == eraser || eraserIdentity == kIdentityTeacher;
}

} // namespace RoomWire
