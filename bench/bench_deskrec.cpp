// CPU time per recorded second of the recorder at 1280 x 720, 15 fps, against FFmpeg's own
// x11grab encoding the same region with the same x264 settings, on an X server of its own with
// moving content.

#include "tests/deskrec/deskrectestenv.h"

#include "deskrec/deskrec.h"

#include <benchmark/benchmark.h>
#include "bench/benchsmoke.h"

#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>

#include <atomic>
#include <cstring>
#include <ctime>
#include <mutex>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <xcb/xcb.h>

namespace {

// Both sides run for this long: the recorder by a sleep, FFmpeg by its -t option.
constexpr int kSeconds = 10;

double Seconds(const timeval &tv)
{
    return double(tv.tv_sec) + double(tv.tv_usec) / 1e6;
}

// User and system time together. RUSAGE_SELF covers all threads of this process, the animator's
// included, while RUSAGE_CHILDREN covers only children that have ended and been waited for.
double CpuSeconds(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
}

double SystemSeconds(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return Seconds(usage.ru_stime);
}

// Repaints the captured region 30 times a second with many coloured blocks that move, so the
// encoder has real work. Its own CPU time is kept apart.
class Animator
{
public:
    void start()
    {
        // The flag is set before the thread starts, or run() could find it false and leave at
        // once.
        m_running = true;
        m_thread = std::thread([this] { run(); });
    }
    // The join must come before the return: the thread writes m_cpuSeconds as it ends, and that
    // field is not atomic. Call this once after each start(), since destroying a thread that is
    // still joinable ends the program.
    double stop()
    {
        m_running = false;
        m_thread.join();
        return m_cpuSeconds;
    }

private:
    void run()
    {
        // The null name takes the server from the DISPLAY variable, so the benchmark's own server
        // must be up before start().
        xcb_connection_t *conn = xcb_connect(nullptr, nullptr);
        xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(conn)).data;
        const xcb_gcontext_t gc = xcb_generate_id(conn);
        xcb_create_gc(conn, gc, screen->root, 0, nullptr);
        // The fixed seed and step give both recordings the same sequence of colours and positions.
        uint32_t seed = 1;
        int step = 0;
        while (m_running) {
            for (int i = 0; i < 400; ++i) {
                seed = seed * 1664525u + 1013904223u;
                const uint32_t colour = seed & 0xFFFFFF;
                xcb_change_gc(conn, gc, XCB_GC_FOREGROUND, &colour);
                // Block 0 of step 0 lies at (100, 50), the corner of the captured region; block 1
                // of step 1 lies at (146, 108). The remainders keep every block inside the region:
                // the right edge reaches at most 1379 of 1380 and the bottom edge 763 of 770.
                const xcb_rectangle_t r{int16_t(100 + (i * 37 + step * 9) % 1240),
                                        int16_t(50 + (i * 53 + step * 5) % 690), 40, 24};
                xcb_poly_fill_rectangle(conn, screen->root, gc, 1, &r);
            }
            // Asking for a reply flushes the requests and waits until the server has handled them,
            // so drawing cannot pile up in a queue. The reply is allocated by xcb and must be
            // freed.
            free(xcb_get_input_focus_reply(conn, xcb_get_input_focus(conn), nullptr));
            ++step;
            usleep(33 * 1000);
        }
        // This clock belongs to the calling thread, so it has to be read here and not in stop().
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        m_cpuSeconds = double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
        xcb_disconnect(conn);
    }

    std::atomic<bool> m_running{false};
    std::thread m_thread;
    double m_cpuSeconds = 0;
};

// Guards g_log, as the recorder may log from threads other than the one that reads the lines.
std::mutex g_logMutex;
QStringList g_log;

void CollectLog(MediaFileRecorder::SDK_LOG_LEVEL, const wchar_t *message)
{
    std::lock_guard<std::mutex> lock(g_logMutex);
    g_log << QString::fromWCharArray(message);
}

