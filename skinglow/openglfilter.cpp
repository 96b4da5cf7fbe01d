/*
 * Runs one shader pass over a texture into a framebuffer-backed texture of the same object. The
 * constructor compiles and links the program, builds the framebuffer and quad, and sets m_ok only
 * if all of that worked; render then binds them, lets the subclass supply its inputs through
 * setInputs, and draws. A pass that cannot run or fails hands back its input texture, so a chain
 * goes on without it. Failures while drawing are also kept in a per-thread flag that
 * takeRenderError reads and resets.
 */
#include "skinglow/openglfilter.h"

#include "skinglow/sglog.h"
#include "skinglow/shaders.h"

namespace FaceBeauty {

namespace {

thread_local bool t_renderError = false;

// Returns 0 on failure. The failure text is a printf format that must take exactly one string, the
// compiler's log.
GLuint compile(GLenum stage, const std::string &source, const char *failure)
{
    GLuint shader = glCreateShader(stage);
    const char *text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint status = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
    if (status != GL_TRUE) {
        char info[1025] = {0};
        glGetShaderInfoLog(shader, 1024, nullptr, info);
        sgLog(LogError, failure, info);
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

} // namespace

// Leaves m_ok and m_enabled false, so a derived class has to set them itself once its own parts
// are ready.
OpenglFilter::OpenglFilter(int width, int height) : m_width(width), m_height(height) {}

OpenglFilter::OpenglFilter(int width, int height, const char *filterName,
                           const std::string &vertexSource, const std::string &fragmentSource)
    : m_width(width), m_height(height)
{
    clearGlErrors();
    // An early return leaves m_ok false, and the destructor frees whatever was already made.
    if (!buildProgram(filterName, vertexSource, fragmentSource) || !buildFramebuffer())
        return;
    m_quad = std::make_unique<GlQuad>();
    if (!m_quad->create())
        return;
    m_ok = m_enabled = glGetError() == GL_NO_ERROR;
}

OpenglFilter::~OpenglFilter()
{
    deleteTexture(m_texture);
    if (m_framebuffer)
        glDeleteFramebuffers(1, &m_framebuffer);
    m_quad.reset();
    if (m_program)
        glDeleteProgram(m_program);
}

bool OpenglFilter::buildProgram(const char *filterName, const std::string &vertexSource,
                                const std::string &fragmentSource)
{
    const GLuint vertex = compile(GL_VERTEX_SHADER, vertexSource, "init_shader veretx error, %s");
    if (!vertex)
        return false;
    const GLuint fragment = compile(GL_FRAGMENT_SHADER,
                                    Shaders::fragmentFor(filterName, fragmentSource),
                                    "init_shader fragment error! %s");
    if (!fragment) {
        glDeleteShader(vertex);
        return false;
    }
    m_program = glCreateProgram();
    glAttachShader(m_program, vertex);
    glAttachShader(m_program, fragment);
    glLinkProgram(m_program);
    // A shader attached to a program lives on until the program goes, so both can be marked for
    // deletion here, whether or not linking worked.
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    GLint status = GL_FALSE;
    glGetProgramiv(m_program, GL_LINK_STATUS, &status);
    if (status != GL_TRUE) {
        char info[1025] = {0};
        glGetProgramInfoLog(m_program, 1024, nullptr, info);
        sgLog(LogError, "init_shader program error! %s", info);
        glDeleteProgram(m_program);
        m_program = 0;
        return false;
    }
    return true;
}

bool OpenglFilter::buildFramebuffer()
{
    m_texture = createTexture(GL_RGB8, m_width, m_height, GL_RGB);
    glGenFramebuffers(1, &m_framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
    if (m_texture)
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_texture, 0);
    const bool complete =
        m_texture && glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    // Both bindings are reset on success and failure alike, before any cleanup.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glBindTexture(GL_TEXTURE_2D, 0);
    if (!complete) {
        sgLog(LogError, "init_frame_buffer error!");
        deleteTexture(m_texture);
        glDeleteFramebuffers(1, &m_framebuffer);
        m_framebuffer = 0;
    }
    return complete;
}

void OpenglFilter::resize(int width, int height)
{
    if (!m_ok)
        return;
    m_width = width;
    m_height = height;
    glBindTexture(GL_TEXTURE_2D, m_texture);
    // New storage is given to the same texture name, so the framebuffer attachment stays valid.
    // The old contents are lost.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB8, width, height, 0, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
}

GLuint OpenglFilter::render(GLuint texture, int width, int height)
{
    if (!m_ok || !m_enabled)
        return texture;
    // Stored before setInputs runs, so that an override can use the current size. The texture
    // itself is not reallocated here; that is the work of resize.
    m_width = width;
    m_height = height;
    glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
    glViewport(0, 0, width, height);
    glClearColor(0.2f, 0.3f, 0.3f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glUseProgram(m_program);
    m_quad->bind();
    // Has to come after glUseProgram, because glUniform calls act on the program in use.
    setInputs(texture);
    GlQuad::draw();
    const bool failed = glGetError() != GL_NO_ERROR;
    GlQuad::unbind();
    glUseProgram(0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (failed) {
        noteRenderError();
        return texture;
    }
    return m_texture;
}

void OpenglFilter::bindInput(GLuint program, int unit, GLuint texture, const char *sampler)
{
    glActiveTexture(GL_TEXTURE0 + unit);
    glBindTexture(GL_TEXTURE_2D, texture);
    // A sampler name the program lacks gives location -1, which OpenGL ignores without an error.
    glUniform1i(glGetUniformLocation(program, sampler), unit);
}

void OpenglFilter::noteRenderError()
{
    t_renderError = true;
}

bool OpenglFilter::takeRenderError()
{
    const bool error = t_renderError;
    t_renderError = false;
    return error;
}

} // namespace FaceBeauty
