#pragma once

#include <string>

namespace FaceBeauty {
namespace Shaders {

extern const char kPlainVertex[];
std::string yuvToRgbFragment();
extern const char kRgbToYuvFragment[];
extern const char kBgrToRgbFragment[];
extern const char kCopyFragment[];
std::string skinFragment();
extern const char kHighpassFragment[];
extern const char kAdjustFragment[];
extern const char kSharpenVertex[];
extern const char kSharpenFragment[];
// One Gaussian pass with n samples on each side of the centre.
std::string gaussBlurVertex(int n);
std::string gaussBlurFragment(int n);

// The fragment source a filter class is built with: its own, or a test's replacement.
std::string fragmentFor(const char *filterName, const std::string &own);

} // namespace Shaders
} // namespace FaceBeauty