void BM_RecordVersusFfmpeg(benchmark::State &state)
{
    DeskRecTest::DisplayServer display;
    if (!display.start()) {
        state.SkipWithError("Xvfb did not start");
        return;
    }
    QTemporaryDir dir;
    for (auto _ : state) {
        // The recorder.
        MediaFileRecorder::SetLogCallback(&CollectLog);
        Animator animator;
        animator.start();
        MediaFileRecorder::IDeskRec *rec = MediaFileRecorder::CreateDeskRec();
        MediaFileRecorder::RecordInfo info =
            DeskRecTest::MakeRecordInfo(dir.filePath("ours.mp4"));
        // Sound is switched off because the FFmpeg command captures only the picture.
        info.record_mic = info.record_speaker = false;
        rec->SetRecordInfo(&info);
        // Taken after the recorder is set up, so creating it is not counted. Starting, stopping
        // and whatever StopRecord() finishes are.
        const double selfBefore = CpuSeconds(RUSAGE_SELF);
        const double selfSysBefore = SystemSeconds(RUSAGE_SELF);
        rec->StartRecord();
        sleep(kSeconds);
        rec->StopRecord();
        const double selfAfter = CpuSeconds(RUSAGE_SELF);
        const double selfSys = SystemSeconds(RUSAGE_SELF) - selfSysBefore;
        const double animatorCpu = animator.stop();
        MediaFileRecorder::DestroyDeskRec(rec);
        // Cleared only after the recorder is destroyed, so lines it logs while closing down are
        // still collected.
        MediaFileRecorder::SetLogCallback(nullptr);

        long long saved = 0, discarded = 0, recordedMs = 0;
        double encodeMs = 0;
        int encoded = 0;
        {
            std::lock_guard<std::mutex> lock(g_logMutex);
            static const QRegularExpression frames("Video: saved frames: (\\d+), discarded frames: (\\d+)");
            static const QRegularExpression total("MediaFileRecorder: total time: (\\d+)");
            static const QRegularExpression encode("^encode frame : (\\d+)");
            // The figures come from the recorder's log text, so a change in its wording leaves
            // them at zero. The totals keep the last match, while encode times add up: "encode
            // frame : 12" adds 12 ms and one frame.
            for (const QString &line : g_log) {
                QRegularExpressionMatch m;
                if ((m = frames.match(line)).hasMatch()) {
                    saved = m.captured(1).toLongLong();
                    discarded = m.captured(2).toLongLong();
                } else if ((m = total.match(line)).hasMatch()) {
                    recordedMs = m.captured(1).toLongLong();
                } else if ((m = encode.match(line)).hasMatch()) {
                    encodeMs += m.captured(1).toDouble();
                    ++encoded;
                }
            }
            // Emptied so that the next iteration does not count these lines again.
            g_log.clear();
        }
        // The animator shares this process, so its time is taken off. With 6 s used, 1 s of it by
        // the animator, and 10,000 ms recorded, the result is 0.5.
        const double ours = (selfAfter - selfBefore - animatorCpu) / (double(recordedMs) / 1000.0);

        // FFmpeg's x11grab with the same encoder settings.
        Animator animator2;
        animator2.start();
        DeskRecTest::ChildProcess ffmpeg;
        const double childBefore = CpuSeconds(RUSAGE_CHILDREN);
        const double childSysBefore = SystemSeconds(RUSAGE_CHILDREN);
        // The offset +100,50 and the size name the same region that the animator paints.
        ffmpeg.start({"ffmpeg", "-nostdin", "-loglevel", "error", "-f", "x11grab", "-framerate",
                      "15", "-video_size", "1280x720", "-i", display.display() + "+100,50", "-t",
                      QString::number(kSeconds), "-c:v", "libx264", "-preset", "veryfast",
                      "-tune", "zerolatency", "-crf", "23", "-g", "150", "-keyint_min", "15",
                      "-qcomp", "0.6", "-qmin", "0", "-qmax", "50", "-qdiff", "4", "-threads",
                      "5", "-pix_fmt", "yuv420p", "-y", dir.filePath("ffmpeg.mp4")});
        // The wait allows 30 seconds beyond the recording. It must precede the second reading,
        // because a child's CPU time is added only once it has been waited for.
        const int exitCode = ffmpeg.waitForExit((kSeconds + 30) * 1000);
        const double childAfter = CpuSeconds(RUSAGE_CHILDREN);
        const double childSys = SystemSeconds(RUSAGE_CHILDREN) - childSysBefore;
        // The result is not needed here: this animator runs in the benchmark's process, outside
        // the children's time. Stopping it before the exit code is checked means the thread is
        // joined on the failure path too.
        animator2.stop();
        if (exitCode != 0) {
            state.SkipWithError("ffmpeg x11grab failed");
            break;
        }
        const double baseline = (childAfter - childBefore) / double(kSeconds);

        state.counters["cpu_s_per_recorded_s"] = ours;
        state.counters["ffmpeg_cpu_s_per_recorded_s"] = baseline;
        state.counters["ratio"] = ours / baseline;
        state.counters["frames_delivered"] = double(saved);
        state.counters["frames_discarded"] = double(discarded);
        state.counters["encode_ms_per_frame"] = encoded ? encodeMs / encoded : 0;
        printf("deskrec: %.3f CPU s per recorded s (system %.3f), ffmpeg x11grab: %.3f (system %.3f), "
               "ratio %.2f (target <= 1.5); frames delivered %lld, discarded %lld; encode %.1f ms per "
               "frame\n",
               ours, selfSys / (double(recordedMs) / 1000.0), baseline, childSys / kSeconds,
               ours / baseline, saved, discarded, encoded ? encodeMs / encoded : 0.0);
    }
    // Both recordings use this server, so it stops only after the loop, which a failed FFmpeg run
    // also leaves by this way.
    display.stop();
}

} // namespace

// One iteration already takes over twenty seconds, ten for each side.
BENCHMARK(BM_RecordVersusFfmpeg)->Apply(OV::Bench::iterations<1>)->Unit(benchmark::kSecond);
BENCHMARK_MAIN();
