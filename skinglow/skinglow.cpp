/*
 * Runs video frames through a chain of OpenGL passes and writes the result over the caller's own
 * planes. Opening builds the context, input textures, optional colour converters, three beauty
 * filters and a copy pass; each frame then goes through resize, upload, input converter, requested
 * filters, output converter, read-back and write-back. The planes are written only after the whole
 * chain has passed its error check. One mutex covers open, close and render, and the context is
 * released at the end of each, so frames may come from different threads.
 */
#include "skinglow/skinglow.h"

#include "skinglow/beautyfilters.h"
#include "skinglow/glcontext.h"
#include "skinglow/sglog.h"
#include "skinglow/transfilters.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

namespace FaceBeauty {

namespace {

constexpr float kSmallestValue = 0.00001f;
constexpr int kCopySlot = SkinGlow::kFilterSlots;

// Rounds up so that an odd last column or row keeps its own chroma sample: 4 pixels give 2, 5 give
// 3.
int chromaSize(int n)
{
    return (n + 1) / 2;
}

// Positive, and every buffer of the frame (w × h × 3 bytes) indexable by int.
bool sizeAcceptable(int width, int height)
{
    if (width <= 0 || height <= 0)
        return false;
    // Widened before multiplying, since 30000 x 30000 x 3 is 2,700,000,000, which would overflow
    // an int; here it is compared properly and refused.
    return static_cast<long long>(width) * height * 3 <= INT_MAX;
}

// Releases the context from the calling thread when the call ends.
class CurrentContext {
public:
    explicit CurrentContext(GlContext *context) : m_context(context) {}
    ~CurrentContext() { m_context->doneCurrent(); }
    CurrentContext(const CurrentContext &) = delete;
    CurrentContext &operator=(const CurrentContext &) = delete;

private:
    GlContext *m_context;
};

} // namespace

SkinGlow::SkinGlow(LogCallback callback)
{
    setLogCallback(callback);
}

SkinGlow::~SkinGlow()
{
    close();
}

bool SkinGlow::isYuv() const
{
    // The match is exact and case-sensitive, so "YUV" is handled as packed RGB.
    return strcmp(m_format, "yuv") == 0;
}

bool SkinGlow::isBgr() const
{
    return strcmp(m_format, "bgr") == 0;
}

bool SkinGlow::open(int width, int height, int *strides, const char *format)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A second open succeeds but ignores its arguments; size and format stay as first opened until
    // close.
    if (m_open) {
        sgLog(LogWarning, "It's been opened!");
        return true;
    }
    if (!sizeAcceptable(width, height)) {
        sgLog(LogError, "Size error: %d, %d", width, height);
        return false;
    }
    sgLog(LogInfo, "open start... ");
    for (auto &filter : m_filters)
        filter.reset();
    m_inputConverter.reset();
    m_outputConverter.reset();
    // Never read past the kept characters: the text need not end within them.
    memset(m_format, 0, sizeof m_format);
    // At most ten characters are copied, so the eleventh byte stays zero and strcmp always finds
    // an end. A null format leaves an empty text, which means packed RGB. This has to come before
    // acceptStrides, which asks isYuv.
    if (format)
        memcpy(m_format, format, strnlen(format, kFormatChars));
    if (!acceptStrides(width, height, strides)) {
        release();
        return false;
    }
    m_width = width;
    m_height = height;
    m_readBack.assign(size_t(width) * size_t(height) * 3, 0);

    // From here on GL objects may exist, so each failure goes through release, which also copes
    // with a half-built object because resetting an empty pointer does nothing.
    m_window = createContext(width, height);
    if (!m_window) {
        release();
        return false;
    }
    GLint maxTexture = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTexture);
    // The limit can only be queried with a context, and is kept so that resize can refuse
    // oversized frames before touching a texture.
    m_maxTextureSize = maxTexture;
    if (width > m_maxTextureSize || height > m_maxTextureSize) {
        sgLog(LogError, "Size error: %d, %d", width, height);
        sgLog(LogError, "the largest texture is %d", m_maxTextureSize);
        release();
        return false;
    }
    m_quad = std::make_unique<GlQuad>();
    if (!m_quad->create() || !createInputTextures()) {
        release();
        return false;
    }
    if (isYuv()) {
        m_inputConverter = std::make_unique<TransFilterYUVToRGB>(width, height);
        m_outputConverter = std::make_unique<TransFilterRGBToYUV>(width, height);
    } else if (isBgr()) {
        m_inputConverter = std::make_unique<TransFilterBGRToRGB>(width, height);
        m_outputConverter = std::make_unique<TransFilterBGRToRGB>(width, height);
    }
    if (m_inputConverter && !m_inputConverter->isOk()) {
        sgLog(LogError, "open base filter error: %d", 1);
        release();
        return false;
    }
    if (m_outputConverter && !m_outputConverter->isOk()) {
        sgLog(LogError, "open base filter error: %d", 2);
        release();
        return false;
    }
    m_filters[0] = std::make_unique<BeautyFilterSkin>(width, height);
    m_filters[1] = std::make_unique<BeautyFilterBuffing>(width, height);
    m_filters[2] = std::make_unique<BeautyFilterSharpen>(width, height);
    for (int slot = 0; slot < 3; ++slot) {
        if (!m_filters[slot]->isOk()) {
            sgLog(LogError, "open beauty filter error: %d", slot);
            release();
            return false;
        }
    }
    m_copy = std::make_unique<TransFilterCopy>(width, height);
    if (!m_copy->isOk()) {
        sgLog(LogError, "open beauty filter error: %d", kCopySlot);
        release();
        return false;
    }
    // A context can be current on only one thread at a time; letting go here allows render to take
    // it on another thread.
    m_window->doneCurrent();
    sgLog(LogInfo, "open ok! ");
    // Set last because is_open reads it without the mutex and must not report an object that is
    // still being built.
    m_open = true;
    return true;
}

