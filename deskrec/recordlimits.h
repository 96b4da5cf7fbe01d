#pragma once
#include "deskrec/deskrec.h"

#include <cstring>

namespace MediaFileRecorder {

// What the H.264 encoder takes: larger pictures or rates are refused before anything starts.
constexpr int kMaxEncodedDimension = 8192;
constexpr int kMaxFrameRate = 240;

inline bool FileNameTerminated(const RecordInfo &info)
{
    return memchr(info.file_name, 0, sizeof info.file_name) != nullptr;
}

inline bool EncodedSizeAccepted(int width, int height)
{
    return width >= 4 && height >= 4 && width <= kMaxEncodedDimension
        && height <= kMaxEncodedDimension;
}

inline bool FrameRateAccepted(int fps)
{
    return fps >= 1 && fps <= kMaxFrameRate;
}

} // namespace MediaFileRecorder
