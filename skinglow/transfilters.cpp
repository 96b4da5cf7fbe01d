/*
 * Defines the helper passes that SkinGlow puts around its beauty filters: colour conversion in and
 * out, and a plain copy. Each class hands the base class its name, the shared vertex shader and
 * its own fragment shader, and its setInputs binds the textures the pass reads.
 */
#include "skinglow/transfilters.h"

#include "skinglow/shaders.h"

namespace FaceBeauty {

TransFilterYUVToRGB::TransFilterYUVToRGB(int width, int height)
    : OpenglFilter(width, height, "TransFilterYUVToRGB", Shaders::kPlainVertex,
                   Shaders::yuvToRgbFragment())
{
}

// Stores the handles without taking ownership; call it before rendering, and again whenever the
// chroma textures are recreated.
void TransFilterYUVToRGB::setUVTextures(GLuint u, GLuint v)
{
    m_u = u;
    m_v = v;
}

// Y, U and V take units 0 to 2, so one pass can sample all three.
void TransFilterYUVToRGB::setInputs(GLuint texture)
{
    bindInput(m_program, 0, texture, "inputTexture");
    bindInput(m_program, 1, m_u, "textureU");
    bindInput(m_program, 2, m_v, "textureV");
}

TransFilterRGBToYUV::TransFilterRGBToYUV(int width, int height)
    : OpenglFilter(width, height, "TransFilterRGBToYUV", Shaders::kPlainVertex,
                   Shaders::kRgbToYuvFragment)
{
}

void TransFilterRGBToYUV::setInputs(GLuint texture)
{
    bindInput(m_program, 0, texture, "inputTexture");
}

TransFilterBGRToRGB::TransFilterBGRToRGB(int width, int height)
    : OpenglFilter(width, height, "TransFilterBGRToRGB", Shaders::kPlainVertex,
                   Shaders::kBgrToRgbFragment)
{
}

void TransFilterBGRToRGB::setInputs(GLuint texture)
{
    bindInput(m_program, 0, texture, "inputTexture");
}

TransFilterCopy::TransFilterCopy(int width, int height)
    : OpenglFilter(width, height, "TransFilterCopy", Shaders::kPlainVertex, Shaders::kCopyFragment)
{
}

void TransFilterCopy::setInputs(GLuint texture)
{
    bindInput(m_program, 0, texture, "inputTexture");
}

} // namespace FaceBeauty
