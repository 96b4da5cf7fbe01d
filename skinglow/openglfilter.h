#pragma once

#include "skinglow/globjects.h"

#include <memory>
#include <string>

namespace FaceBeauty {

// One shader pass drawing a frame-sized result into a texture of its own, so that filters
// chain on the graphics card. Build and destroy with the context current.
class OpenglFilter {
public:
    // filterName picks a test's replacement fragment source, if one is set.
    OpenglFilter(int width, int height, const char *filterName, const std::string &vertexSource,
                 const std::string &fragmentSource);
    virtual ~OpenglFilter();

    OpenglFilter(const OpenglFilter &) = delete;
    OpenglFilter &operator=(const OpenglFilter &) = delete;

    virtual void resize(int width, int height);
    // Binds the input textures and sets the uniforms of a pass.
    virtual void setInputs(GLuint texture) = 0;
    // The texture holding the result; the input texture when not ok, not enabled or failed.
    virtual GLuint render(GLuint texture, int width, int height);
    // The texture render() writes into.
    virtual GLuint outputTexture() const { return m_texture; }
    // The strength of a beauty filter; the converters have none.
    virtual void setValue(float) {}

    bool isOk() const { return m_ok; }
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled) { m_enabled = enabled; }

    // True once when a pass on this thread met an OpenGL error since the last call.
    static bool takeRenderError();

protected:
    // For filters made of other filters: no program or texture of their own.
    OpenglFilter(int width, int height);
    static void bindInput(GLuint program, int unit, GLuint texture, const char *sampler);
    static void noteRenderError();

    bool m_ok = false;
    bool m_enabled = false;
    GLuint m_program = 0;
    std::unique_ptr<GlQuad> m_quad;
    GLuint m_framebuffer = 0;
    GLuint m_texture = 0;
    int m_width = 0;
    int m_height = 0;

private:
    bool buildProgram(const char *filterName, const std::string &vertexSource,
                      const std::string &fragmentSource);
    bool buildFramebuffer();
};

} // namespace FaceBeauty
