// A room on a redis-server: the round trip of a control message between two processes (p50,
// p99) and the time a late joiner takes for a snapshot of 10,000 key/value entries and 100,000
// whiteboard records, each against raw hiredis doing the same work in the same run (a
// PUBLISH/SUBSCRIBE ping-pong between two processes; an HGETALL and an XRANGE of the data).
// Then the pen over a slow network: a relay adds 10 ms each way between the drawing client and
// the server, and the pen's cost on the calling (GUI) thread per segment and the segment's
// arrival at a second process are set against the same pipeline through the relay without
// the delay. A smoke run (OV_BENCH_SMOKE=1) uses a twentieth of the data.

#include "bench/benchtimes.h"
#include "sdk/roomwire/roomwire.h"
#include "sdk/roomwire/roomwirecontrol.h"
#include "tests/sdk/roomwire/recordingsink.h"
#include "tests/sdk/roomwire/redisserver.h"
#include "tests/sdk/roomwire/tcprelay.h"
#include "bench/benchsmoke.h"

#include <hiredis/hiredis.h>

#include <QCoreApplication>
#include <QProcess>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <functional>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

using namespace RoomWire;

namespace {

constexpr unsigned kRoom = 900;
const int kScale = OV::Bench::smoke() ? 20 : 1;
const int kEntries = 10000 / kScale;
const int kRecords = 100000 / kScale;
constexpr int kRecordsPerStroke = 50;

using Clock = std::chrono::steady_clock;

double g_roundTripUs[2][2] = {{0, 0}, {0, 0}}; // [raw, room][p50, p99]
double g_snapshotMs[2] = {0, 0};                // [raw, room], the fastest of the runs

// Counts instead of recording: the snapshot is large.
class CountingSink : public RecordingSink
{
public:
    std::mutex mutex;
    std::condition_variable changed;
    int replies = 0;
    bool synced = false;
    int users = 0;
    int kv = 0;
    int records = 0;
    // Echo mode: answer every control message from uid 100.
    IZoneFrame *echo = nullptr;

    void on_ctrl_message(unsigned sender, unsigned, unsigned char, const char *data,
                         unsigned short length) override
    {
        if (echo) {
            echo->sendCtrlMessage(sender, 0, data, length);
            return;
        }
        std::lock_guard<std::mutex> lock(mutex);
        ++replies;
        changed.notify_all();
    }
    void on_remote_user_add(const UserInfo &) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        ++users;
        changed.notify_all();
    }
    void on_graph_sync_data(SyncStatus status, int, const char *, int) override
    {
        if (status == kSyncMore)
            ++records;
    }
    void on_kv_sync_notify(SyncStatus status, unsigned, unsigned char *, int) override
    {
        if (status == kSyncMore) {
            ++kv;
            return;
        }
        std::lock_guard<std::mutex> lock(mutex);
        synced = true;
        changed.notify_all();
    }
};

redisContext *rawLink()
{
    redisContext *c = redisConnect("127.0.0.1", int(std::stoi(qgetenv("ROOMWIRE_SERVER").split(':').last().toStdString())));
    if (!c || c->err)
        return c;
    const QByteArray password = qgetenv("ROOMWIRE_PASSWORD");
    freeReplyObject(redisCommand(c, "AUTH %b", password.constData(), size_t(password.size())));
    return c;
}

// The child of the round trips: a room frame that echoes, or raw hiredis that echoes.
int echoMain(const std::string &mode)
{
    if (mode == "raw") {
        redisContext *sub = rawLink();
        redisContext *pub = rawLink();
        freeReplyObject(redisCommand(sub, "SUBSCRIBE raw:ping"));
        for (;;) {
            void *reply = nullptr;
            if (redisGetReply(sub, &reply) != REDIS_OK)
                break;
            auto *r = static_cast<redisReply *>(reply);
            if (r->type == REDIS_REPLY_ARRAY && r->elements == 3) {
                if (std::string(r->element[2]->str, r->element[2]->len) == "quit") {
                    freeReplyObject(r);
                    break;
                }
                freeReplyObject(redisCommand(pub, "PUBLISH raw:pong %b", r->element[2]->str,
                                             r->element[2]->len));
            }
            freeReplyObject(r);
        }
        redisFree(sub);
        redisFree(pub);
        return 0;
    }
    CountingSink sink;
    IZoneFrame *frame = create_zone_frame();
    sink.echo = frame;
    frame->init(&sink, nullptr, &sink, 1);
    JoinInfo join;
    join.uid = 200;
    join.room_id = kRoom;
    frame->connectRoom(&join);
    // Runs until the parent closes stdin.
    std::getchar();
    destroy_zone_frame();
    return 0;
}

