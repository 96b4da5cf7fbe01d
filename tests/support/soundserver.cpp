/*
 * Runs a private PulseAudio server for a test, with virtual devices, and talks to it as a client.
 * ChildProcess forks and reaps by pid; SoundServer uses it for the server and for two parec
 * readers that keep the devices busy. start() writes a server script, launches the server, points
 * PULSE_SERVER of this process at its socket and returns once both devices deliver short blocks.
 * Because that variable is shared by the whole process, pactl and the control connections find the
 * server through it, so they belong between start() and stop().
 */
#include "tests/support/soundserver.h"

#include "deskrec/capture/wasaudiocapture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <pulse/pulseaudio.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace OV {
namespace Test {

// ------------------------------------------------------------------------------ ChildProcess

bool ChildProcess::start(const QStringList &argv, const QStringList &extraEnv, int keepFd,
                         const QString &logFile)
{
    // One object holds one child at a time: a second start is refused until the first child has
    // been reaped and m_pid is -1 again.
    if (argv.isEmpty() || m_pid > 0)
        return false;
    // The byte arrays must stay alive in the child until exec, because argv and the environment
    // will point straight into them.
    std::vector<QByteArray> args;
    for (const QString &a : argv)
        args.push_back(a.toLocal8Bit());
    std::vector<QByteArray> env;
    for (const QString &e : extraEnv)
        env.push_back(e.toLocal8Bit());
    const QByteArray log = logFile.isEmpty() ? QByteArray("/dev/null") : logFile.toLocal8Bit();
    // Taken before the fork, so that the child can tell whether its parent is still the same
    // process.
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        // The server must not outlive a test that crashed.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the parent died before prctl took effect, no death signal would ever come. The child
        // has then been handed to another parent, so it ends itself here.
        if (getppid() != parent)
            _exit(127);
        const int out = open(log.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int in = open("/dev/null", O_RDONLY);
        if (in >= 0)
            dup2(in, 0);
        if (out >= 0) {
            dup2(out, 1);
            dup2(out, 2);
        }
        // Descriptors inherited from the test would keep its sockets and pipes open for as long as
        // the child lives. With keepFd at -1 none of them is spared.
        for (int fd = 3; fd < 1024; ++fd) {
            if (fd != keepFd)
                close(fd);
        }
        // putenv stores the pointer and does not copy the text, which is enough here because exec
        // follows while env still exists.
        for (QByteArray &e : env)
            putenv(e.data());
        std::vector<char *> cargv;
        for (QByteArray &a : args)
            cargv.push_back(a.data());
        cargv.push_back(nullptr);
        // execvp returns only on failure. The parent has already reported success by then, so a
        // missing program shows up later, as running() turning false or waitForExit() giving 127.
        // _exit skips the exit handlers copied from the test process.
        execvp(cargv[0], cargv.data());
        _exit(127);
    }
    m_pid = pid;
    return true;
}

// Also reaps the child when it has ended. The exit status is dropped here, so a waitForExit()
// after a false result can only return -1.
bool ChildProcess::running()
{
    if (m_pid <= 0)
        return false;
    int status = 0;
    const pid_t rc = waitpid(m_pid, &status, WNOHANG);
    if (rc == m_pid) {
        m_pid = -1;
        return false;
    }
    return true;
}

// Polls every 10 ms instead of blocking, so that the time limit can be kept. A child ended by a
// signal gives -1 as well, so a caller cannot tell that from a time-out by the result alone.
int ChildProcess::waitForExit(int timeoutMs)
{
    if (m_pid <= 0)
        return -1;
    QElapsedTimer timer;
    timer.start();
    int status = 0;
    while (timer.elapsed() < timeoutMs) {
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        usleep(10 * 1000);
    }
    stop();
    return -1;
}

// Asks with SIGTERM, and after three seconds forces the end with SIGKILL. The pid stays reserved
// until waitpid collects the child, so the signals cannot hit an unrelated process that took over
// the number. Without a child this does nothing, so repeated calls are harmless.
void ChildProcess::stop()
{
    if (m_pid <= 0)
        return;
    kill(m_pid, SIGTERM);
    QElapsedTimer timer;
    timer.start();
    int status = 0;
    while (waitpid(m_pid, &status, WNOHANG) == 0) {
        if (timer.elapsed() > 3000) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, &status, 0);
            break;
        }
        usleep(10 * 1000);
    }
    m_pid = -1;
}

// ------------------------------------------------------------------------------- SoundServer

