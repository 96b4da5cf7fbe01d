// Recordings of a two-hour class (50,000 strokes, 2,000 board objects, 5,000 chat lines)
// through the room stand-in's player: opening one until its length is known, against reading
// and checksumming the file alone; and a seek to the hour until the state at that time has
// arrived, against a late join into a live room holding the same state. Wall-clock times,
// measured in turns.

#include "sdk/roomwire/recording.h"
#include "sdk/roomwire/roomwirecontrol.h"
#include "tests/sdk/roomwire/recordingsink.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include "bench/benchsmoke.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

namespace Rec = RoomWire::Recording;
using namespace RoomWire;

namespace {

// 7,200,000 ms, which puts the middle at 3,600,000.
constexpr uint32_t kLengthMs = 2 * 3600 * 1000;
constexpr uint32_t kMiddleMs = kLengthMs / 2;
constexpr int kStrokes = 50000;
constexpr int kObjects = 2000;
constexpr int kChats = 5000;
constexpr unsigned kTeacher = 10001;
constexpr unsigned kRoom = 9100;

// Mean seconds, with the baseline at index 0 and the player at index 1. Zero means no measurement,
// and main() then prints no ratio.
double g_open[2] = {0, 0};
double g_seek[2] = {0, 0};

std::string inkRecord(uint32_t serial, int x)
{
    // Starts as 30 zero bytes, so whatever is not set below stays zero. The integers are copied in
    // the machine's own byte order, the serial at offset 8 and the two x values at 12 and 20. The
    // recording and the live room both use this function, so they carry the same strokes.
    std::string r(30, '\0');
    r[0] = char(11);
    r[1] = char(2);
    r[2] = char(1);
    r[4] = char(1);
    std::memcpy(&r[8], &serial, 4);
    std::memcpy(&r[12], &x, 4);
    const int x2 = x + 40;
    std::memcpy(&r[20], &x2, 4);
    r[28] = char(25);
    return r;
}

// The id appears both as object_id and in the visible text, so no two objects have the same value.
std::string objectValue(int id)
{
    return R"({"data":{"cw_cmd_type":1,"cw_id":1,"cw_zorder":1,"detail":{"color":0,"creator_id":10001,)"
           R"("font_size":48,"height":900,"object_id":)" + std::to_string(id) +
           R"(,"object_type":1,"page":0,"pos_x":6000,"pos_y":6000,"value":"板书 )" + std::to_string(id) +
           R"(","width":4000,"z":1}},"to_uid":0,"type":5,"ver":1})";
}

std::string chatText(int n)
{
    return R"({"data":{"msg":"第 )" + std::to_string(n) + R"( 句话","uid":10002},"to_uid":0,"type":1,"ver":1})";
}

struct Event {
    uint32_t timeMs;
    int kind; // 0 stroke, 1 object, 2 chat
    // Position within its own kind, counted from zero; serials, object ids and store keys use n +
    // 1.
    int n;
};

// The events of the class, in time order.
std::vector<Event> classEvents()
{
    std::vector<Event> events;
    events.reserve(kStrokes + kObjects + kChats);
    // The product is taken in 64 bits because it passes 32: 49,999 times 7,200,000 is about
    // 3.6e11. Strokes fall every 144 ms, the last at 7,199,856, which is before the end of the
    // class.
    for (int i = 0; i < kStrokes; ++i)
        events.push_back({uint32_t(uint64_t(i) * kLengthMs / kStrokes), 0, i});
    // Objects come every 3600 ms, shifted by 7, and chat lines every 1440 ms, shifted by 3. The
    // shifts keep the three kinds from sharing a time: the class opens with a stroke at 0, a chat
    // line at 3, an object at 7 and the next stroke at 144.
    for (int i = 0; i < kObjects; ++i)
        events.push_back({uint32_t(uint64_t(i) * kLengthMs / kObjects + 7), 1, i});
    for (int i = 0; i < kChats; ++i)
        events.push_back({uint32_t(uint64_t(i) * kLengthMs / kChats + 3), 2, i});
    // The kinds were appended one after another, but the recording has to run in time order, and
    // the late-join loop stops at the first event past the hour.
    std::stable_sort(events.begin(), events.end(),
                     [](const Event &a, const Event &b) { return a.timeMs < b.timeMs; });
    return events;
}

