/*
 * Computes on the CPU what the shader passes compute on the graphics card, and generates frames to
 * feed them. Each pass takes a whole Image and returns a new one, rounded to bytes by quantise, so
 * the rounding builds up from pass to pass. The function render unpacks the caller's planes into
 * an Image, sends it through applyChain and writes the result back in place. The skin pass depends
 * on two lookup tables that are decoded on first use and then shared.
 */
#include "skinglow/reference/skinglowreference.h"

#include "skinglow/lookupimages.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace SkinGlowReference {

namespace {

// Together these stretch the input levels: byte 5 maps to about 0 and byte 250 to about 1. What
// falls outside is clamped in skin.
constexpr float kLevelRangeInv = 1.0408159f;
constexpr float kLevelBlack = 0.0196078f;

// Clamps before scaling, so overshoot from the passes cannot wrap around in the byte. Halves round
// up: 0.5 becomes 127.5 and then 128.
uint8_t quantise(float value)
{
    return static_cast<uint8_t>(std::lround(std::clamp(value, 0.0f, 1.0f) * 255.0f));
}

float unorm(uint8_t value)
{
    return value / 255.0f;
}

int clampIndex(int i, int size)
{
    return std::clamp(i, 0, size - 1);
}

// Linear sampling with clamp to edge of channel `channel` from an image of `channels`
// bytes per pixel, at normalised coordinates.
float sampleLinear(const uint8_t *data, int width, int height, int channels, int channel, float s,
                   float t)
{
    // Texel centres lie at half-integer positions, hence the shift by 0.5. With width 4 and s =
    // 0.5, u is 1.5, halfway between texels 1 and 2.
    const float u = s * width - 0.5f;
    const float v = t * height - 0.5f;
    // Rounds down rather than towards zero, because u can reach -0.5 at the left edge. Then x0 is
    // -1 and both neighbours clamp to texel 0.
    const int x0 = static_cast<int>(std::floor(u));
    const int y0 = static_cast<int>(std::floor(v));
    const float a = u - x0;
    const float b = v - y0;
    auto texel = [&](int x, int y) {
        return unorm(data[(size_t(clampIndex(y, height)) * width + clampIndex(x, width)) * channels +
                          channel]);
    };
    const float top = texel(x0, y0) * (1 - a) + texel(x0 + 1, y0) * a;
    const float bottom = texel(x0, y0 + 1) * (1 - a) + texel(x0 + 1, y0 + 1) * a;
    return top * (1 - b) + bottom * b;
}

// Throws unless the image has exactly the expected size and four channels, since the callers index
// the bytes without further checks.
std::vector<uint8_t> decoded(FaceBeauty::LookupImageId id, int width, int height)
{
    FaceBeauty::LookupImage image;
    if (!FaceBeauty::decodeLookupImage(id, &image) || image.width != width ||
        image.height != height || image.channels != 4)
        throw std::runtime_error("lookup image does not decode");
    return image.pixels;
}

} // namespace

const std::vector<uint8_t> &toneCurve()
{
    // Built once, on the first call, also when several threads arrive together. If decoding
    // throws, the next call tries again.
    static const std::vector<uint8_t> curve = [] {
        const std::vector<uint8_t> rgba = decoded(FaceBeauty::LookupImageId::Gray, 256, 1);
        std::vector<uint8_t> values(256);
        // Keeps the red byte of each RGBA pixel; skin applies this one curve to all three
        // channels.
        for (int i = 0; i < 256; ++i)
            values[i] = rgba[size_t(i) * 4];
        return values;
    }();
    return curve;
}

const std::vector<uint8_t> &colourCube()
{
    static const std::vector<uint8_t> cube = decoded(FaceBeauty::LookupImageId::Lookup, 64, 64);
    return cube;
}

