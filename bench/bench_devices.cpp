// The device layer's per-picture and per-sound work on the video and sound threads:
//
// BM_CameraToFilter: 640 x 480 camera pictures (the test pattern's path through the device
//   layer, which a V4L2 camera shares from the decoded picture on) converted to I420 at
//   320 x 240 and handed to a local filter, against sws_scale alone on the same pictures into a
//   buffer of its own. At 15 pictures a second; the ratio should stay at or under 1.3.
// BM_MicLevel: the level of 100 ms of 48 kHz stereo, against a plain sum of squares; the share
//   of one core it takes (core_percent) should stay at or under 1 %.

#include "bench/benchsmoke.h"
#include "bench/benchtimes.h"
#include "sdk/roomwire/devices/camerapictures.h"
#include "sdk/roomwire/devices/framedevices.h"
#include "sdk/roomwire/devices/soundlevel.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <cmath>
#include <cstdio>
#include <vector>

namespace {

constexpr int kCameraWidth = 640;
constexpr int kCameraHeight = 480;
constexpr int kFilterWidth = 320;
constexpr int kFilterHeight = 240;
constexpr int kFps = 15;

// What the devices report goes nowhere here.
class QuietHost final : public RoomWire::Devices::DeviceHost
{
public:
    void deviceLog(int, const std::string &) override {}
    void deviceAdded(RoomWire::Devices::Kind, const std::string &) override {}
    void deviceRemoved(RoomWire::Devices::Kind, const std::string &, bool) override {}
};

// A camera picture: I420 with a gradient and a bar, as the pattern camera draws.
struct CameraPicture {
    std::vector<uint8_t> planes;
    RoomWire::VideoFrame frame;

