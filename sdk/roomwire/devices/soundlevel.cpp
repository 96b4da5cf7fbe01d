/*
 * Turns interleaved float samples into a 0 to 100 level over a sliding window. add() gathers
 * squared samples into the current block; a full one goes into a ring, and finishBlock() works the
 * level out anew from the whole ring. Only the level and its time are atomic, so one thread must
 * do the feeding and resetting while others may read.
 */
#include "sdk/roomwire/devices/soundlevel.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace RoomWire {
namespace Devices {

int64_t steadyMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

int SoundLevelMeter::levelForRms(double rms)
{
    // A NaN fails this test too and reads 0 instead of reaching lround.
    if (!(rms > 0))
        return 0;
    // An RMS of 0.1 is -20 dB, which gives 40 * 100 / 60 = 66.7 and so reads 67.
    const double db = 20.0 * std::log10(rms);
    const double level = (db + 60.0) * 100.0 / 60.0;
    return int(std::lround(std::clamp(level, 0.0, 100.0)));
}

void SoundLevelMeter::reset()
{
    std::fill(std::begin(m_blockSums), std::end(m_blockSums), 0.0);
    std::fill(std::begin(m_blockCounts), std::end(m_blockCounts), 0);
    m_next = 0;
    m_sum = 0;
    m_count = 0;
    m_framesInBlock = 0;
    m_channels = 0;
    m_rate = 0;
    m_blockFrames = 0;
    m_level = 0;
    // Old enough to read as stale, yet halved so that the subtraction in level() does not
    // overflow.
    m_updatedMs = INT64_MIN / 2;
}

void SoundLevelMeter::finishBlock(int64_t nowMs)
{
    m_blockSums[m_next] = m_sum;
    m_blockCounts[m_next] = m_count;
    m_next = (m_next + 1) % kBlocks;
    m_sum = 0;
    m_count = 0;
    m_framesInBlock = 0;
    double sum = 0;
    long long count = 0;
    for (int i = 0; i < kBlocks; ++i) {
        sum += m_blockSums[i];
        count += m_blockCounts[i];
    }
    // Blocks not filled yet add to neither total, so an early level averages only what was heard.
    m_level = count > 0 ? levelForRms(std::sqrt(sum / double(count))) : 0;
    m_updatedMs = nowMs;
}

void SoundLevelMeter::add(const float *samples, int frames, int channels, int rate,
                          int64_t nowMs)
{
    if (frames <= 0 || channels <= 0 || rate <= 0)
        return;
    if (channels != m_channels || rate != m_rate) {
        reset();
        m_channels = channels;
        m_rate = rate;
        // 48000 Hz gives 480 frames; the minimum of 1 keeps the loop below advancing at rates
        // under 100.
        m_blockFrames = std::max(1, rate * kWindowMs / kBlocks / 1000);
    }
    while (frames > 0) {
        const int take = std::min(frames, m_blockFrames - m_framesInBlock);
        const int n = take * channels;
        double sum = 0;
        // Without samples the count grows but the sum does not, so silence pulls the level down.
        if (samples) {
            for (int i = 0; i < n; ++i)
                sum += double(samples[i]) * double(samples[i]);
            samples += n;
        }
        m_sum += sum;
        m_count += n;
        m_framesInBlock += take;
        frames -= take;
        if (m_framesInBlock == m_blockFrames)
            finishBlock(nowMs);
    }
}

void SoundLevelMeter::addSilence(int frames, int channels, int rate, int64_t nowMs)
{
    add(nullptr, frames, channels, rate, nowMs);
}

int SoundLevelMeter::level(int64_t nowMs) const
{
    return nowMs - m_updatedMs.load() > kStaleMs ? 0 : m_level.load();
}

} // namespace Devices
} // namespace RoomWire