Image yuvToRgb(const uint8_t *y, const uint8_t *u, const uint8_t *v, int width, int height)
{
    Image out(width, height);
    // Chroma sizes round up, so a frame 5 pixels wide has 3 chroma samples per row.
    const int cw = (width + 1) / 2;
    const int ch = (height + 1) / 2;
    for (int py = 0; py < height; ++py) {
        const float t = (py + 0.5f) / height;
        for (int px = 0; px < width; ++px) {
            const float s = (px + 0.5f) / width;
            // Luma is read at its own pixel, while the smaller chroma planes are interpolated at
            // the same relative position. Byte 128 lies slightly above 0.5, so Y, U, V of 16, 128,
            // 128 gives (1, 0, 1) and not pure black.
            const float yy = unorm(y[size_t(py) * width + px]) - 16.0f / 255.0f;
            const float uu = sampleLinear(u, cw, ch, 1, 0, s, t) - 0.5f;
            const float vv = sampleLinear(v, cw, ch, 1, 0, s, t) - 0.5f;
            uint8_t *p = out.at(px, py);
            p[0] = quantise(1.164f * yy + 1.596f * vv);
            p[1] = quantise(1.164f * yy - 0.392f * uu - 0.813f * vv);
            p[2] = quantise(1.164f * yy + 2.017f * uu);
        }
    }
    return out;
}

// The result holds Y, U and V in the places of R, G and B, with chroma still at full resolution.
// White gives a Y of 235.
Image rgbToYuv(const Image &rgb)
{
    Image out(rgb.width, rgb.height);
    for (size_t i = 0; i < rgb.pixels.size(); i += 3) {
        const float r = unorm(rgb.pixels[i]);
        const float g = unorm(rgb.pixels[i + 1]);
        const float b = unorm(rgb.pixels[i + 2]);
        out.pixels[i] = quantise(0.257f * r + 0.504f * g + 0.098f * b + 16.0f / 255.0f);
        out.pixels[i + 1] = quantise(-0.148f * r - 0.291f * g + 0.439f * b + 0.5f);
        out.pixels[i + 2] = quantise(0.439f * r - 0.368f * g - 0.071f * b + 0.5f);
    }
    return out;
}

// Applying it twice restores the image, which render relies on for "bgr" frames.
Image swapRedBlue(const Image &image)
{
    Image out = image;
    for (size_t i = 0; i < out.pixels.size(); i += 3)
        std::swap(out.pixels[i], out.pixels[i + 2]);
    return out;
}

// Stretches the levels, applies the tone curve, looks the colour up in the cube and blends by
// alpha. Alpha 0 still leaves the levels and the curve applied; applyChain is what skips such a
// call.
Image skin(const Image &source, float alpha)
{
    const std::vector<uint8_t> &curve = toneCurve();
    const std::vector<uint8_t> &cube = colourCube();
    auto tone = [&](float c) {
        // The same half-texel rule as in sampleLinear, for a row of 256. At c = 1, u is 255.5 and
        // both indices clamp to 255.
        const float u = c * 256.0f - 0.5f;
        const int i0 = static_cast<int>(std::floor(u));
        const float a = u - i0;
        return unorm(curve[clampIndex(i0, 256)]) * (1 - a) + unorm(curve[clampIndex(i0 + 1, 256)]) * a;
    };
    Image out(source.width, source.height);
    for (size_t i = 0; i < source.pixels.size(); i += 3) {
        float c[3];
        for (int k = 0; k < 3; ++k)
            c[k] = tone(std::clamp((unorm(source.pixels[i + k]) - kLevelBlack) * kLevelRangeInv,
                                   0.0f, 1.0f));
        // Blue selects among 16 slices of the cube. A value of 0.5 gives 7.5, so slices 7 and 8
        // are both read and mixed half and half.
        const float b = c[2] * 15.0f;
        const float steps[2] = {std::floor(b), std::ceil(b)};
        float looked[2][3];
        for (int n = 0; n < 2; ++n) {
            // Slices run four to a row: slice 7 is row 1, column 3, and slice 8 is row 2, column
            // 0.
            const float row = std::floor(steps[n] / 4.0f);
            const float column = steps[n] - row * 4.0f;
            // The half-texel inset keeps sampling within one tile. Red 0 lands on the centre of
            // the tile's texel 0 and red 1 on the centre of texel 15, so a neighbouring slice
            // never bleeds in.
            const float s = column * 0.25f + 0.5f / 64.0f + (0.25f - 1.0f / 64.0f) * c[0];
            const float t = row * 0.25f + 0.5f / 64.0f + (0.25f - 1.0f / 64.0f) * c[1];
            for (int k = 0; k < 3; ++k)
                looked[n][k] = sampleLinear(cube.data(), 64, 64, 4, k, s, t);
        }
        // For a whole b both slices are the same and f is 0.
        const float f = b - std::floor(b);
        for (int k = 0; k < 3; ++k) {
            const float lookup = looked[0][k] * (1 - f) + looked[1][k] * f;
            out.pixels[i + k] = quantise(c[k] * (1 - alpha) + lookup * alpha);
        }
    }
    return out;
}

