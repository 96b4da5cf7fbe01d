#pragma once

#include <string>
#include <vector>

namespace FaceBeauty {

// The skin filter's two lookup images, kept in the library as base64 PNG text.
enum class LookupImageId {
    Gray,   // 256 x 1: the tone curve in R, G and B
    Lookup, // 64 x 64: the colour cube, 4 x 4 tiles of 16 x 16
};

struct LookupImage {
    int width = 0;
    int height = 0;
    int channels = 0;
    std::vector<unsigned char> pixels;
};

const char *lookupImageName(LookupImageId id);
const char *lookupImageBase64(LookupImageId id);
bool decodeBase64(const char *text, std::vector<unsigned char> *bytes);
// Base64 and PNG decoding; false on any malformed input.
bool decodeLookupImage(LookupImageId id, LookupImage *image);

} // namespace FaceBeauty