void report(benchmark::State &state, std::vector<double> &us, int slot)
{
    std::sort(us.begin(), us.end());
    if (us.empty())
        return;
    g_roundTripUs[slot][0] = us[us.size() / 2];
    g_roundTripUs[slot][1] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
    state.counters["p50_us"] = g_roundTripUs[slot][0];
    state.counters["p99_us"] = g_roundTripUs[slot][1];
}

void BM_RawPublishSubscribeRoundTrip(benchmark::State &state)
{
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {"--echo", "raw"});
    child.waitForStarted();
    redisContext *sub = rawLink();
    redisContext *pub = rawLink();
    freeReplyObject(redisCommand(sub, "SUBSCRIBE raw:pong"));
    // Until the child listens.
    for (;;) {
        auto *r = static_cast<redisReply *>(redisCommand(pub, "PUBLISH raw:ping warmup"));
        const bool heard = r && r->type == REDIS_REPLY_INTEGER && r->integer > 0;
        freeReplyObject(r);
        if (heard)
            break;
    }
    void *reply = nullptr;
    redisGetReply(sub, &reply);
    freeReplyObject(reply);
    std::vector<double> us;
    const std::string payload(64, 'x');
    for (auto _ : state) {
        const auto start = Clock::now();
        freeReplyObject(redisCommand(pub, "PUBLISH raw:ping %b", payload.data(), payload.size()));
        reply = nullptr;
        if (redisGetReply(sub, &reply) != REDIS_OK)
            break;
        freeReplyObject(reply);
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    freeReplyObject(redisCommand(pub, "PUBLISH raw:ping quit"));
    child.waitForFinished(5000);
    redisFree(sub);
    redisFree(pub);
    report(state, us, 0);
}

void BM_RoomControlRoundTrip(benchmark::State &state)
{
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {"--echo", "frame"});
    child.waitForStarted();
    CountingSink sink;
    IZoneFrame *frame = Control::createFrame();
    frame->init(&sink, nullptr, &sink, 1);
    JoinInfo join;
    join.uid = 100;
    join.room_id = kRoom;
    frame->connectRoom(&join);
    {
        std::unique_lock<std::mutex> lock(sink.mutex);
        sink.changed.wait_for(lock, std::chrono::seconds(30), [&] { return sink.users > 0; });
    }
    std::vector<double> us;
    const std::string payload(64, 'x');
    for (auto _ : state) {
        int before = 0;
        {
            std::lock_guard<std::mutex> lock(sink.mutex);
            before = sink.replies;
        }
        const auto start = Clock::now();
        frame->sendCtrlMessage(200, 0, payload.data(), unsigned(payload.size()));
        std::unique_lock<std::mutex> lock(sink.mutex);
        if (!sink.changed.wait_for(lock, std::chrono::seconds(5), [&] { return sink.replies > before; }))
            break;
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    child.closeWriteChannel();
    child.waitForFinished(5000);
    Control::destroyFrame(frame);
    report(state, us, 1);
}