// Averages 2 * samples + 1 pixels along one axis with equal weights. Beyond the border the edge
// pixel is counted again, so the divisor is the same everywhere.
Image gaussPass(const Image &source, int samples, bool vertical)
{
    Image out(source.width, source.height);
    const float taps = float(2 * samples + 1);
    for (int y = 0; y < source.height; ++y) {
        for (int x = 0; x < source.width; ++x) {
            // Summing whole bytes keeps the total exact; rounding happens once, at the end.
            int sum[3] = {0, 0, 0};
            for (int i = -samples; i <= samples; ++i) {
                const uint8_t *p = vertical ? source.at(x, clampIndex(y + i, source.height))
                                            : source.at(clampIndex(x + i, source.width), y);
                sum[0] += p[0];
                sum[1] += p[1];
                sum[2] += p[2];
            }
            uint8_t *q = out.at(x, y);
            for (int k = 0; k < 3; ++k)
                q[k] = quantise(sum[k] / 255.0f / taps);
        }
    }
    return out;
}

Image blur(const Image &source, int samples)
{
    // The vertical pass comes first and is rounded to bytes before the horizontal one, so swapping
    // the two can change the last bit.
    return gaussPass(gaussPass(source, samples, true), samples, false);
}

// Squares the difference, so its sign is lost and small differences nearly vanish. A difference of
// 26 bytes gives 127, and from 37 bytes on the result is 255. Both images must have the same size.
Image highpass(const Image &source, const Image &blurred)
{
    Image out(source.width, source.height);
    for (size_t i = 0; i < source.pixels.size(); ++i) {
        const float d = unorm(source.pixels[i]) - unorm(blurred.pixels[i]);
        out.pixels[i] = quantise(2.0f * d * d * 24.0f);
    }
    return out;
}

Image adjust(const Image &source, const Image &blurred, const Image &highpassBlurred,
             float intensity)
{
    Image out(source.width, source.height);
    for (size_t i = 0; i < source.pixels.size(); i += 3) {
        // Dark pixels are left alone, judged by the lower blue of source and blur: the weight is 0
        // up to byte 51, rises linearly, and is 1 from byte 102.
        const float value = std::clamp(
            (std::min(unorm(source.pixels[i + 2]), unorm(blurred.pixels[i + 2])) - 0.2f) * 5.0f,
            0.0f, 1.0f);
        const float m = unorm(std::max({highpassBlurred.pixels[i], highpassBlurred.pixels[i + 1],
                                        highpassBlurred.pixels[i + 2]}));
        // Equals 0.2 / (m + 0.2) times the other factors, so detail is smoothed less: m = 0 keeps
        // the full weight and m = 0.2 halves it. The divisor cannot reach zero, as m is not
        // negative.
        const float k = (1.0f - m / (m + 0.2f)) * value * intensity;
        for (int c = 0; c < 3; ++c) {
            const float s = unorm(source.pixels[i + c]);
            out.pixels[i + c] = quantise(s + (unorm(blurred.pixels[i + c]) - s) * k);
        }
    }
    return out;
}

Image buffing(const Image &source, float intensity)
{
    // This one blur serves both the detail measure and the blend target. The detail map gets a
    // smaller blur of its own, so that the smoothing weight changes gradually.
    const Image blurred = blur(source, 5);
    const Image high = highpass(source, blurred);
    return adjust(source, blurred, blur(high, 2), intensity);
}

