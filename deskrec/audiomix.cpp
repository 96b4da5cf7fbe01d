/*
 * Mixes two float signals in place, applying the same rule to each pair of samples.
 */
#include "deskrec/audiomix.h"

#include <algorithm>

namespace MediaFileRecorder {

float MixSample(float a, float b)
{
    float r;
    // 0.5 and 0.5 give 0.75; a plain sum would already be at full scale.
    if (a > 0 && b > 0)
        r = a + b - a * b;
    else if (a < 0 && b < 0)
        r = a + b + a * b;
    else
        r = a + b;
    return std::clamp(r, -1.0f, 1.0f);
}

void MixInto(float *a, const float *b, int count)
{
    for (int i = 0; i < count; ++i)
        a[i] = MixSample(a[i], b[i]);
}

} // namespace MediaFileRecorder