bool SoundServer::start(int sineHz)
{
    QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty())
        runtime = QDir::tempPath();
    m_dir.reset(new QTemporaryDir(runtime + "/pa-XXXXXX"));
    if (!m_dir->isValid())
        return false;
    const QString dir = m_dir->path();
    m_socket = dir + "/native";
    QFile config(dir + "/server.pa");
    if (!config.open(QIODevice::WriteOnly))
        return false;
    // The script runs from top to bottom, so order matters: mic_feed must exist before the sine
    // plays into it and before rec_mic is made from its monitor, and both defaults are set after
    // the devices they name.
    config.write(QStringLiteral(
                     "load-module module-native-protocol-unix socket=%1 auth-anonymous=1\n"
                     // Descriptions of their own, so that lists by description tell them apart.
                     "load-module module-null-sink sink_name=rec_sink rate=44100 channels=2 "
                     "sink_properties=device.description=TestSpeaker\n"
                     // The microphone: a sine played into a sink of its own, offered as a plain
                     // source. (The sine source module hands out two seconds at a time.)
                     "load-module module-null-sink sink_name=mic_feed rate=44100 channels=1 "
                     "sink_properties=device.description=TestMicrophoneFeed\n"
                     "load-module module-sine sink=mic_feed rate=44100 frequency=%2\n"
                     "load-module module-remap-source source_name=rec_mic master=mic_feed.monitor "
                     "channels=1 channel_map=mono source_properties=device.description=TestMicrophone\n"
                     "set-default-sink rec_sink\n"
                     "set-default-source rec_mic\n")
                     .arg(m_socket)
                     .arg(sineHz)
                     .toUtf8());
    config.close();
    // -n leaves out the system's default script and -F loads ours instead. The idle time of -1
    // keeps the server up without clients, and the three variables keep its state and home inside
    // the temporary folder.
    const bool started = m_process.start(
        {"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
         "--system=no", "--log-target=stderr", "-F", config.fileName()},
        {"PULSE_RUNTIME_PATH=" + dir + "/rt", "PULSE_STATE_PATH=" + dir + "/state",
         "HOME=" + dir},
        -1, dir + "/server.log");
    if (!started)
        return false;
    // Set before the first probe below, because libpulse in this process reads it to find the
    // server.
    qputenv("PULSE_SERVER", ("unix:" + m_socket).toLocal8Bit());
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 15000) {
        if (!m_process.running())
            return false;
        // The socket file may appear before the server can serve clients, so it serves only as a
        // cheap first test ahead of a real exchange.
        if (QFile::exists(m_socket) && MediaFileRecorder::CWASAudioCapture::ServerAnswers(500)) {
            const QString server = "PULSE_SERVER=unix:" + m_socket;
            // The readers must be attached before the devices are measured. They get no log file,
            // so the recorded sound goes to /dev/null.
            return m_micReader.start({"parec", "--device=rec_mic", "--latency-msec=10"}, {server})
                && m_monitorReader.start(
                    {"parec", "--device=rec_sink.monitor", "--latency-msec=10"}, {server})
                && waitUntilDevicesRun();
        }
        usleep(20 * 1000);
    }
    return false;
}

namespace {
// Counts the blocks that arrive in short pieces, as they do once a device runs at low latency.
class BlockWatcher final : public MediaFileRecorder::IAudioCaptureDataCb
{
public:
    void OnAudioData(const unsigned char *, int samples, MediaFileRecorder::DEV_TYPE,
                     const MediaFileRecorder::AudioFormat *format) override
    {
        // A short block holds at most a twentieth of the sample rate: 2205 samples at 44100. One
        // longer block sets the count back to zero, so the count means short blocks in a row.
        if (samples <= format->sample_rate / 20)
            ++smallBlocks;
        else
            smallBlocks = 0;
    }
    std::atomic<int> smallBlocks{0};
};
} // namespace

// Opens real captures on both devices and waits until each has delivered ten short blocks in a
// row, for 15 seconds at most.
bool SoundServer::waitUntilDevicesRun()
{
    using namespace MediaFileRecorder;
    CWASAudioCapture mic(DEV_MIC), speaker(DEV_SPEAKER);
    BlockWatcher micBlocks, speakerBlocks;
    mic.AddDataCb(&micBlocks);
    speaker.AddDataCb(&speakerBlocks);
    if (mic.Start() != 0 || speaker.Start() != 0)
        return false;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 15000 && (micBlocks.smallBlocks < 10 || speakerBlocks.smallBlocks < 10))
        usleep(10 * 1000);
    mic.Stop();
    speaker.Stop();
    // The loop also ends on time-out, so the counts decide the result and not the fact that it
    // ended.
    return micBlocks.smallBlocks >= 10 && speakerBlocks.smallBlocks >= 10;
}

// The readers end before the server they are connected to. The tone module disappears with the
// server, so its index is just forgotten and not unloaded.
void SoundServer::stop()
{
    m_toneModule = UINT32_MAX;
    m_micReader.stop();
    m_monitorReader.stop();
    m_process.stop();
    qunsetenv("PULSE_SERVER");
}

QByteArray SoundServer::pactl(const QStringList &args)
{
    QProcess process;
    process.start("pactl", args);
    if (!process.waitForFinished(10000) || process.exitCode() != 0)
        return {};
    QByteArray out = process.readAllStandardOutput();
    // A command that succeeds without output must not look like a failure, so a null array is
    // replaced by an empty one that is not null.
    return out.isNull() ? QByteArray("") : out;
}