// The teacher (uid 100) fills the room through the room itself: the entries, then the strokes'
// kept records (ink records of 60 bytes, fifty to a stroke). It stays in the room, so late
// joiners read its records.
void fillRoom()
{
    static CountingSink sink;
    static IZoneFrame *writer = nullptr;
    if (writer)
        return;
    Control::setIdentity(100, kIdentityTeacher);
    writer = Control::createFrame();
    writer->init(&sink, nullptr, &sink, 1);
    JoinInfo join;
    join.uid = 100;
    join.room_id = kRoom + 1;
    writer->connectRoom(&join);
    Control::flush(writer);
    const std::string value(100, 'v');
    // A full write queue refuses (-1): the writer waits until it has room again.
    auto write = [](const std::function<int()> &send) {
        while (send() != 0)
            Control::flush(writer);
    };
    for (int i = 0; i < kEntries; ++i)
        write([&] { return writer->kvSet(unsigned(i + 1), value.data(), unsigned(value.size())); });
    std::string record(60, 'r');
    record[0] = 11; // ink
    for (int i = 0; i < kRecords; ++i) {
        const uint32_t serial = uint32_t(i / kRecordsPerStroke + 1);
        for (int b = 0; b < 4; ++b)
            record[8 + size_t(b)] = char((serial >> (8 * b)) & 0xFF);
        write([&] { return writer->sendGraphData(1, record.data(), unsigned(record.size())); });
    }
    Control::flush(writer);
}

void BM_RawSnapshotHgetallXrange(benchmark::State &state)
{
    fillRoom();
    redisContext *c = rawLink();
    const std::string room = "rw:{" + std::to_string(kRoom + 1) + "}:";
    for (auto _ : state) {
        const auto start = Clock::now();
        auto *kv = static_cast<redisReply *>(redisCommand(c, "HGETALL %s", (room + "kv").c_str()));
        auto *graph = static_cast<redisReply *>(redisCommand(c, "XRANGE %s - +", (room + "rec:100").c_str()));
        const bool complete = kv && graph && kv->elements == size_t(2 * kEntries)
                              && graph->elements == size_t(kRecords);
        freeReplyObject(kv);
        freeReplyObject(graph);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (!complete) {
            state.SkipWithError("the raw reads are incomplete");
            break;
        }
        g_snapshotMs[0] = g_snapshotMs[0] > 0 ? std::min(g_snapshotMs[0], ms) : ms;
    }
    redisFree(c);
    state.counters["ms"] = g_snapshotMs[0];
}

void BM_RoomLateJoinerSnapshot(benchmark::State &state)
{
    fillRoom();
    unsigned uid = 300;
    for (auto _ : state) {
        CountingSink sink;
        IZoneFrame *frame = Control::createFrame();
        frame->init(&sink, nullptr, &sink, 1);
        JoinInfo join;
        join.uid = ++uid;
        join.room_id = kRoom + 1;
        const auto start = Clock::now();
        frame->connectRoom(&join);
        {
            std::unique_lock<std::mutex> lock(sink.mutex);
            sink.changed.wait_for(lock, std::chrono::seconds(60), [&] { return sink.synced; });
        }
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        g_snapshotMs[1] = g_snapshotMs[1] > 0 ? std::min(g_snapshotMs[1], ms) : ms;
        if (sink.kv != kEntries || sink.records != kRecords) {
            state.SkipWithError("the snapshot is incomplete");
            Control::destroyFrame(frame);
            break;
        }
        Control::destroyFrame(frame);
    }
    state.counters["ms"] = g_snapshotMs[1];
}


// The pen over the relay. A segment carries the time it was sent (steady clock, the same in
// both processes); the receiving process writes one line per segment: how long it took.
constexpr int kPenRoom = kRoom + 2;
constexpr auto kPenPace = std::chrono::milliseconds(8); // a pen moving, 125 segments a second
// [undelayed, delayed] p50 per segment on the calling thread: its own CPU time, and the time
// the call took (waits for locks too).
double g_penCpuUs[2] = {0, 0};
double g_penCostUs[2] = {0, 0};
double g_arrivalMs[2][2] = {{0, 0}, {0, 0}}; // [undelayed, delayed][p50, p99]
int g_addedOneWayMs = 10;

double threadCpuUs()
{
    return double(OV::Bench::threadCpuNs()) / 1e3;
}

long long steadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