bool writeRecording(const std::string &path)
{
    Rec::Header header;
    header.roomId = kRoom;
    header.startMs = 1765789200000;
    header.courseId = "bench-course";
    // The whole recording is built in memory and written in one go: the header, the teacher
    // joining at time 0, the events, then the end of the class.
    std::string bytes = Rec::encodeHeader(header);
    UserInfo teacher;
    teacher.uid = kTeacher;
    teacher.identity = kIdentityTeacher;
    teacher.name = "teacher";
    bytes += Rec::encodeRecord(Rec::Kind::UserJoined, 0, Rec::userJoinedPayload(teacher));
    for (const Event &e : classEvents()) {
        switch (e.kind) {
        case 0:
            bytes += Rec::encodeRecord(Rec::Kind::Whiteboard, e.timeMs,
                                       Rec::whiteboardPayload(kTeacher, true, inkRecord(uint32_t(e.n + 1), e.n)));
            break;
        case 1:
            // The ids run from 1 to 2000 and fit in the low bits, so each object gets its own key,
            // the first being 0x64000001. BM_LateJoinBaseline builds its keys the same way.
            bytes += Rec::encodeRecord(Rec::Kind::StoreSet, e.timeMs,
                                       Rec::storeSetPayload(0x64000000u | uint32_t(e.n + 1), objectValue(e.n + 1)));
            break;
        default:
            bytes += Rec::encodeRecord(Rec::Kind::Chat, e.timeMs, Rec::chatPayload(10002, 0, chatText(e.n)));
            break;
        }
    }
    // Placed at the full length, later than the last event, so the records stay in time order.
    bytes += Rec::encodeRecord(Rec::Kind::ClassOver, kLengthMs, std::string());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    return bool(out);
}

// Counts what matters and wakes the benchmark; every other callback is ignored.
class Waiter final : public RecordingSink
{
public:
    void on_rep_read_notify(unsigned, int64_t) override { bump(m_read); }
    void on_rep_seek_notify(unsigned) override { bump(m_seeked); }
    // Other statuses are ignored, so a waiter wakes when the store's sync is complete and not at
    // its first part.
    void on_kv_sync_notify(SyncStatus status, unsigned, unsigned char *, int) override
    {
        if (status == kSyncComplete)
            bump(m_synced);
    }
    void on_graph_sync_data(SyncStatus, int, const char *, int) override {}
    void on_graph_data(unsigned, const char *, int) override {}
    void on_kv_op_notify(unsigned, unsigned, const char *, int) override {}
    void on_chat_message(unsigned, unsigned, unsigned char, const char *, unsigned short) override {}
    void on_ctrl_message(unsigned, unsigned, unsigned char, const char *, unsigned short) override {}
    void on_remote_user_add(const UserInfo &) override {}
    void on_rep_playing(unsigned) override {}
    void on_rep_reading(unsigned) override {}
    void on_rep_seeking(unsigned) override {}
    void on_connect_notify(unsigned, unsigned, unsigned, unsigned, unsigned char) override {}

    // Callers read the count before they start an operation and hand it to the matching wait. A
    // notification that comes before the wait begins has then already moved the counter past that
    // value and is not lost.
    int read() { return get(m_read); }
    int synced() { return get(m_synced); }
    // Waits until counter passes `seen`.
    bool waitRead(int seen) { return wait(m_read, seen); }
    bool waitSynced(int seen) { return wait(m_synced, seen); }

private:
    void bump(int &counter)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++counter;
        m_wake.notify_all();
    }
    int get(int &counter)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return counter;
    }
    bool wait(int &counter, int seen)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // Returns false after 120 seconds, which the benchmarks report as a failure instead of
        // hanging.
        return m_wake.wait_for(lock, std::chrono::seconds(120), [&] { return counter > seen; });
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    int m_read = 0;
    int m_seeked = 0;
    int m_synced = 0;
};

// Given to init() as the log callback, so no benchmark spends time on writing log lines.
void nolog(int, const char *) {}

// The recording is written once, on the first use of instance(), and shared by the benchmarks that
// read it. That first use comes before their timed parts. The folder is a member of a static
// object, so the file stays until the program ends.
struct Fixture {
    QTemporaryDir dir;
    std::string path;
    bool ready = false;

    static Fixture &instance()
    {
        static Fixture f;
        return f;
    }

private:
    Fixture()
    {
        path = dir.filePath(QStringLiteral("class.rec")).toStdString();
        // The folder is checked first, so nothing is written when it could not be created.
        ready = dir.isValid() && writeRecording(path);
    }
};

double seconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// Runs `work` once per iteration as the iteration's manual time (`tidy` after it, untimed),
// after one untimed round, so that no side pays for the first use of a thread, a page or a
// cache; a work that answers false stops the benchmark with `failure`. The mean time in seconds.
template <class Work, class Tidy>
double timedTurns(benchmark::State &state, const char *failure, Work work, Tidy tidy)
{
    // A failure in this round returns 0, so the global keeps its "not measured" value and no ratio
    // is printed.
    if (!work()) {
        state.SkipWithError(failure);
        return 0;
    }
    // Needed before the loop as well, since work() expects the state that tidy() leaves behind,
    // such as a room that has been left.
    tidy();
    double total = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        if (!work()) {
            state.SkipWithError(failure);
            break;
        }
        const double s = seconds(std::chrono::steady_clock::now() - t0);
        // The registrations use manual time, so this value is what the library reports; anything
        // after the second clock read, tidy() included, stays out.
        state.SetIterationTime(s);
        total += s;
        tidy();
    }
    // The lower bound of 1 keeps the division defined if no iteration was counted.
    return total / double(std::max<int64_t>(1, state.iterations()));
}

JoinInfo replayJoin(const std::string &path)
{
    JoinInfo join;
    join.uid = Rec::kViewerUid;
    join.replay = 1;
    join.replay_file = path;
    return join;
}

// Reading the file and checking each record's checksum, as the player must at least.
void BM_ReadAndChecksumBaseline(benchmark::State &state)
{
    Fixture &f = Fixture::instance();
    if (!f.ready) {
        state.SkipWithError("no recording");
        return;
    }
    g_open[0] = timedTurns(state, "no recording", [&] {
        // Opened at the end so that tellg() gives the file size; the read then has to go back to
        // the start.
        std::ifstream in(f.path, std::ios::binary | std::ios::ate);
        std::string bytes(size_t(in.tellg()), '\0');
        in.seekg(0);
        in.read(&bytes[0], std::streamsize(bytes.size()));
        Rec::Header header;
        size_t at = 0;
        std::string error;
        Rec::decodeHeader(bytes.data(), bytes.size(), &header, &at, &error);
        uint32_t good = 0;
        // Walks the records one by one. Each starts with a four-byte length, its payload begins at
        // byte 9 and the stored checksum follows the payload. The checksum covers everything
        // before it, so a record with an empty payload is checked over 9 bytes.
        while (at + Rec::kRecordOverhead <= bytes.size()) {
            uint32_t length = 0;
            std::memcpy(&length, bytes.data() + at, 4);
            uint32_t stored = 0;
            std::memcpy(&stored, bytes.data() + at + 9 + length, 4);
            good += Rec::crc32(bytes.data() + at, 9 + length) == stored;
            at += Rec::kRecordOverhead + length;
        }
        // Without a use of the count the compiler could drop the checksum work being measured.
        benchmark::DoNotOptimize(good);
        return true;
    }, [] {});
}

void BM_OpenRecording(benchmark::State &state)
{
    Fixture &f = Fixture::instance();
    // Declared before the frame is created and still alive when it is destroyed, because the frame
    // reports to it.
    Waiter sink;
    IZoneFrame *frame = Control::createFrame();
    frame->init(&sink, nolog, &sink, 1);
    const JoinInfo join = replayJoin(f.path);
    g_open[1] = timedTurns(state, "the recording did not open", [&] {
        const int seen = sink.read();
        // A null result from openReplay() ends the round at once, without the long wait. Otherwise
        // the time runs until the read notification for this opening arrives.
        return frame->openReplay(&join) && sink.waitRead(seen);
    }, [&] { frame->leaveRoom(); });
    Control::destroyFrame(frame);
}