namespace {

// One short connection to the server for the test's own control requests.
class ControlConnection
{
public:
    ControlConnection()
        : m_loop(pa_mainloop_new()),
          m_context(pa_context_new(pa_mainloop_get_api(m_loop), "deskrec test control"))
    {
        // The null server name makes libpulse use PULSE_SERVER, and NOAUTOSPAWN keeps it from
        // starting another server when ours is not there.
        m_ready = pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0
            && runUntil([this] {
                   const pa_context_state_t state = pa_context_get_state(m_context);
                   // A failed or terminated context ends the wait too, so a refused connection
                   // need not use up the time limit.
                   return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
               })
            && pa_context_get_state(m_context) == PA_CONTEXT_READY;
    }
    ~ControlConnection()
    {
        // The context works through the main loop's API, so it has to go before the loop is freed.
        pa_context_disconnect(m_context);
        pa_context_unref(m_context);
        pa_mainloop_free(m_loop);
    }
    bool ready() const { return m_ready; }
    pa_context *context() const { return m_context; }

    // Runs the main loop until `done`, for five seconds at the most; releases the operation.
    bool run(pa_operation *op, const std::function<bool()> &done)
    {
        if (!op)
            return false;
        const bool ok = runUntil(done);
        pa_operation_unref(op);
        return ok;
    }

private:
    bool runUntil(const std::function<bool()> &done)
    {
        QElapsedTimer timer;
        timer.start();
        // Callbacks run inside this call, on the calling thread, so the results they fill in need
        // no lock.
        while (!done() && timer.elapsed() < 5000)
            pa_mainloop_iterate(m_loop, 1, nullptr);
        return done();
    }

    // Declared ahead of m_context, because members are initialised in this order and the context
    // is created from the loop.
    pa_mainloop *m_loop;
    pa_context *m_context;
    bool m_ready = false;
};

} // namespace

bool SoundServer::killSourceOutput(const QString &mediaName)
{
    // pactl has no kill command, so this speaks to the server itself.
    ControlConnection control;
    if (!control.ready())
        return false;
    struct Search
    {
        QByteArray name;
        uint32_t index = PA_INVALID_INDEX;
        bool done = false;
    } search{mediaName.toUtf8()};
    // The callback comes once for each stream and then once more with eol set, which ends the
    // wait. If several streams share the media name, the last one listed wins.
    control.run(pa_context_get_source_output_info_list(
                    control.context(),
                    [](pa_context *, const pa_source_output_info *info, int eol, void *userdata) {
                        auto *s = static_cast<Search *>(userdata);
                        if (eol) {
                            s->done = true;
                            return;
                        }
                        const char *name = pa_proplist_gets(info->proplist, PA_PROP_MEDIA_NAME);
                        if (name && s->name == name)
                            s->index = info->index;
                    },
                    &search),
                [&search] { return search.done; });
    if (search.index == PA_INVALID_INDEX)
        return false;
    // Both flags start as false, so a request that fails or gets no answer in time counts as not
    // killed.
    struct Result
    {
        bool done = false;
        bool ok = false;
    } result;
    control.run(pa_context_kill_source_output(
                    control.context(), search.index,
                    [](pa_context *, int success, void *userdata) {
                        auto *r = static_cast<Result *>(userdata);
                        r->ok = success != 0;
                        r->done = true;
                    },
                    &result),
                [&result] { return result.done; });
    return result.ok;
}

bool SoundServer::playTone(int hz)
{
    // Just one module index is remembered, so an earlier tone is removed before a new one is
    // loaded.
    stopTone();
    ControlConnection control;
    if (!control.ready())
        return false;
    struct Result
    {
        bool done = false;
        uint32_t index = PA_INVALID_INDEX;
    } result;
    const QByteArray args = QByteArray("sink=rec_sink rate=44100 frequency=") + QByteArray::number(hz);
    control.run(pa_context_load_module(
                    control.context(), "module-sine", args.constData(),
                    [](pa_context *, uint32_t index, void *userdata) {
                        auto *r = static_cast<Result *>(userdata);
                        r->index = index;
                        r->done = true;
                    },
                    &result),
                [&result] { return result.done; });
    // Stays PA_INVALID_INDEX when loading failed or nothing came back, which stopTone() takes as
    // no tone.
    m_toneModule = result.index;
    return m_toneModule != PA_INVALID_INDEX;
}

void SoundServer::stopTone()
{
    if (m_toneModule == PA_INVALID_INDEX)
        return;
    ControlConnection control;
    bool done = false;
    if (control.ready()) {
        control.run(pa_context_unload_module(
                        control.context(), m_toneModule,
                        [](pa_context *, int, void *userdata) { *static_cast<bool *>(userdata) = true; },
                        &done),
                    [&done] { return done; });
    }
    // The index is forgotten even if the server could not be reached, so the next call does not
    // try the same module again.
    m_toneModule = PA_INVALID_INDEX;
}

} // namespace Test
} // namespace OV
