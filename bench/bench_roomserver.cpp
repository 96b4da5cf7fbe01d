// A room on a redis-server: the round trip of a control message between two processes (p50,
// p99) and the time a late joiner takes for a snapshot of 10,000 key/value entries and 100,000
// whiteboard records, each against raw hiredis doing the same work in the same run (a
// PUBLISH/SUBSCRIBE ping-pong between two processes; an HGETALL and an XRANGE of the data).

#include "sdk/roomwire/roomwire.h"
#include "sdk/roomwire/roomwirecontrol.h"
#include "tests/sdk/roomwire/recordingsink.h"
#include "tests/sdk/roomwire/redisserver.h"

#include <hiredis/hiredis.h>

#include <QCoreApplication>
#include <QProcess>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

using namespace RoomWire;

namespace {

constexpr unsigned kRoom = 900;
constexpr int kEntries = 10000;
constexpr int kRecords = 100000;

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

void fillRoom()
{
    static bool filled = false;
    if (filled)
        return;
    filled = true;
    redisContext *c = rawLink();
    const std::string room = "rw:{" + std::to_string(kRoom + 1) + "}:";
    const std::string value(100, 'v');
    const std::string record(60, 'r');
    for (int i = 0; i < kEntries; ++i)
        redisAppendCommand(c, "HSET %s %d %b", (room + "kv").c_str(), i + 1, value.data(), value.size());
    for (int i = 0; i < kRecords; ++i)
        redisAppendCommand(c, "XADD %s * s 0 u 100 d %b", (room + "graph").c_str(), record.data(),
                           record.size());
    for (int i = 0; i < kEntries + kRecords; ++i) {
        void *reply = nullptr;
        redisGetReply(c, &reply);
        freeReplyObject(reply);
    }
    redisFree(c);
}

void BM_RawSnapshotHgetallXrange(benchmark::State &state)
{
    fillRoom();
    redisContext *c = rawLink();
    const std::string room = "rw:{" + std::to_string(kRoom + 1) + "}:";
    for (auto _ : state) {
        const auto start = Clock::now();
        auto *kv = static_cast<redisReply *>(redisCommand(c, "HGETALL %s", (room + "kv").c_str()));
        auto *graph = static_cast<redisReply *>(redisCommand(c, "XRANGE %s - +", (room + "graph").c_str()));
        benchmark::DoNotOptimize(kv->elements + graph->elements);
        freeReplyObject(kv);
        freeReplyObject(graph);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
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
        if (sink.kv != kEntries || sink.records != kRecords)
            state.SkipWithError("the snapshot is incomplete");
        Control::destroyFrame(frame);
    }
    state.counters["ms"] = g_snapshotMs[1];
}

} // namespace

BENCHMARK(BM_RawPublishSubscribeRoundTrip)->Iterations(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RoomControlRoundTrip)->Iterations(2000)->Unit(benchmark::kMicrosecond);
// The room first, so the raw reads cannot gain from a warmer server.
BENCHMARK(BM_RoomLateJoinerSnapshot)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawSnapshotHgetallXrange)->Iterations(5)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    if (argc == 3 && std::string(argv[1]) == "--echo")
        return echoMain(argv[2]);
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
    return 0;
}
