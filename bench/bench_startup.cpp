// From process start to the login window's first frame on the X server, against a Qt widgets
// program that shows one window with the same font (bench/startupbaseline.cpp), both started
// in turns on the benchmark's own Xvfb. A frame counts once the pixel at the screen's centre,
// where both windows stand, is no longer the black root. Also reports the CPU time and the
// resident memory of both at that moment.

#include "bench/benchsmoke.h"
#include "tests/deskrec/deskrectestenv.h"

#include <benchmark/benchmark.h>
#include <xcb/xcb.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <memory>
#include <unistd.h>

namespace {

constexpr int kScreenWidth = 1920;
constexpr int kScreenHeight = 1080;
constexpr int kFrameTimeoutMs = 60000;

struct Start
{
    double msToFrame = -1;
    double cpuMs = 0; // user and system time of all its threads until then
    double residentMb = 0;
};

struct XConnection
{
    xcb_connection_t *connection = nullptr;
    xcb_window_t root = 0;

    bool open(const QString &display)
    {
        connection = xcb_connect(display.toLocal8Bit().constData(), nullptr);
        if (xcb_connection_has_error(connection))
            return false;
        root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        return true;
    }
    ~XConnection()
    {
        if (connection)
            xcb_disconnect(connection);
    }

    // The pixel at the centre of the screen, 0 while only the black root shows.
    uint32_t centrePixel() const
    {
        const xcb_get_image_cookie_t cookie = xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, root,
                                                            kScreenWidth / 2, kScreenHeight / 2, 1, 1, ~0u);
        std::unique_ptr<xcb_get_image_reply_t, decltype(&free)> reply(
            xcb_get_image_reply(connection, cookie, nullptr), &free);
        if (!reply || xcb_get_image_data_length(reply.get()) < 4)
            return 0;
        uint32_t pixel = 0;
        memcpy(&pixel, xcb_get_image_data(reply.get()), 4);
        return pixel & 0x00FFFFFF;
    }
};

double residentMb(pid_t pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0;
}

double cpuMs(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    // The fields after the command's closing parenthesis: state is the 3rd, utime the 14th.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return 0;
    const double ticks = fields.at(11).toDouble() + fields.at(12).toDouble();
    return ticks * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

class StartupRig
{
public:
    bool setUp()
    {
        if (!m_display.start(kScreenWidth, kScreenHeight))
            return false;
        return m_x.open(m_display.display());
    }

    // Starts the program with a fresh home of its own and waits for its first frame.
    Start run(const QStringList &argv)
    {
        QTemporaryDir home;
        QDir(home.path()).mkpath(QStringLiteral("runtime"));
        QFile::setPermissions(home.filePath(QStringLiteral("runtime")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QStringList env{
            QStringLiteral("DISPLAY=") + m_display.display(),
            QStringLiteral("QT_QPA_PLATFORM=xcb"),
            QStringLiteral("HOME=") + home.path(),
            QStringLiteral("XDG_DATA_HOME=") + home.filePath(QStringLiteral("data")),
            QStringLiteral("XDG_CONFIG_HOME=") + home.filePath(QStringLiteral("config")),
            QStringLiteral("XDG_CACHE_HOME=") + home.filePath(QStringLiteral("cache")),
            QStringLiteral("XDG_RUNTIME_DIR=") + home.filePath(QStringLiteral("runtime")),
            QStringLiteral("TMPDIR=") + home.path(),
        };
        Start result;
        if (m_x.centrePixel() != 0)
            return result;
        DeskRecTest::ChildProcess child;
        QElapsedTimer timer;
        timer.start();
        // OV_BENCH_CHILD_LOG names a file for the programs' output, to see why one did not show.
        if (!child.start(argv, env, -1, qEnvironmentVariable("OV_BENCH_CHILD_LOG")))
            return result;
        while (timer.elapsed() < kFrameTimeoutMs && child.running()) {
            if (m_x.centrePixel() != 0) {
                result.msToFrame = double(timer.nsecsElapsed()) / 1e6;
                result.residentMb = residentMb(child.pid());
                result.cpuMs = cpuMs(child.pid());
                break;
            }
            QThread::usleep(500);
        }
        child.stop();
        // The next start begins on the bare root again.
        QElapsedTimer gone;
        gone.start();
        while (m_x.centrePixel() != 0 && gone.elapsed() < 5000)
            QThread::usleep(1000);
        return result;
    }

private:
    DeskRecTest::DisplayServer m_display;
    XConnection m_x;
};

void BM_StartupToLoginWindow(benchmark::State &state)
{
    StartupRig rig;
    if (!rig.setUp()) {
        state.SkipWithError("no X server (Xvfb) could be started");
        return;
    }
    const QStringList baseline{QStringLiteral(OV_BENCH_BIN_DIR "/startupbaseline")};
    const QStringList ours{QStringLiteral(OV_BIN_DIR "/mervik_classroom"), QStringLiteral("noCheckUpdate")};
    // One untimed start of each: the first start reads every library and font from disk.
    rig.run(baseline);
    rig.run(ours);
    double baseMs = 0, oursMs = 0, baseCpu = 0, oursCpu = 0, baseMb = 0, oursMb = 0;
    for (auto _ : state) {
        const Start b = rig.run(baseline);
        const Start o = rig.run(ours);
        if (b.msToFrame < 0 || o.msToFrame < 0) {
            std::fprintf(stderr, "no frame: baseline %.0f ms, ours %.0f ms\n", b.msToFrame, o.msToFrame);
            state.SkipWithError("a window never showed");
            return;
        }
        baseMs += b.msToFrame;
        oursMs += o.msToFrame;
        baseCpu += b.cpuMs;
        oursCpu += o.cpuMs;
        baseMb = b.residentMb;
        oursMb = o.residentMb;
    }
    const double n = double(state.iterations());
    state.counters["baseline_ms"] = baseMs / n;
    state.counters["ours_ms"] = oursMs / n;
    state.counters["ratio"] = baseMs > 0 ? oursMs / baseMs : 0;
    // CPU time moves less than wall time on a shared machine.
    state.counters["baseline_cpu_ms"] = baseCpu / n;
    state.counters["ours_cpu_ms"] = oursCpu / n;
    state.counters["cpu_ratio"] = baseCpu > 0 ? oursCpu / baseCpu : 0;
    state.counters["baseline_rss_mb"] = baseMb;
    state.counters["ours_rss_mb"] = oursMb;
}
BENCHMARK(BM_StartupToLoginWindow)->Unit(benchmark::kMillisecond)->UseRealTime()->Apply(OV::Bench::iterations<10>);

} // namespace

BENCHMARK_MAIN();