// The weights add up to 1, so flat areas keep their value. With s = 0.5, a centre of 100 among
// neighbours of 90 becomes 300 - 180 = 120. A negative sharpness softens instead.
Image sharpen(const Image &source, float sharpness)
{
    const float s = std::clamp(sharpness, -4.0f, 4.0f);
    Image out(source.width, source.height);
    for (int y = 0; y < source.height; ++y) {
        for (int x = 0; x < source.width; ++x) {
            const uint8_t *c = source.at(x, y);
            const uint8_t *l = source.at(clampIndex(x - 1, source.width), y);
            const uint8_t *r = source.at(clampIndex(x + 1, source.width), y);
            // Top is the next row in memory, as in the shader, where it has the larger texture
            // coordinate. The sum treats both alike.
            const uint8_t *t = source.at(x, clampIndex(y + 1, source.height));
            const uint8_t *b = source.at(x, clampIndex(y - 1, source.height));
            uint8_t *q = out.at(x, y);
            for (int k = 0; k < 3; ++k)
                q[k] = quantise(unorm(c[k]) * (1 + 4 * s) -
                                (unorm(l[k]) + unorm(r[k]) + unorm(t[k]) + unorm(b[k])) * s);
        }
    }
    return out;
}

// Runs the filters in array order, each on the result of the one before. A type may occur more
// than once and is then applied again.
Image applyChain(const Image &image, const FaceBeauty::FilterParam *params, int count)
{
    Image current = image;
    if (!params || count <= 0)
        return current;
    for (int i = 0; i < count; ++i) {
        const float value = params[i].value;
        // NaN, infinite and near-zero strengths skip the filter entirely, so that no pass changes
        // or rounds the pixels.
        if (!std::isfinite(value) || std::fabs(value) < 0.00001f)
            continue;
        switch (params[i].type) {
        case 0:
            current = skin(current, value);
            break;
        case 1:
            current = buffing(current, value);
            break;
        case 2:
            current = sharpen(current, value);
            break;
        default:
            break;
        }
    }
    return current;
}

Image makeFrame(FrameKind kind, int width, int height, unsigned seed)
{
    Image out(width, height);
    // Unsigned arithmetic wraps by definition, so a seed gives the same sequence on every
    // platform.
    uint32_t state = seed * 2654435761u + 1u;
    auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        // Takes the top byte, because the low bits of such a generator repeat after short periods.
        return uint8_t(state >> 24);
    };
    const float cx = width / 2.0f;
    const float cy = height / 2.0f;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint8_t *p = out.at(x, y);
            // A frame one pixel wide or high would otherwise divide by zero.
            const float fx = width > 1 ? float(x) / (width - 1) : 0.0f;
            const float fy = height > 1 ? float(y) / (height - 1) : 0.0f;
            switch (kind) {
            case FrameKind::Gradient:
                p[0] = uint8_t(std::lround(fx * 255));
                p[1] = uint8_t(std::lround(fy * 255));
                p[2] = uint8_t(std::lround((fx + fy) * 127.5f));
                break;
            case FrameKind::SkinPatch: {
                const float dx = (x - cx) / (width * 0.3f);
                const float dy = (y - cy) / (height * 0.4f);
                // Ranges from -8 to 8 and shifts all three channels alike. It is drawn before the
                // ellipse test, so each pixel uses up one number whether inside or outside.
                const int grain = int(next() % 17) - 8;
                if (dx * dx + dy * dy <= 1.0f) {
                    p[0] = uint8_t(std::clamp(224 + grain, 0, 255));
                    p[1] = uint8_t(std::clamp(172 + grain, 0, 255));
                    p[2] = uint8_t(std::clamp(140 + grain, 0, 255));
                } else {
                    p[0] = uint8_t(60 + std::lround(fx * 80));
                    p[1] = uint8_t(90 + std::lround(fy * 60));
                    p[2] = uint8_t(120);
                }
                break;
            }
            case FrameKind::Noise:
                p[0] = next();
                p[1] = next();
                p[2] = next();
                break;
            }
        }
    }
    return out;
}