// A live room holding what the recording holds at the hour; a second participant joins late.
void BM_LateJoinBaseline(benchmark::State &state)
{
    // Called here and again at the end, so this room does not mix with one from another run.
    Control::resetHub();
    Waiter teacherSink;
    IZoneFrame *teacher = Control::createFrame();
    teacher->init(&teacherSink, nolog, &teacherSink, 1);
    Control::setIdentity(kTeacher, kIdentityTeacher);
    JoinInfo join;
    join.uid = kTeacher;
    join.room_id = kRoom;
    join.course_id = "bench-course";
    join.user_name = "teacher";
    teacher->connectRoom(&join);
    Control::flush(teacher);
    for (const Event &e : classEvents()) {
        // The events are sorted, so the first one past the hour ends the loop. That leaves 25,001
        // strokes, the last exactly at 3,600,000 ms, and 1,000 objects, since object 1000 falls 7
        // ms after the hour. Chat lines match neither branch below and are not sent.
        if (e.timeMs > kMiddleMs)
            break;
        if (e.kind == 0) {
            const std::string r = inkRecord(uint32_t(e.n + 1), e.n);
            teacher->sendGraphData(1, r.data(), unsigned(r.size()));
        } else if (e.kind == 1) {
            const std::string v = objectValue(e.n + 1);
            teacher->kvSet(0x64000000u | uint32_t(e.n + 1), v.data(), unsigned(v.size()));
        }
    }
    Control::flush(teacher);

    Waiter sink;
    IZoneFrame *student = Control::createFrame();
    student->init(&sink, nolog, &sink, 1);
    Control::setIdentity(10002, kIdentityStudent);
    // Copies the teacher's data, so the student enters the same room and course and differs only
    // in uid and name.
    JoinInfo late = join;
    late.uid = 10002;
    late.user_name = "student";
    g_seek[0] = timedTurns(state, "the late join did not complete", [&] {
        const int seen = sink.synced();
        return student->connectRoom(&late) == 0 && sink.waitSynced(seen);
    }, [&] {
        // The student leaves between rounds, so each timed round is a fresh join that has to fetch
        // the state again.
        student->leaveRoom();
        Control::flush(student);
    });
    Control::destroyFrame(student);
    Control::destroyFrame(teacher);
    Control::resetHub();
}

void BM_SeekMiddle(benchmark::State &state)
{
    Fixture &f = Fixture::instance();
    Waiter sink;
    IZoneFrame *frame = Control::createFrame();
    frame->init(&sink, nolog, &sink, 1);
    const JoinInfo join = replayJoin(f.path);
    IReplayPlayer *player = frame->openReplay(&join);
    // The sink is new and its count is zero, so the first read notification satisfies this wait.
    if (!player || !sink.waitRead(0)) {
        state.SkipWithError("the recording did not open");
        Control::destroyFrame(frame);
        return;
    }
    // The snapshot at the start has arrived.
    sink.waitSynced(0);
    // The untimed first round also seeks to the hour, so the timed seeks do not start from the
    // beginning of the recording. The sync count is read again each round, because the syncs
    // before it have already raised it.
    g_seek[1] = timedTurns(state, "the seek did not complete", [&] {
        const int seen = sink.synced();
        player->seek(kMiddleMs);
        return sink.waitSynced(seen);
    }, [&] { player->pause(); });
    frame->leaveRoom();
    Control::destroyFrame(frame);
}

} // namespace

// UseManualTime makes the library take the values from SetIterationTime(), which leaves the
// tidying out of its figures.
BENCHMARK(BM_ReadAndChecksumBaseline)->UseManualTime()->Unit(benchmark::kMillisecond)->Apply(OV::Bench::iterations<10>);
BENCHMARK(BM_OpenRecording)->UseManualTime()->Unit(benchmark::kMillisecond)->Apply(OV::Bench::iterations<10>);
BENCHMARK(BM_LateJoinBaseline)->UseManualTime()->Unit(benchmark::kMillisecond)->Apply(OV::Bench::iterations<10>);
BENCHMARK(BM_SeekMiddle)->UseManualTime()->Unit(benchmark::kMillisecond)->Apply(OV::Bench::iterations<10>);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    // Both sides are needed for a ratio; one that was filtered out or failed in its first round is
    // still zero. Means of 0.060 s and 0.050 s print as 60.0 ms, 50.0 ms and 1.20. The goals are
    // text only and do not change the exit code.
    if (g_open[0] > 0 && g_open[1] > 0)
        std::printf("open to its length: %.1f ms, reading and checksumming: %.1f ms, ratio %.2f (goal <= 1.5)\n",
                    g_open[1] * 1e3, g_open[0] * 1e3, g_open[1] / g_open[0]);
    if (g_seek[0] > 0 && g_seek[1] > 0)
        std::printf("seek to the hour to its state: %.1f ms, late join into that state: %.1f ms, ratio %.2f "
                    "(goal <= 1.3)\n",
                    g_seek[1] * 1e3, g_seek[0] * 1e3, g_seek[1] / g_seek[0]);
    return 0;
}
