#pragma once
// A sound server and child processes of a test's own: pulseaudio with a null sink and a sine
// source, stopped by pid. Uses the recorder's PulseAudio capture (deskrec/capture): link
// ov::deskrec or ov::deskrec_capture beside this library.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdint>
#include <memory>
#include <sys/types.h>

namespace OV {
namespace Test {

// A child process started with fork/exec, ended by its pid only.
class ChildProcess
{
public:
    ChildProcess() = default;
    ~ChildProcess() { stop(); }
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    // keepFd stays open in the child (for -displayfd); -1 for none.
    bool start(const QStringList &argv, const QStringList &extraEnv = {}, int keepFd = -1,
               const QString &logFile = {});
    void stop();
    // Waits for the child to end by itself; its exit code, or -1 on time-out (it is then ended).
    int waitForExit(int timeoutMs);
    pid_t pid() const { return m_pid; }
    bool running();

private:
    pid_t m_pid = -1;
};

// pulseaudio -n with a null sink (default sink) and a 440 Hz sine source (default source), its
// socket in the test's runtime folder; PULSE_SERVER points at it while it runs.
class SoundServer
{
public:
    bool start(int sineHz = 440);
    void stop();
    QString socketPath() const { return m_socket; }
    // pactl against this server; returns stdout, or a null array on failure.
    QByteArray pactl(const QStringList &args);
    // Ends the capture stream whose media name is given (as a vanished device would).
    bool killSourceOutput(const QString &mediaName);
    // A tone played into the default sink by the server itself, so it never underruns however
    // busy the test process is; stopped by stopTone or with the server.
    bool playTone(int hz);
    void stopTone();

private:
    bool waitUntilDevicesRun();

    ChildProcess m_process;
    // The server's virtual devices keep the long wake-up interval they had while idle until it
    // runs out (up to 2 s); readers kept on them make them run in short blocks from the start,
    // as a sound card does.
    ChildProcess m_micReader;
    ChildProcess m_monitorReader;
    uint32_t m_toneModule = UINT32_MAX;
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_socket;
};

} // namespace Test
} // namespace OV
