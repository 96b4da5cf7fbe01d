/*
 * Holds the GLSL sources of the passes and lets a test replace a fragment source by filter name.
 * Fixed shaders are plain strings, while those that need the shared bilinear helper or a sample
 * count are put together on request. Shaders of one program meet through the names and types of
 * their in and out variables, and the uniform names are what the filter code looks up, so a rename
 * must be made on both sides. Replacements sit in a mutex-guarded map that fragmentFor consults
 * when a program is built.
 */
#include "skinglow/shaders.h"

#include "skinglow/skinglowtesting.h"

#include <map>
#include <mutex>

namespace FaceBeauty {
namespace Shaders {

// Positions are already in clip space and pass through unchanged. The two attribute locations must
// match the layout of the quad that is drawn.
const char kPlainVertex[] = R"(#version 330 core
layout(location = 0) in vec2 position;
layout(location = 1) in vec2 texCoord;
out vec2 textureCoordinate;
void main()
{
    gl_Position = vec4(position, 0.0, 1.0);
    textureCoordinate = texCoord;
}
)";

namespace {
// Bilinear magnification by hand: the result GL_LINEAR defines, at full precision on every
// driver (some filter in 8-bit steps), so the output does not depend on the driver.
const char kBilinear[] = R"(
vec4 bilinear(sampler2D image, vec2 coordinate)
{
    ivec2 size = textureSize(image, 0);
    vec2 p = coordinate * vec2(size) - 0.5;
    vec2 f = p - floor(p);
    ivec2 i0 = clamp(ivec2(floor(p)), ivec2(0), size - 1);
    ivec2 i1 = clamp(ivec2(floor(p)) + 1, ivec2(0), size - 1);
    vec4 top = mix(texelFetch(image, ivec2(i0.x, i0.y), 0), texelFetch(image, ivec2(i1.x, i0.y), 0), f.x);
    vec4 bottom = mix(texelFetch(image, ivec2(i0.x, i1.y), 0), texelFetch(image, ivec2(i1.x, i1.y), 0), f.x);
    return mix(top, bottom, f.y);
}
)";
} // namespace

std::string yuvToRgbFragment()
{
    // The #version line has to come first, so the helper is inserted after it. Luma has the size
    // of the output and is read directly; the smaller chroma planes need the interpolation.
    return std::string("#version 330 core\n") + kBilinear + R"(
in vec2 textureCoordinate;
out vec4 fragColor;
uniform sampler2D inputTexture;
uniform sampler2D textureU;
uniform sampler2D textureV;
void main()
{
    float y = texture(inputTexture, textureCoordinate).r - 16.0 / 255.0;
    float u = bilinear(textureU, textureCoordinate).r - 0.5;
    float v = bilinear(textureV, textureCoordinate).r - 0.5;
    fragColor = vec4(1.164 * y + 1.596 * v,
                     1.164 * y - 0.392 * u - 0.813 * v,
                     1.164 * y + 2.017 * u,
                     1.0);
}
)";
}

// Writes Y, U and V into the red, green and blue channels at full resolution; thinning out the
// chroma is left to whoever reads the result.
const char kRgbToYuvFragment[] = R"(#version 330 core
in vec2 textureCoordinate;
out vec4 fragColor;
uniform sampler2D inputTexture;
void main()
{
    vec3 c = texture(inputTexture, textureCoordinate).rgb;
    fragColor = vec4(0.257 * c.r + 0.504 * c.g + 0.098 * c.b + 16.0 / 255.0,
                     -0.148 * c.r - 0.291 * c.g + 0.439 * c.b + 0.5,
                     0.439 * c.r - 0.368 * c.g - 0.071 * c.b + 0.5,
                     1.0);
}
)";

// Swapping red and blue is its own inverse, so the same shader converts in either direction.
const char kBgrToRgbFragment[] = R"(#version 330 core
in vec2 textureCoordinate;
out vec4 fragColor;
uniform sampler2D inputTexture;
void main()
{
    fragColor = vec4(texture(inputTexture, textureCoordinate).bgr, 1.0);
}
)";

const char kCopyFragment[] = R"(#version 330 core
in vec2 textureCoordinate;
out vec4 fragColor;
uniform sampler2D inputTexture;
void main()
{
    fragColor = vec4(texture(inputTexture, textureCoordinate).rgb, 1.0);
}
)";

