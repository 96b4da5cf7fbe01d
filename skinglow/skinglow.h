#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#define SKINGLOW_EXPORT __attribute__((visibility("default")))

namespace FaceBeauty {

enum LogLevel {
    LogInfo = 1,
    LogWarning = 2,
    LogError = 3,
};

// One entry of a render call's settings: type 0 skin tone, 1 buffing, 2 sharpen;
// 3 to 10 have no filter; any other type is ignored.
struct SKINGLOW_EXPORT FilterParam {
    int type = 0;
    float value = 0.0f;
};

using LogCallback = void (*)(LogLevel level, const char *text);

class GlContext;
class GlQuad;
class OpenglFilter;

// Filters video frames in place on a hidden OpenGL 3.3 context. Formats: "yuv" (three
// planes, I420), "bgr" and anything else as packed RGB. Strides are bytes per row; for the
// packed formats a stride equal to the width (the default) means tightly packed rows.
class SKINGLOW_EXPORT SkinGlow {
public:
    // Sets the process-wide log callback (every object replaces it with its own).
    explicit SkinGlow(LogCallback callback);
    virtual ~SkinGlow();

    SkinGlow(const SkinGlow &) = delete;
    SkinGlow &operator=(const SkinGlow &) = delete;

    bool open(int width, int height, int *strides, const char *format);
    bool close();
    bool is_open();
    bool render(unsigned char **planes, int width, int height, int *strides, FilterParam *params,
                int count);

    static constexpr int kFilterSlots = 11;
    static constexpr int kFormatChars = 10;

private:
    void release();
    bool resize(int width, int height, int *strides);
    unsigned int render(unsigned int texture, FilterParam *params, int count);
    bool acceptStrides(int width, int height, const int *strides);
    bool createInputTextures();
    void deleteInputTextures();
    bool uploadPlanes(unsigned char **planes);
    void writeBack(unsigned char **planes) const;
    bool isYuv() const;
    bool isBgr() const;

    std::mutex m_mutex;
    std::atomic<bool> m_open{false};
    std::unique_ptr<GlContext> m_window;
    std::unique_ptr<OpenglFilter> m_filters[kFilterSlots];
    std::unique_ptr<OpenglFilter> m_inputConverter;
    std::unique_ptr<OpenglFilter> m_outputConverter;
    // Copies a texture aside when a filter would read its own output.
    std::unique_ptr<OpenglFilter> m_copy;
    int m_width = 320;
    int m_height = 240;
    int m_strides[3] = {0, 0, 0};
    std::unique_ptr<GlQuad> m_quad;
    unsigned int m_textures[3] = {0, 0, 0};
    bool m_texturesValid = false;
    std::vector<unsigned char> m_readBack;
    std::vector<unsigned char> m_staging;
    int m_maxTextureSize = 0;
    char m_format[kFormatChars + 1] = {0};
};

} // namespace FaceBeauty
