// Camera pictures from one frame to another through a Janus gateway: the glass-to-glass latency
// (the sender's picture changes colour, the receiver's filter sees it), p50 and p99, against two
// baselines in the same run: the same GStreamer encode -> RTP -> decode pipeline point to point
// over loopback UDP without a server (same encoder settings, same jitter buffer), and the room
// server's own VP8 path. Starts its own redis-server and janus. A smoke run (OV_BENCH_SMOKE=1)
// takes a few samples only.

#include "bench/benchsmoke.h"
#include "sdk/roomwire/roomwire.h"
#include "sdk/roomwire/roomwirecontrol.h"
#include "tests/sdk/roomwire/janusserver.h"
#include "tests/sdk/roomwire/recordingsink.h"
#include "tests/sdk/roomwire/redisserver.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>
#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

using namespace RoomWire;

namespace {

using Clock = std::chrono::steady_clock;

// At least one sample has to arrive for a path to be reported at all. The smoke value keeps even
// the slowest case short, as each lost change costs up to 5 seconds in sampleChanges.
const int kSamples = OV::Bench::smoke() ? 4 : 40;
constexpr int kWidth = 640;
constexpr int kHeight = 360;
constexpr int kFps = 15;

// Both values are milliseconds and stay 0 when there were no samples, which main takes as "not
// measured".
struct Percentiles {
    double p50 = 0;
    double p99 = 0;
};
// Each benchmark fills its own slot and main compares them after all have run.
Percentiles g_ms[3]; // [point to point, gateway, room server]

Percentiles percentiles(std::vector<double> ms)
{
    Percentiles out;
    if (ms.empty())
        return out;
    // The vector is taken by value, so sorting leaves the caller's order alone.
    std::sort(ms.begin(), ms.end());
    // For an even count this is the upper of the two middle values: 40 samples give index 20, 4
    // samples give index 2.
    out.p50 = ms[ms.size() / 2];
    // 40 * 0.99 = 39.6 is cut to index 39, so with so few samples p99 is the slowest one. Its
    // index is never below that of p50.
    out.p99 = ms[std::min(ms.size() - 1, size_t(ms.size() * 0.99))];
    return out;
}

// When the luma of received pictures first comes near the target.
class Watch
{
public:
    // Arms the watch for one change. It has to run before the new colour is sent, or the clock
    // would start late and the latency come out too short.
    void expect(int y)
    {
        m_target = y;
        m_seen = false;
        m_since = Clock::now();
    }
    void saw(int y)
    {
        // Only the first match after expect() counts; later pictures of the same colour leave the
        // time alone. The tolerance of 20 absorbs lossy coding, and the targets 60, 128 and 200
        // lie far enough apart that their ranges (40 to 80, 108 to 148, 180 to 220) don't meet, so
        // an old picture can't pass for the new one.
        if (!m_seen && m_target >= 0 && std::abs(y - m_target) <= 20) {
            m_ms = std::chrono::duration<double, std::milli>(Clock::now() - m_since).count();
            m_seen = true;
        }
    }
    // The latency of the last change, or -1 when it did not arrive within timeoutMs.
    double wait(int timeoutMs)
    {
        const auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
        // Polling each millisecond doesn't coarsen the result, because saw() takes the time when
        // the picture arrives and this loop only collects it.
        while (!m_seen && Clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return m_seen ? m_ms.load() : -1;
    }

private:
    // Pictures arrive on other threads than the one that waits, hence the atomics. A target of -1
    // means that nothing is expected yet.
    std::atomic<int> m_target{-1};
    std::atomic<bool> m_seen{false};
    std::atomic<double> m_ms{0};
    Clock::time_point m_since;
};

// Changes of colour alternate dark and light, each waited for, then a pause so that the next
// change does not fall into the same picture interval every time.
std::vector<double> sampleChanges(Watch &watch, const std::function<void(int)> &setLuma)
{
    std::vector<double> ms;
    for (int i = 0; i < kSamples; ++i) {
        // The first change goes to 200, so it differs from the grey 128 that both callers warm up
        // with.
        const int y = i % 2 ? 60 : 200;
        watch.expect(y);
        setLuma(y);
        const double latency = watch.wait(5000);
        // A change that timed out is left out rather than counted as 5000 ms, so the percentiles
        // describe the changes that arrived.
        if (latency >= 0)
            ms.push_back(latency);
        // The pauses run from 70 to 129 ms: 70, 107, 84, 121 and so on. At 15 pictures a second
        // the interval is about 66 ms, so the changes land at different points of it.
        std::this_thread::sleep_for(std::chrono::milliseconds(70 + (i * 37) % 60));
    }
    return ms;
}

// Feeds the watch from the receiving frame. It keeps a reference, so the watch has to outlive the
// filter.
class WatchFilter : public IRemoteVideoFilter
{
public:
    explicit WatchFilter(Watch &watch) : m_watch(watch) {}
    void on_remote_video_frame(unsigned, unsigned char pic, VideoFrame *frame) override
    {
        // Reads the luma of the middle pixel, which is enough as the whole picture has one colour.
        // Rows are stepped by y_stride because they may be wider than the picture.
        if (pic == 0 && frame && frame->y)
            m_watch.saw(frame->y[(frame->height / 2) * frame->y_stride + frame->width / 2]);
    }

private:
    Watch &m_watch;
};

void logNothing(int, const char *) {}

// One participant, connected on construction and gone on destruction. The sink is handed to the
// frame as a raw pointer; the destructor body destroys the frame first, while the sink still
// exists.
struct Member {
    RecordingSink sink;
    IZoneFrame *frame = nullptr;
    explicit Member(unsigned room, unsigned uid, unsigned identity)
    {
        frame = Control::createFrame();
        frame->init(&sink, logNothing, &sink, 1);
        // The identity is set before connectRoom, so it is in place when the join goes out.
        Control::setIdentity(uid, identity);
        JoinInfo join;
        join.uid = uid;
        join.room_id = room;
        join.course_id = "bench";
        join.user_name = "bench";
        frame->connectRoom(&join);
        Control::flush(frame);
    }
    ~Member() { Control::destroyFrame(frame); }
};

// Two frames of one room; the second plays the first's camera.
std::vector<double> roomLatency(unsigned room)
{
    Watch watch;
    // Watch and filter are declared before the members, so they are destroyed after the frames
    // that deliver pictures to them.
    WatchFilter filter(watch);
    Member sender(room, 100, kIdentityTeacher);
    Member receiver(room, 200, kIdentityStudent);
    receiver.frame->addRemoteVideoFilter(&filter);
    Control::setVideoColor(100, 128, 128, 128);
    Rect tile{0, 0, kWidth, kHeight};
    sender.frame->openCamera(&tile);
    receiver.frame->startPlay(100, 0);
    // Until pictures flow (the gateway's connection is up).
    watch.expect(128);
    // The result is not looked at: after 20 seconds without a picture, sampling starts anyway and
    // each change runs into its own timeout.
    watch.wait(20000);
    std::vector<double> ms = sampleChanges(watch, [](int y) {
        Control::setVideoColor(100, static_cast<unsigned char>(y), 128, 128);
    });
    receiver.frame->removeRemoteVideoFilter(&filter);
    return ms;
}

// Called by the appsink on a streaming thread for each decoded picture. The pulled sample belongs
// to this function and the buffer to the sample, so only the sample is unreferenced.
GstFlowReturn onSample(GstAppSink *sink, gpointer user)
{
    GstSample *sample = gst_app_sink_pull_sample(sink);
    if (!sample)
        return GST_FLOW_OK;
    GstBuffer *buffer = gst_sample_get_buffer(sample);
    GstMapInfo map;
    if (buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        // The row length is taken as kWidth, which holds for I420 at 640, a multiple of 4, so rows
        // have no padding. The middle pixel is byte 180 * 640 + 320 = 115520.
        static_cast<Watch *>(user)->saw(map.data[(kHeight / 2) * kWidth + kWidth / 2]);
        gst_buffer_unmap(buffer, &map);
    }
    gst_sample_unref(sample);
    return GST_FLOW_OK;
}

// The same encoder, payloader, jitter buffer and decoder, over loopback UDP.
std::vector<double> pointToPointLatency()
{
    gst_init(nullptr, nullptr);
    Watch watch;
    const std::string caps = "video/x-raw,format=I420,width=" + std::to_string(kWidth) + ",height="
                             + std::to_string(kHeight) + ",framerate=" + std::to_string(kFps) + "/1";
    // Port 0 lets the system choose a free port. With sync=false the appsink hands a picture over
    // once it is decoded instead of holding it until its timestamp, and it keeps only the newest.
    GstElement *receive = gst_parse_launch(
        "udpsrc name=in address=127.0.0.1 port=0 caps=\"application/x-rtp,media=video,encoding-name=VP8,"
        "payload=96,clock-rate=90000\" ! rtpjitterbuffer latency=80 ! rtpvp8depay ! vp8dec ! videoconvert "
        "! video/x-raw,format=I420 ! appsink name=out sync=false max-buffers=1 drop=true",
        nullptr);
    GstElement *out = gst_bin_get_by_name(GST_BIN(receive), "out");
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = onSample;
    gst_app_sink_set_callbacks(GST_APP_SINK(out), &callbacks, &watch, nullptr);
    gst_element_set_state(receive, GST_STATE_PLAYING);
    // The port is known only once the socket is bound, so the state change is given up to a second
    // before the port is read for the sender.
    gst_element_get_state(receive, nullptr, nullptr, GST_SECOND);
    GstElement *in = gst_bin_get_by_name(GST_BIN(receive), "in");
    int port = 0;
    g_object_get(in, "port", &port, nullptr);
    // The leaky queue drops old pictures when the encoder falls behind, and lag-in-frames=0 stops
    // the encoder from holding pictures back; either delay would add to the latency.
    GstElement *send = gst_parse_launch(
        ("appsrc name=src is-live=true format=time do-timestamp=true caps=" + caps
         + " ! queue leaky=downstream max-size-buffers=2 ! videoconvert ! videoscale "
           "! vp8enc deadline=1 cpu-used=8 lag-in-frames=0 keyframe-max-dist=30 end-usage=cbr "
           "target-bitrate=800000 error-resilient=partitions ! rtpvp8pay pt=96 picture-id-mode=15-bit "
           "! udpsink host=127.0.0.1 sync=false port="
         + std::to_string(port))
            .c_str(),
        nullptr);
    GstElement *src = gst_bin_get_by_name(GST_BIN(send), "src");
    gst_element_set_state(send, GST_STATE_PLAYING);
    std::atomic<int> luma{128};
    std::atomic<bool> stop{false};
    // Stands in for a camera: it pushes pictures at a steady rate and picks up the current luma
    // for each one. A change therefore waits up to one interval for the next picture, and that
    // wait is part of the latency.
    std::thread pusher([&] {
        auto next = Clock::now();
        while (!stop) {
            // I420 has a full luma plane and two quarter-size chroma planes: 230400 + 115200 =
            // 345600 bytes. Chroma 128 is neutral, so the picture is plain grey.
            const size_t bytes = size_t(kWidth) * kHeight * 3 / 2;
            GstBuffer *buffer = gst_buffer_new_allocate(nullptr, bytes, nullptr);
            GstMapInfo map;
            gst_buffer_map(buffer, &map, GST_MAP_WRITE);
            std::memset(map.data, luma.load(), size_t(kWidth) * kHeight);
            std::memset(map.data + size_t(kWidth) * kHeight, 128, bytes - size_t(kWidth) * kHeight);
            gst_buffer_unmap(buffer, &map);
            // The push takes over the buffer, so it is not unreferenced here.
            gst_app_src_push_buffer(GST_APP_SRC(src), buffer);
            // Sleeping until a fixed schedule keeps the time spent filling pictures from adding to
            // the interval.
            next += std::chrono::milliseconds(1000 / kFps);
            std::this_thread::sleep_until(next);
        }
    });
    watch.expect(128);
    watch.wait(10000);
    std::vector<double> ms = sampleChanges(watch, [&](int y) { luma = y; });
    stop = true;
    // The thread uses src, luma and stop by reference, so it has to end before they go. The
    // pipelines are then set to NULL, which stops the callbacks into watch before anything is
    // released.
    pusher.join();
    for (GstElement *pipeline : {send, receive})
        gst_element_set_state(pipeline, GST_STATE_NULL);
    for (GstElement *element : {src, in, out, send, receive})
        gst_object_unref(element);
    return ms;
}

// Points at main's local server, set before the benchmarks run; not owned.
JanusServer *g_janus = nullptr;

void BM_PointToPointPictureLatency(benchmark::State &state)
{
    for (auto _ : state)
        g_ms[0] = percentiles(pointToPointLatency());
    state.counters["p50_ms"] = g_ms[0].p50;
    state.counters["p99_ms"] = g_ms[0].p99;
}

// Differs from the room server benchmark in the environment and the room number. The variables are
// set before roomLatency creates its frames.
void BM_GatewayPictureLatency(benchmark::State &state)
{
    qputenv("ROOMWIRE_MEDIA", g_janus->url());
    qputenv("ROOMWIRE_MEDIA_SECRET", g_janus->secret());
    for (auto _ : state)
        g_ms[1] = percentiles(roomLatency(901));
    state.counters["p50_ms"] = g_ms[1].p50;
    state.counters["p99_ms"] = g_ms[1].p99;
    qunsetenv("ROOMWIRE_MEDIA");
}

void BM_RoomServerPictureLatency(benchmark::State &state)
{
    qunsetenv("ROOMWIRE_MEDIA");
    for (auto _ : state)
        g_ms[2] = percentiles(roomLatency(902));
    state.counters["p50_ms"] = g_ms[2].p50;
    state.counters["p99_ms"] = g_ms[2].p99;
}

} // namespace

// One iteration already takes all the samples. Its reported time includes connecting and the
// pauses, so the latencies are in the counters.
BENCHMARK(BM_PointToPointPictureLatency)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GatewayPictureLatency)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RoomServerPictureLatency)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    RedisServer redis;
    JanusServer janus;
    // The servers are tried in order and the first failure ends the run. Both are locals of main,
    // so they outlive the benchmarks.
    if (!RedisServer::available() || !redis.start() || !JanusServer::available() || !janus.start()) {
        std::fprintf(stderr, "no redis-server or janus\n");
        return 1;
    }
    g_janus = &janus;
    qputenv("ROOMWIRE_SERVER", redis.url());
    qputenv("ROOMWIRE_PASSWORD", redis.password());
    // Gives the room paths the same picture rate as the point-to-point pusher, since the picture
    // interval is part of each latency.
    Control::setVideoRate(kFps);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // A zero p50 means no samples. As p99 is never below p50, this check also covers the p99
    // division.
    if (g_ms[0].p50 > 0) {
        for (int path = 1; path < 3; ++path) {
            if (g_ms[path].p50 <= 0)
                continue;
            std::printf("%s picture latency p50 %.0f ms, p99 %.0f ms; point to point p50 %.0f ms, p99 %.0f ms; "
                        "ratio p50 %.2f, p99 %.2f\n",
                        path == 1 ? "gateway" : "room server", g_ms[path].p50, g_ms[path].p99, g_ms[0].p50,
                        g_ms[0].p99, g_ms[path].p50 / g_ms[0].p50, g_ms[path].p99 / g_ms[0].p99);
        }
    }
    return 0;
}
