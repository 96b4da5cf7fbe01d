/*
 * Implements the passes of a skin filter chain on top of OpenglFilter: a lookup-table colour pass,
 * a two-direction blur, a smoothing chain and a sharpening pass. Single-pass filters supply
 * setInputs, which binds textures to numbered units and fills the uniforms. Composite filters
 * override render instead and feed the texture returned by one child into the next. Setters only
 * store values or texture names, so they have to run before the render that should use them. A
 * composite is ok when all its children are, and returns its input texture unchanged when it is
 * not ok or is disabled.
 */
#include "skinglow/beautyfilters.h"

#include "skinglow/lookupimages.h"
#include "skinglow/sglog.h"
#include "skinglow/shaders.h"

#include <algorithm>

namespace FaceBeauty {

namespace {
// Each count goes to both the vertex and the fragment generator of a blur, so the two sources are
// made for the same number of samples.
constexpr int kBlurSamples = 5;
constexpr int kHighpassBlurSamples = 2;
} // namespace

BeautyFilterSkin::BeautyFilterSkin(int width, int height)
    : OpenglFilter(width, height, "BeautyFilterSkin", Shaders::kPlainVertex, Shaders::skinFragment())
{
    if (!m_ok)
        return;
    // The second table is loaded only after the first succeeds. If either is missing the filter is
    // not ok, and the destructor still frees the one that did load.
    m_grayTexture = loadLookup(0);
    m_lookupTexture = m_grayTexture ? loadLookup(1) : 0;
    m_ok = m_enabled = m_grayTexture && m_lookupTexture && glGetError() == GL_NO_ERROR;
}

BeautyFilterSkin::~BeautyFilterSkin()
{
    deleteTexture(m_grayTexture);
    deleteTexture(m_lookupTexture);
}

GLuint BeautyFilterSkin::loadLookup(int which)
{
    // Zero selects Gray and every other value selects Lookup.
    const LookupImageId id = which == 0 ? LookupImageId::Gray : LookupImageId::Lookup;
    LookupImage image;
    const bool decoded = decodeLookupImage(id, &image);
    const GLenum format = image.channels == 1 ? GL_RED : image.channels == 4 ? GL_RGBA : GL_RGB;
    const GLint internal = image.channels == 1 ? GL_R8 : image.channels == 4 ? GL_RGBA8 : GL_RGB8;
    // Two channels would fall through to GL_RGB above and be read as three bytes per pixel, so
    // such an image ends as texture 0, just like a failed decode.
    GLuint texture = decoded && image.channels != 2 ? createTexture(internal, image.width, image.height, format) : 0;
    if (texture) {
        // The upload treats rows as tightly packed: a 5-pixel RGB row is 15 bytes, but the default
        // alignment of 4 would make GL step 16 and skew the picture. It also relies on
        // createTexture leaving the new texture bound.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, image.width, image.height, format,
                        GL_UNSIGNED_BYTE, image.pixels.data());
        glGenerateMipmap(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, 0);
        // deleteTexture zeroes the name, so a failed upload reaches the same log line and return
        // value as a failed decode.
        if (glGetError() != GL_NO_ERROR)
            deleteTexture(texture);
    }
    if (!texture)
        sgLog(LogError, "load_texture error!, %d, %s", which, lookupImageName(id));
    return texture;
}

void BeautyFilterSkin::setInputs(GLuint texture)
{
    bindInput(m_program, 0, texture, "inputTexture");
    bindInput(m_program, 1, m_grayTexture, "grayTexture");
    bindInput(m_program, 2, m_lookupTexture, "lookupTexture");
    // glUniform1f writes to the program in use, so m_program must be current when setInputs runs.
    glUniform1f(glGetUniformLocation(m_program, "levelRangeInv"), kLevelRangeInv);
    glUniform1f(glGetUniformLocation(m_program, "levelBlack"), kLevelBlack);
    glUniform1f(glGetUniformLocation(m_program, "alpha"), m_alpha);
}

BeautyFilterGuassBlur::BeautyFilterGuassBlur(int width, int height, const std::string &vertexSource,
                                             const std::string &fragmentSource, Direction direction)
    : OpenglFilter(width, height, "BeautyFilterGuassBlur", vertexSource, fragmentSource),
      m_direction(direction)
{
}

void BeautyFilterGuassBlur::setInputs(GLuint texture)
{
    bindInput(m_program, 0, texture, "inputTexture");
    // Only one axis gets a non-zero step, of exactly one texel: at 1280x720 the vertical pass uses
    // (0, 1/720) and the horizontal one (1/1280, 0). The same shader sources therefore serve both
    // directions.
    const bool vertical = m_direction == Direction::Vertical;
    glUniform1f(glGetUniformLocation(m_program, "texelWidthOffset"),
                vertical ? 0.0f : 1.0f / float(m_width));
    glUniform1f(glGetUniformLocation(m_program, "texelHeightOffset"),
                vertical ? 1.0f / float(m_height) : 0.0f);
}

BeautyFilterBlur::BeautyFilterBlur(int width, int height, const std::string &vertexSource,
                                   const std::string &fragmentSource)
    : OpenglFilter(width, height),
      m_vertical(std::make_unique<BeautyFilterGuassBlur>(
          width, height, vertexSource, fragmentSource, BeautyFilterGuassBlur::Direction::Vertical)),
      m_horizontal(std::make_unique<BeautyFilterGuassBlur>(width, height, vertexSource,
                                                           fragmentSource,
                                                           BeautyFilterGuassBlur::Direction::Horizontal))
{
    // The base is constructed without shaders here, so the state comes from the two passes that do
    // the drawing.
    m_ok = m_enabled = m_vertical->isOk() && m_horizontal->isOk();
}

