#pragma once

// The level the level bars show (0 to 100) of the last 100 ms of a sound: its RMS in dBFS,
// -60 dBFS and below giving 0 and 0 dBFS giving 100, in a straight line between.

#include <atomic>
#include <cstdint>

namespace RoomWire {
namespace Devices {

class SoundLevelMeter {
public:
    static constexpr int kWindowMs = 100;
    // A meter that hears nothing for this long reads 0.
    static constexpr int kStaleMs = 200;

    static int levelForRms(double rms);

    // One thread feeds the meter; any thread reads it. Samples are interleaved floats in
    // [-1, 1]; frames counts sample frames. A change of rate or channel count starts afresh.
    void add(const float *samples, int frames, int channels, int rate, int64_t nowMs);
    void addSilence(int frames, int channels, int rate, int64_t nowMs);
    int level(int64_t nowMs) const;
    void reset();

private:
    void finishBlock(int64_t nowMs);

    // The window is kept as ten blocks of 10 ms each.
    static constexpr int kBlocks = 10;
    double m_blockSums[kBlocks] = {};
    int m_blockCounts[kBlocks] = {};
    int m_next = 0;
    double m_sum = 0;
    int m_count = 0;
    int m_blockFrames = 0;
    int m_framesInBlock = 0;
    int m_channels = 0;
    int m_rate = 0;
    std::atomic<int> m_level{0};
    std::atomic<int64_t> m_updatedMs{INT64_MIN / 2};
};

// Milliseconds of the steady clock, the meters' time base.
int64_t steadyMs();

} // namespace Devices
} // namespace RoomWire
