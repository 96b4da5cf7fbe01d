/*
 * Turns a RIFF WAVE file into interleaved floats from -1 up to 1. readWavFile loads the whole file
 * into memory and hands it to parseWav, which walks the chunks, remembers the format fields and
 * where the samples lie, and converts only after everything has been checked. Each failure goes
 * through one helper that stores a reason and returns false, leaving the caller's clip as it was.
 */
#include "sdk/roomwire/devices/wavclip.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace RoomWire {
namespace Devices {

namespace {

constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatExtensible = 0xFFFE;
constexpr int kMaxChannels = 8;
constexpr int kMinRate = 1000;
constexpr int kMaxRate = 384000;

uint32_t le32(const uint8_t *p)
{
    // Built byte by byte, so neither the host's byte order nor alignment matters: 44 AC 00 00 in
    // hex gives 44100.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint16_t le16(const uint8_t *p)
{
    return uint16_t(p[0] | p[1] << 8);
}

bool fail(std::string *error, const char *why)
{
    // The reason is optional; a caller may pass null.
    if (error)
        *error = why;
    return false;
}

float sampleAt(const uint8_t *p, int bytes)
{
    switch (bytes) {
    // 8-bit WAV samples are unsigned with silence at 128: 0 gives -1, 128 gives 0 and 255 gives
    // about 0.992.
    case 1: return (float(p[0]) - 128.0f) / 128.0f;
    case 2: return float(int16_t(le16(p))) / 32768.0f;
    case 3: {
        // The three bytes go into the top of the word so that the sign bit lands in place. FF FF
        // FF becomes -256, and dividing by 256 gives -1.
        const int32_t v = int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24);
        return float(v / 256) / 8388608.0f;
    }
    // Four bytes, the one width left, since parseWav refuses others.
    default: return float(double(int32_t(le32(p))) / 2147483648.0);
    }
}

struct FileCloser {
    void operator()(std::FILE *f) const { std::fclose(f); }
};

} // namespace

bool parseWav(const uint8_t *data, size_t size, WavClip *out, std::string *error)
{
    // The length is tested first, so the comparisons never read past a short or empty buffer.
    if (size < 12 || std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "WAVE", 4) != 0)
        return fail(error, "not a RIFF WAVE file");
    // The RIFF size counts what follows its own field.
    if (uint64_t(le32(data + 4)) + 8 > size)
        return fail(error, "the RIFF chunk passes the end of the file");
    // Bytes after the RIFF chunk are ignored. A declared size too small for any chunk skips the
    // loop and ends as a missing format.
    const size_t end = size_t(le32(data + 4)) + 8;
    size_t pos = 12;
    bool haveFormat = false;
    int channels = 0;
    int rate = 0;
    int bits = 0;
    int blockAlign = 0;
    const uint8_t *samples = nullptr;
    size_t sampleBytes = 0;
    // Needs room for a whole chunk header; fewer than 8 leftover bytes are ignored. An odd chunk
    // of 5 bytes advances by 8 + 5 + 1 = 14, and if its pad byte is absent at the end, pos merely
    // passes end and the loop stops.
    while (pos + 8 <= end) {
        const uint8_t *chunk = data + pos;
        const uint64_t length = le32(chunk + 4);
        if (pos + 8 + length > end)
            return fail(error, "a chunk passes the end of the file");
        const uint8_t *body = chunk + 8;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (length < 16)
                return fail(error, "the format chunk is too short");
            uint16_t format = le16(body);
            channels = le16(body + 2);
            // A value beyond the int range turns negative and is refused by the lower rate limit
            // below.
            rate = int(le32(body + 4));
            blockAlign = le16(body + 12);
            bits = le16(body + 14);
            if (format == kFormatExtensible) {
                // The sub-format GUID's first two bytes are the plain format code.
                if (length < 40)
                    return fail(error, "the extensible format chunk is too short");
                format = le16(body + 24);
            }
            if (format != kFormatPcm)
                return fail(error, "the samples are not integer PCM");
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            // Points into the caller's buffer; nothing is copied until the conversion. A later
            // data chunk replaces an earlier one.
            samples = body;
            sampleBytes = size_t(length);
        }
        // Chunks are padded to an even length.
        pos += 8 + size_t(length) + (length & 1);
    }
    if (!haveFormat)
        return fail(error, "no format chunk");
    // Checked after the walk, so the format and data chunks may come in either order.
    if (bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return fail(error, "unsupported sample size");
    if (channels < 1 || channels > kMaxChannels || rate < kMinRate || rate > kMaxRate)
        return fail(error, "unsupported channel count or rate");
    const int bytes = bits / 8;
    // For 16-bit stereo this must be 2 * 2 = 4. It also guarantees a divisor above zero for the
    // frame count.
    if (blockAlign != bytes * channels)
        return fail(error, "the block size does not match the format");
    if (!samples)
        return fail(error, "no data chunk");
    // Rounds down, dropping a partial last frame: 10 bytes at 4 per frame give 2 frames.
    const size_t frames = sampleBytes / size_t(blockAlign);
    if (frames == 0)
        return fail(error, "no samples");
    WavClip clip;
    clip.rate = rate;
    clip.channels = channels;
    clip.samples.resize(frames * size_t(channels));
    for (size_t i = 0; i < clip.samples.size(); ++i)
        clip.samples[i] = sampleAt(samples + i * size_t(bytes), bytes);
    *out = std::move(clip);
    return true;
}

bool readWavFile(const std::string &path, WavClip *out, std::string *error)
{
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file)
        return fail(error, "the file cannot be opened");
    if (std::fseek(file.get(), 0, SEEK_END) != 0)
        return fail(error, "the file cannot be read");
    const long size = std::ftell(file.get());
    if (size < 0)
        return fail(error, "the file cannot be read");
    if (size > kMaxWavBytes)
        return fail(error, "the file is too large");
    std::rewind(file.get());
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    // An empty file skips the read and is refused by parseWav as too short.
    if (!bytes.empty() && std::fread(bytes.data(), 1, bytes.size(), file.get()) != bytes.size())
        return fail(error, "the file cannot be read");
    return parseWav(bytes.data(), bytes.size(), out, error);
}

} // namespace Devices
} // namespace RoomWire