void BeautyFilterBlur::resize(int width, int height)
{
    m_width = width;
    m_height = height;
    m_vertical->resize(width, height);
    m_horizontal->resize(width, height);
}

GLuint BeautyFilterBlur::render(GLuint texture, int width, int height)
{
    if (!m_ok || !m_enabled)
        return texture;
    m_width = width;
    m_height = height;
    // The inner call runs first, so the horizontal pass reads the vertical result. The returned
    // texture is the output of m_horizontal.
    return m_horizontal->render(m_vertical->render(texture, width, height), width, height);
}

BeautyFilterHighpass::BeautyFilterHighpass(int width, int height)
    : OpenglFilter(width, height, "BeautyFilterHighpass", Shaders::kPlainVertex,
                   Shaders::kHighpassFragment)
{
}

void BeautyFilterHighpass::setInputs(GLuint texture)
{
    bindInput(m_program, 0, texture, "inputTexture");
    // The blurred picture has to be set through setBlurTexture before rendering; until then the
    // name is 0.
    bindInput(m_program, 1, m_blurTexture, "blurTexture");
}

BeautyFilterAdjust::BeautyFilterAdjust(int width, int height)
    : OpenglFilter(width, height, "BeautyFilterAdjust", Shaders::kPlainVertex,
                   Shaders::kAdjustFragment)
{
}

void BeautyFilterAdjust::setTextures(GLuint blur, GLuint highPassBlur)
{
    // The names are borrowed: this class keeps them for setInputs and does not delete them.
    m_blurTexture = blur;
    m_highPassBlurTexture = highPassBlur;
}

void BeautyFilterAdjust::setInputs(GLuint texture)
{
    bindInput(m_program, 0, texture, "inputTexture");
    bindInput(m_program, 1, m_blurTexture, "blurTexture");
    bindInput(m_program, 2, m_highPassBlurTexture, "highPassBlurTexture");
    glUniform1f(glGetUniformLocation(m_program, "intensity"), m_intensity);
}

BeautyFilterBuffing::BeautyFilterBuffing(int width, int height)
    : OpenglFilter(width, height),
      m_blur(std::make_unique<BeautyFilterBlur>(width, height, Shaders::gaussBlurVertex(kBlurSamples),
                                                Shaders::gaussBlurFragment(kBlurSamples))),
      m_highpass(std::make_unique<BeautyFilterHighpass>(width, height)),
      m_highpassBlur(std::make_unique<BeautyFilterBlur>(
          width, height, Shaders::gaussBlurVertex(kHighpassBlurSamples),
          Shaders::gaussBlurFragment(kHighpassBlurSamples))),
      m_adjust(std::make_unique<BeautyFilterAdjust>(width, height))
{
    m_ok = m_enabled = m_blur->isOk() && m_highpass->isOk() && m_highpassBlur->isOk() &&
                       m_adjust->isOk();
}

void BeautyFilterBuffing::resize(int width, int height)
{
    m_width = width;
    m_height = height;
    m_blur->resize(width, height);
    m_highpass->resize(width, height);
    m_highpassBlur->resize(width, height);
    m_adjust->resize(width, height);
}

GLuint BeautyFilterBuffing::render(GLuint texture, int width, int height)
{
    if (!m_ok || !m_enabled)
        return texture;
    m_width = width;
    m_height = height;
    // The first blur is used twice, by the high pass and by the final mix, so it must still hold
    // its picture when m_adjust runs. That is why the high pass is blurred by a separate object.
    const GLuint blurred = m_blur->render(texture, width, height);
    m_highpass->setBlurTexture(blurred);
    const GLuint highpass = m_highpass->render(texture, width, height);
    // The argument is evaluated first, so the high pass is already blurred when m_adjust draws.
    // The mix starts from the original texture, not from the blurred one.
    m_adjust->setTextures(blurred, m_highpassBlur->render(highpass, width, height));
    return m_adjust->render(texture, width, height);
}

BeautyFilterSharpen::BeautyFilterSharpen(int width, int height)
    : OpenglFilter(width, height, "BeautyFilterSharpen", Shaders::kSharpenVertex,
                   Shaders::kSharpenFragment)
{
}

void BeautyFilterSharpen::setInputs(GLuint texture)
{
    bindInput(m_program, 0, texture, "inputTexture");
    // The size of one texel in texture coordinates, 1/1280 for a picture 1280 wide; both sides
    // must be non-zero.
    glUniform1f(glGetUniformLocation(m_program, "imageWidthFactor"), 1.0f / float(m_width));
    glUniform1f(glGetUniformLocation(m_program, "imageHeightFactor"), 1.0f / float(m_height));
    glUniform1f(glGetUniformLocation(m_program, "sharpness"), m_sharpness);
}

void BeautyFilterSharpen::setValue(float value)
{
    // A request of 6 is stored as 4 and one of -10 as -4; the shader sees it at the next
    // setInputs.
    m_sharpness = std::clamp(value, -4.0f, 4.0f);
}

} // namespace FaceBeauty
