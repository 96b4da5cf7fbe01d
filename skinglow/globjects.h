#pragma once

#include <epoxy/gl.h>

namespace FaceBeauty {

// A 2D texture with clamp-to-edge wrapping, nearest minification and linear magnification;
// 0 on failure. Leaves it bound to the active unit.
GLuint createTexture(GLint internalFormat, int width, int height, GLenum format);
void deleteTexture(GLuint &texture);
// Discards errors left by earlier calls so that the next check sees only new ones.
void clearGlErrors();

// The full-screen quad: (x, y, s, t) at the four corners, drawn as two triangles.
// Its names are freed with the context current.
class GlQuad {
public:
    GlQuad() = default;
    ~GlQuad();
    GlQuad(const GlQuad &) = delete;
    GlQuad &operator=(const GlQuad &) = delete;

    bool create();
    void bind() const;
    static void unbind();
    static void draw();

private:
    GLuint m_vao = 0;
    GLuint m_vbo = 0;
    GLuint m_ebo = 0;
};

} // namespace FaceBeauty
