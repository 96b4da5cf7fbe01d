#pragma once

#include "skinglow/openglfilter.h"

namespace FaceBeauty {

// Y, U and V planes (BT.601, limited range) to RGB.
class TransFilterYUVToRGB final : public OpenglFilter {
public:
    TransFilterYUVToRGB(int width, int height);
    void setUVTextures(GLuint u, GLuint v);
    void setInputs(GLuint texture) override;

private:
    GLuint m_u = 0;
    GLuint m_v = 0;
};

// RGB to (Y, U, V) per pixel.
class TransFilterRGBToYUV final : public OpenglFilter {
public:
    TransFilterRGBToYUV(int width, int height);
    void setInputs(GLuint texture) override;
};

// Swaps red and blue, so it converts in both directions.
class TransFilterBGRToRGB final : public OpenglFilter {
public:
    TransFilterBGRToRGB(int width, int height);
    void setInputs(GLuint texture) override;
};

// A plain copy, for a filter that must read its own previous output.
class TransFilterCopy final : public OpenglFilter {
public:
    TransFilterCopy(int width, int height);
    void setInputs(GLuint texture) override;
};

} // namespace FaceBeauty
