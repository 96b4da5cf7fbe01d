// Room events from the room SDK's callback thread to a GUI-thread slot: callbacks per second
// and delivery latency through the stand-in hub and the wrapper, against a plain queued hop
// from a worker thread (the least any cross-thread delivery costs).

#include "base/log.h"
#include "orvane/common/room/zoneframewrapper.h"
#include "sdk/roomwire/roomwirecontrol.h"
#include "tests/sdk/roomwire/recordingsink.h"

#include <QCoreApplication>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include "bench/benchsmoke.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

namespace {

// Both arrays are indexed by slot: 0 for the plain queued hop, 1 for the room path. Zero means
// that the benchmark has not run, and main tests for it before dividing.
double g_rate[2] = {0, 0};
double g_latencyUs[2] = {0, 0};

// The steady clock never steps back, and sender and receiver share one process, so two readings
// from different threads can be subtracted.
int64_t nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The message carries its send time, so the slot can measure the delivery latency.
QByteArray stamped()
{
    const int64_t t = nowNs();
    // This constructor copies the bytes, so the result stays valid after t is gone.
    return QByteArray(reinterpret_cast<const char *>(&t), sizeof t);
}

// Needs no lock: take runs only on the main thread, inside processEvents, and the worker threads
// never touch the meter.
struct Meter {
    int received = 0;
    double latencySumNs = 0;
    void take(const QByteArray &text)
    {
        int64_t sent = 0;
        // The size check keeps memcpy inside the text, and copying avoids reading an int64_t from
        // bytes that may not be aligned for one.
        if (text.size() == sizeof sent)
            std::memcpy(&sent, text.constData(), sizeof sent);
        latencySumNs += double(nowNs() - sent);
        ++received;
    }
};

// The object lives on the main thread but is emitted from a worker. An automatic connection
// compares the emitting thread with the receiver's, so each emit is queued.
class Emitter : public QObject
{
    Q_OBJECT
signals:
    void message(uint sender, uint receiver, uchar priority, QByteArray text);
};

// Batches of one measure the latency of a lone event; large batches the throughput.
void finish(benchmark::State &state, int slot, const Meter &meter, int64_t total, double seconds)
{
    state.SetItemsProcessed(total);
    const double latencyUs = meter.received ? meter.latencySumNs / meter.received / 1000.0 : 0;
    state.counters["latency_us"] = latencyUs;
    // The library may call a benchmark several times while it settles on an iteration count; each
    // call overwrites the slot, so the last one stays. With a batch of 2000, 50 iterations in 0.5
    // s store 100000 / 0.5 = 200000 events per second.
    if (state.range(0) == 1)
        g_latencyUs[slot] = latencyUs;
    else
        g_rate[slot] = total / seconds;
}

void BM_QueuedHopBaseline(benchmark::State &state)
{
    Emitter emitter;
    QObject receiver;
    Meter meter;
    QObject::connect(&emitter, &Emitter::message, &receiver,
                     [&](uint, uint, uchar, const QByteArray &text) { meter.take(text); });
    const int kBatch = int(state.range(0));
    int64_t total = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        // Counted from what has already arrived, since the meter runs on across iterations: after
        // 4000 events a batch of 2000 waits for 6000.
        const int target = meter.received + kBatch;
        std::thread worker([&] {
            for (int i = 0; i < kBatch; ++i) {
                const QByteArray text = stamped();
                // Copies the bytes into a new array rather than sharing text's buffer, so each
                // baseline event pays for an allocation of its own.
                emit emitter.message(1, 2, 0, QByteArray(text.constData(), text.size()));
            }
        });
        // Polls without sleeping, so the latency holds no wake-up of an idle event loop. Pumping
        // before the join lets delivery overlap with sending.
        while (meter.received < target)
            QCoreApplication::processEvents();
        worker.join();
        total += kBatch;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    finish(state, 0, meter, total, seconds);
}

void BM_RoomWireToGuiSlot(benchmark::State &state)
{
    OV::ZoneFrameWrapper *wrapper = OV::ZoneFrameWrapper::instance();
    wrapper->init();
    RecordingSink teacherSink;
    RoomWire::IZoneFrame *teacher = RoomWire::Control::createFrame();
    teacher->init(&teacherSink, nullptr, &teacherSink, 1);
    RoomWire::JoinInfo join;
    join.room_id = 77;
    join.uid = 100;
    teacher->connectRoom(&join);
    join.uid = 200;
    // The wrapper's frame joins as uid 200, the receiver the teacher addresses below. Joining and
    // flushing come before the clock starts and stay out of the rate.
    wrapper->zoneFrame()->connectRoom(&join);
    RoomWire::Control::flush(wrapper->zoneFrame());

    QObject receiver;
    Meter meter;
    QObject::connect(wrapper, &OV::ZoneFrameWrapper::signal_on_ctrl_message, &receiver,
                     [&](uint, uint, uchar, const QByteArray &text) { meter.take(text); });
    const int kBatch = int(state.range(0));
    int64_t total = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        const int target = meter.received + kBatch;
        std::thread worker([&] {
            for (int i = 0; i < kBatch; ++i) {
                const QByteArray text = stamped();
                teacher->sendCtrlMessage(200, 0, text.constData(), unsigned(text.size()));
            }
        });
        while (meter.received < target)
            QCoreApplication::processEvents();
        worker.join();
        total += kBatch;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    finish(state, 1, meter, total, seconds);
    // total counts sends and the meter counts slot calls, one for each send.
    if (meter.received != total)
        state.SkipWithError("room events were lost or duplicated");

    // The frame goes before teacherSink leaves scope. Dropping the wrapper instance lets the next
    // batch size set up its own.
    RoomWire::Control::destroyFrame(teacher);
    wrapper->uninit();
    OV::ZoneFrameWrapper::destroyInstance();
}

} // namespace

BENCHMARK(BM_QueuedHopBaseline)->Arg(2000)->Arg(1)->Unit(benchmark::kMicrosecond)->Apply(OV::Bench::minTime<300>);
BENCHMARK(BM_RoomWireToGuiSlot)->Arg(2000)->Arg(1)->Unit(benchmark::kMicrosecond)->Apply(OV::Bench::minTime<300>);

int main(int argc, char **argv)
{
    // Set before anything asks for a standard path, so such paths resolve to Qt's test locations
    // and not the user's own.
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication app(argc, argv);
    // The program's own log takes the SDK's and the wrapper's lines, as in a class.
    QTemporaryDir logDir;
    // Declared after logDir and so destroyed before it: the folder outlasts the log that writes
    // there.
    OV::Log log;
    log.SetFilePrefix(QStringLiteral("BenchRoomwire"));
    log.SetLogFolder(logDir.path());
    log.SetUploaderProgram(QString());
    log.Start(QStringList());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    log.Stop();
    // A filtered run can leave a rate at zero, and then no summary is printed. The latency ratio
    // has its own guard because it comes from the batch of one, which can be filtered out
    // separately.
    if (g_rate[0] > 0 && g_rate[1] > 0) {
        std::printf("room events per second: %.0f (baseline %.0f), ratio %.2f\n", g_rate[1],
                    g_rate[0], g_rate[1] / g_rate[0]);
        std::printf("delivery latency: %.1f us (baseline %.1f us), ratio %.2f\n", g_latencyUs[1],
                    g_latencyUs[0], g_latencyUs[0] > 0 ? g_latencyUs[1] / g_latencyUs[0] : 0.0);
    }
    return 0;
}

#include "bench_roomwire.moc"
