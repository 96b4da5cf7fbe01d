#pragma once

#include <memory>

namespace FaceBeauty {

// The OpenGL 3.3 core context a SkinGlow object renders with: an invisible GLFW window, or
// an EGL surfaceless context where GLFW cannot start (no display).
class GlContext {
public:
    virtual ~GlContext() = default;
    // Makes the context current on the calling thread.
    virtual bool makeCurrent() = 0;
    virtual void doneCurrent() = 0;
    virtual const char *backend() const = 0;
};

// Creates the context, current on the calling thread, after the function loader and the
// minimum-driver check; nullptr (with the failure logged) otherwise. The platform (GLFW or
// EGL) is started for the first user and shut down with the last.
std::unique_ptr<GlContext> createContext(int width, int height);

bool driverSupported(const char *renderer, const char *version);

} // namespace FaceBeauty
