#pragma once

#include <cstdint>
#include <vector>

namespace OV {

// Scales ARGB pictures with libyuv's bilinear filter, built from libyuv's row functions into
// buffers kept between calls: libyuv's ARGBScale allocates a row buffer on every call, and this
// runs for every picture on the video threads. A picture more than twice the target size both
// ways is first halved with a 2 x 2 box, as often as needed, so small tiles of large pictures
// are averaged rather than sampled. Not thread-safe: one scaler per surface.
class ArgbScaler
{
public:
    // Strides in bytes; sizes above zero. Returns false (and writes nothing) for bad arguments.
    bool scale(const uint8_t *src, int srcStride, int srcWidth, int srcHeight, uint8_t *dst,
               int dstStride, int dstWidth, int dstHeight);

private:
    void bilinear(const uint8_t *src, int srcStride, int srcWidth, int srcHeight, uint8_t *dst,
                  int dstStride, int dstWidth, int dstHeight);

    std::vector<uint8_t> m_row;
    std::vector<uint8_t> m_halves[2];
};

} // namespace OV
