#pragma once

#include "skinglow/skinglow.h"

#include <cstdint>
#include <vector>

// A CPU rendition of the library's passes, for tests and benchmarks: the same formulas,
// clamp-to-edge sampling (nearest at texel centres, bilinear where the card magnifies) and
// 8-bit rounding after each pass, as the RGB8 textures do.
namespace SkinGlowReference {

// Three 8-bit channels per pixel, rows tightly packed.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;

    Image() = default;
    Image(int w, int h) : width(w), height(h), pixels(size_t(w) * size_t(h) * 3, 0) {}
    uint8_t *at(int x, int y) { return pixels.data() + (size_t(y) * width + x) * 3; }
    const uint8_t *at(int x, int y) const { return pixels.data() + (size_t(y) * width + x) * 3; }
};

// Tightly packed planes of a frame: Y of w × h, U and V of ((w + 1) / 2) × ((h + 1) / 2).
Image yuvToRgb(const uint8_t *y, const uint8_t *u, const uint8_t *v, int width, int height);
Image rgbToYuv(const Image &rgb);
Image swapRedBlue(const Image &image);
Image skin(const Image &source, float alpha);
Image gaussPass(const Image &source, int samples, bool vertical);
Image blur(const Image &source, int samples);
Image highpass(const Image &source, const Image &blurred);
Image adjust(const Image &source, const Image &blurred, const Image &highpassBlurred,
             float intensity);
Image buffing(const Image &source, float intensity);
Image sharpen(const Image &source, float sharpness);

// The filter chain: the same skip rules as the library.
Image applyChain(const Image &image, const FaceBeauty::FilterParam *params, int count);

// What SkinGlow::render does to a frame, in place; strides as the library reads them
// (nullptr: tightly packed). False for a missing plane or bad size.
bool render(uint8_t **planes, int width, int height, const int *strides, const char *format,
            const FaceBeauty::FilterParam *params, int count);

// Generated test frames, the same for a given seed.
enum class FrameKind {
    Gradient, // red along x, green along y, blue along the diagonal
    SkinPatch, // a skin-toned ellipse with mild noise on a soft background
    Noise,    // every byte random
};
Image makeFrame(FrameKind kind, int width, int height, unsigned seed = 1);

// I420 planes of a frame (chroma from the top-left pixel of each 2 × 2 block), tightly packed.
struct Planes {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> y;
    std::vector<uint8_t> u;
    std::vector<uint8_t> v;
};
Planes toI420(const Image &rgb);

// The tone curve (256 values) and the colour cube (64 × 64 RGBA) the skin pass uses.
const std::vector<uint8_t> &toneCurve();
const std::vector<uint8_t> &colourCube();

} // namespace SkinGlowReference