    explicit CameraPicture(int shift)
    {
        RoomWire::Devices::layoutI420(planes, kCameraWidth, kCameraHeight, &frame);
        for (int row = 0; row < kCameraHeight; ++row) {
            for (int col = 0; col < kCameraWidth; ++col)
                frame.y[row * frame.y_stride + col] =
                    std::abs(col - shift) < 4 ? 235 : uint8_t(64 + row * 64 / kCameraHeight);
        }
        std::fill(frame.u, frame.u + frame.u_stride * (kCameraHeight / 2), uint8_t(100));
        std::fill(frame.v, frame.v + frame.v_stride * (kCameraHeight / 2), uint8_t(150));
    }
};

// The camera's planes, not a copy (a VideoFrame copy owns planes of its own).
void pointAt(RoomWire::VideoFrame &view, const RoomWire::VideoFrame &picture)
{
    view.y = picture.y;
    view.u = picture.u;
    view.v = picture.v;
    view.width = picture.width;
    view.height = picture.height;
    view.y_stride = picture.y_stride;
    view.u_stride = picture.u_stride;
    view.v_stride = picture.v_stride;
}

// The local filter: reads the picture as a preview would start to.
uint64_t g_filterSum = 0;
void localFilter(const RoomWire::VideoFrame &frame)
{
    g_filterSum += frame.y[0] + frame.u[0] + frame.v[0] + uint64_t(frame.width);
}

void BM_CameraToFilter(benchmark::State &state)
{
    std::vector<CameraPicture> pictures;
    for (int i = 0; i < 8; ++i)
        pictures.emplace_back(i * 71);
    size_t next = 0;

    QuietHost host;
    RoomWire::Devices::FrameDevices devices(&host);
    // The pattern camera: the same conversion, mirror and beauty steps as a V4L2 picture.
    devices.setCameraWanted(true, true);
    std::vector<uint8_t> ourBuffer;
    RoomWire::VideoFrame ourFrame;
    const RoomWire::Rect capture{0, 0, kFilterWidth, kFilterHeight};
    int64_t delivered = 0;
    // Each side reads a picture neither has touched in the last turns, so neither finds the
    // other's source in the cache.
    const auto ours = [&] {
        const CameraPicture &picture = pictures[(next + pictures.size() / 2) % pictures.size()];
        const bool ok = devices.localPicture(ourBuffer, ourFrame, capture,
                                             [&](std::vector<uint8_t> &, RoomWire::VideoFrame &drawn) {
                                                 pointAt(drawn, picture.frame);
                                             });
        if (ok && ourFrame.width == kFilterWidth && ourFrame.height == kFilterHeight) {
            localFilter(ourFrame);
            ++delivered;
        }
    };

    // sws_scale alone, with a context made once and the destination preallocated.
    SwsContext *sws = sws_getContext(kCameraWidth, kCameraHeight, AV_PIX_FMT_YUV420P, kFilterWidth,
                                     kFilterHeight, AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr,
                                     nullptr, nullptr);
    std::vector<uint8_t> baseBuffer;
    RoomWire::VideoFrame baseFrame;
    RoomWire::Devices::layoutI420(baseBuffer, kFilterWidth, kFilterHeight, &baseFrame);
    const auto base = [&] {
        const CameraPicture &picture = pictures[next % pictures.size()];
        const uint8_t *src[] = {picture.frame.y, picture.frame.u, picture.frame.v, nullptr};
        const int srcStride[] = {picture.frame.y_stride, picture.frame.u_stride, picture.frame.v_stride, 0};
        uint8_t *dst[] = {baseFrame.y, baseFrame.u, baseFrame.v, nullptr};
        const int dstStride[] = {baseFrame.y_stride, baseFrame.u_stride, baseFrame.v_stride, 0};
        sws_scale(sws, src, srcStride, 0, kCameraHeight, dst, dstStride);
    };
    const auto advance = [&] { ++next; };

    const OV::Bench::PairTimes times = OV::Bench::timeInTurns(state, base, ours, [] {}, advance);
    state.counters["core_percent_at_15fps"] = times.oursNs * kFps / 1e7;
    state.counters["sws_core_percent_at_15fps"] = times.baseNs * kFps / 1e7;
    // Every turn, and the untimed first one, handed the filter a 320 x 240 picture.
    state.counters["delivered_per_turn"] = double(delivered) / double(state.iterations() + 1);
    sws_freeContext(sws);
    devices.shutdown();
    benchmark::DoNotOptimize(g_filterSum);
}
BENCHMARK(BM_CameraToFilter)->Apply(OV::Bench::minTime<2000>)->Unit(benchmark::kMicrosecond);

void BM_MicLevel(benchmark::State &state)
{
    constexpr int kRate = 48000;
    constexpr int kChannels = 2;
    constexpr int kBlockFrames = kRate / 100; // the capture hands over 10 ms at a time
    std::vector<float> sound(size_t(kRate / 10) * kChannels);
    for (size_t i = 0; i < sound.size(); ++i)
        sound[i] = float(0.5 * std::sin(2 * 3.14159265358979 * 440 * double(i / kChannels) / kRate));

    RoomWire::Devices::SoundLevelMeter meter;
    int64_t nowMs = 0;
    const auto ours = [&] {
        for (int block = 0; block < 10; ++block) {
            nowMs += 10;
            meter.add(sound.data() + size_t(block) * kBlockFrames * kChannels, kBlockFrames, kChannels,
                      kRate, nowMs);
        }
        benchmark::DoNotOptimize(meter.level(nowMs));
    };
    double sink = 0;
    const auto base = [&] {
        double sum = 0;
        for (float s : sound)
            sum += double(s) * s;
        sink += sum;
        benchmark::DoNotOptimize(sink);
    };
    const OV::Bench::PairTimes times = OV::Bench::timeInTurns(state, base, ours);
    // 100 ms of sound per iteration.
    state.counters["core_percent"] = times.oursNs / 1e8 * 100.0;
}
BENCHMARK(BM_MicLevel)->Apply(OV::Bench::minTime<1000>)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
