#include "deskrec/capture/channellayout.h"

#include <bitset>

namespace MediaFileRecorder {

namespace {
struct Entry
{
    int code;
    uint64_t mask;
};
constexpr Entry kLayouts[] = {
    {1, 0x4},   // mono (front centre)
    {2, 0x3},   // stereo
    {3, 0x103}, // left, right, back centre
    {4, 0x33},  // quad
    {5, 0x10F}, // 4.1
    {6, 0x60F}, // 5.1 with side pair
    {7, 0x3F},  // 5.1 with back pair
    {8, 0x63F}, // 7.1
    {9, 0xFF},  // 7.1 with front left/right of centre
    {10, 0x7},  // left, right, centre
};
} // namespace

uint64_t ChannelMaskForCode(int code)
{
    for (const Entry &e : kLayouts) {
        if (e.code == code)
            return e.mask;
    }
    return 0;
}

int ChannelCodeForMask(uint64_t mask)
{
    for (const Entry &e : kLayouts) {
        if (e.mask == mask)
            return e.code;
    }
    return 0;
}

int ChannelCountForCode(int code)
{
    return int(std::bitset<64>(ChannelMaskForCode(code)).count());
}

} // namespace MediaFileRecorder