Planes toI420(const Image &rgb)
{
    const Image yuv = rgbToYuv(rgb);
    Planes planes;
    planes.width = rgb.width;
    planes.height = rgb.height;
    const int cw = (rgb.width + 1) / 2;
    const int ch = (rgb.height + 1) / 2;
    planes.y.resize(size_t(rgb.width) * rgb.height);
    planes.u.resize(size_t(cw) * ch);
    planes.v.resize(size_t(cw) * ch);
    for (int y = 0; y < rgb.height; ++y)
        for (int x = 0; x < rgb.width; ++x)
            planes.y[size_t(y) * rgb.width + x] = yuv.at(x, y)[0];
    for (int y = 0; y < ch; ++y) {
        for (int x = 0; x < cw; ++x) {
            // With odd sizes 2 * x still stays inside the frame: at width 5, cw is 3 and the last
            // column read is 4.
            planes.u[size_t(y) * cw + x] = yuv.at(2 * x, 2 * y)[1];
            planes.v[size_t(y) * cw + x] = yuv.at(2 * x, 2 * y)[2];
        }
    }
    return planes;
}

// Nothing is written before the whole result has been computed from copies, so working in place
// cannot disturb the input.
bool render(uint8_t **planes, int width, int height, const int *strides, const char *format,
            const FaceBeauty::FilterParam *params, int count)
{
    if (!planes || width <= 0 || height <= 0)
        return false;
    char kept[11] = {0};
    // Compares at most the first 10 characters, and case matters. A null or unknown format is
    // handled as three-byte RGB.
    if (format)
        memcpy(kept, format, strnlen(format, 10));
    const bool yuv = strcmp(kept, "yuv") == 0;
    const bool bgr = strcmp(kept, "bgr") == 0;
    const int cw = (width + 1) / 2;
    const int ch = (height + 1) / 2;
    if (!planes[0] || (yuv && (!planes[1] || !planes[2])))
        return false;
    if (yuv) {
        const int s[3] = {strides ? strides[0] : width, strides ? strides[1] : cw,
                          strides ? strides[2] : cw};
        // Copies each plane without its row padding, since yuvToRgb expects packed rows.
        std::vector<uint8_t> tight[3];
        const int sizes[3][2] = {{width, height}, {cw, ch}, {cw, ch}};
        for (int p = 0; p < 3; ++p) {
            tight[p].resize(size_t(sizes[p][0]) * sizes[p][1]);
            for (int row = 0; row < sizes[p][1]; ++row)
                memcpy(tight[p].data() + size_t(row) * sizes[p][0], planes[p] + size_t(row) * s[p],
                       sizes[p][0]);
        }
        const Image out = rgbToYuv(applyChain(
            yuvToRgb(tight[0].data(), tight[1].data(), tight[2].data(), width, height), params,
            count));
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                planes[0][size_t(y) * s[0] + x] = out.at(x, y)[0];
        // Chroma is taken from the top-left pixel of each 2 x 2 block, not averaged. Padding bytes
        // between the rows stay untouched.
        for (int cy = 0; cy < ch; ++cy) {
            for (int cx = 0; cx < cw; ++cx) {
                planes[1][size_t(cy) * s[1] + cx] = out.at(2 * cx, 2 * cy)[1];
                planes[2][size_t(cy) * s[2] + cx] = out.at(2 * cx, 2 * cy)[2];
            }
        }
        return true;
    }
    const size_t rowBytes = size_t(width) * 3;
    // A stride no larger than a row counts as tightly packed.
    const size_t stride = strides && strides[0] > int(rowBytes) ? size_t(strides[0]) : rowBytes;
    Image in(width, height);
    for (int y = 0; y < height; ++y)
        memcpy(in.at(0, y), planes[0] + y * stride, rowBytes);
    // The filters treat red and blue differently, so a "bgr" frame is swapped before the chain and
    // back after it.
    Image out = bgr ? swapRedBlue(applyChain(swapRedBlue(in), params, count))
                    : applyChain(in, params, count);
    for (int y = 0; y < height; ++y)
        memcpy(planes[0] + y * stride, out.at(0, y), rowBytes);
    return true;
}

} // namespace SkinGlowReference