// Validates the strides against the format and stores them only if they pass; null selects tightly
// packed rows. For a width of 100, packed data may have a stride of 100 (tight) or at least 300,
// while 200 is refused; "yuv" needs at least 100, 50 and 50.
bool SkinGlow::acceptStrides(int width, int height, const int *strides)
{
    const int chroma = chromaSize(width);
    if (!strides) {
        m_strides[0] = width;
        m_strides[1] = chroma;
        m_strides[2] = chroma;
        return true;
    }
    const bool yuv = isYuv();
    // Packed rows may be given as the width (the default): that means tightly packed.
    const bool rowsFit = yuv ? strides[0] >= width && strides[1] >= chroma && strides[2] >= chroma
                             : strides[0] == width || strides[0] >= width * 3;
    const long long lastRow = static_cast<long long>(height - 1);
    // Bounds the offset of the last row's start in each plane, which grows with the stride and so
    // is not covered by the check on the frame size.
    const bool addressable =
        lastRow * strides[0] <= INT_MAX &&
        (!yuv || (chromaSize(height) - 1LL) * std::max(strides[1], strides[2]) <= INT_MAX);
    if (!rowsFit || !addressable) {
        sgLog(LogError, "Stride error: %d, %d, %d for %d x %d", strides[0], strides[1], strides[2],
              width, height);
        return false;
    }
    memcpy(m_strides, strides, sizeof m_strides);
    return true;
}

bool SkinGlow::createInputTextures()
{
    if (isYuv()) {
        glActiveTexture(GL_TEXTURE0);
        // Each plane becomes a one-channel texture, created with its own unit active. The sizes
        // come from m_width and m_height, so callers set those first.
        m_textures[0] = createTexture(GL_R8, m_width, m_height, GL_RED);
        glActiveTexture(GL_TEXTURE1);
        m_textures[1] = createTexture(GL_R8, chromaSize(m_width), chromaSize(m_height), GL_RED);
        glActiveTexture(GL_TEXTURE2);
        m_textures[2] = createTexture(GL_R8, chromaSize(m_width), chromaSize(m_height), GL_RED);
        glActiveTexture(GL_TEXTURE0);
        m_texturesValid = m_textures[0] && m_textures[1] && m_textures[2];
    } else {
        glActiveTexture(GL_TEXTURE0);
        m_textures[0] = createTexture(GL_RGB8, m_width, m_height, GL_RGB);
        m_texturesValid = m_textures[0] != 0;
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    // One missing plane makes the set useless, so the others are deleted too and the next resize
    // tries again.
    if (!m_texturesValid)
        deleteInputTextures();
    return m_texturesValid;
}

void SkinGlow::deleteInputTextures()
{
    for (GLuint &texture : m_textures)
        deleteTexture(texture);
    m_texturesValid = false;
}

bool SkinGlow::close()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    sgLog(LogInfo, "close start... ");
    release();
    sgLog(LogInfo, "close ok! ");
    return true;
}

bool SkinGlow::is_open()
{
    // Reads the atomic flag without the mutex, so it does not wait for a running render; the
    // answer may be out of date by the time it is used.
    return m_open;
}

// Expects the caller to hold the mutex. GL objects can only be deleted with their context current,
// so the window goes last. Safe to repeat: without a window only the buffers are cleared.
void SkinGlow::release()
{
    m_open = false;
    if (m_window) {
        m_window->makeCurrent();
        m_quad.reset();
        deleteInputTextures();
        m_inputConverter.reset();
        m_outputConverter.reset();
        for (auto &filter : m_filters)
            filter.reset();
        m_copy.reset();
        m_window->doneCurrent();
        m_window.reset();
    }
    m_readBack.clear();
    m_readBack.shrink_to_fit();
    m_staging.clear();
    m_staging.shrink_to_fit();
}