class PenReceiver : public RecordingSink
{
public:
    unsigned pen = 0;
    void on_remote_user_add(const UserInfo &user) override
    {
        if (user.uid == pen) {
            std::printf("peer\n");
            std::fflush(stdout);
        }
    }
    void on_graph_data(unsigned uid, const char *data, int length) override
    {
        if (uid != pen || length < 16)
            return;
        long long sent = 0;
        std::memcpy(&sent, data + 8, sizeof sent);
        std::printf("a %lld\n", steadyNs() - sent);
        std::fflush(stdout);
    }
};

int penReceiverMain(unsigned room)
{
    PenReceiver sink;
    sink.pen = 100;
    IZoneFrame *frame = create_zone_frame();
    frame->init(&sink, nullptr, &sink, 1);
    JoinInfo join;
    join.uid = 200;
    join.room_id = room;
    if (frame->connectRoom(&join) != 0)
        return 1;
    // Runs until the parent closes stdin.
    std::getchar();
    destroy_zone_frame();
    return 0;
}

double percentile(std::vector<double> values, int p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, values.size() * size_t(p) / 100)];
}

// Both runs go through the relay, so what differs is only the added delay.
void BM_PenOverRelay(benchmark::State &state)
{
    const int oneWayMs = int(state.range(0));
    const int slot = oneWayMs > 0 ? 1 : 0;
    const QByteArray direct = qgetenv("ROOMWIRE_SERVER");
    TcpRelay relay(uint16_t(direct.split(':').last().toUInt()));
    if (!relay.start()) {
        state.SkipWithError("no relay");
        return;
    }
    relay.setDelay(std::chrono::milliseconds(oneWayMs));
    const unsigned room = unsigned(kPenRoom + oneWayMs);

    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {"--pen", QString::number(room)});
    child.waitForStarted();
    qputenv("ROOMWIRE_SERVER", "127.0.0.1:" + QByteArray::number(relay.port()));
    Control::setIdentity(100, kIdentityTeacher);
    CountingSink sink;
    IZoneFrame *frame = Control::createFrame();
    qputenv("ROOMWIRE_SERVER", direct);
    frame->init(&sink, nullptr, &sink, 1);
    JoinInfo join;
    join.uid = 100;
    join.room_id = room;
    frame->connectRoom(&join);
    // Until the receiver knows the pen's writer.
    bool ready = false;
    const auto readyBy = Clock::now() + std::chrono::seconds(30);
    while (!ready && Clock::now() < readyBy && child.waitForReadyRead(1000)) {
        while (child.canReadLine())
            ready = ready || child.readLine().trimmed() == "peer";
    }
    if (!ready) {
        state.SkipWithError("the receiver never heard of the pen");
        child.closeWriteChannel();
        child.waitForFinished(5000);
        Control::destroyFrame(frame);
        return;
    }

    std::vector<double> costUs;
    std::vector<double> cpuUs;
    std::string segment(34, '\0');
    segment[0] = 20; // a passing record: the room relays it and keeps nothing
    auto next = Clock::now();
    for (auto _ : state) {
        const long long stamp = steadyNs();
        std::memcpy(&segment[8], &stamp, sizeof stamp);
        const auto start = Clock::now();
        const double cpu = threadCpuUs();
        frame->sendGraphData(0, segment.data(), unsigned(segment.size()));
        cpuUs.push_back(threadCpuUs() - cpu);
        costUs.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        next += kPenPace;
        std::this_thread::sleep_until(next);
    }
    std::vector<double> arrivalMs;
    const auto doneBy = Clock::now() + std::chrono::seconds(20);
    while (arrivalMs.size() < costUs.size() && Clock::now() < doneBy) {
        if (!child.canReadLine() && !child.waitForReadyRead(1000))
            continue;
        while (child.canReadLine()) {
            const QByteArray line = child.readLine().trimmed();
            if (line.startsWith("a "))
                arrivalMs.push_back(line.mid(2).toLongLong() / 1e6);
        }
    }
    child.closeWriteChannel();
    child.waitForFinished(5000);
    Control::destroyFrame(frame);
    if (arrivalMs.size() != costUs.size()) {
        state.SkipWithError("segments were lost");
        return;
    }
    g_penCostUs[slot] = percentile(costUs, 50);
    g_penCpuUs[slot] = percentile(cpuUs, 50);
    state.counters["cpu_p50_us"] = g_penCpuUs[slot];
    g_arrivalMs[slot][0] = percentile(arrivalMs, 50);
    g_arrivalMs[slot][1] = percentile(arrivalMs, 99);
    if (slot == 1)
        g_addedOneWayMs = oneWayMs;
    state.counters["cost_p50_us"] = g_penCostUs[slot];
    state.counters["arrival_p50_ms"] = g_arrivalMs[slot][0];
    state.counters["arrival_p99_ms"] = g_arrivalMs[slot][1];
}
} // namespace

