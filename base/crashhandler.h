#pragma once

#include <string>

namespace OV {

// Writes a dump when the process dies of a fatal signal, then calls back. One handler at a
// time serves the process.
class CrashHandler
{
public:
    // Receives the dump path (UTF-8). Runs inside the signal handler, after the dump and the
    // emergency log line are on disk.
    using Callback = void (*)(const std::string &dumpPath);

    virtual ~CrashHandler() = default;
    // False when this or another handler is installed already.
    virtual bool Install(const std::string &dumpFolder, Callback callback) = 0;
    virtual void Uninstall() = 0;
};

// POSIX form: SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT on an alternate stack. The dump is
// a small text file (signal, address, time, pid, backtrace) written with async-signal-safe
// calls only; then the callback runs and the signal is raised again with its default action.
class CrashHandlerPosix final : public CrashHandler
{
public:
    CrashHandlerPosix();
    ~CrashHandlerPosix() override;
    CrashHandlerPosix(const CrashHandlerPosix &) = delete;
    CrashHandlerPosix &operator=(const CrashHandlerPosix &) = delete;

    bool Install(const std::string &dumpFolder, Callback callback) override;
    void Uninstall() override;

    // A file descriptor that gets one fixed "[ERROR]" line naming the dump before the
    // callback runs (the log file); -1 for none.
    void SetEmergencyFd(int fd);

    bool isInstalled() const { return m_installed; }

    // The dump name for a local time, milliseconds and pid:
    // "yyyy_MM_dd_hh_mm_ss_zzz_<pid>.dmp". Exposed for tests.
    static std::string DumpFileName(int year, int month, int day, int hour, int minute,
                                    int second, int millisecond, long pid);

private:
    bool m_installed = false;
};

} // namespace OV