// The lookups are magnified bilinearly by hand, as the chroma above.
std::string skinFragment()
{
    // Blue picks two of the 16 tiles, and red and green give the position inside each. A blue of
    // 0.5 makes b 7.5, so tile1 is (3, 1), tile2 is (0, 2), and they are mixed equally. The
    // half-texel inset keeps bilinear from reading across a tile border. Alpha blends between the
    // tone-curved colour, not the original input, and the looked-up one.
    return std::string("#version 330 core\n") + kBilinear + R"(
in vec2 textureCoordinate;
out vec4 fragColor;
uniform sampler2D inputTexture;
uniform sampler2D grayTexture;
uniform sampler2D lookupTexture;
uniform float levelRangeInv;
uniform float levelBlack;
uniform float alpha;
void main()
{
    vec3 c = texture(inputTexture, textureCoordinate).rgb;
    c = clamp((c - vec3(levelBlack)) * levelRangeInv, 0.0, 1.0);
    c.r = bilinear(grayTexture, vec2(c.r, 0.5)).r;
    c.g = bilinear(grayTexture, vec2(c.g, 0.5)).g;
    c.b = bilinear(grayTexture, vec2(c.b, 0.5)).b;
    float b = c.b * 15.0;
    vec2 tile1;
    tile1.y = floor(floor(b) / 4.0);
    tile1.x = floor(b) - tile1.y * 4.0;
    vec2 tile2;
    tile2.y = floor(ceil(b) / 4.0);
    tile2.x = ceil(b) - tile2.y * 4.0;
    vec2 p1 = tile1 * 0.25 + 0.5 / 64.0 + (0.25 - 1.0 / 64.0) * c.rg;
    vec2 p2 = tile2 * 0.25 + 0.5 / 64.0 + (0.25 - 1.0 / 64.0) * c.rg;
    vec3 looked = mix(bilinear(lookupTexture, p1).rgb, bilinear(lookupTexture, p2).rgb, fract(b));
    fragColor = vec4(mix(c, looked, alpha), 1.0);
}
)";
}

// Squaring drops the sign, so a pixel brighter or darker than its surroundings counts the same.
// The factor of 48 in all makes a difference above about 0.144 saturate.
const char kHighpassFragment[] = R"(#version 330 core
in vec2 textureCoordinate;
out vec4 fragColor;
uniform sampler2D inputTexture;
uniform sampler2D blurTexture;
void main()
{
    vec3 d = texture(inputTexture, textureCoordinate).rgb
           - texture(blurTexture, textureCoordinate).rgb;
    fragColor = vec4(clamp(2.0 * d * d * 24.0, 0.0, 1.0), 1.0);
}
)";

// Moves each pixel towards the blurred image by k. The factor is small where the blurred detail
// map is bright, so that edges survive, and zero where blue is at or below 0.2. All three textures
// are read at the same coordinate and so must show the same frame.
const char kAdjustFragment[] = R"(#version 330 core
in vec2 textureCoordinate;
out vec4 fragColor;
uniform sampler2D inputTexture;
uniform sampler2D blurTexture;
uniform sampler2D highPassBlurTexture;
uniform float intensity;
void main()
{
    vec3 source = texture(inputTexture, textureCoordinate).rgb;
    vec3 mean = texture(blurTexture, textureCoordinate).rgb;
    vec3 variance = texture(highPassBlurTexture, textureCoordinate).rgb;
    float value = clamp((min(source.b, mean.b) - 0.2) * 5.0, 0.0, 1.0);
    float m = max(max(variance.r, variance.g), variance.b);
    float k = (1.0 - m / (m + 0.2)) * value * intensity;
    fragColor = vec4(mix(source, mean, k), 1.0);
}
)";

// The two factors are offsets in texture coordinates, so one texel means 1 / width and 1 / height.
// The neighbour positions are linear across the quad, which lets them be worked out per vertex and
// interpolated.
const char kSharpenVertex[] = R"(#version 330 core
layout(location = 0) in vec2 position;
layout(location = 1) in vec2 texCoord;
uniform float imageWidthFactor;
uniform float imageHeightFactor;
out vec2 textureCoordinate;
out vec2 leftCoordinate;
out vec2 rightCoordinate;
out vec2 topCoordinate;
out vec2 bottomCoordinate;
void main()
{
    gl_Position = vec4(position, 0.0, 1.0);
    vec2 dx = vec2(imageWidthFactor, 0.0);
    vec2 dy = vec2(0.0, imageHeightFactor);
    textureCoordinate = texCoord;
    leftCoordinate = texCoord - dx;
    rightCoordinate = texCoord + dx;
    topCoordinate = texCoord + dy;
    bottomCoordinate = texCoord - dy;
}
)";