// Runs for each frame with the context current and returns early when nothing has changed.
// Otherwise it takes over the new strides and, if the size differs or the textures are invalid,
// rebuilds the textures and resizes all passes.
bool SkinGlow::resize(int width, int height, int *strides)
{
    if (!sizeAcceptable(width, height) || width > m_maxTextureSize || height > m_maxTextureSize) {
        sgLog(LogError, "Size error: %d, %d", width, height);
        return false;
    }
    const bool sameSize = width == m_width && height == m_height;
    const int chroma = chromaSize(width);
    // No strides: tightly packed rows of this width.
    const int tight[3] = {width, chroma, chroma};
    const int *given = strides ? strides : tight;
    const bool sameStrides = memcmp(given, m_strides, sizeof m_strides) == 0;
    if (sameSize && sameStrides && m_texturesValid)
        return true;
    // Checked before anything changes, so a refused frame leaves the object as it was.
    if (!acceptStrides(width, height, given))
        return false;
    // The strides only say how the caller's rows lie; the textures stay as they are.
    if (sameSize && m_texturesValid)
        return true;
    const int oldWidth = m_width;
    const int oldHeight = m_height;
    // Updated before the textures are rebuilt, because createInputTextures reads the size from
    // these members.
    m_width = width;
    m_height = height;
    m_readBack.assign(size_t(width) * size_t(height) * 3, 0);
    deleteInputTextures();
    if (!createInputTextures()) {
        sgLog(LogError, "resize error!");
        return false;
    }
    if (m_inputConverter)
        m_inputConverter->resize(width, height);
    if (m_outputConverter)
        m_outputConverter->resize(width, height);
    for (auto &filter : m_filters) {
        if (filter)
            filter->resize(width, height);
    }
    m_copy->resize(width, height);
    if (glGetError() != GL_NO_ERROR) {
        sgLog(LogError, "resize error!");
        // Marks the textures invalid, so a next frame of the same size cannot take the early
        // return and rebuilds everything instead.
        deleteInputTextures();
        return false;
    }
    sgLog(LogInfo, "resize ok! %d, %d -> %d, %d", oldWidth, oldHeight, width, height);
    return true;
}

bool SkinGlow::uploadPlanes(unsigned char **planes)
{
    // Rows start at any byte: a tight RGB row of 5 pixels is 15 bytes, which the default alignment
    // of 4 would read as 16.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (isYuv()) {
        const int sizes[3][2] = {{m_width, m_height},
                                 {chromaSize(m_width), chromaSize(m_height)},
                                 {chromaSize(m_width), chromaSize(m_height)}};
        for (int i = 0; i < 3; ++i) {
            glActiveTexture(GL_TEXTURE0 + i);
            glBindTexture(GL_TEXTURE_2D, m_textures[i]);
            // Row length counts pixels, and a pixel is one byte here, so the stride fits
            // unchanged.
            glPixelStorei(GL_UNPACK_ROW_LENGTH, m_strides[i]);
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, sizes[i][0], sizes[i][1], GL_RED,
                            GL_UNSIGNED_BYTE, planes[i]);
        }
    } else {
        const int rowBytes = m_width * 3;
        const unsigned char *source = planes[0];
        // Zero tells OpenGL that rows are as long as the texture is wide. It stays zero for a
        // stride equal to the width, which stands for tight rows.
        int rowPixels = 0;
        if (m_strides[0] > rowBytes) {
            // With 100 pixels a row holds 300 bytes: a stride of 306 becomes a row length of 102
            // pixels, while 304 is not divisible by 3 and is repacked.
            if (m_strides[0] % 3 == 0) {
                rowPixels = m_strides[0] / 3;
            } else {
                // A row length in bytes that is no whole number of pixels: repack.
                m_staging.resize(m_readBack.size());
                for (int y = 0; y < m_height; ++y)
                    memcpy(m_staging.data() + size_t(y) * rowBytes,
                           planes[0] + size_t(y) * m_strides[0], rowBytes);
                source = m_staging.data();
            }
        }
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, m_textures[0]);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, rowPixels);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, m_width, m_height, GL_RGB, GL_UNSIGNED_BYTE,
                        source);
    }
    // The row length is context state and would skew later uploads if left set.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glBindTexture(GL_TEXTURE_2D, 0);
    glActiveTexture(GL_TEXTURE0);
    return glGetError() == GL_NO_ERROR;
}

