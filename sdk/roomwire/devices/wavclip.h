#pragma once

// A sound file for the speaker test: RIFF WAVE with integer PCM samples (8, 16, 24 or 32 bits,
// plain or in the extensible format), read whole and kept as interleaved floats.

#include <cstdint>
#include <string>
#include <vector>

namespace RoomWire {
namespace Devices {

struct WavClip {
    int rate = 0;
    int channels = 0;
    std::vector<float> samples; // interleaved, frames() * channels values

    int frames() const { return channels > 0 ? int(samples.size() / size_t(channels)) : 0; }
};

// The largest file taken, checked before anything is read into memory.
constexpr int64_t kMaxWavBytes = 32 * 1024 * 1024;

// False, with the reason in *error, for anything but a well-formed PCM file that holds at least
// one sample frame: a header that is not RIFF/WAVE, another sample format, a chunk whose size
// passes the end of the file, a file over kMaxWavBytes.
bool readWavFile(const std::string &path, WavClip *out, std::string *error);
bool parseWav(const uint8_t *data, size_t size, WavClip *out, std::string *error);

} // namespace Devices
} // namespace RoomWire
