#pragma once

#include "skinglow/skinglow.h"

// Test seams of the library: not for production callers.
namespace FaceBeauty {
namespace Testing {

// Replaces the renderer and version strings the driver check reads; nullptr restores the
// driver's own.
SKINGLOW_EXPORT void setDriverStrings(const char *renderer, const char *version);
// The minimum-driver rule alone.
SKINGLOW_EXPORT bool driverSupported(const char *renderer, const char *version);
// Builds the named filter class (e.g. "BeautyFilterSharpen") with this fragment source
// instead of its own; nullptr source restores it, nullptr name clears every replacement.
SKINGLOW_EXPORT void setFragmentSource(const char *filterName, const char *source);
// Objects that hold a context now (GLFW or EGL); the platform is shut down at 0.
SKINGLOW_EXPORT int contextUsers();

} // namespace Testing
} // namespace FaceBeauty
