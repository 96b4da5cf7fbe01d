/*
 * Wraps the basic OpenGL objects the filters share: texture creation and deletion, error draining,
 * and a full-viewport quad. Each call works on the context current on the calling thread,
 * including the GlQuad destructor. A quad is created once, then bound, drawn and unbound for each
 * pass.
 */
#include "skinglow/globjects.h"

namespace FaceBeauty {

GLuint createTexture(GLint internalFormat, int width, int height, GLenum format)
{
    GLuint texture = 0;
    glGenTextures(1, &texture);
    if (!texture)
        return 0;
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // Null data only allocates storage, so the contents are undefined until something is uploaded
    // or rendered.
    glTexImage2D(GL_TEXTURE_2D, 0, internalFormat, width, height, 0, format, GL_UNSIGNED_BYTE,
                 nullptr);
    // glGetError also returns errors left by earlier calls, so a stale one would fail this
    // texture; clearGlErrors can drain them beforehand. On success the texture stays bound.
    if (glGetError() != GL_NO_ERROR) {
        glDeleteTextures(1, &texture);
        return 0;
    }
    return texture;
}

void deleteTexture(GLuint &texture)
{
    if (texture)
        glDeleteTextures(1, &texture);
    // Zeroing the caller's variable makes a second call harmless and lets callers test the name.
    texture = 0;
}

void clearGlErrors()
{
    // Bounded: a lost context can report errors forever.
    for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
    }
}

GlQuad::~GlQuad()
{
    if (m_ebo)
        glDeleteBuffers(1, &m_ebo);
    if (m_vbo)
        glDeleteBuffers(1, &m_vbo);
    if (m_vao)
        glDeleteVertexArrays(1, &m_vao);
}

bool GlQuad::create()
{
    // Each row is x, y, u, v, mapping clip space -1..1 to texture coordinates 0..1.
    static const GLfloat vertices[] = {
        -1.0f, -1.0f, 0.0f, 0.0f, //
        1.0f,  -1.0f, 1.0f, 0.0f, //
        -1.0f, 1.0f,  0.0f, 1.0f, //
        1.0f,  1.0f,  1.0f, 1.0f,
    };
    // Two counter-clockwise triangles sharing the diagonal between corners 1 and 2.
    static const GLushort indices[] = {0, 1, 2, 2, 1, 3};
    glGenVertexArrays(1, &m_vao);
    glGenBuffers(1, &m_vbo);
    glGenBuffers(1, &m_ebo);
    if (!m_vao || !m_vbo || !m_ebo)
        return false;
    glBindVertexArray(m_vao);
    glBindBuffer(GL_ARRAY_BUFFER, m_vbo);
    glBufferData(GL_ARRAY_BUFFER, sizeof vertices, vertices, GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_ebo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof indices, indices, GL_STATIC_DRAW);
    // The stride is 16 bytes, with the position at byte 0 and the texture coordinates at byte 8.
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 4 * sizeof(GLfloat), nullptr);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 4 * sizeof(GLfloat),
                          reinterpret_cast<const void *>(2 * sizeof(GLfloat)));
    glEnableVertexAttribArray(1);
    // The vertex array records the index buffer binding, so it is unbound first and that buffer is
    // left attached.
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    return glGetError() == GL_NO_ERROR;
}

void GlQuad::bind() const
{
    glBindVertexArray(m_vao);
}

void GlQuad::unbind()
{
    glBindVertexArray(0);
}

void GlQuad::draw()
{
    // The null pointer is offset 0 in the bound index buffer, so bind must come first.
    glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, nullptr);
}

} // namespace FaceBeauty