BENCHMARK(BM_RawPublishSubscribeRoundTrip)->Apply(OV::Bench::iterations<2000>)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RoomControlRoundTrip)->Apply(OV::Bench::iterations<2000>)->Unit(benchmark::kMicrosecond);
// The room first, so the raw reads cannot gain from a warmer server.
BENCHMARK(BM_RoomLateJoinerSnapshot)->Apply(OV::Bench::iterations<5>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawSnapshotHgetallXrange)->Apply(OV::Bench::iterations<5>)->Unit(benchmark::kMillisecond);
// The undelayed pipeline first; 10 ms each way is 20 ms of added round trip.
BENCHMARK(BM_PenOverRelay)->Arg(0)->Arg(10)->Apply(OV::Bench::iterations<500>)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    if (argc == 3 && std::string(argv[1]) == "--echo")
        return echoMain(argv[2]);
    if (argc == 3 && std::string(argv[1]) == "--pen")
        return penReceiverMain(unsigned(std::stoul(argv[2])));
    QCoreApplication app(argc, argv);
    RedisServer server;
    if (!RedisServer::available() || !server.start()) {
        std::fprintf(stderr, "no redis-server\n");
        return 1;
    }
    qputenv("ROOMWIRE_SERVER", server.url());
    qputenv("ROOMWIRE_PASSWORD", server.password());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_roundTripUs[0][0] > 0 && g_roundTripUs[1][0] > 0) {
        std::printf("control round trip p50: %.0f us (raw %.0f us), ratio %.2f\n", g_roundTripUs[1][0],
                    g_roundTripUs[0][0], g_roundTripUs[1][0] / g_roundTripUs[0][0]);
        std::printf("control round trip p99: %.0f us (raw %.0f us), ratio %.2f\n", g_roundTripUs[1][1],
                    g_roundTripUs[0][1], g_roundTripUs[1][1] / g_roundTripUs[0][1]);
    }
    if (g_snapshotMs[0] > 0 && g_snapshotMs[1] > 0)
        std::printf("late joiner snapshot: %.0f ms (raw HGETALL + XRANGE %.0f ms), ratio %.2f\n",
                    g_snapshotMs[1], g_snapshotMs[0], g_snapshotMs[1] / g_snapshotMs[0]);
    if (g_penCostUs[0] > 0 && g_penCostUs[1] > 0) {
        std::printf("pen cost per segment on the calling thread p50: %.1f us (undelayed %.1f us), "
                    "ratio %.2f; its CPU time %.1f us (undelayed %.1f us), ratio %.2f\n",
                    g_penCostUs[1], g_penCostUs[0], g_penCostUs[1] / g_penCostUs[0], g_penCpuUs[1],
                    g_penCpuUs[0], g_penCpuUs[0] > 0 ? g_penCpuUs[1] / g_penCpuUs[0] : 0.0);
        const double bound = 2.0 * g_addedOneWayMs + 1.5 * g_arrivalMs[0][0];
        std::printf("segment arrival p50: %.1f ms (undelayed %.1f ms, p99 %.1f / %.1f ms); "
                    "added round trip %d ms + 1.5x undelayed = %.1f ms, ratio to that %.2f\n",
                    g_arrivalMs[1][0], g_arrivalMs[0][0], g_arrivalMs[1][1], g_arrivalMs[0][1],
                    2 * g_addedOneWayMs, bound, g_arrivalMs[1][0] / bound);
    }
    return 0;
}
