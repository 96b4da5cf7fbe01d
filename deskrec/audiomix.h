#pragma once

namespace MediaFileRecorder {

// Mixes b into a, sample by sample, for float samples in [-1, 1]: same-signed pairs are
// combined so that the result never leaves the range (a + b - ab, a + b + ab), opposite signs
// simply add; the result is clamped.
float MixSample(float a, float b);
void MixInto(float *a, const float *b, int count);

} // namespace MediaFileRecorder
