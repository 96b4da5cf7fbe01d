/*
 * Turns PNG images embedded as base64 text into raw pixel bytes. An id picks the text,
 * decodeBase64 yields the PNG bytes, and stb_image, compiled privately here with its PNG decoder
 * alone, unpacks them. The caller's image is written just once both steps have succeeded, so a
 * failure leaves it as it was.
 */
#include "skinglow/lookupimages.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

#include <climits>
#include <cstring>
#include <memory>

namespace FaceBeauty {

namespace {
#include "skinglow/lookupimages.inc"

// Returns -1 for a character outside the alphabet, '=' included, so padding has to be handled
// before the call.
int base64Value(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}
} // namespace

const char *lookupImageName(LookupImageId id)
{
    return id == LookupImageId::Gray ? "gray" : "lookup";
}

const char *lookupImageBase64(LookupImageId id)
{
    return id == LookupImageId::Gray ? kGrayPng : kLookupPng;
}

// Strict decoding: line breaks and spaces are rejected, and the length must be a multiple of four.
// Empty text succeeds with no bytes. After a failure the vector may still hold the groups decoded
// so far.
bool decodeBase64(const char *text, std::vector<unsigned char> *bytes)
{
    bytes->clear();
    if (!text)
        return false;
    const size_t length = strlen(text);
    if (length % 4 != 0)
        return false;
    bytes->reserve(length / 4 * 3);
    for (size_t i = 0; i < length; i += 4) {
        int v[4];
        int padding = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = text[i + k];
            // Padding only at the very end, at most two.
            if (c == '=' && i + 4 == length && k >= 2) {
                v[k] = 0;
                ++padding;
                continue;
            }
            // A character after '=' is malformed, as in "QQ=A".
            if (padding > 0)
                return false;
            v[k] = base64Value(c);
            if (v[k] < 0)
                return false;
        }
        // Four 6-bit values make 24 bits: "TWFu" gives 19, 22, 5, 46, so n is 0x4D616E and the
        // bytes are 4D 61 6E.
        const unsigned n = (unsigned(v[0]) << 18) | (unsigned(v[1]) << 12) | (unsigned(v[2]) << 6) |
                           unsigned(v[3]);
        bytes->push_back(static_cast<unsigned char>(n >> 16));
        if (padding < 2)
            bytes->push_back(static_cast<unsigned char>(n >> 8));
        if (padding < 1)
            bytes->push_back(static_cast<unsigned char>(n));
    }
    return true;
}

bool decodeLookupImage(LookupImageId id, LookupImage *image)
{
    std::vector<unsigned char> png;
    if (!decodeBase64(lookupImageBase64(id), &png) || png.empty() || png.size() > INT_MAX)
        return false;
    int width = 0;
    int height = 0;
    int channels = 0;
    // The final 0 keeps the channel count of the PNG; the deleter frees the pixels on each way
    // out.
    std::unique_ptr<stbi_uc, void (*)(void *)> pixels(
        stbi_load_from_memory(png.data(), static_cast<int>(png.size()), &width, &height, &channels, 0),
        stbi_image_free);
    if (!pixels || width <= 0 || height <= 0 || channels <= 0)
        return false;
    image->width = width;
    image->height = height;
    image->channels = channels;
    image->pixels.assign(pixels.get(), pixels.get() + size_t(width) * size_t(height) * size_t(channels));
    return true;
}

} // namespace FaceBeauty
