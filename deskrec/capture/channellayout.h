#pragma once
#include <cstdint>

namespace MediaFileRecorder {

// The one table between the library's channel_layout codes (1..10) and channel masks, used by
// the captures to describe what they deliver and by the writer to read it back.
uint64_t ChannelMaskForCode(int code);   // 0 for an unknown code
int ChannelCodeForMask(uint64_t mask);   // 0 for a mask outside the table
int ChannelCountForCode(int code);       // 0 for an unknown code

} // namespace MediaFileRecorder