// Copies the read-back pixels into the caller's rows and leaves any padding after them untouched.
// For "yuv" the output pass has put Y, U and V in the three bytes of each pixel, so they are
// separated here.
void SkinGlow::writeBack(unsigned char **planes) const
{
    const unsigned char *pixels = m_readBack.data();
    const size_t rowBytes = size_t(m_width) * 3;
    if (isYuv()) {
        for (int y = 0; y < m_height; ++y) {
            const unsigned char *row = pixels + y * rowBytes;
            unsigned char *luma = planes[0] + size_t(y) * m_strides[0];
            for (int x = 0; x < m_width; ++x)
                luma[x] = row[size_t(x) * 3];
        }
        // U and V of a 2 × 2 block both come from its top-left pixel.
        for (int cy = 0; cy < chromaSize(m_height); ++cy) {
            // Stays in range for odd sizes: a height of 5 has 3 chroma rows, and the last one
            // reads row 4.
            const unsigned char *row = pixels + size_t(2 * cy) * rowBytes;
            unsigned char *u = planes[1] + size_t(cy) * m_strides[1];
            unsigned char *v = planes[2] + size_t(cy) * m_strides[2];
            for (int cx = 0; cx < chromaSize(m_width); ++cx) {
                u[cx] = row[size_t(2 * cx) * 3 + 1];
                v[cx] = row[size_t(2 * cx) * 3 + 2];
            }
        }
        return;
    }
    // A stride equal to the width is smaller than a row's bytes and so falls back to tight rows.
    const size_t stride = m_strides[0] > int(rowBytes) ? size_t(m_strides[0]) : rowBytes;
    for (int y = 0; y < m_height; ++y)
        memcpy(planes[0] + y * stride, pixels + y * rowBytes, rowBytes);
}

bool SkinGlow::render(unsigned char **planes, int width, int height, int *strides,
                      FilterParam *params, int count)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_open || !m_window || !planes)
        return false;
    const int needed = isYuv() ? 3 : 1;
    for (int i = 0; i < needed; ++i) {
        if (!planes[i]) {
            sgLog(LogError, "Plane error: %d", i);
            return false;
        }
    }
    if (!m_window->makeCurrent()) {
        sgLog(LogError, "render error: no current context");
        return false;
    }
    // Declared after the lock and therefore destroyed before it: the context is released before
    // another thread can get the mutex and make it current.
    CurrentContext current(m_window.get());
    // Drops errors left from earlier work, which would otherwise make the checks below refuse this
    // frame.
    clearGlErrors();
    OpenglFilter::takeRenderError();
    if (!resize(width, height, strides))
        return false;
    if (!uploadPlanes(planes)) {
        sgLog(LogError, "render error: upload");
        return false;
    }
    GLuint texture = m_textures[0];
    // The cast holds because open creates this converter type whenever the format is "yuv". The
    // chroma textures are passed again each frame since resize may have replaced them.
    if (isYuv())
        static_cast<TransFilterYUVToRGB *>(m_inputConverter.get())
            ->setUVTextures(m_textures[1], m_textures[2]);
    if (m_inputConverter)
        texture = m_inputConverter->render(texture, m_width, m_height);
    texture = render(texture, params, count);
    if (m_outputConverter)
        texture = m_outputConverter->render(texture, m_width, m_height);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture);
    // m_readBack has exactly width x height x 3 bytes; rows padded to 4 bytes would overrun it.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, m_readBack.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    // A failed pass hands its input on; the frame is refused rather than written half done.
    if (glGetError() != GL_NO_ERROR || OpenglFilter::takeRenderError()) {
        sgLog(LogError, "render error: OpenGL");
        return false;
    }
    writeBack(planes);
    return true;
}

// Applies the settings in the order given, each filter reading the previous one's result, and
// returns the last texture. Without settings the input texture comes back unchanged. An unusable
// entry is skipped and does not fail the frame.
unsigned int SkinGlow::render(unsigned int texture, FilterParam *params, int count)
{
    if (!params || count <= 0)
        return texture;
    for (auto &filter : m_filters) {
        if (filter)
            filter->setEnabled(false);
    }
    for (int i = 0; i < count; ++i) {
        const FilterParam &param = params[i];
        if (param.type < 0 || param.type >= kFilterSlots) {
            sgLog(LogError, "Filter type error: %d", param.type);
            continue;
        }
        // Tested before the threshold because a NaN compares false with everything and would slip
        // past it.
        if (!std::isfinite(param.value)) {
            sgLog(LogError, "Filter value error: %d", param.type);
            continue;
        }
        OpenglFilter *filter = m_filters[param.type].get();
        // Slots 3 to 10 are empty and end here. The threshold uses the magnitude, so -0.5 is
        // applied while 0 is skipped.
        if (!filter || !filter->isOk() || std::fabs(param.value) < kSmallestValue)
            continue;
        // A pass may not read the texture it draws into (a type given twice).
        if (texture == filter->outputTexture())
            texture = m_copy->render(texture, m_width, m_height);
        filter->setEnabled(true);
        filter->setValue(param.value);
        texture = filter->render(texture, m_width, m_height);
    }
    return texture;
}

} // namespace FaceBeauty