// The five weights sum to 1, so an even area comes out unchanged whatever the sharpness. At the
// border, clamp-to-edge wrapping repeats the edge pixel for a missing neighbour.
const char kSharpenFragment[] = R"(#version 330 core
in vec2 textureCoordinate;
in vec2 leftCoordinate;
in vec2 rightCoordinate;
in vec2 topCoordinate;
in vec2 bottomCoordinate;
out vec4 fragColor;
uniform sampler2D inputTexture;
uniform float sharpness;
void main()
{
    vec3 centre = texture(inputTexture, textureCoordinate).rgb;
    vec3 left = texture(inputTexture, leftCoordinate).rgb;
    vec3 right = texture(inputTexture, rightCoordinate).rgb;
    vec3 top = texture(inputTexture, topCoordinate).rgb;
    vec4 bottom = texture(inputTexture, bottomCoordinate);
    vec3 result = centre * (1.0 + 4.0 * sharpness)
                - (left + right + top + bottom.rgb) * sharpness;
    fragColor = vec4(result, bottom.a);
}
)";

// Index 0 is the centre, odd indices step to one side and even ones to the other: n = 2 gives
// offsets 0, -1, +1, -2, +2. The step uniforms choose the direction, so one program can blur along
// either axis. Each coordinate takes up a vertex output, and drivers limit how many there are.
std::string gaussBlurVertex(int n)
{
    return "#version 330 core\n#define SAMPLES " + std::to_string(n) + R"(
layout(location = 0) in vec2 position;
layout(location = 1) in vec2 texCoord;
uniform float texelWidthOffset;
uniform float texelHeightOffset;
out vec2 blurCoordinates[2 * SAMPLES + 1];
void main()
{
    gl_Position = vec4(position, 0.0, 1.0);
    vec2 step = vec2(texelWidthOffset, texelHeightOffset);
    blurCoordinates[0] = texCoord;
    for (int i = 1; i <= SAMPLES; ++i) {
        blurCoordinates[2 * i - 1] = texCoord - float(i) * step;
        blurCoordinates[2 * i] = texCoord + float(i) * step;
    }
}
)";
}

// Must be built with the same n as gaussBlurVertex, or the array sizes differ and the program does
// not link. All samples weigh the same, so their order does not matter.
std::string gaussBlurFragment(int n)
{
    return "#version 330 core\n#define SAMPLES " + std::to_string(n) + R"(
in vec2 blurCoordinates[2 * SAMPLES + 1];
out vec4 fragColor;
uniform sampler2D inputTexture;
void main()
{
    vec4 centre = texture(inputTexture, blurCoordinates[0]);
    vec3 sum = centre.rgb;
    for (int i = 1; i <= 2 * SAMPLES; ++i)
        sum += texture(inputTexture, blurCoordinates[i]).rgb;
    fragColor = vec4(sum / float(2 * SAMPLES + 1), centre.a);
}
)";
}

namespace {
// Guards g_overrides, which filters may read while a test changes it.
std::mutex g_overrideMutex;
std::map<std::string, std::string> g_overrides;
} // namespace

std::string fragmentFor(const char *filterName, const std::string &own)
{
    std::lock_guard<std::mutex> lock(g_overrideMutex);
    const auto it = g_overrides.find(filterName);
    // Returns a copy made while the lock is held, so a later change to the map cannot affect it.
    // The name must not be null, as it becomes a std::string key.
    return it == g_overrides.end() ? own : it->second;
}

} // namespace Shaders

namespace Testing {

// A null name drops all replacements, and a null source drops the one for that name. A change
// affects programs built afterwards; those already linked keep their shaders.
void setFragmentSource(const char *filterName, const char *source)
{
    std::lock_guard<std::mutex> lock(Shaders::g_overrideMutex);
    if (!filterName)
        Shaders::g_overrides.clear();
    else if (!source)
        Shaders::g_overrides.erase(filterName);
    else
        Shaders::g_overrides[filterName] = source;
}

} // namespace Testing

} // namespace FaceBeauty
