#pragma once

#include "skinglow/openglfilter.h"

namespace FaceBeauty {

// Skin tone: levels, a tone curve and a colour cube, mixed with the source by the setting.
class BeautyFilterSkin final : public OpenglFilter {
public:
    BeautyFilterSkin(int width, int height);
    ~BeautyFilterSkin() override;
    void setInputs(GLuint texture) override;
    void setValue(float value) override { m_alpha = value; }

    static constexpr float kLevelRangeInv = 1.0408159f;
    static constexpr float kLevelBlack = 0.0196078f;

private:
    GLuint loadLookup(int which);

    GLuint m_grayTexture = 0;
    GLuint m_lookupTexture = 0;
    float m_alpha = 0.0f;
};

// One pass of a box-weighted Gaussian: the centre and `samples` neighbours on each side.
class BeautyFilterGuassBlur final : public OpenglFilter {
public:
    enum class Direction { Vertical, Horizontal };
    BeautyFilterGuassBlur(int width, int height, const std::string &vertexSource,
                          const std::string &fragmentSource, Direction direction);
    void setInputs(GLuint texture) override;

private:
    Direction m_direction;
};

// The vertical then the horizontal pass.
class BeautyFilterBlur final : public OpenglFilter {
public:
    BeautyFilterBlur(int width, int height, const std::string &vertexSource,
                     const std::string &fragmentSource);
    void resize(int width, int height) override;
    void setInputs(GLuint) override {}
    GLuint render(GLuint texture, int width, int height) override;
    GLuint outputTexture() const override { return m_horizontal->outputTexture(); }

private:
    std::unique_ptr<BeautyFilterGuassBlur> m_vertical;
    std::unique_ptr<BeautyFilterGuassBlur> m_horizontal;
};

class BeautyFilterHighpass final : public OpenglFilter {
public:
    BeautyFilterHighpass(int width, int height);
    void setBlurTexture(GLuint texture) { m_blurTexture = texture; }
    void setInputs(GLuint texture) override;

private:
    GLuint m_blurTexture = 0;
};

class BeautyFilterAdjust final : public OpenglFilter {
public:
    BeautyFilterAdjust(int width, int height);
    void setTextures(GLuint blur, GLuint highPassBlur);
    void setInputs(GLuint texture) override;
    void setValue(float value) override { m_intensity = value; }

private:
    GLuint m_blurTexture = 0;
    GLuint m_highPassBlurTexture = 0;
    float m_intensity = 0.0f;
};

// Skin smoothing: blur, high pass, blurred high pass, then a mix that spares edges and
// pixels whose blue is at most 0.2.
class BeautyFilterBuffing final : public OpenglFilter {
public:
    BeautyFilterBuffing(int width, int height);
    void resize(int width, int height) override;
    void setInputs(GLuint) override {}
    GLuint render(GLuint texture, int width, int height) override;
    GLuint outputTexture() const override { return m_adjust->outputTexture(); }
    void setValue(float value) override { m_adjust->setValue(value); }

private:
    std::unique_ptr<BeautyFilterBlur> m_blur;
    std::unique_ptr<BeautyFilterHighpass> m_highpass;
    std::unique_ptr<BeautyFilterBlur> m_highpassBlur;
    std::unique_ptr<BeautyFilterAdjust> m_adjust;
};

class BeautyFilterSharpen final : public OpenglFilter {
public:
    BeautyFilterSharpen(int width, int height);
    void setInputs(GLuint texture) override;
    // Clamped to [-4, 4].
    void setValue(float value) override;

private:
    float m_sharpness = 0.0f;
};

} // namespace FaceBeauty
